// What the JDBC agent asks of the layers above it: the cursor library's
// column attributes of a rewritten select list and its parameter description
// by parsing, and the XA worker's mode of a connection. Those layers fill
// the tables at start-up (libsrc/driver).
#pragma once
#include <cstdint>

struct COLATTR;
struct COLDESC;
struct DPINFO;
struct SCCTX;

struct JdbcCursorHooks {
    int (*getColAttributes)(SCCTX* ctx, uint16_t column, COLDESC* desc, uint32_t flags, int32_t stride,
                            int32_t count, COLATTR* rows);
    void (*describeInit)(DPINFO* info, const char* nullText);
    int (*describeAnalyse)(DPINFO* info, const char* statement);
    void (*describeFree)(DPINFO* info);
};

struct JdbcXaHooks {
    int (*setXaMode)(void* worker, int flag);
    int (*getXaMode)(void* worker);
};

// Read-only once registered.
extern JdbcCursorHooks g_jdbcCursorHooks;
extern JdbcXaHooks g_jdbcXaHooks;

void JdbcCursorHooksRegister(const JdbcCursorHooks& hooks);
void JdbcXaHooksRegister(const JdbcXaHooks& hooks);

// The cursor library's services to the statement data path: context set-up,
// positions, scrolling, bookmarks, row statuses and the information the
// cursor negotiation asks for. The cursor library is a layer above this one:
// it fills the table at start-up (libsrc/driver), before the first handle.
#pragma once
#include <cstdint>

#include "agent/scctx.h"

struct AgentBinding;

struct CursorServices {
    ScKind (*kind)(const SCCTX* ctx);
    // 0, or ER_BAD_FETCH_TYPE for a fetch orientation the cursor's kind
    // does not take.
    int (*takes)(const SCCTX* ctx, uint16_t orientation);
    void (*ctxInit)(SCCTX* ctx, int32_t hStmt, int32_t hConn, AgentBinding* binding, void* stmt);
    int (*ctxInitFromConn)(SCCTX* ctx, int32_t hStmt, int32_t hConn, AgentBinding* binding, void* stmt);
    void (*resetPos)(SCCTX* ctx);
    void (*freeRowStatus)(SCCTX* ctx);
    int (*setRowPos)(SCCTX* ctx, int32_t pos);
    int (*getInfo)(AgentBinding* binding, int32_t hConn, uint16_t infoType, void* buf, int16_t bufLen,
                   int16_t* outLen);
    int (*scroll)(SCCTX* ctx, uint16_t type, int32_t row, uint32_t* rowsOut);
    int (*getBookmark)(SCCTX* ctx, int32_t row, int32_t* bookmark);
    int (*rowBookmark)(SCCTX* ctx, int32_t row, int32_t* rowNumber);
};

// Read-only once registered.
extern CursorServices g_cursorServices;

void CursorServicesRegister(const CursorServices& services);

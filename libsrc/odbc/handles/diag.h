// Diagnostics of a handle: its pending error code and its list of message
// texts, turned into SQLSTATE, native code and text by SQLError,
// SQLGetDiagRec and SQLGetDiagField.
#pragma once
#include <cstdint>

#include "odbc/handles/diagmsg.h"
#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

struct Conn;
struct Desc;
struct Envr;
struct Stmt;

constexpr int DIAG_CONSUME = 1;   // SQLError: report and remove
constexpr int DIAG_READ = 2;      // SQLGetDiagRec/Field: read the record numbered in the handle

// Appends a copy of text at the tail (nothing when memory runs out).
void DiagAppend(DiagMsg** list, const char* text, int32_t native);
// Moves every node of *from, in order, to the tail of *to; *from is left empty.
void DiagMoveAll(DiagMsg** to, DiagMsg** from);
// Removes the first node and returns its text, which the caller frees; null when empty.
char* DiagPop(DiagMsg** list, int32_t* native);
// Frees every node of the list and empties it.
void FreeMessageList(DiagMsg** list);
// Text of the n-th node (1-based; below 1 the first), or null.
const char* DiagNthMessage(const DiagMsg* list, int n, int32_t* native);
int DiagCount(const DiagMsg* list);

// Produces one diagnostic of the one non-null handle. state receives five
// characters and a NUL; text at most bufLen bytes (cut and terminated when
// the text does not fit); textLen the full length. Returns SQL_SUCCESS,
// SQL_SUCCESS_WITH_INFO (cut) or SQL_NO_DATA.
SQLRETURN DiagFormat(Envr* env, Conn* conn, Stmt* stmt, Desc* desc, char* state, int32_t* native, char* text,
                     int16_t bufLen, int16_t* textLen, int mode);

// Dispatched implementations.
SQLRETURN ErrorImpl(AnyHandle handle, SQLCHAR* state, SQLINTEGER* native, SQLCHAR* text, SQLSMALLINT bufLen,
                    SQLSMALLINT* textLen);
SQLRETURN GetDiagRecImpl(AnyHandle handle, SQLSMALLINT recNo, SQLCHAR* state, SQLINTEGER* native, SQLCHAR* text,
                         SQLSMALLINT bufLen, SQLSMALLINT* textLen);
SQLRETURN GetDiagFieldImpl(AnyHandle handle, SQLSMALLINT recNo, SQLSMALLINT id, SQLPOINTER value, SQLSMALLINT bufLen,
                           SQLSMALLINT* lenPtr, CharKind charKind);

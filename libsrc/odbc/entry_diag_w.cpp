// Entry points of diagnostics, wide forms.
#include <climits>

#include "odbc/entry.h"
#include "odbc/entry_wide.h"

// Serves the most specific handle given: the statement, else the connection, else the environment.
// The call writes 8-bit text into tmp, which is then widened into the caller's buffer.
ZDX_EXPORT SQLRETURN SQLErrorW(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLWCHAR* state, SQLINTEGER* native,
                               SQLWCHAR* text, SQLSMALLINT bufLen, SQLSMALLINT* textLen)
{
    CallDescId cd;
    const void* handle;
    if (stmt) {
        cd = CD_ErrorWStmt;
        handle = stmt;
    } else if (dbc) {
        cd = CD_ErrorWDbc;
        handle = dbc;
    } else if (env) {
        cd = CD_ErrorWEnv;
        handle = env;
    } else {
        return SQL_INVALID_HANDLE;
    }
    WideOut tmp(text, bufLen, SHRT_MAX);
    if (tmp.failed()) return SQL_ERROR;
    // Room for the five SQLSTATE characters and the null.
    char st[6] = "";
    SQLSMALLINT len8 = 0;
    SQLRETURN rc = Call(cd, handle, st, native, tmp.buf(), tmp.len(bufLen), &len8);
    // SQL_NO_DATA goes on, so state and textLen are still written; any other failure returns
    // before they are touched.
    if (!Succeeded(rc) && rc != SQL_NO_DATA) return rc;
    if (state) WideState(st, state);
    if (tmp.text()) {
        bool cut;
        const int64_t n = WideOutputFull(tmp.text(), len8, text, bufLen, &cut);
        if (textLen) *textLen = static_cast<SQLSMALLINT>(n);
        if (cut) rc = SQL_SUCCESS_WITH_INFO;
    } else if (textLen) {
        *textLen = len8;
    }
    return rc;
}

ZDX_EXPORT SQLRETURN SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT recNo, SQLWCHAR* state,
                                    SQLINTEGER* native, SQLWCHAR* text, SQLSMALLINT bufLen, SQLSMALLINT* textLen)
{
    const CallDescId cd = ByHandleType(type, CD_GetDiagRecWEnv);
    // CD_COUNT is one past the last row, so it can stand for a handle type without one.
    if (cd == CD_COUNT) return SQL_INVALID_HANDLE;
    WideOut tmp(text, bufLen, SHRT_MAX);
    if (tmp.failed()) return SQL_ERROR;
    char st[6] = "";
    SQLSMALLINT len8 = 0;
    SQLRETURN rc = Call(cd, handle, recNo, st, native, tmp.buf(), tmp.len(bufLen), &len8);
    if (!Succeeded(rc) && rc != SQL_NO_DATA) return rc;
    if (state) WideState(st, state);
    if (tmp.text()) {
        // The characters written, as the copy rule counts them.
        int16_t units = 0;
        // A negative result turns the return code into SQL_SUCCESS_WITH_INFO; units is reported
        // either way.
        if (wcs_copy_utf8(tmp.text(), reinterpret_cast<char16_t*>(text), bufLen, &units) < 0)
            rc = SQL_SUCCESS_WITH_INFO;
        if (textLen) *textLen = units;
    } else if (textLen) {
        *textLen = len8;
    }
    return rc;
}

// Needs no WideOut: the caller's buffer goes straight to the worker, and CHARKIND_W tells it that
// strings are UTF-16 with lengths in bytes.
ZDX_EXPORT SQLRETURN SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT recNo, SQLSMALLINT id,
                                      SQLPOINTER value, SQLSMALLINT bufLen, SQLSMALLINT* lenPtr)
{
    const CallDescId cd = ByHandleType(type, CD_GetDiagFieldWEnv);
    if (cd == CD_COUNT) return SQL_INVALID_HANDLE;
    return Call(cd, handle, recNo, id, value, bufLen, lenPtr, CHARKIND_W);
}

// Entry points of connections, wide forms.
#include <climits>

#include "odbc/entry/entry.h"
#include "odbc/entry/entry_wide.h"

ZDX_EXPORT SQLRETURN SQLConnectW(SQLHDBC dbc, SQLWCHAR* dsn, SQLSMALLINT dsnLen, SQLWCHAR* uid, SQLSMALLINT uidLen,
                                 SQLWCHAR* pwd, SQLSMALLINT pwdLen)
{
    WideArg d(dsn, dsnLen), u(uid, uidLen), p(pwd, pwdLen);
    // Checked before dispatch, so no connect is attempted with a name or password that did not
    // convert.
    if (d.failed() || u.failed() || p.failed()) return SQL_ERROR;
    return Call<CD_ConnectW>(dbc, d.str(), d.len(dsnLen), u.str(), u.len(uidLen), p.str(), p.len(pwdLen), CHARKIND_W);
}

// The output string is written as UTF-16 by the connect itself ('W'), which
// knows its whole length and reports a cut on the connection.
ZDX_EXPORT SQLRETURN SQLDriverConnectW(SQLHDBC dbc, SQLHWND hwnd, SQLWCHAR* in, SQLSMALLINT inLen, SQLWCHAR* out,
                                       SQLSMALLINT outMax, SQLSMALLINT* outLen, SQLUSMALLINT completion)
{
    // Only the input is converted here; out and outMax go on as the caller gave them.
    WideArg text(in, inLen);
    if (text.failed()) return SQL_ERROR;
    return Call<CD_DriverConnectW>(dbc, hwnd, text.str(), text.len(inLen), static_cast<SQLPOINTER>(out), outMax, outLen,
                                   completion, CHARKIND_W);
}

ZDX_EXPORT SQLRETURN SQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen,
                                        SQLINTEGER* lenPtr)
{
    // Only attr tells whether value is text, so nothing is converted at this level and the kind
    // goes along instead.
    return Call<CD_GetConnectAttrW>(dbc, attr, value, bufLen, lenPtr, CHARKIND_W);
}

ZDX_EXPORT SQLRETURN SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length)
{
    return Call<CD_SetConnectAttrW>(dbc, attr, value, length, CHARKIND_W);
}

ZDX_EXPORT SQLRETURN SQLGetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value)
{
    return Call<CD_GetConnectOptionW>(dbc, option, value, CHARKIND_W);
}

ZDX_EXPORT SQLRETURN SQLSetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value)
{
    // A string option arrives as a UTF-16 pointer inside value, and CHARKIND_W is the only hint of
    // that.
    return Call<CD_SetConnectOptionW>(dbc, option, value, CHARKIND_W);
}

ZDX_EXPORT SQLRETURN SQLNativeSqlW(SQLHDBC dbc, SQLWCHAR* in, SQLINTEGER inLen, SQLWCHAR* out, SQLINTEGER outMax,
                                   SQLINTEGER* outLen)
{
    WideArg text(in, inLen);
    // The worker writes its 8-bit result into this temporary, not into the caller's UTF-16 buffer.
    WideOut tmp(out, outMax, INT_MAX);
    if (text.failed() || tmp.failed()) return SQL_ERROR;
    // The worker's length counts UTF-8 bytes, so it goes into a local: an é is 2 here but 1 in the
    // caller's characters.
    SQLINTEGER len8 = 0;
    SQLRETURN rc = Call<CD_NativeSqlW>(dbc, text.str(), text.textLen(inLen), tmp.buf(), tmp.len(outMax), &len8);
    // On failure nothing is converted, and this function leaves out and outLen as they were.
    if (!Succeeded(rc)) return rc;
    // The final return code comes from WideOutFinish, which gets rc and the connection's id along
    // with the caller's buffer.
    return WideOutFinish(tmp, len8, out, outMax, HK_DBC, HandleIdOf(dbc), rc, outLen);
}

ZDX_EXPORT SQLRETURN SQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufLen,
                                 SQLSMALLINT* lenPtr)
{
    return Call<CD_GetInfoW>(dbc, type, value, bufLen, lenPtr, CHARKIND_W);
}

// Entry points of connections: the narrow forms of the string functions and
// the functions without strings.
#include "odbc/entry/entry.h"

ZDX_EXPORT SQLRETURN SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLen, SQLCHAR* uid, SQLSMALLINT uidLen,
                                SQLCHAR* pwd, SQLSMALLINT pwdLen)
{
    // The trailing kind tells the worker that this is the 8-bit form; the wide entry point passes
    // CHARKIND_W in the same place.
    return Call<CD_Connect>(dbc, dsn, dsnLen, uid, uidLen, pwd, pwdLen, CHARKIND_A);
}

ZDX_EXPORT SQLRETURN SQLDriverConnect(SQLHDBC dbc, SQLHWND hwnd, SQLCHAR* in, SQLSMALLINT inLen, SQLCHAR* out,
                                      SQLSMALLINT outMax, SQLSMALLINT* outLen, SQLUSMALLINT completion)
{
    // out goes as an untyped pointer because the wide form hands over its UTF-16 buffer in the
    // same position; the kind says which it is.
    return Call<CD_DriverConnect>(dbc, hwnd, in, inLen, static_cast<SQLPOINTER>(out), outMax, outLen, completion,
                                  CHARKIND_A);
}

ZDX_EXPORT SQLRETURN SQLDisconnect(SQLHDBC dbc) { return Call<CD_Disconnect>(dbc); }

ZDX_EXPORT SQLRETURN SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen,
                                       SQLINTEGER* lenPtr)
{
    // Whether value is text or a number depends on attr, so it is passed on untouched.
    return Call<CD_GetConnectAttr>(dbc, attr, value, bufLen, lenPtr, CHARKIND_A);
}

ZDX_EXPORT SQLRETURN SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length)
{
    return Call<CD_SetConnectAttr>(dbc, attr, value, length, CHARKIND_A);
}

// This ODBC 2 form has no buffer length, so none can be passed on.
ZDX_EXPORT SQLRETURN SQLGetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value)
{
    return Call<CD_GetConnectOption>(dbc, option, value, CHARKIND_A);
}

ZDX_EXPORT SQLRETURN SQLSetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value)
{
    // value may be a number or a pointer in integer form, depending on the option.
    return Call<CD_SetConnectOption>(dbc, option, value, CHARKIND_A);
}

ZDX_EXPORT SQLRETURN SQLNativeSql(SQLHDBC dbc, SQLCHAR* in, SQLINTEGER inLen, SQLCHAR* out, SQLINTEGER outMax,
                                  SQLINTEGER* outLen)
{
    // No kind is needed: this row deals in 8-bit SQL, and the wide form converts on both sides
    // itself.
    return Call<CD_NativeSql>(dbc, in, inLen, out, outMax, outLen);
}

ZDX_EXPORT SQLRETURN SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufLen,
                                SQLSMALLINT* lenPtr)
{
    return Call<CD_GetInfo>(dbc, type, value, bufLen, lenPtr, CHARKIND_A);
}

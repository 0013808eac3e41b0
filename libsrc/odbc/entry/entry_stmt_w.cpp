// Entry points of statements and descriptors, wide forms.
#include <climits>

#include "odbc/entry/entry.h"
#include "odbc/entry/entry_wide.h"

ZDX_EXPORT SQLRETURN SQLColAttributeW(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER charAttr,
                                      SQLSMALLINT bufLen, SQLSMALLINT* lenPtr, SQLLEN* numAttr)
{
    // charAttr goes to the worker as it came, without a WideOut; CHARKIND_W tells the worker that
    // text for it is wide.
    return Call<CD_ColAttributeW>(stmt, col, field, charAttr, bufLen, lenPtr, numAttr, CHARKIND_W);
}

// ODBC 2 form; no build exports it.
ZDX_EXPORT SQLRETURN SQLColAttributesW(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER charAttr,
                                       SQLSMALLINT bufLen, SQLSMALLINT* lenPtr, SQLLEN* numAttr)
{
    return Call<CD_ColAttributesW>(stmt, col, field, charAttr, bufLen, lenPtr, numAttr, CHARKIND_W);
}

ZDX_EXPORT SQLRETURN SQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT col, SQLWCHAR* name, SQLSMALLINT bufLen,
                                     SQLSMALLINT* nameLen, SQLSMALLINT* sqlType, SQLULEN* colSize,
                                     SQLSMALLINT* digits, SQLSMALLINT* nullable)
{
    // The worker writes UTF-8 here, four bytes for each character of the caller's buffer. SHRT_MAX
    // is the cap because the length is passed as SQLSMALLINT: bufLen 100 gives 400 bytes, while
    // 10000 would give 40000 and is cut to 32767.
    WideOut tmp(name, bufLen, SHRT_MAX);
    // True just when the allocation failed; a null name or a bufLen of 0 makes no buffer and is no
    // failure.
    if (tmp.failed()) return SQL_ERROR;
    // The worker counts bytes, so its length must not go straight into nameLen, which
    // WideOutFinish sets in characters.
    SQLSMALLINT len8 = 0;
    SQLRETURN rc = Call<CD_DescribeColW>(stmt, col, tmp.buf(), tmp.len(bufLen), &len8, sqlType, colSize, digits,
                                         nullable);
    // After a failed call the temporary buffer is not converted, and name and nameLen are not
    // written from here.
    if (!Succeeded(rc)) return rc;
    return WideOutFinish(tmp, len8, name, bufLen, HK_STMT, HandleIdOf(stmt), rc, nameLen);
}

ZDX_EXPORT SQLRETURN SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* sql, SQLINTEGER len)
{
    // The destructor frees the copy when this function returns, so the pointer handed on is valid
    // for the length of the call and no longer.
    WideArg text(sql, len);
    if (text.failed()) return SQL_ERROR;
    // textLen turns a count of UTF-16 units into bytes of the copy: two units holding é and ?
    // become 3. With SQL_NTS the length stays SQL_NTS.
    return Call<CD_ExecDirectW>(stmt, text.str(), text.textLen(len));
}

ZDX_EXPORT SQLRETURN SQLPrepareW(SQLHSTMT stmt, SQLWCHAR* sql, SQLINTEGER len)
{
    WideArg text(sql, len);
    if (text.failed()) return SQL_ERROR;
    return Call<CD_PrepareW>(stmt, text.str(), text.textLen(len));
}

ZDX_EXPORT SQLRETURN SQLGetCursorNameW(SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT bufLen, SQLSMALLINT* nameLen)
{
    WideOut tmp(name, bufLen, SHRT_MAX);
    if (tmp.failed()) return SQL_ERROR;
    SQLSMALLINT len8 = 0;
    // Same path as in SQLDescribeColW: the worker fills the 8-bit buffer, and the caller's buffer
    // is written after success.
    SQLRETURN rc = Call<CD_GetCursorNameW>(stmt, tmp.buf(), tmp.len(bufLen), &len8);
    if (!Succeeded(rc)) return rc;
    return WideOutFinish(tmp, len8, name, bufLen, HK_STMT, HandleIdOf(stmt), rc, nameLen);
}

ZDX_EXPORT SQLRETURN SQLSetCursorNameW(SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT len)
{
    WideArg text(name, len);
    if (text.failed()) return SQL_ERROR;
    // A name uses len, not textLen: the copy is passed as SQL_NTS, so a NUL inside the name ends
    // it.
    return Call<CD_SetCursorNameW>(stmt, text.str(), text.len(len));
}

ZDX_EXPORT SQLRETURN SQLGetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen,
                                     SQLINTEGER* lenPtr)
{
    return Call<CD_GetStmtAttrW>(stmt, attr, value, bufLen, lenPtr);
}

ZDX_EXPORT SQLRETURN SQLSetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length)
{
    // Whether value is a number, a pointer or text depends on attr, so it is not converted here;
    // CHARKIND_W goes along to give the width of any text.
    return Call<CD_SetStmtAttrW>(stmt, attr, value, length, CHARKIND_W);
}

ZDX_EXPORT SQLRETURN SQLGetTypeInfoW(SQLHSTMT stmt, SQLSMALLINT sqlType)
{
    // No argument holds text, so there is nothing to convert.
    return Call<CD_GetTypeInfoW>(stmt, sqlType);
}

ZDX_EXPORT SQLRETURN SQLGetDescFieldW(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                      SQLINTEGER bufLen, SQLINTEGER* lenPtr)
{
    return Call<CD_GetDescFieldW>(desc, rec, field, value, bufLen, lenPtr, CHARKIND_W);
}

ZDX_EXPORT SQLRETURN SQLSetDescFieldW(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                      SQLINTEGER length)
{
    // As with statement attributes, the field decides what value is, so the conversion of text
    // cannot be done at this level.
    return Call<CD_SetDescFieldW>(desc, rec, field, value, length, CHARKIND_W);
}

ZDX_EXPORT SQLRETURN SQLGetDescRecW(SQLHDESC desc, SQLSMALLINT rec, SQLWCHAR* name, SQLSMALLINT bufLen,
                                    SQLSMALLINT* nameLen, SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length,
                                    SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable)
{
    // Unlike in SQLDescribeColW, the caller's own name buffer goes to the worker, with CHARKIND_W
    // marking it as wide.
    return Call<CD_GetDescRecW>(desc, rec, static_cast<SQLPOINTER>(name), bufLen, nameLen, type, subType, length,
                                precision, scale, nullable, CHARKIND_W);
}

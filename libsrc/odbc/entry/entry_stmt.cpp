// Entry points of statements and descriptors that take no text (those of
// two widths are in entry_text.inc).
#include "odbc/entry/entry.h"

// In ODBC value and ind are deferred buffers: later fetches write through them, so they are handed
// on as pointers and must stay valid after this call returns. A null value unbinds the column, so
// null is passed on and not refused here.
ZDX_EXPORT SQLRETURN SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT cType, SQLPOINTER value,
                                SQLLEN bufLen, SQLLEN* ind)
{
    return Call<CD_BindCol>(stmt, col, cType, value, bufLen, ind);
}

// The input data is read when the statement executes, so nothing is read through value or ind
// here; the application may still change both until then.
ZDX_EXPORT SQLRETURN SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT par, SQLSMALLINT ioType, SQLSMALLINT cType,
                                      SQLSMALLINT sqlType, SQLULEN colSize, SQLSMALLINT digits, SQLPOINTER value,
                                      SQLLEN bufLen, SQLLEN* ind)
{
    return Call<CD_BindParameter>(stmt, par, ioType, cType, sqlType, colSize, digits, value, bufLen, ind);
}

ZDX_EXPORT SQLRETURN SQLBulkOperations(SQLHSTMT stmt, SQLSMALLINT op) { return Call<CD_BulkOperations>(stmt, op); }

ZDX_EXPORT SQLRETURN SQLCloseCursor(SQLHSTMT stmt) { return Call<CD_CloseCursor>(stmt); }

ZDX_EXPORT SQLRETURN SQLDescribeParam(SQLHSTMT stmt, SQLUSMALLINT par, SQLSMALLINT* sqlType, SQLULEN* colSize,
                                      SQLSMALLINT* digits, SQLSMALLINT* nullable)
{
    return Call<CD_DescribeParam>(stmt, par, sqlType, colSize, digits, nullable);
}

// With a data-at-execution parameter this answers SQL_NEED_DATA. The exchange then goes on through
// SQLParamData and SQLPutData, and SQLCancel can end it early.
ZDX_EXPORT SQLRETURN SQLExecute(SQLHSTMT stmt) { return Call<CD_Execute>(stmt); }

// The row count and status array come as arguments of this call, while SQLFetchScroll takes none,
// so the two need different rows.
ZDX_EXPORT SQLRETURN SQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT type, SQLLEN row, SQLULEN* rowCount,
                                      SQLUSMALLINT* status)
{
    return Call<CD_ExtendedFetch>(stmt, type, row, rowCount, status);
}

ZDX_EXPORT SQLRETURN SQLFetch(SQLHSTMT stmt) { return Call<CD_Fetch>(stmt); }

ZDX_EXPORT SQLRETURN SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset)
{
    return Call<CD_FetchScroll>(stmt, orientation, offset);
}

// With SQL_DROP the statement handle itself is freed, so the application must not use it after a
// successful return.
ZDX_EXPORT SQLRETURN SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) { return Call<CD_FreeStmt>(stmt, option); }

// A long value can be read in parts by repeated calls. This function keeps no position between
// them.
ZDX_EXPORT SQLRETURN SQLGetData(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT cType, SQLPOINTER value,
                                SQLLEN bufLen, SQLLEN* ind)
{
    return Call<CD_GetData>(stmt, col, cType, value, bufLen, ind);
}

ZDX_EXPORT SQLRETURN SQLGetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLPOINTER value)
{
    return Call<CD_GetStmtOption>(stmt, option, value);
}

ZDX_EXPORT SQLRETURN SQLSetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLULEN value)
{
    return Call<CD_SetStmtOption>(stmt, option, value);
}

ZDX_EXPORT SQLRETURN SQLMoreResults(SQLHSTMT stmt) { return Call<CD_MoreResults>(stmt); }

ZDX_EXPORT SQLRETURN SQLNumParams(SQLHSTMT stmt, SQLSMALLINT* count) { return Call<CD_NumParams>(stmt, count); }

ZDX_EXPORT SQLRETURN SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count)
{
    return Call<CD_NumResultCols>(stmt, count);
}

// value receives the pointer the application gave when it bound the parameter, hence a pointer to
// a pointer.
ZDX_EXPORT SQLRETURN SQLParamData(SQLHSTMT stmt, SQLPOINTER* value) { return Call<CD_ParamData>(stmt, value); }

ZDX_EXPORT SQLRETURN SQLParamOptions(SQLHSTMT stmt, SQLULEN rows, SQLULEN* processed)
{
    return Call<CD_ParamOptions>(stmt, rows, processed);
}

// len can be SQL_NTS or SQL_NULL_DATA as well as a byte count, so a negative value is no reason to
// refuse it here.
ZDX_EXPORT SQLRETURN SQLPutData(SQLHSTMT stmt, SQLPOINTER data, SQLLEN len)
{
    return Call<CD_PutData>(stmt, data, len);
}

ZDX_EXPORT SQLRETURN SQLRowCount(SQLHSTMT stmt, SQLLEN* count) { return Call<CD_RowCount>(stmt, count); }

// This older form has neither a direction nor a buffer length, which SQLBindParameter needs, so it
// runs a row of its own and does not forward to that function.
ZDX_EXPORT SQLRETURN SQLSetParam(SQLHSTMT stmt, SQLUSMALLINT par, SQLSMALLINT cType, SQLSMALLINT sqlType,
                                 SQLULEN colSize, SQLSMALLINT digits, SQLPOINTER value, SQLLEN* ind)
{
    return Call<CD_SetParam>(stmt, par, cType, sqlType, colSize, digits, value, ind);
}

ZDX_EXPORT SQLRETURN SQLSetPos(SQLHSTMT stmt, SQLSETPOSIROW row, SQLUSMALLINT op, SQLUSMALLINT lock)
{
    return Call<CD_SetPos>(stmt, row, op, lock);
}

ZDX_EXPORT SQLRETURN SQLCopyDesc(SQLHDESC source, SQLHDESC target)
{
    // The call is made on the source. The target travels as a plain argument, reduced to its
    // HandleId, and nothing here checks that it names a descriptor.
    return Call<CD_CopyDesc>(source, HandleIdOf(target));
}

ZDX_EXPORT SQLRETURN SQLSetDescRec(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT type, SQLSMALLINT subType,
                                   SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                                   SQLLEN* lenPtr, SQLLEN* ind)
{
    return Call<CD_SetDescRec>(desc, rec, type, subType, length, precision, scale, data, lenPtr, ind);
}

// Describing results and parameters: SQLNumResultCols, SQLDescribeCol,
// SQLColAttribute(s), SQLNumParams, SQLDescribeParam, and the two small
// calls SQLParamOptions and SQLRowCount.
#pragma once

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

SQLRETURN NumResultColsImpl(Stmt* s, SQLSMALLINT* out);
// Refuses a negative bufLen even when name is null. The type, size, digits and nullability are
// valid even if the name was cut.
SQLRETURN DescribeColImpl(Stmt* s, SQLUSMALLINT col, SQLCHAR* name, SQLSMALLINT bufLen, SQLSMALLINT* nameLen,
                          SQLSMALLINT* sqlType, SQLULEN* colSize, SQLSMALLINT* digits, SQLSMALLINT* nullable);
// A text field fills text and textLen and leaves numeric untouched; a numeric field fills numeric,
// with its byte size in textLen.
SQLRETURN ColAttributeImpl(Stmt* s, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER text, SQLSMALLINT bufLen,
                           SQLSMALLINT* textLen, SQLLEN* numeric, CharKind charKind);
SQLRETURN ColAttributesImpl(Stmt* s, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER text, SQLSMALLINT bufLen,
                            SQLSMALLINT* textLen, SQLLEN* numeric, CharKind charKind);
SQLRETURN NumParamsImpl(Stmt* s, SQLSMALLINT* out);
// Needs only the statement's text, so it also answers after the cursor is closed.
SQLRETURN DescribeParamImpl(Stmt* s, SQLUSMALLINT n, SQLSMALLINT* sqlType, SQLULEN* colSize, SQLSMALLINT* digits,
                            SQLSMALLINT* nullable);
SQLRETURN ParamOptionsImpl(Stmt* s, SQLULEN rows, SQLULEN* processed);
// Fails with ER_SEQUENCE unless the statement is prepared.
SQLRETURN RowCountImpl(Stmt* s, SQLLEN* out);

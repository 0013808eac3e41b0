// SQLFetch, SQLFetchScroll (forward-only, one row) and SQLGetData.
#pragma once

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

SQLRETURN FetchImpl(Stmt* s);
SQLRETURN FetchScrollImpl(Stmt* s, SQLSMALLINT orientation, SQLLEN offset);
SQLRETURN GetDataImpl(Stmt* s, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN bufLen,
                      SQLLEN* lenInd);

struct Stmt;
// Recomputes the bound pointers from the ARD's records and bind offset.
void StmtApplyBindOffset(Stmt* stmt);
// The next row of an open result into the bound buffers by the row-block
// road, as an ODBC 2 application's SQLFetch takes it.
SQLRETURN FetchV2(Stmt* stmt);
// SQLGetData on a statement: column, C type, buffer, its length and the
// length/indicator output.
SQLRETURN GetDataCore(Stmt* stmt, uint16_t column, int16_t cType, void* buffer, int64_t bufLen, int64_t* lenInd);

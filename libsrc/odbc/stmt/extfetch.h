// Rowset fetches through the cursor library: SQLExtendedFetch, and SQLFetch
// and SQLFetchScroll whenever the cursor scrolls or the rowset holds more
// than one row; the copy of a rowset into the bound buffers.
#pragma once
#include <cstdint>

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

struct Stmt;

// True when fetches of the statement go through the rowset road.
bool StmtUsesRowsets(const Stmt* stmt);
SQLRETURN ExtendedFetchCore(Stmt* stmt, uint16_t fetchType, int64_t row, uint64_t* rowsFetched,
                            uint16_t* statusArray);
// An ODBC 2 application's SQLFetch on a scrolling cursor: the next single
// row, into row 1 of the buffers, whatever the rowset size.
SQLRETURN FetchNextRowV2(Stmt* stmt);
// The SQLFetchScroll road: the IRD's status array and the statement's
// rows-fetched pointer; SQL_FETCH_BOOKMARK starts from the fetch-bookmark
// pointer's bookmark.
SQLRETURN FetchScrollCore(Stmt* stmt, uint16_t orientation, int64_t offset);
// Copies the whole rowset (row 0) or row `row` (1-based) into the bindings;
// operation -1 for a fetch, else the SQLSetPos operation.
SQLRETURN CopyRowset(Stmt* stmt, uint16_t* statusArray, uint32_t row, int32_t operation);
// The current rowset row SQLGetData reads, 0-based; -1 when the statement
// has no rowset position.
int32_t StmtRowsetRow(const Stmt* stmt);

SQLRETURN ExtendedFetchImpl(Stmt* s, SQLUSMALLINT type, SQLLEN row, SQLULEN* rowsFetched, SQLUSMALLINT* status);

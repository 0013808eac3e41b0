// SQLSetPos and SQLBulkOperations: the checks against the statement and
// its rowset, the value rowsets built from the bound columns, the call of
// the cursor library, and the row statuses it hands back.
#pragma once
#include <cstdint>

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

struct Stmt;

// lock must be SQL_LOCK_NO_CHANGE; row 0 is every row of the rowset.
SQLRETURN StmtSetPos(Stmt* stmt, int64_t row, uint16_t operation, uint16_t lock);
// Also run by SQLParamData once the last data-at-execution column is in.
SQLRETURN SetPosCore(Stmt* stmt, int32_t row, uint16_t operation);
// The checks of a new request on a scrollable cursor (concurrency, result,
// row, row statuses), then the cursor positioned on the row (but for an
// add) and the request saved in sc_setPosRow and sc_setPosOp. SQL_SUCCESS or
// SQL_ERROR with st_error set.
SQLRETURN SetPosCheckRequest(Stmt* stmt, int32_t row, uint16_t operation);
// The result of an update, delete or add from the agent's answer rc, with
// the row statuses it handed back (taken over and freed) copied where the
// answer allows.
SQLRETURN SetPosResult(Stmt* stmt, int rc, int16_t* status, int32_t count, int32_t row, uint16_t operation);
SQLRETURN BulkOperationsCore(Stmt* stmt, uint16_t operation);
// SQLParamData while SQLSetPos or SQLBulkOperations waits for column data:
// the next cell's token, or the saved operation once every cell is in.
SQLRETURN SetPosParamData(Stmt* stmt, void** token);

SQLRETURN SetPosImpl(Stmt* s, SQLSETPOSIROW row, SQLUSMALLINT op, SQLUSMALLINT lock);
SQLRETURN BulkOperationsImpl(Stmt* s, SQLSMALLINT op);

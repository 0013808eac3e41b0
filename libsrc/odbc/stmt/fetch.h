// SQLFetch, SQLFetchScroll (forward-only, one row) and SQLGetData.
#pragma once

#include "odbc/dispatch.h"

SQLRETURN FetchImpl(void* handle, CallArgs& args);
SQLRETURN FetchScrollImpl(void* handle, CallArgs& args);
SQLRETURN GetDataImpl(void* handle, CallArgs& args);

struct Stmt;
// Recomputes the bound pointers from the ARD's records and bind offset.
void StmtApplyBindOffset(Stmt* stmt);

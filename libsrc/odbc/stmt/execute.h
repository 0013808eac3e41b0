// Execution of a prepared statement with its parameter sets, data at
// execution (SQLParamData, SQLPutData) and output parameters.
#pragma once

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

struct Stmt;

// SQLExecute's core (also the second half of SQLExecDirect): SQL_NEED_DATA
// while data-at-execution parameters wait, else the execute's result.
SQLRETURN StmtExecute(Stmt* stmt);
// Builds the parameter rowset, executes and completes.
SQLRETURN ExecParams(Stmt* stmt);
// Reads the output parameter values into their bindings.
SQLRETURN StmtGetOutParams(Stmt* stmt);

SQLRETURN ExecuteImpl(Stmt* s);
SQLRETURN ParamDataImpl(Stmt* s, SQLPOINTER* token);
SQLRETURN PutDataImpl(Stmt* s, SQLPOINTER data, SQLLEN len);

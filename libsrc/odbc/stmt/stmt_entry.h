// Statement-level workers of the dispatcher and the prepare core.
#pragma once

#include "odbc/handles/dispatch.h"

struct Conn;
struct Stmt;

// Closes the statement, prepares text with the agent, keeps the cursor
// attributes in step with what the agent granted and describes the
// parameters. SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (01S02) or SQL_ERROR.
SQLRETURN StmtPrepare(Stmt* stmt, const char* text);
// Frees every statement and explicit descriptor of the connection.
int ConnCloseStatements(Conn* conn);

SQLRETURN AllocStmtImpl(void* handle, CallArgs& args);
SQLRETURN PrepareImpl(void* handle, CallArgs& args);
SQLRETURN ExecDirectImpl(void* handle, CallArgs& args);
SQLRETURN MoreResultsImpl(void* handle, CallArgs& args);
SQLRETURN NativeSqlImpl(void* handle, CallArgs& args);
SQLRETURN GetCursorNameImpl(void* handle, CallArgs& args);
SQLRETURN SetCursorNameImpl(void* handle, CallArgs& args);
SQLRETURN CloseCursorImpl(void* handle, CallArgs& args);
SQLRETURN FreeStmtImpl(void* handle, CallArgs& args);
SQLRETURN FreeHandleStmtImpl(void* handle, CallArgs& args);

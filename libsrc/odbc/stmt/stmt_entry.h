// Statement-level workers of the dispatcher and the prepare core.
#pragma once

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

struct Conn;
struct Stmt;

// Closes the statement, prepares text with the agent, keeps the cursor
// attributes in step with what the agent granted and describes the
// parameters. SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (01S02) or SQL_ERROR.
SQLRETURN StmtPrepare(Stmt* stmt, const char* text);
// Frees every statement and explicit descriptor of the connection.
int ConnCloseStatements(Conn* conn);

SQLRETURN AllocStmtImpl(Conn* conn, SQLHSTMT* out);
SQLRETURN PrepareImpl(Stmt* s, SQLCHAR* text, SQLINTEGER len);
SQLRETURN ExecDirectImpl(Stmt* s, SQLCHAR* text, SQLINTEGER len);
SQLRETURN MoreResultsImpl(Stmt* s);
SQLRETURN NativeSqlImpl(Conn* conn, SQLCHAR* text, SQLINTEGER len, SQLCHAR* out, SQLINTEGER outMax, SQLINTEGER* outLen);
SQLRETURN GetCursorNameImpl(Stmt* s, SQLCHAR* buf, SQLSMALLINT bufLen, SQLSMALLINT* nameLen);
SQLRETURN SetCursorNameImpl(Stmt* s, SQLCHAR* name, SQLSMALLINT len);
SQLRETURN CloseCursorImpl(Stmt* s);
SQLRETURN FreeStmtImpl(Stmt* s, SQLUSMALLINT option);
SQLRETURN FreeHandleStmtImpl(Stmt* s);

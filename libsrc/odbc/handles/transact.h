// SQLEndTran and SQLTransact: commit or roll back one connection or every
// connection of an environment.
#pragma once

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

struct Conn;

// Completion type 0 commits, 1 rolls back. SQL_SUCCESS or SQL_ERROR with the
// error code in cn_error (the agent's messages on the connection).
SQLRETURN ConnTransact(Conn* conn, int completion);

// Dispatched implementations ("Transact" on an environment and on a connection).
SQLRETURN TransactEnvImpl(Envr* env, SQLINTEGER completion);
SQLRETURN TransactDbcImpl(Conn* conn, SQLINTEGER completion);

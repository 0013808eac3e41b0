// Data at execution that the agent asks for itself, on connections whose
// agent announces it (cn_hasV2DAE): an execute, or a positioned update or
// add, goes to the agent at once with the waiting cells marked IND_DAE; the
// agent answers that it needs data, each SQLParamData asks it which
// parameter or column it wants next (DRV_ParamData), and SQLPutData passes
// every piece straight on (DRV_PutData). Nothing is collected here.
#pragma once
#include <cstdint>

#include "odbc/handles/dispatch.h"

struct Stmt;

// True when SQLParamData and SQLPutData go to the agent: on such a
// connection, except while a bulk update waits for column data, which the
// driver always collects itself.
bool AgentDrivenDae(const Stmt* stmt);

// ---- execute ---------------------------------------------------------------------

// SQLExecute's core on such a connection: SQL_NEED_DATA while the agent
// waits for data, else the execute's result.
SQLRETURN ExecParamsV2DAE(Stmt* stmt);
// Ends an execute with the agent's last answer (st_error) once it needs no
// more data, for the st_v2Sets parameter sets it sent.
SQLRETURN ExecCompleteV2(Stmt* stmt);

// ---- the exchange ----------------------------------------------------------------

// The agent waits for data for an operation (DAE_EXEC_PENDING or
// DAE_SETPOS_PENDING) and has asked for nothing yet: SQL_NEED_DATA.
SQLRETURN AgentDaeStart(Stmt* stmt, uint16_t state);
// Closes the exchange before an operation ends: the agent's last answer
// (st_error, then cleared).
int AgentDaeEnd(Stmt* stmt);

// The next item the agent asks for: its token and SQL_NEED_DATA, or the
// operation's result once the agent needs nothing more.
SQLRETURN ParamDataV2(Stmt* stmt, void** token);
// One piece of the item last asked for, converted as the agent takes it.
SQLRETURN PutDataV2(Stmt* stmt, const void* data, int64_t length);

// ---- positioned update and add -------------------------------------------------

// SQLSetPos on such a connection. Update and add send the bound values with
// data-at-execution cells marked and may answer SQL_NEED_DATA; the other
// operations are the classic path's.
SQLRETURN SetPosCoreV2(Stmt* stmt, int32_t row, uint16_t operation);
// Ends a positioned update or add with the agent's last answer (st_error):
// the statuses, the result, and SetPosFreeV2.
SQLRETURN SetPosFinishV2(Stmt* stmt);
// Frees what a positioned operation kept for the agent.
void SetPosFreeV2(Stmt* stmt);

// Ends an exchange the application abandons (a refused piece, SQLCancel):
// no data is awaited any more, and an agent that waits is told, as SQLCancel
// tells it of a call it cancels, and what the exchange kept goes.
void AgentDaeAbandon(Stmt* stmt);
// Drops everything an unfinished exchange kept (a closed, cancelled or freed
// statement).
void StmtDropAgentDae(Stmt* stmt);
// The end of a statement call that SQLCancel reached while it ran (under the
// connection's lock): an exchange of data at execution the statement is in
// then ends, as a cancel ends one between calls, and the call fails as
// cancelled where it would have gone on with the exchange. Returns the
// call's result.
SQLRETURN StmtCancelledCallEnds(Stmt* stmt, SQLRETURN rc);

#include "odbc/handles/transact.h"

#include <vector>

#include "agent/errcodes.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/envr.h"
#include "odbc/handles/trace.h"

SQLRETURN ConnTransact(Conn* conn, int completion)
{
    TraceODBC("%s", completion == SQL_COMMIT ? "[Commit]" : "[Rollback]");
    if (!ConnIsConnected(conn)) return HandleFail(conn, HK_DBC, ER_NOT_CONNECTED);
    if (completion != SQL_COMMIT && completion != SQL_ROLLBACK) return HandleFail(conn, HK_DBC, ER_BAD_TRANSACT_OP);
    const AgentOps* ops = conn->cn_agent.ops;
    const int rc = AgentCall(completion == SQL_COMMIT ? ops->DRV_Commit : ops->DRV_Rollback, conn->cn_hConn);
    conn->cn_error = rc;
    if (rc == 0) return SQL_SUCCESS;
    ConnCollectErrors(conn, nullptr);
    return SQL_ERROR;
}

SQLRETURN TransactDbcImpl(Conn* conn, SQLINTEGER completion)
{
    return ConnTransact(conn, static_cast<uint16_t>(completion));
}

// Entered under the handle lock. The commits wait on databases, so they run
// outside it, on connections marked busy: other connections, environments
// and handles of the process go on meanwhile, while calls on these
// connections (and the freeing of the environment) are refused.
SQLRETURN TransactEnvImpl(Envr* env, SQLINTEGER completionArg)
{
    const int completion = static_cast<uint16_t>(completionArg);
    if (EnvrHasBusyConn(env)) return HandleFail(env, HK_ENV, ER_SEQUENCE);
    if (completion != SQL_COMMIT && completion != SQL_ROLLBACK) return HandleFail(env, HK_ENV, ER_BAD_TRANSACT_OP);
    // A connection that was never opened has no transaction to end.
    const std::vector<Conn*> conns = EnvrMarkBusy(env, true);
    int32_t failure = 0;
    {
        HandleLockRelease unlocked;
        // As before, the connections' own locks are not taken: the marks
        // keep every dispatched call away from them.
        for (Conn* conn : conns) {
            // Each connection's own pending error is left as it was.
            const int32_t saved = conn->cn_error;
            conn->cn_error = 0;
            if (ConnTransact(conn, completion) == SQL_ERROR) failure = conn->cn_error;
            conn->cn_error = saved;
        }
    }
    EnvrClearBusy(conns);
    return failure ? HandleFail(env, HK_ENV, failure) : SQL_SUCCESS;
}

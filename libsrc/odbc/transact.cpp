#include "odbc/transact.h"

#include "odbc/agentcall.h"
#include "odbc/conn.h"
#include "odbc/envr.h"
#include "odbc/errcodes.h"
#include "odbc/trace.h"

SQLRETURN ConnTransact(Conn* conn, int completion)
{
    TraceODBC("%s", completion == SQL_COMMIT ? "[Commit]" : "[Rollback]");
    if (conn->cn_state != 2) return HandleFail(conn, HK_DBC, ER_NOT_CONNECTED);
    if (completion != SQL_COMMIT && completion != SQL_ROLLBACK) return HandleFail(conn, HK_DBC, ER_BAD_TRANSACT_OP);
    const AgentOps* ops = conn->cn_agent.ops;
    const int rc = AgentCall(completion == SQL_COMMIT ? ops->DRV_Commit : ops->DRV_Rollback, conn->cn_hConn);
    conn->cn_error = rc;
    if (rc == 0) return SQL_SUCCESS;
    ConnCollectErrors(conn, nullptr);
    return SQL_ERROR;
}

SQLRETURN TransactDbcImpl(void* h, CallArgs& a)
{
    return ConnTransact(static_cast<Conn*>(h), a.u16());
}

// Runs under the handle lock: no call can start on the environment's
// connections meanwhile, so their own locks are not taken.
SQLRETURN TransactEnvImpl(void* h, CallArgs& a)
{
    auto* env = static_cast<Envr*>(h);
    const int completion = a.u16();
    if (EnvrHasBusyConn(env)) return HandleFail(env, HK_ENV, ER_SEQUENCE);
    bool failed = false;
    for (Conn* conn = env->en_conns; conn; conn = conn->cn_next) {
        // Each connection's own pending error is left as it was.
        const int32_t saved = conn->cn_error;
        conn->cn_error = 0;
        if (ConnTransact(conn, completion) == SQL_ERROR) {
            env->en_error = conn->cn_error;
            failed = true;
        }
        conn->cn_error = saved;
    }
    return failed ? SQL_ERROR : SQL_SUCCESS;
}

// Entry points of handles, environments, connections and transactions that
// take no text (the same names in both builds; those of two widths are in
// entry_text.inc).
#include "agent/errcodes.h"
#include "odbc/entry/entry.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/diag.h"
#include "odbc/handles/envr.h"
#include "odbc/handles/handles.h"
#include "odbc/handles/trace.h"
#include "odbc/stmt/dae_v2.h"
#include "odbc/stmt/stmt.h"

ZDX_EXPORT SQLRETURN SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output)
{
    switch (type) {
    case SQL_HANDLE_ENV: return CallWithoutHandle<CD_AllocHandleEnv>(output);
    case SQL_HANDLE_DBC: return Call<CD_AllocHandleDbc>(input, output);
    case SQL_HANDLE_STMT: return Call<CD_AllocHandleStmt>(input, output);
    case SQL_HANDLE_DESC: return Call<CD_AllocHandleDesc>(input, output);
    default: return SQL_INVALID_HANDLE;
    }
}

ZDX_EXPORT SQLRETURN SQLAllocEnv(SQLHENV* env) { return CallWithoutHandle<CD_AllocEnv>(env); }

ZDX_EXPORT SQLRETURN SQLAllocConnect(SQLHENV env, SQLHDBC* dbc) { return Call<CD_AllocConnect>(env, dbc); }

ZDX_EXPORT SQLRETURN SQLAllocStmt(SQLHDBC dbc, SQLHSTMT* stmt) { return Call<CD_AllocStmt>(dbc, stmt); }

ZDX_EXPORT SQLRETURN SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    return CallByHandleType<CD_FreeHandleEnv>(type, handle);
}

ZDX_EXPORT SQLRETURN SQLFreeEnv(SQLHENV env) { return Call<CD_FreeEnv>(env); }

ZDX_EXPORT SQLRETURN SQLFreeConnect(SQLHDBC dbc) { return Call<CD_FreeConnect>(dbc); }

ZDX_EXPORT SQLRETURN SQLSetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length)
{
    return Call<CD_SetEnvAttr>(env, attr, value, length);
}

ZDX_EXPORT SQLRETURN SQLGetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen,
                                   SQLINTEGER* lenPtr)
{
    return Call<CD_GetEnvAttr>(env, attr, value, bufLen, lenPtr);
}

ZDX_EXPORT SQLRETURN SQLDisconnect(SQLHDBC dbc) { return Call<CD_Disconnect>(dbc); }

ZDX_EXPORT SQLRETURN SQLGetFunctions(SQLHDBC dbc, SQLUSMALLINT id, SQLUSMALLINT* supported)
{
    return Call<CD_GetFunctions>(dbc, id, supported);
}

namespace {
// Whether id names an object of the table; under the handle lock, since the
// tables go away at unload.
bool Names(HandleTable* table, HandleId id)
{
    PlatLockGuard guard(g_handleLock);
    return g_handlesReady.load(std::memory_order_acquire) && id != 0 && HndlLookup(table, id) != nullptr;
}
}  // namespace

// SQLTransact and SQLEndTran share their rows: each passes its completion
// type widened as its own prototype has it (unsigned, signed), so that the
// trace shows the value as the application gave it.
ZDX_EXPORT SQLRETURN SQLTransact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT type)
{
    if (!g_handlesReady.load(std::memory_order_acquire)) return SQL_ERROR;
    const auto completion = static_cast<SQLINTEGER>(type);
    if (Names(&g_dbcTable, HandleIdOf(dbc))) return Call<CD_TransactDbc>(dbc, completion);
    return Call<CD_TransactEnv>(env, completion);
}

ZDX_EXPORT SQLRETURN SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion)
{
    HandleTable* table;
    switch (type) {
    case SQL_HANDLE_ENV: table = &g_envTable; break;
    case SQL_HANDLE_DBC: table = &g_dbcTable; break;
    default: return SQL_SUCCESS;
    }
    if (!g_handlesReady.load(std::memory_order_acquire)) return SQL_ERROR;
    if (!Names(table, HandleIdOf(handle))) return SQL_INVALID_HANDLE;
    const auto value = static_cast<SQLINTEGER>(completion);
    return type == SQL_HANDLE_ENV ? Call<CD_TransactEnv>(handle, value) : Call<CD_TransactDbc>(handle, value);
}

namespace {

SQLRETURN cancel(void* arg)
{
    const HandleId id = *static_cast<const HandleId*>(arg);
    if (g_traceMode) TraceODBC("\nSQLCancel hStmt=%lX", static_cast<unsigned long>(id));
    auto done = [](SQLRETURN rc) {
        if (g_traceMode) TraceODBC("SQLCancel: returning SQL_%s", ReturnCodeName(rc));
        return rc;
    };
    Stmt* stmt;
    Conn* conn;
    bool odbc2;
    {
        PlatLockGuard guard(g_handleLock);
        for (;;) {
            stmt = static_cast<Stmt*>(HndlLookup(&g_stmtTable, id));
            if (!g_handlesReady.load(std::memory_order_acquire) || !stmt || stmt->st_magic != STMT_MAGIC)
                return done(SQL_INVALID_HANDLE);
            conn = stmt->st_conn;
            if (ConnBusyInParent(conn)) {
                HandleFailHere(HK_STMT, id, ER_FORKED);
                return done(SQL_ERROR);
            }
            void* busy = __atomic_load_n(&conn->cn_busy, __ATOMIC_SEQ_CST);
            uint64_t call = 0;
            if (busy == stmt && ConnCancelRunningCall(conn, &call)) {
                // A call runs on the statement: the agent is asked to stop it,
                // from here (a query may be running inside its prepare); the
                // statement's own state is the call's, which ends as cancelled.
                int rc = 0;
                if (!(stmt->st_agent->flags & AGENT_FLAG_CALLERFREESPARAMS))
                    rc = AgentCall(stmt->st_agent->ops->DRV_Cancel, stmt->st_hStmt, call);
                if (rc) HandleFailHere(HK_STMT, id, rc);
                if (g_traceMode) TraceODBC("SQLCancel: returning %d", rc ? SQL_ERROR : SQL_SUCCESS);
                return rc ? SQL_ERROR : SQL_SUCCESS;
            }
            // No call runs on the statement. An ODBC 3 application's cancel
            // then only ends an exchange of data at execution; an ODBC 2
            // application's closes the statement as SQLFreeStmt(SQL_CLOSE).
            odbc2 = conn->cn_env && conn->cn_env->en_odbcVersion == SQL_OV_ODBC2;
            if (!busy) break;
            // The statement's fields belong to the call running on the
            // connection until it ends: the cancel waits like any call, unless
            // it comes from inside that call.
            if (!ConnBusyHere(conn)) {
                ConnAwaitIdle(conn);
                continue;
            }
            if (!odbc2 && stmt->st_daeState == DAE_NONE) return done(SQL_SUCCESS);
            stmt->st_error = ER_SEQUENCE;
            return done(SQL_ERROR);
        }
        if (!odbc2 && stmt->st_daeState == DAE_NONE) return done(SQL_SUCCESS);
        // Held as a call on the statement, so that no other call, disconnect
        // or free can interleave.
        ConnMarkBusy(conn, stmt);
    }
    SQLRETURN rc = SQL_SUCCESS;
    {
        ConnLockHold lock(conn);
        FreeMessageList(&stmt->st_msgs);
        stmt->st_error = 0;
        if (!lock.held()) {
            rc = HandleFail(stmt, HK_STMT, ER_FORKED);
        } else {
            AgentDaeAbandon(stmt);
            if (odbc2) {
                StmtClose(stmt);
                stmt->st_error = ER_CANCEL_CLOSED;
                rc = SQL_SUCCESS_WITH_INFO;
            }
        }
    }
    ConnClearBusy(conn);
    return done(rc);
}

}  // namespace

ZDX_EXPORT SQLRETURN SQLCancel(SQLHSTMT handle)
{
    if (!g_handlesReady.load(std::memory_order_acquire)) return SQL_ERROR;
    HandleId id = HandleIdOf(handle);
    return DispatchOnThreadStack(cancel, &id);
}

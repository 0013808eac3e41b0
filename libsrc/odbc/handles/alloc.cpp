// Allocation and release of the four handle types and the environment
// attributes: the implementations behind SQLAllocHandle, SQLAllocEnv,
// SQLAllocConnect, SQLAllocStmt, SQLFreeHandle, SQLFreeEnv, SQLFreeConnect,
// SQLSetEnvAttr and SQLGetEnvAttr.
#include "odbc/handles/alloc.h"

#include <cstdlib>
#include <vector>

#include "agent/errcodes.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/envr.h"
#include "odbc/handles/handles.h"
#include "odbc/handles/trace.h"

namespace {

constexpr int32_t kAttrOdbcVersion = SQL_ATTR_ODBC_VERSION;          // 200
constexpr int32_t kAttrConnectionPooling = SQL_ATTR_CONNECTION_POOLING;  // 201
constexpr int32_t kAttrCpMatch = SQL_ATTR_CP_MATCH;                  // 202
constexpr int32_t kAttr1056 = 1056;
constexpr int32_t kAttrOutputNts = SQL_ATTR_OUTPUT_NTS;              // 10001

void put_handle(SQLHANDLE* out, HandleId id) { *out = reinterpret_cast<SQLHANDLE>(static_cast<uintptr_t>(id)); }

// Environment allocation (no handle to carry a diagnostic).
SQLRETURN alloc_env(SQLHANDLE* out, int version, const char* failTrace)
{
    if (!out) return SQL_ERROR;
    Envr* env = EnvrNew();
    if (!env) return SQL_ERROR;
    env->en_odbcVersion = version;
    EnvrOpen(env);
    if (env->en_state != 2) {
        TraceODBC("%s", failTrace);
        EnvrFree(env);
        return SQL_ERROR;
    }
    HandleId id;
    if (HndlAlloc(&g_envTable, &id, env) != 0) {
        EnvrFree(env);
        return SQL_ERROR;
    }
    env->en_handle = id;
    put_handle(out, id);
    return SQL_SUCCESS;
}

}  // namespace

SQLRETURN AllocHandleEnvImpl(SQLHANDLE* out)
{
    return alloc_env(out, 3, "SQLAllocHandle (SQL_HANDLE_ENV): EnvrOpen failed");
}

SQLRETURN AllocEnvImpl(SQLHENV* out) { return alloc_env(out, 2, "SQLAllocEnv: EnvrOpen failed"); }

SQLRETURN AllocConnectImpl(Envr* env, SQLHDBC* out)
{
    if (!out) return HandleFail(env, HK_ENV, ER_BAD_ARGUMENT);
    *out = nullptr;
    Conn* conn = ConnNew(env);
    if (!conn) return SQL_ERROR;
    HandleId id;
    if (int err = HndlAlloc(&g_dbcTable, &id, conn)) {
        ConnDestroy(conn);
        return HandleFail(env, HK_ENV, err);
    }
    conn->cn_handle = id;
    put_handle(out, id);
    return SQL_SUCCESS;
}

// Entered under the handle lock; the disconnects wait on databases and run
// outside it, on connections marked busy (as the environment's transactions do).
SQLRETURN FreeEnvImpl(Envr* env)
{
    if (EnvrHasBusyConn(env)) return HandleFail(env, HK_ENV, ER_SEQUENCE);
    if (env->en_state == 2) {
        const std::vector<Conn*> conns = EnvrMarkBusy(env, false);
        size_t closed = 0;
        int err = 0;
        {
            HandleLockRelease unlocked;
            for (; closed < conns.size(); ++closed)
                if ((err = EnvrCloseConn(conns[closed])) != 0) break;
        }
        EnvrClearBusy(conns);
        // The connections before the one that refused are gone; it and the
        // ones after it stay with the environment.
        for (size_t i = 0; i < closed; ++i) ConnDestroy(conns[i]);
        if (err) return HandleFail(env, HK_ENV, err);
        env->en_state = 1;
    }
    EnvrFree(env);
    return SQL_SUCCESS;
}

SQLRETURN FreeConnectImpl(Conn* conn)
{
    if (int err = ConnClose(conn)) return HandleFail(conn, HK_DBC, err);
    // ConnFree unregisters the connection under the handle lock; the
    // dispatcher releases its lock and record after the call.
    ConnFree(conn);
    return SQL_SUCCESS;
}

SQLRETURN SetEnvAttrImpl(Envr* env, SQLINTEGER attr, SQLPOINTER valuePtr, SQLINTEGER)
{
    const auto value = static_cast<int64_t>(reinterpret_cast<intptr_t>(valuePtr));
    switch (attr) {
    case kAttrOdbcVersion:
        if (value == 2 || value == 3) env->en_odbcVersion = static_cast<int32_t>(value);
        // unixODBC passes an ODBC 3.8 application's version on as it is:
        // such an application is served as an ODBC 3 one (SQLSTATEs, types).
        else if (value == SQL_OV_ODBC3_80) env->en_odbcVersion = 3;
        break;
    case kAttrConnectionPooling:
        if (value >= 0 && value <= 2) env->en_pooling = static_cast<int32_t>(value);
        break;
    case kAttrCpMatch:
        if (value == 0 || value == 1) env->en_cpMatch = static_cast<int32_t>(value);
        break;
    case kAttrOutputNts:
        if (value == 0 || value == 1) env->en_outputNts = static_cast<int32_t>(value);
        break;
    default:
        break;
    }
    return SQL_SUCCESS;
}

SQLRETURN GetEnvAttrImpl(Envr* env, SQLINTEGER attr, SQLPOINTER valuePtr, SQLINTEGER, SQLINTEGER*)
{
    auto* value = static_cast<int32_t*>(valuePtr);
    if (!value) return SQL_SUCCESS;
    switch (attr) {
    case kAttrOdbcVersion: *value = env->en_odbcVersion; break;
    case kAttrConnectionPooling: *value = env->en_pooling; break;
    case kAttrCpMatch: *value = env->en_cpMatch; break;
    case kAttr1056: *value = 2; break;
    case kAttrOutputNts: *value = env->en_outputNts ? 1 : 0; break;
    default: break;
    }
    return SQL_SUCCESS;
}

/*
 * Creates, closes and frees connection objects and carries their messages, cached info and agent
 * properties. A connection is linked into its environment by ConnNew, closed by ConnClose, which
 * leaves it reusable, and taken apart by ConnFree; ConnDestroy also releases the memory. ConnEnter
 * moves cn_state through a table with one row per event. Agent errors are gathered into the
 * message list of the connection or of a statement.
 */
#include "odbc/handles/conn.h"

#include <cstdlib>
#include <cstring>

#include "agent/agent_err.h"
#include "agent/agentrec.h"
#include "agent/errcodes.h"
#include "odbc/connect/conn_dtc.h"
#include "odbc/connect/connattr.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/diag.h"
#include "odbc/handles/envr.h"
#include "odbc/handles/handles.h"
#include "odbc/handles/moves.h"
#include "odbc/info/typeinfo.h"
#include "odbc/stmt/cursor_services.h"
#include "odbc/stmt/stmt.h"
#include "odbc/stmt/stmt_entry.h"

namespace {
void free_text(char** p)
{
    free(*p);
    *p = nullptr;
}
}  // namespace

Conn* ConnNew(Envr* env)
{
    // Zeroed memory matters: the text pointers start out null, so the free_text calls made later,
    // and by ConnResetInfoCache below, are harmless.
    auto* conn = static_cast<Conn*>(calloc(1, sizeof(Conn)));
    PlatMutex* lock2 = conn ? plat_mutex_new() : nullptr;
    PlatXLock* lock = lock2 ? plat_xlock_new() : nullptr;
    // Each allocation is tried only if the one before it succeeded, so a non-null lock proves all
    // three. The failure is left in the environment's en_error, as there is no connection to carry
    // it.
    if (!lock) {
        plat_mutex_free(lock2);
        free(conn);
        env->en_error = ER_NO_MEMORY;
        return nullptr;
    }
    conn->cn_magic = CONN_MAGIC;
    conn->cn_env = env;
    conn->cn_next = env->en_conns;
    env->en_conns = conn;
    conn->cn_error = 0;
    ConnEnter(conn, ConnEvent::Allocate);
    ConnAttrDefaults(conn);
    conn->cn_failoverCallback = nullptr;
    conn->cn_flags = CNF_AUTOCOMMIT;
    conn->cn_number = ++env->en_connCounter;
    conn->cn_stmtDefaults = StmtOptionsDefault();
    conn->cn_options.co_fetchBlockSize = kConnKwDefaultBlockRows;
    g_cursorServices.ctxInit(&conn->cn_cursorDefaults, 0, 0, nullptr, nullptr);
    conn->cn_dtcEnlisted = 0;
    conn->cn_lock2 = lock2;
    conn->cn_lock = lock;
    ConnResetInfoCache(conn);
    return conn;
}

// Also works on a connection that is not connected, where only the cached data is dropped. On an
// error the state stays Connected and the agent handles are kept, so the close can be tried again;
// a refusal by ConnDtcRelease comes before the statements are closed, one by DRV_Disconnect after.
int ConnClose(Conn* conn)
{
    if (ConnIsConnected(conn)) {
        if (int err = ConnDtcRelease(conn)) return err;
        ConnCloseStatements(conn);
        const AgentOps* ops = conn->cn_agent.ops;
        if (int rc = AgentCall(ops->DRV_Disconnect, conn->cn_hConn)) {
            // The messages are fetched while cn_hConn is still set, since they are looked up by
            // that handle.
            ConnCollectErrors(conn, nullptr);
            return rc;
        }
        AgentCall(ops->DRV_ServerClose, conn->cn_hServer);
        ConnEnter(conn, ConnEvent::Disconnect);
        conn->cn_hConn = 0;
        conn->cn_hServer = 0;
    }
    free_text(&conn->cn_translateDll);
    conn->cn_typeTable.type = 0;
    ConnResetInfoCache(conn);
    TypeInfoForget(conn);
    return 0;
}

void ConnFreeStrings(Conn* conn)
{
    for (char** p : {&conn->cn_dsn, &conn->cn_uid, &conn->cn_pwd, &conn->cn_dbpath, &conn->cn_dbopts,
                     &conn->cn_dbhost, &conn->cn_dbport, &conn->cn_svtype, &conn->cn_agentOpts,
                     &conn->cn_agentConnOpts})
        free_text(p);
}

void ConnDropOptionTexts(Conn* conn)
{
    free_text(&conn->cn_options.co_initialSql);
    free_text(&conn->cn_options.co_sqlDbmsName);
}

// Leaves cn_lock and the object's own memory alive, because a dispatched SQLFreeHandle still holds
// that lock when this returns. FreeEnvImpl gets here with the handle lock already held, so the
// same thread must be able to take it twice.
void ConnFree(Conn* conn)
{
    // Lookups and the environment's walks over its connections happen under
    // the handle lock: none may meet the connection half freed.
    PlatLockGuard guard(g_handleLock);
    ConnFreeStrings(conn);
    ConnDropOptionTexts(conn);
    free_text(&conn->cn_clientName);
    free_text(&conn->cn_translateDll);
    for (char*& t : conn->cn_infoCache.texts) free_text(&t);
    TypeInfoForget(conn);
    if (Envr* env = conn->cn_env) {
        // Walking the address of each link lets the first connection be unlinked like any other,
        // by overwriting the pointer that leads to it.
        for (Conn** p = &env->en_conns; *p; p = &(*p)->cn_next) {
            if (*p == conn) {
                *p = conn->cn_next;
                break;
            }
        }
    }
    FreeMessageList(&conn->cn_msgs);
    plat_mutex_free(conn->cn_lock2);
    conn->cn_lock2 = nullptr;
    conn->cn_magic = -1;
    ConnEnter(conn, ConnEvent::Free);
    HndlFree(&g_dbcTable, conn->cn_handle);
}

// For connections that no dispatched call has locked. ConnFree must come first, as it still reads
// the object and its list link.
void ConnDestroy(Conn* conn)
{
    ConnFree(conn);
    plat_xlock_free(conn->cn_lock);
    free(conn);
}

void ConnAddMessage(Conn* conn, const char* text, int32_t native) { DiagAppend(&conn->cn_msgs, text, native); }

namespace {

constexpr auto bit = StateBit<ConnState>;

// The connection's moves, one per event in the order of ConnEvent: the
// states that take the event and the state it leads to.
struct ConnMove {
    ConnEvent event;
    // A set of states, one bit each, so an event can be accepted in several of them.
    uint8_t from;
    ConnState to;
};
constexpr ConnMove kConnMoves[] = {
    {ConnEvent::Allocate, bit(ConnState::Freed), ConnState::Allocated},
    {ConnEvent::Connect, bit(ConnState::Allocated), ConnState::Connected},
    {ConnEvent::Disconnect, bit(ConnState::Connected), ConnState::Allocated},
    {ConnEvent::Free, bit(ConnState::Freed) | bit(ConnState::Allocated) | bit(ConnState::Connected), ConnState::Freed},
};

static_assert(MovesInEventOrder(kConnMoves), "one row per event, in the order of ConnEvent");

}  // namespace

// An event the current state does not take is ignored without an error: Disconnect on an Allocated
// connection finds no matching bit and leaves it Allocated.
void ConnEnter(Conn* conn, ConnEvent event)
{
    const ConnMove& m = kConnMoves[static_cast<int>(event)];
    if (m.from & bit(conn->cn_state)) conn->cn_state = m.to;
}

char* ConnPopMessage(Conn* conn, int32_t* native) { return DiagPop(&conn->cn_msgs, native); }

void ConnResetInfoCache(Conn* conn)
{
    ConnInfoCache& c = conn->cn_infoCache;
    // Filling bytes with 0xFF sets all bits of each element, which is -1 in a signed one, and so
    // keeps an unfilled entry apart from a cached 0.
    memset(c.ints, 0xFF, sizeof c.ints);
    memset(c.shorts, 0xFF, sizeof c.shorts);
    for (char*& t : c.texts) free_text(&t);
}

namespace {

// The agent's messages of one handle, appended to list with the list's
// code as native code.
int collect(Conn* conn, int32_t handle, DiagMsg** list)
{
    const AgentOps* ops = conn->cn_agent.ops;
    if (!ops || !ops->DRV_GetErrors) return 0;
    MSGLIST msgs{};
    int n = 0;
    if (ops->DRV_GetErrors(handle, &msgs) == 0) {
        for (uint32_t i = 0; msgs.texts && i < msgs.count; ++i) {
            if (!msgs.texts[i]) continue;
            DiagAppend(list, msgs.texts[i], static_cast<int32_t>(msgs.code));
            ++n;
        }
    }
    // Runs after a failed DRV_GetErrors too; msgs was zeroed beforehand, so it holds either
    // nothing or what the agent put there.
    MsgListFree(&msgs);
    return n;
}

}  // namespace

SQLRETURN DisconnectImpl(Conn* conn)
{
    if (!ConnIsConnected(conn)) return HandleFail(conn, HK_DBC, ER_NOT_CONNECTED);
    if (int err = ConnClose(conn)) return HandleFail(conn, HK_DBC, err);
    return SQL_SUCCESS;
}

// The agent is asked by connection handle even when stmt is given; stmt only chooses the list that
// receives the messages.
int ConnCollectErrors(Conn* conn, Stmt* stmt)
{
    return collect(conn, conn->cn_hConn, stmt ? &stmt->st_msgs : &conn->cn_msgs);
}

int ConnCollectServerErrors(Conn* conn) { return collect(conn, conn->cn_hServer, &conn->cn_msgs); }

// Needs a bound agent table, as ops is not checked here. *value is written only on success, so a
// caller's preset default survives an error.
int ConnGetPropInt(Conn* conn, AgentPropId id, int32_t* value)
{
    int32_t v = 0;
    uint16_t len = 0;
    const int rc = AgentCall(conn->cn_agent.ops->DRV_GetProperty, conn->cn_hConn, id, static_cast<void*>(&v),
                             static_cast<uint16_t>(sizeof v), &len);
    if (rc == 0) *value = v;
    return rc;
}

int ConnSetPropInt(Conn* conn, AgentPropId id, int32_t value)
{
    // Passes the address of the parameter itself, which is valid only during the call.
    return AgentCall(conn->cn_agent.ops->DRV_SetProperty, conn->cn_hConn, id, static_cast<const void*>(&value));
}

// The agent's operations that the connection timeout bounds
// (SQL_ATTR_CONNECTION_TIMEOUT): those that may wait for the server without
// being a statement's run, each a request of its connection
// (stmt/j-deadline.h). The operation table names them with these wrappers.
// Without a timeout a wrapper costs a look-up of the handle.
#pragma once
#include <cstdint>

#include "agent/agent_prop.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/stmt/j-deadline.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/vm/agent_srv.h"

// An operation on a statement handle (a catalog call, a prepare, a
// describe): a request of the statement's connection.
template <auto Op, class F = decltype(Op)>
struct JdbcStmtRequest;
template <auto Op, class... A>
struct JdbcStmtRequest<Op, int (*)(int32_t, A...)> {
    static int run(int32_t stmt, A... a)
    {
        JdbcStmt* s = JdbcStmtLookup(stmt);
        JdbcRequestDeadline bound(s ? s->js_conn : nullptr, s ? &s->js_errors : nullptr);
        return bound.end(Op(stmt, a...));
    }
};

inline JdbcConn* JdbcRequestConn(int32_t handle)
{
    return static_cast<JdbcConn*>(HndlLookup(&g_agentConnTable, static_cast<HandleId>(handle)));
}

// An operation on a connection handle (an end of transaction).
template <auto Op, class F = decltype(Op)>
struct JdbcConnRequest;
template <auto Op, class... A>
struct JdbcConnRequest<Op, int (*)(int32_t, A...)> {
    static int run(int32_t conn, A... a)
    {
        JdbcConn* c = JdbcRequestConn(conn);
        JdbcRequestDeadline bound(c, c ? &c->jc_errors : nullptr);
        return bound.end(Op(conn, a...));
    }
};

// A property of any handle: those of a connection (its attributes, the
// SQLGetInfo items) are its requests.
template <auto Op, class F = decltype(Op)>
struct JdbcPropertyRequest;
template <auto Op, class... A>
struct JdbcPropertyRequest<Op, int (*)(int32_t, AgentPropId, A...)> {
    static int run(int32_t handle, AgentPropId id, A... a)
    {
        JdbcConn* c = (id & PROP_CLASS_MASK) == PROP_CLASS_CONN ? JdbcRequestConn(handle) : nullptr;
        JdbcRequestDeadline bound(c, c ? &c->jc_errors : nullptr);
        return bound.end(Op(handle, id, a...));
    }
};

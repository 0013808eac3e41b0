/*
 * Gives the layers above the agent a table of functions for reaching its statement and connection
 * records without knowing their layout. Handles are resolved through the lookup functions, while
 * statement references are record pointers in disguise that go back through record(). Functions
 * taking a handle answer an unknown one with null, false or -1; those taking a reference do not
 * check it.
 */
#include "drv_jdbc/j-access.h"

#include <sqlext.h>

#include <optional>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/info/j-scalarfn.h"
#include "drv_jdbc/pgjdbc/pg-facts.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/stmt/j-exec-ops.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/vm/agent_srv.h"
#include "drv_jdbc/vm/j-serv.h"
#include "rowset/coldesc.h"
#include "rowset/sqltypes.h"

namespace {

// Undoes the cast made by stmt(), so the reference must come from there and be non-null before
// anything reads through it.
JdbcStmt* record(AgentStmtRef s) { return reinterpret_cast<JdbcStmt*>(s); }

JdbcConn* connOf(int32_t handle)
{
    return static_cast<JdbcConn*>(HndlLookup(&g_agentConnTable, static_cast<HandleId>(handle)));
}

AgentStmtRef stmt(int32_t handle) { return reinterpret_cast<AgentStmtRef>(JdbcStmtLookup(handle)); }

SCCTX* cursor(AgentStmtRef s) { return &record(s)->js_cursor; }

void facts(AgentStmtRef ref, AgentStmtFacts* out)
{
    const JdbcStmt* s = record(ref);
    *out = AgentStmtFacts{s->js_sql, s->js_markerCount, (s->js_flags & JSF_PREPARED) != 0, s->js_maxRows,
                          static_cast<int32_t>(s->js_options.maxLength)};
}

int32_t cursorNamed(AgentStmtRef s, const char* name) { return JdbcStmtByCursorName(record(s), name); }

// The handle is tried as a statement first and as a connection only when that fails, so one number
// valid as both means the statement.
AgentErrList* errors(int32_t handle)
{
    if (JdbcStmt* s = JdbcStmtLookup(handle)) return &s->js_errors;
    JdbcConn* c = connOf(handle);
    return c ? &c->jc_errors : nullptr;
}

// Returns the address of the slot, not the worker in it, so the caller can fill or clear it.
void** connXaWorker(int32_t handle)
{
    JdbcConn* c = connOf(handle);
    return c ? &c->jc_xaWorker : nullptr;
}

// Leads to the slot of the statement's connection, so all statements of one connection share one
// worker.
void** stmtXaWorker(int32_t handle)
{
    JdbcStmt* s = JdbcStmtLookup(handle);
    return s && s->js_conn ? &s->js_conn->jc_xaWorker : nullptr;
}

bool typeWithoutOdbcType(int32_t handle, const char* typeName)
{
    JdbcConn* c = connOf(handle);
    return c && typeName && JdbcTypeIsOther(JdbcTypeFactsOf(c), typeName);
}

// Three answers: 1 for long, 0 for listed but not long, and -1 when the handle, the name or its
// listing is missing.
int typeIsLong(int32_t handle, const char* typeName)
{
    JdbcConn* c = connOf(handle);
    const std::optional<bool> listed = c && typeName ? JdbcTypeIsLong(JdbcTypeFactsOf(c), typeName) : std::nullopt;
    return listed ? (*listed ? 1 : 0) : -1;
}

const char* comparedAs(int32_t handle, const char* typeName)
{
    JdbcConn* c = connOf(handle);
    return c && typeName ? JdbcComparedAs(typeName, JdbcHasPgTypes(c)) : nullptr;
}

void columnStorage(int16_t sqlType, int32_t precision, int16_t scale, uint32_t* bindType, int32_t* bufLen)
{
    // java.sql.Types numbers the wide character types otherwise: their
    // narrow types stand for them.
    sqlType = SqlTypeNarrow(sqlType);
    // No handle comes in, so no connection's settings can apply; fixed ones are used.
    DescribeSettings how{};
    how.odbcVersion = 3;
    how.maxCharBytes = 4;
    COLDESC cd{};
    JdbcSizeColumn(JavaColumnInfo{sqlType, precision, scale, 0}, how, &cd);
    *bindType = static_cast<uint32_t>(cd.cd_bindtype);
    *bufLen = cd.cd_buflen;
}

}  // namespace

// Designated initializers must keep the order in which AgentAccess declares its members, so a new
// entry goes in at its matching place.
extern const AgentAccess g_jdbcAgentAccess = {
    .stmt = stmt,
    .cursor = cursor,
    .facts = facts,
    .cursorNamed = cursorNamed,
    .setPosHook = AgentSetPosHook,
    .errors = errors,
    .connXaWorker = connXaWorker,
    .stmtXaWorker = stmtXaWorker,
    .typeWithoutOdbcType = typeWithoutOdbcType,
    .typeIsLong = typeIsLong,
    .comparedAs = comparedAs,
    .columnStorage = columnStorage,
    .threadEnd = jThreadEnd,
};

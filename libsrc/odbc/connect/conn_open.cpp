// Opening the agent connection of a connection: binding the agent, its
// server handle, the connect record, and what the connection learns from the
// agent once it is open (capabilities, type table, isolation level).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/agent_conninfo.h"
#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "odbc/connect/agent_bind.h"
#include "odbc/connect/connkw.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/envr.h"
#include "odbc/handles/trace.h"

namespace {

// Leads the agent options of a connection opened through a wide entry point.
constexpr char kWideMarker[4] = {'W', 0x7F, 0x01, 0x01};
constexpr size_t kHostPortMax = 255;

// What each capability flag is made of: its bit of the capability mask and,
// for the first eight, the property asked when the agent has no mask. The
// order of the rows is the order the single properties are asked in.
struct CapabilityRow {
    int32_t Conn::*flag;
    int32_t bit;
    AgentPropId single;   // 0: none
};
const CapabilityRow kCapabilities[] = {
    {&Conn::cn_needbind, CAP_NEEDBIND, PROP_NEEDBIND},
    {&Conn::cn_hasMoreRes, CAP_MORERES, PROP_HASMORERES},
    {&Conn::cn_hasParamOp, CAP_PARAMOP, PROP_HASPARAMOP},
    {&Conn::cn_hasScrlCurs, CAP_SCRLCURS, PROP_HASSCRLCURS},
    {&Conn::cn_hasDynMixCurs, CAP_DYNMIXCURS, PROP_HASDYNMIXCURS},
    {&Conn::cn_hasV2DAE, CAP_V2DAE, PROP_HASV2DAE},
    {&Conn::cn_spOutDeferFetch, CAP_SPOUTDEFERFETCH, PROP_SPOUTDEFERFETCH},
    {&Conn::cn_hasExecute2, CAP_EXECUTE2, PROP_HASEXECUTE2},
    {&Conn::cn_agentConvertInfo, CAP_CONVERTINFO, 0},
    {&Conn::cn_hasColAttrRows, CAP_COLATTR_ROWS, 0},
    {&Conn::cn_cap800, CAP_800, 0},
    {&Conn::cn_maxLenLocked, CAP_MAXLEN_LOCKED, 0},
    {&Conn::cn_canEnlistDTC, CAP_ENLIST_DTC, 0},
    {&Conn::cn_canFailover, CAP_FAILOVER, 0},
};

void open_failed(Conn* conn, const char* why)
{
    TraceODBC("ConnOpen: %s", why);
    ConnAddMessage(conn, why, 0);
}

void set_autocommit(Conn* conn, bool on)
{
    if (on) conn->cn_flags |= CNF_AUTOCOMMIT;
    else conn->cn_flags &= static_cast<uint16_t>(~CNF_AUTOCOMMIT);
}

void read_capabilities(Conn* conn)
{
    for (const CapabilityRow& row : kCapabilities) conn->*row.flag = 0;
    int32_t mask = 0;
    if (ConnGetPropInt(conn, PROP_CAPABILITIES, &mask) == 0) {
        for (const CapabilityRow& row : kCapabilities) conn->*row.flag = (mask & row.bit) ? 1 : 0;
        set_autocommit(conn, (mask & CAP_AUTOCOMMIT) != 0);
        return;
    }
    for (const CapabilityRow& row : kCapabilities) {
        int32_t v = 0;
        if (row.single && ConnGetPropInt(conn, row.single, &v) == 0) conn->*row.flag = v != 0;
    }
    int32_t on = 0;
    set_autocommit(conn, ConnGetPropInt(conn, PROP_AUTOCOMMIT, &on) == 0 && on != 0);
}

void trace_capabilities(const Conn* conn)
{
    if (!g_traceMode.load(std::memory_order_relaxed)) return;
    TraceODBC("cn_needbind=%d", conn->cn_needbind);
    TraceODBC("cn_hasMoreRes=%d", conn->cn_hasMoreRes);
    TraceODBC("cn_hasParamOp=%d", conn->cn_hasParamOp);
    TraceODBC("cn_hasScrlCurs=%d", conn->cn_hasScrlCurs);
    TraceODBC("cn_hasDynMixCurs=%d", conn->cn_hasDynMixCurs);
    TraceODBC("cn_hasV2DAE=%d", conn->cn_hasV2DAE);
    TraceODBC("cn_spOutDeferFetch=%d", conn->cn_spOutDeferFetch);
    TraceODBC("cn_hasExecute2=%d", conn->cn_hasExecute2);
    TraceODBC("autocommit=%d", (conn->cn_flags & CNF_AUTOCOMMIT) ? 1 : 0);
}

// A port the host may be joined with: a number from 1 to 65535.
bool is_port(const char* text)
{
    if (!text || !*text) return false;
    long n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        n = n * 10 + (*p - '0');
        if (n > 65535) return false;
    }
    return n >= 1;
}

// The host the agent is given: "host:port" when the port is usable.
std::string host_of(const Conn* conn, bool* present)
{
    *present = conn->cn_dbhost != nullptr;
    if (!conn->cn_dbhost) return {};
    std::string host = conn->cn_dbhost;
    if (is_port(conn->cn_dbport) && host.size() + strlen(conn->cn_dbport) < kHostPortMax)
        host += std::string(":") + conn->cn_dbport;
    return host;
}

bool mark_wide(Conn* conn)
{
    const size_t old = conn->cn_agentOpts ? strlen(conn->cn_agentOpts) : 0;
    auto* opts = static_cast<char*>(malloc(sizeof kWideMarker + old + 1));
    if (!opts) return false;
    memcpy(opts, kWideMarker, sizeof kWideMarker);
    if (old) memcpy(opts + sizeof kWideMarker, conn->cn_agentOpts, old);
    opts[sizeof kWideMarker + old] = '\0';
    free(conn->cn_agentOpts);
    conn->cn_agentOpts = opts;
    return true;
}

void close_server(Conn* conn)
{
    AgentCall(conn->cn_agent.ops->DRV_ServerClose, conn->cn_hServer);
    conn->cn_hServer = 0;
    conn->cn_hConn = 0;
}

// After the agent connection is open: the type table, the capabilities and
// the settings the connection carries over to the agent.
void after_open(Conn* conn)
{
    const bool manualCommit = (conn->cn_flags & CNF_AUTOCOMMIT) == 0;
    conn->cn_typeTable.type = 1;
    ConnGetOpTable(conn, &conn->cn_typeTable);
    read_capabilities(conn);
    // Autocommit turned off before connecting stays off: the agent's default
    // would commit work the application means to roll back.
    if (manualCommit && (conn->cn_flags & CNF_AUTOCOMMIT) && ConnSetPropInt(conn, PROP_AUTOCOMMIT, 0) == 0)
        set_autocommit(conn, false);
    trace_capabilities(conn);
    if (conn->cn_flags & CNF_MASE) ConnSetPropInt(conn, PROP_MASE, 1);
    // A level the agent refused is the database's own again (read when asked).
    if (conn->cn_txnIsolation != 0 && ConnSetPropInt(conn, PROP_TXN_ISOLATION, conn->cn_txnIsolation) != 0)
        conn->cn_txnIsolation = 0;
    ConnSetPropInt(conn, PROP_ODBC_VERSION, conn->cn_env->en_odbcVersion);
    // Given last: the steps above are the connect's own, no requests of the application.
    if (conn->cn_connTimeout != 0)
        ConnSetPropInt(conn, PROP_CONNECTION_TIMEOUT, static_cast<int32_t>(conn->cn_connTimeout));
}

}  // namespace

bool ConnOpenServer(Conn* conn, int charKind)
{
    if (conn->cn_state != ConnState::Allocated) {
        conn->cn_error = ER_SEQUENCE;
        return false;
    }
    conn->cn_hConn = 0;
    conn->cn_hServer = 0;
    conn->cn_error = ER_CONN_REJECTED;
    if (AgentBind(&conn->cn_agent) != 0 || !conn->cn_agent.ops) {
        open_failed(conn, "Unable to initialize driver");
        return false;
    }
    AgentSetLockMode(&conn->cn_agent);
    const AgentOps* ops = conn->cn_agent.ops;
    const AgentServerArgs server{conn->cn_agentOpts, conn->cn_svtype};
    if (AgentCall(ops->DRV_ServerOpen, &server, &conn->cn_hServer) != 0) {
        // What the agent could say about it (the Java VM's own words) comes first.
        conn->cn_hServer = 0;
        ConnCollectServerErrors(conn);
        open_failed(conn, "Unable to allocate server handle");
        return false;
    }
    if (charKind == 'W' && !mark_wide(conn)) {
        open_failed(conn, "Unable to allocate memory");
        close_server(conn);
        return false;
    }
    conn->cn_narrowWide = 0;
    return true;
}

void ConnOpenAgent(Conn* conn, int /*charKind*/, ConnOptions* options)
{
    const AgentOps* ops = conn->cn_agent.ops;
    bool hasHost;
    std::string host = host_of(conn, &hasHost);
    std::string dsn = conn->cn_dsn ? conn->cn_dsn : "Default";
    std::string uid = conn->cn_uid ? conn->cn_uid : "";
    std::string pwd = conn->cn_pwd ? conn->cn_pwd : "";
    AgentConnectInfo info{};
    info.ci_dbhost = hasHost ? host.data() : nullptr;
    info.ci_options = conn->cn_agentOpts;
    info.ci_svtype = conn->cn_svtype;
    info.ci_dbpath = conn->cn_dbpath;
    info.ci_dsn = dsn.data();
    info.ci_dbopts = conn->cn_dbopts;
    info.ci_readonly = (conn->cn_flags & CNF_READONLY) ? 1 : 0;
    info.ci_uid = uid.data();
    info.ci_pwd = pwd.data();
    // The seconds the connect may wait (0: no limit); the agent applies them.
    info.ci_timeout = static_cast<uint16_t>(std::clamp(conn->cn_loginTimeout, 0, static_cast<int32_t>(UINT16_MAX)));
    info.ci_extra = conn->cn_agentConnOpts;
    info.ci_clientName = conn->cn_clientName;
    info.ci_connOptions = options;

    const int rc = AgentCall(ops->DRV_Connect, conn->cn_hServer, static_cast<const AgentConnectInfo*>(&info), &conn->cn_hConn);
    conn->cn_error = rc;
    if (rc != 0) {
        TraceODBC("ConnOpen: %s", "Unable to allocate connection handle");
        conn->cn_hConn = 0;
        ConnCollectErrors(conn, nullptr);
        ConnCollectServerErrors(conn);
        close_server(conn);
        return;
    }
    // Wide parameter values reach an agent connection that takes no UTF-16
    // (every connection of the ANSI build) as text of the code page.
    int32_t wide = 0;
    if (ConnGetPropInt(conn, PROP_UNICODE, &wide) != 0 || wide == 0) conn->cn_narrowWide = 1;
    ConnEnter(conn, ConnEvent::Connect);
    conn->cn_error = 0;
    // What the agent left on the new connection are warnings of its connect.
    ConnCollectErrors(conn, nullptr);
    after_open(conn);
}

void ConnGetOpTable(Conn* conn, OpTable* table)
{
    const int16_t type = table->type;
    table->count = 0;
    table->entries = nullptr;
    const int rc = AgentCall(conn->cn_agent.ops->GetOpTable, conn->cn_hConn, table);
    if (rc != 0 || table->count <= 0 || !table->entries) {
        table->type = 0;
        TraceODBC("GetOpTable failed for type %d", type);
    }
}

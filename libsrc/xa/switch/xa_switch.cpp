// The switch entries: each writes its line and its result to the XA trace
// and serves only the resource manager that the calling thread opened.
#include "xa/switch/xa_switch.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "odbc/handles/conn.h"
#include "odbc/handles/trace.h"
#include "xa/dtc/dtc_trace.h"
#include "xa/switch/xa_conn.h"
#include "xa/switch/xa_forward.h"
#include "xa/switch/xa_info.h"
#include "xa/xa_glue.h"

namespace {

// E_FAIL as the signed 32-bit result that GetXaSwitch returns, -2147467259.
constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);

// Callers receive the address of this one object, so it has to stay in place for as long as the
// library is loaded.
xa_switch_t g_xaSwitch;
std::once_flag g_switchFilled;
// Kept apart from g_switchFilled: the table is filled once per process, but xa_trace_close resets
// this flag, so a later zdx_xa_switch_init opens the trace again.
std::atomic<bool> g_switchInitDone{false};

// Passes rc through, so an exit can trace and return in one expression; XAER_RMERR is written as
// "XAER_RMERR(-3)".
int traced(int rc)
{
    TraceXA(1, "Call returned: %s(%d)", xa_result_name(rc), rc);
    return rc;
}

// The association's connection as the forwarders take it.
struct Target {
    AgentBinding* agent;
    int32_t hConn;
    void* lock;
};

// On false *t is left unset and must not be read. On true it points into the Conn, so it is good
// only until that connection is freed.
bool target_of(const xa_assoc_t* a, Target* t)
{
    if (!a || !a->conn || !a->conn->conn) return false;
    Conn* c = a->conn->conn;
    *t = {&c->cn_agent, c->cn_hConn, c->cn_lock2};
    return true;
}

using XidForwarder = int (*)(AgentBinding*, int32_t, void*, const XID*, int, long);

// The resource manager is looked up before the XID is checked, so a thread that has none gets
// XAER_RMERR even for a malformed XID. The forwarder is reached only with an XID whose lengths
// passed.
int xid_verb(const char* name, XidForwarder forward, XID* xid, int rmid, long flags)
{
    TraceXA(1, "%s(%p, %d, %lX)", name, static_cast<void*>(xid), rmid, flags);
    Target t;
    if (!target_of(xa_assoc_find(rmid, nullptr), &t)) return traced(XAER_RMERR);
    if (!XidLengthsValid(xid)) return traced(XAER_INVAL);
    return traced(forward(t.agent, t.hConn, t.lock, xid, rmid, flags));
}

// The entry's line names the data source alone, never the rest of the open
// string (it carries the password); false when the string names none.
bool open_line(const char* entry, const char* xaInfo, int rmid, long flags, char (&dsn)[256])
{
    // An empty name still counts as found: "DSN=;UID=x" gives "" and true.
    if (!xa_info_dsn(xaInfo, dsn, sizeof dsn)) {
        TraceXA(1, "%s(***, %d, %lX)", entry, rmid, flags);
        TraceXA(1, "%s: invalid xaInfo string format", entry);
        return false;
    }
    TraceXA(1, "%s(%s, %d, %lX)", entry, dsn, rmid, flags);
    return true;
}

// Builds the connection first, then opens XA on it through the agent, and last binds it to rmid
// for the calling thread. A failure at any step falls through to the one cleanup at the end, so a
// caller that gets an error has nothing to close.
int xa_switch_open(char* xaInfo, int rmid, long flags)
{
    char dsn[256];
    if (!open_line("xa_switch_open", xaInfo, rmid, flags, dsn)) return traced(XAER_RMERR);
    // Value-initialised, because xa_conn_free at the end receives this record even when
    // xa_env_acquire failed and nothing was filled in.
    auto* conn = new (std::nothrow) xa_conn_t{};
    if (!conn) return traced(XAER_RMERR);
    char agentInfo[256];
    int rc = XAER_RMERR;
    // The order matters: the environment comes before the connection, and conn->conn is read only
    // after xa_conn_open succeeded. A data source without XaInfo does not fail here; agentInfo is
    // then "".
    if (xa_env_acquire() && xa_conn_open(conn, xaInfo) && GetXaInfo(dsn, agentInfo, sizeof agentInfo)) {
        Conn* c = conn->conn;
        // The 1 is useThread: through the XA proxy table, the connection's first XA open then
        // creates a worker with its own thread, on which its later XA calls run.
        rc = xa_agent_open(&c->cn_agent, c->cn_hConn, c->cn_lock2, 1, agentInfo, rmid, flags);
        if (rc == XA_OK) {
            xa_assoc_t* displaced = nullptr;
            // After a successful bind the association holds conn, so this path must return without
            // reaching the cleanup below.
            if (xa_assoc_bind(rmid, xaInfo, conn, &displaced)) {
                if (displaced) {
                    // Nothing can reach a displaced resource manager any more.
                    xa_conn_free(displaced->conn);
                    // Released after its connection, since displaced->conn is read from this
                    // record.
                    xa_assoc_release(displaced);
                }
                return traced(XA_OK);
            }
            // rc is XA_OK at this point; without the reset, a failed bind would report success for
            // a connection that is about to be freed.
            rc = XAER_RMERR;
        }
    }
    // The disconnect also ends an agent XA connection the open made.
    xa_conn_free(conn);
    return traced(rc);
}

// The association and the connection are given up whatever the agent answers, so after an error
// from the agent the resource manager is closed here too, and the agent's code is still what the
// caller sees.
int xa_switch_close(char* xaInfo, int rmid, long flags)
{
    char dsn[256];
    if (!open_line("xa_switch_close", xaInfo, rmid, flags, dsn)) return traced(XAER_RMERR);
    xa_assoc_t* a = xa_assoc_find(rmid, xaInfo);
    Target t;
    if (!target_of(a, &t)) return traced(XAER_RMERR);
    const int rc = xa_agent_close(t.agent, t.hConn, t.lock, xaInfo, rmid, flags);
    // Taken out before the release, after which the association must not be read. The agent's
    // close comes earlier still, because t points into this connection.
    xa_conn_t* conn = a->conn;
    xa_assoc_release(a);
    xa_conn_free(conn);
    return traced(rc);
}

int xa_switch_start(XID* xid, int rmid, long flags)
{
    return xid_verb("xa_switch_start", xa_agent_start, xid, rmid, flags);
}

int xa_switch_end(XID* xid, int rmid, long flags) { return xid_verb("xa_switch_end", xa_agent_end, xid, rmid, flags); }

int xa_switch_rollback(XID* xid, int rmid, long flags)
{
    return xid_verb("xa_switch_rollback", xa_agent_rollback, xid, rmid, flags);
}

int xa_switch_prepare(XID* xid, int rmid, long flags)
{
    return xid_verb("xa_switch_prepare", xa_agent_prepare, xid, rmid, flags);
}

int xa_switch_commit(XID* xid, int rmid, long flags)
{
    return xid_verb("xa_switch_commit", xa_agent_commit, xid, rmid, flags);
}

int xa_switch_forget(XID* xid, int rmid, long flags)
{
    return xid_verb("xa_switch_forget", xa_agent_forget, xid, rmid, flags);
}

int xa_switch_recover(XID* xids, long count, int rmid, long flags)
{
    TraceXA(1, "xa_switch_recover(%p, %ld, %d, %lX)", static_cast<void*>(xids), count, rmid, flags);
    Target t;
    // There is no XID check as in xid_verb: xids is the array the agent fills, not input.
    if (!target_of(xa_assoc_find(rmid, nullptr), &t)) return traced(XAER_RMERR);
    return traced(xa_agent_recover(t.agent, t.hConn, t.lock, xids, count, rmid, flags));
}

int xa_switch_complete(int* handle, int* retval, int rmid, long flags)
{
    TraceXA(1, "xa_switch_complete(%d,, %d, %lX)", handle ? *handle : 0, rmid, flags);
    Target t;
    if (!target_of(xa_assoc_find(rmid, nullptr), &t)) return traced(XAER_RMERR);
    return traced(xa_agent_complete(t.agent, t.hConn, t.lock, handle, retval, rmid, flags));
}

// SQLGetXaEnv and SQLGetXaConnect: the handle of the calling thread's
// resource manager.
template <class Get>
SQLRETURN xa_handle_out(const char* name, void** out, Get get)
{
    TraceXA(1, "%s(%p)", name, static_cast<void*>(out));
    if (!out) return SQL_ERROR;
    *out = nullptr;
    xa_assoc_t* a = xa_assoc_current();
    // SQLGetXaEnv needs the connection handle too, so neither export succeeds for a thread whose
    // resource manager has no ODBC connection.
    if (!a || !a->conn || !a->conn->hdbc) {
        TraceXA(1, "Call returned: %s(%d)", "Unknown", -1);
        return SQL_ERROR;
    }
    *out = get(a);
    // Written directly, not through traced, because the function returns an SQLRETURN while the
    // trace line shows an XA code.
    TraceXA(1, "Call returned: %s(%d)", "XA_OK", 0);
    return SQL_SUCCESS;
}

}  // namespace

const char* xa_result_name(int code)
{
    switch (code) {
    case XA_OK: return "XA_OK";
    case XA_RDONLY: return "XA_RDONLY";
    case XA_RETRY: return "XA_RETRY";
    case XA_HEURMIX: return "XA_HEURMIX";
    case XA_HEURRB: return "XA_HEURRB";
    case XA_HEURCOM: return "XA_HEURCOM";
    case XA_HEURHAZ: return "XA_HEURHAZ";
    case XA_NOMIGRATE: return "XA_NOMIGRATE";
    case 100: return "XA_RBROLLBACK";
    case 101: return "XA_RBCOMMFAIL";
    case 102: return "XA_RBDEADLOCK";
    case 103: return "XA_RBINTEGRITY";
    case 105: return "XA_RBPROTO";
    case 106: return "XA_RBTIMEOUT";
    case 107: return "XA_RBTRANSIENT";
    case XAER_ASYNC: return "XAER_ASYNC";
    case XAER_RMERR: return "XAER_RMERR";
    case XAER_NOTA: return "XAER_NOTA";
    case XAER_INVAL: return "XAER_INVAL";
    case XAER_PROTO: return "XAER_PROTO";
    case XAER_RMFAIL: return "XAER_RMFAIL";
    case XAER_DUPID: return "XAER_DUPID";
    case XAER_OUTSIDE: return "XAER_OUTSIDE";
    default: return "Unknown";
    }
}

int xa_switch_init()
{
    std::call_once(g_switchFilled, [] {
        memset(&g_xaSwitch, 0, sizeof g_xaSwitch);
        // sizeof counts the closing zero, so 9 bytes are copied; the memset has already cleared
        // the other 23 of the 32.
        memcpy(g_xaSwitch.name, "ZANDORIX", sizeof "ZANDORIX");
        // No optional feature is announced: without TMREGISTER the transaction manager calls the
        // start entry itself and expects no dynamic registration.
        g_xaSwitch.flags = 0;
        g_xaSwitch.version = 0;
        g_xaSwitch.xa_open_entry = xa_switch_open;
        g_xaSwitch.xa_close_entry = xa_switch_close;
        g_xaSwitch.xa_start_entry = xa_switch_start;
        g_xaSwitch.xa_end_entry = xa_switch_end;
        g_xaSwitch.xa_rollback_entry = xa_switch_rollback;
        g_xaSwitch.xa_prepare_entry = xa_switch_prepare;
        g_xaSwitch.xa_commit_entry = xa_switch_commit;
        g_xaSwitch.xa_recover_entry = xa_switch_recover;
        g_xaSwitch.xa_forget_entry = xa_switch_forget;
        g_xaSwitch.xa_complete_entry = xa_switch_complete;
    });
    return 1;
}

int16_t zdx_xa_switch_init()
{
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    // Tested under the lock, so a second caller waits for a running set-up and returns only once
    // the switch is filled.
    if (g_switchInitDone.load()) return 0;
    TraceOpen(TRACE_XA);
    xa_switch_init();
    g_switchInitDone.store(true);
    return 0;
}

void xa_trace_close()
{
    // The exchange lets one call through per set-up; a repeated call, or one without a set-up,
    // writes nothing and closes nothing.
    if (!g_switchInitDone.exchange(false)) return;
    TraceXA(0, "** normal end **");
    TraceClose(TRACE_XA);
}

extern "C" {

xa_switch_t* zdx_xa_switch()
{
    (void)zdx_xa_switch_init();
    return &g_xaSwitch;
}

int32_t GetXaSwitch(uint32_t, xa_switch_t** out)
{
    // When the DTC set-up fails, *out is not written.
    if (oletx_init() != 0) return kEFail;
    if (oletx_trace_on()) oletx_trace("GetXaSwitch()\n");
    if (out) *out = &g_xaSwitch;
    return oletx_trace_on() ? oletx_trace_hr(0) : 0;
}

SQLRETURN SQLGetXaEnv(SQLHENV* out)
{
    return xa_handle_out("SQLGetXaEnv", out, [](const xa_assoc_t*) -> void* { return xa_env_handle(); });
}

SQLRETURN SQLGetXaConnect(SQLHDBC* out)
{
    // xa_handle_out has checked a, conn and hdbc before it calls this.
    return xa_handle_out("SQLGetXaConnect", out, [](const xa_assoc_t* a) -> void* { return a->conn->hdbc; });
}

}  // extern "C"

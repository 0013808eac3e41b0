#include "xa/worker/xa_proxy.h"

#include <mutex>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "agent/agent_access.h"
#include "agent/agent_ops.h"
#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "agent/xid.h"
#include "xa/xa_glue.h"
#include "xa/xa_thr.h"

namespace {

AgentOps g_xaProxyOps;
// Written once, before the first binding points at the proxy table.
const AgentOps* g_xaLowerOps;

// The agent connection holds its worker; the agent says where.
CXaWorker* worker_in(void** slot) { return slot ? static_cast<CXaWorker*>(*slot) : nullptr; }
CXaWorker* conn_worker(int32_t handle) { return worker_in(g_agentAccess.connXaWorker(handle)); }
CXaWorker* stmt_worker(int32_t handle) { return worker_in(g_agentAccess.stmtXaWorker(handle)); }

// Statement work moves to the worker only while the connection works on its
// XA connection through a thread of its own.
bool moves_statements(const CXaWorker* w) { return w && w->m_bUseThread && w->XaMode(); }

// A statement's hand-over that failed: in a child made by fork, because the
// worker is the parent's.
int statement_failure(const CXaWorker* w) { return w->Inherited() ? ER_FORKED : ER_WORKER_DISPATCH; }

template <auto Member, class Fn = std::remove_cvref_t<decltype(std::declval<AgentOps&>().*Member)>>
struct Proxy;

// One proxy per slot. The argument record lives on the caller's stack: the
// caller waits until the worker has run it.
template <auto Member, class... A>
struct Proxy<Member, int (*)(int32_t, A...)> {
    struct Call {
        int (*fn)(int32_t, A...);
        std::tuple<int32_t, A...> args;
        int result;
    };
    static int Exec(void* p)
    {
        auto* c = static_cast<Call*>(p);
        c->result = std::apply(c->fn, c->args);
        return 0;
    }
    static int Lower(int32_t h, A... a) { return (g_xaLowerOps->*Member)(h, a...); }
    static int OnWorker(CXaWorker* w, int handOverFailure, int32_t h, A... a)
    {
        Call c{g_xaLowerOps->*Member, {h, a...}, 0};
        return w->Submit(&Exec, &c) ? c.result : handOverFailure;
    }
    // A handle the agent's tables do not hold is the table below's to answer.
    static int Statement(int32_t h, A... a)
    {
        CXaWorker* w = stmt_worker(h);
        return moves_statements(w) ? OnWorker(w, statement_failure(w), h, a...) : Lower(h, a...);
    }
    static int ConnStatement(int32_t h, A... a)
    {
        CXaWorker* w = conn_worker(h);
        return moves_statements(w) ? OnWorker(w, statement_failure(w), h, a...) : Lower(h, a...);
    }
    static int Run(CXaWorker* w, int32_t h, A... a)
    {
        return w->m_bUseThread ? OnWorker(w, XAER_RMERR, h, a...) : Lower(h, a...);
    }
    static int Xa(int32_t h, A... a)
    {
        CXaWorker* w = conn_worker(h);
        return w ? Run(w, h, a...) : XAER_INVAL;
    }
};

int read_prop(int32_t h, AgentPropId id, int fallback)
{
    int32_t v = 0;
    uint16_t len = 0;
    if (!g_xaLowerOps->DRV_GetProperty || g_xaLowerOps->DRV_GetProperty(h, id, &v, sizeof v, &len) != 0) return fallback;
    return v ? 1 : 0;
}

// Creates the worker of the connection's first XA open; a reopen keeps it
// when it asks to be kept and replaces it otherwise.
int XaThr_XaOpen(int32_t h, int useThread, const char* info, int rmid, long flags)
{
    void** slot = g_agentAccess.connXaWorker(h);
    if (!slot) return XAER_INVAL;
    CXaWorker* w = worker_in(slot);
    const bool existed = w != nullptr;
    int keep = 0, terminate = 0, xaMode = 0;
    if (w) {
        keep = w->m_bKeep;
        terminate = w->Terminate();
        // The mode belongs to the agent connection: a replacement worker
        // that forgot it would let the agent open XA a second time over a
        // live XA connection.
        xaMode = w->XaMode();
        if (!keep) {
            w->Destroy();
            delete w;
            *slot = w = nullptr;
        }
    }
    if (!w) {
        w = new (std::nothrow) CXaWorker{};
        if (!w) return XAER_RMERR;
        w->Init(useThread);
        XaThrSetXaMode(w, xaMode);
        *slot = w;
        if (!existed) {
            keep = read_prop(h, PROP_XA_KEEPWORKER, 0);
            terminate = read_prop(h, PROP_XA_TERMINATE, 0);
        }
        w->m_bKeep = keep;
        w->SetTerminate(terminate);
    }
    return Proxy<&AgentOps::DRV_XaOpen>::Run(w, h, useThread, info, rmid, flags);
}

// Always on the caller's thread; a successful disconnect ends the worker.
int XaThr_Disconnect(int32_t h)
{
    CXaWorker* w = conn_worker(h);
    const int rc = g_xaLowerOps->DRV_Disconnect(h);
    if (rc == 0 && w) {
        w->Destroy();
        delete w;
    }
    return rc;
}

template <auto Member>
void put(AgentOps& ops, std::remove_cvref_t<decltype(std::declval<AgentOps&>().*Member)> proxy)
{
    // An empty slot below stays empty: the ODBC layer answers for it.
    if (g_xaLowerOps->*Member) ops.*Member = proxy;
}

void build_proxy_table()
{
    AgentOps& t = g_xaProxyOps;
    t = *g_xaLowerOps;
    put<&AgentOps::DRV_Disconnect>(t, XaThr_Disconnect);
    put<&AgentOps::DRV_AllocStmt>(t, Proxy<&AgentOps::DRV_AllocStmt>::ConnStatement);
    put<&AgentOps::DRV_FreeStmt>(t, Proxy<&AgentOps::DRV_FreeStmt>::Statement);
    put<&AgentOps::DRV_Prepare>(t, Proxy<&AgentOps::DRV_Prepare>::Statement);
    put<&AgentOps::DRV_Execute>(t, Proxy<&AgentOps::DRV_Execute>::Statement);
    put<&AgentOps::DRV_Fetch>(t, Proxy<&AgentOps::DRV_Fetch>::Statement);
    put<&AgentOps::DRV_CloseCursor>(t, Proxy<&AgentOps::DRV_CloseCursor>::Statement);
    put<&AgentOps::DRV_MoreResults>(t, Proxy<&AgentOps::DRV_MoreResults>::Statement);
    put<&AgentOps::DRV_ParamData>(t, Proxy<&AgentOps::DRV_ParamData>::Statement);
    put<&AgentOps::DRV_PutData>(t, Proxy<&AgentOps::DRV_PutData>::Statement);
    put<&AgentOps::DRV_Execute2>(t, Proxy<&AgentOps::DRV_Execute2>::Statement);
    put<&AgentOps::DRV_Execute2Named>(t, Proxy<&AgentOps::DRV_Execute2Named>::Statement);
    put<&AgentOps::DRV_XaClose>(t, Proxy<&AgentOps::DRV_XaClose>::Xa);
    put<&AgentOps::DRV_XaCommit>(t, Proxy<&AgentOps::DRV_XaCommit>::Xa);
    put<&AgentOps::DRV_XaComplete>(t, Proxy<&AgentOps::DRV_XaComplete>::Xa);
    put<&AgentOps::DRV_XaEnd>(t, Proxy<&AgentOps::DRV_XaEnd>::Xa);
    put<&AgentOps::DRV_XaForget>(t, Proxy<&AgentOps::DRV_XaForget>::Xa);
    put<&AgentOps::DRV_XaOpen>(t, XaThr_XaOpen);
    put<&AgentOps::DRV_XaPrepare>(t, Proxy<&AgentOps::DRV_XaPrepare>::Xa);
    put<&AgentOps::DRV_XaRecover>(t, Proxy<&AgentOps::DRV_XaRecover>::Xa);
    put<&AgentOps::DRV_XaRollback>(t, Proxy<&AgentOps::DRV_XaRollback>::Xa);
    put<&AgentOps::DRV_XaStart>(t, Proxy<&AgentOps::DRV_XaStart>::Xa);
}

}  // namespace

int XaWrapAgent(AgentBinding* binding)
{
    if (!binding || binding->flags == 0 || !binding->ops) return ER_NOT_CAPABLE;
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (binding->ops == &g_xaProxyOps) return 0;
    if (!g_xaLowerOps) {
        g_xaLowerOps = binding->ops;
        build_proxy_table();
    } else if (binding->ops != g_xaLowerOps) {
        return ER_NOT_CAPABLE;
    }
    binding->ops = &g_xaProxyOps;
    return 0;
}

int AgentXaWrap(AgentBinding* binding) { return XaWrapAgent(binding); }

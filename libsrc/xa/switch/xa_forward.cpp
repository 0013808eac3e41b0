#include "xa/switch/xa_forward.h"

#include "agent/agent_ops.h"
#include "agent/xid.h"

namespace {

// A binding without the slot has no XA resource to answer.
template <auto Member, class... A>
int forward(const AgentBinding* agent, int32_t hConn, A... args)
{
    const auto fn = agent && agent->ops ? agent->ops->*Member : nullptr;
    return fn ? fn(hConn, args...) : XAER_RMERR;
}

}  // namespace

int xa_agent_open(AgentBinding* agent, int32_t hConn, void*, int useThread, const char* info, int rmid, long flags)
{
    return forward<&AgentOps::DRV_XaOpen>(agent, hConn, useThread, info, rmid, flags);
}

int xa_agent_close(AgentBinding* agent, int32_t hConn, void*, const char* info, int rmid, long flags)
{
    return forward<&AgentOps::DRV_XaClose>(agent, hConn, info, rmid, flags);
}

int xa_agent_start(AgentBinding* agent, int32_t hConn, void*, const XID* xid, int rmid, long flags)
{
    return forward<&AgentOps::DRV_XaStart>(agent, hConn, xid, rmid, flags);
}

int xa_agent_end(AgentBinding* agent, int32_t hConn, void*, const XID* xid, int rmid, long flags)
{
    return forward<&AgentOps::DRV_XaEnd>(agent, hConn, xid, rmid, flags);
}

int xa_agent_rollback(AgentBinding* agent, int32_t hConn, void*, const XID* xid, int rmid, long flags)
{
    return forward<&AgentOps::DRV_XaRollback>(agent, hConn, xid, rmid, flags);
}

int xa_agent_prepare(AgentBinding* agent, int32_t hConn, void*, const XID* xid, int rmid, long flags)
{
    return forward<&AgentOps::DRV_XaPrepare>(agent, hConn, xid, rmid, flags);
}

int xa_agent_commit(AgentBinding* agent, int32_t hConn, void*, const XID* xid, int rmid, long flags)
{
    return forward<&AgentOps::DRV_XaCommit>(agent, hConn, xid, rmid, flags);
}

int xa_agent_forget(AgentBinding* agent, int32_t hConn, void*, const XID* xid, int rmid, long flags)
{
    return forward<&AgentOps::DRV_XaForget>(agent, hConn, xid, rmid, flags);
}

int xa_agent_recover(AgentBinding* agent, int32_t hConn, void*, XID* xids, long count, int rmid, long flags)
{
    return forward<&AgentOps::DRV_XaRecover>(agent, hConn, xids, count, rmid, flags);
}

int xa_agent_complete(AgentBinding* agent, int32_t hConn, void*, int* handle, int* retval, int rmid, long flags)
{
    int h = handle ? *handle : 0;
    int result = 0;
    const int rc = forward<&AgentOps::DRV_XaComplete>(agent, hConn, &h, &result, rmid, flags);
    if (retval) *retval = result;
    return rc;
}

/*
 * Passes XA calls to the agent's operation table. Each function picks its slot at compile time and
 * goes through one template, which finds the slot in the connection's binding and calls it with
 * the connection handle and the remaining arguments. The agent's code goes back unchanged, and
 * nothing is kept between calls.
 */
#include "xa/switch/xa_forward.h"

#include "agent/agent_ops.h"
#include "agent/xid.h"

namespace {

// A binding without the slot has no XA resource to answer.
template <auto Member, class... A>
int forward(const AgentBinding* agent, int32_t hConn, A... args)
{
    // The tests run left to right, so a null binding or a null table is never dereferenced; both
    // end as XAER_RMERR, like an empty slot.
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

// The verbs on one branch take the same arguments, each to its own slot.
#define XA_BRANCH_VERB(verb, slot)                                                                  \
    int xa_agent_##verb(AgentBinding* agent, int32_t hConn, void*, const XID* xid, int rmid, long flags) \
    {                                                                                               \
        return forward<&AgentOps::slot>(agent, hConn, xid, rmid, flags);                            \
    }
XA_BRANCH_VERB(start, DRV_XaStart)
XA_BRANCH_VERB(end, DRV_XaEnd)
XA_BRANCH_VERB(rollback, DRV_XaRollback)
XA_BRANCH_VERB(prepare, DRV_XaPrepare)
XA_BRANCH_VERB(commit, DRV_XaCommit)
XA_BRANCH_VERB(forget, DRV_XaForget)
#undef XA_BRANCH_VERB

int xa_agent_recover(AgentBinding* agent, int32_t hConn, void*, XID* xids, long count, int rmid, long flags)
{
    return forward<&AgentOps::DRV_XaRecover>(agent, hConn, xids, count, rmid, flags);
}

int xa_agent_complete(AgentBinding* agent, int32_t hConn, void*, int* handle, int* retval, int rmid, long flags)
{
    // The agent works on local copies, so null handle and retval are accepted; with an empty slot
    // *retval becomes 0 and rc XAER_RMERR.
    int h = handle ? *handle : 0;
    int result = 0;
    const int rc = forward<&AgentOps::DRV_XaComplete>(agent, hConn, &h, &result, rmid, flags);
    if (retval) *retval = result;
    return rc;
}

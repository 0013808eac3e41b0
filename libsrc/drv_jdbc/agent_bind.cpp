// The layer stack over the agent's table: the JDBC agent at the bottom, the
// cursor library's table over it, the XA proxies on top.
#include "agent/agent_ops.h"
#include "scrs/scs.h"
#include "xa/xa_glue.h"

int AgentBind(AgentBinding* binding)
{
    if (!binding) return 0;
    binding->ops = &g_jdbcAgentOps;
    binding->flags = AGENT_FLAG_THREADSAFE;
    // The cursor library copies the table it finds on its first call only;
    // handing it the agent's table every time gives every binding one stack.
    SCS_InstallOps(binding);
    // The XA layer refuses only a binding without flags, which this is not.
    (void)AgentXaWrap(binding);
    return 0;
}

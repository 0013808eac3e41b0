// The layer stack over the agent's table: the JDBC agent at the bottom, the
// cursor library's table over it, the XA proxies on top.
#include "odbc/connect/agent_bind.h"

namespace {

constexpr int kMaxLayers = 2;

// Filled once at start-up, before any binding; read-only afterwards.
const AgentOps* g_agentTable;
int32_t g_agentFlags;
AgentLayerInstall g_layers[kMaxLayers];
int g_layerCount;

}  // namespace

void AgentRegisterTable(const AgentOps* table, int32_t flags)
{
    g_agentTable = table;
    g_agentFlags = flags;
}

void AgentRegisterLayer(AgentLayerInstall install)
{
    if (install && g_layerCount < kMaxLayers) g_layers[g_layerCount++] = install;
}

int AgentBind(AgentBinding* binding)
{
    if (!binding) return 0;
    binding->ops = g_agentTable;
    binding->flags = g_agentFlags;
    // The cursor library copies the table it finds on its first call only;
    // handing it the agent's table every time gives every binding one stack.
    for (int i = 0; i < g_layerCount; ++i) g_layers[i](binding);
    return 0;
}

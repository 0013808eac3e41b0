// The statement slots of the cursor library's layer.
#pragma once
#include <cstdint>

struct AgentOps;

// Writes the layer's statement operations into its table.
void ScsInstallStatementOps(AgentOps* ops);
// Drops an agent connection's cache of key columns.
void ScsKeyCacheDrop(int32_t conn);

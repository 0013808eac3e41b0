// The layer's combined and long-value operations of the operation table.
#pragma once

struct AgentOps;

void ScsInstallCombinedOps(AgentOps* ops);

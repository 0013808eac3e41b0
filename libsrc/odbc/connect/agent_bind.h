// The layer stack over the agent's operation table, which the ODBC layer
// builds for the process at load and for each connection it opens. The
// agent's table and the layers over it live above this layer: they are
// registered at start-up (libsrc/driver), bottom first, and each binding
// stacks them in that order.
#pragma once
#include <cstdint>

#include "agent/agent_ops.h"

// Puts one layer's table over the binding's table.
using AgentLayerInstall = void (*)(AgentBinding* binding);

// The agent's own table and the flags its bindings carry.
void AgentRegisterTable(const AgentOps* table, int32_t flags);
// A layer over the tables registered before it; at most two.
void AgentRegisterLayer(AgentLayerInstall install);

// Points the binding at the registered agent table with its flags, then puts
// the registered layers over it, bottom first. Always 0.
int AgentBind(AgentBinding* binding);

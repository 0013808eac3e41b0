// The JDBC agent's records as the layers over its table read them
// (agent/agent_access.h); the driver's start-up registers the table.
#pragma once
#include "agent/agent_access.h"

extern const AgentAccess g_jdbcAgentAccess;

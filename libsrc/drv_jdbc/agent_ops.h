// The agent operation table as a connection holds it. The ODBC layer calls
// every database operation through a binding's table, never the agent by name.
#pragma once
#include <cstdint>

struct AgentOps;

constexpr int32_t AGENT_FLAG_CALLERFREESPARAMS = 0x1;
constexpr int32_t AGENT_FLAG_THREADSAFE = 0x2;

struct AgentBinding {
    int32_t flags;
    AgentOps* ops;
};

struct OpTableEntry;

// Answer of the agent's GetOpTable slot (type 1: the type table).
struct OpTable {
    int16_t type;     // 0 = absent
    int32_t count;
    OpTableEntry* entries;
};

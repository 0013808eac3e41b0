// Agent slot 23: the type table a connection keeps, which tells the
// driver-information code what the agent converts for each C type.
#pragma once
#include <cstdint>

#include "agent/agent_ops.h"

constexpr int16_t OPTABLE_TYPE_TYPES = 1;
constexpr int32_t JDBC_OPTABLE_COUNT = 9;

// Static; callers never free it.
extern const OpTableEntry g_jdbcOpTable[JDBC_OPTABLE_COUNT];

// table->type is the kind asked for. 0 with count and entries filled,
// ER_BAD_ARGUMENT (unknown connection, no table) or ER_NOT_CAPABLE (a kind
// other than the type table).
int GetOpTable(int32_t conn, OpTable* table);

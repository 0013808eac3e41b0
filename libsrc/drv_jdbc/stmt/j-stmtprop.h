// Statement options the agent keeps or hands to the Java statement, and
// the negotiation of cursor types and concurrency against what the
// connection can do.
#pragma once
#include <cstdint>
#include <functional>

#include "drv_jdbc/info/j-prop-impl.h"

struct JdbcStmt;

// Reads the capability mask of an SQLGetInfo item; 0 or an ErrCode.
using CapabilityReader = std::function<int(uint16_t infoType, int32_t* mask)>;

// Negotiates statement option 6 (cursor type) or 7 (concurrency): the
// requested *value, or the first supported one of its fallback sequence.
// 0 (unchanged, also when the capability cannot be read or the option is
// not negotiated), ER_OPTION_CHANGED (*value replaced) or ER_NOT_CAPABLE
// (nothing supported; *value unchanged).
int NegotiateCursorOption(int option, int32_t* value, const CapabilityReader& readMask);

// Statement-class properties (the statement's environment set and a local
// frame pushed by the caller). 0, or the ErrCode the slot returns.
int JdbcStmtPropGet(JdbcStmt* stmt, AgentPropId id, PropAnswer* answer);
int JdbcStmtPropSet(JdbcStmt* stmt, AgentPropId id, const void* value);

// Gives a new Java statement of the statement the options that are given
// again to each one (attr_rows.inc's replay) and are not their defaults.
// Its failures are the caller's to clear.
void JdbcStmtReplayAttrs(JdbcStmt* stmt);

// The agent operation table as a connection holds it. The ODBC layer calls
// every database operation through a binding's table, never the agent by name.
//
// The table has 66 slots (agent_slots.inc) in a fixed order that every layer
// shares: the JDBC agent's own table is at the bottom, the cursor library's
// table over it and the XA layer's proxy table on top; each layer copies the
// table below and replaces some slots. An empty slot is a null pointer. Every slot returns an
// ErrCode (0 = success), except the XA slots, which return X/Open XA codes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "agent/catalog_each.h"

struct AgentConnectInfo;
struct AgentServerArgs;
struct AgentBatchItem;
struct CatalogArgs;
struct COLATTR;
struct COLDESC;
struct DATASET;
struct MSGLIST;
struct ParamSummary;
struct ParamSummaryNamed;
struct ROWSTATUS;
struct XID;
struct OpTable;

// Property id 0xCTGGIIII: handle class, value type, group, item.
using AgentPropId = uint32_t;

// The argument of a catalog function's operation: the argument record of a
// function with names (Texts of them), else the SQL type asked for.
template <int Texts>
using CatalogSlotArg = std::conditional_t<(Texts > 0), const CatalogArgs*, int>;

struct AgentOps {
#define AGENT_SLOT(name, params) int (*name) params;
#include "agent/agent_slots.inc"
#undef AGENT_SLOT
};

// Slot numbers, for the layers that copy and replace slots by position.
enum AgentSlot : int {
#define AGENT_SLOT(name, params) SLOT_##name,
#include "agent/agent_slots.inc"
#undef AGENT_SLOT
    AGENT_OPS_SLOTS
};

// Any slot's pointer seen without its type, for copies and checks by position.
using AgentOpFn = void (*)();

static_assert(sizeof(AgentOps) == AGENT_OPS_SLOTS * sizeof(AgentOpFn), "one pointer per slot, no padding");

// The slot at a position, untyped (null when the slot is empty or the
// position is outside the table).
inline AgentOpFn AgentOpsSlot(const AgentOps* table, int slot)
{
    AgentOpFn fn = nullptr;
    if (table && slot >= 0 && slot < AGENT_OPS_SLOTS)
        std::memcpy(&fn, reinterpret_cast<const unsigned char*>(table) + slot * sizeof(AgentOpFn), sizeof fn);
    return fn;
}

constexpr int32_t AGENT_FLAG_CALLERFREESPARAMS = 0x1;
constexpr int32_t AGENT_FLAG_THREADSAFE = 0x2;

struct AgentBinding {
    int32_t flags;
    const AgentOps* ops;   // the outermost table; never written through
};

// The JDBC agent's own table. It is linked into each driver library on its
// own (in no layer), so that a test build can link a fake agent's table
// under this name instead; the driver's start-up registers it.
extern const AgentOps g_jdbcAgentOps;

// One C type of the agent's type table: what the agent can convert for it.
struct OpTableEntry {
    int32_t ctype;    // SQL_C_* type
    int32_t limit;    // length limit, 0 = none
    uint32_t flags;   // flag word; the driver-information code tests its bits
};

// Request and answer of the agent's GetOpTable slot: the caller puts the
// type it asks for (1: the type table) into type. The entries belong to the
// agent and are never freed by the caller.
struct OpTable {
    int16_t type;     // 0 = absent
    int32_t count;
    const OpTableEntry* entries;
};

#include "agent/agent_access.h"

namespace {

// The stand-ins: an agent that keeps no records the layers may read.
constexpr AgentAccess kNone = {
    .stmt = [](int32_t) -> AgentStmtRef { return nullptr; },
    .cursor = [](AgentStmtRef) -> SCCTX* { return nullptr; },
    .facts = [](AgentStmtRef, AgentStmtFacts* out) { *out = AgentStmtFacts{}; },
    .cursorNamed = [](AgentStmtRef, const char*) -> int32_t { return 0; },
    .setPosHook = [](int32_t) { return 0; },
    .errors = [](int32_t) -> AgentErrList* { return nullptr; },
    .connXaWorker = [](int32_t) -> void** { return nullptr; },
    .stmtXaWorker = [](int32_t) -> void** { return nullptr; },
    .typeWithoutOdbcType = [](int32_t, const char*) { return false; },
    .typeIsLong = [](int32_t, const char*) { return -1; },
    .comparedAs = [](int32_t, const char*) -> const char* { return nullptr; },
    .columnStorage =
        [](int16_t, int32_t, int16_t, uint32_t* bindType, int32_t* bufLen) {
            *bindType = 0;
            *bufLen = 0;
        },
    .threadEnd = [] {},
};

}  // namespace

// The constexpr source makes this constant initialization, so the slots are callable even from
// other files' static constructors.
AgentAccess g_agentAccess = kNone;

void AgentAccessRegister(const AgentAccess& table) { g_agentAccess = table; }

#include "agent/agent_call.h"

#include "plat/plat_proc.h"

namespace {

// The thread's id above the count of its calls: Linux thread ids take 22 bits.
constexpr int kCountBits = 40;

thread_local uint64_t t_call = 0;

}  // namespace

void AgentCallBegin()
{
    if (t_call == 0) t_call = static_cast<uint64_t>(plat_thread_id()) << kCountBits;
    ++t_call;
}

uint64_t AgentCallNumber()
{
    return t_call;
}

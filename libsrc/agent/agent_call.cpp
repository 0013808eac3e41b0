#include "agent/agent_call.h"

#include <atomic>

namespace {

// Numbers come from one count of the process, a block at a time for each
// thread, so that a call costs a shared counter only once in a block's
// worth. A system thread id is no part of them: the system hands the id of
// an ended thread to a new one.
constexpr uint64_t kBlock = uint64_t{1} << 16;

std::atomic<uint64_t> g_taken{0};

thread_local uint64_t t_call = 0;
thread_local uint64_t t_blockEnd = 0;
// The call of another thread this one serves now (0: its own).
thread_local uint64_t t_served = 0;

}  // namespace

void AgentCallBegin()
{
    if (t_call == t_blockEnd) {
        t_call = g_taken.fetch_add(kBlock, std::memory_order_relaxed);
        t_blockEnd = t_call + kBlock;
    }
    ++t_call;
}

uint64_t AgentCallNumber()
{
    return t_served ? t_served : t_call;
}

AgentCallServed::AgentCallServed(uint64_t number) : outer_(t_served)
{
    t_served = number;
}

AgentCallServed::~AgentCallServed()
{
    t_served = outer_;
}

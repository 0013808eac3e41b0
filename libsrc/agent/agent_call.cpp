#include "agent/agent_call.h"

#include <atomic>

#include "plat/plat_thread_own.h"

namespace {

// Numbers come from one count of the process, a block at a time for each
// thread, so that a call costs a shared counter only once in a block's
// worth. A system thread id is no part of them: the system hands the id of
// an ended thread to a new one.
constexpr uint64_t kBlock = uint64_t{1} << 16;

std::atomic<uint64_t> g_taken{0};

// The calling thread's count.
struct Calls {
    uint64_t call = 0;
    uint64_t blockEnd = 0;
    // The call of another thread this one serves now (0: its own).
    uint64_t served = 0;
};

}  // namespace

uint64_t AgentCallBegin()
{
    Calls& t = plat_thread_own<Calls>();
    if (t.call == t.blockEnd) {
        t.call = g_taken.fetch_add(kBlock, std::memory_order_relaxed);
        t.blockEnd = t.call + kBlock;
    }
    ++t.call;
    return t.served ? t.served : t.call;
}

uint64_t AgentCallNumber()
{
    const Calls& t = plat_thread_own<Calls>();
    return t.served ? t.served : t.call;
}

AgentCallServed::AgentCallServed(uint64_t number) : outer_(plat_thread_own<Calls>().served)
{
    plat_thread_own<Calls>().served = number;
}

AgentCallServed::~AgentCallServed()
{
    plat_thread_own<Calls>().served = outer_;
}

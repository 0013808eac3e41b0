// Waiting for what another thread, process or the database does. A test
// waits for the event itself, never for a fixed time; the bound only ends a
// wait that a fault made endless, so it lies far above any honest run on a
// loaded 2-core machine.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

namespace zdx_test {

inline constexpr std::chrono::seconds kPatience{120};
inline constexpr uint32_t kPatienceMs = 120000;

// Asks `done` again and again until it answers true (true) or kPatience has
// passed (false).
template <class Pred>
bool wait_until(Pred done, std::chrono::milliseconds every = std::chrono::milliseconds(10))
{
    const auto until = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(every);
    }
}

// Whether a thread of this process (by its kernel id) sleeps in the kernel:
// blocked in a wait, a lock or a read.
inline bool thread_sleeping(uint32_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The state follows the name, which is in parentheses and may hold any
    // character.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

// Waits until the thread sleeps in the kernel: it reached the blocking call
// the test wants it in (given nothing else on its way blocks).
inline bool wait_until_sleeping(uint32_t tid)
{
    return wait_until([tid] { return thread_sleeping(tid); }, std::chrono::milliseconds(1));
}

}  // namespace zdx_test

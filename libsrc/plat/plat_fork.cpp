#include "plat/plat_fork.h"

#include <pthread.h>

#include <mutex>
#include <new>

#include "plat/plat_tsan.h"

namespace {

std::atomic<unsigned> g_generation{0};

// The short-held locks fork takes, in the order they were added. A fork
// takes `g_adding` first, so that none is added meanwhile.
constexpr int kTakenMax = 16;
PlatMutex* g_taken[kTakenMax];
int g_takenCount;
std::mutex g_adding;

void before_fork()
{
    g_adding.lock();
    for (int i = 0; i < g_takenCount; i++) plat_mutex_lock(g_taken[i]);
}

void in_parent()
{
    for (int i = g_takenCount; i-- > 0;) plat_mutex_unlock(g_taken[i]);
    g_adding.unlock();
}

void in_child()
{
    g_generation.fetch_add(1, std::memory_order_relaxed);
    for (int i = 0; i < g_takenCount; i++) plat_mutex_reset_in_child(g_taken[i]);
    plat_tsan_forget_lock(&g_adding);
    new (&g_adding) std::mutex;
}

// Registered before anything is stamped with a generation or added, so that
// every later fork is seen.
void watch()
{
    static const bool watched = pthread_atfork(before_fork, in_parent, in_child) == 0;
    (void)watched;
}

constexpr uint64_t kUsers = 0xFFFFFFFFu;

}  // namespace

unsigned plat_fork_generation()
{
    watch();
    return g_generation.load(std::memory_order_relaxed);
}

void plat_fork_takes(PlatMutex* mx)
{
    watch();
    std::lock_guard<std::mutex> guard(g_adding);
    for (int i = 0; i < g_takenCount; i++)
        if (g_taken[i] == mx) return;
    if (g_takenCount < kTakenMax) g_taken[g_takenCount++] = mx;
}

bool PlatLongLock::enter()
{
    const uint64_t now = static_cast<uint64_t>(plat_fork_generation()) << 32;
    uint64_t w = use_.load(std::memory_order_relaxed);
    for (;;) {
        uint64_t next;
        if ((w & ~kUsers) == now) next = w + 1;
        else if ((w & kUsers) == 0) next = now | 1;
        else return false;   // counted before the fork that made this process
        if (use_.compare_exchange_weak(w, next, std::memory_order_acq_rel, std::memory_order_relaxed)) return true;
    }
}

void PlatLongLock::leave() { use_.fetch_sub(1, std::memory_order_acq_rel); }

bool PlatLongLock::lock()
{
    if (!enter()) return false;
    plat_mutex_lock(&mx_);
    return true;
}

bool PlatLongLock::try_lock()
{
    if (!enter()) return false;
    if (plat_mutex_trylock(&mx_)) return true;
    leave();
    return false;
}

void PlatLongLock::unlock()
{
    plat_mutex_unlock(&mx_);
    leave();
}

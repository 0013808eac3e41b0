#include "plat/plat_lock.h"

#include <new>

#include "plat/plat_proc.h"
#include "plat/plat_tsan.h"

namespace {
thread_local int t_mutexHeld;
}  // namespace

PlatMutex* plat_mutex_new() { return new (std::nothrow) PlatMutex; }
void plat_mutex_free(PlatMutex* mx) { delete mx; }

void plat_mutex_lock(PlatMutex* mx)
{
    ++t_mutexHeld;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    mx->m.lock();
}

bool plat_mutex_trylock(PlatMutex* mx)
{
    ++t_mutexHeld;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (mx->m.try_lock()) return true;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    --t_mutexHeld;
    return false;
}

void plat_mutex_unlock(PlatMutex* mx)
{
    mx->m.unlock();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    --t_mutexHeld;
}

int plat_mutex_held() { return t_mutexHeld; }

void plat_mutex_reset_in_child(PlatMutex* mx)
{
    plat_tsan_forget_lock(&mx->m);
    new (&mx->m) std::recursive_mutex;
    --t_mutexHeld;
}

PlatXLock* plat_xlock_new() { return new (std::nothrow) PlatXLock; }
void plat_xlock_free(PlatXLock* lk) { delete lk; }

namespace {

constexpr uint64_t kDepth = 0xFFFFFFFFu;
// The holder of a lock taken for no thread: no thread has this id.
constexpr uint64_t kNoThread = 0xFFFFFFFFull << 32;

uint64_t self_bits()
{
    thread_local const uint64_t self = static_cast<uint64_t>(plat_thread_id()) << 32;
    return self;
}

}  // namespace

// One try: takes a free lock, or enters again one this thread holds.
bool PlatXLock::enter(uint64_t self)
{
    uint64_t s = state_.load(std::memory_order_acquire);
    for (;;) {
        uint64_t next;
        if (s == 0) {
            next = self | 1;
        } else if ((s & ~kDepth) == self && self != kNoThread && (s & kDepth) < kDepth) {
            next = s + 1;
        } else {
            return false;
        }
        if (state_.compare_exchange_weak(s, next, std::memory_order_seq_cst, std::memory_order_acquire)) return true;
    }
}

// Sleeps until the lock is taken for self. A waiter counts itself before it
// tries again and the releaser looks at the count after its release, so one
// of them always sees the other; the wait itself is under the mutex the
// releaser takes to wake it.
void PlatXLock::wait_for(uint64_t self)
{
    std::unique_lock<std::mutex> lk(m_);
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    while (!enter(self)) cv_.wait(lk);
    waiters_.fetch_sub(1, std::memory_order_seq_cst);
}

void PlatXLock::lock()
{
    const uint64_t self = self_bits();
    if (!enter(self)) wait_for(self);
}

void PlatXLock::lock_unowned()
{
    if (!enter(kNoThread)) wait_for(kNoThread);
}

bool PlatXLock::try_lock()
{
    return enter(self_bits());
}

void PlatXLock::unlock()
{
    uint64_t s = state_.load(std::memory_order_acquire);
    uint64_t next;
    do {
        if ((s & kDepth) == 0) return;
        next = (s & kDepth) == 1 ? 0 : s - 1;
    } while (!state_.compare_exchange_weak(s, next, std::memory_order_seq_cst, std::memory_order_acquire));
    if (next == 0 && waiters_.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard<std::mutex> lk(m_);
        cv_.notify_all();
    }
}

bool PlatXLock::held() const
{
    return (state_.load(std::memory_order_acquire) & kDepth) > 0;
}

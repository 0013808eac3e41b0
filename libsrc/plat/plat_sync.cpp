/*
 * Builds events and semaphores from a mutex and a condition variable, with waits on one object or
 * on several. Setting or releasing changes the state under the object's mutex and then runs
 * signal_locked, which wakes single waits through cv_ and pokes the PlatWaiter of each registered
 * plat_wait_any. A poke grants nothing: woken threads compete through try_consume_locked. Locks
 * are taken object first, waiter second, so plat_wait_any must not hold its own mutex while it
 * locks an object.
 */
#include "plat/plat_sync.h"

#include <algorithm>

// One per waiting call of plat_wait_any: objects poke it when signalled so a
// signal that arrives between the scan and the sleep is never lost.
struct PlatWaiter {
    std::mutex m;
    std::condition_variable cv;
    bool poked = false;
};

namespace {
std::chrono::steady_clock::time_point deadline_of(uint32_t ms)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}
}  // namespace

void PlatWaitable::signal_locked()
{
    cv_.notify_all();
    for (PlatWaiter* w : waiters_) {
        std::lock_guard<std::mutex> lk(w->m);
        w->poked = true;
        w->cv.notify_all();
    }
}

bool PlatWaitable::wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lk(mu_);
    if (timeoutMs == PLAT_INFINITE) {
        cv_.wait(lk, [this] { return try_consume_locked(); });
        return true;
    }
    return cv_.wait_until(lk, deadline_of(timeoutMs), [this] { return try_consume_locked(); });
}

void PlatEvent::set()
{
    std::lock_guard<std::mutex> lk(mu_);
    set_ = true;
    signal_locked();
}

void PlatEvent::reset()
{
    std::lock_guard<std::mutex> lk(mu_);
    set_ = false;
}

bool PlatEvent::try_consume_locked()
{
    if (!set_) return false;
    if (!manual_) set_ = false;
    return true;
}

bool PlatSemaphore::release(long n, long* previous)
{
    std::lock_guard<std::mutex> lk(mu_);
    if (previous) *previous = count_;
    // Subtracting from max_ avoids the overflow that count_ + n could cause.
    if (n <= 0 || count_ > max_ - n) return false;
    count_ += n;
    signal_locked();
    return true;
}

long PlatSemaphore::count()
{
    std::lock_guard<std::mutex> lk(mu_);
    return count_;
}

bool PlatSemaphore::try_consume_locked()
{
    if (count_ <= 0) return false;
    --count_;
    return true;
}

int plat_wait_any(PlatWaitable* const* objs, int n, uint32_t timeoutMs)
{
    if (n <= 0) return PLAT_WAIT_TIMEOUT;
    PlatWaiter self;
    for (int i = 0; i < n; ++i) {
        std::lock_guard<std::mutex> lk(objs[i]->mu_);
        objs[i]->waiters_.push_back(&self);
    }
    // For an infinite wait this deadline is a filler that is not read.
    const auto until = deadline_of(timeoutMs == PLAT_INFINITE ? 0 : timeoutMs);
    int got = PLAT_WAIT_TIMEOUT;
    for (;;) {
        {
            // Cleared before the scan: a signal arriving during it sets poked again and the sleep
            // ends at once. Clearing afterwards would lose that signal.
            std::lock_guard<std::mutex> lk(self.m);
            self.poked = false;
        }
        for (int i = 0; i < n && got < 0; ++i) {
            std::lock_guard<std::mutex> lk(objs[i]->mu_);
            if (objs[i]->try_consume_locked()) got = i;
        }
        if (got >= 0) break;
        std::unique_lock<std::mutex> lk(self.m);
        if (timeoutMs == PLAT_INFINITE) {
            self.cv.wait(lk, [&] { return self.poked; });
        } else if (!self.cv.wait_until(lk, until, [&] { return self.poked; })) {
            break;
        }
    }
    // self lives on this stack frame, so each object must drop its pointer before the return.
    for (int i = 0; i < n; ++i) {
        std::lock_guard<std::mutex> lk(objs[i]->mu_);
        auto& ws = objs[i]->waiters_;
        ws.erase(std::remove(ws.begin(), ws.end(), &self), ws.end());
    }
    return got;
}

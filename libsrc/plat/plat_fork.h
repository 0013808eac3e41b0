// What a child made by fork inherits of the driver: the memory of every
// thread of its parent, not the threads. A lock one of them held, a call
// one of them was running, a hand-over one of them was to answer stay so in
// the child for good, and a wait for them there never ends. These let the
// driver tell such things apart, and answer instead of waiting.
#pragma once
#include <atomic>
#include <cstdint>

#include "plat/plat_lock.h"

// The forks between the process that first asked and this one (0 there, 1
// in a child of it, ...). A record stamped with the count of its time was
// made in this process while the count is the same; otherwise it was
// inherited from an ancestor, whose threads this process does not have.
unsigned plat_fork_generation();

// Adds a lock that threads hold only for short steps to those a fork takes
// first, in the order they were added (the order in which the code nests
// them), so that no thread of the parent holds one at that moment; the
// child starts with each of them free. The lock is never freed afterwards.
// Adding one twice adds it once.
void plat_fork_takes(PlatMutex* mx);

// A lock that threads may hold across long waits (a login dialog, the Java
// VM's start, a database's answer), which a fork cannot wait for. It counts
// the threads taking or holding it, so that a child made by fork while one
// of its parent's did never waits for it: that thread is not in the child
// and would never give it up there.
class PlatLongLock {
public:
    // Takes the lock (the holding thread may take it again), or answers
    // false at once in such a child, taking nothing.
    bool lock();
    void unlock();
    // Takes it only when free or held by this thread.
    bool try_lock();

private:
    bool enter();
    void leave();

    PlatMutex mx_;
    // The generation its users were counted in (high half) and their
    // number (low half).
    std::atomic<uint64_t> use_{0};
};

// Holds a PlatLongLock for a scope (a null one is held at once). held() is
// false when it could not be taken.
class PlatLongGuard {
public:
    explicit PlatLongGuard(PlatLongLock* lk) : lk_(lk), held_(!lk || lk->lock()) {}
    ~PlatLongGuard() { release(); }
    PlatLongGuard(const PlatLongGuard&) = delete;
    PlatLongGuard& operator=(const PlatLongGuard&) = delete;
    bool held() const { return held_; }
    void release()
    {
        if (lk_ && held_) lk_->unlock();
        lk_ = nullptr;
    }

private:
    PlatLongLock* lk_;
    bool held_;
};

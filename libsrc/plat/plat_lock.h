// Locks standing in for the Windows critical section and for a mutex that a
// thread other than the owner may release.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Recursive: the owning thread may enter again, as with a critical section.
struct PlatMutex {
    std::recursive_mutex m;
};

PlatMutex* plat_mutex_new();            // null when memory runs out
void plat_mutex_free(PlatMutex* mx);    // null is ignored
void plat_mutex_lock(PlatMutex* mx);
bool plat_mutex_trylock(PlatMutex* mx);
void plat_mutex_unlock(PlatMutex* mx);
// The PlatMutex locks the calling thread holds or is taking (counted from
// before the take to after the release). A signal handler that interrupts
// its thread while it is not 0 must not take one: a lock half taken looks
// like another thread's, and the handler would wait for itself.
int plat_mutex_held();
// In a child made by fork, on its only thread, for a lock that thread took
// for the fork: free again. The thread has an id of its own there, which a
// recursive lock taken under the parent's id does not know, so it could
// neither release nor take it again.
void plat_mutex_reset_in_child(PlatMutex* mx);

// A lock that the holding thread may enter again (like a critical section)
// and that any thread may release: a connection lock taken on one thread
// can be given up from another.
class PlatXLock {
public:
    void lock();
    bool try_lock();
    // Takes the lock for no thread: held on behalf of something that
    // outlives the thread taking it (a prepared DTC branch), so no thread,
    // not even one that reuses the taker's id, enters again.
    void lock_unowned();
    void unlock();     // one level; releasing a free lock does nothing
    bool held() const;
private:
    // The holder's thread id (high half) and depth (low half) in one word,
    // so that a lock nobody else wants costs one atomic step each way; the
    // mutex and condition serve the threads that wait.
    std::atomic<uint64_t> state_{0};
    std::atomic<int> waiters_{0};
    std::mutex m_;
    std::condition_variable cv_;
    bool enter(uint64_t self);
    void wait_for(uint64_t self);
};

PlatXLock* plat_xlock_new();            // null when memory runs out
void plat_xlock_free(PlatXLock* lk);    // null is ignored

// RAII guard for lock pointers that may be null (then it does nothing).
template <class Lock>
class PlatGuard {
public:
    explicit PlatGuard(Lock* lk) : lk_(lk) { if (lk_) lock_one(lk_); }
    ~PlatGuard() { if (lk_) unlock_one(lk_); }
    PlatGuard(const PlatGuard&) = delete;
    PlatGuard& operator=(const PlatGuard&) = delete;
private:
    static void lock_one(PlatMutex* m) { plat_mutex_lock(m); }
    static void unlock_one(PlatMutex* m) { plat_mutex_unlock(m); }
    static void lock_one(PlatXLock* x) { x->lock(); }
    static void unlock_one(PlatXLock* x) { x->unlock(); }
    Lock* lk_;
};
using PlatLockGuard = PlatGuard<PlatMutex>;
using PlatXLockGuard = PlatGuard<PlatXLock>;

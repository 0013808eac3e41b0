// Locks, events, semaphores and wait sets.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "harness/wait.h"
#include "plat/plat_lock.h"
#include "plat/plat_proc.h"
#include "plat/plat_sync.h"

namespace {

TEST(PlatMutex, OwnerMayEnterAgainOthersWait)
{
    PlatMutex* mx = plat_mutex_new();
    ASSERT_NE(mx, nullptr);
    plat_mutex_lock(mx);
    EXPECT_TRUE(plat_mutex_trylock(mx));  // re-entry by the owner
    bool otherGot = true;
    std::thread([&] { otherGot = plat_mutex_trylock(mx); }).join();
    EXPECT_FALSE(otherGot);
    plat_mutex_unlock(mx);
    plat_mutex_unlock(mx);
    std::thread([&] {
        otherGot = plat_mutex_trylock(mx);
        if (otherGot) plat_mutex_unlock(mx);
    }).join();
    EXPECT_TRUE(otherGot);
    plat_mutex_free(mx);
}

TEST(PlatXLock, OwnerMayEnterAgainAnyThreadMayRelease)
{
    PlatXLock lk;
    lk.lock();
    EXPECT_TRUE(lk.held());
    EXPECT_TRUE(lk.try_lock());  // re-entry by the holder
    bool otherGot = true;
    std::thread([&] { otherGot = lk.try_lock(); }).join();
    EXPECT_FALSE(otherGot);
    std::thread([&] {
        lk.unlock();
        lk.unlock();
    }).join();
    EXPECT_FALSE(lk.held());
    // A waiter blocked in lock() is admitted by a release from a third thread.
    lk.lock();
    std::atomic<bool> admitted{false};
    std::atomic<uint32_t> waiterId{0};
    std::thread waiter([&] {
        waiterId = plat_thread_id();
        lk.lock();
        admitted = true;
    });
    EXPECT_TRUE(zdx_test::wait_until([&] { return waiterId != 0; }));
    EXPECT_TRUE(zdx_test::wait_until_sleeping(waiterId));
    EXPECT_FALSE(admitted);
    std::thread([&] { lk.unlock(); }).join();
    waiter.join();
    EXPECT_TRUE(admitted);
    lk.unlock();
    lk.unlock();  // releasing a free lock is harmless
    EXPECT_FALSE(lk.held());
}

// Threads taking the lock at once (the holder entering again now and then,
// a release from another thread in between): one holder at a time, and
// every waiter admitted in the end.
TEST(PlatXLock, ContendedTakersAreAdmittedOneAtATime)
{
    PlatXLock lk;
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    long counter = 0;   // guarded by lk alone
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> takers;
    for (int t = 0; t < kThreads; ++t) {
        takers.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                lk.lock();
                const bool again = (i + t) % 7 == 0;
                if (again) lk.lock();
                if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                ++counter;
                inside.fetch_sub(1);
                if (again) lk.unlock();
                lk.unlock();
            }
        });
    }
    for (std::thread& th : takers) th.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
    EXPECT_FALSE(lk.held());
    // Held by one thread and released by another while a third waits.
    for (int i = 0; i < 200; ++i) {
        lk.lock();
        std::atomic<bool> got{false};
        std::thread waiter([&] {
            lk.lock();
            got = true;
            lk.unlock();
        });
        std::thread([&] { lk.unlock(); }).join();
        waiter.join();
        EXPECT_TRUE(got);
    }
    EXPECT_FALSE(lk.held());
}

TEST(PlatXLock, AnUnownedHoldAdmitsNoThread)
{
    PlatXLock lk;
    std::thread([&] { lk.lock_unowned(); }).join();
    EXPECT_TRUE(lk.held());
    // Not even a thread that may carry the taker's id once it has ended.
    for (int i = 0; i < 3; ++i) {
        bool got = true;
        std::thread([&] { got = lk.try_lock(); }).join();
        EXPECT_FALSE(got);
    }
    EXPECT_FALSE(lk.try_lock());
    lk.unlock();
    EXPECT_FALSE(lk.held());
}

TEST(PlatEvent, AutoResetWakesOneManualStaysSet)
{
    PlatEvent autoEv(false, false);
    EXPECT_FALSE(autoEv.wait(0));
    autoEv.set();
    EXPECT_TRUE(autoEv.wait(0));
    EXPECT_FALSE(autoEv.wait(0));  // consumed

    PlatEvent manual(true, true);
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0));
    manual.reset();
    EXPECT_FALSE(manual.wait(10));
}

TEST(PlatSemaphore, CountsAndRefusesPastMaximum)
{
    PlatSemaphore sem(1, 2);
    long prev = -1;
    EXPECT_TRUE(sem.release(1, &prev));
    EXPECT_EQ(prev, 1);
    EXPECT_FALSE(sem.release(1, &prev));
    EXPECT_EQ(sem.count(), 2);
    EXPECT_TRUE(sem.wait(0));
    EXPECT_TRUE(sem.wait(0));
    EXPECT_FALSE(sem.wait(0));
}

TEST(PlatWaitAny, ReturnsLowestSignalledAndTimesOut)
{
    PlatEvent a, b;
    PlatSemaphore s(0, 5);
    PlatWaitable* set[] = {&a, &b, &s};
    EXPECT_EQ(plat_wait_any(set, 3, 10), PLAT_WAIT_TIMEOUT);
    b.set();
    s.release();
    EXPECT_EQ(plat_wait_any(set, 3, 0), 1);
    EXPECT_EQ(plat_wait_any(set, 3, 0), 2);
    EXPECT_EQ(plat_wait_any(set, 3, 0), PLAT_WAIT_TIMEOUT);

    // A signal from another thread while waiting without a time limit.
    const uint32_t self = plat_thread_id();
    std::thread t([&] {
        EXPECT_TRUE(zdx_test::wait_until_sleeping(self));
        s.release();
    });
    EXPECT_EQ(plat_wait_any(set, 3), 2);
    t.join();
}

TEST(PlatWaitAny, ManyWaitersEachConsumeOneSignal)
{
    PlatSemaphore s(0, 100);
    PlatEvent never;
    std::atomic<int> woke{0};
    std::vector<std::atomic<uint32_t>> ids(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            ids[i] = plat_thread_id();
            PlatWaitable* set[] = {&never, &s};
            if (plat_wait_any(set, 2, zdx_test::kPatienceMs) == 1) ++woke;
        });
    // All of them wait before the signals come.
    for (auto& id : ids) {
        EXPECT_TRUE(zdx_test::wait_until([&] { return id != 0; }));
        EXPECT_TRUE(zdx_test::wait_until_sleeping(id));
    }
    s.release(8);
    for (auto& t : threads) t.join();
    EXPECT_EQ(woke, 8);
    EXPECT_EQ(s.count(), 0);
}

}  // namespace

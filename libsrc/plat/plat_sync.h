// Events, semaphores and waiting on several of them at once, in place of the
// Windows kernel objects of the same names.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

constexpr uint32_t PLAT_INFINITE = 0xFFFFFFFFu;
constexpr int PLAT_WAIT_TIMEOUT = -1;

struct PlatWaiter;

// Common base: a signalled state that a wait may consume.
class PlatWaitable {
public:
    virtual ~PlatWaitable() = default;
    // Waits until signalled (consuming the signal where the object says so).
    // Returns true when signalled, false on time-out.
    bool wait(uint32_t timeoutMs = PLAT_INFINITE);
protected:
    friend int plat_wait_any(PlatWaitable* const* objs, int n, uint32_t timeoutMs);
    virtual bool try_consume_locked() = 0;   // called with mu_ held
    void signal_locked();                    // wake waiters; mu_ held
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<PlatWaiter*> waiters_;
};

class PlatEvent : public PlatWaitable {
public:
    explicit PlatEvent(bool manualReset = false, bool initiallySet = false)
        : manual_(manualReset), set_(initiallySet) {}
    void set();
    void reset();
private:
    bool try_consume_locked() override;
    bool manual_;
    bool set_;
};

class PlatSemaphore : public PlatWaitable {
public:
    PlatSemaphore(long initial, long maximum) : count_(initial), max_(maximum) {}
    // Adds n to the count; false (count unchanged) when it would pass the maximum.
    bool release(long n = 1, long* previous = nullptr);
    long count();
private:
    bool try_consume_locked() override;
    long count_;
    long max_;
};

// Waits until one of the n objects is signalled and consumes that one signal.
// Returns its index (the lowest signalled one), or PLAT_WAIT_TIMEOUT.
int plat_wait_any(PlatWaitable* const* objs, int n, uint32_t timeoutMs = PLAT_INFINITE);

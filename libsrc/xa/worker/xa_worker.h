// The worker thread of an XA connection and its single-entry hand-over.
// A caller puts a request into the slot and waits until the thread has run
// it; one caller at a time is admitted.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "plat/plat_sync.h"
#include "xa/xa_thr.h"

class CWorkerThread;

// One hand-over; it lives on the submitter's stack until Put returns. The
// worker runs it as the application's call the submitter makes (its
// AgentCallNumber), so that a cancel of that call reaches it.
struct CRequest {
    XaRequestFn m_pfn;
    void* m_pArg;
    uint64_t m_call;
};

class CRequestSlot {
public:
    explicit CRequestSlot(CWorkerThread* owner) : m_pOwner(owner) {}
    // Caller side: 1 when the worker ran the request, 0 when it was not
    // handed over (the thread is not running, or not in this process).
    int Put(CRequest* request);
    // Worker side: 1 and the request when one waits; 0 when stop is
    // signalled (stop wins when both are).
    int Get(CRequest** out, PlatEvent* stop);
    void Done() { m_evDone.set(); }

private:
    CRequest* m_pRequest = nullptr;
    PlatSemaphore m_semRequest{0, 1};
    PlatSemaphore m_semFree{1, 1};
    PlatEvent m_evDone;
    CWorkerThread* m_pOwner;
};

class CWorkerThread {
public:
    // Starts the thread; Alive() tells whether that worked.
    CWorkerThread();
    // Stops the thread and waits for its end.
    ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    int Submit(XaRequestFn fn, void* arg);
    // False in a child made by fork: the thread is the parent's, and only
    // its record, copied, is here; nothing is handed to it.
    bool InThisProcess() const;
    // Tells the thread to stop and waits until it has ended. The thread
    // detaches itself from the Java VM on its way out. Never killed: the
    // agent's wish to have its workers terminated (m_bTerminate) is kept but
    // ends them the same way, which costs nothing because callers stop a
    // worker only when no request of it is pending.
    void Stop();
    bool Alive() const { return m_alive.load(std::memory_order_acquire); }

    std::atomic<int32_t> m_bTerminate{0};

private:
    void Run();

    PlatEvent m_hStop;
    CRequestSlot m_slot{this};
    std::atomic<bool> m_alive{false};
    unsigned m_generation;   // the fork generation it started in (plat_fork.h)
    std::thread m_thread;
};

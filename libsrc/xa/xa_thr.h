// The XA worker of an agent connection: the thread on which the connection's
// XA operations, and in XA mode its statement operations, run. The JDBC agent
// sees only its XA-mode flag.
#pragma once
#include <cstdint>

class CWorkerThread;

using XaRequestFn = int (*)(void* arg);

// Created by the XA layer's open and hung on the agent connection record.
struct CXaWorker {
    int32_t m_bUseThread;     // operations run on m_pThread
    int32_t m_bXaMode;        // the connection currently works on its XA connection
    int32_t m_bKeep;          // a later XA open keeps this worker
    CWorkerThread* m_pThread; // owned; null unless m_bUseThread

    // Starts the thread when useThread is set (a thread that cannot start
    // leaves every hand-over failing).
    void Init(int useThread);
    // Stops the thread, waits for its end and frees it.
    void Destroy();
    // Runs fn(arg) on the thread and waits: 1 when it ran, 0 when the
    // hand-over failed (no thread, or it has ended).
    int Submit(XaRequestFn fn, void* arg);
    // Whether its thread is a parent's: this process was made by fork after
    // it started, and every hand-over fails here.
    bool Inherited() const;
    int XaMode() const;
    int Terminate() const;          // 0 without a thread
    void SetTerminate(int value);   // nothing without a thread
};

// Sets the worker's XA-mode flag to the flag's truth value: 0, or
// ER_BAD_ARGUMENT for a null worker.
int XaThrSetXaMode(void* worker, int flag);
// The worker's XA-mode flag; 0 for a null worker.
int XaThrGetXaMode(void* worker);

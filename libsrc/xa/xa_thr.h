// The XA worker of an agent connection as the JDBC agent sees it: the flag
// that says whether the connection works on its XA connection.
#pragma once
#include <cstdint>

// Created by the XA layer's open and hung on the agent connection record.
struct CXaWorker {
    int32_t m_bUseThread;
    int32_t m_bXaMode;   // the connection currently works on its XA connection
    int32_t m_bKeep;
    void* m_pThread;
};

// Sets the worker's XA-mode flag to the flag's truth value: 0, or
// ER_BAD_ARGUMENT for a null worker.
int XaThrSetXaMode(void* worker, int flag);
// The worker's XA-mode flag; 0 for a null worker.
int XaThrGetXaMode(void* worker);

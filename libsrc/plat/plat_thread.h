// Threads of the driver's own in the host's process.
#pragma once
#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>
#include <utility>

// Every signal blocked on the calling thread for the record's life (safe in
// a signal handler too); a thread started meanwhile takes that mask.
class PlatSignalsBlocked {
public:
    PlatSignalsBlocked();
    ~PlatSignalsBlocked();
    PlatSignalsBlocked(const PlatSignalsBlocked&) = delete;
    PlatSignalsBlocked& operator=(const PlatSignalsBlocked&) = delete;

private:
    sigset_t old_;
};

// Starts a detached thread named `name` (at most 15 characters) that runs
// fn with every signal blocked: the host's signals are never delivered to
// it. False, with nothing started, where the system gives no thread.
template <class F>
bool plat_start_thread(const char* name, F fn)
{
    PlatSignalsBlocked blocked;
    try {
        std::thread t(std::move(fn));
        pthread_setname_np(t.native_handle(), name);
        t.detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

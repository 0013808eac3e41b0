#include "drv_jdbc/vm/j-hostguard.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "agent/agent_call.h"
#include "agent/agent_err.h"
#include "plat/plat_stack.h"
#include "util/utlog.h"

namespace {

const char kGuardSrc[] = "libsrc/drv_jdbc/j-hostguard";

// The VM's compiled code and safepoints fault on purpose and count on its
// SIGSEGV handler; a host's crash handler always takes that signal. One
// query per application call on a thread, before its first operation that
// enters Java.
constexpr int kWatched = SIGSEGV;

// The VM's handler, null while nothing is watched (no VM yet, the JDK's
// signal-chaining library keeps the VM's handler first, or the VM left the
// signal alone).
std::atomic<void*> s_vmHandler{nullptr};
std::once_flag s_recorded;
std::string s_jsigPath;

std::atomic<bool> s_signalLogged{false};
std::atomic<bool> s_stackLogged{false};
std::atomic<bool> s_foreignLogged{false};
std::atomic<bool> s_forkLogged{false};

// Set in a child the process made by fork once the VM ran: the child has
// the VM's memory but none of its threads (its collector, compilers, the
// thread that brings the others to a safepoint), so Java would hang there
// at its first safepoint, and the JDBC connections it holds are the
// parent's sessions.
std::atomic<bool> s_forked{false};

void note_fork() { s_forked.store(true, std::memory_order_relaxed); }

void* handlerOf(const struct sigaction& a)
{
    return (a.sa_flags & SA_SIGINFO) ? reinterpret_cast<void*>(a.sa_sigaction)
                                     : reinterpret_cast<void*>(a.sa_handler);
}

// <java home>/lib/libjsig.so beside <java home>/lib/server/libjvm.so.
std::string jsigPathOf(const std::string& jvm)
{
    const size_t server = jvm.rfind("/server/");
    return server == std::string::npos ? "<java home>/lib/libjsig.so" : jvm.substr(0, server) + "/libjsig.so";
}

void refuse(AgentErrList* errors, std::atomic<bool>& logged, const std::string& text)
{
    if (!logged.exchange(true)) log_printf(LOG_ERROR, kGuardSrc, __LINE__, "%s", text.c_str());
    if (errors) AgentErrPostMsg(errors, text.c_str(), ER_GENERAL);
}

}  // namespace

void jHostGuardRecordVm(const char* jvmLibrary)
{
    std::call_once(s_recorded, [jvmLibrary] {
        pthread_atfork(nullptr, nullptr, note_fork);
        s_jsigPath = jsigPathOf(jvmLibrary ? jvmLibrary : "");
        // With the chaining library loaded a host's handler is kept behind
        // the VM's: nothing to watch.
        if (dlsym(RTLD_DEFAULT, "JVM_begin_signal_setting")) return;
        struct sigaction now{};
        if (sigaction(kWatched, nullptr, &now) != 0) return;
        void* h = handlerOf(now);
        if (h == reinterpret_cast<void*>(SIG_DFL) || h == reinterpret_cast<void*>(SIG_IGN)) return;
        s_vmHandler.store(h, std::memory_order_release);
    });
}

bool jHostGuardReady(AgentErrList* errors)
{
    if (s_forked.load(std::memory_order_relaxed)) {
        refuse(errors, s_forkLogged,
               "This process was made by fork from one that runs the Java VM: it has none of the VM's threads, "
               "so the driver cannot enter Java here, and the connections it inherited stay the parent's. "
               "Connect from the parent, or from a process that starts a program anew (exec); with Python's "
               "multiprocessing, the start method 'spawn' or 'forkserver' (multiprocessing.set_start_method), the "
               "workers connecting for themselves");
        return false;
    }
    // The handlers found in place stay so for the rest of the application's
    // call on this thread: one query per call, not per operation.
    static thread_local uint64_t checkedCall = 0;
    const uint64_t call = AgentCallNumber();
    void* vm = s_vmHandler.load(std::memory_order_acquire);
    if (vm && (call == 0 || call != checkedCall)) {
        struct sigaction now{};
        if (sigaction(kWatched, nullptr, &now) == 0 && handlerOf(now) != vm) {
            refuse(errors, s_signalLogged,
                   "The application replaced the Java VM's SIGSEGV handler after the VM started, and the JDK's "
                   "signal-chaining library is not loaded: the VM relies on that signal, so the call does not "
                   "enter Java, where the process could end. Start the application with LD_PRELOAD=" +
                       s_jsigPath + ", or restore the VM's handler before calling the driver");
            return false;
        }
        checkedCall = call;
    }
    const PlatStackPlace place = plat_stack_place();
    if (!place.ownStack) {
        // The VM takes a thread only on the stack the system gave it: from
        // any other it refuses to attach it (and may end the process), and
        // a thread it knows overflows at once.
        refuse(errors, s_foreignLogged,
               "The calling thread runs on a stack the application made itself (a coroutine's, or a runtime's "
               "own such as a Lisp system's), not on the stack the system gave the thread: the Java VM runs only "
               "on the latter. Call the driver from a thread of the application's own that runs on its own stack");
        return false;
    }
    const size_t room = place.room;
    if (room < kJavaStackRoom) {
        char text[256];
        snprintf(text, sizeof text,
                 "The calling thread has %zu kB of its stack free; a call into the Java VM needs %zu kB. Call "
                 "from a thread with a larger stack, or with less of it in use",
                 room / 1024, kJavaStackRoom / 1024);
        refuse(errors, s_stackLogged, text);
        return false;
    }
    return true;
}

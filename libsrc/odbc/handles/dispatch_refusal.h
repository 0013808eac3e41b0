// The refusals of calls that would enter a running connection again, for
// the dispatcher (not for other files).
//
// A refused call leaves the handle alone: its diagnostics belong to the call
// that runs. The refusal is kept for the refused thread instead, which reads
// it back through the diagnostic functions until its next call on that handle.
// (So is the failure of an SQLCancel that reached a running call.)
//
// A thread's calls nest when a signal handler calls while the thread is in a
// call. Each level at which a thread's calls are served (stackcall.h) keeps
// its refusals apart, so no two threads ever share a list: the call the
// thread waits for and a handler's call made meanwhile run at once on two
// serving threads. Calls at one level (the thread's own, a callback's inside
// them, a handler's on the thread's own stack) run one inside another on one
// thread, where a handler could interrupt a change of the list half done:
// a list is read and changed with the thread's signals held.
#pragma once
#include <atomic>
#include <cstdint>

#include "agent/errcodes.h"
#include "odbc/handles/dispatch.h"

struct Conn;

namespace dispatch {

// One serving level's list of a thread.
struct Refusals;

// Refusals kept on any thread (those of ended threads stay counted): while
// there are none, a call looks for none of its thread's, which costs a
// thread-local lookup every call.
extern std::atomic<int> g_refusalsKept;

// The list of the calls running here: this serving level's of the thread,
// or, while the thread serves the call of another, that one's.
Refusals* refusals_here();

// Makes a thread that serves the call of another (made on a stack of the
// application's own) keep that one's refusals, for a scope.
class RefusalsServed {
public:
    explicit RefusalsServed(Refusals* served);
    ~RefusalsServed();
    RefusalsServed(const RefusalsServed&) = delete;
    RefusalsServed& operator=(const RefusalsServed&) = delete;

private:
    Refusals* outer_;
};

int refusal_kept(int32_t kind, HandleId id);
void forget_kept(int32_t kind, HandleId id);

// The code the thread was refused with on the handle, 0 for none.
inline int refusal_of(int32_t kind, HandleId id)
{
    return g_refusalsKept.load(std::memory_order_relaxed) == 0 ? 0 : refusal_kept(kind, id);
}

// Forgets the thread's refusal on the handle.
inline void forget_refusal(int32_t kind, HandleId id)
{
    if (g_refusalsKept.load(std::memory_order_relaxed) != 0) forget_kept(kind, id);
}

void remember_refusal(int32_t kind, HandleId id, int code = ER_SEQUENCE);

// Runs a diagnostic function on a stand-in of the handle that holds the
// refusal's error alone (and the owner's ODBC version), never on the handle.
SQLRETURN report_refusal(const ODBCCallDesc* d, int32_t kind, HandleId id, int code, const Conn* owner,
                         CallArgs& args);

}  // namespace dispatch

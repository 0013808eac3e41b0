#include "odbc/handles/dispatch.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>

#include "agent/agent_call.h"
#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/diag.h"
#include "odbc/handles/dispatch_refusal.h"
#include "odbc/handles/envr.h"
#include "odbc/handles/failover.h"
#include "odbc/handles/handles.h"
#include "odbc/handles/stackcall.h"
#include "odbc/handles/trace.h"
#include "odbc/stmt/dae_v2.h"
#include "odbc/stmt/stmt.h"
#include "plat/plat_fork.h"
#include "plat/plat_proc.h"

using dispatch::forget_refusal;
using dispatch::refusal_of;
using dispatch::remember_refusal;
using dispatch::report_refusal;

namespace {

constexpr size_t kArgLineMax = 250;

// Added to a running call's number (below 2^63) once SQLCancel reached it.
constexpr uint64_t kCallCancelled = uint64_t{1} << 63;

unsigned long thread_tag() { return static_cast<unsigned long>(plat_thread_id()); }

void trace_entry(const ODBCCallDesc* d, HandleId id, const uint64_t* args, int nargs)
{
    const unsigned long tid = thread_tag();
    const unsigned long hid = id;
    switch (d->handleKind) {
    case HK_NONE: TraceODBC("\n[%lX] SQL%s", tid, d->name); break;
    case HK_ENV: TraceODBC("\n[%lX] SQL%s hEnv=%lX", tid, d->name, hid); break;
    case HK_DBC: TraceODBC("\n[%lX] SQL%s hDbc=%lX", tid, d->name, hid); break;
    case HK_STMT: TraceODBC("\n[%lX] SQL%s hStmt=%lX", tid, d->name, hid); break;
    case HK_DESC: TraceODBC("\n[%lX] SQL%s hDesc=%lX", tid, d->name, hid); break;
    default: return;
    }
    if (d->argFormat && d->argFormat[0]) {
        char line[kArgLineMax + 1];
        TraceFormatArgs(d->argFormat, args, nargs, line, sizeof line);
        TraceODBC("%s", line);
    }
}

// The object behind an id of a table while its stamp says it is alive.
template <typename T>
T* live_in(HandleTable* table, HandleId id, int32_t T::*magic, int32_t alive)
{
    auto* o = static_cast<T*>(HndlLookup(table, id));
    return o && o->*magic == alive ? o : nullptr;
}

// The live object behind an id of the kind's table (stamp checked), or null.
void* lookup_live(int32_t kind, HandleId id)
{
    switch (kind) {
    case HK_ENV: return live_in(&g_envTable, id, &Envr::en_magic, ENVR_MAGIC);
    case HK_DBC: return live_in(&g_dbcTable, id, &Conn::cn_magic, CONN_MAGIC);
    case HK_STMT: return live_in(&g_stmtTable, id, &Stmt::st_magic, STMT_MAGIC);
    case HK_DESC: return live_in(&g_descTable, id, &Desc::de_magic, DESC_MAGIC);
    default: return nullptr;
    }
}

Conn* owner_of(void* obj, int32_t kind)
{
    switch (kind) {
    case HK_DBC: return static_cast<Conn*>(obj);
    case HK_STMT: return static_cast<Stmt*>(obj)->st_conn;
    case HK_DESC: {
        auto* d = static_cast<Desc*>(obj);
        if (d->de_conn) return d->de_conn;
        return d->de_stmt ? d->de_stmt->st_conn : nullptr;
    }
    default: return nullptr;
    }
}

// Whether the diagnostics of obj may be read while busy runs on its
// connection: only when the running call is a statement or descriptor call
// on another handle. Such a call changes the diagnostics of its own handle
// only, and frees no other handle; a connection's own call (or an
// environment's, on its connections) may change or free any of them.
bool readable_beside(const void* busy, const void* obj)
{
    if (busy == obj) return false;
    const int32_t magic = *static_cast<const int32_t*>(busy);
    return magic == STMT_MAGIC || magic == DESC_MAGIC;
}

// ---- calls waiting for their connection ------------------------------------
//
// A waiting call holds no pointer across its wait: it sleeps on the handle
// lock and looks its handle up again when woken. A mark ends without the
// handle lock (a single store); the waiters count makes that safe: a waiter
// counts itself before it tests the mark again, and whoever ends a mark
// tests the count after the store, so one of the two sees the other.

std::atomic<int> g_waiting{0};

// Never destroyed: a call may still be on its way out at process exit.
std::condition_variable_any* g_idle = new std::condition_variable_any;

std::condition_variable_any& idle_signal() { return *g_idle; }

// In a child made by fork, on its only thread: the calls that waited for
// their connections are the parent's, and the condition counts them as its
// waiters, which a notification would wait for. The child starts anew.
void forked()
{
    g_waiting.store(0, std::memory_order_relaxed);
    g_idle = new std::condition_variable_any;
}
[[maybe_unused]] const bool g_forkSeen = pthread_atfork(nullptr, nullptr, forked) == 0;

void wake_waiters()
{
    if (g_waiting.load(std::memory_order_seq_cst) == 0) return;
    PlatLockGuard guard(g_handleLock);
    idle_signal().notify_all();
}

// While a thread serves the call of another (made on a stack of the
// application's own), that thread's id.
thread_local uint32_t t_servedThread = 0;

// The thread whose call runs here: a served call is its host thread's, so
// that a call it makes from inside another (a signal handler's) is refused
// as on the host thread's own stack instead of waiting for that call.
uint32_t this_thread()
{
    if (t_servedThread) return t_servedThread;
    thread_local const uint32_t self = plat_thread_id();
    return self;
}

SQLRETURN call_no_handle(const ODBCCallDesc* d, CallArgs& args)
{
    PlatLockGuard guard(g_handleLock);
    if (!g_handlesReady.load(std::memory_order_acquire)) return SQL_ERROR;
    return d->impl(nullptr, args);
}

SQLRETURN call_env(const ODBCCallDesc* d, HandleId id, CallArgs& args)
{
    PlatLockGuard guard(g_handleLock);
    if (!g_handlesReady.load(std::memory_order_acquire)) return SQL_ERROR;
    auto* env = static_cast<Envr*>(lookup_live(HK_ENV, id));
    if (!env) return SQL_INVALID_HANDLE;
    if (d->resetDiag) {
        FreeMessageList(&env->en_msgs);
        env->en_error = 0;
    }
    return d->impl(env, args);
}

// A statement call that SQLCancel reached ends, unless it freed its
// statement.
SQLRETURN cancelled_call_ends(HandleId id, void* obj, SQLRETURN rc)
{
    {
        PlatLockGuard guard(g_handleLock);
        if (lookup_live(HK_STMT, id) != obj) return rc;
    }
    return StmtCancelledCallEnds(static_cast<Stmt*>(obj), rc);
}

// Whether the connection's mark is that of a call of the process this one
// was made from by fork: its thread is not here, and the call never ends.
bool busy_in_parent(const Conn* conn)
{
    return __atomic_load_n(&conn->cn_busy, __ATOMIC_SEQ_CST) && conn->cn_busyFork != plat_fork_generation();
}

// Marks the connection busy with a call on handle, the call numbered call
// (AgentCallNumber). Under the handle lock, which orders the marks: no
// store of them needs to be more than a plain one.
void mark_busy(Conn* conn, void* handle, uint64_t call)
{
    conn->cn_busyThread = this_thread();
    conn->cn_busyFork = plat_fork_generation();
    __atomic_store_n(&conn->cn_busyCall, call, __ATOMIC_RELEASE);
    __atomic_store_n(&conn->cn_busy, handle, __ATOMIC_RELEASE);
}

SQLRETURN call_on_connection(const ODBCCallDesc* d, HandleId id, CallArgs& args, uint64_t call)
{
    const int32_t kind = d->handleKind;
    void* obj;
    Conn* owner;
    bool takeAgentLock;
    {
        // Only the lookup and the busy decision happen under the handle lock.
        PlatLockGuard guard(g_handleLock);
        for (;;) {
            if (!g_handlesReady.load(std::memory_order_acquire)) return SQL_ERROR;
            obj = lookup_live(kind, id);
            if (!obj) return SQL_INVALID_HANDLE;
            owner = owner_of(obj, kind);
            if (!owner || owner->cn_magic != CONN_MAGIC) return SQL_INVALID_HANDLE;
            void* busy = __atomic_load_n(&owner->cn_busy, __ATOMIC_SEQ_CST);
            // A call that can never end here is refused as one that would
            // enter the running call again: either would wait for ever.
            const int refusal = !busy                      ? 0
                                : busy_in_parent(owner)    ? ER_FORKED
                                : ConnBusyHere(owner)      ? ER_SEQUENCE
                                                           : 0;
            if (d->resetDiag == 0) {
                // The diagnostic functions: this thread's refusal on the handle
                // first, then the handle's own records when no running call
                // changes them (read under the handle lock).
                if (const int code = refusal_of(kind, id)) return report_refusal(d, kind, id, code, owner, args);
                if (busy && readable_beside(busy, obj)) return d->impl(obj, args);
                if (refusal) return SQL_ERROR;
            } else if (refusal) {
                // The thread whose call runs on the connection enters it again
                // (from a callback): that call is in the middle of its work.
                remember_refusal(kind, id, refusal);
                return SQL_ERROR;
            }
            if (!busy) break;
            ConnAwaitIdle(owner);
        }
        if (d->resetDiag) forget_refusal(kind, id);
        mark_busy(owner, obj, call);
        takeAgentLock = g_agentThreadSafe.load(std::memory_order_acquire) == 0;
    }
    if (d->resetDiag) {
        if (DiagMsg** msgs = HandleMsgList(obj, kind); *msgs) FreeMessageList(msgs);
        *HandleErrorField(obj, kind) = 0;
    }
    PlatXLock* cnLock = owner->cn_lock;
    SQLRETURN rc;
    {
        ConnLockHold connLock(owner);
        PlatLongGuard agentLock(connLock.held() && takeAgentLock ? g_agentLock : nullptr);
        rc = connLock.held() && agentLock.held() ? d->impl(obj, args) : HandleFail(obj, kind, ER_FORKED);
        agentLock.release();
        // The statement's state is this call's to settle, also where a cancel
        // reached it; taken back first, so that a cancel from now on finds the
        // statement idle instead.
        if (kind == HK_STMT && (__atomic_exchange_n(&owner->cn_busyCall, 0, __ATOMIC_SEQ_CST) & kCallCancelled))
            rc = cancelled_call_ends(id, obj, rc);
    }

    if (kind == HK_DBC && owner->cn_magic == -1) {
        // The call freed its own connection: nobody else can reach it any
        // more, and the calls that waited for it find their handles gone.
        plat_xlock_free(cnLock);
        free(owner);
        wake_waiters();
        return rc;
    }
    if (rc != SQL_SUCCESS && owner->cn_failoverCallback && d->resetDiag) rc = FailoverNotify(owner, kind, rc);
    ConnClearBusy(owner);
    return rc;
}

struct CallJob {
    const ODBCCallDesc* d;
    HandleId id;
    const uint64_t* args;
    int nargs;
    uint64_t call;   // the number it runs as (AgentCallNumber), here or on its serving thread
};

SQLRETURN run_call(void* p)
{
    const auto* job = static_cast<const CallJob*>(p);
    const ODBCCallDesc* d = job->d;
    if (g_traceMode.load(std::memory_order_relaxed)) trace_entry(d, job->id, job->args, job->nargs);

    CallArgs callArgs{job->args, job->nargs, d->handleKind};
    SQLRETURN rc;
    switch (d->handleKind) {
    case HK_NONE:
        rc = call_no_handle(d, callArgs);
        break;
    case HK_ENV:
        rc = call_env(d, job->id, callArgs);
        break;
    case HK_DBC:
    case HK_STMT:
    case HK_DESC:
        rc = call_on_connection(d, job->id, callArgs, job->call);
        break;
    default:
        TraceODBC("CallODBC: internal error");
        return SQL_ERROR;
    }
    if (g_traceMode.load(std::memory_order_relaxed))
        TraceODBC("[%lX] SQL%s: returning SQL_%s", thread_tag(), d->name, ReturnCodeName(rc));
    return rc;
}

// A call served for a thread that calls on a stack of the application's
// own: as that thread's call, with its refusals.
struct Served {
    SQLRETURN (*fn)(void*);
    void* arg;
    SQLRETURN rc;
    uint64_t call;
    dispatch::Refusals* refusals;
    uint32_t thread;
};

void serve(void* p)
{
    auto* s = static_cast<Served*>(p);
    AgentCallServed call(s->call);
    const uint32_t outerThread = t_servedThread;
    t_servedThread = s->thread;
    {
        dispatch::RefusalsServed refusals(s->refusals);
        s->rc = s->fn(s->arg);
    }
    t_servedThread = outerThread;
}

}  // namespace

SQLRETURN DispatchOnThreadStack(SQLRETURN (*fn)(void*), void* arg)
{
    // A signal handler's call on a thread it interrupted while that thread
    // held or took one of the driver's locks: it would wait for the thread
    // it runs on. It fails at once, leaving every handle alone.
    if (plat_mutex_held()) return SQL_ERROR;
    if (!StackCallNeeded()) return fn(arg);
    Served s{fn, arg, SQL_ERROR, AgentCallNumber(), dispatch::refusals_here(), this_thread()};
    // Without a thread to serve it, the call runs here, where the agent
    // refuses what it cannot do on such a stack, saying why.
    if (!StackCallRun(serve, &s)) return fn(arg);
    return s.rc;
}

HandleLockRelease::HandleLockRelease() { plat_mutex_unlock(g_handleLock); }

HandleLockRelease::~HandleLockRelease() { plat_mutex_lock(g_handleLock); }

void ConnMarkBusy(Conn* conn, void* handle) { mark_busy(conn, handle, AgentCallNumber()); }

bool ConnCancelRunningCall(Conn* conn, uint64_t* call)
{
    uint64_t now = __atomic_load_n(&conn->cn_busyCall, __ATOMIC_SEQ_CST);
    do {
        if (now == 0) return false;
    } while (!(now & kCallCancelled) && !__atomic_compare_exchange_n(&conn->cn_busyCall, &now, now | kCallCancelled,
                                                                     false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
    *call = now & ~kCallCancelled;
    return true;
}

void ConnClearBusy(Conn* conn)
{
    __atomic_store_n(&conn->cn_busy, nullptr, __ATOMIC_SEQ_CST);
    wake_waiters();
}

bool ConnBusyInParent(const Conn* conn) { return busy_in_parent(conn); }

ConnLockHold::ConnLockHold(Conn* conn) : lock_(conn ? conn->cn_lock : nullptr), held_(true)
{
    if (!lock_ || lock_->try_lock()) return;
    // Held without a call marked on the connection: by a DTC branch it
    // prepared. In a child made by fork that branch is the parent's, and its
    // end never comes here.
    if (conn->cn_env && conn->cn_env->en_pid != plat_process_id()) {
        held_ = false;
        return;
    }
    lock_->lock();
}

ConnLockHold::~ConnLockHold()
{
    if (lock_ && held_) lock_->unlock();
}

bool ConnBusyHere(const Conn* conn)
{
    return __atomic_load_n(&conn->cn_busy, __ATOMIC_SEQ_CST) && conn->cn_busyThread == this_thread();
}

void ConnAwaitIdle(Conn* conn)
{
    g_waiting.fetch_add(1, std::memory_order_seq_cst);
    if (__atomic_load_n(&conn->cn_busy, __ATOMIC_SEQ_CST)) idle_signal().wait(g_handleLock->m);
    g_waiting.fetch_sub(1, std::memory_order_seq_cst);
}

int DispatchWaitingCalls() { return g_waiting.load(); }

const char* ReturnCodeName(int rc)
{
    switch (rc) {
    case SQL_SUCCESS: return "SUCCESS";
    case SQL_SUCCESS_WITH_INFO: return "SUCCESS_WITH_INFO";
    case SQL_STILL_EXECUTING: return "STILL_EXECUTING";
    case SQL_NEED_DATA: return "NEED_DATA";
    case SQL_NO_DATA: return "NO_DATA_FOUND";
    case SQL_INVALID_HANDLE: return "INVALID_HANDLE";
    case SQL_ERROR: return "ERROR";
    default: return "UNKNOWN_ERROR";
    }
}

SQLRETURN CallODBC(const ODBCCallDesc* d, HandleId id, const uint64_t* args, int nargs)
{
    if (!g_handlesReady.load(std::memory_order_acquire)) return SQL_ERROR;
    CallJob job{d, id, args, nargs, AgentCallBegin()};
    return DispatchOnThreadStack(run_call, &job);
}

namespace {

// A field every kind of handle keeps, each under its own member's name.
template <typename T>
T* handle_field(void* h, int32_t kind, T Envr::*env, T Conn::*dbc, T Stmt::*stmt, T Desc::*desc)
{
    switch (kind) {
    case HK_ENV: return &(static_cast<Envr*>(h)->*env);
    case HK_DBC: return &(static_cast<Conn*>(h)->*dbc);
    case HK_STMT: return &(static_cast<Stmt*>(h)->*stmt);
    case HK_DESC: return &(static_cast<Desc*>(h)->*desc);
    default: return nullptr;
    }
}

}  // namespace

int32_t* HandleErrorField(void* h, int32_t kind)
{
    return handle_field(h, kind, &Envr::en_error, &Conn::cn_error, &Stmt::st_error, &Desc::de_error);
}

DiagMsg** HandleMsgList(void* h, int32_t kind)
{
    return handle_field(h, kind, &Envr::en_msgs, &Conn::cn_msgs, &Stmt::st_msgs, &Desc::de_msgs);
}

int16_t* HandleDiagRecNo(void* h, int32_t kind)
{
    return handle_field(h, kind, &Envr::en_diagRecNo, &Conn::cn_diagRecNo, &Stmt::st_diagRecNo, &Desc::de_diagRecNo);
}

SQLRETURN HandleFail(void* h, int32_t kind, int code)
{
    if (int32_t* err = h ? HandleErrorField(h, kind) : nullptr) *err = code;
    return SQL_ERROR;
}

void HandleSetPendingError(int32_t kind, HandleId id, int code)
{
    PlatLockGuard guard(g_handleLock);
    if (!g_handlesReady.load(std::memory_order_acquire)) return;
    if (void* obj = lookup_live(kind, id)) *HandleErrorField(obj, kind) = code;
}

void AgentSetLockMode(const AgentBinding* binding)
{
    PlatLockGuard guard(g_handleLock);
    if (g_agentLockModeSet) return;
    g_agentLockModeSet = 1;
    g_agentThreadSafe.store(binding ? (binding->flags & AGENT_FLAG_THREADSAFE) : 0, std::memory_order_release);
}

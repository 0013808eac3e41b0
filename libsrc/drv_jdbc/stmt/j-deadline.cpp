// The watch of the query timeout and the connection timeout, the cancel sent
// at a deadline and the close of a connection whose cancel had no effect
// (j-deadline.h).
#include "drv_jdbc/pgjdbc/pg-facts.h"
#include "drv_jdbc/stmt/j-deadline.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "agent/agent_call.h"
#include "agent/agent_err.h"
#include "agent/errcodes.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/vm/j-serv.h"
#include "plat/plat_fork.h"
#include "plat/plat_thread.h"
#include "plat/plat_lock.h"
#include "plat/plat_proc.h"
#include "util/utlog.h"

namespace {
struct Watch;
}

// A deadline of the watch: a run's (its cancel due, then its close), a
// cancel's grace (its close due), or a request's of a connection (its cancel
// due, then its close). A run's or a grace's closes only while an operation
// of the call runs on the statement, a request's only while the request
// runs. Its fields are the watch's, under its lock.
struct JdbcWatchEntry {
    Watch* watch = nullptr;
    int64_t at = 0;   // steady clock, nanoseconds
    uint64_t seq = 0;   // orders entries of one time
    int32_t stmt = 0;
    uint64_t call = 0;
    // A request's connection (a statement's deadline has none): the record
    // lives while the request runs, that is while ownerGone is false.
    JdbcConn* conn = nullptr;
    int64_t left = 0;            // a request paused by a run: the time it had left
    bool cancelDue = false;      // the next step sends the cancel; else it closes
    bool queued = false;
    bool cancelling = false;     // the thread of its cancel runs
    bool closing = false;        // its close was started
    int threads = 0;             // its threads that still run
    bool ownerGone = false;      // no run waits for it: the last of its threads frees it
};

namespace {

using Entry = JdbcWatchEntry;

const char kSrc[] = "libsrc/drv_jdbc/j-deadline";
constexpr int kDefaultGrace = 5;
constexpr int64_t kNever = INT64_MAX;

int64_t nowNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::chrono::steady_clock::time_point timeAt(int64_t ns)
{
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

struct Earlier {
    bool operator()(const Entry* a, const Entry* b) const { return a->at != b->at ? a->at < b->at : a->seq < b->seq; }
};

// The watch's lock is one of the driver's counted locks (plat_mutex_held):
// a signal handler's call on a thread it interrupted inside it fails at once
// instead of waiting for itself (a cancel takes it too).
struct WatchLock {
    PlatMutex mx;
    void lock() { plat_mutex_lock(&mx); }
    void unlock() { plat_mutex_unlock(&mx); }
};

struct Watch {
    WatchLock lock;
    std::condition_variable_any wake;      // its thread: an entry earlier than it waits for
    std::condition_variable_any settled;   // a run's end: a thread of its entry ended
    std::set<Entry*, Earlier> due;
    int64_t armed = kNever;            // the time its thread waits until
    uint64_t seq = 0;
    bool started = false;
    unsigned generation = 0;
};

// The process's watch. A child made by fork has none of its parent's
// threads, and the lock may have been held by one of them at the fork: it
// makes its own (the parent's stays unused).
std::atomic<Watch*> g_watch{nullptr};

Watch* watch()
{
    const unsigned generation = plat_fork_generation();
    Watch* w = g_watch.load(std::memory_order_acquire);
    if (w && w->generation == generation) return w;
    auto* made = new (std::nothrow) Watch;
    if (!made) return nullptr;
    made->generation = generation;
    if (g_watch.compare_exchange_strong(w, made, std::memory_order_acq_rel)) return made;
    delete made;
    return w;
}

// Under the watch's lock.
void freeIfDone(Entry* e)
{
    if (e->ownerGone && e->threads == 0 && !e->queued) delete e;
}

// The cancel at a run's deadline: PostgreSQL's of the connection (its
// driver cancels nothing of a statement whose execute returned, and holds an
// execute whose statement it cancels until the cancel is answered), else the
// statement's.
void sendCancel(JNIEnv* env, int32_t stmt)
{
    JLocal<jobject> target(env);
    bool postgres = false;
    {
        JdbcStmtTableLock lock;
        const JdbcStmt* s = JdbcStmtLookup(stmt);
        if (!s) return;
        postgres = s->js_conn && JdbcCancelsThroughConnection(s->js_conn);
        if (jobject t = postgres ? s->js_conn->jc_connection : s->js_jstmt) target.reset(env->NewLocalRef(t));
    }
    if (!target) return;
    const int rc = postgres ? CallVoidMethod(env, target, nullptr, "cancelQuery", "()V")
                            : jInvoke<JM_Statement_cancel>(env, target);
    if (rc) env->ExceptionClear();
}

// Closes a connection under the call that still runs: Connection.abort,
// which closes the JDBC driver's socket (PostgreSQL's does; its read then
// fails), on a thread of the VM's common pool. Another JDBC driver's abort
// may do nothing (H2's) or fail (jTDS has none): its close() then follows,
// on this thread, which may wait for the call. (PostgreSQL's close() would
// write on the socket the call reads.)
void closeConnection(JNIEnv* env, jobject connection, bool postgres, const char* why)
{
    log_printf(LOG_WARNING, kSrc, __LINE__, "%s within %d seconds: the connection is closed", why,
               JdbcCancelGraceSeconds());
    JLocal<jobject> pool(env);
    if (jclass cls = env->FindClass("java/util/concurrent/ForkJoinPool")) {
        if (jmethodID common = env->GetStaticMethodID(cls, "commonPool", "()Ljava/util/concurrent/ForkJoinPool;"))
            pool.reset(env->CallStaticObjectMethod(cls, common));
        env->DeleteLocalRef(cls);
    }
    env->ExceptionClear();
    const bool aborted = pool && CallVoidMethod(env, connection, nullptr, "abort",
                                                "(Ljava/util/concurrent/Executor;)V", pool.get()) == 0;
    env->ExceptionClear();
    if (aborted && postgres) return;
    if (jInvoke<JM_Connection_close>(env, connection)) env->ExceptionClear();
}

// Closes the statement's connection where an operation of the call still
// runs on it.
void closeUnder(JNIEnv* env, int32_t stmt, uint64_t call)
{
    JLocal<jobject> connection(env);
    bool postgres = false;
    {
        JdbcStmtTableLock lock;
        JdbcStmt* s = JdbcStmtLookup(stmt);
        if (!s || !s->js_conn || !s->js_conn->jc_connection) return;
        if (__atomic_load_n(&s->js_opCall, __ATOMIC_ACQUIRE) != call) return;
        connection.reset(env->NewLocalRef(s->js_conn->jc_connection));
        postgres = JdbcCancelsThroughConnection(s->js_conn);
        JdbcConnMarkDead(s->js_conn, JDBC_LINK_CLOSED);
    }
    closeConnection(env, connection, postgres, "A cancel had no effect");
}

// The Java connection of a request that still runs (a local reference),
// marked closed by the driver where it is to be closed; null once the
// request has ended. Its owner leaves under the watch's lock: the record
// lives while it is held.
jobject requestConnection(JNIEnv* env, Watch* w, Entry* e, bool close, bool* postgres)
{
    std::lock_guard<WatchLock> g(w->lock);
    if (e->ownerGone || !e->conn->jc_connection) return nullptr;
    *postgres = JdbcCancelsThroughConnection(e->conn);
    if (close) JdbcConnMarkDead(e->conn, JDBC_LINK_CLOSED);
    return env->NewLocalRef(e->conn->jc_connection);
}

// The cancel at a request's deadline: PostgreSQL's of the connection, which
// stops whatever the server runs for it. Other JDBC drivers cancel
// statements alone, none of which a request of the connection need have.
void cancelRequest(JNIEnv* env, Watch* w, Entry* e)
{
    bool postgres = false;
    JLocal<jobject> connection(env, requestConnection(env, w, e, false, &postgres));
    if (connection && postgres && CallVoidMethod(env, connection, nullptr, "cancelQuery", "()V"))
        env->ExceptionClear();
}

void closeRequest(JNIEnv* env, Watch* w, Entry* e)
{
    bool postgres = false;
    JLocal<jobject> connection(env, requestConnection(env, w, e, true, &postgres));
    if (connection) closeConnection(env, connection, postgres, "A request of the connection ran past its timeout");
}

// A thread of an entry: its cancel or its close, then the entry is told.
void act(Watch* w, Entry* e, bool cancel, int32_t stmt, uint64_t call)
{
    if (JNIEnv* env = jAttachDaemonThread(nullptr)) {
        {
            JFrame frame(env, 16);
            if (frame.ok()) {
                // (An entry's connection never changes: read without the lock.)
                if (e->conn) cancel ? cancelRequest(env, w, e) : closeRequest(env, w, e);
                else if (cancel) sendCancel(env, stmt);
                else closeUnder(env, stmt, call);
            }
        }
        jThreadEnd();
    }
    std::lock_guard<WatchLock> g(w->lock);
    if (cancel) e->cancelling = false;
    e->threads--;
    w->settled.notify_all();
    freeIfDone(e);
}

// Under the watch's lock.
void queue(Watch* w, Entry* e);

void run(Watch* w)
{
    std::unique_lock<WatchLock> g(w->lock);
    for (;;) {
        const int64_t now = nowNanos();
        if (w->due.empty() || (*w->due.begin())->at > now) {
            w->armed = w->due.empty() ? kNever : (*w->due.begin())->at;
            if (w->armed == kNever) w->wake.wait(g);
            else w->wake.wait_until(g, timeAt(w->armed));
            continue;
        }
        Entry* e = *w->due.begin();
        w->due.erase(w->due.begin());
        e->queued = false;
        const bool cancel = e->cancelDue;
        if (cancel) {
            // The close comes a grace later, whatever the cancel does.
            e->cancelDue = false;
            e->cancelling = true;
            e->at = now + int64_t{JdbcCancelGraceSeconds()} * 1000000000;
            try {
                queue(w, e);
            } catch (const std::bad_alloc&) {
                // Without memory for it, no close follows.
            }
        } else {
            e->closing = true;
            w->settled.notify_all();
        }
        e->threads++;
        const int32_t stmt = e->stmt;
        const uint64_t call = e->call;
        g.unlock();
        const bool started = plat_start_thread(cancel ? "zdx-cancel" : "zdx-close",
                                         [w, e, cancel, stmt, call] { act(w, e, cancel, stmt, call); });
        g.lock();
        if (!started) {
            if (cancel) e->cancelling = false;
            e->threads--;
            w->settled.notify_all();
            freeIfDone(e);
        }
    }
}

void queue(Watch* w, Entry* e)
{
    e->seq = ++w->seq;
    w->due.insert(e);
    e->queued = true;
    if (e->at < w->armed) {
        w->armed = e->at;
        w->wake.notify_one();
    }
}

// Hands the entry to the watch (starting its thread at the first one);
// false when it cannot be watched.
bool add(Watch* w, Entry* e)
{
    std::lock_guard<WatchLock> g(w->lock);
    if (!w->started) {
        if (!plat_start_thread("zdx-deadlines", [w] { run(w); })) return false;
        w->started = true;
    }
    try {
        queue(w, e);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

int JdbcCancelGraceSeconds()
{
    static const int grace = [] {
        const char* text = plat_getenv("ZDX_CANCEL_GRACE");
        if (!text || !*text) return kDefaultGrace;
        char* end = nullptr;
        const long v = strtol(text, &end, 10);
        return *end == '\0' && v >= 0 && v <= 3600 ? static_cast<int>(v) : kDefaultGrace;
    }();
    return grace;
}

JdbcRunDeadline::JdbcRunDeadline(JdbcStmt* s) : s_(s)
{
    JdbcStmtSetDeadline(s_, true);
    if (s->js_deadline == 0 || !s->js_handle) return;
    JdbcCancelGraceSeconds();   // read on the application's thread
    Watch* w = watch();
    auto* e = w ? new (std::nothrow) Entry : nullptr;
    if (!e) return;
    e->watch = w;
    e->at = s->js_deadline;
    e->stmt = s->js_handle;
    e->call = AgentCallNumber();
    e->cancelDue = true;
    // Without it, the deadline is still checked between round trips.
    if (add(w, e)) entry_ = e;
    else delete e;
}

JdbcRunDeadline::~JdbcRunDeadline()
{
    JdbcStmtSetDeadline(s_, false);
    if (!entry_) return;
    Entry* e = entry_;
    Watch* w = e->watch;
    std::unique_lock<WatchLock> g(w->lock);
    if (!e->cancelDue) {
        // The deadline came: the run's failure is the timeout's. Its cancel
        // ends before the run does, or (where it hangs itself) the
        // connection's close takes its place.
        s_->js_timedOutCall = e->call;
        w->settled.wait(g, [e] { return !e->cancelling || e->closing; });
    }
    if (e->queued) {
        w->due.erase(e);
        e->queued = false;
    }
    e->ownerGone = true;
    freeIfDone(e);
}

void JdbcCancelGrace(int32_t stmt, uint64_t call)
{
    if (!stmt || !call) return;
    JdbcCancelGraceSeconds();
    Watch* w = watch();
    auto* e = w ? new (std::nothrow) Entry : nullptr;
    if (!e) return;
    e->watch = w;
    e->at = nowNanos() + int64_t{JdbcCancelGraceSeconds()} * 1000000000;
    e->stmt = stmt;
    e->call = call;
    e->ownerGone = true;
    if (!add(w, e)) delete e;
}

JdbcRequestDeadline::JdbcRequestDeadline(JdbcConn* c, AgentErrList* errors) : errors_(errors)
{
    if (!c || c->jc_connTimeout == 0 || c->jc_request) return;
    JdbcCancelGraceSeconds();   // read on the application's thread
    Watch* w = watch();
    auto* e = w ? new (std::nothrow) Entry : nullptr;
    if (!e) return;
    e->watch = w;
    e->at = nowNanos() + int64_t{c->jc_connTimeout} * 1000000000;
    e->conn = c;
    e->cancelDue = true;
    if (!add(w, e)) {
        delete e;
        return;
    }
    c_ = c;
    entry_ = e;
    c->jc_request = e;
}

JdbcRequestDeadline::~JdbcRequestDeadline() { end(0); }

int JdbcRequestDeadline::end(int rc)
{
    if (!entry_) return rc;
    Entry* e = entry_;
    entry_ = nullptr;
    c_->jc_request = nullptr;
    Watch* w = e->watch;
    bool came = false;
    {
        std::unique_lock<WatchLock> g(w->lock);
        came = !e->cancelDue;
        // Its cancel ends before the request does, or (where it hangs
        // itself) the connection's close takes its place.
        if (came) w->settled.wait(g, [e] { return !e->cancelling || e->closing; });
        if (e->queued) {
            w->due.erase(e);
            e->queued = false;
        }
        e->ownerGone = true;
        freeIfDone(e);
    }
    // A request that ended as its statement's cancel or run's timeout says
    // so; any other failure after the deadline is the deadline's.
    if (!came || rc == 0 || rc == ER_CANCELLED || rc == ER_TIMEOUT) return rc;
    std::string message = "Connection timeout expired";
    if (JdbcConnLinkState(c_) == JDBC_LINK_CLOSED)
        message += ": the server did not end the request within " + std::to_string(JdbcCancelGraceSeconds()) +
                   " seconds of the timeout, and the connection was closed";
    AgentErrPostMsg(errors_, message.c_str(), ER_CONN_TIMEOUT);
    return ER_CONN_TIMEOUT;
}

bool JdbcRequestExpired(const JdbcConn* c)
{
    Entry* e = c ? c->jc_request : nullptr;
    if (!e) return false;
    std::lock_guard<WatchLock> g(e->watch->lock);
    return !e->cancelDue;
}

JdbcRequestPause::JdbcRequestPause(JdbcStmt* s)
{
    Entry* e = s->js_conn ? s->js_conn->jc_request : nullptr;
    if (!e) return;
    std::lock_guard<WatchLock> g(e->watch->lock);
    // Its deadline came already: the request is being ended.
    if (!e->queued || !e->cancelDue) return;
    e->watch->due.erase(e);
    e->queued = false;
    e->left = e->at - nowNanos();
    entry_ = e;
}

JdbcRequestPause::~JdbcRequestPause()
{
    if (!entry_) return;
    Entry* e = entry_;
    std::lock_guard<WatchLock> g(e->watch->lock);
    e->at = nowNanos() + (e->left > 0 ? e->left : 0);
    try {
        queue(e->watch, e);
    } catch (const std::bad_alloc&) {
        // Without memory for it, the rest of the request is not bounded.
    }
}

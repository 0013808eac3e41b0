// The query timeout of a SELECT's run, and the cancel sent at it (j-deadline.h).
#include "drv_jdbc/stmt/j-deadline.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/vm/j-serv.h"

struct JdbcRunDeadline::Watch {
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    std::chrono::steady_clock::time_point at;
    // Global references, made and deleted by the run's thread.
    jobject statement = nullptr;
    jobject connection = nullptr;
    bool postgres = false;
    std::thread thread;

    void run()
    {
        {
            std::unique_lock<std::mutex> g(lock);
            if (wake.wait_until(g, at, [this] { return done; })) return;
        }
        JNIEnv* env = jAttachDaemonThread(nullptr);
        if (!env) return;
        {
            JFrame frame(env, 16);
            if (statement && jInvoke<JM_Statement_cancel>(env, statement)) env->ExceptionClear();
            if (postgres && connection && CallVoidMethod(env, connection, nullptr, "cancelQuery", "()V"))
                env->ExceptionClear();
        }
        jThreadEnd();
    }
};

JdbcRunDeadline::JdbcRunDeadline(JdbcStmt* s) : s_(s)
{
    JdbcStmtSetDeadline(s_, true);
    JNIEnv* env = s->js_jniEnv;
    if (s->js_deadline == 0 || !env || !s->js_conn) return;
    auto* w = new (std::nothrow) Watch;
    if (!w) return;
    w->at = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(s->js_deadline));
    w->statement = s->js_jstmt ? env->NewGlobalRef(s->js_jstmt) : nullptr;
    w->connection = s->js_conn->jc_connection ? env->NewGlobalRef(s->js_conn->jc_connection) : nullptr;
    w->postgres = s->js_conn->jc_postgres != 0;
    // The host's signals are not delivered to the watch.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        w->thread = std::thread([w] { w->run(); });
        pthread_setname_np(w->thread.native_handle(), "zdx-deadline");
        watch_ = w;
    } catch (const std::system_error&) {
        // Without it, the deadline is still checked between round trips.
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (watch_) return;
    if (w->statement) env->DeleteGlobalRef(w->statement);
    if (w->connection) env->DeleteGlobalRef(w->connection);
    delete w;
}

JdbcRunDeadline::~JdbcRunDeadline()
{
    JdbcStmtSetDeadline(s_, false);
    if (!watch_) return;
    {
        std::lock_guard<std::mutex> g(watch_->lock);
        watch_->done = true;
    }
    watch_->wake.notify_all();
    watch_->thread.join();
    if (JNIEnv* env = s_->js_jniEnv) {
        if (watch_->statement) env->DeleteGlobalRef(watch_->statement);
        if (watch_->connection) env->DeleteGlobalRef(watch_->connection);
    }
    delete watch_;
}

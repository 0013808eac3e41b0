#include "drv_jdbc/conn/j-connlogin.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "agent/agent_err.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/conn/j-datasource.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/vm/agent_srv.h"
#include "drv_jdbc/vm/j-serv.h"
#include "util/utlog.h"

namespace {

const char kLoginSrc[] = "libsrc/drv_jdbc/j-connlogin";
// What the JDBC driver is given beyond the deadline: it ends a connect that
// was given up on, and never runs out before the driver's own deadline.
constexpr int kJdbcGrace = 5;
// Connects given up on that may still wait for one data source (some JDBC
// drivers heed no timeout of theirs and wait until the server answers or
// hangs up), each holding a thread and a socket: beyond them a connect to
// that data source fails at once. Connects made at the same time could all
// be given up on together, so no more than these run for one data source at
// once: the others wait for one of them to end, within their own deadline.
constexpr int kMaxAbandoned = 4;

// One connect handed to a connector thread, shared by the caller and the
// thread; the results and the two flags are read and written under `lock`.
struct LoginJob {
    // Copies: a caller that gave up has freed its record.
    std::string dataSourceClass;
    std::string url;
    bool hasUrl = false;
    std::string user;
    std::string password;
    int32_t wide = 0;
    int32_t jdbcTimeout = 0;
    jobject loader = nullptr;   // the server's, held open by `server`
    int32_t server = 0;
    std::string target;   // the class and URL: what abandoned connects are counted by

    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    int rc = 0;
    jobject connection = nullptr;   // global reference, until the caller takes it
    char* xaClass = nullptr;
    AgentErrList errors{};

    ~LoginJob()
    {
        free(xaClass);
        AgentErrClear(&errors);
    }
};

// A thread that runs connects one after the other. Once started it waits
// for its next connect for the life of the process, idle in the pool; the
// pool holds as many as connects ever ran at the same time.
class Connector {
public:
    void give(std::shared_ptr<LoginJob> job)
    {
        std::lock_guard<std::mutex> g(lock_);
        job_ = std::move(job);
        wake_.notify_one();
    }
    void run();

private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::shared_ptr<LoginJob> job_;
};

// The connects of one target that hold a connector: running ones include
// those given up on.
struct TargetConnects {
    int running = 0;
    int abandoned = 0;
};

// Never freed: idle connectors wait on it while the process exits.
struct Pool {
    std::mutex lock;
    std::vector<Connector*> idle;
    std::map<std::string, TargetConnects> targets;
    std::condition_variable ended;   // a target's connect ended
};
Pool& pool()
{
    static Pool* p = new Pool;
    return *p;
}

// A connect of the target holds a connector no more (under the pool's lock).
void endRunning(const std::string& target, bool abandoned)
{
    const auto it = pool().targets.find(target);
    if (it == pool().targets.end()) return;
    it->second.running--;
    if (abandoned) it->second.abandoned--;
    if (it->second.running <= 0) pool().targets.erase(it);
    pool().ended.notify_all();
}

// Runs the connect on this thread and hands the results over; when the
// caller has given up on it, what it made goes.
void login(LoginJob& job)
{
    JdbcConn w{};
    int rc = ER_GENERAL;
    jobject connection = nullptr;
    char* xaClass = nullptr;
    JNIEnv* env = jAttachDaemonThread(&w.jc_errors);
    {
        JFrame frame(env, 64);
        if (env && frame.ok()) {
            w.jc_jniEnv = env;
            w.jc_wide = job.wide;
            w.jc_loader = job.loader;
            w.jc_loginTimeout = job.jdbcTimeout;
            jobject local = nullptr;
            rc = _getConnection(&w, &local, job.dataSourceClass.c_str(), job.hasUrl ? job.url.c_str() : nullptr,
                                job.user.c_str(), job.password.c_str(), &xaClass);
            if (local) {
                connection = env->NewGlobalRef(local);
                env->DeleteLocalRef(local);
                if (!connection && !rc) rc = ER_NO_MEMORY;
            }
        }
        bool abandoned;
        {
            std::lock_guard<std::mutex> g(job.lock);
            abandoned = job.abandoned;
            if (!abandoned) {
                job.rc = rc;
                job.connection = connection;
                job.xaClass = xaClass;
                AgentErrMove(&job.errors, &w.jc_errors);
                job.done = true;
                job.finished.notify_all();
            }
        }
        if (abandoned) {
            if (connection) {
                jCall<JM_Connection_close>(&w, connection);
                env->DeleteGlobalRef(connection);
            }
            free(xaClass);
        }
        {
            std::lock_guard<std::mutex> g(pool().lock);
            endRunning(job.target, abandoned);
        }
        AgentErrClear(&w.jc_errors);
    }
    // After the frame: the last close detaches the thread.
    jServerClose(job.server);
}

void Connector::run()
{
    for (;;) {
        std::shared_ptr<LoginJob> job;
        {
            std::unique_lock<std::mutex> g(lock_);
            wake_.wait(g, [this] { return job_ != nullptr; });
            job = std::move(job_);
        }
        login(*job);
        job.reset();
        std::lock_guard<std::mutex> g(pool().lock);
        pool().idle.push_back(this);
    }
}

// An idle connector, else a new one; null when no thread can be started.
Connector* takeConnector()
{
    {
        std::lock_guard<std::mutex> g(pool().lock);
        if (!pool().idle.empty()) {
            Connector* c = pool().idle.back();
            pool().idle.pop_back();
            return c;
        }
    }
    auto* c = new (std::nothrow) Connector;
    if (!c) return nullptr;
    try {
        std::thread t([c] { c->run(); });
        // Not the name of the thread that started it (the driver's serving
        // thread names itself).
        pthread_setname_np(t.native_handle(), "zdx-login");
        t.detach();
    } catch (const std::system_error&) {
        delete c;
        return nullptr;
    }
    return c;
}

}  // namespace

int jGetConnectionWithin(JdbcConn* c, jobject* connection, int seconds)
{
    *connection = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    JNIEnv* env = c->jc_jniEnv;
    auto job = std::make_shared<LoginJob>();
    job->dataSourceClass = c->jc_dataSourceClass ? c->jc_dataSourceClass : "";
    job->hasUrl = c->jc_url != nullptr;
    if (c->jc_url) job->url = c->jc_url;
    job->user = c->jc_user ? c->jc_user : "";
    job->password = c->jc_password ? c->jc_password : "";
    job->wide = c->jc_wide;
    job->jdbcTimeout = seconds + kJdbcGrace;
    job->loader = c->jc_loader;
    job->target = job->dataSourceClass + '\n' + job->url;
    {
        std::unique_lock<std::mutex> g(pool().lock);
        for (;;) {
            TargetConnects& t = pool().targets[job->target];
            if (t.abandoned >= kMaxAbandoned) {
                char text[160];
                snprintf(text, sizeof text,
                         "Login timed out: %d earlier connects to this data source that timed out still wait for "
                         "its answer",
                         t.abandoned);
                AgentErrPostMsg(&c->jc_errors, text, ER_TIMEOUT);
                return ER_TIMEOUT;
            }
            if (t.running < kMaxAbandoned) {
                t.running++;
                break;
            }
            if (pool().ended.wait_until(g, deadline) == std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= deadline) {
                char text[160];
                snprintf(text, sizeof text,
                         "Login timed out after %d second%s: %d other connects to this data source ran meanwhile",
                         seconds, seconds == 1 ? "" : "s", kMaxAbandoned);
                AgentErrPostMsg(&c->jc_errors, text, ER_TIMEOUT);
                return ER_TIMEOUT;
            }
        }
    }
    if (jServerOpen(nullptr, &job->server)) {
        std::lock_guard<std::mutex> g(pool().lock);
        endRunning(job->target, false);
        return ER_GENERAL;
    }
    Connector* connector = takeConnector();
    if (!connector) {
        {
            std::lock_guard<std::mutex> g(pool().lock);
            endRunning(job->target, false);
        }
        jServerClose(job->server);
        log_printf(LOG_ERROR, kLoginSrc, __LINE__, "Can't start a thread for the connect");
        AgentErrPostMsg(&c->jc_errors, "Can't start a thread for the connect", ER_GENERAL);
        return ER_GENERAL;
    }
    connector->give(job);

    std::unique_lock<std::mutex> g(job->lock);
    if (!job->finished.wait_until(g, deadline, [&job] { return job->done; })) {
        job->abandoned = true;
        {
            // Counted before the connector can see it given up on.
            std::lock_guard<std::mutex> p(pool().lock);
            pool().targets[job->target].abandoned++;
        }
        g.unlock();
        char text[96];
        snprintf(text, sizeof text, "Login timed out after %d second%s", seconds, seconds == 1 ? "" : "s");
        AgentErrPostMsg(&c->jc_errors, text, ER_TIMEOUT);
        return ER_TIMEOUT;
    }
    AgentErrMove(&c->jc_errors, &job->errors);
    c->jc_xaDataSourceClass = job->xaClass;
    job->xaClass = nullptr;
    if (job->connection) {
        *connection = env->NewLocalRef(job->connection);
        if (!*connection) {
            env->ExceptionClear();
            jCall<JM_Connection_close>(c, job->connection);
        }
        env->DeleteGlobalRef(job->connection);
        job->connection = nullptr;
        if (!*connection) return ER_NO_MEMORY;
    }
    return job->rc;
}

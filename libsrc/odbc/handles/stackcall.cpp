#include "odbc/handles/stackcall.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "agent/agent_access.h"
#include "plat/plat_proc.h"
#include "plat/plat_stack.h"
#include "util/utlog.h"

namespace {

const char kStackCallSrc[] = "libsrc/odbc/stackcall";

// As much as the system gives a thread by default: the call runs as deep as
// it would on the host's own thread, the Java VM's frames included.
constexpr size_t kServerStack = 8u << 20;

class Server {
public:
    explicit Server(uint32_t host) : host_(host) {}
    ~Server() { stop(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool start();
    void run(void (*fn)(void*), void* arg);

private:
    static void* loop(void* self);
    void stop();

    std::mutex m_;
    std::condition_variable cv_;
    void (*fn_)(void*) = nullptr;
    void* arg_ = nullptr;
    bool stop_ = false;
    bool started_ = false;
    uint32_t host_;   // the thread served
    pthread_t thread_{};
};

thread_local std::unique_ptr<Server> t_server;

bool Server::start()
{
    pthread_attr_t attr;
    int err = pthread_attr_init(&attr);
    if (err == 0) {
        // The thread starts with the signals the calling thread blocks
        // blocked, as a thread the host made would: what the driver reads of
        // the process's signals reads as on the calling thread.
        err = pthread_attr_setstacksize(&attr, kServerStack);
        if (err == 0) err = pthread_create(&thread_, &attr, loop, this);
        pthread_attr_destroy(&attr);
    }
    if (err != 0) {
        log_printf(LOG_ERROR, kStackCallSrc, __LINE__,
                   "Can't start a thread for the calls made on a stack of the application's own [%s]", strerror(err));
        return false;
    }
    started_ = true;
    pthread_setname_np(thread_, "zdx-stack-call");
    return true;
}

void Server::run(void (*fn)(void*), void* arg)
{
    std::unique_lock<std::mutex> lock(m_);
    fn_ = fn;
    arg_ = arg;
    cv_.notify_all();
    cv_.wait(lock, [this] { return fn_ == nullptr; });
}

void* Server::loop(void* self)
{
    auto* s = static_cast<Server*>(self);
    log_printf(LOG_INFO, kStackCallSrc, __LINE__,
               "Thread %lX calls on a stack of the application's own: thread %lX runs its calls",
               static_cast<unsigned long>(s->host_), static_cast<unsigned long>(plat_thread_id()));
    {
        std::unique_lock<std::mutex> lock(s->m_);
        for (;;) {
            s->cv_.wait(lock, [s] { return s->fn_ || s->stop_; });
            if (!s->fn_) break;
            void (*fn)(void*) = s->fn_;
            void* arg = s->arg_;
            lock.unlock();
            fn(arg);
            lock.lock();
            s->fn_ = nullptr;
            s->cv_.notify_all();
        }
    }
    // The agent may have attached the thread on a call.
    g_agentAccess.threadEnd();
    return nullptr;
}

void Server::stop()
{
    if (!started_) return;
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
        cv_.notify_all();
    }
    pthread_join(thread_, nullptr);
}

}  // namespace

bool StackCallNeeded()
{
    return !plat_stack_place().ownStack;
}

bool StackCallRun(void (*fn)(void*), void* arg)
{
    if (!t_server) {
        std::unique_ptr<Server> server(new (std::nothrow) Server(plat_thread_id()));
        if (!server || !server->start()) return false;
        t_server = std::move(server);
    }
    t_server->run(fn, arg);
    return true;
}

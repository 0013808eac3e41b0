#include "odbc/handles/stackcall.h"

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "agent/agent_access.h"
#include "plat/plat_fork.h"
#include "plat/plat_proc.h"
#include "plat/plat_stack.h"
#include "util/utlog.h"

namespace {

const char kStackCallSrc[] = "libsrc/odbc/stackcall";

// As much as the system gives a thread by default: the call runs as deep as
// it would on the host's own thread, the Java VM's frames included.
constexpr size_t kServerStack = 8u << 20;

// One call handed over. It lives on the caller's stack while the caller
// waits; the caller waits on a semaphore of its own, which a handler's call
// never shares.
struct Request {
    void (*fn)(void*);
    void* arg;
    sem_t done;
};

void wait_for(sem_t* sem)
{
    // A handler interrupts the wait (EINTR): the call still runs.
    while (sem_wait(sem) != 0 && errno == EINTR) {
    }
}

class Server {
public:
    explicit Server(uint32_t host) : host_(host), generation_(plat_fork_generation()) {}
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool start();
    void run(void (*fn)(void*), void* arg);
    // Ends the thread and frees the record; only in the process that
    // started it.
    void stop();
    // A serving thread started before the fork that made this process is
    // not in it, only its record, copied from the parent, which is left
    // alone here.
    bool inThisProcess() const { return generation_ == plat_fork_generation(); }

private:
    static void* loop(void* self);

    sem_t go_;
    std::atomic<Request*> request_{nullptr};
    uint32_t host_;   // the thread served
    unsigned generation_;
    pthread_t thread_{};
};

bool Server::start()
{
    if (sem_init(&go_, 0, 0) != 0) return false;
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
        sem_destroy(&go_);
        log_printf(LOG_ERROR, kStackCallSrc, __LINE__,
                   "Can't start a thread for the calls made on a stack of the application's own [%s]", strerror(err));
        return false;
    }
    pthread_setname_np(thread_, "zdx-stack-call");
    return true;
}

void Server::run(void (*fn)(void*), void* arg)
{
    Request request{fn, arg, {}};
    sem_init(&request.done, 0, 0);
    request_.store(&request, std::memory_order_release);
    sem_post(&go_);
    wait_for(&request.done);
    sem_destroy(&request.done);
}

void* Server::loop(void* self)
{
    auto* s = static_cast<Server*>(self);
    log_printf(LOG_INFO, kStackCallSrc, __LINE__,
               "Thread %lX calls on a stack of the application's own: thread %lX runs its calls",
               static_cast<unsigned long>(s->host_), static_cast<unsigned long>(plat_thread_id()));
    for (;;) {
        wait_for(&s->go_);
        Request* r = s->request_.exchange(nullptr, std::memory_order_acquire);
        if (!r) break;
        r->fn(r->arg);
        sem_post(&r->done);
    }
    // The agent may have attached the thread on a call.
    g_agentAccess.threadEnd();
    return nullptr;
}

void Server::stop()
{
    request_.store(nullptr, std::memory_order_release);
    sem_post(&go_);
    pthread_join(thread_, nullptr);
    sem_destroy(&go_);
    delete this;
}

// The serving threads of one host thread, by level. Ended with the host
// thread (exit() ends the main thread's).
struct Servers {
    Server* level[kStackCallLevels] = {};

    Servers() = default;
    Servers(const Servers&) = delete;
    Servers& operator=(const Servers&) = delete;
    ~Servers()
    {
        // In a forked child the threads are the parent's: their records, and
        // the semaphores a parent's thread may wait on, stay as copied.
        for (Server* s : level)
            if (s && s->inThisProcess()) s->stop();
    }
};

thread_local Servers t_servers;
// The level the host thread's next call takes; kept apart from t_servers,
// which only threads that call from such stacks make.
thread_local int t_depth;

Server* server_at(int level)
{
    Server*& slot = t_servers.level[level];
    if (slot && slot->inThisProcess()) return slot;
    slot = nullptr;
    auto* server = new (std::nothrow) Server(plat_thread_id());
    if (!server) return nullptr;
    if (!server->start()) {
        delete server;
        return nullptr;
    }
    slot = server;
    return server;
}

}  // namespace

bool StackCallNeeded()
{
    return !plat_stack_place().ownStack;
}

int StackCallLevel() { return t_depth; }

bool StackCallRun(void (*fn)(void*), void* arg)
{
    // The level is taken before its server is looked at: a handler that
    // runs from here on takes the next one, never a server on its way in.
    const int level = t_depth;
    if (level >= kStackCallLevels) return false;
    t_depth = level + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    Server* server = server_at(level);
    if (server) server->run(fn, arg);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_depth = level;
    return server != nullptr;
}

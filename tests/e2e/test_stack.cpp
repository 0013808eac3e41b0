// The stacks of the host's threads while they call the driver, through
// unixODBC on H2 and the PostgreSQL cluster, both builds. Each case runs in
// a fresh process whose first connect creates the Java VM: the main thread
// of a program such as R's evaluator calls with much of its stack in use
// already, and the VM must not take that thread's stack for smaller than it
// is; threads the host makes with big stacks of their own use them whole.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/child.h"
#include "harness/pg_info.h"

namespace {

using zdx_e2e::Session;
using zdx_e2e::Target;

constexpr size_t kKb = 1024;
// Stack in use when the first connect creates the VM: little; just under
// the 1 MB a VM's own threads get by default; well past it.
constexpr size_t kShallow = 64 * kKb;
constexpr size_t kNearOneMb = 900 * kKb;
constexpr size_t kInUseAtConnect = 1536 * kKb;
// The stack of the host's threads with stacks of their own.
constexpr size_t kThreadStack = 64 * 1024 * kKb;

// Runs fn with about `bytes` of the calling thread's stack in use, in
// frames that stay live until fn returns.
__attribute__((noinline)) void with_stack_in_use(size_t bytes, const std::function<void()>& fn)
{
    volatile char frame[4 * kKb];
    memset(const_cast<char*>(frame), 1, sizeof frame);
    if (bytes <= sizeof frame) fn();
    else with_stack_in_use(bytes - sizeof frame, fn);
    frame[0] = frame[sizeof frame - 1];
}

// Sessions on every target, opened and first used deep in the stack, then
// used again deeper still; one line per target and step.
struct Sessions {
    std::vector<std::unique_ptr<Session>> open;

    void connect_and_query()
    {
        for (const Target& t : zdx_e2e::AllTargets()) {
            if (t.db == zdx_e2e::Db::Pg && !zdx_test::pg_cluster().available) continue;
            open.push_back(std::make_unique<Session>(t));
            Session& s = *open.back();
            printf("connect %s %s\n", name(s).c_str(), s.ok() ? s.scalar("SELECT 6 * 7").c_str() : s.why().c_str());
            fflush(stdout);
        }
    }
    void query(const char* step)
    {
        for (auto& s : open) {
            printf("%s %s %s\n", step, name(*s).c_str(), s->ok() ? s->scalar("SELECT 6 * 7").c_str() : "-");
            fflush(stdout);
        }
    }
    static std::string name(const Session& s)
    {
        return std::string(s.pg() ? "Pg" : "H2") + (s.wide() ? "Unicode" : "Ansi");
    }
};

// The main thread's stack: its limit, less what the process's start and
// the driver below the deepest frame need.
size_t main_stack_deep()
{
    rlimit r{};
    getrlimit(RLIMIT_STACK, &r);
    const size_t limit = r.rlim_cur == RLIM_INFINITY ? 8 * 1024 * kKb : static_cast<size_t>(r.rlim_cur);
    return limit * 3 / 4;
}

// The main thread connects with `inUse` of its stack in use, then queries
// with most of it in use.
void main_thread_stack(size_t inUse)
{
    Sessions s;
    with_stack_in_use(inUse, [&] { s.connect_and_query(); });
    with_stack_in_use(main_stack_deep(), [&] { s.query("deep"); });
}

void on_thread(const std::function<void()>& fn)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kThreadStack);
    pthread_t thread;
    auto run = [](void* f) -> void* {
        (*static_cast<std::function<void()>*>(f))();
        return nullptr;
    };
    std::function<void()> copy = fn;
    if (pthread_create(&thread, &attr, run, &copy) == 0) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// A thread of the host's with a big stack creates the VM; a second one
// reaches the driver once it runs. Each goes far beyond the main thread's
// stack limit.
void host_thread_stack()
{
    Sessions first;
    on_thread([&] {
        with_stack_in_use(kInUseAtConnect, [&] { first.connect_and_query(); });
        with_stack_in_use(kThreadStack * 3 / 4, [&] { first.query("deep"); });
    });
    Sessions later;
    on_thread([&] {
        with_stack_in_use(kThreadStack * 3 / 4, [&] {
            later.connect_and_query();
            first.query("other");
        });
    });
}

constexpr zdx_test::FreshScenario kScenarios[] = {
    {"main_shallow", [] { main_thread_stack(kShallow); }},
    {"main_near_1mb", [] { main_thread_stack(kNearOneMb); }},
    {"main_past_1mb", [] { main_thread_stack(kInUseAtConnect); }},
    {"host_thread_stack", host_thread_stack}};
[[maybe_unused]] const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

TEST(HostStacks, ThreadsUseTheWholeStackTheyHave)
{
    ZDX_REQUIRE_PG(pg);
    const struct {
        const char* scenario;
        std::vector<const char*> steps;
    } cases[] = {
        {"main_shallow", {"connect", "deep"}},
        {"main_near_1mb", {"connect", "deep"}},
        {"main_past_1mb", {"connect", "deep"}},
        {"host_thread_stack", {"connect", "deep", "other"}},
    };
    for (const auto& c : cases) {
        const zdx_test::ChildResult r = zdx_test::run_fresh(c.scenario);
        EXPECT_TRUE(r.exited && r.status == 0) << c.scenario << " ended with " << r.status << "\n" << r.out << r.err;
        for (const char* step : c.steps) {
            for (const char* target : {"H2Unicode", "H2Ansi", "PgUnicode", "PgAnsi"}) {
                const std::string line = std::string(step) + " " + target + " 42\n";
                EXPECT_NE(r.out.find(line), std::string::npos) << c.scenario << ": " << line << "in\n" << r.out;
            }
        }
    }
}

}  // namespace

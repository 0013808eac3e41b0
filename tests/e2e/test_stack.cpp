// The stacks of the host's threads while they call the driver, through
// unixODBC on H2 and the PostgreSQL cluster, both builds. Each case runs in
// a fresh process whose first connect creates the Java VM: the main thread
// of a program such as R's evaluator calls with much of its stack in use
// already, and the VM must not take that thread's stack for smaller than it
// is; threads the host makes with big stacks of their own use them whole.
// A thread with too little stack to enter Java, whether its connect would
// create the VM or the VM runs already, is refused with a message that says
// so, and the process goes on.
#include <gtest/gtest.h>

#include <alloca.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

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

// Bytes free below the caller's frame on its thread's stack.
size_t stack_free_here()
{
    pthread_attr_t attr;
    void* low = nullptr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    char here;
    return static_cast<size_t>(&here - static_cast<char*>(low));
}

// Runs fn with about `room` of the calling thread's stack left free.
void with_room(size_t room, const std::function<void()>& fn)
{
    const size_t free = stack_free_here();
    if (free > room) with_stack_in_use(free - room, fn);
    else fn();
}

// A thread of `size` whose fn runs with about `room` of it free, the way a
// host's worker thread (a small pool thread, a coroutine) calls in.
void on_small_thread(size_t size, size_t room, const std::function<void()>& fn)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size);
    struct Job {
        size_t room;
        std::function<void()> fn;
    } job{room, fn};
    pthread_t thread;
    auto run = [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        with_room(j->room, j->fn);
        return nullptr;
    };
    if (pthread_create(&thread, &attr, run, &job) == 0) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// What a call that may be refused for lack of stack gave: "42", "stack"
// when the diagnostics name the stack as the cause, "own-stack" when they
// say the thread runs on a stack the application made and what to do, else
// the diagnostics.
std::string outcome(bool ok, const std::string& value, const std::string& diag)
{
    if (ok) return value;
    if (diag.find("of its stack free") != std::string::npos) return "stack";
    const bool own = diag.find("runs on a stack the application made itself") != std::string::npos &&
                     diag.find("Call the driver from a thread of the application's own") != std::string::npos &&
                     diag.find("0 kB") == std::string::npos;
    return own ? "own-stack" : "other " + diag;
}

// Connects on every target and queries; one line "<step> <target> <outcome>".
void connect_each(const char* step)
{
    for (const Target& t : zdx_e2e::AllTargets()) {
        if (t.db == zdx_e2e::Db::Pg && !zdx_test::pg_cluster().available) continue;
        Session s(t);
        printf("%s %s %s\n", step, Sessions::name(s).c_str(),
               outcome(s.ok(), s.ok() ? s.scalar("SELECT 6 * 7") : "", s.why()).c_str());
        fflush(stdout);
    }
}

// The process's set-up (files, the cluster's address) is made on the main
// thread first: only the driver's calls run short of stack.
void set_up()
{
    zdx_e2e::ProcessSetup();
    (void)zdx_test::pg_cluster();
}

// A host thread of 256 kB with 120 kB of it in use: too little to start the
// VM on, too little to enter Java at all.
constexpr size_t kSmallThread = 256 * kKb;
constexpr size_t kSmallRoom = 136 * kKb;

// The process's first connect runs on a small thread: it fails, saying
// why, and the process goes on; a thread with room connects afterwards.
void vm_on_small_thread()
{
    set_up();
    on_small_thread(kSmallThread, kSmallRoom, [] { connect_each("small"); });
    connect_each("after");
}

// The first connect runs on the main thread with all but 100 kB of its
// stack in use; then with room.
void vm_on_deep_main()
{
    set_up();
    with_room(100 * kKb, [] { connect_each("deep"); });
    connect_each("after");
}

// With the VM running, a small thread connects, and runs a statement that
// the main thread allocated on its connection; the main thread goes on
// using the statement.
void small_thread_after_vm()
{
    set_up();
    Sessions main;
    main.connect_and_query();
    std::vector<SQLHSTMT> stmts;
    for (auto& s : main.open) stmts.push_back(s->stmt());
    on_small_thread(kSmallThread, kSmallRoom, [&] {
        connect_each("small");
        for (size_t i = 0; i < stmts.size(); i++) {
            const SQLRETURN rc = SQLExecDirect(stmts[i], reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT 6 * 7")),
                                               SQL_NTS);
            printf("statement %s %s\n", Sessions::name(*main.open[i]).c_str(),
                   outcome(SQL_SUCCEEDED(rc), "42", zdx_e2e::Diag(SQL_HANDLE_STMT, stmts[i])).c_str());
            SQLFreeStmt(stmts[i], SQL_CLOSE);
        }
        fflush(stdout);
    });
    main.query("after");
}

// What SQLGetTypeInfo gave on a statement (run calls it): "rows N" for the
// N rows of every type, read on the calling thread, "stack" when the call
// names the stack as its cause, else the diagnostics.
std::string type_rows(SQLHSTMT h, const std::function<SQLRETURN()>& run)
{
    SQLRETURN rc = run();
    int rows = 0;
    while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(h))) rows++;
    const std::string diag = rc == SQL_NO_DATA ? "" : zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    SQLFreeStmt(h, SQL_CLOSE);
    return rc == SQL_NO_DATA ? "rows " + std::to_string(rows) : outcome(false, "", diag);
}

// The room a thread has left when it calls, from what the driver needs to
// enter Java up, in steps finer than the frames between the catalog call's
// check at its start and the database statements it runs on the way (the
// type information's tries of declarations).
constexpr size_t kRoomFrom = 160 * kKb;
constexpr size_t kRoomTo = 416 * kKb;
constexpr size_t kRoomStep = 64;

// Runs fn with `room` of the calling thread's stack free, to the few bytes
// of the call (with_room takes the stack in frames of 4 kB).
__attribute__((noinline)) void with_exact_room(size_t room, const std::function<void()>& fn)
{
    const size_t free = stack_free_here();
    auto* used = static_cast<volatile char*>(alloca(free > room ? free - room : 1));
    used[0] = 0;
    fn();
}

// The type information on each target with room enough ("all"), then on a
// thread with ever more of its stack free until a call answers as that one
// did: one line "types <target> <room in bytes> <outcome>" per call.
void type_info_short_of_stack()
{
    set_up();
    Sessions main;
    main.connect_and_query();
    for (auto& s : main.open) {
        SQLHSTMT h = s->stmt();
        auto typeInfo = [h] { return SQLGetTypeInfo(h, SQL_ALL_TYPES); };
        const std::string all = type_rows(h, typeInfo);
        printf("types %s all %s\n", Sessions::name(*s).c_str(), all.c_str());
        std::string got;
        for (size_t room = kRoomFrom; room <= kRoomTo && got != all; room += kRoomStep) {
            // Only the call runs short of stack; its rows are read with room.
            SQLRETURN rc = SQL_ERROR;
            const size_t size = kRoomTo + 256 * kKb;
            on_small_thread(size, size, [&] { with_exact_room(room, [&] { rc = typeInfo(); }); });
            got = type_rows(h, [rc] { return rc; });
            printf("types %s %zu %s\n", Sessions::name(*s).c_str(), room, got.c_str());
        }
        fflush(stdout);
    }
}

// A stack the host maps itself and runs code on with swapcontext, as a
// Lisp runtime runs its main thread's code or a coroutine library its
// coroutines: 8 MB, with a guard page below it.
constexpr size_t kOwnStack = 8 * 1024 * kKb;

void on_own_stack(const std::function<void()>& fn)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, kOwnStack + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) {
        printf("no stack\n");
        return;
    }
    mprotect(map, page, PROT_NONE);
    static ucontext_t caller, own;
    static const std::function<void()>* job;
    job = &fn;
    getcontext(&own);
    own.uc_stack.ss_sp = static_cast<char*>(map) + page;
    own.uc_stack.ss_size = kOwnStack;
    own.uc_link = &caller;
    makecontext(&own, [] { (*job)(); }, 0);
    swapcontext(&caller, &own);
    munmap(map, kOwnStack + page);
}

// The first connect (which would create the VM) on a stack of the host's
// own, then on the thread's own stack; with the VM running, a connect and a
// statement of a connection made on the thread's own stack, on the host's
// stack and then on the thread's own again.
void vm_on_own_stack()
{
    set_up();
    on_own_stack([] { connect_each("own"); });
    connect_each("after");
    Sessions main;
    main.connect_and_query();
    std::vector<SQLHSTMT> stmts;
    for (auto& s : main.open) stmts.push_back(s->stmt());
    const auto run = [&](const char* step) {
        for (size_t i = 0; i < stmts.size(); i++) {
            const SQLRETURN rc = SQLExecDirect(stmts[i], reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT 6 * 7")),
                                               SQL_NTS);
            printf("%s %s %s\n", step, Sessions::name(*main.open[i]).c_str(),
                   outcome(SQL_SUCCEEDED(rc), "42", zdx_e2e::Diag(SQL_HANDLE_STMT, stmts[i])).c_str());
            SQLFreeStmt(stmts[i], SQL_CLOSE);
        }
        fflush(stdout);
    };
    on_own_stack([&] {
        connect_each("own-again");
        run("own-statement");
    });
    run("after-statement");
}

constexpr zdx_test::FreshScenario kScenarios[] = {
    {"vm_on_own_stack", vm_on_own_stack},
    {"type_info_short_of_stack", type_info_short_of_stack},
    {"vm_on_small_thread", vm_on_small_thread},
    {"vm_on_deep_main", vm_on_deep_main},
    {"small_thread_after_vm", small_thread_after_vm},
    {"main_shallow", [] { main_thread_stack(kShallow); }},
    {"main_near_1mb", [] { main_thread_stack(kNearOneMb); }},
    {"main_past_1mb", [] { main_thread_stack(kInUseAtConnect); }},
    {"host_thread_stack", host_thread_stack}};
[[maybe_unused]] const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

TEST(HostStacks, ThreadsUseTheWholeStackTheyHave)
{
    const std::vector<std::string> targets = zdx_e2e::CheckedTargetNames();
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
            for (const std::string& target : targets) {
                const std::string line = std::string(step) + " " + target + " 42\n";
                EXPECT_NE(r.out.find(line), std::string::npos) << c.scenario << ": " << line << "in\n" << r.out;
            }
        }
    }
}

// A thread short of stack, the one that creates the VM or one that calls
// once it runs, never ends the process: its call fails with a message that
// names the cause, and threads with room go on as usual.
TEST(HostStacks, AThreadShortOfStackIsRefusedAndTheProcessGoesOn)
{
    const std::vector<std::string> targets = zdx_e2e::CheckedTargetNames();
    const struct {
        const char* scenario;
        std::vector<std::pair<const char*, const char*>> steps;   // step, outcome on every target
    } cases[] = {
        {"vm_on_small_thread", {{"small", "stack"}, {"after", "42"}}},
        {"vm_on_deep_main", {{"deep", "stack"}, {"after", "42"}}},
        {"small_thread_after_vm", {{"connect", "42"}, {"small", "stack"}, {"statement", "stack"}, {"after", "42"}}},
        // The VM takes no thread on a stack other than the one the system gave
        // it, whatever its room: the refusal says so and what to do instead.
        {"vm_on_own_stack",
         {{"own", "own-stack"},
          {"after", "42"},
          {"own-again", "own-stack"},
          {"own-statement", "own-stack"},
          {"after-statement", "42"}}},
    };
    for (const auto& c : cases) {
        const zdx_test::ChildResult r = zdx_test::run_fresh(c.scenario);
        EXPECT_TRUE(r.exited && r.status == 0) << c.scenario << " ended with " << r.status << "\n" << r.out << r.err;
        EXPECT_EQ(r.out.find("Error occurred"), std::string::npos) << r.out;
        EXPECT_EQ(zdx_test::without_sanitizer_notes(r.err), "") << c.scenario;
        for (const auto& [step, want] : c.steps) {
            for (const std::string& target : targets) {
                const std::string line = std::string(step) + " " + target + " " + want + "\n";
                EXPECT_NE(r.out.find(line), std::string::npos) << c.scenario << ": " << line << "in\n" << r.out;
            }
        }
    }
}

// A catalog call on a thread with room enough to start but not for the
// database's statements it runs on the way (the type information's tries of
// declarations) fails, naming the stack: it never answers fewer rows as
// though the database had refused the types it could not try.
TEST(HostStacks, TypeInformationShortOfStackFailsWhole)
{
    const std::vector<std::string> targets = zdx_e2e::CheckedTargetNames();
    const zdx_test::ChildResult r = zdx_test::run_fresh("type_info_short_of_stack");
    EXPECT_TRUE(r.exited && r.status == 0) << r.status << "\n" << r.out << r.err;
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const std::string head = std::string("types ") + target + " ";
        std::string all;
        int refused = 0, answered = 0;
        size_t at = 0;
        while ((at = r.out.find(head, at)) != std::string::npos) {
            const size_t end = r.out.find('\n', at);
            const std::string line = r.out.substr(at + head.size(), end - at - head.size());
            at = end;
            const size_t space = line.find(' ');
            const std::string room = line.substr(0, space), got = line.substr(space + 1);
            if (room == "all") {
                all = got;
                continue;
            }
            EXPECT_TRUE(got == all || got == "stack") << room << " bytes free: " << got << ", with room " << all;
            (got == "stack" ? refused : answered)++;
        }
        EXPECT_EQ(all.rfind("rows ", 0), 0u) << all;
        // The rooms tried reach from refused at once to room enough.
        EXPECT_GT(refused, 0);
        EXPECT_EQ(answered, 1);
    }
}

}  // namespace

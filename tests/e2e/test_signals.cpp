// A host that installs its own SIGSEGV handler once the Java VM runs, the
// way test frameworks and crash reporters do around their work, through
// unixODBC on H2 and the PostgreSQL cluster, both builds. The VM relies on
// that signal (null checks, safepoints): while the host's handler stands
// without the JDK's signal-chaining library, calls that would enter Java
// are refused with a message that says what to do, and the process goes
// on; once the host puts the VM's handler back, or with the chaining
// library preloaded, they run as usual. Each case runs in a fresh process.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/session.h"
#include "harness/child.h"
#include "harness/own_stack.h"
#include "harness/pg_info.h"
#include "harness/syscall_filter.h"
#include "harness/wait.h"

namespace {

using zdx_e2e::Session;
using zdx_e2e::Target;

const char kRefusal[] = "replaced the Java VM's SIGSEGV handler";

std::string name(const Session& s) { return std::string(s.pg() ? "Pg" : "H2") + (s.wide() ? "Unicode" : "Ansi"); }

std::string trace_path() { return zdx_e2e::SetupDir() + "/signals.trace"; }

// "42", "refused" when the diagnostics name the handler and the library to
// preload, else the diagnostics.
std::string outcome(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h)
{
    if (SQL_SUCCEEDED(rc)) return "42";
    const std::string diag = zdx_e2e::Diag(type, h);
    const bool named = diag.find(kRefusal) != std::string::npos && diag.find("LD_PRELOAD=") != std::string::npos &&
                       diag.find("/libjsig.so") != std::string::npos;
    return named ? "refused" : "other " + diag;
}

// A crash handler as a test framework installs it: it reports and ends the
// process, and knows nothing of the VM.
void host_handler(int)
{
    const char text[] = "the host's handler ran\n";
    ssize_t ignored = write(1, text, sizeof text - 1);
    (void)ignored;
    _exit(3);
}

// Sessions on every target, each with a statement allocated while the VM's
// handler stands; one line "<step> <target> <outcome>" per target and step.
struct Host {
    std::vector<std::unique_ptr<Session>> open;
    std::vector<SQLHSTMT> stmts;
    struct sigaction vm {};

    // Sessions on every target, or on those of one build.
    explicit Host(const char* build = nullptr)
    {
        for (const Target& t : zdx_e2e::AllTargets()) {
            if (t.db == zdx_e2e::Db::Pg && !zdx_test::pg_cluster().available) continue;
            if (build && t.wide != (std::string(build) == "wide")) continue;
            open.push_back(std::make_unique<Session>(t));
            stmts.push_back(open.back()->stmt());
        }
        run("connect");
    }
    void run(const char* step)
    {
        for (size_t i = 0; i < open.size(); i++) {
            SQLRETURN rc = SQLExecDirect(stmts[i], reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT 6 * 7")),
                                         SQL_NTS);
            const std::string got = outcome(rc, SQL_HANDLE_STMT, stmts[i]);
            SQLFreeStmt(stmts[i], SQL_CLOSE);
            printf("%s %s %s\n", step, name(*open[i]).c_str(), got.c_str());
        }
        fflush(stdout);
    }
    // New connections on every target.
    void connect(const char* step)
    {
        for (const Target& t : zdx_e2e::AllTargets()) {
            if (t.db == zdx_e2e::Db::Pg && !zdx_test::pg_cluster().available) continue;
            Session s(t);
            printf("%s %s %s\n", step, name(s).c_str(),
                   s.ok() ? "42" : outcome(SQL_ERROR, SQL_HANDLE_DBC, s.dbc()).c_str());
        }
        fflush(stdout);
    }
    void install()
    {
        struct sigaction own {};
        own.sa_handler = host_handler;
        sigemptyset(&own.sa_mask);
        sigaction(SIGSEGV, &own, &vm);
    }
    void restore() { sigaction(SIGSEGV, &vm, nullptr); }
};

// The host's handler comes and goes around its work; calls in between.
void host_handler_around_work()
{
    Host h;
    h.install();
    h.run("replaced");
    h.connect("replaced-connect");
    h.run("replaced-again");
    h.restore();
    h.run("restored");
    h.connect("restored-connect");
}

std::atomic<int> g_hostUsr2{0};

void count_usr2(int) { g_hostUsr2.fetch_add(1); }

// The host's own SIGUSR2 handler, installed before the VM starts.
void count_usr2_from_now()
{
    struct sigaction own {};
    own.sa_handler = count_usr2;
    own.sa_flags = SA_RESTART;
    sigemptyset(&own.sa_mask);
    sigaction(SIGUSR2, &own, nullptr);
}

// A host with a SIGUSR2 handler of its own from before the VM starts (a
// runtime that stops its threads with it for its collector): it connects,
// queries on a thread per target, and raises the signal itself on each of
// them and on its main thread while they run, on the targets of the build
// ZDX_SIGNALS_BUILD names ("wide" or "narrow"). One line "sr
// <_JAVA_SR_SIGNUM once connected>", then "queries <target> <outcome>",
// then "handler <calls> of <raised>".
void host_sigusr2_handler()
{
    count_usr2_from_now();
    // One build's targets (each build's library writes a trace of its own),
    // connected on a stack of the host's own when asked, as SBCL's main
    // thread runs its Lisp code.
    std::unique_ptr<Host> connected;
    const auto connect = [&] { connected = std::make_unique<Host>(getenv("ZDX_SIGNALS_BUILD")); };
    if (getenv("ZDX_SIGNALS_OWN_STACK")) zdx_test::on_own_stack(connect);
    else connect();
    Host& h = *connected;
    const char* sr = getenv("_JAVA_SR_SIGNUM");
    printf("sr %s\n", sr ? sr : "unset");
    constexpr int kQueries = 40;
    std::atomic<int> raised{0};
    std::vector<std::string> outcomes(h.open.size(), "42");
    std::vector<std::thread> threads;
    for (size_t i = 0; i < h.open.size(); i++) {
        threads.emplace_back([&, i] {
            for (int q = 0; q < kQueries; q++) {
                raise(SIGUSR2);
                raised++;
                SQLRETURN rc = SQLExecDirect(h.stmts[i], reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT 6 * 7")),
                                             SQL_NTS);
                const std::string got = outcome(rc, SQL_HANDLE_STMT, h.stmts[i]);
                SQLFreeStmt(h.stmts[i], SQL_CLOSE);
                if (got != "42") outcomes[i] = got;
            }
        });
    }
    for (int q = 0; q < kQueries; q++) {
        raise(SIGUSR2);
        raised++;
        std::this_thread::yield();
    }
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < h.open.size(); i++) printf("queries %s %s\n", name(*h.open[i]).c_str(), outcomes[i].c_str());
    printf("handler %d of %d\n", g_hostUsr2.load(), raised.load());
    fflush(stdout);
}

// A host with its own SIGUSR2 handler that waits for SIGRTMIN and SIGRTMAX
// with sigtimedwait, both blocked in all its threads from the start (the
// usual way to take a real-time signal), on the targets of the build
// ZDX_SIGNALS_BUILD names. Once the VM runs, the process sends itself each
// signal and waits for it: "waited <signal> got <what sigtimedwait gave>";
// then "sr <_JAVA_SR_SIGNUM in the environment>" and "handler <calls>" for
// one SIGUSR2 raised.
void host_waits_for_realtime()
{
    count_usr2_from_now();
    sigset_t awaited;
    sigemptyset(&awaited);
    sigaddset(&awaited, SIGRTMIN);
    sigaddset(&awaited, SIGRTMAX);
    pthread_sigmask(SIG_BLOCK, &awaited, nullptr);
    Host h(getenv("ZDX_SIGNALS_BUILD"));
    for (int sig : {SIGRTMIN, SIGRTMAX}) {
        kill(getpid(), sig);
        // Far longer than any delivery takes: a signal the VM took never comes.
        const timespec patience{60, 0};
        printf("waited %d got %d\n", sig, sigtimedwait(&awaited, nullptr, &patience));
    }
    h.run("after");
    const char* sr = getenv("_JAVA_SR_SIGNUM");
    printf("sr %s\n", sr ? sr : "unset");
    raise(SIGUSR2);
    printf("handler %d\n", g_hostUsr2.load());
    fflush(stdout);
}

// A host built as POSIX has threaded programs take signals: every thread
// blocks every signal from the start, and one thread takes the signal
// ZDX_SIGNALS_AWAITED names with sigwait. Once that thread waits, the main
// thread connects on the targets of the build ZDX_SIGNALS_BUILD names (or
// psqlODBC's, "psqlODBC", on the cluster), which creates the VM, sends the
// process the signal three times, each once the one before arrived, and
// queries. Lines "sr <_JAVA_SR_SIGNUM>", "connect|after <target> 42" and
// "got <n> of 3". With ZDX_SIGNALS_FILTER ("kill" or "error"), the process
// runs from the start under a system-call filter that kills it on
// process_vm_readv, or has that call fail with EPERM, as a service's
// hardening does.
void host_sigwaits()
{
    if (const char* filter = getenv("ZDX_SIGNALS_FILTER")) {
        const auto action =
            std::string(filter) == "kill" ? zdx_test::FilterAction::Kill : zdx_test::FilterAction::Error;
        if (!zdx_test::filter_syscall(SYS_process_vm_readv, action)) {
            printf("no filter\n");
            return;
        }
    }
    sigset_t every;
    sigfillset(&every);
    pthread_sigmask(SIG_BLOCK, &every, nullptr);
    const char* awaitedName = getenv("ZDX_SIGNALS_AWAITED");
    const int awaited = std::string(awaitedName) == "SIGUSR2"  ? SIGUSR2
                        : std::string(awaitedName) == "SIGRTMIN" ? SIGRTMIN
                                                                : SIGRTMAX;
    std::atomic<int> got{0};
    std::atomic<uint32_t> waiterTid{0};
    std::thread waiter([&] {
        waiterTid = static_cast<uint32_t>(gettid());
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, awaited);
        for (int i = 0; i < 3; i++) {
            int sig = 0;
            if (sigwait(&set, &sig) == 0 && sig == awaited) got++;
        }
    });
    zdx_test::wait_until([&] { return waiterTid != 0; });
    zdx_test::wait_until_sleeping(waiterTid);
    std::unique_ptr<Host> connected;
    const std::string build = getenv("ZDX_SIGNALS_BUILD");
    if (build == "psqlODBC") {
        SQLHENV env = SQL_NULL_HENV;
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        const std::string text = zdx_e2e::PsqlOdbcConnectString();
        const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                                              SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        printf("connect psqlODBC %s\n", SQL_SUCCEEDED(rc) ? "42" : "failed");
    } else {
        connected = std::make_unique<Host>(build.c_str());
    }
    const char* sr = getenv("_JAVA_SR_SIGNUM");
    printf("sr %s\n", sr ? sr : "unset");
    for (int i = 0; i < 3; i++) {
        const int before = got;
        kill(getpid(), awaited);
        // A signal the VM took never comes: the wait ends at its bound.
        if (!zdx_test::wait_until([&] { return got > before; })) break;
    }
    if (connected) connected->run("after");
    printf("got %d of 3\n", got.load());
    fflush(stdout);
    if (got < 3) _exit(0);   // the waiter waits for ever
    waiter.join();
}

constexpr zdx_test::FreshScenario kScenarios[] = {{"host_handler_around_work", host_handler_around_work},
                                                  {"host_sigusr2_handler", host_sigusr2_handler},
                                                  {"host_waits_for_realtime", host_waits_for_realtime},
                                                  {"host_sigwaits", host_sigwaits}};
[[maybe_unused]] const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

// The chaining library of the JDK the driver loads.
std::string jsig_path()
{
    std::string home = "/usr/lib/jvm/default-java";
    for (const char* var : {"ZDX_JAVA_HOME", "JAVA_HOME"}) {
        if (const char* v = getenv(var); v && *v) {
            home = v;
            break;
        }
    }
    return home + "/lib/libjsig.so";
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lines of the trace that are the driver's own log, not a diagnostic handed
// back to the application, and carry the refusal.
int logged_refusals(const std::string& trace)
{
    int n = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
        if (line.find(kRefusal) != std::string::npos && line.find("[Zandorix]") == std::string::npos) n++;
    return n;
}

TEST(HostSignalHandlers, CallsThatWouldEnterJavaWaitForTheVmsHandler)
{
    const std::vector<std::string> targets = zdx_e2e::CheckedTargetNames();
    zdx_e2e::ProcessSetup();
    const struct {
        const char* what;
        std::vector<std::string> env;
        const char* whileReplaced;   // outcome on every target while the host's handler stands
    } cases[] = {
        {"without the chaining library", {}, "refused"},
        {"with the chaining library preloaded", {"LD_PRELOAD=" + jsig_path()}, "42"},
    };
    for (const auto& c : cases) {
        remove(trace_path().c_str());
        zdx_test::FreshOptions options;
        options.env = c.env;
        options.env.push_back("ZDX_DEBUGFILE=" + trace_path());
        const zdx_test::ChildResult r = zdx_test::run_fresh("host_handler_around_work", options);
        EXPECT_TRUE(r.exited && r.status == 0) << c.what << " ended with " << r.status << "\n" << r.out << r.err;
        EXPECT_EQ(zdx_test::without_sanitizer_notes(r.err), "") << c.what;
        const struct {
            const char* step;
            const char* want;
        } steps[] = {{"connect", "42"},
                     {"replaced", c.whileReplaced},
                     {"replaced-connect", c.whileReplaced},
                     {"replaced-again", c.whileReplaced},
                     {"restored", "42"},
                     {"restored-connect", "42"}};
        for (const auto& s : steps) {
            for (const std::string& target : targets) {
                const std::string line = std::string(s.step) + " " + target + " " + s.want + "\n";
                EXPECT_NE(r.out.find(line), std::string::npos) << c.what << ": " << line << "in\n" << r.out;
            }
        }
        // The trace tells of it once, however many calls were refused.
        EXPECT_EQ(logged_refusals(read_file(trace_path())), std::string(c.whileReplaced) == "refused" ? 1 : 0)
            << c.what;
    }
}

// Runs a scenario in a fresh process on the targets of one build, with the
// trace on and `env`: it ends well, writes nothing on standard error, and
// each of those targets answers 42 at every step.
zdx_test::ChildResult run_on_build(const char* scenario, const std::string& build, std::vector<std::string> env,
                                   std::initializer_list<const char*> steps)
{
    remove(trace_path().c_str());
    zdx_test::FreshOptions options;
    options.env = std::move(env);
    options.env.push_back("ZDX_DEBUGFILE=" + trace_path());
    options.env.push_back("ZDX_SIGNALS_BUILD=" + build);
    const zdx_test::ChildResult r = zdx_test::run_fresh(scenario, options);
    EXPECT_TRUE(r.exited && r.status == 0) << "ended with " << r.status << "\n" << r.out << r.err;
    EXPECT_EQ(zdx_test::without_sanitizer_notes(r.err), "");
    for (const std::string& target : zdx_e2e::CheckedTargetNames()) {
        if ((target.find("Unicode") != std::string::npos) != (build == "wide")) continue;
        for (const char* step : steps)
            EXPECT_NE(r.out.find(std::string(step) + " " + target + " 42\n"), std::string::npos) << r.out;
    }
    return r;
}

// A host's own SIGUSR2 handler stays the host's: the VM suspends its
// threads with a free real-time signal instead, the highest, and says so in
// the trace, unless the host named one itself in _JAVA_SR_SIGNUM. The
// variable the driver set leaves the environment once the VM runs.
TEST(HostSignalHandlers, AHostsOwnSigusr2HandlerKeepsItsSignal)
{
    zdx_e2e::ProcessSetup();
    const struct {
        const char* what;
        std::vector<std::string> env;
        std::string sr;       // _JAVA_SR_SIGNUM once the VM runs
        std::string traced;   // what the trace says of the choice
    } cases[] = {
        {"the variable unset", {}, "unset",
         "the Java VM suspends and resumes its threads with signal " + std::to_string(SIGRTMAX) + " instead"},
        {"the variable set by the host", {"_JAVA_SR_SIGNUM=40"}, "40",
         "with signal 40, which the application names in _JAVA_SR_SIGNUM"},
        {"the connect made on a stack of the host's own", {"ZDX_SIGNALS_OWN_STACK=1"}, "unset",
         "The application's SIGUSR2 is handled: the Java VM suspends and resumes its threads with signal " +
             std::to_string(SIGRTMAX) + " instead"},
    };
    for (const auto& c : cases) {
        for (const std::string build : {"wide", "narrow"}) {
            SCOPED_TRACE(std::string(c.what) + ", the " + build + " build");
            const zdx_test::ChildResult r = run_on_build("host_sigusr2_handler", build, c.env, {"connect", "queries"});
            const size_t at = r.out.find("handler ");
            ASSERT_NE(at, std::string::npos) << r.out;
            int calls = -1, raised = -2;
            ASSERT_EQ(sscanf(r.out.c_str() + at, "handler %d of %d", &calls, &raised), 2);
            EXPECT_EQ(calls, raised);
            EXPECT_NE(r.out.find("sr " + c.sr + "\n"), std::string::npos) << r.out;
            const std::string trace = read_file(trace_path());
            EXPECT_NE(trace.find(c.traced), std::string::npos) << trace;
        }
    }
}

// A real-time signal the host blocks and waits for stays the host's: the VM
// takes neither it nor SIGUSR2, which the host handles, but the highest
// real-time signal no thread blocks, and the trace names the ones passed
// over. Each signal the process sends itself reaches the host's wait.
TEST(HostSignalHandlers, ARealTimeSignalTheHostWaitsForStaysTheHosts)
{
    zdx_e2e::ProcessSetup();
    for (const std::string build : {"wide", "narrow"}) {
        SCOPED_TRACE("the " + build + " build");
        const zdx_test::ChildResult r = run_on_build("host_waits_for_realtime", build, {}, {"connect", "after"});
        for (int sig : {SIGRTMIN, SIGRTMAX}) {
            const std::string line = "waited " + std::to_string(sig) + " got " + std::to_string(sig) + "\n";
            EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
        }
        EXPECT_NE(r.out.find("sr unset\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("handler 1\n"), std::string::npos) << r.out;
        const std::string trace = read_file(trace_path());
        const std::string chosen = std::to_string(SIGRTMAX - 1);
        EXPECT_NE(trace.find("The application's SIGUSR2 is handled: the Java VM suspends and resumes its threads with "
                             "signal " + chosen + " instead (_JAVA_SR_SIGNUM=" + chosen + ")"),
                  std::string::npos)
            << trace;
        EXPECT_NE(trace.find("(passed over: " + std::to_string(SIGRTMAX) + " blocked)"), std::string::npos) << trace;
    }
}

// A host whose threads all block every signal, one of them waiting for
// SIGUSR2, SIGRTMIN or SIGRTMAX with sigwait, gets every one it is sent, as
// with psqlODBC: the VM suspends its threads with a signal no thread waits
// for, and the trace says that none was free for certain. So it does, and
// lives, under a system-call filter that kills the process on
// process_vm_readv or has it fail.
TEST(HostSignalHandlers, AHostThatTakesItsSignalsWithSigwaitGetsThemAll)
{
    zdx_e2e::ProcessSetup();
    std::vector<std::string> builds = {"wide", "narrow"};
    if (zdx_test::pg_cluster().available) builds.push_back("psqlODBC");
    const struct {
        const char* awaited;
        const char* filter;
    } cases[] = {{"SIGUSR2", nullptr}, {"SIGRTMIN", nullptr}, {"SIGRTMAX", nullptr},
                 {"SIGRTMIN", "kill"}, {"SIGRTMIN", "error"}};
    for (const auto& c : cases) {
        for (const std::string& build : builds) {
            SCOPED_TRACE(std::string(c.awaited) + ", " + build + (c.filter ? std::string(", filter ") + c.filter : ""));
            std::vector<std::string> env = {std::string("ZDX_SIGNALS_AWAITED=") + c.awaited};
            if (c.filter) env.push_back(std::string("ZDX_SIGNALS_FILTER=") + c.filter);
            const zdx_test::ChildResult r =
                run_on_build("host_sigwaits", build, env,
                             build == "psqlODBC" ? std::initializer_list<const char*>{}
                                                 : std::initializer_list<const char*>{"connect", "after"});
            EXPECT_NE(r.out.find("got 3 of 3\n"), std::string::npos) << r.out;
            if (build == "psqlODBC") {
                EXPECT_NE(r.out.find("connect psqlODBC 42\n"), std::string::npos) << r.out;
                continue;
            }
            EXPECT_NE(r.out.find("sr unset\n"), std::string::npos) << r.out;
            const std::string trace = read_file(trace_path());
            EXPECT_NE(trace.find("no signal is free for certain"), std::string::npos) << trace;
            EXPECT_EQ(trace.find("could not read"), std::string::npos) << trace;
        }
    }
}

}  // namespace

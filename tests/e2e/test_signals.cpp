// A host that installs its own SIGSEGV handler once the Java VM runs, the
// way test frameworks and crash reporters do around their work, through
// unixODBC on H2 and the PostgreSQL cluster, both builds. The VM relies on
// that signal (null checks, safepoints): while the host's handler stands
// without the JDK's signal-chaining library, calls that would enter Java
// are refused with a message that says what to do, and the process goes
// on; once the host puts the VM's handler back, or with the chaining
// library preloaded, they run as usual. Each case runs in a fresh process.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/child.h"
#include "harness/pg_info.h"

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

    Host()
    {
        for (const Target& t : zdx_e2e::AllTargets()) {
            if (t.db == zdx_e2e::Db::Pg && !zdx_test::pg_cluster().available) continue;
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

constexpr zdx_test::FreshScenario kScenarios[] = {{"host_handler_around_work", host_handler_around_work}};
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

}  // namespace

// The stacks of the host's threads while they call the driver, through
// unixODBC on H2 and the PostgreSQL cluster, both builds. Each case runs in
// a fresh process whose first connect creates the Java VM: the main thread
// of a program such as R's evaluator calls with much of its stack in use
// already, and the VM must not take that thread's stack for smaller than it
// is; threads the host makes with big stacks of their own use them whole.
// A thread with too little stack to enter Java, whether its connect would
// create the VM or the VM runs already, is refused with a message that says
// so, and the process goes on. A call made on a stack the host mapped itself
// runs on a thread of the driver's.
#include <gtest/gtest.h>

#include <alloca.h>
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/session.h"
#include "harness/child.h"
#include "harness/own_stack.h"
#include "harness/pg_info.h"
#include "harness/wait.h"

namespace {

using zdx_e2e::Session;
using zdx_e2e::Target;

SQLCHAR* sqltext(const std::string& text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())); }

// Whether the watcher's query `sql` on q answers "1" (the server shows the
// statement under test running). On a statement taken beforehand: no
// allocation on the way.
bool answers_one(SQLHSTMT q, const std::string& sql)
{
    SQLRETURN rc = SQLExecDirect(q, sqltext(sql), SQL_NTS);
    char n[8] = "";
    SQLLEN ind = 0;
    if (SQL_SUCCEEDED(rc)) rc = SQLFetch(q);
    if (SQL_SUCCEEDED(rc)) rc = SQLGetData(q, 1, SQL_C_CHAR, n, sizeof n, &ind);
    SQLFreeStmt(q, SQL_CLOSE);
    return SQL_SUCCEEDED(rc) && std::string(n) == "1";
}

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
// when the diagnostics name the stack as the cause, else the diagnostics.
std::string outcome(bool ok, const std::string& value, const std::string& diag)
{
    if (ok) return value;
    if (diag.find("of its stack free") != std::string::npos) return "stack";
    return "other " + diag;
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

void on_own_stack(const std::function<void()>& fn)
{
    if (!zdx_test::on_own_stack(fn)) printf("no stack\n");
}

// The threads the driver started to serve calls made on such stacks.
int serving_threads()
{
    int n = 0;
    DIR* tasks = opendir("/proc/self/task");
    while (const dirent* e = tasks ? readdir(tasks) : nullptr) {
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "zdx-stack-call") n++;
    }
    if (tasks) closedir(tasks);
    return n;
}

// Runs fn on a stack of the host's own, or on the thread's.
void on(bool own, const std::function<void()>& fn)
{
    if (own) on_own_stack(fn);
    else fn();
}

// A statement the database runs for minutes, cancelled from another thread
// (itself calling from a stack of its own) once it runs, as the statements
// test does: PostgreSQL's JDBC driver sends one cancel per execution, so
// there the canceller waits until the server shows it running; H2 takes
// any later cancel. "<SQLSTATE of the statement> <the cancel's outcome>".
std::string cancelled_from_another_thread(Session& s)
{
    SQLHSTMT h = s.stmt();
    const std::string tag = "own_stack_" + std::to_string(getpid()) + (s.wide() ? "w" : "a");
    const std::string slow = s.pg() ? "SELECT pg_sleep(300) AS " + tag
                                    : "SELECT COUNT(*) FROM SYSTEM_RANGE(1, 1000000) a, SYSTEM_RANGE(1, 1000000) b";
    std::unique_ptr<Session> watcher;
    if (s.pg()) watcher = std::make_unique<Session>(s.target());
    const std::string running = "SELECT COUNT(*) FROM pg_stat_activity WHERE state = 'active' AND pid <> "
                                "pg_backend_pid() AND query LIKE '%" + tag + "'";
    std::atomic<bool> done{false};
    SQLRETURN rc = SQL_SUCCESS, cancelRc = SQL_ERROR;
    std::thread canceller([&] {
        if (watcher) zdx_test::wait_until([&] { return done || watcher->scalar(running) == "1"; });
        while (!done) {
            on_own_stack([&] { cancelRc = SQLCancel(h); });
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    on_own_stack([&] {
        rc = SQLExecDirect(h, sqltext(slow), SQL_NTS);
        done = true;
    });
    canceller.join();
    return (rc == SQL_ERROR ? zdx_e2e::State(SQL_HANDLE_STMT, h) : "ran") + (SQL_SUCCEEDED(cancelRc) ? " ok" : " failed");
}

// A host that runs its calls on a stack of its own, in a process whose
// first connect (which creates the VM) is one of them: on every target it
// connects, inserts rows through a prepared statement with parameters,
// reads them back (a bound column and SQLGetData in pieces), runs a
// statement that another thread cancels, and disconnects, each step on the
// stack of its own; then calls on one connection switch between that stack
// and the thread's own. One line per target and step; "threads <n>" counts
// the driver's serving threads before and after.
void calls_from_own_stack()
{
    set_up();
    printf("threads before %d\n", serving_threads());
    for (const Target& t : zdx_e2e::AllTargets()) {
        if (t.db == zdx_e2e::Db::Pg && !zdx_test::pg_cluster().available) continue;
        std::unique_ptr<Session> s;
        on_own_stack([&] { s = std::make_unique<Session>(t); });
        const std::string name = Sessions::name(*s);
        printf("connect %s %s\n", name.c_str(), s->ok() ? "42" : s->why().c_str());
        if (!s->ok()) continue;
        const std::string table = s->table("own_stack");
        SQLHSTMT h = nullptr;
        std::string got;
        on_own_stack([&] {
            got = s->create("own_stack", "id INTEGER, txt VARCHAR(40)");
            h = s->stmt();
            SQLINTEGER id = 0;
            char txt[41] = "";
            SQLLEN txtLen = SQL_NTS;
            SQLRETURN rc = SQLPrepare(h, sqltext("INSERT INTO " + table + " VALUES (?, ?)"), SQL_NTS);
            if (SQL_SUCCEEDED(rc)) rc = SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
            if (SQL_SUCCEEDED(rc))
                rc = SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, txt, sizeof txt, &txtLen);
            for (id = 1; id <= 3 && SQL_SUCCEEDED(rc); id++) {
                snprintf(txt, sizeof txt, "row %d of the own stack", static_cast<int>(id));
                rc = SQLExecute(h);
            }
            if (!SQL_SUCCEEDED(rc)) got += zdx_e2e::Diag(SQL_HANDLE_STMT, h);
            SQLFreeStmt(h, SQL_RESET_PARAMS);
        });
        printf("insert %s %s\n", name.c_str(), got.empty() ? "ok" : got.c_str());

        got.clear();
        int pieces = 0;
        on_own_stack([&] {
            SQLINTEGER from = 2, id = 0;
            SQLLEN idInd = 0;
            SQLRETURN rc = SQLPrepare(h, sqltext("SELECT id, txt FROM " + table + " WHERE id >= ? ORDER BY id"), SQL_NTS);
            if (SQL_SUCCEEDED(rc))
                rc = SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &from, 0, nullptr);
            if (SQL_SUCCEEDED(rc)) rc = SQLExecute(h);
            if (SQL_SUCCEEDED(rc)) rc = SQLBindCol(h, 1, SQL_C_SLONG, &id, 0, &idInd);
            while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(h))) {
                got += std::to_string(id) + ":";
                char piece[6];
                SQLLEN ind = 0;
                while (SQL_SUCCEEDED(SQLGetData(h, 2, SQL_C_CHAR, piece, sizeof piece, &ind))) {
                    got += piece;
                    pieces++;
                }
                got += ";";
            }
            if (rc != SQL_NO_DATA) got += zdx_e2e::Diag(SQL_HANDLE_STMT, h);
            SQLFreeStmt(h, SQL_CLOSE);
            SQLFreeStmt(h, SQL_UNBIND);
            SQLFreeStmt(h, SQL_RESET_PARAMS);
        });
        printf("fetch %s %s pieces %d\n", name.c_str(), got.c_str(), pieces);

        // One statement's calls, each on the stack the list names.
        got.clear();
        const auto text = [&](SQLUSMALLINT col, SQLLEN size) {
            char buf[64] = "";
            SQLLEN ind = 0;
            const SQLRETURN rc = SQLGetData(h, col, SQL_C_CHAR, buf, size, &ind);
            got += SQL_SUCCEEDED(rc) ? std::string(buf) + "," : "(" + zdx_e2e::Diag(SQL_HANDLE_STMT, h) + "),";
        };
        const auto call = [&](SQLRETURN rc) {
            if (!SQL_SUCCEEDED(rc)) got += "(" + zdx_e2e::Diag(SQL_HANDLE_STMT, h) + "),";
        };
        on(true, [&] { call(SQLPrepare(h, sqltext("SELECT id, txt FROM " + table + " ORDER BY id"), SQL_NTS)); });
        on(false, [&] { call(SQLExecute(h)); });
        on(true, [&] { call(SQLFetch(h)); });
        on(false, [&] { text(1, 64); });
        on(true, [&] { text(2, 7); });
        on(false, [&] { text(2, 64); });
        on(false, [&] { call(SQLFetch(h)); });
        on(true, [&] { text(1, 64); });
        on(true, [&] { call(SQLFreeStmt(h, SQL_CLOSE)); });
        // A failure on one stack reads the same on the other.
        std::string own, thread;
        on(true, [&] { SQLExecDirect(h, sqltext("SELECT nothing FROM zdx_no_such_table"), SQL_NTS); });
        on(false, [&] { thread = zdx_e2e::Diag(SQL_HANDLE_STMT, h); });
        on(true, [&] { own = zdx_e2e::Diag(SQL_HANDLE_STMT, h); });
        got += own == thread && !own.empty() ? "same" : "own (" + own + ") thread (" + thread + ")";
        printf("switch %s %s\n", name.c_str(), got.c_str());

        printf("cancel %s %s\n", name.c_str(), cancelled_from_another_thread(*s).c_str());

        // The statements go with the connection: the session frees only the
        // connection and the environment afterwards, as an application must.
        SQLRETURN rc = SQL_ERROR;
        on_own_stack([&] { rc = s->disconnect(); });
        printf("disconnect %s %s\n", name.c_str(), SQL_SUCCEEDED(rc) ? "ok" : zdx_e2e::Diag(SQL_HANDLE_DBC, s->dbc()).c_str());
        on_own_stack([&] { s.reset(); });
    }
    printf("threads after %d\n", serving_threads());
    fflush(stdout);
}

// A host that calls only on its threads' own stacks gets no serving thread;
// one that calls on a stack of its own gets one for each such thread, which
// ends with it. One line "threads <step> <n>".
void serving_thread_only_when_needed()
{
    set_up();
    connect_each("thread");
    printf("threads own-only %d\n", serving_threads());
    on_own_stack([] { connect_each("own"); });
    printf("threads own-stack %d\n", serving_threads());
    std::thread([] {
        on_own_stack([] { connect_each("other"); });
        printf("threads other-thread %d\n", serving_threads());
    }).join();
    printf("threads other-ended %d\n", serving_threads());
    fflush(stdout);
}

// ---- the host's signal handlers, forks and careless frees --------------------

// One of the four targets, or psqlODBC on the cluster.
struct Peer {
    std::string name;
    std::function<std::string()> text;   // a connection string (a new H2 database each time)
    bool pg;
    bool ours;
};

std::vector<Peer> peers()
{
    std::vector<Peer> out;
    for (const Target& t : zdx_e2e::AllTargets()) {
        if (t.db == zdx_e2e::Db::Pg && !zdx_test::pg_cluster().available) continue;
        const std::string name = std::string(t.db == zdx_e2e::Db::Pg ? "Pg" : "H2") + (t.wide ? "Unicode" : "Ansi");
        out.push_back({name,
                       [t] {
                           static int databases = 0;
                           return zdx_e2e::ConnectString(t, "peer" + std::to_string(++databases));
                       },
                       t.db == zdx_e2e::Db::Pg, true});
    }
    if (zdx_test::pg_cluster().available)
        out.push_back({"psqlODBC", [] { return zdx_e2e::PsqlOdbcConnectString(); }, true, false});
    return out;
}

// A connection of a peer on an environment of its own.
struct Link {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLRETURN rc = SQL_ERROR;

    explicit Link(const Peer& p) : Link(p.text()) {}
    explicit Link(const std::string& text)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        rc = SQLDriverConnect(dbc, nullptr, sqltext(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    }
    ~Link()
    {
        if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    bool ok() const { return SQL_SUCCEEDED(rc); }
    SQLHSTMT stmt()
    {
        SQLHSTMT h = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
        return h;
    }
};

// "42" from SELECT 6 * 7 on the statement, else its first SQLSTATE. Uses
// nothing but ODBC calls and a buffer on the stack, so a signal handler may
// run it.
void answer(SQLHSTMT h, char (&out)[8])
{
    SQLRETURN rc = SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT 6 * 7")), SQL_NTS);
    if (SQL_SUCCEEDED(rc)) rc = SQLFetch(h);
    SQLLEN ind = 0;
    if (SQL_SUCCEEDED(rc)) rc = SQLGetData(h, 1, SQL_C_CHAR, out, sizeof out, &ind);
    if (!SQL_SUCCEEDED(rc)) {
        SQLCHAR state[6] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLGetDiagRec(SQL_HANDLE_STMT, h, 1, state, &native, nullptr, 0, &len);
        memcpy(out, state, sizeof state);
    }
    SQLFreeStmt(h, SQL_CLOSE);
}

std::string answer(SQLHSTMT h)
{
    char out[8] = "";
    answer(h, out);
    return out;
}

// What the host's handler of SIGUSR1 does while its main thread waits in a
// call: the first time, a statement on a second connection (when given);
// every time, SQLCancel of the running statement, the way a timer bounds a
// query.
struct HandlerJob {
    SQLHSTMT running = SQL_NULL_HSTMT;
    SQLHSTMT other = SQL_NULL_HSTMT;
    std::atomic<int> runs{0};
    char otherGot[8] = "-";
    std::atomic<bool> cancelled{false};
};
HandlerJob g_handler;

void on_sigusr1(int)
{
    const int saved = errno;
    if (g_handler.runs.fetch_add(1) == 0 && g_handler.other) answer(g_handler.other, g_handler.otherGot);
    if (SQL_SUCCEEDED(SQLCancel(g_handler.running))) g_handler.cancelled = true;
    errno = saved;
}

// A host whose main thread runs a statement that lasts for minutes from a
// stack of its own, and whose SIGUSR1 handler cancels it (after a statement
// on a second connection, or alone), on every peer: another thread sends
// the signal to the main thread once the statement runs (once the server
// shows it, on PostgreSQL; once the main thread waits, on H2, which takes a
// cancel at any time) and again until the call returns. One line
// "handler <peer> <what> <SQLSTATE of the statement> <the second
// connection's answer> <cancel ok|failed>" per peer and handler.
void handler_during_own_stack_call()
{
    set_up();
    zdx_test::start_watchdog();
    struct sigaction act {};
    act.sa_handler = on_sigusr1;
    sigemptyset(&act.sa_mask);
    sigaction(SIGUSR1, &act, nullptr);
    const uint32_t mainTid = static_cast<uint32_t>(gettid());
    const pthread_t mainThread = pthread_self();
    for (const Peer& p : peers()) {
        for (const bool second : {false, true}) {
            Link first(p), other(p);
            std::unique_ptr<Link> watcher;
            if (p.pg) watcher = std::make_unique<Link>(p);
            if (!first.ok() || !other.ok() || (watcher && !watcher->ok())) {
                printf("handler %s connect failed\n", p.name.c_str());
                continue;
            }
            const std::string tag = "handler_" + std::to_string(getpid()) + "_" + p.name + (second ? "_2" : "_1");
            const std::string slow = p.pg ? "SELECT pg_sleep(300) AS " + tag
                                          : "SELECT COUNT(*) FROM SYSTEM_RANGE(1, 1000000) a, SYSTEM_RANGE(1, 1000000) b";
            const std::string running = "SELECT COUNT(*) FROM pg_stat_activity WHERE state = 'active' AND pid <> "
                                        "pg_backend_pid() AND query LIKE '%" + tag + "'";
            SQLHSTMT h = first.stmt();
            SQLHSTMT seen = watcher ? watcher->stmt() : SQL_NULL_HSTMT;
            g_handler.running = h;
            g_handler.other = second ? other.stmt() : SQL_NULL_HSTMT;
            g_handler.runs = 0;
            g_handler.cancelled = false;
            memcpy(g_handler.otherGot, "-", 2);
            std::atomic<bool> done{false};
            std::thread sender([&] {
                if (seen) {
                    zdx_test::wait_until([&] {
                        if (done) return true;
                        return answers_one(seen, running);
                    });
                } else {
                    zdx_test::wait_until_sleeping(mainTid);
                }
                while (!done) {
                    pthread_kill(mainThread, SIGUSR1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
            });
            SQLRETURN rc = SQL_SUCCESS;
            on_own_stack([&] {
                rc = SQLExecDirect(h, sqltext(slow), SQL_NTS);
                done = true;
            });
            sender.join();
            const std::string state = rc == SQL_ERROR ? zdx_e2e::State(SQL_HANDLE_STMT, h) : "ran";
            printf("handler %s %s %s %s %s\n", p.name.c_str(), second ? "statement-and-cancel" : "cancel",
                   state.c_str(), g_handler.otherGot, g_handler.cancelled ? "ok" : "failed");
            fflush(stdout);
        }
    }
}

// A host that forks a child once its connections are open (a prefork
// server, a daemon, a shell-out whose exec failed), after a call from a
// stack of its own or not; the child, after a call of its own on each
// inherited connection or none, ends with exit() as programs do (its
// libraries' and threads' ends run). The parent waits for it and goes on
// with every connection. Lines "child <peer> <outcome>" from the child,
// then "child exited <status>" or "child hung", then "after <peer> <42>".
void fork_then_exit()
{
    set_up();
    zdx_test::start_watchdog();
    const bool ownStack = getenv("ZDX_FORK_OWN_STACK") != nullptr;
    const bool childCalls = getenv("ZDX_FORK_CHILD_CALLS") != nullptr;
    std::vector<Peer> all = peers();
    std::vector<std::unique_ptr<Link>> links;
    for (const Peer& p : all) {
        links.push_back(std::make_unique<Link>(p));
        printf("connect %s %s\n", p.name.c_str(), links.back()->ok() ? "ok" : "failed");
    }
    const auto query = [&](const char* step) {
        for (size_t i = 0; i < all.size(); i++) {
            SQLHSTMT h = links[i]->stmt();
            printf("%s %s %s\n", step, all[i].name.c_str(), answer(h).c_str());
            SQLFreeHandle(SQL_HANDLE_STMT, h);
        }
    };
    if (ownStack) on_own_stack([&] { query("before"); });
    else query("before");
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (childCalls) {
            for (size_t i = 0; i < all.size(); i++) {
                if (!all[i].ours) continue;
                SQLHSTMT h = SQL_NULL_HSTMT;
                SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, links[i]->dbc, &h);
                std::string diag = SQL_SUCCEEDED(rc) ? "" : zdx_e2e::Diag(SQL_HANDLE_DBC, links[i]->dbc);
                if (SQL_SUCCEEDED(rc)) rc = SQLExecDirect(h, sqltext("SELECT 6 * 7"), SQL_NTS);
                if (diag.empty() && !SQL_SUCCEEDED(rc)) diag = zdx_e2e::Diag(SQL_HANDLE_STMT, h);
                // Refused, naming the ways out: a Python user's too.
                const bool refused = diag.find("made by fork") != std::string::npos &&
                                     diag.find("with Python's multiprocessing, the start method 'spawn' or "
                                               "'forkserver'") != std::string::npos;
                printf("child %s %s\n", all[i].name.c_str(), SQL_SUCCEEDED(rc) ? "ran" : refused ? "refused" : diag.c_str());
            }
        }
        fflush(stdout);
        exit(0);
    }
    zdx_test::print_child_end(child);
    query("after");
    fflush(stdout);
}

// What a call in a forked child gave: "42", "forked" when its diagnostics
// say that a thread of the parent was using what it needs, "vm" when they say
// that the process has none of the VM's threads, else the diagnostics.
std::string child_outcome(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const std::string& value = "42")
{
    if (SQL_SUCCEEDED(rc)) return value;
    const std::string diag = zdx_e2e::Diag(type, h);
    if (diag.find("HY000") == 0 && diag.find("while a thread of the parent process was using") != std::string::npos)
        return "forked";
    if (diag.find("HY000") == 0 && diag.find("made by fork from one that runs the Java VM") != std::string::npos)
        return "vm";
    return diag.empty() ? "rc " + std::to_string(rc) : diag;
}

// A host that forks while a thread of its own is inside a call that lasts
// for minutes on a connection of each peer (pg_sleep on PostgreSQL, a cross
// join on H2), made from a stack of the thread's own or not. The child calls
// (from a stack of its own or not) on that connection (a statement of it, a new
// statement, a cancel of the running one, the diagnostics of each) and on
// an idle connection, then ends with exit(); the parent waits for it, then
// cancels its calls and goes on with both connections. psqlODBC, whose
// calls run in whichever process makes them, is called in the child on the
// idle connection only: on the busy one it would wait for the parent's
// call. Lines "child <peer> <call> <outcome>" (child_outcome), "child
// exited <status>" or "child hung", and "parent <peer> <state of the long
// call> <answer on that connection> <answer on the idle one>".
void fork_during_a_call()
{
    set_up();
    zdx_test::start_watchdog();
    struct Busy {
        Peer peer;
        std::unique_ptr<Link> busy, idle, watcher;
        SQLHSTMT running = SQL_NULL_HSTMT, other = SQL_NULL_HSTMT, idleStmt = SQL_NULL_HSTMT;
        std::string sql, seen, state = "ran";
        std::atomic<bool> done{false};
        std::thread caller;
    };
    std::vector<std::unique_ptr<Busy>> all;
    for (const Peer& p : peers()) {
        auto b = std::make_unique<Busy>();
        b->peer = p;
        // The watcher sees the same H2 database as the busy connection.
        const std::string text = p.text();
        b->busy = std::make_unique<Link>(text);
        b->watcher = std::make_unique<Link>(text);
        b->idle = std::make_unique<Link>(p);
        if (!b->busy->ok() || !b->watcher->ok() || !b->idle->ok()) {
            printf("connect %s failed\n", p.name.c_str());
            continue;
        }
        const std::string tag = "forked_" + std::to_string(getpid()) + "_" + p.name;
        b->sql = p.pg ? "SELECT pg_sleep(300) AS " + tag
                      : "SELECT COUNT(*) AS " + tag + " FROM SYSTEM_RANGE(1, 1000000) a, SYSTEM_RANGE(1, 1000000) b";
        b->seen = p.pg ? "SELECT COUNT(*) FROM pg_stat_activity WHERE state = 'active' AND pid <> pg_backend_pid() "
                         "AND query LIKE '%" + tag + "'"
                       : "SELECT COUNT(*) FROM INFORMATION_SCHEMA.SESSIONS WHERE SESSION_ID <> SESSION_ID() "
                         "AND EXECUTING_STATEMENT LIKE '%" + tag + "%'";
        b->running = b->busy->stmt();
        b->other = b->busy->stmt();
        b->idleStmt = b->idle->stmt();
        all.push_back(std::move(b));
    }
    const bool ownStack = getenv("ZDX_FORK_OWN_STACK") != nullptr;
    for (auto& b : all) {
        Busy* one = b.get();
        b->caller = std::thread([one, ownStack] {
            on(ownStack, [one] {
                if (SQLExecDirect(one->running, sqltext(one->sql), SQL_NTS) == SQL_ERROR)
                    one->state = zdx_e2e::State(SQL_HANDLE_STMT, one->running);
            });
            one->done = true;
        });
    }
    // Each long call runs in its database, so inside its driver's call.
    for (auto& b : all) {
        SQLHSTMT q = b->watcher->stmt();
        const bool running = zdx_test::wait_until([&] {
            return answers_one(q, b->seen);
        });
        printf("running %s %s\n", b->peer.name.c_str(), running ? "yes" : "no");
    }
    fflush(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        on(ownStack, [&] {
        for (auto& b : all) {
            const char* name = b->peer.name.c_str();
            const auto line = [name](const char* call, const std::string& outcome) {
                printf("child %s %s %s\n", name, call, outcome.c_str());
                fflush(stdout);
            };
            if (b->peer.ours) {
                SQLRETURN rc = SQLExecDirect(b->other, sqltext("SELECT 6 * 7"), SQL_NTS);
                line("statement", child_outcome(rc, SQL_HANDLE_STMT, b->other));
                rc = SQLExecDirect(b->running, sqltext("SELECT 6 * 7"), SQL_NTS);
                line("running-statement", child_outcome(rc, SQL_HANDLE_STMT, b->running));
                SQLHSTMT fresh = SQL_NULL_HSTMT;
                rc = SQLAllocHandle(SQL_HANDLE_STMT, b->busy->dbc, &fresh);
                line("new-statement", child_outcome(rc, SQL_HANDLE_DBC, b->busy->dbc, "allocated"));
                rc = SQLCancel(b->running);
                line("cancel", child_outcome(rc, SQL_HANDLE_STMT, b->running, "cancelled"));
            }
            const SQLRETURN rc = SQLExecDirect(b->idleStmt, sqltext("SELECT 6 * 7"), SQL_NTS);
            line("idle", child_outcome(rc, SQL_HANDLE_STMT, b->idleStmt));
            SQLFreeStmt(b->idleStmt, SQL_CLOSE);
        }
        });
        exit(0);
    }
    zdx_test::print_child_end(child);
    for (auto& b : all) {
        // The parent's call is its own still: a cancel ends it.
        while (!b->done) {
            SQLCancel(b->running);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        b->caller.join();
        printf("parent %s %s %s %s\n", b->peer.name.c_str(), b->state.c_str(), answer(b->other).c_str(),
               answer(b->idleStmt).c_str());
    }
    fflush(stdout);
}

// Handles freed in orders an application may get wrong around a
// disconnect, each call on the stack its step names, with a statement left
// for the disconnect to free: the environment before its connection
// (refused), a second disconnect, the connection before its disconnect
// (refused). A statement handle freed after the disconnect is left out:
// the disconnect freed it, and the Driver Manager reads its freed memory
// whatever the driver (ODBC leaves that use undefined). One line
// "careless <peer> <order> <return codes>" per peer and order.
void careless_frees()
{
    set_up();
    zdx_test::start_watchdog();
    enum Step { Disconnect, FreeDbc, FreeEnv };
    const struct {
        const char* name;
        std::vector<std::pair<Step, bool>> steps;   // step, on a stack of the host's own
    } orders[] = {
        {"env-first", {{Disconnect, true}, {FreeEnv, false}, {FreeDbc, true}, {FreeEnv, false}}},
        {"disconnect-twice", {{Disconnect, false}, {Disconnect, true}, {FreeDbc, false}, {FreeEnv, true}}},
        {"free-before-disconnect", {{FreeDbc, true}, {Disconnect, false}, {FreeDbc, true}, {FreeEnv, true}}},
        {"each-on-the-other", {{Disconnect, true}, {FreeDbc, false}, {FreeEnv, true}}},
    };
    for (const Peer& p : peers()) {
        for (const auto& order : orders) {
            SQLHENV env = SQL_NULL_HENV;
            SQLHDBC dbc = SQL_NULL_HDBC;
            SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
            SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
            std::string codes;
            on_own_stack([&] {
                const SQLRETURN rc =
                    SQLDriverConnect(dbc, nullptr, sqltext(p.text()), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
                SQLHSTMT h = SQL_NULL_HSTMT;
                SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
                codes = SQL_SUCCEEDED(rc) ? answer(h) + " " : "connect failed ";
            });
            for (size_t i = 0; i < order.steps.size(); i++) {
                const auto [step, own] = order.steps[i];
                SQLRETURN r = SQL_ERROR;
                on(own, [&] {
                    r = step == Disconnect ? SQLDisconnect(dbc)
                        : step == FreeDbc  ? SQLFreeHandle(SQL_HANDLE_DBC, dbc)
                                           : SQLFreeHandle(SQL_HANDLE_ENV, env);
                });
                codes += (i ? "," : "") + std::to_string(r);
            }
            printf("careless %s %s %s\n", p.name.c_str(), order.name, codes.c_str());
            fflush(stdout);
        }
    }
}

constexpr zdx_test::FreshScenario kScenarios[] = {
    {"calls_from_own_stack", calls_from_own_stack},
    {"serving_thread_only_when_needed", serving_thread_only_when_needed},
    {"handler_during_own_stack_call", handler_during_own_stack_call},
    {"fork_then_exit", fork_then_exit},
    {"fork_during_a_call", fork_during_a_call},
    {"careless_frees", careless_frees},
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

// A host that calls from a stack it made itself has its calls run on a
// thread of the driver's, which waits for nothing but the call: they answer
// as on the thread's own stack, with the same diagnostics and buffers, a
// cancel from another thread reaches them, and one connection's calls may
// switch between the two stacks. The serving thread is started only for a
// thread that calls so, and ends with it.
TEST(HostStacks, CallsFromAStackOfTheHostsOwnRunOnADriverThread)
{
    const std::vector<std::string> targets = zdx_e2e::CheckedTargetNames();
    const zdx_test::ChildResult r = zdx_test::run_fresh("calls_from_own_stack");
    ASSERT_TRUE(r.exited && r.status == 0) << r.status << "\n" << r.out << r.err;
    EXPECT_EQ(zdx_test::without_sanitizer_notes(r.err), "");
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        for (const std::string line :
             {"connect " + target + " 42", "insert " + target + " ok",
              "fetch " + target + " 2:row 2 of the own stack;3:row 3 of the own stack; pieces 10",
              "switch " + target + " 1,row 1 ,of the own stack,2,same", "cancel " + target + " HY008 ok",
              "disconnect " + target + " ok"}) {
            EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\nin\n" << r.out;
        }
    }
    EXPECT_NE(r.out.find("threads before 0\n"), std::string::npos) << r.out;
    // One serving thread in each build's library (both are loaded here) for
    // the main thread; the cancelling threads' ended with them.
    EXPECT_NE(r.out.find("threads after 2\n"), std::string::npos) << r.out;

    const zdx_test::ChildResult lazily = zdx_test::run_fresh("serving_thread_only_when_needed");
    ASSERT_TRUE(lazily.exited && lazily.status == 0) << lazily.status << "\n" << lazily.out << lazily.err;
    for (const std::string& target : targets)
        for (const char* step : {"thread", "own", "other"})
            EXPECT_NE(lazily.out.find(std::string(step) + " " + target + " 42\n"), std::string::npos) << lazily.out;
    for (const char* line : {"threads own-only 0", "threads own-stack 2", "threads other-thread 4", "threads other-ended 2"})
        EXPECT_NE(lazily.out.find(std::string(line) + "\n"), std::string::npos) << line << "\nin\n" << lazily.out;
}

// Every peer's name as the scenarios of this file print it: the checked
// targets, and psqlODBC beside them when the cluster runs.
std::vector<std::string> peer_names()
{
    std::vector<std::string> names = zdx_e2e::CheckedTargetNames();
    if (zdx_test::pg_cluster().available) names.push_back("psqlODBC");
    return names;
}

// A signal handler that calls while its thread waits in a call made from a
// stack of the host's own (a timer's SQLCancel, a statement on a second
// connection) is served too, and the call it cancels ends as cancelled, as
// with psqlODBC, which runs every call on the caller's stack.
TEST(HostStacks, ASignalHandlersCallsAreServedWhileItsThreadWaitsInACall)
{
    const zdx_test::ChildResult r = zdx_test::run_fresh("handler_during_own_stack_call");
    ASSERT_TRUE(r.exited && r.status == 0) << r.status << "\n" << r.out << r.err;
    for (const std::string& peer : peer_names()) {
        SCOPED_TRACE(peer);
        for (const std::string what : {"cancel", "statement-and-cancel"}) {
            const std::string head = "handler " + peer + " " + what + " ";
            const size_t at = r.out.find(head);
            ASSERT_NE(at, std::string::npos) << head << "\nin\n" << r.out;
            const std::string line = r.out.substr(at + head.size(), r.out.find('\n', at) - at - head.size());
            const std::string state = line.substr(0, 5);
            EXPECT_TRUE(state == "HY008" || state == "57014") << line;
            if (peer != "psqlODBC") {
                EXPECT_EQ(state, "HY008") << line;
            }
            EXPECT_EQ(line.substr(6), what == "cancel" ? "- ok" : "42 ok");
        }
    }
}

// A child made by fork that ends with exit(), after a call from a stack of
// the host's own or not, after calls of its own on the inherited
// connections or none, leaves the parent's connections alone: it ends, and
// the parent's later calls are served on every one, as with psqlODBC. The
// child's own calls into the Java VM it inherited without its threads are
// refused, saying why and what to do (Python's multiprocessing included).
TEST(HostStacks, AForkedChildsExitLeavesTheParentsConnectionsAlone)
{
    const struct {
        const char* what;
        std::vector<std::string> env;
    } cases[] = {
        {"no call in the child", {}},
        {"a call from a stack of the host's own before the fork", {"ZDX_FORK_OWN_STACK=1"}},
        {"the child's own calls", {"ZDX_FORK_CHILD_CALLS=1"}},
        {"both", {"ZDX_FORK_OWN_STACK=1", "ZDX_FORK_CHILD_CALLS=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zdx_test::FreshOptions options;
        options.env = c.env;
        const zdx_test::ChildResult r = zdx_test::run_fresh("fork_then_exit", options);
        ASSERT_TRUE(r.exited && r.status == 0) << r.status << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("child exited 0\n"), std::string::npos) << r.out;
        for (const std::string& peer : peer_names()) {
            EXPECT_NE(r.out.find("before " + peer + " 42\n"), std::string::npos) << peer << "\n" << r.out;
            EXPECT_NE(r.out.find("after " + peer + " 42\n"), std::string::npos) << peer << "\n" << r.out;
            if (!c.env.empty() && c.env.back() == "ZDX_FORK_CHILD_CALLS=1" && peer != "psqlODBC") {
                EXPECT_NE(r.out.find("child " + peer + " refused\n"), std::string::npos) << peer << "\n" << r.out;
            }
        }
    }
}

// A child made by fork while a thread of the parent is inside a long call
// on a connection answers at once on that connection, whatever the call
// (a statement of it, a new statement, a cancel of the running one): a
// thread of the parent was using it, which the child does not have. On an
// idle connection its call is refused as every call into the Java VM in
// such a child. It exits, and the parent's call ends as the parent's cancel
// makes it end; both connections serve the parent's later calls, as with
// psqlODBC (whose call on the busy connection would wait in the child for
// the parent's call for ever, and is not made).
TEST(HostStacks, AForkedChildsCallsOnAConnectionInUseInTheParentAnswerAtOnce)
{
    for (const bool ownStack : {false, true}) {
        SCOPED_TRACE(ownStack ? "from stacks of the host's own" : "from the threads' stacks");
        zdx_test::FreshOptions options;
        if (ownStack) options.env = {"ZDX_FORK_OWN_STACK=1"};
        const zdx_test::ChildResult r = zdx_test::run_fresh("fork_during_a_call", options);
        ASSERT_TRUE(r.exited && r.status == 0) << r.status << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("child exited 0\n"), std::string::npos) << r.out;
        for (const std::string& peer : peer_names()) {
            SCOPED_TRACE(peer);
            const bool ours = peer != "psqlODBC";
            std::vector<std::string> lines = {"running " + peer + " yes"};
            if (ours) {
                for (const char* call : {"statement", "running-statement", "new-statement", "cancel"})
                    lines.push_back("child " + peer + " " + call + " forked");
            }
            lines.push_back("child " + peer + " idle " + (ours ? "vm" : "42"));
            lines.push_back("parent " + peer + " " + (ours ? "HY008" : "57014") + " 42 42");
            for (const std::string& line : lines) EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\nin\n" << r.out;
        }
    }
}

// Handles freed in the wrong order around a disconnect, on either stack,
// answer as with psqlODBC: the Driver Manager refuses what comes too early,
// and the process goes on.
TEST(HostStacks, HandlesFreedInAnyOrderAroundADisconnectAnswerAsPsqlOdbc)
{
    const zdx_test::ChildResult r = zdx_test::run_fresh("careless_frees");
    ASSERT_TRUE(r.exited && r.status == 0) << r.status << "\n" << r.out << r.err;
    const struct {
        const char* order;
        const char* codes;   // 42 from the statement, then each step's return code
    } orders[] = {
        {"env-first", "42 0,-1,0,0"},
        {"disconnect-twice", "42 0,-1,0,0"},
        {"free-before-disconnect", "42 -1,0,0,0"},
        {"each-on-the-other", "42 0,0,0"},
    };
    for (const std::string& peer : peer_names())
        for (const auto& o : orders)
            EXPECT_NE(r.out.find("careless " + peer + " " + o.order + " " + o.codes + "\n"), std::string::npos)
                << peer << " " << o.order << "\n" << r.out;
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

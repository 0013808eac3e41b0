// A small transaction manager of our own drives each driver library through
// its exported XA switch against the PostgreSQL cluster: branches committed
// in one or two phases, rolled back and recovered, one resource manager per
// thread, refusals, the XA trace, and a branch prepared by a process that is
// then killed, found and finished by another.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "harness/child.h"
#include "harness/own_stack.h"
#include "harness/wait.h"
#include "xa_env.h"

using namespace zdx_xa;

namespace {

const char kDb[] = "zdx_xa_tm";

bool has(const std::vector<XID>& list, const XID& x)
{
    return std::any_of(list.begin(), list.end(), [&](const XID& y) { return memcmp(&x, &y, sizeof x) == 0; });
}

std::string tag() { return std::to_string(getpid()); }

// ---- scenarios run in a process of their own ----------------------------------

// Two branches prepared, then the process waits to be killed.
void prepare_then_wait()
{
    xa_setup(kDb);
    const Lib& lib = driver(false);
    Tm tm(lib.xa_switch(), xa_setup().open_string(false), 3);
    const char* t = getenv("ZDX_XA_TAG");
    XID x[2] = {make_xid(1, std::string("crash-commit-") + t, "b"), make_xid(1, std::string("crash-back-") + t, "b")};
    if (tm.open() != XA_OK) return;
    SQLHDBC dbc = lib.xa_connection();
    for (int i = 0; i < 2; ++i) {
        if (tm.start(x[i]) != XA_OK) return;
        const std::string insert = "INSERT INTO xa_rows VALUES ('crash-" + std::string(t) + "', " + std::to_string(i + 1) + ")";
        if (!lib.sql(dbc, insert).empty()) return;
        if (tm.end(x[i]) != XA_OK || tm.prepare(x[i]) != XA_OK) return;
    }
    printf("prepared\n");
    fflush(stdout);
    for (;;) pause();
}

// Switch calls with the XA trace on; the process then ends normally.
void traced_calls()
{
    xa_setup(kDb);
    const Lib& lib = driver(false);
    xa_switch_t* sw = lib.xa_switch();
    Tm tm(sw, xa_setup().open_string(false), 7);
    XID x = make_xid(1, "traced-" + tag(), "b");
    tm.open();
    lib.xa_connection();
    tm.start(x);
    tm.end(x);
    tm.rollback(x);
    int handle = 5, rv = 0;
    sw->xa_complete_entry(&handle, &rv, 7, TMNOFLAGS);
    tm.close();
    char noDsn[] = "UID=someone;PWD=hidden";
    sw->xa_open_entry(noDsn, 7, TMNOFLAGS);
}

// What a statement in a forked child gave: "forked" when its diagnostics say
// that a thread of the parent was using what it needs, else what it gave.
std::string child_outcome(const std::string& got)
{
    const size_t at = got.find("ERROR HY000 ");
    return (at == 0 || got.rfind("ERROR allocating a statement: ERROR HY000 ", 0) == 0) &&
                   got.find("while a thread of the parent process was using") != std::string::npos
               ? "forked"
               : got;
}

// A transaction manager that forks while a thread of its own runs a
// statement for minutes on the XA connection of its resource manager (on
// that connection's worker thread), its main thread's resource manager idle
// in a branch. The child runs a statement on each connection, asks for a
// statement on the busy one and ends the idle branch, then exits; the parent
// cancels its statement, and both resource managers go on. Lines "child
// <call> <outcome>", "child exited <status>" or "child hung", "parent
// <call> <outcome>".
void fork_during_xa_call()
{
    zdx_test::start_watchdog();
    xa_setup(kDb);
    setenv("ZDX_DTC_LIB", ZDX_DTC_SIM_LIB, 1);
    const bool wide = getenv("ZDX_XA_WIDE") != nullptr;
    const Lib& lib = driver(wide);
    xa_switch_t* sw = lib.xa_switch();
    const std::string id = "fork-" + tag() + (wide ? "w" : "a");
    const std::string open = xa_setup().open_string(wide);
    const auto out = [](const char* who, const char* call, const std::string& outcome) {
        printf("%s %s %s\n", who, call, outcome.c_str());
        fflush(stdout);
    };

    Tm idle(sw, open, 71);
    XID idleBranch = make_xid(1, "idle-" + id, "b");
    out("parent", "open", std::to_string(idle.open()));
    out("parent", "start", std::to_string(idle.start(idleBranch)));
    SQLHDBC idleConn = lib.xa_connection();
    SQLHSTMT idleStmt = nullptr;
    lib.fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>("SQLAllocHandle")(SQL_HANDLE_STMT, idleConn, &idleStmt);

    // A second statement of the busy connection is made before its long one.
    std::atomic<SQLHDBC> busyConn{nullptr};
    std::atomic<bool> go{false}, done{false}, finish{false};
    std::atomic<SQLHSTMT> running{nullptr};
    std::string longResult;
    std::thread sleeper([&] {
        Tm t(sw, open, 72);
        XID x = make_xid(1, "busy-" + id, "b");
        if (t.open() != XA_OK || t.start(x) != XA_OK) return;
        busyConn = lib.xa_connection();
        zdx_test::wait_until([&] { return go.load(); });
        longResult = lib.sql(busyConn, "SELECT pg_sleep(300) /* " + id + " */", &running);
        done = true;
        zdx_test::wait_until([&] { return finish.load(); });
        out("parent", "busy-end", std::to_string(t.end(x)));
        out("parent", "busy-rollback", std::to_string(t.rollback(x)));
        out("parent", "busy-close", std::to_string(t.close()));
    });
    zdx_test::wait_until([&] { return busyConn.load() != nullptr; });
    SQLHSTMT other = nullptr;
    lib.fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>("SQLAllocHandle")(SQL_HANDLE_STMT, busyConn, &other);
    go = true;
    const bool runs = zdx_test::wait_until([&] {
        return psql("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE "
                    "'SELECT pg_sleep(300) /* " + id + " */%'") == "1";
    });
    out("parent", "running", runs ? "yes" : "no");

    const pid_t child = fork();
    if (child == 0) {
        out("child", "busy", child_outcome(lib.sql_on(other, "SELECT 6 * 7")));
        out("child", "busy-new-statement", child_outcome(lib.sql(busyConn, "SELECT 6 * 7")));
        out("child", "idle", child_outcome(lib.sql_on(idleStmt, "SELECT 6 * 7")));
        out("child", "idle-new-statement", child_outcome(lib.sql(idleConn, "SELECT 6 * 7")));
        out("child", "idle-end", std::to_string(idle.end(idleBranch)));
        exit(0);
    }
    zdx_test::print_child_end(child);
    auto cancel = lib.fn<SQLRETURN (*)(SQLHSTMT)>("SQLCancel");
    while (!done) {
        if (SQLHSTMT h = running.load()) cancel(h);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    out("parent", "busy", longResult.substr(0, 11));
    out("parent", "busy-later", lib.sql_on(other, "SELECT 6 * 7"));
    finish = true;
    sleeper.join();
    out("parent", "idle", lib.sql(idleConn, "SELECT 6 * 7"));
    out("parent", "idle-end", std::to_string(idle.end(idleBranch)));
    out("parent", "idle-rollback", std::to_string(idle.rollback(idleBranch)));
    out("parent", "idle-close", std::to_string(idle.close()));
}

const zdx_test::FreshScenario kScenarios[] = {{"prepare_then_wait", prepare_then_wait},
                                              {"traced_calls", traced_calls},
                                              {"fork_during_xa_call", fork_during_xa_call}};
const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

// Rows of a tag and value, counted by psql: a connection of its own.
std::string rows(const std::string& id, int v)
{
    return psql("SELECT count(*) FROM xa_rows WHERE tag = '" + id + "' AND v = " + std::to_string(v));
}

void setup_database()
{
    xa_setup(kDb);
    static const bool made = [] {
        psql("CREATE TABLE IF NOT EXISTS xa_rows(tag text, v int)");
        // A statement that runs until a row of the tag is committed (1), or
        // gives up after two minutes (0). Each of its queries sees the rows
        // committed so far.
        psql("CREATE OR REPLACE FUNCTION xa_wait_for_row(t text) RETURNS int LANGUAGE plpgsql VOLATILE AS $$\n"
             "BEGIN\n"
             "  FOR i IN 1..2400 LOOP\n"
             "    IF EXISTS (SELECT 1 FROM xa_rows WHERE tag = t) THEN RETURN 1; END IF;\n"
             "    PERFORM pg_sleep(0.05);\n"
             "  END LOOP;\n"
             "  RETURN 0;\n"
             "END $$");
        return true;
    }();
    (void)made;
}

class XaSwitch : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
        if (!pg.available) GTEST_SKIP() << pg.reason;
        setup_database();
        setenv("ZDX_DTC_LIB", ZDX_DTC_SIM_LIB, 1);
        lib_ = &driver(wide());
        ASSERT_NE(lib_->handle, nullptr);
        sw_ = lib_->xa_switch();
        ASSERT_NE(sw_, nullptr);
    }
    bool wide() const { return GetParam(); }
    Tm tm(int rmid) { return Tm(sw_, xa_setup().open_string(wide()), rmid); }

    const Lib* lib_ = nullptr;
    xa_switch_t* sw_ = nullptr;
};

TEST_P(XaSwitch, BothExportsHandOutTheSwitch)
{
    xa_switch_t* out = nullptr;
    EXPECT_EQ(lib_->fn<int32_t (*)(uint32_t, xa_switch_t**)>("GetXaSwitch")(0, &out), 0);
    EXPECT_EQ(out, sw_);
    EXPECT_STREQ(sw_->name, "ZANDORIX");
}

TEST_P(XaSwitch, BranchesCommitRollBackAndRecover)
{
    Tm t = tm(11);
    EXPECT_EQ(lib_->xa_connection(), nullptr) << "no resource manager open yet";
    ASSERT_EQ(t.open(), XA_OK);
    EXPECT_NE(lib_->xa_connection(), nullptr);
    EXPECT_NE(lib_->xa_environment(), nullptr);
    const std::string id = tag() + (wide() ? "w" : "a");

    // Two phases: prepared, seen by recovery, committed.
    XID two = make_xid(4660, "two-" + id, "b1");
    ASSERT_EQ(t.start(two), XA_OK);
    ASSERT_EQ(t.end(two), XA_OK);
    ASSERT_EQ(t.prepare(two), XA_OK);
    EXPECT_TRUE(has(t.recover(), two));
    ASSERT_EQ(t.commit(two), XA_OK);
    EXPECT_FALSE(has(t.recover(), two));

    // Prepared, then rolled back.
    XID back = make_xid(4660, "back-" + id, "");
    ASSERT_EQ(t.start(back), XA_OK);
    ASSERT_EQ(t.end(back), XA_OK);
    ASSERT_EQ(t.prepare(back), XA_OK);
    ASSERT_EQ(t.rollback(back), XA_OK);
    EXPECT_FALSE(has(t.recover(), back));

    // One phase, and a rollback of a branch never prepared.
    XID one = make_xid(1, "one-" + id, "b");
    ASSERT_EQ(t.start(one), XA_OK);
    ASSERT_EQ(t.end(one), XA_OK);
    EXPECT_EQ(t.commit(one, true), XA_OK);
    XID unprepared = make_xid(1, "unprepared-" + id, "b");
    ASSERT_EQ(t.start(unprepared), XA_OK);
    ASSERT_EQ(t.end(unprepared), XA_OK);
    EXPECT_EQ(t.rollback(unprepared), XA_OK);

    // The resource's own refusals of branches it does not know reach the
    // transaction manager with the resource's code (XAER_RMERR would say the
    // branch was rolled back).
    XID unknown = make_xid(1, "unknown-" + id, "b");
    EXPECT_EQ(t.commit(two), XAER_NOTA);   // committed already
    using Verb = int (*)(Tm&, XID&);
    const struct {
        const char* verb;
        Verb call;
        int rc;
    } unknownCases[] = {
        {"commit", [](Tm& tm, XID& x) { return tm.commit(x); }, XAER_NOTA},
        {"commit in one phase", [](Tm& tm, XID& x) { return tm.commit(x, true); }, XAER_NOTA},
        {"rollback", [](Tm& tm, XID& x) { return tm.rollback(x); }, XAER_NOTA},
        {"prepare", [](Tm& tm, XID& x) { return tm.prepare(x); }, XAER_NOTA},
        {"end", [](Tm& tm, XID& x) { return tm.end(x); }, XAER_PROTO},   // no branch is active
        {"forget", [](Tm& tm, XID& x) { return tm.forget(x); }, XAER_NOTA},
    };
    for (const auto& c : unknownCases) EXPECT_EQ(c.call(t, unknown), c.rc) << c.verb;

    // Ids an XID cannot hold, and flags the resource manager does not take.
    XID bad[3] = {make_xid(1, "", "b"), make_xid(1, "g", "b"), make_xid(1, "g", "b")};
    bad[1].gtrid_length = 65;
    bad[2].bqual_length = 65;
    for (XID& b : bad) {
        EXPECT_EQ(t.start(b), XAER_INVAL);
        EXPECT_EQ(t.end(b), XAER_INVAL);
        EXPECT_EQ(t.prepare(b), XAER_INVAL);
        EXPECT_EQ(t.commit(b), XAER_INVAL);
        EXPECT_EQ(t.rollback(b), XAER_INVAL);
        EXPECT_EQ(t.forget(b), XAER_INVAL);
    }
    EXPECT_EQ(sw_->xa_start_entry(nullptr, 11, TMNOFLAGS), XAER_INVAL);
    XID async = make_xid(1, "async-" + id, "b");
    EXPECT_EQ(t.start(async, TMASYNC), XAER_INVAL);
    EXPECT_EQ(sw_->xa_recover_entry(nullptr, 5, 11, TMSTARTRSCAN), XAER_INVAL);
    int handle = 1, rv = -99;
    EXPECT_EQ(sw_->xa_complete_entry(&handle, &rv, 11, TMNOFLAGS), XAER_INVAL);
    EXPECT_EQ(rv, 0);

    ASSERT_EQ(t.close(), XA_OK);
    EXPECT_EQ(t.start(async), XAER_RMERR) << "closed";
    EXPECT_EQ(lib_->xa_connection(), nullptr);
}

TEST_P(XaSwitch, WorkOfABranchIsSeenOnceCommittedOnly)
{
    Tm t = tm(51);
    ASSERT_EQ(t.open(), XA_OK);
    SQLHDBC xa = lib_->xa_connection();
    ASSERT_NE(xa, nullptr);
    // A second connection of the same driver, outside any branch.
    SQLHDBC other = lib_->connect(xa_setup().open_string(wide()));
    ASSERT_NE(other, nullptr);
    const std::string id = "rows-" + tag() + (wide() ? "w" : "a");
    auto insert = [&](int v) {
        return lib_->sql(xa, "INSERT INTO xa_rows VALUES ('" + id + "', " + std::to_string(v) + ")");
    };
    auto seen = [&](int v) {
        return lib_->sql(other, "SELECT count(*) FROM xa_rows WHERE tag = '" + id + "' AND v = " + std::to_string(v));
    };

    enum Outcome { TWO_PHASE, ONE_PHASE, ROLLBACK_PREPARED, ROLLBACK };
    const struct {
        Outcome outcome;
        const char* seen;
    } flows[] = {{TWO_PHASE, "1"}, {ONE_PHASE, "1"}, {ROLLBACK_PREPARED, "0"}, {ROLLBACK, "0"}};
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        XID x = make_xid(1, "rows-" + std::to_string(v) + "-" + id, "b");
        ASSERT_EQ(t.start(x), XA_OK);
        ASSERT_EQ(insert(v), "");
        EXPECT_EQ(lib_->sql(xa, "SELECT count(*) FROM xa_rows WHERE tag = '" + id + "' AND v = " + std::to_string(v)),
                  "1")
            << "the branch sees its own work";
        ASSERT_EQ(t.end(x), XA_OK);
        EXPECT_EQ(seen(v), "0");
        if (flows[v].outcome == TWO_PHASE || flows[v].outcome == ROLLBACK_PREPARED) {
            ASSERT_EQ(t.prepare(x), XA_OK);
            EXPECT_EQ(seen(v), "0");
        }
        if (flows[v].outcome == TWO_PHASE || flows[v].outcome == ONE_PHASE)
            ASSERT_EQ(t.commit(x, flows[v].outcome == ONE_PHASE), XA_OK);
        else
            ASSERT_EQ(t.rollback(x), XA_OK);
        EXPECT_EQ(seen(v), flows[v].seen);
    }

    ASSERT_EQ(t.close(), XA_OK);
    lib_->fn<SQLRETURN (*)(SQLHDBC)>("SQLDisconnect")(other);
}

// A statement of the XA connection runs on the connection's worker thread,
// and a cancel of it is the application's call's there too: an UPDATE that
// waits for another session's lock on its row, cancelled, fails with HY008
// and changes no row; the connection's next call runs.
TEST_P(XaSwitch, ACancelReachesAStatementOfTheXaConnection)
{
    const std::string id = "cancel-" + tag() + (wide() ? "w" : "a");
    psql("INSERT INTO xa_rows VALUES ('" + id + "', 1)");
    ASSERT_EQ(rows(id, 1), "1");
    Tm t = tm(81);
    ASSERT_EQ(t.open(), XA_OK);
    SQLHDBC xa = lib_->xa_connection();
    ASSERT_NE(xa, nullptr);
    SQLHDBC holder = lib_->connect(xa_setup().open_string(wide()));
    ASSERT_NE(holder, nullptr);
    auto setAttr = lib_->fn<SQLRETURN (*)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER)>(
        lib_->w("SQLSetConnectAttr").c_str());
    auto endTran = lib_->fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT)>("SQLEndTran");
    ASSERT_EQ(setAttr(holder, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    ASSERT_EQ(lib_->sql(holder, "UPDATE xa_rows SET v = 2 WHERE tag = '" + id + "'"), "");

    XID x = make_xid(1, "cancel-" + id, "b");
    ASSERT_EQ(t.start(x), XA_OK);
    const std::string update = "UPDATE xa_rows SET v = 3 WHERE tag = '" + id + "'";
    std::atomic<SQLHSTMT> running{nullptr};
    std::string cancelled;
    std::thread app([&] { cancelled = lib_->sql(xa, update + " /* " + id + " */", &running); });
    EXPECT_TRUE(zdx_test::wait_until([&] {
        return psql("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND query LIKE '%/* " + id +
                    " */%'") == "1";
    }));
    EXPECT_EQ(lib_->fn<SQLRETURN (*)(SQLHSTMT)>("SQLCancel")(running.load()), SQL_SUCCESS);
    app.join();
    EXPECT_EQ(cancelled.substr(0, 11), "ERROR HY008") << cancelled;
    EXPECT_EQ(endTran(SQL_HANDLE_DBC, holder, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(lib_->sql(xa, "SELECT v FROM xa_rows WHERE tag = '" + id + "'"), "1") << "the branch kept the row";

    EXPECT_EQ(lib_->sql(xa, update), "");
    ASSERT_EQ(t.end(x), XA_OK);
    ASSERT_EQ(t.commit(x, true), XA_OK);
    EXPECT_EQ(rows(id, 3), "1");
    EXPECT_EQ(t.close(), XA_OK);
    lib_->fn<SQLRETURN (*)(SQLHDBC)>("SQLDisconnect")(holder);
}

// A transaction manager that forks while a statement of one resource
// manager runs on its worker thread: in the child every call on that
// connection and on the idle one of another resource manager (whose worker,
// too, is the parent's) answers at once, saying why, and the idle branch's
// end fails (XAER_RMERR). The parent's statement ends as its cancel makes it
// end, and both resource managers go on to the end of their branches.
TEST_P(XaSwitch, AForkedChildsCallsOnXaConnectionsAnswerAtOnce)
{
    zdx_test::FreshOptions options;
    if (wide()) options.env = {"ZDX_XA_WIDE=1"};
    const zdx_test::ChildResult r = zdx_test::run_fresh("fork_during_xa_call", options);
    ASSERT_TRUE(r.exited && r.status == 0) << r.status << "\n" << r.out << r.err;
    const std::string rmerr = std::to_string(XAER_RMERR);
    for (const std::string& line : std::vector<std::string>{"parent open 0", "parent start 0", "parent running yes", "child busy forked", "child busy-new-statement forked",
          "child idle forked", "child idle-new-statement forked", "child idle-end " + rmerr, "child exited 0",
          "parent busy ERROR HY008", "parent busy-later 42", "parent busy-end 0", "parent busy-rollback 0",
          "parent busy-close 0", "parent idle 42", "parent idle-end 0", "parent idle-rollback 0", "parent idle-close 0"})
        EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\nin\n" << r.out;
}

// Each of two threads has a resource manager of its own: one thread's
// statement runs while the other's is still in the database. The first
// thread's statement ends only once it sees the second thread's row.
TEST_P(XaSwitch, ResourceManagersOfTwoThreadsWorkSideBySide)
{
    const std::string id = "side-" + tag() + (wide() ? "w" : "a");
    std::atomic<bool> sleeperDone{false};
    std::atomic<bool> otherDoneFirst{false};
    std::string sleepResult, otherResult;
    std::thread sleeper([&] {
        Tm t = tm(61);
        ASSERT_EQ(t.open(), XA_OK);
        XID x = make_xid(1, "sleeper-" + id, "b");
        ASSERT_EQ(t.start(x), XA_OK);
        sleepResult = lib_->sql(lib_->xa_connection(), "SELECT xa_wait_for_row('" + id + "') /* " + id + " */");
        sleeperDone = true;
        EXPECT_EQ(t.end(x), XA_OK);
        EXPECT_EQ(t.commit(x, true), XA_OK);
        EXPECT_EQ(t.close(), XA_OK);
    });
    std::thread other([&] {
        Tm t = tm(62);
        ASSERT_EQ(t.open(), XA_OK);
        // Once the other thread's statement is running in the server...
        EXPECT_TRUE(zdx_test::wait_until(
            [&] {
                return psql("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE "
                            "'SELECT xa_wait_for_row(%/* " + id + " */%'") == "1";
            },
            std::chrono::milliseconds(25)));
        XID x = make_xid(1, "other-" + id, "b");
        ASSERT_EQ(t.start(x), XA_OK);
        otherResult = lib_->sql(lib_->xa_connection(), "INSERT INTO xa_rows VALUES ('" + id + "', 1)");
        otherDoneFirst = !sleeperDone;
        EXPECT_EQ(t.end(x), XA_OK);
        EXPECT_EQ(t.commit(x, true), XA_OK);
        EXPECT_EQ(t.close(), XA_OK);
    });
    sleeper.join();
    other.join();
    EXPECT_EQ(sleepResult, "1");
    EXPECT_EQ(otherResult, "");
    EXPECT_TRUE(otherDoneFirst) << "one resource manager's statement waited for the other's";
    EXPECT_EQ(rows(id, 1), "1");
}

TEST_P(XaSwitch, AResourceManagerServesOnlyTheThreadThatOpenedIt)
{
    Tm t = tm(21);
    ASSERT_EQ(t.open(), XA_OK);
    SQLHDBC mine = lib_->xa_connection();
    ASSERT_NE(mine, nullptr);
    XID x = make_xid(1, "thread-" + tag() + (wide() ? "w" : "a"), "b");

    std::thread other([&] {
        Tm o = tm(21);
        EXPECT_EQ(o.start(x), XAER_RMERR);
        EXPECT_EQ(o.commit(x, true), XAER_RMERR);
        int rc = 0;
        EXPECT_TRUE(o.recover(&rc).empty());
        EXPECT_EQ(rc, XAER_RMERR);
        SQLHDBC h = reinterpret_cast<SQLHDBC>(1);
        EXPECT_EQ(lib_->fn<SQLRETURN (*)(SQLHDBC*)>("SQLGetXaConnect")(&h), SQL_ERROR);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(o.close(), XAER_RMERR);
        // A resource manager of its own works beside the first one.
        Tm own = tm(22);
        ASSERT_EQ(own.open(), XA_OK);
        EXPECT_NE(lib_->xa_connection(), mine);
        XID y = make_xid(1, "own-" + tag() + (wide() ? "w" : "a"), "b");
        EXPECT_EQ(own.start(y), XA_OK);
        EXPECT_EQ(own.end(y), XA_OK);
        EXPECT_EQ(own.commit(y, true), XA_OK);
        EXPECT_EQ(own.close(), XA_OK);
    });
    other.join();

    // Another rmid, or a close string that differs in any way, finds nothing.
    Tm wrongId = tm(99);
    EXPECT_EQ(wrongId.start(x), XAER_RMERR);
    for (std::string s : {t.open_string() + " ", "dsn" + t.open_string().substr(3), t.open_string() + ";"}) {
        Tm differs(sw_, s, 21);
        EXPECT_EQ(differs.close(), XAER_RMERR) << s;
    }
    EXPECT_EQ(lib_->xa_connection(), mine) << "still open";
    EXPECT_EQ(t.start(x), XA_OK);
    EXPECT_EQ(t.end(x), XA_OK);
    EXPECT_EQ(t.commit(x, true), XA_OK);
    EXPECT_EQ(t.close(), XA_OK);
}

// A transaction manager that calls from a stack of its own (a coroutine's):
// the resource manager it opens there serves its thread, on that stack and
// on the thread's own alike, and the branch's work commits.
TEST_P(XaSwitch, ATransactionManagerOnAStackOfItsOwn)
{
    const std::string id = "own-stack-" + tag() + (wide() ? "w" : "a");
    Tm t = tm(31);
    XID x = make_xid(1, id, "b");
    int opened = -1, started = -1;
    SQLHDBC there = nullptr;
    std::string inserted = "not run";
    ASSERT_TRUE(zdx_test::on_own_stack([&] {
        opened = t.open();
        there = lib_->xa_connection();
        started = t.start(x);
        inserted = lib_->sql(there, "INSERT INTO xa_rows VALUES ('" + id + "', 1)");
    }));
    ASSERT_EQ(opened, XA_OK);
    ASSERT_NE(there, nullptr);
    EXPECT_EQ(lib_->xa_connection(), there);
    EXPECT_EQ(started, XA_OK);
    EXPECT_EQ(inserted, "");
    EXPECT_EQ(t.end(x), XA_OK);
    int prepared = -1, committed = -1, closed = -1;
    ASSERT_TRUE(zdx_test::on_own_stack([&] {
        prepared = t.prepare(x);
        committed = t.commit(x);
        closed = t.close();
    }));
    EXPECT_EQ(prepared, XA_OK);
    EXPECT_EQ(committed, XA_OK);
    EXPECT_EQ(closed, XA_OK);
    EXPECT_EQ(rows(id, 1), "1");
}

// Sessions of the XA database other than psql's own, once they have settled
// at the count expected (a closed connection's server goes a moment later).
int sessions_settling_at(int expected)
{
    int n = -1;
    zdx_test::wait_until(
        [&] {
            n = atoi(psql("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                          "AND pid <> pg_backend_pid()")
                         .c_str());
            return n == expected;
        },
        std::chrono::milliseconds(50));
    return n;
}

TEST_P(XaSwitch, ASecondOpenOnAThreadClosesTheFirst)
{
    const int before = sessions_settling_at(0);
    Tm first = tm(41), second = tm(42);
    ASSERT_EQ(first.open(), XA_OK);
    EXPECT_EQ(sessions_settling_at(before + 1), before + 1);
    ASSERT_EQ(second.open(), XA_OK);
    // Nothing could reach the first one any more: its connection went.
    EXPECT_EQ(sessions_settling_at(before + 1), before + 1);
    XID x = make_xid(1, "displaced-" + tag(), "b");
    EXPECT_EQ(first.start(x), XAER_RMERR);
    EXPECT_EQ(first.close(), XAER_RMERR);
    EXPECT_EQ(second.close(), XA_OK);
    EXPECT_EQ(sessions_settling_at(before), before);
}

TEST_P(XaSwitch, OpenStringsThatOpenNothing)
{
    for (std::string s : {std::string("UID=u;PWD=p"), std::string("DSN=no_such_source"),
                          "DSN=" + XaSetup::dsn(wide()) + ";UID=nobody;PWD=wrong"}) {
        Tm t(sw_, s, 31);
        EXPECT_EQ(t.open(), XAER_RMERR) << s;
        EXPECT_EQ(lib_->xa_connection(), nullptr) << s;
    }
}

// The database stops under a prepared branch: the resource manager is
// unavailable (XAER_RMFAIL), which tells the transaction manager that the
// branch is still in doubt, not rolled back (XAER_RMERR). Once the database
// is back, the transaction manager opens the resource manager again, finds
// the branch by recovery and commits it. The database is a cluster of the
// test's own: stopping the shared one would fail the tests beside it.
TEST_P(XaSwitch, APreparedBranchOutlivesTheDatabaseStopping)
{
    zdx_test::PrivatePgCluster own;
    if (!own.info().available) {
        if (getenv("ZDX_REQUIRE_PG")) FAIL() << own.info().reason;
        GTEST_SKIP() << own.info().reason;
    }
    const zdx_test::PgCluster& pg = own.info();
    ASSERT_EQ(zdx_test::pg_sql(pg, "CREATE TABLE xa_down(v int)"), "");
    const std::string dsn = std::string("pgown_") + (wide() ? "w" : "a");
    xa_setup().ini->add_dsn(dsn,
                            {{"JdbcDriver", "{org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource}"},
                             {"URLString", "{ServerName=" + pg.host + ";PortNumber=" + std::to_string(pg.port) +
                                               ";DatabaseName=" + pg.database + "}"}},
                            wide() ? zdx_test::kDriverWide : zdx_test::kDriverNarrow);
    Tm t(sw_, "DSN=" + dsn + ";UID=" + pg.user + ";PWD=" + pg.password, 71);
    ASSERT_EQ(t.open(), XA_OK);
    XID held = make_xid(1, "held-" + tag(), "b");
    ASSERT_EQ(t.start(held), XA_OK);
    ASSERT_EQ(lib_->sql(lib_->xa_connection(), "INSERT INTO xa_down VALUES (1)"), "");
    ASSERT_EQ(t.end(held), XA_OK);
    ASSERT_EQ(t.prepare(held), XA_OK);

    // With the database out of reach every verb says so (the transaction
    // manager tries again later), and the resource manager still closes.
    ASSERT_TRUE(own.halt());
    EXPECT_EQ(t.commit(held), XAER_RMFAIL);
    EXPECT_EQ(t.rollback(held), XAER_RMFAIL);
    int rc = 0;
    EXPECT_TRUE(t.recover(&rc).empty());
    EXPECT_EQ(rc, XAER_RMFAIL);
    XID next = make_xid(1, "next-" + tag(), "b");
    EXPECT_EQ(t.start(next), XAER_RMFAIL);
    EXPECT_EQ(t.close(), XA_OK);
    EXPECT_EQ(t.start(next), XAER_RMERR);   // closed: no resource manager on this thread

    ASSERT_TRUE(own.resume());
    EXPECT_EQ(zdx_test::pg_sql(pg, "SELECT count(*) FROM pg_prepared_xacts"), "1");
    EXPECT_EQ(zdx_test::pg_sql(pg, "SELECT count(*) FROM xa_down"), "0");
    ASSERT_EQ(t.open(), XA_OK);
    EXPECT_TRUE(has(t.recover(), held));
    EXPECT_EQ(t.commit(held), XA_OK);
    EXPECT_EQ(t.close(), XA_OK);
    EXPECT_EQ(zdx_test::pg_sql(pg, "SELECT count(*) FROM xa_down"), "1");
    EXPECT_EQ(zdx_test::pg_sql(pg, "SELECT count(*) FROM pg_prepared_xacts"), "0");
}

INSTANTIATE_TEST_SUITE_P(Builds, XaSwitch, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Unicode" : "Ansi"; });

TEST(XaSwitchProcess, APreparedBranchOutlivesItsProcess)
{
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    if (!pg.available) GTEST_SKIP() << pg.reason;
    setup_database();
    const std::string t = tag();
    setenv("ZDX_XA_TAG", t.c_str(), 1);
    zdx_test::FreshChild child = zdx_test::start_fresh("prepare_then_wait");
    std::string seen;
    const bool prepared = zdx_test::wait_for_line(child, "prepared", &seen);
    zdx_test::kill_child(child);
    ASSERT_TRUE(prepared) << seen;

    const Lib& lib = driver(false);
    Tm tm(lib.xa_switch(), xa_setup().open_string(false), 4);
    ASSERT_EQ(tm.open(), XA_OK);
    XID commit = make_xid(1, "crash-commit-" + t, "b");
    XID back = make_xid(1, "crash-back-" + t, "b");
    std::vector<XID> found = tm.recover();
    ASSERT_TRUE(has(found, commit));
    ASSERT_TRUE(has(found, back));
    EXPECT_EQ(tm.commit(commit), XA_OK);
    EXPECT_EQ(tm.rollback(back), XA_OK);
    found = tm.recover();
    EXPECT_FALSE(has(found, commit));
    EXPECT_FALSE(has(found, back));
    EXPECT_EQ(tm.close(), XA_OK);
    EXPECT_EQ(rows("crash-" + t, 1), "1");
    EXPECT_EQ(rows("crash-" + t, 2), "0");
}

TEST(XaSwitchProcess, TheXaTrace)
{
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    if (!pg.available) GTEST_SKIP() << pg.reason;
    const std::string dir = zdx_test::make_temp_dir("zdx_xatrace_");
    setenv("ZDX_DEBUGFILE", (dir + "/trace").c_str(), 1);
    auto r = zdx_test::run_fresh("traced_calls");
    unsetenv("ZDX_DEBUGFILE");
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    const std::string trace = zdx_test::read_text_file(dir + "/trace-xa");
    zdx_test::remove_tree(dir);

    // Each line but the file's own carries the thread's id.
    std::vector<std::string> lines;
    std::istringstream ls(trace);
    for (std::string l; std::getline(ls, l);) {
        if (l.empty() || l[0] != '[') continue;
        lines.push_back(l.substr(l.find("] ") + 2));
    }
    const std::string dsn = XaSetup::dsn(false);
    const std::vector<std::string> expected = {
        "xa_switch_open(" + dsn + ", 7, 0)",
        "Call returned: XA_OK(0)",
        "SQLGetXaConnect(",
        "Call returned: XA_OK(0)",
        "xa_switch_start(",
        "Call returned: XA_OK(0)",
        "xa_switch_end(",
        "Call returned: XA_OK(0)",
        "xa_switch_rollback(",
        "Call returned: XA_OK(0)",
        "xa_switch_complete(5,, 7, 0)",
        "Call returned: XAER_INVAL(-5)",
        "xa_switch_close(" + dsn + ", 7, 0)",
        "Call returned: XA_OK(0)",
        "xa_switch_open(***, 7, 0)",
        "xa_switch_open: invalid xaInfo string format",
        "Call returned: XAER_RMERR(-3)",
    };
    ASSERT_EQ(lines.size(), expected.size()) << trace;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i].compare(0, expected[i].size(), expected[i]), 0) << lines[i] << " / " << expected[i];
    EXPECT_NE(lines[6].find(", 7, 4000000)"), std::string::npos) << lines[6];
    EXPECT_NE(trace.find("** normal end **"), std::string::npos) << trace;
    EXPECT_EQ(trace.find(pg.password), std::string::npos);
    EXPECT_EQ(trace.find("hidden"), std::string::npos);
    EXPECT_EQ(trace.find("UID="), std::string::npos);
}

}  // namespace

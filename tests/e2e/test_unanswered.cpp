// Calls the server or the network never answers, both builds on the
// PostgreSQL cluster behind a hostile proxy (harness/hostile_proxy.h): the
// query timeout, the connection timeout and SQLCancel bound the call
// whatever the server does (a cancel has a grace, ZDX_CANCEL_GRACE: 1 second
// here, after which the driver closes the connection), a value cut off by a
// hang-up ends the call,
// and SQL_ATTR_CONNECTION_DEAD answers what is known of the link without a
// round trip. Each bounded call runs on a thread of its own and is timed: a
// call that outlives its bound fails the test and ends the process (nothing
// can end the call).
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "e2e/session.h"
#include "harness/hostile_proxy.h"
#include "harness/pg_info.h"

namespace {

using zdx_e2e::Session;
using zdx_e2e::Target;
using Turn = zdx_test::HostileProxy::Turn;

// Read once by the driver, before its first deadline.
const bool g_grace = setenv("ZDX_CANCEL_GRACE", "1", 1) == 0;

const char kMarker[] = "/*zdx-unanswered*/";
// Rows enough that a read never ends before a turn of the proxy does.
const std::string kRows = std::string("SELECT g, repeat('x', 200) FROM generate_series(1, 300000) g ") + kMarker;
// A result the server sends for ever, each Execute's rows as asked. (In the
// select list the series streams; in FROM the server would first write it
// whole to its own temporary files.)
const std::string kEndless =
    std::string("SELECT generate_series(1, 1000000000000) AS g, repeat('x', 200) ") + kMarker;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// What a call that would never end may take here: far above any honest run
// of a bounded one on a loaded machine.
constexpr double kBound = 60;

// Runs fn on a thread of its own: its seconds. Should it outlive kBound,
// the test fails and the process ends, as the call never would.
double timed(const std::function<void()>& fn)
{
    std::atomic<bool> done{false};
    const auto t0 = std::chrono::steady_clock::now();
    const auto seconds = [t0] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    std::thread t([&] {
        fn();
        done = true;
    });
    while (!done && seconds() < kBound) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!done) {
        ADD_FAILURE() << "the call did not end in " << kBound << " seconds";
        fprintf(stderr, "the call did not end in %g seconds: ending the process\n", kBound);
        fflush(nullptr);
        _exit(1);
    }
    t.join();
    return seconds();
}

SQLULEN deadness(SQLHDBC dbc)
{
    SQLULEN dead = 99;
    const SQLRETURN rc = SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return SQL_SUCCEEDED(rc) ? dead : 98;
}

// A call the path or the server leaves unanswered: the proxy's turn after
// rows (-1: before the statement), the transaction it runs in, and whether
// the driver closes the connection to end it.
struct Stuck {
    const char* what;
    Turn turn;
    int rows;
    bool autocommit;
    std::string sql;
    bool closes = true;
};

// A session through a proxy that turns at the marker.
struct Behind {
    std::unique_ptr<zdx_test::HostileProxy> proxy;
    std::unique_ptr<Session> s;
    Behind(const Target& t, Turn turn, int rows = 0, const std::string& marker = kMarker)
    {
        const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
        proxy = std::make_unique<zdx_test::HostileProxy>(pg.port, marker, turn, rows);
        s = std::make_unique<Session>(t, ";URL={ServerName=127.0.0.1;PortNumber=" + std::to_string(proxy->port()) +
                                             ";DatabaseName=" + pg.database + "}");
    }
    // Behind the case's turn, in its transaction.
    Behind(const Target& t, const Stuck& k) : Behind(t, k.turn, k.rows)
    {
        if (s->ok() && !k.autocommit)
            SQLSetConnectAttr(s->dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    }
    // After the break: the next statement fails with the link, and the
    // connection answers dead. Rows for ever that the driver reads itself at
    // the execute, a block at a time, end at the bound whatever the server
    // does, and leave the connection as it was (closes false) where the
    // result's close ends within the cancel's grace; on a loaded machine the
    // grace may end first and close the link: either way the connection's
    // answer to whether it is dead is true.
    void expectDead(const std::string& what, bool closes = true)
    {
        if (!closes && deadness(s->dbc()) == SQL_CD_FALSE) {
            EXPECT_EQ(s->scalar("SELECT 7"), "7") << what;
            return;
        }
        EXPECT_EQ(deadness(s->dbc()), static_cast<SQLULEN>(SQL_CD_TRUE)) << what;
        SQLHSTMT h = s->stmt();
        EXPECT_EQ(SQLExecDirect(h, sqltext("SELECT 1"), SQL_NTS), SQL_ERROR) << what;
        EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), "08S01") << what << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    }
};

class Unanswered : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g_grace);
        ZDX_REQUIRE_PG(pg);
        zdx_e2e::ProcessSetup();
    }
};

// A query timeout of 2 seconds against a path that stops (before the
// statement, or after 1,000 rows read at the execute), a row whose value
// never ends, rows that never end: the execute fails HYT00 within the
// timeout and the grace (give or take a loaded machine), and the connection
// is dead after it. A fetch inside a transaction waits for the server as an
// execute does.
TEST_P(Unanswered, TheQueryTimeoutBoundsTheCall)
{
    const Stuck cases[] = {
        {"a path that stops before the statement", Turn::Stall, -1, true, std::string("SELECT 1 ") + kMarker},
        {"a statement without a result whose path stops", Turn::Stall, -1, true,
         std::string("DO $$BEGIN PERFORM 1; END$$ ") + kMarker},
        {"a path that stops after 1,000 rows read at the execute", Turn::Stall, 1000, true, kRows},
        {"a path that stops after 1,000 rows fetched in a transaction", Turn::Stall, 1000, false, kRows},
        {"a row whose value is longer than its message", Turn::OverlongValue, 0, true, kRows},
        {"rows for ever, read at the execute", Turn::Stall, INT_MAX, true, kEndless, false},
    };
    for (const Stuck& k : cases) {
        Behind b(GetParam(), k);
        ASSERT_TRUE(b.s->ok()) << b.s->why();
        EXPECT_EQ(deadness(b.s->dbc()), static_cast<SQLULEN>(SQL_CD_FALSE)) << k.what;
        SQLHSTMT h = b.s->stmt();
        SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(2), 0);
        SQLRETURN rc = SQL_SUCCESS;
        long rows = 0;
        const double took = timed([&] {
            rc = SQLExecDirect(h, sqltext(k.sql), SQL_NTS);
            while (SQL_SUCCEEDED(rc) && (rc = SQLFetch(h)) == SQL_SUCCESS) ++rows;
        });
        EXPECT_TRUE(b.proxy->turned()) << k.what;
        // The cancel at the deadline went out, and was not acted on.
        EXPECT_GE(b.proxy->cancels(), 1) << k.what;
        EXPECT_EQ(rc, SQL_ERROR) << k.what << " after " << rows << " rows";
        EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), "HYT00") << k.what << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        // (Below the 10 seconds PostgreSQL's JDBC driver holds an execute
        // whose statement it cancelled, waiting for the cancel's answer.)
        EXPECT_GT(took, 1.5) << k.what;
        EXPECT_LT(took, 2 + 1 + 7) << k.what;
        b.expectDead(k.what, k.closes);
    }
}

// A request of the connection that is no statement's run, against a path
// that stops at it: with a connection timeout of 2 seconds it fails HYT01
// within the timeout and the grace (give or take a loaded machine), the
// cancel sent at the deadline, and the connection is dead after it. With
// none (0, the default) nothing bounds it: it still waits past that bound,
// until the path breaks.
TEST_P(Unanswered, TheConnectionTimeoutBoundsARequest)
{
    // Names no statement before the request sends.
    const std::string name = "zdxunansweredrequest";
    const struct Case {
        const char* what;
        std::string marker;   // where the path stops
        SQLSMALLINT kind;     // the handle the request fails on
        std::function<SQLRETURN(SQLHDBC, SQLHSTMT)> request;
    } cases[] = {
        {"a commit", "COMMIT", SQL_HANDLE_DBC,
         [](SQLHDBC dbc, SQLHSTMT h) {
             SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
             if (!SQL_SUCCEEDED(SQLExecDirect(h, sqltext("SELECT 1"), SQL_NTS))) return SQLRETURN{-99};
             SQLCloseCursor(h);
             return SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
         }},
        {"a catalog call", name, SQL_HANDLE_STMT,
         [name](SQLHDBC, SQLHSTMT h) {
             return SQLTables(h, nullptr, 0, nullptr, 0, sqltext(name), SQL_NTS, nullptr, 0);
         }},
        {"a prepared statement's describe", name, SQL_HANDLE_STMT,
         [name](SQLHDBC, SQLHSTMT h) {
             if (!SQL_SUCCEEDED(SQLPrepare(h, sqltext("SELECT CAST(? AS int) AS " + name), SQL_NTS)))
                 return SQLRETURN{-99};
             SQLSMALLINT cols = 0;
             return SQLNumResultCols(h, &cols);
         }},
    };
    for (const Case& k : cases) {
        Behind b(GetParam(), Turn::Stall, -1, k.marker);
        ASSERT_TRUE(b.s->ok()) << b.s->why();
        ZDX_OK(SQLSetConnectAttr(b.s->dbc(), SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(2), 0),
               SQL_HANDLE_DBC, b.s->dbc());
        SQLHSTMT h = b.s->stmt();
        SQLHANDLE failed = k.kind == SQL_HANDLE_DBC ? SQLHANDLE(b.s->dbc()) : SQLHANDLE(h);
        SQLRETURN rc = SQL_SUCCESS;
        const double took = timed([&] { rc = k.request(b.s->dbc(), h); });
        EXPECT_TRUE(b.proxy->turned()) << k.what;
        EXPECT_GE(b.proxy->cancels(), 1) << k.what;
        EXPECT_EQ(rc, SQL_ERROR) << k.what;
        EXPECT_EQ(zdx_e2e::State(k.kind, failed), "HYT01") << k.what << "\n" << zdx_e2e::Diag(k.kind, failed);
        EXPECT_GT(took, 1.5) << k.what;
        EXPECT_LT(took, 2 + 1 + 7) << k.what;
        b.expectDead(k.what);
    }

    // Without a timeout: still waiting well past the bound above, and ended
    // by the path's break alone.
    const Case& k = cases[0];
    Behind b(GetParam(), Turn::Stall, -1, k.marker);
    ASSERT_TRUE(b.s->ok()) << b.s->why();
    SQLHSTMT h = b.s->stmt();
    std::atomic<bool> ended{false};
    SQLRETURN rc = SQL_SUCCESS;
    std::thread request([&] {
        rc = k.request(b.s->dbc(), h);
        ended = true;
    });
    for (int i = 0; i < 250 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ended) << k.what << " ended without a timeout";
    timed([&] {
        b.proxy.reset();
        request.join();
    });
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_DBC, b.s->dbc()), "08S01") << zdx_e2e::Diag(SQL_HANDLE_DBC, b.s->dbc());
}

// A child made by fork once the watch of deadlines runs (its lock may be
// held at the fork) calls, cancels and ends without waiting for it; the
// parent's deadlines still bound its calls afterwards.
TEST_P(Unanswered, AForkedChildWaitsForNoDeadline)
{
    Behind b(GetParam(), Turn::Stall, -1);
    ASSERT_TRUE(b.s->ok()) << b.s->why();
    SQLHSTMT h = b.s->stmt();
    SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), 0);
    // Deadlines come and go while the child is made.
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        Session other(GetParam());
        SQLHSTMT o = other.stmt();
        SQLSetStmtAttr(o, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), 0);
        while (!stop) {
            SQLExecDirect(o, sqltext("SELECT 1"), SQL_NTS);
            SQLCloseCursor(o);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // Its calls answer (the Java VM is its parent's), a cancel too; the
        // harness's files are its parent's to remove.
        const SQLRETURN ran = SQLExecDirect(h, sqltext("SELECT 1"), SQL_NTS);
        SQLCancel(h);
        _exit(ran == SQL_ERROR ? 0 : 1);
    }
    int status = -1;
    const double took = timed([&] { waitpid(child, &status, 0); });
    stop = true;
    busy.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(took, 25);
    SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(2), 0);
    SQLRETURN rc = SQL_SUCCESS;
    const double bounded = timed([&] { rc = SQLExecDirect(h, sqltext(std::string("SELECT 1 ") + kMarker), SQL_NTS); });
    EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), "HYT00") << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    EXPECT_LT(bounded, 2 + 1 + 25);
}

// SQLCancel from another thread 2 seconds into a call the server never
// answers: the call fails HY008 within the cancel's grace (give or take a
// loaded machine), and the connection is dead after it.
TEST_P(Unanswered, SQLCancelBoundsTheCall)
{
    const Stuck cases[] = {
        {"a fetch in a transaction whose path stops after 1,000 rows", Turn::Stall, 1000, false, kRows},
        {"a row whose value is longer than its message", Turn::OverlongValue, 0, true, kRows},
        {"rows for ever, read at the execute", Turn::Stall, INT_MAX, true, kEndless, false},
    };
    for (const Stuck& k : cases) {
        Behind b(GetParam(), k);
        ASSERT_TRUE(b.s->ok()) << b.s->why();
        SQLHSTMT h = b.s->stmt();
        std::atomic<bool> ended{false};
        std::chrono::steady_clock::time_point cancelAt{};
        std::thread canceller([&] {
            for (int i = 0; i < 100 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            cancelAt = std::chrono::steady_clock::now();
            if (!ended) SQLCancel(h);
        });
        SQLRETURN rc = SQL_SUCCESS;
        long rows = 0;
        timed([&] {
            rc = SQLExecDirect(h, sqltext(k.sql), SQL_NTS);
            while (SQL_SUCCEEDED(rc) && (rc = SQLFetch(h)) == SQL_SUCCESS) ++rows;
            ended = true;
        });
        canceller.join();
        const double afterCancel = std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelAt).count();
        EXPECT_EQ(rc, SQL_ERROR) << k.what << " after " << rows << " rows";
        EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), "HY008") << k.what << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        EXPECT_LT(afterCancel, 1 + 25) << k.what;
        b.expectDead(k.what, k.closes);
    }
}

// A row of 2 GB of which 64 MB come before the server hangs up: the JDBC
// driver skips a value its heap cannot hold, and the skip ends with the
// stream instead of asking for the rest for ever. No timeout is set.
TEST_P(Unanswered, AValueCutOffByAHangUpEndsTheCall)
{
    Behind b(GetParam(), Turn::HugeThenHangUp);
    ASSERT_TRUE(b.s->ok()) << b.s->why();
    SQLHSTMT h = b.s->stmt();
    SQLRETURN rc = SQL_SUCCESS;
    timed([&] {
        rc = SQLExecDirect(h, sqltext(kRows), SQL_NTS);
        while (SQL_SUCCEEDED(rc)) rc = SQLFetch(h);
    });
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), "08S01") << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    b.expectDead("a value cut off by a hang-up");
}

// SQL_ATTR_CONNECTION_DEAD answers alive on a working connection, and dead
// (without a round trip) once the link broke: the backend ended from a
// second connection (psqlODBC beside), a message the protocol does not have.
TEST_P(Unanswered, ConnectionDeadAnswersWhatIsKnown)
{
    Session killer(GetParam());
    ASSERT_TRUE(killer.ok()) << killer.why();
    // The backend ended from the second connection: the next statement
    // learns of it, and the attribute then says so, as psqlODBC's does.
    const auto terminated = [&killer](SQLHDBC dbc, const std::string& who) {
        SQLHSTMT h = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
        const std::string pid = zdx_e2e::RowsOf(h, "SELECT pg_backend_pid()");
        EXPECT_EQ(deadness(dbc), static_cast<SQLULEN>(SQL_CD_FALSE)) << who;
        EXPECT_EQ(killer.scalar("SELECT pg_terminate_backend(" + pid + ")"), "1") << who;
        EXPECT_EQ(SQLExecDirect(h, sqltext("SELECT 1"), SQL_NTS), SQL_ERROR) << who;
        const std::string state = zdx_e2e::State(SQL_HANDLE_STMT, h);
        EXPECT_EQ(deadness(dbc), static_cast<SQLULEN>(SQL_CD_TRUE)) << who << " after the backend was terminated";
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        return state;
    };
    {
        Session s(GetParam());
        ASSERT_TRUE(s.ok()) << s.why();
        EXPECT_EQ(terminated(s.dbc(), "this driver"), "08S01");
    }
    {
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLAllocHandle(SQL_HANDLE_DBC, killer.env(), &dbc);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, sqltext(zdx_e2e::PsqlOdbcConnectString()), SQL_NTS,
                                                   nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            << zdx_e2e::Diag(SQL_HANDLE_DBC, dbc);
        terminated(dbc, "psqlODBC");
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    // A message the protocol does not have, and rows past those an Execute
    // asked for (the same row again and again, for ever).
    for (const Turn turn : {Turn::BadMessage, Turn::EndlessRows}) {
        const char* what = turn == Turn::BadMessage ? "a message the protocol does not have" : "rows past those asked for";
        Behind b(GetParam(), turn);
        ASSERT_TRUE(b.s->ok()) << b.s->why();
        SQLHSTMT h = b.s->stmt();
        SQLRETURN rc = SQL_SUCCESS;
        timed([&] {
            rc = SQLExecDirect(h, sqltext(kRows), SQL_NTS);
            while (SQL_SUCCEEDED(rc)) rc = SQLFetch(h);
        });
        EXPECT_EQ(rc, SQL_ERROR) << what;
        EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), "08S01") << what << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        b.expectDead(what);
    }
}

// A server that accepts the connection and never answers: the login
// timeout ends the connect with HYT00 (the JDBC driver would wait for ever).
TEST_P(Unanswered, TheLoginTimeoutBoundsAConnectNeverAnswered)
{
    int silentPort = 0;
    const int silent = zdx_test::listenLoopback(&silentPort, "silent listen");
    std::string text = zdx_e2e::ConnectString(GetParam(), "");
    const std::string port = ";PortNumber=" + std::to_string(zdx_test::pg_cluster().port) + ";";
    text.replace(text.find(port), port.size(), ";PortNumber=" + std::to_string(silentPort) + ";");
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(2), 0);
    SQLRETURN rc = SQL_SUCCESS;
    const double took = timed([&] {
        rc = SQLDriverConnect(dbc, nullptr, sqltext(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    });
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_DBC, dbc), "HYT00") << zdx_e2e::Diag(SQL_HANDLE_DBC, dbc);
    EXPECT_GT(took, 1.5);
    EXPECT_LT(took, 2 + 25);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    close(silent);
}

INSTANTIATE_TEST_SUITE_P(Targets, Unanswered, ::testing::ValuesIn(zdx_e2e::PgTargets()), zdx_e2e::TargetName);

}  // namespace

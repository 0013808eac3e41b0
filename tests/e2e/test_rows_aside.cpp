// Rows the driver asks for ahead and rows it sets aside, on PostgreSQL
// through unixODBC, both builds: the server's statement ends on the server's
// time whatever the application does between fetches; a failure in rows the
// application never fetched undoes that SELECT alone; a result whose file
// cannot be written (a missing temporary folder, the bound of its bytes)
// fails alone; each result of a text of several statements, a row as large
// as the heap holds alone, a query mode that holds results whole, and
// notices by the thousand stay within a small heap; answers the protocol
// does not allow fail the connection instead of reading as short results.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/child.h"
#include "harness/pg_info.h"
#include "harness/tamper_proxy.h"

namespace {

using zdx_e2e::Db;
using zdx_e2e::Session;
using zdx_e2e::Target;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

std::string diag(SQLHSTMT st) { return zdx_e2e::Diag(SQL_HANDLE_STMT, st); }

// Fetches rows from..to of a result whose first column is its row number:
// "" or what is wrong; `pause` is called after each row.
std::string rows(SQLHSTMT st, long from, long to, const std::function<void(long)>& pause = nullptr)
{
    for (long g = from; g <= to; ++g) {
        const SQLRETURN rc = SQLFetch(st);
        if (!SQL_SUCCEEDED(rc)) return "fetch of row " + std::to_string(g) + ": " + std::to_string(rc) + " " + diag(st);
        SQLINTEGER id = 0;
        SQLLEN len = 0;
        SQLGetData(st, 1, SQL_C_SLONG, &id, 0, &len);
        if (id != g) return "row " + std::to_string(g) + " has id " + std::to_string(id);
        if (pause) pause(g);
    }
    return "";
}

// Rows from..to, then the end.
std::string toEnd(SQLHSTMT st, long from, long to)
{
    std::string wrong = rows(st, from, to);
    if (wrong.empty() && SQLFetch(st) != SQL_NO_DATA) wrong = "rows past row " + std::to_string(to);
    return wrong;
}

// Rows from `from` on, in order, then a failure of `state` no later than
// row `at` (the rows of the round trip that met it may go with it, as with
// the JDBC driver alone), and no row after it.
std::string toFailure(SQLHSTMT st, long from, long at, const std::string& state)
{
    for (long g = from;; ++g) {
        const SQLRETURN rc = SQLFetch(st);
        if (rc == SQL_ERROR) {
            if (zdx_e2e::State(SQL_HANDLE_STMT, st) != state) return "at row " + std::to_string(g) + ": " + diag(st);
            return SQL_SUCCEEDED(SQLFetch(st)) ? "a row after the failure" : "";
        }
        if (g >= at) return "row " + std::to_string(g) + " past the failure";
        SQLINTEGER id = 0;
        SQLLEN len = 0;
        SQLGetData(st, 1, SQL_C_SLONG, &id, 0, &len);
        if (id != g) return "row " + std::to_string(g) + " has id " + std::to_string(id);
    }
}

class RowsAside : public zdx_e2e::TargetTest {
protected:
    // A session in a transaction of the attribute's.
    std::unique_ptr<Session> txn()
    {
        auto t = std::make_unique<Session>(GetParam(), ";NOAC=1");
        EXPECT_TRUE(t->ok()) << t->why();
        return t;
    }
};

// Rows asked for ahead (a long result read in a transaction) are taken out
// of the socket as they come: the server's statement_timeout counts the
// server's work, not the application's pauses between fetches, as with the
// JDBC driver alone.
TEST_P(RowsAside, TheServersStatementTimeoutCountsTheServersTimeOnly)
{
    auto t = txn();
    ASSERT_EQ(t->run("SET statement_timeout = 1000"), "");
    SQLHSTMT st = t->stmt();
    ZDX_STMT_OK(SQLExecDirect(st, sqltext("SELECT g, repeat('x', 1000) FROM generate_series(1, 200000) g"), SQL_NTS),
                st);
    // Pauses of 1.5 s, past the timeout, in the middle of rows asked ahead.
    const auto pause = [](long g) {
        if (g == 20000 || g == 60000 || g == 120000) usleep(1500 * 1000);
    };
    std::string wrong = rows(st, 1, 200000, pause);
    if (wrong.empty() && SQLFetch(st) != SQL_NO_DATA) wrong = "rows past the last";
    EXPECT_EQ(wrong, "");
    SQLEndTran(SQL_HANDLE_DBC, t->dbc(), SQL_ROLLBACK);
}

// A SELECT that fails in rows the application has not fetched (the driver
// asked for them ahead) is undone alone, under its savepoint: the failure
// comes where the application reaches it (a text's COMMIT leaves the result
// to be read on), or not at all when it closes the result first or ends the
// transaction by the call (after which the Driver Manager lets no fetch
// come), and the transaction's other work is committed. The JDBC driver
// alone and psqlODBC keep the INSERT; a commit that answers the transaction
// was rolled back lost it.
TEST_P(RowsAside, AFailureInRowsNeverFetchedUndoesItsSelectAlone)
{
    const std::string mark = s().table("zr_mark");
    ASSERT_EQ(s().create("zr_mark", "n INTEGER"), "");
    // Rows of 1 kB: a round trip brings a few thousand, the rows asked for
    // ahead reach row 15,000.
    const std::string select = "SELECT g, repeat('x', 1000), 1 / (15000 - g) FROM generate_series(1, 20000) g";
    enum How { Commit, CloseThenCommit, CommitByText };
    const struct {
        const char* name;
        How how;
    } cases[] = {{"the commit", Commit},
                 {"the result closed, then the commit", CloseThenCommit},
                 {"a COMMIT of a transaction opened by BEGIN", CommitByText}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(s().run("DELETE FROM " + mark), "");
        const bool text = c.how == CommitByText;
        std::unique_ptr<Session> t = text ? std::make_unique<Session>(GetParam()) : txn();
        if (text) ASSERT_EQ(t->run("BEGIN"), "");
        ASSERT_EQ(t->run("INSERT INTO " + mark + " VALUES (1)"), "");
        SQLHSTMT st = t->stmt();
        ZDX_STMT_OK(SQLExecDirect(st, sqltext(select), SQL_NTS), st);
        EXPECT_EQ(rows(st, 1, 10000), "");
        if (c.how == CloseThenCommit) SQLFreeStmt(st, SQL_CLOSE);
        if (text) {
            EXPECT_EQ(t->run("COMMIT"), "");
        } else {
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, t->dbc(), SQL_COMMIT), SQL_SUCCESS)
                << zdx_e2e::Diag(SQL_HANDLE_DBC, t->dbc());
        }
        EXPECT_EQ(s().scalar("SELECT COUNT(*) FROM " + mark), "1");
        if (text) EXPECT_EQ(toFailure(st, 10001, 15000, "22012"), "");
        EXPECT_EQ(t->scalar("SELECT 6 * 7"), "42");
    }
    s().run("DROP TABLE " + mark);
}

// Answers the protocol does not allow where they come (from the server or
// anything between it and the driver) fail the statement and the
// connection, naming what came, instead of reading as a short result: a
// PortalSuspended before the rows an Execute asked for, and a second
// RowDescription among a result's rows.
TEST_P(RowsAside, AnswersTheServerDidNotOweFailTheConnection)
{
    zdx_test::TamperProxy proxy(zdx_test::pg_cluster().port);
    std::string text = zdx_e2e::ConnectString(GetParam(), "");
    const std::string port = ";PortNumber=" + std::to_string(zdx_test::pg_cluster().port) + ";";
    text.replace(text.find(port), port.size(), ";PortNumber=" + std::to_string(proxy.port()) + ";");
    const struct {
        const char* marker;
        bool autocommit;
        const char* named;
    } cases[] = {{"zdx_tamper_suspend", true, "a PortalSuspended"},
                 {"zdx_tamper_suspend", false, "a PortalSuspended"},
                 {"zdx_tamper_rowdesc", true, "a RowDescription among a result's rows"},
                 {"zdx_tamper_rowdesc", false, "a RowDescription among a result's rows"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.marker) + (c.autocommit ? ", autocommit" : ", in a transaction"));
        SQLHENV env = SQL_NULL_HENV;
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        ZDX_OK(SQLDriverConnect(dbc, nullptr, sqltext(text + (c.autocommit ? "" : ";NOAC=1")), SQL_NTS, nullptr, 0,
                                nullptr, SQL_DRIVER_NOPROMPT),
               SQL_HANDLE_DBC, dbc);
        SQLHSTMT st = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        const std::string sql = std::string("SELECT g /* ") + c.marker + " */ FROM generate_series(1, 100000) g";
        SQLRETURN rc = SQLExecDirect(st, sqltext(sql), SQL_NTS);
        long got = 0;
        while (SQL_SUCCEEDED(rc) && (rc = SQLFetch(st)) == SQL_SUCCESS) ++got;
        EXPECT_EQ(rc, SQL_ERROR) << got << " rows, then " << rc;
        EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, st), "08S01") << diag(st);
        EXPECT_NE(diag(st).find(c.named), std::string::npos) << diag(st);
        SQLFreeStmt(st, SQL_CLOSE);
        // The connection is not used again as though nothing happened.
        EXPECT_EQ(SQLExecDirect(st, sqltext("SELECT 1"), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, st), "08S01") << diag(st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
}

INSTANTIATE_TEST_SUITE_P(Pg, RowsAside, ::testing::ValuesIn(zdx_e2e::PgTargets()), zdx_e2e::TargetName);

// ---- in processes of their own: a heap of 64 MB, a missing folder, a bound --

struct Case {
    const char* name;
    std::function<std::string(const Target&)> run;
};

std::string works(Session& s)
{
    const std::string v = s.scalar("SELECT 6 * 7");
    return v == "42" ? "" : "the connection does not work on: " + v;
}

// Reads every result of a statement executed on st: each a run of rows
// (g, text of `bytes(g)` bytes beginning with g's digits). "" or what is
// wrong.
std::string results(SQLHSTMT st, const std::vector<std::pair<long, long>>& runs, long (*bytes)(long))
{
    std::vector<char> buf(size_t{1} << 20);
    for (size_t r = 0; r < runs.size(); ++r) {
        if (r > 0 && SQLMoreResults(st) != SQL_SUCCESS) return "no result " + std::to_string(r + 1) + ": " + diag(st);
        for (long g = runs[r].first; g <= runs[r].second; ++g) {
            if (!SQL_SUCCEEDED(SQLFetch(st))) return "fetch of row " + std::to_string(g) + ": " + diag(st);
            SQLINTEGER id = 0;
            SQLLEN len = 0;
            SQLGetData(st, 1, SQL_C_SLONG, &id, 0, &len);
            if (id != g) return "row " + std::to_string(g) + " has id " + std::to_string(id);
            // (In pieces, as text: each piece but the last fills the buffer
            // but for its NUL.)
            long total = 0;
            SQLRETURN rc;
            while ((rc = SQLGetData(st, 2, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &len)) ==
                       SQL_SUCCESS_WITH_INFO ||
                   rc == SQL_SUCCESS) {
                total += rc == SQL_SUCCESS ? static_cast<long>(len) : static_cast<long>(buf.size() - 1);
                if (rc == SQL_SUCCESS) break;
            }
            if (!SQL_SUCCEEDED(rc)) return "value of row " + std::to_string(g) + ": " + diag(st);
            if (total != bytes(g)) return "row " + std::to_string(g) + ": " + std::to_string(total) + " bytes";
        }
        if (SQLFetch(st) != SQL_NO_DATA) return "rows past result " + std::to_string(r + 1);
    }
    return SQLMoreResults(st) == SQL_NO_DATA ? "" : "a result too many";
}

long mixedBytes(long g) { return (2 + g % 5) << 20; }
long twentyMiB(long) { return 20L << 20; }

std::string repeatText(long from, long to, const std::string& bytes)
{
    return "SELECT g, repeat('x', " + bytes + ") FROM generate_series(" + std::to_string(from) + ", " +
           std::to_string(to) + ") g";
}

const Case kSmallHeap[] = {
    // Three results of 20 rows of 2 to 6 MiB each (about 80 MB a result),
    // in autocommit mode and in a transaction.
    {"a text of several statements, autocommit",
     [](const Target& t) {
         Session s(t);
         SQLHSTMT st = s.stmt();
         const std::string sql = repeatText(1, 20, "(2 + g % 5) * 1048576") + "; " +
                                 repeatText(21, 40, "(2 + g % 5) * 1048576") + "; " +
                                 repeatText(41, 60, "(2 + g % 5) * 1048576");
         if (!SQL_SUCCEEDED(SQLExecDirect(st, sqltext(sql), SQL_NTS))) return "execute: " + diag(st);
         const std::string wrong = results(st, {{1, 20}, {21, 40}, {41, 60}}, mixedBytes);
         return wrong.empty() ? works(s) : wrong;
     }},
    {"a text of several statements, in a transaction",
     [](const Target& t) {
         Session s(t, ";NOAC=1");
         SQLHSTMT st = s.stmt();
         const std::string sql = repeatText(1, 20, "(2 + g % 5) * 1048576") + "; " +
                                 repeatText(21, 40, "(2 + g % 5) * 1048576") + "; " +
                                 repeatText(41, 60, "(2 + g % 5) * 1048576");
         if (!SQL_SUCCEEDED(SQLExecDirect(st, sqltext(sql), SQL_NTS))) return "execute: " + diag(st);
         std::string wrong = results(st, {{1, 20}, {21, 40}, {41, 60}}, mixedBytes);
         if (wrong.empty()) wrong = works(s);
         SQLEndTran(SQL_HANDLE_DBC, s.dbc(), SQL_COMMIT);
         return wrong;
     }},
    // A row the JDBC driver reads in the heap is read: 20 rows of 20 MiB.
    {"rows of 20 MiB, autocommit",
     [](const Target& t) {
         Session s(t);
         SQLHSTMT st = s.stmt();
         if (!SQL_SUCCEEDED(SQLExecDirect(st, sqltext(repeatText(1, 20, "20 * 1048576")), SQL_NTS)))
             return "execute: " + diag(st);
         const std::string wrong = results(st, {{1, 20}}, twentyMiB);
         return wrong.empty() ? works(s) : wrong;
     }},
    {"rows of 20 MiB, in a transaction",
     [](const Target& t) {
         Session s(t, ";NOAC=1");
         SQLHSTMT st = s.stmt();
         if (!SQL_SUCCEEDED(SQLExecDirect(st, sqltext(repeatText(1, 20, "20 * 1048576")), SQL_NTS)))
             return "execute: " + diag(st);
         std::string wrong = results(st, {{1, 20}}, twentyMiB);
         if (wrong.empty()) wrong = works(s);
         SQLEndTran(SQL_HANDLE_DBC, s.dbc(), SQL_COMMIT);
         return wrong;
     }},
    // The JDBC driver keeps every notice of a statement: a function that
    // raises 200,000 of them took the heap.
    {"200,000 notices",
     [](const Target& t) {
         Session s(t);
         const std::string f = s.table("zr_noisy");
         std::string wrong = s.run("CREATE OR REPLACE FUNCTION " + f +
                                   "(n INTEGER) RETURNS INTEGER LANGUAGE plpgsql AS $$ BEGIN FOR i IN 1..n LOOP "
                                   "RAISE NOTICE 'notice %', i; END LOOP; RETURN n; END $$");
         if (wrong.empty() && s.scalar("SELECT " + f + "(200000)") != "200000") wrong = "the function's value";
         if (wrong.empty()) wrong = works(s);
         s.run("DROP FUNCTION " + f + "(INTEGER)");
         return wrong;
     }},
    // With PreferQueryMode=simple the JDBC driver holds a result whole: the
    // connect warns of it, and a result past the heap fails alone (HY001,
    // naming the mode); the transaction goes on.
    {"PreferQueryMode=simple",
     [](const Target& t) {
         std::string url = zdx_e2e::ConnectString(t, "");
         url.replace(url.find("};UID="), 1, ";PreferQueryMode=simple}");
         SQLHENV env = SQL_NULL_HENV;
         SQLHDBC dbc = SQL_NULL_HDBC;
         SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
         SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
         SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
         const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, sqltext(url + ";NOAC=1"), SQL_NTS, nullptr, 0, nullptr,
                                               SQL_DRIVER_NOPROMPT);
         const std::string said = zdx_e2e::Diag(SQL_HANDLE_DBC, dbc);
         std::string wrong;
         if (rc != SQL_SUCCESS_WITH_INFO || said.find("01000") == std::string::npos ||
             said.find("PreferQueryMode=simple") == std::string::npos)
             wrong = "the connect: " + std::to_string(rc) + " " + said;
         SQLHSTMT st = SQL_NULL_HSTMT;
         SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
         if (wrong.empty()) {
             if (SQLExecDirect(st, sqltext(repeatText(1, 3000, "102400")), SQL_NTS) != SQL_ERROR ||
                 zdx_e2e::State(SQL_HANDLE_STMT, st) != "HY001" ||
                 diag(st).find("PreferQueryMode=simple") == std::string::npos)
                 wrong = "the long result: " + diag(st);
         }
         SQLFreeStmt(st, SQL_CLOSE);
         if (wrong.empty() && zdx_e2e::RowsOf(st, "SELECT 6 * 7") != "42") wrong = "the next statement: " + diag(st);
         if (wrong.empty() && SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT) != SQL_SUCCESS)
             wrong = "the commit: " + zdx_e2e::Diag(SQL_HANDLE_DBC, dbc);
         SQLFreeHandle(SQL_HANDLE_STMT, st);
         SQLDisconnect(dbc);
         SQLFreeHandle(SQL_HANDLE_DBC, dbc);
         SQLFreeHandle(SQL_HANDLE_ENV, env);
         return wrong;
     }},
};

// A result whose rows cannot be set aside in a file (read whole at its
// execute in autocommit mode, or read aside for another statement in a
// transaction) fails alone, HY000 saying why (`said`); the statements after
// it work, and the transaction's earlier work is committed.
std::string failsAlone(const Target& t, const std::string& said)
{
    Session s(t);
    Session txn(t, ";NOAC=1");
    const std::string mark = s.table("zr_file");
    std::string wrong = s.create("zr_file", "n INTEGER");
    const std::string big = repeatText(1, 60000, "1000");
    SQLHSTMT st = s.stmt();
    if (SQLExecDirect(st, sqltext(big), SQL_NTS) != SQL_ERROR || zdx_e2e::State(SQL_HANDLE_STMT, st) != "HY000" ||
        diag(st).find(said) == std::string::npos)
        wrong += "autocommit: " + diag(st) + "; ";
    wrong += works(s);
    wrong += txn.run("INSERT INTO " + mark + " VALUES (1)");
    SQLHSTMT a = txn.stmt();
    if (!SQL_SUCCEEDED(SQLExecDirect(a, sqltext(big), SQL_NTS))) wrong += "execute in the transaction: " + diag(a);
    wrong += rows(a, 1, 10);
    // Another statement: the rest of the first is read aside, and cannot be.
    wrong += works(txn);
    const std::string rest = rows(a, 11, 60000);
    if (rest.find("HY000") == std::string::npos || rest.find(said) == std::string::npos)
        wrong += "the rest set aside: " + (rest.empty() ? std::string("read whole") : rest) + "; ";
    if (SQLEndTran(SQL_HANDLE_DBC, txn.dbc(), SQL_COMMIT) != SQL_SUCCESS)
        wrong += "commit: " + zdx_e2e::Diag(SQL_HANDLE_DBC, txn.dbc());
    if (s.scalar("SELECT COUNT(*) FROM " + mark) != "1") wrong += "the insert before it was lost; ";
    s.run("DROP TABLE " + mark);
    return wrong;
}

const Case kNoFolder[] = {{"a missing temporary folder", [](const Target& t) {
                               return failsAlone(t, "cannot be kept in a temporary file in /nonexistent/zdx");
                           }}};
const Case kBound[] = {{"ZDX_TEMP_LIMIT", [](const Target& t) {
                            return failsAlone(t, "would take more than 8 MB of the temporary folder");
                        }}};

// Prints "<build> <case>: ok" or what went wrong, for each build; `name`
// set to `value` in the environment before the first connect.
template <size_t N>
void runCases(const Case (&cases)[N], const char* name, const std::string& value)
{
    zdx_e2e::ProcessSetup();
    setenv(name, value.c_str(), 1);
    for (const bool wide : {false, true}) {
        for (const Case& k : cases) {
            const std::string wrong = k.run(Target{wide, Db::Pg});
            printf("%s %s: %s\n", wide ? "wide" : "narrow", k.name, wrong.empty() ? "ok" : wrong.c_str());
            fflush(stdout);
        }
    }
}

void smallHeap()
{
    zdx_e2e::ProcessSetup();
    runCases(kSmallHeap, "ZDX_JVM_OPTS", std::string(getenv("ZDX_JVM_OPTS")) + " -Xmx64m");
}

void noFolder() { runCases(kNoFolder, "TMPDIR", "/nonexistent/zdx"); }

void bound() { runCases(kBound, "ZDX_TEMP_LIMIT", "8M"); }

constexpr zdx_test::FreshScenario kScenarios[] = {
    {"rows_small_heap", smallHeap}, {"rows_no_folder", noFolder}, {"rows_bound", bound}};
[[maybe_unused]] const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

template <size_t N>
void expectAllOk(const char* scenario, const Case (&cases)[N])
{
    if (!zdx_test::pg_cluster().available) {
        if (getenv("ZDX_REQUIRE_PG")) FAIL() << zdx_test::pg_cluster().reason;
        GTEST_SKIP() << zdx_test::pg_cluster().reason;
    }
    const zdx_test::ChildResult r = zdx_test::run_fresh(scenario);
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    for (const char* build : {"narrow ", "wide "}) {
        for (const Case& k : cases)
            EXPECT_NE(r.out.find(build + std::string(k.name) + ": ok\n"), std::string::npos) << build << k.name << "\n"
                                                                                             << r.out;
    }
}

TEST(RowsAsideInAProcess, ResultsStayWithinASmallHeap) { expectAllOk("rows_small_heap", kSmallHeap); }

TEST(RowsAsideInAProcess, AResultsFileThatCannotBeMadeFailsItAlone) { expectAllOk("rows_no_folder", kNoFolder); }

TEST(RowsAsideInAProcess, AResultsFilePastItsBoundFailsItAlone) { expectAllOk("rows_bound", kBound); }

}  // namespace

// Ending transactions through unixODBC on H2 and the PostgreSQL cluster,
// both builds: what SQLEndTran answers when there is no transaction open, a
// statement the database refuses inside a transaction, and a transaction
// the database failed, which is never committed with success.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/pg_info.h"

namespace {

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

SQLRETURN setAutocommit(SQLHDBC dbc, bool on)
{
    return SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                             reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
}

// The rows of a table of (id, n) as "id:n" in the order of id.
std::string rowsOf(zdx_e2e::Session& s, const std::string& t)
{
    SQLHSTMT h = s.stmt();
    std::string out;
    if (!SQL_SUCCEEDED(SQLExecDirect(h, sqltext("SELECT id, n FROM " + t + " ORDER BY id"), SQL_NTS)))
        return zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    while (SQLFetch(h) == SQL_SUCCESS) out += zdx_e2e::ColumnText(h, 1) + ":" + zdx_e2e::ColumnText(h, 2) + " ";
    s.free_stmt(h);
    return out;
}

// How the application ends its transaction: ODBC 3's call, or ODBC 2's.
const struct {
    const char* name;
    std::function<SQLRETURN(SQLHDBC)> commit;
} kCommits[] = {
    {"SQLEndTran", [](SQLHDBC dbc) { return SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT); }},
    {"SQLTransact", [](SQLHDBC dbc) { return SQLTransact(SQL_NULL_HENV, dbc, SQL_COMMIT); }},
};

using EndTran = zdx_e2e::TargetTest;

// With autocommit on each statement was committed as it ran: there is no
// transaction to end, and ending one answers success for both completions,
// on the connection and on the environment handle (clients end potential
// transactions when they close). What the statements did stays.
TEST_P(EndTran, WithAutocommitOnThereIsNothingToEnd)
{
    ASSERT_EQ(s().create("tx_auto", "id INTEGER"), "");
    const std::string t = s().table("tx_auto");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (1)"), "");
    const struct {
        SQLSMALLINT type;
        SQLHANDLE handle;
    } handles[] = {{SQL_HANDLE_DBC, s().dbc()}, {SQL_HANDLE_ENV, s().env()}};
    for (const auto& h : handles) {
        for (SQLSMALLINT completion : {SQL_ROLLBACK, SQL_COMMIT}) {
            EXPECT_EQ(SQLEndTran(h.type, h.handle, completion), SQL_SUCCESS)
                << "handle type " << h.type << ", completion " << completion << "\n"
                << zdx_e2e::Diag(h.type, h.handle);
        }
    }
    EXPECT_EQ(s().scalar("SELECT COUNT(*) FROM " + t), "1");
}

// Autocommit off: statements of every kind before and after one the
// database refuses (by a value's type, a constraint, a table that is not
// there; run anew, prepared with a parameter, and as rows of parameters of
// which one is refused). The refused statement fails and changes nothing;
// the transaction goes on, and its commit keeps what every other statement
// did, on each database alike, through either end-of-transaction call.
TEST_P(EndTran, ARefusedStatementUndoesItselfAloneAndTheTransactionGoesOn)
{
    ASSERT_EQ(s().create("tx_refused", "id INTEGER PRIMARY KEY, n INTEGER NOT NULL"), "");
    const std::string t = s().table("tx_refused"), missing = s().table("tx_missing");
    ASSERT_EQ(s().run("DROP TABLE IF EXISTS " + missing), "");
    // The refused statement on h: SQL_ERROR expected.
    const struct {
        const char* why;
        std::function<SQLRETURN(SQLHSTMT)> run;
        const char* kept;   // rows the refused statement's own parameter rows leave before the refused one
    } refusals[] = {
        {"INSERT of text into an integer",
         [&](SQLHSTMT h) { return SQLExecDirect(h, sqltext("INSERT INTO " + t + " VALUES ('x', 1)"), SQL_NTS); }, ""},
        {"INSERT of a key already there",
         [&](SQLHSTMT h) { return SQLExecDirect(h, sqltext("INSERT INTO " + t + " VALUES (1, 5)"), SQL_NTS); }, ""},
        {"UPDATE to NULL in a NOT NULL column",
         [&](SQLHSTMT h) { return SQLExecDirect(h, sqltext("UPDATE " + t + " SET n = NULL WHERE id = 1"), SQL_NTS); },
         ""},
        {"DELETE from a table that is not there",
         [&](SQLHSTMT h) { return SQLExecDirect(h, sqltext("DELETE FROM " + missing), SQL_NTS); }, ""},
        {"SELECT comparing an integer with text",
         [&](SQLHSTMT h) { return SQLExecDirect(h, sqltext("SELECT id FROM " + t + " WHERE id = 'x'"), SQL_NTS); }, ""},
        {"prepared INSERT of a key already there",
         [&](SQLHSTMT h) -> SQLRETURN {
             static SQLINTEGER key = 1;
             SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr);
             if (!SQL_SUCCEEDED(SQLPrepare(h, sqltext("INSERT INTO " + t + " VALUES (?, 7)"), SQL_NTS))) return SQL_SUCCESS;
             return SQLExecute(h);
         },
         ""},
        {"INSERT of three parameter rows, the second a key already there",
         [&](SQLHSTMT h) {
             static SQLINTEGER keys[3] = {3, 1, 4};
             SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
             SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys, 0, nullptr);
             return SQLExecDirect(h, sqltext("INSERT INTO " + t + " VALUES (?, 3)"), SQL_NTS);
         },
         "3:3 "},
    };
    for (const auto& commit : kCommits) {
        for (const auto& r : refusals) {
            SCOPED_TRACE(std::string(r.why) + ", committed by " + commit.name);
            ASSERT_EQ(s().run("DELETE FROM " + t), "");
            ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (9, 9), (8, 8)"), "");
            ZDX_OK(setAutocommit(s().dbc(), false), SQL_HANDLE_DBC, s().dbc());
            for (const std::string& before : {"INSERT INTO " + t + " VALUES (1, 1)",
                                              "UPDATE " + t + " SET n = 10 WHERE id = 1",
                                              "DELETE FROM " + t + " WHERE id = 9"})
                EXPECT_EQ(s().run(before), "") << before;
            EXPECT_EQ(s().scalar("SELECT COUNT(*) FROM " + t), "2");
            SQLHSTMT h = s().stmt();
            EXPECT_EQ(r.run(h), SQL_ERROR);
            s().free_stmt(h);
            for (const std::string& after : {"INSERT INTO " + t + " VALUES (2, 2)",
                                             "UPDATE " + t + " SET n = 20 WHERE id = 2",
                                             "DELETE FROM " + t + " WHERE id = 8"})
                EXPECT_EQ(s().run(after), "") << after;
            EXPECT_EQ(s().scalar("SELECT n FROM " + t + " WHERE id = 1"), "10");
            EXPECT_EQ(commit.commit(s().dbc()), SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_DBC, s().dbc());
            ZDX_OK(setAutocommit(s().dbc(), true), SQL_HANDLE_DBC, s().dbc());
            EXPECT_EQ(rowsOf(s(), t), std::string("1:10 2:20 ") + r.kept);
        }
    }
}

// The application's own savepoints keep working beside the statements'
// savepoints: a rollback to one undoes what followed it, a release keeps
// it, and a refused statement after them still undoes itself alone.
TEST_P(EndTran, TheApplicationsOwnSavepointsKeepWorking)
{
    ASSERT_EQ(s().create("tx_saved", "id INTEGER PRIMARY KEY, n INTEGER NOT NULL"), "");
    const std::string t = s().table("tx_saved");
    ZDX_OK(setAutocommit(s().dbc(), false), SQL_HANDLE_DBC, s().dbc());
    std::vector<std::string> steps = {"INSERT INTO " + t + " VALUES (1, 1)", "SAVEPOINT a",
                                      "INSERT INTO " + t + " VALUES (2, 2)", "ROLLBACK TO SAVEPOINT a",
                                      "INSERT INTO " + t + " VALUES (3, 3)", "/* app: tag */ SAVEPOINT b",
                                      "INSERT INTO " + t + " VALUES (4, 4)"};
    // H2 has no RELEASE.
    if (s().pg()) steps.push_back("RELEASE SAVEPOINT b");
    for (const std::string& step : steps) EXPECT_EQ(s().run(step), "") << step;
    EXPECT_NE(s().run("INSERT INTO " + t + " VALUES (3, 5)"), "");
    EXPECT_EQ(s().run("INSERT INTO " + t + " VALUES (5, 5)"), "");
    // A comment before the statement (an application's query tag) changes nothing.
    EXPECT_EQ(s().run("-- app: tag\n  ROLLBACK TO SAVEPOINT a"), "");
    EXPECT_EQ(s().run("INSERT INTO " + t + " VALUES (6, 6)"), "");
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s().dbc(), SQL_COMMIT), SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_DBC, s().dbc());
    ZDX_OK(setAutocommit(s().dbc(), true), SQL_HANDLE_DBC, s().dbc());
    EXPECT_EQ(rowsOf(s(), t), "1:1 6:6 ");
}

// PostgreSQL: a transaction the database failed all the same (the
// application turned the driver's savepoints off in its URL) is rolled
// back, not committed: the commit, by either call, and a switch to
// autocommit mode fail with 25S03, naming the statement that failed it, and
// nothing of it is kept. The connection then works on.
TEST_P(EndTran, ATransactionTheDatabaseFailedIsNeverCommittedWithSuccess)
{
    if (!s().pg()) GTEST_SKIP() << "PostgreSQL fails the whole transaction";
    ASSERT_EQ(s().create("tx_failed", "id INTEGER PRIMARY KEY, n INTEGER NOT NULL"), "");
    const std::string t = s().table("tx_failed");
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    // The session's own data source, with the application's own setting in its URL.
    std::string text = zdx_e2e::ConnectString(s().target(), "");
    const std::string props = "URL={ServerName=" + pg.host + ";PortNumber=" + std::to_string(pg.port) +
                              ";DatabaseName=" + pg.database + "}";
    const size_t at = text.find(props);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, props.size(), "URL={URL=jdbc:postgresql://" + pg.host + ":" + std::to_string(pg.port) + "/" +
                                       pg.database + "?autosave=never}");
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, s().env(), &dbc)));
    ZDX_OK(SQLDriverConnect(dbc, nullptr, sqltext(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
           SQL_HANDLE_DBC, dbc);
    const std::string refused = "INSERT INTO " + t + " VALUES ('x', 1)";
    const struct {
        const char* how;
        SQLHDBC dbc;
        std::string failing;   // the statement that fails the transaction
        std::function<SQLRETURN(SQLHDBC)> end;
    } cases[] = {
        {"savepoints off, SQLEndTran", dbc, refused, kCommits[0].commit},
        {"savepoints off, SQLTransact", dbc, refused, kCommits[1].commit},
        {"savepoints off, autocommit on", dbc, refused, [](SQLHDBC d) { return setAutocommit(d, true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_EQ(s().run("DELETE FROM " + t), "");
        ZDX_OK(setAutocommit(c.dbc, false), SQL_HANDLE_DBC, c.dbc);
        SQLHSTMT h = SQL_NULL_HSTMT;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &h)));
        ZDX_STMT_OK(SQLExecDirect(h, sqltext("INSERT INTO " + t + " VALUES (1, 1)"), SQL_NTS), h);
        SQLRETURN rc = SQLExecDirect(h, sqltext(c.failing), SQL_NTS);
        while (SQL_SUCCEEDED(rc)) rc = SQLFetch(h);
        EXPECT_EQ(rc, SQL_ERROR) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        SQLFreeStmt(h, SQL_CLOSE);
        EXPECT_EQ(SQLExecDirect(h, sqltext("INSERT INTO " + t + " VALUES (2, 2)"), SQL_NTS), SQL_ERROR);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        EXPECT_EQ(c.end(c.dbc), SQL_ERROR);
        const std::string diag = zdx_e2e::Diag(SQL_HANDLE_DBC, c.dbc);
        EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_DBC, c.dbc), "25S03") << diag;
        EXPECT_NE(diag.find(c.failing), std::string::npos) << diag;
        EXPECT_EQ(rowsOf(s(), t), "");
        // The connection works on, in the mode it was left in.
        ZDX_OK(setAutocommit(c.dbc, true), SQL_HANDLE_DBC, c.dbc);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &h)));
        ZDX_STMT_OK(SQLExecDirect(h, sqltext("INSERT INTO " + t + " VALUES (3, 3)"), SQL_NTS), h);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        EXPECT_EQ(rowsOf(s(), t), "3:3 ");
    }
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

// PostgreSQL, autocommit off: a SELECT the database fails while its rows
// are read (a division by zero at row 49,981, within the rows of the
// execute's first round trips or long after them; run anew or prepared;
// forward-only or read whole by a static cursor; one whose function writes
// a row for each row it reads) undoes itself alone, as a statement refused
// at its execute does: the application gets the rows before the failure,
// then the error; the statements before and after it stay, and the
// transaction commits them, by either call.
TEST_P(EndTran, ASelectThatFailsWhileItsRowsAreReadUndoesItselfAlone)
{
    if (!s().pg()) GTEST_SKIP() << "H2 keeps a transaction through a failed statement of its own";
    // Under the JDBC driver's savepoint around each statement, kept for the
    // result; and, where the JDBC driver does not release its own, under
    // the driver's.
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    const std::string unreleased = ";URL={URL=jdbc:postgresql://" + pg.host + ":" + std::to_string(pg.port) + "/" +
                                   pg.database + "?autosave=always&cleanupSavepoints=false}";
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "the driver's savepoint" : "the JDBC driver's savepoint");
        std::unique_ptr<zdx_e2e::Session> other = own ? std::make_unique<zdx_e2e::Session>(GetParam(), unreleased) : nullptr;
        zdx_e2e::Session& db = own ? *other : s();
        ASSERT_EQ(db.create("tx_read", "id INTEGER PRIMARY KEY, n INTEGER NOT NULL"), "");
        ASSERT_EQ(db.create("tx_read_log", "g INTEGER"), "");
        const std::string t = db.table("tx_read"), log = db.table("tx_read_log"), fn = db.table("tx_read_fn");
        ASSERT_EQ(db.run("CREATE OR REPLACE FUNCTION " + fn + "(g INTEGER) RETURNS INTEGER LANGUAGE plpgsql AS $$ BEGIN "
                          "INSERT INTO " + log + " VALUES (g); RETURN g; END $$"),
                  "");
        const std::string failing = "100 / (49981 - g) FROM generate_series(1, 100000) g";
        const struct {
            const char* what;
            SQLULEN cursor;
            bool prepared;
            std::string text;
        } selects[] = {
            {"run anew", SQL_CURSOR_FORWARD_ONLY, false, "SELECT g, " + failing},
            {"prepared", SQL_CURSOR_FORWARD_ONLY, true, "SELECT g, " + failing},
            {"a function that writes", SQL_CURSOR_FORWARD_ONLY, false, "SELECT " + fn + "(g), " + failing},
            {"a static cursor", SQL_CURSOR_STATIC, false, "SELECT g, " + failing},
        };
        for (const auto& commit : kCommits) {
            for (const auto& q : selects) {
                SCOPED_TRACE(std::string(q.what) + ", committed by " + commit.name);
                ASSERT_EQ(db.run("DELETE FROM " + t), "");
                ASSERT_EQ(db.run("DELETE FROM " + log), "");
                ZDX_OK(setAutocommit(db.dbc(), false), SQL_HANDLE_DBC, db.dbc());
                ASSERT_EQ(db.run("INSERT INTO " + t + " VALUES (1, 1)"), "");
                SQLHSTMT h = db.stmt();
                SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(q.cursor), 0);
                SQLRETURN rc = q.prepared ? SQLPrepare(h, sqltext(q.text), SQL_NTS) : SQL_SUCCESS;
                if (SQL_SUCCEEDED(rc)) rc = q.prepared ? SQLExecute(h) : SQLExecDirect(h, sqltext(q.text), SQL_NTS);
                int rows = 0;
                while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(h))) ++rows;
                EXPECT_EQ(rc, SQL_ERROR);
                EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), "22012") << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
                EXPECT_LT(rows, 49981);
                db.free_stmt(h);
                EXPECT_EQ(db.run("INSERT INTO " + t + " VALUES (2, 2)"), "");
                EXPECT_EQ(commit.commit(db.dbc()), SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_DBC, db.dbc());
                ZDX_OK(setAutocommit(db.dbc(), true), SQL_HANDLE_DBC, db.dbc());
                EXPECT_EQ(zdx_test::pg_sql(zdx_test::pg_cluster(), "SELECT string_agg(id || ':' || n, ' ' ORDER BY id) FROM " + t),
                          "1:1 2:2");
                EXPECT_EQ(zdx_test::pg_sql(zdx_test::pg_cluster(), "SELECT count(*) FROM " + log), "0");
            }
        }
        ASSERT_EQ(db.run("DROP FUNCTION " + fn), "");
    }
}

// PostgreSQL, autocommit off: a keyset-driven or dynamic cursor reads each
// rowset by statements of its own. Over plain columns of one table they run
// bare, nothing sent after them (the last statement the server ran is the
// read of the rowset); over an item it computes, one that fails on a rowset
// undoes itself alone, as any SELECT does: the rowsets before it come, then
// the error, and the transaction commits the statements before and after.
TEST_P(EndTran, ACursorsReadsByKeyRunBareOverPlainColumnsElseUndoThemselvesAlone)
{
    if (!s().pg()) GTEST_SKIP() << "H2 keeps a transaction through a failed statement of its own";
    ASSERT_EQ(s().create("tx_keyed", "id INTEGER PRIMARY KEY, n INTEGER NOT NULL"), "");
    ASSERT_EQ(s().create("tx_keyed_log", "id INTEGER PRIMARY KEY, n INTEGER"), "");
    const std::string t = s().table("tx_keyed"), log = s().table("tx_keyed_log");
    ASSERT_EQ(s().run("INSERT INTO " + t + " SELECT g, g FROM generate_series(1, 40) g"), "");
    const std::string pid = s().scalar("SELECT pg_backend_pid()");
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    constexpr SQLULEN kRowset = 5;
    const struct {
        const char* what;
        SQLULEN cursor;
        std::string text;
        int rows;   // all of them (40), or the rows before the failure (-1: any before the row that fails)
    } cases[] = {
        {"keyset, plain", SQL_CURSOR_KEYSET_DRIVEN, "SELECT id, n FROM " + t + " ORDER BY id", 40},
        {"dynamic, plain", SQL_CURSOR_DYNAMIC, "SELECT id, n FROM " + t + " ORDER BY id", 40},
        {"keyset, computed", SQL_CURSOR_KEYSET_DRIVEN, "SELECT id, 100 / (n - 23) FROM " + t + " ORDER BY id", 20},
        {"dynamic, computed", SQL_CURSOR_DYNAMIC, "SELECT id, 100 / (n - 23) FROM " + t + " ORDER BY id", 20},
        {"dynamic, a condition", SQL_CURSOR_DYNAMIC,
         "SELECT id, n FROM " + t + " WHERE 100 / (n - 23) > -1000 ORDER BY id", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(s().run("DELETE FROM " + log), "");
        ZDX_OK(setAutocommit(s().dbc(), false), SQL_HANDLE_DBC, s().dbc());
        ASSERT_EQ(s().run("INSERT INTO " + log + " VALUES (1, 1)"), "");
        SQLHSTMT h = s().stmt();
        SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(c.cursor), 0);
        SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0);
        SQLULEN fetched = 0;
        SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        SQLINTEGER ids[kRowset], ns[kRowset];
        SQLLEN idLens[kRowset], nLens[kRowset];
        SQLBindCol(h, 1, SQL_C_SLONG, ids, 0, idLens);
        SQLBindCol(h, 2, SQL_C_SLONG, ns, 0, nLens);
        ZDX_STMT_OK(SQLExecDirect(h, sqltext(c.text), SQL_NTS), h);
        int rows = 0;
        SQLRETURN rc;
        while (SQL_SUCCEEDED(rc = SQLFetchScroll(h, SQL_FETCH_NEXT, 0))) {
            EXPECT_EQ(ids[0], rows + 1);
            rows += static_cast<int>(fetched);
            if (c.rows == 40 && rows == 10) {
                EXPECT_EQ(zdx_test::pg_sql(pg, "SELECT left(query, 6) FROM pg_stat_activity WHERE pid = " + pid),
                          "SELECT");
            }
        }
        if (c.rows >= 0) {
            EXPECT_EQ(rows, c.rows);
        } else {
            EXPECT_LT(rows, 23);
        }
        if (c.rows == 40) {
            EXPECT_EQ(rc, SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), "22012") << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        }
        s().free_stmt(h);
        EXPECT_EQ(s().run("INSERT INTO " + log + " VALUES (2, 2)"), "");
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s().dbc(), SQL_COMMIT), SQL_SUCCESS)
            << zdx_e2e::Diag(SQL_HANDLE_DBC, s().dbc());
        ZDX_OK(setAutocommit(s().dbc(), true), SQL_HANDLE_DBC, s().dbc());
        EXPECT_EQ(rowsOf(s(), log), "1:1 2:2 ");
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, EndTran, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

}  // namespace

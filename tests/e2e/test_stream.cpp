// A SELECT run in autocommit mode on PostgreSQL whose result is larger than
// the driver reads ahead streams in a transaction of the driver's own
// (PostgreSQL's JDBC driver streams only inside one): the transaction ends
// with the result, and everything else on the connection keeps the
// autocommit semantics the application asked for. A smaller result is read
// whole before the call that ran it returns, and a prepared SELECT does not
// run before its execute: the session is left idle, outside any
// transaction. What the server's session is doing, and what other sessions
// see, is read with psql.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2e/session.h"
#include "harness/pg_info.h"
#include "harness/wait.h"

namespace {

using zdx_e2e::Session;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// The table's rows take 21 MB in the driver's row blocks (a VARCHAR(200)
// column holds 201 bytes a row whatever its value), more than it reads
// ahead; they arrive 100 at a time from the server.
constexpr int kRows = 100000;

// Fetches to the end of a result whose columns are bound to id and v, and
// checks that its rows are those from `next` to `last`, each with its value.
void expectRowsFrom(SQLHSTMT st, const SQLINTEGER& id, const SQLCHAR* v, int next, int last)
{
    int wrong = 0, n = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(st)) == SQL_SUCCESS) {
        wrong += id != next + n || std::string(reinterpret_cast<const char*>(v)) != "v" + std::to_string(next + n);
        ++n;
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(n, last + 1 - next);
    EXPECT_EQ(wrong, 0);
}
class Streaming : public ::testing::TestWithParam<zdx_e2e::Target> {
protected:
    void SetUp() override
    {
        if (!zdx_test::pg_cluster().available) {
            if (getenv("ZDX_REQUIRE_PG")) FAIL() << zdx_test::pg_cluster().reason;
            GTEST_SKIP() << zdx_test::pg_cluster().reason;
        }
        s_ = std::make_unique<Session>(GetParam(), ";FBS=100");
        ASSERT_TRUE(s_->ok()) << s_->why();
        t_ = s_->table("zs_stream");
        ASSERT_EQ(s_->create("zs_stream", "id INTEGER PRIMARY KEY, v VARCHAR(200)"), "");
        ASSERT_EQ(s_->run("INSERT INTO " + t_ + " SELECT g, 'v' || g FROM generate_series(1, " +
                          std::to_string(kRows) + ") g"),
                  "");
        pid_ = s_->scalar("SELECT pg_backend_pid()");
    }
    void TearDown() override
    {
        if (s_ && s_->ok()) s_->run("DROP TABLE " + t_);
    }
    // The state of the connection's server session as pg_stat_activity shows it.
    std::string serverState() { return sql("SELECT state FROM pg_stat_activity WHERE pid = " + pid_); }
    std::string sql(const std::string& text) { return zdx_test::pg_sql(zdx_test::pg_cluster(), text); }
    // A statement reading the table in order, with `first` rows fetched.
    SQLHSTMT reading(int first)
    {
        SQLHSTMT st = s_->stmt();
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, sqltext("SELECT id, v FROM " + t_ + " ORDER BY id"), SQL_NTS)))
            << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
        SQLBindCol(st, 1, SQL_C_SLONG, &id_, 0, &idLen_);
        SQLBindCol(st, 2, SQL_C_CHAR, v_, sizeof v_, &vLen_);
        for (int i = 1; i <= first; ++i) {
            EXPECT_EQ(SQLFetch(st), SQL_SUCCESS);
            EXPECT_EQ(id_, i);
        }
        return st;
    }
    // Fetches the rest and checks that it is the rows from `next` on, each
    // with its value.
    void readsRestFrom(SQLHSTMT st, int next) { expectRowsFrom(st, id_, v_, next, kRows); }
    SQLULEN autocommit()
    {
        SQLULEN on = 99;
        SQLGetConnectAttr(s_->dbc(), SQL_ATTR_AUTOCOMMIT, &on, 0, nullptr);
        return on;
    }

    std::unique_ptr<Session> s_;
    std::string t_, pid_;
    SQLINTEGER id_ = 0;
    SQLCHAR v_[201] = "";
    SQLLEN idLen_ = 0, vLen_ = 0;
};

TEST_P(Streaming, ALargeResultsTransactionEndsWithTheResult)
{
    SQLHSTMT st = reading(5);
    EXPECT_EQ(serverState(), "idle in transaction") << "the rest of the result is still on the server";
    EXPECT_EQ(autocommit(), static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON));
    readsRestFrom(st, 6);
    EXPECT_EQ(serverState(), "idle");

    // Closed before its end.
    st = reading(3);
    ZDX_STMT_OK(SQLFreeStmt(st, SQL_CLOSE), st);
    EXPECT_EQ(serverState(), "idle");
    // A result the first round trip holds whole.
    st = s_->stmt();
    ZDX_STMT_OK(SQLExecDirect(st, sqltext("SELECT id FROM " + t_ + " WHERE id <= 3"), SQL_NTS), st);
    int n = 0;
    while (SQLFetch(st) == SQL_SUCCESS) ++n;
    EXPECT_EQ(n, 3);
    EXPECT_EQ(serverState(), "idle");
}

TEST_P(Streaming, OtherStatementsRunInAutocommitModeMeanwhile)
{
    SQLHSTMT st = reading(5);
    // Committed at once: another session sees the row while the result is
    // still being read.
    EXPECT_EQ(s_->run("INSERT INTO " + t_ + " VALUES (" + std::to_string(kRows + 1) + ", 'new')"), "");
    EXPECT_EQ(sql("SELECT count(*) FROM " + t_ + " WHERE id = " + std::to_string(kRows + 1)), "1");
    EXPECT_EQ(serverState(), "idle");
    // A failing statement aborts nothing the result depends on.
    SQLHSTMT bad = s_->stmt();
    EXPECT_EQ(SQLExecDirect(bad, sqltext("SELECT 1 / 0"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, bad), "22012");
    // The result is the one its SELECT saw, to its end.
    readsRestFrom(st, 6);
}

TEST_P(Streaming, AnApplicationTransactionStartsAfterTheResultsTransaction)
{
    SQLHSTMT st = reading(5);
    ZDX_OK(SQLSetConnectAttr(s_->dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
           SQL_HANDLE_DBC, s_->dbc());
    EXPECT_EQ(s_->run("INSERT INTO " + t_ + " VALUES (" + std::to_string(kRows + 2) + ", 'mine')"), "");
    EXPECT_EQ(sql("SELECT count(*) FROM " + t_ + " WHERE id = " + std::to_string(kRows + 2)), "0");
    // Inside the application's transaction now (ending it closes cursors).
    readsRestFrom(st, 6);
    ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, s_->dbc(), SQL_ROLLBACK), SQL_HANDLE_DBC, s_->dbc());
    EXPECT_EQ(s_->scalar("SELECT count(*) FROM " + t_ + " WHERE id = " + std::to_string(kRows + 2)), "0");
    ZDX_OK(SQLSetConnectAttr(s_->dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
           SQL_HANDLE_DBC, s_->dbc());
}

// The row that fails comes within the rows read ahead at the execute, and
// after them, while the rest streams: either way the rows before it come
// (those of the server's batches before the failing one), then the error,
// and the transaction has ended.
TEST_P(Streaming, AResultThatFailsMidwayEndsItsTransaction)
{
    for (const int failing : {50000, 90000}) {
        SCOPED_TRACE(failing);
        SQLHSTMT st = s_->stmt();
        ZDX_STMT_OK(SQLExecDirect(st, sqltext("SELECT g, CAST(rpad('v', 200, 'x') AS VARCHAR(200)), 100 / (" +
                                              std::to_string(failing) + " - g) FROM generate_series(1, " +
                                              std::to_string(kRows) + ") g"),
                                  SQL_NTS),
                    st);
        SQLRETURN rc;
        int n = 0;
        while ((rc = SQLFetch(st)) == SQL_SUCCESS) ++n;
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, st), "22012");
        // The rows of the server's batches (FBS) before the failing one.
        EXPECT_LT(n, failing);
        EXPECT_GE(n, failing - 100);
        SQLFreeStmt(st, SQL_CLOSE);
        EXPECT_EQ(serverState(), "idle");
    }
    EXPECT_EQ(s_->run("INSERT INTO " + t_ + " VALUES (" + std::to_string(kRows + 3) + ", 'after')"), "");
    EXPECT_EQ(sql("SELECT count(*) FROM " + t_ + " WHERE id = " + std::to_string(kRows + 3)), "1");
}

// A prepared SELECT runs at its execute: its rows are those the table holds
// then, with the row another statement added after the prepare.
TEST_P(Streaming, APreparedSelectRunsAgainAtItsExecuteAfterAnotherStatement)
{
    SQLHSTMT st = s_->stmt();
    ZDX_STMT_OK(SQLPrepare(st, sqltext("SELECT id, v FROM " + t_ + " ORDER BY id"), SQL_NTS), st);
    const std::string added = std::to_string(kRows + 1);
    EXPECT_EQ(s_->run("INSERT INTO " + t_ + " VALUES (" + added + ", 'v" + added + "')"), "");
    EXPECT_EQ(serverState(), "idle");
    SQLSMALLINT cols = 0;
    ZDX_STMT_OK(SQLNumResultCols(st, &cols), st);
    EXPECT_EQ(cols, 2);
    ZDX_STMT_OK(SQLExecute(st), st);
    SQLBindCol(st, 1, SQL_C_SLONG, &id_, 0, &idLen_);
    SQLBindCol(st, 2, SQL_C_CHAR, v_, sizeof v_, &vLen_);
    int wrong = 0, n = 0;
    while (SQLFetch(st) == SQL_SUCCESS) {
        ++n;
        wrong += id_ != n || std::string(reinterpret_cast<char*>(v_)) != "v" + std::to_string(n);
    }
    EXPECT_EQ(n, kRows + 1);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(serverState(), "idle");
}

// A keyset cursor in autocommit mode: its keys come in several blocks (keys
// of varied lengths, so that a block's cells follow longer ones of the block
// before) and each rowset is read again by key in a statement of its own;
// every row comes back as it is, none reported changed or deleted.
TEST_P(Streaming, AKeysetCursorFindsEveryRowByItsKeys)
{
    constexpr int kKeys = 25000;
    const std::string t = s_->table("zs_keys");
    ASSERT_EQ(s_->create("zs_keys", "k VARCHAR(40) PRIMARY KEY, n INTEGER"), "");
    ASSERT_EQ(s_->run("INSERT INTO " + t + " SELECT lpad(g::text, 6, '0') || repeat('x', g % 23), " +
                      "CASE WHEN g % 3 = 0 THEN NULL ELSE g END FROM generate_series(1, " + std::to_string(kKeys) +
                      ") g"),
              "");
    SQLHSTMT st = s_->stmt();
    constexpr SQLULEN R = 100;
    ZDX_STMT_OK(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0),
                st);
    ZDX_STMT_OK(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(R), 0), st);
    SQLUSMALLINT status[R];
    SQLULEN fetched = 0;
    SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    char keys[R][41];
    SQLLEN keyLens[R], nLens[R];
    SQLINTEGER ns[R];
    SQLBindCol(st, 1, SQL_C_CHAR, keys, sizeof keys[0], keyLens);
    SQLBindCol(st, 2, SQL_C_SLONG, ns, 0, nLens);
    ZDX_STMT_OK(SQLExecDirect(st, sqltext("SELECT k, n FROM " + t + " ORDER BY k"), SQL_NTS), st);
    SQLULEN granted = 0;
    SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &granted, 0, nullptr);
    ASSERT_EQ(granted, static_cast<SQLULEN>(SQL_CURSOR_KEYSET_DRIVEN));
    int n = 0, wrong = 0;
    SQLRETURN rc;
    while ((rc = SQLFetchScroll(st, SQL_FETCH_NEXT, 0)) == SQL_SUCCESS) {
        for (SQLULEN i = 0; i < fetched; ++i) {
            const int g = ++n;
            char key[41];
            snprintf(key, sizeof key, "%06d%s", g, std::string(static_cast<size_t>(g % 23), 'x').c_str());
            const bool null = g % 3 == 0;
            wrong += status[i] != SQL_ROW_SUCCESS || std::string(keys[i]) != key ||
                     (null ? nLens[i] != SQL_NULL_DATA : nLens[i] == SQL_NULL_DATA || ns[i] != g);
        }
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(n, kKeys);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(serverState(), "idle");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    EXPECT_EQ(s_->run("DROP TABLE " + t), "");
}

// Keyset and dynamic cursors in autocommit mode read their rows by key: the
// application's statement runs for its description only, and reads no more
// of its result than its first row. Each row of it the server produces takes
// a number of a sequence, which counts them.
TEST_P(Streaming, ACursorReadingByKeyReadsNoMoreOfItsStatementThanItsRowsets)
{
    const std::string seq = s_->table("zs_count");
    ASSERT_EQ(s_->run("DROP SEQUENCE IF EXISTS " + seq), "");
    ASSERT_EQ(s_->run("CREATE SEQUENCE " + seq), "");
    for (const SQLULEN type : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC}) {
        SCOPED_TRACE(type == SQL_CURSOR_DYNAMIC ? "dynamic" : "keyset-driven");
        ASSERT_EQ(s_->run("SELECT setval('" + seq + "', 1, false)"), "");
        SQLHSTMT st = s_->stmt();
        constexpr SQLULEN R = 10;
        ZDX_STMT_OK(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0), st);
        ZDX_STMT_OK(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(R), 0), st);
        SQLULEN fetched = 0;
        SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        SQLINTEGER ids[R];
        SQLLEN idLens[R];
        SQLBindCol(st, 1, SQL_C_SLONG, ids, 0, idLens);
        ZDX_STMT_OK(SQLExecDirect(st, sqltext("SELECT id, v, nextval('" + seq + "') FROM " + t_ + " ORDER BY id"),
                                  SQL_NTS),
                    st);
        SQLULEN granted = 0;
        SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &granted, 0, nullptr);
        ASSERT_EQ(granted, type);
        for (int rowset = 0; rowset < 2; ++rowset) {
            ZDX_STMT_OK(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), st);
            ASSERT_EQ(fetched, R);
            EXPECT_EQ(ids[0], static_cast<SQLINTEGER>(rowset * R + 1));
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        // The two rowsets read by key, and a row of the statement; never
        // the table's rows.
        const int produced = atoi(s_->scalar("SELECT last_value FROM " + seq).c_str());
        EXPECT_LE(produced, 100);
    }
    EXPECT_EQ(s_->run("DROP SEQUENCE " + seq), "");
}

// A dynamic cursor scrolled back and forth moves its window with a key query
// for each direction: each runs on a statement the server prepared once, as
// in a scroll that only goes forward, not parsed and planned anew at every
// turn. The server's list of the session's prepared statements counts their
// runs.
TEST_P(Streaming, ADynamicCursorTurningBackRunsItsWindowQueriesPrepared)
{
    SQLHSTMT st = s_->stmt();
    constexpr SQLULEN R = 10;
    ZDX_STMT_OK(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0), st);
    ZDX_STMT_OK(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(R), 0), st);
    SQLINTEGER ids[R];
    SQLLEN idLens[R];
    SQLBindCol(st, 1, SQL_C_SLONG, ids, 0, idLens);
    ZDX_STMT_OK(SQLExecDirect(st, sqltext("SELECT id, v FROM " + t_ + " ORDER BY id"), SQL_NTS), st);
    constexpr int kTurns = 20;
    for (int i = 0; i < kTurns; ++i) {
        // Two rowsets on and one back: the rowset after the first.
        ZDX_STMT_OK(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), st);
        ZDX_STMT_OK(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), st);
        ZDX_STMT_OK(SQLFetchScroll(st, SQL_FETCH_PRIOR, 0), st);
        ASSERT_EQ(ids[0], static_cast<SQLINTEGER>(i * R + 1));
    }
    // The window's key queries (not the reading of rows by key, IN lists).
    const std::string runs = s_->scalar(
        "SELECT coalesce(sum(generic_plans + custom_plans), 0) FROM pg_prepared_statements WHERE statement LIKE "
        "'%FROM " + t_ + " %' AND statement NOT LIKE '% IN (%'");
    // Of the 3 * kTurns moves, all but the first few of each direction.
    EXPECT_GE(atoi(runs.c_str()), 2 * kTurns);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// A result the driver reads ahead whole (1,000 rows, far below its bound)
// on a server that ends sessions left idle inside a transaction for three
// seconds: neither a prepared SELECT nor a result read part way leaves the
// session in a transaction, so no lock of the statement's stays behind (an
// ALTER TABLE that would wait for one gives up after a second), the server
// keeps the session, and every row comes.
class ShortResults : public ::testing::TestWithParam<zdx_e2e::Target> {
protected:
    static constexpr int kShort = 1000;
    void SetUp() override
    {
        if (!zdx_test::pg_cluster().available) {
            if (getenv("ZDX_REQUIRE_PG")) FAIL() << zdx_test::pg_cluster().reason;
            GTEST_SKIP() << zdx_test::pg_cluster().reason;
        }
        s_ = std::make_unique<Session>(GetParam());
        ASSERT_TRUE(s_->ok()) << s_->why();
        t_ = s_->table("zs_short");
        // No autovacuum takes a lock on the table meanwhile.
        ASSERT_EQ(s_->run("DROP TABLE IF EXISTS " + t_), "");
        ASSERT_EQ(s_->run("CREATE TABLE " + t_ + " (id INTEGER PRIMARY KEY, v VARCHAR(20)) "
                          "WITH (autovacuum_enabled = false)"),
                  "");
        ASSERT_EQ(s_->run("INSERT INTO " + t_ + " SELECT g, 'v' || g FROM generate_series(1, " +
                          std::to_string(kShort) + ") g"),
                  "");
        ASSERT_EQ(s_->run("SET idle_in_transaction_session_timeout = '3s'"), "");
        pid_ = s_->scalar("SELECT pg_backend_pid()");
    }
    void TearDown() override
    {
        if (s_ && s_->ok()) s_->run("DROP TABLE " + t_);
    }
    std::string sql(const std::string& text) { return zdx_test::pg_sql(zdx_test::pg_cluster(), text); }
    std::string serverState() { return sql("SELECT state FROM pg_stat_activity WHERE pid = " + pid_); }
    // Another session changes the table, giving up when it would wait for
    // a lock: "" when it could.
    std::string alterFromElsewhere()
    {
        return sql("SET lock_timeout = '1s'; ALTER TABLE " + t_ + " ADD COLUMN extra INTEGER");
    }
    // Waits until the server's clock shows the session idle for longer than
    // its timeout (or the server has ended it).
    void waitPastTheTimeout()
    {
        EXPECT_TRUE(zdx_test::wait_until([&] {
            const std::string idle = sql("SELECT now() - state_change > interval '3 seconds' FROM pg_stat_activity "
                                         "WHERE pid = " + pid_);
            return idle == "t" || idle.empty();
        }, std::chrono::milliseconds(100)));
    }
    // Binds the two columns, fetches to the end and checks that the rows are
    // those from `next` on.
    void readsRestFrom(SQLHSTMT st, int next)
    {
        SQLINTEGER id = 0;
        SQLCHAR v[21] = "";
        SQLLEN idLen = 0, vLen = 0;
        SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &idLen);
        SQLBindCol(st, 2, SQL_C_CHAR, v, sizeof v, &vLen);
        expectRowsFrom(st, id, v, next, kShort);
    }

    std::unique_ptr<Session> s_;
    std::string t_, pid_;
};

TEST_P(ShortResults, APreparedSelectLeavesTheSessionIdle)
{
    SQLHSTMT st = s_->stmt();
    ZDX_STMT_OK(SQLPrepare(st, sqltext("SELECT id, v FROM " + t_ + " ORDER BY id"), SQL_NTS), st);
    SQLSMALLINT cols = 0;
    ZDX_STMT_OK(SQLNumResultCols(st, &cols), st);
    EXPECT_EQ(cols, 2);
    EXPECT_EQ(serverState(), "idle");
    EXPECT_EQ(alterFromElsewhere(), "");
    waitPastTheTimeout();
    ZDX_STMT_OK(SQLExecute(st), st);
    readsRestFrom(st, 1);
    EXPECT_EQ(serverState(), "idle");
}

TEST_P(ShortResults, AResultReadPartWayLeavesTheSessionIdle)
{
    SQLHSTMT st = s_->stmt();
    ZDX_STMT_OK(SQLExecDirect(st, sqltext("SELECT id, v FROM " + t_ + " ORDER BY id"), SQL_NTS), st);
    SQLINTEGER id = 0;
    SQLLEN idLen = 0;
    SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &idLen);
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(id, i);
    }
    EXPECT_EQ(serverState(), "idle");
    EXPECT_EQ(alterFromElsewhere(), "");
    waitPastTheTimeout();
    readsRestFrom(st, 11);
}

INSTANTIATE_TEST_SUITE_P(Targets, ShortResults, ::testing::ValuesIn(zdx_e2e::PgTargets()), zdx_e2e::TargetName);

INSTANTIATE_TEST_SUITE_P(Targets, Streaming, ::testing::ValuesIn(zdx_e2e::PgTargets()), zdx_e2e::TargetName);

}  // namespace

// A SELECT run in autocommit mode on PostgreSQL runs in a transaction of the
// driver's own (PostgreSQL's JDBC driver streams only inside one), and its
// execute reads the whole result, whatever its size: what passes the bound
// of memory into a temporary file. The transaction ends before the execute
// returns, so the statement is complete then: the session is left idle,
// outside any transaction, no lock of the statement's stays behind, and
// everything else on the connection keeps the autocommit semantics the
// application asked for. A prepared SELECT does not run before its execute.
// What the server's session is doing, and what other sessions see, is read
// with psql.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "e2e/session.h"
#include "harness/heap.h"
#include "harness/pg_info.h"
#include "harness/wait.h"

namespace {

using zdx_e2e::Session;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// The table's values take 20 MB (40 MB as UTF-16), more than the driver
// reads ahead; they arrive 100 at a time from the server.
constexpr int kRows = 100000;
constexpr int kWidth = 200;
// The value of row g, in SQL and as the application reads it.
std::string valueSql(const std::string& g) { return "rpad('v' || " + g + ", " + std::to_string(kWidth) + ", '.')"; }
std::string valueOf(int g)
{
    std::string v = "v" + std::to_string(g);
    v.resize(kWidth, '.');
    return v;
}
// Rows 1 to `rows` with their values, the server waiting at row `at` for
// the advisory lock `lock` while another session holds it.
std::string waitingAt(int rows, int at, int lock)
{
    return "SELECT g, " + valueSql("g") + " FROM generate_series(1, " + std::to_string(rows) +
           ") g WHERE CASE WHEN g = " + std::to_string(at) + " THEN pg_advisory_lock_shared(" + std::to_string(lock) +
           ") IS NOT NULL ELSE true END";
}

// Fetches to the end of a result whose columns are bound to id and v, and
// checks that its rows are those from `next` to `last`, each with its value
// (short ones: "v" and the id).
void expectRowsFrom(SQLHSTMT st, const SQLINTEGER& id, const SQLCHAR* v, int next, int last, bool padded = false)
{
    int wrong = 0, n = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(st)) == SQL_SUCCESS) {
        const int g = next + n;
        wrong += id != g || std::string(reinterpret_cast<const char*>(v)) != (padded ? valueOf(g) : "v" + std::to_string(g));
        ++n;
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(n, last + 1 - next);
    EXPECT_EQ(wrong, 0);
}

// The size of the temporary file that holds rows of a result set aside
// (removed from its folder as it was made, so found among the open files);
// -1 when there is none.
long long setAsideFileSize()
{
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        if (std::filesystem::read_symlink(fd.path(), ec).string().find("/zdxrows") == std::string::npos) continue;
        struct stat st{};
        if (stat(fd.path().c_str(), &st) == 0) return st.st_size;
    }
    return -1;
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
        ASSERT_EQ(s_->run("INSERT INTO " + t_ + " SELECT g, " + valueSql("g") + " FROM generate_series(1, " +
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
    void readsRestFrom(SQLHSTMT st, int next) { expectRowsFrom(st, id_, v_, next, kRows, true); }
    // Runs the text on st from another thread and cancels it once the server
    // session waits for a lock, which `release` then frees: the execute
    // must fail with HY008.
    void cancelledWhileWaiting(SQLHSTMT st, const std::string& text, const std::function<void()>& release)
    {
        SQLRETURN executed = SQL_SUCCESS;
        std::thread app([&] { executed = SQLExecDirect(st, sqltext(text), SQL_NTS); });
        EXPECT_TRUE(zdx_test::wait_until(
            [&] { return sql("SELECT wait_event_type FROM pg_stat_activity WHERE pid = " + pid_) == "Lock"; }));
        EXPECT_EQ(SQLCancel(st), SQL_SUCCESS);
        release();
        app.join();
        EXPECT_EQ(executed, SQL_ERROR);
        EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, st), "HY008") << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
    }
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

TEST_P(Streaming, ALargeResultIsCompleteAtItsExecute)
{
    SQLHSTMT st = reading(5);
    EXPECT_EQ(serverState(), "idle") << "the result's transaction outlived its execute";
    EXPECT_EQ(autocommit(), static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON));
    // No lock of the statement's stays: another session alters the table at
    // once, while the application has read five rows.
    EXPECT_EQ(sql("SET lock_timeout = '1s'; ALTER TABLE " + t_ + " ADD COLUMN extra INTEGER"), "");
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

// A result whose row fails within the first 16 MB or past them fails its
// execute: the statement is undone whole, as any failed statement in
// autocommit mode, and no row of it comes. The driver's transaction has
// ended and the connection goes on committing.
TEST_P(Streaming, AResultThatFailsMidwayFailsItsExecute)
{
    for (const int failing : {20000, 90000}) {
        SCOPED_TRACE(failing);
        SQLHSTMT st = s_->stmt();
        EXPECT_EQ(SQLExecDirect(st, sqltext("SELECT g, CAST(rpad('v', 200, 'x') AS VARCHAR(200)), 100 / (" +
                                            std::to_string(failing) + " - g) FROM generate_series(1, " +
                                            std::to_string(kRows) + ") g"),
                                SQL_NTS),
                  SQL_ERROR);
        EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, st), "22012");
        EXPECT_EQ(SQLFetch(st), SQL_ERROR);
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
    EXPECT_EQ(s_->run("INSERT INTO " + t_ + " VALUES (" + added + ", " + valueSql(added) + ")"), "");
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
        wrong += id_ != n || std::string(reinterpret_cast<char*>(v_)) != valueOf(n);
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

// A SELECT of a form whose results came short (its text with other
// numbers) runs without the driver's transaction, with a row limit just
// above a short result; one of that form whose result is long after all runs
// again in the transaction and gives every row, and so does a later long one
// of the same prepared statement: the limit is the application's again.
TEST_P(Streaming, ALongResultOfAFormThatGaveShortOnesGivesEveryRow)
{
    auto text = [&](int last) { return "SELECT id, v FROM " + t_ + " WHERE id <= " + std::to_string(last) + " ORDER BY id"; };
    SQLHSTMT st = s_->stmt();
    for (const int last : {3, 150, 2, kRows}) {
        ZDX_STMT_OK(SQLExecDirect(st, sqltext(text(last)), SQL_NTS), st);
        EXPECT_EQ(serverState(), "idle") << last;
        SQLBindCol(st, 1, SQL_C_SLONG, &id_, 0, &idLen_);
        SQLBindCol(st, 2, SQL_C_CHAR, v_, sizeof v_, &vLen_);
        expectRowsFrom(st, id_, v_, 1, last, true);
        ZDX_STMT_OK(SQLFreeStmt(st, SQL_CLOSE), st);
        EXPECT_EQ(serverState(), "idle");
    }
    SQLINTEGER last = 4;
    ZDX_STMT_OK(SQLPrepare(st, sqltext("SELECT id, v FROM " + t_ + " WHERE id <= ? ORDER BY id"), SQL_NTS), st);
    ZDX_STMT_OK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &last, 0, nullptr), st);
    for (const int rows : {4, 5, 500}) {
        last = rows;
        ZDX_STMT_OK(SQLExecute(st), st);
        expectRowsFrom(st, id_, v_, 1, rows, true);
        ZDX_STMT_OK(SQLFreeStmt(st, SQL_CLOSE), st);
        EXPECT_EQ(serverState(), "idle");
    }
}

// The bound of what an execute reads ahead counts the bytes the values take,
// not their columns' declared widths: 34,000 rows of five VARCHAR(120)
// columns holding 20 characters each (3.4 MB) are read whole, the session
// left idle.
TEST_P(Streaming, ShortValuesInWideColumnsAreReadWholeAtTheExecute)
{
    constexpr int kWideRows = 34000;
    const std::string t = s_->table("zs_wide");
    const char* const names[] = {"a", "b", "c", "d", "e"};
    std::string columns = "id INTEGER PRIMARY KEY", values = "g", select = "id";
    for (const char* c : names) {
        columns += std::string(", ") + c + " VARCHAR(120)";
        values += std::string(", rpad('") + c + "' || g, 20, '.')";
        select += std::string(", ") + c;
    }
    ASSERT_EQ(s_->create("zs_wide", columns), "");
    ASSERT_EQ(s_->run("INSERT INTO " + t + " SELECT " + values + " FROM generate_series(1, " +
                      std::to_string(kWideRows) + ") g"),
              "");
    SQLHSTMT st = s_->stmt();
    ZDX_STMT_OK(SQLExecDirect(st, sqltext("SELECT " + select + " FROM " + t + " ORDER BY id"), SQL_NTS), st);
    EXPECT_EQ(serverState(), "idle");
    SQLINTEGER id = 0;
    SQLCHAR v[5][121] = {};
    SQLLEN lens[6] = {};
    SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &lens[0]);
    for (SQLUSMALLINT c = 0; c < 5; ++c) SQLBindCol(st, c + 2, SQL_C_CHAR, v[c], sizeof v[c], &lens[c + 1]);
    int n = 0, wrong = 0;
    while (SQLFetch(st) == SQL_SUCCESS) {
        wrong += id != ++n;
        for (int c = 0; c < 5; ++c) {
            std::string want = names[c] + std::to_string(n);
            want.resize(20, '.');
            wrong += std::string(reinterpret_cast<char*>(v[c])) != want;
        }
    }
    EXPECT_EQ(n, kWideRows);
    EXPECT_EQ(wrong, 0);
    SQLFreeStmt(st, SQL_CLOSE);
    EXPECT_EQ(s_->run("DROP TABLE " + t), "");
}

// A server that ends sessions left idle inside a transaction for a second:
// a large result read part way leaves none open, so the server keeps the
// session however long the application pauses, and every row comes.
TEST_P(Streaming, APauseInALargeResultKeepsTheSession)
{
    ASSERT_EQ(s_->run("SET idle_in_transaction_session_timeout = '1s'"), "");
    SQLHSTMT st = reading(5);
    EXPECT_EQ(serverState(), "idle");
    // Until the server's clock shows the session idle past the timeout.
    EXPECT_TRUE(zdx_test::wait_until([&] {
        const std::string idle =
            sql("SELECT now() - state_change > interval '2 seconds' FROM pg_stat_activity WHERE pid = " + pid_);
        return idle == "t" || idle.empty();
    }, std::chrono::milliseconds(100)));
    EXPECT_EQ(serverState(), "idle");
    readsRestFrom(st, 6);
}

// SQLCancel from another thread while the execute reads the result ahead
// (the server waits at row 5,000 for a lock that this test holds until the
// cancel has returned): the execute stops with HY008, the driver's own
// transaction is over and the connection goes on.
TEST_P(Streaming, SQLCancelStopsTheReadingAheadOfAnExecute)
{
    Session holder(GetParam());
    ASSERT_TRUE(holder.ok()) << holder.why();
    ASSERT_EQ(holder.run("SELECT pg_advisory_lock(7301)"), "");
    SQLHSTMT st = s_->stmt();
    cancelledWhileWaiting(st, waitingAt(kRows, 5000, 7301),
                          [&] { EXPECT_EQ(holder.run("SELECT pg_advisory_unlock(7301)"), ""); });
    EXPECT_EQ(serverState(), "idle");
    SQLFreeStmt(st, SQL_CLOSE);
    EXPECT_EQ(s_->scalar("SELECT count(*) FROM " + t_), std::to_string(kRows));
}

// SQLCancel while the execute reads its result past the 16 MB it keeps in
// memory (the server waits at row 150,000 of 300,000 for a lock this test
// holds until the cancel has returned): the reading stops between two
// blocks, the execute fails with HY008, the driver's transaction is over
// and the connection goes on.
TEST_P(Streaming, SQLCancelStopsTheReadingIntoTheFile)
{
    constexpr int kLong = 300000;
    Session holder(GetParam());
    ASSERT_TRUE(holder.ok()) << holder.why();
    ASSERT_EQ(holder.run("SELECT pg_advisory_lock(7302)"), "");
    SQLHSTMT st = s_->stmt();
    cancelledWhileWaiting(st, waitingAt(kLong, 150000, 7302),
                          [&] { EXPECT_EQ(holder.run("SELECT pg_advisory_unlock(7302)"), ""); });
    EXPECT_EQ(serverState(), "idle");
    SQLFreeStmt(st, SQL_CLOSE);
    ZDX_STMT_OK(SQLExecDirect(st, sqltext("SELECT 42"), SQL_NTS), st);
}

// Inside the application's transaction a result streams under a savepoint
// of the driver's own, and another statement's execute first sets its rest
// aside (read into memory and a temporary file). SQLCancel of that execute
// stops the reading between two blocks: the server waits at row 150,000
// (past the 16 MB kept in memory) for a lock this test holds until the
// cancel has returned. The execute fails with HY008, the other result
// streams on from where the reading stopped and hands out every row, and
// the statement runs afterwards.
TEST_P(Streaming, SQLCancelStopsTheSettingAsideOfAnotherResult)
{
    constexpr int kLong = 300000;
    Session holder(GetParam());
    ASSERT_TRUE(holder.ok()) << holder.why();
    ASSERT_EQ(holder.run("SELECT pg_advisory_lock(7303)"), "");
    ZDX_OK(SQLSetConnectAttr(s_->dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
           SQL_HANDLE_DBC, s_->dbc());
    SQLHSTMT a = s_->stmt();
    ZDX_STMT_OK(SQLExecDirect(a, sqltext(waitingAt(kLong, 150000, 7303)), SQL_NTS), a);
    SQLINTEGER id = 0;
    SQLCHAR v[kWidth + 1] = "";
    SQLLEN idLen = 0, vLen = 0;
    SQLBindCol(a, 1, SQL_C_SLONG, &id, 0, &idLen);
    SQLBindCol(a, 2, SQL_C_CHAR, v, sizeof v, &vLen);
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(SQLFetch(a), SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, a);
    SQLHSTMT b = s_->stmt();
    cancelledWhileWaiting(b, "SELECT 42", [&] { EXPECT_EQ(holder.run("SELECT pg_advisory_unlock(7303)"), ""); });
    expectRowsFrom(a, id, v, 6, kLong, true);
    SQLFreeStmt(a, SQL_CLOSE);
    SQLFreeStmt(b, SQL_CLOSE);
    ZDX_STMT_OK(SQLExecDirect(b, sqltext("SELECT 42"), SQL_NTS), b);
    SQLFreeStmt(b, SQL_CLOSE);
    ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, s_->dbc(), SQL_COMMIT), SQL_HANDLE_DBC, s_->dbc());
    ZDX_OK(SQLSetConnectAttr(s_->dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
           SQL_HANDLE_DBC, s_->dbc());
}

// SQLCancel from another thread early in an SQLExecDirect, before the JDBC
// driver runs the statement, stops it all the same with HY008. In
// manual-commit mode the prepare first has the server describe a SELECT with
// a parameter, and the server waits there for a lock that another session
// holds until the cancel has returned: the JDBC driver has nothing running
// then that its own cancel could stop.
TEST_P(Streaming, ACancelBeforeTheStatementRunsStopsTheExecute)
{
    Session holder(GetParam());
    ASSERT_TRUE(holder.ok()) << holder.why();
    const auto autocommit = [](SQLHDBC dbc, SQLULEN on) {
        return SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(on), 0);
    };
    ASSERT_EQ(autocommit(holder.dbc(), SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    ASSERT_EQ(holder.run("LOCK TABLE " + t_ + " IN ACCESS EXCLUSIVE MODE"), "");
    ASSERT_EQ(autocommit(s_->dbc(), SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    SQLHSTMT st = s_->stmt();
    SQLINTEGER above = kRows - 3;
    SQLLEN aboveLen = 0;
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &above, 0, &aboveLen);
    const std::string query = "SELECT id, v FROM " + t_ + " WHERE id > ? ORDER BY id";
    cancelledWhileWaiting(st, query,
                          [&] { EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, holder.dbc(), SQL_ROLLBACK), SQL_SUCCESS); });
    SQLFreeStmt(st, SQL_CLOSE);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s_->dbc(), SQL_ROLLBACK), SQL_SUCCESS);
    ASSERT_EQ(autocommit(s_->dbc(), SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
    // The cancel ended with its call: the statement runs again.
    ZDX_STMT_OK(SQLExecDirect(st, sqltext(query), SQL_NTS), st);
    SQLBindCol(st, 1, SQL_C_SLONG, &id_, 0, &idLen_);
    SQLBindCol(st, 2, SQL_C_CHAR, v_, sizeof v_, &vLen_);
    readsRestFrom(st, kRows - 2);
}

// A cancel that comes before a change runs keeps it from running. Inside
// the application's transaction the change's SQLExecDirect first sets aside
// another statement's result, whose last row the server gives only once
// another session gives up a lock, and then as a failure (a division by
// zero), which ends the reading and undoes that SELECT alone; the cancel
// comes meanwhile, when the JDBC driver has no statement of the change's
// that its own cancel could stop. An UPDATE, a DELETE and an INSERT, each
// with a parameter: each fails with HY008 and changes no row, and the
// transaction commits.
TEST_P(Streaming, ACancelBeforeAChangeRunsKeepsItFromRunning)
{
    Session holder(GetParam());
    ASSERT_TRUE(holder.ok()) << holder.why();
    ZDX_OK(SQLSetConnectAttr(s_->dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
           SQL_HANDLE_DBC, s_->dbc());
    const std::string changes[] = {"UPDATE " + t_ + " SET v = 'changed' WHERE id = ?",
                                   "DELETE FROM " + t_ + " WHERE id = ?",
                                   "INSERT INTO " + t_ + " (id, v) VALUES (? + " + std::to_string(kRows) + ", 'new')"};
    int lock = 7310;
    for (const std::string& change : changes) {
        SCOPED_TRACE(change);
        // (A lock of its own each time: the reading session keeps its share.)
        const std::string key = std::to_string(++lock);
        ASSERT_EQ(holder.run("SELECT pg_advisory_lock(" + key + ")"), "");
        SQLHSTMT other = s_->stmt();
        const std::string last = std::to_string(kRows);
        ZDX_STMT_OK(SQLExecDirect(other,
                                  sqltext("SELECT g, " + valueSql("g") + " FROM generate_series(1, " + last +
                                          ") g WHERE CASE WHEN g = " + last + " THEN CASE WHEN pg_advisory_lock_shared(" +
                                          key + ") IS NOT NULL THEN g / (g - " + last + ") > 0 END ELSE true END"),
                                  SQL_NTS),
                    other);
        SQLHSTMT st = s_->stmt();
        SQLINTEGER id = 7;
        SQLLEN idLen = 0;
        SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &idLen);
        cancelledWhileWaiting(st, change,
                              [&] { EXPECT_EQ(holder.run("SELECT pg_advisory_unlock(" + key + ")"), ""); });
        // The other result's rows come, then the failure.
        while (SQLFetch(other) == SQL_SUCCESS) {
        }
        EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, other), "22012") << zdx_e2e::Diag(SQL_HANDLE_STMT, other);
        SQLFreeStmt(other, SQL_CLOSE);
        SQLFreeStmt(st, SQL_CLOSE);
        ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, s_->dbc(), SQL_COMMIT), SQL_HANDLE_DBC, s_->dbc());
        EXPECT_EQ(sql("SELECT count(*) || ' ' || count(*) FILTER (WHERE id = 7 AND v = '" + valueOf(7) + "') FROM " +
                      t_),
                  std::to_string(kRows) + " 1");
    }
    ZDX_OK(SQLSetConnectAttr(s_->dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
           SQL_HANDLE_DBC, s_->dbc());
}

// What the results read ahead take in the driver's memory follows the
// values, not their columns' declared widths: four results of 20,000 rows of
// 12-character values, open at once, take as much in VARCHAR(4000) columns
// as in VARCHAR(12) ones.
TEST_P(Streaming, ResultsReadAheadTakeWhatTheirValuesTake)
{
    constexpr int kResults = 4;
    const auto heldBy = [&](const std::string& type) {
        std::string select = "SELECT g";
        for (const char* c : {"a", "b", "c", "d"})
            select += std::string(", CAST(rpad('") + c + "' || g, 12, '.') AS " + type + ")";
        select += " FROM generate_series(1, 20000) g";
        SQLHSTMT st[kResults];
        for (SQLHSTMT& h : st) {
            h = s_->stmt();
            EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, sqltext(select), SQL_NTS))) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        }
        EXPECT_EQ(serverState(), "idle") << "each result is read whole at its execute";
        // What closing the results gives back.
        const auto open = static_cast<long long>(zdx_test::heap_in_use());
        for (SQLHSTMT h : st) SQLFreeStmt(h, SQL_CLOSE);
        return open - static_cast<long long>(zdx_test::heap_in_use());
    };
    heldBy("VARCHAR(12)");   // the VM's and the driver's first growth settles
    const long long narrow = heldBy("VARCHAR(12)");
    const long long wide = heldBy("VARCHAR(4000)");
    EXPECT_LT(wide, narrow + (8LL << 20)) << "bytes held: " << narrow << " in VARCHAR(12), " << wide
                                          << " in VARCHAR(4000)";
}

// A result read whole at its execute keeps what passes the driver's bound of
// memory in a temporary file, whatever its columns hold, and takes as many
// bytes there on either build: every row comes back as it was. Where no
// file can be made, the execute fails with an error that says where and why.
TEST_P(Streaming, AResultSetAsideKeepsItsRestInATemporaryFile)
{
    const char* was = getenv("TMPDIR");
    const std::string saved = was ? was : "";
    const std::string missing = "/nonexistent/zdx_rows_folder";
    const std::string query = "SELECT g, " + valueSql("g") +
                              ", g * 3000000000::bigint, g / 4.0::float8, DATE '2000-01-01' + g, "
                              "TIMESTAMP '2000-01-01' + g * INTERVAL '1 second', "
                              "CASE WHEN g % 3 = 0 THEN NULL ELSE g END FROM generate_series(1, " +
                              std::to_string(kRows) + ") g";
    using namespace std::chrono;
    const sys_days epoch = year{2000} / January / 1;
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "with a folder for the file" : "without one");
        SQLHSTMT st = s_->stmt();
        if (!folder) setenv("TMPDIR", missing.c_str(), 1);
        const SQLRETURN executed = SQLExecDirect(st, sqltext(query), SQL_NTS);
        if (was) setenv("TMPDIR", saved.c_str(), 1);
        else unsetenv("TMPDIR");
        EXPECT_EQ(serverState(), "idle");
        if (!folder) {
            EXPECT_EQ(executed, SQL_ERROR);
            EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, st), "HY000");
            const std::string diag = zdx_e2e::Diag(SQL_HANDLE_STMT, st);
            EXPECT_NE(diag.find(missing + ": No such file or directory"), std::string::npos) << diag;
            SQLFreeStmt(st, SQL_CLOSE);
            continue;
        }
        ZDX_STMT_OK(executed, st);
        SQLINTEGER id = 0, maybe = 0;
        SQLCHAR v[kWidth + 1] = "";
        SQLBIGINT big = 0;
        double quarter = 0;
        SQL_DATE_STRUCT date{};
        SQL_TIMESTAMP_STRUCT stamp{};
        SQLLEN lens[7] = {};
        SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &lens[0]);
        SQLBindCol(st, 2, SQL_C_CHAR, v, sizeof v, &lens[1]);
        SQLBindCol(st, 3, SQL_C_SBIGINT, &big, 0, &lens[2]);
        SQLBindCol(st, 4, SQL_C_DOUBLE, &quarter, 0, &lens[3]);
        SQLBindCol(st, 5, SQL_C_TYPE_DATE, &date, 0, &lens[4]);
        SQLBindCol(st, 6, SQL_C_TYPE_TIMESTAMP, &stamp, 0, &lens[5]);
        SQLBindCol(st, 7, SQL_C_SLONG, &maybe, 0, &lens[6]);
        ZDX_STMT_OK(SQLFetch(st), st);
        // The rows past the 16 MB kept in memory (and a block) are in the
        // file: at least their text, a byte a character on either build.
        EXPECT_GE(setAsideFileSize(), static_cast<long long>(kRows) * kWidth - (17LL << 20));
        EXPECT_LT(setAsideFileSize(), static_cast<long long>(kRows) * (kWidth + 64));
        int n = 1, wrong = 0;
        SQLRETURN rc;
        while ((rc = SQLFetch(st)) == SQL_SUCCESS) {
            const int g = ++n;
            const year_month_day day{epoch + days{g}};
            const year_month_day stampDay{epoch + days{g / 86400}};
            const bool ok = id == g && std::string(reinterpret_cast<char*>(v)) == valueOf(g) &&
                            big == g * 3000000000LL && quarter == g / 4.0 &&
                            date.year == static_cast<int>(day.year()) &&
                            date.month == static_cast<unsigned>(day.month()) &&
                            date.day == static_cast<unsigned>(day.day()) &&
                            stamp.year == static_cast<int>(stampDay.year()) &&
                            stamp.month == static_cast<unsigned>(stampDay.month()) &&
                            stamp.day == static_cast<unsigned>(stampDay.day()) && stamp.hour == g % 86400 / 3600 &&
                            stamp.minute == g % 3600 / 60 && stamp.second == g % 60 && stamp.fraction == 0 &&
                            (g % 3 == 0 ? lens[6] == SQL_NULL_DATA : lens[6] != SQL_NULL_DATA && maybe == g);
            wrong += !ok;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(rc, SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(n, kRows);
        SQLFreeStmt(st, SQL_CLOSE);
    }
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

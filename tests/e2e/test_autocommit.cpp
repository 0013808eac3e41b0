// Autocommit mode on PostgreSQL through unixODBC, both builds. A transaction
// the application opens with SQL text stays the application's to end,
// whatever runs inside it (a SELECT through any cursor, of a short result or
// one past what the driver reads ahead, prepared or run anew, one whose
// function writes): its ROLLBACK undoes everything, its COMMIT keeps
// everything, and afterwards each statement commits as it runs again.
// Outside such a transaction a statement is complete when its execute
// returns: a result read part way holds no transaction, no lock and no
// uncommitted work. Another connection of its own sees what is committed.
#include <gtest/gtest.h>


#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/pg_info.h"

namespace {

using zdx_e2e::Session;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// Rows of the large table: 20 MB of values, more than the driver reads ahead
// into memory.
constexpr int kBigRows = 100000;

class Autocommit : public ::testing::TestWithParam<zdx_e2e::Target> {
protected:
    void SetUp() override
    {
        if (!zdx_test::pg_cluster().available) {
            if (getenv("ZDX_REQUIRE_PG")) FAIL() << zdx_test::pg_cluster().reason;
            GTEST_SKIP() << zdx_test::pg_cluster().reason;
        }
        s_ = std::make_unique<Session>(GetParam());
        other_ = std::make_unique<Session>(GetParam());
        ASSERT_TRUE(s_->ok()) << s_->why();
        ASSERT_TRUE(other_->ok()) << other_->why();
        t_ = s_->table("zac_rows");
        big_ = s_->table("zac_big");
        log_ = s_->table("zac_log");
        fn_ = s_->table("zac_logged");
        ASSERT_EQ(s_->create("zac_rows", "id INTEGER PRIMARY KEY, v INTEGER"), "");
        ASSERT_EQ(s_->create("zac_log", "g INTEGER"), "");
        ASSERT_EQ(s_->run("CREATE OR REPLACE FUNCTION " + fn_ + "(g INTEGER) RETURNS INTEGER LANGUAGE plpgsql AS "
                          "$$ BEGIN INSERT INTO " + log_ + " VALUES (g); RETURN g; END $$"),
                  "");
        pid_ = s_->scalar("SELECT pg_backend_pid()");
    }
    void TearDown() override
    {
        if (!other_ || !other_->ok()) return;
        other_->run("DROP TABLE IF EXISTS " + t_);
        other_->run("DROP TABLE IF EXISTS " + big_);
        other_->run("DROP FUNCTION IF EXISTS " + fn_);
        other_->run("DROP TABLE IF EXISTS " + log_);
    }
    void makeBig()
    {
        ASSERT_EQ(s_->create("zac_big", "id INTEGER PRIMARY KEY, pad VARCHAR(200)"), "");
        ASSERT_EQ(s_->run("INSERT INTO " + big_ + " SELECT g, rpad('p' || g, 200, '.') FROM generate_series(1, " +
                          std::to_string(kBigRows) + ") g"),
                  "");
    }
    // What another connection sees committed.
    std::string rows() { return other_->scalar("SELECT string_agg(id || ':' || v, ' ' ORDER BY id) FROM " + t_); }
    std::string logged() { return other_->scalar("SELECT count(*) FROM " + log_); }
    std::string serverState() { return other_->scalar("SELECT state FROM pg_stat_activity WHERE pid = " + pid_); }
    void reset()
    {
        ASSERT_EQ(other_->run("DELETE FROM " + t_), "");
        ASSERT_EQ(other_->run("INSERT INTO " + t_ + " VALUES (1, 1), (2, 2), (3, 3)"), "");
        ASSERT_EQ(other_->run("DELETE FROM " + log_), "");
    }
    // Runs a SELECT through the cursor type, prepared or not, and fetches up
    // to `most` rows (then closes it): the rows fetched, -1 when it failed.
    int select(const std::string& text, SQLULEN cursor, bool prepared, int most)
    {
        SQLHSTMT st = s_->stmt();
        SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(cursor), 0);
        SQLRETURN rc = prepared ? SQLPrepare(st, sqltext(text), SQL_NTS) : SQL_SUCCESS;
        if (SQL_SUCCEEDED(rc)) rc = prepared ? SQLExecute(st) : SQLExecDirect(st, sqltext(text), SQL_NTS);
        int n = 0;
        while (SQL_SUCCEEDED(rc) && n < most && SQL_SUCCEEDED(rc = SQLFetch(st))) ++n;
        const bool failed = rc == SQL_ERROR;
        EXPECT_FALSE(failed) << text << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
        s_->free_stmt(st);
        return failed ? -1 : n;
    }

    std::unique_ptr<Session> s_, other_;
    std::string t_, big_, log_, fn_, pid_;
};

// The cross product: how the transaction begins x what it changes x the
// SELECT in between x how it ends. After the end the session is outside any
// transaction, and the next statement commits as it runs.
TEST_P(Autocommit, ATransactionOpenedByTextStaysTheApplications)
{
    makeBig();
    const char* const begins[] = {"BEGIN", "START TRANSACTION", "/* the application's */ begin;"};
    const struct {
        const char* name;
        std::string sql;
        const char* committed;   // the rows once the transaction committed
    } changes[] = {
        {"DELETE", "DELETE FROM " + t_ + " WHERE id = 1", "2:2 3:3 9:9"},
        {"UPDATE", "UPDATE " + t_ + " SET v = v + 10 WHERE id < 9", "1:11 2:12 3:13 9:9"},
        {"INSERT", "INSERT INTO " + t_ + " VALUES (4, 4)", "1:1 2:2 3:3 4:4 9:9"},
    };
    const struct {
        const char* name;
        std::vector<const char*> sql;
        bool kept, changeKept;   // the row before the savepoint, the change after it
    } ends[] = {
        {"ROLLBACK", {"ROLLBACK"}, false, false},
        {"COMMIT", {"COMMIT"}, true, true},
        {"ROLLBACK TO SAVEPOINT, COMMIT", {"ROLLBACK TO SAVEPOINT zac_s", "COMMIT"}, true, false},
    };
    struct Select {
        std::string name, text;
        SQLULEN cursor;
        bool prepared, writes;
    };
    std::vector<Select> shortSelects, longSelects;
    for (const zdx_e2e::CursorType& c : zdx_e2e::kCursorTypes) {
        for (const bool prepared : {false, true}) {
            const std::string how = std::string(c.name) + (prepared ? ", prepared" : ", run anew");
            shortSelects.push_back({"a short result, " + how, "SELECT id, v FROM " + t_ + " ORDER BY id", c.type,
                                    prepared, false});
            longSelects.push_back({"a result past the read-ahead, " + how,
                                   "SELECT id, pad FROM " + big_ + " ORDER BY id", c.type, prepared, false});
        }
    }
    shortSelects.push_back({"a SELECT whose function writes", "SELECT " + fn_ + "(id), v FROM " + t_ + " ORDER BY id",
                            SQL_CURSOR_FORWARD_ONLY, false, true});
    const std::string original = "1:1 2:2 3:3";
    auto run = [&](const char* begin, size_t change, size_t end, const Select& q) {
        SCOPED_TRACE(std::string(begin) + " / " + changes[change].name + " / " + q.name + " / " + ends[end].name);
        reset();
        ASSERT_EQ(s_->run(begin), "");
        ASSERT_EQ(s_->run("INSERT INTO " + t_ + " VALUES (9, 9)"), "");
        ASSERT_EQ(s_->run("SAVEPOINT zac_s"), "");
        ASSERT_EQ(s_->run(changes[change].sql), "");
        const int read = select(q.text, q.cursor, q.prepared, q.writes ? 1000 : 2);
        // Nothing of the transaction is committed before its end.
        EXPECT_EQ(rows(), original);
        EXPECT_EQ(logged(), "0");
        for (const char* sql : ends[end].sql) EXPECT_EQ(s_->run(sql), "") << sql;
        std::string want = ends[end].changeKept ? changes[change].committed : original + (ends[end].kept ? " 9:9" : "");
        EXPECT_EQ(rows(), want);
        EXPECT_EQ(logged(), q.writes && ends[end].changeKept ? std::to_string(read) : "0");
        EXPECT_EQ(serverState(), "idle");
        // Autocommit mode again: committed as it runs.
        EXPECT_EQ(s_->run("INSERT INTO " + t_ + " VALUES (50, 50)"), "");
        EXPECT_EQ(other_->scalar("SELECT count(*) FROM " + t_ + " WHERE id = 50"), "1");
        SQLULEN on = 0;
        SQLGetConnectAttr(s_->dbc(), SQL_ATTR_AUTOCOMMIT, &on, 0, nullptr);
        EXPECT_EQ(on, static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON));
    };
    for (const char* begin : begins)
        for (size_t change = 0; change < std::size(changes); ++change)
            for (size_t end = 0; end < std::size(ends); ++end)
                for (const Select& q : shortSelects) run(begin, change, end, q);
    // The results past the read-ahead take each beginning, change and end in turn.
    for (size_t i = 0; i < longSelects.size(); ++i)
        run(begins[i % 3], (i / 3) % 3, (i + i / 3) % 3, longSelects[i]);
}

// An application's transaction opened by text, a large result read part way
// inside it, then ended by text on another statement: the Java connection is
// back in autocommit mode before the next statement runs, whatever that is
// (a large SELECT, which then streams in a transaction of the driver's own
// that ends at its execute).
TEST_P(Autocommit, AutocommitComesBackAfterTheTextEndsTheTransaction)
{
    makeBig();
    reset();
    ASSERT_EQ(s_->run("BEGIN"), "");
    SQLHSTMT st = s_->stmt();
    ZDX_STMT_OK(SQLExecDirect(st, sqltext("SELECT id, pad FROM " + big_ + " ORDER BY id"), SQL_NTS), st);
    ZDX_STMT_OK(SQLFetch(st), st);
    EXPECT_EQ(serverState(), "idle in transaction");
    s_->free_stmt(st);
    ASSERT_EQ(s_->run("DELETE FROM " + t_), "");
    ASSERT_EQ(s_->run("COMMIT"), "");
    EXPECT_EQ(rows(), "NULL");
    EXPECT_EQ(select("SELECT id, pad FROM " + big_ + " ORDER BY id", SQL_CURSOR_FORWARD_ONLY, false, 3), 3);
    EXPECT_EQ(serverState(), "idle");
    EXPECT_EQ(s_->run("INSERT INTO " + t_ + " VALUES (7, 7)"), "");
    EXPECT_EQ(rows(), "7:7");
}

// Outside a transaction of the application's, a large result read part way
// through any cursor, run anew or prepared, holds nothing on the server: the
// session is idle, another session alters the table at once (giving up after
// a second if it had to wait), and the rest of the result comes.
TEST_P(Autocommit, AStatementIsCompleteWhenItsExecuteReturns)
{
    makeBig();
    for (const zdx_e2e::CursorType& c : zdx_e2e::kCursorTypes) {
        for (const bool prepared : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (prepared ? ", prepared" : ", run anew"));
            SQLHSTMT st = s_->stmt();
            const std::string text = "SELECT id, pad FROM " + big_ + " ORDER BY id";
            SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(c.type), 0);
            // Rowsets of 1,000: a cursor reading by key reads each rowset in
            // one statement.
            SQLULEN fetched = 0;
            SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1000), 0);
            SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
            SQLRETURN rc = prepared ? SQLPrepare(st, sqltext(text), SQL_NTS) : SQL_SUCCESS;
            if (SQL_SUCCEEDED(rc)) rc = prepared ? SQLExecute(st) : SQLExecDirect(st, sqltext(text), SQL_NTS);
            ZDX_STMT_OK(rc, st);
            ZDX_STMT_OK(SQLFetch(st), st);
            EXPECT_EQ(serverState(), "idle");
            EXPECT_EQ(other_->run("SET lock_timeout = '1s'"), "");
            EXPECT_EQ(other_->run("ALTER TABLE " + big_ + " ADD COLUMN extra INTEGER"), "");
            EXPECT_EQ(other_->run("ALTER TABLE " + big_ + " DROP COLUMN extra"), "");
            SQLULEN n = fetched;
            while (SQL_SUCCEEDED(rc = SQLFetch(st))) n += fetched;
            EXPECT_EQ(rc, SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
            EXPECT_EQ(n, static_cast<SQLULEN>(kBigRows));
            s_->free_stmt(st);
        }
    }
}

// A SELECT whose function writes a row for each of its 100,000 rows: once
// its execute has returned, every write is committed, whether the
// application then reads one row and closes it or stops reading; through a
// static cursor too. One that fails part way (a division by zero) fails its
// execute and keeps none of its writes.
TEST_P(Autocommit, WhatASelectWritesIsCommittedByItsExecute)
{
    makeBig();
    for (const SQLULEN cursor : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC}) {
        SCOPED_TRACE(cursor == SQL_CURSOR_STATIC ? "static" : "forward-only");
        reset();
        SQLHSTMT st = s_->stmt();
        SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(cursor), 0);
        ZDX_STMT_OK(SQLExecDirect(st, sqltext("SELECT " + fn_ + "(id), pad FROM " + big_), SQL_NTS), st);
        ZDX_STMT_OK(SQLFetch(st), st);
        EXPECT_EQ(logged(), std::to_string(kBigRows));
        s_->free_stmt(st);
        EXPECT_EQ(logged(), std::to_string(kBigRows));

        reset();
        st = s_->stmt();
        SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(cursor), 0);
        EXPECT_EQ(SQLExecDirect(st, sqltext("SELECT " + fn_ + "(id), 100 / (49981 - id) FROM " + big_ + " ORDER BY id"),
                                SQL_NTS),
                  SQL_ERROR);
        EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, st), "22012") << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
        s_->free_stmt(st);
        EXPECT_EQ(logged(), "0");
        EXPECT_EQ(serverState(), "idle");
    }
}

// The SELECTs whose text and catalog bound their result (an equality on
// each column of a primary key or unique index of the one table read, an
// aggregate without GROUP BY, no FROM, VALUES) run in autocommit mode as the
// application runs them, in one round trip: the server's last statement of
// the session is the SELECT itself, not the COMMIT of a transaction of the
// driver's own. Every other SELECT (a key not named whole, a set-returning
// function, a group, a window, an OR) keeps the transaction. Each runs twice,
// prepared with its parameter set to 5, and gives its rows.
TEST_P(Autocommit, ASelectTheTextAndCatalogBoundRunsInOneRoundTrip)
{
    const struct {
        const char* text;
        bool bounded;
        int rows;
    } cases[] = {
        {"SELECT id, v FROM zac_keys WHERE id = ?", true, 1},
        {"SELECT id, v FROM zac_keys WHERE id = 7", true, 1},
        {"SELECT * FROM zac_keys WHERE a = 1 AND b = ?", true, 1},
        {"SELECT k.v FROM zac_keys AS k WHERE k.id = ? AND k.v <> 'x'", true, 1},
        {"SELECT count(*) FROM zac_keys", true, 1},
        {"SELECT max(id), min(v) FROM zac_keys WHERE v > 'a'", true, 1},
        {"SELECT 1", true, 1},
        {"SELECT nextval('zac_seq'), now()", true, 1},
        {"VALUES (1), (2), (3)", true, 3},
        {"SELECT id FROM zac_keys WHERE a = 1", false, 10},
        {"SELECT id FROM zac_keys WHERE b = ?", false, 1},
        {"SELECT generate_series(1, 5)", false, 5},
        {"SELECT count(*) FROM zac_keys GROUP BY a", false, 2},
        {"SELECT count(*) OVER () FROM zac_keys WHERE id = 1", false, 1},
        {"SELECT id FROM zac_keys WHERE id = 1 OR id = 2", false, 2},
        {"SELECT generate_series(1, 2) FROM zac_keys WHERE id = 1", false, 2},
    };
    // The cases name the table plainly: one of this build's own schema.
    const std::string schema = s_->table("zac_schema");
    ASSERT_EQ(s_->run("DROP SCHEMA IF EXISTS " + schema + " CASCADE"), "");
    ASSERT_EQ(s_->run("CREATE SCHEMA " + schema), "");
    ASSERT_EQ(s_->run("SET search_path = " + schema), "");
    ASSERT_EQ(s_->run("CREATE TABLE zac_keys (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, v VARCHAR(20), "
                      "UNIQUE (a, b))"),
              "");
    ASSERT_EQ(s_->run("INSERT INTO zac_keys SELECT g, g % 2, g, 'v' || g FROM generate_series(1, 20) g"), "");
    ASSERT_EQ(s_->run("CREATE SEQUENCE zac_seq"), "");
    for (const auto& c : cases) {
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(std::string(c.text) + (run ? ", again" : ""));
            SQLHSTMT st = s_->stmt();
            SQLINTEGER five = 5;
            SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &five, 0, nullptr);
            SQLRETURN rc = SQLPrepare(st, sqltext(c.text), SQL_NTS);
            if (SQL_SUCCEEDED(rc)) rc = SQLExecute(st);
            int rows = 0;
            while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(st))) ++rows;
            EXPECT_EQ(rc, SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
            EXPECT_EQ(rows, c.rows);
            s_->free_stmt(st);
            const std::string last = other_->scalar("SELECT query FROM pg_stat_activity WHERE pid = " + pid_);
            EXPECT_EQ(last == "COMMIT", !c.bounded) << last;
            EXPECT_EQ(serverState(), "idle");
        }
    }
    ASSERT_EQ(s_->run("DROP SCHEMA " + schema + " CASCADE"), "");
}

INSTANTIATE_TEST_SUITE_P(Targets, Autocommit, ::testing::ValuesIn(zdx_e2e::PgTargets()), zdx_e2e::TargetName);

}  // namespace

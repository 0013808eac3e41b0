// Long values in results that PostgreSQL's connections read ahead at their
// execute (both builds): a row with a value beyond what is read whole makes
// the result one that streams in the driver's own transaction, its value
// handed out in pieces or, to a reader that does not take pieces, whole; a
// failure of reading ahead, or of ending the driver's transaction, reaches
// the application as an error. What the server's session is doing, and what
// other sessions see, is read with psql.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/pg_info.h"

namespace {

using zdx_e2e::Session;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// 17 bytes of UTF-8 with characters of one to four bytes, repeated: 3.4 MB.
const char kWord[] = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80 ";
constexpr int kRepeats = 200000;

std::string LongText()
{
    std::string t;
    for (int i = 0; i < kRepeats; ++i) t += kWord;
    return t;
}

// Column col of the current row as SQL_C_CHAR, read in pieces of n bytes
// ("NULL"; "error ..." with the diagnostics).
std::string ReadText(SQLHSTMT st, SQLUSMALLINT col, SQLLEN n = 1 << 16)
{
    std::string out;
    std::vector<char> buf(static_cast<size_t>(n));
    for (;;) {
        SQLLEN len = 0;
        const SQLRETURN rc = SQLGetData(st, col, SQL_C_CHAR, buf.data(), n, &len);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) return "error " + zdx_e2e::Diag(SQL_HANDLE_STMT, st);
        if (len == SQL_NULL_DATA) return "NULL";
        out += buf.data();
        if (rc == SQL_SUCCESS) break;
    }
    return out;
}

// Equal contents, else where they first differ.
::testing::AssertionResult Same(const std::string& got, const std::string& want)
{
    if (got == want) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return ::testing::AssertionFailure() << got.size() << " bytes instead of " << want.size() << ", first difference at "
                                         << at << (got.size() < 300 ? ": " + got : std::string());
}

class LongAhead : public ::testing::TestWithParam<zdx_e2e::Target> {
protected:
    void SetUp() override
    {
        if (!zdx_test::pg_cluster().available) {
            if (getenv("ZDX_REQUIRE_PG")) FAIL() << zdx_test::pg_cluster().reason;
            GTEST_SKIP() << zdx_test::pg_cluster().reason;
        }
        s_ = std::make_unique<Session>(GetParam());
        ASSERT_TRUE(s_->ok()) << s_->why();
        t_ = s_->table("za_rows");
        // Row 2 holds the long value, between two short ones.
        ASSERT_EQ(s_->create("za_rows", "id INTEGER, t TEXT"), "");
        ASSERT_EQ(s_->run("INSERT INTO " + t_ + " VALUES (1, 'one'), (3, 'three')"), "");
        // (The statement's own text in ASCII: the Driver Manager widens a
        // narrow text for the Unicode build byte by byte.)
        ASSERT_EQ(s_->run("INSERT INTO " + t_ + " SELECT 2, repeat(U&'Gr\\00FC\\00DFe \\20AC \\+01F600 ', " +
                          std::to_string(kRepeats) + ")"),
                  "");
        pid_ = s_->scalar("SELECT pg_backend_pid()");
    }
    void TearDown() override
    {
        if (s_ && s_->ok()) s_->run("DROP TABLE " + t_);
    }
    std::string sql(const std::string& text) { return zdx_test::pg_sql(zdx_test::pg_cluster(), text); }
    std::string serverState() { return sql("SELECT state FROM pg_stat_activity WHERE pid = " + pid_); }
    SQLHSTMT select(SQLHSTMT st = SQL_NULL_HSTMT)
    {
        if (!st) st = s_->stmt();
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, sqltext("SELECT id, t FROM " + t_ + " ORDER BY id"), SQL_NTS)))
            << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
        return st;
    }
    // Fetches the rows from `next` on and checks each row's text.
    void readsRowsFrom(SQLHSTMT st, int next)
    {
        const std::string texts[] = {"one", LongText(), "three"};
        for (int id = next; id <= 3; ++id) {
            SCOPED_TRACE(id);
            ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
            EXPECT_EQ(zdx_e2e::ColumnText(st, 1), std::to_string(id));
            EXPECT_TRUE(Same(ReadText(st, 2), texts[id - 1]));
        }
        EXPECT_EQ(SQLFetch(st), SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
    }

    std::unique_ptr<Session> s_;
    std::string t_, pid_;
};

// The reading ahead stops at the row with the long value: the result
// streams from there in the driver's transaction, which ends with it.
TEST_P(LongAhead, ALongValueMakesTheResultStream)
{
    SQLHSTMT st = select();
    EXPECT_EQ(serverState(), "idle in transaction");
    readsRowsFrom(st, 1);
    EXPECT_EQ(serverState(), "idle");
}

// Another statement before the row is fetched: the rest of the result,
// the long value whole, is read into the driver's memory and the
// transaction ends; every row comes all the same.
TEST_P(LongAhead, AnotherStatementBeforeTheRowIsFetched)
{
    SQLHSTMT st = select();
    EXPECT_EQ(s_->scalar("SELECT count(*) FROM " + t_), "3");
    EXPECT_EQ(serverState(), "idle");
    readsRowsFrom(st, 1);
}

// Readers that take no pieces get the value whole from the row held for
// pieces: a rowset fetch into bound buffers, and a fetch whose values are
// cut to a maximum length (by the cursor library).
TEST_P(LongAhead, ReadersOfWholeValues)
{
    const std::string text = LongText();
    {
        SCOPED_TRACE("rowset");
        SQLHSTMT st = s_->stmt();
        ZDX_STMT_OK(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), st);
        std::vector<char> buf(3 * (text.size() + 1));
        SQLLEN lens[3] = {};
        SQLULEN got = 0;
        ZDX_STMT_OK(SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &got, 0), st);
        ZDX_STMT_OK(SQLBindCol(st, 2, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(text.size() + 1), lens), st);
        select(st);
        ZDX_STMT_OK(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), st);
        EXPECT_EQ(got, 3u);
        EXPECT_STREQ(buf.data(), "one");
        EXPECT_TRUE(Same(buf.data() + text.size() + 1, text));
        EXPECT_EQ(lens[1], static_cast<SQLLEN>(text.size()));
        EXPECT_STREQ(buf.data() + 2 * (text.size() + 1), "three");
        EXPECT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
    }
    {
        SCOPED_TRACE("maximum length");
        SQLHSTMT st = s_->stmt();
        ZDX_STMT_OK(SQLSetStmtAttr(st, SQL_ATTR_MAX_LENGTH, reinterpret_cast<SQLPOINTER>(10000), 0), st);
        select(st);
        ZDX_STMT_OK(SQLFetch(st), st);
        ZDX_STMT_OK(SQLFetch(st), st);
        // (The Unicode build counts the maximum in UTF-16 units.)
        const std::string cut = ReadText(st, 2);
        EXPECT_TRUE(cut.size() >= 10000 && cut.size() < 20000) << cut.size();
        EXPECT_TRUE(Same(cut, text.substr(0, cut.size())));
        ZDX_STMT_OK(SQLFetch(st), st);
        EXPECT_EQ(ReadText(st, 2), "three");
        EXPECT_EQ(SQLFetch(st), SQL_NO_DATA);
    }
    EXPECT_EQ(serverState(), "idle");
}

// A SELECT whose work does not commit (a row inserted against a deferred
// foreign key) fails, as it would in autocommit mode: at its execute when
// its result was read whole, else at the fetch that ends it, whether the
// application fetches to the end or another statement ends the transaction
// first. Nothing of its work stays, and the connection goes on committing.
TEST_P(LongAhead, WorkThatDoesNotCommitFails)
{
    const std::string parent = s_->table("za_parent"), child = s_->table("za_child"), fn = s_->table("za_rows_fn");
    s_->run("DROP TABLE IF EXISTS " + child);
    ASSERT_EQ(s_->create("za_parent", "id INTEGER PRIMARY KEY"), "");
    ASSERT_EQ(s_->create("za_child", "p INTEGER REFERENCES " + parent + " DEFERRABLE INITIALLY DEFERRED"), "");
    ASSERT_EQ(s_->run("CREATE OR REPLACE FUNCTION " + fn + "(n INTEGER, size INTEGER) RETURNS SETOF TEXT "
                      "LANGUAGE plpgsql AS $$ BEGIN INSERT INTO " + child + " VALUES (99); "
                      "RETURN QUERY SELECT repeat('x', size) FROM generate_series(1, n); END $$"),
              "");
    struct Case {
        const char* what;
        int rows, size;
        bool meanwhile;   // another statement runs after the first row
    };
    const Case cases[] = {
        {"no row", 0, 10, false},
        {"a short row", 1, 10, false},
        {"a long row", 1, 3 << 20, false},
        {"a long row, then another statement", 1, 3 << 20, true},
    };
    int committed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SQLHSTMT st = s_->stmt();
        const std::string text = "SELECT * FROM " + fn + "(" + std::to_string(c.rows) + ", " + std::to_string(c.size) + ")";
        SQLRETURN rc = SQLExecDirect(st, sqltext(text), SQL_NTS);
        if (c.size < (1 << 20)) {
            EXPECT_EQ(rc, SQL_ERROR);
        } else {
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
            ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
            EXPECT_TRUE(Same(ReadText(st, 1), std::string(static_cast<size_t>(c.size), 'x')));
            if (c.meanwhile) {
                EXPECT_EQ(s_->run("INSERT INTO " + parent + " VALUES (" + std::to_string(++committed) + ")"), "");
            }
            rc = SQLFetch(st);
            EXPECT_EQ(rc, SQL_ERROR);
        }
        EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, st), "23503");
        SQLFreeStmt(st, SQL_CLOSE);
        EXPECT_EQ(sql("SELECT count(*) FROM " + child), "0");
        EXPECT_EQ(serverState(), "idle");
        EXPECT_EQ(s_->run("INSERT INTO " + parent + " VALUES (" + std::to_string(++committed) + ")"), "");
        EXPECT_EQ(sql("SELECT count(*) FROM " + parent), std::to_string(committed));
    }
    s_->run("DROP FUNCTION " + fn);
    s_->run("DROP TABLE " + child);
    s_->run("DROP TABLE " + parent);
}

INSTANTIATE_TEST_SUITE_P(Targets, LongAhead, ::testing::ValuesIn(zdx_e2e::PgTargets()), zdx_e2e::TargetName);

}  // namespace

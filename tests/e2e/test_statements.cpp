// Statements through unixODBC on H2 and on the PostgreSQL cluster, both
// builds: running text, describing results and parameters, moving between
// results, cursor names, closing and freeing, cancelling from another
// thread, attributes and options in their ODBC 2 and 3 forms, and the
// errors a database or a read-only connection gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "e2e/session.h"
#include "harness/thread_id.h"
#include "harness/wait.h"

namespace {

using zdx_e2e::Session;
using zdx_e2e::Target;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
SQLWCHAR* wtext(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

using Statements = zdx_e2e::TargetTest;

SQLLEN row_count(SQLHSTMT h)
{
    SQLLEN n = -99;
    EXPECT_EQ(SQLRowCount(h, &n), SQL_SUCCESS);
    return n;
}

// All rows of the open result, column 1 as text, joined by ','.
std::string column_one(SQLHSTMT h)
{
    std::string out;
    SQLRETURN rc;
    while ((rc = SQLFetch(h)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)
        out += (out.empty() ? "" : ",") + zdx_e2e::ColumnText(h, 1);
    EXPECT_EQ(rc, SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    return out;
}

TEST_P(Statements, DdlDmlAndSelectWithRowCounts)
{
    ASSERT_EQ(s().create("st_dml", "id INTEGER, name VARCHAR(20)"), "");
    const std::string t = s().table("st_dml");
    SQLHSTMT h = s().stmt();
    for (int i = 1; i <= 3; ++i) {
        ZDX_STMT_OK(SQLExecDirect(h, sqltext("INSERT INTO " + t + " VALUES (" + std::to_string(i) + ", 'n" +
                                             std::to_string(i) + "')"), SQL_NTS), h);
        EXPECT_EQ(row_count(h), 1);
        SQLSMALLINT cols = -1;
        ZDX_STMT_OK(SQLNumResultCols(h, &cols), h);
        EXPECT_EQ(cols, 0);
    }
    // Prepared once, run twice: each run counts its own rows.
    ZDX_STMT_OK(SQLPrepare(h, sqltext("UPDATE " + t + " SET name = 'x' WHERE id >= 2"), SQL_NTS), h);
    ZDX_STMT_OK(SQLExecute(h), h);
    EXPECT_EQ(row_count(h), 2);
    ZDX_STMT_OK(SQLExecute(h), h);
    EXPECT_EQ(row_count(h), 2);
    // Changing no row: SQL_NO_DATA (ODBC 3), a count of 0.
    EXPECT_EQ(SQLExecDirect(h, sqltext("DELETE FROM " + t + " WHERE id = 99"), SQL_NTS), SQL_NO_DATA);
    EXPECT_EQ(row_count(h), 0);

    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id, name FROM " + t + " ORDER BY id"), SQL_NTS), h);
    SQLSMALLINT cols = 0;
    ZDX_STMT_OK(SQLNumResultCols(h, &cols), h);
    EXPECT_EQ(cols, 2);
    EXPECT_EQ(column_one(h), "1,2,3");
    // A SELECT's count is not known.
    EXPECT_EQ(row_count(h), -1);
    ZDX_STMT_OK(SQLCloseCursor(h), h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("DROP TABLE " + t), SQL_NTS), h);
}

// The count of a statement that does not begin with its verb (comments of
// both kinds before it, blanks and newlines, WITH, lower case) is the rows it
// changed, as one that does, run directly or prepared, on every cursor type;
// an UPDATE or DELETE that changed none is SQL_NO_DATA.
TEST_P(Statements, DmlCountsItsRowsWhateverComesBeforeItsVerb)
{
    ASSERT_EQ(s().create("st_rc", "id INTEGER, n INTEGER"), "");
    const std::string t = s().table("st_rc");
    struct Dml {
        std::string sql;
        SQLLEN count;
    };
    const Dml texts[] = {
        {"/* note */ UPDATE " + t + " SET n = n + 1 WHERE id <= 3", 3},
        {"-- note\nDELETE FROM " + t + " WHERE id = 4", 1},
        {"WITH k AS (SELECT id FROM " + t + " WHERE id <= 2) UPDATE " + t + " SET n = 0 WHERE id IN (SELECT id FROM k)",
         2},
        {"WITH k (a) AS (SELECT 1) DELETE FROM " + t + " WHERE id IN (SELECT a FROM k)", 1},
        {"  \r\n\t update " + t + " set n = 1", 4},
        {"/* a */ /* b /* nested */ */ -- c\n insert into " + t + " (id, n) select id + 10, n from " + t, 4},
        {"INSERT INTO " + t + " (id, n) VALUES (5, (6)), ((7), 8)", 2},
        {"UPDATE " + t + " SET n = (SELECT 1) /* inside */ WHERE id IN (1, (2)) -- end", 2},
        {"/* ( */ DELETE FROM " + t + " WHERE id > (SELECT 2)", 2},
        {"/* none */ UPDATE " + t + " SET n = 0 WHERE id = 99", 0},
        {"-- none\ndelete from " + t + " where id < 0", 0},
    };
    for (const Dml& d : texts) {
        for (const zdx_e2e::CursorType& c : zdx_e2e::kCursorTypes) {
            for (const bool prepared : {false, true}) {
                ASSERT_EQ(s().run("DELETE FROM " + t), "");
                ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (1, 1), (2, 2), (3, 3), (4, 4)"), "");
                const std::string where =
                    d.sql + " (" + c.name + (prepared ? ", SQLPrepare + SQLExecute)" : ", SQLExecDirect)");
                SQLHSTMT h = s().stmt();
                SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(c.type), 0);
                SQLRETURN rc;
                if (prepared) {
                    ZDX_STMT_OK(SQLPrepare(h, sqltext(d.sql), SQL_NTS), h);
                    rc = SQLExecute(h);
                } else {
                    rc = SQLExecDirect(h, sqltext(d.sql), SQL_NTS);
                }
                // (A scrollable cursor over a change is no cursor: 01S02.)
                const bool none = d.count == 0;
                const SQLRETURN want = none ? SQL_NO_DATA : c.type == SQL_CURSOR_FORWARD_ONLY || rc == SQL_SUCCESS
                                                               ? SQL_SUCCESS
                                                               : SQL_SUCCESS_WITH_INFO;
                EXPECT_EQ(rc, want) << where << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
                if (rc == SQL_SUCCESS_WITH_INFO) EXPECT_EQ(zdx_e2e::States(SQL_HANDLE_STMT, h), "01S02") << where;
                EXPECT_EQ(row_count(h), d.count) << where;
                s().free_stmt(h);
            }
        }
    }
    // A SELECT that gives no rows but a count (PostgreSQL's SELECT ... INTO)
    // counts the rows it wrote.
    if (s().pg()) {
        ASSERT_EQ(s().run("DELETE FROM " + t), "");
        ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (1, 1), (2, 2), (3, 3)"), "");
        const std::string into = t + "_into";
        for (const bool prepared : {false, true}) {
            ASSERT_EQ(s().run("DROP TABLE IF EXISTS " + into), "");
            SQLHSTMT h = s().stmt();
            const std::string sql = "/* copy */ SELECT id, n INTO " + into + " FROM " + t;
            if (prepared) {
                ZDX_STMT_OK(SQLPrepare(h, sqltext(sql), SQL_NTS), h);
                ZDX_STMT_OK(SQLExecute(h), h);
            } else {
                ZDX_STMT_OK(SQLExecDirect(h, sqltext(sql), SQL_NTS), h);
            }
            EXPECT_EQ(row_count(h), 3) << (prepared ? "prepared" : "direct");
            s().free_stmt(h);
        }
        ASSERT_EQ(s().run("DROP TABLE " + into), "");
    }
}

TEST_P(Statements, DescribeColumnsAndParameters)
{
    ASSERT_EQ(s().create("st_desc", "id INTEGER NOT NULL, name VARCHAR(20), amount DECIMAL(12,3), at TIMESTAMP"), "");
    const std::string t = s().table("st_desc");
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLPrepare(h, sqltext("SELECT id, name AS label, amount, at FROM " + t + " WHERE id = ? OR name = ?"),
                           SQL_NTS), h);
    SQLSMALLINT n = -1;
    ZDX_STMT_OK(SQLNumParams(h, &n), h);
    EXPECT_EQ(n, 2);
    ZDX_STMT_OK(SQLNumResultCols(h, &n), h);
    EXPECT_EQ(n, 4);

    struct Want {
        const char* name;
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT digits;
        SQLSMALLINT nullable;
    };
    const Want want[] = {{"ID", SQL_INTEGER, 10, 0, SQL_NO_NULLS},
                         {"LABEL", SQL_VARCHAR, 20, 0, SQL_NULLABLE},
                         {"AMOUNT", SQL_DECIMAL, 12, 3, SQL_NULLABLE},
                         {"AT", SQL_TYPE_TIMESTAMP, 0, 6, SQL_NULLABLE}};
    for (SQLUSMALLINT c = 1; c <= 4; ++c) {
        const Want& w = want[c - 1];
        SQLCHAR name[64] = "";
        SQLSMALLINT len = 0, type = 0, digits = -1, nullable = -1;
        SQLULEN size = 0;
        ZDX_STMT_OK(SQLDescribeCol(h, c, name, sizeof name, &len, &type, &size, &digits, &nullable), h);
        EXPECT_STRCASEEQ(reinterpret_cast<char*>(name), w.name);
        EXPECT_EQ(len, static_cast<SQLSMALLINT>(strlen(w.name)));
        // PostgreSQL's NUMERIC stands for DECIMAL; the Unicode build
        // reports character columns as wide.
        SQLSMALLINT wantType = w.type;
        if (w.type == SQL_DECIMAL && type == SQL_NUMERIC) wantType = SQL_NUMERIC;
        if (w.type == SQL_VARCHAR && s().wide()) wantType = SQL_WVARCHAR;
        EXPECT_EQ(type, wantType) << w.name;
        if (w.type == SQL_TYPE_TIMESTAMP) {
            EXPECT_GE(digits, 6) << w.name;
            EXPECT_EQ(size, static_cast<SQLULEN>(digits ? 20 + digits : 19)) << w.name;
        } else {
            EXPECT_EQ(size, w.size) << w.name;
            EXPECT_EQ(digits, w.digits) << w.name;
        }
        if (w.nullable == SQL_NO_NULLS) {
            EXPECT_EQ(nullable, SQL_NO_NULLS) << w.name;
        }

        // The column attributes tell the same, in both widths.
        SQLLEN v = -1;
        ZDX_STMT_OK(SQLColAttribute(h, c, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &v), h);
        EXPECT_EQ(v, type);
        ZDX_STMT_OK(SQLColAttribute(h, c, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &v), h);
        EXPECT_EQ(v, nullable);
        SQLWCHAR wname[64] = {};
        SQLSMALLINT bytes = 0;
        ZDX_STMT_OK(SQLColAttributeW(h, c, SQL_DESC_LABEL, wname, sizeof wname, &bytes, nullptr), h);
        EXPECT_EQ(bytes, static_cast<SQLSMALLINT>(2 * strlen(w.name)));
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wname)), u16(reinterpret_cast<char*>(name)));
        ZDX_STMT_OK(SQLColAttribute(h, c, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &v), h);
        EXPECT_GT(v, 0);
    }
    // The wide form counts characters.
    SQLWCHAR wname[8] = {};
    SQLSMALLINT wlen = 0, wtype = 0, wdigits = 0, wnull = 0;
    SQLULEN wsize = 0;
    ZDX_STMT_OK(SQLDescribeColW(h, 2, wname, 8, &wlen, &wtype, &wsize, &wdigits, &wnull), h);
    EXPECT_EQ(wlen, 5);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wname)), s().pg() ? u"label" : u"LABEL");
    EXPECT_EQ(wsize, 20u);
    ZDX_EXPECT_STATE(SQLDescribeColW(h, 2, wname, 3, &wlen, &wtype, &wsize, &wdigits, &wnull), SQL_HANDLE_STMT, h,
                     SQL_SUCCESS_WITH_INFO, "01004");
    EXPECT_EQ(wlen, 5);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wname)).size(), 2u);
    // Out of range: 07009.
    SQLCHAR name[8];
    SQLSMALLINT len, type, digits, nullable;
    SQLULEN size;
    ZDX_EXPECT_STATE(SQLDescribeCol(h, 5, name, sizeof name, &len, &type, &size, &digits, &nullable), SQL_HANDLE_STMT,
                     h, SQL_ERROR, "07009");
    // A name cut to the buffer: 01004, the full length reported.
    ZDX_EXPECT_STATE(SQLDescribeCol(h, 2, name, 3, &len, &type, &size, &digits, &nullable), SQL_HANDLE_STMT, h,
                     SQL_SUCCESS_WITH_INFO, "01004");
    EXPECT_EQ(len, 5);
    EXPECT_STRCASEEQ(reinterpret_cast<char*>(name), "LA");

    // A statement text with escapes and quoted markers counts only real markers.
    ZDX_STMT_OK(SQLPrepare(h, sqltext("SELECT '?', {fn UCASE(name)} FROM " + t + " WHERE id = ?"), SQL_NTS), h);
    ZDX_STMT_OK(SQLNumParams(h, &n), h);
    EXPECT_EQ(n, 1);
}

// Several results: a SELECT run with three parameter rows gives one result
// per row; on PostgreSQL two queries in one text give two results.
TEST_P(Statements, MoreResults)
{
    ASSERT_EQ(s().create("st_more", "id INTEGER"), "");
    const std::string t = s().table("st_more");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (1), (2), (3)"), "");
    SQLHSTMT h = s().stmt();
    SQLINTEGER ids[3] = {3, 1, 2};
    SQLLEN inds[3] = {0, 0, 0};
    SQLULEN processed = 0;
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), h);
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, inds), h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id * 10 FROM " + t + " WHERE id = ?"), SQL_NTS), h);
    EXPECT_EQ(processed, 1u);
    EXPECT_EQ(column_one(h), "30");
    ZDX_STMT_OK(SQLMoreResults(h), h);
    EXPECT_EQ(processed, 2u);
    EXPECT_EQ(column_one(h), "10");
    ZDX_STMT_OK(SQLMoreResults(h), h);
    EXPECT_EQ(column_one(h), "20");
    EXPECT_EQ(SQLMoreResults(h), SQL_NO_DATA);
    EXPECT_EQ(processed, 3u);

    if (s().pg()) {
        SQLHSTMT m = s().stmt();
        ZDX_STMT_OK(SQLExecDirect(m, sqltext("SELECT 1; SELECT 2 UNION SELECT 3 ORDER BY 1"), SQL_NTS), m);
        EXPECT_EQ(column_one(m), "1");
        ZDX_STMT_OK(SQLMoreResults(m), m);
        EXPECT_EQ(column_one(m), "2,3");
        EXPECT_EQ(SQLMoreResults(m), SQL_NO_DATA);
    }
    // A statement without a result has no more results either.
    SQLHSTMT u = s().stmt();
    ZDX_STMT_OK(SQLExecDirect(u, sqltext("UPDATE " + t + " SET id = id"), SQL_NTS), u);
    EXPECT_EQ(SQLMoreResults(u), SQL_NO_DATA);
}

TEST_P(Statements, NativeSqlAndCursorNames)
{
    const std::string in = "SELECT {fn UCASE('a')} FROM x WHERE d = {d '2020-01-02'}";
    SQLCHAR out[256] = "";
    SQLINTEGER len = 0;
    ZDX_OK(SQLNativeSql(s().dbc(), sqltext(in), SQL_NTS, out, sizeof out, &len), SQL_HANDLE_DBC, s().dbc());
    const std::string native = reinterpret_cast<char*>(out);
    EXPECT_EQ(len, static_cast<SQLINTEGER>(native.size()));
    EXPECT_EQ(native.find("{fn"), std::string::npos) << native;
    // Cut: 01004 with the whole length.
    ZDX_EXPECT_STATE(SQLNativeSql(s().dbc(), sqltext(in), SQL_NTS, out, 5, &len), SQL_HANDLE_DBC, s().dbc(),
                     SQL_SUCCESS_WITH_INFO, "01004");
    EXPECT_EQ(len, static_cast<SQLINTEGER>(native.size()));
    EXPECT_EQ(strlen(reinterpret_cast<char*>(out)), 4u);
    std::u16string win = u16(in);
    SQLWCHAR wout[256] = {};
    ZDX_OK(SQLNativeSqlW(s().dbc(), wtext(win), SQL_NTS, wout, 256, &len), SQL_HANDLE_DBC, s().dbc());
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wout)), u16(native));

    // A statement has a name before any result; a name set is kept.
    SQLHSTMT h = s().stmt();
    SQLCHAR name[64] = "";
    SQLSMALLINT nlen = 0;
    ZDX_STMT_OK(SQLGetCursorName(h, name, sizeof name, &nlen), h);
    EXPECT_GT(nlen, 0);
    ZDX_STMT_OK(SQLSetCursorName(h, sqltext("my_cursor"), SQL_NTS), h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT 1"), SQL_NTS), h);
    ZDX_STMT_OK(SQLGetCursorName(h, name, sizeof name, &nlen), h);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "my_cursor");
    ZDX_EXPECT_STATE(SQLGetCursorName(h, name, 4, &nlen), SQL_HANDLE_STMT, h, SQL_SUCCESS_WITH_INFO, "01004");
    EXPECT_EQ(nlen, 9);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "my_");
    SQLWCHAR wname[64] = {};
    ZDX_STMT_OK(SQLGetCursorNameW(h, wname, 64, &nlen), h);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wname)), u"my_cursor");
}

TEST_P(Statements, CloseCursorAndFreeStmtOptions)
{
    ASSERT_EQ(s().create("st_free", "id INTEGER"), "");
    const std::string t = s().table("st_free");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (1), (2)"), "");
    SQLHSTMT h = s().stmt();
    // No cursor open: 24000.
    ZDX_EXPECT_STATE(SQLCloseCursor(h), SQL_HANDLE_STMT, h, SQL_ERROR, "24000");
    ZDX_STMT_OK(SQLPrepare(h, sqltext("SELECT id FROM " + t + " WHERE id >= ? ORDER BY id"), SQL_NTS), h);
    SQLINTEGER from = 1, id = 0;
    SQLLEN ind = 0, idInd = 0;
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &from, 0, &ind), h);
    ZDX_STMT_OK(SQLBindCol(h, 1, SQL_C_LONG, &id, 0, &idInd), h);
    ZDX_STMT_OK(SQLExecute(h), h);
    ZDX_STMT_OK(SQLFetch(h), h);
    EXPECT_EQ(id, 1);
    // Executing again while a cursor is open: 24000; closed, it runs again.
    ZDX_EXPECT_STATE(SQLExecute(h), SQL_HANDLE_STMT, h, SQL_ERROR, "24000");
    ZDX_STMT_OK(SQLCloseCursor(h), h);
    ZDX_EXPECT_STATE(SQLFetch(h), SQL_HANDLE_STMT, h, SQL_ERROR, "HY010");
    from = 2;
    ZDX_STMT_OK(SQLExecute(h), h);
    ZDX_STMT_OK(SQLFetch(h), h);
    EXPECT_EQ(id, 2);
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);
    // Unbound columns are no longer written.
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_UNBIND), h);
    id = -5;
    from = 1;
    ZDX_STMT_OK(SQLExecute(h), h);
    ZDX_STMT_OK(SQLFetch(h), h);
    EXPECT_EQ(id, -5);
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);
    // Parameters reset: the statement still has a marker and no value, 07002.
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_RESET_PARAMS), h);
    ZDX_EXPECT_STATE(SQLExecute(h), SQL_HANDLE_STMT, h, SQL_ERROR, "07002");
    ZDX_EXPECT_STATE(SQLFreeStmt(h, 42), SQL_HANDLE_STMT, h, SQL_ERROR, "HY092");

    // SQL_DROP frees the handle, also with a cursor open.
    SQLHSTMT d = SQL_NULL_HSTMT;
    ZDX_OK(SQLAllocStmt(s().dbc(), &d), SQL_HANDLE_DBC, s().dbc());
    ZDX_STMT_OK(SQLExecDirect(d, sqltext("SELECT id FROM " + t), SQL_NTS), d);
    ZDX_STMT_OK(SQLFetch(d), d);
    EXPECT_EQ(SQLFreeStmt(d, SQL_DROP), SQL_SUCCESS);
}

// SQLCancel from another thread while a statement runs: the running call
// fails with HY008 and the statement can be used again. The statement would
// run for minutes. A cancel that reaches the database before the statement
// does finds nothing to stop, and PostgreSQL's JDBC driver sends one cancel
// per execution: there the canceller waits until the server shows the
// statement running (tagged with this process and build, as other test
// processes share the server). H2 takes any later cancel, so there the
// canceller repeats until the statement ends.
// The cancel holds for that call alone: a later thread that the system gives
// the cancelled thread's id runs the statement as its first call too, and
// it runs.
TEST_P(Statements, CancelFromAnotherThread)
{
    SQLHSTMT h = s().stmt();
    const std::string tag = "cancel_me_" + std::to_string(getpid()) + (s().wide() ? "w" : "a");
    const std::string slow = s().pg() ? "SELECT pg_sleep(300) AS " + tag
                                      : "SELECT COUNT(*) FROM SYSTEM_RANGE(1, 1000000) a, SYSTEM_RANGE(1, 1000000) b";
    std::unique_ptr<zdx_e2e::Session> watcher;
    if (s().pg()) {
        watcher = std::make_unique<zdx_e2e::Session>(GetParam());
        ASSERT_TRUE(watcher->ok()) << watcher->why();
    }
    const std::string running = "SELECT COUNT(*) FROM pg_stat_activity WHERE state = 'active' AND pid <> "
                                "pg_backend_pid() AND query LIKE '%" + tag + "'";
    std::atomic<bool> done{false};
    SQLRETURN rc = SQL_SUCCESS;
    uint32_t runner = 0;
    // The statement runs as the first call of a thread of its own.
    std::thread app([&] {
        runner = zdx_test::real_thread_id();
        rc = SQLExecDirect(h, sqltext(slow), SQL_NTS);
        done = true;
    });
    if (watcher) zdx_test::wait_until([&] { return done || watcher->scalar(running) == "1"; });
    SQLRETURN cancelRc = SQL_ERROR;
    while (!done) {
        cancelRc = SQLCancel(h);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    app.join();
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), "HY008") << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    EXPECT_TRUE(SQL_SUCCEEDED(cancelRc));
    std::thread([&] {
        zdx_test::take_thread_id(runner);
        rc = SQLExecDirect(h, sqltext("SELECT 7"), SQL_NTS);
    }).join();
    ZDX_STMT_OK(rc, h);
    ZDX_STMT_OK(SQLFetch(h), h);
    EXPECT_EQ(zdx_e2e::ColumnText(h, 1), "7");
}

TEST_P(Statements, AttributesAndOptionsInBothForms)
{
    ASSERT_EQ(s().create("st_attr", "id INTEGER"), "");
    const std::string t = s().table("st_attr");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (1), (2), (3), (4), (5)"), "");
    SQLHSTMT h = s().stmt();
    // ODBC 3 attributes, narrow and wide entry points.
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(2), 0), h);
    SQLULEN v = 0;
    ZDX_STMT_OK(SQLGetStmtAttrW(h, SQL_ATTR_MAX_ROWS, &v, 0, nullptr), h);
    EXPECT_EQ(v, 2u);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id FROM " + t + " ORDER BY id"), SQL_NTS), h);
    EXPECT_EQ(column_one(h), "1,2");
    ZDX_STMT_OK(SQLCloseCursor(h), h);
    ZDX_STMT_OK(SQLSetStmtAttrW(h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), 0), h);
    ZDX_STMT_OK(SQLGetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, &v, 0, nullptr), h);
    EXPECT_EQ(v, 30u);
    // ODBC 2 options on the statement.
    ZDX_STMT_OK(SQLSetStmtOption(h, SQL_MAX_ROWS, 3), h);
    v = 0;
    ZDX_STMT_OK(SQLGetStmtOption(h, SQL_MAX_ROWS, &v), h);
    EXPECT_EQ(v, 3u);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id FROM " + t + " ORDER BY id"), SQL_NTS), h);
    EXPECT_EQ(column_one(h), "1,2,3");
    ZDX_STMT_OK(SQLCloseCursor(h), h);
    // A scrollable cursor is not offered here: the type stays forward-only
    // or changes with 01S02; a forward-only cursor refuses other directions.
    ZDX_STMT_OK(SQLGetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, &v, 0, nullptr), h);
    EXPECT_EQ(v, static_cast<SQLULEN>(SQL_CURSOR_FORWARD_ONLY));
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id FROM " + t), SQL_NTS), h);
    ZDX_EXPECT_STATE(SQLFetchScroll(h, SQL_FETCH_PRIOR, 0), SQL_HANDLE_STMT, h, SQL_ERROR, "HY106");
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);
    // An attribute the driver does not know: HY092.
    ZDX_EXPECT_STATE(SQLSetStmtAttr(h, 99999, nullptr, 0), SQL_HANDLE_STMT, h, SQL_ERROR, "HY092");

    // ODBC 2 statement options set on the connection of an ODBC 2
    // application reach the statements that exist and those made later.
    Session v2(GetParam(), "", s().h2db(), SQL_OV_ODBC2);
    ASSERT_TRUE(v2.ok()) << v2.why();
    SQLHSTMT before = v2.stmt();
    ZDX_OK(SQLSetConnectOption(v2.dbc(), SQL_MAX_ROWS, 4), SQL_HANDLE_DBC, v2.dbc());
    SQLHSTMT after = v2.stmt();
    for (SQLHSTMT x : {before, after}) {
        v = 0;
        ZDX_STMT_OK(SQLGetStmtAttr(x, SQL_ATTR_MAX_ROWS, &v, 0, nullptr), x);
        EXPECT_EQ(v, 4u);
        ZDX_STMT_OK(SQLExecDirect(x, sqltext("SELECT id FROM " + t + " ORDER BY id"), SQL_NTS), x);
        EXPECT_EQ(column_one(x), "1,2,3,4");
        ZDX_STMT_OK(SQLCloseCursor(x), x);
    }
    // The ODBC 2 column attributes.
    ZDX_STMT_OK(SQLExecDirect(after, sqltext("SELECT id FROM " + t), SQL_NTS), after);
    SQLLEN a = 0;
    ZDX_STMT_OK(SQLColAttributes(after, 1, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &a), after);
    EXPECT_EQ(a, SQL_INTEGER);
    ZDX_STMT_OK(SQLColAttributes(after, 1, SQL_COLUMN_LENGTH, nullptr, 0, nullptr, &a), after);
    EXPECT_EQ(a, 4);
    ZDX_STMT_OK(SQLColAttributes(after, 0, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &a), after);
    EXPECT_EQ(a, 1);
    char cname[16] = "";
    SQLSMALLINT clen = 0;
    ZDX_STMT_OK(SQLColAttributes(after, 1, SQL_COLUMN_NAME, cname, sizeof cname, &clen, nullptr), after);
    EXPECT_STRCASEEQ(cname, "id");
}

// A syntax error carries the database's SQLSTATE and message behind the
// driver's prefix.
TEST_P(Statements, DatabaseErrorsKeepTheirState)
{
    SQLHSTMT h = s().stmt();
    EXPECT_EQ(SQLExecDirect(h, sqltext("SELEC 1"), SQL_NTS), SQL_ERROR);
    SQLCHAR state[6] = "", text[1024] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    ZDX_STMT_OK(SQLGetDiagRec(SQL_HANDLE_STMT, h, 1, state, &native, text, sizeof text, &len), h);
    const std::string msg = reinterpret_cast<char*>(text);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(state)), s().pg() ? "42601" : "42001") << msg;
    EXPECT_EQ(msg.rfind("[Zandorix][ODBC]", 0), 0u) << msg;
    EXPECT_NE(msg.find("SELEC"), std::string::npos) << msg;
    // The statement is usable afterwards.
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT 1"), SQL_NTS), h);
    ZDX_STMT_OK(SQLCloseCursor(h), h);

    // A missing table: the database's own state.
    EXPECT_EQ(SQLExecDirect(h, sqltext("SELECT * FROM no_such_table_x"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), s().pg() ? "42P01" : "42S04");
}

// A statement other than SELECT on a read-only connection is refused by
// the driver with its own message; a SELECT runs.
TEST_P(Statements, ReadOnlyConnectionRefusesChanges)
{
    ASSERT_EQ(s().create("st_ro", "id INTEGER"), "");
    const std::string t = s().table("st_ro");
    Session ro(GetParam(), ";READONLY=1", s().h2db());
    ASSERT_TRUE(ro.ok()) << ro.why();
    SQLHSTMT h = ro.stmt();
    EXPECT_EQ(SQLExecDirect(h, sqltext("INSERT INTO " + t + " VALUES (1)"), SQL_NTS), SQL_ERROR);
    const std::string diag = zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    EXPECT_NE(diag.find("Only SELECT statements are allowed during a read-only connection."), std::string::npos)
        << diag;
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT COUNT(*) FROM " + t), SQL_NTS), h);
    ZDX_STMT_OK(SQLFetch(h), h);
    EXPECT_EQ(zdx_e2e::ColumnText(h, 1), "0");
    // A query is one whatever comes before its SELECT; a change is refused
    // whatever comes before its verb.
    for (const std::string& query : {"/* tag */ SELECT COUNT(*) FROM " + t, "-- tag\n(SELECT COUNT(*) FROM " + t + ")",
                                     "WITH k AS (SELECT id FROM " + t + ") SELECT COUNT(*) FROM k"}) {
        SQLHSTMT q = ro.stmt();
        ZDX_STMT_OK(SQLExecDirect(q, sqltext(query), SQL_NTS), q);
        ZDX_STMT_OK(SQLFetch(q), q);
        EXPECT_EQ(zdx_e2e::ColumnText(q, 1), "0") << query;
    }
    for (const std::string& change : {"/* tag */ INSERT INTO " + t + " VALUES (1)",
                                      "WITH k AS (SELECT 1 AS a) DELETE FROM " + t + " WHERE id IN (SELECT a FROM k)"}) {
        SQLHSTMT q = ro.stmt();
        EXPECT_EQ(SQLExecDirect(q, sqltext(change), SQL_NTS), SQL_ERROR) << change;
        EXPECT_NE(zdx_e2e::Diag(SQL_HANDLE_STMT, q).find("Only SELECT statements"), std::string::npos) << change;
    }
}

// Disconnecting with statements open closes them; the connection opens again.
TEST_P(Statements, DisconnectClosesOpenStatements)
{
    SQLHSTMT a = SQL_NULL_HSTMT, b = SQL_NULL_HSTMT;
    ZDX_OK(SQLAllocHandle(SQL_HANDLE_STMT, s().dbc(), &a), SQL_HANDLE_DBC, s().dbc());
    ZDX_OK(SQLAllocHandle(SQL_HANDLE_STMT, s().dbc(), &b), SQL_HANDLE_DBC, s().dbc());
    SQLHDESC d = SQL_NULL_HDESC;
    ZDX_OK(SQLAllocHandle(SQL_HANDLE_DESC, s().dbc(), &d), SQL_HANDLE_DBC, s().dbc());
    ZDX_STMT_OK(SQLSetStmtAttr(b, SQL_ATTR_APP_ROW_DESC, d, 0), b);
    ZDX_STMT_OK(SQLExecDirect(a, sqltext("SELECT 1"), SQL_NTS), a);
    ZDX_STMT_OK(SQLPrepare(b, sqltext("SELECT 2"), SQL_NTS), b);
    EXPECT_EQ(SQLDisconnect(s().dbc()), SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_DBC, s().dbc());
    const std::string text = zdx_e2e::ConnectString(GetParam(), "again");
    ZDX_OK(SQLDriverConnect(s().dbc(), nullptr, sqltext(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
           SQL_HANDLE_DBC, s().dbc());
    SQLHSTMT c = s().stmt();
    ZDX_STMT_OK(SQLExecDirect(c, sqltext("SELECT 3"), SQL_NTS), c);
}

INSTANTIATE_TEST_SUITE_P(Targets, Statements, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

}  // namespace

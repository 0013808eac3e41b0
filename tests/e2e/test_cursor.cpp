// Scrollable cursors through unixODBC with both builds, on embedded H2 and
// the PostgreSQL test cluster: every fetch orientation over a static
// cursor, rowsets with status arrays and counts, bookmarks, positioning,
// SQLExtendedFetch for an ODBC 2 application, keyset and dynamic cursors
// seeing other connections' changes, results that spill to the cache files,
// and parameters described from the statement's text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "cursor_fixture.h"

namespace {

using zdx_test::Rowset;
using zdx_test::Target;

class Cursor : public zdx_test::CursorTest {
protected:
    // A connection of an ODBC 2 application, with a static cursor of five
    // rows over `sql` whose first column is bound.
    struct Odbc2 {
        SQLHENV env = nullptr;
        SQLHDBC dbc = nullptr;
        SQLHSTMT st = nullptr;
        SQLINTEGER id[5];
        SQLLEN len[5];
        SQLULEN rows = 0;
        SQLUSMALLINT status[5];
        SQLRETURN fetch(SQLUSMALLINT type, SQLLEN row) { return SQLExtendedFetch(st, type, row, &rows, status); }
        ~Odbc2()
        {
            if (st) SQLFreeHandle(SQL_HANDLE_STMT, st);
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, env);
        }
    };
    void odbc2StaticCursor(Odbc2& o, const std::string& sql)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &o.env);
        SQLSetEnvAttr(o.env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC2, 0);
        SQLAllocHandle(SQL_HANDLE_DBC, o.env, &o.dbc);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(o.dbc, nullptr, (SQLCHAR*)connStr_.c_str(), SQL_NTS, nullptr, 0,
                                                   nullptr, SQL_DRIVER_NOPROMPT)));
        SQLAllocHandle(SQL_HANDLE_STMT, o.dbc, &o.st);
        SQLSetStmtOption(o.st, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC);
        SQLSetStmtOption(o.st, SQL_ROWSET_SIZE, 5);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(o.st, (SQLCHAR*)sql.c_str(), SQL_NTS))) << diag(SQL_HANDLE_STMT, o.st);
        SQLBindCol(o.st, 1, SQL_C_SLONG, o.id, sizeof o.id[0], o.len);
    }

    // The cursor type a statement kept. The keyset and dynamic cursors these
    // tests ask for are over tables with keys: lowering one is a fault.
    static SQLULEN typeOf(SQLHSTMT st)
    {
        SQLULEN type = 0;
        SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
        return type;
    }
};

TEST_P(Cursor, StaticCursorScrollsEveryWay)
{
    make_table(table_, 25);
    SQLHSTMT st = cursor(SQL_CURSOR_STATIC, 10);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)("SELECT id, val FROM " + table_ + " ORDER BY id").c_str(),
                                            SQL_NTS)))
        << diag(SQL_HANDLE_STMT, st);
    SQLULEN granted = 0;
    SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &granted, 0, nullptr);
    EXPECT_EQ(granted, SQL_CURSOR_STATIC);
    Rowset r;
    r.bind(st);
    struct Step {
        SQLSMALLINT orientation;
        SQLLEN offset;
        SQLRETURN rc;
        const char* ids;   // first rows of the rowset
        SQLULEN fetched;
    } steps[] = {
        {SQL_FETCH_NEXT, 0, SQL_SUCCESS, "1,2,3,4,5,6,7,8,9,10", 10},
        {SQL_FETCH_NEXT, 0, SQL_SUCCESS, "11,12,13,14,15,16,17,18,19,20", 10},
        {SQL_FETCH_NEXT, 0, SQL_SUCCESS, "21,22,23,24,25,-,-,-,-,-", 5},
        {SQL_FETCH_NEXT, 0, SQL_NO_DATA, nullptr, 0},
        {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, "16,17,18,19,20,21,22,23,24,25", 10},
        {SQL_FETCH_ABSOLUTE, -3, SQL_SUCCESS, "23,24,25,-,-,-,-,-,-,-", 3},
        {SQL_FETCH_ABSOLUTE, 4, SQL_SUCCESS, "4,5,6,7,8,9,10,11,12,13", 10},
        {SQL_FETCH_RELATIVE, 2, SQL_SUCCESS, "6,7,8,9,10,11,12,13,14,15", 10},
        {SQL_FETCH_RELATIVE, -30, SQL_NO_DATA, nullptr, 0},
        {SQL_FETCH_FIRST, 0, SQL_SUCCESS, "1,2,3,4,5,6,7,8,9,10", 10},
        {SQL_FETCH_PRIOR, 0, SQL_NO_DATA, nullptr, 0},
        {SQL_FETCH_NEXT, 0, SQL_SUCCESS, "1,2,3,4,5,6,7,8,9,10", 10},
        {SQL_FETCH_LAST, 0, SQL_SUCCESS, "16,17,18,19,20,21,22,23,24,25", 10},
        {SQL_FETCH_ABSOLUTE, 0, SQL_NO_DATA, nullptr, 0},
        {SQL_FETCH_ABSOLUTE, 26, SQL_NO_DATA, nullptr, 0},
    };
    for (const Step& s : steps) {
        const SQLRETURN rc = SQLFetchScroll(st, s.orientation, s.offset);
        ASSERT_EQ(rc, s.rc) << s.orientation << "/" << s.offset << ": " << diag(SQL_HANDLE_STMT, st);
        if (!s.ids) continue;
        EXPECT_EQ(r.ids(10), s.ids) << s.orientation << "/" << s.offset;
        EXPECT_EQ(r.fetched, s.fetched) << s.orientation << "/" << s.offset;
    }

    // Bookmarks: column 0 and SQL_FETCH_BOOKMARK with an offset.
    SQLFreeStmt(st, SQL_CLOSE);
    SQLSetStmtAttr(st, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)("SELECT id FROM " + table_ + " ORDER BY id").c_str(), SQL_NTS)));
    // Bookmarks are 8-byte values.
    SQLBIGINT marks[10];
    SQLLEN markLen[10];
    ASSERT_EQ(SQLBindCol(st, 0, SQL_C_VARBOOKMARK, marks, sizeof marks[0], markLen), SQL_SUCCESS)
        << diag(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, 7), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(marks[0], 7);
    EXPECT_EQ(marks[2], 9);
    SQLBIGINT mark = marks[2];
    SQLSetStmtAttr(st, SQL_ATTR_FETCH_BOOKMARK_PTR, &mark, 0);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_BOOKMARK, 3), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(r.id[0], 12);

    // Positioning inside the rowset, then reading that row piecewise.
    ASSERT_EQ(SQLSetPos(st, 4, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    SQLINTEGER got = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(SQLGetData(st, 1, SQL_C_SLONG, &got, 0, &ind), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(got, 15);
    EXPECT_EQ(SQLSetPos(st, 11, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);

    // A rowset size changed between fetches: the next rowset starts after
    // the previous one, whatever its size was.
    SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_EQ(r.ids(3), "22,23,24");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

TEST_P(Cursor, StaticCursorKeepsItsSnapshotAndForwardOnlyRefusesScrolling)
{
    make_table(table_, 5);
    SQLHSTMT st = cursor(SQL_CURSOR_STATIC, 5);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)("SELECT id, val FROM " + table_ + " ORDER BY id").c_str(), SQL_NTS)));
    SQLCHAR val[5][21];
    SQLLEN len[5];
    SQLBindCol(st, 2, SQL_C_CHAR, val, sizeof val[0], len);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    SQLHDBC other = connect();
    ASSERT_NE(other, nullptr);
    exec(other, "UPDATE " + table_ + " SET val = 'changed' WHERE id = 2");
    exec(other, "DELETE FROM " + table_ + " WHERE id = 3");
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    EXPECT_STREQ((char*)val[1], "v2");
    EXPECT_STREQ((char*)val[2], "v3");
    SQLDisconnect(other);
    SQLFreeHandle(SQL_HANDLE_DBC, other);
    SQLFreeHandle(SQL_HANDLE_STMT, st);

    st = cursor(SQL_CURSOR_FORWARD_ONLY, 2);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)("SELECT id FROM " + table_ + " ORDER BY id").c_str(), SQL_NTS)));
    Rowset r;
    r.bind(st);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
    EXPECT_EQ(r.ids(2), "1,2");
    EXPECT_EQ(r.fetched, 2u);
    EXPECT_EQ(SQLFetchScroll(st, SQL_FETCH_LAST, 0), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).substr(0, 5), "HY106");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

TEST_P(Cursor, ExtendedFetchServesAnOdbc2Application)
{
    make_table(table_, 12);
    Odbc2 o;
    odbc2StaticCursor(o, "SELECT id FROM " + table_ + " ORDER BY id");
    if (HasFatalFailure()) return;
    ASSERT_EQ(o.fetch(SQL_FETCH_LAST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, o.st);
    EXPECT_EQ(o.rows, 5u);
    EXPECT_EQ(o.id[0], 8);
    ASSERT_EQ(o.fetch(SQL_FETCH_ABSOLUTE, 11), SQL_SUCCESS);
    EXPECT_EQ(o.rows, 2u);
    EXPECT_EQ(o.status[1], SQL_ROW_SUCCESS);
    EXPECT_EQ(o.status[2], SQL_ROW_NOROW);
    EXPECT_EQ(o.fetch(SQL_FETCH_ABSOLUTE, 0), SQL_NO_DATA);
    ASSERT_EQ(o.fetch(SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_EQ(o.id[0], 1);
}

// A fetch of absolute row 0 finds no rowset as any other fetch before the
// start does: the rows fetched and the statuses say so, for SQLFetchScroll
// and for an ODBC 2 application's SQLExtendedFetch, and the next rowset is
// the first.
TEST_P(Cursor, AbsoluteRowZeroLeavesNoRowsInTheBuffers)
{
    make_table(table_, 12);
    const std::string sql = "SELECT id FROM " + table_ + " ORDER BY id";
    for (const SQLULEN type : {SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN}) {
        SCOPED_TRACE(type == SQL_CURSOR_STATIC ? "static" : "keyset");
        SQLHSTMT st = cursor(type, 5);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) << diag(SQL_HANDLE_STMT, st);
        Rowset r;
        r.bind(st);
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, 6), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(r.ids(5), "6,7,8,9,10");
        EXPECT_EQ(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, 0), SQL_NO_DATA);
        EXPECT_EQ(r.fetched, 0u);
        EXPECT_EQ(r.ids(5), "-,-,-,-,-");
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(r.ids(5), "1,2,3,4,5");
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }

    Odbc2 o;
    odbc2StaticCursor(o, sql);
    if (HasFatalFailure()) return;
    ASSERT_EQ(o.fetch(SQL_FETCH_LAST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, o.st);
    EXPECT_EQ(o.rows, 5u);
    EXPECT_EQ(o.fetch(SQL_FETCH_ABSOLUTE, 0), SQL_NO_DATA);
    EXPECT_EQ(o.rows, 0u);
    for (const SQLUSMALLINT s : o.status) EXPECT_EQ(s, SQL_ROW_NOROW);
    ASSERT_EQ(o.fetch(SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, o.st);
    EXPECT_EQ(o.id[0], 1);
}

TEST_P(Cursor, ParametersAreDescribedFromTheStatement)
{
    make_table(table_, 1);
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
    const std::string sql = "UPDATE " + table_ + " SET val = ? WHERE id = ?";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) << diag(SQL_HANDLE_STMT, st);
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDescribeParam(st, 2, &type, &size, &digits, &nullable))) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(type, SQL_INTEGER);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDescribeParam(st, 1, &type, &size, &digits, &nullable)));
    EXPECT_TRUE(type == SQL_VARCHAR || type == SQL_WVARCHAR) << type;
    EXPECT_EQ(size, 20u);
    SQLFreeHandle(SQL_HANDLE_STMT, st);

    // A marker no column stands for (here one compared with a subquery)
    // leaves the analysis a description short: it is not used at all,
    // rather than shifted onto the wrong markers.
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
    const std::string shortOne =
        "SELECT val FROM " + table_ + " WHERE ? IN (SELECT val FROM " + table_ + ") AND id = ?";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(st, (SQLCHAR*)shortOne.c_str(), SQL_NTS))) << diag(SQL_HANDLE_STMT, st);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDescribeParam(st, 1, &type, &size, &digits, &nullable))) << diag(SQL_HANDLE_STMT, st);
    EXPECT_NE(type, SQL_INTEGER) << "the id column's description would land on the first marker";
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// Statements no key can serve get a static read-only cursor and 01S02, and
// are fetched all the same: one the parser cannot read, one over a derived
// table (whose rows belong to no table of the catalog), one with DISTINCT.
TEST_P(Cursor, UnservableKeysetCursorsAreLoweredWithAWarning)
{
    make_table(table_, 6);
    const std::string queries[] = {
        "SELECT id FROM " + table_ + " ORDER BY id LIMIT 4",
        "SELECT id FROM (SELECT id FROM " + table_ + " WHERE id > 0) x ORDER BY id",
        "SELECT DISTINCT id FROM " + table_ + " ORDER BY id",
    };
    for (const std::string& q : queries) {
        SQLHSTMT st = cursor(SQL_CURSOR_KEYSET_DRIVEN, 2);
        SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0);
        const SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)q.c_str(), SQL_NTS);
        ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO) << q << ": " << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(diag(SQL_HANDLE_STMT, st).substr(0, 5), "01S02") << q;
        SQLULEN type = 0, concurrency = 0;
        SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
        SQLGetStmtAttr(st, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr);
        EXPECT_EQ(type, SQL_CURSOR_STATIC) << q;
        EXPECT_EQ(concurrency, SQL_CONCUR_READ_ONLY) << q;
        Rowset r;
        r.bind(st);
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_LAST, 0), SQL_SUCCESS) << q << ": " << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(r.ids(2), q.find("LIMIT") != std::string::npos ? "3,4" : "5,6") << q;
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
}

// A keyset cursor sees another connection's update and delete when it
// fetches a row again; a dynamic cursor sees a row inserted inside its
// window. Both need the key columns the catalog names.
TEST_P(Cursor, KeysetAndDynamicCursorsSeeOtherConnections)
{
    make_table(table_, 5);
    SQLHSTMT st = cursor(SQL_CURSOR_KEYSET_DRIVEN, 5);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)("SELECT id, val FROM " + table_ + " ORDER BY id").c_str(), SQL_NTS)))
        << diag(SQL_HANDLE_STMT, st);
    ASSERT_EQ(typeOf(st), SQL_CURSOR_KEYSET_DRIVEN) << diag(SQL_HANDLE_STMT, st);
    Rowset r;
    r.bind(st);
    SQLCHAR val[5][21];
    SQLLEN len[5];
    SQLBindCol(st, 2, SQL_C_CHAR, val, sizeof val[0], len);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(r.ids(5), "1,2,3,4,5");
    SQLHDBC other = connect();
    exec(other, "UPDATE " + table_ + " SET val = 'changed' WHERE id = 2");
    exec(other, "DELETE FROM " + table_ + " WHERE id = 3");
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(r.status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(r.status[1], SQL_ROW_UPDATED);
    EXPECT_STREQ((char*)val[1], "changed");
    EXPECT_EQ(r.status[2], SQL_ROW_DELETED);
    EXPECT_EQ(r.fetched, 5u);
    SQLFreeHandle(SQL_HANDLE_STMT, st);

    st = cursor(SQL_CURSOR_DYNAMIC, 3);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)("SELECT id, val FROM " + table_ + " ORDER BY id").c_str(), SQL_NTS)));
    EXPECT_EQ(typeOf(st), SQL_CURSOR_DYNAMIC) << diag(SQL_HANDLE_STMT, st);
    r.bind(st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(r.ids(3), "1,2,4");
    exec(other, "INSERT INTO " + table_ + " VALUES (3, 'again')");
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_RELATIVE, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(r.ids(3), "1,2,3");
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_EQ(r.ids(2), "4,5");
    EXPECT_EQ(r.fetched, 2u);
    EXPECT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_PRIOR, 0), SQL_SUCCESS);
    EXPECT_EQ(r.ids(3), "3,4,5");
    EXPECT_EQ(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, 2), SQL_ERROR);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(other);
    SQLFreeHandle(SQL_HANDLE_DBC, other);
}

// The keyset and dynamic cursors' rough edges: keys that may be NULL, long
// columns, a keyset smaller than the rowset, markers before the WHERE
// clause, a table name that would match another as a catalog pattern, and
// NULLs in a dynamic cursor's ordering, sorted as the database sorts them.
TEST_P(Cursor, KeyedCursorsOverAwkwardTablesAndStatements)
{
    const bool pg = GetParam().pg;
    const std::string t = table_ + "_k", other = table_ + "Xk";
    auto keyset = [&](const std::string& sql, SQLULEN rowset, SQLULEN type = SQL_CURSOR_KEYSET_DRIVEN) {
        SQLHSTMT st = cursor(type, rowset);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) << sql << ": "
                                                                                     << diag(SQL_HANDLE_STMT, st);
        SQLULEN granted = 0;
        SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &granted, 0, nullptr);
        EXPECT_EQ(granted, type) << sql;
        return st;
    };
    exec_quiet("DROP TABLE " + t);
    exec_quiet("DROP TABLE " + other);
    exec(dbc_, "CREATE TABLE " + other + " (kk INTEGER NOT NULL PRIMARY KEY, id INTEGER)");
    exec(dbc_, "CREATE TABLE " + t + " (id INTEGER NOT NULL PRIMARY KEY, v VARCHAR(10), doc " +
                   (pg ? "TEXT" : "CLOB") + ")");
    for (int i = 1; i <= 3; ++i)
        exec(dbc_, "INSERT INTO " + t + " VALUES (" + std::to_string(i) + ", " + (i == 2 ? "NULL" : "'v" + std::to_string(i) + "'") +
                       ", '" + std::string(3000, 'a' + i) + "')");
    // Long values come one row per block: every row of the rowset is found.
    // FETCH LAST over a keyset smaller than the rowset starts at row 1.
    SQLHSTMT st = keyset("SELECT id, doc FROM " + t + " ORDER BY id", 5);
    Rowset r;
    r.bind(st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_LAST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(r.ids(5), "1,2,3,-,-");
    EXPECT_EQ(r.status[1], SQL_ROW_SUCCESS);
    EXPECT_EQ(r.fetched, 3u);
    SQLFreeHandle(SQL_HANDLE_STMT, st);

    // A marker in the select list comes before the key markers of the
    // statement that reads rows by key.
    st = cursor(SQL_CURSOR_KEYSET_DRIVEN, 3);
    SQLCHAR tag[] = "tag";
    SQLLEN tagLen = SQL_NTS, minLen = 0;
    SQLINTEGER min = 1;
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, tag, 0, &tagLen);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &min, 0, &minLen);
    const std::string withMarkers = "SELECT id, ? || '' FROM " + t + " WHERE id > ? ORDER BY id";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)withMarkers.c_str(), SQL_NTS))) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(typeOf(st), SQL_CURSOR_KEYSET_DRIVEN);
    r.bind(st);
    SQLCHAR tags[3][11];
    SQLLEN tagsLen[3];
    SQLBindCol(st, 2, SQL_C_CHAR, tags, sizeof tags[0], tagsLen);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(r.ids(3), "2,3,-");
    EXPECT_EQ(r.status[0], SQL_ROW_SUCCESS);
    EXPECT_STREQ((char*)tags[1], "tag");
    SQLFreeHandle(SQL_HANDLE_STMT, st);

    // Dynamic over a nullable ordering column: every row exactly once.
    st = keyset("SELECT id FROM " + t + " ORDER BY v", 1, SQL_CURSOR_DYNAMIC);
    r.bind(st);
    std::string seen;
    while (SQLFetchScroll(st, SQL_FETCH_NEXT, 0) == SQL_SUCCESS) seen += std::to_string(r.id[0]);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, "123");
    std::string back;
    while (SQLFetchScroll(st, SQL_FETCH_PRIOR, 0) == SQL_SUCCESS) back += std::to_string(r.id[0]);
    std::sort(back.begin(), back.end());
    EXPECT_EQ(back, "123");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    exec_quiet("DROP TABLE " + t);
    exec_quiet("DROP TABLE " + other);
}

// Rows read by key and key windows over orderings of every kind: short
// rowsets whose key list is padded to the statement's fixed length, NULLs
// and NOT NULL columns in a dynamic cursor's ordering, in either direction,
// and two-column keys, each checked against the database's own order and
// with rows others delete during the scroll.
TEST_P(Cursor, KeyReadsAndWindowsFollowTheDatabasesOrder)
{
    const std::string t = table_ + "_o", t2 = table_ + "_o2";
    exec_quiet("DROP TABLE " + t);
    exec_quiet("DROP TABLE " + t2);
    exec(dbc_, "CREATE TABLE " + t + " (id INTEGER NOT NULL PRIMARY KEY, n INTEGER, m INTEGER NOT NULL)");
    const char* rows[] = {"1, 3, 2",  "2, NULL, 1", "3, 1, 2", "4, 3, 1", "5, NULL, 3",
                          "6, 2, 2",  "7, 1, 3",    "8, NULL, 1", "9, 2, 1"};
    for (const char* r : rows) exec(dbc_, "INSERT INTO " + t + " VALUES (" + r + ")");
    exec(dbc_, "CREATE TABLE " + t2 + " (a INTEGER NOT NULL, b VARCHAR(5) NOT NULL, v INTEGER, PRIMARY KEY (a, b))");
    for (const char* r : {"1, 'x', 5", "1, 'y', NULL", "2, 'x', 5", "2, 'y', 1", "3, 'x', NULL", "1, 'z', 2"})
        exec(dbc_, "INSERT INTO " + t2 + " VALUES (" + r + ")");
    SQLHDBC other = connect();
    ASSERT_NE(other, nullptr);
    // A row's name: its id, or its two key values.
    auto names = [](SQLHSTMT st, bool pair) {
        static SQLINTEGER a[3];
        static SQLCHAR b[3][6];
        static SQLLEN al[3], bl[3];
        SQLBindCol(st, 1, SQL_C_SLONG, a, 0, al);
        if (pair) SQLBindCol(st, 2, SQL_C_CHAR, b, sizeof b[0], bl);
        return [pair](SQLULEN i) { return std::to_string(a[i]) + (pair ? std::string((char*)b[i]) : ""); };
    };
    // Every row in order, rowsets of 3 forward from the start or backward
    // from the end; another connection deletes row `gone` once the
    // first rowset is read.
    auto scroll = [&](const std::string& sql, bool pair, bool back, const std::string& gone) {
        SQLHSTMT st = cursor(SQL_CURSOR_DYNAMIC, 3);
        SQLULEN fetched = 0;
        SQLUSMALLINT status[3];
        SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status, 0);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) << sql << ": "
                                                                                     << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(typeOf(st), SQL_CURSOR_DYNAMIC) << sql;
        const auto name = names(st, pair);
        std::vector<std::string> seen;
        SQLRETURN rc;
        bool first = true;
        SQLSMALLINT way = back ? SQL_FETCH_LAST : SQL_FETCH_NEXT;
        while ((rc = SQLFetchScroll(st, way, 0)) == SQL_SUCCESS) {
            way = back ? SQL_FETCH_PRIOR : SQL_FETCH_NEXT;
            std::vector<std::string> set;
            for (SQLULEN i = 0; i < fetched; ++i) set.push_back(name(i));
            seen.insert(back ? seen.begin() : seen.end(), set.begin(), set.end());
            if (first && !gone.empty()) exec(other, "DELETE FROM " + gone);
            first = false;
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << sql << ": " << diag(SQL_HANDLE_STMT, st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        std::string out;
        for (const std::string& n : seen) out += (out.empty() ? "" : ",") + n;
        return out;
    };
    // The database's own order of the rows, keys last.
    auto expected = [&](const std::string& table, const std::string& order, bool pair) {
        std::string out = query(dbc_, "SELECT " + std::string(pair ? "a, b" : "id") + " FROM " + table + " ORDER BY " +
                                          order + (pair ? ", a, b" : ", id"));
        out.erase(std::remove(out.begin(), out.end(), '|'), out.end());
        std::replace(out.begin(), out.end(), ';', ',');
        return out;
    };
    const char* orders[] = {"n", "n DESC", "m", "m DESC", "n DESC, m", "m, n DESC", "ID", "id DESC"};
    for (const char* order : orders) {
        const std::string sql = "SELECT id FROM " + t + " ORDER BY " + order;
        const std::string all = expected(t, order, false);
        EXPECT_EQ(scroll(sql, false, false, ""), all) << order;
        EXPECT_EQ(scroll(sql, false, true, ""), all) << order << " backward";
        // Row 7 (n 1, m 3) goes once the scroll has begun: every other row
        // still comes once, in order.
        const std::string without = expected(t + " WHERE id <> 7", order, false);
        const std::string seen = scroll(sql, false, false, t + " WHERE id = 7");
        exec(dbc_, "INSERT INTO " + t + " VALUES (7, 1, 3)");
        // Read before it went: in the first rowset.
        std::vector<std::string> firstSet;
        for (size_t at = 0, next = 0; firstSet.size() < 3 && next != std::string::npos; at = next + 1) {
            next = all.find(',', at);
            firstSet.push_back(all.substr(at, next - at));
        }
        const bool early = std::find(firstSet.begin(), firstSet.end(), "7") != firstSet.end();
        EXPECT_EQ(seen, early ? all : without) << order << " with a deletion";
    }
    for (const char* order : {"a", "a DESC", "b, a", "v DESC", "v", "b DESC, a DESC"}) {
        const std::string sql = "SELECT a, b FROM " + t2 + " ORDER BY " + order;
        const std::string all = expected(t2, order, true);
        EXPECT_EQ(scroll(sql, true, false, ""), all) << order;
        EXPECT_EQ(scroll(sql, true, true, ""), all) << order << " backward";
    }

    // Keysets of two-column keys, and of one with a short last rowset: the
    // rows of exactly the keys asked for, a deleted one marked so.
    SQLHSTMT st = cursor(SQL_CURSOR_KEYSET_DRIVEN, 3);
    SQLULEN fetched = 0;
    SQLUSMALLINT status[3];
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)("SELECT a, b FROM " + t2 + " ORDER BY b, a").c_str(), SQL_NTS)))
        << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(typeOf(st), SQL_CURSOR_KEYSET_DRIVEN);
    const auto name = names(st, true);
    exec(other, "DELETE FROM " + t2 + " WHERE a = 2 AND b = 'x'");
    exec(other, "INSERT INTO " + t2 + " VALUES (2, 'z', 0)");
    auto rowset = [&] {
        std::string s;
        for (SQLULEN i = 0; i < 3; ++i) {
            if (i) s += ",";
            s += status[i] == SQL_ROW_NOROW ? "-" : status[i] == SQL_ROW_DELETED ? "del" : name(i);
        }
        return s;
    };
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(rowset(), "1x,del,3x");
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(rowset(), "1y,2y,1z");
    SQLFreeHandle(SQL_HANDLE_STMT, st);

    make_table(table_, 7);
    st = cursor(SQL_CURSOR_KEYSET_DRIVEN, 5);
    Rowset r;
    r.bind(st);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)("SELECT id, val FROM " + table_ + " ORDER BY id").c_str(), SQL_NTS)));
    EXPECT_EQ(typeOf(st), SQL_CURSOR_KEYSET_DRIVEN);
    exec(other, "INSERT INTO " + table_ + " VALUES (8, 'v8')");
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, 6), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(r.ids(5), "6,7,-,-,-");
    EXPECT_EQ(r.fetched, 2u);
    exec(other, "DELETE FROM " + table_ + " WHERE id = 6");
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_RELATIVE, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(r.status[0], SQL_ROW_DELETED);
    EXPECT_EQ(r.id[1], 7);
    EXPECT_EQ(r.status[2], SQL_ROW_NOROW);
    // One row refreshed alone is read by the same padded statement.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetPos(st, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE))) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(r.id[1], 7);
    EXPECT_EQ(r.status[1], SQL_ROW_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    disconnect(other);
    exec_quiet("DROP TABLE " + t);
    exec_quiet("DROP TABLE " + t2);
}

long residentKb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
    return 0;
}

// Scrolls a static cursor over the first n rows to its end and back in
// rowsets of 100, checking the rows; the resident size afterwards.
long scroll_end_to_end(SQLHDBC dbc, const std::string& table, int n)
{
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)100, 0);
    const std::string sql = "SELECT id, val FROM " + table + " WHERE id <= " + std::to_string(n) + " ORDER BY id";
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS)));
    SQLINTEGER id[100];
    SQLLEN len[100], valLen[100];
    SQLCHAR val[100][21];
    SQLULEN fetched = 0;
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLBindCol(st, 1, SQL_C_SLONG, id, 0, len);
    SQLBindCol(st, 2, SQL_C_CHAR, val, sizeof val[0], valLen);
    int expected = 1, bad = 0;
    while (SQLFetchScroll(st, SQL_FETCH_NEXT, 0) == SQL_SUCCESS) bad += id[0] != expected, expected += 100;
    while (SQLFetchScroll(st, SQL_FETCH_PRIOR, 0) == SQL_SUCCESS) expected -= 100, bad += id[0] != expected;
    EXPECT_EQ(expected, 1);
    EXPECT_EQ(bad, 0);
    // Jumps, and moves next to where a jump landed: every row of each
    // rowset is the right one, with its value.
    const struct {
        SQLSMALLINT orientation;
        SQLLEN offset;
        int first, rows;
    } moves[] = {{SQL_FETCH_ABSOLUTE, n - 7, n - 7, 8},     {SQL_FETCH_PRIOR, 0, n - 107, 100},
                 {SQL_FETCH_ABSOLUTE, n / 2 + 3, n / 2 + 3, 100}, {SQL_FETCH_NEXT, 0, n / 2 + 103, 100},
                 {SQL_FETCH_PRIOR, 0, n / 2 + 3, 100},       {SQL_FETCH_PRIOR, 0, n / 2 - 97, 100},
                 {SQL_FETCH_RELATIVE, 1000, n / 2 + 903, 100}, {SQL_FETCH_ABSOLUTE, 2, 2, 100},
                 {SQL_FETCH_ABSOLUTE, -100, n - 99, 100},    {SQL_FETCH_FIRST, 0, 1, 100}};
    for (const auto& m : moves) {
        EXPECT_EQ(SQLFetchScroll(st, m.orientation, m.offset), SQL_SUCCESS) << m.orientation << " " << m.offset;
        EXPECT_EQ(fetched, static_cast<SQLULEN>(m.rows));
        int wrong = 0;
        for (int r = 0; r < m.rows && r < 100; ++r)
            wrong += id[r] != m.first + r || std::string((char*)val[r]) != "v" + std::to_string(m.first + r);
        EXPECT_EQ(wrong, 0) << "rowset from " << m.first;
    }
    const long rss = residentKb();
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return rss;
}

// A result far larger than the in-memory window lives in the cache files:
// scrolling it end to end and back costs no more memory than a small one.
TEST_P(Cursor, LargeStaticResultsScrollInFlatMemory)
{
    if (GetParam().pg || !strstr(GetParam().driver, "Unicode")) GTEST_SKIP() << "one build and database suffice";
    make_table(table_ + "_big", 200000);
    scroll_end_to_end(dbc_, table_ + "_big", 5000);   // the VM's own growth settles first
    const long small = scroll_end_to_end(dbc_, table_ + "_big", 5000);
    const long large = scroll_end_to_end(dbc_, table_ + "_big", 200000);
    EXPECT_LT(large - small, 32 * 1024) << "resident kB: " << small << " after 5,000 rows, " << large
                                        << " after 200,000";
    exec_quiet("DROP TABLE " + table_ + "_big");
}

INSTANTIATE_TEST_SUITE_P(Builds, Cursor, ::testing::ValuesIn(zdx_test::cursor_targets()), zdx_test::target_name);

}  // namespace

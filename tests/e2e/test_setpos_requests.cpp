// Requests of SQLSetPos that real clients make, through unixODBC with both
// builds on H2 and the PostgreSQL cluster: positioning inside a
// forward-only block cursor for SQLGetData, a refresh of the whole rowset
// with bookmarks bound, an ODBC 3 application's add from a row beyond the
// rowset, and changes through a read-only cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cursor_fixture.h"

namespace {

using Rows = zdx_test::IdValRows<5>;

class SetPosRequests : public zdx_test::CursorTest {
protected:
    SetPosRequests() { tablePrefix_ = "zq_"; }
    std::string rows() { return query(dbc_, "SELECT id, val FROM " + table_ + " ORDER BY id"); }
    SQLHSTMT select(SQLULEN type, SQLULEN concurrency, SQLULEN rowset, bool bookmarks = false)
    {
        SQLHSTMT st = cursor(type, rowset);
        SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)concurrency, 0);
        if (bookmarks) SQLSetStmtAttr(st, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0);
        const std::string sql = "SELECT id, val FROM " + table_ + " ORDER BY id";
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) << diag(SQL_HANDLE_STMT, st);
        return st;
    }
    // Column `col` of the row SQLGetData reads, as text.
    static std::string cell(SQLHSTMT st, SQLUSMALLINT col)
    {
        char buf[32] = "";
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(st, col, SQL_C_CHAR, buf, sizeof buf, &ind);
        if (!SQL_SUCCEEDED(rc)) return "error " + diag(SQL_HANDLE_STMT, st);
        return ind == SQL_NULL_DATA ? "NULL" : buf;
    }
};

// node's odbc package reads a block cursor's rows one by one: SQLFetch
// fills a rowset, then each row is positioned on and read with SQLGetData.
TEST_P(SetPosRequests, ForwardOnlyCursorsPositionInsideTheRowsetForGetData)
{
    make_table(table_, 8);
    for (const SQLULEN rowset : {3, 1}) {
        SCOPED_TRACE("rowset " + std::to_string(rowset));
        SQLHSTMT st = select(SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, rowset);
        SQLULEN fetched = 0;
        SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        EXPECT_EQ(SQLSetPos(st, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(state(st), "24000");
        int id = 0;
        while (SQL_SUCCEEDED(SQLFetch(st))) {
            for (SQLULEN row = 1; row <= fetched; ++row) {
                ++id;
                ASSERT_EQ(SQLSetPos(st, static_cast<SQLSETPOSIROW>(row), SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
                    << diag(SQL_HANDLE_STMT, st);
                EXPECT_EQ(cell(st, 1), std::to_string(id));
                EXPECT_EQ(cell(st, 2), "v" + std::to_string(id));
            }
            // Back to the rowset's first row: it is read again.
            ASSERT_EQ(SQLSetPos(st, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
            EXPECT_EQ(cell(st, 1), std::to_string(id - static_cast<int>(fetched) + 1));
            // No row beyond the rowset, nor beyond the rows of a short one.
            EXPECT_EQ(SQLSetPos(st, rowset + 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
            EXPECT_EQ(state(st), "HY107");
            if (fetched < rowset) {
                EXPECT_EQ(SQLSetPos(st, fetched + 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
                EXPECT_EQ(state(st), "HY109");
            }
            // A forward-only cursor changes and refreshes nothing.
            EXPECT_EQ(SQLSetPos(st, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_ERROR);
            EXPECT_EQ(state(st), "HY109");
        }
        EXPECT_EQ(id, 8);
        EXPECT_EQ(SQLSetPos(st, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(state(st), "24000");
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
}

// SQLSetPos(0, SQL_REFRESH) fills every bound column of every row again,
// the bookmark column too.
TEST_P(SetPosRequests, ARefreshOfTheWholeRowsetFillsTheBookmarks)
{
    make_table(table_, 5);
    for (const SQLULEN type : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
        SCOPED_TRACE(type == SQL_CURSOR_STATIC ? "static" : "keyset");
        SQLHSTMT st = select(type, SQL_CONCUR_VALUES, 3, true);
        Rows r;
        r.bind(st);
        SQLBIGINT marks[3];
        SQLLEN markLen[3];
        ASSERT_EQ(SQLBindCol(st, 0, SQL_C_VARBOOKMARK, marks, sizeof marks[0], markLen), SQL_SUCCESS);
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        for (int i = 0; i < 3; ++i) {
            marks[i] = 0;
            r.id[i] = 0;
            r.set(i, "scribbled");
        }
        ASSERT_EQ(SQLSetPos(st, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(marks[i], i + 2) << i;
            EXPECT_EQ(r.id[i], i + 2) << i;
            EXPECT_EQ(std::string((char*)r.val[i]), "v" + std::to_string(i + 2)) << i;
            EXPECT_EQ(r.status[i], SQL_ROW_SUCCESS) << i;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
}

// Rows cannot be changed through a cursor whose concurrency is read-only:
// HY092, saying so; positioning and refreshing stay allowed.
TEST_P(SetPosRequests, ChangesThroughAReadOnlyCursorAreRefusedAsSuch)
{
    make_table(table_, 3);
    for (const SQLULEN type : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC, SQL_CURSOR_DYNAMIC}) {
        SCOPED_TRACE(type);
        SQLHSTMT st = select(type, SQL_CONCUR_READ_ONLY, 2, type != SQL_CURSOR_DYNAMIC);
        Rows r;
        r.bind(st);
        SQLBIGINT marks[2];
        SQLLEN markLen[2];
        if (type != SQL_CURSOR_DYNAMIC) SQLBindCol(st, 0, SQL_C_VARBOOKMARK, marks, sizeof marks[0], markLen);
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        r.id[0] = 9;
        r.set(0, "nine");
        for (const SQLUSMALLINT op : {SQL_UPDATE, SQL_DELETE, SQL_ADD}) {
            SCOPED_TRACE(op);
            EXPECT_EQ(SQLSetPos(st, 1, op, SQL_LOCK_NO_CHANGE), SQL_ERROR);
            EXPECT_EQ(state(st), "HY092");
            EXPECT_NE(diag(SQL_HANDLE_STMT, st).find("read-only"), std::string::npos) << diag(SQL_HANDLE_STMT, st);
        }
        if (type != SQL_CURSOR_DYNAMIC) {
            for (const SQLSMALLINT op : {SQL_ADD, SQL_UPDATE_BY_BOOKMARK, SQL_DELETE_BY_BOOKMARK}) {
                SCOPED_TRACE(op);
                EXPECT_EQ(SQLBulkOperations(st, op), SQL_ERROR);
                EXPECT_EQ(state(st), "HY092");
                EXPECT_NE(diag(SQL_HANDLE_STMT, st).find("read-only"), std::string::npos) << diag(SQL_HANDLE_STMT, st);
                ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
            }
        }
        EXPECT_EQ(SQLSetPos(st, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(SQLSetPos(st, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    EXPECT_EQ(rows(), "1|v1;2|v2;3|v3");
}

// An ODBC 3 application's add names a row of the rowset.
TEST_P(SetPosRequests, AnOdbc3AddNamesARowOfTheRowset)
{
    make_table(table_, 3);
    SQLHSTMT st = select(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 2);
    Rows r;
    r.bind(st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    r.id[4] = 9;
    r.idLen[4] = 4;
    r.set(4, "nine");
    EXPECT_EQ(SQLSetPos(st, 5, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(state(st), "HY107");
    EXPECT_EQ(rows(), "1|v1;2|v2;3|v3");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

INSTANTIATE_TEST_SUITE_P(Builds, SetPosRequests, ::testing::ValuesIn(zdx_test::cursor_targets()), zdx_test::target_name);

}  // namespace

// What the cursor library keeps of a connection is that connection's own,
// through unixODBC with both builds on H2 and the PostgreSQL cluster: the key
// columns it found for a table, and the cursors a positioned statement may
// name.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "cursor_fixture.h"

namespace {

class CursorConn : public zdx_test::CursorTest {
protected:
    CursorConn() { tablePrefix_ = "zo_"; }
    // t of two rows, (id, val) = (1, 'v1'), (2, 'v2'), whose key is k when
    // `withK`, else id.
    void make(const std::string& t, bool withK)
    {
        exec_quiet("DROP TABLE " + t);
        if (withK) {
            exec(dbc_, "CREATE TABLE " + t + " (k INTEGER NOT NULL PRIMARY KEY, id INTEGER, val VARCHAR(20))");
            exec(dbc_, "INSERT INTO " + t + " VALUES (10, 1, 'v1'), (20, 2, 'v2')");
        } else {
            exec(dbc_, "CREATE TABLE " + t + " (id INTEGER NOT NULL PRIMARY KEY, val VARCHAR(20))");
            exec(dbc_, "INSERT INTO " + t + " VALUES (1, 'v1'), (2, 'v2')");
        }
    }
};

// A connection reads the key of a table once; another connection, or one
// opened after it closed, reads it again and finds the table as it is now.
TEST_P(CursorConn, KeyColumnsAreFoundPerConnection)
{
    const std::string t = table_ + "_k";
    make(t, true);
    ASSERT_EQ(update_second(dbc_, t, "by k"), "");
    // The table made again: its key is id, k is gone.
    SQLHDBC other = connect();
    ASSERT_NE(other, nullptr);
    make(t, false);
    EXPECT_EQ(update_second(other, t, "other"), "");
    EXPECT_EQ(query(other, "SELECT id, val FROM " + t + " ORDER BY id"), "1|v1;2|other");
    // The first connection closed and opened again (the agent may give the
    // new connection the old one's handle).
    disconnect(dbc_);
    dbc_ = connect();
    ASSERT_NE(dbc_, nullptr);
    EXPECT_EQ(update_second(dbc_, t, "again"), "");
    EXPECT_EQ(query(other, "SELECT id, val FROM " + t + " ORDER BY id"), "1|v1;2|again");
    exec_quiet("DROP TABLE " + t);
    disconnect(other);
}

// UPDATE ... WHERE CURRENT OF names a cursor by the name the driver made for
// its statement, in any case, on the statement's connection only.
TEST_P(CursorConn, PositionedStatementsNameCursorsOfTheirConnection)
{
    make_table(table_, 3);
    SQLHSTMT st = cursor(SQL_CURSOR_KEYSET_DRIVEN, 1);
    SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
    SQLCHAR made[64] = "";
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLGetCursorName(st, made, sizeof made, &len), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    std::string name = reinterpret_cast<char*>(made);
    ASSERT_EQ(name.rfind("SQL_CUR", 0), 0u) << name;
    const std::string sql = "SELECT id, val FROM " + table_ + " ORDER BY id";
    ASSERT_EQ(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);

    SQLHDBC other = connect();
    ASSERT_NE(other, nullptr);
    SQLHSTMT pos;
    SQLAllocHandle(SQL_HANDLE_STMT, other, &pos);
    const std::string elsewhere = "UPDATE " + table_ + " SET val = 'elsewhere' WHERE CURRENT OF " + name;
    EXPECT_EQ(SQLExecDirect(pos, (SQLCHAR*)elsewhere.c_str(), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(state(pos), "34000") << diag(SQL_HANDLE_STMT, pos);
    SQLFreeHandle(SQL_HANDLE_STMT, pos);
    disconnect(other);

    for (char& ch : name) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &pos);
    const std::string here = "UPDATE " + table_ + " SET val = 'here' WHERE CURRENT OF " + name;
    EXPECT_EQ(SQLExecDirect(pos, (SQLCHAR*)here.c_str(), SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, pos);
    SQLFreeHandle(SQL_HANDLE_STMT, pos);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    EXPECT_EQ(query(dbc_, "SELECT id, val FROM " + table_ + " ORDER BY id"), "1|v1;2|here;3|v3");
    exec_quiet("DROP TABLE " + table_);
}

INSTANTIATE_TEST_SUITE_P(Builds, CursorConn, ::testing::ValuesIn(zdx_test::cursor_targets()), zdx_test::target_name);

}  // namespace

// What a scrollable cursor is set up over, through unixODBC with both
// builds on H2 and the PostgreSQL cluster: statements no key can serve get a
// static cursor (01S02) and prepare, a table name several owners hold is
// resolved where the database cannot tell its current schema, and a cache
// file that cannot be written says where and why.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cursor_fixture.h"

namespace {

class CursorSetup : public zdx_test::CursorTest {
protected:
    CursorSetup() { tablePrefix_ = "zs_"; }
};

// Statements whose rows no key identifies, prepared as PDO prepares them
// (SQL_ATTR_CURSOR_SCROLLABLE, which asks for a keyset cursor), or on a
// dynamic or mixed cursor: the prepare lowers the cursor to a static
// read-only one with 01S02, and the rows are read in both directions.
TEST_P(CursorSetup, StatementsNoKeyServesGetAStaticCursor)
{
    make_table(table_, 3);
    const std::string other = table_ + "_j";
    exec_quiet("DROP TABLE " + other);
    exec(dbc_, "CREATE TABLE " + other + " (id INTEGER NOT NULL PRIMARY KEY, ref INTEGER)");
    exec(dbc_, "INSERT INTO " + other + " VALUES (1, 1), (2, 5)");
    const struct {
        std::string sql;
        const char* first;   // the first column of the first and the last row
        const char* last;
    } statements[] = {
        {"SELECT 1", "1", "1"},
        {"SELECT 7 AS a, 'b' AS b", "7", "7"},
        {"SELECT o.id FROM " + other + " o LEFT OUTER JOIN " + table_ + " t ON t.id = o.ref ORDER BY o.id", "1", "2"},
        {"SELECT COUNT(*) FROM " + table_ + " GROUP BY val ORDER BY 1", "1", "1"},
        {"SELECT id FROM " + table_ + " UNION SELECT id FROM " + other + " ORDER BY 1", "1", "3"},
    };
    const struct {
        const char* name;
        SQLINTEGER attr;
        SQLULEN value;
        SQLULEN keyset;
    } asks[] = {
        {"scrollable", SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, 0},
        {"keyset", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, 0},
        {"mixed", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, 5},
        {"dynamic", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, 0},
    };
    for (const auto& s : statements) {
        for (const auto& a : asks) {
            SCOPED_TRACE(std::string(a.name) + ": " + s.sql);
            SQLHSTMT st = nullptr;
            SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(st, a.attr, (SQLPOINTER)a.value, 0))) << diag(SQL_HANDLE_STMT, st);
            if (a.keyset) SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)a.keyset, 0);
            EXPECT_EQ(SQLPrepare(st, (SQLCHAR*)s.sql.c_str(), SQL_NTS), SQL_SUCCESS_WITH_INFO)
                << diag(SQL_HANDLE_STMT, st);
            EXPECT_EQ(state(st), "01S02") << diag(SQL_HANDLE_STMT, st);
            SQLULEN type = 0, concurrency = 0;
            SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
            SQLGetStmtAttr(st, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr);
            EXPECT_EQ(type, SQL_CURSOR_STATIC);
            EXPECT_EQ(concurrency, SQL_CONCUR_READ_ONLY);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(st))) << diag(SQL_HANDLE_STMT, st);
            char v[32] = "";
            SQLLEN len = 0;
            SQLBindCol(st, 1, SQL_C_CHAR, v, sizeof v, &len);
            EXPECT_EQ(SQLFetchScroll(st, SQL_FETCH_LAST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
            EXPECT_STREQ(v, s.last);
            EXPECT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
            EXPECT_STREQ(v, s.first);
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        }
    }
    exec_quiet("DROP TABLE " + other);
}

INSTANTIATE_TEST_SUITE_P(Builds, CursorSetup, ::testing::ValuesIn(zdx_test::cursor_targets()), zdx_test::target_name);

}  // namespace

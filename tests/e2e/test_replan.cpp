// PostgreSQL: a SELECT whose table was dropped and made again with another
// column type gives the new table's rows, whether the application runs the
// same text anew (in autocommit mode and inside its own transaction) or
// executes a statement it prepared before the change. PostgreSQL's JDBC
// driver turns a text into a prepared statement of the server's after a
// few executions, and the server refuses to run such a statement once its
// result would change type.
#include <gtest/gtest.h>

#include <string>

#include "e2e/session.h"

namespace {

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

using Replan = zdx_e2e::TargetTest;

// The table made again: an integer column on even runs, a text on odd ones.
std::string remake(zdx_e2e::Session& s, const std::string& t, int run)
{
    const bool text = run % 2 == 1;
    std::string out = s.run("DROP TABLE IF EXISTS " + t);
    out += s.run("CREATE TABLE " + t + " (c " + (text ? "VARCHAR(10)" : "INTEGER") + ")");
    out += s.run("INSERT INTO " + t + " VALUES (" + (text ? "'r" + std::to_string(run) + "'" : std::to_string(run)) +
                 ")");
    return out;
}

std::string expected(int run) { return (run % 2 == 1 ? "r" : "") + std::to_string(run); }

// The one value of the result, with the SQL type its column reports.
std::string value(SQLHSTMT h)
{
    SQLSMALLINT type = 0;
    SQLDescribeCol(h, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr);
    if (SQLFetch(h) != SQL_SUCCESS) return "no row: " + zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    const std::string v = zdx_e2e::ColumnText(h, 1);
    SQLCloseCursor(h);
    const bool text = type == SQL_VARCHAR || type == SQL_WVARCHAR;
    return v + (text ? " (text)" : type == SQL_INTEGER ? " (integer)" : " (type " + std::to_string(type) + ")");
}

std::string typed(int run) { return expected(run) + (run % 2 == 1 ? " (text)" : " (integer)"); }

TEST_P(Replan, TheSameTextRunsAnewAfterItsTableChanged)
{
    const std::string t = s().table("zr_anew");
    const std::string select = "SELECT c FROM " + t;
    for (const bool autocommit : {true, false}) {
        SCOPED_TRACE(autocommit ? "autocommit" : "application transaction");
        if (!autocommit) {
            ZDX_OK(SQLSetConnectAttr(s().dbc(), SQL_ATTR_AUTOCOMMIT,
                                     reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                   SQL_HANDLE_DBC, s().dbc());
        }
        for (int run = 1; run <= 8; ++run) {
            // Five runs of each table: the driver has made the text a
            // prepared statement of the server's by the last of them.
            for (int again = 0; again < 5; ++again) {
                if (again == 0) ASSERT_EQ(remake(s(), t, run), "");
                SQLHSTMT h = s().stmt();
                ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, sqltext(select), SQL_NTS)))
                    << "run " << run << ": " << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
                EXPECT_EQ(value(h), typed(run)) << "run " << run;
                SQLFreeHandle(SQL_HANDLE_STMT, h);
            }
            if (!autocommit) ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, s().dbc(), SQL_COMMIT), SQL_HANDLE_DBC, s().dbc());
        }
    }
    ZDX_OK(SQLSetConnectAttr(s().dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
           SQL_HANDLE_DBC, s().dbc());
    EXPECT_EQ(s().run("DROP TABLE " + t), "");
}

TEST_P(Replan, APreparedSelectRunsAfterItsTableChanged)
{
    const std::string t = s().table("zr_prepared");
    ASSERT_EQ(remake(s(), t, 0), "");
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLPrepare(h, sqltext("SELECT c FROM " + t), SQL_NTS), h);
    for (int run = 0; run <= 3; ++run) {
        if (run > 0) ASSERT_EQ(remake(s(), t, run), "");
        for (int again = 0; again < 6; ++again) {
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << "run " << run << ": " << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
            EXPECT_EQ(value(h), typed(run)) << "run " << run;
        }
    }
    EXPECT_EQ(s().run("DROP TABLE " + t), "");
}

INSTANTIATE_TEST_SUITE_P(Targets, Replan, ::testing::ValuesIn(zdx_e2e::PgTargets()), zdx_e2e::TargetName);

}  // namespace

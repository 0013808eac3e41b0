// The CONVERT escape through unixODBC on H2 and on the PostgreSQL cluster,
// both builds: every target type keeps the value it is given, a value
// longer than one character included (a character or binary target is the
// database's varying type, never one that pads or cuts).
#include <gtest/gtest.h>

#include <string>

#include "e2e/session.h"

namespace {

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

using Convert = zdx_e2e::TargetTest;

TEST_P(Convert, EveryTargetKeepsTheValue)
{
    const bool pg = s().pg();
    ASSERT_EQ(s().create("cv_keep", "name VARCHAR(40), bin " + s().type("VARBINARY(10)")), "");
    const std::string t = s().table("cv_keep");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES ('hello world', " +
                      (pg ? std::string("decode('0102030405', 'hex')") : "X'0102030405'") + ")"),
              "");
    const struct {
        const char* value;    // what is converted
        const char* target;
        const char* expected; // as text
    } cases[] = {
        {"name", "SQL_CHAR", "hello world"},
        {"name", "SQL_VARCHAR", "hello world"},
        {"name", "SQL_LONGVARCHAR", "hello world"},
        {"name", "SQL_WCHAR", "hello world"},
        {"name", "SQL_WVARCHAR", "hello world"},
        {"name", "SQL_WLONGVARCHAR", "hello world"},
        {"bin", "SQL_BINARY", "0102030405"},
        {"bin", "SQL_VARBINARY", "0102030405"},
        {"bin", "SQL_LONGVARBINARY", "0102030405"},
        {"'12345.678'", "SQL_DECIMAL", "12345.678"},
        {"'12345.678'", "SQL_NUMERIC", "12345.678"},
        {"'1234567890123'", "SQL_BIGINT", "1234567890123"},
        {"'1234567'", "SQL_INTEGER", "1234567"},
        {"'12345'", "SQL_SMALLINT", "12345"},
        {"'123'", "SQL_TINYINT", "123"},
        {"'12345.5'", "SQL_REAL", "12345.5"},
        {"'12345.25'", "SQL_FLOAT", "12345.25"},
        {"'12345.25'", "SQL_DOUBLE", "12345.25"},
        {"1", "SQL_BIT", "1"},
        {"'2020-01-02'", "SQL_DATE", "2020-01-02"},
        {"'2020-01-02'", "SQL_TYPE_DATE", "2020-01-02"},
        {"'10:11:12.5'", "SQL_TIME", "10:11:12.500000"},
        {"'10:11:12.5'", "SQL_TYPE_TIME", "10:11:12.500000"},
        {"'2020-01-02 10:11:12.123456'", "SQL_TIMESTAMP", "2020-01-02 10:11:12.123456"},
        {"'2020-01-02 10:11:12.123456'", "SQL_TYPE_TIMESTAMP", "2020-01-02 10:11:12.123456"},
        // Read back as text by the database itself.
        {"{fn CONVERT('123e4567-e89b-12d3-a456-426614174000', SQL_GUID)}", "SQL_VARCHAR",
         "123e4567-e89b-12d3-a456-426614174000"},
    };
    SQLHSTMT h = s().stmt();
    for (const auto& c : cases) {
        const std::string sql =
            std::string("SELECT {fn CONVERT(") + c.value + ", " + c.target + ")} FROM " + t;
        SCOPED_TRACE(sql);
        ZDX_STMT_OK(SQLExecDirect(h, sqltext(sql), SQL_NTS), h);
        ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        std::string got = zdx_e2e::ColumnText(h, 1);
        // A time's or timestamp's text shows the fraction to the digits of
        // the type it is cast to: to the nanosecond on H2.
        const size_t point = got.rfind('.');
        if (point != std::string::npos && got.size() > point + 7 &&
            got.find_first_not_of('0', point + 7) == std::string::npos)
            got.resize(point + 7);
        EXPECT_EQ(got, c.expected);
        SQLCloseCursor(h);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, Convert, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

}  // namespace

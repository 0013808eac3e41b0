// Values at the edges of the database's types, and types no ODBC type
// holds, through unixODBC on both builds. On PostgreSQL each is read in a
// result's first run, whose values come as text, and again when the text
// runs anew and its values come in binary: both read alike, as the
// database holds them where the target can hold them. A date, time or
// timestamp that an ODBC structure cannot hold (before the Common Era,
// beyond the year's 16 bits, infinite, the end of a day) is 22008 for a
// structure and the database's own text for a character target; a type
// that no ODBC type holds reads as the text the server writes, as
// psqlODBC reads it. The client's time zone is America/New_York (the
// process's, so the VM's, and the session's).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/session.h"

namespace {

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// The client's zone: the process's, which the Java VM takes when it starts
// (at the first connect), and so the zone PostgreSQL's driver gives the
// session.
const bool kNewYork = setenv("TZ", "America/New_York", 1) == 0;

using TypeEdges = zdx_e2e::TargetTest;

// Rows of each table: the text of a result this long runs anew in binary.
constexpr int kRows = 1200;

struct Value {
    const char* literal;
    const char* text;     // read as SQL_C_CHAR
    const char* fields;   // read as the column's structure ("22008" when refused); null: not a date or time
};

struct Case {
    const char* type;
    SQLSMALLINT sqlType;  // the narrow build's; the Unicode build's character types are wide
    SQLULEN size;         // 0: not checked
    SQLSMALLINT digits;
    std::vector<Value> values;
};

const char* kRefused = "22008";

// PostgreSQL's money: a number of 19 digits, 2 after the point, whatever
// the sign, the size and the currency's symbol and grouping in the text the
// server writes (lc_monetary), as psqlODBC reads it.
Case moneyCase()
{
    return {"money", SQL_NUMERIC, 19, 2,
            {{"1000000.50", "1000000.50", nullptr},
             {"-1234.5", "-1234.50", nullptr},
             {"-0.01", "-0.01", nullptr},
             {"12.34", "12.34", nullptr},
             {"0", "0.00", nullptr},
             {"1", "1.00", nullptr},
             {"-1", "-1.00", nullptr},
             {"-92233720368547758.08", "-92233720368547758.08", nullptr},
             {"92233720368547758.07", "92233720368547758.07", nullptr}}};
}

// PostgreSQL's. Where ODBC leaves the form open, the text of a value is the
// server's, as psqlODBC reads it (bit strings, time with time zone, the
// numeric infinities); for the dates and times psqlODBC reads other days or
// none ("0044-03-15" for 44 BC, "0000-00-00" for infinity), and the values
// here follow ODBC's rule instead.
std::vector<Case> pgCases()
{
    return {
        {"time", SQL_TYPE_TIME, 15, 6,
         {{"'24:00:00'", "24:00:00.000000", kRefused},
          {"'23:59:59.999999'", "23:59:59.999999", "23:59:59"},
          {"'00:00:00'", "00:00:00.000000", "00:00:00"}}},
        {"timetz", SQL_VARCHAR, 24, 0,
         {{"'12:34:56+05:30'", "12:34:56+05:30", nullptr},
          {"'00:00:00-03'", "00:00:00-03", nullptr},
          {"'24:00:00+00'", "24:00:00+00", nullptr},
          {"'23:59:59.5+14'", "23:59:59.5+14", nullptr},
          {"'12:00:00-15:59:59'", "12:00:00-15:59:59", nullptr}}},
        {"date", SQL_TYPE_DATE, 10, 0,
         {{"'0044-03-15 BC'", "0044-03-15 BC", kRefused},
          {"'4713-01-01 BC'", "4713-01-01 BC", kRefused},
          {"'0001-12-31 BC'", "0001-12-31 BC", kRefused},
          {"'infinity'", "infinity", kRefused},
          {"'-infinity'", "-infinity", kRefused},
          {"'5874897-12-31'", "5874897-12-31", kRefused},
          {"'32768-01-01'", "32768-01-01", kRefused},
          {"'32767-12-31'", "32767-12-31", "32767-12-31"},
          {"'10000-01-01'", "10000-01-01", "10000-01-01"},
          {"'0001-01-01'", "0001-01-01", "1-01-01"}}},
        {"timestamp", SQL_TYPE_TIMESTAMP, 26, 6,
         {{"'0044-03-15 12:00:00.5 BC'", "0044-03-15 12:00:00.500000 BC", kRefused},
          {"'infinity'", "infinity", kRefused},
          {"'-infinity'", "-infinity", kRefused},
          {"'294276-12-31 23:59:59.999999'", "294276-12-31 23:59:59.999999", kRefused},
          {"'9999-12-31 23:59:59'", "9999-12-31 23:59:59.000000", "9999-12-31 23:59:59.000000000"}}},
        // Read as the wall clock of the client's zone, in the calendar the
        // server counts in (New York's offset in 44 BC is its local mean
        // time, -04:56:02).
        {"timestamptz", SQL_TYPE_TIMESTAMP, 26, 6,
         {{"'infinity'", "infinity", kRefused},
          {"'-infinity'", "-infinity", kRefused},
          {"'0044-03-15 12:00:00+00 BC'", "0044-03-15 07:03:58.000000 BC", kRefused},
          {"'2020-06-01 12:00:00+02'", "2020-06-01 06:00:00.000000", "2020-06-01 06:00:00.000000000"}}},
        // Whole numbers of up to seven digits.
        {"numeric(5,-2)", SQL_NUMERIC, 7, 0,
         {{"12300", "12300", nullptr}, {"-9999900", "-9999900", nullptr}, {"0", "0", nullptr}}},
        {"numeric(3,5)", SQL_NUMERIC, 3, 5, {{"-0.00999", "-0.00999", nullptr}, {"0.00001", "0.00001", nullptr}}},
        {"numeric", SQL_NUMERIC, 0, 0,
         {{"'Infinity'", "Infinity", nullptr},
          {"'-Infinity'", "-Infinity", nullptr},
          {"'NaN'", "NaN", nullptr},
          {"1.50", "1.50", nullptr}}},
        moneyCase(),
        {"bit(8)", SQL_VARCHAR, 8, 0, {{"B'10101010'", "10101010", nullptr}, {"B'00000000'", "00000000", nullptr}}},
        {"bit(2)", SQL_VARCHAR, 2, 0, {{"B'01'", "01", nullptr}}},
        {"bit(1)", SQL_BIT, 1, 0, {{"B'1'", "1", nullptr}, {"B'0'", "0", nullptr}}},
        {"bit varying(16)", SQL_VARCHAR, 16, 0, {{"B'101'", "101", nullptr}}},
    };
}

// H2's dates reach the years -999999999 to 999999999; a time may hold the
// day's last nanosecond, which is no end of the day.
std::vector<Case> h2Cases()
{
    return {
        {"DATE", SQL_TYPE_DATE, 10, 0,
         {{"DATE '-0043-03-15'", "0044-03-15 BC", kRefused},
          {"DATE '999999999-12-31'", "999999999-12-31", kRefused},
          {"DATE '-999999999-01-01'", "1000000000-01-01 BC", kRefused},
          {"DATE '10000-01-01'", "10000-01-01", "10000-01-01"}}},
        {"TIMESTAMP(9)", SQL_TYPE_TIMESTAMP, 29, 9,
         {{"TIMESTAMP '-0043-03-15 12:00:00.5'", "0044-03-15 12:00:00.500000000 BC", kRefused},
          {"TIMESTAMP '999999999-12-31 23:59:59.999999999'", "999999999-12-31 23:59:59.999999999", kRefused}}},
        {"TIME(9)", SQL_TYPE_TIME, 18, 9, {{"TIME '23:59:59.999999999'", "23:59:59.999999999", "23:59:59"}}},
    };
}

SQLSMALLINT widened(SQLSMALLINT t, bool wide)
{
    if (!wide) return t;
    switch (t) {
    case SQL_VARCHAR: return SQL_WVARCHAR;
    case SQL_LONGVARCHAR: return SQL_WLONGVARCHAR;
    default: return t;
    }
}

// The column's value read into its structure, as "y-mm-dd", "hh:mm:ss" or
// "y-mm-dd hh:mm:ss.fffffffff", or the SQLSTATE that refused it.
std::string fieldsOf(SQLHSTMT h, SQLUSMALLINT col, SQLSMALLINT sqlType)
{
    SQL_TIMESTAMP_STRUCT ts{};
    SQLLEN ind = 0;
    const SQLSMALLINT cType = sqlType == SQL_TYPE_DATE   ? SQL_C_TYPE_DATE
                              : sqlType == SQL_TYPE_TIME ? SQL_C_TYPE_TIME
                                                         : SQL_C_TYPE_TIMESTAMP;
    const SQLRETURN rc = SQLGetData(h, col, cType, &ts, sizeof ts, &ind);
    if (rc == SQL_ERROR) return zdx_e2e::State(SQL_HANDLE_STMT, h);
    if (!SQL_SUCCEEDED(rc)) return "rc " + std::to_string(rc);
    char out[64];
    if (sqlType == SQL_TYPE_DATE) {
        const auto* d = reinterpret_cast<const SQL_DATE_STRUCT*>(&ts);
        snprintf(out, sizeof out, "%d-%02u-%02u", d->year, d->month, d->day);
    } else if (sqlType == SQL_TYPE_TIME) {
        const auto* t = reinterpret_cast<const SQL_TIME_STRUCT*>(&ts);
        snprintf(out, sizeof out, "%02u:%02u:%02u", t->hour, t->minute, t->second);
    } else {
        snprintf(out, sizeof out, "%d-%02u-%02u %02u:%02u:%02u.%09u", ts.year, ts.month, ts.day, ts.hour, ts.minute,
                 ts.second, static_cast<unsigned>(ts.fraction));
    }
    return out;
}

// Fills a table with the case's values in its first rows and NULL in the
// rest, then reads it in two runs of the same text.
void readCase(zdx_e2e::Session& s, const Case& c)
{
    SCOPED_TRACE(c.type);
    const std::string t = s.table("te_values");
    ASSERT_EQ(s.create("te_values", std::string("g INTEGER, v ") + c.type), "");
    std::string rows;
    for (size_t k = 0; k < c.values.size(); ++k)
        rows += (k ? ", (" : "(") + std::to_string(k + 1) + ", " + c.values[k].literal + ")";
    ASSERT_EQ(s.run("INSERT INTO " + t + " VALUES " + rows), "");
    if (s.pg()) {
        ASSERT_EQ(s.run("INSERT INTO " + t + " SELECT g, NULL FROM generate_series(" +
                        std::to_string(c.values.size() + 1) + ", " + std::to_string(kRows) + ") g"),
                  "");
    }
    const std::string select = "SELECT v, v FROM " + t + " ORDER BY g";
    const SQLSMALLINT want = widened(c.sqlType, s.wide());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "run anew");
        SQLHSTMT h = SQL_NULL_HSTMT;
        ZDX_OK(SQLAllocHandle(SQL_HANDLE_STMT, s.dbc(), &h), SQL_HANDLE_DBC, s.dbc());
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, sqltext(select), SQL_NTS))) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        SQLSMALLINT type = 0, digits = 0;
        SQLULEN size = 0;
        ZDX_STMT_OK(SQLDescribeCol(h, 1, nullptr, 0, nullptr, &type, &size, &digits, nullptr), h);
        EXPECT_EQ(type, want);
        if (c.size) {
            EXPECT_EQ(size, c.size);
            EXPECT_EQ(digits, c.digits);
        }
        if (s.pg() && run == 1) {
            // Its own server statement: the values come in binary.
            EXPECT_EQ(s.scalar("SELECT count(*) FROM pg_prepared_statements WHERE NOT from_sql AND statement = '" +
                               select + "'"),
                      "1");
        }
        int read = 0;
        for (SQLRETURN rc; (rc = SQLFetch(h)) != SQL_NO_DATA; ++read) {
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << "row " << read << ": " << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
            if (static_cast<size_t>(read) >= c.values.size()) continue;
            const Value& v = c.values[static_cast<size_t>(read)];
            EXPECT_EQ(zdx_e2e::ColumnText(h, 1), v.text) << v.literal;
            if (v.fields) {
                EXPECT_EQ(fieldsOf(h, 2, c.sqlType), v.fields) << v.literal;
            }
        }
        EXPECT_EQ(read, s.pg() ? kRows : static_cast<int>(c.values.size()));
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
}

TEST_P(TypeEdges, EveryValueReadsAsTheDatabaseHoldsItInEveryRun)
{
    ASSERT_TRUE(kNewYork);
    if (s().pg()) {
        ASSERT_EQ(s().run("SET TIME ZONE 'America/New_York'"), "");
        ASSERT_EQ(s().run("SET lc_monetary = 'C'"), "");
    }
    for (const Case& c : s().pg() ? pgCases() : h2Cases()) readCase(s(), c);
}

// Money reads as its amount in a locale of other symbols, grouping and sign
// ("-1.234,50 €"), in every run; a SELECT of money's text keeps the text.
TEST_P(TypeEdges, MoneyReadsAsItsAmountInEveryLocale)
{
    if (!s().pg()) GTEST_SKIP() << "H2 has no money type";
    for (const char* locale : {"C", "de_DE.utf8"}) {
        SCOPED_TRACE(locale);
        ASSERT_EQ(s().run(std::string("SET lc_monetary = '") + locale + "'"), "");
        readCase(s(), moneyCase());
    }
    EXPECT_EQ(s().scalar("SELECT CAST(CAST(-1234.5 AS money) AS text)"), "-1.234,50 \xE2\x82\xAC");
    ASSERT_EQ(s().run("SET lc_monetary = 'C'"), "");
}

INSTANTIATE_TEST_SUITE_P(Targets, TypeEdges, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

}  // namespace

// PostgreSQL: a SELECT whose table was dropped and made again with another
// column type gives the new table's rows, whether the application runs the
// same text anew (in autocommit mode, where a SELECT runs in a transaction
// of the driver's own, and inside its own transaction) or executes a
// statement it prepared before the change. PostgreSQL's JDBC
// driver turns a text into a prepared statement of the server's after a
// few executions, and the server refuses to run such a statement once its
// result would change type. A text whose result ran long reads its results
// in binary when run anew, on a server statement of its own: its values
// read as they did the first time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/pg_info.h"

namespace {

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

using Replan = zdx_e2e::TargetTest;

// The table made again: an integer column on even runs, a text on odd ones;
// the run's value in each of its rows.
std::string remake(zdx_e2e::Session& s, const std::string& t, int run, int rows = 1)
{
    const bool text = run % 2 == 1;
    std::string out = s.run("DROP TABLE IF EXISTS " + t);
    out += s.run("CREATE TABLE " + t + " (c " + (text ? "VARCHAR(10)" : "INTEGER") + ")");
    out += s.run("INSERT INTO " + t + " SELECT " + (text ? "'r" + std::to_string(run) + "'" : std::to_string(run)) +
                 " FROM generate_series(1, " + std::to_string(rows) + ")");
    return out;
}

std::string expected(int run) { return (run % 2 == 1 ? "r" : "") + std::to_string(run); }

// The value of the result's rows (the first one's where they differ), with
// the SQL type its column reports; every row is read.
std::string value(SQLHSTMT h, int rows = 1)
{
    SQLSMALLINT type = 0;
    SQLDescribeCol(h, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr);
    std::string v;
    int read = 0;
    for (SQLRETURN rc; (rc = SQLFetch(h)) != SQL_NO_DATA; ++read) {
        if (rc != SQL_SUCCESS) return "row " + std::to_string(read) + ": " + zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        const std::string row = zdx_e2e::ColumnText(h, 1);
        if (read == 0) v = row;
        if (row != v) return "row " + std::to_string(read) + " reads " + row + ", the first " + v;
    }
    SQLCloseCursor(h);
    if (read != rows) return std::to_string(read) + " rows";
    const bool text = type == SQL_VARCHAR || type == SQL_WVARCHAR;
    return v + (text ? " (text)" : type == SQL_INTEGER ? " (integer)" : " (type " + std::to_string(type) + ")");
}

std::string typed(int run) { return expected(run) + (run % 2 == 1 ? " (text)" : " (integer)"); }

// The same text run anew five times on each of eight tables of alternate
// types, in autocommit mode and inside the application's transaction.
void runAnewAfterChanges(zdx_e2e::Session& s)
{
    const std::string t = s.table("zr_anew");
    const std::string select = "SELECT c FROM " + t;
    // A result of one row, and a long one, whose text then reads in binary.
    for (const int rows : {1, 1200}) {
        for (const bool autocommit : {true, false}) {
            SCOPED_TRACE(std::to_string(rows) + (autocommit ? " rows, autocommit" : " rows, application transaction"));
            ZDX_OK(SQLSetConnectAttr(s.dbc(), SQL_ATTR_AUTOCOMMIT,
                                     reinterpret_cast<SQLPOINTER>(autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF),
                                     0),
                   SQL_HANDLE_DBC, s.dbc());
            for (int run = 1; run <= 8; ++run) {
                // Five runs of each table: the driver has made the text a
                // prepared statement of the server's by the last of them.
                for (int again = 0; again < 5; ++again) {
                    if (again == 0) {
                        ASSERT_EQ(remake(s, t, run, rows), "");
                    }
                    SQLHSTMT h = s.stmt();
                    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, sqltext(select), SQL_NTS)))
                        << "run " << run << ": " << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
                    EXPECT_EQ(value(h, rows), typed(run)) << "run " << run;
                    s.free_stmt(h);
                }
                if (!autocommit) ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, s.dbc(), SQL_COMMIT), SQL_HANDLE_DBC, s.dbc());
            }
        }
    }
    ZDX_OK(SQLSetConnectAttr(s.dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
           SQL_HANDLE_DBC, s.dbc());
    EXPECT_EQ(s.run("DROP TABLE " + t), "");
}

TEST_P(Replan, TheSameTextRunsAnewAfterItsTableChanged) { runAnewAfterChanges(s()); }

// The same through PostgreSQL's java.sql.Driver and a URL.
TEST_P(Replan, TheSameTextRunsAnewThroughTheJdbcDriverClass)
{
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    zdx_e2e::Session driver(GetParam(), ";JDBC=org.postgresql.Driver;URL={jdbc:postgresql://" + pg.host + ":" +
                                            std::to_string(pg.port) + "/" + pg.database + "}");
    ASSERT_TRUE(driver.ok()) << driver.why();
    runAnewAfterChanges(driver);
}

TEST_P(Replan, APreparedSelectRunsAfterItsTableChanged)
{
    const std::string t = s().table("zr_prepared");
    ASSERT_EQ(remake(s(), t, 0), "");
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLPrepare(h, sqltext("SELECT c FROM " + t), SQL_NTS), h);
    for (int run = 0; run <= 3; ++run) {
        if (run > 0) {
            ASSERT_EQ(remake(s(), t, run), "");
        }
        for (int again = 0; again < 6; ++again) {
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << "run " << run << ": " << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
            EXPECT_EQ(value(h), typed(run)) << "run " << run;
        }
    }
    EXPECT_EQ(s().run("DROP TABLE " + t), "");
}

// Every row of a result as text, its columns joined by '|' (or the
// failure of the statement).
std::vector<std::string> rowsOf(SQLHSTMT h, const std::string& sql)
{
    if (!SQL_SUCCEEDED(SQLExecDirect(h, sqltext(sql), SQL_NTS))) return {"error " + zdx_e2e::Diag(SQL_HANDLE_STMT, h)};
    SQLSMALLINT cols = 0;
    SQLNumResultCols(h, &cols);
    std::vector<std::string> out;
    for (SQLRETURN rc; (rc = SQLFetch(h)) != SQL_NO_DATA;) {
        if (!SQL_SUCCEEDED(rc)) return {"error " + zdx_e2e::Diag(SQL_HANDLE_STMT, h)};
        std::string row;
        for (SQLUSMALLINT c = 1; c <= cols; ++c) row += zdx_e2e::ColumnText(h, c) + "|";
        out.push_back(row);
    }
    return out;
}

// A long result's text run anew reads in binary on a server statement of
// its own (none left once the statement is freed); every value of every
// type, null or not, reads as it did the first time.
TEST_P(Replan, ALongResultReadsTheSameWhenItsTextRunsAnew)
{
    const std::string t = s().table("zr_long");
    ASSERT_EQ(s().run("DROP TABLE IF EXISTS " + t), "");
    ASSERT_EQ(s().run("CREATE TABLE " + t + " AS SELECT g, "
                      "(g * (1 - 2 * (g % 2)))::integer AS i, (g * 10000000007)::bigint AS bi, "
                      "(g % 300 - 150)::smallint AS si, CASE g % 5 WHEN 1 THEN 'NaN' ELSE g / 7.0 END::real AS r, "
                      "(g * 1e20 / 3)::double precision AS d, (g * 1e-7)::double precision AS dsmall, "
                      "(g / 3.0)::numeric(20, 6) AS n, (g * 0.0000001)::numeric AS nsmall, "
                      "power(10::numeric, g % 30) AS nbig, g % 2 = 0 AS b, "
                      "CASE g WHEN 3 THEN 'infinity' WHEN 4 THEN '-infinity' ELSE DATE '2020-01-01' + g END AS dt, "
                      "TIME '00:00:00.123456' + g * INTERVAL '1 second' AS tm, "
                      "CASE g WHEN 3 THEN 'infinity' ELSE TIMESTAMP '1969-12-31 23:59:59.5' + "
                      "g * INTERVAL '1 day 1.000001 second' END AS ts, "
                      "TIMESTAMPTZ '2020-01-01 00:00:00+00' + g * INTERVAL '1 hour' AS tz, "
                      "md5(g::text)::uuid AS u, decode(md5(g::text), 'hex') AS by, 'row ' || g AS v, "
                      "TIMETZ '10:00:00.25+02' + g * INTERVAL '1 minute' AS ttz, ARRAY[g, -g, NULL] AS ia, "
                      "ARRAY[g / 4.0, 1e-7]::float8[] AS fa, ARRAY['a' || g, 'b \"q\"', NULL] AS ta, "
                      "point(g / 2.0, -g) AS pt, box(point(0, 0), point(g, g / 3.0)) AS bx "
                      "FROM generate_series(1, 1200) g"),
              "");
    // Every seventh row null in every column.
    ASSERT_EQ(s().run("UPDATE " + t + " SET i = NULL, bi = NULL, si = NULL, r = NULL, d = NULL, dsmall = NULL, "
                      "n = NULL, nsmall = NULL, nbig = NULL, b = NULL, dt = NULL, tm = NULL, ts = NULL, tz = NULL, "
                      "u = NULL, by = NULL, v = NULL, ttz = NULL, ia = NULL, fa = NULL, ta = NULL, pt = NULL, bx = NULL "
                      "WHERE g % 7 = 0"),
              "");
    // The text alone, and with a parameter (described before it runs).
    for (const bool marker : {false, true}) {
        SCOPED_TRACE(marker ? "a parameter" : "no parameter");
        const std::string select = "SELECT * FROM " + t + (marker ? " WHERE g > ?" : "") + " ORDER BY g";
        const std::string serverStatements = "SELECT count(*) FROM pg_prepared_statements WHERE NOT from_sql AND "
                                             "statement = 'SELECT * FROM " +
                                             t + (marker ? " WHERE g > $1" : "") + " ORDER BY g'";
        SQLINTEGER after = 0;
        std::vector<std::string> first;
        for (int run = 0; run < 3; ++run) {
            SQLHSTMT h = s().stmt();
            if (marker) SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &after, 0, nullptr);
            const std::vector<std::string> rows = rowsOf(h, select);
            EXPECT_EQ(s().scalar(serverStatements), run == 0 ? "0" : "1") << "run " << run;
            s().free_stmt(h);
            if (run == 0) {
                ASSERT_EQ(rows.size(), 1200u) << rows[0];
                first = rows;
                continue;
            }
            ASSERT_EQ(rows.size(), first.size()) << "run " << run << ": " << rows[0];
            for (size_t k = 0; k < rows.size(); ++k) ASSERT_EQ(rows[k], first[k]) << "run " << run << ", row " << k;
        }
        EXPECT_EQ(s().scalar(serverStatements), "0");
    }
    EXPECT_EQ(s().run("DROP TABLE " + t), "");
}

// A prepared statement executed again and again reads its results in
// binary from one of its runs on: every run reads the server's own text of
// decimals without a bound precision (no exponent), arrays and points.
TEST_P(Replan, APreparedStatementReadsTheSameTextInEveryRun)
{
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLPrepare(h,
                           sqltext("SELECT 0.0000001::numeric, 1e30::numeric, -12.500::numeric, ARRAY[1, -1, NULL], "
                                   "ARRAY['a', 'b c'], point(0.5, -1)"),
                           SQL_NTS),
                h);
    for (int run = 0; run < 8; ++run) {
        ZDX_STMT_OK(SQLExecute(h), h);
        ZDX_STMT_OK(SQLFetch(h), h);
        std::string row;
        for (SQLUSMALLINT c = 1; c <= 6; ++c) row += zdx_e2e::ColumnText(h, c) + " ";
        EXPECT_EQ(row, "0.0000001 1000000000000000000000000000000 -12.500 {1,-1,NULL} {a,\"b c\"} (0.5,-1) ")
            << "run " << run;
        SQLCloseCursor(h);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, Replan, ::testing::ValuesIn(zdx_e2e::PgTargets()), zdx_e2e::TargetName);

}  // namespace

// The agent's statement slots called directly, on embedded H2 and on the
// PostgreSQL cluster: prepare, describe, parameter rows, execution with
// several rows, block fetches, results one after the other, cursor names,
// cancelling, and the statement properties.
#include <gtest/gtest.h>
#include <sqlext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_call.h"
#include "agent/agent_prop.h"
#include "agent_env.h"
#include "agent_stmt.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/vm/j-serv.h"
#include "harness/wait.h"
#include "jvm_env.h"
#include "rowset/coldesc.h"
#include "util/utf8.h"

using namespace zdx_jt;

static ::testing::Environment* const kJvm = ::testing::AddGlobalTestEnvironment(new JvmEnvironment());

namespace {

const AgentOps& ops = g_jdbcAgentOps;

int32_t get_int(int32_t h, AgentPropId id)
{
    int32_t v = -12345;
    uint16_t len = 0;
    EXPECT_EQ(ops.DRV_GetProperty(h, id, &v, sizeof v, &len), 0) << std::hex << id;
    return v;
}

class AgentStmtTest : public AgentStmtTestBase {
protected:
    int32_t h2(const std::string& db)
    {
        return keep(connect(h2_spec(db)));
    }
    int32_t pg(int readonly = 0)
    {
        ConnectSpec spec = pg_spec(zdx_test::pg_cluster());
        spec.readonly = readonly;
        return keep(connect(spec));
    }
};

TEST_F(AgentStmtTest, PrepareDescribeExecuteFetchOnH2)
{
    int32_t c = h2("stmt_basic");
    AgentStmt st(c);
    run_ok(st, "create table t(i int primary key, v varchar(20), d decimal(10,2), ts timestamp(3))");
    run_ok(st, "insert into t values (1, 'one', 1.50, timestamp '2005-03-01 10:20:30.5'), (2, null, -0.25, null)");
    EXPECT_EQ(get_int(st, PROP_ROW_COUNT), 2);

    // Without markers the prepare already runs the SELECT.
    ASSERT_EQ(ops.DRV_Prepare(st, "select i, v, d, ts from t order by i"), 0) << first_error(st);
    uint16_t n = 0;
    COLDESC* cols = nullptr;
    ASSERT_EQ(ops.DRV_DescribeCols(st, &n, &cols), 0);
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(cols[0].cd_name, "I");
    EXPECT_EQ(cols[0].cd_sqltype, SQL_INTEGER);
    EXPECT_EQ(cols[0].cd_bindtype, BT_INTEGER);
    EXPECT_EQ(cols[1].cd_sqltype, SQL_VARCHAR);
    EXPECT_EQ(cols[1].cd_precision, 20);
    EXPECT_EQ(cols[2].cd_sqltype, SQL_DECIMAL);
    EXPECT_EQ(cols[2].cd_dispsize, 12);
    EXPECT_EQ(cols[3].cd_precision, 23);
    EXPECT_EQ(cols[3].cd_sqltype, SQL_TIMESTAMP);   // the connection's ODBC version is 2
    EXPECT_EQ(get_int(st, PROP_ROW_COUNT), -1);
    ColDescFree(cols, n);
    ASSERT_EQ(ops.DRV_Execute(st), 0);
    const Rows rows = fetch_all(st, 10);
    const Rows expected = {{"1", "one", "1.50", "2005-03-01 10:20:30.500000000"}, {"2", "NULL", "-0.25", "NULL"}};
    EXPECT_EQ(rows, expected);
}

TEST_F(AgentStmtTest, SeveralParameterRows)
{
    int32_t c = h2("stmt_rows");
    AgentStmt st(c);
    run_ok(st, "create table k(id int primary key, v int)");
    run_ok(st, "insert into k select x, x / 10 from system_range(1, 30)");

    // Three rows of an INSERT: their counts add up.
    ASSERT_EQ(ops.DRV_Prepare(st, "insert into k values (?, ?)"), 0);
    {
        ParamRows p(3, {{BT_INTEGER, 4}, {BT_INTEGER, 4}});
        for (int r = 0; r < 3; r++) {
            p.set<int32_t>(r, 0, 100 + r);
            p.set<int32_t>(r, 1, 9);
        }
        ASSERT_EQ(ops.DRV_SetParamData(st, p.take()), 0);
    }
    ASSERT_EQ(ops.DRV_Execute(st), 0) << first_error(st);
    EXPECT_EQ(get_int(st, PROP_ROW_COUNT), 3);

    // An UPDATE touching 2, 0 and 5 rows.
    ASSERT_EQ(ops.DRV_Prepare(st, "update k set v = v where id between ? and ?"), 0);
    {
        ParamRows p(3, {{BT_INTEGER, 4}, {BT_INTEGER, 4}});
        const int32_t ranges[3][2] = {{1, 2}, {50, 60}, {10, 14}};
        for (int r = 0; r < 3; r++) {
            p.set<int32_t>(r, 0, ranges[r][0]);
            p.set<int32_t>(r, 1, ranges[r][1]);
        }
        ASSERT_EQ(ops.DRV_SetParamData(st, p.take()), 0);
    }
    ASSERT_EQ(ops.DRV_Execute(st), 0) << first_error(st);
    EXPECT_EQ(get_int(st, PROP_ROW_COUNT), 7);

    // The third row fails: the row count tells the two rows done before it,
    // and those stay inserted.
    ASSERT_EQ(ops.DRV_Prepare(st, "insert into k values (?, 0)"), 0);
    {
        ParamRows p(4, {{BT_INTEGER, 4}});
        const int32_t ids[4] = {200, 201, 1, 202};
        for (int r = 0; r < 4; r++) p.set<int32_t>(r, 0, ids[r]);
        ASSERT_EQ(ops.DRV_SetParamData(st, p.take()), 0);
    }
    EXPECT_NE(ops.DRV_Execute(st), 0);
    EXPECT_NE(first_error(st).find("[SQLSTATE:23505]"), std::string::npos);
    EXPECT_EQ(get_int(st, PROP_ROW_COUNT), 2);
    run_ok(st, "select count(*) from k where id >= 200");
    EXPECT_EQ(fetch_all(st, 1), (Rows{{"2"}}));

    // A SELECT with three rows: one result per row, the next one reached
    // through more results.
    ASSERT_EQ(ops.DRV_Prepare(st, "select id from k where v = ? order by id"), 0);
    {
        ParamRows p(3, {{BT_CSTRING, 8}});
        p.set_text(0, 0, "0");
        p.set_text(1, 0, "3");
        p.set_text(2, 0, "77");
        ASSERT_EQ(ops.DRV_SetParamData(st, p.take()), 0);
    }
    ParamSummary sum = summary(SQL_INTEGER);
    ASSERT_EQ(ops.DRV_SetParamDescs(st, 1, &sum), 0);
    ASSERT_EQ(ops.DRV_Execute(st), 0) << first_error(st);
    EXPECT_EQ(fetch_all(st, 100).size(), 9u + 2u);   // 1..9, and the two inserted rows
    ASSERT_EQ(ops.DRV_MoreResults(st), 0);
    EXPECT_EQ(fetch_all(st, 100), (Rows{{"30"}}));
    ASSERT_EQ(ops.DRV_MoreResults(st), 0);
    EXPECT_TRUE(fetch_all(st, 100).empty());
    EXPECT_EQ(ops.DRV_MoreResults(st), ER_NO_MORE_RESULTS);

    // Parameters described but none handed over.
    ASSERT_EQ(ops.DRV_SetParamData(st, nullptr), 0);
    ASSERT_EQ(ops.DRV_Prepare(st, "select id from k where v = ?"), 0);
    EXPECT_EQ(ops.DRV_Execute(st), ER_PARAM_COUNT);
}

TEST_F(AgentStmtTest, BlocksMaximumRowsAndLongColumns)
{
    int32_t c = h2("stmt_blocks");
    AgentStmt st(c);
    run_ok(st, "select x from system_range(1, 250)");
    int calls = 0;
    Rows rows = fetch_all(st, 100, &calls);
    ASSERT_EQ(rows.size(), 250u);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(rows[249][0], "250");

    // A maximum of 10 rows in fetches of 4: 4, 4, 2, then none without
    // the end being reached.
    EXPECT_EQ(set_int(st, PROP_MAX_ROWS, 10), 0);
    run_ok(st, "select x from system_range(1, 250)");
    for (int want : {4, 4, 2, 0}) {
        DATASET ds{};
        ASSERT_EQ(ops.DRV_Fetch(st, 4, &ds), 0);
        EXPECT_EQ(ds.ds_nrows, want);
        DS_Free(&ds);
    }
    // Every result of a SELECT with several rows counts from the start.
    ASSERT_EQ(ops.DRV_Prepare(st, "select x from system_range(1, ?)"), 0);
    {
        ParamRows p(2, {{BT_INTEGER, 4}});
        p.set<int32_t>(0, 0, 50);
        p.set<int32_t>(1, 0, 60);
        ASSERT_EQ(ops.DRV_SetParamData(st, p.take()), 0);
    }
    ParamSummary sum = summary(SQL_INTEGER);
    ASSERT_EQ(ops.DRV_SetParamDescs(st, 1, &sum), 0);
    ASSERT_EQ(ops.DRV_Execute(st), 0) << first_error(st);
    EXPECT_EQ(fetch_all(st, 3).size(), 10u);
    ASSERT_EQ(ops.DRV_MoreResults(st), 0);
    EXPECT_EQ(fetch_all(st, 3).size(), 10u);
    EXPECT_EQ(set_int(st, PROP_MAX_ROWS, 0), 0);

    // Rows of long columns come as many as are asked for; to a caller that
    // takes fewer (DSF_FEWER_ROWS) a block ends once its values take a MiB,
    // whatever the columns' types: 5 rows of 5 KB at once, rows of 600 KB
    // two at a time.
    run_ok(st, "create table l(c clob, v varchar(100000), b blob)");
    struct Case {
        const char* select;
        int size;              // bytes of row x's text: x times this
        uint16_t flags;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        {"select c, b from l order by length(c)", 1000, 0, {5}},
        {"select c, b from l order by length(c)", 1000, DSF_FEWER_ROWS, {5}},
        {"select v from l order by length(v)", 1000, DSF_FEWER_ROWS, {5}},
        {"select c, b from l order by length(c)", 600000, 0, {5}},
        {"select c, b from l order by length(c)", 600000, DSF_FEWER_ROWS, {2, 1, 1, 1}},
        {"select v from l order by length(v)", 20000, DSF_FEWER_ROWS, {5}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.select) + ", " + std::to_string(k.size) + (k.flags ? ", fewer" : ""));
        run_ok(st, "delete from l");
        run_ok(st, "insert into l select repeat('x', x * " + std::to_string(k.size) + "), repeat('y', x * " +
                       std::to_string(std::min(k.size, 20000)) + "), cast(repeat('ab', x) as blob) from system_range(1, 5)");
        run_ok(st, k.select);
        std::vector<int> blocks;
        int row = 0;
        for (;;) {
            DATASET ds{};
            ds.ds_flags = k.flags;
            ASSERT_EQ(ops.DRV_Fetch(st, 100, &ds), 0) << first_error(st);
            const int n = ds.ds_nrows;
            for (int32_t r = 0; r < n; r++) {
                const size_t size = static_cast<size_t>(++row) * static_cast<size_t>(k.size);
                EXPECT_EQ(cell_text(ds, 0, r).size(), size) << "row " << row;
            }
            DS_Free(&ds);
            if (n == 0) break;
            blocks.push_back(n);
        }
        EXPECT_EQ(blocks, k.blocks);
    }
}

TEST_F(AgentStmtTest, ValuesAreNeverCutToTheirElement)
{
    int32_t c = h2("stmt_cut");
    AgentStmt st(c);
    // Five characters that take ten bytes of UTF-8; a decimal whose text
    // needs a sign and a leading zero beside its one digit; a large
    // decimal as plain text.
    run_ok(st, "create table u(v varchar(5), d decimal(1,1), n decimal(10,0))");
    run_ok(st, "insert into u values ('\u00e9\u00e9\u00e9\u00e9\u00e9', -0.5, 1E+3)");
    run_ok(st, "select v, d, n from u");
    EXPECT_EQ(fetch_all(st, 10), (Rows{{"\u00e9\u00e9\u00e9\u00e9\u00e9", "-0.5", "1000"}}));
}

// One parameter cell: its internal value type, width and bytes.
struct Cell {
    uint32_t type;
    uint32_t width;
    std::string bytes;   // the cell's bytes (text with its NUL where needed)
};

template <class T>
Cell fixed(uint32_t type, T v)
{
    return {type, sizeof v, std::string(reinterpret_cast<const char*>(&v), sizeof v)};
}

Cell text(const std::string& t, uint32_t width = 40)
{
    return {BT_CSTRING, width, t + std::string(1, '\0')};
}

Cell prefixed(uint32_t type, uint32_t prefix, uint32_t width, const std::string& t, uint32_t claimed)
{
    std::string b(prefix, '\0');
    memcpy(b.data(), &claimed, prefix);
    return {type, width, b + t};
}

Cell utf16(uint32_t type, const std::u16string& t, uint32_t width)
{
    std::string b(reinterpret_cast<const char*>(t.data()), t.size() * 2);
    if (type == BT_WCHAR4) {
        const uint32_t n = static_cast<uint32_t>(t.size());
        b = std::string(reinterpret_cast<const char*>(&n), 4) + b;
    }
    return {type, width, b};
}

struct BindCase {
    const char* what;
    Cell cell;
    int32_t sqlType;
    const char* column;   // the column of table p the value goes to
    int rc;
    const char* readBack;
};

TEST_F(AgentStmtTest, ParameterRowsOfEveryValueType)
{
    int32_t c = h2("stmt_params");
    AgentStmt st(c);
    run_ok(st, "create table p(si smallint, ti tinyint, i int, bi bigint, r real, f double, d date, t time, "
               "ts timestamp(9), vc varchar(50), vb varbinary(20), dec decimal(12,3), bo boolean, lc clob, lb blob)");
    SQL_DATE_STRUCT date{2005, 3, 1};
    SQL_TIME_STRUCT time{10, 20, 30};
    SQL_TIMESTAMP_STRUCT stamp{2005, 3, 1, 10, 20, 30, 123456789};
    const BindCase cases[] = {
        {"cstring as char", text("abc"), SQL_VARCHAR, "vc", 0, "abc"},
        {"char, whole width", {BT_CHAR, 4, "ab  "}, SQL_CHAR, "vc", 0, "ab  "},
        {"char1", prefixed(BT_CHAR1, 1, 8, "xyz", 3), SQL_VARCHAR, "vc", 0, "xyz"},
        {"char2", prefixed(BT_CHAR2, 2, 8, "xyz", 3), SQL_VARCHAR, "vc", 0, "xyz"},
        {"char4", prefixed(BT_CHAR4, 4, 12, "xyzw", 4), SQL_VARCHAR, "vc", 0, "xyzw"},
        {"char2 claiming more than it holds", prefixed(BT_CHAR2, 2, 8, "xyz", 40), SQL_VARCHAR, "vc",
         ER_LENGTH_MISMATCH, nullptr},
        {"wchar", utf16(BT_WCHAR, u"\u00e9t\u00e9", 6), SQL_WVARCHAR, "vc", 0, "\u00e9t\u00e9"},
        {"wstring", utf16(BT_WSTRING, std::u16string(u"ab") + u'\0', 10), SQL_WCHAR, "vc", 0, "ab"},
        {"wchar4", utf16(BT_WCHAR4, u"wide", 16), SQL_VARCHAR, "vc", 0, "wide"},
        {"tinyint", fixed<int8_t>(BT_TINYINT, -5), SQL_TINYINT, "ti", 0, "-5"},
        {"smallint", fixed<int16_t>(BT_SMALLINT, -300), SQL_SMALLINT, "si", 0, "-300"},
        {"integer", fixed<int32_t>(BT_INTEGER, 123456), SQL_INTEGER, "i", 0, "123456"},
        {"integer as text", fixed<int32_t>(BT_INTEGER, -42), SQL_VARCHAR, "vc", 0, "-42"},
        {"integer as bytes", fixed<int32_t>(BT_INTEGER, 0x04030201), SQL_VARBINARY, "vb", 0, "01020304"},
        {"bit", fixed<uint8_t>(BT_BIT, 1), SQL_BIT, "bo", 0, "1"},
        {"utinyint 200 as tinyint", fixed<uint8_t>(BT_UTINYINT, 200), SQL_TINYINT, "si", 0, "200"},
        {"usmallint 65535 as smallint", fixed<uint16_t>(BT_USMALLINT, 65535), SQL_SMALLINT, "i", 0, "65535"},
        {"uinteger 4000000000 as integer", fixed<uint32_t>(BT_UINTEGER, 4000000000u), SQL_INTEGER, "bi", 0,
         "4000000000"},
        {"real", fixed<float>(BT_REAL, 1.5f), SQL_REAL, "r", 0, "1.5"},
        {"double", fixed<double>(BT_DOUBLE, 2.25), SQL_DOUBLE, "f", 0, "2.25"},
        {"double 1e39 as float is a double", fixed<double>(BT_DOUBLE, 1e39), SQL_FLOAT, "f", 0,
         "9.9999999999999994e+38"},
        {"date", fixed(BT_DATE, date), SQL_TYPE_DATE, "d", 0, "2005-03-01"},
        {"time", fixed(BT_TIME, time), SQL_TYPE_TIME, "t", 0, "10:20:30"},
        {"timestamp", fixed(BT_TIMESTAMP, stamp), SQL_TIMESTAMP, "ts", 0, "2005-03-01 10:20:30.123456789"},
        {"binary", {BT_BINARY, 3, "\x01\x02\xff"}, SQL_VARBINARY, "vb", 0, "0102FF"},
        {"binary1", prefixed(BT_BINARY1, 1, 6, "\x0a\x0b", 2), SQL_BINARY, "vb", 0, "0A0B"},
        {"binary4 claiming more than it holds", prefixed(BT_BINARY4, 4, 8, "ab", 9), SQL_VARBINARY, "vb",
         ER_LENGTH_MISMATCH, nullptr},
        {"decimal text", text(" 12.5 "), SQL_DECIMAL, "dec", 0, "12.500"},
        {"decimal from double", fixed<double>(BT_DOUBLE, 0.25), SQL_NUMERIC, "dec", 0, "0.250"},
        {"text 12 as smallint", text("12"), SQL_SMALLINT, "si", 0, "12"},
        {"text 1e3 as integer", text("1e3"), SQL_INTEGER, "i", 0, "1000"},
        {"text as double", text("-2.5e-1"), SQL_DOUBLE, "f", 0, "-0.25"},
        {"text as bit", text("true"), SQL_BIT, "bo", 0, "1"},
        {"text as date", text("01.03.2005"), SQL_DATE, "d", 0, "2005-03-01"},
        {"text as time", text("10:20"), SQL_TIME, "t", 0, "10:20:00"},
        {"text as timestamp", text("2005-03-01 10:20:30.5"), SQL_TYPE_TIMESTAMP, "ts", 0,
         "2005-03-01 10:20:30.500000000"},
        {"long text", {BT_LONGCHAR, 16, ""}, SQL_LONGVARCHAR, "lc", 0, "long value"},
        {"long binary", {BT_LONGBINARY, 16, ""}, SQL_LONGVARBINARY, "lb", 0, "6C6F6E672076616C7565"},
        // Refusals, before anything reaches Java.
        {"text 70000 as smallint", text("70000"), SQL_SMALLINT, "si", ER_NUM_RANGE, nullptr},
        {"text that is no number", text("12abc"), SQL_INTEGER, "i", ER_CAST_VALUE, nullptr},
        {"text too large for an integer", text("3000000000"), SQL_INTEGER, "i", ER_NUM_RANGE, nullptr},
        {"text that is no decimal", text("1,5"), SQL_DECIMAL, "dec", ER_CAST_VALUE, nullptr},
        {"text that is no float", text("NaN"), SQL_REAL, "r", ER_CAST_VALUE, nullptr},
        {"smallint 300 as tinyint", fixed<int16_t>(BT_SMALLINT, 300), SQL_TINYINT, "ti", ER_NUM_RANGE, nullptr},
        {"double 3e9 as integer", fixed<double>(BT_DOUBLE, 3e9), SQL_INTEGER, "i", ER_NUM_RANGE, nullptr},
        {"double 2147483647 as integer", fixed<double>(BT_DOUBLE, 2147483647.0), SQL_INTEGER, "i", 0,
         "2147483647"},
        {"double 1e39 as real", fixed<double>(BT_DOUBLE, 1e39), SQL_REAL, "r", ER_NUM_RANGE, nullptr},
        {"timestamp as char", fixed(BT_TIMESTAMP, stamp), SQL_CHAR, "vc", ER_NOT_CAPABLE, nullptr},
        {"a date that is none", text("2005-02-30"), SQL_DATE, "d", ER_DATETIME_FORMAT, nullptr},
        {"a time alone as a date", text("10:20"), SQL_DATE, "d", ER_DATETIME_FORMAT, nullptr},
        {"two bytes as an integer", {BT_BINARY, 2, "\x01\x02"}, SQL_INTEGER, "i", ER_LENGTH_MISMATCH, nullptr},
        {"sql type 1111", text("x"), 1111, "vc", ER_NOT_CAPABLE, nullptr},
        {"no internal type", {BT_NONE, 4, "abcd"}, SQL_VARCHAR, "vc", ER_NOT_CAPABLE, nullptr},
    };
    for (const BindCase& bc : cases) {
        run_ok(st, "delete from p");
        ASSERT_EQ(ops.DRV_Prepare(st, (std::string("insert into p(") + bc.column + ") values (?)").c_str()), 0);
        ParamRows rows(1, {{bc.cell.type, bc.cell.width}});
        if (DS_IsLongType(bc.cell.type)) {
            rows.set_text(0, 0, "long value");
        } else {
            rows.set_bytes(0, 0, bc.cell.bytes.data(), bc.cell.bytes.size());
        }
        ASSERT_EQ(ops.DRV_SetParamData(st, rows.take()), 0);
        ParamSummary sum = summary(bc.sqlType);
        ASSERT_EQ(ops.DRV_SetParamDescs(st, 1, &sum), 0);
        const int rc = ops.DRV_Execute(st);
        EXPECT_EQ(rc, bc.rc) << bc.what << ": " << first_error(st);
        if (rc || !bc.readBack) continue;
        run_ok(st, std::string("select ") + bc.column + " from p");
        EXPECT_EQ(fetch_all(st, 1), (Rows{{bc.readBack}})) << bc.what;
    }
    // A NULL of any type goes as NULL of the summary's type, and a
    // parameter without a summary binds as CHAR.
    run_ok(st, "delete from p");
    ASSERT_EQ(ops.DRV_Prepare(st, "insert into p(d, vc) values (?, ?)"), 0);
    ParamRows rows(1, {{BT_INTEGER, 4}, {BT_CSTRING, 8}});
    rows.set_null(0, 0);
    rows.set_text(0, 1, "plain");
    ASSERT_EQ(ops.DRV_SetParamData(st, rows.take()), 0);
    ParamSummary sum = summary(SQL_DATE);
    ASSERT_EQ(ops.DRV_SetParamDescs(st, 1, &sum), 0);
    ASSERT_EQ(ops.DRV_Execute(st), 0) << first_error(st);
    run_ok(st, "select d, vc from p");
    EXPECT_EQ(fetch_all(st, 1), (Rows{{"NULL", "plain"}}));
}

TEST_F(AgentStmtTest, PostgresErrorsResultsAndReadOnly)
{
    ZDX_REQUIRE_PG(cluster);
    int32_t c = pg();
    AgentStmt st(c);
    // The database's SQLSTATE behind the driver's prefix.
    EXPECT_EQ(run(st, "selec 1"), ER_SYNTAX);
    const std::string error = first_error(st);
    EXPECT_EQ(error.rfind("[Vantor Edition]", 0), 0u) << error;
    EXPECT_NE(error.find("[SQLSTATE:42601]"), std::string::npos) << error;

    // Several results of one text, with the update count between them.
    run_ok(st, "drop table if exists mr; create table mr(a int)");
    run_ok(st, "select 1; insert into mr values (1), (2); select 2, 3");
    EXPECT_EQ(fetch_all(st, 10), (Rows{{"1"}}));
    ASSERT_EQ(ops.DRV_MoreResults(st), 0);
    EXPECT_TRUE(fetch_all(st, 10).empty());
    ASSERT_EQ(ops.DRV_MoreResults(st), 0);
    EXPECT_EQ(fetch_all(st, 10), (Rows{{"2", "3"}}));
    EXPECT_EQ(ops.DRV_MoreResults(st), ER_NO_MORE_RESULTS);
    EXPECT_EQ(ops.DRV_MoreResults(st), ER_NO_MORE_RESULTS);

    // Dates and times, also of a type the driver hands out as java.sql
    // objects only (with time zone).
    run_ok(st, "select date '2005-03-01', time '10:20:30', timestamp '1969-12-31 23:59:59.5', "
               "timestamptz '2005-03-01 10:20:30+00' is not null, timestamptz '2005-03-01 10:20:30+00'");
    Rows rows = fetch_all(st, 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "2005-03-01");
    EXPECT_EQ(rows[0][1], "10:20:30");
    EXPECT_EQ(rows[0][2], "1969-12-31 23:59:59.500000000");
    EXPECT_EQ(rows[0][4].substr(0, 8), "2005-03-") << rows[0][4];

    // A read-only connection prepares SELECTs only.
    int32_t ro = pg(1);
    AgentStmt rs(ro);
    EXPECT_EQ(ops.DRV_Prepare(rs, "update mr set a = 1"), ER_READ_ONLY);
    EXPECT_TRUE(agent_errors(rs).empty());
    EXPECT_EQ(ops.DRV_Prepare(rs, "select a from mr"), 0);
}

TEST_F(AgentStmtTest, PostgresProcedureOutputs)
{
    ZDX_REQUIRE_PG(cluster);
    int32_t c = pg();
    AgentStmt st(c);
    run_ok(st, "create or replace function zdx_twice(a int, out b int, out t text) "
               "as $$ select a * 2, 'n' || a $$ language sql");
    run_ok(st, "create or replace function zdx_next(a int) returns int as $$ select a + 1 $$ language sql");
    run_ok(st, "create or replace procedure zdx_bump(inout x int) language plpgsql as $$ begin x := x + 5; end $$");

    // {call f(?, ?, ?)}: one input, two outputs.
    ASSERT_EQ(ops.DRV_Prepare(st, "{call zdx_twice(?, ?, ?)}"), 0) << first_error(st);
    uint16_t n = 0;
    COLDESC* params = nullptr;
    ASSERT_EQ(ops.DRV_DescribeParams(st, &n, &params), 0);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(params[0].cd_name, "*B");
    ColDescFree(params, n);
    {
        ParamRows p(1, {{BT_INTEGER, 4}, {BT_INTEGER, 4}, {BT_CSTRING, 20}});
        p.set<int32_t>(0, 0, 21);
        p.set_null(0, 1);
        p.set_null(0, 2);
        ASSERT_EQ(ops.DRV_SetParamData(st, p.take()), 0);
    }
    ParamSummary sums[3] = {summary(SQL_INTEGER), summary(SQL_INTEGER, SQL_PARAM_OUTPUT),
                            summary(SQL_VARCHAR, SQL_PARAM_OUTPUT)};
    ASSERT_EQ(ops.DRV_SetParamDescs(st, 3, sums), 0);
    ASSERT_EQ(ops.DRV_Execute(st), ER_OUT_PARAMS) << first_error(st);
    DATASET out{};
    ASSERT_EQ(ops.DRV_Fetch(st, 0, &out), 0) << first_error(st);
    ASSERT_EQ(out.ds_nrows, 1);
    EXPECT_EQ(cell_text(out, 0, 0), "21");
    EXPECT_EQ(cell_text(out, 1, 0), "42");
    EXPECT_EQ(cell_text(out, 2, 0), "n21");
    DS_Free(&out);
    // Delivered once: no further result is announced.
    EXPECT_EQ(ops.DRV_MoreResults(st), ER_NO_MORE_RESULTS);

    // {? = call f(?)}: the return value is registered like an output.
    ASSERT_EQ(ops.DRV_Prepare(st, "{? = call zdx_next(?)}"), 0) << first_error(st);
    {
        ParamRows p(1, {{BT_INTEGER, 4}, {BT_INTEGER, 4}});
        p.set_null(0, 0);
        p.set<int32_t>(0, 1, 41);
        ASSERT_EQ(ops.DRV_SetParamData(st, p.take()), 0);
    }
    ParamSummary ret[2] = {summary(SQL_INTEGER, SQL_RETURN_VALUE), summary(SQL_INTEGER)};
    ASSERT_EQ(ops.DRV_SetParamDescs(st, 2, ret), 0);
    ASSERT_EQ(ops.DRV_Execute(st), ER_OUT_PARAMS) << first_error(st);
    ASSERT_EQ(ops.DRV_Fetch(st, 0, &out), 0) << first_error(st);
    EXPECT_EQ(cell_text(out, 0, 0), "42");
    DS_Free(&out);

    // An INOUT parameter of a procedure (run with CALL: a connection
    // setting of the driver), with three parameter rows: each row's output
    // is read after that row.
    ConnectSpec spec = pg_spec(cluster);
    spec.url.insert(spec.url.size() - 1, ";EscapeSyntaxCallMode=callIfNoReturn");
    int32_t pc = connect(spec);
    conns_.push_back(pc);
    AgentStmt ps(pc);
    ASSERT_EQ(ops.DRV_Prepare(ps, "{call zdx_bump(?)}"), 0) << first_error(ps);
    {
        ParamRows p(3, {{BT_INTEGER, 4}});
        for (int r = 0; r < 3; r++) p.set<int32_t>(r, 0, 10 * (r + 1));
        ASSERT_EQ(ops.DRV_SetParamData(ps, p.take()), 0);
    }
    ParamSummary io = summary(SQL_INTEGER, SQL_PARAM_INPUT_OUTPUT);
    ASSERT_EQ(ops.DRV_SetParamDescs(ps, 1, &io), 0);
    ASSERT_EQ(ops.DRV_Execute(ps), ER_OUT_PARAMS) << first_error(ps);
    ASSERT_EQ(ops.DRV_Fetch(ps, 0, &out), 0) << first_error(ps);
    ASSERT_EQ(out.ds_nrows, 3);
    EXPECT_EQ(cell_text(out, 0, 0), "15");
    EXPECT_EQ(cell_text(out, 0, 1), "25");
    EXPECT_EQ(cell_text(out, 0, 2), "35");
    DS_Free(&out);
    // A fetch of rows after the outputs brings none.
    EXPECT_TRUE(fetch_all(ps, 10).empty());
}

// Runs text on the statement from another thread and cancels it from this
// one until the run ends (a cancel that comes before the statement started
// finds nothing to stop). PostgreSQL's JDBC driver sends only the first
// cancel of an execution: there the cancels wait until `running` says the
// server runs the statement. Returns the run's result and its first error.
std::pair<int, std::string> run_cancelled(int32_t st, const std::string& sql,
                                          const std::function<bool()>& running = nullptr)
{
    std::atomic<bool> done{false};
    std::atomic<uint64_t> call{0};
    int rc = -1;
    std::string error;
    std::thread worker([&] {
        // The run is a call of the application's, as the dispatcher counts them.
        AgentCallBegin();
        call = AgentCallNumber();
        rc = run(st, sql);
        error = first_error(st);
        jDetachThread();
        done = true;
    });
    zdx_test::wait_until([&] { return call != 0; });
    if (running) zdx_test::wait_until([&] { return done || running(); });
    while (!done) {
        EXPECT_EQ(ops.DRV_Cancel(st, call), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    worker.join();
    return {rc, error};
}

// The statements would run for minutes: one that ends cancelled was stopped.
TEST_F(AgentStmtTest, CancelStopsARunningStatement)
{
    ZDX_REQUIRE_PG(cluster);
    // Tagged by this process: other test processes share the server.
    const std::string tag = "agent_cancel_" + std::to_string(getpid());
    auto pgRunning = [&] {
        return zdx_test::pg_sql(cluster, "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND pid <> "
                                         "pg_backend_pid() AND query LIKE '%" + tag + " */'") == "1";
    };
    struct {
        int32_t conn;
        std::string sql;
        std::function<bool()> running;
    } runs[] = {{pg(), "select pg_sleep(300) /* " + tag + " */", pgRunning},
                {h2("stmt_cancel"), "select sum(a.x * b.x) from system_range(1, 1000000) a, system_range(1, 1000000) b",
                 nullptr}};
    for (const auto& r : runs) {
        AgentStmt st(r.conn);
        auto [rc, error] = run_cancelled(st, r.sql, r.running);
        EXPECT_EQ(rc, ER_CANCELLED) << r.sql << ": " << error;
        EXPECT_NE(error.find("[SQLSTATE:S1008]"), std::string::npos) << error;
        // The statement runs again afterwards.
        run_ok(st, "select 1");
        EXPECT_EQ(fetch_all(st, 1), (Rows{{"1"}}));
    }
    EXPECT_EQ(ops.DRV_Cancel(static_cast<int32_t>(0xCCCC7777u), 1), ER_BAD_ARGUMENT);
}

// A query timeout stops a running statement through the process's watch of
// deadlines, on two statements of two threads at once (the watch holds both
// deadlines, and sends each cancel from a thread of its own); each run ends
// timed out, and runs again afterwards. Under ThreadSanitizer (its name
// says Cancel) it checks the watch's threads against the calls'.
TEST_F(AgentStmtTest, TheQueryTimeoutCancelsARunningStatement)
{
    ZDX_REQUIRE_PG(cluster);
    const struct {
        int32_t conn;
        std::string sql;
    } runs[] = {{pg(), "select pg_sleep(300)"},
                {h2("stmt_timeout"),
                 "select sum(a.x * b.x) from system_range(1, 1000000) a, system_range(1, 1000000) b"}};
    std::vector<std::thread> threads;
    for (const auto& r : runs) {
        threads.emplace_back([&r] {
            {
                AgentStmt st(r.conn);
                EXPECT_EQ(set_int(st, PROP_QUERY_TIMEOUT, 1), 0);
                AgentCallBegin();
                const auto begun = std::chrono::steady_clock::now();
                EXPECT_EQ(run(st, r.sql), ER_TIMEOUT) << r.sql << ": " << first_error(st);
                EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(60)) << r.sql;
                AgentCallBegin();
                EXPECT_EQ(run(st, "select 1"), 0) << first_error(st);
            }
            jDetachThread();
        });
    }
    for (std::thread& t : threads) t.join();
}

// A cancel holds for the application's call it names from the call's start,
// for the operations that follow in it (the prepare, which runs a SELECT at
// once, and the execute), and for no later call: the next call runs.
TEST_F(AgentStmtTest, ACancelHoldsForItsWholeCallAndNoLater)
{
    ZDX_REQUIRE_PG(cluster);
    for (const int32_t conn : {h2("stmt_cancel_call"), pg()}) {
        AgentStmt st(conn);
        for (const char* sql : {"select 1", "create table zdx_cancelled_call (a int)"}) {
            AgentCallBegin();
            ASSERT_EQ(ops.DRV_Cancel(st, AgentCallNumber()), 0);
            EXPECT_EQ(run(st, sql), ER_CANCELLED) << sql;
            EXPECT_NE(first_error(st).find("[SQLSTATE:S1008]"), std::string::npos) << first_error(st);
        }
        AgentCallBegin();
        run_ok(st, "select 1");
        EXPECT_EQ(fetch_all(st, 1), (Rows{{"1"}}));
        // The statement the cancel stopped never ran.
        AgentCallBegin();
        EXPECT_NE(run(st, "select * from zdx_cancelled_call"), 0);
    }
}

TEST_F(AgentStmtTest, SettingsMadeBeforeTheJavaStatementAreKept)
{
    ZDX_REQUIRE_PG(cluster);
    int32_t c = pg();
    AgentStmt st(c);
    // A name and a timeout given before the first prepare.
    ASSERT_EQ(ops.DRV_SetCursorName(st, "cur_one"), 0);
    ASSERT_EQ(set_int(st, PROP_QUERY_TIMEOUT, 1), 0);
    EXPECT_EQ(get_int(st, PROP_QUERY_TIMEOUT), 1);
    char name[32];
    uint16_t len = 0;
    ASSERT_EQ(ops.DRV_GetCursorName(st, name, sizeof name, &len), 0);
    EXPECT_STREQ(name, "cur_one");
    // Without the timeout the statement would run for minutes.
    EXPECT_EQ(run(st, "select pg_sleep(300)"), ER_TIMEOUT);
    EXPECT_NE(first_error(st).find("[SQLSTATE:S1T00]"), std::string::npos);
    // A new prepare makes a new Java statement: it gets them too.
    ASSERT_EQ(ops.DRV_Prepare(st, "select 1 where 1 = ?"), 0);
    EXPECT_EQ(get_int(st, PROP_QUERY_TIMEOUT), 1);
    ASSERT_EQ(ops.DRV_GetCursorName(st, name, sizeof name, &len), 0);
    EXPECT_STREQ(name, "cur_one");

    // A statement never named still has a name, cut to the buffer.
    AgentStmt other(c);
    ASSERT_EQ(ops.DRV_GetCursorName(other, name, sizeof name, &len), 0);
    EXPECT_EQ(std::string(name).rfind("SQL_CUR", 0), 0u);
    EXPECT_EQ(len, strlen(name));
    ASSERT_EQ(ops.DRV_GetCursorName(other, name, 5, &len), ER_TRUNCATED);
    EXPECT_STREQ(name, "SQL_");
}

TEST_F(AgentStmtTest, StatementProperties)
{
    g_connOptions.co_maxRows = 500;
    int32_t c = h2("stmt_props");
    AgentStmt st(c);
    const struct {
        AgentPropId id;
        int32_t value;
        int rc;
        int32_t after;
    } sets[] = {
        {PROP_ROWSET_SIZE, 101, ER_OPTION_CHANGED, 100},
        {PROP_ROWSET_SIZE, 100, 0, 100},
        {PROP_ROWSET_SIZE, 0, 0, 0},
        // Keysets and dynamic cursors wait for the connection's capabilities.
        {PROP_KEYSET_SIZE, 10, ER_OPTION_CHANGED, 0},
        {PROP_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, ER_OPTION_CHANGED, SQL_CURSOR_KEYSET_DRIVEN},
        {PROP_CURSOR_TYPE, SQL_CURSOR_STATIC, 0, SQL_CURSOR_STATIC},
        {PROP_CONCURRENCY, SQL_CONCUR_VALUES, 0, SQL_CONCUR_VALUES},
        {PROP_MAX_ROWS, 0, ER_OPTION_CHANGED, 500},
        {PROP_MAX_ROWS, 200, 0, 200},
        {0x32030002u, 7, 0, 1},   // SQL_NOSCAN
        {0x32030003u, 4096, 0, 4096},   // SQL_MAX_LENGTH
        {0x3203041Au, 2, 0, 2},   // values source
    };
    for (const auto& s : sets) {
        EXPECT_EQ(set_int(st, s.id, s.value), s.rc) << std::hex << s.id << " " << std::dec << s.value;
        EXPECT_EQ(get_int(st, s.id), s.after) << std::hex << s.id;
    }
    int32_t caps = 0;
    uint16_t len = 0;
    ASSERT_EQ(ops.DRV_GetProperty(c, PROP_CAPABILITIES, &caps, sizeof caps, &len), 0);
    EXPECT_EQ(set_int(st, PROP_KEYSET_SIZE, 7000), 0);
    EXPECT_EQ(get_int(st, PROP_KEYSET_SIZE), 5000);
    EXPECT_EQ(set_int(st, PROP_CURSOR_TYPE, SQL_CURSOR_DYNAMIC), 0);

    EXPECT_EQ(set_int(st, 0x3203041Au, 3), ER_BAD_ARGUMENT);
    EXPECT_EQ(set_int(st, 0x32030004u, 1), ER_NOT_CAPABLE);
    EXPECT_EQ(set_int(st, PROP_ROW_COUNT, 1), ER_NOT_CAPABLE);
    int32_t v = 0;
    EXPECT_EQ(ops.DRV_GetProperty(st, 0x32030004u, &v, sizeof v, &len), ER_NOT_SUPPORTED);
    EXPECT_EQ(ops.DRV_SetProperty(st, 0x31030009u, "5"), ER_NOT_CAPABLE);
    // The maximum reaches the result, with the Java statement made before
    // the value was set.
    ASSERT_EQ(ops.DRV_Prepare(st, "select x from system_range(1, ?)"), 0);
    EXPECT_EQ(set_int(st, PROP_MAX_ROWS, 3), 0);
    ParamRows p(1, {{BT_INTEGER, 4}});
    p.set<int32_t>(0, 0, 10);
    ASSERT_EQ(ops.DRV_SetParamData(st, p.take()), 0);
    ParamSummary sum = summary(SQL_INTEGER);
    ASSERT_EQ(ops.DRV_SetParamDescs(st, 1, &sum), 0);
    ASSERT_EQ(ops.DRV_Execute(st), 0);
    EXPECT_EQ(fetch_all(st, 10).size(), 3u);
    EXPECT_EQ(get_int(st, PROP_ROW_COUNT), -1);
}

TEST_F(AgentStmtTest, DescriptionsNamesAndHandles)
{
    int32_t c = h2("stmt_desc");
    AgentStmt st(c);
    run_ok(st, "create table d(i int, v varchar(10))");
    // Three markers: three VARCHAR(255) descriptions until something better
    // is known.
    ASSERT_EQ(ops.DRV_Prepare(st, "select i from d where i = ? and v = ? or i = ?"), 0);
    uint16_t n = 0;
    COLDESC* descs = nullptr;
    ASSERT_EQ(ops.DRV_DescribeParams(st, &n, &descs), 0);
    ASSERT_EQ(n, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(descs[i].cd_sqltype, SQL_VARCHAR);
        EXPECT_EQ(descs[i].cd_precision, 255);
        EXPECT_STREQ(descs[i].cd_name, "");
    }
    ColDescFree(descs, n);
    // The column is described at prepare from the statement's metadata.
    ASSERT_EQ(ops.DRV_DescribeCols(st, &n, nullptr), 0);
    EXPECT_EQ(n, 1);

    // Ten attributes per column: defaults in column 0, differing values per
    // column; no row for searchable.
    run_ok(st, "select i, v, i + 1 as e from d");
    int16_t nattrs = 0;
    COLATTR* attrs = nullptr;
    ASSERT_EQ(ops.DRV_DescribeColsEx(st, &n, &nattrs, &descs, &attrs), 0) << first_error(st);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(descs[2].cd_label, "E");
    bool updatableDefault = false;
    std::string typeNames;
    for (int i = 0; i < nattrs; i++) {
        EXPECT_NE(attrs[i].ca_attr, SQL_COLUMN_SEARCHABLE);
        if (attrs[i].ca_attr == SQL_COLUMN_UPDATABLE && attrs[i].ca_col == 0)
            updatableDefault = attrs[i].ca_value.ival == SQL_ATTR_READWRITE_UNKNOWN;
        if (attrs[i].ca_attr == SQL_COLUMN_TYPE_NAME && attrs[i].ca_col != 0) typeNames += std::string(attrs[i].ca_value.str ? attrs[i].ca_value.str : "") + ";";
    }
    EXPECT_TRUE(updatableDefault);
    // The names are the database's: the first type-information row of each type.
    EXPECT_EQ(typeNames, "INTEGER;CHARACTER VARYING;INTEGER;");
    for (int i = 0; i < nattrs; i++) ColAttrClear(&attrs[i]);
    free(attrs);
    ColDescFree(descs, n);
    EXPECT_EQ(ops.DRV_DescribeColsEx(st, &n, &nattrs, &descs, nullptr), ER_BAD_ARGUMENT);

    // The native form, cut to the buffer.
    char out[10];
    uint16_t len = 0;
    EXPECT_EQ(ops.DRV_NativeSql(c, "select 12345678901234", out, sizeof out, &len), ER_TRUNCATED);
    EXPECT_STREQ(out, "select 12");
    EXPECT_EQ(len, 9);

    // Closing twice, executing again without a prepare.
    run_ok(st, "select count(*) from d");
    EXPECT_EQ(ops.DRV_CloseCursor(st), 0);
    EXPECT_EQ(ops.DRV_CloseCursor(st), 0);
    ASSERT_EQ(ops.DRV_Execute(st), 0);
    EXPECT_EQ(fetch_all(st, 1), (Rows{{"0"}}));

    // On a connection that emulates multiple active statements, every
    // statement reads its results into a static cache.
    int32_t one = 1;
    ASSERT_EQ(ops.DRV_SetProperty(c, PROP_MASE, &one), 0);
    AgentStmt masked(c);
    EXPECT_EQ(JdbcStmtLookup(masked)->js_cursor.sc_forceStatic, 1);

    // Every statement slot refuses a handle that was freed.
    int32_t gone = 0;
    ASSERT_EQ(ops.DRV_AllocStmt(c, &gone), 0);
    ASSERT_EQ(ops.DRV_FreeStmt(gone), 0);
    DATASET ds{};
    char buf[8];
    EXPECT_EQ(ops.DRV_FreeStmt(gone), ER_BAD_ARGUMENT);
    EXPECT_EQ(ops.DRV_Prepare(gone, "select 1"), ER_BAD_ARGUMENT);
    EXPECT_EQ(ops.DRV_Execute(gone), ER_BAD_ARGUMENT);
    EXPECT_EQ(ops.DRV_Fetch(gone, 1, &ds), ER_BAD_ARGUMENT);
    EXPECT_EQ(ops.DRV_MoreResults(gone), ER_BAD_ARGUMENT);
    EXPECT_EQ(ops.DRV_CloseCursor(gone), ER_BAD_ARGUMENT);
    EXPECT_EQ(ops.DRV_GetCursorName(gone, buf, sizeof buf, &len), ER_BAD_ARGUMENT);
    EXPECT_EQ(ops.DRV_SetCursorName(gone, "x"), ER_BAD_ARGUMENT);
    EXPECT_EQ(ops.DRV_DescribeCols(gone, &n, nullptr), ER_BAD_ARGUMENT);
    EXPECT_EQ(ops.DRV_DescribeParams(gone, &n, nullptr), ER_BAD_ARGUMENT);
    EXPECT_EQ(ops.DRV_SetParamData(gone, nullptr), ER_BAD_ARGUMENT);
    EXPECT_EQ(ops.DRV_SetParamDescs(gone, 0, nullptr), ER_BAD_ARGUMENT);
    EXPECT_EQ(ops.DRV_Execute2(gone, nullptr, nullptr, 0, nullptr), ER_BAD_ARGUMENT);
    EXPECT_EQ(ops.DRV_Reserved14(gone, 0, 0, nullptr), ER_BAD_ARGUMENT);
    EXPECT_EQ(ops.DRV_Reserved14(st, 0, 0, nullptr), ER_NOT_CAPABLE);
    EXPECT_EQ(ops.DRV_GetProperty(gone, PROP_ROW_COUNT, buf, 4, &len), ER_BAD_ARGUMENT);
    EXPECT_EQ(ops.DRV_SetProperty(gone, PROP_MAX_ROWS, &n), ER_BAD_ARGUMENT);
    EXPECT_EQ(ops.DRV_AllocStmt(static_cast<int32_t>(0xBBBB7777u), &gone), ER_BAD_ARGUMENT);
    EXPECT_EQ(gone, 0);
}

TEST_F(AgentStmtTest, WideConnectionsReadUtf16)
{
    ConnectSpec spec = h2_spec("stmt_wide");
    spec.options = std::string("W\x7F\x01\x01") + "wide";
    int32_t c = connect(spec);
    conns_.push_back(c);
    AgentStmt st(c);
    run_ok(st, "create table w(v varchar(4), l clob)");
    // Characters outside the first plane take two units each.
    run_ok(st, "insert into w values (U&'\\00e9\\+01F600\\20ac', repeat(U&'\\00e9', 3000))");
    run_ok(st, "select v, l from w");
    uint16_t n = 0;
    COLDESC* cols = nullptr;
    ASSERT_EQ(ops.DRV_DescribeCols(st, &n, &cols), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(cols[0].cd_sqltype, SQL_WVARCHAR);
    EXPECT_EQ(cols[0].cd_bindtype, BT_WSTRING);
    EXPECT_EQ(cols[1].cd_sqltype, SQL_WLONGVARCHAR);
    EXPECT_EQ(cols[1].cd_bindtype, BT_LONGWCHAR);
    ColDescFree(cols, n);
    std::string longText;
    for (int i = 0; i < 3000; i++) longText += "\u00e9";
    // The driver's 8-bit form of the units, as the rows are read back.
    char* shortText = utf8_dup_wcs(u"\u00e9\U0001F600\u20ac");
    const Rows rows = fetch_all(st, 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], shortText);
    EXPECT_TRUE(rows[0][1] == longText) << rows[0][1].size();
    free(shortText);
}

TEST_F(AgentStmtTest, OneJavaColumnReadIntoAnother)
{
    int32_t c = h2("stmt_redirect");
    AgentStmt st(c);
    JdbcStmt* s = JdbcStmtLookup(st);
    ASSERT_NE(s, nullptr);
    // The settings the catalog functions leave for the lists of schemas
    // and table types.
    run_ok(st, "select 'x' as a, 'y' as b");
    s->redirectCol = 1;
    EXPECT_EQ(fetch_all(st, 10), (Rows{{"NULL", "x"}}));
    run_ok(st, "select 'x' as a, 'y' as b");
    s->redirectCol = 2;
    DATASET ds{};
    EXPECT_EQ(ops.DRV_Fetch(st, 1, &ds), ER_GENERAL);
    DS_Free(&ds);
}

TEST_F(AgentStmtTest, DescribingParametersByQuery)
{
    int32_t c = h2("stmt_dparams");
    AgentStmt st(c);
    EXPECT_EQ(set_int(st, PROP_DESCRIBE_PARAMS, 1), ER_SEQUENCE);
    run_ok(st, "create table q(i int)");
    ASSERT_EQ(ops.DRV_Prepare(st, "select i from q where i = ?"), 0);
    EXPECT_EQ(set_int(st, PROP_DESCRIBE_PARAMS, 1), 0);
    EXPECT_EQ(JdbcStmtLookup(st)->js_paramsDescribed, 1);
    // A statement without markers has nothing to describe.
    ASSERT_EQ(ops.DRV_Prepare(st, "select i from q"), 0);
    EXPECT_EQ(set_int(st, PROP_DESCRIBE_PARAMS, 1), 0);
    EXPECT_EQ(JdbcStmtLookup(st)->js_paramsDescribed, 0);
}

}  // namespace

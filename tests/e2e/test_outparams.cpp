// Output parameters of every SQL type read into every C type the conversion
// rules allow for it, through unixODBC on H2 (the return value of a Java
// function, bound as an output and as an input/output parameter) and
// PostgreSQL (the return value, and an INOUT and an OUT parameter of a
// function), both builds: each reads the value, and one the rules refuse
// says why.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/session.h"

namespace {

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// One C type and what it reads: the value as text, or "state:XXXXX".
struct Read {
    SQLSMALLINT cType;
    const char* want;
};

// A function of one return type and the SQL type applications bind it with.
struct Output {
    const char* name;
    const char* pgType;
    const char* pgValue;
    const char* h2Type;     // the Java type of H2's function
    const char* h2Value;    // its Java expression
    SQLSMALLINT sqlType;
    SQLULEN size;
    SQLSMALLINT digits;
    std::vector<Read> reads;
};

const std::vector<Output>& Outputs()
{
    static const std::vector<Output> outputs = {
        {"txt", "text", "'abc'", "String", "\"abc\"", SQL_VARCHAR, 256, 0,
         {{SQL_C_CHAR, "abc"}, {SQL_C_WCHAR, "abc"}, {SQL_C_BINARY, "616263"}, {SQL_C_SLONG, "state:22018"}}},
        {"ltxt", "text", "'abc'", "String", "\"abc\"", SQL_LONGVARCHAR, 100000, 0,
         {{SQL_C_CHAR, "abc"}, {SQL_C_WCHAR, "abc"}}},
        {"wtxt", "text", "'abc'", "String", "\"abc\"", SQL_WVARCHAR, 256, 0,
         {{SQL_C_CHAR, "abc"}, {SQL_C_WCHAR, "abc"}}},
        {"wltxt", "text", "'abc'", "String", "\"abc\"", SQL_WLONGVARCHAR, 100000, 0,
         {{SQL_C_CHAR, "abc"}, {SQL_C_WCHAR, "abc"}}},
        {"vc", "varchar", "'42'", "String", "\"42\"", SQL_VARCHAR, 20, 0,
         {{SQL_C_CHAR, "42"}, {SQL_C_WCHAR, "42"}, {SQL_C_SLONG, "42"}, {SQL_C_DOUBLE, "42"}}},
        {"int", "integer", "42", "int", "42", SQL_INTEGER, 0, 0,
         {{SQL_C_CHAR, "42"}, {SQL_C_WCHAR, "42"}, {SQL_C_SLONG, "42"}, {SQL_C_SBIGINT, "42"}, {SQL_C_DOUBLE, "42"},
          {SQL_C_SSHORT, "42"}, {SQL_C_UTINYINT, "42"}, {SQL_C_FLOAT, "42"}, {SQL_C_BIT, "state:22003"}}},
        {"big", "bigint", "9000000000", "long", "9000000000L", SQL_BIGINT, 0, 0,
         {{SQL_C_CHAR, "9000000000"}, {SQL_C_SBIGINT, "9000000000"}, {SQL_C_DOUBLE, "9000000000"},
          {SQL_C_SLONG, "state:22003"}}},
        {"num", "numeric(5,2)", "12.50", "java.math.BigDecimal", "new java.math.BigDecimal(\"12.50\")", SQL_NUMERIC,
         5, 2, {{SQL_C_CHAR, "12.50"}, {SQL_C_WCHAR, "12.50"}, {SQL_C_DOUBLE, "12.5"}, {SQL_C_SLONG, "12"}}},
        {"dbl", "double precision", "0.5", "double", "0.5", SQL_DOUBLE, 0, 0,
         {{SQL_C_CHAR, "0.5"}, {SQL_C_WCHAR, "0.5"}, {SQL_C_DOUBLE, "0.5"}, {SQL_C_FLOAT, "0.5"}, {SQL_C_SLONG, "0"}}},
        {"dt", "date", "DATE '2024-02-29'", "java.sql.Date", "java.sql.Date.valueOf(\"2024-02-29\")", SQL_TYPE_DATE,
         10, 0,
         {{SQL_C_CHAR, "2024-02-29"}, {SQL_C_WCHAR, "2024-02-29"}, {SQL_C_TYPE_DATE, "2024-02-29"},
          {SQL_C_TYPE_TIMESTAMP, "2024-02-29 00:00:00.000000000"}}},
        {"ts", "timestamp", "TIMESTAMP '2024-02-29 12:34:56'", "java.sql.Timestamp",
         "java.sql.Timestamp.valueOf(\"2024-02-29 12:34:56\")", SQL_TYPE_TIMESTAMP, 19, 0,
         {{SQL_C_CHAR, "2024-02-29 12:34:56"}, {SQL_C_WCHAR, "2024-02-29 12:34:56"},
          {SQL_C_TYPE_TIMESTAMP, "2024-02-29 12:34:56.000000000"}, {SQL_C_TYPE_TIME, "12:34:56"},
          {SQL_C_TYPE_DATE, "2024-02-29"}}},
        {"bin", "bytea", "'\\x414243'::bytea", "byte[]", "new byte[] {0x41, 0x42, 0x43}", SQL_VARBINARY, 20, 0,
         {{SQL_C_BINARY, "414243"}, {SQL_C_CHAR, "414243"}, {SQL_C_WCHAR, "414243"}}},
        {"bo", "boolean", "true", "boolean", "true", SQL_BIT, 1, 0,
         {{SQL_C_BIT, "1"}, {SQL_C_CHAR, "1"}, {SQL_C_WCHAR, "1"}, {SQL_C_SLONG, "1"}, {SQL_C_DOUBLE, "1"}}},
    };
    return outputs;
}

// What a C buffer holds, as text.
std::string Shown(SQLSMALLINT cType, const unsigned char* buf, SQLLEN len)
{
    char out[64];
    switch (cType) {
    case SQL_C_CHAR: return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
    case SQL_C_WCHAR: {
        std::string s;
        for (SQLLEN i = 0; i + 1 < len; i += 2) s += static_cast<char>(buf[i] | buf[i + 1] << 8);
        return s;
    }
    case SQL_C_BINARY: {
        std::string s;
        for (SQLLEN i = 0; i < len; ++i) {
            snprintf(out, sizeof out, "%02X", buf[i]);
            s += out;
        }
        return s;
    }
    case SQL_C_SLONG: return std::to_string(*reinterpret_cast<const SQLINTEGER*>(buf));
    case SQL_C_SSHORT: return std::to_string(*reinterpret_cast<const SQLSMALLINT*>(buf));
    case SQL_C_SBIGINT: return std::to_string(*reinterpret_cast<const SQLBIGINT*>(buf));
    case SQL_C_UTINYINT: return std::to_string(buf[0]);
    case SQL_C_BIT: return std::to_string(buf[0]);
    case SQL_C_DOUBLE: snprintf(out, sizeof out, "%.15g", *reinterpret_cast<const double*>(buf)); return out;
    case SQL_C_FLOAT: snprintf(out, sizeof out, "%.7g", *reinterpret_cast<const float*>(buf)); return out;
    case SQL_C_TYPE_DATE: {
        const auto* d = reinterpret_cast<const SQL_DATE_STRUCT*>(buf);
        snprintf(out, sizeof out, "%04d-%02u-%02u", d->year, d->month, d->day);
        return out;
    }
    case SQL_C_TYPE_TIME: {
        const auto* t = reinterpret_cast<const SQL_TIME_STRUCT*>(buf);
        snprintf(out, sizeof out, "%02u:%02u:%02u", t->hour, t->minute, t->second);
        return out;
    }
    case SQL_C_TYPE_TIMESTAMP: {
        const auto* t = reinterpret_cast<const SQL_TIMESTAMP_STRUCT*>(buf);
        snprintf(out, sizeof out, "%04d-%02u-%02u %02u:%02u:%02u.%09u", t->year, t->month, t->day, t->hour, t->minute,
                 t->second, static_cast<unsigned>(t->fraction));
        return out;
    }
    default: return "?";
    }
}

enum class Way { Return, InOut, Out };

const char* WayName(Way w) { return w == Way::Return ? "return value" : w == Way::InOut ? "INOUT" : "OUT"; }

class OutParams : public zdx_e2e::TargetTest {
protected:
    // Makes the function of `o` for the way it gives its value; "" or the error.
    std::string Define(const Output& o, Way way, const std::string& fn)
    {
        if (!s().pg())
            return s().run("CREATE ALIAS " + fn + " AS $$ " + o.h2Type + " f() { return " + o.h2Value + "; } $$");
        const std::string body = std::string("$$ BEGIN a := ") + o.pgValue + "; END $$ LANGUAGE plpgsql";
        switch (way) {
        case Way::Return:
            return s().run("CREATE OR REPLACE FUNCTION " + fn + "() RETURNS " + o.pgType + " AS $$ SELECT " +
                           o.pgValue + " $$ LANGUAGE SQL");
        case Way::InOut: return s().run("CREATE OR REPLACE FUNCTION " + fn + "(INOUT a " + o.pgType + ") AS " + body);
        case Way::Out: return s().run("CREATE OR REPLACE FUNCTION " + fn + "(OUT a " + o.pgType + ") AS " + body);
        }
        return "no way";
    }

    // Calls the function with its value bound as `cType` and returns what
    // the buffer holds as text, or "state:" and the SQLSTATE of the refusal.
    std::string Call(const Output& o, Way way, const std::string& fn, SQLSMALLINT cType, std::string* detail)
    {
        SQLHSTMT h = s().stmt();
        unsigned char buf[512];
        memset(buf, 0xEE, sizeof buf);
        // An INOUT parameter goes in as NULL.
        SQLLEN ind = way == Way::InOut ? SQL_NULL_DATA : 0;
        const SQLSMALLINT io = way == Way::InOut ? SQL_PARAM_INPUT_OUTPUT : SQL_PARAM_OUTPUT;
        if (!SQL_SUCCEEDED(SQLBindParameter(h, 1, io, cType, o.sqlType, o.size, o.digits, buf, sizeof buf, &ind)))
            return "bind: " + zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        const bool returned = way == Way::Return || !s().pg();
        const std::string sql = returned ? "{? = call " + fn + "()}" : "{call " + fn + "(?)}";
        const SQLRETURN rc = SQLExecDirect(h, sqltext(sql), SQL_NTS);
        *detail = zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        if (!SQL_SUCCEEDED(rc)) return "state:" + zdx_e2e::State(SQL_HANDLE_STMT, h);
        if (ind == SQL_NULL_DATA) return "NULL";
        const bool counted = cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY;
        const std::string shown = Shown(cType, buf, counted ? ind : 0);
        // A character value ends with its terminator.
        if (cType == SQL_C_CHAR && buf[ind] != 0) return shown + " without its terminator";
        return shown;
    }
};

TEST_P(OutParams, EveryTypeIntoEveryCType)
{
    // H2's functions have no OUT parameters: there the return value is
    // bound as an input/output parameter too.
    std::vector<Way> ways = {Way::Return, Way::InOut};
    if (s().pg()) ways.push_back(Way::Out);
    for (const Output& o : Outputs()) {
        for (const Way way : ways) {
            const std::string fn = s().table(std::string("op_") + o.name + "_" + std::to_string(static_cast<int>(way)));
            ASSERT_EQ(Define(o, way, fn), "") << o.name;
            for (const Read& r : o.reads) {
                std::string detail;
                const std::string got = Call(o, way, fn, r.cType, &detail);
                EXPECT_EQ(got, r.want) << o.name << " (" << o.pgType << ", SQL type " << o.sqlType << ") as "
                                       << WayName(way) << " into C type " << r.cType << "\n"
                                       << detail;
                // A refusal says why: more than the bare state.
                if (got.rfind("state:", 0) == 0) {
                    EXPECT_EQ(detail.find("General error"), std::string::npos) << o.name << " " << detail;
                }
            }
            if (!s().pg()) {
                EXPECT_EQ(s().run("DROP ALIAS " + fn), "");
            }
        }
    }
}

// A function's output bound as the SQL type SQLDescribeParam gives, as
// SQL_VARCHAR, as SQL_WVARCHAR and as its own type, read into SQL_C_CHAR,
// SQL_C_WCHAR and its own C type: every binding reads the value, as the
// return value, an INOUT and an OUT parameter. (PostgreSQL's JDBC driver
// takes an output only registered as the function's own type: the driver
// registers that type whatever the application bound.)
TEST_P(OutParams, EveryBindingOfAnOutputReadsIt)
{
    struct Function {
        const char* name;
        const char* pgType;
        const char* pgValue;
        const char* h2Type;
        const char* h2Value;
        SQLSMALLINT ownSql;
        SQLULEN size;
        SQLSMALLINT digits;
        SQLSMALLINT ownC;
        const char* text;   // read as SQL_C_CHAR and SQL_C_WCHAR
        const char* own;    // read as its own C type
    };
    const Function functions[] = {
        {"i", "integer", "42", "int", "42", SQL_INTEGER, 10, 0, SQL_C_SLONG, "42", "42"},
        {"b", "bigint", "9000000000", "long", "9000000000L", SQL_BIGINT, 19, 0, SQL_C_SBIGINT, "9000000000",
         "9000000000"},
        {"n", "numeric(5,2)", "12.50", "java.math.BigDecimal", "new java.math.BigDecimal(\"12.50\")", SQL_NUMERIC, 5,
         2, SQL_C_DOUBLE, "12.50", "12.5"},
        {"t", "text", "'abc'", "String", "\"abc\"", SQL_LONGVARCHAR, 100000, 0, SQL_C_CHAR, "abc", "abc"},
        {"v", "varchar(20)", "'xyz'", "String", "\"xyz\"", SQL_VARCHAR, 20, 0, SQL_C_CHAR, "xyz", "xyz"},
        {"bo", "boolean", "true", "boolean", "true", SQL_BIT, 1, 0, SQL_C_BIT, "1", "1"},
        {"ts", "timestamp(0)", "TIMESTAMP '2024-02-29 12:34:56'", "java.sql.Timestamp",
         "java.sql.Timestamp.valueOf(\"2024-02-29 12:34:56\")", SQL_TYPE_TIMESTAMP, 19, 0, SQL_C_TYPE_TIMESTAMP,
         "2024-02-29 12:34:56", "2024-02-29 12:34:56.000000000"},
        {"d", "date", "DATE '2024-02-29'", "java.sql.Date", "java.sql.Date.valueOf(\"2024-02-29\")", SQL_TYPE_DATE,
         10, 0, SQL_C_TYPE_DATE, "2024-02-29", "2024-02-29"},
        // Bytes without a bound: long data.
        {"by", "bytea", "'\\x414243'::bytea", "byte[]", "new byte[] {0x41, 0x42, 0x43}", SQL_LONGVARBINARY, 100000,
         0, SQL_C_BINARY, "414243", "414243"},
    };
    std::vector<Way> ways = {Way::Return, Way::InOut};
    if (s().pg()) ways.push_back(Way::Out);
    for (const Function& f : functions) {
        const Output o{f.name, f.pgType, f.pgValue, f.h2Type, f.h2Value, f.ownSql, f.size, f.digits, {}};
        for (const Way way : ways) {
            const std::string fn = s().table(std::string("ob_") + f.name + "_" + std::to_string(static_cast<int>(way)));
            ASSERT_EQ(Define(o, way, fn), "") << f.name;
            // The binding SQLDescribeParam gives.
            Output described = o;
            {
                SQLHSTMT h = s().stmt();
                const bool returned = way == Way::Return || !s().pg();
                const std::string sql = returned ? "{? = call " + fn + "()}" : "{call " + fn + "(?)}";
                ZDX_STMT_OK(SQLPrepare(h, sqltext(sql), SQL_NTS), h);
                SQLSMALLINT type = 0, digits = 0, nullable = 0;
                SQLULEN size = 0;
                ZDX_STMT_OK(SQLDescribeParam(h, 1, &type, &size, &digits, &nullable), h);
                described.sqlType = type;
                described.size = size;
                described.digits = digits;
                // The return value is described as the function's own type.
                if (returned && f.ownC != SQL_C_CHAR) EXPECT_EQ(type, f.ownSql) << f.pgType << " " << sql;
                s().free_stmt(h);
            }
            struct Binding {
                const char* name;
                SQLSMALLINT sqlType;
                SQLULEN size;
                SQLSMALLINT digits;
            };
            const Binding bindings[] = {{"described", described.sqlType, described.size, described.digits},
                                        {"SQL_VARCHAR", SQL_VARCHAR, 255, 0},
                                        {"SQL_WVARCHAR", SQL_WVARCHAR, 255, 0},
                                        {"its own", f.ownSql, f.size, f.digits}};
            for (const Binding& b : bindings) {
                Output bound = o;
                bound.sqlType = b.sqlType;
                bound.size = b.size;
                bound.digits = b.digits;
                for (const SQLSMALLINT cType : std::vector<SQLSMALLINT>{SQL_C_CHAR, SQL_C_WCHAR, f.ownC}) {
                    std::string want = cType == f.ownC ? f.own : f.text;
                    // A timestamp as text has the fraction digits it is bound with.
                    if (f.ownSql == SQL_TYPE_TIMESTAMP && cType != f.ownC && b.digits > 0)
                        want += "." + std::string(static_cast<size_t>(b.digits), '0');
                    std::string detail;
                    const std::string got = Call(bound, way, fn, cType, &detail);
                    EXPECT_EQ(got, want) << f.pgType << " as " << WayName(way) << ", bound " << b.name << " ("
                                         << b.sqlType << "), C type " << cType << "\n"
                                         << detail;
                }
            }
            if (!s().pg()) {
                EXPECT_EQ(s().run("DROP ALIAS " + fn), "");
            }
        }
    }
}

// SQLDescribeParam of a call where PostgreSQL finds no one function for the
// call's inputs before they are bound (an overloaded function): inside the
// application's transaction the transaction goes on, and in either mode the
// call then runs with its inputs bound and reads its output.
TEST_P(OutParams, DescribingAnOverloadedCallBeforeItsInputs)
{
    if (!s().pg()) GTEST_SKIP() << "H2's functions of one name take different numbers of arguments";
    const std::string fn = s().table("op_over");
    ASSERT_EQ(s().create("op_tx", "n INTEGER"), "");
    const std::string t = s().table("op_tx");
    ASSERT_EQ(s().run("CREATE OR REPLACE FUNCTION " + fn + "(a integer) RETURNS integer AS $$ SELECT a + 1 $$ "
                      "LANGUAGE SQL"),
              "");
    ASSERT_EQ(s().run("CREATE OR REPLACE FUNCTION " + fn + "(a bigint) RETURNS bigint AS $$ SELECT a $$ LANGUAGE SQL"),
              "");
    for (const bool autocommit : {true, false}) {
        SCOPED_TRACE(autocommit ? "autocommit" : "the application's transaction");
        ZDX_OK(SQLSetConnectAttr(s().dbc(), SQL_ATTR_AUTOCOMMIT,
                                 reinterpret_cast<SQLPOINTER>(autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
               SQL_HANDLE_DBC, s().dbc());
        ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (1)"), "");
        SQLHSTMT h = s().stmt();
        ZDX_STMT_OK(SQLPrepare(h, sqltext("{? = call " + fn + "(?)}"), SQL_NTS), h);
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ZDX_STMT_OK(SQLDescribeParam(h, 1, &type, &size, &digits, &nullable), h);
        EXPECT_EQ(s().scalar("SELECT count(*) FROM " + t), "1");
        SQLINTEGER out = 0, in = 41;
        SQLLEN outInd = 0, inInd = 0;
        ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &out, 0, &outInd), h);
        ZDX_STMT_OK(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &in, 0, &inInd), h);
        ZDX_STMT_OK(SQLExecute(h), h);
        EXPECT_EQ(out, 42);
        EXPECT_EQ(s().scalar("SELECT count(*) FROM " + t), "1");
        s().free_stmt(h);
        if (!autocommit) {
            ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, s().dbc(), SQL_ROLLBACK), SQL_HANDLE_DBC, s().dbc());
            EXPECT_EQ(s().scalar("SELECT count(*) FROM " + t), "0");
        }
        ASSERT_EQ(s().run("DELETE FROM " + t), "");
    }
}

// A call of a function the database does not have fails with the database's
// reason at its execute; once the function exists, the same prepared call
// runs and reads its output.
TEST_P(OutParams, ACallOfAMissingFunctionSaysWhyAndRunsOnceItExists)
{
    if (!s().pg()) GTEST_SKIP() << "H2 refuses the call at its prepare";
    const std::string fn = s().table("op_later");
    ASSERT_EQ(s().run("DROP FUNCTION IF EXISTS " + fn + "()"), "");
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLPrepare(h, sqltext("{? = call " + fn + "()}"), SQL_NTS), h);
    SQLINTEGER out = 0;
    SQLLEN ind = 0;
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_VARCHAR, 20, 0, &out, 0, &ind), h);
    EXPECT_EQ(SQLExecute(h), SQL_ERROR);
    EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), "42883") << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    ASSERT_EQ(s().run("CREATE FUNCTION " + fn + "() RETURNS integer AS $$ SELECT 42 $$ LANGUAGE SQL"), "");
    ZDX_STMT_OK(SQLExecute(h), h);
    EXPECT_EQ(out, 42);
    ASSERT_EQ(s().run("DROP FUNCTION " + fn + "()"), "");
}

// A character output cut to the application's buffer: 01004, the part
// that fits with its terminator, and the whole value's length.
TEST_P(OutParams, CharacterOutputCutToTheBuffer)
{
    const std::string fn = s().table("op_cut");
    if (s().pg()) {
        ASSERT_EQ(s().run("CREATE OR REPLACE FUNCTION " + fn + "() RETURNS text AS $$ SELECT 'abcdefghij' $$ "
                          "LANGUAGE SQL"),
                  "");
    } else {
        ASSERT_EQ(s().run("CREATE ALIAS " + fn + " AS $$ String f() { return \"abcdefghij\"; } $$"), "");
    }
    SQLHSTMT h = s().stmt();
    char buf[5] = {};
    SQLLEN ind = 0;
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 256, 0, buf, sizeof buf, &ind), h);
    const SQLRETURN rc = SQLExecDirect(h, sqltext("{? = call " + fn + "()}"), SQL_NTS);
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), "01004");
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(ind, 10);
    if (!s().pg()) {
        EXPECT_EQ(s().run("DROP ALIAS " + fn), "");
    }
}

// Every kind of marker a call escape has (input, output, input/output, the
// return value), one and several of them, run directly and prepared: each
// output reads the function's value, an input's buffer and indicator stay
// as the application set them, and a call whose markers are all inputs
// gives the function's result as its rows (never its own inputs back).
// H2's functions have no output parameters: there only the return value is
// an output, bound as an output or an input/output (H2 answers such a call
// with a result as well, whose one row the output took: it has no rows left;
// the parameters never come back as its rows).
TEST_P(OutParams, EveryMarkerKindOfACall)
{
    using zdx_e2e::Db;
    struct Marker {
        SQLSMALLINT io;
        SQLSMALLINT sqlType;
        const char* in;     // the value sent (input and input/output)
        const char* want;   // the value read (output and input/output)
    };
    struct Case {
        const char* what;
        Db db;
        const char* sql;    // "%s" stands for the function's name
        const char* fn;
        std::vector<Marker> markers;
        const char* rows;   // the result's rows as "a|b;..."; "" for none
    };
    const SQLSMALLINT IN = SQL_PARAM_INPUT, OUT = SQL_PARAM_OUTPUT, IO = SQL_PARAM_INPUT_OUTPUT;
    const Case cases[] = {
        {"one input", Db::Pg, "{call %s(?)}", "fc_len", {{IN, SQL_VARCHAR, "abcd", nullptr}}, "4"},
        {"several inputs", Db::Pg, "{call %s(?, ?)}", "fc_add",
         {{IN, SQL_INTEGER, "2", nullptr}, {IN, SQL_INTEGER, "40", nullptr}}, "42"},
        {"inputs of a function of several columns", Db::Pg, "{call %s(?)}", "fc_two",
         {{IN, SQL_INTEGER, "2", nullptr}}, "2|x"},
        {"one output", Db::Pg, "{call %s(?)}", "fc_o1", {{OUT, SQL_INTEGER, nullptr, "7"}}, ""},
        {"several outputs", Db::Pg, "{call %s(?, ?)}", "fc_o2",
         {{OUT, SQL_INTEGER, nullptr, "7"}, {OUT, SQL_VARCHAR, nullptr, "eight"}}, ""},
        {"one input/output", Db::Pg, "{call %s(?)}", "fc_io1", {{IO, SQL_INTEGER, "41", "42"}}, ""},
        {"several inputs/outputs", Db::Pg, "{call %s(?, ?)}", "fc_io2",
         {{IO, SQL_INTEGER, "1", "2"}, {IO, SQL_VARCHAR, "a", "ab"}}, ""},
        {"the return value alone", Db::Pg, "{? = call %s()}", "fc_seven", {{OUT, SQL_INTEGER, nullptr, "7"}}, ""},
        {"the return value and inputs", Db::Pg, "{? = call %s(?, ?)}", "fc_add",
         {{OUT, SQL_INTEGER, nullptr, "42"}, {IN, SQL_INTEGER, "2", nullptr}, {IN, SQL_INTEGER, "40", nullptr}}, ""},
        {"every kind", Db::Pg, "{call %s(?, ?, ?)}", "fc_mix",
         {{IN, SQL_INTEGER, "3", nullptr}, {IO, SQL_INTEGER, "4", "7"}, {OUT, SQL_INTEGER, nullptr, "12"}}, ""},
        {"one input", Db::H2, "{call %s(?)}", "fc_len", {{IN, SQL_VARCHAR, "abcd", nullptr}}, "4"},
        {"several inputs", Db::H2, "{call %s(?, ?)}", "fc_add",
         {{IN, SQL_INTEGER, "2", nullptr}, {IN, SQL_INTEGER, "40", nullptr}}, "42"},
        {"the return value alone", Db::H2, "{? = call %s()}", "fc_seven", {{OUT, SQL_INTEGER, nullptr, "7"}}, ""},
        {"the return value as an input/output", Db::H2, "{? = call %s()}", "fc_seven",
         {{IO, SQL_INTEGER, "1", "7"}}, ""},
        {"the return value and inputs", Db::H2, "{? = call %s(?, ?)}", "fc_add",
         {{OUT, SQL_INTEGER, nullptr, "42"}, {IN, SQL_INTEGER, "2", nullptr}, {IN, SQL_INTEGER, "40", nullptr}}, ""},
    };
    const std::string pgDefs[] = {
        "fc_len(t text) RETURNS integer AS $$ SELECT length(t) $$",
        "fc_add(a integer, b integer) RETURNS integer AS $$ SELECT a + b $$",
        "fc_two(a integer) RETURNS TABLE (n integer, t text) AS $$ SELECT a, 'x' $$",
        "fc_o1(OUT a integer) AS $$ SELECT 7 $$",
        "fc_o2(OUT a integer, OUT b text) AS $$ SELECT 7, 'eight' $$",
        "fc_io1(INOUT a integer) AS $$ SELECT a + 1 $$",
        "fc_io2(INOUT a integer, INOUT b text) AS $$ SELECT a + 1, b || 'b' $$",
        "fc_seven() RETURNS integer AS $$ SELECT 7 $$",
        "fc_mix(a integer, INOUT b integer, OUT c integer) AS $$ SELECT a + b, a * b $$",
    };
    const std::string h2Defs[] = {
        "fc_len AS $$ int f(String t) { return t.length(); } $$",
        "fc_add AS $$ int f(int a, int b) { return a + b; } $$",
        "fc_seven AS $$ int f() { return 7; } $$",
    };
    // Function names of this build, spelled as s().table spells them.
    const auto named = [&](std::string def) {
        const size_t end = def.find_first_of("( ");
        return s().table(def.substr(0, end)) + def.substr(end);
    };
    if (s().pg()) {
        for (const std::string& d : pgDefs)
            ASSERT_EQ(s().run("CREATE OR REPLACE FUNCTION " + named(d) + " LANGUAGE SQL"), "");
    } else {
        for (const std::string& d : h2Defs) ASSERT_EQ(s().run("CREATE ALIAS " + named(d)), "");
    }
    for (const Case& c : cases) {
        if ((c.db == Db::Pg) != s().pg()) continue;
        char sql[256];
        snprintf(sql, sizeof sql, c.sql, s().table(c.fn).c_str());
        for (const bool prepared : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + ": " + sql + (prepared ? " prepared" : " run directly"));
            SQLHSTMT h = s().stmt();
            struct Buffer {
                char text[64];
                SQLLEN ind;
            };
            std::vector<Buffer> bufs(c.markers.size());
            for (size_t i = 0; i < c.markers.size(); i++) {
                const Marker& m = c.markers[i];
                memset(bufs[i].text, 0, sizeof bufs[i].text);
                if (m.in) snprintf(bufs[i].text, sizeof bufs[i].text, "%s", m.in);
                bufs[i].ind = m.in ? SQL_NTS : 0;
                ZDX_STMT_OK(SQLBindParameter(h, static_cast<SQLUSMALLINT>(i + 1), m.io, SQL_C_CHAR, m.sqlType, 20, 0,
                                             bufs[i].text, sizeof bufs[i].text, &bufs[i].ind),
                            h);
            }
            if (prepared) {
                ZDX_STMT_OK(SQLPrepare(h, sqltext(sql), SQL_NTS), h);
                ZDX_STMT_OK(SQLExecute(h), h);
            } else {
                ZDX_STMT_OK(SQLExecDirect(h, sqltext(sql), SQL_NTS), h);
            }
            std::string rows;
            SQLSMALLINT cols = 0;
            ZDX_STMT_OK(SQLNumResultCols(h, &cols), h);
            while (cols > 0 && SQL_SUCCEEDED(SQLFetch(h))) {
                if (!rows.empty()) rows += ";";
                for (SQLSMALLINT col = 1; col <= cols; col++)
                    rows += (col > 1 ? "|" : "") + zdx_e2e::ColumnText(h, static_cast<SQLUSMALLINT>(col));
            }
            EXPECT_EQ(rows, c.rows);
            for (size_t i = 0; i < c.markers.size(); i++) {
                const Marker& m = c.markers[i];
                if (m.io == SQL_PARAM_INPUT) {
                    EXPECT_STREQ(bufs[i].text, m.in) << "input " << i + 1;
                    EXPECT_EQ(bufs[i].ind, SQL_NTS) << "input " << i + 1;
                } else {
                    EXPECT_STREQ(bufs[i].text, m.want) << "output " << i + 1;
                    EXPECT_EQ(bufs[i].ind, static_cast<SQLLEN>(strlen(m.want))) << "output " << i + 1;
                }
            }
            s().free_stmt(h);
        }
    }
    if (!s().pg()) {
        for (const std::string& d : h2Defs) EXPECT_EQ(s().run("DROP ALIAS " + s().table(d.substr(0, d.find(' ')))), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, OutParams, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

}  // namespace

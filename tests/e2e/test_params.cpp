// Parameters through unixODBC on H2 and the PostgreSQL cluster, both
// builds: every C type into the usual SQL types, the ODBC 1 and 2 binding
// calls, data at execution, parameter arrays in both orientations with
// status and processed count, ignored sets and a failing set in the
// middle, arrays on connections that refuse savepoints, output parameters,
// and the refusals of bad bindings.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/session.h"

namespace {

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

using Params = zdx_e2e::TargetTest;

std::string rows_of(SQLHSTMT h, const std::string& sql) { return zdx_e2e::RowsOf(h, sql); }

// One value of one C type sent into one column, read back as text (or the
// SQLSTATE of the refusal).
struct Case {
    const char* column;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    SQLULEN size;
    SQLSMALLINT digits;
    std::vector<unsigned char> value;   // the C value's bytes
    SQLLEN length;                      // SQL_NTS, a byte count or SQL_NULL_DATA
    const char* want;                   // the text read back, or "state:XXXXX"
};

template <class T>
std::vector<unsigned char> bytes(const T& v)
{
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    return {p, p + sizeof v};
}

std::vector<unsigned char> text(const std::string& s) { return {s.begin(), s.end() + 1}; }

std::vector<unsigned char> wtext(const std::u16string& s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.c_str());
    return {p, p + 2 * (s.size() + 1)};
}

SQL_NUMERIC_STRUCT numeric(const char* digits, SQLCHAR precision, SQLSCHAR scale, bool negative)
{
    // The value's digits (without point) as a little-endian base-256 number.
    SQL_NUMERIC_STRUCT n{};
    n.precision = precision;
    n.scale = scale;
    n.sign = negative ? 0 : 1;
    for (const char* p = digits; *p; ++p) {
        unsigned carry = static_cast<unsigned>(*p - '0');
        for (unsigned char& b : n.val) {
            const unsigned x = b * 10u + carry;
            b = static_cast<unsigned char>(x & 0xFF);
            carry = x >> 8;
        }
    }
    return n;
}

TEST_P(Params, EveryCTypeIntoItsColumn)
{
    ASSERT_EQ(s().create("pa_types", "i INTEGER, sm SMALLINT, b BIGINT, d DECIMAL(38,10), f DOUBLE PRECISION, "
                                     "r REAL, v VARCHAR(60), dt DATE, tm TIME, ts TIMESTAMP(6), bo BOOLEAN, bin " +
                                         s().type("VARBINARY(20)")),
              "");
    const std::string t = s().table("pa_types");
    SQL_DATE_STRUCT date{2024, 2, 29};
    SQL_TIME_STRUCT time{23, 59, 58};
    SQL_TIMESTAMP_STRUCT ts{1999, 12, 31, 23, 59, 59, 123456000};
    SQLGUID guid{0x01234567, 0x89AB, 0xCDEF, {0, 1, 2, 3, 4, 5, 6, 7}};
    const unsigned char raw[] = {0xDE, 0x00, 0xAD, 0x00, 0xFF};
    std::vector<Case> cases = {
        {"i", SQL_C_SLONG, SQL_INTEGER, 0, 0, bytes(SQLINTEGER{INT_MIN}), 4, "-2147483648"},
        {"i", SQL_C_USHORT, SQL_INTEGER, 0, 0, bytes(SQLUSMALLINT{65535}), 2, "65535"},
        {"i", SQL_C_CHAR, SQL_INTEGER, 0, 0, text("2147483647"), SQL_NTS, "2147483647"},
        {"i", SQL_C_CHAR, SQL_INTEGER, 0, 0, text("12abc"), SQL_NTS, "state:22018"},
        {"i", SQL_C_CHAR, SQL_INTEGER, 0, 0, text("2147483648"), SQL_NTS, "state:22003"},
        {"i", SQL_C_SBIGINT, SQL_INTEGER, 0, 0, bytes(SQLBIGINT{1} << 40), 8, "state:22003"},
        {"i", SQL_C_SLONG, SQL_INTEGER, 0, 0, bytes(SQLINTEGER{0}), SQL_NULL_DATA, "NULL"},
        {"sm", SQL_C_SSHORT, SQL_SMALLINT, 0, 0, bytes(SQLSMALLINT{-32768}), 2, "-32768"},
        {"sm", SQL_C_STINYINT, SQL_SMALLINT, 0, 0, bytes(SQLSCHAR{-128}), 1, "-128"},
        {"sm", SQL_C_UTINYINT, SQL_SMALLINT, 0, 0, bytes(SQLCHAR{255}), 1, "255"},
        {"b", SQL_C_SBIGINT, SQL_BIGINT, 0, 0, bytes(SQLBIGINT{LLONG_MIN}), 8, "-9223372036854775808"},
        {"b", SQL_C_ULONG, SQL_BIGINT, 0, 0, bytes(SQLUINTEGER{4000000000u}), 4, "4000000000"},
        {"d", SQL_C_UBIGINT, SQL_DECIMAL, 38, 10, bytes(SQLUBIGINT{ULLONG_MAX}), 8, "18446744073709551615.0000000000"},
        {"d", SQL_C_CHAR, SQL_DECIMAL, 38, 10, text("-1234567890123456789012345678.0123456789"), SQL_NTS,
         "-1234567890123456789012345678.0123456789"},
        {"d", SQL_C_NUMERIC, SQL_DECIMAL, 38, 10,
         bytes(numeric("1234567890123456789012345678" "0123456789", 38, 10, true)), 19,
         "-1234567890123456789012345678.0123456789"},
        {"d", SQL_C_DOUBLE, SQL_DECIMAL, 38, 10, bytes(0.25), 8, "0.2500000000"},
        {"f", SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, bytes(1.7976931348623157e308), 8, "1.7976931348623157e+308"},
        {"f", SQL_C_CHAR, SQL_FLOAT, 0, 0, text("0.1"), SQL_NTS, "0.10000000000000001"},
        {"r", SQL_C_FLOAT, SQL_REAL, 0, 0, bytes(0.5f), 4, "0.5"},
        {"v", SQL_C_CHAR, SQL_VARCHAR, 60, 0, text("plain text"), SQL_NTS, "plain text"},
        {"v", SQL_C_CHAR, SQL_VARCHAR, 60, 0, text("cut here|not this"), 8, "cut here"},
        {"v", SQL_C_WCHAR, SQL_WVARCHAR, 60, 0, wtext(u"wide text"), SQL_NTS, "wide text"},
        {"v", SQL_C_GUID, SQL_GUID, 36, 0, bytes(guid), 16, "01234567-89AB-CDEF-0001-020304050607"},
        {"v", SQL_C_SLONG, SQL_VARCHAR, 60, 0, bytes(SQLINTEGER{-17}), 4, "-17"},
        {"dt", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, 0, bytes(date), 6, "2024-02-29"},
        {"dt", SQL_C_CHAR, SQL_TYPE_DATE, 0, 0, text("2020-01-02"), SQL_NTS, "2020-01-02"},
        {"dt", SQL_C_CHAR, SQL_TYPE_DATE, 0, 0, text("{d '2021-12-31'}"), SQL_NTS, "2021-12-31"},
        {"dt", SQL_C_CHAR, SQL_TYPE_DATE, 0, 0, text("2021-02-30"), SQL_NTS, "state:22007"},

        {"ts", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, bytes(ts), 16, "1999-12-31 23:59:59.123456"},
        {"ts", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 26, 6, text("{ts '2020-01-02 03:04:05.5'}"), SQL_NTS,
         "2020-01-02 03:04:05.500000"},
        {"ts", SQL_C_TYPE_DATE, SQL_TYPE_TIMESTAMP, 26, 6, bytes(date), 6, "2024-02-29 00:00:00.000000"},
        {"bo", SQL_C_BIT, SQL_BIT, 0, 0, bytes(SQLCHAR{1}), 1, "1"},
        {"bo", SQL_C_CHAR, SQL_BIT, 0, 0, text("0"), SQL_NTS, "0"},
        {"bin", SQL_C_BINARY, SQL_VARBINARY, 20, 0, {raw, raw + sizeof raw}, sizeof raw, "DE00AD00FF"},
        {"bin", SQL_C_CHAR, SQL_VARBINARY, 20, 0, text("00FF10"), SQL_NTS, "00FF10"},
        {"bin", SQL_C_CHAR, SQL_VARBINARY, 20, 0, text("0G"), SQL_NTS, "state:22018"},
    };
    // A time reads with its column's digits of a second: PostgreSQL's time has 6, H2's none.
    cases.push_back({"tm", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 0, 0, bytes(time), 6,
                     s().pg() ? "23:59:58.000000" : "23:59:58"});
    SQLHSTMT h = s().stmt();
    SQLHSTMT q = s().stmt();
    for (const Case& c : cases) {
        ASSERT_EQ(s().run("DELETE FROM " + t), "");
        std::vector<unsigned char> value = c.value;
        SQLLEN len = c.length;
        ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, c.size, c.digits, value.data(),
                                     static_cast<SQLLEN>(value.size()), &len), h);
        const SQLRETURN rc = SQLExecDirect(h, sqltext("INSERT INTO " + t + " (" + c.column + ") VALUES (?)"), SQL_NTS);
        const std::string want = c.want;
        if (want.rfind("state:", 0) == 0) {
            EXPECT_EQ(rc, SQL_ERROR) << c.column << " " << c.cType;
            EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), want.substr(6)) << c.column << " " << c.cType << "\n"
                                                                         << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        } else {
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << c.column << " " << c.cType << " " << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
            EXPECT_EQ(rows_of(q, std::string("SELECT ") + c.column + " FROM " + t), want)
                << c.column << " from C type " << c.cType;
        }
        ZDX_STMT_OK(SQLFreeStmt(h, SQL_RESET_PARAMS), h);
    }
}

// A value bound as SQL_BIT (as applications bind their booleans) goes into
// every column that holds a bit: a one-bit string, a boolean and the
// numbers, as 0, 1 and NULL, from each C type such a value is bound from,
// put with INSERT and compared in a WHERE.
TEST_P(Params, BitIntoEveryColumnThatHoldsABit)
{
    std::vector<std::string> columns = {"boolean", "smallint", "integer", "numeric(5,0)"};
    if (s().pg()) columns.insert(columns.begin(), "bit(1)");
    std::string defs;
    for (size_t i = 0; i < columns.size(); ++i) defs += (i ? ", c" : "c") + std::to_string(i) + " " + columns[i];
    ASSERT_EQ(s().create("pa_bit", defs), "");
    const std::string t = s().table("pa_bit");
    struct Value {
        SQLSMALLINT cType;
        std::vector<unsigned char> bytes;
        SQLLEN length;
        const char* want;   // as every column reads it back
    };
    const Value values[] = {
        {SQL_C_BIT, bytes(SQLCHAR{1}), 1, "1"},
        {SQL_C_BIT, bytes(SQLCHAR{0}), 1, "0"},
        {SQL_C_BIT, bytes(SQLCHAR{0}), SQL_NULL_DATA, "NULL"},
        {SQL_C_TINYINT, bytes(SQLSCHAR{1}), 1, "1"},
        {SQL_C_TINYINT, bytes(SQLSCHAR{0}), 1, "0"},
        {SQL_C_TINYINT, bytes(SQLSCHAR{0}), SQL_NULL_DATA, "NULL"},
        {SQL_C_CHAR, text("1"), SQL_NTS, "1"},
        {SQL_C_CHAR, text("0"), SQL_NTS, "0"},
        {SQL_C_CHAR, text(""), SQL_NULL_DATA, "NULL"},
    };
    SQLHSTMT h = s().stmt();
    SQLHSTMT q = s().stmt();
    for (size_t c = 0; c < columns.size(); ++c) {
        const std::string col = "c" + std::to_string(c);
        for (const Value& v : values) {
            const std::string where = columns[c] + " from C type " + std::to_string(v.cType) + " " + v.want;
            ASSERT_EQ(s().run("DELETE FROM " + t), "");
            std::vector<unsigned char> value = v.bytes;
            SQLLEN len = v.length;
            ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, v.cType, SQL_BIT, 1, 0, value.data(),
                                         static_cast<SQLLEN>(value.size()), &len), h);
            const SQLRETURN rc = SQLExecDirect(h, sqltext("INSERT INTO " + t + " (" + col + ") VALUES (?)"), SQL_NTS);
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << where << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
            EXPECT_EQ(rows_of(q, "SELECT " + col + " FROM " + t), v.want) << where;
            if (v.length != SQL_NULL_DATA) {
                // The same value, in a SET and a WHERE, finds its row.
                SQLLEN len2 = v.length;
                std::vector<unsigned char> again = v.bytes;
                ZDX_STMT_OK(SQLBindParameter(h, 2, SQL_PARAM_INPUT, v.cType, SQL_BIT, 1, 0, again.data(),
                                             static_cast<SQLLEN>(again.size()), &len2), h);
                const SQLRETURN u = SQLExecDirect(
                    h, sqltext("UPDATE " + t + " SET " + col + " = ? WHERE " + col + " = ?"), SQL_NTS);
                EXPECT_EQ(u, SQL_SUCCESS) << where << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
                SQLLEN n = -1;
                SQLRowCount(h, &n);
                EXPECT_EQ(n, 1) << where;
            }
            ZDX_STMT_OK(SQLFreeStmt(h, SQL_RESET_PARAMS), h);
        }
    }
}

// A NULL bound as each type applications bind one with goes into a column
// of every type and is stored as NULL: it carries no value to convert, so
// the type it was bound with is no reason to refuse it. On PostgreSQL also
// with text sent as of no type (StringType=unspecified).
std::string NullsIntoEveryColumn(SQLHDBC dbc, const std::string& table)
{
    const char* columns[] = {"i", "v", "tx", "dt", "ts", "bin", "n", "bo"};
    struct Bound {
        SQLSMALLINT cType, sqlType;
        SQLULEN size;
    };
    const Bound bound[] = {{SQL_C_BINARY, SQL_VARBINARY, 20},         {SQL_C_CHAR, SQL_VARCHAR, 20},
                           {SQL_C_WCHAR, SQL_WVARCHAR, 20},           {SQL_C_CHAR, SQL_LONGVARCHAR, 100000},
                           {SQL_C_SLONG, SQL_INTEGER, 0},             {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26},
                           {SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10},      {SQL_C_BIT, SQL_BIT, 1},
                           {SQL_C_DOUBLE, SQL_DOUBLE, 15},            {SQL_C_NUMERIC, SQL_NUMERIC, 10},
                           {SQL_C_CHAR, SQL_DECIMAL, 10},             {SQL_C_SBIGINT, SQL_BIGINT, 0}};
    SQLHSTMT h = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h))) return "no statement";
    std::string failed;
    int key = 0;
    for (const char* col : columns) {
        for (const Bound& b : bound) {
            unsigned char buf[64] = {};
            SQLLEN ind = SQL_NULL_DATA;
            ++key;
            SQLBindParameter(h, 1, SQL_PARAM_INPUT, b.cType, b.sqlType, b.size, 0, buf, sizeof buf, &ind);
            const std::string sql =
                "INSERT INTO " + table + " (k, " + col + ") VALUES (" + std::to_string(key) + ", ?)";
            if (!SQL_SUCCEEDED(SQLExecDirect(h, sqltext(sql), SQL_NTS)))
                failed += std::string(col) + " from " + std::to_string(b.cType) + "/" + std::to_string(b.sqlType) +
                          ": " + zdx_e2e::Diag(SQL_HANDLE_STMT, h) + "\n";
            SQLFreeStmt(h, SQL_RESET_PARAMS);
        }
    }
    // Each row stored holds its NULL.
    std::string where = "1 = 0";
    for (const char* col : columns) where += std::string(" OR ") + col + " IS NOT NULL";
    const std::string check = "SELECT COUNT(*) FROM " + table + " WHERE " + where;
    if (SQL_SUCCEEDED(SQLExecDirect(h, sqltext(check), SQL_NTS)) && SQL_SUCCEEDED(SQLFetch(h))) {
        const std::string n = zdx_e2e::ColumnText(h, 1);
        if (n != "0") failed += n + " rows hold a value\n";
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return failed;
}

TEST_P(Params, NullOfAnyBoundTypeIntoEveryColumn)
{
    const std::string columns = "k INTEGER, i INTEGER, v VARCHAR(20), tx " + s().type("LONGVARCHAR") +
                                ", dt DATE, ts TIMESTAMP, bin " + s().type("VARBINARY(20)") +
                                ", n NUMERIC(10,2), bo BOOLEAN";
    ASSERT_EQ(s().create("pa_nulls", columns), "");
    const std::string t = s().table("pa_nulls");
    EXPECT_EQ(NullsIntoEveryColumn(s().dbc(), t), "");
    if (!s().pg()) return;
    // Again with text sent as of no type.
    ASSERT_EQ(s().run("DELETE FROM " + t), "");
    std::string text = zdx_e2e::ConnectString(GetParam(), s().h2db());
    const size_t urlEnd = text.find("};UID=");
    ASSERT_NE(urlEnd, std::string::npos);
    text.insert(urlEnd, ";StringType=unspecified");
    SQLHDBC dbc = SQL_NULL_HDBC;
    ZDX_OK(SQLAllocHandle(SQL_HANDLE_DBC, s().env(), &dbc), SQL_HANDLE_ENV, s().env());
    ZDX_OK(SQLDriverConnect(dbc, nullptr, sqltext(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
           SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(NullsIntoEveryColumn(dbc, t), "");
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

// A character value whose length counts its terminating NUL (some
// applications bind every string so) is stored without it, at every
// length: short, past the width a value travels in, long data; bound
// with a length, and put at execution.
TEST_P(Params, LengthCountingTheTerminator)
{
    ASSERT_EQ(s().create("pa_term", "k INTEGER, v " + s().type("LONGVARCHAR")), "");
    const std::string t = s().table("pa_term");
    SQLHSTMT h = s().stmt();
    SQLHSTMT q = s().stmt();
    int key = 0;
    for (const SQLSMALLINT cType : {SQL_C_WCHAR, SQL_C_CHAR}) {
        for (const SQLSMALLINT sqlType : {SQL_WVARCHAR, SQL_WLONGVARCHAR, SQL_VARCHAR, SQL_LONGVARCHAR}) {
            for (const size_t n : {size_t{3}, size_t{16384}, size_t{32767}, size_t{70000}}) {
                for (const bool atExec : {false, true}) {
                    ++key;
                    SCOPED_TRACE("C type " + std::to_string(cType) + " SQL type " + std::to_string(sqlType) + ", " +
                                 std::to_string(n) + " characters" + (atExec ? ", at execution" : ""));
                    std::string narrow(n, 'x');
                    narrow.back() = 'z';
                    const std::u16string wide(narrow.begin(), narrow.end());
                    const size_t unit = cType == SQL_C_WCHAR ? 2 : 1;
                    // The value and its terminator, counted.
                    std::vector<unsigned char> value((n + 1) * unit, 0);
                    memcpy(value.data(), cType == SQL_C_WCHAR ? static_cast<const void*>(wide.data()) : narrow.data(),
                           n * unit);
                    SQLLEN len = static_cast<SQLLEN>(value.size());
                    SQLLEN bindLen = atExec ? SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(value.size())) : len;
                    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, cType, sqlType, n + 1, 0, value.data(), len,
                                                 &bindLen), h);
                    const std::string sql = "INSERT INTO " + t + " VALUES (" + std::to_string(key) + ", ?)";
                    SQLRETURN rc = SQLExecDirect(h, sqltext(sql), SQL_NTS);
                    if (atExec) {
                        ASSERT_EQ(rc, SQL_NEED_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
                        SQLPOINTER token = nullptr;
                        ASSERT_EQ(SQLParamData(h, &token), SQL_NEED_DATA);
                        ZDX_STMT_OK(SQLPutData(h, value.data(), len), h);
                        rc = SQLParamData(h, &token);
                    }
                    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
                    ZDX_STMT_OK(SQLFreeStmt(h, SQL_RESET_PARAMS), h);
                    const std::string k = std::to_string(key);
                    EXPECT_EQ(rows_of(q, "SELECT " + std::string(s().pg() ? "length(v)" : "CHAR_LENGTH(v)") +
                                             " FROM " + t + " WHERE k = " + k),
                              std::to_string(n));
                    EXPECT_EQ(rows_of(q, "SELECT COUNT(*) FROM " + t + " WHERE k = " + k + " AND v LIKE '%xz'"),
                              n > 1 ? "1" : "0");
                }
            }
        }
    }
}

// The ODBC 1 SQLSetParam and the ODBC 3 SQLBindParam bind input values.
TEST_P(Params, SetParamAndBindParam)
{
    ASSERT_EQ(s().create("pa_old", "a INTEGER, b VARCHAR(10)"), "");
    const std::string t = s().table("pa_old");
    SQLHSTMT h = s().stmt();
    SQLINTEGER a = 5;
    char b[] = "five";
    SQLLEN bLen = SQL_NTS;
    ZDX_STMT_OK(SQLSetParam(h, 1, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, nullptr), h);
    ZDX_STMT_OK(SQLBindParam(h, 2, SQL_C_CHAR, SQL_VARCHAR, 10, 0, b, &bLen), h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("INSERT INTO " + t + " VALUES (?, ?)"), SQL_NTS), h);
    SQLHSTMT q = s().stmt();
    EXPECT_EQ(rows_of(q, "SELECT a, b FROM " + t), "5,five");
}

// Data at execution: SQLParamData hands out each waiting parameter's token,
// parameter by parameter and set by set; SQLPutData appends pieces; the
// last SQLParamData executes.
TEST_P(Params, DataAtExecution)
{
    ASSERT_EQ(s().create("pa_dae", "id INTEGER, txt " + s().type("LONGVARCHAR") + ", bin " +
                                       s().type("LONGVARBINARY")),
              "");
    const std::string t = s().table("pa_dae");
    SQLHSTMT h = s().stmt();
    SQLINTEGER ids[2] = {1, 2};
    SQLLEN idInd[2] = {0, 0};
    SQLLEN txtLen[2] = {SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(0)};
    SQLLEN binLen[2] = {SQL_LEN_DATA_AT_EXEC(6), SQL_DATA_AT_EXEC};
    char tokens[4];
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), h);
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, idInd), h);
    ZDX_STMT_OK(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100000, 0, &tokens[0], 0,
                                 txtLen), h);
    ZDX_STMT_OK(SQLBindParameter(h, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 100000, 0, &tokens[2], 0,
                                 binLen), h);
    ASSERT_EQ(SQLPrepare(h, sqltext("INSERT INTO " + t + " VALUES (?, ?, ?)"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(h), SQL_NEED_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    // Parameter data is asked for set 1's text and bytes, then set 2's.
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(h, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, &tokens[0]);
    ZDX_STMT_OK(SQLPutData(h, const_cast<char*>("first "), SQL_NTS), h);
    ZDX_STMT_OK(SQLPutData(h, const_cast<char*>("value"), 5), h);
    ASSERT_EQ(SQLParamData(h, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, &tokens[2]);
    unsigned char piece[3] = {0, 1, 0};
    ZDX_STMT_OK(SQLPutData(h, piece, 3), h);
    ZDX_STMT_OK(SQLPutData(h, piece, 3), h);
    // A call other than SQLPutData or SQLParamData meanwhile: HY010.
    ZDX_EXPECT_STATE(SQLExecute(h), SQL_HANDLE_STMT, h, SQL_ERROR, "HY010");
    ASSERT_EQ(SQLParamData(h, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, &tokens[0]);
    ZDX_STMT_OK(SQLPutData(h, piece, SQL_NULL_DATA), h);
    ASSERT_EQ(SQLParamData(h, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, &tokens[2]);
    // An empty piece: an empty value.
    ZDX_STMT_OK(SQLPutData(h, piece, 0), h);
    ZDX_STMT_OK(SQLParamData(h, &token), h);
    SQLHSTMT q = s().stmt();
    EXPECT_EQ(rows_of(q, "SELECT id, txt, bin FROM " + t + " ORDER BY id"), "1,first value,000100000100;2,NULL,");
    // SQLParamData with nothing waiting: HY010.
    ZDX_EXPECT_STATE(SQLParamData(h, &token), SQL_HANDLE_STMT, h, SQL_ERROR, "HY010");
    // Cancel during the exchange ends it; the statement executes again.
    ASSERT_EQ(SQLExecute(h), SQL_NEED_DATA);
    ZDX_STMT_OK(SQLCancel(h), h);
    // So does a refused piece: the statement executes again, every value
    // given anew.
    ASSERT_EQ(SQLExecute(h), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(h, &token), SQL_NEED_DATA);
    ZDX_EXPECT_STATE(SQLPutData(h, piece, SQL_DEFAULT_PARAM), SQL_HANDLE_STMT, h, SQL_ERROR, "HYC00");
    ASSERT_EQ(SQLExecute(h), SQL_NEED_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(SQLParamData(h, &token), SQL_NEED_DATA);
        ZDX_STMT_OK(SQLPutData(h, piece, SQL_NULL_DATA), h);
    }
    ZDX_STMT_OK(SQLParamData(h, &token), h);
    EXPECT_EQ(rows_of(q, "SELECT id, txt, bin FROM " + t + " WHERE txt IS NULL AND bin IS NULL ORDER BY id"), "1,NULL,NULL;2,NULL,NULL");
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);
}

// What each set's length or indicator makes of its value: the text up to its
// terminator or of the given length, NULL, an empty text.
TEST_P(Params, LengthsAndIndicatorsOfEachSet)
{
    ASSERT_EQ(s().create("pa_len", "id INTEGER, v VARCHAR(20)"), "");
    const std::string t = s().table("pa_len");
    struct Set {
        const char* text;
        SQLLEN length;
        const char* want;
    };
    const Set sets[] = {
        {"alpha", SQL_NTS, "alpha"}, {"bravo", 3, "bra"}, {"charlie", SQL_NULL_DATA, "NULL"}, {"delta", 0, ""},
    };
    constexpr int n = sizeof sets / sizeof sets[0];
    SQLINTEGER ids[n];
    char texts[n][8];
    SQLLEN lens[n];
    std::string want;
    for (int i = 0; i < n; ++i) {
        ids[i] = i;
        strcpy(texts[i], sets[i].text);
        lens[i] = sets[i].length;
        want += (i ? ";" : "") + std::to_string(i) + "," + sets[i].want;
    }
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(n), 0), h);
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), h);
    ZDX_STMT_OK(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, texts, sizeof texts[0], lens),
                h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("INSERT INTO " + t + " VALUES (?, ?)"), SQL_NTS), h);
    SQLHSTMT q = s().stmt();
    EXPECT_EQ(rows_of(q, "SELECT id, v FROM " + t + " ORDER BY id"), want);
}

// An empty value given without a buffer (a null value pointer, buffer length
// 0 and length 0, as some applications bind ""): the empty text or binary
// value its length says, never NULL, bound once and in arrays, and put at
// execution as a piece of no bytes without a buffer. A length that needs
// bytes, or a value of a fixed-size C type, without a buffer is refused.
TEST_P(Params, EmptyValuesWithoutABuffer)
{
    ASSERT_EQ(s().create("pa_empty", "id INTEGER, v VARCHAR(20), w VARCHAR(20), b " + s().type("VARBINARY(20)")), "");
    const std::string t = s().table("pa_empty");
    const std::string insert = "INSERT INTO " + t + " VALUES (?, ?, ?, ?)";
    SQLHSTMT h = s().stmt();
    SQLHSTMT q = s().stmt();
    SQLINTEGER id = 1;
    SQLLEN idLen = 4, vLen = 0, wLen = 0, bLen = 0;
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &idLen), h);
    ZDX_STMT_OK(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, nullptr, 0, &vLen), h);
    ZDX_STMT_OK(SQLBindParameter(h, 3, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, nullptr, 0, &wLen), h);
    ZDX_STMT_OK(SQLBindParameter(h, 4, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 20, 0, nullptr, 0, &bLen), h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext(insert), SQL_NTS), h);
    // Prepared, and run as an array of two sets (the second one NULL).
    SQLLEN lens[2] = {0, SQL_NULL_DATA};
    SQLINTEGER ids[2] = {2, 3};
    SQLLEN idLens[2] = {4, 4};
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), h);
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, idLens), h);
    for (SQLUSMALLINT n = 2; n <= 4; ++n) {
        const SQLSMALLINT c = n == 2 ? SQL_C_CHAR : n == 3 ? SQL_C_WCHAR : SQL_C_BINARY;
        const SQLSMALLINT sql = n == 2 ? SQL_VARCHAR : n == 3 ? SQL_WVARCHAR : SQL_VARBINARY;
        ZDX_STMT_OK(SQLBindParameter(h, n, SQL_PARAM_INPUT, c, sql, 20, 0, nullptr, 0, lens), h);
    }
    ZDX_STMT_OK(SQLPrepare(h, sqltext(insert), SQL_NTS), h);
    ZDX_STMT_OK(SQLExecute(h), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), h);
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_RESET_PARAMS), h);
    // Put at execution: a piece of no bytes without a buffer.
    id = 4;
    SQLLEN dae = SQL_DATA_AT_EXEC;
    char token = 0;
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &idLen), h);
    for (SQLUSMALLINT n = 2; n <= 4; ++n) {
        const SQLSMALLINT c = n == 2 ? SQL_C_CHAR : n == 3 ? SQL_C_WCHAR : SQL_C_BINARY;
        const SQLSMALLINT sql = n == 2 ? SQL_VARCHAR : n == 3 ? SQL_WVARCHAR : SQL_VARBINARY;
        ZDX_STMT_OK(SQLBindParameter(h, n, SQL_PARAM_INPUT, c, sql, 20, 0, &token, 0, &dae), h);
    }
    ASSERT_EQ(SQLExecDirect(h, sqltext(insert), SQL_NTS), SQL_NEED_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    SQLPOINTER got = nullptr;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(SQLParamData(h, &got), SQL_NEED_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        ZDX_STMT_OK(SQLPutData(h, nullptr, 0), h);
    }
    ZDX_STMT_OK(SQLParamData(h, &got), h);
    EXPECT_EQ(rows_of(q, "SELECT id, v, w, b FROM " + t + " ORDER BY id"), "1,,,;2,,,;3,NULL,NULL,NULL;4,,,");
    // The empty value is compared as one.
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_RESET_PARAMS), h);
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, nullptr, 0, &vLen), h);
    EXPECT_EQ(rows_of(h, "SELECT id FROM " + t + " WHERE v = ? ORDER BY id"), "1;2;4");
    // A length that needs bytes, or a fixed-size C type, without a buffer.
    vLen = 3;
    ZDX_EXPECT_STATE(SQLExecDirect(h, sqltext("SELECT id FROM " + t + " WHERE v = ?"), SQL_NTS), SQL_HANDLE_STMT, h,
                     SQL_ERROR, "HY009");
    vLen = SQL_NTS;
    ZDX_EXPECT_STATE(SQLExecDirect(h, sqltext("SELECT id FROM " + t + " WHERE v = ?"), SQL_NTS), SQL_HANDLE_STMT, h,
                     SQL_ERROR, "HY009");
    idLen = 0;
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, nullptr, 0, &idLen), h);
    ZDX_EXPECT_STATE(SQLExecDirect(h, sqltext("SELECT id FROM " + t + " WHERE id = ?"), SQL_NTS), SQL_HANDLE_STMT, h,
                     SQL_ERROR, "HY009");
    EXPECT_EQ(s().scalar("SELECT COUNT(*) FROM " + t), "4");
}

// Parameter arrays, column-wise: the status array, the processed count and
// the operation array (an ignored set is not sent).
TEST_P(Params, ArraysColumnWise)
{
    ASSERT_EQ(s().create("pa_col", "id INTEGER PRIMARY KEY, name VARCHAR(20)"), "");
    const std::string t = s().table("pa_col");
    SQLHSTMT h = s().stmt();
    SQLINTEGER ids[5] = {1, 2, 3, 4, 5};
    char names[5][8] = {"one", "two", "three", "four", "five"};
    SQLLEN idInd[5] = {0, 0, 0, 0, 0};
    SQLLEN nameLen[5] = {SQL_NTS, SQL_NULL_DATA, 5, SQL_NTS, SQL_NTS};
    SQLUSMALLINT status[5] = {9, 9, 9, 9, 9};
    SQLUSMALLINT ops[5] = {SQL_PARAM_PROCEED, SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED,
                           SQL_PARAM_PROCEED};
    SQLULEN processed = 0;
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, status, 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAM_OPERATION_PTR, ops, 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), h);
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, idInd), h);
    ZDX_STMT_OK(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, names, 8, nameLen), h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("INSERT INTO " + t + " VALUES (?, ?)"), SQL_NTS), h);
    EXPECT_EQ(processed, 4u);
    const SQLUSMALLINT want[5] = {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS,
                                  SQL_PARAM_SUCCESS};
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 5), std::vector<SQLUSMALLINT>(want, want + 5));
    SQLLEN count = 0;
    ZDX_STMT_OK(SQLRowCount(h, &count), h);
    EXPECT_EQ(count, 4);
    SQLHSTMT q = s().stmt();
    EXPECT_EQ(rows_of(q, "SELECT id, name FROM " + t + " ORDER BY id"), "1,one;2,NULL;4,four;5,five");

    // Every set ignored: nothing runs.
    for (SQLUSMALLINT& o : ops) o = SQL_PARAM_IGNORE;
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("DELETE FROM " + t + " WHERE id = ? OR name = ?"), SQL_NTS), h);
    EXPECT_EQ(processed, 0u);
    EXPECT_EQ(rows_of(q, "SELECT COUNT(*) FROM " + t), "4");
    // A query whose sets are all ignored does not run and has no rows.
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id FROM " + t + " WHERE id = ? OR name = ?"), SQL_NTS), h);
    EXPECT_EQ(processed, 0u);
    const SQLRETURN fetched = SQLFetch(h);
    EXPECT_TRUE(fetched == SQL_NO_DATA || fetched == SQL_ERROR) << fetched;
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);
    // NULL status and processed pointers stop the writes.
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAM_OPERATION_PTR, nullptr, 0), h);
    status[0] = 9;
    processed = 77;
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("DELETE FROM " + t + " WHERE id = ? OR name = ?"), SQL_NTS), h);
    EXPECT_EQ(status[0], 9);
    EXPECT_EQ(processed, 77u);
    EXPECT_EQ(rows_of(q, "SELECT COUNT(*) FROM " + t), "0");
}

// Parameter arrays, row-wise with a bind offset; a set that fails in the
// middle leaves the sets before it done and those after it unused.
TEST_P(Params, ArraysRowWiseAndAFailingSet)
{
    ASSERT_EQ(s().create("pa_row", "id INTEGER PRIMARY KEY, amount DECIMAL(10,2)"), "");
    const std::string t = s().table("pa_row");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (3, 0)"), "");
    struct Row {
        SQLINTEGER id;
        SQLLEN idInd;
        char amount[12];
        SQLLEN amountLen;
    };
    // The bind offset skips the first element.
    Row rows[6] = {{}, {1, 0, "1.50", SQL_NTS}, {2, 0, "2.25", SQL_NTS}, {3, 0, "3", SQL_NTS}, {4, 0, "4", SQL_NTS},
                   {5, 0, "5", SQL_NTS}};
    SQLLEN offset = sizeof(Row);
    SQLUSMALLINT status[5] = {9, 9, 9, 9, 9};
    SQLULEN processed = 0;
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, status, 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), h);
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &rows[0].id, 0,
                                 &rows[0].idInd), h);
    ZDX_STMT_OK(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 10, 2, rows[0].amount,
                                 sizeof rows[0].amount, &rows[0].amountLen), h);
    ZDX_STMT_OK(SQLPrepare(h, sqltext("INSERT INTO " + t + " VALUES (?, ?)"), SQL_NTS), h);
    const SQLRETURN rc = SQLExecute(h);
    EXPECT_TRUE(rc == SQL_ERROR || rc == SQL_SUCCESS_WITH_INFO) << rc;
    EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), "23505") << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(processed, 3u);
    const SQLUSMALLINT want[5] = {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED,
                                  SQL_PARAM_UNUSED};
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 5), std::vector<SQLUSMALLINT>(want, want + 5));
    SQLHSTMT q = s().stmt();
    EXPECT_EQ(rows_of(q, "SELECT id, amount FROM " + t + " ORDER BY id"), "1,1.50;2,2.25;3,0.00");

    // Without the failing set the same statement runs all five.
    ASSERT_EQ(s().run("DELETE FROM " + t), "");
    ZDX_STMT_OK(SQLExecute(h), h);
    EXPECT_EQ(processed, 5u);
    SQLLEN count = 0;
    ZDX_STMT_OK(SQLRowCount(h, &count), h);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(rows_of(q, "SELECT COUNT(*) FROM " + t), "5");
}

// The same inside a transaction: the failing set leaves the sets before it
// done in the transaction, as one execution per set would, and the
// transaction commits them (the failing set undid itself alone).
TEST_P(Params, ArraysInATransaction)
{
    ASSERT_EQ(s().create("pa_tx", "id INTEGER PRIMARY KEY"), "");
    const std::string t = s().table("pa_tx");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (3)"), "");
    ZDX_OK(SQLSetConnectAttr(s().dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
           SQL_HANDLE_DBC, s().dbc());
    SQLINTEGER ids[4] = {1, 2, 3, 4};
    SQLUSMALLINT status[4] = {9, 9, 9, 9};
    SQLULEN processed = 0;
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(4), 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, status, 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), h);
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), h);
    EXPECT_EQ(SQLExecDirect(h, sqltext("INSERT INTO " + t + " VALUES (?)"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(processed, 3u);
    const SQLUSMALLINT want[4] = {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED};
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 4), std::vector<SQLUSMALLINT>(want, want + 4));
    ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, s().dbc(), SQL_COMMIT), SQL_HANDLE_DBC, s().dbc());
    SQLHSTMT q = s().stmt();
    EXPECT_EQ(rows_of(q, "SELECT id FROM " + t + " ORDER BY id"), "1;2;3");
    // A batch that succeeds inside the transaction is undone by a rollback.
    for (SQLINTEGER& id : ids) id += 10;
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("INSERT INTO " + t + " VALUES (?)"), SQL_NTS), h);
    EXPECT_EQ(processed, 4u);
    ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, s().dbc(), SQL_ROLLBACK), SQL_HANDLE_DBC, s().dbc());
    EXPECT_EQ(rows_of(q, "SELECT COUNT(*) FROM " + t), "3");
}

// Bindings the driver refuses, each with its state; an unbound parameter
// gives 07002 at execute.
TEST_P(Params, RefusedBindings)
{
    ASSERT_EQ(s().create("pa_ref", "id INTEGER"), "");
    const std::string one = "SELECT id FROM " + s().table("pa_ref") + " WHERE id = ?";
    SQLHSTMT h = s().stmt();
    SQLINTEGER v = 1;
    SQLLEN len = -7;
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, &len), h);
    ZDX_EXPECT_STATE(SQLExecDirect(h, sqltext(one), SQL_NTS), SQL_HANDLE_STMT, h, SQL_ERROR, "HY090");
    len = SQL_DEFAULT_PARAM;
    ZDX_EXPECT_STATE(SQLExecDirect(h, sqltext(one), SQL_NTS), SQL_HANDLE_STMT, h, SQL_ERROR, "HYC00");
    len = 0;
    ZDX_EXPECT_STATE(SQLExecDirect(h, sqltext(one + " OR id = ?"), SQL_NTS), SQL_HANDLE_STMT, h, SQL_ERROR, "07002");
    ZDX_EXPECT_STATE(SQLBindParameter(h, 0, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, &len),
                     SQL_HANDLE_STMT, h, SQL_ERROR, "07009");
    ZDX_EXPECT_STATE(SQLBindParameter(h, 1, SQL_PARAM_INPUT, 1234, SQL_INTEGER, 0, 0, &v, 0, &len), SQL_HANDLE_STMT,
                     h, SQL_ERROR, "HY003");
    ZDX_EXPECT_STATE(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, 1234, 0, 0, &v, 0, &len), SQL_HANDLE_STMT,
                     h, SQL_ERROR, "HY004");
    ZDX_EXPECT_STATE(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &v, -5, &len),
                     SQL_HANDLE_STMT, h, SQL_ERROR, "HY090");
    // A negative fraction of seconds: ODBC 3's invalid precision or scale.
    SQL_TIMESTAMP_STRUCT ts{};
    ZDX_EXPECT_STATE(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, -1, &ts, 0,
                                      &len),
                     SQL_HANDLE_STMT, h, SQL_ERROR, "HY104");
}

// Output parameters of a PostgreSQL function called with the ODBC escape,
// as a return value and as INOUT parameters.
using Calls = zdx_e2e::TargetTest;

TEST_P(Calls, OutputParameters)
{
    ASSERT_EQ(s().run("CREATE OR REPLACE FUNCTION " + s().table("pa_twice") +
                      "(a INTEGER) RETURNS INTEGER AS 'SELECT a * 2' LANGUAGE SQL"), "");
    ASSERT_EQ(s().run("CREATE OR REPLACE FUNCTION " + s().table("pa_inout") +
                      "(INOUT a INTEGER, INOUT b TEXT) AS $$ BEGIN a := a + 1; b := b || '!'; END $$ LANGUAGE plpgsql"),
              "");
    SQLHSTMT h = s().stmt();
    SQLINTEGER ret = 0, in = 21;
    SQLLEN retInd = 0, inInd = 0;
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &ret, 0, &retInd), h);
    ZDX_STMT_OK(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &in, 0, &inInd), h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("{? = call " + s().table("pa_twice") + "(?)}"), SQL_NTS), h);
    EXPECT_EQ(ret, 42);
    EXPECT_EQ(SQLMoreResults(h), SQL_NO_DATA);

    SQLHSTMT p = s().stmt();
    SQLINTEGER a = 1;
    char b[16] = "hi";
    SQLLEN aInd = 0, bLen = SQL_NTS;
    ZDX_STMT_OK(SQLBindParameter(p, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, &aInd), p);
    ZDX_STMT_OK(SQLBindParameter(p, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, b, sizeof b, &bLen), p);
    ZDX_STMT_OK(SQLExecDirect(p, sqltext("{call " + s().table("pa_inout") + "(?, ?)}"), SQL_NTS), p);
    EXPECT_EQ(a, 2);
    EXPECT_STREQ(b, "hi!");
    EXPECT_EQ(bLen, 3);
}

// Parameter arrays run as one batch inside a savepoint of the application's
// transaction. A driver or transaction that refuses the savepoint (as many
// do inside distributed transactions) gets the sets one at a time, still in
// the application's transaction: every set runs, a failing one says so in
// its status and leaves the sets before it done.
using NoSavepoint = zdx_e2e::TargetTest;

TEST_P(NoSavepoint, ArraysRunOneSetAtATime)
{
    ASSERT_EQ(s().create("pa_nosp", "id INTEGER PRIMARY KEY"), "");
    const std::string t = s().table("pa_nosp");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (3)"), "");
    // The same H2 database through a data source whose connections refuse
    // every savepoint.
    std::string text = zdx_e2e::ConnectString(GetParam(), s().h2db());
    for (size_t at; (at = text.find("org.h2.jdbcx.JdbcDataSource")) != std::string::npos;)
        text.replace(at, strlen("org.h2.jdbcx.JdbcDataSource"), "zandorix.e2e.NoSavepointDataSource");
    SQLHDBC dbc = SQL_NULL_HDBC;
    ZDX_OK(SQLAllocHandle(SQL_HANDLE_DBC, s().env(), &dbc), SQL_HANDLE_ENV, s().env());
    ZDX_OK(SQLDriverConnect(dbc, nullptr, sqltext(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
           SQL_HANDLE_DBC, dbc);
    struct Close {
        SQLHDBC dbc;
        ~Close()
        {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
    } close{dbc};
    ZDX_OK(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
           SQL_HANDLE_DBC, dbc);
    SQLHSTMT h = SQL_NULL_HSTMT;
    ZDX_OK(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_HANDLE_DBC, dbc);
    SQLINTEGER ids[4] = {1, 2, 3, 4};
    SQLUSMALLINT status[4] = {9, 9, 9, 9};
    SQLULEN processed = 0;
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(4), 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, status, 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), h);
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), h);
    ZDX_STMT_OK(SQLPrepare(h, sqltext("INSERT INTO " + t + " VALUES (?)"), SQL_NTS), h);
    EXPECT_EQ(SQLExecute(h), SQL_ERROR);
    EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), "23505") << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(processed, 3u);
    const SQLUSMALLINT failed[4] = {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED};
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 4), std::vector<SQLUSMALLINT>(failed, failed + 4));
    ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_HANDLE_DBC, dbc);
    SQLHSTMT q = s().stmt();
    EXPECT_EQ(rows_of(q, "SELECT id FROM " + t + " ORDER BY id"), "1;2;3");

    // Every set runs; a rollback undoes them all, a commit keeps them.
    for (SQLINTEGER& id : ids) id += 10;
    ZDX_STMT_OK(SQLExecute(h), h);
    EXPECT_EQ(processed, 4u);
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 4), std::vector<SQLUSMALLINT>(4, SQL_PARAM_SUCCESS));
    SQLLEN count = 0;
    ZDX_STMT_OK(SQLRowCount(h, &count), h);
    EXPECT_EQ(count, 4);
    ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(rows_of(q, "SELECT COUNT(*) FROM " + t), "3");
    ZDX_STMT_OK(SQLExecute(h), h);
    ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(rows_of(q, "SELECT id FROM " + t + " ORDER BY id"), "1;2;3;11;12;13;14");
}

INSTANTIATE_TEST_SUITE_P(Targets, Params, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);
INSTANTIATE_TEST_SUITE_P(Targets, NoSavepoint, ::testing::ValuesIn(zdx_e2e::H2Targets()), zdx_e2e::TargetName);
INSTANTIATE_TEST_SUITE_P(Targets, Calls, ::testing::ValuesIn(zdx_e2e::PgTargets()), zdx_e2e::TargetName);

}  // namespace

// What the driver says of types and names, through unixODBC on H2 and the
// PostgreSQL cluster, both builds: columns longer than the driver reads as
// one value described as long data everywhere an application looks; the
// sizes of each type by ODBC's rules in SQLColumns, SQLDescribeCol and
// SQLColAttribute; the timestamp type's fraction in SQLGetTypeInfo and
// through parameters; the database and server names of SQLGetInfo; empty
// name arguments of the catalog functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/pg_info.h"

namespace {

using zdx_e2e::ColumnText;
using zdx_e2e::Diag;
using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }
SQLCHAR* name(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

// Every row of the open result as text ("NULL" for NULL); the result is closed.
Rows all_rows(SQLHSTMT h)
{
    SQLSMALLINT n = 0;
    SQLNumResultCols(h, &n);
    Rows out;
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetch(h))) {
        Row r;
        for (SQLUSMALLINT c = 1; c <= n; c++) r.push_back(ColumnText(h, c));
        out.push_back(r);
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << Diag(SQL_HANDLE_STMT, h);
    SQLFreeStmt(h, SQL_CLOSE);
    return out;
}

class Meta : public zdx_e2e::TargetTest {
protected:
    bool pg() { return s().pg(); }
    bool wide() { return s().wide(); }
    // A name as the database keeps an unquoted one.
    std::string id(std::string n)
    {
        for (char& c : n) c = static_cast<char>(pg() ? tolower(c) : toupper(c));
        return n;
    }
    std::string schema() { return pg() ? "public" : "PUBLIC"; }
    std::string info_text(SQLUSMALLINT type)
    {
        char buf[512] = "";
        SQLSMALLINT len = 0;
        const SQLRETURN rc = SQLGetInfo(s().dbc(), type, buf, sizeof buf, &len);
        EXPECT_EQ(rc, SQL_SUCCESS) << type << " " << Diag(SQL_HANDLE_DBC, s().dbc());
        return buf;
    }
    // The character types the statements of this build describe.
    SQLSMALLINT chars(SQLSMALLINT narrow)
    {
        if (!wide()) return narrow;
        return narrow == SQL_CHAR ? SQL_WCHAR : narrow == SQL_VARCHAR ? SQL_WVARCHAR : SQL_WLONGVARCHAR;
    }
    // SQLColumns for one table, every row.
    Rows columns_of(const std::string& table)
    {
        SQLHSTMT h = s().stmt();
        const std::string sch = schema();
        EXPECT_EQ(SQLColumns(h, nullptr, 0, sqltext(sch), SQL_NTS, sqltext(table), SQL_NTS, nullptr, 0), SQL_SUCCESS)
            << Diag(SQL_HANDLE_STMT, h);
        return all_rows(h);
    }
};

// ---- long data -------------------------------------------------------------------------

// Character and binary columns without a bound, or with one above what the
// driver reads as one value (60000 characters or bytes), are long data to
// the application: SQLDescribeCol, SQLColAttribute, the IRD and SQLColumns
// say so, and the values still read whole.
TEST_P(Meta, LongColumnsAreDescribedAsLongData)
{
    struct Col {
        const char* name;
        const char* type;
        SQLSMALLINT described;   // on a narrow connection; a wide one gives the wide type
    };
    std::vector<Col> cols = {{"unsized", "VARCHAR", SQL_LONGVARCHAR},
                             {"edge", "VARCHAR(60000)", SQL_VARCHAR},
                             {"over", "VARCHAR(60001)", SQL_LONGVARCHAR},
                             {"short", "VARCHAR(10)", SQL_VARCHAR},
                             {"bin", pg() ? "BYTEA" : "VARBINARY", SQL_LONGVARBINARY}};
    if (pg()) cols.push_back({"txt", "TEXT", SQL_LONGVARCHAR});
    std::string ddl, list;
    for (const Col& c : cols) {
        ddl += std::string(ddl.empty() ? "" : ", ") + c.name + " " + c.type;
        list += std::string(list.empty() ? "" : ", ") + c.name;
    }
    ASSERT_EQ(s().create("mt_long", ddl), "");
    const std::string t = s().table("mt_long");
    ASSERT_EQ(s().run("INSERT INTO " + t + " (unsized, short) VALUES ('abc', 'de')"), "");

    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT " + list + " FROM " + t), SQL_NTS), h);
    SQLHDESC ird = SQL_NULL_HDESC;
    ASSERT_EQ(SQLGetStmtAttr(h, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
    for (size_t i = 0; i < cols.size(); i++) {
        const Col& c = cols[i];
        const SQLUSMALLINT n = static_cast<SQLUSMALLINT>(i + 1);
        const SQLSMALLINT want = c.described == SQL_LONGVARBINARY ? c.described : chars(c.described);
        SQLCHAR label[64];
        SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ZDX_STMT_OK(SQLDescribeCol(h, n, label, sizeof label, &len, &type, &size, &digits, &nullable), h);
        EXPECT_EQ(type, want) << c.name;
        for (SQLUSMALLINT field : {SQL_DESC_CONCISE_TYPE, SQL_DESC_TYPE}) {
            SQLLEN v = 0;
            ZDX_STMT_OK(SQLColAttribute(h, n, field, nullptr, 0, nullptr, &v), h);
            EXPECT_EQ(v, want) << c.name << " field " << field;
        }
        SQLSMALLINT concise = 0;
        ASSERT_EQ(SQLGetDescField(ird, static_cast<SQLSMALLINT>(n), SQL_DESC_CONCISE_TYPE, &concise, 0, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(concise, want) << c.name;
    }
    // Named as the type it is.
    char typeName[64] = "";
    ZDX_STMT_OK(SQLColAttribute(h, 1, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, nullptr, nullptr), h);
    EXPECT_STREQ(typeName, pg() ? "varchar" : "CHARACTER VARYING");
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(ColumnText(h, 1), "abc");
    EXPECT_EQ(ColumnText(h, 4), "de");
    SQLFreeStmt(h, SQL_CLOSE);

    const Rows rows = columns_of(id(t));
    ASSERT_EQ(rows.size(), cols.size());
    for (size_t i = 0; i < cols.size(); i++) {
        const SQLSMALLINT want = cols[i].described == SQL_LONGVARBINARY ? SQL_LONGVARBINARY : chars(cols[i].described);
        EXPECT_EQ(rows[i][3], id(cols[i].name));
        EXPECT_EQ(rows[i][4], std::to_string(want)) << cols[i].name;
    }

    // A literal of PostgreSQL is text: unbounded too.
    if (pg()) {
        ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT 'abc'"), SQL_NTS), h);
        SQLLEN v = 0;
        ZDX_STMT_OK(SQLColAttribute(h, 1, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &v), h);
        EXPECT_EQ(v, chars(SQL_LONGVARCHAR));
        SQLFreeStmt(h, SQL_CLOSE);
    }
}

// ---- type information -----------------------------------------------------------------------

// The declaration an application makes from a type-information row: the
// type's name with its CREATE_PARAMS filled, a length or precision with
// the row's COLUMN_SIZE and a scale with 0.
std::string declaration(const Row& r)
{
    if (r[5] == "NULL" || r[5].empty()) return r[0];
    std::string params, word;
    auto add = [&]() {
        std::string w;
        for (char c : word)
            if (!isspace(static_cast<unsigned char>(c))) w += static_cast<char>(tolower(c));
        if (!w.empty()) params += (params.empty() ? "" : ",") + (w == "scale" ? std::string("0") : r[2]);
        word.clear();
    };
    for (char c : r[5]) {
        if (c == ',') add();
        else word += c;
    }
    add();
    return r[0] + "(" + params + ")";
}

// Every type SQLGetTypeInfo lists under a SQL type of the connection's own
// width is the SQL type SQLDescribeCol and SQLColumns give a column declared
// from its row: the wide types on a wide connection, the long types where
// such a column is longer than the driver reads as one value, no type
// carried merely as text under a character type. A declaration the
// database refuses fails, unless its type is one the database takes in no
// column. Each character type is listed under the other width's code as
// well, alike (an application may bind parameters of either). Among them
// are the database's variable-length text and its long text.
TEST_P(Meta, TypeInformationNamesTheTypesColumnsAreDescribedWith)
{
    // Types listed that no column can be declared with: none on either
    // database, so every declaration must be taken.
    const std::vector<std::string> undeclarable;
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLGetTypeInfo(h, SQL_ALL_TYPES), h);
    const Rows types = all_rows(h);
    const std::string t = s().table("mt_typeinfo");
    const std::vector<SQLSMALLINT> own = {chars(SQL_CHAR), chars(SQL_VARCHAR), chars(SQL_LONGVARCHAR)};
    auto ownWidth = [&](SQLSMALLINT other) {
        return own[other == SQL_CHAR || other == SQL_WCHAR ? 0 : other == SQL_VARCHAR || other == SQL_WVARCHAR ? 1 : 2];
    };
    const std::vector<SQLSMALLINT> others = wide() ? std::vector<SQLSMALLINT>{SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR}
                                                   : std::vector<SQLSMALLINT>{SQL_WCHAR, SQL_WVARCHAR,
                                                                              SQL_WLONGVARCHAR};
    // A row without its SQL type: what stands under both widths' codes.
    auto unTyped = [](Row r) {
        r[1] = r[15] = "";
        return r;
    };
    // The character types' rows by this width's code.
    std::map<SQLSMALLINT, Rows> underOwn, underOther;
    std::vector<std::string> declaredAs;   // "DATA_TYPE declaration" of each row a column was made of
    for (const Row& r : types) {
        const SQLSMALLINT type = static_cast<SQLSMALLINT>(std::stoi(r[1]));
        if (std::find(others.begin(), others.end(), type) != others.end()) {
            underOther[ownWidth(type)].push_back(unTyped(r));
            EXPECT_EQ(r[15], r[1]) << r[0];
            continue;
        }
        if (std::find(own.begin(), own.end(), type) != own.end()) underOwn[type].push_back(unTyped(r));
        const std::string decl = declaration(r);
        const bool refusable = std::find(undeclarable.begin(), undeclarable.end(), r[0]) != undeclarable.end();
        const std::string made = s().create("mt_typeinfo", "c " + decl);
        EXPECT_EQ(made.empty(), !refusable) << decl << " " << made;
        if (!made.empty()) continue;
        declaredAs.push_back(r[1] + " " + decl);
        ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT c FROM " + t), SQL_NTS), h);
        SQLCHAR label[64];
        SQLSMALLINT len = 0, described = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ZDX_STMT_OK(SQLDescribeCol(h, 1, label, sizeof label, &len, &described, &size, &digits, &nullable), h);
        SQLFreeStmt(h, SQL_CLOSE);
        EXPECT_EQ(std::to_string(described), r[1]) << decl;
        const Rows cols = columns_of(id(t));
        ASSERT_EQ(cols.size(), 1u) << decl;
        EXPECT_EQ(cols[0][4], r[1]) << decl;
    }
    auto listed = [&](SQLSMALLINT type) {
        for (const std::string& d : declaredAs)
            if (d.rfind(std::to_string(type) + " ", 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(listed(chars(SQL_VARCHAR))) << ::testing::PrintToString(declaredAs);
    EXPECT_TRUE(listed(chars(SQL_LONGVARCHAR))) << ::testing::PrintToString(declaredAs);
    EXPECT_TRUE(listed(SQL_TYPE_DATE)) << ::testing::PrintToString(declaredAs);
    // The other width's rows are this width's, in the same order.
    EXPECT_FALSE(underOther.empty());
    EXPECT_EQ(underOther, underOwn);
    // And so is what a request for each code answers.
    for (SQLSMALLINT other : others) {
        ZDX_STMT_OK(SQLGetTypeInfo(h, other), h);
        Rows asked = all_rows(h);
        ZDX_STMT_OK(SQLGetTypeInfo(h, ownWidth(other)), h);
        Rows ownRows = all_rows(h);
        ASSERT_FALSE(asked.empty()) << other;
        for (Row& r : asked) {
            EXPECT_EQ(r[1], std::to_string(other)) << r[0];
            r = unTyped(r);
        }
        for (Row& r : ownRows) r = unTyped(r);
        EXPECT_EQ(asked, ownRows) << other;
    }
}

// The first column of the first row of a query, whole, without the blanks
// a fixed-width type pads it with ("error ..." with the diagnostics).
std::string first_value(SQLHSTMT h, const std::string& sql)
{
    std::string out = "error " + sql + "\n";
    if (!SQL_SUCCEEDED(SQLExecDirect(h, sqltext(sql), SQL_NTS)) || !SQL_SUCCEEDED(SQLFetch(h))) {
        out += Diag(SQL_HANDLE_STMT, h);
    } else {
        out.clear();
        char buf[4096];
        SQLLEN ind = 0;
        SQLRETURN rc;
        while (SQL_SUCCEEDED(rc = SQLGetData(h, 1, SQL_C_CHAR, buf, sizeof buf, &ind)) && ind != SQL_NULL_DATA) {
            out += buf;
            if (rc == SQL_SUCCESS) break;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    SQLFreeStmt(h, SQL_CLOSE);
    return out;
}

// The type an application takes from the first row under each character
// type keeps what is put in it: a column declared from that row, a column
// of the type the IPD names for a parameter bound as the long type, and a
// CONVERT to the long type give back a value of 300 characters whole.
// PostgreSQL's name keeps 63 bytes and cuts a longer value without an
// error: it comes after the types that keep them.
TEST_P(Meta, FirstTypeOfEachCharacterTypeKeepsLongValues)
{
    std::string value;
    for (int i = 0; i < 300; i++) value += static_cast<char>('a' + i % 26);
    const std::string t = s().table("mt_keeps");
    SQLHSTMT h = s().stmt();
    // What a column of the declaration gives back of the value.
    auto keptBy = [&](const std::string& decl) {
        const std::string made = s().create("mt_keeps", "c " + decl);
        if (!made.empty()) return made;
        const std::string put = s().run("INSERT INTO " + t + " VALUES ('" + value + "')");
        return put.empty() ? first_value(h, "SELECT c FROM " + t) : put;
    };
    for (SQLSMALLINT type : {chars(SQL_CHAR), chars(SQL_VARCHAR), chars(SQL_LONGVARCHAR)}) {
        ZDX_STMT_OK(SQLGetTypeInfo(h, type), h);
        const Rows rows = all_rows(h);
        ASSERT_FALSE(rows.empty()) << type;
        EXPECT_EQ(keptBy(declaration(rows[0])), value) << type << " " << declaration(rows[0]);
    }

    SQLLEN ind = SQL_NTS;
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, chars(SQL_LONGVARCHAR), value.size(), 0,
                                 const_cast<char*>(value.c_str()), 0, &ind),
                h);
    SQLHDESC ipd = SQL_NULL_HDESC;
    ASSERT_EQ(SQLGetStmtAttr(h, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr), SQL_SUCCESS);
    char typeName[128] = "";
    ASSERT_EQ(SQLGetDescField(ipd, 1, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, nullptr), SQL_SUCCESS)
        << Diag(SQL_HANDLE_DESC, ipd);
    EXPECT_EQ(first_value(h, "SELECT {fn CONVERT(?, SQL_LONGVARCHAR)}"), value);
    SQLFreeStmt(h, SQL_RESET_PARAMS);
    EXPECT_EQ(keptBy(typeName), value) << typeName;
}

// Inside an application's transaction on PostgreSQL, with types whose bare
// names no declaration finds (an enum of another schema, one whose name
// needs quotes, one whose name is a statement) and an enum that refuses a
// long text, the long text type is listed first, the types not found are
// not listed, nothing runs of such a name, and the transaction goes on
// with what it did.
TEST_P(Meta, TypeInformationInsideATransactionLeavesItWhole)
{
    if (!pg()) GTEST_SKIP() << "PostgreSQL ends a transaction at a refused statement";
    const std::string schema = s().table("mt_elsewhere");
    const std::string quoted = "\"" + s().table("Mt_Mood") + "\"";
    ASSERT_EQ(s().run("DROP SCHEMA IF EXISTS " + schema + " CASCADE"), "");
    ASSERT_EQ(s().run("DROP TYPE IF EXISTS " + quoted), "");
    const std::string here = s().table("mt_here");
    ASSERT_EQ(s().run("DROP TYPE IF EXISTS " + here), "");
    ASSERT_EQ(s().run("CREATE TYPE " + here + " AS ENUM ('d')"), "");
    ASSERT_EQ(s().run("CREATE SCHEMA " + schema), "");
    ASSERT_EQ(s().run("CREATE TYPE " + schema + ".mt_mood AS ENUM ('a')"), "");
    ASSERT_EQ(s().run("CREATE TYPE " + quoted + " AS ENUM ('b')"), "");
    ASSERT_EQ(s().create("mt_txn", "n INTEGER"), "");
    const std::string t = s().table("mt_txn");
    ASSERT_EQ(s().create("mt_canary", "n INTEGER"), "");
    const std::string statement =
        "\"text) AS a; DROP TABLE " + s().table("mt_canary") + "; SELECT CAST(NULL AS text\"";
    ASSERT_EQ(s().run("DROP TYPE IF EXISTS " + statement), "");
    ASSERT_EQ(s().run("CREATE TYPE " + statement + " AS ENUM ('c')"), "");

    ZDX_OK(SQLSetConnectAttr(s().dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
           SQL_HANDLE_DBC, s().dbc());
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (1)"), "");
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLGetTypeInfo(h, chars(SQL_LONGVARCHAR)), h);
    std::vector<std::string> names;
    for (const Row& r : all_rows(h)) names.push_back(r[0]);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "text") << ::testing::PrintToString(names);
    ZDX_STMT_OK(SQLGetTypeInfo(h, SQL_ALL_TYPES), h);
    for (const Row& r : all_rows(h)) {
        EXPECT_NE(r[0], "mt_mood");
        EXPECT_NE("\"" + r[0] + "\"", quoted);
        EXPECT_NE("\"" + r[0] + "\"", statement);
    }
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT COUNT(*) FROM " + t), SQL_NTS), h);
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(ColumnText(h, 1), "1");
    SQLFreeStmt(h, SQL_CLOSE);
    ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, s().dbc(), SQL_COMMIT), SQL_HANDLE_DBC, s().dbc());
    ZDX_OK(SQLSetConnectAttr(s().dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
           SQL_HANDLE_DBC, s().dbc());
    EXPECT_EQ(s().run("SELECT n FROM " + s().table("mt_canary")), "");
    EXPECT_EQ(s().run("DROP SCHEMA " + schema + " CASCADE"), "");
    EXPECT_EQ(s().run("DROP TYPE " + quoted), "");
    EXPECT_EQ(s().run("DROP TYPE " + statement), "");
    EXPECT_EQ(s().run("DROP TYPE " + here), "");
}

// ---- sizes ------------------------------------------------------------------------------------

// Each type's column size, decimal digits, octet and display lengths and
// radix, whatever the database's own numbers for them mean.
TEST_P(Meta, SizesFollowOdbcsRulesForEachType)
{
    struct Case {
        const char* name;
        const char* type;        // null: the database has no such type
        SQLSMALLINT sqlType;     // as SQLColumns reports it
        int size;
        int octets;              // BUFFER_LENGTH
        int digits;              // -1: NULL
        int radix;               // -1: NULL
        int display;
    };
    const Case cases[] = {
        {"i", "INTEGER", SQL_INTEGER, 10, 4, 0, 10, 11},
        {"si", "SMALLINT", SQL_SMALLINT, 5, 2, 0, 10, 6},
        {"ti", pg() ? nullptr : "TINYINT", SQL_TINYINT, 3, 1, 0, 10, 4},
        {"bi", "BIGINT", SQL_BIGINT, 19, 8, 0, 10, 20},
        {"r", "REAL", SQL_REAL, 7, 4, -1, 10, 14},
        {"f", "DOUBLE PRECISION", SQL_DOUBLE, 15, 8, -1, 10, 24},
        {"n", "NUMERIC(10,2)", SQL_NUMERIC, 10, 12, 2, 10, 12},
        {"b", "BOOLEAN", SQL_BIT, 1, 1, 0, -1, 1},
        {"d", "DATE", SQL_TYPE_DATE, 10, 6, -1, -1, 10},
        {"tm", "TIME(0)", SQL_TYPE_TIME, 8, 6, 0, -1, 8},
        {"ts", "TIMESTAMP(6)", SQL_TYPE_TIMESTAMP, 26, 16, 6, -1, 26},
        {"ts3", "TIMESTAMP(3)", SQL_TYPE_TIMESTAMP, 23, 16, 3, -1, 23},
        {"c", "CHAR(5)", SQL_CHAR, 5, 5, -1, -1, 5},
        {"v", "VARCHAR(10)", SQL_VARCHAR, 10, 10, -1, -1, 10},
        {"vb", pg() ? nullptr : "VARBINARY(8)", SQL_VARBINARY, 8, 8, -1, -1, 16},
    };
    std::string ddl, list;
    std::vector<const Case*> used;
    for (const Case& c : cases) {
        if (!c.type) continue;
        ddl += std::string(ddl.empty() ? "" : ", ") + c.name + " " + c.type;
        list += std::string(list.empty() ? "" : ", ") + c.name;
        used.push_back(&c);
    }
    ASSERT_EQ(s().create("mt_sizes", ddl), "");
    const std::string t = s().table("mt_sizes");
    auto text = [](int v) { return v == -1 ? std::string("NULL") : std::to_string(v); };

    const Rows rows = columns_of(id(t));
    ASSERT_EQ(rows.size(), used.size());
    for (size_t i = 0; i < used.size(); i++) {
        const Case& c = *used[i];
        const Row& r = rows[i];
        const bool character = c.sqlType == SQL_CHAR || c.sqlType == SQL_VARCHAR;
        const bool hasLength = character || c.sqlType == SQL_VARBINARY;
        // A wide connection's character types: two octets a character.
        const int octets = character && wide() ? 2 * c.octets : c.octets;
        EXPECT_EQ(r[4], std::to_string(character ? chars(c.sqlType) : c.sqlType)) << c.type;
        EXPECT_EQ(r[6], text(c.size)) << c.type << " COLUMN_SIZE";
        EXPECT_EQ(r[7], text(octets)) << c.type << " BUFFER_LENGTH";
        EXPECT_EQ(r[8], text(c.digits)) << c.type << " DECIMAL_DIGITS";
        EXPECT_EQ(r[9], text(c.radix)) << c.type << " NUM_PREC_RADIX";
        EXPECT_EQ(r[15], hasLength ? text(octets) : "NULL") << c.type << " CHAR_OCTET_LENGTH";
    }

    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT " + list + " FROM " + t), SQL_NTS), h);
    for (size_t i = 0; i < used.size(); i++) {
        const Case& c = *used[i];
        const SQLUSMALLINT n = static_cast<SQLUSMALLINT>(i + 1);
        const bool isChar = c.sqlType == SQL_CHAR || c.sqlType == SQL_VARCHAR;
        SQLCHAR label[64];
        SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ZDX_STMT_OK(SQLDescribeCol(h, n, label, sizeof label, &len, &type, &size, &digits, &nullable), h);
        EXPECT_EQ(type, isChar ? chars(c.sqlType) : c.sqlType) << c.type;
        EXPECT_EQ(size, static_cast<SQLULEN>(c.size)) << c.type;
        EXPECT_EQ(digits, c.digits == -1 ? 0 : c.digits) << c.type;
        SQLLEN display = 0, octets = 0;
        ZDX_STMT_OK(SQLColAttribute(h, n, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display), h);
        ZDX_STMT_OK(SQLColAttribute(h, n, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets), h);
        EXPECT_EQ(display, c.display) << c.type;
        EXPECT_EQ(octets, isChar && wide() ? 2 * c.octets : c.octets) << c.type;
    }
    SQLFreeStmt(h, SQL_CLOSE);
}

// ---- timestamps ---------------------------------------------------------------------------------

// The timestamp types tell their fraction's digits (PostgreSQL keeps
// microseconds, H2 nanoseconds): an application that sizes its parameters
// from SQLGetTypeInfo, as pyodbc does, keeps the fraction.
TEST_P(Meta, TimestampTypesTellTheirFractionAndParametersKeepIt)
{
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLGetTypeInfo(h, SQL_TYPE_TIMESTAMP), h);
    const Rows types = all_rows(h);
    ASSERT_FALSE(types.empty());
    for (const Row& r : types) {
        // COLUMN_SIZE, MINIMUM_SCALE, MAXIMUM_SCALE.
        ASSERT_NE(r[14], "NULL") << r[0];
        const int fraction = std::stoi(r[14]);
        EXPECT_EQ(r[2], std::to_string(fraction > 0 ? 20 + fraction : 19)) << r[0];
        EXPECT_EQ(r[13], "0") << r[0];
    }
    EXPECT_EQ(types[0][2] + " " + types[0][14], pg() ? "26 6" : "29 9");
    // The fixed-size types too, whatever the database counts.
    ZDX_STMT_OK(SQLGetTypeInfo(h, SQL_INTEGER), h);
    const Rows ints = all_rows(h);
    ASSERT_FALSE(ints.empty());
    EXPECT_EQ(ints[0][2] + " " + ints[0][13] + " " + ints[0][14] + " " + ints[0][17], "10 0 0 10");

    ASSERT_EQ(s().create("mt_ts", "ts TIMESTAMP(6)"), "");
    const std::string t = s().table("mt_ts");
    const SQLULEN size = std::stoul(types[0][2]);
    const SQLSMALLINT digits = static_cast<SQLSMALLINT>(size > 20 ? size - 20 : 0);
    SQL_TIMESTAMP_STRUCT v{9999, 12, 31, 23, 59, 59, 999999000};
    SQLLEN ind = 0;
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, size, digits, &v,
                                 0, &ind),
                h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("INSERT INTO " + t + " VALUES (?)"), SQL_NTS), h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT COUNT(*) FROM " + t + " WHERE ts = ?"), SQL_NTS), h);
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    EXPECT_EQ(ColumnText(h, 1), "1");
    SQLFreeStmt(h, SQL_CLOSE);
    SQLFreeStmt(h, SQL_RESET_PARAMS);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT ts FROM " + t), SQL_NTS), h);
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    SQL_TIMESTAMP_STRUCT back{};
    ZDX_STMT_OK(SQLGetData(h, 1, SQL_C_TYPE_TIMESTAMP, &back, sizeof back, &ind), h);
    EXPECT_EQ(back.second, 59);
    EXPECT_EQ(back.fraction, 999999000u);
    SQLFreeStmt(h, SQL_CLOSE);
}

// ---- driver information -------------------------------------------------------------------------

TEST_P(Meta, DatabaseAndServerNames)
{
    const std::string db = info_text(SQL_DATABASE_NAME);
    EXPECT_EQ(db, s().scalar(pg() ? "SELECT current_database()" : "SELECT DATABASE()"));
    char current[256] = "";
    SQLINTEGER len = 0;
    ASSERT_EQ(SQLGetConnectAttr(s().dbc(), SQL_ATTR_CURRENT_CATALOG, current, sizeof current, &len), SQL_SUCCESS);
    EXPECT_EQ(db, current);
    // The host the connection reached; an embedded database has none. The
    // product's name is the DBMS's.
    EXPECT_EQ(info_text(SQL_SERVER_NAME), pg() ? zdx_test::pg_cluster().host : "");
    EXPECT_EQ(info_text(SQL_DBMS_NAME), pg() ? "PostgreSQL" : "H2");
}

// ---- empty names --------------------------------------------------------------------------------

// A null name argument restricts nothing; a zero-length search pattern
// matches only the empty name, and an empty catalog or schema name stands
// for objects without one (ODBC's rules; SQL_ATTR_METADATA_ID reads them as
// identifiers alike). The lists of catalogs, schemas and table types keep
// their empty arguments. psqlODBC agrees for the patterns (no rows for
// SQLColumns or SQLTables with four empty strings, nor for an empty column
// pattern); for an empty ordinary catalog or schema it ignores the catalog
// and takes the current schema. These tests follow ODBC's rule, by what the
// rows themselves say of their catalog and schema, but where the catalog or
// schema of a function that names one table is an ordinary argument: an
// empty one there means where the connection finds the table, as every
// table here has both (the catalog test shows which).
TEST_P(Meta, EmptyNamesMatchOnlyWhatHasNoName)
{
    // The tables go however the test ends: the child first, since it refers to the parent.
    struct Tables {
        zdx_e2e::Session& s;
        ~Tables()
        {
            s.run("DROP TABLE IF EXISTS " + s.table("mt_child"));
            s.run("DROP TABLE IF EXISTS " + s.table("mt_parent"));
        }
    } dropped{s()};
    ASSERT_EQ(s().create("mt_parent", "id INTEGER PRIMARY KEY"), "");
    ASSERT_EQ(s().create("mt_child", "cid INTEGER PRIMARY KEY, pid INTEGER REFERENCES " + s().table("mt_parent") + "(id)"),
              "");
    const std::string parent = id(s().table("mt_parent"));
    const std::string sch = schema();
    const char* T = parent.c_str();
    const char* S = sch.c_str();
    SQLHSTMT h = s().stmt();
    using Args = std::vector<const char*>;
    auto call = [&](const std::string& fn, const Args& a) {
        auto n = [&](size_t i) { return name(a[i]); };
        const SQLSMALLINT l = SQL_NTS;
        if (fn == "Columns") return SQLColumns(h, n(0), l, n(1), l, n(2), l, n(3), l);
        if (fn == "Tables") return SQLTables(h, n(0), l, n(1), l, n(2), l, n(3), l);
        if (fn == "ColumnPrivileges") return SQLColumnPrivileges(h, n(0), l, n(1), l, n(2), l, n(3), l);
        if (fn == "TablePrivileges") return SQLTablePrivileges(h, n(0), l, n(1), l, n(2), l);
        if (fn == "PrimaryKeys") return SQLPrimaryKeys(h, n(0), l, n(1), l, n(2), l);
        if (fn == "Statistics") return SQLStatistics(h, n(0), l, n(1), l, n(2), l, SQL_INDEX_ALL, SQL_QUICK);
        if (fn == "ProcedureColumns") return SQLProcedureColumns(h, n(0), l, n(1), l, n(2), l, n(3), l);
        return SQLForeignKeys(h, n(0), l, n(1), l, n(2), l, n(3), l, n(4), l, n(5), l);
    };
    struct Case {
        const char* fn;
        Args args;
        bool rows;
    };
    const Case cases[] = {
        {"Columns", {"", "", "", ""}, false},
        {"Columns", {nullptr, nullptr, T, ""}, false},
        {"Columns", {nullptr, "", T, nullptr}, false},
        {"Columns", {nullptr, nullptr, T, nullptr}, true},
        {"Columns", {nullptr, S, T, nullptr}, true},
        {"Tables", {"", "", "", ""}, false},
        {"Tables", {nullptr, "", T, nullptr}, false},
        {"Tables", {nullptr, nullptr, T, nullptr}, true},
        {"Tables", {"%", "", "", nullptr}, true},
        {"Tables", {"", "%", "", nullptr}, true},
        {"Tables", {"", "", "", "%"}, true},
        {"ColumnPrivileges", {"", "", "", ""}, false},
        {"TablePrivileges", {"", "", ""}, false},
        {"PrimaryKeys", {nullptr, nullptr, T}, true},
        {"PrimaryKeys", {nullptr, "", T}, true},
        {"PrimaryKeys", {nullptr, S, ""}, false},
        {"Statistics", {nullptr, "", T}, true},
        {"ForeignKeys", {nullptr, nullptr, T, nullptr, nullptr, nullptr}, true},
        {"ForeignKeys", {nullptr, "", T, nullptr, nullptr, nullptr}, true},
    };
    for (const Case& c : cases) {
        std::string what = c.fn;
        for (const char* a : c.args) what += std::string(" ") + (a ? "'" + std::string(a) + "'" : "NULL");
        ASSERT_EQ(call(c.fn, c.args), SQL_SUCCESS) << what << " " << Diag(SQL_HANDLE_STMT, h);
        EXPECT_EQ(!all_rows(h).empty(), c.rows) << what;
    }

    // Parameters without a name are what an empty parameter pattern finds.
    ASSERT_EQ(call("ProcedureColumns", {nullptr, nullptr, nullptr, ""}), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, h);
    for (const Row& r : all_rows(h)) EXPECT_TRUE(r[3] == "NULL" || r[3].empty()) << r[2] << " " << r[3];

    // An empty catalog keeps exactly the rows that have none.
    for (const char* fn : {"Columns", "Tables"}) {
        ASSERT_EQ(call(fn, {nullptr, nullptr, T, nullptr}), SQL_SUCCESS);
        size_t without = 0;
        for (const Row& r : all_rows(h)) without += r[0] == "NULL" || r[0].empty();
        ASSERT_EQ(call(fn, {"", nullptr, T, nullptr}), SQL_SUCCESS);
        EXPECT_EQ(all_rows(h).size(), without) << fn;
    }

    // Names read as identifiers: an empty one names nothing.
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS);
    ASSERT_EQ(call("Columns", {nullptr, S, T, ""}), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, h);
    EXPECT_TRUE(all_rows(h).empty());
    ASSERT_EQ(call("Columns", {nullptr, S, T, "id"}), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(all_rows(h).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Both, Meta, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

}  // namespace

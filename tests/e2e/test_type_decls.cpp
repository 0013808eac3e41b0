// The declarations SQLGetTypeInfo offers, tried, through unixODBC with both
// builds on H2 and the PostgreSQL cluster: every row's CREATE_PARAMS names
// the parameters a declaration of its TYPE_NAME takes, as an application
// that writes DDL from the type information (a table designer) uses them. A
// column declared with a value for each parameter is described with those
// values; a column of a type whose CREATE_PARAMS is NULL is described the
// same whatever is written after its name (or such a declaration is
// refused).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/session.h"

namespace {

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

using TypeDecls = zdx_e2e::TargetTest;

struct TypeRow {
    std::string name;
    SQLSMALLINT type = 0;
    long long columnSize = -1;   // -1: NULL
    std::optional<std::string> createParams;
    long long minScale = -1, maxScale = -1;
};

std::optional<std::string> text_of(SQLHSTMT h, SQLUSMALLINT col)
{
    char buf[256] = "";
    SQLLEN ind = 0;
    if (!SQL_SUCCEEDED(SQLGetData(h, col, SQL_C_CHAR, buf, sizeof buf, &ind)) || ind == SQL_NULL_DATA)
        return std::nullopt;
    return std::string(buf);
}

long long number_of(SQLHSTMT h, SQLUSMALLINT col)
{
    SQLBIGINT v = 0;
    SQLLEN ind = 0;
    if (!SQL_SUCCEEDED(SQLGetData(h, col, SQL_C_SBIGINT, &v, 0, &ind)) || ind == SQL_NULL_DATA) return -1;
    return v;
}

std::vector<TypeRow> type_rows(SQLHSTMT h)
{
    std::vector<TypeRow> rows;
    if (!SQL_SUCCEEDED(SQLGetTypeInfo(h, SQL_ALL_TYPES))) {
        ADD_FAILURE() << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        return rows;
    }
    while (SQL_SUCCEEDED(SQLFetch(h))) {
        TypeRow r;
        r.name = text_of(h, 1).value_or("");
        r.type = static_cast<SQLSMALLINT>(number_of(h, 2));
        r.columnSize = number_of(h, 3);
        r.createParams = text_of(h, 6);
        r.minScale = number_of(h, 14);
        r.maxScale = number_of(h, 15);
        rows.push_back(r);
    }
    SQLFreeStmt(h, SQL_CLOSE);
    return rows;
}

// A column's description: its SQL type, size and digits.
struct Described {
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    bool operator==(const Described& o) const { return type == o.type && size == o.size && digits == o.digits; }
};

std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isNumeric(SQLSMALLINT t) { return t == SQL_NUMERIC || t == SQL_DECIMAL || t == SQL_FLOAT; }
bool isLong(SQLSMALLINT t) { return t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || t == SQL_LONGVARBINARY; }
bool isTime(SQLSMALLINT t) { return t == SQL_TYPE_TIME || t == SQL_TYPE_TIMESTAMP || t == SQL_TIME || t == SQL_TIMESTAMP; }

class Declaring {
public:
    explicit Declaring(zdx_e2e::Session& s) : s_(s), h_(s.stmt()), table_(s.table("ztd_decl")) {}
    // The description of a column declared so; nullopt (with the reason)
    // when the database refuses the declaration.
    std::optional<Described> declare(const std::string& decl, std::string* why)
    {
        s_.run("DROP TABLE " + table_);
        const std::string refused = s_.run("CREATE TABLE " + table_ + " (c " + decl + ")");
        if (!refused.empty()) {
            if (why) *why = refused;
            return std::nullopt;
        }
        Described d;
        if (!SQL_SUCCEEDED(SQLExecDirect(h_, sqltext("SELECT c FROM " + table_), SQL_NTS)) ||
            !SQL_SUCCEEDED(SQLDescribeCol(h_, 1, nullptr, 0, nullptr, &d.type, &d.size, &d.digits, nullptr))) {
            if (why) *why = "describe: " + zdx_e2e::Diag(SQL_HANDLE_STMT, h_);
            SQLFreeStmt(h_, SQL_CLOSE);
            return std::nullopt;
        }
        SQLFreeStmt(h_, SQL_CLOSE);
        return d;
    }
    // COLUMN_SIZE of the column as SQLColumns tells it (0 when it cannot).
    SQLULEN catalogSize()
    {
        std::string name = table_;
        // Unquoted names are folded as the database folds them.
        if (!s_.pg()) for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        SQLULEN size = 0;
        SQLLEN ind = 0;
        if (SQL_SUCCEEDED(SQLColumns(h_, nullptr, 0, nullptr, 0, sqltext(name), SQL_NTS, nullptr, 0)) &&
            SQL_SUCCEEDED(SQLFetch(h_)))
            SQLGetData(h_, 7, SQL_C_UBIGINT, &size, 0, &ind);
        SQLFreeStmt(h_, SQL_CLOSE);
        return size;
    }
    ~Declaring() { s_.run("DROP TABLE " + table_); }

private:
    zdx_e2e::Session& s_;
    SQLHSTMT h_;
    std::string table_;
};

std::string show(const Described& d)
{
    return "type " + std::to_string(d.type) + " size " + std::to_string(d.size) + " digits " + std::to_string(d.digits);
}

// Every row of the type information declared as its CREATE_PARAMS say, with
// a value for each parameter, is described with those values; a row whose
// CREATE_PARAMS is NULL takes no parameter.
TEST_P(TypeDecls, EveryRowsCreateParamsAreWhatItsDeclarationTakes)
{
    SQLHSTMT h = s().stmt();
    std::vector<TypeRow> rows = type_rows(h);
    ASSERT_FALSE(rows.empty());
    Declaring d(s());
    std::vector<std::string> seen;
    for (const TypeRow& r : rows) {
        const std::string key = r.name + "|" + r.createParams.value_or("NULL");
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        SCOPED_TRACE(r.name + " (" + std::to_string(r.type) + "): CREATE_PARAMS " +
                     (r.createParams ? "'" + *r.createParams + "'" : "NULL"));
        std::string why;
        if (!r.createParams) {
            // Declared with a parameter: refused, or the same column.
            const std::optional<Described> bare = d.declare(r.name, &why);
            if (!bare) continue;   // (a name only a column's default gives, as serial)
            const std::optional<Described> with = d.declare(r.name + "(3)", &why);
            if (with) EXPECT_EQ(*with, *bare) << "takes a parameter: " << show(*with) << " beside " << show(*bare);
            continue;
        }
        // A value for each parameter, in their order.
        std::string values;
        long long length = -1, precision = -1, scale = -1;
        std::stringstream words(*r.createParams);
        for (std::string word; std::getline(words, word, ',');) {
            word = lower(word);
            word.erase(0, word.find_first_not_of(' '));
            word.erase(word.find_last_not_of(' ') + 1);
            long long v = -1;
            if (word == "length" || word == "max length") {
                v = length = r.columnSize > 0 && r.columnSize < 10 ? r.columnSize : 10;
            } else if (word == "precision" && isTime(r.type)) {
                v = scale = 3;
            } else if (word == "precision" && !isNumeric(r.type)) {
                v = precision = 3;
            } else if (word == "precision") {
                v = precision = r.columnSize > 0 && r.columnSize < 10 ? r.columnSize : 10;
            } else if (word == "scale") {
                v = scale = isTime(r.type) ? 3 : r.maxScale >= 0 && r.maxScale < 2 ? r.maxScale : 2;
            } else {
                ADD_FAILURE() << "not an ODBC keyword: '" << word << "'";
                continue;
            }
            values += (values.empty() ? "" : ",") + std::to_string(v);
        }
        const std::string decl = r.name + "(" + values + ")";
        const std::optional<Described> got = d.declare(decl, &why);
        ASSERT_TRUE(got.has_value()) << decl << ": " << why;
        if (precision >= 0 && !isNumeric(r.type)) {
            // A type carried as another (a time with a zone as text): the
            // declaration takes the parameter, whatever it makes of it.
            EXPECT_NE(*got, d.declare(r.name, &why).value_or(Described{})) << decl << " takes nothing: " << show(*got);
            continue;
        }
        // Long data is described by what the driver reads of it: the
        // catalog tells the length declared.
        const SQLULEN size = isLong(r.type) ? d.catalogSize() : got->size;
        if (length >= 0) EXPECT_EQ(size, static_cast<SQLULEN>(length)) << decl << ": " << show(*got);
        if (precision >= 0) EXPECT_EQ(size, static_cast<SQLULEN>(precision)) << decl << ": " << show(*got);
        if (scale >= 0) EXPECT_EQ(got->digits, scale) << decl << ": " << show(*got);
    }
}

// An application's table designer declaring numeric(10,2) from the first row
// SQLGetTypeInfo gives for SQL_NUMERIC, as it reads it: a column of that
// precision and scale, never an unbounded one.
TEST_P(TypeDecls, TheFirstNumericRowDeclaresPrecisionAndScale)
{
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLGetTypeInfo(h, SQL_NUMERIC), h);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(h))) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    const std::string name = text_of(h, 1).value_or("");
    const std::string params = lower(text_of(h, 6).value_or("NULL"));
    SQLFreeStmt(h, SQL_CLOSE);
    EXPECT_EQ(params, "precision,scale") << name;
    Declaring d(s());
    std::string why;
    const std::optional<Described> got = d.declare(name + "(10,2)", &why);
    ASSERT_TRUE(got.has_value()) << why;
    EXPECT_EQ(got->size, 10u);
    EXPECT_EQ(got->digits, 2);
}

INSTANTIATE_TEST_SUITE_P(Targets, TypeDecls, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

}  // namespace

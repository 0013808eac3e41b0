// Every catalog function's result on a fixed schema, compared with the
// expectation of its database and build (golden/catalog_<db>_<build>.txt):
// the columns' names, SQL types, sizes and nullability, and every row, for
// the arguments each function reads in its own ways (patterns, names,
// identifiers, empty names standing for the connection's own, missing
// ones), with ODBC 2's date and time numbers too. Through unixODBC, the
// Unicode build by the wide entry points.
//
// PostgreSQL's schema lives in a database of its own, which nothing else
// changes; H2's in a fresh in-memory database. ZDX_UPDATE_GOLDEN=1 rewrites
// the files from the current results; review the difference before keeping
// it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/session.h"
#include "harness/pg_info.h"
#include "test_paths.h"

namespace {

using zdx_e2e::Db;
using zdx_e2e::Diag;
using zdx_e2e::Session;
using zdx_e2e::Target;

// Turns a fixed list of ODBC catalog calls into lines of text and checks them against a stored
// file. For each target the fixture builds the schema, then the test runs each call on a statement
// of its own: the call is written out, sent through the narrow or wide entry point, and its
// columns and rows, or its SQLSTATE, become lines. Column descriptions are remembered per function
// and written again just when they differ, so the order of the calls is part of the expectation.
// The lines are gathered across two sessions, ODBC 3 first and ODBC 2 after it, and compared once
// at the end.
constexpr const char* kPgDatabase = "zdx_golden";

// The schema, as either database writes it.
std::vector<std::string> Schema(bool pg)
{
    // PostgreSQL has neither VARBINARY nor CLOB, so the two columns take each database's own type,
    // and the golden files differ there.
    const std::string bytes = pg ? "BYTEA" : "VARBINARY(16)";
    const std::string text = pg ? "TEXT" : "CLOB";
    const std::string flag = "BOOLEAN";
    // The order matters: the foreign key of gold_child and the query of gold_view both need
    // gold_parent to exist. The primary key has two columns, so key and index results hold a row
    // for each with its position, and the foreign key has to pair pid with id and pcode with code.
    std::vector<std::string> ddl = {
        "CREATE TABLE gold_parent (id INT NOT NULL, code VARCHAR(10) NOT NULL, name VARCHAR(40), "
        "price NUMERIC(10,2), born DATE, at_time TIME, stamp TIMESTAMP, ratio DOUBLE PRECISION, small SMALLINT, "
        "initials CHAR(3), note VARCHAR(200) DEFAULT 'none', body " + text + ", data " + bytes + ", "
        "CONSTRAINT gold_parent_pk PRIMARY KEY (id, code))",
        "CREATE UNIQUE INDEX gold_parent_name ON gold_parent (name)",
        "CREATE INDEX gold_parent_born ON gold_parent (born DESC, small)",
        "CREATE TABLE gold_child (cid INT NOT NULL, pid INT, pcode VARCHAR(10), qty BIGINT, flag " + flag + ", "
        "CONSTRAINT gold_child_pk PRIMARY KEY (cid), "
        "CONSTRAINT gold_child_fk FOREIGN KEY (pid, pcode) REFERENCES gold_parent (id, code) ON DELETE CASCADE)",
        // A name that the pattern gold_x% matches by its '_' alone.
        "CREATE TABLE goldXxtra (k INT NOT NULL PRIMARY KEY)",
        "CREATE VIEW gold_view AS SELECT id, name FROM gold_parent",
    };
    if (pg) {
        // Functions written in SQL are PostgreSQL's; H2 gets aliases for static Java methods in
        // the other branch.
        ddl.push_back("CREATE FUNCTION gold_add(a INT, b INT) RETURNS INT AS 'SELECT a + b' LANGUAGE SQL");
        // RETURNS TABLE gives a routine with result columns v and w beside its argument n, where
        // gold_add has arguments and a single value.
        ddl.push_back("CREATE FUNCTION gold_rows(n INT) RETURNS TABLE (v INT, w TEXT) AS "
                      "'SELECT g, g::text FROM generate_series(1, n) g' LANGUAGE SQL");
        ddl.push_back("CREATE PROCEDURE gold_proc(a INT, INOUT b TEXT) LANGUAGE SQL AS 'SELECT 1'");
        ddl.push_back("GRANT SELECT ON gold_parent TO PUBLIC");
        // A grant on one column: of the columns that n% matches in gold_parent, name and note,
        // just name can be updated by PUBLIC, while the grant above lets PUBLIC read both.
        ddl.push_back("GRANT UPDATE (name) ON gold_parent TO PUBLIC");
        ddl.push_back("COMMENT ON TABLE gold_child IS 'the children'");
        ddl.push_back("COMMENT ON COLUMN gold_child.qty IS 'how many'");
    } else {
        // H2 finds the Java method by this signature. The parameter types are needed because
        // Math.addExact and Math.abs are overloaded.
        ddl.push_back("CREATE ALIAS gold_add FOR 'java.lang.Math.addExact(int, int)'");
        ddl.push_back("CREATE ALIAS gold_abs FOR 'java.lang.Math.abs(long)'");
    }
    return ddl;
}

// One call: its function, its names (null stays null) and its numbers in
// the places the prototype gives them.
struct Call {
    // The defaults let a call be written as a braced list of its name and arguments. A call that
    // sets the flag but has no numbers passes {} in their place.
    Call(std::string f, std::vector<const char*> n, std::vector<SQLUSMALLINT> k = {}, bool i = false)
        : fn(std::move(f)), names(std::move(n)), nums(std::move(k)), ids(i)
    {
    }
    std::string fn;
    // Pointers only, nothing is copied: the strings behind them must live until the call has run
    // and been written out.
    std::vector<const char*> names;
    // Unsigned as most of the prototypes want them; a negative SQL type wraps here and is cast
    // back where it is used, so SQL_WVARCHAR, -9, is held as 65527.
    std::vector<SQLUSMALLINT> nums;
    bool ids;   // SQL_ATTR_METADATA_ID on
};

// Widens byte by byte, which is right for ASCII names alone. The text must not be null; invoke
// checks that first.
std::u16string U16(const char* s) { return std::u16string(s, s + strlen(s)); }

// Keeps a missing name, NULL, apart from an empty one, '', since the catalog functions treat them
// differently. Quotes inside are not doubled: the name 'gold_parent' with its own quotes shows as
// ''gold_parent''.
std::string Quoted(const char* s) { return s ? "'" + std::string(s) + "'" : "NULL"; }

std::string TypeName(SQLSMALLINT t)
{
    // A type that is not in this table is written as its number, so SQL_TYPE_TIMESTAMP would show
    // as 93.
    static const std::map<SQLSMALLINT, const char*> names = {
        {SQL_CHAR, "CHAR"},       {SQL_VARCHAR, "VARCHAR"},   {SQL_LONGVARCHAR, "LONGVARCHAR"},
        {SQL_WCHAR, "WCHAR"},     {SQL_WVARCHAR, "WVARCHAR"}, {SQL_WLONGVARCHAR, "WLONGVARCHAR"},
        {SQL_SMALLINT, "SMALLINT"}, {SQL_INTEGER, "INTEGER"}, {SQL_BIT, "BIT"},
        {SQL_TINYINT, "TINYINT"}, {SQL_BIGINT, "BIGINT"}};
    const auto it = names.find(t);
    return it != names.end() ? it->second : std::to_string(t);
}

class CatalogGolden : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override
    {
        zdx_e2e::ProcessSetup();
        const bool pg = GetParam().db == Db::Pg;
        if (pg) {
            ZDX_REQUIRE_PG(cluster);
            // A database of the test's own: the shared one gains and loses
            // types, tables and routines while other tests run.
            const std::string db = kPgDatabase;
            // FORCE ends connections still open to the database, which would otherwise make the
            // drop fail. The output is searched for ERROR rather than compared with "", because
            // PostgreSQL gives a notice when there is no such database to drop.
            const std::string dropped = zdx_test::pg_sql(cluster, "DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
            ASSERT_EQ(dropped.find("ERROR"), std::string::npos) << dropped;
            ASSERT_EQ(zdx_test::pg_sql(cluster, "CREATE DATABASE " + db), "");
            // A failed ASSERT leaves SetUp at once, and GoogleTest then skips the test's body, so
            // no call runs on half a schema.
            for (const std::string& sql : Schema(true)) ASSERT_EQ(zdx_test::pg_sql(cluster, sql, db), "") << sql;
        }
        // For PostgreSQL the database has to exist before this connects to it. H2's schema can
        // only follow, since it is created through this very session.
        s_ = std::make_unique<Session>(GetParam(), url(), "golden");
        ASSERT_TRUE(s_->ok()) << s_->why();
        if (!pg) {
            for (const std::string& sql : Schema(false)) ASSERT_EQ(s_->run(sql), "");
        }
    }

    std::string url() const
    {
        if (GetParam().db != Db::Pg) return "";
        const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
        // The braces make the inner list one value of the connection string; without them its
        // semicolons would end the URL attribute after ServerName.
        return ";URL={ServerName=" + pg.host + ";PortNumber=" + std::to_string(pg.port) +
               ";DatabaseName=" + kPgDatabase + "}";
    }
    bool pg() const { return GetParam().db == Db::Pg; }
    bool wide() const { return GetParam().wide; }
    // An unquoted name as the database keeps it.
    std::string id(std::string n) const
    {
        for (char& c : n) c = static_cast<char>(pg() ? tolower(c) : toupper(c));
        return n;
    }

    // The catalog function of the call through the entry point of the build's width.
    SQLRETURN invoke(SQLHSTMT h, const Call& c)
    {
        // The UTF-16 texts live in w, and u points into them. w has its full size from the start
        // and is not resized, so the pointers hold until the function returns.
        std::vector<std::u16string> w(c.names.size());
        std::vector<SQLCHAR*> a(c.names.size());
        std::vector<SQLWCHAR*> u(c.names.size());
        for (size_t i = 0; i < c.names.size(); i++) {
            // ODBC's prototypes take pointers to non-const characters even for input, hence the
            // cast. A null name stays a null pointer in both forms.
            a[i] = reinterpret_cast<SQLCHAR*>(const_cast<char*>(c.names[i]));
            if (c.names[i]) w[i] = U16(c.names[i]);
            // The cast counts on SQLWCHAR having two bytes, as it has in unixODBC's default build.
            u[i] = c.names[i] ? reinterpret_cast<SQLWCHAR*>(w[i].data()) : nullptr;
        }
        const SQLSMALLINT n = SQL_NTS;
        const bool W = wide();
        // The branches below index names and numbers without checking how many there are, so a
        // Call must bring what its branch reads: six names for SQLForeignKeys, two numbers for
        // SQLStatistics, three for SQLSpecialColumns, one for SQLGetTypeInfo.
        const auto& k = c.nums;
        if (c.fn == "SQLTables")
            return W ? SQLTablesW(h, u[0], n, u[1], n, u[2], n, u[3], n)
                     : SQLTables(h, a[0], n, a[1], n, a[2], n, a[3], n);
        if (c.fn == "SQLColumns")
            return W ? SQLColumnsW(h, u[0], n, u[1], n, u[2], n, u[3], n)
                     : SQLColumns(h, a[0], n, a[1], n, a[2], n, a[3], n);
        if (c.fn == "SQLStatistics")
            return W ? SQLStatisticsW(h, u[0], n, u[1], n, u[2], n, k[0], k[1])
                     : SQLStatistics(h, a[0], n, a[1], n, a[2], n, k[0], k[1]);
        if (c.fn == "SQLPrimaryKeys")
            return W ? SQLPrimaryKeysW(h, u[0], n, u[1], n, u[2], n) : SQLPrimaryKeys(h, a[0], n, a[1], n, a[2], n);
        if (c.fn == "SQLForeignKeys")
            return W ? SQLForeignKeysW(h, u[0], n, u[1], n, u[2], n, u[3], n, u[4], n, u[5], n)
                     : SQLForeignKeys(h, a[0], n, a[1], n, a[2], n, a[3], n, a[4], n, a[5], n);
        if (c.fn == "SQLProcedures")
            return W ? SQLProceduresW(h, u[0], n, u[1], n, u[2], n) : SQLProcedures(h, a[0], n, a[1], n, a[2], n);
        if (c.fn == "SQLProcedureColumns")
            return W ? SQLProcedureColumnsW(h, u[0], n, u[1], n, u[2], n, u[3], n)
                     : SQLProcedureColumns(h, a[0], n, a[1], n, a[2], n, a[3], n);
        // The one prototype with a number before the names: k[0] is the kind of column asked for,
        // k[1] the scope and k[2] the nullability.
        if (c.fn == "SQLSpecialColumns")
            return W ? SQLSpecialColumnsW(h, k[0], u[0], n, u[1], n, u[2], n, k[1], k[2])
                     : SQLSpecialColumns(h, k[0], a[0], n, a[1], n, a[2], n, k[1], k[2]);
        if (c.fn == "SQLTablePrivileges")
            return W ? SQLTablePrivilegesW(h, u[0], n, u[1], n, u[2], n)
                     : SQLTablePrivileges(h, a[0], n, a[1], n, a[2], n);
        if (c.fn == "SQLColumnPrivileges")
            return W ? SQLColumnPrivilegesW(h, u[0], n, u[1], n, u[2], n, u[3], n)
                     : SQLColumnPrivileges(h, a[0], n, a[1], n, a[2], n, a[3], n);
        if (c.fn == "SQLGetTypeInfo") {
            // Back to a signed number: 65527 is -9, SQL_WVARCHAR, again.
            const auto type = static_cast<SQLSMALLINT>(k[0]);
            return W ? SQLGetTypeInfoW(h, type) : SQLGetTypeInfo(h, type);
        }
        // Reached when a Call's function name matches no branch: the test fails, and the rest of
        // the calls still run.
        ADD_FAILURE() << "no function " << c.fn;
        return SQL_ERROR;
    }

    // "SQLSpecialColumns(1, NULL, 'public', 'gold_parent', 2, 1)": the
    // numbers where the prototype has them.
    static std::string Shown(const Call& c)
    {
        std::vector<std::string> args;
        size_t num = 0;
        // num moves past the number used here, so the loop after the names starts at the second
        // one for SQLSpecialColumns and at the first for the other functions.
        if (c.fn == "SQLSpecialColumns") args.push_back(std::to_string(c.nums[num++]));
        for (const char* n : c.names) args.push_back(Quoted(n));
        // Signed, so that SQLGetTypeInfo shows -9 and not 65527.
        for (; num < c.nums.size(); num++) args.push_back(std::to_string(static_cast<SQLSMALLINT>(c.nums[num])));
        std::string out = c.fn + "(";
        for (size_t i = 0; i < args.size(); i++) out += (i ? ", " : "") + args[i];
        return out + ")" + (c.ids ? " as identifiers" : "");
    }

    // A value as it stays from run to run: H2 names the indexes of its
    // constraints by object ids ("PRIMARY_KEY_7").
    static std::string Masked(const std::string& v)
    {
        // The pattern covers the whole value and wants upper-case hexadecimal digits at its end:
        // PRIMARY_KEY_7 becomes PRIMARY_KEY_#, while gold_parent_pk stays as it is. The text
        // before the number is kept, so a change in that part of the name still shows.
        static const std::regex id("^(.*(PRIMARY_KEY|_INDEX))_[0-9A-F]+$");
        return std::regex_replace(v, id, "$1_#");
    }

    // The columns of the open result, a line each.
    static std::vector<std::string> Columns(SQLHSTMT h)
    {
        SQLSMALLINT n = 0;
        // EXPECT and not ASSERT here and below: GoogleTest's ASSERT returns without a value, which
        // does not compile in a function that returns one.
        EXPECT_EQ(SQLNumResultCols(h, &n), SQL_SUCCESS);
        std::vector<std::string> out;
        for (SQLUSMALLINT i = 1; i <= n; i++) {
            SQLCHAR name[128] = "";
            SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            EXPECT_EQ(SQLDescribeCol(h, i, name, sizeof name, &len, &type, &size, &digits, &nullable), SQL_SUCCESS);
            // In the order of ODBC's numbers: SQL_NO_NULLS is 0, SQL_NULLABLE 1 and
            // SQL_NULLABLE_UNKNOWN 2. A driver's answer outside that range shows as "?" instead of
            // indexing past the array.
            static const char* const kNullable[] = {"not null", "null", "null?"};
            // Digits are written only when they are not 0, so a line reads like "  # NAME
            // VARCHAR(40) null" or, with digits, has "(10,2)" in place of the size.
            out.push_back("  # " + std::string(reinterpret_cast<char*>(name)) + " " + TypeName(type) + "(" +
                          std::to_string(size) + (digits ? "," + std::to_string(digits) : "") + ") " +
                          (nullable >= 0 && nullable <= 2 ? kNullable[nullable] : "?"));
        }
        return out;
    }

    // Every row of the open result, its values joined by '|'.
    static std::vector<std::string> Rows(SQLHSTMT h, const std::function<bool(const std::vector<std::string>&)>& keep)
    {
        SQLSMALLINT n = 0;
        SQLNumResultCols(h, &n);
        std::vector<std::string> out;
        SQLRETURN rc;
        // rc is kept from the last fetch so that the check after the loop can tell the end of the
        // rows from an error midway, which would otherwise pass as a shorter result.
        while (SQL_SUCCEEDED(rc = SQLFetch(h))) {
            std::vector<std::string> row;
            for (SQLUSMALLINT c = 1; c <= n; c++) row.push_back(Masked(zdx_e2e::ColumnText(h, c)));
            // The filter sees the values already masked. An empty function, Run's default, keeps
            // every row.
            if (keep && !keep(row)) continue;
            std::string line = "  ";
            for (size_t c = 0; c < row.size(); c++) line += (c ? "|" : "") + row[c];
            out.push_back(line);
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << Diag(SQL_HANDLE_STMT, h);
        return out;
    }

    // The lines of one call: the call, the result's columns where they are
    // not those the function's last result had, its rows; or the SQLSTATE
    // it failed with.
    std::vector<std::string> Run(const Call& c,
                                 const std::function<bool(const std::vector<std::string>&)>& keep = nullptr)
    {
        // A statement for each call, so that SQL_ATTR_METADATA_ID set for one does not reach the
        // next.
        SQLHSTMT h = s_->stmt();
        if (c.ids) {
            EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0),
                      SQL_SUCCESS);
        }
        std::vector<std::string> out = {Shown(c)};
        const SQLRETURN rc = invoke(h, c);
        if (!SQL_SUCCEEDED(rc)) {
            // A refused call is a result like any other and belongs in the golden file; it does
            // not fail the test by itself. The state is read before the statement is freed, as its
            // diagnostics go with it.
            out.push_back("  ! " + zdx_e2e::State(SQL_HANDLE_STMT, h));
        } else {
            std::vector<std::string> cols = Columns(h);
            // The first call of a function finds an empty entry here, so its columns are written.
            // A later call with the same columns adds just its rows, and a failed call leaves the
            // entry as it was.
            if (cols != columns_[c.fn]) out.insert(out.end(), cols.begin(), cols.end());
            columns_[c.fn] = cols;
            for (std::string& r : Rows(h, keep)) out.push_back(std::move(r));
        }
        s_->free_stmt(h);
        return out;
    }

    // Held by pointer because the test replaces the session midway with an ODBC 2 one.
    std::unique_ptr<Session> s_;
    // Keyed by the function's name, and kept when the session is replaced: the ODBC 2 section
    // writes a function's columns only where they differ from those of its last ODBC 3 result.
    std::map<std::string, std::vector<std::string>> columns_;
};

// A file for each pair of database and build; PostgreSQL with the Unicode build reads
// catalog_pg_unicode.txt.
std::string GoldenPath(const Target& t)
{
    // From the source tree itself, as the other golden files are read.
    return std::string(ZDX_SOURCE_DIR "/tests/e2e/golden/catalog_") + (t.db == Db::Pg ? "pg" : "h2") + "_" +
           (t.wide ? "unicode" : "ansi") + ".txt";
}

void CompareWithGolden(const Target& t, const std::vector<std::string>& lines)
{
    const std::string path = GoldenPath(t);
    const char* update = getenv("ZDX_UPDATE_GOLDEN");
    // Only the exact value 1 rewrites the file; with any other value, or none, the lines are
    // compared.
    if (update && strcmp(update, "1") == 0) {
        std::ofstream o(path);
        for (const std::string& l : lines) o << l << '\n';
        ASSERT_TRUE(o.good()) << "cannot write " << path;
        // The skip returns from this function only, not from the test, so the call to it has to
        // stay the test's last step.
        GTEST_SKIP() << "rewrote " << path << ": review the difference";
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << "no " << path << " (ZDX_UPDATE_GOLDEN=1 writes it)";
    std::vector<std::string> want;
    for (std::string l; std::getline(in, l);) want.push_back(l);
    // The call a line belongs to, for the message.
    std::string call;
    int shown = 0;
    // Lines are compared by position, not aligned: one line added near the top makes nearly all
    // after it differ. Hence the stop after 20 differences, of which the first tells the most. The
    // longer side sets the length, and the shorter one reads as "(none)" past its end.
    for (size_t i = 0; i < std::max(want.size(), lines.size()) && shown < 20; ++i) {
        const std::string got = i < lines.size() ? lines[i] : "(none)";
        const std::string exp = i < want.size() ? want[i] : "(none)";
        // Columns, rows and states are written with two leading spaces, calls and section titles
        // with none, so the first character tells where a new call begins.
        if (!exp.empty() && exp[0] != ' ') call = exp;
        if (got == exp) continue;
        ADD_FAILURE() << path << " line " << i + 1 << " (" << call << ")\n  want: " << exp << "\n  got:  " << got;
        ++shown;
    }
}

TEST_P(CatalogGolden, EveryFunctionOnTheFixedSchema)
{
    const std::string sch = pg() ? "public" : "PUBLIC";
    // These strings own the text that the calls below point to, so they must stay unchanged and in
    // scope to the end of the test.
    const std::string parent = id("gold_parent"), child = id("gold_child"), view = id("gold_view");
    // The backslash makes the underscore stand for itself, so the escaped name matches gold_parent
    // alone, where a bare _ matches any one character.
    const std::string tables = id("gold%"), escaped = pg() ? "gold\\_parent" : "GOLD\\_PARENT";
    // In gold_x% the _ takes the first x of goldxxtra, the name as PostgreSQL keeps it, and the x
    // after it the second. gold_parent does not match, having a p in that place.
    const std::string byPattern = id("gold_x%"), quoted = "'" + parent + "'";
    const std::string add = id("gold_add"), routines = id("gold%"), column = id("p%"), b = id("b");
    const char* S = sch.c_str();
    const SQLUSMALLINT best[] = {SQL_BEST_ROWID, SQL_SCOPE_SESSION, SQL_NULLABLE};
    std::vector<std::string> lines;
    // Runs the calls in their order under a title line. The title has no leading space, so the
    // comparison takes it for the start of a new call.
    auto section = [&](const std::string& name, const std::vector<Call>& calls) {
        lines.push_back("== " + name);
        for (const Call& c : calls) {
            const auto out = Run(c);
            lines.insert(lines.end(), out.begin(), out.end());
        }
    };

    lines.push_back("== SQLTables");
    // Most calls here look for tables. The two with "%" in one argument and empty names in the
    // others are ODBC's way to ask for the list of schemas and of table types. The one that ends
    // in true passes its name in lower case for H2 too: as an identifier it is not a pattern, and
    // its case should not matter.
    for (const Call& c : std::vector<Call>{
             {"SQLTables", {nullptr, S, tables.c_str(), nullptr}},
             {"SQLTables", {nullptr, S, escaped.c_str(), "TABLE"}},
             {"SQLTables", {nullptr, S, byPattern.c_str(), "'TABLE', 'VIEW'"}},
             {"SQLTables", {nullptr, S, tables.c_str(), "view"}},
             {"SQLTables", {"", SQL_ALL_SCHEMAS, "", nullptr}},
             {"SQLTables", {"", "", "", SQL_ALL_TABLE_TYPES}},
             {"SQLTables", {nullptr, S, "gold_parent", nullptr}, {}, true},
             {"SQLTables", {nullptr, S, "", nullptr}},
         }) {
        const auto out = Run(c);
        lines.insert(lines.end(), out.begin(), out.end());
    }
    // The list of catalogs holds every database of the cluster: the test's own alone.
    const std::string own = pg() ? kPgDatabase : "GOLDEN";
    // The first column of the result is the catalog's name, which the filter compares with the
    // test's own.
    const auto catalogs = Run({"SQLTables", {SQL_ALL_CATALOGS, "", "", nullptr}},
                              [&](const std::vector<std::string>& r) { return r[0] == own; });
    lines.insert(lines.end(), catalogs.begin(), catalogs.end());

    // The strings that id() makes inside the list are temporaries; they live until this whole
    // statement ends, so their pointers hold while section runs the calls. Storing the list in a
    // variable first would leave them dangling.
    section("SQLColumns", {
        {"SQLColumns", {nullptr, S, parent.c_str(), nullptr}},
        {"SQLColumns", {nullptr, S, id("gold\\_child").c_str(), column.c_str()}},
        {"SQLColumns", {nullptr, nullptr, view.c_str(), nullptr}},
        {"SQLColumns", {nullptr, S, "gold_child", "qty"}, {}, true},
        {"SQLColumns", {nullptr, S, "gold_child", nullptr}, {}, true},
        {"SQLColumns", {nullptr, "", child.c_str(), nullptr}},
    });
    // The same table is asked for all its indexes and then for the unique ones, which for
    // gold_parent leaves out gold_parent_born.
    section("SQLStatistics", {
        {"SQLStatistics", {nullptr, S, parent.c_str()}, {SQL_INDEX_ALL, SQL_QUICK}},
        {"SQLStatistics", {nullptr, S, parent.c_str()}, {SQL_INDEX_UNIQUE, SQL_ENSURE}},
        {"SQLStatistics", {"", "", child.c_str()}, {SQL_INDEX_ALL, SQL_QUICK}},
        {"SQLStatistics", {nullptr, nullptr, nullptr}, {SQL_INDEX_ALL, SQL_QUICK}},
    });
    section("SQLPrimaryKeys", {
        {"SQLPrimaryKeys", {nullptr, S, parent.c_str()}},
        {"SQLPrimaryKeys", {"", "", parent.c_str()}},
        {"SQLPrimaryKeys", {nullptr, nullptr, child.c_str()}},
        {"SQLPrimaryKeys", {"", "", quoted.c_str()}},
        {"SQLPrimaryKeys", {nullptr, S, nullptr}},
        {"SQLPrimaryKeys", {nullptr, S, "gold_parent"}, {}, true},
        {"SQLPrimaryKeys", {"", "", "gold_parent"}, {}, true},
    });
    // The first three names are the table with the primary key, the last three the one with the
    // foreign key. The calls give either side alone, then both. The last one swaps them, asking
    // for keys of gold_parent that refer to gold_child, and the schema has none.
    section("SQLForeignKeys", {
        {"SQLForeignKeys", {nullptr, S, parent.c_str(), nullptr, nullptr, nullptr}},
        {"SQLForeignKeys", {nullptr, nullptr, nullptr, nullptr, S, child.c_str()}},
        {"SQLForeignKeys", {nullptr, S, parent.c_str(), nullptr, S, child.c_str()}},
        {"SQLForeignKeys", {"", "", parent.c_str(), "", "", child.c_str()}},
        {"SQLForeignKeys", {nullptr, S, child.c_str(), nullptr, S, parent.c_str()}},
    });
    // gold_child is asked with SQL_NO_NULLS and the narrowest scope, gold_parent with SQL_NULLABLE
    // and the session's, so both arguments vary between the calls.
    section("SQLSpecialColumns", {
        {"SQLSpecialColumns", {nullptr, S, parent.c_str()}, {best[0], best[1], best[2]}},
        {"SQLSpecialColumns", {"", "", child.c_str()}, {SQL_BEST_ROWID, SQL_SCOPE_CURROW, SQL_NO_NULLS}},
        {"SQLSpecialColumns", {nullptr, S, parent.c_str()}, {SQL_ROWVER, SQL_SCOPE_SESSION, SQL_NULLABLE}},
        {"SQLSpecialColumns", {nullptr, S, nullptr}, {best[0], best[1], best[2]}},
    });
    section("SQLTablePrivileges", {
        {"SQLTablePrivileges", {nullptr, S, id("gold_p%").c_str()}},
        {"SQLTablePrivileges", {"", S, child.c_str()}},
    });
    section("SQLColumnPrivileges", {
        {"SQLColumnPrivileges", {nullptr, S, child.c_str(), nullptr}},
        {"SQLColumnPrivileges", {"", "", parent.c_str(), id("n%").c_str()}},
        {"SQLColumnPrivileges", {nullptr, S, nullptr, nullptr}},
    });
    section("SQLProcedures", {
        {"SQLProcedures", {nullptr, S, routines.c_str()}},
        {"SQLProcedures", {nullptr, nullptr, add.c_str()}},
        {"SQLProcedures", {nullptr, S, "gold_add"}, {}, true},
    });
    section("SQLProcedureColumns", {
        {"SQLProcedureColumns", {nullptr, S, routines.c_str(), nullptr}},
        {"SQLProcedureColumns", {nullptr, S, add.c_str(), b.c_str()}},
        {"SQLProcedureColumns", {"", nullptr, add.c_str(), nullptr}},
    });
    std::vector<Call> types;
    const SQLSMALLINT typesAsked[] = {SQL_ALL_TYPES, SQL_VARCHAR, SQL_WVARCHAR, SQL_INTEGER, SQL_TYPE_TIMESTAMP,
                                      SQL_DECIMAL, SQL_BIT, 999};
    // The cast has to be written out: a braced list does not allow a signed variable to turn into
    // an unsigned number by itself.
    for (SQLSMALLINT t : typesAsked)
        types.push_back({"SQLGetTypeInfo", {}, {static_cast<SQLUSMALLINT>(t)}});
    section("SQLGetTypeInfo", types);

    // An ODBC 2 application: its date and time numbers.
    s_.reset();
    s_ = std::make_unique<Session>(GetParam(), url(), "golden", SQL_OV_ODBC2);
    ASSERT_TRUE(s_->ok()) << s_->why();
    // H2's in-memory database went with the first session, which is closed before this one opens,
    // so its schema is made again. PostgreSQL's is still there in its database.
    if (!pg()) {
        for (const std::string& sql : Schema(false)) ASSERT_EQ(s_->run(sql), "");
    }
    section("ODBC 2", {
        {"SQLColumns", {nullptr, S, parent.c_str(), nullptr}},
        {"SQLProcedureColumns", {nullptr, S, add.c_str(), nullptr}},
        {"SQLGetTypeInfo", {}, {SQL_DATE}},
        {"SQLGetTypeInfo", {}, {SQL_TIMESTAMP}},
    });
    // Compared only after all the calls have run, so one run shows differences from several
    // functions, up to the limit.
    CompareWithGolden(GetParam(), lines);
}

// One test for each target, named after it, so a database and build can be run alone with a
// filter.
INSTANTIATE_TEST_SUITE_P(Targets, CatalogGolden, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

}  // namespace

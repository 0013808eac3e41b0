// Results read within the Java heap whatever the widths of their rows, on
// PostgreSQL through unixODBC, both builds: narrow rows and then wide ones
// (text, bytea, varchar(n)), in autocommit mode and inside a transaction,
// each value read in pieces or whole; many results left open side by side in
// one transaction; texts run again after what a name means changed; a row
// the heap cannot hold, which fails its statement alone and leaves the
// connection working. In the VM's default heap and in a process of its own
// whose VM has a heap of 64 MB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/child.h"
#include "harness/pg_info.h"

namespace {

using zdx_e2e::Db;
using zdx_e2e::Session;
using zdx_e2e::Target;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

constexpr size_t kMiB = size_t{1} << 20;

// The column types of a growing value, and whether the value is bytes.
struct Kind {
    const char* name;
    const char* type;
    bool bytes;
};
constexpr Kind kText{"text", "TEXT", false};
constexpr Kind kBytes{"bytea", "BYTEA", true};
constexpr Kind kVarchar{"varchar(n)", "VARCHAR(10000000)", false};

// Row g's value: its number in eight digits, then "zz" for a narrow row, or
// a byte of its own (a letter) up to n bytes for a wide one.
std::string valueSql(const Kind& k, const std::string& n)
{
    const std::string head = "lpad(g::text, 8, '0')";
    if (k.bytes) return "convert_to(" + head + ", 'UTF8') || decode(repeat(to_hex(97 + g % 26), " + n + " - 8), 'hex')";
    return head + " || repeat(chr(97 + g % 26), " + n + " - 8)";
}

// Table t (id, v): rows 1 to `narrow` of ten bytes, then `wide` rows of n
// bytes each, and `after` narrow rows after them. "" or the failure.
std::string fill(Session& s, const std::string& base, const Kind& k, int narrow, int wide, size_t n, int after = 0)
{
    std::string out = s.create(base, std::string("id INTEGER PRIMARY KEY, v ") + k.type);
    const std::string t = s.table(base);
    const std::string small = k.bytes ? "convert_to(lpad(g::text, 8, '0') || 'zz', 'UTF8')" : "lpad(g::text, 8, '0') || 'zz'";
    out += s.run("INSERT INTO " + t + " SELECT g, " + small + " FROM generate_series(1, " + std::to_string(narrow) + ") g");
    if (wide > 0) {
        out += s.run("INSERT INTO " + t + " SELECT g, " + valueSql(k, std::to_string(n)) + " FROM generate_series(" +
                     std::to_string(narrow + 1) + ", " + std::to_string(narrow + wide) + ") g");
    }
    if (after > 0) {
        out += s.run("INSERT INTO " + t + " SELECT g, " + small + " FROM generate_series(" +
                     std::to_string(narrow + wide + 1) + ", " + std::to_string(narrow + wide + after) + ") g");
    }
    return out;
}

enum class Read { Pieces, Whole };

// Whether the value of column 2 of the current row is row g's (n bytes for
// a wide row, ten for a narrow one): read in pieces of 64 KiB, or with one
// buffer that holds it. "" or what is wrong.
std::string valueOf(SQLHSTMT st, const Kind& k, int g, bool wide, size_t n, Read read, std::vector<char>& buf)
{
    const SQLSMALLINT cType = k.bytes ? SQL_C_BINARY : SQL_C_CHAR;
    const size_t want = wide ? n : 10;
    const size_t piece = read == Read::Pieces ? 64 << 10 : std::max(n, want) + 1;
    if (buf.size() < piece) buf.resize(piece);
    char head[9];
    snprintf(head, sizeof head, "%08d", g);
    size_t at = 0;
    for (;;) {
        SQLLEN len = 0;
        const SQLRETURN rc = SQLGetData(st, 2, cType, buf.data(), static_cast<SQLLEN>(piece), &len);
        if (rc == SQL_NO_DATA && at > 0) break;
        if (!SQL_SUCCEEDED(rc)) return "row " + std::to_string(g) + ": " + zdx_e2e::Diag(SQL_HANDLE_STMT, st);
        const size_t room = k.bytes ? piece : piece - 1;
        const size_t got = rc == SQL_SUCCESS_WITH_INFO ? room : static_cast<size_t>(len);
        if (at == 0 && (got < 8 || memcmp(buf.data(), head, 8) != 0)) return "row " + std::to_string(g) + ": not its value";
        const char fill = wide ? static_cast<char>('a' + g % 26) : 'z';
        if (got > 8 && buf[got - 1] != fill) return "row " + std::to_string(g) + ": a wrong byte";
        at += got;
        if (rc == SQL_SUCCESS) break;
    }
    if (at != want) return "row " + std::to_string(g) + ": " + std::to_string(at) + " bytes";
    return "";
}

// Reads table t's rows in order of their ids to the end and checks each:
// "" when every one of `rows` came right, else what went wrong.
std::string readsWhole(Session& s, const std::string& t, const Kind& k, int narrow, int rows, size_t n, Read read,
                       const std::string& sql = "")
{
    SQLHSTMT st = s.stmt();
    SQLRETURN rc = SQLExecDirect(st, sqltext(sql.empty() ? "SELECT id, v FROM " + t + " ORDER BY id" : sql), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
        const std::string d = "execute: " + zdx_e2e::Diag(SQL_HANDLE_STMT, st);
        s.free_stmt(st);
        return d;
    }
    std::vector<char> buf;
    int g = 0;
    std::string wrong;
    while (wrong.empty() && SQL_SUCCEEDED(rc = SQLFetch(st))) {
        ++g;
        SQLINTEGER id = 0;
        SQLLEN len = 0;
        SQLGetData(st, 1, SQL_C_SLONG, &id, 0, &len);
        if (id != g) wrong = "row " + std::to_string(g) + " has id " + std::to_string(id);
        if (wrong.empty()) wrong = valueOf(st, k, g, g > narrow && g <= rows, n, read, buf);
    }
    if (wrong.empty() && rc != SQL_NO_DATA) wrong = "fetch of row " + std::to_string(g + 1) + ": " + zdx_e2e::Diag(SQL_HANDLE_STMT, st);
    if (wrong.empty() && g != rows) wrong = std::to_string(g) + " rows";
    s.free_stmt(st);
    return wrong;
}

// ---- in a heap of 64 MB, in a process of its own ----------------------------------------------------------

// Prints "<build> <case>: ok" or "<build> <case>: <what went wrong>" for
// each case below, on both builds.
void smallHeap()
{
    zdx_e2e::ProcessSetup();
    setenv("ZDX_JVM_OPTS", (std::string(getenv("ZDX_JVM_OPTS")) + " -Xmx64m").c_str(), 1);
    for (const bool wideBuild : {false, true}) {
        const char* build = wideBuild ? "wide" : "narrow";
        Session s(Target{wideBuild, Db::Pg});
        if (!s.ok()) {
            printf("%s connect: %s\n", build, s.why().c_str());
            continue;
        }
        Session txn(Target{wideBuild, Db::Pg}, ";NOAC=1");
        const auto report = [&](const std::string& name, const std::string& wrong) {
            printf("%s %s: %s\n", build, name.c_str(), wrong.empty() ? "ok" : wrong.c_str());
            fflush(stdout);
        };
        const std::string t = s.table("zg_small");
        // 2,000 rows of ten bytes, then 8 of 8 MiB: a round trip's rows
        // counted by the narrow ones once brought all of them at once.
        for (const Kind& k : {kText, kBytes, kVarchar}) {
            report(std::string("fill ") + k.name, fill(s, "zg_small", k, 2000, 8, 8 * kMiB));
            for (Session* on : {&s, &txn}) {
                for (const Read read : {Read::Pieces, Read::Whole}) {
                    const std::string name = std::string(k.name) + (on == &s ? ", autocommit" : ", transaction") +
                                             (read == Read::Pieces ? ", pieces" : ", whole");
                    report(name, readsWhole(*on, t, k, 2000, 2008, 8 * kMiB, read));
                    if (on == &txn) SQLEndTran(SQL_HANDLE_DBC, txn.dbc(), SQL_COMMIT);
                }
            }
        }
        // Two results of the text rows side by side in a transaction, the
        // first read into its wide rows before the second runs.
        {
            std::string wrong = fill(s, "zg_small", kText, 2000, 8, 8 * kMiB);
            SQLHSTMT a = txn.stmt(), b = txn.stmt();
            const std::string sql = "SELECT id, v FROM " + t + " ORDER BY id";
            std::vector<char> buf;
            const auto readOn = [&](SQLHSTMT st, int from, int to) {
                for (int g = from; g <= to && wrong.empty(); ++g) {
                    if (!SQL_SUCCEEDED(SQLFetch(st))) {
                        wrong = "fetch of row " + std::to_string(g) + ": " + zdx_e2e::Diag(SQL_HANDLE_STMT, st);
                        break;
                    }
                    wrong = valueOf(st, kText, g, g > 2000, 8 * kMiB, Read::Pieces, buf);
                }
                if (wrong.empty() && to == 2008 && SQLFetch(st) != SQL_NO_DATA) wrong = "rows past the end";
            };
            if (!SQL_SUCCEEDED(SQLExecDirect(a, sqltext(sql), SQL_NTS))) wrong += zdx_e2e::Diag(SQL_HANDLE_STMT, a);
            readOn(a, 1, 2003);
            if (wrong.empty() && !SQL_SUCCEEDED(SQLExecDirect(b, sqltext(sql), SQL_NTS))) wrong = zdx_e2e::Diag(SQL_HANDLE_STMT, b);
            readOn(b, 1, 2008);
            readOn(a, 2004, 2008);
            txn.free_stmt(a);
            txn.free_stmt(b);
            SQLEndTran(SQL_HANDLE_DBC, txn.dbc(), SQL_COMMIT);
            report("two results side by side", wrong);
        }
        // A row the heap cannot hold (48 MiB of bytes, twice that as the
        // JDBC driver receives it) after two narrow rows, and many narrow
        // ones after it: its statement fails, saying so, and nothing else.
        // The fetch after the failure gives no row of the result's middle;
        // what the transaction did before stays; the connection works on.
        report("fill beyond", fill(s, "zg_small", kBytes, 2, 1, 48 * kMiB, 20000));
        const std::string mark = s.table("zg_mark");
        report("fill mark", s.create("zg_mark", "n INTEGER"));
        for (int round = 1; round <= 3; ++round) {
            for (const char* mode : {"autocommit", "transaction", "text transaction"}) {
                const std::string name = std::string("beyond ") + mode + " " + std::to_string(round);
                Session& on = std::string(mode) == "transaction" ? txn : s;
                std::string wrong = s.run("DELETE FROM " + mark);
                if (std::string(mode) == "text transaction") wrong += on.run("BEGIN");
                wrong += on.run("INSERT INTO " + mark + " VALUES (1)");
                SQLHSTMT st = on.stmt();
                SQLRETURN rc = SQLExecDirect(st, sqltext("SELECT id, v FROM " + t + " ORDER BY id"), SQL_NTS);
                int rows = 0;
                while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(st))) ++rows;
                const std::string state = zdx_e2e::State(SQL_HANDLE_STMT, st);
                if (rc != SQL_ERROR || state != "HY001")
                    wrong += "read " + std::to_string(rows) + " rows, then " + std::to_string(rc) + " " + state + "; ";
                if (std::string(mode) != "autocommit") {
                    rc = SQLFetch(st);
                    if (rc != SQL_ERROR) wrong += "a fetch after the failure answered " + std::to_string(rc) + "; ";
                }
                on.free_stmt(st);
                if (on.scalar("SELECT 6 * 7") != "42") wrong += "the connection does not work on; ";
                if (std::string(mode) == "transaction") {
                    if (SQLEndTran(SQL_HANDLE_DBC, on.dbc(), SQL_COMMIT) != SQL_SUCCESS) wrong += "no commit; ";
                } else if (std::string(mode) == "text transaction") {
                    wrong += on.run("COMMIT");
                }
                if (s.scalar("SELECT count(*) FROM " + mark) != "1") wrong += "the row written before is not kept; ";
                report(name, wrong);
            }
        }
        // A text run once remembers its form's row, by its columns' types:
        // run again where its names mean another table, of 8 MiB rows.
        const Kind& k = kText;
        const std::string narrowTable = "id INTEGER PRIMARY KEY, v VARCHAR(10)";
        const std::string schemaA = s.table("zg_a"), schemaB = s.table("zg_b");
        for (const std::string& sc : {schemaA, schemaB}) s.run("DROP SCHEMA IF EXISTS " + sc + " CASCADE");
        std::string wrong = s.run("CREATE SCHEMA " + schemaA) + s.run("CREATE SCHEMA " + schemaB);
        wrong += s.run("CREATE TABLE " + schemaA + ".zg_named (" + narrowTable + ")");
        wrong += s.run("INSERT INTO " + schemaA + ".zg_named SELECT g, lpad(g::text, 8, '0') || 'zz' FROM generate_series(1, 2000) g");
        wrong += s.run("CREATE TABLE " + schemaB + ".zg_named AS SELECT g AS id, " + valueSql(k, std::to_string(8 * kMiB)) +
                       " AS v FROM generate_series(1, 8) g");
        const std::string named = "SELECT id, v FROM zg_named ORDER BY id";
        wrong += s.run("SET search_path TO " + schemaA + ", public");
        wrong += readsWhole(s, t, kVarchar, 2000, 2000, 0, Read::Whole, named);
        wrong += readsWhole(s, t, kVarchar, 2000, 2000, 0, Read::Whole, named);
        wrong += s.run("SET search_path TO " + schemaB + ", public");
        if (wrong.empty()) wrong = readsWhole(s, t, k, 0, 8, 8 * kMiB, Read::Pieces, named);
        s.run("RESET search_path");
        report("form after SET search_path", wrong);
        // (The form's first runs read the narrow table; then it is made anew.)
        const auto remake = [&](Session& on) {
            std::string out = on.run("DROP TABLE IF EXISTS " + t);
            out += on.run("CREATE TABLE " + t + " (id INTEGER, v TEXT)");
            out += on.run("INSERT INTO " + t + " SELECT g, " + valueSql(k, std::to_string(8 * kMiB)) +
                          " FROM generate_series(1, 8) g");
            return out;
        };
        for (Session* on : {&s, &txn}) {
            const std::string where = on == &s ? ", autocommit" : ", transaction";
            wrong = fill(*on, "zg_small", kVarchar, 2000, 0, 0);
            wrong += readsWhole(*on, t, kVarchar, 2000, 2000, 0, Read::Whole);
            wrong += readsWhole(*on, t, kVarchar, 2000, 2000, 0, Read::Whole);
            wrong += remake(*on);
            if (wrong.empty()) wrong = readsWhole(*on, t, k, 0, 8, 8 * kMiB, Read::Pieces);
            report("form after the table was made anew" + where, wrong);
            if (on == &txn) SQLEndTran(SQL_HANDLE_DBC, txn.dbc(), SQL_COMMIT);
            // A temporary table of the same name, before it in the path.
            const std::string plain = s.table("zg_shadow");
            wrong = s.run("DROP TABLE IF EXISTS " + plain);
            wrong += s.run("CREATE TABLE " + plain + " (" + narrowTable + ")");
            wrong += s.run("INSERT INTO " + plain + " SELECT g, lpad(g::text, 8, '0') || 'zz' FROM generate_series(1, 2000) g");
            const std::string sql = "SELECT id, v FROM " + plain + " ORDER BY id";
            wrong += readsWhole(*on, plain, kVarchar, 2000, 2000, 0, Read::Whole, sql);
            wrong += readsWhole(*on, plain, kVarchar, 2000, 2000, 0, Read::Whole, sql);
            wrong += on->run("CREATE TEMPORARY TABLE " + plain + " AS SELECT g AS id, " +
                             valueSql(k, std::to_string(8 * kMiB)) + " AS v FROM generate_series(1, 8) g");
            if (wrong.empty()) wrong = readsWhole(*on, plain, k, 0, 8, 8 * kMiB, Read::Pieces, sql);
            on->run("DROP TABLE " + plain);
            report("form after a temporary table of its name" + where, wrong);
            if (on == &txn) SQLEndTran(SQL_HANDLE_DBC, txn.dbc(), SQL_COMMIT);
            // A prepared statement described before it ran, its table made
            // anew between two of its executes.
            wrong = fill(*on, "zg_small", kVarchar, 2000, 0, 0);
            SQLHSTMT st = on->stmt();
            SQLSMALLINT cols = 0;
            if (!SQL_SUCCEEDED(SQLPrepare(st, sqltext("SELECT id, v FROM " + t + " ORDER BY id"), SQL_NTS)) ||
                !SQL_SUCCEEDED(SQLNumResultCols(st, &cols)))
                wrong += "prepare: " + zdx_e2e::Diag(SQL_HANDLE_STMT, st);
            for (int run = 1; run <= 2 && wrong.empty(); ++run) {
                if (run == 2) wrong += remake(*on);
                SQLRETURN rc = SQLExecute(st);
                int rows = 0;
                std::vector<char> buf;
                while (wrong.empty() && SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(st))) {
                    ++rows;
                    wrong = valueOf(st, run == 1 ? kVarchar : k, rows, run == 2, 8 * kMiB, Read::Pieces, buf);
                }
                if (wrong.empty() && (rc != SQL_NO_DATA || rows != (run == 1 ? 2000 : 8)))
                    wrong = "run " + std::to_string(run) + ": " + std::to_string(rows) + " rows, " +
                            zdx_e2e::Diag(SQL_HANDLE_STMT, st);
                SQLFreeStmt(st, SQL_CLOSE);
            }
            on->free_stmt(st);
            report("form of a prepared statement whose table changed" + where, wrong);
            if (on == &txn) SQLEndTran(SQL_HANDLE_DBC, txn.dbc(), SQL_COMMIT);
        }
        for (const std::string& sc : {schemaA, schemaB}) s.run("DROP SCHEMA " + sc + " CASCADE");
        s.run("DROP TABLE IF EXISTS " + t);
        s.run("DROP TABLE IF EXISTS " + mark);
    }
}

constexpr zdx_test::FreshScenario kScenarios[] = {{"small_heap", smallHeap}};
[[maybe_unused]] const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

TEST(GrowingRows, ReadWholeInASmallHeap)
{
    if (!zdx_test::pg_cluster().available) {
        if (getenv("ZDX_REQUIRE_PG")) FAIL() << zdx_test::pg_cluster().reason;
        GTEST_SKIP() << zdx_test::pg_cluster().reason;
    }
    const zdx_test::ChildResult r = zdx_test::run_fresh("small_heap");
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    int cases = 0;
    size_t at = 0;
    while (at < r.out.size()) {
        const size_t end = r.out.find('\n', at);
        const std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? r.out.size() : end + 1;
        if (line.empty()) continue;
        ++cases;
        EXPECT_TRUE(line.size() > 4 && line.compare(line.size() - 4, 4, ": ok") == 0) << line;
    }
    // Both builds, every case: the reads of growing rows, side by side, the
    // failures and the forms.
    EXPECT_EQ(cases, 2 * (3 + 3 * 4 + 1 + 2 + 9 + 1 + 6)) << r.out;
}

// ---- in the default heap ---------------------------------------------------------------------------------

class GrowingRows : public zdx_e2e::TargetTest {};

// 2,000 rows of ten bytes, then rows of 8 MiB more than the heap holds
// together (text: 560 MiB; bytes: 320 MiB, twice that as the JDBC driver
// receives them), read in pieces in autocommit mode (read whole at the
// execute, the values into the result's file) and inside a transaction.
TEST_P(GrowingRows, RowsThatGrowReadWhole)
{
    const std::string t = s().table("zg_grow");
    const struct {
        const Kind& kind;
        int wide;
    } cases[] = {{kText, 70}, {kBytes, 40}};
    Session txn(GetParam(), ";NOAC=1");
    ASSERT_TRUE(txn.ok()) << txn.why();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.name);
        ASSERT_EQ(fill(s(), "zg_grow", c.kind, 2000, c.wide, 8 * kMiB), "");
        EXPECT_EQ(readsWhole(s(), t, c.kind, 2000, 2000 + c.wide, 8 * kMiB, Read::Pieces), "") << "autocommit";
        EXPECT_EQ(readsWhole(txn, t, c.kind, 2000, 2000 + c.wide, 8 * kMiB, Read::Pieces), "") << "transaction";
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, txn.dbc(), SQL_COMMIT), SQL_SUCCESS);
    }
    s().run("DROP TABLE " + t);
}

// 200 statements, each with a result of three rows of 2 MiB read one row
// into, left open side by side in one transaction, then each read to its
// end: every row comes, and the transaction commits. Each once kept its last
// round trip in the Java heap, and the 158th failed.
TEST_P(GrowingRows, ManyResultsLeftOpenInOneTransaction)
{
    const std::string t = s().table("zg_open");
    ASSERT_EQ(fill(s(), "zg_open", kText, 0, 3, 2 * kMiB), "");
    Session txn(GetParam(), ";NOAC=1");
    ASSERT_TRUE(txn.ok()) << txn.why();
    std::vector<SQLHSTMT> open;
    std::vector<char> buf;
    for (int i = 0; i < 200; ++i) {
        SQLHSTMT st = txn.stmt();
        ZDX_STMT_OK(SQLExecDirect(st, sqltext("SELECT id, v FROM " + t + " ORDER BY id"), SQL_NTS), st);
        ZDX_STMT_OK(SQLFetch(st), st);
        ASSERT_EQ(valueOf(st, kText, 1, true, 2 * kMiB, Read::Pieces, buf), "") << "statement " << i;
        open.push_back(st);
    }
    for (size_t i = 0; i < open.size(); ++i) {
        SQLHSTMT st = open[i];
        for (int g = 2; g <= 3; ++g) {
            ZDX_STMT_OK(SQLFetch(st), st);
            ASSERT_EQ(valueOf(st, kText, g, true, 2 * kMiB, Read::Pieces, buf), "") << "statement " << i;
        }
        EXPECT_EQ(SQLFetch(st), SQL_NO_DATA) << "statement " << i;
        txn.free_stmt(st);
    }
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, txn.dbc(), SQL_COMMIT), SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_DBC, txn.dbc());
    s().run("DROP TABLE " + t);
}

INSTANTIATE_TEST_SUITE_P(Targets, GrowingRows, ::testing::ValuesIn(zdx_e2e::PgTargets()), zdx_e2e::TargetName);

}  // namespace

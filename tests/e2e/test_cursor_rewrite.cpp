// Statements the cursor library rewrites, through unixODBC with both builds
// on H2 and the PostgreSQL cluster. Every statement of the table is read
// through every cursor type (static, keyset-driven, dynamic; read-only and
// with values concurrency; rowsets of 1 and 7): each gives the rows the
// forward-only cursor gives, or is lowered with 01S02 and still gives them.
// A cursor that may change rows changes, through SQLSetPos, exactly the
// row the application names and exactly the plain columns of its table,
// as a second connection reads them. Besides: the edges of rowsets larger
// than the result, and a bound double holding no number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cursor_fixture.h"

namespace {

// What a cursor over a statement becomes at prepare.
enum class Lowered {
    Never,      // every cursor as asked
    ReadOnly,   // changes through it: none (values concurrency becomes read-only)
    Static,     // anything but a static read-only cursor becomes one
};

struct Param {
    SQLSMALLINT sqlType;
    const char* value;
};

struct Case {
    const char* sql;                 // "$T" stands for the table
    std::vector<Param> params;
    const char* columns;             // per result column, the table column it is ("" computed), comma-separated
    Lowered lowered;
};

// The table: id (key), name, v, d, x; eight rows.
const Case kCases[] = {
    {"SELECT * FROM $T", {}, "id,name,v,d,x", Lowered::Never},
    {"SELECT * FROM $T WHERE id > ? ORDER BY v", {{SQL_INTEGER, "2"}}, "id,name,v,d,x", Lowered::Never},
    {"SELECT $T.* FROM $T ORDER BY name DESC", {}, "id,name,v,d,x", Lowered::Never},
    {"SELECT id, {fn UCASE(name)} AS un FROM $T ORDER BY id", {}, "id,", Lowered::Never},
    {"SELECT id, name FROM $T WHERE d > {d '2020-01-15'} ORDER BY id", {}, "id,name", Lowered::Never},
    {"SELECT id, name FROM $T WHERE name LIKE 'a!_%' {escape '!'} ORDER BY id", {}, "id,name", Lowered::Never},
    {"SELECT id, v AS vv FROM $T ORDER BY vv", {}, "id,v", Lowered::Never},
    // An alias named like the key column: the key the cursor writes beside
    // the select list is never taken for it.
    {"SELECT name AS id, id AS k FROM $T ORDER BY v", {}, "name,id", Lowered::Never},
    {"SELECT id, name AS id2 FROM $T ORDER BY 2 DESC", {}, "id,name", Lowered::Never},
    {"SELECT id, ? || name AS tag, name FROM $T WHERE v > ? ORDER BY id", {{SQL_VARCHAR, "tag"}, {SQL_INTEGER, "25"}},
     "id,,name", Lowered::Never},
    {"SELECT 1 AS one, id, name FROM $T ORDER BY id", {}, ",id,name", Lowered::Never},
    {"SELECT id, id AS id2, x FROM $T ORDER BY id", {}, "id,id,x", Lowered::Never},
    {"SELECT id, {fn CONVERT(v, SQL_VARCHAR)} AS vs FROM $T WHERE {fn CONVERT(x, SQL_INTEGER)} >= 6 ORDER BY id",
     {}, "id,", Lowered::Never},
    // A column the database names after the key column (PostgreSQL names a
    // cast after what it casts): the cursor's own ordering, and the column
    // an ordinal stands for, name the column with its table.
    {"SELECT id, {fn CONVERT(id, SQL_VARCHAR)} FROM $T", {}, "id,", Lowered::Never},
    {"SELECT id, {fn CONVERT(id, SQL_VARCHAR)} FROM $T ORDER BY 1 DESC", {}, "id,", Lowered::Never},
    // No plain column to write: the cursor is read-only.
    {"SELECT {fn UCASE(name)} AS un, v + 1 AS w FROM $T", {}, ",", Lowered::ReadOnly},
    // Ordered by an expression the rewritten statements cannot name.
    {"SELECT id, v + 1 AS w FROM $T ORDER BY w", {}, "id,", Lowered::Static},
    // An ORDER BY name that is an alias and a column: databases differ on
    // which one it names.
    {"SELECT id AS name, name AS id FROM $T ORDER BY id", {}, "id,name", Lowered::Static},
    // Markers in comments are no markers; comments are not read back.
    {"SELECT id, name FROM $T /* ? */ WHERE id > ? -- ?\nORDER BY id", {{SQL_INTEGER, "2"}}, "id,name",
     Lowered::Static},
};

struct Kind {
    const char* name;
    SQLULEN type;
    SQLULEN concurrency;
};

const Kind kKinds[] = {
    {"static", SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY},
    {"static values", SQL_CURSOR_STATIC, SQL_CONCUR_VALUES},
    {"keyset", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY},
    {"keyset values", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES},
    {"dynamic", SQL_CURSOR_DYNAMIC, SQL_CONCUR_READ_ONLY},
    {"dynamic values", SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES},
};

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return out;
        from = at + 1;
    }
}

std::string join(const std::vector<std::string>& v, char sep)
{
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? std::string(1, sep) : "") + v[i];
    return s;
}

class Rewrites : public zdx_test::CursorTest {
protected:
    Rewrites() { tablePrefix_ = "zr_"; }

    static constexpr int kCols = 6, kRows = 7, kWidth = 32;

    // A statement with its columns bound column-wise as text, and its
    // parameters.
    struct Cursor {
        SQLHSTMT st = nullptr;
        SQLSMALLINT ncols = 0;
        char buf[kCols][kRows][kWidth];
        SQLLEN len[kCols][kRows];
        SQLUSMALLINT status[kRows];
        SQLULEN fetched = 0;
        std::string executed;   // the execute's first diagnostic
        char param[4][kWidth];
        SQLLEN paramLen[4];
        ~Cursor()
        {
            if (st) SQLFreeHandle(SQL_HANDLE_STMT, st);
        }
        std::string row(int r) const
        {
            std::vector<std::string> cells;
            for (int c = 0; c < ncols; ++c) cells.push_back(len[c][r] == SQL_NULL_DATA ? "~" : buf[c][r]);
            return join(cells, '|');
        }
        void set(int c, int r, const std::string& v)
        {
            snprintf(buf[c][r], kWidth, "%s", v.c_str());
            len[c][r] = SQL_NTS;
        }
    };

    void fill()
    {
        exec_quiet("DROP TABLE " + table_);
        exec(dbc_, "CREATE TABLE " + table_ +
                       " (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20), v INTEGER, d DATE, x " +
                       (GetParam().pg ? "DOUBLE PRECISION" : "DOUBLE") + ")");
        const char* names[] = {"a_1", "b2", "a_3", "c4", "d5", "a6", "e7", "f8"};
        for (int i = 1; i <= 8; ++i)
            exec(dbc_, "INSERT INTO " + table_ + " VALUES (" + std::to_string(i) + ", '" + names[i - 1] + "', " +
                           std::to_string(10 * (9 - i)) + ", {d '2020-01-" + std::to_string(10 + i) + "'}, " +
                           std::to_string(i * 1.5) + ")");
    }
    // The table as the second connection reads it, one "id|name|v|d|x" per row.
    std::string contents(SQLHDBC other) { return query(other, "SELECT id, name, v, d, x FROM " + table_ + " ORDER BY id"); }

    std::string text(const Case& k) const
    {
        std::string s = k.sql;
        for (size_t at; (at = s.find("$T")) != std::string::npos;) s.replace(at, 2, table_);
        return s;
    }

    // Executes the statement on a new cursor of the kind with its columns
    // bound; rc is the execute's answer.
    void open(Cursor* c, const Case& k, SQLULEN type, SQLULEN concurrency, SQLULEN rowset, SQLRETURN* rc)
    {
        c->st = cursor(type, rowset);
        SQLSetStmtAttr(c->st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)concurrency, 0);
        for (size_t i = 0; i < k.params.size(); ++i) {
            snprintf(c->param[i], kWidth, "%s", k.params[i].value);
            c->paramLen[i] = SQL_NTS;
            SQLBindParameter(c->st, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, k.params[i].sqlType,
                             20, 0, c->param[i], kWidth, &c->paramLen[i]);
        }
        *rc = SQLExecDirect(c->st, (SQLCHAR*)text(k).c_str(), SQL_NTS);
        c->executed = diag(SQL_HANDLE_STMT, c->st);
        SQLNumResultCols(c->st, &c->ncols);
        for (SQLSMALLINT i = 0; i < c->ncols && i < kCols; ++i)
            SQLBindCol(c->st, static_cast<SQLUSMALLINT>(i + 1), SQL_C_CHAR, c->buf[i], kWidth, c->len[i]);
        SQLSetStmtAttr(c->st, SQL_ATTR_ROW_STATUS_PTR, c->status, 0);
        SQLSetStmtAttr(c->st, SQL_ATTR_ROWS_FETCHED_PTR, &c->fetched, 0);
    }

    // The rows one orientation after another gives, until no more; "error"
    // and the diagnostics when a fetch fails.
    std::vector<std::string> walk(Cursor* c, SQLSMALLINT first, SQLSMALLINT then)
    {
        std::vector<std::string> rows;
        for (SQLSMALLINT o = first;; o = then) {
            const SQLRETURN rc = SQLFetchScroll(c->st, o, 0);
            if (rc == SQL_NO_DATA) return rows;
            if (!SQL_SUCCEEDED(rc)) {
                rows.push_back("error " + diag(SQL_HANDLE_STMT, c->st));
                return rows;
            }
            std::vector<std::string> set;
            for (SQLULEN r = 0; r < c->fetched; ++r) set.push_back(c->row(static_cast<int>(r)));
            // Moving backwards, each rowset comes before the ones read so far.
            rows.insert(then == SQL_FETCH_PRIOR ? rows.begin() : rows.end(), set.begin(), set.end());
            if (rows.size() > 100) return rows;
        }
    }

    // The statement's rows through a forward-only cursor.
    std::vector<std::string> forwardOnly(const Case& k)
    {
        Cursor c;
        SQLRETURN rc;
        open(&c, k, SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, 1, &rc);
        EXPECT_EQ(rc, SQL_SUCCESS) << c.executed;
        return walk(&c, SQL_FETCH_NEXT, SQL_FETCH_NEXT);
    }

    // Changes rowset row `r` through the cursor: every column gets a new
    // value (a key column its own); then adds a row with id 100 when the
    // cursor writes id. What the second connection must read afterwards
    // comes back in *expected.
    void change(Cursor* c, const Case& k, int r, std::map<std::string, std::string>* expected)
    {
        const std::vector<std::string> cols = split(k.columns, ',');
        const char* fresh[] = {"chg", "99", "2021-02-03", "9.25"};
        const char* names[] = {"name", "v", "d", "x"};
        std::map<std::string, std::string> now;
        for (int i = 0; i < c->ncols; ++i) now[cols[static_cast<size_t>(i)]] = c->buf[i][r];
        ASSERT_EQ(expected->count(now["id"]), 1u) << "row " << r << " holds no row of the table";
        std::vector<std::string> row = split((*expected)[now["id"]], '|');
        for (int i = 0; i < c->ncols; ++i) {
            const std::string& col = cols[static_cast<size_t>(i)];
            if (col == "id") continue;   // a key written as it is
            if (col.empty()) {
                c->set(i, r, "77");      // a computed column is never written
                continue;
            }
            for (int n = 0; n < 4; ++n) {
                if (col != names[n]) continue;
                c->set(i, r, fresh[n]);
                row[static_cast<size_t>(n + 1)] = fresh[n];
            }
        }
        ASSERT_EQ(SQLSetPos(c->st, static_cast<SQLSETPOSIROW>(r + 1), SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
            << diag(SQL_HANDLE_STMT, c->st);
        (*expected)[now["id"]] = join(row, '|');
        if (std::find(cols.begin(), cols.end(), "id") == cols.end()) return;
        std::vector<std::string> added = {"100", "~", "~", "~", "~"};
        for (int i = 0; i < c->ncols; ++i) {
            const std::string& col = cols[static_cast<size_t>(i)];
            if (col == "id") c->set(i, 0, "100");
            for (int n = 0; n < 4; ++n)
                if (col == names[n]) added[static_cast<size_t>(n + 1)] = c->buf[i][0];
        }
        ASSERT_EQ(SQLSetPos(c->st, 1, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, c->st);
        (*expected)["100"] = join(added, '|');
    }


    // One statement through one cursor: what the prepare says, the rows in
    // both directions, and what a change through it writes. True when the
    // table may have changed.
    bool check(const Case& k, const Kind& kind, SQLULEN rowset, const std::vector<std::string>& expected,
               SQLHDBC other, const std::string& original, const std::map<std::string, std::string>& table)
    {
        Cursor c;
        SQLRETURN rc;
        open(&c, k, kind.type, kind.concurrency, rowset, &rc);
        SQLULEN type = 0, concurrency = 0;
        SQLGetStmtAttr(c.st, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
        SQLGetStmtAttr(c.st, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr);
        const bool staticReadOnly = kind.type == SQL_CURSOR_STATIC && kind.concurrency == SQL_CONCUR_READ_ONLY;
        SQLULEN wantType = kind.type, wantConcurrency = kind.concurrency;
        if (k.lowered == Lowered::Static && !staticReadOnly) {
            wantType = SQL_CURSOR_STATIC;
            wantConcurrency = SQL_CONCUR_READ_ONLY;
        }
        if (k.lowered == Lowered::ReadOnly) wantConcurrency = SQL_CONCUR_READ_ONLY;
        const bool lowers = wantType != kind.type || wantConcurrency != kind.concurrency;
        EXPECT_EQ(rc, lowers ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << c.executed;
        EXPECT_EQ(c.executed.substr(0, 5), lowers ? "01S02" : "");
        EXPECT_EQ(type, wantType);
        EXPECT_EQ(concurrency, wantConcurrency);
        if (!SQL_SUCCEEDED(rc)) return false;

        // Without ORDER BY the rows may come in any order.
        const bool ordered = strstr(k.sql, "ORDER BY") != nullptr;
        auto same = [&](std::vector<std::string> got, const char* how) {
            std::vector<std::string> want = expected;
            if (!ordered) {
                std::sort(got.begin(), got.end());
                std::sort(want.begin(), want.end());
            }
            EXPECT_EQ(join(got, ';'), join(want, ';')) << how;
        };
        same(walk(&c, SQL_FETCH_FIRST, SQL_FETCH_NEXT), "forwards");
        if (rowset == 1) same(walk(&c, SQL_FETCH_LAST, SQL_FETCH_PRIOR), "backwards");

        const SQLRETURN first = SQLFetchScroll(c.st, SQL_FETCH_FIRST, 0);
        EXPECT_EQ(first, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, c.st);
        if (first != SQL_SUCCESS) return false;
        if (concurrency == SQL_CONCUR_READ_ONLY) {
            EXPECT_EQ(SQLSetPos(c.st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
            EXPECT_EQ(contents(other), original);
            return false;
        }
        std::map<std::string, std::string> after = table;
        change(&c, k, rowset == 1 ? 0 : 1, &after);
        std::vector<std::string> rows;
        for (const auto& [id, line] : after) rows.push_back(line);
        std::sort(rows.begin(), rows.end(),
                  [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
        EXPECT_EQ(contents(other), join(rows, ';')) << "after the changes";
        return true;
    }
};

// The same rows as forward-only on every cursor type, or 01S02 and still
// those rows; changes through the cursor touch exactly the named row's
// plain columns.
TEST_P(Rewrites, EveryCursorGivesTheForwardOnlyRowsAndChangesOnlyPlainColumns)
{
    fill();
    SQLHDBC other = connect();
    ASSERT_NE(other, nullptr);
    const std::string original = contents(other);
    std::map<std::string, std::string> table;
    for (const std::string& line : split(original, ';')) table[split(line, '|')[0]] = line;
    for (const Case& k : kCases) {
        const std::vector<std::string> expected = forwardOnly(k);
        ASSERT_FALSE(expected.empty()) << text(k);
        ASSERT_EQ(expected.back().rfind("error", 0), std::string::npos) << text(k) << ": " << expected.back();
        for (const Kind& kind : kKinds) {
            for (SQLULEN rowset : {1, 7}) {
                SCOPED_TRACE(std::string(kind.name) + ", rowset " + std::to_string(rowset) + ": " + text(k));
                if (check(k, kind, rowset, expected, other, original, table)) fill();
            }
        }
    }
    disconnect(other);
}

// Text that is no number, bound for a double column: the change is refused
// as the conversion fails (22018), on every cursor that may change rows,
// and nothing reaches the table.
TEST_P(Rewrites, TextThatIsNoNumberForADoubleIs22018)
{
    fill();
    SQLHDBC other = connect();
    ASSERT_NE(other, nullptr);
    const std::string original = contents(other);
    const Case k{"SELECT id, x FROM $T ORDER BY id", {}, "id,x", Lowered::Never};
    for (const Kind& kind : kKinds) {
        if (kind.concurrency == SQL_CONCUR_READ_ONLY) continue;
        SCOPED_TRACE(kind.name);
        Cursor c;
        SQLRETURN rc;
        open(&c, k, kind.type, kind.concurrency, 1, &rc);
        ASSERT_EQ(rc, SQL_SUCCESS) << c.executed;
        ASSERT_EQ(SQLFetchScroll(c.st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, c.st);
        c.set(1, 0, "abc");
        EXPECT_EQ(SQLSetPos(c.st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(state(c.st), "22018") << diag(SQL_HANDLE_STMT, c.st);
        c.set(0, 0, "100");
        EXPECT_EQ(SQLSetPos(c.st, 1, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(state(c.st), "22018") << diag(SQL_HANDLE_STMT, c.st);
        EXPECT_EQ(contents(other), original);
    }
    disconnect(other);
}

// Two rows read in rowsets of seven: a move that starts before the first
// row but within a rowset of it gives the first rowset with 01S06, one
// further away nothing; a relative move from before the start or after
// the end counts from there; on every cursor type, a dynamic or mixed one
// as well as the others (but for absolute moves).
TEST_P(Rewrites, RowsetsLargerThanTheResultStopAtItsEdges)
{
    make_table(table_, 2);
    // Dynamic cursors say they move relatively, and they do.
    SQLUINTEGER dynamicMoves = 0;
    ASSERT_EQ(SQLGetInfo(dbc_, SQL_DYNAMIC_CURSOR_ATTRIBUTES1, &dynamicMoves, sizeof dynamicMoves, nullptr), SQL_SUCCESS);
    EXPECT_TRUE(dynamicMoves & SQL_CA1_RELATIVE);
    struct Step {
        SQLSMALLINT orientation;
        SQLLEN offset;
        SQLRETURN rc;
        const char* state;
        const char* ids;   // the rows fetched
        bool absolute;     // not for dynamic and mixed cursors
    } steps[] = {
        {SQL_FETCH_ABSOLUTE, -3, SQL_SUCCESS_WITH_INFO, "01S06", "1,2", true},
        {SQL_FETCH_ABSOLUTE, -8, SQL_NO_DATA, "", "", true},
        {SQL_FETCH_ABSOLUTE, -2, SQL_SUCCESS, "", "1,2", true},
        {SQL_FETCH_FIRST, 0, SQL_SUCCESS, "", "1,2", false},
        {SQL_FETCH_RELATIVE, 1, SQL_SUCCESS, "", "2", false},
        {SQL_FETCH_RELATIVE, -2, SQL_SUCCESS_WITH_INFO, "01S06", "1,2", false},
        {SQL_FETCH_RELATIVE, 1, SQL_SUCCESS, "", "2", false},
        {SQL_FETCH_RELATIVE, -3, SQL_SUCCESS_WITH_INFO, "01S06", "1,2", false},
        {SQL_FETCH_RELATIVE, 1, SQL_SUCCESS, "", "2", false},
        {SQL_FETCH_RELATIVE, -7, SQL_SUCCESS_WITH_INFO, "01S06", "1,2", false},
        {SQL_FETCH_RELATIVE, 1, SQL_SUCCESS, "", "2", false},
        {SQL_FETCH_RELATIVE, -8, SQL_NO_DATA, "", "", false},
        // From before the start.
        {SQL_FETCH_RELATIVE, 2, SQL_SUCCESS, "", "2", false},
        {SQL_FETCH_PRIOR, 0, SQL_SUCCESS_WITH_INFO, "01S06", "1,2", false},
        {SQL_FETCH_PRIOR, 0, SQL_NO_DATA, "", "", false},
        {SQL_FETCH_RELATIVE, 3, SQL_NO_DATA, "", "", false},
        // From after the end.
        {SQL_FETCH_RELATIVE, -1, SQL_SUCCESS, "", "2", false},
        {SQL_FETCH_NEXT, 0, SQL_NO_DATA, "", "", false},
        {SQL_FETCH_RELATIVE, -3, SQL_SUCCESS_WITH_INFO, "01S06", "1,2", false},
        {SQL_FETCH_NEXT, 0, SQL_NO_DATA, "", "", false},
        {SQL_FETCH_PRIOR, 0, SQL_SUCCESS_WITH_INFO, "01S06", "1,2", false},
        {SQL_FETCH_LAST, 0, SQL_SUCCESS, "", "1,2", false},
    };
    const struct {
        const char* name;
        SQLULEN type;
        SQLULEN keyset;
    } kinds[] = {{"static", SQL_CURSOR_STATIC, 0},
                 {"keyset", SQL_CURSOR_KEYSET_DRIVEN, 0},
                 {"dynamic", SQL_CURSOR_DYNAMIC, 0},
                 {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 10}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        SQLHSTMT st = cursor(kind.type, 7);
        if (kind.keyset) SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)kind.keyset, 0);
        const std::string sql = "SELECT id FROM " + table_ + " ORDER BY id";
        ASSERT_EQ(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        zdx_test::Rowset r;
        r.bind(st);
        const bool dynamicLike = kind.type == SQL_CURSOR_DYNAMIC || kind.keyset;
        for (const Step& step : steps) {
            if (step.absolute && dynamicLike) continue;
            SCOPED_TRACE(std::to_string(step.orientation) + "/" + std::to_string(step.offset));
            r.fetched = 0;
            const SQLRETURN rc = SQLFetchScroll(st, step.orientation, step.offset);
            EXPECT_EQ(rc, step.rc) << diag(SQL_HANDLE_STMT, st);
            EXPECT_EQ(state(st), step.state);
            if (rc == SQL_NO_DATA) {
                EXPECT_EQ(r.fetched, 0u);
                continue;
            }
            EXPECT_EQ(r.ids(static_cast<int>(r.fetched)), step.ids);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, Rewrites, ::testing::ValuesIn(zdx_test::cursor_targets()), zdx_test::target_name);

}  // namespace

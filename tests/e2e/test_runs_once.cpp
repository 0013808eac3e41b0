// A SELECT runs once, whatever its text. PostgreSQL calls functions that a
// text names without a parenthesis: a column read in attribute notation
// (`s.note` calls note(s)), an operator backed by a function, a view's
// columns. Here each such call draws a value from a sequence and logs it in
// a table, committed with the statement: a statement run twice (even one
// whose first run gave its rows back unread) logs its rows twice, and one
// whose run was undone leaves a gap in the sequence. Both builds on the
// PostgreSQL cluster, every cursor type, run anew and prepared once, in
// autocommit mode (where a SELECT runs in a transaction of the driver's own
// unless its text bounds its result) and inside the application's
// transaction; and on H2, a view and a select list that draw from a
// sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/session.h"

namespace {

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

using RunsOnce = zdx_e2e::TargetTest;

constexpr int kRows = 500;

// Runs the statement with each key as its bound: the text with the key in
// it, or, when `prepared`, the text with a parameter prepared once and
// executed with each key. Reads every row; "" when each result gave ids 1
// to its key in order, else what went wrong.
std::string runEach(SQLHSTMT h, const std::string& text, const std::vector<int>& keys, bool prepared)
{
    SQLINTEGER key = 0, id = 0;
    SQLLEN keyInd = 0, idInd = 0;
    if (SQLBindCol(h, 1, SQL_C_SLONG, &id, 0, &idInd) != SQL_SUCCESS) return zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    const size_t at = text.find('?');
    if (prepared) {
        if (!SQL_SUCCEEDED(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &keyInd)) ||
            !SQL_SUCCEEDED(SQLPrepare(h, sqltext(text), SQL_NTS)))
            return "prepare: " + zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    }
    for (const int k : keys) {
        key = k;
        const std::string direct = text.substr(0, at) + std::to_string(k) + text.substr(at + 1);
        if (!SQL_SUCCEEDED(prepared ? SQLExecute(h) : SQLExecDirect(h, sqltext(direct), SQL_NTS)))
            return "key " + std::to_string(k) + ": " + zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        int n = 0;
        SQLRETURN rc;
        while ((rc = SQLFetch(h)) == SQL_SUCCESS) {
            if (id != ++n) return "key " + std::to_string(k) + ": row " + std::to_string(n) + " gave " + std::to_string(id);
        }
        if (rc != SQL_NO_DATA) return "key " + std::to_string(k) + ": " + zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        if (n != k) return "key " + std::to_string(k) + ": " + std::to_string(n) + " rows";
        SQLFreeStmt(h, SQL_CLOSE);
    }
    return "";
}

// Short results of a form first, then one longer than a short result.
const std::vector<int> kKeys = {5, 5, 5, kRows};
constexpr int kCalls = 5 + 5 + 5 + kRows;

// Each kind reads every row of a result once, so that each row calls the
// function once whatever the cursor: forward-only and static cursors by
// one run of the statement; the others (keyset-driven, dynamic, mixed, and
// a static one that may change its rows) by their own statements only, the
// key query (or the keys with the rows) and each row read by key on the
// way to the end, the application's statement described and never run.
// The function stands in the select list alone, so a query of keys calls
// it for no row.
struct Kind {
    const char* name;
    SQLULEN cursor;
    SQLULEN concurrency;
    SQLULEN keyset;   // a keyset size: a mixed cursor
};

const Kind kKinds[] = {
    {"forward-only", SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, 0},
    {"static", SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, 0},
    {"static values", SQL_CURSOR_STATIC, SQL_CONCUR_VALUES, 0},
    {"keyset", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, 0},
    {"keyset values", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 0},
    {"dynamic", SQL_CURSOR_DYNAMIC, SQL_CONCUR_READ_ONLY, 0},
    {"mixed", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, 100},
};

struct Mode {
    const Kind* kind;
    bool autocommit;
    bool prepared;
};

std::string modeName(const Mode& m)
{
    return std::string(m.kind->name) + (m.autocommit ? ", autocommit" : ", transaction") +
           (m.prepared ? ", prepared" : ", run anew");
}

std::vector<Mode> modes()
{
    std::vector<Mode> out;
    for (const Kind& kind : kKinds)
        for (bool autocommit : {true, false})
            for (bool prepared : {false, true}) out.push_back({&kind, autocommit, prepared});
    return out;
}

// Runs the text with kKeys on a statement of the mode's cursor, in its
// commit mode (the transaction committed at the end); `keepsType`: the
// cursor must be of the type asked for.
void runInMode(zdx_e2e::Session& s, const Mode& m, const std::string& text, bool keepsType)
{
    ZDX_OK(SQLSetConnectAttr(s.dbc(), SQL_ATTR_AUTOCOMMIT,
                             reinterpret_cast<SQLPOINTER>(m.autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
           SQL_HANDLE_DBC, s.dbc());
    SQLHSTMT h = s.stmt();
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(m.kind->cursor), 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(m.kind->concurrency), 0), h);
    if (m.kind->keyset)
        ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(m.kind->keyset), 0), h);
    EXPECT_EQ(runEach(h, text, kKeys, m.prepared), "");
    SQLULEN kept = 0;
    SQLGetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, &kept, 0, nullptr);
    if (keepsType) {
        EXPECT_EQ(kept, m.kind->cursor);
    }
    s.free_stmt(h);
    if (!m.autocommit) {
        ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, s.dbc(), SQL_COMMIT), SQL_HANDLE_DBC, s.dbc());
        ZDX_OK(SQLSetConnectAttr(s.dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
               SQL_HANDLE_DBC, s.dbc());
    }
}

TEST_P(RunsOnce, FunctionsTheTextCallsWithoutAParenthesisRunOncePerRow)
{
    if (!s().pg()) GTEST_SKIP() << "PostgreSQL's own notations";
    const std::string src = s().table("ro_src"), calls = s().table("ro_calls"), seq = s().table("ro_seq");
    const std::string logged = s().table("ro_logged"), note = s().table("ro_note"), tick = s().table("ro_tick");
    const std::string view = s().table("ro_view");
    // An operator's name of this build (both builds share the database).
    const std::string op = s().wide() ? "##@" : "##%";
    ASSERT_EQ(s().run("DROP FUNCTION IF EXISTS " + tick + "(integer, integer) CASCADE"), "");
    ASSERT_EQ(s().run("DROP FUNCTION IF EXISTS " + logged + "(integer) CASCADE"), "");
    ASSERT_EQ(s().create("ro_src", "id INTEGER PRIMARY KEY"), "");
    ASSERT_EQ(s().create("ro_calls", "n BIGINT"), "");
    ASSERT_EQ(s().run("INSERT INTO " + src + " SELECT g FROM generate_series(1, " + std::to_string(kRows) + ") g"), "");
    ASSERT_EQ(s().run("DROP SEQUENCE IF EXISTS " + seq), "");
    ASSERT_EQ(s().run("CREATE SEQUENCE " + seq), "");
    ASSERT_EQ(s().run("CREATE FUNCTION " + logged + "(v integer) RETURNS bigint VOLATILE LANGUAGE sql AS $$ INSERT INTO " +
                      calls + " VALUES (nextval('" + seq + "')) RETURNING n $$"),
              "");
    ASSERT_EQ(s().run("CREATE FUNCTION " + note + "(r " + src + ") RETURNS bigint VOLATILE LANGUAGE sql AS $$ SELECT " +
                      logged + "(r.id) $$"),
              "");
    ASSERT_EQ(s().run("CREATE FUNCTION " + tick + "(a integer, b integer) RETURNS bigint VOLATILE LANGUAGE sql AS $$ "
                      "SELECT " + logged + "(a) $$"),
              "");
    ASSERT_EQ(s().run("CREATE OPERATOR " + op + " (LEFTARG = integer, RIGHTARG = integer, FUNCTION = " + tick + ")"), "");
    ASSERT_EQ(s().run("CREATE VIEW " + view + " AS SELECT id, " + logged + "(id) AS n FROM " + src), "");
    const struct {
        const char* form;
        std::string text;   // '?' where the key goes
    } forms[] = {
        {"attribute notation", "SELECT s.id, s." + note + " FROM " + src + " s WHERE s.id <= ? ORDER BY s.id"},
        {"operator", "SELECT id, id " + op + " 0 FROM " + src + " WHERE id <= ? ORDER BY id"},
        {"view", "SELECT id, n FROM " + view + " WHERE id <= ? ORDER BY id"},
    };
    for (const auto& f : forms) {
        for (const Mode& m : modes()) {
            SCOPED_TRACE(std::string(f.form) + ", " + modeName(m));
            ASSERT_EQ(s().run("TRUNCATE " + calls), "");
            ASSERT_EQ(s().scalar("SELECT setval('" + seq + "', 1, false)"), "1");
            runInMode(s(), m, f.text, false);
            // Each call once, and every value the sequence gave kept.
            EXPECT_EQ(s().scalar("SELECT COUNT(*) || ' ' || MAX(n) FROM " + calls),
                      std::to_string(kCalls) + " " + std::to_string(kCalls));
        }
    }
}

// A cursor that reads its rows by key (keyset-driven, dynamic, mixed, and a
// static one that may change its rows) runs only its own statements: the
// application's SELECT is described, never run, so each row the cursor
// reads draws once from the sequence in its select list, as one run of the
// statement draws for it (H2 too, where a SELECT without a parameter ran
// whole at its prepare). The cursor keeps the type asked for.
TEST_P(RunsOnce, ACursorThatReadsByKeyRunsOnlyItsOwnStatements)
{
    const std::string src = s().table("ro_ksrc"), seq = s().table("ro_kseq");
    ASSERT_EQ(s().create("ro_ksrc", "id INTEGER PRIMARY KEY"), "");
    ASSERT_EQ(s().run("INSERT INTO " + src +
                      (s().pg() ? " SELECT g FROM generate_series(1, " : " SELECT X FROM SYSTEM_RANGE(1, ") +
                      std::to_string(kRows) + ")" + (s().pg() ? " g" : "")),
              "");
    ASSERT_EQ(s().run("DROP SEQUENCE IF EXISTS " + seq), "");
    ASSERT_EQ(s().run("CREATE SEQUENCE " + seq), "");
    const std::string position =
        s().pg() ? "SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM " + seq
                 : "SELECT BASE_VALUE - 1 FROM INFORMATION_SCHEMA.SEQUENCES WHERE SEQUENCE_NAME = UPPER('" + seq + "')";
    const std::string text = "SELECT id, " + (s().pg() ? "nextval('" + seq + "')" : "NEXTVAL('" + seq + "')") +
                             " AS n FROM " + src + " WHERE id <= ? ORDER BY id";
    for (const Mode& m : modes()) {
        SCOPED_TRACE(modeName(m));
        const long long before = std::stoll(s().scalar(position));
        runInMode(s(), m, text, true);
        EXPECT_EQ(std::stoll(s().scalar(position)) - before, kCalls);
    }
}

// A text that bounds its own result keeps its one round trip in autocommit
// mode, and runs once all the same: each run of it draws from the sequence
// what one run inside the application's transaction draws, whatever the
// bound (one above a short result too, and one inside a subquery, which
// bounds nothing of the result).
TEST_P(RunsOnce, ATextThatBoundsItsResultRunsOnce)
{
    const std::string src = s().table("ro_bsrc"), seq = s().table("ro_bseq"), view = s().table("ro_bview");
    ASSERT_EQ(s().create("ro_bsrc", "id INTEGER PRIMARY KEY"), "");
    ASSERT_EQ(s().run("INSERT INTO " + src +
                      (s().pg() ? " SELECT g FROM generate_series(1, 300) g" : " SELECT X FROM SYSTEM_RANGE(1, 300)")),
              "");
    ASSERT_EQ(s().run("DROP SEQUENCE IF EXISTS " + seq), "");
    ASSERT_EQ(s().run("CREATE SEQUENCE " + seq), "");
    ASSERT_EQ(s().run("CREATE VIEW " + view + " AS SELECT id, " +
                      (s().pg() ? "nextval('" + seq + "')" : "NEXT VALUE FOR " + seq) + " AS n FROM " + src),
              "");
    // The values the sequence gave so far.
    const std::string position =
        s().pg() ? "SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM " + seq
                 : "SELECT BASE_VALUE - 1 FROM INFORMATION_SCHEMA.SEQUENCES WHERE SEQUENCE_NAME = UPPER('" + seq + "')";
    auto drawn = [&] { return std::stoll(s().scalar(position)); };
    const struct {
        std::string text;
        int rows;
    } cases[] = {
        {"SELECT id, n FROM " + view + " ORDER BY id LIMIT 3", 3},
        {"SELECT id, n FROM " + view + " ORDER BY id LIMIT 100", 100},
        {"SELECT id, n FROM " + view + " ORDER BY id LIMIT 101", 101},
        {"SELECT id, n FROM " + view + " ORDER BY id FETCH FIRST 100 ROWS ONLY", 100},
        {"SELECT id, n FROM " + view + " ORDER BY id LIMIT 100 OFFSET 0", 100},
        {"SELECT id, n FROM " + view + " WHERE id IN (SELECT id FROM " + src + " LIMIT 50) ORDER BY id", 50},
        {"SELECT id, n FROM " + view + " ORDER BY id", 300},
    };
    SQLHSTMT h = s().stmt();
    auto run = [&](const std::string& text) -> int {
        if (!SQL_SUCCEEDED(SQLExecDirect(h, sqltext(text), SQL_NTS))) {
            ADD_FAILURE() << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
            return -1;
        }
        int n = 0;
        SQLRETURN rc;
        while ((rc = SQLFetch(h)) == SQL_SUCCESS) ++n;
        EXPECT_EQ(rc, SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        SQLFreeStmt(h, SQL_CLOSE);
        return n;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const long long before = drawn();
        ZDX_OK(SQLSetConnectAttr(s().dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
               SQL_HANDLE_DBC, s().dbc());
        EXPECT_EQ(run(c.text), c.rows);
        ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, s().dbc(), SQL_COMMIT), SQL_HANDLE_DBC, s().dbc());
        ZDX_OK(SQLSetConnectAttr(s().dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
               SQL_HANDLE_DBC, s().dbc());
        const long long once = drawn() - before;
        EXPECT_GT(once, 0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(run(c.text), c.rows);
        EXPECT_EQ(drawn() - before - once, 3 * once);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, RunsOnce, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

}  // namespace

// The round trips reading a result takes, counted by a loopback proxy
// between the driver and the PostgreSQL cluster (harness/delay_proxy.h, no
// delay), both builds: a result's rows come in round trips bounded by their
// bytes, not by a fetch block's rows, in autocommit mode (read whole at the
// execute) and inside the application's transaction (streamed); and a
// result whose rows' width is known before it runs (a text of a form that
// ran before, a statement described before its execute) comes whole in the
// execute's round trip, and a long one in a few, each asking the server for
// rows ahead of those the JDBC driver holds; a result in the application's
// transaction keeps its savepoint at no round trip of its own, and a statement run again and again there costs
// one round trip a run. The type information is read once while the types cannot have changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/delay_proxy.h"
#include "harness/pg_info.h"

namespace {

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// The round trips of a result's rows below 32 MB: each later one asks for
// three times the rows asked so far. And a few besides the rows' (the
// execute's own, a commit, a savepoint and its release). A fetch block's
// rows a round trip once made a round trip of every few kB, and a round
// trip of half a MB one of every half a MB.
constexpr long long kAheadTrips = 4;
constexpr long long kBesideRows = 6;

class RoundTrips : public zdx_e2e::TargetTest {
protected:
    void SetUp() override
    {
        zdx_e2e::TargetTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        proxy_ = std::make_unique<zdx_test::DelayProxy>(zdx_test::pg_cluster().port, 0);
        // The same connection string, with the proxy's port for the server's.
        std::string text = zdx_e2e::ConnectString(GetParam(), "");
        const std::string port = ";PortNumber=" + std::to_string(zdx_test::pg_cluster().port) + ";";
        text.replace(text.find(port), port.size(), ";PortNumber=" + std::to_string(proxy_->port()) + ";");
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        ZDX_OK(SQLDriverConnect(dbc_, nullptr, sqltext(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
               SQL_HANDLE_DBC, dbc_);
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st_);
    }
    void TearDown() override
    {
        if (st_) SQLFreeHandle(SQL_HANDLE_STMT, st_);
        if (dbc_) {
            SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
        proxy_.reset();
        zdx_e2e::TargetTest::TearDown();
    }
    void autocommit(bool on)
    {
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    }
    // Executes (or, with `prepared`, executes what SQLPrepare took) and reads
    // every row; the rows read, -1 on a failure (with its diagnostics).
    long readAll(const std::string& sql, bool prepared = false)
    {
        const SQLRETURN rc = prepared ? SQLExecute(st_) : SQLExecDirect(st_, sqltext(sql), SQL_NTS);
        if (!SQL_SUCCEEDED(rc)) {
            ADD_FAILURE() << sql << ": " << zdx_e2e::Diag(SQL_HANDLE_STMT, st_);
            return -1;
        }
        long n = 0;
        SQLRETURN f;
        while ((f = SQLFetch(st_)) == SQL_SUCCESS) ++n;
        if (f != SQL_NO_DATA) {
            ADD_FAILURE() << sql << ": " << zdx_e2e::Diag(SQL_HANDLE_STMT, st_);
            return -1;
        }
        SQLFreeStmt(st_, SQL_CLOSE);
        return n;
    }
    zdx_test::DelayProxy::Counts counts() const { return proxy_->counts(); }

    std::unique_ptr<zdx_test::DelayProxy> proxy_;
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT st_ = SQL_NULL_HSTMT;
};

// Narrow rows (two integers, 5 MB) and wide ones (200 characters, 6 MB),
// read whole at the execute in autocommit mode and streamed inside a
// transaction, with the connection's default fetch block (60 rows).
TEST_P(RoundTrips, ResultsComeInRoundTripsBoundedByTheirBytes)
{
    const std::string narrow = s().table("zt_trip_narrow");
    const std::string wide = s().table("zt_trip_wide");
    ASSERT_EQ(s().create("zt_trip_narrow", "a INTEGER, b INTEGER"), "");
    ASSERT_EQ(s().create("zt_trip_wide", "v VARCHAR(200)"), "");
    ASSERT_EQ(s().run("INSERT INTO " + narrow + " SELECT g, -g FROM generate_series(1, 200000) g"), "");
    ASSERT_EQ(s().run("INSERT INTO " + wide + " SELECT rpad(g::text, 200, '.') FROM generate_series(1, 30000) g"), "");
    const struct {
        std::string sql;
        long rows;
    } results[] = {{"SELECT a, b FROM " + narrow, 200000}, {"SELECT v FROM " + wide, 30000}};
    // The application's transaction by the attribute, or written as SQL text
    // (with a row of its own before the read: the first such transaction
    // ends with COMMIT, the second with ROLLBACK, and neither ends sooner).
    enum class Mode { Autocommit, AttributeTxn, TextTxn };
    const std::string mark = s().table("zt_trip_mark");
    ASSERT_EQ(s().create("zt_trip_mark", "n INTEGER"), "");
    const auto run = [this](const std::string& sql) {
        ZDX_STMT_OK(SQLExecDirect(st_, sqltext(sql), SQL_NTS), st_);
        SQLFreeStmt(st_, SQL_CLOSE);
    };
    for (const Mode mode : {Mode::Autocommit, Mode::AttributeTxn, Mode::TextTxn}) {
        autocommit(mode != Mode::AttributeTxn);
        for (const auto& r : results) {
            SCOPED_TRACE(r.sql + (mode == Mode::Autocommit     ? ", autocommit on"
                                  : mode == Mode::AttributeTxn ? ", in a transaction"
                                                               : ", in a transaction opened by BEGIN"));
            if (mode == Mode::TextTxn) {
                run("BEGIN");
                run("INSERT INTO " + mark + " VALUES (1)");
            }
            const zdx_test::DelayProxy::Counts before = counts();
            EXPECT_EQ(readAll(r.sql), r.rows);
            if (mode == Mode::AttributeTxn) ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_HANDLE_DBC, dbc_);
            if (mode == Mode::TextTxn) run(&r == &results[0] ? "COMMIT" : "ROLLBACK");
            const zdx_test::DelayProxy::Counts after = counts();
            const long long bytes = after.bytes - before.bytes;
            EXPECT_LE(after.trips - before.trips, kAheadTrips + kBesideRows) << bytes << " bytes";
        }
    }
    autocommit(true);
    // The committed transaction's row alone is kept.
    EXPECT_EQ(s().scalar("SELECT COUNT(*) FROM " + mark), "1");
    s().run("DROP TABLE " + mark);
    s().run("DROP TABLE " + narrow);
    s().run("DROP TABLE " + wide);
}

// Rows asked of the server ahead of the application reach it as it asks,
// inside its transaction: a result closed early, one bounded by
// SQL_ATTR_MAX_ROWS and one that fails in its middle give the rows they
// must and no more, and the transaction goes on, the next statement's
// answer its own.
TEST_P(RoundTrips, RowsAskedAheadReachTheApplicationAsItAsks)
{
    const std::string t = s().table("zt_trip_ahead");
    ASSERT_EQ(s().create("zt_trip_ahead", "a INTEGER, b INTEGER"), "");
    ASSERT_EQ(s().run("INSERT INTO " + t + " SELECT g, -g FROM generate_series(1, 200000) g"), "");
    const std::string all = "SELECT a, b FROM " + t + " ORDER BY a";
    const struct {
        const char* what;
        std::string sql;
        SQLULEN maxRows;
        long read;         // rows the application reads (0: to the end)
        long rows;         // rows it gets (a failing one: at most, those
                           // of the JDBC driver's fetches before it)
        const char* fails; // the state of the fetch after them ("": none)
    } cases[] = {
        {"closed after 150,000 rows", all, 0, 150000, 150000, ""},
        {"at most 70,000 rows", all, 70000, 0, 70000, ""},
        {"failing at row 180,000", "SELECT g, 1 / (180000 - g) FROM generate_series(1, 200000) g", 0, 0, 179999, "22012"},
    };
    autocommit(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SQLSetStmtAttr(st_, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(c.maxRows), 0);
        ZDX_STMT_OK(SQLExecDirect(st_, sqltext(c.sql), SQL_NTS), st_);
        long n = 0;
        SQLRETURN f = SQL_SUCCESS;
        SQLINTEGER a = 0;
        SQLLEN len = 0;
        while ((c.read == 0 || n < c.read) && (f = SQLFetch(st_)) == SQL_SUCCESS) {
            SQLGetData(st_, 1, SQL_C_SLONG, &a, 0, &len);
            if (a != n + 1) break;
            ++n;
        }
        if (*c.fails) {
            EXPECT_LE(n, c.rows);
            EXPECT_GT(n, c.rows / 2);
            EXPECT_EQ(f, SQL_ERROR);
            EXPECT_NE(zdx_e2e::Diag(SQL_HANDLE_STMT, st_).find(c.fails), std::string::npos)
                << zdx_e2e::Diag(SQL_HANDLE_STMT, st_);
        } else {
            EXPECT_EQ(n, c.rows);
            if (c.read == 0) {
                EXPECT_EQ(f, SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, st_);
            }
        }
        SQLFreeStmt(st_, SQL_CLOSE);
        SQLSetStmtAttr(st_, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(SQLULEN{0}), 0);
        EXPECT_EQ(readAll("SELECT a FROM " + t + " WHERE a % 1000 = 7"), 200);
        ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_HANDLE_DBC, dbc_);
    }
    autocommit(true);
    s().run("DROP TABLE " + t);
}

// Inside the application's transaction, by the attribute or opened by its
// text, a result that may stream past its execute keeps a savepoint until
// it ends (a failure while its rows are read undoes that SELECT alone), at
// no round trip of its own: a result that comes whole in the execute's round
// trip costs that one and the commit's, as a plain JDBC program's.
TEST_P(RoundTrips, AResultsSavepointInATransactionCostsNoRoundTrip)
{
    const std::string t = s().table("zt_trip_txn");
    ASSERT_EQ(s().create("zt_trip_txn", "k INTEGER, v VARCHAR(100)"), "");
    ASSERT_EQ(s().run("INSERT INTO " + t + " SELECT g, rpad(g::text, 100, '.') FROM generate_series(1, 1500) g"), "");
    const auto run = [this](const std::string& sql) {
        ZDX_STMT_OK(SQLExecDirect(st_, sqltext(sql), SQL_NTS), st_);
        SQLFreeStmt(st_, SQL_CLOSE);
    };
    // Texts of one form (its rows' width known after the first), each new
    // to the JDBC driver (which prepares a text on the server, at a round
    // trip of its own, once it ran a few times).
    int bound = 1200;
    const auto read = [&] { return readAll("SELECT k, v FROM " + t + " WHERE k <= " + std::to_string(bound--)); };
    for (const bool text : {false, true}) {
        SCOPED_TRACE(text ? "a transaction opened by BEGIN" : "autocommit off");
        autocommit(text);
        for (int round = 0; round < 2; ++round) {
            // (A COMMIT written as text forgets what the connection knew of
            // texts' forms: a read of the form comes first.)
            if (text) run("BEGIN");
            read();
            const zdx_test::DelayProxy::Counts before = counts();
            const long rows = bound;
            EXPECT_EQ(read(), rows);
            if (text) {
                run("COMMIT");
            } else {
                ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_HANDLE_DBC, dbc_);
            }
            EXPECT_EQ(counts().trips - before.trips, 2) << "round " << round;
        }
    }
    autocommit(true);
    // Nothing of the reads' savepoints is left behind.
    EXPECT_EQ(s().scalar("SELECT COUNT(*) FROM " + t), "1500");
    s().run("DROP TABLE " + t);
}

// A statement run again and again in the application's transaction, opened
// by the attribute or by SQL text (a prepared SELECT by key, as an
// application reading one row at a time runs it, and an UPDATE by key) costs
// one round trip a run: the release of the JDBC driver's savepoint around
// each run goes to the server with the next request, not alone after the
// answer. A failing statement after them undoes itself alone, and the
// application's commit keeps what they did.
TEST_P(RoundTrips, AStatementRunAgainInATransactionCostsOneRoundTripARun)
{
    const std::string t = s().table("zt_trip_again");
    ASSERT_EQ(s().create("zt_trip_again", "k INTEGER PRIMARY KEY, v INTEGER"), "");
    ASSERT_EQ(s().run("INSERT INTO " + t + " SELECT g, 0 FROM generate_series(1, 20) g"), "");
    const struct {
        const char* what;
        std::string sql;
        bool select;
    } cases[] = {
        {"a SELECT by key", "SELECT k, v FROM " + t + " WHERE k = ?", true},
        {"an UPDATE by key", "UPDATE " + t + " SET v = v + 1 WHERE k = ?", false},
    };
    constexpr int kRuns = 5;
    // SQL text of the application's own, on the connection through the proxy.
    const auto own = [this](const char* sql) {
        ZDX_STMT_OK(SQLExecDirect(st_, sqltext(sql), SQL_NTS), st_);
        SQLFreeStmt(st_, SQL_CLOSE);
    };
    for (const bool byText : {false, true}) {
        SCOPED_TRACE(byText ? "a transaction opened by BEGIN" : "a transaction opened by the attribute");
        if (byText) own("BEGIN");
        else autocommit(false);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            SQLINTEGER key = 0;
            SQLLEN len = 0;
            ZDX_STMT_OK(SQLPrepare(st_, sqltext(c.sql), SQL_NTS), st_);
            ZDX_STMT_OK(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &key, 0, &len),
                        st_);
            // (The first run prepares the statement on the server.)
            zdx_test::DelayProxy::Counts before{};
            for (int run = 0; run <= kRuns; ++run) {
                if (run == 1) before = counts();
                key = run + 1;
                if (c.select) {
                    EXPECT_EQ(readAll(c.sql, true), 1) << "run " << run;
                    continue;
                }
                ZDX_STMT_OK(SQLExecute(st_), st_);
                SQLLEN changed = 0;
                SQLRowCount(st_, &changed);
                EXPECT_EQ(changed, 1) << "run " << run;
            }
            EXPECT_EQ(counts().trips - before.trips, kRuns);
            ZDX_STMT_OK(SQLFreeStmt(st_, SQL_RESET_PARAMS), st_);
        }
        EXPECT_EQ(SQLExecDirect(st_, sqltext("SELECT 1 / (SELECT MIN(v) FROM " + t + ")"), SQL_NTS),
                  SQL_ERROR);
        SQLFreeStmt(st_, SQL_CLOSE);
        if (byText) {
            own("COMMIT");
        } else {
            ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_HANDLE_DBC, dbc_);
            autocommit(true);
        }
        EXPECT_EQ(s().scalar("SELECT SUM(v) FROM " + t), std::to_string((byText ? 2 : 1) * (kRuns + 1)));
    }
    s().run("DROP TABLE " + t);
}

// In autocommit mode a result comes in the execute's round trip and the
// commit's, where the width of its rows is known before it runs: from an
// earlier result of its text's form (another number in it), or from its
// description (prepared and described first: the describe's round trip,
// and one for the BEGIN, which PostgreSQL's JDBC driver then sends alone);
// and a long result of text alone, run again, is not first described for
// results in binary, which would save nothing.
TEST_P(RoundTrips, AResultWhoseRowsAreKnownComesInTheExecutesRoundTrip)
{
    const std::string t = s().table("zt_trip_known");
    ASSERT_EQ(s().create("zt_trip_known", "k INTEGER, v VARCHAR(100)"), "");
    ASSERT_EQ(s().run("INSERT INTO " + t + " SELECT g, rpad(g::text, 100, '.') FROM generate_series(1, 1500) g"), "");
    // The first run of a form asks for a few rows first, then the rest.
    ASSERT_EQ(readAll("SELECT k, v FROM " + t + " WHERE k <= 300"), 300);
    const struct {
        const char* what;
        std::string sql;
        bool describedFirst;
        long rows;
        long long trips;
    } cases[] = {
        {"a text of a form run before", "SELECT k, v FROM " + t + " WHERE k <= 400", false, 400, 2},
        {"a statement described before its execute", "SELECT v, k FROM " + t + " WHERE k <= 500", true, 500, 4},
        {"a long result of text, first", "SELECT v FROM " + t, false, 1500, 3},
        {"a long result of text, again", "SELECT v FROM " + t, false, 1500, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const zdx_test::DelayProxy::Counts before = counts();
        if (c.describedFirst) {
            SQLSMALLINT cols = 0;
            ZDX_STMT_OK(SQLPrepare(st_, sqltext(c.sql), SQL_NTS), st_);
            ZDX_STMT_OK(SQLNumResultCols(st_, &cols), st_);
            EXPECT_EQ(cols, 2);
        }
        EXPECT_EQ(readAll(c.sql, c.describedFirst), c.rows);
        EXPECT_EQ(counts().trips - before.trips, c.trips);
    }
    s().run("DROP TABLE " + t);
}

// An integer parameter (SQL_C_LONG / SQL_INTEGER, as some applications bind
// their booleans) costs the execute's round trip alone, in autocommit mode:
// into an integer column at every run; into a boolean column, which the
// server refuses an integer for, the refusal, the question where the server
// takes a boolean and the run again at the first run of the prepared
// statement, and the execute's round trip alone at every later one.
TEST_P(RoundTrips, AnIntegerForABooleanIsAskedAboutOncePerStatement)
{
    const std::string t = s().table("zt_trip_flag");
    ASSERT_EQ(s().create("zt_trip_flag", "n INTEGER, flag BOOLEAN"), "");
    SQLINTEGER value = 1;
    SQLLEN len = 0;
    const struct {
        const char* what;
        std::string sql;
        long long firstTrips;
    } cases[] = {
        {"an integer column", "INSERT INTO " + t + " (n) VALUES (?)", 1},
        {"a boolean column", "INSERT INTO " + t + " (flag) VALUES (?)", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZDX_STMT_OK(SQLPrepare(st_, sqltext(c.sql), SQL_NTS), st_);
        ZDX_STMT_OK(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &value, 0, &len), st_);
        for (int run = 0; run < 3; ++run) {
            value = run % 2;
            const zdx_test::DelayProxy::Counts before = counts();
            ZDX_STMT_OK(SQLExecute(st_), st_);
            EXPECT_EQ(counts().trips - before.trips, run == 0 ? c.firstTrips : 1) << "run " << run;
        }
        ZDX_STMT_OK(SQLFreeStmt(st_, SQL_RESET_PARAMS), st_);
    }
    EXPECT_EQ(s().scalar("SELECT COUNT(*) FROM " + t + " WHERE flag"), "1");
    s().run("DROP TABLE " + t);
}

// SQLGetTypeInfo: the rows of PostgreSQL's own types are the driver's,
// written down: a type no type of the application's is listed under
// (pyodbc asks for four such types at connect) costs no round trip; every
// type, and the long text types under which PostgreSQL lists the
// application's enum types, cost one, asking whether there are any, and
// where there are the database's types are read. The calls after one answer
// from what the connection kept, with no round trip; until the types may
// have changed on the connection: a type made or dropped by a statement,
// made by code a SELECT runs, or dropped inside a transaction rolled back,
// shows in the next call.
TEST_P(RoundTrips, TypeInformationIsReadOnceWhileTheTypesCannotHaveChanged)
{
    const std::string mood = s().table("zt_trip_mood");
    const std::string made = s().table("zt_trip_made");
    const std::string maker = s().table("zt_trip_maker");
    const auto run = [this](const std::string& sql) {
        ZDX_STMT_OK(SQLExecDirect(st_, sqltext(sql), SQL_NTS), st_);
        SQLFreeStmt(st_, SQL_CLOSE);
    };
    for (const std::string& type : {mood, made}) run("DROP TYPE IF EXISTS " + type);
    run("CREATE OR REPLACE FUNCTION " + maker + "() RETURNS integer LANGUAGE plpgsql AS $$ BEGIN CREATE TYPE " + made +
        " AS ENUM ('x'); RETURN 1; END $$");
    // The rows of a type (every column as text), and the round trips they took.
    struct Answer {
        std::vector<std::string> rows;
        long long trips;
    };
    const auto rowsOf = [](SQLHSTMT h, SQLSMALLINT type) {
        std::vector<std::string> rows;
        const SQLRETURN asked = SQLGetTypeInfo(h, type);
        EXPECT_EQ(asked, SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        SQLSMALLINT cols = 0;
        SQLNumResultCols(h, &cols);
        SQLRETURN rc = SQL_NO_DATA;
        while (asked == SQL_SUCCESS && (rc = SQLFetch(h)) == SQL_SUCCESS) {
            std::string row;
            for (SQLUSMALLINT c = 1; c <= cols; ++c) {
                char cell[130] = "";
                SQLLEN len = 0;
                EXPECT_EQ(SQLGetData(h, c, SQL_C_CHAR, cell, sizeof cell, &len), SQL_SUCCESS);
                row += (len == SQL_NULL_DATA ? std::string("NULL") : cell) + "|";
            }
            rows.push_back(row);
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        SQLFreeStmt(h, SQL_CLOSE);
        return rows;
    };
    const auto typeInfo = [this, &rowsOf](SQLSMALLINT type) {
        const zdx_test::DelayProxy::Counts before = counts();
        Answer a{rowsOf(st_, type), 0};
        a.trips = counts().trips - before.trips;
        return a;
    };
    const auto lists = [](const Answer& a, const std::string& name) {
        return std::any_of(a.rows.begin(), a.rows.end(),
                           [&](const std::string& row) { return row.rfind(name + "|", 0) == 0; });
    };
    // Each answer as the first call of another connection gives it (a
    // statement there before each: nothing kept).
    SQLHSTMT fresh = s().stmt();
    EXPECT_EQ(typeInfo(SQL_VARCHAR).trips, 0);
    for (SQLSMALLINT type : {SQL_WVARCHAR, SQL_VARBINARY, SQL_TYPE_TIMESTAMP, SQL_INTEGER, SQL_ALL_TYPES}) {
        const Answer a = typeInfo(type);
        EXPECT_EQ(a.trips, type == SQL_ALL_TYPES ? 1 : 0) << "type " << type;
        EXPECT_EQ(s().run("SELECT 1"), "");
        EXPECT_EQ(a.rows, rowsOf(fresh, type)) << "type " << type;
    }
    // (PostgreSQL's JDBC driver lists an enum, as a long text type.)
    const struct {
        const char* what;
        std::function<void()> change;
        std::string type;
        bool listed;
    } changes[] = {
        {"a type made", [&] { run("CREATE TYPE " + mood + " AS ENUM ('a', 'b')"); }, mood, true},
        {"the type dropped", [&] { run("DROP TYPE " + mood); }, mood, false},
        {"a type made by a function a SELECT calls", [&] { run("SELECT " + maker + "()"); }, made, true},
        {"a type dropped in a transaction rolled back",
         [&] {
             autocommit(false);
             run("DROP TYPE " + made);
             EXPECT_FALSE(lists(typeInfo(SQL_ALL_TYPES), made));
             ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_HANDLE_DBC, dbc_);
             autocommit(true);
         },
         made, true},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        // Kept before the change.
        EXPECT_EQ(typeInfo(SQL_ALL_TYPES).trips, 0);
        c.change();
        const Answer a = typeInfo(SQL_ALL_TYPES);
        EXPECT_GT(a.trips, 0);
        EXPECT_EQ(lists(a, c.type), c.listed);
    }
    run("DROP TYPE IF EXISTS " + made);
    run("DROP FUNCTION " + maker + "()");
}

INSTANTIATE_TEST_SUITE_P(Pg, RoundTrips, ::testing::ValuesIn(zdx_e2e::PgTargets()), zdx_e2e::TargetName);

}  // namespace

// Transactions an application writes as SQL text on PostgreSQL, through
// unixODBC, both builds: inside one a statement the database refuses undoes
// itself alone, as with autocommit off, and where the transaction was failed
// all the same (the JDBC driver's savepoints turned off) its COMMIT answers
// that it was rolled back, never success. A result streaming inside such a
// transaction gives every row though a COMMIT, a ROLLBACK or another
// statement runs before the application has read it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/pg_info.h"

namespace {

using zdx_e2e::Session;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// More rows (6 MB) than the first round trip of a streaming result brings.
constexpr int kBigRows = 30000;

// A session whose JDBC driver sets no savepoint around its statements.
std::string withoutSavepoints()
{
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    return ";URL={URL=jdbc:postgresql://" + pg.host + ":" + std::to_string(pg.port) + "/" + pg.database +
           "?autosave=never}";
}

// s() is another connection, which sees what is committed.
class TextTxn : public zdx_e2e::TargetTest {
protected:
    void SetUp() override
    {
        TargetTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        other_ = s_.get();
        t_ = other_->table("ztt_rows");
        big_ = other_->table("ztt_big");
        ASSERT_EQ(other_->create("ztt_rows", "id INTEGER PRIMARY KEY"), "");
    }
    void TearDown() override
    {
        if (!other_) return;
        other_->run("ROLLBACK PREPARED '" + gid() + "'");
        other_->run("DROP TABLE IF EXISTS " + t_);
        other_->run("DROP TABLE IF EXISTS " + big_);
    }
    void makeBig()
    {
        ASSERT_EQ(other_->create("ztt_big", "id INTEGER PRIMARY KEY, pad VARCHAR(200)"), "");
        ASSERT_EQ(other_->run("INSERT INTO " + big_ + " SELECT g, rpad('p' || g, 200, '.') FROM generate_series(1, " +
                              std::to_string(kBigRows) + ") g"),
                  "");
    }
    // A prepared transaction's name of this build's.
    std::string gid() const { return t_ + "_p"; }
    std::string rows() { return other_->scalar("SELECT string_agg(id::text, ' ' ORDER BY id) FROM " + t_); }
    // The server's state of a session's connection: its process id read
    // first, when the session opens (and that transaction ended).
    std::string pidOf(Session& s)
    {
        const std::string pid = s.scalar("SELECT pg_backend_pid()");
        SQLEndTran(SQL_HANDLE_DBC, s.dbc(), SQL_COMMIT);
        return pid;
    }
    std::string stateOf(const std::string& pid)
    {
        return other_->scalar("SELECT state FROM pg_stat_activity WHERE pid = " + pid);
    }

    Session* other_ = nullptr;
    std::string t_, big_;
};

// Runs a statement; its SQLSTATE ("" on success).
std::string stateOfRun(Session& s, const std::string& sql)
{
    SQLHSTMT st = s.stmt();
    const SQLRETURN rc = SQLExecDirect(st, sqltext(sql), SQL_NTS);
    const std::string state = SQL_SUCCEEDED(rc) ? "" : zdx_e2e::State(SQL_HANDLE_STMT, st);
    s.free_stmt(st);
    return state;
}

// Every way a statement is refused inside a text transaction x every way the
// text commits it: the refused statement undoes itself alone, what ran before
// and after it is committed, and autocommit mode is back afterwards.
TEST_P(TextTxn, ARefusedStatementUndoesItselfAlone)
{
    makeBig();
    const struct {
        const char* name;
        std::string sql;
        const char* state;
        bool streams;   // fails in a later fetch, not at its execute
    } refused[] = {
        {"a division by zero", "SELECT 1/0", "22012", false},
        {"a duplicate key", "INSERT INTO " + t_ + " VALUES (1)", "23505", false},
        {"a fetch that fails part way", "SELECT id, 1/(25000 - id), pad FROM " + big_ + " ORDER BY id", "22012", true},
    };
    const std::vector<std::vector<const char*>> ends = {{"COMMIT"}, {"END"}, {"COMMIT AND CHAIN", "COMMIT"}};
    auto s = std::make_unique<Session>(GetParam());
    ASSERT_TRUE(s->ok()) << s->why();
    const std::string pid = pidOf(*s);
    for (const char* begin : {"BEGIN", "START TRANSACTION"}) {
        for (const auto& r : refused) {
            for (const auto& end : ends) {
                SCOPED_TRACE(std::string(begin) + " / " + r.name + " / " + end[0]);
                ASSERT_EQ(other_->run("DELETE FROM " + t_), "");
                ASSERT_EQ(s->run(begin), "");
                ASSERT_EQ(s->run("INSERT INTO " + t_ + " VALUES (1)"), "");
                if (r.streams) {
                    SQLHSTMT st = s->stmt();
                    ZDX_STMT_OK(SQLExecDirect(st, sqltext(r.sql), SQL_NTS), st);
                    SQLRETURN rc;
                    while (SQL_SUCCEEDED(rc = SQLFetch(st))) {
                    }
                    EXPECT_EQ(rc, SQL_ERROR);
                    EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, st), r.state);
                    s->free_stmt(st);
                } else {
                    EXPECT_EQ(stateOfRun(*s, r.sql), r.state);
                }
                EXPECT_EQ(s->run("INSERT INTO " + t_ + " VALUES (2)"), "");
                for (const char* sql : end) EXPECT_EQ(s->run(sql), "") << sql;
                EXPECT_EQ(rows(), "1 2");
                EXPECT_EQ(stateOf(pid), "idle");
                EXPECT_EQ(s->run("INSERT INTO " + t_ + " VALUES (3)"), "");
                EXPECT_EQ(rows(), "1 2 3");
            }
        }
    }
}

// Where the transaction was failed all the same (the JDBC driver's savepoints
// turned off), every text that would commit it answers 25S03 and nothing of it
// is kept; in a text transaction and with autocommit off. A ROLLBACK answers
// success. The connection works on.
TEST_P(TextTxn, ACommitOfAFailedTransactionAnswersThatItWasRolledBack)
{
    const struct {
        const char* name;
        bool autocommitOff;
        const char* commit;
        const char* state;
    } cases[] = {
        {"text, COMMIT", false, "COMMIT", "25S03"},
        {"text, END", false, "end transaction", "25S03"},
        {"text, COMMIT AND CHAIN", false, "/* app */ COMMIT AND CHAIN", "25S03"},
        {"text, PREPARE TRANSACTION", false, "PREPARE TRANSACTION '@'", "25S03"},
        {"text, ROLLBACK", false, "ROLLBACK", ""},
        {"autocommit off, COMMIT", true, "COMMIT", "25S03"},
        {"autocommit off, ROLLBACK", true, "ROLLBACK", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(other_->run("DELETE FROM " + t_), "");
        Session s(GetParam(), withoutSavepoints() + (c.autocommitOff ? ";NOAC=1" : ""));
        ASSERT_TRUE(s.ok()) << s.why();
        const std::string pid = pidOf(s);
        if (!c.autocommitOff) ASSERT_EQ(s.run("BEGIN"), "");
        EXPECT_EQ(s.run("INSERT INTO " + t_ + " VALUES (1)"), "");
        EXPECT_EQ(stateOfRun(s, "SELECT 1/0"), "22012");
        EXPECT_EQ(stateOfRun(s, "INSERT INTO " + t_ + " VALUES (2)"), "25P02");
        SQLHSTMT st = s.stmt();
        std::string commit = c.commit;
        if (commit.find('@') != std::string::npos) commit.replace(commit.find('@'), 1, gid());
        const SQLRETURN rc = SQLExecDirect(st, sqltext(commit), SQL_NTS);
        if (*c.state) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, st), c.state);
            EXPECT_NE(zdx_e2e::Diag(SQL_HANDLE_STMT, st).find("rolled back"), std::string::npos)
                << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
        } else {
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
        }
        s.free_stmt(st);
        EXPECT_EQ(rows(), "NULL");
        EXPECT_EQ(other_->scalar("SELECT count(*) FROM pg_prepared_xacts WHERE gid = '" + gid() + "'"), "0");
        // The connection works on, in its mode.
        EXPECT_EQ(s.run("INSERT INTO " + t_ + " VALUES (3)"), "");
        if (c.autocommitOff) EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc(), SQL_COMMIT), SQL_SUCCESS);
        EXPECT_EQ(rows(), "3");
        EXPECT_EQ(stateOf(pid), "idle");
    }
}

// A large result read one row into, then the transaction around it ended by
// text (or another statement run): every row still comes, in a text
// transaction as with autocommit off, with and without the JDBC driver's
// savepoints, run anew and prepared.
TEST_P(TextTxn, AStreamingResultOutlivesTheTextThatEndsItsTransaction)
{
    makeBig();
    for (const bool savepoints : {true, false}) {
        for (const bool autocommitOff : {false, true}) {
            Session s(GetParam(), (savepoints ? std::string() : withoutSavepoints()) + (autocommitOff ? ";NOAC=1" : ""));
            ASSERT_TRUE(s.ok()) << s.why();
            const std::string pid = pidOf(s);
            for (const char* end : {"COMMIT", "ROLLBACK", "END", "INSERT", "PREPARE TRANSACTION"}) {
                const bool prepares = std::string(end) == "PREPARE TRANSACTION";
                // (A transaction of the attribute's is no text's to prepare.)
                if (prepares && autocommitOff) continue;
                for (const bool prepared : {false, true}) {
                    SCOPED_TRACE(std::string(savepoints ? "savepoints" : "no savepoints") +
                                 (autocommitOff ? ", autocommit off, " : ", text, ") + end +
                                 (prepared ? ", prepared" : ", run anew"));
                    ASSERT_EQ(other_->run("DELETE FROM " + t_), "");
                    if (!autocommitOff) ASSERT_EQ(s.run("BEGIN"), "");
                    SQLHSTMT st = s.stmt();
                    const std::string text = "SELECT id, pad FROM " + big_ + " ORDER BY id";
                    SQLRETURN rc = prepared ? SQLPrepare(st, sqltext(text), SQL_NTS) : SQL_SUCCESS;
                    if (SQL_SUCCEEDED(rc)) rc = prepared ? SQLExecute(st) : SQLExecDirect(st, sqltext(text), SQL_NTS);
                    ZDX_STMT_OK(rc, st);
                    ZDX_STMT_OK(SQLFetch(st), st);
                    const bool insert = std::string(end) == "INSERT";
                    const std::string sql = insert     ? "INSERT INTO " + t_ + " VALUES (7)"
                                            : prepares ? std::string(end) + " '" + gid() + "'"
                                                       : std::string(end);
                    EXPECT_EQ(s.run(sql), "");
                    int n = 1;
                    while (SQL_SUCCEEDED(rc = SQLFetch(st))) ++n;
                    EXPECT_EQ(rc, SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
                    EXPECT_EQ(n, kBigRows);
                    s.free_stmt(st);
                    if (prepares) {
                        EXPECT_EQ(s.run("COMMIT PREPARED '" + gid() + "'"), "");
                    } else if (insert || autocommitOff) {
                        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc(), SQL_COMMIT), SQL_SUCCESS);
                        if (!autocommitOff) EXPECT_EQ(s.run("COMMIT"), "");
                    }
                    EXPECT_EQ(stateOf(pid), "idle");
                }
            }
        }
    }
}

// A text of several statements whose last ends the transaction (COMMIT AND
// CHAIN, ROLLBACK AND CHAIN) inside a text transaction: every statement
// answered success is kept by the COMMIT that answers success, a refused
// statement after it undoes itself alone, and the session is idle after.
TEST_P(TextTxn, ATextThatEndsTheTransactionAmongItsStatements)
{
    const std::string ins = "INSERT INTO " + t_ + " VALUES ";
    const struct {
        const char* name;
        std::vector<std::string> texts;   // after BEGIN; "!" marks a text the database refuses
        const char* kept;
    } cases[] = {
        {"INSERT; COMMIT AND CHAIN", {ins + "(1); COMMIT AND CHAIN", ins + "(2)", "!" + ins + "(1)", ins + "(3)", "COMMIT"},
         "1 2 3"},
        {"INSERT; ROLLBACK AND CHAIN", {ins + "(1); ROLLBACK AND CHAIN", ins + "(3)", "COMMIT"}, "3"},
        {"SELECT; COMMIT AND CHAIN", {ins + "(1)", "SELECT 1; COMMIT AND CHAIN", ins + "(2)", "COMMIT"}, "1 2"},
        {"INSERT; COMMIT", {ins + "(1); COMMIT", ins + "(2)"}, "1 2"},
        {"INSERT; SAVEPOINT; INSERT; ROLLBACK TO", {ins + "(1); SAVEPOINT a; " + ins + "(2); ROLLBACK TO a", ins + "(3)", "COMMIT"},
         "1 3"},
    };
    Session s(GetParam());
    ASSERT_TRUE(s.ok()) << s.why();
    const std::string pid = pidOf(s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(other_->run("DELETE FROM " + t_), "");
        ASSERT_EQ(s.run("BEGIN"), "");
        for (const std::string& text : c.texts) {
            if (text[0] == '!') {
                EXPECT_EQ(stateOfRun(s, text.substr(1)), "23505") << text;
            } else {
                EXPECT_EQ(s.run(text), "") << text;
            }
        }
        EXPECT_EQ(rows(), c.kept);
        EXPECT_EQ(stateOf(pid), "idle");
    }
}

// The application's own savepoint of the name the JDBC driver gives its own
// (PGJDBC_AUTOSAVE): its ROLLBACK TO reaches the application's savepoint,
// also after a statement the database refused, which left the driver's
// savepoint of that name behind. In a text transaction and with autocommit
// off, the name written in either case.
TEST_P(TextTxn, TheApplicationsSavepointOfTheJdbcDriversName)
{
    const std::string ins = "INSERT INTO " + t_ + " VALUES ";
    for (const bool autocommitOff : {false, true}) {
        for (const char* name : {"pgjdbc_autosave", "PGJDBC_AUTOSAVE"}) {
            for (const bool refused : {false, true}) {
                SCOPED_TRACE(std::string(autocommitOff ? "autocommit off, " : "text, ") + name +
                             (refused ? ", a statement refused" : ""));
                ASSERT_EQ(other_->run("DELETE FROM " + t_), "");
                Session s(GetParam(), autocommitOff ? ";NOAC=1" : "");
                ASSERT_TRUE(s.ok()) << s.why();
                if (!autocommitOff) {
                    ASSERT_EQ(s.run("BEGIN"), "");
                }
                EXPECT_EQ(s.run(ins + "(1)"), "");
                EXPECT_EQ(s.run(std::string("SAVEPOINT ") + name), "");
                EXPECT_EQ(s.run(ins + "(2)"), "");
                if (refused) {
                    EXPECT_EQ(stateOfRun(s, ins + "(1)"), "23505");
                }
                EXPECT_EQ(s.run(std::string("ROLLBACK TO SAVEPOINT ") + name), "");
                EXPECT_EQ(s.run(ins + "(4)"), "");
                EXPECT_EQ(s.run(std::string("RELEASE SAVEPOINT ") + name), "");
                if (autocommitOff) {
                    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc(), SQL_COMMIT), SQL_SUCCESS);
                } else {
                    EXPECT_EQ(s.run("COMMIT"), "");
                }
                EXPECT_EQ(rows(), "1 4");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, TextTxn, ::testing::ValuesIn(zdx_e2e::PgTargets()), zdx_e2e::TargetName);

}  // namespace

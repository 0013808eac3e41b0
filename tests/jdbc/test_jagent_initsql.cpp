// The initial SQL file, run on a recording connection: which statement
// texts reach Statement.execute, and what is logged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "drv_jdbc/conn/j-initsql.h"
#include "drv_jdbc/jni/j-common.h"
#include "harness/odbc_ini.h"
#include "jvm_env.h"
#include "util/utlog.h"

using namespace zdx_jt;

namespace {

// Runs RunInitialSql on small files written to a temporary directory, with recorders in place of
// the Java connection and its statement. A test writes a file, calls run, and compares the
// recorded Java calls, the return code, the log text and the connection's error list with what it
// expects. The log sink appends to this string; it lives outside the fixture because the callback
// is a lambda without captures and cannot reach a member.
std::string s_log;

// The server is opened once for the suite, the rest anew for each test. TearDown closes the log
// sink first and then releases the objects in the reverse of the order in which SetUp made them.
class InitialSql : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = open_server(); }
    static void TearDownTestSuite() { jServerClose(server_); }
    void SetUp() override
    {
        dir_ = zdx_test::make_temp_dir("zdx_initsql_");
        tc_ = std::make_unique<TestConn>();
        frame_ = std::make_unique<JFrame>(env(), 256);
        conn_ = std::make_unique<Recorder>("java.sql.Connection");
        stmt_ = std::make_unique<Recorder>("java.sql.Statement");
        // Links the two recorders: calls on the connection and calls on its statement end up in
        // separate logs.
        conn_->answer("createStatement", stmt_->proxy);
        s_log.clear();
        sink_ = log_open_cb([](LOG_SINK*, int, const char* text) { s_log += text; }, nullptr, LOG_DEBUG, ~0u, 0);
    }
    void TearDown() override
    {
        log_close(sink_);
        // Closing the sink does not release its memory; that is left to the caller.
        free(sink_);
        stmt_.reset();
        conn_.reset();
        frame_.reset();
        tc_.reset();
        zdx_test::remove_tree(dir_);
    }
    int run(const std::string& name) { return RunInitialSql(&tc_->c, conn_->proxy, (dir_ + "/" + name).c_str()); }

    static int32_t server_;
    std::string dir_;
    std::unique_ptr<TestConn> tc_;
    std::unique_ptr<JFrame> frame_;
    std::unique_ptr<Recorder> conn_, stmt_;
    LOG_SINK* sink_ = nullptr;
};
int32_t InitialSql::server_ = 0;

TEST_F(InitialSql, StatementsEndAtASemicolonEndingALine)
{
    const std::string longValue(2000, 'x');
    // Lines are joined by one blank with their leading blanks dropped, and the closing semicolon
    // is cut off. So "SELECT 1", then a line with just ";", is executed as "SELECT 1 " with the
    // blank of the join at its end. A semicolon inside a line ends nothing, even outside quotes.
    struct Case {
        const char* what;
        std::string file;
        int rc;
        std::string executed;   // the statement's calls after createStatement
    } cases[] = {
        {"joined lines", "SET NOCOUNT ON;\nSELECT 1\nFROM sysobjects;\n", 0,
         "execute('SET NOCOUNT ON')\nexecute('SELECT 1 FROM sysobjects')\n"},
        {"a lone semicolon", "SELECT 1\n;\n", 0, "execute('SELECT 1 ')\n"},
        {"a comment inside", "SELECT a,\n   # not part of it\n  b FROM t ;  \n", 0, "execute('SELECT a, b FROM t ')\n"},
        {"inner semicolons", "\tUPDATE t SET c = ';'; -- x ;\n", 0, "execute('UPDATE t SET c = ';'; -- x ')\n"},
        {"blank lines", "\n  \n\r\nA;\r\n\n", 0, "execute('A')\n"},
        {"no line end", "A;\nB;", 0, "execute('A')\nexecute('B')\n"},
        {"empty file", "", 0, ""},
        {"unterminated", "A;\nB\n# tail\n", -1, "execute('A')\n"},
        {"a long line", "SELECT '" + longValue + "';\n", 0, "execute('SELECT '" + longValue + "'')\n"},
    };
    for (const Case& k : cases) {
        zdx_test::write_text_file(dir_ + "/case.sql", k.file);
        // Empties the call logs between cases; the scripted answer to createStatement stays in
        // force.
        stmt_->clear();
        conn_->clear();
        EXPECT_EQ(run("case.sql"), k.rc) << k.what;
        // One Java statement serves the whole file, and it is made even for an empty one.
        EXPECT_EQ(conn_->log(), "createStatement()\n") << k.what;
        EXPECT_EQ(stmt_->log(), k.executed + "close()\n") << k.what;
    }
    EXPECT_NE(s_log.find("Unterminated SQL request (line 3)"), std::string::npos) << s_log;
    EXPECT_NE(s_log.find("execute initial SQL statement ending at line 3"), std::string::npos) << s_log;
}

// A statement that carries a secret runs, and its text never reaches the log.
TEST_F(InitialSql, StatementTextsStayOutOfTheLog)
{
    zdx_test::write_text_file(dir_ + "/users.sql", "CREATE USER app\n  PASSWORD 'Sekret9';\n");
    // The execution is made to fail so that the error path, which also writes to the log, is
    // covered too.
    stmt_->fail("execute", throwable(2));
    // A statement refused by the database does not fail the run; -1 is kept for a file that cannot
    // be read, one that ends inside a statement, or a connection that makes no Java statement.
    EXPECT_EQ(run("users.sql"), 0);
    EXPECT_EQ(stmt_->log(), "execute('CREATE USER app PASSWORD 'Sekret9'')\nclose()\n");
    EXPECT_NE(s_log.find("ending at line 2"), std::string::npos) << s_log;
    EXPECT_EQ(s_log.find("Sekret9"), std::string::npos) << s_log;
    EXPECT_EQ(s_log.find("CREATE USER"), std::string::npos) << s_log;
}

TEST_F(InitialSql, FailedStatementsAreLoggedAndTheRestRuns)
{
    zdx_test::write_text_file(dir_ + "/fail.sql", "A;\nB;\n");
    stmt_->fail("execute", throwable(2));
    EXPECT_EQ(run("fail.sql"), 0);
    EXPECT_EQ(stmt_->log(), "execute('A')\nexecute('B')\nclose()\n");
    EXPECT_NE(s_log.find("Error while processing initial SQL statement ending at line 1 of " + dir_ +
                         "/fail.sql (SQLSTATE HY000): generic"),
              std::string::npos)
        << s_log;
}

// What of the file did not run is left on the connection's list as
// warnings of the connect, each naming the file and the line.
TEST_F(InitialSql, WhatDidNotRunIsLeftAsWarnings)
{
    struct Case {
        const char* what;
        const char* name;      // the name given; its file is written when there is text
        const char* text;      // null: no such file
        bool failing;          // every statement fails with the database's error
        std::vector<std::string> warnings;   // a piece of each warning, in order
    } cases[] = {
        {"failed statements", "fail", "A;\n\nB\nC;\n", true,
         {"statement ending at line 1 of DIR/fail.sql failed (SQLSTATE HY000); the connect went on",
          "statement ending at line 4 of DIR/fail.sql failed (SQLSTATE HY000); the connect went on"}},
        {"no such file", "absent", nullptr, false,
         {"initial SQL file DIR/absent.sql could not be opened (No such file or directory); none of its "
          "statements ran"}},
        {"unterminated", "tail", "A;\nB\n# end\n", false, {"DIR/tail.sql ends inside a statement (no ';' at the end of a line up to its last line, 3)"}},
        {"all ran", "good", "A;\n", false, {}},
    };
    for (const Case& k : cases) {
        if (k.text) zdx_test::write_text_file(dir_ + "/" + k.name + ".sql", k.text);
        stmt_->clear();
        // Clearing a recorder leaves its scripted failure in place, so null is passed to take back
        // the one set by an earlier case.
        stmt_->fail("execute", k.failing ? throwable(2) : nullptr);
        // An older message on the list must be gone after the run: the number of warnings compared
        // below leaves no room for it.
        AgentErrPostMsg(&tc_->c.jc_errors, "left over", ER_GENERAL);
        run(k.name);
        const std::vector<Err> got = errors(&tc_->c.jc_errors);
        ASSERT_EQ(got.size(), k.warnings.size()) << k.what;
        for (size_t i = 0; i < got.size(); ++i) {
            std::string piece = k.warnings[i];
            // DIR stands for the temporary directory, whose name is known only at run time.
            if (size_t at = piece.find("DIR"); at != std::string::npos) piece.replace(at, 3, dir_);
            EXPECT_EQ(got[i].state, "01000") << k.what;
            EXPECT_NE(got[i].message.find(piece), std::string::npos) << k.what << ": " << got[i].message;
            // The database's message (which may repeat the statement) is the trace's only.
            EXPECT_EQ(got[i].message.find("generic"), std::string::npos) << k.what << ": " << got[i].message;
        }
    }
}

TEST_F(InitialSql, FileNamesGetSqlWhenTheyHaveNoExtension)
{
    zdx_test::write_text_file(dir_ + "/init.sql", "FROM_SQL;\n");
    zdx_test::write_text_file(dir_ + "/init.txt", "FROM_TXT;\n");
    // With both files present, the bare name must pick init.sql, while a name with an extension is
    // used as it is.
    EXPECT_EQ(run("init"), 0);
    EXPECT_EQ(run("init.txt"), 0);
    EXPECT_EQ(stmt_->log(), "execute('FROM_SQL')\nclose()\nexecute('FROM_TXT')\nclose()\n");

    // Nothing to read: no Java statement is made.
    conn_->clear();
    EXPECT_EQ(run("missing"), -1);
    // An empty log shows that the file is opened before the connection is asked for a statement.
    EXPECT_EQ(conn_->log(), "");
    EXPECT_NE(s_log.find("unable to read from initial SQL file " + dir_ + "/missing.sql (No such file or directory)"),
              std::string::npos)
        << s_log;
    // A directory exists under the completed name, so this is a different failure from the missing
    // file and must be reported with its own reason.
    std::filesystem::create_directory(dir_ + "/folder.sql");
    EXPECT_EQ(run("folder"), -1);
    EXPECT_NE(s_log.find("unable to read from initial SQL file " + dir_ + "/folder.sql (Is a directory)"),
              std::string::npos)
        << s_log;

    // A connection that cannot make a statement.
    conn_->fail("createStatement", throwable(2));
    conn_->clear();
    // The file is readable this time, so the -1 comes from createStatement.
    EXPECT_EQ(run("init"), -1);
    EXPECT_NE(s_log.find("cannot create jStmt for initial SQL request"), std::string::npos) << s_log;
}

}  // namespace

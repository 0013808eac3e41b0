// Agent connections through the agent's operation table: embedded H2 with
// its data source, PostgreSQL through its XA data source, jTDS on a closed
// port, and scripted connections of a test data source for the failure paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "agent_env.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "harness/odbc_ini.h"
#include "jvm_env.h"

using namespace zdx_jt;

// Drives connects, commits, rollbacks and disconnects through g_jdbcAgentOps and checks the record
// behind each handle, the Java calls made and the errors left. Settings go into the global
// g_connOptions before a connect, which reads them; a later change leaves open connections as they
// are. A successful connect yields a handle that agent_conn turns into its record until
// DRV_Disconnect. The errors of a failed connect are read from server_, those of a failed commit
// from the connection's own handle. The environment is registered during static initialization, so
// the Java machine is set up before the first test runs; googletest owns the object.
static ::testing::Environment* const kJvm = ::testing::AddGlobalTestEnvironment(new JvmEnvironment());

namespace {

// Counts the entries whose tag is not 0. Comparing the count before and after a failed connect
// shows a slot left behind.
int used_slots(const HandleTable& t)
{
    int n = 0;
    for (uint32_t i = 0; i < t.capacity; i++) n += t.entries[i].tag != 0;
    return n;
}

class AgentConn : public AgentTest {
protected:
};

TEST_F(AgentConn, H2ConnectFillsTheRecordAndDisconnectFreesIt)
{
    // Both options must be set before the connect. The name is a heap copy because the connect
    // takes the pointer over and leaves null in g_connOptions.
    g_connOptions.co_maxRows = 7;
    g_connOptions.co_sqlDbmsName = strdup("SQLServer");
    int32_t h = connect(h2_spec("agent_fill"));
    ASSERT_NE(h, 0);
    // The upper 16 bits of a connection handle are 0xBBBB. The cast comes first because such a
    // handle is negative as int32_t: shifted as signed it would give 0xFFFFBBBB.
    EXPECT_EQ(static_cast<uint32_t>(h) >> 16, 0xBBBBu);
    JdbcConn* c = agent_conn(h);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->jc_handle, h);
    EXPECT_STREQ(c->jc_dataSourceClass, "org/h2/jdbcx/JdbcDataSource;org/h2/jdbcx/JdbcDataSource");
    EXPECT_STREQ(c->jc_xaDataSourceClass, "org/h2/jdbcx/JdbcDataSource");
    EXPECT_STREQ(c->jc_url, "URL=jdbc:h2:mem:agent_fill");
    EXPECT_STREQ(c->jc_user, "sa");
    EXPECT_STREQ(c->jc_password, "");
    EXPECT_EQ(c->jc_odbcVersion, 2);
    EXPECT_EQ(c->jc_readOnly, 0);
    EXPECT_EQ(c->jc_wide, 0);
    // One check for three flags: the sum is 3 when each of them is 1.
    EXPECT_EQ(c->jc_describeBeforeExecute + c->jc_asciiStreams + c->jc_binaryStreams, 3);
    EXPECT_NE(c->jc_metaData, nullptr);
    EXPECT_EQ(c->jc_typeInfo, nullptr) << "read at its first use";
    EXPECT_NE(JdbcTypeInfo(c), nullptr);
    // The first call filled jc_typeInfo; a second one must hand out that same pointer instead of
    // reading again.
    EXPECT_EQ(JdbcTypeInfo(c), c->jc_typeInfo);
    ASSERT_NE(c->jc_scalarFunctions, nullptr);
    EXPECT_EQ(c->jc_scalarFunctions->ht_entries, 64);
    // The options block is copied; its texts move into the record.
    EXPECT_EQ(c->jc_options.co_maxRows, 7);
    EXPECT_STREQ(c->jc_options.co_sqlDbmsName, "SQLServer");
    EXPECT_EQ(g_connOptions.co_sqlDbmsName, nullptr);
    EXPECT_EQ(c->jc_options.co_dbmsTeradata, 0);
    EXPECT_EQ(agent_sql(c, "SELECT 6*7"), "42");
    // This table is the mark looked for after the reconnect: a database that had survived the
    // disconnect would still have it.
    agent_sql(c, "CREATE TABLE kept(a INT)");

    ASSERT_EQ(g_jdbcAgentOps.DRV_Disconnect(h), 0);
    EXPECT_EQ(agent_conn(h), nullptr);
    // The slots share one signature, so a loop can try the stale handle on each. A second
    // disconnect must be refused rather than free the record twice.
    for (auto slot : {g_jdbcAgentOps.DRV_Disconnect, g_jdbcAgentOps.DRV_Commit, g_jdbcAgentOps.DRV_Rollback})
        EXPECT_EQ(slot(h), ER_BAD_ARGUMENT);
    // The Java connection was closed: the in-memory database went with it.
    int32_t again = connect(h2_spec("agent_fill"));
    std::string error;
    agent_sql(agent_conn(again), "SELECT COUNT(*) FROM kept", &error);
    EXPECT_NE(error.find("not found"), std::string::npos) << error;
    EXPECT_EQ(g_jdbcAgentOps.DRV_Disconnect(again), 0);
}

TEST_F(AgentConn, InitialSqlFileSetsTheMode)
{
    const char* mode = "SELECT SETTING_VALUE FROM INFORMATION_SCHEMA.SETTINGS WHERE SETTING_NAME = 'MODE'";
    // The control run: without an initial file the mode is REGULAR, so MSSQLServer further down
    // can come from nothing but the file.
    int32_t plain = connect(h2_spec("agent_plain"));
    EXPECT_EQ(agent_sql(agent_conn(plain), mode), "REGULAR");
    EXPECT_EQ(g_jdbcAgentOps.DRV_Disconnect(plain), 0);

    std::string dir = zdx_test::make_temp_dir("zdx_initsql_");
    zdx_test::write_text_file(dir + "/init.sql", "# the dialect the driver speaks\nSET MODE MSSQLServer;\n");
    // The name is given without its extension and still has to find init.sql. The first line of
    // that file starts with # and must not be sent as SQL.
    g_connOptions.co_initialSql = strdup((dir + "/init").c_str());
    int32_t h = connect(h2_spec("agent_init"));
    ASSERT_NE(h, 0);
    EXPECT_EQ(agent_sql(agent_conn(h), mode), "MSSQLServer");
    // The range runs from 5 to 9, so its first row is 5; TOP is the syntax of the dialect just
    // switched on.
    EXPECT_EQ(agent_sql(agent_conn(h), "SELECT TOP 1 X FROM SYSTEM_RANGE(5, 9)"), "5");
    EXPECT_EQ(g_jdbcAgentOps.DRV_Disconnect(h), 0);
    zdx_test::remove_tree(dir);
}

TEST_F(AgentConn, DisconnectFreesTheStatementsLeftOnIt)
{
    int32_t h = connect(h2_spec("agent_left"));
    // The second connection to the same in-memory database keeps it alive while h is closed, and
    // carries the statement that must survive.
    int32_t other = connect(h2_spec("agent_left"));
    ASSERT_NE(h, 0);
    ASSERT_NE(other, 0);
    JNIEnv* e = env();
    agent_sql(agent_conn(h), "CREATE TABLE t(a INT)");
    agent_sql(agent_conn(h), "INSERT INTO t VALUES (1)");

    // Statement records as a prepare and an execute leave them: a Java
    // statement with an open result set.
    struct Left {
        HandleId id = 0;
        JdbcStmt* s = nullptr;
        jobject jstmt = nullptr;   // a second global reference, to look at afterwards
    };
    // Builds a statement record by hand: zeroed memory, the owning connection, then the Java
    // statement, its execution and its result set, and last the slot in g_agentStmtTable. Once
    // registered on h the record belongs to the disconnect, which frees it; the one on the other
    // connection is freed by the test.
    auto make = [&](int32_t conn) {
        Left l;
        l.s = static_cast<JdbcStmt*>(calloc(1, sizeof(JdbcStmt)));
        JdbcConn* c = agent_conn(conn);
        l.s->js_conn = c;
        l.s->js_jniEnv = e;
        l.s->js_sql = strdup("SELECT a FROM t");
        EXPECT_EQ(jCall<JM_Connection_createStatement>(l.s, c->jc_connection, JStatementOf{}), 0);
        jboolean isResult = 0;
        EXPECT_EQ(jCall<JM_Statement_execute>(l.s, l.s->js_jstmt, &isResult, l.s->js_sql), 0);
        jobject rs = nullptr;
        EXPECT_EQ(jCall<JM_Statement_getResultSet>(l.s, l.s->js_jstmt, &rs), 0);
        l.s->js_resultSet = e->NewGlobalRef(rs);
        // The record's own reference goes away with the record. This one keeps the Java object
        // reachable, so isClosed can still be asked after the disconnect.
        l.jstmt = e->NewGlobalRef(l.s->js_jstmt);
        EXPECT_EQ(HndlAlloc(&g_agentStmtTable, &l.id, l.s), 0);
        return l;
    };
    Left a = make(h), b = make(h), kept = make(other);
    // Taken before the disconnect, because the record that holds jc_connection is gone afterwards.
    jobject javaConn = e->NewGlobalRef(agent_conn(h)->jc_connection);

    ASSERT_EQ(g_jdbcAgentOps.DRV_Disconnect(h), 0);
    // From here on a.s and b.s point to freed memory, so the check goes through the ids and never
    // through the records.
    EXPECT_EQ(HndlLookup(&g_agentStmtTable, a.id), nullptr);
    EXPECT_EQ(HndlLookup(&g_agentStmtTable, b.id), nullptr);
    EXPECT_EQ(HndlLookup(&g_agentStmtTable, kept.id), kept.s);
    auto closed = [&](jobject o) {
        jboolean r = JNI_FALSE;
        EXPECT_EQ(CallBooleanMethod(e, o, nullptr, "isClosed", "()Z", &r), 0);
        return r == JNI_TRUE;
    };
    EXPECT_TRUE(closed(javaConn));
    EXPECT_TRUE(closed(a.jstmt));
    EXPECT_TRUE(closed(b.jstmt));
    EXPECT_FALSE(closed(kept.jstmt));

    // The order matters: the reset releases what the record holds, then the slot is given back,
    // then the memory. All of it comes before the disconnect of other, which would otherwise find
    // the record in the table and free it a second time.
    JdbcStmtReset(kept.s);
    HndlFree(&g_agentStmtTable, kept.id);
    free(kept.s);
    for (jobject o : {javaConn, a.jstmt, b.jstmt, kept.jstmt}) e->DeleteGlobalRef(o);
    EXPECT_EQ(g_jdbcAgentOps.DRV_Disconnect(other), 0);
}

TEST_F(AgentConn, DefaultDataSourceFailsCleanlyOnAClosedPort)
{
    int before = used_slots(g_agentConnTable);
    // Preset to a value that is neither 0 nor a handle, so the 0 checked below must have been
    // written by the failing connect.
    int32_t h = -1;
    int rc = agent_connect(server_, closed_port_spec(), &h);
    EXPECT_EQ(rc, ER_CANT_CONNECT);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(used_slots(g_agentConnTable), before);
    // The connection's errors moved to the server handle, fetched once.
    std::vector<std::string> texts = agent_errors(server_);
    ASSERT_EQ(texts.size(), 1u);
    // A search with rfind limited to position 0 is a test for a prefix.
    EXPECT_EQ(texts[0].rfind("[Vantor Edition]", 0), 0u) << texts[0];
    EXPECT_NE(texts[0].find("Network error"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("[SQLSTATE:08S01]"), std::string::npos) << texts[0];
    EXPECT_TRUE(agent_errors(server_).empty());
    // A pending Java exception would make most later JNI calls on this thread illegal, so the
    // failed connect must have cleared its own.
    EXPECT_FALSE(env()->ExceptionCheck());
}

TEST_F(AgentConn, BadArgumentsAreRefused)
{
    int32_t h = 5;
    AgentConnectInfo ci{};
    EXPECT_EQ(g_jdbcAgentOps.DRV_Connect(0x0AAAA0042, &ci, &h), ER_BAD_ARGUMENT);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(g_jdbcAgentOps.DRV_Connect(server_, nullptr, &h), ER_BAD_ARGUMENT);
    EXPECT_EQ(g_jdbcAgentOps.DRV_Connect(server_, &ci, nullptr), ER_BAD_ARGUMENT);
    // This has the 0xBBBB half of a connection handle but names no open connection: the right form
    // alone is not enough.
    EXPECT_EQ(g_jdbcAgentOps.DRV_Disconnect(0x0BBBB0042), ER_BAD_ARGUMENT);
}

// A step after the Java connection was opened fails: the connect fails with
// the Java error on the server handle, and the Java connection is closed.
TEST_F(AgentConn, FailureAfterTheJavaConnectionOpenedClosesIt)
{
    // Each case names the Java method that throws, the settings that make the connect reach it,
    // and the full list of calls expected. The third case sets both options, which also fixes the
    // order: metadata, read-only, auto-commit. In each list close() comes last.
    struct Case {
        const char* failing;
        int readonly;
        int noAutoCommit;
        const char* calls;
    } cases[] = {
        {"getMetaData", 0, 0, "getMetaData()\nclose()\n"},
        {"setReadOnly", 1, 0, "getMetaData()\nsetReadOnly(Boolean:true)\nclose()\n"},
        {"setAutoCommit", 1, 1, "getMetaData()\nsetReadOnly(Boolean:true)\nsetAutoCommit(Boolean:false)\nclose()\n"},
    };
    for (const Case& k : cases) {
        // Options are global, so what the previous case set must not reach this one.
        reset_options();
        g_connOptions.co_noAutoCommit = k.noAutoCommit;
        Recorder conn("java.sql.Connection");
        conn.fail(k.failing, throwable(2));
        set_next_connection(conn.proxy);
        ConnectSpec spec = bean_spec();
        spec.readonly = k.readonly;
        int32_t h = -1;
        // The return code is derived from the SQLSTATE of the thrown exception, unlike the closed
        // port, which gives ER_CANT_CONNECT.
        EXPECT_EQ(agent_connect(server_, spec, &h), AgentErrStateCode("HY000")) << k.failing;
        EXPECT_EQ(h, 0);
        EXPECT_EQ(conn.log(), k.calls) << k.failing;
        std::vector<std::string> texts = agent_errors(server_);
        ASSERT_EQ(texts.size(), 1u) << k.failing;
        EXPECT_NE(texts[0].find("generic"), std::string::npos) << texts[0];
        EXPECT_NE(texts[0].find("[SQLSTATE:HY000]"), std::string::npos) << texts[0];
    }
}

// The last step, registering the record, can be refused too: a full table.
TEST_F(AgentConn, RefusedRegistrationClosesTheJavaConnection)
{
    std::vector<HandleId> filler;
    // Takes slots until the table refuses one. HndlAlloc writes id, which the body saves, so the
    // loop needs no step; the address of filler merely serves as a non-null entry.
    for (HandleId id = 0; HndlAlloc(&g_agentConnTable, &id, &filler) == 0;) filler.push_back(id);
    Recorder conn("java.sql.Connection");
    set_next_connection(conn.proxy);
    int32_t h = -1;
    EXPECT_EQ(agent_connect(server_, bean_spec(), &h), ER_TOO_MANY_HANDLES);
    EXPECT_EQ(h, 0);
    // The table is shared by the whole process. The slots are given back before the first ASSERT,
    // which could leave the test and keep the table full for those that follow.
    for (HandleId id : filler) HndlFree(&g_agentConnTable, id);
    const std::string log = conn.log();
    EXPECT_EQ(log.substr(log.size() - 8), "close()\n") << log;
    std::vector<std::string> texts = agent_errors(server_);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("[SQLSTATE:S1014]"), std::string::npos) << texts[0];
}

TEST_F(AgentConn, ProductNameMarksTeradata)
{
    // The name is searched for anywhere in the text and without regard to case: "NCR TERADATA
    // Database" counts, while "Tera data" with its blank does not.
    const struct {
        const char* product;
        int teradata;
    } cases[] = {{"Teradata", 1}, {"NCR TERADATA Database", 1}, {"Microsoft SQL Server", 0}, {"Tera data", 0}};
    for (const auto& k : cases) {
        Recorder conn("java.sql.Connection");
        Recorder md("java.sql.DatabaseMetaData");
        md.answer("getDatabaseProductName", jstr(k.product));
        // The scripted connection hands out the scripted metadata object, and from there the
        // connect gets the product name.
        conn.answer("getMetaData", md.proxy);
        set_next_connection(conn.proxy);
        int32_t h = connect(bean_spec());
        ASSERT_NE(h, 0);
        EXPECT_EQ(agent_conn(h)->jc_options.co_dbmsTeradata, k.teradata) << k.product;
        EXPECT_EQ(g_jdbcAgentOps.DRV_Disconnect(h), 0);
    }
}

TEST_F(AgentConn, WideConnectsExchangeUtf8)
{
    // A wide connect is marked by four leading bytes. The second entry has five more characters
    // behind them, 4 + 5 = 9, and is still wide; the third stops after three bytes and is not.
    const struct {
        std::string options;
        int wide;
    } cases[] = {{std::string("W\x7f\x01\x01", 4), 1},
                 {std::string("W\x7f\x01\x01;more", 9), 1},
                 {std::string("W\x7f\x01", 3), 0},
                 {"", 0}};
    for (const auto& k : cases) {
        ConnectSpec spec = h2_spec("agent_wide");
        spec.options = k.options;
        int32_t h = connect(spec);
        ASSERT_NE(h, 0);
        JdbcConn* c = agent_conn(h);
        EXPECT_EQ(c->jc_wide, k.wide) << k.options.size();
        // The two characters outside ASCII take two and three bytes in UTF-8. They must come back
        // unchanged whether or not the connection is wide.
        EXPECT_EQ(agent_sql(c, "SELECT 'caf\xc3\xa9 \xe2\x82\xac'"), "caf\xc3\xa9 \xe2\x82\xac");
        EXPECT_EQ(g_jdbcAgentOps.DRV_Disconnect(h), 0);
    }
}

TEST_F(AgentConn, PgWrongPasswordIsRefusedWith28P01)
{
    ZDX_REQUIRE_PG(pg);
    ConnectSpec spec = pg_spec(pg);
    spec.pwd = "not-the-password";
    int32_t h = -1;
    // The same code as for the closed port; what tells the two apart is the SQLSTATE in the
    // message.
    EXPECT_EQ(agent_connect(server_, spec, &h), ER_CANT_CONNECT);
    std::vector<std::string> texts = agent_errors(server_);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("password authentication failed"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("[SQLSTATE:28P01]"), std::string::npos) << texts[0];
}

TEST_F(AgentConn, PgReadOnlyConnectionRefusesChanges)
{
    ZDX_REQUIRE_PG(pg);
    ConnectSpec spec = pg_spec(pg);
    // By default PostgreSQL's driver makes only explicit transactions read-only.
    spec.url.insert(spec.url.size() - 1, ";ReadOnlyMode=always");
    spec.readonly = 1;
    int32_t h = connect(spec);
    ASSERT_NE(h, 0);
    JdbcConn* c = agent_conn(h);
    EXPECT_EQ(c->jc_readOnly, 1);
    EXPECT_EQ(c->jc_accessMode, 1);
    // Asks the server itself, so the setting is shown to have left the record and reached the
    // session.
    EXPECT_EQ(agent_sql(c, "SHOW transaction_read_only"), "on");
    std::string error;
    agent_sql(c, "CREATE TABLE agent_ro(a int)", &error);
    EXPECT_NE(error.find("read-only transaction"), std::string::npos) << error;
    EXPECT_EQ(g_jdbcAgentOps.DRV_Disconnect(h), 0);
}

TEST_F(AgentConn, PgCommitFailureStaysOnTheConnection)
{
    ZDX_REQUIRE_PG(pg);
    g_connOptions.co_noAutoCommit = 1;
    int32_t h = connect(pg_spec(pg));
    ASSERT_NE(h, 0);
    JdbcConn* c = agent_conn(h);
    agent_sql(c, "DROP TABLE IF EXISTS agent_deferred");
    agent_sql(c, "CREATE TABLE agent_deferred(a int UNIQUE DEFERRABLE INITIALLY DEFERRED)");
    // Commits the new table on its own. The failing commit below then undoes just the insert, and
    // the table is still there to be dropped.
    ASSERT_EQ(g_jdbcAgentOps.DRV_Commit(h), 0);
    // The duplicate is found only when the transaction commits.
    agent_sql(c, "INSERT INTO agent_deferred VALUES (1), (1)");
    EXPECT_NE(g_jdbcAgentOps.DRV_Commit(h), 0);
    std::vector<std::string> texts = agent_errors(h);
    ASSERT_EQ(texts.size(), 1u);
    // PostgreSQL builds this constraint name from table, column and "key", so the text shows which
    // rule the duplicate broke.
    EXPECT_NE(texts[0].find("agent_deferred_a_key"), std::string::npos) << texts[0];
    EXPECT_TRUE(agent_errors(h).empty());
    agent_sql(c, "DROP TABLE agent_deferred");
    // The failed commit ended its transaction, so the connection is usable again; with auto-commit
    // off the DROP needs a commit of its own.
    EXPECT_EQ(g_jdbcAgentOps.DRV_Commit(h), 0);
    EXPECT_EQ(g_jdbcAgentOps.DRV_Disconnect(h), 0);
}

// NoAutoCommit on one connection: its changes stay invisible to a second
// connection until the commit, and a rollback drops them.
class AgentTransactions : public AgentConn, public ::testing::WithParamInterface<const char*> {};

TEST_P(AgentTransactions, NoAutoCommitHidesChangesUntilCommit)
{
    ConnectSpec spec;
    std::string table = "agent_tx";
    if (std::string(GetParam()) == "H2") {
        spec = h2_spec("agent_tx");
    } else {
        ZDX_REQUIRE_PG(pg);
        spec = pg_spec(pg);
    }
    // Opened before co_noAutoCommit is set, so the reader commits each statement by itself and
    // sees the writer's committed state on every count.
    int32_t reader = connect(spec);
    ASSERT_NE(reader, 0);
    JdbcConn* r = agent_conn(reader);
    agent_sql(r, "DROP TABLE IF EXISTS " + table);
    agent_sql(r, "CREATE TABLE " + table + "(a INT)");

    g_connOptions.co_noAutoCommit = 1;
    int32_t writer = connect(spec);
    ASSERT_NE(writer, 0);
    JdbcConn* w = agent_conn(writer);
    EXPECT_EQ(w->jc_options.co_noAutoCommit, 1);
    const std::string count = "SELECT COUNT(*) FROM " + table;

    agent_sql(w, "INSERT INTO " + table + " VALUES (1)");
    // The writer sees its own uncommitted row, 1, while the reader still counts 0; after the
    // commit both count 1.
    EXPECT_EQ(agent_sql(w, count), "1");
    EXPECT_EQ(agent_sql(r, count), "0");
    ASSERT_EQ(g_jdbcAgentOps.DRV_Commit(writer), 0);
    EXPECT_EQ(agent_sql(r, count), "1");

    agent_sql(w, "INSERT INTO " + table + " VALUES (2)");
    ASSERT_EQ(g_jdbcAgentOps.DRV_Rollback(writer), 0);
    // The second row was rolled back, so both sides are back at 1, not 2.
    EXPECT_EQ(agent_sql(w, count), "1");
    EXPECT_EQ(agent_sql(r, count), "1");

    // The writer must go first: its last count opened a new transaction, which on PostgreSQL holds
    // a lock on the table that would make the reader's DROP wait.
    EXPECT_EQ(g_jdbcAgentOps.DRV_Disconnect(writer), 0);
    agent_sql(r, "DROP TABLE " + table);
    EXPECT_EQ(g_jdbcAgentOps.DRV_Disconnect(reader), 0);
}

// Each value makes one run of the test. The body compares it with "H2"; any other value takes the
// PostgreSQL branch.
INSTANTIATE_TEST_SUITE_P(Databases, AgentTransactions, ::testing::Values("H2", "PostgreSQL"));

}  // namespace

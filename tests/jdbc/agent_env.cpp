/*
 * Drives the JDBC agent for tests: agent_connect() turns a spec into an AgentConnectInfo, and the
 * handle that comes back leads through agent_conn() to the JdbcConn on which agent_sql() makes its
 * Java calls directly. Failures are read as texts from the agent's error list for a handle.
 * AgentTest resets g_connOptions before and after a test, because these options are global and
 * would carry over to the next one.
 */
#include "agent_env.h"

#include <gtest/gtest.h>

#include "agent/agentrec.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "jvm_env.h"

namespace zdx_jt {

ConnectSpec h2_spec(const std::string& database)
{
    ConnectSpec s;
    s.jdbc = "{org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}";
    s.url = "{URL=jdbc:h2:mem:" + database + "}";
    s.uid = "sa";
    return s;
}

ConnectSpec pg_spec(const zdx_test::PgCluster& pg, const std::string& database)
{
    ConnectSpec s;
    s.jdbc = "{org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource}";
    s.url = "{ServerName=" + pg.host + ";PortNumber=" + std::to_string(pg.port) +
            ";DatabaseName=" + (database.empty() ? pg.database : database) + "}";
    s.uid = pg.user;
    s.pwd = pg.password;
    return s;
}

ConnectSpec closed_port_spec()
{
    ConnectSpec s;
    s.url = "ServerName=127.0.0.1;PortNumber=" + std::to_string(closed_port()) + ";DatabaseName=master";
    s.uid = "sa";
    s.pwd = "secret";
    return s;
}

ConnectSpec bean_spec()
{
    ConnectSpec s;
    s.jdbc = "zandorix.test.BeanDataSource";
    s.url = "ServerName=bean";
    s.uid = "u";
    s.pwd = "p";
    return s;
}

void set_next_connection(jobject proxy)
{
    // The static field keeps the object reachable after the caller's local reference is gone,
    // until another call replaces it.
    JNIEnv* e = env();
    jclass c = e->FindClass("zandorix/test/BeanDataSource");
    e->SetStaticObjectField(c, e->GetStaticFieldID(c, "nextConnection", "Ljava/lang/Object;"), proxy);
    e->DeleteLocalRef(c);
}

int agent_connect(int32_t server, const ConnectSpec& spec, int32_t* outConn)
{
    // The record takes pointers to writable text while the spec is const, so copies are passed.
    // They live until DRV_Connect has returned.
    std::string jdbc = spec.jdbc, url = spec.url, uid = spec.uid, pwd = spec.pwd, options = spec.options;
    std::string dsn = "Default";
    AgentConnectInfo ci{};
    ci.ci_options = options.data();
    ci.ci_dbpath = jdbc.data();
    ci.ci_dsn = dsn.data();
    ci.ci_dbopts = url.data();
    ci.ci_readonly = spec.readonly;
    ci.ci_uid = uid.data();
    ci.ci_pwd = pwd.data();
    return g_jdbcAgentOps.DRV_Connect(server, &ci, outConn);
}

JdbcConn* agent_conn(int32_t handle)
{
    return static_cast<JdbcConn*>(HndlLookup(&g_agentConnTable, static_cast<HandleId>(handle)));
}

std::vector<std::string> agent_errors(int32_t handle)
{
    MSGLIST list{};
    EXPECT_EQ(g_jdbcAgentOps.DRV_GetErrors(handle, &list), 0);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.count; i++) out.push_back(list.texts[i] ? list.texts[i] : "");
    MsgListFree(&list);
    return out;
}

std::string first_error(int32_t handle)
{
    std::vector<std::string> e = agent_errors(handle);
    return e.empty() ? "" : e[0];
}

std::string agent_sql(JdbcConn* c, const std::string& text, std::string* error)
{
    JNIEnv* e = env();
    // A JNIEnv belongs to one thread, so the connection is given the calling thread's before the
    // first Java call.
    c->jc_jniEnv = e;
    JFrame frame(e, 64);
    // A statement record on the stack, without an agent handle. It gives jCall a place for errors,
    // which are cleared before it goes out of scope.
    JdbcStmt s{};
    s.js_conn = c;
    s.js_jniEnv = e;
    s.js_wide = c->jc_wide;
    std::string out;
    jobject st = nullptr;
    jboolean isResult = 0;
    int rc = jCall<JM_Connection_createStatement>(c, c->jc_connection, &st);
    if (rc == 0) rc = jCall<JM_Statement_execute>(&s, st, &isResult, text.c_str());
    if (rc == 0 && isResult) {
        jobject rs = nullptr;
        jboolean more = 0;
        rc = jCall<JM_Statement_getResultSet>(&s, st, &rs);
        if (rc == 0) rc = jCall<JM_ResultSet_next>(&s, rs, &more);
        char buf[512] = "";
        int len = 0;
        if (rc == 0 && more) rc = jCall<JM_ResultSet_getString>(&s, rs, JText{buf, sizeof buf, &len, 0}, 1);
        out = buf;
    }
    // Statement errors come first; createStatement runs on the connection, so its error is found
    // there. The text is copied into message before the close and the clearing below.
    const AgentErr* err = s.js_errors.head ? s.js_errors.head : c->jc_errors.head;
    std::string message = rc ? (err ? err->message : "failed without a message") : "";
    if (error) *error = message;
    else EXPECT_EQ(rc, 0) << text << ": " << message;
    if (st) jCall<JM_Statement_close>(c, st);
    AgentErrClear(&s.js_errors);
    return out;
}

void reset_options()
{
    // The assignment below overwrites these pointers, so their blocks are freed first.
    free(g_connOptions.co_initialSql);
    free(g_connOptions.co_sqlDbmsName);
    g_connOptions = ConnOptions{};
}

void AgentTest::SetUp()
{
    reset_options();
    frame_ = std::make_unique<JFrame>(env(), 256);
}

void AgentTest::TearDown()
{
    frame_.reset();
    reset_options();
}

int32_t AgentTest::connect(const ConnectSpec& spec)
{
    int32_t h = -1;
    int rc = agent_connect(server_, spec, &h);
    // A failed connect gives no connection handle, so the errors are read from the server handle.
    // EXPECT_EQ does not stop the test, which goes on with handle 0.
    EXPECT_EQ(rc, 0) << spec.jdbc << " " << spec.url << ": "
                     << (agent_errors(server_).empty() ? "" : agent_errors(server_)[0]);
    return rc ? 0 : h;
}

}  // namespace zdx_jt

// Prints how long the bridge takes to start the VM, to open connections to
// H2 and PostgreSQL (through the agent's connect, and through the bridge's
// connect alone), and to make one wrapper call with and without the method
// cache. Run it with bench/run.sh connect, which starts a private PostgreSQL
// cluster for it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "agent_env.h"
#include "drv_jdbc/conn/j-datasource.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "harness/pg_info.h"
#include "jvm_env.h"
#include "test_paths.h"

using namespace zdx_jt;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double s_vmStartMs = 0;

class TimedVm : public ::testing::Environment {
public:
    void SetUp() override
    {
        make_library_dir();
        setenv("ZDX_JVM_OPTS", "-Djava.class.path=" ZDX_H2_JAR ":" ZDX_PGJDBC_JAR, 1);
        auto t0 = Clock::now();
        int32_t h = 0;
        ASSERT_EQ(jServerOpen(nullptr, &h), 0);
        s_vmStartMs = ms_since(t0);
        ASSERT_EQ(jServerClose(h), 0);
    }
};
::testing::Environment* const kVm = ::testing::AddGlobalTestEnvironment(new TimedVm);

struct Timing {
    double first = 0;
    double later = 0;
};

// The first connect stays open while the later ones run, so that an
// in-memory database is not built again for each of them.
Timing connect_times(TestConn& tc, const char* spec, const std::string& props, const char* user,
                     const char* password, int rounds)
{
    Timing t;
    JFrame frame(tc.c.jc_jniEnv, 64);
    jobject first = nullptr;
    auto t0 = Clock::now();
    int rc = _getConnection(&tc.c, &first, spec, props.c_str(), user, password, nullptr);
    t.first = ms_since(t0);
    EXPECT_EQ(rc, 0);
    if (rc) return t;
    for (int i = 0; i < rounds; i++) {
        JFrame inner(tc.c.jc_jniEnv, 64);
        jobject conn = nullptr;
        t0 = Clock::now();
        rc = _getConnection(&tc.c, &conn, spec, props.c_str(), user, password, nullptr);
        t.later += ms_since(t0) / rounds;
        EXPECT_EQ(rc, 0);
        if (rc) break;
        jCall<JM_Connection_close>(&tc.c, conn);
    }
    jCall<JM_Connection_close>(&tc.c, first);
    return t;
}

// The agent's connect and disconnect, the way a connection of the ODBC layer
// opens: the first of each database (class loading, database start) and
// later ones. Runs first, so that its first connects are the process's.
Timing agent_connect_times(int32_t server, const ConnectSpec& spec, int rounds)
{
    Timing t;
    int32_t first = 0;
    auto t0 = Clock::now();
    int rc = agent_connect(server, spec, &first);
    t.first = ms_since(t0);
    EXPECT_EQ(rc, 0);
    if (rc) return t;
    for (int i = 0; i < rounds; i++) {
        int32_t h = 0;
        t0 = Clock::now();
        rc = agent_connect(server, spec, &h);
        if (rc == 0) rc = g_jdbcAgentOps.DRV_Disconnect(h);
        t.later += ms_since(t0) / rounds;
        EXPECT_EQ(rc, 0);
        if (rc) break;
    }
    g_jdbcAgentOps.DRV_Disconnect(first);
    return t;
}

TEST(BridgeTiming, AgentConnect)
{
    printf("[timing] VM start (first server open): %.1f ms\n", s_vmStartMs);
    int32_t server = 0;
    ASSERT_EQ(g_jdbcAgentOps.DRV_ServerOpen(nullptr, &server), 0);
    Timing h2 = agent_connect_times(server, h2_spec("agent_timing"), 20);
    printf("[timing] agent H2 first connect: %.1f ms, later connect + disconnect: %.2f ms each\n", h2.first,
           h2.later);
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    if (pg.available) {
        Timing p = agent_connect_times(server, pg_spec(pg), 20);
        printf("[timing] agent PostgreSQL first connect: %.1f ms, later connect + disconnect: %.2f ms each\n",
               p.first, p.later);
    } else {
        printf("[timing] PostgreSQL skipped: %s\n", pg.reason.c_str());
    }
    g_jdbcAgentOps.DRV_ServerClose(server);
}

TEST(BridgeTiming, StartConnectAndCall)
{
    auto t0 = Clock::now();
    int32_t h = open_server();
    printf("[timing] first server open over the running VM: %.1f ms\n", ms_since(t0));
    TestConn tc;

    Timing h2 = connect_times(tc, "{org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}",
                              "URL=jdbc:h2:mem:timing", "sa", "", 20);
    printf("[timing] H2 first connect: %.1f ms, later connects: %.2f ms each\n", h2.first, h2.later);

    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    if (pg.available) {
        std::string props = "ServerName=" + pg.host + ";PortNumber=" + std::to_string(pg.port) +
                            ";DatabaseName=" + pg.database;
        Timing p = connect_times(tc, "{org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource}", props,
                                 pg.user.c_str(), pg.password.c_str(), 20);
        printf("[timing] PostgreSQL first connect: %.1f ms, later connects: %.2f ms each\n", p.first, p.later);
    } else {
        printf("[timing] PostgreSQL skipped: %s\n", pg.reason.c_str());
    }

    // Wrapper calls on one result row, with the class and method cache and
    // with the cache emptied (every call then looks its class and method up).
    JNIEnv* e = tc.c.jc_jniEnv;
    JFrame frame(e, 256);
    jobject conn = nullptr;
    ASSERT_EQ(_getConnection(&tc.c, &conn, "org.h2.Driver", "jdbc:h2:mem:calls", "sa", "", nullptr), 0);
    TestStmt ts(tc);
    jobject st = nullptr;
    ASSERT_EQ(jCall<JM_Connection_createStatement>(&tc.c, conn, &st), 0);
    jboolean isResult;
    ASSERT_EQ(jCall<JM_Statement_execute>(&ts.s, st, &isResult,
                                           "SELECT 1, CAST(12.5 AS DECIMAL(5,2)), TIMESTAMP '2015-06-30 23:59:59'"),
              0);
    jobject rs = nullptr;
    ASSERT_EQ(jCall<JM_Statement_getResultSet>(&ts.s, st, &rs), 0);
    jboolean more;
    ASSERT_EQ(jCall<JM_ResultSet_next>(&ts.s, rs, &more), 0);
    auto per_call = [&](auto&& call) {
        const int n = 100000;
        for (int i = 0; i < 1000; i++) call();
        auto t = Clock::now();
        for (int i = 0; i < n; i++) call();
        return ms_since(t) * 1e6 / n;
    };
    jint v = 0;
    char buf[32];
    int len;
    SQLSMALLINT y;
    SQLUSMALLINT mo, d, hh, mi, se;
    SQLUINTEGER fr;
    auto getInt = [&] { jCall<JM_ResultSet_getInt>(&ts.s, rs, &v, 1); };
    auto getDecimal = [&] { jResultSet_getString_5(&ts.s, rs, 2, buf, &len, sizeof buf); };
    auto getTimestamp = [&] { jCall<JM_ResultSet_getTimestamp>(&ts.s, rs, JDateParts{&y, &mo, &d, &hh, &mi, &se, &fr}, 3); };
    double cached[3] = {per_call(getInt), per_call(getDecimal), per_call(getTimestamp)};
    jCacheClear(e);
    double uncached[3] = {per_call(getInt), per_call(getDecimal), per_call(getTimestamp)};
    jCacheInit(e);
    const char* names[3] = {"getInt", "getString_5 (decimal)", "getTimestamp"};
    for (int i = 0; i < 3; i++)
        printf("[timing] ResultSet %s: %.0f ns per value cached, %.0f ns without the cache\n", names[i], cached[i],
               uncached[i]);

    // Text handed to Java: a parameter value of 20 bytes (in the code page,
    // and as the driver's UTF-8), and a statement text of 1 kB.
    TestStmt ps(tc);
    ASSERT_EQ(jCall<JM_Connection_prepareStatement>(&ps.s, conn, JStatementOf{}, "SELECT CAST(? AS VARCHAR(40))"), 0);
    const char value[] = "row 12345 caf\xc3\xa9 \xe2\x82\xac";
    const std::string sql = "SELECT " + std::string(1000, 'x') + " FROM t";
    auto setText = [&] { jCall<JM_PreparedStatement_setString>(&ps.s, ps.s.js_jstmt, 1, JValueText{value, 20, 0}); };
    auto setUtf8 = [&] { jCall<JM_PreparedStatement_setString>(&ps.s, ps.s.js_jstmt, 1, JValueText{value, 20, 1}); };
    auto sqlText = [&] { e->DeleteLocalRef(jNewString(e, sql.c_str(), 0)); };
    auto sqlUtf8 = [&] { e->DeleteLocalRef(jNewString(e, sql.c_str(), 1)); };
    const double setTextNs = per_call(setText), setUtf8Ns = per_call(setUtf8);
    const double sqlNs = per_call(sqlText), sqlUtf8Ns = per_call(sqlUtf8);
    printf("[timing] text to Java: setString of 20 bytes %.0f ns (code page), %.0f ns (UTF-8); a statement text "
           "of 1 kB %.0f ns (code page), %.0f ns (UTF-8)\n",
           setTextNs, setUtf8Ns, sqlNs, sqlUtf8Ns);
    jCall<JM_Connection_close>(&tc.c, conn);
    jServerClose(h);
}

}  // namespace

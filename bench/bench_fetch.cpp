// Times the agent's fetch of 1M rows (integer, bigint, varchar(20),
// timestamp) beside a plain Java JDBC loop over the same query on the same
// connection, on embedded H2 and on a PostgreSQL cluster, and prints the
// ratio. Run it with bench/run.sh fetch, which starts a private cluster.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "agent_env.h"
#include "agent_stmt.h"
#include "drv_jdbc/jni/j-common.h"
#include "harness/pg_info.h"
#include "jvm_env.h"
#include "odbc/stmt/ctypes.h"
#include "rowset/coldesc.h"
#include "test_paths.h"

using namespace zdx_jt;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRows = 1000000;
constexpr int kRounds = 5;
const char kQuery[] = "select i, bi, v, ts from zdx_fetch order by i";

class BenchVm : public ::testing::Environment {
public:
    void SetUp() override
    {
        make_library_dir();
        setenv("ZDX_JVM_OPTS", "-Djava.class.path=" ZDX_H2_JAR ":" ZDX_PGJDBC_JAR ":" ZDX_BENCH_CLASSES, 1);
        int32_t h = 0;
        ASSERT_EQ(jServerOpen(nullptr, &h), 0);
        ASSERT_EQ(jServerClose(h), 0);
    }
};
::testing::Environment* const kVm = ::testing::AddGlobalTestEnvironment(new BenchVm);

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The agent: prepare, execute and DRV_Fetch in the blocks the ODBC layer
// asks for, until the rows run out.
double agentSeconds(int32_t conn, long* rows)
{
    AgentStmt st(conn);
    const auto t0 = Clock::now();
    EXPECT_EQ(g_jdbcAgentOps.DRV_Prepare(st, kQuery), 0);
    EXPECT_EQ(g_jdbcAgentOps.DRV_Execute(st), 0);
    uint16_t n = 0;
    COLDESC* cols = nullptr;
    EXPECT_EQ(g_jdbcAgentOps.DRV_DescribeCols(st, &n, &cols), 0);
    const uint16_t block = RowsPerBlock(cols, n);
    ColDescFree(cols, n);
    *rows = 0;
    for (;;) {
        DATASET ds{};
        if (g_jdbcAgentOps.DRV_Fetch(st, block, &ds) != 0) ADD_FAILURE() << "fetch failed";
        const int32_t got = ds.ds_nrows;
        DS_Free(&ds);
        if (got == 0) break;
        *rows += got;
    }
    return seconds(Clock::now() - t0);
}

// The plain loop, in Java, on the agent connection's own Connection.
double javaSeconds(int32_t conn)
{
    JNIEnv* e = env();
    JFrame frame(e, 16);
    jclass cls = e->FindClass("zandorix/bench/PlainFetch");
    jmethodID loop = cls ? e->GetStaticMethodID(cls, "loop", "(Ljava/sql/Connection;Ljava/lang/String;)J") : nullptr;
    if (!loop) {
        e->ExceptionClear();
        ADD_FAILURE() << "zandorix.bench.PlainFetch not found";
        return 0;
    }
    jlong ns = e->CallStaticLongMethod(cls, loop, agent_conn(conn)->jc_connection, e->NewStringUTF(kQuery));
    if (e->ExceptionCheck()) {
        e->ExceptionDescribe();
        ADD_FAILURE() << "the Java loop failed";
        return 0;
    }
    return static_cast<double>(ns) / 1e9;
}

// Starts each timed run from a collected heap, so that neither side pays
// for the garbage of the run before it.
void settle()
{
    JNIEnv* e = env();
    jclass sys = e->FindClass("java/lang/System");
    e->CallStaticVoidMethod(sys, e->GetStaticMethodID(sys, "gc", "()V"));
    e->DeleteLocalRef(sys);
}

void compare(const char* name, int32_t conn, double target)
{
    // The first round warms both paths up (class loading, compilation).
    long rows = 0;
    double agent = 1e9, java = 1e9;
    for (int round = 0; round <= kRounds; round++) {
        settle();
        const double a = agentSeconds(conn, &rows);
        settle();
        const double j = javaSeconds(conn);
        if (round == 0) continue;
        agent = std::min(agent, a);
        java = std::min(java, j);
    }
    EXPECT_EQ(rows, kRows);
    printf("[fetch] %-10s %ld rows x 4 columns: DRV_Fetch %.3f s, Java loop %.3f s, ratio %.2f (target <= %.2f)\n",
           name, rows, agent, java, agent / java, target);
}

class FetchBench : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        agent_handshake(server_);
    }
};

TEST_F(FetchBench, H2InMemory)
{
    int32_t c = connect(h2_spec("bench_fetch"));
    ASSERT_NE(c, 0);
    {
        AgentStmt st(c);
        run_ok(st, "create table zdx_fetch(i int primary key, bi bigint, v varchar(20), ts timestamp)");
        run_ok(st, "insert into zdx_fetch select x, x * 1000003, 'row ' || x, "
                   "dateadd(second, x, timestamp '2020-01-01 00:00:00') from system_range(1, " +
                       std::to_string(kRows) + ")");
    }
    compare("H2", c, 2.0);
    g_jdbcAgentOps.DRV_Disconnect(c);
}

TEST_F(FetchBench, PostgreSQL)
{
    ZDX_REQUIRE_PG(cluster);
    int32_t c = connect(pg_spec(cluster));
    ASSERT_NE(c, 0);
    {
        AgentStmt st(c);
        run_ok(st, "drop table if exists zdx_fetch");
        run_ok(st, "create table zdx_fetch(i int primary key, bi bigint, v varchar(20), ts timestamp)");
        run_ok(st, "insert into zdx_fetch select x, x::bigint * 1000003, 'row ' || x, "
                   "timestamp '2020-01-01 00:00:00' + x * interval '1 second' from generate_series(1, " +
                       std::to_string(kRows) + ") x");
    }
    compare("PostgreSQL", c, 1.25);
    {
        AgentStmt st(c);
        run_ok(st, "drop table zdx_fetch");
    }
    g_jdbcAgentOps.DRV_Disconnect(c);
}

}  // namespace

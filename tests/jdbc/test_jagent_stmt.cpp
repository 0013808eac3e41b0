// The agent's statement slots called directly, on embedded H2 and on the
// PostgreSQL cluster: prepare, describe, parameter rows, execution with
// several rows, block fetches, results one after the other, cursor names,
// cancelling, and the statement properties.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "agent_env.h"
#include "agent_stmt.h"
#include "drv_jdbc/agent_prop.h"
#include "jvm_env.h"
#include "rowset/coldesc.h"

using namespace zdx_jt;

static ::testing::Environment* const kJvm = ::testing::AddGlobalTestEnvironment(new JvmEnvironment());

namespace {

const AgentOps& ops = g_jdbcAgentOps;

std::string first_error(int32_t h)
{
    std::vector<std::string> e = agent_errors(h);
    return e.empty() ? "" : e[0];
}

int32_t get_int(int32_t h, AgentPropId id)
{
    int32_t v = -12345;
    uint16_t len = 0;
    EXPECT_EQ(ops.DRV_GetProperty(h, id, &v, sizeof v, &len), 0) << std::hex << id;
    return v;
}

int set_int(int32_t h, AgentPropId id, int32_t v)
{
    return ops.DRV_SetProperty(h, id, &v);
}

class AgentStmtTest : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        agent_handshake(server_);
    }
    void TearDown() override
    {
        for (int32_t h : conns_) ops.DRV_Disconnect(h);
        AgentTest::TearDown();
    }
    int32_t h2(const std::string& db)
    {
        int32_t h = connect(h2_spec(db));
        conns_.push_back(h);
        return h;
    }
    int32_t pg(int readonly = 0)
    {
        ConnectSpec spec = pg_spec(zdx_test::pg_cluster());
        spec.readonly = readonly;
        int32_t h = connect(spec);
        conns_.push_back(h);
        return h;
    }
    std::vector<int32_t> conns_;
};

TEST_F(AgentStmtTest, PrepareDescribeExecuteFetchOnH2)
{
    int32_t c = h2("stmt_basic");
    AgentStmt st(c);
    run_ok(st, "create table t(i int primary key, v varchar(20), d decimal(10,2), ts timestamp(3))");
    run_ok(st, "insert into t values (1, 'one', 1.50, timestamp '2005-03-01 10:20:30.5'), (2, null, -0.25, null)");
    EXPECT_EQ(get_int(st, PROP_ROW_COUNT), 2);

    // Without markers the prepare already runs the SELECT.
    ASSERT_EQ(ops.DRV_Prepare(st, "select i, v, d, ts from t order by i"), 0) << first_error(st);
    uint16_t n = 0;
    COLDESC* cols = nullptr;
    ASSERT_EQ(ops.DRV_DescribeCols(st, &n, &cols), 0);
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(cols[0].cd_name, "I");
    EXPECT_EQ(cols[0].cd_sqltype, SQL_INTEGER);
    EXPECT_EQ(cols[0].cd_bindtype, BT_INTEGER);
    EXPECT_EQ(cols[1].cd_sqltype, SQL_VARCHAR);
    EXPECT_EQ(cols[1].cd_precision, 20);
    EXPECT_EQ(cols[2].cd_sqltype, SQL_DECIMAL);
    EXPECT_EQ(cols[2].cd_dispsize, 12);
    EXPECT_EQ(cols[3].cd_precision, 23);
    EXPECT_EQ(cols[3].cd_sqltype, SQL_TIMESTAMP);   // the connection's ODBC version is 2
    EXPECT_EQ(get_int(st, PROP_ROW_COUNT), -1);
    ColDescFree(cols, n);
    ASSERT_EQ(ops.DRV_Execute(st), 0);
    const Rows rows = fetch_all(st, 10);
    const Rows expected = {{"1", "one", "1.50", "2005-03-01 10:20:30.500000000"}, {"2", "NULL", "-0.25", "NULL"}};
    EXPECT_EQ(rows, expected);
}

}  // namespace

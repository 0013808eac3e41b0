// Helpers of the tests that drive the JDBC agent through its operation
// table: a server handle per suite, connect records, the texts of an agent
// error list and statements run on an agent connection's Java connection.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/agent_conninfo.h"
#include "agent/agent_ops.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-common.h"
#include "harness/pg_info.h"

namespace zdx_jt {

// What a connect record carries, as texts.
struct ConnectSpec {
    std::string jdbc;      // the JDBC keyword (empty: the fixed data source)
    std::string url;       // the URL keyword
    std::string uid;
    std::string pwd;
    int readonly = 0;
    std::string options;   // agent options (a wide connect starts them with the marker)
};

ConnectSpec h2_spec(const std::string& database);
ConnectSpec pg_spec(const zdx_test::PgCluster& pg, const std::string& database = "");
// jTDS's data source on 127.0.0.1 at a port where nothing listens.
ConnectSpec closed_port_spec();
// The test data source zandorix.test.BeanDataSource, which hands out the
// connection set_next_connection gave it (a scripted stand-in).
ConnectSpec bean_spec();
void set_next_connection(jobject proxy);

// DRV_Connect through the agent table with a record filled from the ConnectSpec.
int agent_connect(int32_t server, const ConnectSpec& spec, int32_t* outConn);
// The record behind an agent connection handle (null when unknown).
JdbcConn* agent_conn(int32_t handle);
// DRV_GetErrors through the agent table: the texts, in order.
std::vector<std::string> agent_errors(int32_t handle);
// The first of them ("" when there is none).
std::string first_error(int32_t handle);

// Runs one statement on the connection's Java connection. Returns the first
// column of the first row of a result, else ""; a failure puts the Java
// message in *error (or fails the test when error is null).
std::string agent_sql(JdbcConn* c, const std::string& text, std::string* error = nullptr);

// Resets g_connOptions to what a connect without settings leaves.
void reset_options();

// A test with an agent server handle open for its suite and a JNI local
// frame per test; connect() opens an agent connection or fails the test.
class AgentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(g_jdbcAgentOps.DRV_ServerOpen(nullptr, &server_), 0); }
    static void TearDownTestSuite() { g_jdbcAgentOps.DRV_ServerClose(server_); }
    void SetUp() override;
    void TearDown() override;
    int32_t connect(const ConnectSpec& spec);

    static inline int32_t server_ = 0;
    std::unique_ptr<JFrame> frame_;
};

}  // namespace zdx_jt

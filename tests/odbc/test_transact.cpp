// Commit and rollback of a connection and of an environment over the fake
// agent, and failover notification of the agent's reports.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "connect_fixture.h"
#include "harness/wait.h"
#include "odbc/connect/connattr.h"

using zdx_test::DiagRec;
using zdx_test::DriverConnect;
using zdx_test::EnvConn;

namespace {

constexpr char kDsn[] = "tx_dsn";

class Transactions : public zdx_test::FakeDsnTest<kDsn> {
protected:
    static void Open(SQLHDBC dbc) { ASSERT_EQ(DriverConnect(dbc, "DSN=tx_dsn").rc, SQL_SUCCESS); }
    static std::vector<int32_t> Handles(int slot)
    {
        std::vector<int32_t> v;
        FakeCall c{};
        for (int i = 0; fake_agent_slot_call(slot, i, &c); ++i) v.push_back(c.handle);
        return v;
    }
};

TEST_F(Transactions, OneConnection)
{
    EnvConn h;
    // Not connected, any completion type.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, h.dbc, 2), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "08003");
    Open(h.dbc);
    const int32_t agentConn = h.conn()->cn_hConn;
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, h.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLTransact(nullptr, h.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(Handles(SLOT_DRV_Commit), std::vector<int32_t>{agentConn});
    EXPECT_EQ(Handles(SLOT_DRV_Rollback), std::vector<int32_t>{agentConn});
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, h.dbc, 2), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "HY012");

    // The agent refuses: its message on the connection.
    fake_agent_script_error(SLOT_DRV_Commit, ER_SERIALIZATION, "40001", 1205, "deadlock victim");
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, h.dbc, SQL_COMMIT), SQL_ERROR);
    auto d = DiagRec(SQL_HANDLE_DBC, h.dbc);
    EXPECT_EQ(d.state, "40001");
    EXPECT_EQ(d.text, "[Zandorix][ODBC][Vantor Edition]deadlock victim");
    EXPECT_EQ(d.native, 1205);

    // Handle types other than environment and connection do nothing.
    const int commits = fake_agent_slot_count(SLOT_DRV_Commit);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_STMT, h.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, zdx_test::AsHandle(0x0002FFFE), SQL_COMMIT), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, nullptr, SQL_COMMIT), SQL_INVALID_HANDLE);
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_Commit), commits);
}

TEST_F(Transactions, EveryConnectionOfTheEnvironment)
{
    EnvConn h;
    SQLHDBC second, idle;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &second), SQL_SUCCESS);
    Open(h.dbc);
    Open(second);
    EXPECT_EQ(SQLTransact(h.env, nullptr, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Handles(SLOT_DRV_Commit).size(), 2u);

    // A connection never opened has no transaction: the others end theirs.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &idle), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, h.env, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(Handles(SLOT_DRV_Rollback).size(), 2u);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, h.env, 2), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_ENV, h.env).state, "HY012");

    // One refuses: the other still commits, the environment reports the
    // failure and each connection keeps its own pending error.
    Conn* secondConn = static_cast<Conn*>(HndlLookup(&g_dbcTable, HandleIdOf(second)));
    secondConn->cn_error = ER_GENERAL;
    fake_agent_script_error(SLOT_DRV_Commit, ER_SERIALIZATION, "40001", 1205, "deadlock victim");
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, h.env, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_ENV, h.env).state, "40001");
    EXPECT_EQ(Handles(SLOT_DRV_Commit).size(), 4u);
    EXPECT_EQ(secondConn->cn_error, ER_GENERAL);

    // While a call runs on one of its connections the environment refuses: S1010.
    fake_agent_block(SLOT_DRV_Commit);
    std::atomic<int> rc{-99};
    std::thread t([&] { rc = SQLEndTran(SQL_HANDLE_DBC, second, SQL_COMMIT); });
    ASSERT_TRUE(fake_agent_wait_blocked(SLOT_DRV_Commit, zdx_test::kPatienceMs));
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, h.env, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_ENV, h.env).state, "HY010");
    fake_agent_release(SLOT_DRV_Commit);
    t.join();
    EXPECT_EQ(rc.load(), SQL_SUCCESS);
}

// An environment's commit that waits on a database holds up nothing but
// its own connections: other environments and their connections go on.
TEST_F(Transactions, AWaitingEnvironmentCommitHoldsUpOnlyItsConnections)
{
    EnvConn h, other;
    Open(h.dbc);
    Open(other.dbc);
    fake_agent_block(SLOT_DRV_Commit);
    std::atomic<int> rc{-99};
    std::thread t([&] { rc = SQLEndTran(SQL_HANDLE_ENV, h.env, SQL_COMMIT); });
    ASSERT_TRUE(fake_agent_wait_blocked(SLOT_DRV_Commit, zdx_test::kPatienceMs));

    EnvConn fresh;   // allocation takes the handle lock
    EXPECT_EQ(SQLSetEnvAttr(other.env, SQL_ATTR_OUTPUT_NTS, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, other.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    const size_t rollbacks = Handles(SLOT_DRV_Rollback).size();
    // A call on one of the environment's own connections waits for it; the
    // environment itself is busy.
    std::atomic<int> waitedRc{-99};
    std::thread waiting([&] { waitedRc = SQLEndTran(SQL_HANDLE_DBC, h.dbc, SQL_ROLLBACK); });
    ASSERT_TRUE(zdx_test::WaitersReach(1));
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, h.env), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_ENV, h.env).state, "HY010");
    EXPECT_EQ(Handles(SLOT_DRV_Rollback).size(), rollbacks);

    fake_agent_release(SLOT_DRV_Commit);
    t.join();
    waiting.join();
    EXPECT_EQ(rc.load(), SQL_SUCCESS);
    EXPECT_EQ(waitedRc.load(), SQL_SUCCESS);
    EXPECT_EQ(Handles(SLOT_DRV_Rollback).size(), rollbacks + 1);
}

// Freeing an environment disconnects its connections outside the handle
// lock as well.
TEST_F(Transactions, FreeingAnEnvironmentWaitsOnlyForItsOwnDisconnects)
{
    SQLHENV env;
    SQLHDBC dbc;
    zdx_test::EnsureDriverLoaded();
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    Open(dbc);
    EnvConn other;
    Open(other.dbc);
    fake_agent_block(SLOT_DRV_Disconnect);
    std::atomic<int> rc{-99};
    std::thread t([&] { rc = SQLFreeHandle(SQL_HANDLE_ENV, env); });
    ASSERT_TRUE(fake_agent_wait_blocked(SLOT_DRV_Disconnect, zdx_test::kPatienceMs));
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, other.dbc, SQL_COMMIT), SQL_SUCCESS);
    EnvConn fresh;
    fake_agent_release(SLOT_DRV_Disconnect);
    t.join();
    EXPECT_EQ(rc.load(), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_INVALID_HANDLE);
}

std::vector<int> g_events;
int Record(int event, void*, int)
{
    g_events.push_back(event);
    return 0;
}

TEST_F(Transactions, FailoverReportsReachTheCallback)
{
    fake_agent_set_property_int(0, PROP_CAPABILITIES, 0x359F | CAP_FAILOVER);
    EnvConn h;
    Open(h.dbc);
    g_events.clear();
    FailoverCallback fn = Record;
    ASSERT_EQ(SQLSetConnectAttr(h.dbc, CONN_OPT_FAILOVER_CALLBACK, reinterpret_cast<SQLPOINTER>(fn), 0), SQL_SUCCESS);
    const int32_t agentConn = h.conn()->cn_hConn;

    // The agent's code for a completed failover: a warning.
    fake_agent_script_result(SLOT_DRV_Commit, ER_FAILOVER_DONE, 1);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, h.dbc, SQL_COMMIT), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "IM500");

    // Two messages, one of them an aborted failover.
    fake_agent_post_error(agentConn, "08S01", 0, "link lost");
    fake_agent_post_error(agentConn, "08S01", 0, "Failover aborted.");
    fake_agent_script_result(SLOT_DRV_Commit, ER_LINK_FAILURE, 1);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, h.dbc, SQL_COMMIT), SQL_ERROR);

    // A single message is not looked at.
    fake_agent_post_error(agentConn, "08S01", 0, "Failover completed.");
    fake_agent_script_result(SLOT_DRV_Rollback, ER_LINK_FAILURE, 1);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, h.dbc, SQL_ROLLBACK), SQL_ERROR);

    EXPECT_EQ(g_events, (std::vector<int>{16, 17}));
}

}  // namespace

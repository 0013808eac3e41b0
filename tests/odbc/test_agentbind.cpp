// Binding the agent's table: the layer stack over the (fake) agent table,
// and the fake agent that later tests drive through it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "agent/agent_conninfo.h"
#include "agent/agent_err.h"
#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "agent/xid.h"
#include "fake_agent.h"
#include "harness/wait.h"
#include "odbc/connect/agent_bind.h"
#include "xa/worker/xa_proxy.h"

namespace {

bool empty_in_agent_table(int slot)
{
    // Slots 43, 51 and 53 lie between the gaps and are expected to be filled. The gaps come to 7 +
    // 7 + 3 = 17 slots.
    return (slot >= 36 && slot <= 42) || (slot >= 44 && slot <= 50) || slot == 52 || slot == 54 || slot == 65;
}

// The slots the fake fills beyond the JDBC agent's: those of an agent with
// its own cursors and data at execution.
bool agent_driven_slot(int slot)
{
    return slot == SLOT_DRV_SetPos || slot == SLOT_DRV_ParamData || slot == SLOT_DRV_PutData ||
           slot == SLOT_DRV_FetchScroll || slot == SLOT_DRV_Execute2Named;
}

// Slots that neither the cursor library nor the XA layer replaces.
bool untouched_by_layers(int slot)
{
    for (int s : {1, 2, 3, 4, 9, 10, 14, 15, 16, 17, 21, 22, 23, 51, 53})
        if (s == slot) return true;
    return false;
}

// The fake's call log, scripts and property answers are global, so they are cleared on both sides
// of each test. The tests look calls up by index from 0, which only works if the log starts empty.
class AgentTableBinding : public ::testing::Test {
protected:
    void SetUp() override { fake_agent_reset(); }
    void TearDown() override { fake_agent_reset(); }
};

TEST_F(AgentTableBinding, TheAgentTableHasTheJdbcAgentsShape)
{
    int filled = 0;
    for (int slot = 0; slot < AGENT_OPS_SLOTS; ++slot) {
        bool set = AgentOpsSlot(&g_jdbcAgentOps, slot) != nullptr;
        // A slot must be set exactly when it is outside the gaps or is one the fake adds, so a
        // stray entry fails as surely as a missing one.
        EXPECT_EQ(set, !empty_in_agent_table(slot) || agent_driven_slot(slot)) << "slot " << slot;
        // The fake's own additions are left out of the sum, so 49 stays the count for the JDBC
        // agent's shape even though the table holds more.
        filled += set && !agent_driven_slot(slot);
    }
    EXPECT_EQ(filled, 49);
    // One step past either end of the table, and a null table, must give null rather than a read
    // out of bounds.
    EXPECT_EQ(AgentOpsSlot(&g_jdbcAgentOps, -1), nullptr);
    EXPECT_EQ(AgentOpsSlot(&g_jdbcAgentOps, AGENT_OPS_SLOTS), nullptr);
    EXPECT_EQ(AgentOpsSlot(nullptr, 0), nullptr);
}

TEST_F(AgentTableBinding, BindingPutsTheLayersOverTheAgentTable)
{
    AgentBinding b{0, nullptr};
    EXPECT_EQ(AgentBind(&b), 0);
    EXPECT_EQ(b.flags, AGENT_FLAG_THREADSAFE);
    // This one stops the test, because the lines below dereference ops.
    ASSERT_NE(b.ops, nullptr);
    for (int slot = 0; slot < AGENT_OPS_SLOTS; ++slot) {
        if (untouched_by_layers(slot)) {
            EXPECT_EQ(AgentOpsSlot(b.ops, slot), AgentOpsSlot(&g_jdbcAgentOps, slot)) << "slot " << slot;
        }
    }
    // The long-data slot is the agent's: the layers above pass it through.
    EXPECT_EQ(b.ops->DRV_GetLongData, g_jdbcAgentOps.DRV_GetLongData);

    // A second binding (another connection) gets the same stack.
    AgentBinding second{0, nullptr};
    AgentBind(&second);
    // The pointers themselves are compared: both bindings share one table, so nothing in it can
    // belong to a single connection.
    EXPECT_EQ(second.ops, b.ops);
    EXPECT_EQ(second.flags, b.flags);

    // The cursor library supplies the rowset operations the agent leaves empty.
    for (int slot : {36, 37, 41, 42}) EXPECT_NE(AgentOpsSlot(b.ops, slot), nullptr) << "slot " << slot;
}

TEST_F(AgentTableBinding, CallsThroughTheBindingReachTheAgent)
{
    AgentBinding b{0, nullptr};
    AgentBind(&b);
    int32_t server = 0;
    int32_t conn = 0;
    ASSERT_EQ(b.ops->DRV_ServerOpen(nullptr, &server), 0);
    char dsn[] = "dsn";
    char uid[] = "user";
    // The last hex escape ends at the r, which is no hex digit. There is no zero byte inside, so
    // the string comparison below covers the whole value.
    char opts[] = "W\x7F\x01\x01rest";
    AgentConnectInfo info{};
    info.ci_dsn = dsn;
    info.ci_uid = uid;
    info.ci_options = opts;
    info.ci_timeout = 99;
    ASSERT_EQ(b.ops->DRV_Connect(server, &info, &conn), 0);
    // The handle's top bit is set, so conn is negative as an int32_t. Without the cast the shift
    // would carry the sign down and give 0xFFFFBBBB instead of 0xBBBB.
    EXPECT_EQ(static_cast<uint32_t>(conn) >> 16, 0xBBBBu);
    EXPECT_EQ(b.ops->DRV_Commit(conn), 0);
    // A handle next to the real one was never given out, so the commit is refused.
    EXPECT_EQ(b.ops->DRV_Commit(conn + 1), ER_BAD_ARGUMENT);

    FakeConnectInfo rec{};
    ASSERT_TRUE(fake_agent_connect_info(0, &rec));
    EXPECT_STREQ(rec.dsn, "dsn");
    EXPECT_STREQ(rec.uid, "user");
    EXPECT_STREQ(rec.options, opts);
    EXPECT_EQ(rec.timeout, 99);
    EXPECT_EQ(rec.conn, conn);
    // The password and database path were left null by the empty initializer. The mask ignores the
    // bits of other fields.
    EXPECT_EQ(rec.nulls & (FAKE_CI_PWD | FAKE_CI_DBPATH), FAKE_CI_PWD | FAKE_CI_DBPATH);
    // The refused commit counts too. Indexes are zero-based per slot, so index 1 below is that
    // second call.
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_Commit), 2);
    FakeCall call{};
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_Commit, 1, &call));
    EXPECT_EQ(call.handle, conn + 1);
    EXPECT_EQ(call.result, ER_BAD_ARGUMENT);

    // Properties answer as scripted; setting one makes it the answer.
    fake_agent_set_property_int(0, 0x22010011u, 0x359F);
    int32_t v = 0;
    uint16_t len = 0;
    EXPECT_EQ(b.ops->DRV_GetProperty(conn, 0x22010011u, &v, sizeof v, &len), 0);
    EXPECT_EQ(v, 0x359F);
    EXPECT_EQ(len, 4);
    // This property has had neither a scripted answer nor a value set.
    EXPECT_EQ(b.ops->DRV_GetProperty(conn, 0x22010012u, &v, sizeof v, &len), ER_NOT_SUPPORTED);
    int32_t version = 3;
    EXPECT_EQ(b.ops->DRV_SetProperty(conn, 0x2201000Cu, &version), 0);
    EXPECT_EQ(b.ops->DRV_GetProperty(conn, 0x2201000Cu, &v, sizeof v, &len), 0);
    EXPECT_EQ(v, 3);
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_SetProperty, 0, &call));
    EXPECT_EQ(call.arg[0], 0x2201000C);
    // The call passed a pointer, yet the log holds the 3 it pointed to.
    EXPECT_EQ(call.arg[1], 3);

    EXPECT_EQ(b.ops->DRV_Disconnect(conn), 0);
    EXPECT_EQ(b.ops->DRV_ServerClose(server), 0);
    // Live handles are counted by their high half. Both counts must be back at zero once the
    // connection and then the server are closed.
    EXPECT_EQ(fake_agent_live_handles(0xBBBB), 0);
    EXPECT_EQ(fake_agent_live_handles(0xAAAA), 0);
}

TEST_F(AgentTableBinding, ScriptedFailuresLeaveTheirMessages)
{
    AgentBinding b{0, nullptr};
    AgentBind(&b);
    int32_t server = 0;
    ASSERT_EQ(b.ops->DRV_ServerOpen(nullptr, &server), 0);
    fake_agent_script_error(SLOT_DRV_Connect, ER_CONN_REJECTED, "08004", 18456, "Login failed");
    AgentConnectInfo info{};
    // Starting at -1 shows that the failed connect itself writes 0 to the handle.
    int32_t conn = -1;
    EXPECT_EQ(b.ops->DRV_Connect(server, &info, &conn), ER_CONN_REJECTED);
    EXPECT_EQ(conn, 0);

    MSGLIST list{};
    // The failed connect left no connection handle, so its message is fetched through the server
    // handle.
    ASSERT_EQ(b.ops->DRV_GetErrors(server, &list), 0);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.code, 18456u);
    EXPECT_STREQ(list.texts[0], "[Vantor Edition]Login failed[SQLSTATE:08004]");
    // The caller owns the list: each string is freed first, then the array that holds the
    // pointers.
    free(list.texts[0]);
    free(list.texts);
    // The list was handed over.
    ASSERT_EQ(b.ops->DRV_GetErrors(server, &list), 0);
    EXPECT_EQ(list.count, 0u);

    XID xid{};
    // The high half here is 0x0BBB, not the 0xBBBB of a connection handle, and the refusal is an
    // XA code rather than an ER_ one.
    EXPECT_EQ(b.ops->DRV_XaStart(0x0BBB0000, &xid, 1, 0), XAER_INVAL);
    b.ops->DRV_ServerClose(server);
}

TEST_F(AgentTableBinding, HeldCallsWaitUntilReleased)
{
    AgentBinding b{0, nullptr};
    AgentBind(&b);
    int32_t server = 0;
    int32_t conn = 0;
    AgentConnectInfo info{};
    ASSERT_EQ(b.ops->DRV_ServerOpen(nullptr, &server), 0);
    ASSERT_EQ(b.ops->DRV_Connect(server, &info, &conn), 0);

    fake_agent_block(SLOT_DRV_Rollback);
    int result = -1;
    std::thread t([&] { result = b.ops->DRV_Rollback(conn); });
    // Waiting until one caller is held makes sure the rollback has been logged before its record
    // is read.
    ASSERT_EQ(fake_agent_wait_blocked(SLOT_DRV_Rollback, zdx_test::kPatienceMs), 1);
    FakeCall call{};
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_Rollback, 0, &call));
    // A call is logged on entry, so its record can be seen with done still 0.
    EXPECT_EQ(call.done, 0);
    EXPECT_EQ(b.ops->DRV_Commit(conn), 0) << "other slots are not held";
    fake_agent_release(SLOT_DRV_Rollback);
    // The join must come before result is read, since the other thread writes it.
    t.join();
    EXPECT_EQ(result, 0);
    // The record is fetched again because call holds what was copied out earlier; the same entry,
    // index 0, is now marked done.
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_Rollback, 0, &call));
    EXPECT_EQ(call.done, 1);
    EXPECT_EQ(b.ops->DRV_Rollback(conn), 0) << "released slots no longer wait";
}

}  // namespace

// The cursor layer's own connection answers, over the fake agent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "agent/agent_conninfo.h"
#include "agent/agent_ops.h"
#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "fake_agent.h"
#include "scrs/scs.h"

namespace {

class Layer : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_agent_reset();
        static AgentBinding binding = [] {
            AgentBinding b{AGENT_FLAG_THREADSAFE, &g_jdbcAgentOps};
            SCS_InstallOps(&b);
            return b;
        }();
        layer_ = binding.ops;
        int32_t server = 0;
        ASSERT_EQ(g_jdbcAgentOps.DRV_ServerOpen(nullptr, &server), 0);
        AgentConnectInfo info{};
        ASSERT_EQ(g_jdbcAgentOps.DRV_Connect(server, &info, &conn_), 0);
    }
    void TearDown() override { fake_agent_reset(); }
    // The text and the result of asking for it with a buffer of `size`.
    std::pair<std::string, int> text(uint16_t size = 64, int32_t conn = 0)
    {
        char buf[64];
        memset(buf, 'x', sizeof buf);
        uint16_t len = 0;
        const int rc = layer_->DRV_GetProperty(conn ? conn : conn_, PROP_CAPS_TEXT, buf, size, &len);
        if (rc) return {"", rc};
        EXPECT_EQ(len, strlen(buf));
        return {buf, rc};
    }
    const AgentOps* layer_ = nullptr;
    int32_t conn_ = 0;
};

TEST_F(Layer, CapabilityTextComesFromTheMaskOrTheSingleItems)
{
    fake_agent_set_property_int(0, PROP_CAPABILITIES, 0x8 | 0x80 | 0x4 | 0x10);
    fake_agent_set_property_int(0, 0x22040000u + 23 /* SQL_CURSOR_COMMIT_BEHAVIOR */, 2);
    EXPECT_EQ(text(), std::make_pair(std::string("001.005:111101200000"), 0));
    // Cut to the buffer, and still an answer.
    EXPECT_EQ(text(10), std::make_pair(std::string("001.005:1"), 0));
    fake_agent_set_property_int(0, PROP_CAPABILITIES, 0x40 | 0x400 | 0x2000 | 0x4000);
    EXPECT_EQ(text().first, "001.005:000011200111");

    // Without the mask: the single items, 1 when answered non-zero; the
    // commit behaviour 0 when not answered.
    fake_agent_clear_property(0, PROP_CAPABILITIES);
    fake_agent_clear_property(0, 0x22040000u + 23);
    fake_agent_set_property_int(0, PROP_HASSCRLCURS, 1);
    fake_agent_set_property_int(0, PROP_HASEXECUTE2, 0);
    fake_agent_set_property_int(0, PROP_HASPARAMOP, 1);
    fake_agent_set_property_int(0, PROP_SPOUTDEFERFETCH, 5);
    fake_agent_set_property_int(0, PROP_CAP_14, 1);
    EXPECT_EQ(text().first, "001.005:101011010000");

    EXPECT_EQ(text(64, 0x0BBBB0F00).second, ER_BAD_ARGUMENT);
}

}  // namespace

// Agent properties as the ANSI build answers them.
#include <gtest/gtest.h>

#include <string>

#include "agent/agent_prop.h"
#include "agent_env.h"
#include "jvm_env.h"

using namespace zdx_jt;

static ::testing::Environment* const kJvm = ::testing::AddGlobalTestEnvironment(new JvmEnvironment());

namespace {

class AnsiProp : public AgentTest {};

// The ANSI build exchanges no UTF-16 text: it does not answer the question,
// whether or not the connect carried the wide mark.
TEST_F(AnsiProp, UnicodeIsNotAnswered)
{
    for (const std::string& options : {std::string("W\x7f\x01\x01", 4), std::string()}) {
        ConnectSpec spec = h2_spec("prop_ansi");
        spec.options = options;
        int32_t h = connect(spec);
        ASSERT_NE(h, 0);
        int32_t v = -1;
        uint16_t len = 0;
        EXPECT_EQ(g_jdbcAgentOps.DRV_GetProperty(h, PROP_UNICODE, &v, sizeof v, &len), ER_NOT_SUPPORTED);
        EXPECT_EQ(v, -1);
        EXPECT_EQ(g_jdbcAgentOps.DRV_Disconnect(h), 0);
    }
}

}  // namespace

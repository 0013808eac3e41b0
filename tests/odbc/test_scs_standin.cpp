// The cursor services as they stand before the cursor library exists:
// context defaults, positions and the information questions of the cursor
// negotiation.
#include <gtest/gtest.h>

#include <cstring>

#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "scrs/scs.h"

namespace {

int FakeGetProperty(int32_t, AgentPropId id, void* buf, uint16_t buflen, uint16_t* outlen)
{
    if (id == 0x22040000u + 44) {   // SQL_SCROLL_OPTIONS
        const int32_t v = 0x10011;
        memcpy(buf, &v, 4);
        if (outlen) *outlen = 4;
        return 0;
    }
    if (id == 0x21040000u + 17) {   // SQL_DBMS_NAME
        const char* name = "Microsoft SQL Server";
        snprintf(static_cast<char*>(buf), buflen, "%s", name);
        if (outlen) *outlen = static_cast<uint16_t>(strlen(name));
        return 0;
    }
    return ER_NOT_SUPPORTED;
}

TEST(CursorServices, RowPositions)
{
    SCCTX ctx;
    SCS_CtxInit(&ctx, 0, 0, nullptr, nullptr);
    EXPECT_EQ(ctx.sc_rowCount, -1);
    // With the row count unknown (-1), a large position such as 500 passes, as do -2, -3 and 0; of
    // the values tried, -1 alone is refused.
    for (int pos : {1, 500, -2, -3, 0}) EXPECT_EQ(SCS_SetRowPos(&ctx, pos), 0) << pos;
    EXPECT_EQ(ctx.sc_rowPos, 0);
    EXPECT_EQ(SCS_SetRowPos(&ctx, -1), ER_BAD_ROW_VALUE);
    ctx.sc_rowCount = 10;
    // Once the count is known the limit is inclusive: 10 of 10 is accepted, 11 is refused and
    // leaves the position at 10.
    EXPECT_EQ(SCS_SetRowPos(&ctx, 10), 0);
    EXPECT_EQ(SCS_SetRowPos(&ctx, 11), ER_BAD_ROW_VALUE);
    EXPECT_EQ(ctx.sc_rowPos, 10);
    SCS_ResetPos(&ctx);
    EXPECT_EQ(ctx.sc_rowCount, -1);
    EXPECT_EQ(ctx.sc_rowPos, 0);
    SCS_FreeRowStatus(&ctx);
    EXPECT_EQ(ctx.sc_rowStatus, nullptr);
}

TEST(CursorServices, InformationForTheCursorNegotiation)
{
    AgentOps ops{};
    ops.DRV_GetProperty = FakeGetProperty;
    AgentBinding b{AGENT_FLAG_THREADSAFE, &ops};
    int32_t v = 0;
    int16_t len = 0;
    EXPECT_EQ(SCS_GetInfo(&b, 1, 44, &v, 4, &len), 0);
    EXPECT_EQ(v, 0x10011);
    EXPECT_EQ(len, 4);
    // A two-byte buffer cannot take the four-byte integer, so the call is refused, not cut short
    // as a text would be.
    EXPECT_EQ(SCS_GetInfo(&b, 1, 44, &v, 2, &len), ER_BAD_ARGUMENT);
    EXPECT_EQ(SCS_GetInfo(&b, 1, 43, &v, 4, &len), ER_NOT_SUPPORTED);   // the agent's refusal
    EXPECT_EQ(SCS_GetInfo(&b, 1, 6, &v, 4, &len), ER_BAD_OPTION);
    char text[8];
    // Eight bytes take "Microso" and the null, while the length reports the full 20 characters, so
    // a caller can size a second try.
    EXPECT_EQ(SCS_GetInfo(&b, 1, 17, text, sizeof text, &len), ER_TRUNCATED);
    EXPECT_STREQ(text, "Microso");
    EXPECT_EQ(len, 20);
    // A binding without an operations table must be answered with an error code, not followed
    // through its null pointer.
    AgentBinding none{0, nullptr};
    EXPECT_EQ(SCS_GetInfo(&none, 1, 44, &v, 4, &len), ER_NOT_SUPPORTED);
}

}  // namespace

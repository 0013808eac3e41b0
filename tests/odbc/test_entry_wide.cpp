// String handling of the wide entry points.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "odbc/entry/entry_wide.h"
#include "odbc_lib.h"

using zdx_test::EnvConn;

namespace {

// Checks how wide strings and buffers cross over to narrow UTF-8 code and back. WideArg makes a
// terminated copy of an input, WideOut supplies a temporary output buffer sized from the caller's
// character count, and WideOutputFull converts a narrow result back and reports its full length.
const SQLWCHAR* W(const char16_t* s) { return reinterpret_cast<const SQLWCHAR*>(s); }

TEST(WideEntry, ArgumentsBecomeTerminatedUtf8Copies)
{
    WideArg five(W(u"SELECT 1 FROM t"), 5);
    EXPECT_STREQ(reinterpret_cast<char*>(five.str()), "SELEC");
    // The copy ends in a NUL, so SQL_NTS replaces the caller's count of 5. A null argument has no
    // copy and keeps its count.
    EXPECT_EQ(five.len<SQLINTEGER>(5), SQL_NTS);
    WideArg whole(W(u"caf\u00e9"), SQL_NTS);
    EXPECT_STREQ(reinterpret_cast<char*>(whole.str()), "caf\xC3\xA9");
    WideArg none(nullptr, 7);
    EXPECT_EQ(none.str(), nullptr);
    EXPECT_FALSE(none.failed());
    EXPECT_EQ(none.len<SQLSMALLINT>(7), 7);
}

TEST(WideEntry, OutputBuffersHoldFourBytesACharacterWithinTheLengthsRange)
{
    SQLWCHAR buf[1] = {};
    WideOut zero(buf, 0, SHRT_MAX);
    EXPECT_EQ(zero.buf(), nullptr);
    EXPECT_EQ(zero.len<SQLSMALLINT>(0), 0);
    WideOut small(buf, 4, SHRT_MAX);
    EXPECT_NE(small.buf(), nullptr);
    EXPECT_EQ(small.len<SQLSMALLINT>(4), 16);
    // 4 x 10000 does not fit a 16-bit length: it is capped instead of wrapping.
    WideOut large(buf, 10000, SHRT_MAX);
    EXPECT_EQ(large.len<SQLSMALLINT>(10000), SHRT_MAX);
}

TEST(WideEntry, FullLengthCountsWhatTheTemporaryBufferMissed)
{
    SQLWCHAR out[4];
    bool cut = false;
    // Five bytes make four characters, but the fourth unit of out is needed for the NUL, so the
    // text is cut.
    EXPECT_EQ(WideOutputFull("caf\xC3\xA9", 5, out, 4, &cut), 4);
    EXPECT_TRUE(cut);
    EXPECT_EQ(WideOutputFull("abc", 3, out, 4, &cut), 3);
    EXPECT_FALSE(cut);
    EXPECT_EQ(WideOutputFull("abc", 10, out, 4, &cut), 10);   // the rest never reached the buffer
    EXPECT_TRUE(cut);
}

TEST(WideEntry, LargeDiagnosticBufferIsServed)
{
    EnvConn h;
    ConnAddMessage(h.conn(), "large buffer[SQLSTATE:01000]", 0);
    static SQLWCHAR text[10000];
    SQLWCHAR state[6];
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, h.dbc, 1, state, nullptr, text, 10000, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 16 + 12);
    // SQLGetDiagRecW leaves the record in place, so SQLErrorW can still return it.
    ASSERT_EQ(SQLErrorW(nullptr, h.dbc, nullptr, state, nullptr, text, 10000, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 16 + 12);
}

}  // namespace

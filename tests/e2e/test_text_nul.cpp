// Statement text whose given length reaches past a NUL character: the text
// after the NUL would be lost, so such text is refused (HY090) and nothing
// runs; NULs that only end the text are part of no statement and are
// accepted. Both widths of SQLExecDirect, SQLPrepare and SQLNativeSql,
// through unixODBC on H2 and PostgreSQL, both builds.
#include <gtest/gtest.h>

#include <string>

#include "e2e/session.h"

namespace {

using TextNul = zdx_e2e::TargetTest;

enum class Call { ExecDirect, Prepare, NativeSql };

// Runs the call with text of exactly `text.size()` characters (NULs
// included) in the narrow or the wide form; SQLPrepare is followed by
// SQLExecute when it succeeds.
SQLRETURN run(zdx_e2e::Session& s, SQLHSTMT h, Call call, bool wide, const std::string& text)
{
    const auto n = static_cast<SQLINTEGER>(text.size());
    std::u16string w(text.begin(), text.end());
    auto* wt = reinterpret_cast<SQLWCHAR*>(w.data());
    auto* nt = reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.data()));
    switch (call) {
    case Call::ExecDirect: return wide ? SQLExecDirectW(h, wt, n) : SQLExecDirect(h, nt, n);
    case Call::Prepare: {
        const SQLRETURN rc = wide ? SQLPrepareW(h, wt, n) : SQLPrepare(h, nt, n);
        return SQL_SUCCEEDED(rc) ? SQLExecute(h) : rc;
    }
    case Call::NativeSql: {
        SQLWCHAR wout[256];
        SQLCHAR out[256];
        SQLINTEGER len = 0;
        return wide ? SQLNativeSqlW(s.dbc(), wt, n, wout, 256, &len) : SQLNativeSql(s.dbc(), nt, n, out, 256, &len);
    }
    }
    return SQL_ERROR;
}

TEST_P(TextNul, TextPastANulIsRefusedAndRunsNothing)
{
    ASSERT_EQ(s().create("tn_rows", "id INTEGER"), "");
    const std::string t = s().table("tn_rows");
    const std::string refused = std::string("DELETE FROM " + t) + '\0' + " WHERE id = 1";
    // The length counts a terminator the application passed along.
    const std::string ended = "DELETE FROM " + t + " WHERE id = 1" + '\0';
    for (const bool wide : {false, true}) {
        for (const Call call : {Call::ExecDirect, Call::Prepare, Call::NativeSql}) {
            SCOPED_TRACE(std::string(wide ? "wide " : "narrow ") + std::to_string(static_cast<int>(call)));
            ASSERT_EQ(s().run("DELETE FROM " + t), "");
            ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (1)"), "");
            ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (2)"), "");
            SQLHSTMT h = s().stmt();
            const bool onDbc = call == Call::NativeSql;
            const SQLSMALLINT type = onDbc ? SQL_HANDLE_DBC : SQL_HANDLE_STMT;
            const SQLHANDLE handle = onDbc ? static_cast<SQLHANDLE>(s().dbc()) : h;
            EXPECT_EQ(run(s(), h, call, wide, refused), SQL_ERROR) << zdx_e2e::Diag(type, handle);
            EXPECT_EQ(zdx_e2e::State(type, handle), "HY090");
            EXPECT_EQ(s().scalar("SELECT count(*) FROM " + t), "2");
            const SQLRETURN rc = run(s(), h, call, wide, ended);
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << zdx_e2e::Diag(type, handle);
            EXPECT_EQ(s().scalar("SELECT count(*) FROM " + t), onDbc ? "2" : "1");
        }
    }
    EXPECT_EQ(s().run("DROP TABLE " + t), "");
}

INSTANTIATE_TEST_SUITE_P(Targets, TextNul, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

}  // namespace

// Ending transactions through unixODBC on H2 and the PostgreSQL cluster,
// both builds: what SQLEndTran answers when there is no transaction open.
#include <gtest/gtest.h>

#include <string>

#include "e2e/session.h"

namespace {

using EndTran = zdx_e2e::TargetTest;

// With autocommit on each statement was committed as it ran: there is no
// transaction to end, and ending one answers success for both completions,
// on the connection and on the environment handle (clients end potential
// transactions when they close). What the statements did stays.
TEST_P(EndTran, WithAutocommitOnThereIsNothingToEnd)
{
    ASSERT_EQ(s().create("tx_auto", "id INTEGER"), "");
    const std::string t = s().table("tx_auto");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (1)"), "");
    const struct {
        SQLSMALLINT type;
        SQLHANDLE handle;
    } handles[] = {{SQL_HANDLE_DBC, s().dbc()}, {SQL_HANDLE_ENV, s().env()}};
    for (const auto& h : handles) {
        for (SQLSMALLINT completion : {SQL_ROLLBACK, SQL_COMMIT}) {
            EXPECT_EQ(SQLEndTran(h.type, h.handle, completion), SQL_SUCCESS)
                << "handle type " << h.type << ", completion " << completion << "\n"
                << zdx_e2e::Diag(h.type, h.handle);
        }
    }
    EXPECT_EQ(s().scalar("SELECT COUNT(*) FROM " + t), "1");
}

INSTANTIATE_TEST_SUITE_P(Targets, EndTran, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

}  // namespace

// The notes of a connect (what it ignored or read otherwise than written)
// beside what the connect itself reports, over the fake agent.
#include <gtest/gtest.h>

#include <string>

#include "agent/errcodes.h"
#include "connect_fixture.h"

using zdx_test::DiagRec;
using zdx_test::EnvConn;

namespace {

constexpr char kDsn[] = "notes_dsn";
using ConnectNotes = zdx_test::FakeDsnTest<kDsn>;

// A failure the agent gave no message for is still the first record: its
// code is not hidden behind the notes.
TEST_F(ConnectNotes, AFailureWithoutMessageComesBeforeTheNotes)
{
    fake_agent_script_result(SLOT_DRV_Connect, ER_CONN_REJECTED, 1);
    EnvConn h;
    EXPECT_EQ(zdx_test::DriverConnect(h.dbc, std::string("DSN=") + kDsn + ";FOO=1").rc, SQL_ERROR);
    auto first = DiagRec(SQL_HANDLE_DBC, h.dbc, 1);
    EXPECT_EQ(first.state, "08004");
    EXPECT_EQ(first.text, "[Zandorix][ODBC][Driver]Connection rejected by data source");
    auto second = DiagRec(SQL_HANDLE_DBC, h.dbc, 2);
    EXPECT_EQ(second.state, "01S00");
    EXPECT_EQ(second.text, "[Zandorix][ODBC][Driver]Invalid connection string attribute: \"FOO\" (in the connection "
                           "string) is not a keyword of this driver; ignored");
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc, 3).rc, SQL_NO_DATA);
}

}  // namespace

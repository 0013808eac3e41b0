// SQLGetInfo over the fake agent: the answers of the ODBC layer, the cache
// of the agent's answers, and the errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "connect_fixture.h"
#include "harness/conversions.h"

using zdx_test::DiagRec;
using zdx_test::DriverConnect;
using zdx_test::EnvConn;

namespace {

constexpr uint32_t kIntInfo = 0x22040000u;
constexpr uint32_t kTextInfo = 0x21040000u;

constexpr char kDsn[] = "gi_dsn";

class GetInfoTest : public zdx_test::FakeDsnTest<kDsn> {
protected:
    int asked(uint32_t id)
    {
        int n = 0;
        for (uint32_t i : zdx_test::PropertyIds(SLOT_DRV_GetProperty)) n += i == id;
        return n;
    }
};

TEST_F(GetInfoTest, LocalAnswersNeedNoConnection)
{
    EnvConn h;
    SQLUINTEGER v = 0;
    ASSERT_EQ(SQLGetInfo(h.dbc, SQL_CONVERT_CHAR, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 0x73FFu);
    ASSERT_EQ(SQLGetInfoW(h.dbc, SQL_CONVERT_CHAR, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 0xE073FFu);
    char ver[8];
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLGetInfo(h.dbc, SQL_DRIVER_ODBC_VER, ver, sizeof ver, &len), SQL_SUCCESS);
    EXPECT_STREQ(ver, "03.50");
    char16_t wver[8];
    ASSERT_EQ(SQLGetInfoW(h.dbc, SQL_DRIVER_ODBC_VER, wver, sizeof wver, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 10);
    EXPECT_EQ(std::u16string(wver), u"03.50");
    char name[32];
    EXPECT_EQ(SQLGetInfo(h.dbc, SQL_DBMS_NAME, name, sizeof name, &len), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "08003");
    // An unknown type on a connection that is not open: the connection is
    // what is wrong; once open, the type.
    EXPECT_EQ(SQLGetInfo(h.dbc, SQL_DM_VER, name, sizeof name, &len), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "08003");
    ASSERT_EQ(DriverConnect(h.dbc, "DSN=gi_dsn").rc, SQL_SUCCESS);
    EXPECT_EQ(SQLGetInfo(h.dbc, SQL_DM_VER, name, sizeof name, &len), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "HY096");
    SQLDisconnect(h.dbc);
}

TEST_F(GetInfoTest, AgentAnswersAreAskedOnce)
{
    fake_agent_set_property_int(0, kIntInfo + SQL_SCROLL_OPTIONS, 0x7001F);
    fake_agent_set_property_int(0, kIntInfo + SQL_TXN_CAPABLE, 2);
    fake_agent_set_property_text(0, kTextInfo + SQL_DBMS_NAME, "FakeBase");
    fake_agent_set_property_text(0, kTextInfo + SQL_DATABASE_NAME, "db");
    EnvConn h;
    ASSERT_EQ(DriverConnect(h.dbc, "DSN=gi_dsn").rc, SQL_SUCCESS);
    for (int i = 0; i < 2; i++) {
        SQLUINTEGER v = 0;
        SQLSMALLINT len = 0;
        ASSERT_EQ(SQLGetInfo(h.dbc, SQL_SCROLL_OPTIONS, &v, 0, &len), SQL_SUCCESS);
        EXPECT_EQ(v, 0x7001Fu);
        EXPECT_EQ(len, 4);
        SQLUSMALLINT s = 0;
        ASSERT_EQ(SQLGetInfo(h.dbc, SQL_TXN_CAPABLE, &s, 0, &len), SQL_SUCCESS);
        EXPECT_EQ(s, 2);
        EXPECT_EQ(len, 2);
        char text[32];
        ASSERT_EQ(SQLGetInfo(h.dbc, SQL_DBMS_NAME, text, sizeof text, &len), SQL_SUCCESS);
        EXPECT_STREQ(text, "FakeBase");
        ASSERT_EQ(SQLGetInfo(h.dbc, SQL_DATABASE_NAME, text, sizeof text, &len), SQL_SUCCESS);
    }
    EXPECT_EQ(asked(kIntInfo + SQL_SCROLL_OPTIONS), 1);
    EXPECT_EQ(asked(kTextInfo + SQL_DBMS_NAME), 1);
    EXPECT_EQ(asked(kTextInfo + SQL_DATABASE_NAME), 2);

    // Cut: three characters and a NUL, the full length and 01004; the
    // buffer's end is never passed, also from the cache.
    for (int i = 0; i < 2; i++) {
        char cut[8];
        memset(cut, 'x', sizeof cut);
        SQLSMALLINT len = 0;
        ASSERT_EQ(SQLGetInfo(h.dbc, SQL_DBMS_NAME, cut, 4, &len), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "01004");
        EXPECT_STREQ(cut, "Fak");
        EXPECT_EQ(cut[4], 'x');
        EXPECT_EQ(len, 8);
        char16_t wcut[8];
        // An odd byte count holds whole units only: three, one for the NUL.
        ASSERT_EQ(SQLGetInfoW(h.dbc, SQL_DBMS_NAME, wcut, 7, &len), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(std::u16string(wcut), u"Fa");
        EXPECT_EQ(len, 16);
    }
    char text[8];
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetInfo(h.dbc, SQL_DBMS_NAME, text, -1, &len), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "HY090");
    // A refusal of the agent is the call's error.
    SQLUINTEGER v = 0;
    EXPECT_EQ(SQLGetInfo(h.dbc, SQL_UNION, &v, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "IM001");
    SQLDisconnect(h.dbc);
}

// The conversions of every SQL type CONVERT takes, a GUID's among them,
// answered before a connection is open: its type table is not known yet,
// so binary values, dates and times claim none; a wide call adds the wide
// character types to each.
TEST_F(GetInfoTest, ConversionsOfEveryType)
{
    EnvConn h;
    for (const zdx_test::ConversionItem& item : zdx_test::kConversionItems) {
        const SQLUINTEGER narrow = item.typeTable ? 0 : item.to;
        SQLUINTEGER v = 0xDEAD;
        SQLSMALLINT len = 0;
        ASSERT_EQ(SQLGetInfo(h.dbc, item.type, &v, 0, &len), SQL_SUCCESS)
            << item.type << " " << DiagRec(SQL_HANDLE_DBC, h.dbc).state;
        EXPECT_EQ(v, narrow) << item.type;
        EXPECT_EQ(len, 4) << item.type;
        ASSERT_EQ(SQLGetInfoW(h.dbc, item.type, &v, 0, &len), SQL_SUCCESS) << item.type;
        EXPECT_EQ(v, narrow | zdx_test::kCvtWide) << item.type;
    }
}

}  // namespace

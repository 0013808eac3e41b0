// The type-information lookup over the fake agent: the GetData rules of its
// answers, one query per type while the connection stays open, and a failing
// lookup reported on the handle the application read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "connect_fixture.h"
#include "harness/odbcinst_cache.h"
#include "odbc/diag.h"
#include "odbc/errcodes.h"
#include "odbc/info/typeinfo.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

using zdx_test::DiagRec;
using zdx_test::DriverConnect;
using zdx_test::EnvConn;

namespace {

SQLCHAR* S(const char* t) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(t)); }

COLDESC Col(const char* name, int sqlType, uint32_t bindType, int32_t precision)
{
    COLDESC c{};
    strncpy(c.cd_name, name, sizeof c.cd_name - 1);
    c.cd_sqltype = sqlType;
    c.cd_type16 = static_cast<int16_t>(sqlType);
    c.cd_bindtype = static_cast<int32_t>(bindType);
    c.cd_precision = precision;
    c.cd_dispsize = precision;
    c.cd_buflen = precision;
    c.cd_flags = 1;
    return c;
}

void SetText(DSCOL& c, const char* text)
{
    strcpy(reinterpret_cast<char*>(c.dc_data), text);
    c.dc_ind[0] = IND_VALUE;
}

// The fake answers every statement, the lookup's own included, with the
// first columns of a type-information row: ("VARCHAR2", 12, 4000, NULL, "'"),
// or with no row at all.
void SetTypeRow(bool present)
{
    const COLDESC cols[] = {Col("TYPE_NAME", SQL_VARCHAR, BT_CSTRING, 128), Col("DATA_TYPE", SQL_SMALLINT, BT_SMALLINT, 5),
                            Col("COLUMN_SIZE", SQL_INTEGER, BT_INTEGER, 10),
                            Col("LITERAL_PREFIX", SQL_VARCHAR, BT_CSTRING, 128),
                            Col("LITERAL_SUFFIX", SQL_VARCHAR, BT_CSTRING, 128)};
    DATASET ds{};
    ASSERT_EQ(DS_InitFromColDesc(cols, 5, 1, &ds), 0);
    SetText(ds.ds_cols[0], "VARCHAR2");
    const int16_t type = SQL_VARCHAR;
    memcpy(ds.ds_cols[1].dc_data, &type, sizeof type);
    ds.ds_cols[1].dc_ind[0] = IND_VALUE;
    const int32_t size = 4000;
    memcpy(ds.ds_cols[2].dc_data, &size, sizeof size);
    ds.ds_cols[2].dc_ind[0] = IND_VALUE;
    SetText(ds.ds_cols[4], "'");
    ds.ds_nrows = present ? 1 : 0;
    fake_agent_set_result(cols, 5, &ds);
    DS_Free(&ds);
}

class TypeInfo : public zdx_test::FakeAgentTest {
protected:
    static void SetUpTestSuite()
    {
        ini_ = new zdx_test::OdbcIni();
        ini_->add_dsn("ti_dsn", {{"UID", "u"}, {"PWD", "p"}});
        ASSERT_TRUE(zdx_test::FlushInstallerCache());
    }
    static void TearDownTestSuite() { delete ini_; }
    void SetUp() override
    {
        FakeAgentTest::SetUp();
        SetTypeRow(true);
        h_ = std::make_unique<EnvConn>(3);
        ASSERT_EQ(DriverConnect(h_->dbc, "DSN=ti_dsn").rc, SQL_SUCCESS);
    }
    void TearDown() override
    {
        h_.reset();
        FakeAgentTest::TearDown();
    }

    struct Answer {
        SQLRETURN rc;
        std::string text;
        int64_t ind;
        int error;
    };
    Answer Lookup(uint16_t column, int16_t type, int64_t bufLen = 255)
    {
        char buf[255];
        memset(buf, 'x', sizeof buf);
        Answer a{};
        a.ind = 12345;
        DiagMsg* msgs = nullptr;
        a.rc = TypeInfoColumn(h_->conn(), column, type, buf, bufLen, &a.ind, &a.error, &msgs);
        a.text.assign(buf, strnlen(buf, sizeof buf));
        FreeMessageList(&msgs);
        return a;
    }
    static int Asked() { return fake_agent_slot_count(SLOT_DRV_DDTypeInfo); }

    static zdx_test::OdbcIni* ini_;
    std::unique_ptr<EnvConn> h_;
};
zdx_test::OdbcIni* TypeInfo::ini_ = nullptr;

TEST_F(TypeInfo, AnswersByTheGetDataRules)
{
    Answer a = Lookup(TI_TYPE_NAME, SQL_VARCHAR);
    EXPECT_EQ(a.rc, SQL_SUCCESS);
    EXPECT_EQ(a.text, "VARCHAR2");
    EXPECT_EQ(a.ind, 8);
    FakeCall call{};
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_DDTypeInfo, 0, &call));
    EXPECT_EQ(call.arg[0], SQL_VARCHAR);
    // NULL: the indicator says so and the buffer is emptied.
    a = Lookup(TI_LITERAL_PREFIX, SQL_VARCHAR);
    EXPECT_EQ(a.rc, SQL_SUCCESS);
    EXPECT_EQ(a.ind, SQL_NULL_DATA);
    EXPECT_EQ(a.text, "");
    a = Lookup(TI_LITERAL_SUFFIX, SQL_VARCHAR);
    EXPECT_EQ(a.text, "'");
    // Cut to the buffer, with the full length.
    a = Lookup(TI_TYPE_NAME, SQL_VARCHAR, 4);
    EXPECT_EQ(a.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(a.text, "VAR");
    EXPECT_EQ(a.ind, 8);
    // A type the data source does not list: no data, the buffer untouched.
    SetTypeRow(false);
    a = Lookup(TI_TYPE_NAME, SQL_GUID);
    EXPECT_EQ(a.rc, SQL_NO_DATA);
    EXPECT_EQ(a.ind, 12345);
    EXPECT_EQ(a.text.substr(0, 8), "xxxxxxxx");
    // The three columns of a type and a type not listed were one query each.
    EXPECT_EQ(Asked(), 2);
    EXPECT_EQ(Lookup(TI_TYPE_NAME, SQL_GUID).rc, SQL_NO_DATA);
    EXPECT_EQ(Asked(), 2);
    EXPECT_EQ(fake_agent_live_handles(0xCCCC), 0);
}

// Every descriptor read of a type's fields costs one query per type, until
// the connection closes.
TEST_F(TypeInfo, DescriptorFieldsAskOncePerTypeWhileConnected)
{
    SQLHSTMT st = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h_->dbc, &st), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(st, S("select * from types"), SQL_NTS), SQL_SUCCESS);
    SQLHDESC ird = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(st, SQL_ATTR_IMP_ROW_DESC, &ird, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    const struct {
        SQLSMALLINT field;
        const char* text;
    } fields[] = {{SQL_DESC_TYPE_NAME, "VARCHAR2"}, {SQL_DESC_LITERAL_PREFIX, ""}, {SQL_DESC_LITERAL_SUFFIX, "'"}};
    for (int round = 0; round < 2; ++round) {
        for (const auto& f : fields) {
            char desc[64] = "?", attr[64] = "?";
            SQLINTEGER len = -1;
            SQLSMALLINT attrLen = -1;
            ASSERT_EQ(SQLGetDescField(ird, 4, f.field, desc, sizeof desc, &len), SQL_SUCCESS);
            ASSERT_EQ(SQLColAttribute(st, 4, f.field, attr, sizeof attr, &attrLen, nullptr), SQL_SUCCESS);
            EXPECT_STREQ(desc, f.text);
            EXPECT_STREQ(attr, f.text);
            EXPECT_EQ(len, static_cast<SQLINTEGER>(strlen(f.text)));
        }
    }
    EXPECT_EQ(Asked(), 1);
    // The DATA_TYPE column is a SMALLINT: a second type, a second query.
    char name[64] = "";
    ASSERT_EQ(SQLColAttribute(st, 2, SQL_DESC_TYPE_NAME, name, sizeof name, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Asked(), 2);
    FakeCall call{};
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_DDTypeInfo, 1, &call));
    EXPECT_EQ(call.arg[0], SQL_SMALLINT);

    // Connected again, the connection asks afresh.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st), SQL_SUCCESS);
    ASSERT_EQ(SQLDisconnect(h_->dbc), SQL_SUCCESS);
    EXPECT_EQ(Lookup(TI_TYPE_NAME, SQL_VARCHAR).error, ER_NOT_CONNECTED);
    ASSERT_EQ(DriverConnect(h_->dbc, "DSN=ti_dsn").rc, SQL_SUCCESS);
    EXPECT_EQ(Lookup(TI_TYPE_NAME, SQL_VARCHAR).text, "VARCHAR2");
    EXPECT_EQ(Asked(), 3);
}

// A lookup the data source fails is reported, with the agent's message, on
// the handle the application read; it is not kept, so the next read asks again.
TEST_F(TypeInfo, FailedLookupIsReportedWhereItWasAsked)
{
    SQLHSTMT st = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h_->dbc, &st), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(st, S("select * from types"), SQL_NTS), SQL_SUCCESS);
    SQLHDESC ird = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(st, SQL_ATTR_IMP_ROW_DESC, &ird, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    char name[64] = "";
    fake_agent_script_error(SLOT_DRV_DDTypeInfo, ER_GENERAL, "HY000", 77, "type list unavailable");
    EXPECT_EQ(SQLGetDescField(ird, 1, SQL_DESC_TYPE_NAME, name, sizeof name, nullptr), SQL_ERROR);
    std::string all;
    for (SQLSMALLINT i = 1; i <= 3; ++i) all += DiagRec(SQL_HANDLE_DESC, ird, i).text + "\n";
    EXPECT_NE(all.find("type list unavailable"), std::string::npos) << all;

    fake_agent_script_error(SLOT_DRV_DDTypeInfo, ER_GENERAL, "HY000", 77, "type list unavailable");
    EXPECT_EQ(SQLColAttribute(st, 1, SQL_DESC_TYPE_NAME, name, sizeof name, nullptr, nullptr), SQL_ERROR);
    all.clear();
    for (SQLSMALLINT i = 1; i <= 3; ++i) all += DiagRec(SQL_HANDLE_STMT, st, i).text + "\n";
    EXPECT_NE(all.find("type list unavailable"), std::string::npos) << all;
    // The connection's own diagnostics are not touched.
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h_->dbc).rc, SQL_NO_DATA);

    ASSERT_EQ(SQLColAttribute(st, 1, SQL_DESC_TYPE_NAME, name, sizeof name, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(name, "VARCHAR2");
    EXPECT_EQ(Asked(), 3);
    EXPECT_EQ(fake_agent_live_handles(0xCCCC), 1);
}

}  // namespace

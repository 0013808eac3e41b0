// Statements over the fake agent: results into bound buffers and SQLGetData,
// one answer per column attribute on every path, parameter arrays and data
// at execution as the agent receives them, descriptors, and the life of a
// statement (close, cancel, free, disconnect).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "connect_fixture.h"
#include "harness/odbcinst_cache.h"
#include "odbc/stmt/stmt.h"
#include "odbc/errcodes.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

using zdx_test::DiagRec;
using zdx_test::DriverConnect;
using zdx_test::EnvConn;

namespace {

SQLCHAR* S(const char* t) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(t)); }
SQLPOINTER Int(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }

COLDESC Col(const char* name, int sqlType, uint32_t bindType, int32_t precision, int16_t scale = 0)
{
    COLDESC c{};
    strncpy(c.cd_name, name, sizeof c.cd_name - 1);
    c.cd_sqltype = sqlType;
    c.cd_type16 = static_cast<int16_t>(sqlType);
    c.cd_bindtype = static_cast<int32_t>(bindType);
    c.cd_precision = precision;
    c.cd_dispsize = precision;
    c.cd_buflen = precision;
    c.cd_scale = scale;
    c.cd_flags = 1 | (3 << 4);
    return c;
}

// A result of (ID INTEGER, NAME VARCHAR(20)) with the given rows; a null
// name is a NULL cell.
void SetResult(const std::vector<std::pair<int32_t, const char*>>& rows)
{
    const COLDESC cols[] = {Col("ID", SQL_INTEGER, BT_INTEGER, 10), Col("NAME", SQL_VARCHAR, BT_CSTRING, 20)};
    DATASET ds{};
    ASSERT_EQ(DS_InitFromColDesc(cols, 2, static_cast<int32_t>(rows.size()), &ds), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        memcpy(ds.ds_cols[0].dc_data + i * 4, &rows[i].first, 4);
        ds.ds_cols[0].dc_ind[i] = IND_VALUE;
        if (rows[i].second) {
            strcpy(reinterpret_cast<char*>(ds.ds_cols[1].dc_data + i * ds.ds_cols[1].dc_width), rows[i].second);
            ds.ds_cols[1].dc_ind[i] = IND_VALUE;
        }
    }
    ds.ds_nrows = static_cast<uint32_t>(rows.size());
    fake_agent_set_result(cols, 2, &ds);
    DS_Free(&ds);
}

class Statements : public zdx_test::FakeAgentTest {
protected:
    static void SetUpTestSuite()
    {
        ini_ = new zdx_test::OdbcIni();
        ini_->add_dsn("st_dsn", {{"UID", "u"}, {"PWD", "p"}});
        ASSERT_TRUE(zdx_test::FlushInstallerCache());
    }
    static void TearDownTestSuite() { delete ini_; }
    void SetUp() override
    {
        FakeAgentTest::SetUp();
        h_ = std::make_unique<EnvConn>(version_);
        ASSERT_EQ(DriverConnect(h_->dbc, "DSN=st_dsn").rc, SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h_->dbc, &st_), SQL_SUCCESS);
    }
    void TearDown() override
    {
        h_.reset();
        FakeAgentTest::TearDown();
    }
    std::string State() { return DiagRec(SQL_HANDLE_STMT, st_).state; }
    int32_t AgentStmt() { return static_cast<Stmt*>(HndlLookup(&g_stmtTable, HandleIdOf(st_)))->st_hStmt; }

    static zdx_test::OdbcIni* ini_;
    int version_ = 3;
    std::unique_ptr<EnvConn> h_;
    SQLHSTMT st_ = nullptr;
};
zdx_test::OdbcIni* Statements::ini_ = nullptr;

TEST_F(Statements, RowsReachBoundBuffersOneFetchAtATime)
{
    SetResult({{1, "one"}, {2, nullptr}, {3, "a longer name"}});
    ASSERT_EQ(SQLExecDirect(st_, S("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    // Bound in the order name, id: every fetch fills both.
    char name[32];
    SQLLEN nameInd = 0, idInd = 0;
    SQLINTEGER id = 0;
    ASSERT_EQ(SQLBindCol(st_, 2, SQL_C_CHAR, name, sizeof name, &nameInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(st_, 1, SQL_C_LONG, &id, 0, &idInd), SQL_SUCCESS);
    SQLULEN fetched = 99;
    SQLUSMALLINT status = 99;
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);

    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    EXPECT_EQ(id, 1);
    EXPECT_STREQ(name, "one");
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(status, SQL_ROW_SUCCESS);
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(nameInd, SQL_NULL_DATA);
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    // The value in pieces through SQLGetData, then no more data for it.
    char piece[6];
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(st_, 2, SQL_C_CHAR, piece, sizeof piece, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01004");
    EXPECT_STREQ(piece, "a lon");
    EXPECT_EQ(len, 13);
    ASSERT_EQ(SQLGetData(st_, 2, SQL_C_CHAR, piece, sizeof piece, &len), SQL_SUCCESS_WITH_INFO);
    ASSERT_EQ(SQLGetData(st_, 2, SQL_C_CHAR, piece, sizeof piece, &len), SQL_SUCCESS);
    EXPECT_STREQ(piece, "ame");
    EXPECT_EQ(SQLGetData(st_, 2, SQL_C_CHAR, piece, sizeof piece, &len), SQL_NO_DATA);

    // Unbinding stops the writes; a null rows-fetched pointer stops those too.
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(st_), SQL_NO_DATA);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(SQLFetch(st_), SQL_NO_DATA);
    // The three rows came in one block; each fetch past the end asks again.
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_Fetch), 3);
    EXPECT_EQ(SQLFetchScroll(st_, SQL_FETCH_PRIOR, 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY106");
}

TEST_F(Statements, BindOffsetMovesEveryBoundPointer)
{
    SetResult({{7, "x"}, {8, "y"}});
    ASSERT_EQ(SQLExecDirect(st_, S("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    struct Row {
        SQLINTEGER id;
        SQLLEN ind;
    } rows[2] = {};
    SQLLEN offset = 0;
    ASSERT_EQ(SQLBindCol(st_, 1, SQL_C_LONG, &rows[0].id, 0, &rows[0].ind), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    offset = sizeof(Row);
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    EXPECT_EQ(rows[0].id, 7);
    EXPECT_EQ(rows[1].id, 8);
}

TEST_F(Statements, ColumnAttributesAgreeOnEveryPath)
{
    const COLDESC cols[] = {Col("AMOUNT", SQL_DECIMAL, BT_DOUBLE, 10, 2), Col("N", SQL_WVARCHAR, BT_WSTRING, 20),
                            Col("TS", SQL_TYPE_TIMESTAMP, BT_TIMESTAMP, 26, 6), Col("B", SQL_VARBINARY, BT_BINARY4, 8)};
    fake_agent_set_result(cols, 4, nullptr);
    ASSERT_EQ(SQLExecDirect(st_, S("select * from t"), SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT n = 0;
    ASSERT_EQ(SQLNumResultCols(st_, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 4);
    SQLHDESC ird = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(st_, SQL_ATTR_IMP_ROW_DESC, &ird, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    SQLLEN count = 0;
    ASSERT_EQ(SQLColAttribute(st_, 1, SQL_DESC_COUNT, nullptr, 0, nullptr, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 4);

    const struct {
        SQLUSMALLINT col, field;
        SQLLEN expect;
    } cases[] = {
        {1, SQL_DESC_OCTET_LENGTH, 12},  {2, SQL_DESC_OCTET_LENGTH, 40}, {3, SQL_DESC_TYPE, SQL_DATETIME},
        {3, SQL_DESC_CONCISE_TYPE, 93},  {3, SQL_DESC_DATETIME_INTERVAL_CODE, 3}, {1, SQL_DESC_UNSIGNED, 0},
        {2, SQL_DESC_UNSIGNED, 1},       {2, SQL_DESC_SEARCHABLE, SQL_SEARCHABLE}, {4, SQL_DESC_SEARCHABLE, SQL_PRED_BASIC},
        {2, SQL_DESC_CASE_SENSITIVE, 1}, {1, SQL_DESC_CASE_SENSITIVE, 0}, {1, SQL_DESC_PRECISION, 10},
        {1, SQL_DESC_SCALE, 2},          {3, SQL_DESC_PRECISION, 6},       {1, SQL_DESC_NULLABLE, SQL_NULLABLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.col << " field " << c.field);
        SQLLEN viaColAttr = -1;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLColAttribute(st_, c.col, c.field, nullptr, 0, nullptr, &viaColAttr)));
        EXPECT_EQ(viaColAttr, c.expect);
        SQLLEN viaDesc = 0;
        SQLINTEGER got = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetDescField(ird, static_cast<SQLSMALLINT>(c.col), static_cast<SQLSMALLINT>(c.field), &viaDesc, sizeof viaDesc, &got)));
        if (got == 2) viaDesc = static_cast<SQLSMALLINT>(viaDesc);
        else if (got == 4) viaDesc = static_cast<SQLINTEGER>(viaDesc);
        EXPECT_EQ(viaDesc, c.expect);
    }
    char name[4];
    SQLSMALLINT nameLen = 0, type = 0;
    EXPECT_EQ(SQLDescribeCol(st_, 1, S(name), sizeof name, &nameLen, &type, nullptr, nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "AMO");
    EXPECT_EQ(nameLen, 6);
    EXPECT_EQ(SQLDescribeCol(st_, 0, S(name), sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "07009");
    EXPECT_EQ(SQLColAttribute(st_, 1, SQL_DESC_OCTET_LENGTH_PTR, nullptr, 0, nullptr, &count), SQL_ERROR);
    EXPECT_EQ(State(), "HY091");
}

TEST_F(Statements, ParameterArraysReachTheAgentAsOneRowset)
{
    const COLDESC params[] = {Col("", SQL_VARCHAR, BT_CSTRING, 255), Col("", SQL_VARCHAR, BT_CSTRING, 255)};
    fake_agent_set_params(params, 2);
    ASSERT_EQ(SQLPrepare(st_, S("insert into t values (?, ?)"), SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT np = 0;
    ASSERT_EQ(SQLNumParams(st_, &np), SQL_SUCCESS);
    EXPECT_EQ(np, 2);
    SQLINTEGER ids[3] = {10, 20, 30};
    char names[3][8] = {"a", "bb", "cccc"};
    SQLLEN nameLens[3] = {SQL_NTS, SQL_NULL_DATA, 3};
    SQLUSMALLINT ops[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
    SQLUSMALLINT status[3] = {9, 9, 9};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_PARAMSET_SIZE, Int(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_PARAM_OPERATION_PTR, ops, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, names, 8, nameLens),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS);
    EXPECT_EQ(processed, 2u);
    EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(status[1], SQL_PARAM_UNUSED);
    EXPECT_EQ(status[2], SQL_PARAM_SUCCESS);
    const DATASET* ds = fake_agent_param_rows(AgentStmt());
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(ds->ds_nrows, 2u);
    int32_t id = 0;
    memcpy(&id, ds->ds_cols[0].dc_data + ds->ds_cols[0].dc_width, 4);
    EXPECT_EQ(id, 30);
    uint32_t n = 0;
    memcpy(&n, ds->ds_cols[1].dc_data + ds->ds_cols[1].dc_width, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ds->ds_cols[1].dc_data + ds->ds_cols[1].dc_width + 4), n), "ccc");
    // The types went with the first execute only.
    FakeCall c{};
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_Execute2, 0, &c));
    EXPECT_EQ(c.arg[1], 2);
    ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS);
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_Execute2, 1, &c));
    EXPECT_EQ(c.arg[1], 0);

    // A failing set in the middle: the agent completed one set.
    fake_agent_set_property_int(0, 0x32010000u, 1);
    fake_agent_script_error(SLOT_DRV_Execute2, ER_INTEGRITY, "23000", 1, "duplicate key");
    ops[1] = SQL_PARAM_PROCEED;
    nameLens[1] = SQL_NTS;
    EXPECT_EQ(SQLExecute(st_), SQL_ERROR);
    EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(status[1], SQL_PARAM_ERROR);
    EXPECT_EQ(status[2], SQL_PARAM_UNUSED);
    EXPECT_EQ(processed, 2u);

    // Every set ignored: nothing runs.
    const int before = fake_agent_slot_count(SLOT_DRV_Execute2);
    ops[0] = ops[1] = ops[2] = SQL_PARAM_IGNORE;
    EXPECT_EQ(SQLExecute(st_), SQL_SUCCESS);
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_Execute2), before);
    EXPECT_EQ(processed, 0u);
}

TEST_F(Statements, BadParameterLengthsAndMissingBindingsAreRefused)
{
    const COLDESC params[] = {Col("", SQL_VARCHAR, BT_CSTRING, 255), Col("", SQL_VARCHAR, BT_CSTRING, 255)};
    fake_agent_set_params(params, 2);
    ASSERT_EQ(SQLPrepare(st_, S("insert into t values (?, ?)"), SQL_NTS), SQL_SUCCESS);
    char text[8] = "abc";
    SQLLEN len = -7;
    ASSERT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, text, 8, &len), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(st_), SQL_ERROR);
    EXPECT_EQ(State(), "07002");   // parameter 2 never bound
    ASSERT_EQ(SQLBindParameter(st_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, text, 8, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(st_), SQL_ERROR);
    EXPECT_EQ(State(), "HY090");
    len = SQL_DEFAULT_PARAM;
    EXPECT_EQ(SQLExecute(st_), SQL_ERROR);
    EXPECT_EQ(State(), "HYC00");
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_Execute2), 0);
    EXPECT_EQ(SQLBindParameter(st_, 1025, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, text, 8, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "07009");
    EXPECT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, 999, SQL_VARCHAR, 8, 0, text, 8, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "07006");
    EXPECT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, 999, 8, 0, text, 8, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "HY004");
}

TEST_F(Statements, DataAtExecutionCollectsPiecesPerSet)
{
    const COLDESC params[] = {Col("", SQL_VARCHAR, BT_CSTRING, 255)};
    fake_agent_set_params(params, 1);
    ASSERT_EQ(SQLPrepare(st_, S("insert into t values (?)"), SQL_NTS), SQL_SUCCESS);
    SQLLEN len = SQL_LEN_DATA_AT_EXEC(0);
    char token = 0;
    ASSERT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100, 0, &token, 0, &len),
              SQL_SUCCESS);
    EXPECT_EQ(SQLParamData(st_, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");
    ASSERT_EQ(SQLExecute(st_), SQL_NEED_DATA);
    SQLPOINTER got = nullptr;
    ASSERT_EQ(SQLParamData(st_, &got), SQL_NEED_DATA);
    EXPECT_EQ(got, &token);
    ASSERT_EQ(SQLPutData(st_, S("ab"), 2), SQL_SUCCESS);
    ASSERT_EQ(SQLPutData(st_, S("cd"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(st_, S("x"), -9), SQL_ERROR);
    ASSERT_EQ(SQLParamData(st_, &got), SQL_SUCCESS);
    const DATASET* ds = fake_agent_param_rows(AgentStmt());
    ASSERT_NE(ds, nullptr);
    uint32_t n = 0;
    memcpy(&n, ds->ds_cols[0].dc_data, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ds->ds_cols[0].dc_data + 4), n), "abcd");
}

TEST_F(Statements, ExplicitDescriptorsBindAndGiveWayWhenFreed)
{
    SetResult({{5, "five"}});
    SQLINTEGER own = 0, viaDesc = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindCol(st_, 1, SQL_C_LONG, &own, 0, &ind), SQL_SUCCESS);
    SQLHDESC desc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h_->dbc, &desc), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(desc, 1, SQL_DESC_CONCISE_TYPE, Int(SQL_C_LONG), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(desc, 1, SQL_DESC_DATA_PTR, &viaDesc, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_APP_ROW_DESC, desc, 0), SQL_SUCCESS);
    SQLHDESC current = nullptr;
    SQLINTEGER len = 0;
    ASSERT_EQ(SQLGetStmtAttr(st_, SQL_ATTR_APP_ROW_DESC, &current, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(current, desc);
    EXPECT_EQ(len, SQL_IS_POINTER);
    ASSERT_EQ(SQLExecDirect(st_, S("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    EXPECT_EQ(viaDesc, 5);
    EXPECT_EQ(own, 0);

    // Freeing it puts the statement's own binding back.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(st_, S("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    EXPECT_EQ(own, 5);

    SQLHDESC ard = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(st_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, ard), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DESC, ard).state, "HY017");
    // Setting a record field other than the pointers unbinds the column.
    ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_CONCISE_TYPE, Int(SQL_C_SHORT), 0), SQL_SUCCESS);
    own = 0;
    ASSERT_EQ(SQLExecDirect(st_, S("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    EXPECT_EQ(own, 0);

    // The IRD copied into an explicit descriptor gives one record per column.
    SQLHDESC copy = nullptr, ird = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h_->dbc, &copy), SQL_SUCCESS);
    ASSERT_EQ(SQLGetStmtAttr(st_, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLCopyDesc(ird, copy), SQL_SUCCESS);
    SQLSMALLINT count = 0, type = 0;
    ASSERT_EQ(SQLGetDescField(copy, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(SQLGetDescField(copy, 2, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(SQLCopyDesc(copy, ird), SQL_ERROR);
}

TEST_F(Statements, CloseCancelAndFree)
{
    SetResult({{1, "one"}});
    EXPECT_EQ(SQLCloseCursor(st_), SQL_ERROR);
    EXPECT_EQ(SQLFreeStmt(st_, 4), SQL_ERROR);
    EXPECT_EQ(State(), "HY092");
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQLNumResultCols(st_, &n), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");

    ASSERT_EQ(SQLExecDirect(st_, S("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLCancel(st_), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01S05");
    EXPECT_EQ(SQLFetch(st_), SQL_ERROR);   // closed
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_CloseCursor), 1);

    // Disconnecting frees the statements and explicit descriptors.
    SQLHSTMT second = nullptr;
    SQLHDESC desc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h_->dbc, &second), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h_->dbc, &desc), SQL_SUCCESS);
    EXPECT_EQ(fake_agent_live_handles(0xCCCC), 2);
    ASSERT_EQ(SQLDisconnect(h_->dbc), SQL_SUCCESS);
    EXPECT_EQ(fake_agent_live_handles(0xCCCC), 0);
    EXPECT_EQ(SQLFreeStmt(second, SQL_CLOSE), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_INVALID_HANDLE);
}

TEST_F(Statements, FailedAllocationLeavesNothingBehind)
{
    fake_agent_script_error(SLOT_DRV_AllocStmt, ER_GENERAL, "HY000", 5, "no statements today");
    SQLHSTMT s = Int(1);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h_->dbc, &s), SQL_ERROR);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(fake_agent_live_handles(0xCCCC), 1);
}

class Odbc2Statements : public Statements {
protected:
    Odbc2Statements() { version_ = 2; }
};

TEST_F(Odbc2Statements, ConnectionOptionsReachExistingAndNewStatements)
{
    ASSERT_EQ(SQLSetConnectOption(h_->dbc, SQL_ROWSET_SIZE, 5), SQL_SUCCESS);
    SQLHSTMT fresh = nullptr;
    ASSERT_EQ(SQLAllocStmt(h_->dbc, &fresh), SQL_SUCCESS);
    for (SQLHSTMT s : {st_, fresh}) {
        SQLUINTEGER v = 0;
        ASSERT_EQ(SQLGetStmtOption(s, SQL_ROWSET_SIZE, &v), SQL_SUCCESS);
        EXPECT_EQ(v, 5u);
    }
}

}  // namespace

// Agents that ask for data at execution themselves, and the execute variants
// chosen by the agent's capabilities, over the fake agent announcing them:
// what reaches the agent (the rowset with its waiting cells marked, each
// piece converted as the agent takes it, in the order it asks, the
// parameter summaries with their names, the sequence of calls) and what the
// application sees. The same cases run twice: here against the driver's
// core (and so under the sanitizers), and, built with ZDX_THROUGH_DM,
// through unixODBC with both test-only driver builds.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "fake_agent.h"
#include "fake_coldesc.h"
#include "fake_session.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

namespace {

using zdx_test::Col;

constexpr uint32_t kPropCapabilities = 0x22010011u;
constexpr uint32_t kPropUnicode = 0x22010013u;
// The JDBC agent's capability mask and the bits a test adds or takes away.
constexpr int32_t kJdbcMask = 0x359F;
constexpr int32_t kV2Dae = 0x20;
constexpr int32_t kExecute2 = 0x80;
constexpr int32_t kCap800 = 0x800;

SQLCHAR* S(const char* t) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(t)); }
SQLPOINTER Int(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }
template <class T>
std::string Bytes(const T& v)
{
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// The statement's n parameters, as the agent describes them.
void SetParams(int n, const char* name = "")
{
    std::vector<COLDESC> params(static_cast<size_t>(n), Col(name, SQL_VARCHAR, BT_CSTRING, 255));
    fake_agent_set_params(params.data(), n);
}

// The handle of the agent statement that the last call of a slot named.
int32_t LastHandle(int slot)
{
    FakeCall c{};
    const int n = fake_agent_slot_count(slot);
    return n > 0 && fake_agent_slot_call(slot, n - 1, &c) ? c.handle : 0;
}

struct Piece {
    int32_t item;
    int32_t row;
    int32_t type;
    int32_t indicator;
    std::string bytes;
};
std::vector<Piece> Pieces()
{
    std::vector<Piece> out;
    FakePiece p{};
    for (int i = 0; fake_agent_piece(i, &p); ++i)
        out.push_back({p.item, p.row, p.type, p.indicator, std::string(p.data, p.size)});
    return out;
}
void ExpectPieces(const std::vector<Piece>& want)
{
    const std::vector<Piece> got = Pieces();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("piece " + std::to_string(i));
        EXPECT_EQ(got[i].item, want[i].item);
        EXPECT_EQ(got[i].row, want[i].row);
        EXPECT_EQ(got[i].type, want[i].type);
        EXPECT_EQ(got[i].indicator, want[i].indicator);
        EXPECT_EQ(got[i].bytes, want[i].bytes);
    }
}

// The slots of the execute operations in the order they were called.
std::vector<int> ExecuteCalls()
{
    std::vector<int> out;
    FakeCall c{};
    for (int i = 0; fake_agent_get_call(i, &c); ++i) {
        switch (c.slot) {
        case SLOT_DRV_SetParamData: case SLOT_DRV_SetParamDescs: case SLOT_DRV_Execute: case SLOT_DRV_Execute2:
        case SLOT_DRV_Execute2Named: out.push_back(c.slot); break;
        default: break;
        }
    }
    return out;
}

// The agent asks for an item the statement does not have.
int AskForNothing(int32_t, int32_t* item, int32_t* row, uint16_t**, void*)
{
    *item = 9;
    *row = 0;
    return ER_NEED_DAE;
}

class AgentDae : public zdx_test::FakeSessionSuite<const char*> {
protected:
    bool wideConnect() const
    {
#ifdef ZDX_THROUGH_DM
        return std::string(GetParam()) == zdx_test::kDriverWideFake;
#else
        return true;
#endif
    }
    // A connection (through the wide entry point) whose agent announces the
    // capability mask, and a statement on it.
    void Open(int32_t mask, bool agentTakesUtf16 = true)
    {
        Close();
        fake_agent_reset();
        fake_agent_use_jdbc_properties();
        fake_agent_set_property_int(0, kPropCapabilities, mask);
        if (!agentTakesUtf16) fake_agent_clear_property(0, kPropUnicode);
        Connect(GetParam(), SQL_OV_ODBC3, true);
    }
    // Frees the statement while data is awaited: what it kept for the agent
    // goes with it, and the agent no longer waits. (The Driver Manager wants
    // the exchange cancelled first.)
    void FreeWhileWaiting()
    {
        const int32_t h = LastHandle(SLOT_DRV_ParamData);
        ASSERT_GE(fake_agent_dae_pending(h), 0);
#ifdef ZDX_THROUGH_DM
        EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(st_)));
#endif
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st_), SQL_SUCCESS);
        st_ = nullptr;
        EXPECT_EQ(fake_agent_dae_pending(h), -1) << "the agent still waits for data of the freed statement";
    }

    // A static cursor with locking over (ID INTEGER, NAME VARCHAR(20)) and
    // rows 1 "a", 2 "b", 3 "c", its first rowset of 3 fetched into ids_ and
    // names_ (and the bookmarks into marks_ when bookmarks are on).
    void OpenCursor(bool bookmarks = false)
    {
        const COLDESC cols[] = {Col("ID", SQL_INTEGER, BT_INTEGER, 10), Col("NAME", SQL_VARCHAR, BT_CSTRING, 20)};
        DATASET ds{};
        ASSERT_EQ(DS_InitFromColDesc(cols, 2, 3, &ds), 0);
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t id = i + 1;
            memcpy(ds.ds_cols[0].dc_data + i * 4, &id, 4);
            ds.ds_cols[0].dc_ind[i] = IND_VALUE;
            ds.ds_cols[1].dc_data[i * ds.ds_cols[1].dc_width] = static_cast<uint8_t>('a' + i);
            ds.ds_cols[1].dc_ind[i] = IND_VALUE;
        }
        ds.ds_nrows = 3;
        fake_agent_set_result(cols, 2, &ds);
        DS_Free(&ds);
        ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_CONCURRENCY, Int(SQL_CONCUR_LOCK), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_CURSOR_TYPE, Int(SQL_CURSOR_STATIC), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_ROW_ARRAY_SIZE, Int(3), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_ROW_STATUS_PTR, rowStatus_, 0), SQL_SUCCESS);
        if (bookmarks) {
            ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_USE_BOOKMARKS, Int(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
        }
        ASSERT_EQ(SQLExecDirect(st_, S("select id, name from t"), SQL_NTS), SQL_SUCCESS) << State();
        if (bookmarks) {
            ASSERT_EQ(SQLBindCol(st_, 0, SQL_C_VARBOOKMARK, marks_, sizeof marks_[0], nullptr), SQL_SUCCESS);
        }
        ASSERT_EQ(SQLBindCol(st_, 1, SQL_C_LONG, ids_, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(st_, 2, SQL_C_CHAR, names_, sizeof names_[0], nameLens_), SQL_SUCCESS);
        ASSERT_EQ(SQLFetchScroll(st_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
        ASSERT_EQ(ids_[2], 3);
        ASSERT_STREQ(names_[2], "c");
    }

    SQLINTEGER ids_[3] = {};
    char names_[3][21] = {};
    SQLLEN nameLens_[3] = {};
    SQLUSMALLINT rowStatus_[3] = {};
    int64_t marks_[3] = {};
};

// ---- execute -----------------------------------------------------------------------

TEST_P(AgentDae, ExecutePiecesGoToTheAgentAsItAsksForThem)
{
    // Over the combined execute and over the one-by-one sequence.
    for (const int32_t mask : {kJdbcMask | kV2Dae, (kJdbcMask | kV2Dae) & ~kExecute2}) {
        SCOPED_TRACE(mask);
        Open(mask);
        SetParams(3);
        ASSERT_EQ(SQLPrepare(st_, S("insert into t values (?, ?, ?)"), SQL_NTS), SQL_SUCCESS);
        SQLINTEGER ids[3] = {10, 20, 30};
        char text = 0;
        unsigned char bin = 0;
        SQLLEN dae[3] = {SQL_LEN_DATA_AT_EXEC(0), SQL_LEN_DATA_AT_EXEC(0), SQL_LEN_DATA_AT_EXEC(0)};
        SQLUSMALLINT ops[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
        SQLUSMALLINT status[3] = {9, 9, 9};
        SQLULEN processed = 0;
        ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_PARAMSET_SIZE, Int(3), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_PARAM_OPERATION_PTR, ops, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(st_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100, 0, &text, 0, dae),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(st_, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 100, 0, &bin, 0, dae),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLPutData(st_, S("x"), 1), SQL_ERROR);
        EXPECT_EQ(State(), "HY010");

        ASSERT_EQ(SQLExecute(st_), SQL_NEED_DATA) << State();
        EXPECT_EQ(status[0], SQL_PARAM_DIAG_UNAVAILABLE);
        // The values went at once, one row per set sent, the waiting cells marked.
        const int32_t h = LastHandle(SLOT_DRV_Prepare);
        const DATASET* ds = fake_agent_param_rows(h);
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(ds->ds_nrows, 2);
        ASSERT_EQ(ds->ds_ncols, 3);
        int32_t id = 0;
        memcpy(&id, ds->ds_cols[0].dc_data + ds->ds_cols[0].dc_width, 4);
        EXPECT_EQ(id, 30);
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(ds->ds_cols[0].dc_ind[r], IND_VALUE);
            EXPECT_EQ(ds->ds_cols[1].dc_ind[r], IND_DAE);
            EXPECT_EQ(ds->ds_cols[2].dc_ind[r], IND_DAE);
        }
        // PutData before the agent asked for anything is out of sequence.
        EXPECT_EQ(SQLPutData(st_, S("x"), 1), SQL_ERROR);
        EXPECT_EQ(State(), "HY010");

        // The agent asks set by set; the processed count names the
        // application's set (the ignored one was not sent).
        struct Step {
            const void* token;
            SQLULEN set;
            std::vector<std::pair<const char*, SQLLEN>> pieces;
        };
        const Step steps[] = {
            {&text, 1, {{"ab", 2}, {"cd", SQL_NTS}}},
            {&bin, 1, {{"\x01\x00\x02", 3}}},
            {&text, 3, {{nullptr, SQL_NULL_DATA}}},
            {&bin, 3, {{"", 0}}},
        };
        for (const Step& step : steps) {
            SQLPOINTER token = nullptr;
            ASSERT_EQ(SQLParamData(st_, &token), SQL_NEED_DATA) << State();
            EXPECT_EQ(token, step.token);
            EXPECT_EQ(processed, step.set);
            for (const auto& piece : step.pieces)
                ASSERT_EQ(SQLPutData(st_, const_cast<char*>(piece.first), piece.second), SQL_SUCCESS) << State();
        }
        SQLPOINTER token = nullptr;
        ASSERT_EQ(SQLParamData(st_, &token), SQL_SUCCESS) << State();
        EXPECT_EQ(processed, 2u);
        EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
        EXPECT_EQ(status[1], SQL_PARAM_UNUSED);
        EXPECT_EQ(status[2], SQL_PARAM_SUCCESS);
        ExpectPieces({{1, 0, BT_CHAR, IND_VALUE, "ab"},
                      {1, 0, BT_CHAR, IND_VALUE, "cd"},
                      {2, 0, BT_BINARY, IND_VALUE, std::string("\x01\x00\x02", 3)},
                      {1, 1, BT_CHAR, IND_NULL, ""},
                      {2, 1, BT_BINARY, IND_VALUE, ""}});
        EXPECT_EQ(fake_agent_dae_pending(h), -1);
        EXPECT_EQ(SQLPutData(st_, S("x"), 1), SQL_ERROR);
        EXPECT_EQ(State(), "HY010");
    }
}

TEST_P(AgentDae, PiecesAreConvertedToTheAgentsTypes)
{
    Open(kJdbcMask | kV2Dae);
    SetParams(1);
    ASSERT_EQ(SQLPrepare(st_, S("insert into t values (?)"), SQL_NTS), SQL_SUCCESS);
    const SQL_TIMESTAMP_STRUCT ts{2015, 1, 31, 10, 20, 30, 0};
    const SQL_DATE_STRUCT date{2015, 1, 31};
    const int64_t negative = -5;
    const uint64_t biggest = UINT64_MAX;
    SQL_NUMERIC_STRUCT numeric{};
    numeric.precision = 4;
    numeric.scale = 2;
    numeric.sign = 1;
    numeric.val[0] = 0xE2;   // 1250
    numeric.val[1] = 0x04;
    const SQLGUID guid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    const SQLINTEGER seven = 7;
    const char16_t wide[] = u"h\u00e9";
    struct Case {
        const char* what;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        const void* data;
        SQLLEN len;
        int32_t type;
        int32_t indicator;
        std::string bytes;
    };
    const Case cases[] = {
        {"timestamp escape", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, "{ts '2015-01-31 10:20:30'}", SQL_NTS, BT_TIMESTAMP,
         IND_VALUE, Bytes(ts)},
        {"date escape", SQL_C_CHAR, SQL_TYPE_DATE, "{d '2015-01-31'}", SQL_NTS, BT_DATE, IND_VALUE, Bytes(date)},
        {"date text that is no escape", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, "2015-01-31", SQL_NTS, BT_CHAR, IND_VALUE,
         "2015-01-31"},
        {"hexadecimal text", SQL_C_CHAR, SQL_VARBINARY, "0aFF", 4, BT_BINARY, IND_VALUE, "\x0a\xff"},
        {"negative bigint", SQL_C_SBIGINT, SQL_BIGINT, &negative, 8, BT_CHAR, IND_VALUE, "-5"},
        {"largest unsigned bigint", SQL_C_UBIGINT, SQL_BIGINT, &biggest, 0, BT_CHAR, IND_VALUE,
         "18446744073709551615"},
        {"numeric", SQL_C_NUMERIC, SQL_NUMERIC, &numeric, sizeof numeric, BT_CHAR, IND_VALUE, "12.50"},
        {"guid", SQL_C_GUID, SQL_GUID, &guid, sizeof guid, BT_CHAR, IND_VALUE, "12345678-9ABC-DEF0-0102-030405060708"},
        {"integer, its length ignored", SQL_C_LONG, SQL_INTEGER, &seven, 99, BT_INTEGER, IND_VALUE, Bytes(seven)},
        {"wide text", SQL_C_WCHAR, SQL_WVARCHAR, wide, SQL_NTS, BT_WCHAR, IND_VALUE, std::string("h\0\xe9\0", 4)},
        {"null", SQL_C_CHAR, SQL_VARCHAR, nullptr, SQL_NULL_DATA, BT_CHAR, IND_NULL, ""},
    };
    char token = 0;
    SQLLEN dae = SQL_DATA_AT_EXEC;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, 40, 0, &token, 0, &dae), SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(st_), SQL_NEED_DATA) << State();
        SQLPOINTER got = nullptr;
        ASSERT_EQ(SQLParamData(st_, &got), SQL_NEED_DATA);
        ASSERT_EQ(SQLPutData(st_, const_cast<void*>(c.data), c.len), SQL_SUCCESS) << State();
        ASSERT_EQ(SQLParamData(st_, &got), SQL_SUCCESS) << State();
        const std::vector<Piece> pieces = Pieces();
        ASSERT_FALSE(pieces.empty());
        EXPECT_EQ(pieces.back().type, c.type);
        EXPECT_EQ(pieces.back().indicator, c.indicator);
        EXPECT_EQ(pieces.back().bytes, c.bytes);
    }
}

// An agent connection that takes no UTF-16 (a wide connect the agent does
// not confirm) gets wide pieces as text of the code page, whole.
TEST_P(AgentDae, WidePiecesAreNarrowedWhole)
{
    if (!wideConnect()) GTEST_SKIP() << "a connection through the ANSI build is never wide";
    Open(kJdbcMask | kV2Dae, false);
    SetParams(1);
    ASSERT_EQ(SQLPrepare(st_, S("insert into t values (?)"), SQL_NTS), SQL_SUCCESS);
    char token = 0;
    SQLLEN dae = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, 40, 0, &token, 0, &dae),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(st_), SQL_NEED_DATA) << State();
    SQLPOINTER got = nullptr;
    ASSERT_EQ(SQLParamData(st_, &got), SQL_NEED_DATA);
    const char16_t text[] = u"h\u00e9\u20ac";
    ASSERT_EQ(SQLPutData(st_, const_cast<char16_t*>(text), 6), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLParamData(st_, &got), SQL_SUCCESS) << State();
    ExpectPieces({{0, 0, BT_CHAR, IND_VALUE, "h\xc3\xa9\xe2\x82\xac"}});
    // The summaries went narrowed too.
    FakeSummary sum{};
    ASSERT_EQ(fake_agent_param_summaries(LastHandle(SLOT_DRV_Prepare), &sum, 1), 1);
    EXPECT_EQ(sum.sqlType, SQL_LONGVARCHAR);
    EXPECT_EQ(sum.cType, SQL_C_CHAR);
}

// A refused piece ends the exchange, as ODBC has it for a failed SQLPutData.
TEST_P(AgentDae, ARefusedPieceEndsTheExchange)
{
    Open(kJdbcMask | kV2Dae);
    SetParams(1);
    ASSERT_EQ(SQLPrepare(st_, S("insert into t values (?)"), SQL_NTS), SQL_SUCCESS);
    char token = 0;
    SQLLEN dae = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARBINARY, 40, 0, &token, 0, &dae),
              SQL_SUCCESS);
    const struct {
        const char* data;
        SQLLEN len;
        const char* state;
    } refused[] = {
        {"abc", 3, "22018"},                // half a byte would be lost
        {"zz", 2, "22018"},                 // no hexadecimal digits
        {"ab", SQL_DEFAULT_PARAM, "HYC00"},
        {"ab", -7, "HY090"},
    };
    SQLPOINTER got = nullptr;
    for (const auto& r : refused) {
        SCOPED_TRACE(r.len);
        ASSERT_EQ(SQLExecute(st_), SQL_NEED_DATA) << State();
        ASSERT_EQ(SQLParamData(st_, &got), SQL_NEED_DATA);
        EXPECT_EQ(SQLPutData(st_, const_cast<char*>(r.data), r.len), SQL_ERROR);
        EXPECT_EQ(State(), r.state);
        EXPECT_EQ(SQLParamData(st_, &got), SQL_ERROR);
        EXPECT_EQ(State(), "HY010");
    }
    // A piece the agent refuses: its message reaches the application.
    ASSERT_EQ(SQLExecute(st_), SQL_NEED_DATA) << State();
    ASSERT_EQ(SQLParamData(st_, &got), SQL_NEED_DATA);
    fake_agent_script_error(SLOT_DRV_PutData, ER_GENERAL, "22001", 7, "piece too long");
    EXPECT_EQ(SQLPutData(st_, S("0a"), 2), SQL_ERROR);
    EXPECT_EQ(State(), "22001");
    EXPECT_EQ(SQLParamData(st_, &got), SQL_ERROR);
    // The next execute starts afresh.
    ASSERT_EQ(SQLExecute(st_), SQL_NEED_DATA) << State();
    ASSERT_EQ(SQLParamData(st_, &got), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(st_, S("0b"), 2), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLParamData(st_, &got), SQL_SUCCESS) << State();
    ExpectPieces({{0, 0, BT_BINARY, IND_VALUE, "\x0b"}});
}

TEST_P(AgentDae, AFailedOrAbandonedExchangeLeavesNothingWaiting)
{
    Open(kJdbcMask | kV2Dae);
    SetParams(1);
    ASSERT_EQ(SQLPrepare(st_, S("insert into t values (?)"), SQL_NTS), SQL_SUCCESS);
    char token = 0;
    SQLLEN dae = SQL_DATA_AT_EXEC;
    SQLUSMALLINT status = 9;
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_PARAM_STATUS_PTR, &status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, &token, 0, &dae),
              SQL_SUCCESS);
    SQLPOINTER got = nullptr;

    // The agent fails the execute once it has the data.
    ASSERT_EQ(SQLExecute(st_), SQL_NEED_DATA) << State();
    ASSERT_EQ(SQLParamData(st_, &got), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(st_, S("a"), 1), SQL_SUCCESS);
    fake_agent_script_error(SLOT_DRV_ParamData, ER_INTEGRITY, "23000", 1, "duplicate key");
    EXPECT_EQ(SQLParamData(st_, &got), SQL_ERROR);
    EXPECT_EQ(State(), "23000");
    EXPECT_EQ(status, SQL_PARAM_ERROR);

    // The agent asks for a parameter the statement does not have.
    ASSERT_EQ(SQLExecute(st_), SQL_NEED_DATA) << State();
    fake_agent_override(SLOT_DRV_ParamData, reinterpret_cast<void (*)()>(&AskForNothing));
    EXPECT_EQ(SQLParamData(st_, &got), SQL_ERROR);
    EXPECT_EQ(State(), "HY000");
    fake_agent_override(SLOT_DRV_ParamData, nullptr);

    // Cancelled while the agent waits; then freed while it waits again.
    ASSERT_EQ(SQLExecute(st_), SQL_NEED_DATA) << State();
    EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(st_)));
    EXPECT_EQ(SQLPutData(st_, S("a"), 1), SQL_ERROR);
    ASSERT_EQ(SQLExecute(st_), SQL_NEED_DATA) << State();
    ASSERT_EQ(SQLParamData(st_, &got), SQL_NEED_DATA);
    FreeWhileWaiting();
}

// ---- the execute variants ------------------------------------------------------------

TEST_P(AgentDae, NamedSummariesCarryTheParameterNames)
{
    Open(kJdbcMask | kCap800);
    SetParams(3);
    ASSERT_EQ(SQLPrepare(st_, S("{call p(?, ?, ?)}"), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER a = 1, b = 2;
    char c[8] = "x";
    ASSERT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st_, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_SMALLINT, 0, 0, &b, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st_, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0, c, sizeof c, nullptr),
              SQL_SUCCESS);
    SQLHDESC ipd = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(st_, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_NAME, S("@first"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ipd, 3, SQL_DESC_NAME, S("@third"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS) << State();

    // Both went through the named execute, the summaries with the first only.
    EXPECT_EQ(ExecuteCalls(), (std::vector<int>{SLOT_DRV_Execute2Named, SLOT_DRV_Execute2Named}));
    FakeCall first{}, second{};
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_Execute2Named, 0, &first));
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_Execute2Named, 1, &second));
    EXPECT_EQ(first.arg[1], 3);
    EXPECT_EQ(second.arg[1], 0);
    FakeSummary sums[3] = {};
    ASSERT_EQ(fake_agent_param_summaries(first.handle, sums, 3), 3);
    EXPECT_EQ(sums[0].named, 1);
    EXPECT_STREQ(sums[0].name, "@first");
    EXPECT_EQ(sums[0].sqlType, SQL_INTEGER);
    EXPECT_EQ(sums[1].named, 0);
    EXPECT_EQ(sums[1].sqlType, SQL_SMALLINT);
    EXPECT_EQ(sums[2].named, 1);
    EXPECT_STREQ(sums[2].name, "@third");
    EXPECT_EQ(sums[2].cType, SQL_C_CHAR);
    EXPECT_EQ(sums[2].colSize, 7);
    const DATASET* ds = fake_agent_param_rows(first.handle);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->ds_ncols, 3);
}

TEST_P(AgentDae, WithoutTheCombinedExecuteEachStepGoesOnItsOwn)
{
    Open(kJdbcMask & ~kExecute2);
    SetParams(2);
    ASSERT_EQ(SQLPrepare(st_, S("insert into t values (?, ?)"), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER id = 5;
    char name[8] = "five";
    ASSERT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0, name, sizeof name, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS) << State();
    // The values, the types (with every execute), then the execute.
    EXPECT_EQ(ExecuteCalls(), (std::vector<int>{SLOT_DRV_SetParamData, SLOT_DRV_SetParamDescs, SLOT_DRV_Execute,
                                                SLOT_DRV_SetParamData, SLOT_DRV_SetParamDescs, SLOT_DRV_Execute}));
    const int32_t h = LastHandle(SLOT_DRV_Execute);
    const DATASET* ds = fake_agent_param_rows(h);
    ASSERT_NE(ds, nullptr);
    uint32_t n = 0;
    memcpy(&n, ds->ds_cols[1].dc_data, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ds->ds_cols[1].dc_data + 4), n), "five");
    FakeSummary sums[2] = {};
    ASSERT_EQ(fake_agent_param_summaries(h, sums, 2), 2);
    EXPECT_EQ(sums[1].sqlType, SQL_VARCHAR);

    // A failing step ends the execute with the agent's message.
    fake_agent_script_error(SLOT_DRV_SetParamDescs, ER_GENERAL, "HY004", 3, "type not known");
    EXPECT_EQ(SQLExecute(st_), SQL_ERROR);
    EXPECT_EQ(State(), "HY004");
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_Execute), 2);

    // A statement without parameters: the execute alone.
    SetParams(0);
    ASSERT_EQ(SQLFreeStmt(st_, SQL_RESET_PARAMS), SQL_SUCCESS);
    const size_t before = ExecuteCalls().size();
    ASSERT_EQ(SQLExecDirect(st_, S("delete from t"), SQL_NTS), SQL_SUCCESS) << State();
    const std::vector<int> calls = ExecuteCalls();
    EXPECT_EQ(std::vector<int>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
              std::vector<int>{SLOT_DRV_Execute});
}

// A parameter the agent describes as input and output (as a procedure's
// output parameter can be) that the application binds for output only goes
// as a NULL cell: its buffer holds no value yet.
TEST_P(AgentDae, AnInOutParameterBoundForOutputGoesAsNull)
{
    Open(kJdbcMask);
    const COLDESC params[] = {Col("*B", SQL_INTEGER, BT_INTEGER, 10), Col("", SQL_INTEGER, BT_INTEGER, 10)};
    fake_agent_set_params(params, 2);
    ASSERT_EQ(SQLPrepare(st_, S("{call p(?, ?)}"), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER out = 7, in = 8;
    SQLLEN outInd = 4;
    ASSERT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &out, 0, &outInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st_, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &in, 0, nullptr), SQL_SUCCESS);
    SQLExecute(st_);
    const DATASET* ds = fake_agent_param_rows(LastHandle(SLOT_DRV_Prepare));
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(ds->ds_ncols, 2);
    ASSERT_EQ(ds->ds_nrows, 1);
    EXPECT_EQ(ds->ds_cols[0].dc_ind[0], IND_NULL);
    EXPECT_EQ(ds->ds_cols[1].dc_ind[0], IND_VALUE);
}

// ---- positioned update and add ----------------------------------------------------

TEST_P(AgentDae, SetPosSendsWaitingCellsMarkedAndTheAgentAsksForThem)
{
    Open(kJdbcMask | kV2Dae);
    OpenCursor();
    const int32_t h = LastHandle(SLOT_DRV_FetchScroll);

    // Nothing waits: the update is done at once.
    ids_[0] = 11;
    strcpy(names_[0], "first");
    nameLens_[0] = SQL_NTS;
    ASSERT_EQ(SQLSetPos(st_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(rowStatus_[0], SQL_ROW_UPDATED);
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_ParamData), 0);

    // Row 2's name waits: the values go with the cell marked, the agent
    // names the column by its place in the list and the row of the rowset.
    ids_[1] = 77;
    nameLens_[1] = SQL_LEN_DATA_AT_EXEC(0);
    ASSERT_EQ(SQLSetPos(st_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << State();
    const DATASET* v = fake_agent_setpos_values(h);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->ds_nrows, 1);
    ASSERT_EQ(v->ds_ncols, 2);
    int32_t id = 0;
    memcpy(&id, v->ds_cols[0].dc_data, 4);
    EXPECT_EQ(id, 77);
    EXPECT_EQ(v->ds_cols[1].dc_ind[0], IND_DAE);
    uint16_t cols[4] = {};
    ASSERT_EQ(fake_agent_setpos_columns(h, cols, 4), 2);
    EXPECT_EQ(cols[0], 1);
    EXPECT_EQ(cols[1], 2);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(st_, &token), SQL_NEED_DATA) << State();
    EXPECT_EQ(token, names_[1]);
    ASSERT_EQ(SQLPutData(st_, S("new"), SQL_NTS), SQL_SUCCESS) << State();
    rowStatus_[1] = 9;
    ASSERT_EQ(SQLParamData(st_, &token), SQL_SUCCESS) << State();
    EXPECT_EQ(rowStatus_[1], SQL_ROW_UPDATED);

    // Every row of the rowset, rows 1 and 3 waiting.
    nameLens_[0] = nameLens_[2] = SQL_LEN_DATA_AT_EXEC(0);
    strcpy(names_[1], "mid");
    nameLens_[1] = SQL_NTS;
    for (SQLUSMALLINT& s : rowStatus_) s = 9;
    ASSERT_EQ(SQLSetPos(st_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << State();
    v = fake_agent_setpos_values(h);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->ds_nrows, 3);
    EXPECT_EQ(v->ds_cols[1].dc_ind[0], IND_DAE);
    EXPECT_EQ(v->ds_cols[1].dc_ind[1], IND_VALUE);
    EXPECT_EQ(v->ds_cols[1].dc_ind[2], IND_DAE);
    ASSERT_EQ(SQLParamData(st_, &token), SQL_NEED_DATA) << State();
    EXPECT_EQ(token, names_[0]);
    ASSERT_EQ(SQLPutData(st_, S("one"), 3), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(st_, &token), SQL_NEED_DATA) << State();
    EXPECT_EQ(token, names_[2]);
    ASSERT_EQ(SQLPutData(st_, S("th"), 2), SQL_SUCCESS);
    ASSERT_EQ(SQLPutData(st_, S("ree"), 3), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(st_, &token), SQL_SUCCESS) << State();
    for (SQLUSMALLINT s : rowStatus_) EXPECT_EQ(s, SQL_ROW_UPDATED);
    ExpectPieces({{1, 0, BT_CHAR, IND_VALUE, "new"},
                  {1, 0, BT_CHAR, IND_VALUE, "one"},
                  {1, 2, BT_CHAR, IND_VALUE, "th"},
                  {1, 2, BT_CHAR, IND_VALUE, "ree"}});
    EXPECT_EQ(fake_agent_dae_pending(h), -1);

    // An add with a waiting cell takes the same way.
    ids_[0] = 4;
    nameLens_[0] = SQL_LEN_DATA_AT_EXEC(0);
    ASSERT_EQ(SQLSetPos(st_, 1, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << State();
    ASSERT_EQ(SQLParamData(st_, &token), SQL_NEED_DATA) << State();
    ASSERT_EQ(SQLPutData(st_, S("four"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(st_, &token), SQL_SUCCESS) << State();
    FakeCall add{};
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_SetPos, fake_agent_slot_count(SLOT_DRV_SetPos) - 1, &add));
    EXPECT_EQ(add.arg[1], SQL_ADD);
    EXPECT_EQ(Pieces().back().bytes, "four");
}

TEST_P(AgentDae, AFailedOrAbandonedSetPosLeavesNothingWaiting)
{
    Open(kJdbcMask | kV2Dae);
    OpenCursor();
    nameLens_[0] = nameLens_[2] = SQL_NTS;
    nameLens_[1] = SQL_LEN_DATA_AT_EXEC(0);
    SQLPOINTER token = nullptr;

    // The agent fails the update once it has the data: no status changes.
    rowStatus_[1] = 9;
    ASSERT_EQ(SQLSetPos(st_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << State();
    ASSERT_EQ(SQLParamData(st_, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(st_, S("x"), 1), SQL_SUCCESS);
    fake_agent_script_error(SLOT_DRV_ParamData, ER_GENERAL, "40001", 5, "lock lost");
    EXPECT_EQ(SQLParamData(st_, &token), SQL_ERROR);
    EXPECT_EQ(State(), "40001");
    EXPECT_EQ(rowStatus_[1], 9);

    // The agent asks for a column the update does not write.
    ASSERT_EQ(SQLSetPos(st_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << State();
    fake_agent_override(SLOT_DRV_ParamData, reinterpret_cast<void (*)()>(&AskForNothing));
    EXPECT_EQ(SQLParamData(st_, &token), SQL_ERROR);
    EXPECT_EQ(State(), "HY000");
    fake_agent_override(SLOT_DRV_ParamData, nullptr);

    // Freed while the agent waits.
    ASSERT_EQ(SQLSetPos(st_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << State();
    ASSERT_EQ(SQLParamData(st_, &token), SQL_NEED_DATA);
    FreeWhileWaiting();
}

// The agent names a column by its place in the operation's column list,
// which leaves out the bookmark and the columns every row ignores: the
// token and the piece's type are those of the column at that place of the
// list, not of the bound column at that place.
TEST_P(AgentDae, TheAgentNamesAColumnByItsPlaceInTheList)
{
    Open(kJdbcMask | kV2Dae);
    OpenCursor(true);   // bound in this order: the bookmark, ID, NAME
    SQLLEN idLens[3] = {4, 4, 4};
    ASSERT_EQ(SQLBindCol(st_, 1, SQL_C_LONG, ids_, 0, idLens), SQL_SUCCESS);
    const struct {
        const char* what;
        SQLLEN idLen;
        int32_t item;   // NAME's place in the list
    } cases[] = {
        {"ID written", 4, 1},
        {"ID ignored", SQL_COLUMN_IGNORE, 0},
    };
    int pieces = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        idLens[1] = c.idLen;
        nameLens_[1] = SQL_LEN_DATA_AT_EXEC(0);
        ASSERT_EQ(SQLSetPos(st_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << State();
        SQLPOINTER token = nullptr;
        ASSERT_EQ(SQLParamData(st_, &token), SQL_NEED_DATA) << State();
        EXPECT_EQ(token, names_[1]);
        ASSERT_EQ(SQLPutData(st_, S("late"), SQL_NTS), SQL_SUCCESS) << State();
        ASSERT_EQ(SQLParamData(st_, &token), SQL_SUCCESS) << State();
        ASSERT_EQ(static_cast<int>(Pieces().size()), ++pieces);
        const Piece p = Pieces().back();
        EXPECT_EQ(p.item, c.item);
        EXPECT_EQ(p.type, BT_CHAR);
        EXPECT_EQ(p.bytes, "late");
    }
}

// A bulk update's columns are collected by the driver whatever the agent
// announces; the pieces go with the statement (the sanitizer build sees
// any that stay behind).
TEST_P(AgentDae, ABulkUpdateCollectsItsOwnPieces)
{
    Open(kJdbcMask | kV2Dae);
    OpenCursor(true);
    nameLens_[0] = SQL_LEN_DATA_AT_EXEC(0);
    nameLens_[1] = nameLens_[2] = SQL_NTS;
    ASSERT_EQ(SQLBulkOperations(st_, SQL_UPDATE_BY_BOOKMARK), SQL_NEED_DATA) << State();
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(st_, &token), SQL_NEED_DATA) << State();
    EXPECT_EQ(token, names_[0]);
    ASSERT_EQ(SQLPutData(st_, S("bulk"), SQL_NTS), SQL_SUCCESS) << State();
    // The statement is the agent's own, and the agent has no bulk operations.
    EXPECT_EQ(SQLParamData(st_, &token), SQL_ERROR);
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_ParamData), 0);
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_PutData), 0);
    // The connection's agent still asks for the data of a positioned
    // update itself, on this statement and on another.
    ASSERT_EQ(SQLFetchScroll(st_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    nameLens_[0] = SQL_NTS;
    nameLens_[1] = SQL_LEN_DATA_AT_EXEC(0);
    ASSERT_EQ(SQLSetPos(st_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << State();
    ASSERT_EQ(SQLParamData(st_, &token), SQL_NEED_DATA) << State();
    ASSERT_EQ(SQLPutData(st_, S("agent"), SQL_NTS), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLParamData(st_, &token), SQL_SUCCESS) << State();
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_ParamData), 2);
    ExpectPieces({{1, 0, BT_CHAR, IND_VALUE, "agent"}});
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st_), SQL_SUCCESS);
    st_ = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st_), SQL_SUCCESS);
    SetParams(1);
    ASSERT_EQ(SQLPrepare(st_, S("insert into t values (?)"), SQL_NTS), SQL_SUCCESS) << State();
    char value = 0;
    SQLLEN dae = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, &value, 0, &dae),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(st_), SQL_NEED_DATA) << State();
    ASSERT_EQ(SQLParamData(st_, &token), SQL_NEED_DATA) << State();
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_ParamData), 3);
    ASSERT_EQ(SQLPutData(st_, S("x"), 1), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLParamData(st_, &token), SQL_SUCCESS) << State();
}

#ifdef ZDX_THROUGH_DM
INSTANTIATE_TEST_SUITE_P(Builds, AgentDae, ::testing::Values(zdx_test::kDriverWideFake, zdx_test::kDriverNarrowFake),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param) == zdx_test::kDriverWideFake ? "Unicode" : "Ansi";
                         });
#else
INSTANTIATE_TEST_SUITE_P(Core, AgentDae, ::testing::Values(zdx_test::kDriverWideFake),
                         [](const ::testing::TestParamInfo<const char*>&) { return std::string("Unicode"); });
#endif

}  // namespace

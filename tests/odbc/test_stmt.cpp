// Statements over the fake agent: results into bound buffers and SQLGetData,
// one answer per column attribute on every path, parameter arrays and data
// at execution as the agent receives them, descriptors, and the life of a
// statement (close, cancel, free, disconnect); the type-information lookup
// behind the descriptors' type fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "agent/errcodes.h"
#include "connect_fixture.h"
#include "fake_coldesc.h"
#include "odbc/handles/diag.h"
#include "odbc/info/typeinfo.h"
#include "odbc/stmt/stmt.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

using zdx_test::Col;
using zdx_test::DiagRec;
using zdx_test::DriverConnect;
using zdx_test::EnvConn;

namespace {

// Drives the ODBC statement calls against a fake agent and checks both sides: what the application
// gets back in buffers, return codes and SQLSTATEs, and what the agent was asked. A test first
// scripts the fake with a result, parameter descriptions or an error, then runs calls on the
// fixture's statement, then reads the fake's call counts and the rowsets it received. Because the
// script is shared by the calls that follow, it must be in place before the execute that uses it.
// The later fixtures reuse the same connection set-up for ODBC 2 behaviour and for the
// type-information lookup.
SQLCHAR* S(const char* t) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(t)); }
SQLPOINTER Int(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }

// A result of (ID INTEGER, NAME VARCHAR(20)) with the given rows; a null
// name is a NULL cell.
void SetResult(const std::vector<std::pair<int32_t, const char*>>& rows)
{
    const COLDESC cols[] = {Col("ID", SQL_INTEGER, BT_INTEGER, 10), Col("NAME", SQL_VARCHAR, BT_CSTRING, 20)};
    DATASET ds{};
    // The row count given here fixes the room in each column; ds_nrows, set after the loop, says
    // how many rows are filled.
    ASSERT_EQ(DS_InitFromColDesc(cols, 2, static_cast<int32_t>(rows.size()), &ds), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        // The integer cells lie 4 bytes apart, while the text cells below are dc_width bytes
        // apart.
        memcpy(ds.ds_cols[0].dc_data + i * 4, &rows[i].first, 4);
        ds.ds_cols[0].dc_ind[i] = IND_VALUE;
        // A null name leaves both the cell and its indicator as the initialisation left them,
        // which the driver then reports as SQL_NULL_DATA.
        if (rows[i].second) {
            // The copy has no length check, so a name given to this helper must fit the
            // 20-character column.
            strcpy(reinterpret_cast<char*>(ds.ds_cols[1].dc_data + i * ds.ds_cols[1].dc_width), rows[i].second);
            ds.ds_cols[1].dc_ind[i] = IND_VALUE;
        }
    }
    ds.ds_nrows = static_cast<uint32_t>(rows.size());
    fake_agent_set_result(cols, 2, &ds);
    DS_Free(&ds);
}

// The reconnect in the TypeInfo tests spells this name out again in its connection string, so the
// two must change together.
constexpr char kDsn[] = "st_dsn";

using Statements = zdx_test::FakeStmtTest<kDsn>;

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
    // The 99s cannot be the outcome of a one-row fetch, so a pointer the driver ignored would
    // show.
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
    // The value has 13 characters and the buffer takes 5 and a null, so the pieces are "a lon",
    // "ger n" and "ame". The first two are reported as truncated, the third completes the value
    // with plain success, and the first length is the whole 13.
    ASSERT_EQ(SQLGetData(st_, 2, SQL_C_CHAR, piece, sizeof piece, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01004");
    EXPECT_STREQ(piece, "a lon");
    EXPECT_EQ(len, 13);
    ASSERT_EQ(SQLGetData(st_, 2, SQL_C_CHAR, piece, sizeof piece, &len), SQL_SUCCESS_WITH_INFO);
    ASSERT_EQ(SQLGetData(st_, 2, SQL_C_CHAR, piece, sizeof piece, &len), SQL_SUCCESS);
    EXPECT_STREQ(piece, "ame");
    // Success on the last piece does not mark the end by itself; a further call answers
    // SQL_NO_DATA, which is what a reading loop waits for.
    EXPECT_EQ(SQLGetData(st_, 2, SQL_C_CHAR, piece, sizeof piece, &len), SQL_NO_DATA);

    // Unbinding stops the writes; a null rows-fetched pointer stops those too.
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(st_), SQL_NO_DATA);
    // The count keeps the 1 of the last good fetch: had the old pointer still been used, the fetch
    // past the end would have written 0.
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(SQLFetch(st_), SQL_NO_DATA);
    // The three rows came in one block; each fetch past the end asks again.
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_Fetch), 3);
    // The cursor has the default forward-only type, so going back is refused as a fetch type out
    // of range.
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
    // Both pointers are given for rows[0]; rows[1] is reached purely through the offset, without a
    // second bind.
    ASSERT_EQ(SQLBindCol(st_, 1, SQL_C_LONG, &rows[0].id, 0, &rows[0].ind), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    // The driver reads the offset through its pointer at each fetch, so changing the variable
    // between fetches is enough. Adding sizeof(Row) turns the address of rows[0].id into that of
    // rows[1].id, and moves the indicator in the same way.
    offset = sizeof(Row);
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    EXPECT_EQ(rows[0].id, 7);
    EXPECT_EQ(rows[1].id, 8);
}

TEST_F(Statements, ColumnAttributesAgreeOnEveryPath)
{
    // One column for each family with its own rules: exact number, wide text, timestamp and
    // binary.
    const COLDESC cols[] = {Col("AMOUNT", SQL_DECIMAL, BT_DOUBLE, 10, 2), Col("N", SQL_WVARCHAR, BT_WSTRING, 20),
                            Col("TS", SQL_TYPE_TIMESTAMP, BT_TIMESTAMP, 26, 6), Col("B", SQL_VARBINARY, BT_BINARY4, 8)};
    fake_agent_set_result(cols, 4, nullptr);
    ASSERT_EQ(SQLExecDirect(st_, S("select * from t"), SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT n = 0;
    ASSERT_EQ(SQLNumResultCols(st_, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 4);
    SQLHDESC ird = nullptr;
    // The implementation row descriptor is the second path to the same attributes; the loop below
    // asks it and SQLColAttribute the same questions.
    ASSERT_EQ(SQLGetStmtAttr(st_, SQL_ATTR_IMP_ROW_DESC, &ird, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    SQLLEN count = 0;
    ASSERT_EQ(SQLColAttribute(st_, 1, SQL_DESC_COUNT, nullptr, 0, nullptr, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 4);

    // Some expected values are derived. DECIMAL(10,2) has 10 digits plus a sign and a point, so 12
    // bytes; 20 wide characters of 2 bytes make 40. A timestamp has the concise type 93, which
    // splits into SQL_DATETIME and subcode 3, and types that are not numeric count as unsigned.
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
        // The -1 differs from every expected value, so an answer that was not written would fail
        // the comparison.
        SQLLEN viaColAttr = -1;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLColAttribute(st_, c.col, c.field, nullptr, 0, nullptr, &viaColAttr)));
        EXPECT_EQ(viaColAttr, c.expect);
        SQLLEN viaDesc = 0;
        SQLINTEGER got = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetDescField(ird, static_cast<SQLSMALLINT>(c.col), static_cast<SQLSMALLINT>(c.field), &viaDesc, sizeof viaDesc, &got)));
        // SQLGetDescField writes a field in its own width and reports that width, whereas
        // SQLColAttribute fills a whole SQLLEN. Narrowing to 2 or 4 bytes and widening again
        // restores the sign: a 2-byte -1 in the zeroed variable would otherwise read as 65535.
        if (got == 2) viaDesc = static_cast<SQLSMALLINT>(viaDesc);
        else if (got == 4) viaDesc = static_cast<SQLINTEGER>(viaDesc);
        EXPECT_EQ(viaDesc, c.expect);
    }
    char name[4];
    SQLSMALLINT nameLen = 0, type = 0;
    // Four bytes hold "AMO" and the null; the length still gives the 6 characters of AMOUNT, and
    // the call warns of the cut.
    EXPECT_EQ(SQLDescribeCol(st_, 1, S(name), sizeof name, &nameLen, &type, nullptr, nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "AMO");
    EXPECT_EQ(nameLen, 6);
    // Column 0 is the bookmark column, and this statement does not use bookmarks.
    EXPECT_EQ(SQLDescribeCol(st_, 0, S(name), sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "07009");
    // The field exists in a descriptor record but is not a column attribute, so the call names the
    // field as invalid and not the column.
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
    // One length of each kind: SQL_NTS measures "a" up to its null, the NULL belongs to the set
    // that is skipped, and 3 cuts "cccc" to "ccc".
    SQLLEN nameLens[3] = {SQL_NTS, SQL_NULL_DATA, 3};
    // Skipping the middle set shows that rows sent to the agent and sets in the arrays are
    // numbered differently.
    SQLUSMALLINT ops[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
    // The 9s are not ODBC status values, so each of the three entries must have been written by
    // the execute.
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
    // The skipped set is not counted: three sets with one ignored give 2.
    EXPECT_EQ(processed, 2u);
    EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(status[1], SQL_PARAM_UNUSED);
    EXPECT_EQ(status[2], SQL_PARAM_SUCCESS);
    const DATASET* ds = fake_agent_param_rows(AgentStmt());
    ASSERT_NE(ds, nullptr);
    // The ignored set is left out, not sent as an empty row. Sets 1 and 3 become rows 0 and 1, and
    // the status array must map them back to entries 0 and 2.
    ASSERT_EQ(ds->ds_nrows, 2u);
    int32_t id = 0;
    // Row 1 starts one dc_width into the column and carries the id of the third set.
    memcpy(&id, ds->ds_cols[0].dc_data + ds->ds_cols[0].dc_width, 4);
    EXPECT_EQ(id, 30);
    uint32_t n = 0;
    // A text cell begins with a 4-byte length and the characters follow it, so the text is read
    // from offset 4 for n bytes and not up to a null.
    memcpy(&n, ds->ds_cols[1].dc_data + ds->ds_cols[1].dc_width, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ds->ds_cols[1].dc_data + ds->ds_cols[1].dc_width + 4), n), "ccc");
    // The types went with the first execute only.
    FakeCall c{};
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_Execute2, 0, &c));
    // This argument carries the number of parameter types sent along: 2 on the first execute, 0 on
    // the next one, whose bindings are unchanged.
    EXPECT_EQ(c.arg[1], 2);
    ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS);
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_Execute2, 1, &c));
    EXPECT_EQ(c.arg[1], 0);

    // A failing set in the middle: the agent completed one set.
    fake_agent_set_property_int(0, 0x32010000u, 1);
    fake_agent_script_error(SLOT_DRV_Execute2, ER_INTEGRITY, "23000", 1, "duplicate key");
    // The middle set now takes part, and its length must change too, or it would go as NULL and
    // not as "bb".
    ops[1] = SQL_PARAM_PROCEED;
    nameLens[1] = SQL_NTS;
    EXPECT_EQ(SQLExecute(st_), SQL_ERROR);
    EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(status[1], SQL_PARAM_ERROR);
    EXPECT_EQ(status[2], SQL_PARAM_UNUSED);
    // The count includes the set that failed: one completed plus the failing one make 2. The third
    // set was not reached and is reported as unused, not as an error.
    EXPECT_EQ(processed, 2u);

    // Every set ignored: nothing runs.
    const int before = fake_agent_slot_count(SLOT_DRV_Execute2);
    // With nothing left to send the execute still succeeds, and the processed count is reset to 0
    // rather than keeping the 2 of the call before.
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
    // A value of -7 is neither a length nor one of the special indicators such as SQL_NTS (-3) or
    // SQL_NULL_DATA (-1).
    SQLLEN len = -7;
    ASSERT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, text, 8, &len), SQL_SUCCESS);
    // Two things are wrong at this point, the length of parameter 1 and the absence of parameter
    // 2. The missing binding is reported first, so the length error shows after the second bind.
    EXPECT_EQ(SQLExecute(st_), SQL_ERROR);
    EXPECT_EQ(State(), "07002");   // parameter 2 never bound
    ASSERT_EQ(SQLBindParameter(st_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, text, 8, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(st_), SQL_ERROR);
    EXPECT_EQ(State(), "HY090");
    // SQL_DEFAULT_PARAM is a valid indicator that the driver does not support, hence HYC00 and not
    // the HY090 of a meaningless length.
    len = SQL_DEFAULT_PARAM;
    EXPECT_EQ(SQLExecute(st_), SQL_ERROR);
    EXPECT_EQ(State(), "HYC00");
    // All three refusals happened in the driver, before any row was sent.
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_Execute2), 0);
    // The bind itself refuses these three calls, each with its own state: parameter number, C type
    // and SQL type. A bad argument is therefore not kept until the execute.
    EXPECT_EQ(SQLBindParameter(st_, 1025, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, text, 8, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "07009");
    EXPECT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, 999, SQL_VARCHAR, 8, 0, text, 8, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "07006");
    EXPECT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, 999, 8, 0, text, 8, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "HY004");
}

TEST_F(Statements, UnknownDirectionEndsThePrepareCountAndExecuteAsksTheBinding)
{
    // An input parameter, one the agent cannot tell ("*U"), another input.
    const COLDESC params[] = {Col("", SQL_VARCHAR, BT_CSTRING, 255), Col("*U", SQL_VARCHAR, BT_CSTRING, 255),
                              Col("", SQL_VARCHAR, BT_CSTRING, 255)};
    fake_agent_set_params(params, 3);
    ASSERT_EQ(SQLPrepare(st_, S("{call p(?, ?, ?)}"), SQL_NTS), SQL_SUCCESS);
    // The internal statement is looked up from its handle because the input count and the
    // direction flag are compared directly below.
    Stmt* s = static_cast<Stmt*>(HndlLookup(&g_stmtTable, HandleIdOf(st_)));
    EXPECT_EQ(s->st_nInParams, 1);   // the count stopped at "*U"
    EXPECT_EQ(s->st_paramDirByBinding, 1);
    char v[3][8] = {"a", "b", "c"};
    // All three are bound before the execute, which needs the binding's direction for the
    // parameter the agent could not classify.
    for (SQLUSMALLINT i = 1; i <= 3; ++i)
        ASSERT_EQ(SQLBindParameter(st_, i, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, v[i - 1], 8, nullptr),
                  SQL_SUCCESS);
    // The execute counts again with the bound directions, so the count goes from 1 to 3. Without
    // that the second and third values would not reach the agent.
    ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS);
    EXPECT_EQ(s->st_nInParams, 3);   // "*U" bound for input, and the one after it
    const DATASET* ds = fake_agent_param_rows(AgentStmt());
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->ds_ncols, 3);
}

TEST_F(Statements, DataAtExecutionCollectsPiecesPerSet)
{
    const COLDESC params[] = {Col("", SQL_VARCHAR, BT_CSTRING, 255)};
    fake_agent_set_params(params, 1);
    ASSERT_EQ(SQLPrepare(st_, S("insert into t values (?)"), SQL_NTS), SQL_SUCCESS);
    // The macro turns 0 into -100, the form that announces a value to be sent later together with
    // its expected length.
    SQLLEN len = SQL_LEN_DATA_AT_EXEC(0);
    // The variable holds no data. Its address serves as a marker that SQLParamData hands back, so
    // the application can tell which parameter is wanted.
    char token = 0;
    ASSERT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100, 0, &token, 0, &len),
              SQL_SUCCESS);
    // No execute is waiting for data yet, so this is a call out of sequence.
    EXPECT_EQ(SQLParamData(st_, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");
    ASSERT_EQ(SQLExecute(st_), SQL_NEED_DATA);
    SQLPOINTER got = nullptr;
    ASSERT_EQ(SQLParamData(st_, &got), SQL_NEED_DATA);
    EXPECT_EQ(got, &token);
    // These two characters belong to the exchange that is about to fail; the final comparison with
    // "abcd" shows that they are dropped.
    ASSERT_EQ(SQLPutData(st_, S("zz"), 2), SQL_SUCCESS);
    // A refused piece ends the exchange; the next execute starts afresh.
    EXPECT_EQ(SQLPutData(st_, S("x"), -9), SQL_ERROR);
    EXPECT_EQ(SQLParamData(st_, &got), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");
    ASSERT_EQ(SQLExecute(st_), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(st_, &got), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(st_, S("ab"), 2), SQL_SUCCESS);
    ASSERT_EQ(SQLPutData(st_, S("cd"), SQL_NTS), SQL_SUCCESS);
    // With one parameter and one set, this call finds nothing more to ask for, joins the pieces
    // and runs the statement.
    ASSERT_EQ(SQLParamData(st_, &got), SQL_SUCCESS);
    const DATASET* ds = fake_agent_param_rows(AgentStmt());
    ASSERT_NE(ds, nullptr);
    uint32_t n = 0;
    // The length prefix is 4: two characters counted explicitly and two measured through SQL_NTS,
    // joined without a null between them.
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
    // The type goes in before the data pointer. The other order would leave the record unbound,
    // because setting such a field clears the pointer.
    ASSERT_EQ(SQLSetDescField(desc, 1, SQL_DESC_CONCISE_TYPE, Int(SQL_C_LONG), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(desc, 1, SQL_DESC_DATA_PTR, &viaDesc, 0), SQL_SUCCESS);
    // From here fetches use the explicit descriptor. The binding made above with SQLBindCol is set
    // aside, not lost, which the second half of the test relies on.
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_APP_ROW_DESC, desc, 0), SQL_SUCCESS);
    SQLHDESC current = nullptr;
    SQLINTEGER len = 0;
    ASSERT_EQ(SQLGetStmtAttr(st_, SQL_ATTR_APP_ROW_DESC, &current, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(current, desc);
    EXPECT_EQ(len, SQL_IS_POINTER);
    ASSERT_EQ(SQLExecDirect(st_, S("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    EXPECT_EQ(viaDesc, 5);
    // The statement's own variable stays 0, so the value went to one place and not to both.
    EXPECT_EQ(own, 0);

    // Freeing it puts the statement's own binding back.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
    // The cursor must be closed before the statement can run again; the second execute then
    // fetches the same row from its start.
    ASSERT_EQ(SQLCloseCursor(st_), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(st_, S("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    EXPECT_EQ(own, 5);

    SQLHDESC ard = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(st_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    // An automatically allocated descriptor belongs to its statement, so the application cannot
    // free it. The error is recorded on the descriptor handle, where DiagRec reads it.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, ard), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DESC, ard).state, "HY017");
    // Setting a record field other than the pointers unbinds the column.
    ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_CONCISE_TYPE, Int(SQL_C_SHORT), 0), SQL_SUCCESS);
    // Clearing the variable matters, since it still holds the 5 of the previous fetch.
    own = 0;
    ASSERT_EQ(SQLCloseCursor(st_), SQL_SUCCESS);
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
    // The reverse copy is refused because an implementation row descriptor describes the result
    // and cannot be written by the application.
    EXPECT_EQ(SQLCopyDesc(copy, ird), SQL_ERROR);
}

// A bound column that holds data-at-execution pieces (as SQLSetPos and
// SQLBulkOperations leave them) gives them back when an explicit ARD
// replaces the statement's bindings; the leak check of the sanitizer build
// finds them otherwise.
TEST_F(Statements, ApplyingAnArdFreesTheBindingsPieces)
{
    SQLINTEGER id = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindCol(st_, 1, SQL_C_LONG, &id, 0, &ind), SQL_SUCCESS);
    // SQLBindCol alone cannot produce such pieces, so the test reaches into the binding and plants
    // them by hand.
    Stmt* s = static_cast<Stmt*>(HndlLookup(&g_stmtTable, HandleIdOf(st_)));
    ColBinding* cb = StmtFindBoundCol(1, s);
    ASSERT_NE(cb, nullptr);
    cb->cb_daeCount = 2;
    // The arrays and the piece come from malloc-family calls and pass to the binding, which has to
    // release them. Entry 0 stays null, so the release must cope with a set that has no piece.
    cb->cb_daeBufs = static_cast<void**>(calloc(2, sizeof(void*)));
    cb->cb_daeLens = static_cast<int64_t*>(calloc(2, sizeof(int64_t)));
    cb->cb_daeBufs[1] = strdup("piece");
    cb->cb_daeLens[1] = 5;
    SQLHDESC desc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h_->dbc, &desc), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_APP_ROW_DESC, desc, 0), SQL_SUCCESS);
    // The new descriptor has no records, so applying it leaves column 1 without a binding.
    EXPECT_EQ(StmtFindBoundCol(1, s), nullptr);
}

TEST_F(Statements, CloseCancelAndFree)
{
    SetResult({{1, "one"}});
    // Nothing has run yet, so there is no cursor to close and SQLCloseCursor reports an error.
    EXPECT_EQ(SQLCloseCursor(st_), SQL_ERROR);
    // The option 4 is outside the four that ODBC defines, which run from 0 to 3.
    EXPECT_EQ(SQLFreeStmt(st_, 4), SQL_ERROR);
    EXPECT_EQ(State(), "HY092");
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQLNumResultCols(st_, &n), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");

    // An ODBC 3 application's cancel with no call running changes nothing.
    ASSERT_EQ(SQLExecDirect(st_, S("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLCancel(st_), SQL_SUCCESS);
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_Cancel), 0);
    // The fetch works after the cancel and the agent saw no close, so the cursor really stayed
    // open.
    EXPECT_EQ(SQLFetch(st_), SQL_SUCCESS);
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_CloseCursor), 0);
    ASSERT_EQ(SQLCloseCursor(st_), SQL_SUCCESS);

    // Disconnecting frees the statements and explicit descriptors.
    SQLHSTMT second = nullptr;
    SQLHDESC desc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h_->dbc, &second), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h_->dbc, &desc), SQL_SUCCESS);
    // The count is 2 for the fixture's statement and the second one; the explicit descriptor adds
    // nothing to it.
    EXPECT_EQ(fake_agent_live_handles(0xCCCC), 2);
    ASSERT_EQ(SQLDisconnect(h_->dbc), SQL_SUCCESS);
    EXPECT_EQ(fake_agent_live_handles(0xCCCC), 0);
    // The application still holds the old handle values. They must be recognised as dead and
    // answered with SQL_INVALID_HANDLE, without touching the freed statement or descriptor.
    EXPECT_EQ(SQLFreeStmt(second, SQL_CLOSE), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_INVALID_HANDLE);
}

// Each call that depends on the statement's state, in each state a
// statement reaches: the return code and SQLSTATE ("ok" for SQL_SUCCESS).
TEST_F(Statements, EachCallInEachState)
{
    const COLDESC params[] = {Col("", SQL_INTEGER, BT_INTEGER, 10)};
    fake_agent_set_params(params, 1);
    // A state is described by the calls that lead to it from a newly allocated statement. The
    // member is a plain function pointer, so the lambdas below cannot capture anything.
    struct Situation {
        const char* name;
        void (*reach)(SQLHSTMT);
    };
    // The variable is static for two reasons: lambdas without captures may use it, and its address
    // stays valid for the execute that follows the bind.
    static SQLINTEGER param = 0;
    const Situation situations[] = {
        {"allocated", [](SQLHSTMT) {}},
        {"prepared", [](SQLHSTMT h) { ASSERT_EQ(SQLPrepare(h, S("select id, name from t where id > ?"), SQL_NTS), SQL_SUCCESS); }},
        {"executed", [](SQLHSTMT h) {
             // A failed ASSERT in these lambdas leaves the lambda alone; the loop goes on, and the
             // test is still marked as failed.
             ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &param, 0, nullptr), SQL_SUCCESS);
             ASSERT_EQ(SQLExecDirect(h, S("select id, name from t where id > ?"), SQL_NTS), SQL_SUCCESS);
         }},
        {"executed, closed", [](SQLHSTMT h) {
             // This repeats the steps of the state before it and then closes. The difference
             // between the two lines of results is thus the effect of the close.
             ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &param, 0, nullptr), SQL_SUCCESS);
             ASSERT_EQ(SQLExecDirect(h, S("select id, name from t where id > ?"), SQL_NTS), SQL_SUCCESS);
             ASSERT_EQ(SQLFreeStmt(h, SQL_CLOSE), SQL_SUCCESS);
         }},
        {"prepared, executed", [](SQLHSTMT h) {
             // The parameter is bound before the prepare, which shows that preparing keeps the
             // bindings.
             ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &param, 0, nullptr), SQL_SUCCESS);
             ASSERT_EQ(SQLPrepare(h, S("select id, name from t where id > ?"), SQL_NTS), SQL_SUCCESS);
             ASSERT_EQ(SQLExecute(h), SQL_SUCCESS);
         }},
        {"catalog result", [](SQLHSTMT h) { ASSERT_EQ(SQLTables(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS); }},
        {"catalog, closed", [](SQLHSTMT h) {
             ASSERT_EQ(SQLTables(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
             ASSERT_EQ(SQLCloseCursor(h), SQL_SUCCESS);
         }},
    };
    using Call = SQLRETURN (*)(SQLHSTMT, SQLHDBC);
    // The connection is passed along for the one call that needs it, the descriptor copy, so that
    // all entries share a signature.
    struct Named {
        const char* name;
        Call call;
    };
    const Named calls[] = {
        {"Fetch", [](SQLHSTMT h, SQLHDBC) { return SQLFetch(h); }},
        {"FetchScroll", [](SQLHSTMT h, SQLHDBC) { return SQLFetchScroll(h, SQL_FETCH_NEXT, 0); }},
        {"ExtendedFetch", [](SQLHSTMT h, SQLHDBC) {
             SQLULEN n = 0;
             // One status entry is enough because the rowset size is left at its default of one
             // row.
             SQLUSMALLINT st[1];
             return SQLExtendedFetch(h, SQL_FETCH_NEXT, 0, &n, st);
         }},
        {"GetData", [](SQLHSTMT h, SQLHDBC) {
             SQLINTEGER v = 0;
             SQLLEN ind = 0;
             return SQLGetData(h, 1, SQL_C_SLONG, &v, 0, &ind);
         }},
        {"NumResultCols", [](SQLHSTMT h, SQLHDBC) {
             SQLSMALLINT n = 0;
             return SQLNumResultCols(h, &n);
         }},
        {"DescribeCol", [](SQLHSTMT h, SQLHDBC) {
             SQLSMALLINT type = 0;
             return SQLDescribeCol(h, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr);
         }},
        {"ColAttribute", [](SQLHSTMT h, SQLHDBC) {
             SQLLEN v = 0;
             return SQLColAttribute(h, 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &v);
         }},
        {"NumParams", [](SQLHSTMT h, SQLHDBC) {
             SQLSMALLINT n = 0;
             return SQLNumParams(h, &n);
         }},
        {"DescribeParam", [](SQLHSTMT h, SQLHDBC) {
             SQLSMALLINT type = 0;
             return SQLDescribeParam(h, 1, &type, nullptr, nullptr, nullptr);
         }},
        {"RowCount", [](SQLHSTMT h, SQLHDBC) {
             SQLLEN n = 0;
             return SQLRowCount(h, &n);
         }},
        {"MaxLength", [](SQLHSTMT h, SQLHDBC) { return SQLSetStmtAttr(h, SQL_ATTR_MAX_LENGTH, Int(100), 0); }},
        // The copy's diagnostics are the target's: "error" alone here.
        {"CopyIrd", [](SQLHSTMT h, SQLHDBC dbc) {
             SQLHDESC ird = nullptr, d = nullptr;
             // The return code is not looked at here: in a state without a result the copy itself
             // has to report the error.
             SQLGetStmtAttr(h, SQL_ATTR_IMP_ROW_DESC, &ird, SQL_IS_POINTER, nullptr);
             SQLAllocHandle(SQL_HANDLE_DESC, dbc, &d);
             const SQLRETURN rc = SQLCopyDesc(ird, d);
             SQLFreeHandle(SQL_HANDLE_DESC, d);
             return rc;
         }},
        {"MoreResults", [](SQLHSTMT h, SQLHDBC) { return SQLMoreResults(h); }},
        {"CloseCursor", [](SQLHSTMT h, SQLHDBC) { return SQLCloseCursor(h); }},
        {"Execute", [](SQLHSTMT h, SQLHDBC) { return SQLExecute(h); }},
        {"Tables", [](SQLHSTMT h, SQLHDBC) { return SQLTables(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }},
        {"BindCol", [](SQLHSTMT h, SQLHDBC) {
             // The binding outlives the lambda, so the target must not be a local variable on its
             // stack.
             static SQLINTEGER v;
             return SQLBindCol(h, 1, SQL_C_SLONG, &v, 0, nullptr);
         }},
    };
    // One line per state, in the order of the situations, with the calls in the order of their
    // table. A bare SQLSTATE means SQL_ERROR; any other code comes first, so "1/01S02" is
    // SQL_SUCCESS_WITH_INFO with a changed option value. For example, Execute gives 07002 in
    // "prepared", where nothing is bound, and ok in "prepared, executed". Adding or moving a call
    // means changing every line here.
    const char* const want[] = {
        "allocated: Fetch=HY010 FetchScroll=HY010 ExtendedFetch=24000 GetData=HY010 NumResultCols=HY010 "
        "DescribeCol=HY010 ColAttribute=HY010 NumParams=HY010 DescribeParam=HY010 RowCount=HY010 "
        "MaxLength=1/01S02 CopyIrd=error MoreResults=nodata CloseCursor=24000 Execute=HY010 Tables=ok "
        "BindCol=ok",
        "prepared: Fetch=HY010 FetchScroll=HY010 ExtendedFetch=24000 GetData=HY010 NumResultCols=ok "
        "DescribeCol=ok ColAttribute=ok NumParams=ok DescribeParam=ok RowCount=IM001 MaxLength=HY011 CopyIrd=ok "
        "MoreResults=nodata CloseCursor=24000 Execute=07002 Tables=ok BindCol=ok",
        "executed: Fetch=ok FetchScroll=ok ExtendedFetch=ok GetData=24000 NumResultCols=ok DescribeCol=ok "
        "ColAttribute=ok NumParams=ok DescribeParam=ok RowCount=IM001 MaxLength=HY011 CopyIrd=ok "
        "MoreResults=nodata CloseCursor=ok Execute=ok Tables=ok BindCol=ok",
        "executed, closed: Fetch=HY010 FetchScroll=HY010 ExtendedFetch=24000 GetData=HY010 NumResultCols=HY010 "
        "DescribeCol=HY010 ColAttribute=HY010 NumParams=ok DescribeParam=ok RowCount=HY010 MaxLength=1/01S02 "
        "CopyIrd=error MoreResults=nodata CloseCursor=24000 Execute=ok Tables=ok BindCol=ok",
        "prepared, executed: Fetch=ok FetchScroll=ok ExtendedFetch=ok GetData=24000 NumResultCols=ok "
        "DescribeCol=ok ColAttribute=ok NumParams=ok DescribeParam=ok RowCount=IM001 MaxLength=HY011 CopyIrd=ok "
        "MoreResults=nodata CloseCursor=ok Execute=ok Tables=ok BindCol=ok",
        "catalog result: Fetch=ok FetchScroll=ok ExtendedFetch=ok GetData=24000 NumResultCols=ok DescribeCol=ok "
        "ColAttribute=ok NumParams=ok DescribeParam=07009 RowCount=IM001 MaxLength=HY011 CopyIrd=error "
        "MoreResults=nodata CloseCursor=ok Execute=HY010 Tables=ok BindCol=ok",
        "catalog, closed: Fetch=HY010 FetchScroll=HY010 ExtendedFetch=24000 GetData=HY010 NumResultCols=HY010 "
        "DescribeCol=HY010 ColAttribute=HY010 NumParams=HY010 DescribeParam=HY010 RowCount=HY010 "
        "MaxLength=1/01S02 CopyIrd=error MoreResults=nodata CloseCursor=24000 Execute=HY010 Tables=ok "
        "BindCol=ok",
    };
    std::vector<std::string> got;
    for (const Situation& sit : situations) {
        std::string line = sit.name;
        line += ":";
        for (const Named& c : calls) {
            // The fake gets its result again for each pair of state and call, so rows read by an
            // earlier call cannot change the next answer.
            SetResult({{1, "one"}, {2, "two"}});
            SQLHSTMT h = nullptr;
            // Each pair has a statement of its own. Calls such as Tables or Execute change the
            // state, and on a shared statement they would spoil the entries after them.
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h_->dbc, &h), SQL_SUCCESS);
            sit.reach(h);
            const SQLRETURN rc = c.call(h, h_->dbc);
            line += std::string(" ") + c.name + "=";
            if (rc == SQL_SUCCESS) line += "ok";
            else if (rc == SQL_NO_DATA) line += "nodata";
            else {
                // The diagnostic has to be read before the handle is freed below. When the
                // statement has no record, the word "error" stands in for the state.
                const auto d = DiagRec(SQL_HANDLE_STMT, h);
                line += (rc == SQL_ERROR ? "" : std::to_string(rc) + "/") + (d.rc == SQL_SUCCESS ? d.state : "error");
            }
            SQLFreeHandle(SQL_HANDLE_STMT, h);
        }
        got.push_back(line);
    }
    // The sizes are asserted first because the loop below uses one index for both lists.
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]);
}

TEST_F(Statements, FailedAllocationLeavesNothingBehind)
{
    fake_agent_script_error(SLOT_DRV_AllocStmt, ER_GENERAL, "HY000", 5, "no statements today");
    // The handle starts out non-null, so the test can see that a failed allocation sets it to
    // null.
    SQLHSTMT s = Int(1);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h_->dbc, &s), SQL_ERROR);
    EXPECT_EQ(s, nullptr);
    // The one live handle is the fixture's own statement; the failed allocation added none.
    EXPECT_EQ(fake_agent_live_handles(0xCCCC), 1);
}

class Odbc2Statements : public Statements {
protected:
    // The version is set in the constructor, which GoogleTest runs before SetUp, so it is in place
    // by the time the fixture is set up.
    Odbc2Statements() { version_ = 2; }
};

// An ODBC 2 application's cancel with no call running closes the statement.
TEST_F(Odbc2Statements, CancelClosesAnIdleStatement)
{
    // Two rows with one fetched leave the cursor open and in the middle of its result, so the
    // failing fetch at the end is due to the cancel and not to the end of the data.
    SetResult({{1, "one"}, {2, "two"}});
    ASSERT_EQ(SQLExecDirect(st_, S("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    EXPECT_EQ(SQLCancel(st_), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01S05");
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_Cancel), 0);
    // The agent receives a close and no cancel, since no call was running that could be
    // interrupted.
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_CloseCursor), 1);
    EXPECT_EQ(SQLFetch(st_), SQL_ERROR);
    // S1010 is the ODBC 2 spelling of the sequence error that the ODBC 3 tests see as HY010.
    EXPECT_EQ(State(), "S1010");
}

// A rowset size of 0 is one row, for the statements made later as for those
// that exist (a new statement with a rowset of 0 rows would fetch none).
TEST_F(Odbc2Statements, ConnectionOptionsReachExistingAndNewStatements)
{
    // Each pair is the size set and the size expected back: 5 stays 5, and 0 is answered as 1.
    for (const auto& [set, answered] : {std::pair<SQLULEN, SQLUINTEGER>{5, 5}, {0, 1}}) {
        ASSERT_EQ(SQLSetConnectOption(h_->dbc, SQL_ROWSET_SIZE, set), SQL_SUCCESS);
        SQLHSTMT fresh = nullptr;
        // One statement existed before the option was set and one is allocated after it, which
        // covers both ways the value can reach a statement.
        ASSERT_EQ(SQLAllocStmt(h_->dbc, &fresh), SQL_SUCCESS);
        for (SQLHSTMT s : {st_, fresh}) {
            SQLUINTEGER v = 0;
            ASSERT_EQ(SQLGetStmtOption(s, SQL_ROWSET_SIZE, &v), SQL_SUCCESS);
            EXPECT_EQ(v, answered) << set;
        }
    }
}

// Fills row 0 and marks it as a value. The copy is unchecked, so the text must be shorter than the
// column's cell.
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
    // The order of these columns matters to the tests: descriptor reads use column 4 as a VARCHAR
    // and column 2 as a SMALLINT.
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
    // Column 3, the literal prefix, is passed over on purpose and so remains NULL.
    SetText(ds.ds_cols[4], "'");
    // The cells are filled in either case; a row count of 0 is what makes the answer empty while
    // its columns stay described.
    ds.ds_nrows = present ? 1 : 0;
    fake_agent_set_result(cols, 5, &ds);
    DS_Free(&ds);
}

// Lookups into the data source's type information, on the statement
// fixture's connection.
class TypeInfo : public Statements {
protected:
    void SetUp() override
    {
        // The base set-up goes first, so the type row is installed after it and is what the fake
        // answers when the test body starts.
        Statements::SetUp();
        SetTypeRow(true);
    }

    // Gathers everything one lookup reports, so a test can compare the code, text, indicator and
    // error together.
    struct Answer {
        SQLRETURN rc;
        std::string text;
        int64_t ind;
        int error;
    };
    Answer Lookup(uint16_t column, int16_t type, int64_t bufLen = 255)
    {
        char buf[255];
        // The fill and the 12345 below are marks: if they survive a lookup, the driver did not
        // write the buffer or the indicator.
        memset(buf, 'x', sizeof buf);
        Answer a{};
        a.ind = 12345;
        DiagMsg* msgs = nullptr;
        // Calls the lookup directly on the connection, without a descriptor in between. A bufLen
        // passed by a test must not exceed the 255 bytes of buf.
        a.rc = TypeInfoColumn(h_->conn(), column, type, buf, bufLen, &a.ind, &a.error, &msgs);
        // When the buffer is untouched it has no null, so strnlen stops at its end and the text
        // becomes 255 x characters.
        a.text.assign(buf, strnlen(buf, sizeof buf));
        FreeMessageList(&msgs);
        return a;
    }
    SQLHDESC Ird()
    {
        // EXPECT is used and not ASSERT because ASSERT returns without a value, which a function
        // with a result does not allow.
        EXPECT_EQ(SQLExecDirect(st_, S("select * from types"), SQL_NTS), SQL_SUCCESS);
        SQLHDESC ird = nullptr;
        EXPECT_EQ(SQLGetStmtAttr(st_, SQL_ATTR_IMP_ROW_DESC, &ird, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
        return ird;
    }
    // The number of type queries the agent has received. The tests compare it before and after
    // reads to see which answers came from the connection's kept ones.
    static int Asked() { return fake_agent_slot_count(SLOT_DRV_DDTypeInfo); }
};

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
    // That a type is not listed is kept as an answer too, so the repeated question does not reach
    // the agent.
    EXPECT_EQ(Lookup(TI_TYPE_NAME, SQL_GUID).rc, SQL_NO_DATA);
    EXPECT_EQ(Asked(), 2);
    // Only the fixture's statement is left.
    EXPECT_EQ(fake_agent_live_handles(0xCCCC), 1);
}

// Every descriptor read of a type's fields costs one query per type, until
// the connection closes.
TEST_F(TypeInfo, DescriptorFieldsAskOncePerTypeWhileConnected)
{
    SQLHDESC ird = Ird();
    const struct {
        SQLSMALLINT field;
        const char* text;
    } fields[] = {{SQL_DESC_TYPE_NAME, "VARCHAR2"}, {SQL_DESC_LITERAL_PREFIX, ""}, {SQL_DESC_LITERAL_SUFFIX, "'"}};
    for (int round = 0; round < 2; ++round) {
        for (const auto& f : fields) {
            // The "?" is none of the expected texts, so a NULL literal prefix has to be written
            // out as an empty string to pass.
            char desc[64] = "?", attr[64] = "?";
            SQLINTEGER len = -1;
            SQLSMALLINT attrLen = -1;
            // Column 4 is itself a VARCHAR, so its type fields come from the VARCHAR row. Both
            // paths are asked and must agree.
            ASSERT_EQ(SQLGetDescField(ird, 4, f.field, desc, sizeof desc, &len), SQL_SUCCESS);
            ASSERT_EQ(SQLColAttribute(st_, 4, f.field, attr, sizeof attr, &attrLen, nullptr), SQL_SUCCESS);
            EXPECT_STREQ(desc, f.text);
            EXPECT_STREQ(attr, f.text);
            EXPECT_EQ(len, static_cast<SQLINTEGER>(strlen(f.text)));
        }
    }
    // Two rounds of three fields over two paths make 12 reads, answered from a single query.
    EXPECT_EQ(Asked(), 1);
    // The DATA_TYPE column is a SMALLINT: a second type, a second query.
    char name[64] = "";
    ASSERT_EQ(SQLColAttribute(st_, 2, SQL_DESC_TYPE_NAME, name, sizeof name, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Asked(), 2);
    FakeCall call{};
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_DDTypeInfo, 1, &call));
    EXPECT_EQ(call.arg[0], SQL_SMALLINT);

    // Connected again, the connection asks afresh.
    ASSERT_EQ(SQLFreeStmt(st_, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLDisconnect(h_->dbc), SQL_SUCCESS);
    // A lookup without a connection fails instead of using an answer from before. It sends no
    // query either: the count goes from 2 to 3 through the lookup after the reconnect.
    EXPECT_EQ(Lookup(TI_TYPE_NAME, SQL_VARCHAR).error, ER_NOT_CONNECTED);
    ASSERT_EQ(DriverConnect(h_->dbc, "DSN=st_dsn").rc, SQL_SUCCESS);
    EXPECT_EQ(Lookup(TI_TYPE_NAME, SQL_VARCHAR).text, "VARCHAR2");
    EXPECT_EQ(Asked(), 3);
}

// A lookup the data source fails is reported, with the agent's message, on
// the handle the application read; it is not kept, so the next read asks again.
TEST_F(TypeInfo, FailedLookupIsReportedWhereItWasAsked)
{
    SQLHDESC ird = Ird();
    char name[64] = "";
    // A scripted error serves one call, so it is set again for the second path further down, and
    // the last read succeeds without any reset.
    fake_agent_script_error(SLOT_DRV_DDTypeInfo, ER_GENERAL, "HY000", 77, "type list unavailable");
    EXPECT_EQ(SQLGetDescField(ird, 1, SQL_DESC_TYPE_NAME, name, sizeof name, nullptr), SQL_ERROR);
    // The message is looked for on the descriptor, because that is the handle the read was made
    // on; the same failure through SQLColAttribute belongs to the statement.
    EXPECT_NE(DiagRec(SQL_HANDLE_DESC, ird).text.find("type list unavailable"), std::string::npos);

    fake_agent_script_error(SLOT_DRV_DDTypeInfo, ER_GENERAL, "HY000", 77, "type list unavailable");
    EXPECT_EQ(SQLColAttribute(st_, 1, SQL_DESC_TYPE_NAME, name, sizeof name, nullptr, nullptr), SQL_ERROR);
    EXPECT_NE(DiagRec(SQL_HANDLE_STMT, st_).text.find("type list unavailable"), std::string::npos);
    // The connection's own diagnostics are not touched.
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h_->dbc).rc, SQL_NO_DATA);

    ASSERT_EQ(SQLColAttribute(st_, 1, SQL_DESC_TYPE_NAME, name, sizeof name, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(name, "VARCHAR2");
    // Two failed queries and one good one make 3. A failure kept as an answer would have given a
    // lower count and an error on the last read.
    EXPECT_EQ(Asked(), 3);
    // The failed lookups must also give back whatever statement they opened, so the fixture's is
    // the one left.
    EXPECT_EQ(fake_agent_live_handles(0xCCCC), 1);
}

}  // namespace

// The cells the statement data path hands the agent for a value that travels
// as its exact text (a NUMERIC structure): the parameters of an execute and
// the values of a positioned update, over the fake agent. A text the driver's
// column cannot hold is refused, never written past its cell.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "agent/errcodes.h"
#include "connect_fixture.h"
#include "fake_coldesc.h"
#include "odbc/handles/diag.h"
#include "odbc/stmt/stmt.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

using zdx_test::Col;
using zdx_test::DiagRec;
using zdx_test::DriverConnect;
using zdx_test::EnvConn;

namespace {

SQLCHAR* S(const char* t) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(t)); }
// ODBC passes integer attribute values in a pointer argument, so the number itself is cast and no
// address is involved.
SQLPOINTER Int(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }

// 1250 at the scale: 12.50 at scale 2; at scale 100 a text of over a
// hundred characters.
SQL_NUMERIC_STRUCT Numeric(SQLSCHAR scale)
{
    // The zero fill matters: val is a 16-byte little-endian integer and just its two lowest bytes
    // are set below. 1250 is 0x04E2, so val[0] is 0xE2 and val[1] is 0x04.
    SQL_NUMERIC_STRUCT n{};
    n.precision = 38;
    n.scale = scale;
    n.sign = 1;
    n.val[0] = 1250 & 0xFF;
    n.val[1] = 1250 >> 8;
    return n;
}

std::string Text(const DATASET* ds, int col, int32_t row)
{
    const Cell v = CellRead(ds->ds_cols[col], row);
    // A cell of another kind gives "?", which matches no expected number, so a value sent as a
    // double would fail the comparison.
    return v.kind == CellKind::Text ? std::string(reinterpret_cast<const char*>(v.p), v.len) : "?";
}

constexpr char kDsn[] = "param_cells_dsn";

using ParamCells = zdx_test::FakeStmtTest<kDsn>;

TEST_F(ParamCells, ANumericParameterGoesAsItsTextOrIsRefused)
{
    // Both columns are described as 40-character text, far less than the hundred and more that
    // scale 100 needs.
    const COLDESC params[] = {Col("", SQL_DECIMAL, BT_CSTRING, 40), Col("", SQL_DECIMAL, BT_CSTRING, 40)};
    fake_agent_set_params(params, 2);
    ASSERT_EQ(SQLPrepare(st_, S("insert into t values (?, ?)"), SQL_NTS), SQL_SUCCESS);
    // Two sets: the first one's text must not reach into the second's cell.
    SQL_NUMERIC_STRUCT values[2] = {Numeric(2), Numeric(2)};
    SQLINTEGER ids[2] = {1, 2};
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_PARAMSET_SIZE, Int(2), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_DECIMAL, 38, 2, values, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st_, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS) << State();
    const DATASET* ds = fake_agent_param_rows(AgentStmt());
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(Text(ds, 0, 0), "12.50");
    EXPECT_EQ(Text(ds, 0, 1), "12.50");

    // The count is taken before the bad execute, so an equal count afterwards proves the refusal
    // came before the agent was called.
    const int executes = fake_agent_slot_count(SLOT_DRV_Execute2);
    // The second set still holds a good value; one bad set is enough to refuse the whole execute.
    values[0] = Numeric(100);
    EXPECT_EQ(SQLExecute(st_), SQL_ERROR);
    EXPECT_EQ(State(), "22003");
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_Execute2), executes);
}

TEST_F(ParamCells, ANumericColumnOfAPositionedUpdateGoesAsItsTextOrIsRefused)
{
    const COLDESC cols[] = {Col("ID", SQL_INTEGER, BT_INTEGER, 10), Col("AMOUNT", SQL_DECIMAL, BT_CSTRING, 40)};
    DATASET ds{};
    ASSERT_EQ(DS_InitFromColDesc(cols, 2, 2, &ds), 0);
    for (int32_t i = 0; i < 2; ++i) {
        ASSERT_EQ(CellWrite(&ds.ds_cols[0], i, Cell::Signed(i + 1)), ER_NONE);
        ASSERT_EQ(CellWrite(&ds.ds_cols[1], i, Cell::Of(CellKind::Text, "1", 1)), ER_NONE);
        // CellWrite is followed by an explicit indicator for both columns, which marks the cells
        // as holding values.
        ds.ds_cols[0].dc_ind[i] = ds.ds_cols[1].dc_ind[i] = IND_VALUE;
    }
    ds.ds_nrows = 2;
    fake_agent_set_result(cols, 2, &ds);
    DS_Free(&ds);
    SQLUSMALLINT status[2] = {};
    // Concurrency and cursor type must be set before the statement runs, since ODBC does not let
    // them change on an open cursor. The positioned update below needs a cursor that is not
    // read-only.
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_CONCURRENCY, Int(SQL_CONCUR_LOCK), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_CURSOR_TYPE, Int(SQL_CURSOR_STATIC), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_ROW_ARRAY_SIZE, Int(2), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(st_, S("select id, amount from t"), SQL_NTS), SQL_SUCCESS) << State();
    SQLINTEGER ids[2] = {};
    SQL_NUMERIC_STRUCT amounts[2] = {};
    SQLLEN lens[2] = {};
    ASSERT_EQ(SQLBindCol(st_, 1, SQL_C_LONG, ids, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(st_, 2, SQL_C_NUMERIC, amounts, sizeof amounts[0], lens), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(st_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    FakeCall fetch{};
    // The handle of the latest scroll fetch is the key under which the fake agent gives back the
    // values of the positioned update.
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_FetchScroll, fake_agent_slot_count(SLOT_DRV_FetchScroll) - 1, &fetch));

    amounts[0] = amounts[1] = Numeric(2);
    // Row number 0 addresses the whole rowset, so one call sends both rows from the bound arrays.
    ASSERT_EQ(SQLSetPos(st_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    const DATASET* v = fake_agent_setpos_values(fetch.handle);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->ds_nrows, 2);
    EXPECT_EQ(Text(v, 1, 0), "12.50");
    EXPECT_EQ(Text(v, 1, 1), "12.50");

    const int updates = fake_agent_slot_count(SLOT_DRV_SetPos);
    // Row 2 keeps its good amount, yet the call as a whole fails and no SetPos reaches the agent.
    amounts[0] = Numeric(100);
    EXPECT_EQ(SQLSetPos(st_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(State(), "22003");
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_SetPos), updates);
}

}  // namespace

// SQLSetPos for an agent that asks for data at execution itself: an update
// or add goes at once, its data-at-execution cells marked, and completes
// when the agent needs no more data.
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/stmt/dae_v2.h"
#include "odbc/stmt/fetch.h"
#include "odbc/stmt/setpos.h"
#include "odbc/stmt/setpos_rows.h"
#include "odbc/stmt/stmt.h"
#include "rowset/dataset.h"

namespace {

SQLRETURN fail(Stmt* s, int code)
{
    s->st_error = code;
    return SQL_ERROR;
}

}  // namespace

SQLRETURN SetPosCoreV2(Stmt* s, int32_t row, uint16_t op)
{
    // Only an update or an add carries values the agent may ask for.
    if (op != SQL_UPDATE && op != SQL_ADD) return SetPosCore(s, row, op);
    SCCTX& c = s->st_cursor;
    if (!s->st_conn->cn_hasScrlCurs) return fail(s, ER_NOT_SUPPORTED);
    if (c.sc_cursorType == SQL_CURSOR_FORWARD_ONLY) return fail(s, ER_BAD_CURSOR_POS);
    // One operation at a time waits for the agent.
    if (s->st_daeState != DAE_NONE) return fail(s, ER_SEQUENCE);
    const int32_t row32 = row == 0 ? -2 : row;
    StmtApplyBindOffset(s);
    if (SetPosCheckRequest(s, row, op) != SQL_SUCCESS) return SQL_ERROR;
    if (!s->st_boundCols) return fail(s, ER_DERIVED_DEGREE);
    // What an exchange cut short (a cancel from another thread) left.
    StmtDropAgentDae(s);
    const BoundRows rows{row == 0 ? 0 : row - 1, row == 0 ? c.sc_rowsetSize : 1, true};
    auto* values = static_cast<DATASET*>(calloc(1, sizeof(DATASET)));
    if (!values) return fail(s, ER_NO_MEMORY);
    std::vector<uint16_t> columns;
    int e = SetPosBuildRowsetV2(s, rows, values, &columns);
    if (!e && s->st_conn->cn_narrowWide) e = DS_WideToAnsi(values);
    // The agent names columns by their place in the list: a copy of our own
    // stays for its requests, the list itself travels with the values.
    auto* list = e ? nullptr : static_cast<int16_t*>(malloc(columns.size() * sizeof(int16_t)));
    auto* cols = e ? nullptr : static_cast<uint16_t*>(malloc(columns.size() * sizeof(uint16_t)));
    if (!e && (!list || !cols)) e = ER_NO_MEMORY;
    if (e) {
        DS_Delete(values);
        free(list);
        free(cols);
        return fail(s, e);
    }
    for (size_t i = 0; i < columns.size(); ++i) {
        list[i] = static_cast<int16_t>(columns[i]);
        cols[i] = columns[i];
    }
    s->st_setPosCols = cols;
    s->st_setPosColCount = static_cast<uint16_t>(columns.size());
    int16_t* status = nullptr;
    int32_t count = 0;
    const int rc = AgentCall(s->st_agent->ops->DRV_SetPos, c.sc_hstmt, row32, op, uint16_t{0}, &status, &count,
                             values, list);
    // What the agent leaves to the caller stays until the agent has taken
    // every value it asks for.
    if (s->st_agent->flags & AGENT_FLAG_CALLERFREESPARAMS) {
        s->st_setPosValues = values;
        s->st_setPosList = list;
    }
    s->st_v2RowStatus = status;
    s->st_v2RowCount = count;
    s->st_error = rc;
    if (rc == ER_NEED_DAE) return AgentDaeStart(s, DAE_SETPOS_PENDING);
    return SetPosFinishV2(s);
}

SQLRETURN SetPosFinishV2(Stmt* s)
{
    const SCCTX& c = s->st_cursor;
    const int rc = AgentDaeEnd(s);
    int16_t* status = s->st_v2RowStatus;
    s->st_v2RowStatus = nullptr;
    const SQLRETURN result = SetPosResult(s, rc, status, s->st_v2RowCount, c.sc_setPosRow, c.sc_setPosOp);
    SetPosFreeV2(s);
    return result;
}

void SetPosFreeV2(Stmt* s)
{
    free(s->st_v2RowStatus);
    s->st_v2RowStatus = nullptr;
    s->st_v2RowCount = 0;
    DS_Delete(s->st_setPosValues);
    s->st_setPosValues = nullptr;
    free(s->st_setPosList);
    s->st_setPosList = nullptr;
    free(s->st_setPosCols);
    s->st_setPosCols = nullptr;
    s->st_setPosColCount = 0;
}

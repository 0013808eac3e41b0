#include "odbc/stmt/setpos.h"

#include <sqlext.h>

#include <cstdlib>
#include <vector>

#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/envr.h"
#include "odbc/stmt/cursor_services.h"
#include "odbc/stmt/dae_v2.h"
#include "odbc/stmt/extfetch.h"
#include "odbc/stmt/fetch.h"
#include "odbc/stmt/getcol.h"
#include "odbc/stmt/setpos_rows.h"
#include "odbc/stmt/stmt.h"
#include "rowset/dataset.h"
#include "rowset/rowstatus.h"

namespace {

SQLRETURN fail(Stmt* s, int code)
{
    s->st_error = code;
    return SQL_ERROR;
}

// The agent's messages stand for a failure; its code only when none came.
void collect(Stmt* s, int code)
{
    if (!StmtCollectErrors(s)) s->st_error = code;
}

DATASET* new_dataset()
{
    return static_cast<DATASET*>(calloc(1, sizeof(DATASET)));
}

// The statuses the library handed back go into the cursor's row-status set
// and the application's array, from rowset row `first` (1-based) on.
void copy_statuses(Stmt* s, const int16_t* status, int32_t count, int32_t first, int32_t n)
{
    SCCTX& c = s->st_cursor;
    const uint16_t* ops = s->st_ARD ? s->st_ARD->de_arrayStatusPtr : nullptr;
    for (int32_t j = 0; status && j < n && j < count; ++j) {
        const int32_t i = first + j;
        RowStatusSet(c.sc_rowStatus, i, status[j]);
        if (c.sc_appRowStatus && !(ops && ops[i - 1] == SQL_ROW_IGNORE))
            c.sc_appRowStatus[i - 1] = static_cast<uint16_t>(status[j]);
    }
}

}  // namespace

// The answer of an update, delete or add with statuses: which codes still
// hand the rows' statuses out, and as what.
SQLRETURN SetPosResult(Stmt* s, int rc, int16_t* status, int32_t count, int32_t row, uint16_t op)
{
    const int32_t R = s->st_cursor.sc_rowsetSize;
    SQLRETURN result = SQL_SUCCESS;
    bool copy = true;
    if (rc) {
        collect(s, rc);
        switch (rc) {
        case ER_MANY_ROWS_AFFECTED:
        case ER_CURSOR_CONFLICT:
        case ER_ROW_ERROR: result = SQL_SUCCESS_WITH_INFO; break;
        case ER_NO_ROWS_AFFECTED: result = SQL_ERROR; break;
        default:
            // Rows of an add that all failed still report their statuses.
            result = SQL_ERROR;
            copy = op == SQL_ADD && status;
            break;
        }
    }
    if (copy) {
        if (row == 0) copy_statuses(s, status, count, 1, R);
        else if (row <= R) copy_statuses(s, status, count, row, 1);
    }
    free(status);
    return result;
}

namespace {

bool forward_only(const Stmt* s) { return s->st_cursor.sc_cursorType == SQL_CURSOR_FORWARD_ONLY; }

// SQL_REFRESH: the library reads the rows of the rowset again where its
// cursor can (keyset-driven, mixed and dynamic cursors); a static cursor's
// rows are its snapshot. Then the rows go into the bindings again.
SQLRETURN refresh(Stmt* s, int32_t row, int32_t row32)
{
    SCCTX& c = s->st_cursor;
    ROWSTATUS* rs = c.sc_rowStatus;
    int16_t* status = nullptr;
    int32_t count = 0;
    const int rc = AgentCall(s->st_agent->ops->DRV_SetPos, c.sc_hstmt, row32, uint16_t{SQL_REFRESH}, uint16_t{0},
                             &status, &count, rs ? rs->rs_rows : nullptr, static_cast<int16_t*>(nullptr));
    if (rc && rc != ER_NOT_CAPABLE) {
        free(status);
        collect(s, rc);
        return SQL_ERROR;
    }
    if (status) {
        // The statuses of the refreshed rows are the cursor's from now on.
        const int32_t first = row == 0 ? 1 : row;
        for (int32_t j = 0; j < count; ++j) RowStatusSet(rs, first + j, status[j]);
        free(status);
    }
    return CopyRowset(s, c.sc_appRowStatus, static_cast<uint32_t>(row), SQL_REFRESH);
}

// A forward-only cursor is positioned on a row of its current rowset for
// SQLGetData (what SQL_GD_BLOCK promises), and nothing else: the cursor
// library keeps no place for it. A row fetched on its own (a rowset of one
// row, or an ODBC 2 application's SQLFetch) is the only row there is.
SQLRETURN position_forward(Stmt* s, int32_t row)
{
    if (s->st_cursor.sc_rowStatus) {
        if (SetPosCheckRequest(s, row, SQL_POSITION) != SQL_SUCCESS) return SQL_ERROR;
    } else {
        if (!StmtResultOpen(s) || s->st_rowIndex == 0) return fail(s, ER_CURSOR_STATE);
        if (row > s->st_cursor.sc_rowsetSize) return fail(s, ER_BAD_ROW_VALUE);
        if (row > 1) return fail(s, ER_BAD_CURSOR_POS);
    }
    GetDataReset(&s->st_getData);
    return SQL_SUCCESS;
}

}  // namespace

SQLRETURN SetPosCheckRequest(Stmt* s, int32_t row, uint16_t op)
{
    SCCTX& c = s->st_cursor;
    const int32_t row32 = row == 0 ? -2 : row;
    if (c.sc_concurrency == SQL_CONCUR_READ_ONLY && (op == SQL_UPDATE || op == SQL_DELETE || op == SQL_ADD))
        return fail(s, ER_CONCUR_READ_ONLY);
    if (!StmtIsPrepared(s)) return fail(s, ER_CURSOR_STATE);
    // Every operation names a row of the rowset; an ODBC 2 application's
    // add may name a row beyond it, whose values its buffers hold (that row
    // alone is read, and it has no status).
    const bool odbc2 = s->st_conn->cn_env && s->st_conn->cn_env->en_odbcVersion == SQL_OV_ODBC2;
    if (row > c.sc_rowsetSize && !(op == SQL_ADD && odbc2)) return fail(s, ER_BAD_ROW_VALUE);
    if (op != SQL_ADD && (c.sc_rowPos == 0 || c.sc_rowPos == -3)) return fail(s, ER_CURSOR_STATE);
    // Rows already known to be gone or in error cannot be changed or
    // refreshed; at least one row must be there.
    // Rows the row operation array leaves alone are not asked.
    const uint16_t* ops = s->st_ARD ? s->st_ARD->de_arrayStatusPtr : nullptr;
    int16_t last = SQL_ROW_NOROW;
    const int32_t from = row == 0 ? 1 : row, to = row == 0 ? c.sc_rowsetSize : row;
    for (int32_t i = from; i <= to && i <= c.sc_rowsetSize; ++i) {
        if (row == 0 && ops && ops[i - 1] == SQL_ROW_IGNORE) continue;
        last = RowStatusGet(c.sc_rowStatus, i);
        if (c.sc_rowStatus && i > c.sc_rowStatus->rs_count) last = SQL_ROW_NOROW;
        if ((last == SQL_ROW_DELETED || last == SQL_ROW_ERROR) &&
            (op == SQL_UPDATE || op == SQL_DELETE || op == SQL_REFRESH))
            return fail(s, ER_BAD_CURSOR_POS);
    }
    if (last == SQL_ROW_NOROW && op != SQL_ADD) return fail(s, ER_BAD_CURSOR_POS);
    if (op != SQL_ADD) {
        if (int e = g_cursorServices.setRowPos(&c, row32)) return fail(s, e);
    }
    c.sc_setPosRow = row;
    c.sc_setPosOp = op;
    return SQL_SUCCESS;
}

SQLRETURN SetPosCore(Stmt* s, int32_t row, uint16_t op)
{
    SCCTX& c = s->st_cursor;
    if (!s->st_conn->cn_hasScrlCurs) return fail(s, ER_NOT_SUPPORTED);
    const int32_t row32 = row == 0 ? -2 : row;
    StmtApplyBindOffset(s);
    const bool resumed = s->st_daeState == DAE_SETPOS_READY;
    if (!resumed) {
        if (forward_only(s)) return op == SQL_POSITION ? position_forward(s, row) : fail(s, ER_BAD_CURSOR_POS);
        if (SetPosCheckRequest(s, row, op) != SQL_SUCCESS) return SQL_ERROR;
    }
    const AgentOps* ops = s->st_agent->ops;
    switch (op) {
    case SQL_POSITION: {
        const int rc = AgentCall(ops->DRV_SetPos, c.sc_hstmt, row32, uint16_t{SQL_POSITION}, uint16_t{0},
                                 static_cast<int16_t**>(nullptr), static_cast<int32_t*>(nullptr),
                                 static_cast<DATASET*>(nullptr), static_cast<int16_t*>(nullptr));
        if (rc) {
            collect(s, rc);
            return SQL_ERROR;
        }
        GetDataReset(&s->st_getData);
        return SQL_SUCCESS;
    }
    case SQL_REFRESH: return refresh(s, row, row32);
    case SQL_UPDATE:
    case SQL_ADD: {
        if (!resumed) {
            if (!s->st_boundCols) return fail(s, ER_DERIVED_DEGREE);
            const int32_t first = row == 0 ? 0 : row - 1;
            const int32_t n = row == 0 ? c.sc_rowsetSize : 1;
            if (const SQLRETURN dae = ColumnCheckDAE(s, first, n, nullptr, 0, DAE_SETPOS_PENDING)) return dae;
        }
        s->st_daeState = DAE_NONE;
        const BoundRows rows{row == 0 ? 0 : row - 1, row == 0 ? c.sc_rowsetSize : 1, true};
        DATASET* values = new_dataset();
        if (!values) return fail(s, ER_NO_MEMORY);
        std::vector<uint16_t> columns;
        if (int e = BuildValueRowset(s, rows, nullptr, values, &columns)) {
            DS_Delete(values);
            return fail(s, e);
        }
        if (s->st_conn->cn_narrowWide) {
            if (int e = DS_WideToAnsi(values)) {
                DS_Delete(values);
                return fail(s, e);
            }
        }
        // The column list travels with the values and belongs to the callee.
        auto* list = static_cast<int16_t*>(malloc(columns.size() * sizeof(int16_t)));
        if (!list) {
            DS_Delete(values);
            return fail(s, ER_NO_MEMORY);
        }
        for (size_t i = 0; i < columns.size(); ++i) list[i] = static_cast<int16_t>(columns[i]);
        int16_t* status = nullptr;
        int32_t count = 0;
        const int rc = AgentCall(ops->DRV_SetPos, c.sc_hstmt, row32, op, uint16_t{0}, &status, &count, values, list);
        if (s->st_agent->flags & AGENT_FLAG_CALLERFREESPARAMS) {
            DS_Delete(values);
            free(list);
        }
        return SetPosResult(s, rc, status, count, row, op);
    }
    case SQL_DELETE: {
        const BoundRows rows{row == 0 ? 0 : row - 1, row == 0 ? c.sc_rowsetSize : 1, true};
        DATASET* marks = new_dataset();
        if (!marks) return fail(s, ER_NO_MEMORY);
        if (int e = BuildRowMarks(s, rows, marks)) {
            free(marks);
            return fail(s, e);
        }
        int16_t* status = nullptr;
        int32_t count = 0;
        const int rc = AgentCall(ops->DRV_SetPos, c.sc_hstmt, c.sc_rowPos, uint16_t{SQL_DELETE}, uint16_t{0}, &status,
                                 &count, marks, static_cast<int16_t*>(nullptr));
        if (s->st_agent->flags & AGENT_FLAG_CALLERFREESPARAMS) DS_Delete(marks);
        return SetPosResult(s, rc, status, count, row, op);
    }
    default: return fail(s, ER_NOT_CAPABLE);
    }
}

SQLRETURN SetPosParamData(Stmt* s, void** token)
{
    if (s->st_daeState == DAE_SETPOS_READY) return SetPosCore(s, s->st_cursor.sc_setPosRow, s->st_cursor.sc_setPosOp);
    if (s->st_daeState == DAE_BULK_READY) return BulkOperationsCore(s, s->st_bulkOp);
    return ColumnParamData(s, token);
}

SQLRETURN StmtSetPos(Stmt* s, int64_t row, uint16_t op, uint16_t lock)
{
    if (lock != SQL_LOCK_NO_CHANGE) return fail(s, ER_NOT_CAPABLE);
    // Rows are 32-bit below this point: a larger number names no row.
    if (row < 0 || row > INT32_MAX) return fail(s, ER_BAD_ROW_VALUE);
    if (s->st_conn->cn_hasV2DAE) return SetPosCoreV2(s, static_cast<int32_t>(row), op);
    return SetPosCore(s, static_cast<int32_t>(row), op);
}

SQLRETURN SetPosImpl(Stmt* s, SQLSETPOSIROW row, SQLUSMALLINT op, SQLUSMALLINT lock)
{
    return StmtSetPos(s, row > INT32_MAX ? -1 : static_cast<int64_t>(row), op, lock);
}

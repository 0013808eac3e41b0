// Rowset fetches: static cursors from their snapshot, keyset-driven cursors
// by their keys, dynamic and mixed cursors through a window of keys moved
// with every fetch.
#include "scrs/cursor/scs_fetch.h"

#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <cstdlib>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "odbc/errcodes.h"
#include "rowset/rowstatus.h"
#include "scrs/cursor/scs_cursor.h"
#include "scrs/scs.h"

namespace {

// The snapshot holds at least `upto` rows, or the whole result.
int staticReadTo(ScsCursor* c, int32_t upto)
{
    if (c->flags & SCL_SNAPSHOT_DONE) return 0;
    int32_t n = 0;
    bool done = false;
    if (int rc = SS_ReadTo(c->ss, ScsLowerBinding(), c->sc->sc_hstmt, upto, &n, &done)) return rc;
    if (done) {
        c->flags |= SCL_SNAPSHOT_DONE;
        c->sc->sc_rowCount = n;
        ScsLower()->DRV_CloseCursor(c->sc->sc_hstmt);
    }
    return 0;
}

int32_t cachedRows(const ScsCursor* c)
{
    return c->ss->ss_cache.dsc_state == DSC_STATE_FILES ? c->ss->ss_cache.dsc_rowCount : c->ss->ss_rows->ds_nrows;
}

// First row (0-based) of the rowset a fetch asks for, from the target row
// the services computed; the row count may only now be known.
int firstRow(ScsCursor* c, uint16_t type, int32_t target, int32_t R, int32_t* a,
             const std::function<int(int32_t)>& readTo)
{
    const SCCTX* sc = c->sc;
    if (type == SQL_FETCH_LAST || (type == SQL_FETCH_ABSOLUTE && target < 0) || target == 0) {
        if (int rc = readTo(INT32_MAX)) return rc;
    }
    const int32_t count = sc->sc_rowCount;
    int64_t first = target;
    if (type == SQL_FETCH_LAST) {
        // A result smaller than the rowset starts at its first row.
        first = std::max<int64_t>(1, static_cast<int64_t>(count) - R + 1);
    } else if (type == SQL_FETCH_ABSOLUTE && target < 0) {
        first = static_cast<int64_t>(count) + 1 + target;
        if (first < 1) {
            if (-static_cast<int64_t>(target) > R) return ER_BEFORE_START;
            first = 1;
        }
    } else if (target < 1) {
        return ER_BEFORE_START;
    }
    if (count < 0 || first > count) {
        if (int rc = readTo(static_cast<int32_t>(std::min<int64_t>(INT32_MAX, first + R)))) return rc;
    }
    if (sc->sc_rowCount >= 0 && first > sc->sc_rowCount) return ER_AFTER_END;
    *a = static_cast<int32_t>(first - 1);
    return 0;
}

int fetchStatic(ScsCursor* c, uint16_t type, int32_t target, ROWSTATUS* rs)
{
    const int32_t R = c->sc->sc_rowsetSize;
    int32_t a = 0;
    auto readTo = [c](int32_t upto) { return staticReadTo(c, upto); };
    if (int rc = firstRow(c, type, target, R, &a, readTo)) return rc;
    if (int rc = ScsStaticRead(c, a, R, rs->rs_rows)) return rc;
    if (rs->rs_rows->ds_nrows == 0) return ER_AFTER_END;
    for (int32_t i = 0; i < rs->rs_rows->ds_nrows && i < rs->rs_count; ++i) rs->rs_status[i] = SQL_ROW_SUCCESS;
    c->sc->sc_firstRow = a + 1;
    return 0;
}

int fetchKeyset(ScsCursor* c, uint16_t type, int32_t target, ROWSTATUS* rs)
{
    const int32_t R = c->sc->sc_rowsetSize;
    int32_t a = 0;
    auto readTo = [](int32_t) { return 0; };   // the keyset is read whole at execute
    if (int rc = firstRow(c, type, target, R, &a, readTo)) return rc;
    const int32_t n = std::min(R, c->sc->sc_rowCount - a);
    if (n <= 0) return ER_AFTER_END;
    if (int rc = dsc_Window(&c->keyCache, a, n, &c->keyWindowStart, &c->keyRows)) return rc;
    DATASET* rows = nullptr;
    std::vector<int16_t> statuses;
    if (int rc = KS_FetchByKeys(c, &c->keyRows, a - c->keyWindowStart, n, &rows, &statuses, a)) return rc;
    DS_Free(rs->rs_rows);
    free(rs->rs_rows);
    rs->rs_rows = rows;
    for (int32_t i = 0; i < n && i < rs->rs_count; ++i) {
        int16_t st = statuses[static_cast<size_t>(i)];
        const int16_t kept = c->keyStatus[static_cast<size_t>(a + i)];
        if (st == SQL_ROW_SUCCESS && kept != SQL_ROW_SUCCESS && kept != SQL_ROW_ERROR) st = kept;
        rs->rs_status[i] = st;
    }
    c->sc->sc_firstRow = a + 1;
    return 0;
}

int fetchDynamic(ScsCursor* c, uint16_t type, int32_t offset, ROWSTATUS* rs)
{
    const int32_t R = c->sc->sc_rowsetSize;
    if (type == SQL_FETCH_ABSOLUTE || type == SQL_FETCH_BOOKMARK) return ER_BAD_FETCH_TYPE;
    int rc = KS_GetKeyWindow(c, type, offset, R);
    if (rc) return rc;
    const int32_t n = c->window.ds_nrows;
    DATASET* rows = nullptr;
    std::vector<int16_t> statuses;
    if ((rc = KS_FetchByKeys(c, &c->window, 0, n, &rows, &statuses, -1))) return rc;
    DS_Free(rs->rs_rows);
    free(rs->rs_rows);
    rs->rs_rows = rows;
    for (int32_t i = 0; i < n && i < rs->rs_count; ++i) rs->rs_status[i] = statuses[static_cast<size_t>(i)];
    c->sc->sc_firstRow = -1;
    if (n < R && c->sc->sc_rowCount < 0 && (type == SQL_FETCH_FIRST || type == SQL_FETCH_LAST)) c->sc->sc_rowCount = n;
    return 0;
}

int rowsetFetch(int32_t stmt, ROWSTATUS** out, int32_t row, int32_t* count, int32_t* resultRows, uint16_t type)
{
    if (!out || !count || !resultRows) return ER_BAD_ARGUMENT;
    ScsCursor* c = ScsLookup(stmt);
    if (!c) return ER_NOT_CAPABLE;
    SCCTX* sc = c->sc;
    *out = nullptr;
    *count = 0;
    if (!(c->flags & SCL_EXECUTED) && sc->sc_cursorType != SQL_CURSOR_FORWARD_ONLY &&
        !(sc->sc_cursorType == SQL_CURSOR_STATIC && sc->sc_concurrency == SQL_CONCUR_READ_ONLY))
        return ER_CURSOR_STATE;
    const int32_t R = std::max(1, sc->sc_rowsetSize);
    ROWSTATUS* rs = nullptr;
    if (int rc = RowStatusCreate(&rs, R)) return rc;
    int rc = 0;
    if (sc->sc_cursorType == SQL_CURSOR_FORWARD_ONLY || !(c->flags & (SCL_BY_KEY | SCL_RESULT_CACHED))) {
        if (sc->sc_cursorType == SQL_CURSOR_STATIC || sc->sc_cursorType == SQL_CURSOR_FORWARD_ONLY ||
            type == SQL_FETCH_NEXT || type == 0) {
            rc = ScsLower()->DRV_Fetch(stmt, static_cast<uint16_t>(std::min(R, 65535)), rs->rs_rows);
            for (int32_t i = 0; rc == 0 && i < rs->rs_rows->ds_nrows && i < R; ++i) rs->rs_status[i] = SQL_ROW_SUCCESS;
        } else {
            rc = ER_NOT_CAPABLE;
        }
    } else if (sc->sc_cursorType == SQL_CURSOR_STATIC) {
        rc = fetchStatic(c, type == 0 ? SQL_FETCH_ABSOLUTE : type, row, rs);
    } else if (!ScsDynamicLike(sc)) {
        rc = fetchKeyset(c, type == 0 ? SQL_FETCH_ABSOLUTE : type, row, rs);
    } else if (type == 0) {
        rc = ER_NOT_CAPABLE;
    } else {
        rc = fetchDynamic(c, type, row, rs);
    }
    if (rc) {
        RowStatusFree(&rs);
        ScsCollectErrors(c);
        return rc;
    }
    *resultRows = sc->sc_rowCount;
    *count = rs->rs_rows->ds_nrows;
    if (sc->sc_retrieveData == SQL_RD_OFF) DS_AllocRows(rs->rs_rows, 0);
    *out = rs;
    if (*count == 0) return ER_NO_DATA;
    sc->sc_rowPos = 1;
    return 0;
}

int scs_FetchScroll(int32_t stmt, ROWSTATUS** rows, int32_t row, int32_t* count, int32_t* resultRows,
                    uint16_t orientation)
{
    return rowsetFetch(stmt, rows, row, count, resultRows, orientation);
}

int scs_ExtendedFetch(int32_t stmt, ROWSTATUS** rows, int32_t row, int32_t* count, int32_t* resultRows)
{
    return rowsetFetch(stmt, rows, row, count, resultRows, 0);
}

// Positioned operations other than positioning are the next step of the
// library: until then only a scrollable cursor's position is served.
int scs_SetPos(int32_t stmt, int32_t row, uint16_t operation, uint16_t, int16_t** rowStatus, int32_t* count,
               DATASET*, int16_t*)
{
    ScsCursor* c = ScsLookup(stmt);
    if (rowStatus) *rowStatus = nullptr;
    if (count) *count = 0;
    if (!c || !(c->flags & SCL_EXECUTED)) return ER_CURSOR_STATE;
    if (!ScsScrollable(c->sc)) return ER_NOT_CAPABLE;
    if (operation != SQL_POSITION) return ER_NOT_CAPABLE;
    return SCS_SetRowPos(c->sc, row);
}

int scs_BulkOperations(int32_t, uint16_t, int32_t*, uint16_t, DATASET*, uint16_t*, uint16_t, int16_t**, int16_t*,
                       ROWSTATUS**)
{
    return ER_NOT_CAPABLE;
}

}  // namespace

int ScsStaticRead(ScsCursor* c, int32_t start, int32_t count, DATASET* rows)
{
    const int32_t from = start >= 0 ? start : (c->ss->ss_nextRead >= 0 ? c->ss->ss_nextRead : cachedRows(c));
    if (int rc = staticReadTo(c, from + count)) return rc;
    DATASET* out = rows;
    if (c->ss->ss_nextRead == -2 && start < 0) {
        DS_AllocRows(rows, 0);
        rows->ds_nrows = 0;
        return 0;
    }
    if (from >= cachedRows(c)) {
        // Past the end: an empty rowset laid out like the result.
        if (start < 0) c->ss->ss_nextRead = -2;
        DS_AllocRows(rows, 0);
        rows->ds_nrows = 0;
        return 0;
    }
    return SS_GetRows(c->ss, start, count, &out);
}

void ScsInstallFetchOps(AgentOps* o)
{
    o->DRV_ExtendedFetch = scs_ExtendedFetch;
    o->DRV_FetchScroll = scs_FetchScroll;
    o->DRV_SetPos = scs_SetPos;
    o->DRV_BulkOperations = scs_BulkOperations;
}

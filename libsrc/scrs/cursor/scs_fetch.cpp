// Rowset fetches: static cursors from their snapshot, keyset-driven cursors
// by their keys, dynamic and mixed cursors through a window of keys moved
// with every fetch.
#include "scrs/cursor/scs_fetch.h"

#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <cstdlib>

#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "rowset/rowstatus.h"
#include "scrs/cursor/scs_cursor.h"
#include "scrs/cursor/scs_posop.h"
#include "scrs/scs.h"
#include "scrs/scs_position.h"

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
        ScsResultRead(c);
    }
    return 0;
}

int32_t cachedRows(const ScsCursor* c)
{
    return c->ss->ss_cache.dsc_state == DSC_STATE_FILES ? c->ss->ss_cache.dsc_rowCount : c->ss->ss_rows->ds_nrows;
}

// First row (0-based) of the rowset a fetch asks for: the first rowset,
// the last one, or the one an absolute row names (a row counted from the
// end when negative), by the positioning rules once enough of the result
// is read to tell.
int firstRow(ScsCursor* c, uint16_t type, int32_t target, int32_t R, int32_t* a,
             const std::function<int(int32_t)>& readTo)
{
    if (type != SQL_FETCH_FIRST && type != SQL_FETCH_LAST) type = SQL_FETCH_ABSOLUTE;
    const bool fromEnd = type == SQL_FETCH_LAST || (type == SQL_FETCH_ABSOLUTE && target < 0);
    const int64_t upto = fromEnd ? INT32_MAX : std::max<int64_t>(R, static_cast<int64_t>(target) + R - 1);
    if (int rc = readTo(static_cast<int32_t>(std::min<int64_t>(INT32_MAX, upto)))) return rc;
    // A result still read in part reaches past the rowset asked for.
    ScsScrollFrom from{ScsScrollFrom::OnRowset, 0, c->sc->sc_rowCount >= 0 ? c->sc->sc_rowCount : kScsLastUnknown, R, R};
    const ScsScrollTo to = scs_TargetRow(SCS_Kind(c->sc), type, target, from);
    switch (to.kind) {
    case ScsScrollTo::BeforeStart: return ER_BEFORE_START;
    case ScsScrollTo::Rowset:
    case ScsScrollTo::Reach:
        if (to.first > INT32_MAX) return ER_AFTER_END;
        *a = static_cast<int32_t>(to.first - 1);
        c->beforeFirst = to.warned;
        return 0;
    default: return ER_AFTER_END;
    }
}

int fetchStatic(ScsCursor* c, uint16_t type, int32_t target, ROWSTATUS* rs)
{
    const int32_t R = c->sc->sc_rowsetSize;
    int32_t a = 0;
    auto readTo = [c](int32_t upto) { return staticReadTo(c, upto); };
    if (int rc = firstRow(c, type, target, R, &a, readTo)) return rc;
    if (int rc = ScsStaticRead(c, a, R, rs->rs_rows)) return rc;
    if (rs->rs_rows->ds_nrows == 0) return ER_AFTER_END;
    for (int32_t i = 0; i < rs->rs_rows->ds_nrows && i < rs->rs_count; ++i) {
        // A snapshot row the cursor itself deleted says so.
        const size_t abs = static_cast<size_t>(a + i);
        const bool gone = abs < c->keyStatus.size() && c->keyStatus[abs] == SQL_ROW_DELETED;
        rs->rs_status[i] = (c->flags & SCL_KEYED_STATIC) && gone ? SQL_ROW_DELETED : SQL_ROW_SUCCESS;
    }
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
    if (int rc = KS_FetchByKeys(c, &c->keyRows, a - c->keyWindowStart, n, c->main.selectList, &rows, &statuses, a)) return rc;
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
    DATASET* rows = nullptr;
    std::vector<int16_t> statuses;
    int32_t n = 0;
    // Rows can change between the reading of the window's keys and of
    // their rows: the window is then read again, from its first key on,
    // until both agree or three readings never did.
    for (int attempt = 0;; ++attempt) {
        int rc = attempt == 0 ? KS_GetKeyWindow(c, type, offset, R) : KS_GetKeyWindow(c, SQL_FETCH_RELATIVE, 0, R);
        if (rc) return rc;
        n = c->window.ds_nrows;
        if ((rc = KS_FetchByKeys(c, &c->window, 0, n, c->main.selectList, &rows, &statuses, -1))) return rc;
        bool agree = true;
        for (int16_t st : statuses) agree = agree && st != SQL_ROW_DELETED;
        if (agree) break;
        DS_Free(rows);
        free(rows);
        rows = nullptr;
        if (attempt == 2) return ER_KEYSET_CHURN;
    }
    DS_Free(rs->rs_rows);
    free(rs->rs_rows);
    rs->rs_rows = rows;
    for (int32_t i = 0; i < n && i < rs->rs_count; ++i) rs->rs_status[i] = statuses[static_cast<size_t>(i)];
    c->sc->sc_firstRow = -1;
    if (n < R && c->sc->sc_rowCount < 0 && (type == SQL_FETCH_FIRST || type == SQL_FETCH_LAST)) c->sc->sc_rowCount = n;
    return 0;
}

// A mixed cursor: a window of keyset-size keys read like a dynamic
// cursor's, its rowsets moved inside it while they fit, rows read by key
// like a keyset cursor's. The window rules say which window to read and
// where in it the rowset goes.
int fetchMixed(ScsCursor* c, uint16_t type, int32_t o, ROWSTATUS* rs)
{
    const int32_t R = c->sc->sc_rowsetSize;
    const int32_t KS = c->sc->sc_keysetSize;
    ScsWindowAt at{c->mixedWindow, c->windowOffset, c->window.ds_nrows, KS, R, std::max(1, c->sc->sc_prevRowsetSize),
                   false, 0};
    // A window of another keyset size, or one left from before the start
    // or after the end, is no place to move from.
    if (c->mixedKeyset != KS || c->edge != 0) at.read = ScsWindowAt::None;
    c->mixedKeyset = KS;
    // Moves count from the current rowset's first key: rows others deleted
    // or added since the window was read do not shift them.
    const int32_t anchor = c->windowOffset;
    ScsWindowTo to = scs_WindowTarget(type, o, at);
    while (to.kind == ScsWindowTo::ReadWindow) {
        const int32_t before = c->window.ds_nrows;
        // Until the read succeeds there is no window to move in.
        c->mixedWindow = ScsWindowAt::None;
        if (int rc = KS_GetKeyWindow(c, to.orientation, static_cast<int32_t>(to.offset), KS, anchor)) return rc;
        at = ScsWindowAt{to.read, 0, c->window.ds_nrows, KS, at.rowsetSize, at.prevRowsetSize, true,
                         at.fresh ? at.keysBefore : before};
        to = scs_WindowTarget(type, o, at);
    }
    switch (to.kind) {
    case ScsWindowTo::Slot: break;
    case ScsWindowTo::BeforeStart: return ER_BEFORE_START;
    case ScsWindowTo::AfterEnd: return ER_AFTER_END;
    default: return ER_BAD_FETCH_TYPE;
    }
    const int32_t s = static_cast<int32_t>(to.slot);
    const int32_t N = c->window.ds_nrows;
    const int32_t n = std::min(R, N - s);
    if (to.warned) c->beforeFirst = true;
    DATASET* rows = nullptr;
    std::vector<int16_t> statuses;
    if (int rc = KS_FetchByKeys(c, &c->window, s, n, c->main.selectList, &rows, &statuses, -1)) return rc;
    DS_Free(rs->rs_rows);
    free(rs->rs_rows);
    rs->rs_rows = rows;
    for (int32_t i = 0; i < n && i < rs->rs_count; ++i) rs->rs_status[i] = statuses[static_cast<size_t>(i)];
    c->mixedWindow = to.read;
    c->windowOffset = s;
    c->sc->sc_firstRow = -1;
    if (c->sc->sc_rowCount < 0 && to.whole) c->sc->sc_rowCount = N;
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
    const ScKind kind = SCS_Kind(sc);
    if (!(c->flags & SCL_EXECUTED) && kind != ScKind::ForwardOnly &&
        !(kind == ScKind::Static && sc->sc_concurrency == SQL_CONCUR_READ_ONLY))
        return ER_CURSOR_STATE;
    const int32_t R = std::max(1, sc->sc_rowsetSize);
    c->beforeFirst = false;
    c->bookmarkRows.clear();
    DS_Free(&c->bookmarkKeys);
    ROWSTATUS* rs = nullptr;
    if (int rc = RowStatusCreate(&rs, R)) return rc;
    int rc = 0;
    // The agent's own rowset fetch (type 0) counts rows as an absolute one.
    const uint16_t orientation = type == 0 ? SQL_FETCH_ABSOLUTE : type;
    if (kind == ScKind::ForwardOnly || !(c->flags & (SCL_BY_KEY | SCL_RESULT_CACHED))) {
        if (kind == ScKind::Static || kind == ScKind::ForwardOnly || type == SQL_FETCH_NEXT || type == 0) {
            // A forward-only result read whole ahead is read from there.
            rc = (c->flags & SCL_SNAPSHOT_DONE)
                     ? ScsStaticRead(c, -1, R, rs->rs_rows)
                     : ScsLower()->DRV_Fetch(stmt, static_cast<uint16_t>(std::min(R, 65535)), rs->rs_rows);
            for (int32_t i = 0; rc == 0 && i < rs->rs_rows->ds_nrows && i < R; ++i) rs->rs_status[i] = SQL_ROW_SUCCESS;
        } else {
            rc = ER_NOT_CAPABLE;
        }
    } else if (ScKindWindowed(kind) && type == 0) {
        rc = ER_NOT_CAPABLE;
    } else if (!scs_Takes(kind, orientation)) {
        rc = ER_BAD_FETCH_TYPE;
    } else if (kind == ScKind::Static) {
        rc = fetchStatic(c, orientation, row, rs);
    } else if (kind == ScKind::Keyset) {
        rc = fetchKeyset(c, orientation, row, rs);
    } else if (kind == ScKind::Mixed) {
        rc = fetchMixed(c, type, row, rs);
    } else {
        c->windowOffset = 0;
        rc = fetchDynamic(c, type, row, rs);
    }
    // A NEXT moves by the rowset size of the fetch before it.
    sc->sc_prevRowsetSize = R;
    if (rc == ER_BEFORE_START) c->edge = -1;
    if (rc == ER_AFTER_END || (rc == 0 && rs->rs_rows->ds_nrows == 0)) c->edge = 1;
    if (rc == 0 && rs->rs_rows->ds_nrows > 0) c->edge = 0;
    // What changing the rowset's rows later needs: their values,
    // locks and versions.
    if (rc == 0 && rs->rs_rows->ds_nrows > 0) rc = ScsAfterFetch(c, rs);
    // The result's size, once known, whatever became of the fetch.
    *resultRows = sc->sc_rowCount;
    if (rc) {
        RowStatusFree(&rs);
        ScsCollectErrors(c);
        return rc;
    }
    *count = rs->rs_rows->ds_nrows;
    if (sc->sc_retrieveData == SQL_RD_OFF) DS_AllocRows(rs->rs_rows, 0);
    *out = rs;
    if (*count == 0) return ER_NO_DATA;
    sc->sc_rowPos = 1;
    // The first rowset, fetched for one that began before it.
    return c->beforeFirst ? ER_FETCH_BEFORE_FIRST : 0;
}

// A statement the layer holds no cursor for is the agent's own: its rowsets
// are the agent's when the agent fetches them (the ODBC layer scrolls through
// this slot).
int scs_FetchScroll(int32_t stmt, ROWSTATUS** rows, int32_t row, int32_t* count, int32_t* resultRows,
                    uint16_t orientation)
{
    if (!ScsLookup(stmt)) {
        if (auto below = ScsLower()->DRV_FetchScroll) return below(stmt, rows, row, count, resultRows, orientation);
    }
    return rowsetFetch(stmt, rows, row, count, resultRows, orientation);
}

int scs_ExtendedFetch(int32_t stmt, ROWSTATUS** rows, int32_t row, int32_t* count, int32_t* resultRows)
{
    return rowsetFetch(stmt, rows, row, count, resultRows, 0);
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
}

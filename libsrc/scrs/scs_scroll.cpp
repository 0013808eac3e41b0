// Turning a fetch orientation and row into the rowset to fetch, and the
// fetch of that rowset through the agent table.
#include <sqlext.h>

#include <algorithm>
#include <climits>

#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "odbc/handles/handles.h"
#include "odbc/stmt/stmt.h"
#include "plat/plat_lock.h"
#include "rowset/rowstatus.h"
#include "scrs/scs.h"

namespace {
constexpr int32_t kRowCountUnknown = -1;

bool dynamicLike(const SCCTX* sc)
{
    return sc->sc_cursorType == SQL_CURSOR_DYNAMIC ||
           (sc->sc_cursorType == SQL_CURSOR_KEYSET_DRIVEN && sc->sc_keysetSize != 0);
}

uint32_t directionBit(uint16_t type)
{
    switch (type) {
    case SQL_FETCH_NEXT: return SQL_FD_FETCH_NEXT;
    case SQL_FETCH_FIRST: return SQL_FD_FETCH_FIRST;
    case SQL_FETCH_LAST: return SQL_FD_FETCH_LAST;
    case SQL_FETCH_PRIOR: return SQL_FD_FETCH_PRIOR;
    case SQL_FETCH_ABSOLUTE: return SQL_FD_FETCH_ABSOLUTE;
    case SQL_FETCH_RELATIVE: return SQL_FD_FETCH_RELATIVE;
    case SQL_FETCH_BOOKMARK: return SQL_FD_FETCH_BOOKMARK;
    default: return 0;
    }
}

}  // namespace

// Range class of a target first row: 0 not checked, 1 before the start,
// 2 partly before it, 3 inside, 4 the last rowset partly beyond the end,
// 5 beyond the end.
int scs_RangeClass(int32_t current, int64_t target, int32_t rowsetSize, int32_t rowCount)
{
    if (rowCount == kRowCountUnknown && target > current) return 0;
    if (rowCount != kRowCountUnknown && target > rowCount) return 5;
    // Before the first row whatever the result's size: in a result smaller
    // than a rowset a target below 1 lies within the last rowset's reach too.
    if (target <= 1 - static_cast<int64_t>(rowsetSize)) return 1;
    if (target < 1) return 2;
    if (rowCount != kRowCountUnknown && target > static_cast<int64_t>(rowCount) - rowsetSize + 1) return 4;
    return 3;
}

int scs_TargetRow(uint16_t type, int32_t row, int32_t current, int32_t rowCount, int32_t rowsetSize,
                  int32_t prevRowsetSize, int64_t* target)
{
    if (current == -3) current = rowCount + 1;
    switch (type) {
    case SQL_FETCH_NEXT:
        *target = static_cast<int64_t>(current) + prevRowsetSize;
        return scs_RangeClass(current, *target, rowsetSize, rowCount);
    case SQL_FETCH_FIRST: *target = 1; return 3;
    case SQL_FETCH_LAST:
        *target = rowCount == kRowCountUnknown ? 0 : std::max<int64_t>(1, static_cast<int64_t>(rowCount) - rowsetSize + 1);
        return 3;
    case SQL_FETCH_PRIOR:
        *target = static_cast<int64_t>(current) - rowsetSize;
        return scs_RangeClass(current, *target, rowsetSize, rowCount);
    case SQL_FETCH_ABSOLUTE: {
        if (row == 0) {
            *target = 0;
            return 1;
        }
        if (row < 0) {
            if (rowCount == kRowCountUnknown) {
                *target = row;
                return 0;
            }
            *target = static_cast<int64_t>(rowCount) + 1 + row;
            int cls = scs_RangeClass(current, *target, rowsetSize, rowCount);
            if (cls == 2 && -static_cast<int64_t>(row) > rowsetSize) cls = 1;
            return cls;
        }
        *target = row;
        return scs_RangeClass(current, *target, rowsetSize, rowCount);
    }
    case SQL_FETCH_RELATIVE:
        *target = static_cast<int64_t>(current) + row;
        return scs_RangeClass(current, *target, rowsetSize, rowCount);
    default: *target = 0; return 0;
    }
}

int SCS_Scroll(SCCTX* sc, uint16_t type, int32_t row, uint32_t* rowsOut)
{
    if (rowsOut) *rowsOut = 0;
    RowStatusFree(&sc->sc_rowStatus);
    if (!(sc->sc_flags & SCF_ROWSET_CHANGED)) sc->sc_prevRowsetSize = sc->sc_rowsetSize;
    if (sc->sc_cursorType == SQL_CURSOR_FORWARD_ONLY && type != SQL_FETCH_NEXT) return ER_BAD_FETCH_TYPE;
    if (sc->sc_fetchDirMask == 0) {
        int32_t mask = 0;
        int16_t len = 0;
        PlatLockGuard guard(g_connectLock);
        if (SCS_GetInfo(sc->sc_agent, sc->sc_hdbc, SQL_FETCH_DIRECTION, &mask, 4, &len) == 0)
            sc->sc_fetchDirMask = static_cast<uint32_t>(mask);
    }
    // An agent that cannot say which directions it takes is not held to any.
    if (sc->sc_fetchDirMask && !(sc->sc_fetchDirMask & directionBit(type))) return ER_BAD_FETCH_TYPE;
    const bool dyn = dynamicLike(sc);
    if (!dyn && sc->sc_firstRow == -1 && type != SQL_FETCH_FIRST && type != SQL_FETCH_LAST &&
        type != SQL_FETCH_ABSOLUTE && type != SQL_FETCH_BOOKMARK)
        return ER_BAD_FETCH_TYPE;
    // The rowset fetched is the first one in place of one that began before
    // the first row: 01S06 goes with it.
    bool beforeFirst = false;
    const bool priorFromEnd = type == SQL_FETCH_PRIOR && sc->sc_rowPos == -3;
    if (type == SQL_FETCH_NEXT && sc->sc_rowPos == 0) type = SQL_FETCH_FIRST;
    if (priorFromEnd) type = SQL_FETCH_LAST;
    if (type == SQL_FETCH_RELATIVE) {
        const bool after = sc->sc_rowPos == -3, before = sc->sc_rowPos == 0;
        if ((after && row < 0) || (before && row > 0)) {
            // As an absolute move; a dynamic cursor's rows have no numbers,
            // it moves from the edge itself.
            if (!dyn) type = SQL_FETCH_ABSOLUTE;
        } else if ((after && row >= 0) || (before && row <= 0)) {
            return ER_NO_DATA;
        }
    }
    if (type == SQL_FETCH_BOOKMARK) {
        if (dyn) return ER_BAD_FETCH_TYPE;
        if (row <= 0) return ER_NO_DATA;
        type = SQL_FETCH_ABSOLUTE;
    }
    if (type == SQL_FETCH_ABSOLUTE) {
        if (dyn) return ER_BAD_FETCH_TYPE;
        if (row == 0) {
            SCS_SetRowPos(sc, 0);
            return ER_NO_DATA;
        }
    }
    int64_t target = row;
    if (sc->sc_cursorType == SQL_CURSOR_FORWARD_ONLY) {
        target = static_cast<int64_t>(sc->sc_firstRow) + sc->sc_prevRowsetSize;
    } else if (!dyn) {
        const int cls = scs_TargetRow(type, row, sc->sc_firstRow, sc->sc_rowCount, sc->sc_rowsetSize,
                                      sc->sc_prevRowsetSize, &target);
        if (cls == 1) {
            SCS_SetRowPos(sc, 0);
            return ER_NO_DATA;
        }
        if (cls == 5) {
            SCS_SetRowPos(sc, -3);
            return ER_NO_DATA;
        }
        if (cls == 2) {
            type = SQL_FETCH_FIRST;
            target = 1;
            beforeFirst = true;
        }
    }
    sc->sc_flags &= ~SCF_ROWSET_CHANGED;
    if (target > INT32_MAX || target < INT32_MIN) {
        SCS_SetRowPos(sc, target > 0 ? -3 : 0);
        return ER_NO_DATA;
    }
    const AgentOps* ops = sc->sc_agent->ops;
    int32_t count = 0;
    int rc = ops->DRV_FetchScroll
                 ? ops->DRV_FetchScroll(sc->sc_hstmt, &sc->sc_rowStatus, static_cast<int32_t>(target), &count,
                                        &sc->sc_rowCount, type)
                 : ER_NOT_CAPABLE;
    if (rc == ER_FETCH_BEFORE_FIRST) {
        beforeFirst = true;
        rc = 0;
    }
    if (rc && sc->sc_stmt) StmtCollectErrors(static_cast<Stmt*>(sc->sc_stmt));
    if (rc == ER_BEFORE_START) {
        SCS_SetRowPos(sc, 0);
        return ER_NO_DATA;
    }
    if (rc == ER_AFTER_END || rc == ER_NO_DATA) {
        SCS_SetRowPos(sc, -3);
        return ER_NO_DATA;
    }
    if (rc) return rc;
    // After the end of a result smaller than a rowset, PRIOR gives the
    // first (and last) rowset.
    if (priorFromEnd && count < sc->sc_rowsetSize) beforeFirst = true;
    if (rowsOut) *rowsOut = static_cast<uint32_t>(count);
    sc->sc_rowPos = 1;
    if (dyn) {
        sc->sc_firstRow = -1;
    } else if (sc->sc_cursorType == SQL_CURSOR_FORWARD_ONLY) {
        sc->sc_firstRow = static_cast<int32_t>(target);
    } else if (type == SQL_FETCH_LAST || target <= 0) {
        // The row count was found only by this fetch.
        const int64_t n = sc->sc_rowCount;
        const int64_t first = type == SQL_FETCH_LAST ? n - sc->sc_rowsetSize + 1 : n + 1 + target;
        sc->sc_firstRow = static_cast<int32_t>(std::max<int64_t>(1, first));
    } else {
        sc->sc_firstRow = static_cast<int32_t>(target);
    }
    return beforeFirst ? ER_FETCH_BEFORE_FIRST : 0;
}


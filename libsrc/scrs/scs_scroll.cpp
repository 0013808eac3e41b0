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
#include "scrs/scs_position.h"

namespace {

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

// Where the context stands, as the positioning rules see it. A dynamic or
// mixed cursor's rows have no numbers and its result no fixed size.
ScsScrollFrom placeOf(const SCCTX* sc, bool numbered)
{
    ScsScrollFrom f{};
    f.place = sc->sc_rowPos == 0    ? ScsScrollFrom::BeforeStart
              : sc->sc_rowPos == -3 ? ScsScrollFrom::AfterEnd
                                    : ScsScrollFrom::OnRowset;
    f.start = sc->sc_firstRow;
    f.last = numbered && sc->sc_rowCount >= 0 ? sc->sc_rowCount : kScsLastUnknown;
    f.rowsetSize = std::max(1, sc->sc_rowsetSize);
    f.prevRowsetSize = std::max(1, sc->sc_prevRowsetSize);
    return f;
}

}  // namespace

int SCS_Takes(const SCCTX* sc, uint16_t type) { return scs_Takes(SCS_Kind(sc), type) ? 0 : ER_BAD_FETCH_TYPE; }

int SCS_Scroll(SCCTX* sc, uint16_t type, int32_t row, uint32_t* rowsOut)
{
    if (rowsOut) *rowsOut = 0;
    RowStatusFree(&sc->sc_rowStatus);
    if (!(sc->sc_flags & SCF_ROWSET_CHANGED)) sc->sc_prevRowsetSize = sc->sc_rowsetSize;
    const ScKind kind = SCS_Kind(sc);
    if (!scs_Takes(kind, type)) return ER_BAD_FETCH_TYPE;
    if (sc->sc_fetchDirMask == 0) {
        int32_t mask = 0;
        int16_t len = 0;
        PlatLongGuard guard(g_connectLock);
        if (!guard.held()) return ER_FORKED;
        if (SCS_GetInfo(sc->sc_agent, sc->sc_hdbc, SQL_FETCH_DIRECTION, &mask, 4, &len) == 0)
            sc->sc_fetchDirMask = static_cast<uint32_t>(mask);
    }
    // An agent that cannot say which directions it takes is not held to any.
    if (sc->sc_fetchDirMask && !(sc->sc_fetchDirMask & directionBit(type))) return ER_BAD_FETCH_TYPE;
    const bool windowed = ScKindWindowed(kind);
    // After a bulk operation the rowset's place is unknown: only fetches
    // that do not start from it.
    if (!windowed && sc->sc_firstRow == -1 && type != SQL_FETCH_FIRST && type != SQL_FETCH_LAST &&
        type != SQL_FETCH_ABSOLUTE && type != SQL_FETCH_BOOKMARK)
        return ER_BAD_FETCH_TYPE;

    // The fetch asked of the agent: static and keyset-driven cursors fetch
    // the rowset the rules name by its first row (or from the end of the
    // result, when only its last row can tell); a dynamic or mixed cursor
    // moves from where it stands, and the rules decide here only what its
    // place before the start or after the end decides.
    ScsScrollFrom from = placeOf(sc, ScKindNumbered(kind));
    const ScsScrollTo to = scs_TargetRow(kind, type, row, from);
    uint16_t agentType = type;
    int64_t target = row;
    switch (to.kind) {
    case ScsScrollTo::Refused: return ER_BAD_FETCH_TYPE;
    case ScsScrollTo::BeforeStart: SCS_SetRowPos(sc, 0); return ER_NO_DATA;
    case ScsScrollTo::AfterEnd: SCS_SetRowPos(sc, -3); return ER_NO_DATA;
    case ScsScrollTo::Rowset:
    case ScsScrollTo::Reach:
        agentType = windowed ? SQL_FETCH_FIRST : SQL_FETCH_ABSOLUTE;
        target = to.first;
        break;
    case ScsScrollTo::Absolute:
        // A dynamic cursor moves from its edge as far as asked.
        agentType = SQL_FETCH_RELATIVE;
        break;
    case ScsScrollTo::NeedLast:
        // From after the end, the rowset before is the last one.
        agentType = to.orientation == SQL_FETCH_PRIOR ? SQL_FETCH_LAST : to.orientation;
        break;
    case ScsScrollTo::Move: target = to.first; break;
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
                                        &sc->sc_rowCount, agentType)
                 : ER_NOT_CAPABLE;
    bool warned = to.warned;
    if (rc == ER_FETCH_BEFORE_FIRST) {
        warned = true;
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
    if (rowsOut) *rowsOut = static_cast<uint32_t>(count);
    sc->sc_rowPos = 1;
    if (to.kind == ScsScrollTo::NeedLast) {
        // The fetch from the end told the result's size: the rules say
        // where the rowset starts and whether it stands for an earlier one.
        // A dynamic cursor's last rowset holds the whole result when it is
        // short.
        if (windowed) from.last = count < from.rowsetSize ? count : from.rowsetSize;
        else from.last = sc->sc_rowCount >= 0 ? sc->sc_rowCount : kScsLastUnknown;
        const ScsScrollTo at = scs_TargetRow(kind, type, row, from);
        warned = warned || (at.kind == ScsScrollTo::Rowset && at.warned);
        sc->sc_firstRow = at.kind == ScsScrollTo::Rowset && !windowed ? static_cast<int32_t>(at.first) : -1;
    } else if (windowed) {
        sc->sc_firstRow = -1;
    } else {
        sc->sc_firstRow = static_cast<int32_t>(target);
    }
    return warned ? ER_FETCH_BEFORE_FIRST : 0;
}

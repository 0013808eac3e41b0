// The statement slots of the cursor layer: prepare, parameters, execute,
// close, more results and the block fetch pass through it, with the copies
// and snapshots scrollable cursors need.
#include <sqlext.h>

#include <cstdlib>

#include "agent/agent_ops.h"
#include "agent/agent_prop.h"
#include "agent/agent_steps.h"
#include "agent/errcodes.h"
#include "rowset/coldesc.h"
#include "scrs/cursor/scs_combined.h"
#include "scrs/cursor/scs_current.h"
#include "scrs/cursor/scs_cursor.h"
#include "scrs/cursor/scs_fetch.h"
#include "scrs/cursor/scs_ops.h"
#include "scrs/cursor/scs_posop.h"
#include "scrs/scs.h"
#include "util/utlog.h"

namespace {

int fail(ScsCursor* c, int rc)
{
    ScsCollectErrors(c);
    return rc;
}

bool isSelect(const ScsCursor* c) { return c->main.sq_kind == 74; }

// The application's statement reads with the connection's fetch size again
// (a static cursor's snapshot had it read more rows at a time).
void userFetchRowsOff(ScsCursor* c)
{
    if (!c->userFetchRows) return;
    const int32_t off = 0;
    ScsLower()->DRV_SetProperty(c->sc->sc_hstmt, PROP_FETCH_ROWS, &off);
    c->userFetchRows = false;
}

// While the cursor reads its rows by key, or with their keys, through
// statements of its own, the application's statement is only described,
// never run: it may call functions (a column in attribute notation, an
// operator, a view's columns) that change the database.
void describeOnly(ScsCursor* c, bool on)
{
    if (c->describeOnly == on) return;
    const int32_t v = on ? 1 : 0;
    // An agent without the setting runs the statement, as it always did.
    ScsLower()->DRV_SetProperty(c->sc->sc_hstmt, PROP_DESCRIBE_ONLY, &v);
    c->describeOnly = on;
}

// A cursor that may read its rows by key: keyset-driven, dynamic and mixed
// ones, and a static one that may change its rows (keyed, then).
bool mayReadByKey(const SCCTX* sc)
{
    return ScsScrollable(sc) && (SCS_Kind(sc) != ScKind::Static || sc->sc_concurrency != SQL_CONCUR_READ_ONLY);
}

int resendParams(ScsCursor* c)
{
    const AgentOps* lower = ScsLower();
    if ((c->flags & SCL_PARAMS_SAVED) && c->userParams) {
        DATASET* copy = nullptr;
        if (int rc = DS_Dup(&copy, c->userParams)) return rc;
        if (int rc = lower->DRV_SetParamData(c->sc->sc_hstmt, copy)) return rc;
    }
    if (c->needBind && !c->userParamDescs.empty())
        return lower->DRV_SetParamDescs(c->sc->sc_hstmt, static_cast<uint16_t>(c->userParamDescs.size()),
                                        c->userParamDescs.data());
    return 0;
}

// Whether the cursor reads its rows by key, or (static) with their keys
// by a statement of its own: the statement below only describes them.
bool readsByKey(const ScsCursor* c)
{
    return (c->flags & SCL_BY_KEY) || ((c->flags & SCL_KEYED_STATIC) && SCS_Kind(c->sc) == ScKind::Static);
}

// A cursor that reads its rows by key, or a static one that reads them
// with their keys, starts on the result of the current parameter row; the
// statement below only described it.
int keyedStart(ScsCursor* c, int32_t stmt)
{
    ScsLower()->DRV_CloseCursor(stmt);
    if (c->flags & SCL_BY_KEY) {
        DS_Free(&c->window);
        c->edge = -1;
        if (SCS_Kind(c->sc) == ScKind::Keyset) {
            if (int rc = KS_GetKeySet(c)) return fail(c, rc);
        }
        return 0;
    }
    if (int rc = KS_GetKeySetWithRows(c)) return fail(c, rc);
    c->flags |= SCL_RESULT_CACHED | SCL_SNAPSHOT_DONE;
    return 0;
}

// A forward-only statement of a connection that keeps every result apart
// reads the current one whole; a count has nothing to read (a fetch would
// take the count's place).
int snapshotWhole(ScsCursor* c, int32_t stmt)
{
    uint16_t cols = 0;
    if (ScsLower()->DRV_DescribeCols(stmt, &cols, nullptr) == 0 && cols == 0) return 0;
    int32_t n = 0;
    if (int rc = SS_GetRsltSet(c->ss, ScsLowerBinding(), stmt, &n)) return fail(c, rc);
    c->sc->sc_rowCount = n;
    c->flags |= SCL_SNAPSHOT_DONE;
    ScsResultRead(c);
    return 0;
}

int scs_Prepare(int32_t stmt, const char* text)
{
    const AgentOps* lower = ScsLower();
    ScsCursor* c = ScsLookup(stmt);
    int rc = 0;
    if (c && ScsPositionedPrepare(c, stmt, text, &rc)) return rc;
    if (c) {
        userFetchRowsOff(c);
        // (Whether it does is known once the statement is read.)
        describeOnly(c, mayReadByKey(c->sc));
    }
    if ((rc = lower->DRV_Prepare(stmt, text))) return rc;
    if (!c) return 0;
    c->flags &= ~(SCL_REPREPARE | SCL_RESULT_CACHED | SCL_SNAPSHOT_DONE);
    rc = scs_p_Analyse(c, text);
    // A warning of the analysis (a cursor without its row versions) lets
    // the statement go on.
    if (rc && rc != ER_DS_WARNING) return fail(c, rc);
    if (ScsFacts(c).markerCount > 0 && ScsScrollable(c->sc)) c->flags |= SCL_PARAMS_SAVED;
    c->flags |= SCL_EXECUTED;
    return rc;
}

int scs_SetParamDescs(int32_t stmt, uint16_t count, const ParamSummary* descs)
{
    if (ScsCursor* c = ScsLookup(stmt)) c->userParamDescs.assign(descs, descs + count);
    return ScsLower()->DRV_SetParamDescs(stmt, count, descs);
}

int scs_SetParamData(int32_t stmt, DATASET* rows)
{
    ScsCursor* c = ScsLookup(stmt);
    if (c && (ScsScrollable(c->sc) || (c->flags & SCL_POSITIONED)) && rows) {
        DATASET* copy = nullptr;
        if (int rc = DS_Dup(&copy, rows)) return rc;
        if (c->userParams) {
            DS_Free(c->userParams);
            free(c->userParams);
        }
        c->userParams = copy;
        c->flags |= SCL_PARAMS_SAVED;
    }
    return ScsLower()->DRV_SetParamData(stmt, rows);
}

int scs_Execute(int32_t stmt)
{
    const AgentOps* lower = ScsLower();
    ScsCursor* c = ScsLookup(stmt);
    if (!c) return lower->DRV_Execute(stmt);
    if (!ScsFacts(c).prepared) {
        log_warning("execute without prior prepare");
        return ER_SEQUENCE;
    }
    if (c->flags & SCL_POSITIONED) return ScsPositionedExecute(c);
    SCCTX* sc = c->sc;
    c->flags |= SCL_EXECUTED;
    c->flags &= ~(SCL_RESULT_CACHED | SCL_SNAPSHOT_DONE);
    c->rowsAffected = -1;
    c->bookmarkRows.clear();
    c->paramRow = 0;
    // Markers in the select list may take values of other types now, and
    // give columns of other types: the helpers' texts are prepared (and
    // their results described) again.
    if (c->main.paramsInSelect > 0) {
        c->preparedValues.clear();
        for (auto& [form, q] : c->windowQueries) q.prepared.clear();
    }
    SS_Clear(c->ss);
    c->ss->ss_cache.dsc_fetchRows = 0;
    userFetchRowsOff(c);
    if (ScsScrollable(sc) || sc->sc_forceStatic) {
        if (c->flags & SCL_REPREPARE) {
            c->flags &= ~SCL_REPREPARE;
            if (int rc = lower->DRV_Prepare(stmt, c->sql.c_str())) return rc;
            if (int rc = resendParams(c)) return rc;
        }
        if (!(c->flags & SCL_ANALYSED) && ScsScrollable(sc)) {
            const int rc = scs_p_Analyse(c, ScsFacts(c).sql);
            if (rc && rc != ER_DS_WARNING) return fail(c, rc);
        }
        // Autocommit may have been turned on since the prepare.
        if (int rc = ScsLockCheck(c)) return fail(c, rc);
    }
    // A cursor that reads its rows by key (or with their keys) wants the
    // statement's description only. An agent that cannot describe it
    // without running it runs it: a row of it is then enough (in autocommit
    // mode the agent would otherwise read a whole result ahead).
    const bool byKey = readsByKey(c) && ScsScrollable(sc) && isSelect(c);
    describeOnly(c, byKey);
    const uint32_t maxRows = ScsFacts(c).maxRows;
    if (byKey) ScsHelperRows(stmt, 1);
    const int ran = lower->DRV_Execute(stmt);
    if (byKey) ScsHelperRows(stmt, static_cast<int32_t>(maxRows));
    if (ran) return ran;
    if (ScsScrollable(sc) && isSelect(c)) {
        // What positioned statements need of the result, before it closes.
        ColDescFree(c->resultCols, c->nResultCols);
        c->resultCols = nullptr;
        c->nResultCols = 0;
        ScsResultCols(c);
    }
    sc->sc_rowCount = -1;
    sc->sc_rowPos = 0;
    sc->sc_firstRow = 0;
    if (!isSelect(c) && !sc->sc_forceStatic && !(ScsScrollable(sc) && c->main.sq_kind == 0)) return 0;
    // Rows are read by key from here on, or with their keys by a statement
    // of their own: the result of the statement itself is not needed beyond
    // its description.
    if (readsByKey(c)) return keyedStart(c, stmt);
    if (SCS_Kind(sc) == ScKind::Static || sc->sc_forceStatic) {
        // The snapshot is read as the fetches need it; the result below stays
        // open until it is read to its end.
        c->flags |= SCL_RESULT_CACHED;
        if (ScsScrollable(sc) && c->resultCols) {
            c->ss->ss_cache.dsc_fetchRows = ScsReadWhole(stmt, c->resultCols, c->nResultCols);
            c->userFetchRows = true;
        }
        if (sc->sc_forceStatic && !ScsScrollable(sc)) return snapshotWhole(c, stmt);
    }
    return 0;
}

int scs_Execute2(int32_t stmt, const char* sql, DATASET* params, uint16_t ndescs, const ParamSummary* descs)
{
    if (!ScsLookup(stmt)) {
        auto below = ScsLower()->DRV_Execute2;
        return below ? below(stmt, sql, params, ndescs, descs) : ER_NOT_SUPPORTED;
    }
    return AgentExecute2InSteps<scs_Prepare, scs_SetParamData, scs_SetParamDescs, scs_Execute>(stmt, sql, params,
                                                                                              ndescs, descs);
}

int scs_CloseCursor(int32_t stmt)
{
    if (ScsCursor* c = ScsLookup(stmt)) {
        c->flags |= SCL_REPREPARE;
        c->flags &= ~(SCL_EXECUTED | SCL_RESULT_CACHED | SCL_SNAPSHOT_DONE);
        SS_Clear(c->ss);
    }
    return ScsLower()->DRV_CloseCursor(stmt);
}

int scs_MoreResults(int32_t stmt)
{
    ScsCursor* c = ScsLookup(stmt);
    if (!c) return ScsLower()->DRV_MoreResults(stmt);
    SCCTX* sc = c->sc;
    SCS_ResetPos(sc);
    SS_Clear(c->ss);
    c->flags &= ~(SCL_RESULT_CACHED | SCL_SNAPSHOT_DONE);
    c->rowsAffected = -1;
    c->bookmarkRows.clear();
    if (readsByKey(c) && ScsScrollable(sc)) {
        // The statement below ran only for its description: each further
        // parameter row's result is read by key in its turn.
        const DATASET* user = (c->flags & SCL_PARAMS_SAVED) ? c->userParams : nullptr;
        if (!user || c->paramRow + 1 >= user->ds_nrows) return ER_NO_MORE_RESULTS;
        ++c->paramRow;
        return keyedStart(c, stmt);
    }
    if (int rc = ScsLower()->DRV_MoreResults(stmt)) return rc;
    // The next result is read into a snapshot of its own, as the first was.
    if (SCS_Kind(sc) == ScKind::Static) c->flags |= SCL_RESULT_CACHED;
    else if (sc->sc_forceStatic) return snapshotWhole(c, stmt);
    return 0;
}

int scs_Fetch(int32_t stmt, uint16_t maxRows, DATASET* rows)
{
    ScsCursor* c = ScsLookup(stmt);
    int rc;
    if (c && maxRows > 0 && (c->flags & SCL_RESULT_CACHED) && SCS_Kind(c->sc) == ScKind::Static) {
        // Sequential reading of a static cursor: from the snapshot.
        rc = ScsStaticRead(c, -1, maxRows, rows);
    } else if (c && (c->flags & SCL_SNAPSHOT_DONE) && maxRows > 0) {
        rc = ScsStaticRead(c, -1, maxRows, rows);
    } else {
        rc = ScsLower()->DRV_Fetch(stmt, maxRows, rows);
        if (rc) return rc;
    }
    if (rc) return c ? fail(c, rc) : rc;
    if (!c) return 0;
    const int32_t maxLength = ScsFacts(c).maxLength;
    return maxLength > 0 ? DS_TruncateCells(rows, maxLength) : 0;
}

}  // namespace

void ScsResultRead(ScsCursor* c)
{
    const int32_t on = 1;
    // An agent that cannot keep the later results apart closes the result.
    if (ScsLower()->DRV_SetProperty(c->sc->sc_hstmt, PROP_RESULT_READ, &on) != 0)
        ScsLower()->DRV_CloseCursor(c->sc->sc_hstmt);
}

void ScsInstallStatementOps(AgentOps* o)
{
    o->DRV_Prepare = scs_Prepare;
    o->DRV_SetParamData = scs_SetParamData;
    o->DRV_Execute = scs_Execute;
    o->DRV_SetParamDescs = scs_SetParamDescs;
    o->DRV_Fetch = scs_Fetch;
    o->DRV_CloseCursor = scs_CloseCursor;
    o->DRV_MoreResults = scs_MoreResults;
    o->DRV_Execute2 = scs_Execute2;
    ScsInstallFetchOps(o);
    ScsInstallCombinedOps(o);
}

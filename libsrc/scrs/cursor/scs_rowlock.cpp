// What a fetch keeps for changing rows later: the values optimistic
// concurrency compares, the locks of lock concurrency, the statuses of a
// dynamic cursor's window and the row versions.
#include <sqlext.h>

#include <cstdlib>

#include "drv_jdbc/agent_ops.h"
#include "odbc/errcodes.h"
#include "rowset/coldesc.h"
#include "rowset/rowstatus.h"
#include "scrs/cursor/scs_posop.h"
#include "scrs/cursor/scs_rvc.h"
#include "util/utlog.h"

namespace {

std::string keyList(const ScsCursor* c)
{
    std::string s;
    for (const SCCOL& k : c->keys) s += (s.empty() ? "" : ", ") + k.name;
    return s;
}

// Whether a key column fills itself (an identity): the database then
// refuses to set it, even to its own value.
bool keyFillsItself(ScsCursor* c)
{
    const AgentOps* lower = ScsLower();
    const std::string text = "SELECT " + keyList(c) + " FROM " + ScsTableText(c) + " WHERE 1 = 0";
    if (ScsRunGenerated(c->hstmtKeys, text, nullptr, {}, nullptr)) return false;
    uint16_t ncols = 0;
    int16_t nattrs = 0;
    COLDESC* descs = nullptr;
    COLATTR* attrs = nullptr;
    bool fills = false;
    if (lower->DRV_DescribeColsEx &&
        lower->DRV_DescribeColsEx(c->hstmtKeys, &ncols, &nattrs, &descs, &attrs) == 0) {
        for (int16_t i = 0; i < nattrs; ++i)
            fills = fills || (attrs[i].ca_col > 0 && attrs[i].ca_attr == SQL_COLUMN_AUTO_INCREMENT &&
                              attrs[i].ca_kind == CA_KIND_INT && attrs[i].ca_value.ival == 1);
        for (int16_t i = 0; i < nattrs; ++i) ColAttrClear(&attrs[i]);
    }
    free(attrs);
    ColDescFree(descs, ncols);
    lower->DRV_CloseCursor(c->hstmtKeys);
    return fills;
}

// Locks rows by setting their keys to themselves, one row at a time; the
// rows not locked are counted in *missed. ER_NOT_CAPABLE when the database
// refuses the statement itself (the caller then locks by SELECT ... FOR
// UPDATE).
int lockByUpdate(ScsCursor* c, const std::vector<ScsKeyRef>& rows, int32_t* missed)
{
    std::string set;
    for (const SCCOL& k : c->keys) set += (set.empty() ? "" : ", ") + k.name + " = ?";
    std::string prepared;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<ScsParam> params;
        for (size_t k = 0; k < c->keys.size(); ++k)
            params.push_back(ScsParam{rows[i].keys, static_cast<int>(k), rows[i].row,
                                      ScsKeyParamDesc(c, static_cast<int>(k))});
        const std::string text =
            "UPDATE " + ScsTableText(c) + " SET " + set + " WHERE " + ScsRowPredicate(c, rows[i], -1, false, &params);
        int32_t count = 0;
        const int rc = ScsRunGenerated(c->hstmtKeys, text, &prepared, params, &count);
        if (rc && i == 0) return ER_NOT_CAPABLE;
        if (rc) return rc;
        if (count == 0) ++*missed;
    }
    return 0;
}

// Locks rows by reading them FOR UPDATE, as many per statement as the
// parameter limit allows.
int lockForUpdate(ScsCursor* c, const std::vector<ScsKeyRef>& rows, int32_t* missed)
{
    const size_t K = c->keys.size();
    const size_t perBatch = std::max<size_t>(1, static_cast<size_t>(c->maxParams) / std::max<size_t>(1, K));
    for (size_t at = 0; at < rows.size(); at += perBatch) {
        std::vector<ScsParam> params;
        std::string pred;
        const size_t end = std::min(rows.size(), at + perBatch);
        for (size_t i = at; i < end; ++i) pred += (i > at ? " OR (" : "(") + ScsRowPredicate(c, rows[i], -1, false, &params) + ")";
        const std::string text = "SELECT " + keyList(c) + " FROM " + ScsTableText(c) + " WHERE " + pred + " FOR UPDATE";
        if (int rc = ScsRunGenerated(c->hstmtKeys, text, nullptr, params, nullptr)) return rc;
        DATASET got{};
        const int rc = ScsFetchAll(c, c->hstmtKeys, &got);
        ScsLower()->DRV_CloseCursor(c->hstmtKeys);
        const int32_t locked = got.ds_nrows;
        DS_Free(&got);
        if (rc) return rc;
        if (locked < static_cast<int32_t>(end - at)) *missed += static_cast<int32_t>(end - at) - locked;
    }
    return 0;
}

int lockRowset(ScsCursor* c, const ROWSTATUS* rs)
{
    int32_t first = 0, n = 0;
    if (int rc = ScsRowsetKeys(c, &first, &n)) return rc;
    std::vector<ScsKeyRef> rows;
    for (int32_t i = 0; i < n && i < rs->rs_count; ++i) {
        const int16_t st = rs->rs_status[i];
        if (st != SQL_ROW_SUCCESS && st != SQL_ROW_UPDATED) continue;
        const ScsKeyRef key = ScsSlotKey(c, first, i);
        if (key.keys) rows.push_back(key);
    }
    if (rows.empty()) return 0;
    if (c->lockMode == SCS_LOCK_UNKNOWN)
        c->lockMode = keyFillsItself(c) ? SCS_LOCK_FOR_UPDATE : SCS_LOCK_BY_UPDATE;
    int32_t missed = 0;
    int rc = ER_NOT_CAPABLE;
    if (c->lockMode == SCS_LOCK_BY_UPDATE) rc = lockByUpdate(c, rows, &missed);
    if (rc == ER_NOT_CAPABLE) {
        // A database that will not set a key to itself locks by reading.
        c->lockMode = SCS_LOCK_FOR_UPDATE;
        missed = 0;
        rc = lockForUpdate(c, rows, &missed);
    }
    if (rc) return rc;
    if (missed) {
        log_error("scs_p_LockRows: Couldn't acquire row lock(s).");
        return ER_ROW_ERROR;
    }
    return 0;
}

}  // namespace

int ScsReadOptValues(ScsCursor* c)
{
    DS_Free(&c->optValues);
    if (c->valueCols.empty()) return 0;
    int32_t first = 0, n = 0;
    if (int rc = ScsRowsetKeys(c, &first, &n)) return rc;
    if (n == 0) return 0;
    std::string list;
    for (const SCCOL& v : c->valueCols) list += (list.empty() ? "" : ", ") + v.name;
    const DATASET* keys = nullptr;
    int32_t at = 0;
    ScsRowsetKeyRows(c, first, &keys, &at);
    DATASET* values = nullptr;
    std::vector<int16_t> statuses;
    if (int rc = KS_FetchByKeys(c, keys, at, n, list, &values, &statuses, -1)) return rc;
    c->optValues = *values;
    free(values);
    return 0;
}

int ScsAfterFetch(ScsCursor* c, ROWSTATUS* rs)
{
    if (!ScsKeyed(c)) return 0;
    if (ScsDynamicLike(c->sc)) {
        c->windowStatus.assign(static_cast<size_t>(c->window.ds_nrows), SQL_ROW_SUCCESS);
        for (int32_t i = 0; i < rs->rs_count && static_cast<size_t>(c->windowOffset + i) < c->windowStatus.size(); ++i)
            c->windowStatus[c->windowOffset + i] = rs->rs_status[i];
    }
    const bool updatable = ScsUpdatableCheck(c) == 0 && !c->main.tables.empty();
    if (updatable && c->sc->sc_concurrency == SQL_CONCUR_VALUES) {
        if (int rc = ScsReadOptValues(c)) return rc;
    }
    if (updatable && c->sc->sc_concurrency == SQL_CONCUR_LOCK) {
        if (int rc = lockRowset(c, rs)) return rc;
    }
    if (c->rvc && c->sc->sc_cursorType == SQL_CURSOR_DYNAMIC) return RVC_Check(c, rs);
    return 0;
}

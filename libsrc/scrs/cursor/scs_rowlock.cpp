// What a fetch keeps for changing rows later: the values optimistic
// concurrency compares, the locks of lock concurrency, the statuses of a
// dynamic cursor's window and the row versions.
#include <sqlext.h>

#include <cstdlib>

#include "agent/agent_ops.h"
#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "rowset/coldesc.h"
#include "rowset/rowstatus.h"
#include "scrs/cursor/scs_columns.h"
#include "scrs/cursor/scs_posop.h"
#include "scrs/cursor/scs_rvc.h"
#include "scrs/scs.h"
#include "util/utlog.h"

namespace {

std::string keyList(const ScsCursor* c)
{
    std::string s;
    for (const SCCOL& k : c->keys) s += (s.empty() ? "" : ", ") + k.name;
    return s;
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
        if (int rc = ScsHelperRows(c->hstmtKeys, 0)) return rc;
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
    int32_t missed = 0;
    if (int rc = lockForUpdate(c, rows, &missed)) return rc;
    if (missed) {
        log_error("scs_p_LockRows: Couldn't acquire row lock(s).");
        return ER_ROW_ERROR;
    }
    return 0;
}

// Whether rows can be locked now: inside a transaction, which holds the
// locks until it ends, and by reading them FOR UPDATE, which changes
// nothing (an UPDATE of the key to itself would fire update triggers).
bool canLock(ScsCursor* c)
{
    int32_t autocommit = 1;
    uint16_t len = 0;
    if (ScsLower()->DRV_GetProperty(c->sc->sc_hdbc, PROP_AUTOCOMMIT, &autocommit, sizeof autocommit, &len) != 0 ||
        autocommit != 0)
        return false;
    int32_t positioned = 0;
    int16_t got = 0;
    if (SCS_GetInfo(ScsLowerBinding(), c->sc->sc_hdbc, SQL_POSITIONED_STATEMENTS, &positioned, sizeof positioned,
                    &got) != 0)
        return false;
    return (positioned & SQL_PS_SELECT_FOR_UPDATE) != 0;
}

}  // namespace

int ScsLockCheck(ScsCursor* c)
{
    SCCTX* sc = c->sc;
    if (sc->sc_concurrency != SQL_CONCUR_LOCK || canLock(c)) return 0;
    // A lock that ends with the statement that took it protects nothing:
    // the cursor compares values instead.
    log_debug("lock concurrency outside a transaction: values concurrency instead");
    sc->sc_savedConcurrency = sc->sc_concurrency;
    sc->sc_concurrency = SQL_CONCUR_VALUES;
    if ((c->flags & SCL_ANALYSED) && ScsKeyed(c)) return ScsValueColumns(c);
    return 0;
}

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
    if (c->rvc && SCS_Kind(c->sc) == ScKind::Dynamic) return RVC_Check(c, rs);
    return 0;
}

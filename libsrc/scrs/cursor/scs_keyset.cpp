// Keysets: the keyset statement run at execute (the application's, its
// select list the keys, ordered by them as well), read whole into the key
// cache, with the rows themselves where the cursor keeps them too.
#include <sqlext.h>

#include <cstdlib>
#include <string>

#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"
#include "scrs/cursor/scs_cursor.h"
#include "util/utlog.h"

std::string KS_OrderByKeys(ScsCursor* c)
{
    // Key columns the ORDER BY names already are not repeated, and none goes
    // past the most columns the database sorts by.
    std::string s;
    size_t items = c->main.orderBy.size();
    for (const SCCOL& k : c->keys) {
        bool named = false;
        for (const SCORDER& o : c->main.orderBy) named = named || ScsNamesColumn(c, o.expr, k);
        if (named) continue;
        if (c->maxOrderByCols > 0 && items >= static_cast<size_t>(c->maxOrderByCols)) break;
        ++items;
        if (!s.empty()) s += ", ";
        s += k.ref;
    }
    return s;
}

namespace {

// The keyset statement (the application's, ordered by its keys as well,
// selecting `list`), with the keys read before dropped.
int keysetStart(ScsCursor* c, const std::string& list, std::string* text)
{
    std::string ordered = c->base;
    int rc = 0;
    const std::string extra = KS_OrderByKeys(c);
    if (!extra.empty()) rc = SCR_Rewrite(c->base.c_str(), SCR_EDIT_ORDER_BY, extra, &ordered);
    if (rc == 0) rc = SCR_Rewrite(ordered.c_str(), SCR_EDIT_SELECT_LIST, list, text);
    if (rc) {
        log_debug("SCR_AnalyseSQL failed: %s", ordered.c_str());
        return rc;
    }
    DSC_Close(&c->keyCache);
    DS_Free(&c->keyRows);
    c->keyWindowStart = 0;
    return 0;
}

// The keyset read holds `count` keys, none of them seen changed yet.
void keysetDone(ScsCursor* c, int32_t count)
{
    if (c->keyCache.dsc_state == DSC_STATE_FILES) c->keyWindowStart = -1;
    c->sc->sc_rowCount = count;
    c->keyStatus.assign(static_cast<size_t>(count), SQL_ROW_SUCCESS);
    c->rowDigest.assign(static_cast<size_t>(count), 0);
}

}  // namespace

int KS_GetKeySet(ScsCursor* c)
{
    std::string text;
    int rc = keysetStart(c, KS_KeyList(c), &text);
    if (rc) return rc;
    ScsReadKeysWhole(c, c->hstmtKeys);
    // The keyset has the rows the application's result may have.
    if ((rc = ScsRunHelper(c, c->hstmtKeys, text, c->main.paramsInSelect, 0, {},
                           static_cast<int32_t>(ScsFacts(c).maxRows))))
        return rc;
    ColDescFree(c->keyDescs, c->nKeyDescs);
    c->keyDescs = nullptr;
    c->nKeyDescs = 0;
    if ((rc = ScsLower()->DRV_DescribeCols(c->hstmtKeys, &c->nKeyDescs, &c->keyDescs))) return rc;
    c->keyCache.dsc_fetchRows = ScsReadWhole(c->hstmtKeys, c->keyDescs, c->nKeyDescs);
    int32_t count = 0;
    if ((rc = dsc_Fill(&c->keyCache, ScsLowerBinding(), c->hstmtKeys, &c->keyRows, &count))) {
        log_error("KS_GetKeySet_KSD: Could not fill dataset cache");
        return rc;
    }
    ScsLower()->DRV_CloseCursor(c->hstmtKeys);
    keysetDone(c, count);
    return 0;
}

int KS_GetKeySetWithRows(ScsCursor* c)
{
    const auto K = static_cast<int>(c->keys.size());
    std::string text;
    int rc = keysetStart(c, KS_KeyList(c) + ", " + c->main.selectList, &text);
    if (rc) return rc;
    SS_Clear(c->ss);
    ScsReadKeysWhole(c, c->hstmtKeys, c->resultCols, c->nResultCols);
    // The statement's own markers all stay: the keys go in front of its
    // select list, nothing is left out.
    if ((rc = ScsRunHelper(c, c->hstmtKeys, text, 0, 0, {}, static_cast<int32_t>(ScsFacts(c).maxRows)))) return rc;
    const AgentOps* lower = ScsLower();
    ColDescFree(c->keyDescs, c->nKeyDescs);
    c->keyDescs = nullptr;
    c->nKeyDescs = 0;
    uint16_t n = 0;
    COLDESC* descs = nullptr;
    if ((rc = lower->DRV_DescribeCols(c->hstmtKeys, &n, &descs))) return rc;
    if (n <= K) {
        ColDescFree(descs, n);
        return ER_GENERAL;
    }
    const int32_t perFetch = ScsReadWhole(c->hstmtKeys, descs, n);
    // The keys' descriptions are the first K.
    for (uint16_t i = static_cast<uint16_t>(K); i < n; ++i) {
        free(descs[i].cd_catalog);
        free(descs[i].cd_schema);
        free(descs[i].cd_table);
        free(descs[i].cd_label);
    }
    c->keyDescs = descs;
    c->nKeyDescs = static_cast<uint16_t>(K);
    // Each block of rows splits into its keys (the first K columns) and the
    // row as the application's statement gives it.
    SS* ss = c->ss;
    DATASET block{};
    int32_t count = 0;
    for (;;) {
        if ((rc = lower->DRV_Fetch(c->hstmtKeys, static_cast<uint16_t>(perFetch), &block))) break;
        if (block.ds_nrows == 0) break;
        const int32_t got = block.ds_nrows;
        DATASET* keys = nullptr;
        if ((rc = DS_Dup(&keys, &block))) break;
        while (rc == 0 && keys->ds_ncols > K) rc = DS_DeleteColumn(keys, K);
        for (int k = 0; rc == 0 && k < K; ++k) rc = DS_DeleteColumn(&block, 0);
        if (rc == 0) rc = dsc_Add(&c->keyCache, &c->keyRows, keys);
        if (rc == 0) rc = dsc_Add(&ss->ss_cache, ss->ss_rows, &block);
        count += got;
        DS_Free(keys);
        free(keys);
        DS_Free(&block);
        block = DATASET{};
        if (rc) break;
    }
    DS_Free(&block);
    lower->DRV_CloseCursor(c->hstmtKeys);
    if (rc) {
        log_error("KS_GetKeySet_KSD: Could not fill dataset cache");
        return rc;
    }
    if (ss->ss_cache.dsc_state == DSC_STATE_FILES) ss->ss_windowStart = -1;
    ss->ss_nextRead = 0;
    keysetDone(c, count);
    return 0;
}

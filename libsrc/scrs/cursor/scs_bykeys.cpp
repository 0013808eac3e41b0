// Rows read by their keys: a rowset's key rows found in batches, as many
// key rows to a statement as the agent's parameters allow, each statement
// prepared once for every batch of its width; a key whose row is gone marks
// it deleted, a row whose values changed marks it updated.
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "rowset/dataset.h"
#include "scrs/cursor/scs_cursor.h"
#include "scrs/scs.h"

// The predicate that finds the rows of key rows rows[0..n): the key column
// in an IN list, the key columns' row values in one where the database
// compares row values, else a group of key comparisons per key row. A NULL
// key value, which equals nothing, is matched by IS NULL in a group of its
// own (nulls: whether any key value is NULL). Its markers are
// batchParams'.
static std::string batchPredicate(ScsCursor* c, const DATASET* keys, const std::vector<int32_t>& rows, bool nulls)
{
    const size_t K = c->keys.size();
    std::string s;
    if (!nulls && (K == 1 || ScsRowValues(c))) {
        std::string one = K == 1 ? "?" : "(";
        for (size_t k = 0; K > 1 && k < K; ++k) one += k ? ", ?" : "?";
        if (K > 1) one += ")";
        s = K == 1 ? c->keys[0].ref : "(" + KS_KeyList(c) + ")";
        s += " IN (";
        for (size_t r = 0; r < rows.size(); ++r) s += r ? ", " + one : one;
        return s + ")";
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r) s += " OR ";
        s += "(";
        for (size_t k = 0; k < K; ++k) {
            if (k) s += " AND ";
            s += c->keys[k].ref;
            s += keys->ds_cols[k].dc_ind[rows[r]] == IND_VALUE ? " = ?" : " IS NULL";
        }
        s += ")";
    }
    return s;
}

// The parameters of batchPredicate's markers: the key values that are not
// NULL, key row by key row.
static void batchParams(ScsCursor* c, const DATASET* keys, const std::vector<int32_t>& rows,
                        std::vector<ScsParam>* params)
{
    const size_t K = c->keys.size();
    for (int32_t row : rows)
        for (size_t k = 0; k < K; ++k)
            if (keys->ds_cols[k].dc_ind[row] == IND_VALUE)
                params->push_back(ScsParam{keys, static_cast<int>(k), row, ScsKeyParamDesc(c, static_cast<int>(k))});
}

bool ScsRowValues(ScsCursor* c)
{
    if (c->rowValues < 0) {
        // Databases known to compare row values; elsewhere the cursor
        // writes the comparisons out.
        char name[64] = "";
        int16_t len = 0;
        const int rc = SCS_GetInfo(ScsLowerBinding(), c->sc->sc_hdbc, SQL_DBMS_NAME, name, sizeof name, &len);
        c->rowValues = rc == 0 && (strcmp(name, "PostgreSQL") == 0 || strcmp(name, "H2") == 0) ? 1 : 0;
    }
    return c->rowValues > 0;
}

int KS_FetchByKeys(ScsCursor* c, const DATASET* keys, int32_t first, int32_t n, const std::string& list,
                   DATASET** out, std::vector<int16_t>* statuses, int32_t absoluteFirst)
{
    const int K = static_cast<int>(c->keys.size());
    const int userParams = c->userParams && (c->flags & SCL_PARAMS_SAVED) ? c->userParams->ds_ncols : 0;
    // As many key rows per statement as the agent's parameter limit allows.
    const int room = c->maxParams - userParams;
    if (K == 0 || room < K) return ER_NOT_CAPABLE;
    const int32_t perBatch = room / K;
    // Every run has as many key rows as a rowset (or as the batch, when
    // fewer fit), so that one prepared statement serves them all: a short
    // batch repeats its last key, which finds no other row.
    const int32_t width = std::min(perBatch, std::max(n, std::max(1, c->sc->sc_rowsetSize)));
    // Another select list than the statement's leaves its markers out.
    const int32_t dropBefore = list == c->main.selectList ? 0 : c->main.paramsInSelect;
    const int32_t insertAt = c->main.paramsInSelect + c->main.paramsInFrom;
    int rc = 0;
    DATASET got{};
    std::vector<int32_t> keyRows;
    for (int32_t done = 0; rc == 0 && done < n;) {
        const int32_t m = std::min(perBatch, n - done);
        keyRows.clear();
        bool nulls = false;
        for (int32_t r = 0; r < width; ++r) {
            keyRows.push_back(first + done + std::min(r, m - 1));
            for (int k = 0; k < K && r < m; ++k) nulls = nulls || keys->ds_cols[k].dc_ind[keyRows.back()] != IND_VALUE;
        }
        std::vector<ScsParam> params;
        batchParams(c, keys, keyRows, &params);
        // The text of a batch without NULL keys is built once.
        const bool keep = !nulls;
        if (!keep || c->byKeyText.empty() || c->byKeyList != list || c->byKeyWidth != width) {
            const std::string pred = batchPredicate(c, keys, keyRows, nulls);
            std::string withKeys, text;
            if ((rc = SCR_Rewrite(c->base.c_str(), SCR_EDIT_SELECT_LIST, KS_KeyList(c) + ", " + list, &withKeys)) ||
                (rc = SCR_Rewrite(withKeys.c_str(), SCR_EDIT_WHERE, pred, &text)))
                break;
            c->byKeyText = std::move(text);
            c->byKeyList = keep ? list : std::string();
            c->byKeyWidth = keep ? width : 0;
        }
        // One row per key at most: read in one round trip.
        ScsHelperBound(c->hstmtValues, width);
        if ((rc = ScsRunHelper(c, c->hstmtValues, c->byKeyText, dropBefore, insertAt, params))) break;
        rc = ScsFetchAll(c, c->hstmtValues, &got);
        ScsLower()->DRV_CloseCursor(c->hstmtValues);
        done += m;
    }
    if (rc) {
        DS_Free(&got);
        return rc;
    }
    // One row per key, in key order; a key whose row is gone leaves an
    // empty row and is deleted for good.
    DATASET* rows = nullptr;
    if ((rc = DS_InitLike(&rows, &got, n))) {
        DS_Free(&got);
        return rc;
    }
    for (int k = 0; k < K && rows->ds_ncols > 0; ++k) DS_DeleteColumn(rows, 0);
    rows->ds_nrows = n;
    statuses->assign(static_cast<size_t>(n), SQL_ROW_SUCCESS);
    std::vector<bool> used(static_cast<size_t>(got.ds_nrows), false);
    // The rows mostly come in key order: each search starts after the last
    // row matched.
    int32_t from = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t match = -1;
        for (int32_t j = 0; j < got.ds_nrows && match < 0; ++j) {
            const int32_t g = (from + j) % got.ds_nrows;
            if (used[static_cast<size_t>(g)]) continue;
            bool same = true;
            for (int k = 0; k < K && same; ++k) same = ScsCellsEqual(keys, k, first + i, &got, k, g);
            if (same) match = g;
        }
        if (match >= 0) from = match + 1;
        const size_t abs = static_cast<size_t>(absoluteFirst + i);
        int16_t& st = (*statuses)[static_cast<size_t>(i)];
        if (match < 0) {
            st = SQL_ROW_DELETED;
            if (absoluteFirst >= 0 && abs < c->keyStatus.size()) c->keyStatus[abs] = SQL_ROW_DELETED;
            continue;
        }
        used[static_cast<size_t>(match)] = true;
        for (int col = K; col < got.ds_ncols && rc == 0; ++col)
            rc = ScsCopyCell(rows, col - K, i, &got, col, match);
        if (absoluteFirst >= 0 && abs < c->rowDigest.size()) {
            const uint64_t digest = ScsRowDigest(&got, K, match);
            if (c->rowDigest[abs] != 0 && c->rowDigest[abs] != digest) st = SQL_ROW_UPDATED;
            c->rowDigest[abs] = digest;
            if (c->keyStatus[abs] == SQL_ROW_DELETED) c->keyStatus[abs] = SQL_ROW_SUCCESS;
        }
    }
    DS_Free(&got);
    if (rc) {
        DS_Free(rows);
        free(rows);
        return rc;
    }
    *out = rows;
    return 0;
}

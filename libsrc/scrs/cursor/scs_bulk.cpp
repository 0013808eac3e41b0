// Bulk operations by bookmark: a bookmark is the absolute number of a row
// of a keyset-driven or static cursor; updates and deletes name the row by
// its key, a fetch reads the rows again in the bookmarks' order.
#include <sqlext.h>

#include <cstdlib>

#include "agent/errcodes.h"
#include "rowset/rowstatus.h"
#include "scrs/cursor/scs_fetch.h"
#include "scrs/cursor/scs_posop.h"
#include "scrs/scs.h"

namespace {

// The keys of the bookmarked rows, in the bookmarks' order; a row past the
// keyset gets an empty key row (*missing marks it).
int keysOf(ScsCursor* c, const int32_t* bookmarks, int32_t n, DATASET* out, std::vector<bool>* missing)
{
    // The number of keys in the keyset is the upper bound for a bookmark; anything outside 1 to
    // total is marked missing instead of failing the whole call.
    const auto total = static_cast<int32_t>(c->keyStatus.size());
    DATASET* made = nullptr;
    // Loading one row first, or none for an empty keyset, gives keyRows its columns, which
    // DS_InitLike copies for the result.
    if (int rc = dsc_Window(&c->keyCache, 0, total > 0 ? 1 : 0, &c->keyWindowStart, &c->keyRows)) return rc;
    if (int rc = DS_InitLike(&made, &c->keyRows, n)) return rc;
    missing->assign(static_cast<size_t>(n), false);
    int rc = 0;
    for (int32_t i = 0; i < n && rc == 0; ++i) {
        // Bookmarks count from 1 and the keyset from 0, so bookmark 1 is row 0, and bookmark 0
        // gives -1 and is missing.
        const int32_t abs = bookmarks[i] - 1;
        if (abs < 0 || abs >= total) {
            (*missing)[i] = true;
            made->ds_nrows = i + 1;
            continue;
        }
        if ((rc = dsc_Window(&c->keyCache, abs, 1, &c->keyWindowStart, &c->keyRows))) break;
        // The window need not start at the row asked for, so the row is found relative to its
        // start: with bookmark 12 and a window starting at 8, row 3 of the window is copied.
        rc = DS_CopyRow(made, &c->keyRows, i, abs - c->keyWindowStart, 0);
    }
    made->ds_nrows = n;
    if (rc) {
        DS_Free(made);
        free(made);
        return rc;
    }
    // The columns move to the caller by a plain struct copy, so only the outer struct is freed
    // afterwards; DS_Free on it would release what out now holds.
    DS_Free(out);
    *out = *made;
    free(made);
    return 0;
}

// Turns each bookmark into a target (key, row of values, rowset slot) and hands them all to
// ScsKeyedDml in one call, then derives the return code from the changed and conflict counts.
int change(ScsCursor* c, ScsDml what, const int32_t* bookmarks, int32_t n, const DATASET* values,
           const uint16_t* columns, int16_t* statuses)
{
    if (int rc = ScsUpdatableCheck(c)) return rc;
    if (c->sc->sc_concurrency == SQL_CONCUR_READ_ONLY || !ScsKeyed(c) || c->main.tables.empty())
        return ER_BAD_ARGUMENT;
    if (int rc = ScsHelpers(c)) return rc;
    if (what == ScsDml::Update) {
        if (int rc = ScsResultCols(c)) return rc;
    }
    DATASET keys{};
    std::vector<bool> missing;
    if (int rc = keysOf(c, bookmarks, n, &keys, &missing)) return rc;
    // The optimistic values belong to the rowset's slots.
    int32_t first = 0, present = 0;
    ScsRowsetKeys(c, &first, &present);
    std::vector<ScsTarget> targets;
    for (int32_t j = 0; j < n; ++j) {
        ScsTarget t;
        // A missing row keeps the default key but still gets a target, so targets stay in step
        // with bookmarks and statuses.
        if (!missing[j]) t.key = ScsKeyRef{&keys, j};
        t.valueRow = j;
        int32_t slot = -1;
        // After a keyset fetch by bookmark the slots follow the bookmarks' order and must be
        // searched. Otherwise the rowset is one contiguous run: with first 20 and present 10,
        // bookmark 23 is slot 2, while bookmark 31 gives 10 and stays at -1.
        if (!c->bookmarkRows.empty()) {
            for (size_t s = 0; s < c->bookmarkRows.size() && slot < 0; ++s)
                if (c->bookmarkRows[s] == bookmarks[j] - 1) slot = static_cast<int32_t>(s);
        } else if (bookmarks[j] - 1 - first >= 0 && bookmarks[j] - 1 - first < present) {
            slot = bookmarks[j] - 1 - first;
        }
        t.slot = slot;
        targets.push_back(t);
    }
    int32_t changed = 0, conflicts = 0;
    ScsKeepErrors(c, true);
    int rc = ScsKeyedDml(c, what, targets, values, columns, statuses, &changed, &conflicts);
    if (rc == 0 && changed > 0 && what == ScsDml::Update && c->sc->sc_concurrency == SQL_CONCUR_VALUES)
        rc = ScsReadOptValues(c);
    ScsKeepErrors(c, false);
    // The targets point into keys, so it is freed only after the statements have run.
    DS_Free(&keys);
    if (rc) return rc;
    // Set before the outcome is judged, so a partly successful call still reports its count. For
    // three bookmarks, two changed and one conflict give ER_CURSOR_CONFLICT; two changed without a
    // conflict give ER_MANY_ROWS_AFFECTED.
    c->rowsAffected = changed;
    if (changed == 0) return conflicts ? ER_CURSOR_CONFLICT : ER_NO_ROWS_AFFECTED;
    if (conflicts) return ER_CURSOR_CONFLICT;
    if (n > 1 && changed < n) return ER_MANY_ROWS_AFFECTED;
    return 0;
}

// The bookmarked rows, in the bookmarks' order: a static cursor's from its
// snapshot, a keyset-driven cursor's read again by key.
int fetch(ScsCursor* c, const int32_t* bookmarks, int32_t n, int16_t* statuses, ROWSTATUS** out)
{
    // There may be more bookmarks than the rowset has rows: a rowset size of 10 with 25 bookmarks
    // needs 25 status entries.
    const int32_t size = std::max(c->sc->sc_rowsetSize, n);
    ROWSTATUS* rs = nullptr;
    if (int rc = RowStatusCreate(&rs, size)) return rc;
    auto fail = [&](int rc) {
        RowStatusFree(&rs);
        return rc;
    };
    // The previous bookmark rowset is dropped first. A static cursor leaves the list empty, which
    // makes change() use the contiguous rowset.
    c->bookmarkRows.clear();
    DS_Free(&c->bookmarkKeys);
    if (SCS_Kind(c->sc) == ScKind::Static) {
        for (int32_t j = 0; j < n; ++j) {
            auto* one = static_cast<DATASET*>(calloc(1, sizeof(DATASET)));
            if (!one) return fail(ER_NO_MEMORY);
            int rc = ScsStaticRead(c, bookmarks[j] - 1, 1, one);
            if (rc) {
                DS_Free(one);
                free(one);
                return fail(rc);
            }
            // The first row read supplies the column layout for all n rows.
            if (rs->rs_rows->ds_ncols == 0) {
                DS_Free(rs->rs_rows);
                if ((rc = DS_InitLike(&rs->rs_rows, one, n))) {
                    DS_Free(one);
                    free(one);
                    return fail(rc);
                }
            }
            // A bookmark that yields no row keeps the SQL_ROW_ERROR set by scs_BulkOperations.
            if (one->ds_nrows > 0) {
                rc = DS_CopyRow(rs->rs_rows, one, j, 0, 1);
                statuses[j] = SQL_ROW_SUCCESS;
            }
            rs->rs_rows->ds_nrows = j + 1;
            DS_Free(one);
            free(one);
            if (rc) return fail(rc);
        }
    } else {
        DATASET keys{};
        std::vector<bool> missing;
        if (int rc = keysOf(c, bookmarks, n, &keys, &missing)) return fail(rc);
        DATASET* rows = nullptr;
        std::vector<int16_t> found;
        // Bookmarks need not be consecutive, so no absolute first row exists; -1 keeps
        // KS_FetchByKeys from touching keyStatus and rowDigest.
        if (int rc = KS_FetchByKeys(c, &keys, 0, n, c->main.selectList, &rows, &found, -1)) {
            DS_Free(&keys);
            return fail(rc);
        }
        for (int32_t j = 0; j < n; ++j) {
            statuses[j] = missing[j] ? SQL_ROW_ERROR : found[j];
            // The keyset's own record overrides a plain success: a row found again but already
            // marked updated is reported as updated. Missing rows are kept out because their index
            // would fall outside keyStatus.
            const int16_t kept = missing[j] ? SQL_ROW_SUCCESS : c->keyStatus[bookmarks[j] - 1];
            if (statuses[j] == SQL_ROW_SUCCESS && (kept == SQL_ROW_UPDATED || kept == SQL_ROW_DELETED)) statuses[j] = kept;
        }
        DS_Free(rs->rs_rows);
        free(rs->rs_rows);
        rs->rs_rows = rows;
        // The fetched rows are the rowset from now on, for positioned operations too.
        c->bookmarkKeys = keys;
        // The cursor takes over the key columns here, so keys is not freed in this function.
        c->bookmarkRows.assign(bookmarks, bookmarks + n);
        for (int32_t& r : c->bookmarkRows) r -= 1;
    }
    for (int32_t j = 0; j < n; ++j) rs->rs_status[j] = statuses[j];
    if (int rc = ScsAfterFetch(c, rs)) return fail(rc);
    *out = rs;
    return 0;
}

}  // namespace

int scs_BulkOperations(int32_t stmt, uint16_t op, int32_t* bookmarks, uint16_t n, DATASET* values,
                       uint16_t* columns, uint16_t, int16_t** rowStatus, int16_t* statusCount, ROWSTATUS** fetched)
{
    // The values and the column list are the layer's to free.
    struct Owned {
        DATASET* ds;
        uint16_t* cols;
        // Runs on every return path, including the early argument errors, so callers must not use
        // values or columns afterwards.
        ~Owned()
        {
            if (ds) DS_Free(ds);
            free(ds);
            free(cols);
        }
    } owner{values, columns};
    if (rowStatus) *rowStatus = nullptr;
    if (statusCount) *statusCount = 0;
    if (fetched) *fetched = nullptr;
    ScsCursor* c = ScsLookup(stmt);
    if (!c) return ER_BAD_ARGUMENT;
    if (op == SQL_ADD || !bookmarks || (op == SQL_UPDATE_BY_BOOKMARK && (!values || !columns))) return ER_GENERAL;
    if (!rowStatus) return ER_BAD_ARGUMENT;
    // At least one element is requested, since malloc(0) may return null and would look like lack
    // of memory.
    auto* statuses = static_cast<int16_t*>(malloc(static_cast<size_t>(n ? n : 1) * sizeof(int16_t)));
    if (!statuses) return ER_NO_MEMORY;
    // Rows start as errors, and the operations overwrite the entries they settle.
    for (uint16_t i = 0; i < n; ++i) statuses[i] = SQL_ROW_ERROR;
    *rowStatus = statuses;
    if (statusCount) *statusCount = static_cast<int16_t>(n);
    const SCCTX* sc = c->sc;
    if (!ScKindNumbered(SCS_Kind(sc))) return ER_NO_BULK;
    if (!(c->flags & SCL_EXECUTED)) return ER_CURSOR_STATE;
    c->rowsAffected = 0;
    switch (op) {
    case SQL_UPDATE_BY_BOOKMARK: return change(c, ScsDml::Update, bookmarks, n, values, columns, statuses);
    case SQL_DELETE_BY_BOOKMARK: return change(c, ScsDml::Delete, bookmarks, n, nullptr, nullptr, statuses);
    case SQL_FETCH_BY_BOOKMARK: {
        if (!fetched) return ER_BAD_ARGUMENT;
        return fetch(c, bookmarks, n, statuses, fetched);
    }
    default: return 0;
    }
}

// Positioned operations through SQLSetPos: update, delete and add by
// searched statements on the cursor's table, row by row, and the refresh of
// rows read again by key.
#include "scrs/cursor/scs_posop.h"

#include <sqlext.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/agent_access.h"
#include "agent/agent_err.h"
#include "agent/agent_ops.h"
#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "rowset/coldesc.h"
#include "rowset/rowstatus.h"
#include "scrs/cursor/scs_columns.h"
#include "scrs/cursor/scs_rvc.h"
#include "scrs/scs.h"

namespace {

bool dynamicCursor(const ScsCursor* c) { return ScsDynamicLike(c->sc); }

void freeDataset(DATASET* ds)
{
    if (!ds) return;
    DS_Free(ds);
    free(ds);
}

bool rowIgnored(const DATASET* marks, int32_t j)
{
    return marks && marks->ds_ncols > 0 && j < marks->ds_nrows && marks->ds_cols[0].dc_ind[j] == IND_IGNORE;
}

}  // namespace

int ScsUpdatableCheck(const ScsCursor* c)
{
    const uint16_t f = c->main.sq_flags;
    if (f & SQF_JOIN) return ER_JOIN_RESULT;
    if (f & SQF_GROUPBY) return ER_GROUP_BY;
    if (f & SQF_UNION) return ER_UNION;
    if (f & SQF_SETFUNC) return ER_AGGREGATE;
    return 0;
}

bool ScsKeyed(const ScsCursor* c) { return (c->flags & (SCL_BY_KEY | SCL_KEYED_STATIC)) && !c->keys.empty(); }

std::string ScsTableText(const ScsCursor* c)
{
    const SCTABLE& t = c->main.tables[0];
    std::string s;
    if (!t.qualifier.empty()) s += t.qualifier + ".";
    if (!t.owner.empty()) s += t.owner + ".";
    return s + t.name;
}

int ScsRowsetKeys(ScsCursor* c, int32_t* first, int32_t* n)
{
    const int32_t R = c->sc->sc_rowsetSize;
    if (!c->bookmarkRows.empty()) {
        *first = -1;
        *n = static_cast<int32_t>(c->bookmarkRows.size());
        return 0;
    }
    if (dynamicCursor(c)) {
        *first = c->windowOffset;
        *n = std::max(0, std::min(R, c->window.ds_nrows - c->windowOffset));
        return 0;
    }
    const int32_t a = c->sc->sc_firstRow - 1;
    const auto total = static_cast<int32_t>(c->keyStatus.size());
    *first = a;
    *n = a < 0 ? 0 : std::max(0, std::min(R, total - a));
    if (*n == 0) return 0;
    return dsc_Window(&c->keyCache, a, *n, &c->keyWindowStart, &c->keyRows);
}

ScsKeyRef ScsSlotKey(ScsCursor* c, int32_t first, int32_t i)
{
    if (!c->bookmarkRows.empty())
        return i < c->bookmarkKeys.ds_nrows ? ScsKeyRef{&c->bookmarkKeys, i} : ScsKeyRef{};
    if (dynamicCursor(c)) return first + i < c->window.ds_nrows ? ScsKeyRef{&c->window, first + i} : ScsKeyRef{};
    const int32_t row = first + i - c->keyWindowStart;
    if (first + i >= static_cast<int32_t>(c->keyStatus.size()) || row < 0 || row >= c->keyRows.ds_nrows) return {};
    return ScsKeyRef{&c->keyRows, row};
}

int16_t* ScsSlotStatus(ScsCursor* c, int32_t first, int32_t i)
{
    if (!c->bookmarkRows.empty()) {
        if (static_cast<size_t>(i) >= c->bookmarkRows.size()) return nullptr;
        first = c->bookmarkRows[i];
        i = 0;
    }
    if (dynamicCursor(c))
        return static_cast<size_t>(first + i) < c->windowStatus.size() ? &c->windowStatus[first + i] : nullptr;
    const int32_t abs = first + i;
    return abs >= 0 && static_cast<size_t>(abs) < c->keyStatus.size() ? &c->keyStatus[abs] : nullptr;
}

void ScsRowsetKeyRows(ScsCursor* c, int32_t first, const DATASET** keys, int32_t* at)
{
    if (!c->bookmarkRows.empty()) {
        *keys = &c->bookmarkKeys;
        *at = 0;
    } else if (dynamicCursor(c)) {
        *keys = &c->window;
        *at = first;
    } else {
        *keys = &c->keyRows;
        *at = first - c->keyWindowStart;
    }
}

std::string ScsRowPredicate(ScsCursor* c, const ScsKeyRef& key, int32_t slot, bool withValues,
                            std::vector<ScsParam>* params)
{
    std::string s;
    // Key columns hold a value in every row: a key without one names no row.
    for (size_t k = 0; k < c->keys.size(); ++k) {
        if (k) s += " AND ";
        s += c->keys[k].name + " = ?";
        params->push_back(ScsParam{key.keys, static_cast<int>(k), key.row, ScsKeyParamDesc(c, static_cast<int>(k))});
    }
    if (!withValues || slot < 0) return s;
    const DATASET* v = &c->optValues;
    for (size_t j = 0; j < c->valueCols.size() && static_cast<int>(j) < v->ds_ncols; ++j) {
        const SCCOL& col = c->valueCols[j];
        // A value not held as the database holds it would match no row: it
        // is not compared, as long values are not.
        if (!ScsExactValue(col, v->ds_cols[j])) continue;
        s += " AND " + ScsComparedText(col);
        if (slot >= v->ds_nrows || v->ds_cols[j].dc_ind[slot] != IND_VALUE) {
            s += " IS NULL";
            continue;
        }
        s += " = ?";
        params->push_back(ScsParam{v, static_cast<int>(j), slot, ScsParamDescOf(col.sqlType, col.precision, col.scale)});
    }
    return s;
}

int ScsResultCols(ScsCursor* c)
{
    if (c->resultCols) return 0;
    return ScsLower()->DRV_DescribeCols(c->sc->sc_hstmt, &c->nResultCols, &c->resultCols);
}

std::string ScsResultColumnName(const ScsCursor* c, uint16_t column)
{
    return column >= 1 && column <= c->writeCols.size() ? c->writeCols[column - 1] : std::string();
}

void ScsKeepErrors(ScsCursor* c, bool keep)
{
    AgentErrList* helper = c->hstmtKeys ? g_agentAccess.errors(c->hstmtKeys) : nullptr;
    if (!helper) return;
    if (keep) {
        AgentErrClear(helper);
        helper->keep = 1;
        return;
    }
    // What the operation's rows left replaces the user statement's messages.
    helper->keep = 0;
    AgentErrMove(ScsErrors(c), helper);
}

namespace {

void postMessage(int32_t hstmt, const std::string& text, int code)
{
    AgentErrPostMsg(g_agentAccess.errors(hstmt), text.c_str(), code);
}

// The rows the change's WHERE names, counted on the statement.
int countRows(ScsCursor* c, int32_t hstmt, const ScsOneRow& change, const std::vector<ScsParam>& params,
              int64_t* n)
{
    const std::vector<ScsParam> where(params.begin() + static_cast<std::ptrdiff_t>(change.whereParams), params.end());
    const std::string text = "SELECT COUNT(*) FROM " + change.table + " WHERE " + change.where;
    // No row limit is set for it: its one row passes any, and the statement
    // may be the application's own, whose limit stays as it was set.
    if (int rc = ScsRunGenerated(hstmt, text, nullptr, where, nullptr)) return rc;
    DATASET got{};
    int rc = ScsFetchAll(c, hstmt, &got);
    ScsLower()->DRV_CloseCursor(hstmt);
    if (rc == 0 && (got.ds_nrows != 1 || got.ds_ncols < 1)) rc = ER_GENERAL;
    if (rc == 0) *n = ScsCellInt(&got, 0, 0);
    DS_Free(&got);
    return rc;
}

}  // namespace

int ScsRunOneRow(ScsCursor* c, int32_t hstmt, const ScsOneRow& change, std::string* prepared,
                 const std::vector<ScsParam>& params, int32_t* count)
{
    int rc = ScsRunGenerated(hstmt, change.text, prepared, params, count);
    if (rc == ER_NOT_CAPABLE) {
        // The transaction refuses the savepoint that would undo a change of
        // several rows: the rows are counted first, and the change runs
        // only when its key names one row.
        if (prepared) prepared->clear();
        int64_t n = 0;
        if ((rc = countRows(c, hstmt, change, params, &n))) return rc;
        if (n > 1) {
            postMessage(hstmt, "The row's key names " + std::to_string(n) + " rows: nothing was changed",
                        ER_MANY_ROWS_AFFECTED);
            return ER_MANY_ROWS_AFFECTED;
        }
        if (n == 0) {
            *count = 0;
            return 0;
        }
        const int32_t off = 0, on = 1;
        ScsLower()->DRV_SetProperty(hstmt, PROP_SINGLE_ROW, &off);
        rc = ScsRunGenerated(hstmt, change.text, prepared, params, count);
        ScsLower()->DRV_SetProperty(hstmt, PROP_SINGLE_ROW, &on);
    }
    if (rc == 0 && *count > 1) {
        // Rows another connection gave the same key in between, or an agent
        // that cannot undo: the change stands, and the row says so.
        postMessage(hstmt,
                    "The row's key named " + std::to_string(*count) + " rows: all of them were changed and could not "
                    "be changed back",
                    ER_MANY_ROWS_AFFECTED);
        return ER_MANY_ROWS_AFFECTED;
    }
    return rc;
}

namespace {

// Which columns a change writes, found at prepare; a cursor prepared
// read-only and changed later finds them now.
int writable(ScsCursor* c)
{
    if (!c->writeCols.empty()) return 0;
    bool any = false;
    return ScsWritableColumns(c, &any);
}

}  // namespace

int ScsKeyedDml(ScsCursor* c, ScsDml what, const std::vector<ScsTarget>& targets, const DATASET* values,
                const uint16_t* columns, int16_t* statuses, int32_t* changed, int32_t* conflicts)
{
    const bool optimistic = c->sc->sc_concurrency == SQL_CONCUR_VALUES;
    const std::string table = ScsTableText(c);
    std::string prepared;
    *changed = 0;
    *conflicts = 0;
    // A key the database does not hold unique names several rows: their
    // change is undone and the row fails.
    ScsSingleRowChange single(c->hstmtKeys);
    if (what == ScsDml::Update) {
        if (int rc = writable(c)) return rc;
    }
    int failed = 0;   // the first statement the database refused
    for (size_t t = 0; t < targets.size(); ++t) {
        const ScsTarget& target = targets[t];
        int16_t& st = statuses[t];
        const int32_t j = target.valueRow;
        if (rowIgnored(values, j)) {
            if (target.kept) st = *target.kept;
            continue;
        }
        if (!target.key.keys) {
            st = SQL_ROW_ERROR;
            continue;
        }
        std::vector<ScsParam> params;
        std::string text;
        if (what == ScsDml::Update) {
            std::string set;
            for (int col = 0; col < values->ds_ncols; ++col) {
                if (values->ds_cols[col].dc_ind[j] == IND_COLUMN_IGNORED) continue;
                const uint16_t n = columns[col];
                if (n < 1 || n > c->nResultCols) return ER_BAD_COLUMN_NUMBER;
                const COLDESC& d = c->resultCols[n - 1];
                const std::string name = ScsResultColumnName(c, n);
                if (name.empty()) continue;   // computed, or written by an earlier column
                if (!set.empty()) set += ", ";
                set += name + " = ?";
                params.push_back(ScsParam{values, col, j,
                                          ScsParamDescOf(static_cast<int16_t>(d.cd_sqltype), d.cd_precision, d.cd_scale)});
            }
            // Every column of the row left alone: nothing to change.
            if (set.empty()) {
                if (target.kept) st = *target.kept;
                continue;
            }
            text = "UPDATE " + table + " SET " + set + " WHERE ";
        } else {
            text = "DELETE FROM " + table + " WHERE ";
        }
        ScsOneRow change;
        change.table = table;
        change.whereParams = params.size();
        change.where = ScsRowPredicate(c, target.key, target.slot, optimistic, &params);
        change.text = text + change.where;
        int32_t count = 0;
        const int rc = ScsRunOneRow(c, c->hstmtKeys, change, &prepared, params, &count);
        if (rc) prepared.clear();
        if (rc == 0 && (count == 1 || count == -1)) {
            st = what == ScsDml::Update ? SQL_ROW_UPDATED : SQL_ROW_DELETED;
            if (target.kept) *target.kept = st;
            ++*changed;
            continue;
        }
        st = SQL_ROW_ERROR;
        if (rc && rc != ER_MANY_ROWS_AFFECTED && !failed) failed = rc;
        if (rc == 0 && optimistic) {
            // Changed (or deleted) by someone else since the fetch.
            AgentErrPostCode(g_agentAccess.errors(c->hstmtKeys), ER_CURSOR_CONFLICT);
            ++*conflicts;
        }
    }
    // Nothing changed because the database refused the values (a text that
    // is no number for a number column): its answer, not "no rows".
    return *changed == 0 && *conflicts == 0 ? failed : 0;
}

namespace {

int allocStatuses(int32_t n, int16_t** out, int32_t* count)
{
    auto* st = static_cast<int16_t*>(malloc(static_cast<size_t>(n > 0 ? n : 1) * sizeof(int16_t)));
    if (!st) return ER_NO_MEMORY;
    for (int32_t i = 0; i < n; ++i) st[i] = SQL_ROW_NOROW;
    *out = st;
    if (count) *count = n;
    return 0;
}

// UPDATE and DELETE of rowset row `row` (1-based) or every row (-2).
int posChange(ScsCursor* c, ScsDml what, int32_t row, DATASET* values, const uint16_t* columns, int16_t** out,
              int32_t* count)
{
    const int32_t R = c->sc->sc_rowsetSize;
    int32_t first = 0, present = 0;
    if (int rc = ScsRowsetKeys(c, &first, &present)) return rc;
    const int32_t from = row == -2 ? 0 : row - 1;
    const int32_t to = row == -2 ? present : std::min(row, present);
    if (int rc = allocStatuses(row == -2 ? R : 1, out, count)) return rc;
    if (c->sc->sc_concurrency == SQL_CONCUR_READ_ONLY) return ER_BAD_ARGUMENT;
    if (what == ScsDml::Update) {
        if (int rc = ScsResultCols(c)) return rc;
    }
    std::vector<ScsTarget> targets;
    for (int32_t i = from; i < to; ++i) {
        ScsTarget t;
        t.key = ScsSlotKey(c, first, i);
        t.slot = i;
        t.valueRow = i - from;
        t.kept = ScsSlotStatus(c, first, i);
        targets.push_back(t);
    }
    std::vector<int16_t> statuses(targets.size(), SQL_ROW_ERROR);
    int32_t changed = 0, conflicts = 0;
    ScsKeepErrors(c, true);
    int rc = ScsKeyedDml(c, what, targets, values, columns, statuses.data(), &changed, &conflicts);
    if (rc == 0 && changed > 0 && what == ScsDml::Update) {
        if (c->sc->sc_concurrency == SQL_CONCUR_VALUES) rc = ScsReadOptValues(c);
        if (rc == 0 && c->rvc) {
            std::vector<int32_t> slots;
            for (size_t t = 0; t < targets.size(); ++t)
                if (statuses[t] == SQL_ROW_UPDATED) slots.push_back(targets[t].slot);
            // The cursor's own change is not another's: its new version is kept.
            RVC_AfterUpdate(c, slots);
        }
    }
    ScsKeepErrors(c, false);
    for (size_t t = 0; t < targets.size(); ++t) (*out)[targets[t].valueRow] = statuses[t];
    if (rc) return rc;
    c->rowsAffected = changed;
    if (changed == 0) return conflicts ? ER_CURSOR_CONFLICT : ER_NO_ROWS_AFFECTED;
    if (conflicts) return ER_CURSOR_CONFLICT;
    if (row == -2 && changed < R) return ER_MANY_ROWS_AFFECTED;
    return 0;
}

int posAdd(ScsCursor* c, int32_t row, DATASET* values, const uint16_t* columns, int16_t** out, int32_t* count)
{
    const int32_t n = row == -2 ? c->sc->sc_rowsetSize : 1;
    if (int rc = allocStatuses(n, out, count)) return rc;
    if (int rc = ScsResultCols(c)) return rc;
    if (int rc = writable(c)) return rc;
    const std::string table = ScsTableText(c);
    std::string prepared;
    int32_t added = 0, attempted = 0;
    int lastError = 0;
    ScsKeepErrors(c, true);
    for (int32_t j = 0; j < n && j < values->ds_nrows; ++j) {
        if (rowIgnored(values, j)) continue;
        std::string names, marks;
        std::vector<ScsParam> params;
        for (int col = 0; col < values->ds_ncols; ++col) {
            if (values->ds_cols[col].dc_ind[j] == IND_COLUMN_IGNORED) continue;
            const uint16_t number = columns[col];
            if (number < 1 || number > c->nResultCols) {
                ScsKeepErrors(c, false);
                return ER_BAD_COLUMN_NUMBER;
            }
            const COLDESC& d = c->resultCols[number - 1];
            const std::string name = ScsResultColumnName(c, number);
            if (name.empty()) continue;   // computed, or written by an earlier column
            if (!names.empty()) {
                names += ", ";
                marks += ", ";
            }
            names += name;
            marks += "?";
            params.push_back(
                ScsParam{values, col, j, ScsParamDescOf(static_cast<int16_t>(d.cd_sqltype), d.cd_precision, d.cd_scale)});
        }
        ++attempted;
        (*out)[j] = SQL_ROW_ERROR;
        if (names.empty()) continue;
        const std::string text = "INSERT INTO " + table + " ( " + names + " ) VALUES ( " + marks + " )";
        const int rc = ScsRunGenerated(c->hstmtKeys, text, &prepared, params, nullptr);
        if (rc) {
            prepared.clear();
            lastError = rc;
            continue;
        }
        (*out)[j] = SQL_ROW_ADDED;
        ++added;
    }
    ScsKeepErrors(c, false);
    c->rowsAffected = added;
    if (added == attempted) return 0;
    // Rows that went in are reported added, whatever became of the others.
    return added > 0 ? ER_ROW_ERROR : (lastError ? lastError : ER_ROW_ERROR);
}

// The rowset's rows read again by key into the rowset the application
// holds; statuses for the rows asked for.
int posRefresh(ScsCursor* c, int32_t row, DATASET* rows, int16_t** out, int32_t* count)
{
    if (!(c->flags & SCL_BY_KEY) || !rows) return 0;   // a static cursor's rows are its snapshot
    int32_t first = 0, present = 0;
    if (int rc = ScsRowsetKeys(c, &first, &present)) return rc;
    if (present == 0) return 0;
    const DATASET* keys = nullptr;
    int32_t at = 0;
    ScsRowsetKeyRows(c, first, &keys, &at);
    DATASET* fresh = nullptr;
    std::vector<int16_t> statuses;
    const int32_t abs = dynamicCursor(c) || first < 0 ? -1 : first;
    if (int rc = KS_FetchByKeys(c, keys, at, present, c->main.selectList, &fresh, &statuses, abs)) return rc;
    for (int32_t i = 0; i < present; ++i) {
        const int16_t kept = *ScsSlotStatus(c, first, i);
        if (statuses[i] == SQL_ROW_SUCCESS && (kept == SQL_ROW_UPDATED || kept == SQL_ROW_ADDED)) statuses[i] = kept;
    }
    DS_Free(rows);
    *rows = *fresh;
    free(fresh);
    const int32_t from = row == -2 ? 0 : row - 1;
    const int32_t n = row == -2 ? c->sc->sc_rowsetSize : 1;
    if (int rc = allocStatuses(n, out, count)) return rc;
    for (int32_t i = 0; i < n; ++i)
        if (from + i < present) (*out)[i] = statuses[from + i];
    if (c->sc->sc_concurrency == SQL_CONCUR_VALUES) return ScsReadOptValues(c);
    return 0;
}

}  // namespace

int scs_SetPos(int32_t stmt, int32_t row, uint16_t op, uint16_t lock, int16_t** rowStatus, int32_t* count,
               DATASET* values, int16_t* columns)
{
    ScsCursor* c = ScsLookup(stmt);
    // A statement the layer holds no cursor for is the agent's own, with
    // its own positioned operations when the agent has them.
    if (!c) {
        if (auto below = ScsLower()->DRV_SetPos) return below(stmt, row, op, lock, rowStatus, count, values, columns);
    }
    if (rowStatus) *rowStatus = nullptr;
    if (count) *count = 0;
    // The values and the column list are the layer's to free, on every way.
    auto* list = reinterpret_cast<uint16_t*>(columns);
    const bool owned = op == SQL_UPDATE || op == SQL_ADD || op == SQL_DELETE;
    struct Owned {
        DATASET* ds;
        uint16_t* cols;
        bool own;
        ~Owned()
        {
            if (!own) return;
            freeDataset(ds);
            free(cols);
        }
    } owner{values, list, owned};
    if (!c || !(c->flags & SCL_EXECUTED)) return ER_CURSOR_STATE;
    if (!ScsScrollable(c->sc)) return ER_NOT_CAPABLE;
    c->rowsAffected = 0;
    if (int rc = g_agentAccess.setPosHook(stmt)) return rc;
    if (op != SQL_ADD) {
        if (int rc = SCS_SetRowPos(c->sc, row)) return rc;
    }
    if (op == SQL_POSITION) return 0;
    int16_t* dummy = nullptr;
    int16_t** out = rowStatus ? rowStatus : &dummy;
    int rc;
    if (op == SQL_REFRESH) {
        rc = posRefresh(c, row, values, out, count);
    } else {
        if ((op == SQL_UPDATE || op == SQL_ADD) && (!values || !list)) return ER_BAD_ARGUMENT;
        if (op == SQL_DELETE && !values) return ER_BAD_ARGUMENT;
        if ((rc = ScsUpdatableCheck(c))) return rc;
        if (c->main.tables.empty()) return ER_NOT_CAPABLE;
        if (op != SQL_ADD && !ScsKeyed(c)) return ER_BAD_ARGUMENT;
        if ((rc = ScsHelpers(c))) return rc;
        switch (op) {
        case SQL_UPDATE: rc = posChange(c, ScsDml::Update, row, values, list, out, count); break;
        case SQL_DELETE: rc = posChange(c, ScsDml::Delete, row, values, nullptr, out, count); break;
        case SQL_ADD: rc = posAdd(c, row, values, list, out, count); break;
        default: rc = ER_NOT_CAPABLE; break;
        }
    }
    if (out == &dummy) free(dummy);
    return rc;
}

// Key columns and keysets: which columns identify a row of the cursor's
// table (found through the catalog, cached per connection), the keyset
// query run at execute, and the reading of rows by their keys.
#include <sqlext.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "agent/agent_access.h"
#include "agent/agent_err.h"
#include "agent/agent_ops.h"
#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/typesize.h"
#include "scrs/cursor/scs_catalog.h"
#include "scrs/cursor/scs_cursor.h"
#include "scrs/cursor/scs_ops.h"
#include "scrs/scs.h"
#include "util/md5.h"
#include "util/utf8.h"
#include "util/utlog.h"
#include "util/utstr.h"

namespace {

using KeyList = std::vector<SCCOL>;

}  // namespace

std::string ScsCatalogName(const ScsCursor* c, const std::string& name, int identifierCase)
{
    if (name.size() >= 2 && ((c->quoteChar && name.front() == c->quoteChar && name.back() == c->quoteChar) ||
                             (name.front() == '"' && name.back() == '"') ||
                             (name.front() == '[' && name.back() == ']')))
        return name.substr(1, name.size() - 2);
    std::string out = name;
    if (identifierCase == SQL_IC_UPPER)
        for (char& ch : out) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    else if (identifierCase == SQL_IC_LOWER)
        for (char& ch : out) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    return out;
}

std::string ScsQuoted(const ScsCursor* c, const std::string& name, bool pseudo)
{
    if (!c->quoteChar || pseudo) return name;
    std::string q(1, c->quoteChar);
    for (char ch : name) {
        if (ch == c->quoteChar) q += ch;   // a quote inside the name is doubled
        q += ch;
    }
    q += c->quoteChar;
    return q;
}

ScsCatalogNames ScsCatalogNamesOf(const ScsCursor* c, const SCTABLE& t)
{
    const int idCase = ScsIdentifierCase(c);
    return {ScsCatalogName(c, t.qualifier, idCase), ScsCatalogName(c, t.owner, idCase),
            ScsCatalogName(c, t.name, idCase)};
}

int ScsCatalogRows(ScsCursor* c, int32_t hstmt, int rc, const char* what, DATASET* rows)
{
    if (rc) {
        log_error("%s: catalog reading failed.", what);
        return rc;
    }
    // The whole result, whatever limit an earlier use left on the helper:
    // a key read short would name several rows as one.
    rc = ScsHelperRows(hstmt, 0);
    if (rc == 0) rc = ScsFetchAll(c, hstmt, rows);
    ScsLower()->DRV_CloseCursor(hstmt);
    if (rc) {
        DS_Free(rows);
        log_error("%s: Couldn't fetch column descriptors.", what);
    }
    return rc;
}

namespace {

// A key column as the cursor's statements name it: with its table (its
// alias, or its name as the statement wrote it), never a name the select
// list may give a column of its own as well.
std::string columnRef(const SCTABLE& t, const std::string& name)
{
    if (!t.alias.empty()) return t.alias + "." + name;
    std::string s;
    if (!t.qualifier.empty()) s += t.qualifier + ".";
    if (!t.owner.empty()) s += t.owner + ".";
    return s + t.name + "." + name;
}

// The table's description of a key column from SQLColumns (one row
// exactly, else ER_GENERAL): its SQL type, size and digits when asked, and
// whether it may hold NULL. The reading's own result is not disturbed: it
// is read on the values helper.
int describeColumn(ScsCursor* c, const std::string& qual, const std::string& owner, const std::string& table,
                   SCCOL* k, bool withType, bool* mayBeNull)
{
    int rc = ScsCatalogRead(c->hstmtValues, CAT_Columns, qual.empty() ? nullptr : qual.c_str(),
                            owner.empty() ? "%" : owner.c_str(), table.c_str(), k->name.c_str());
    c->preparedValues.clear();
    DATASET rows{};
    if ((rc = ScsCatalogRows(c, c->hstmtValues, rc, "KS_GetKeyColDescs", &rows))) return rc;
    int found = 0;
    for (int32_t r = 0; r < rows.ds_nrows; ++r) {
        // The names were patterns: only the column itself counts.
        if (ScsCellText(&rows, 2, r) != table || ScsCellText(&rows, 3, r) != k->name) continue;
        if (!owner.empty() && ScsCellText(&rows, 1, r) != owner) continue;
        ++found;
        if (withType) {
            k->sqlType = static_cast<int16_t>(ScsCellInt(&rows, 4, r));
            k->precision = static_cast<int32_t>(ScsCellInt(&rows, 6, r));
        }
        // The digits: of a decimal, and the fraction of a second a time
        // holds.
        const SqlTypeSize* sizes = SqlTypeSizeOf(k->sqlType);
        const bool digits = sizes && (sizes->digits == DigitsFrom::Scale || sizes->digits == DigitsFrom::Fraction);
        k->scale = digits ? static_cast<int16_t>(ScsCellInt(&rows, 8, r)) : 0;
        k->noOdbcType = ScsNoOdbcType(c, ScsCellText(&rows, 5, r));
        *mayBeNull = !ScsColumnNoNulls(&rows, r);
    }
    DS_Free(&rows);
    if (found != 1) {
        log_error("KS_GetKeyColDescs: Too many column descriptors!");
        return ER_GENERAL;
    }
    return 0;
}

// One catalog reading of a table, in this order: SQLSpecialColumns (best
// row identifier), SQLStatistics (unique indexes) or SQLPrimaryKeys, each
// asked as its row's cursor use says. Appends the key columns found; 0,
// ER_NO_KEY_COLUMNS, ER_NOT_CAPABLE or the agent's error. A column that may
// hold NULL is no key (IS NULL would match every row without a value), nor
// one of a type the driver does not hold exactly: the reading then offers
// nothing, or, for the indexes, the next unique index whose columns all have
// values it holds.
enum class Reading : int {
    SpecialColumns = CAT_SpecialColumns,
    Statistics = CAT_Statistics,
    PrimaryKeys = CAT_PrimaryKeys,
};
static_assert(kCatalogRows[CAT_SpecialColumns].cursor == CatalogCursor::Keys &&
                  kCatalogRows[CAT_Statistics].cursor == CatalogCursor::Keys &&
                  kCatalogRows[CAT_PrimaryKeys].cursor == CatalogCursor::Keys,
              "each reading is one of its row's cursor uses");

struct KeyCandidate {
    SCCOL col;
    bool pseudo = false;
};

int readKeys(ScsCursor* c, int table, Reading how, KeyList* out)
{
    const ScsCatalogNames names = ScsTableNames(c, static_cast<size_t>(table));
    const std::string& qual = names.qualifier;
    const std::string& owner = names.owner;
    const std::string& name = names.name;
    int rc;
    // A name not known restricts nothing (an empty one names objects without one).
    const char* q = qual.empty() ? nullptr : qual.c_str();
    const char* o = owner.empty() ? nullptr : owner.c_str();
    rc = ScsCatalogRead(c->hstmtKeys, static_cast<CatalogRow>(how), q, o, name.c_str());
    if (rc == ER_NOT_SUPPORTED) rc = ER_NOT_CAPABLE;
    DATASET rows{};
    if ((rc = ScsCatalogRows(c, c->hstmtKeys, rc, "KS_GetKeyColDescs", &rows))) return rc;
    // The candidate keys in the reading's order: one for the best row
    // identifier and the primary key, one per unique index.
    std::vector<std::vector<KeyCandidate>> candidates;
    std::string index;
    for (int32_t r = 0; r < rows.ds_nrows; ++r) {
        KeyCandidate k;
        if (how == Reading::SpecialColumns) {
            k.col.name = ScsCellText(&rows, 1, r);
            k.col.sqlType = static_cast<int16_t>(ScsCellInt(&rows, 2, r));
            k.col.precision = static_cast<int32_t>(ScsCellInt(&rows, 4, r));
            k.pseudo = ScsCellInt(&rows, 7, r) == SQL_PC_PSEUDO;
        } else {
            // The rows of another table whose name the catalog took for a
            // pattern (an underscore matches any character) are not ours.
            if (ScsCellText(&rows, 2, r) != name) continue;
            if (!owner.empty() && ScsCellText(&rows, 1, r) != owner) continue;
            if (how == Reading::Statistics) {
                if (rows.ds_cols[8].dc_ind[r] != IND_VALUE) continue;   // the table's own statistics row
                if (ScsCellInt(&rows, 3, r) != 0) continue;             // NON_UNIQUE
                const std::string thisIndex = ScsCellText(&rows, 5, r);
                if (!candidates.empty() && (ScsCellInt(&rows, 7, r) == 1 || thisIndex != index))
                    candidates.emplace_back();   // the next index begins
                index = thisIndex;
                k.col.name = ScsCellText(&rows, 8, r);
            } else {
                k.col.name = ScsCellText(&rows, 3, r);
            }
        }
        if (k.col.name.empty()) continue;
        if (candidates.empty()) candidates.emplace_back();
        candidates.back().push_back(std::move(k));
    }
    DS_Free(&rows);
    for (std::vector<KeyCandidate>& key : candidates) {
        bool usable = !key.empty();
        for (KeyCandidate& k : key) {
            if (k.pseudo) continue;   // the database's own row identifier
            // Index and primary-key rows name the column only: its type
            // comes from the table's description of it.
            bool mayBeNull = true;
            rc = describeColumn(c, qual, owner, name, &k.col, how != Reading::SpecialColumns, &mayBeNull);
            // A best row identifier the table does not describe is taken for
            // one that may be NULL; the other readings need the column's type.
            if (rc == ER_GENERAL && how == Reading::SpecialColumns) rc = 0;
            if (rc) return rc;
            if (mayBeNull) {
                log_debug("KS_GetKeyColDescs: %s.%s may be NULL: no key", name.c_str(), k.col.name.c_str());
                usable = false;
                break;
            }
            // Nor is one whose values the driver cannot hold exactly: the
            // next key may serve.
            if (!ScsTypeHeldExactly(k.col)) {
                log_debug("KS_GetKeyColDescs: %s.%s is not held exactly: no key", name.c_str(), k.col.name.c_str());
                usable = false;
                break;
            }
        }
        if (!usable) continue;
        for (KeyCandidate& k : key) {
            k.col.name = ScsQuoted(c, k.col.name, k.pseudo);
            k.col.table = table;
            out->push_back(std::move(k.col));
        }
        return 0;
    }
    return ER_NO_KEY_COLUMNS;
}

}  // namespace

void ScsDropHelperErrors(ScsCursor* c)
{
    for (int32_t h : {c->hstmtKeys, c->hstmtValues})
        if (h) AgentErrClear(g_agentAccess.errors(h));
}

int ScsHelpers(ScsCursor* c)
{
    const AgentOps* lower = ScsLower();
    if (!c->hstmtKeys && lower->DRV_AllocStmt(c->sc->sc_hdbc, &c->hstmtKeys) != 0) return ER_GENERAL;
    if (!c->hstmtValues) {
        if (lower->DRV_AllocStmt(c->sc->sc_hdbc, &c->hstmtValues) != 0) return ER_GENERAL;
        // Its rows-by-key statement runs again and again with one text.
        const int32_t on = 1;
        lower->DRV_SetProperty(c->hstmtValues, PROP_SAME_RESULT, &on);
    }
    return 0;
}

ScsDigest ScsTablesDigest(const ScsCursor* c, const std::string& more)
{
    // Keyed by the tables the names stand for now: the same names may stand
    // for other tables later (another schema search order).
    MD5_CTX md5;
    MD5Init(&md5);
    auto add = [&](const std::string& s) {
        // Each name with its length, so that ("ab", "c") and ("a", "bc")
        // never share a digest.
        const uint32_t n = static_cast<uint32_t>(s.size());
        MD5Update(&md5, &n, sizeof n);
        MD5Update(&md5, s.data(), n);
    };
    for (size_t i = 0; i < c->main.tables.size(); ++i) {
        const ScsCatalogNames t = ScsTableNames(c, i);
        for (const std::string* s : {&t.qualifier, &t.owner, &t.name}) add(*s);
    }
    if (!more.empty()) add(more);
    ScsDigest d;
    MD5Final(d.bytes, &md5);
    return d;
}

int KS_GetKeyColDescs(ScsCursor* c)
{
    c->keys.clear();
    const std::vector<SCTABLE>& tables = c->main.tables;
    if (tables.empty()) return ER_NO_KEY_COLUMNS;
    if (int rc = ScsResolveTables(c)) return rc;
    const ScsDigest digest = ScsTablesDigest(c, "");
    // The cache holds names only: each statement writes the references
    // with its own correlation names.
    auto withRefs = [&](const KeyList& keys) {
        c->keys = keys;
        for (SCCOL& k : c->keys) k.ref = columnRef(tables[static_cast<size_t>(k.table)], k.name);
    };
    if (const KeyList* hit = ScsCacheGet(c, digest)) {
        withRefs(*hit);
        return 0;
    }
    KeyList found;
    for (size_t i = 0; i < tables.size(); ++i) {
        int rc = ER_NO_KEY_COLUMNS;
        for (Reading how : {Reading::SpecialColumns, Reading::Statistics, Reading::PrimaryKeys}) {
            rc = readKeys(c, static_cast<int>(i), how, &found);
            if (rc != ER_NO_KEY_COLUMNS && rc != ER_NOT_CAPABLE) break;
        }
        if (rc == ER_NOT_CAPABLE) rc = ER_NO_KEY_COLUMNS;
        if (rc == ER_NO_KEY_COLUMNS) {
            // No key: the cursor is lowered, and what the readings that
            // found none said is no failure of the statement's.
            ScsDropHelperErrors(c);
            return rc;
        }
        if (rc) {
            // The catalog's failure is the statement's.
            ScsCollectErrors(c);
            return rc;
        }
    }
    // What the readings that gave way to the next one said is not kept.
    ScsDropHelperErrors(c);
    withRefs(found);
    ScsCachePut(c, digest, found);
    return 0;
}

std::string KS_KeyList(const ScsCursor* c)
{
    std::string s;
    for (const SCCOL& k : c->keys) {
        if (!s.empty()) s += ", ";
        s += k.ref;
    }
    return s;
}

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

std::string ScsCellText(const DATASET* ds, int col, int32_t row)
{
    if (!ds || col >= ds->ds_ncols || row >= ds->ds_nrows) return "";
    const DSCOL* c = &ds->ds_cols[col];
    if (c->dc_ind[row] != IND_VALUE) return "";
    const Cell v = CellRead(*c, row);
    if (!v.p) return "";
    if (v.kind == CellKind::Wide) {
        // Copied to aligned units first: a cell need not be aligned.
        std::vector<char16_t> w(static_cast<size_t>(v.len / 2) + 1, 0);
        memcpy(w.data(), v.p, static_cast<size_t>(v.len / 2) * 2);
        char* s = utf8_dup_wcsn(w.data(), static_cast<int64_t>(v.len / 2));
        std::string out = s ? s : "";
        free(s);
        return out;
    }
    if (v.kind != CellKind::Text) return "";
    std::string s(reinterpret_cast<const char*>(v.p), static_cast<size_t>(v.len));
    // Fixed-width text: its padding is no part of it.
    if (StorageOf(c->dc_type).layout == CellLayout::Padded)
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

int64_t ScsCellInt(const DATASET* ds, int col, int32_t row)
{
    if (!ds || col >= ds->ds_ncols || row >= ds->ds_nrows) return 0;
    const DSCOL* c = &ds->ds_cols[col];
    if (c->dc_ind[row] != IND_VALUE) return 0;
    const Cell v = CellRead(*c, row);
    switch (v.kind) {
    case CellKind::Signed: return v.i;
    case CellKind::Unsigned: return static_cast<int64_t>(v.u);
    case CellKind::Floating: return static_cast<int64_t>(v.d);
    default: return atoll(ScsCellText(ds, col, row).c_str());
    }
}

bool ScsNoOdbcType(const ScsCursor* c, const std::string& typeName)
{
    return c->owner && g_agentAccess.typeWithoutOdbcType(c->sc->sc_hdbc, typeName.c_str());
}

bool ScsColumnNoNulls(const DATASET* rows, int32_t r)
{
    // NULLABLE: only SQL_NO_NULLS promises a value in every row.
    return rows->ds_ncols > 10 && rows->ds_cols[10].dc_ind[r] == IND_VALUE && ScsCellInt(rows, 10, r) == SQL_NO_NULLS;
}

// Key columns: which columns identify a row of the cursor's table, found
// through the catalog (its best row identifier, a unique index or the
// primary key) and cached per connection, and the list that names them.
#include <sqlext.h>

#include <string>
#include <vector>

#include "agent/agent_catalog.h"
#include "agent/errcodes.h"
#include "rowset/dataset.h"
#include "rowset/typesize.h"
#include "scrs/cursor/scs_catalog.h"
#include "scrs/cursor/scs_cursor.h"
#include "util/utlog.h"

namespace {

using KeyList = std::vector<SCCOL>;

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

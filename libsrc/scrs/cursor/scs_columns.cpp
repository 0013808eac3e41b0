// The columns of the cursor's table as the catalog describes them, and the
// columns whose values optimistic concurrency compares.
#include <sqlext.h>

#include <string>

#include "agent/agent_access.h"
#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "rowset/coldesc.h"
#include "rowset/sqltypes.h"
#include "scrs/cursor/scs_catalog.h"
#include "scrs/cursor/scs_columns.h"
#include "scrs/cursor/scs_posop.h"
#include "scrs/scs.h"

namespace {

bool longType(int16_t t)
{
    const SqlTypeRow* r = SqlTypeRowOf(t);
    return r && (r->flags & SQLT_LONG);
}

// Whether a catalog column is of a type that is long data whatever its
// length. The catalog describes text and bytes longer than the driver reads
// as one value as long data too; the type information, whose sizes are the
// types' largest, tells the database's own long types from those. A type it
// does not list counts as described.
bool longByType(const ScsCursor* c, const std::string& typeName, int16_t described)
{
    const int listed = c->owner ? g_agentAccess.typeIsLong(c->sc->sc_hdbc, typeName.c_str()) : -1;
    return listed >= 0 ? listed == 1 : longType(described);
}

const SCCOL* columnNamed(const std::vector<SCCOL>& cols, const std::string& name)
{
    for (const SCCOL& col : cols)
        if (col.name == name) return &col;
    return nullptr;
}

}  // namespace

int ScsTableColumns(ScsCursor* c, size_t table, std::vector<SCCOL>* out)
{
    if (int rc = ScsHelpers(c)) return rc;
    const ScsCatalogNames names = ScsTableNames(c, table);
    const std::string& owner = names.owner;
    const std::string& name = names.name;
    int rc = ScsCatalogRead(c->hstmtKeys, CAT_Columns, names.qualifier.empty() ? nullptr : names.qualifier.c_str(),
                            owner.empty() ? nullptr : owner.c_str(), name.c_str());
    DATASET rows{};
    if ((rc = ScsCatalogRows(c, c->hstmtKeys, rc, "scs_p_GetTblColDescs", &rows))) return rc;
    for (int32_t r = 0; r < rows.ds_nrows; ++r) {
        // The catalog takes the names for patterns: only the table itself counts.
        if (ScsCellText(&rows, 2, r) != name) continue;
        if (!owner.empty() && ScsCellText(&rows, 1, r) != owner) continue;
        SCCOL col;
        col.name = ScsQuoted(c, ScsCellText(&rows, 3, r));
        col.sqlType = static_cast<int16_t>(ScsCellInt(&rows, 4, r));
        col.precision = static_cast<int32_t>(ScsCellInt(&rows, 6, r));
        col.scale = static_cast<int16_t>(ScsCellInt(&rows, 8, r));
        col.notNull = ScsColumnNoNulls(&rows, r);
        const std::string typeName = ScsCellText(&rows, 5, r);
        // A type read as the number it holds, which the database compares
        // with numbers once cast, is compared so.
        const char* as = c->owner ? g_agentAccess.comparedAs(c->sc->sc_hdbc, typeName.c_str()) : nullptr;
        if (as) col.comparedAs = as;
        col.noOdbcType = !as && ScsNoOdbcType(c, typeName);
        col.longType = longByType(c, typeName, col.sqlType);
        out->push_back(std::move(col));
    }
    DS_Free(&rows);
    return 0;
}

int ScsCachedTableColumns(ScsCursor* c, size_t table, const std::vector<SCCOL>** out)
{
    auto it = c->tableCols.find(table);
    if (it == c->tableCols.end()) {
        std::vector<SCCOL> cols;
        if (int rc = ScsTableColumns(c, table, &cols)) return rc;
        it = c->tableCols.emplace(table, std::move(cols)).first;
    }
    *out = &it->second;
    return 0;
}

int ScsValueColumns(ScsCursor* c)
{
    c->valueCols.clear();
    if (c->main.tables.empty() || ScsUpdatableCheck(c)) return 0;
    const std::vector<SCCOL>* all = nullptr;
    if (int rc = ScsCachedTableColumns(c, 0, &all)) return rc;
    // Values of the database's long types are not compared (databases
    // refuse "=" on them): a change in one alone goes unseen. Text and
    // bytes described as long data for their length alone are compared.
    if (c->sc->sc_valuesSource == 2) {
        // The select list's columns: their types come from the result, as
        // first described.
        if (int rc = ScsResultCols(c)) return rc;
        for (uint16_t n = 1; n <= c->nResultCols; ++n) {
            const COLDESC& d = c->resultCols[n - 1];
            if (longType(d.cd_type16)) continue;
            SCCOL col;
            col.name = ScsResultColumnName(c, n);
            if (col.name.empty()) continue;   // computed: no column to compare
            const SCCOL* table = columnNamed(*all, col.name);
            if (table && table->longType) continue;
            col.noOdbcType = table && table->noOdbcType;
            if (table) col.comparedAs = table->comparedAs;
            col.sqlType = static_cast<int16_t>(d.cd_sqltype);
            col.precision = d.cd_precision;
            col.scale = d.cd_scale;
            c->valueCols.push_back(std::move(col));
        }
        return 0;
    }
    for (const SCCOL& col : *all)
        if (!col.longType) c->valueCols.push_back(col);
    return 0;
}

std::string ScsComparedText(const SCCOL& col)
{
    return col.comparedAs.empty() ? col.name : "CAST(" + col.name + " AS " + col.comparedAs + ")";
}

int ScsWritableColumns(ScsCursor* c, bool* any)
{
    c->writeCols.clear();
    *any = false;
    if (c->main.tables.size() != 1) return 0;
    const std::vector<SCCOL>* found = nullptr;
    if (int rc = ScsCachedTableColumns(c, 0, &found)) return rc;
    const std::vector<SCCOL>& table = *found;
    const int idCase = ScsIdentifierCase(c);
    std::vector<std::string> stored;   // the table's column names as the catalog stores them
    stored.reserve(table.size());
    for (const SCCOL& t : table) stored.push_back(ScsCatalogName(c, t.name, SQL_IC_MIXED));
    // Each result column in the select list's order; a "*" or t.* stands
    // for every column of the (one) table.
    std::vector<std::string> cols;
    for (const SCITEM& item : c->main.items) {
        if (item.star) {
            for (const SCCOL& t : table) cols.push_back(t.name);
            continue;
        }
        std::string written;
        if (!item.column.empty()) {
            // A reference that names no column of the table (a function of
            // the database written as a name) is computed as well.
            const std::string name = ScsCatalogName(c, item.column, idCase);
            for (size_t i = 0; i < table.size(); ++i)
                if (written.empty() && stored[i] == name) written = table[i].name;
        }
        cols.push_back(written);
    }
    // A column written twice is written once, by its first result column.
    for (size_t i = 0; i < cols.size(); ++i)
        for (size_t j = 0; j < i && !cols[i].empty(); ++j)
            if (cols[j] == cols[i]) cols[i].clear();
    // Result columns the select list does not account for: none is known.
    if (ScsResultCols(c) == 0 && c->nResultCols != cols.size()) return 0;
    for (const std::string& name : cols) *any = *any || !name.empty();
    c->writeCols = std::move(cols);
    return 0;
}

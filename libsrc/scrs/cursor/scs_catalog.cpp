// The cursor library's catalog readings: the calls, their results read
// whole, and the names the catalog and the statements give objects.
#include "scrs/cursor/scs_catalog.h"

#include <sqlext.h>

#include <cctype>

#include "agent/agent_access.h"
#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "rowset/dataset.h"
#include "scrs/cursor/scs_cursor.h"
#include "util/utlog.h"

int ScsCatalogRead(int32_t stmt, CatalogRow row, const char* catalog, const char* schema, const char* table,
                   const char* column)
{
    const CatalogFacts& f = kCatalogRows[row];
    const auto fn = reinterpret_cast<int (*)(int32_t, const CatalogArgs*)>(AgentOpsSlot(ScsLower(), f.slot));
    if (!fn) return ER_NOT_SUPPORTED;
    CatalogArgs a{};
    a.ca_str[0] = const_cast<char*>(catalog);
    a.ca_str[1] = const_cast<char*>(schema);
    a.ca_str[2] = const_cast<char*>(table);
    if (f.cursor == CatalogCursor::Names) a.ca_str[3] = const_cast<char*>("");   // every table type
    if (f.cursor == CatalogCursor::Columns) a.ca_str[3] = const_cast<char*>(column ? column : "%");
    for (int k = 0; k < f.cursorCount; k++) a.ca_num[k] = f.cursorNums[k];
    return fn(stmt, &a);
}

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

bool ScsNoOdbcType(const ScsCursor* c, const std::string& typeName)
{
    return c->owner && g_agentAccess.typeWithoutOdbcType(c->sc->sc_hdbc, typeName.c_str());
}

bool ScsColumnNoNulls(const DATASET* rows, int32_t r)
{
    // NULLABLE: only SQL_NO_NULLS promises a value in every row.
    return rows->ds_ncols > 10 && rows->ds_cols[10].dc_ind[r] == IND_VALUE && ScsCellInt(rows, 10, r) == SQL_NO_NULLS;
}

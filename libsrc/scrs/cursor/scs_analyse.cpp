// Query analysis at prepare: whether the cursor asked for can be served for
// the statement, lowering it to a static read-only cursor when it cannot,
// and what the keyset and dynamic cursors need of a SELECT.
#include <sqlext.h>

#include <cctype>

#include "agent/agent_ops.h"
#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "rowset/coldesc.h"
#include "scrs/cursor/scs_columns.h"
#include "scrs/cursor/scs_cursor.h"
#include "scrs/cursor/scs_posop.h"
#include "scrs/cursor/scs_rvc.h"
#include "scrs/parser/ptree.h"
#include "scrs/parser/sqlsame.h"
#include "scrs/scs.h"
#include "util/utlog.h"
#include "util/utstr.h"

namespace {

std::string nameAsRead(const ScsCursor* c, const std::string& part);
bool nameParts(const ScsCursor* c, const std::string& text, std::vector<std::string>* parts);
bool sameIdentifier(const ScsCursor* c, const std::string& a, const std::string& b);

// The ORDER BY items that name a column of one of the cursor's tables: the
// catalog's description of it, and whether it says the column holds no
// NULL. A catalog that cannot tell leaves them nullable.
void notNullColumns(ScsCursor* c)
{
    const size_t n = c->main.tables.size();
    std::vector<const std::vector<SCCOL>*> tables(n, nullptr);
    std::vector<std::vector<std::string>> stored(n);   // their names as the catalog stores them
    std::vector<bool> read(n, false);
    std::vector<std::string> parts;
    for (SCORDERPOS& p : c->ordering) {
        if (p.key || !nameParts(c, p.expr, &parts) || parts.size() > 4) continue;
        const std::string column = nameAsRead(c, parts.back());
        int found = 0;
        for (size_t t = 0; t < n; ++t) {
            if (parts.size() > 1 && !ScsNamesTable(c, parts, t)) continue;
            if (!read[t]) {
                read[t] = true;
                if (ScsCachedTableColumns(c, t, &tables[t]) != 0) {
                    ScsDropHelperErrors(c);
                    continue;
                }
                for (const SCCOL& col : *tables[t]) stored[t].push_back(ScsCatalogName(c, col.name, SQL_IC_MIXED));
            }
            for (size_t i = 0; i < stored[t].size(); ++i) {
                if (!sameIdentifier(c, stored[t][i], column)) continue;
                ++found;
                p.catalog = (*tables[t])[i];
            }
        }
        // A name more than one table has is the database's to refuse.
        p.cataloged = found == 1;
        p.notNull = p.cataloged && p.catalog.notNull;
    }
}

// Keyset-driven, mixed and dynamic cursors read their rows by key.
bool keysetLike(const SCCTX* sc)
{
    const ScKind kind = SCS_Kind(sc);
    return kind == ScKind::Keyset || ScKindWindowed(kind);
}

// The parts of a dotted name (t.col, "T"."Col", [t].[c]) as written,
// quotes kept; false for anything else (an expression, a function).
bool nameParts(const ScsCursor* c, const std::string& text, std::vector<std::string>* parts)
{
    parts->clear();
    size_t i = 0;
    while (i < text.size()) {
        const char ch = text[i];
        const char close = ch == '"' ? '"' : ch == '[' ? ']' : ch == '`' ? '`' : (c->quoteChar && ch == c->quoteChar) ? ch : 0;
        size_t end = i;
        if (close) {
            for (end = i + 1; end < text.size(); ++end) {
                if (text[end] != close) continue;
                if (end + 1 < text.size() && text[end + 1] == close && close != ']') {
                    ++end;   // a doubled quote inside the name
                    continue;
                }
                break;
            }
            if (end >= text.size()) return false;
            ++end;
        } else {
            while (end < text.size() && (isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_' ||
                                         text[end] == '$' || text[end] == '#' || text[end] == '@' ||
                                         static_cast<unsigned char>(text[end]) >= 0x80))
                ++end;
            if (end == i) return false;
        }
        parts->push_back(text.substr(i, end - i));
        i = end;
        if (i == text.size()) break;
        if (text[i] != '.' || i + 1 == text.size()) return false;
        ++i;
    }
    return !parts->empty();
}

// A name as the database reads it: a quoted one as it stands (its doubled
// quotes single), an unquoted one folded to the database's case.
std::string nameAsRead(const ScsCursor* c, const std::string& part)
{
    const char open = part.empty() ? 0 : part.front();
    if (open == '"' || open == '[' || open == '`' || (c->quoteChar && open == c->quoteChar)) {
        const char close = open == '[' ? ']' : open;
        std::string out;
        for (size_t i = 1; i + 1 < part.size(); ++i) {
            out += part[i];
            if (part[i] == close && close != ']' && i + 2 < part.size() && part[i + 1] == close) ++i;
        }
        return out;
    }
    return ScsCatalogName(c, part, ScsIdentifierCase(c));
}

bool sameIdentifier(const ScsCursor* c, const std::string& a, const std::string& b)
{
    return ScsSameIdentifier(a, b, ScsIdentifierCase(c));
}

// Dynamic and mixed cursors are ordered by the ORDER BY items, then by the
// key columns the items do not name. A position that is a key column or a
// column the catalog says holds no NULL never compares with NULL.
void orderingSetup(ScsCursor* c)
{
    c->ordering.clear();
    std::vector<bool> named(c->keys.size(), false);
    int extra = 0;
    bool nullable = false;
    for (const SCORDER& o : c->main.orderBy) {
        SCORDERPOS p;
        p.expr = o.expr;
        p.desc = o.desc;
        for (size_t k = 0; k < c->keys.size(); ++k) {
            if (!named[k] && ScsNamesColumn(c, o.expr, c->keys[k])) {
                named[k] = true;
                p.key = true;
                p.column = static_cast<int>(k);
                break;
            }
        }
        if (!p.key) {
            p.column = static_cast<int>(c->keys.size()) + extra++;
            nullable = true;
        }
        c->ordering.push_back(p);
    }
    if (nullable) notNullColumns(c);
    for (size_t k = 0; k < c->keys.size(); ++k) {
        if (named[k]) continue;
        SCORDERPOS p;
        p.expr = c->keys[k].ref;
        p.key = true;
        p.column = static_cast<int>(k);
        c->ordering.push_back(p);
    }
}

}  // namespace

bool ScsNamesTable(ScsCursor* c, const std::vector<std::string>& parts, size_t table)
{
    // parts: [[qualifier.]owner.]table.column; the table part is the alias
    // where the FROM list gave one.
    if (parts.size() < 2) return true;
    if (table >= c->main.tables.size()) return false;
    const SCTABLE& t = c->main.tables[table];
    const std::string& named = parts[parts.size() - 2];
    if (!t.alias.empty()) return parts.size() == 2 && sameIdentifier(c, nameAsRead(c, named), nameAsRead(c, t.alias));
    if (!sameIdentifier(c, nameAsRead(c, named), nameAsRead(c, t.name))) return false;
    if (parts.size() >= 3 && !t.owner.empty() &&
        !sameIdentifier(c, nameAsRead(c, parts[parts.size() - 3]), nameAsRead(c, t.owner)))
        return false;
    return true;
}

int ScsIdentifierCase(const ScsCursor* c)
{
    if (c->idCase < 0) {
        int idCase = SQL_IC_MIXED;
        int16_t len = 0;
        if (!c->sc || SCS_GetInfo(ScsLowerBinding(), c->sc->sc_hdbc, SQL_IDENTIFIER_CASE, &idCase, 4, &len) != 0)
            idCase = SQL_IC_MIXED;
        c->idCase = static_cast<int16_t>(idCase);
    }
    return c->idCase;
}

bool ScsNamesColumn(ScsCursor* c, const std::string& expr, const SCCOL& k)
{
    std::vector<std::string> parts, keyParts;
    if (!nameParts(c, expr, &parts) || parts.size() > 4 || !nameParts(c, k.name, &keyParts) || keyParts.size() != 1)
        return false;
    if (!sameIdentifier(c, nameAsRead(c, parts.back()), nameAsRead(c, keyParts[0]))) return false;
    return ScsNamesTable(c, parts, static_cast<size_t>(k.table));
}

bool s_stricmp_eq(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool ScsSameIdentifier(const std::string& a, const std::string& b, int identifierCase)
{
    // SQL_IC_MIXED: names are stored as written and compared in any case.
    return identifierCase == SQL_IC_MIXED ? s_stricmp_eq(a, b) : a == b;
}

int scs_p_ChangeCursorType(ScsCursor* c)
{
    SCCTX* sc = c->sc;
    sc->sc_savedCursorType = sc->sc_cursorType;
    sc->sc_savedConcurrency = sc->sc_concurrency;
    const ScKind kind = SCS_Kind(sc);
    if (kind != ScKind::ForwardOnly && kind != ScKind::Static) {
        const int32_t v = SQL_CURSOR_STATIC;
        if (ScsLower()->DRV_SetProperty(sc->sc_hstmt, PROP_CURSOR_TYPE, &v) != 0) {
            log_debug("scs_p_ChangeCursorType: Couldn't switch to static cursor");
            return ER_NOT_CAPABLE;
        }
        log_debug("scs_p_ChangeCursorType: Switched to static cursor");
        sc->sc_cursorType = SQL_CURSOR_STATIC;
    }
    sc->sc_concurrency = SQL_CONCUR_READ_ONLY;
    return 0;
}

// What the analysis of the previous statement left for changing its rows.
static void forgetChanges(ScsCursor* c)
{
    c->valueCols.clear();
    c->writeCols.clear();
    c->tableCols.clear();
    ColDescFree(c->resultCols, c->nResultCols);
    c->resultCols = nullptr;
    c->nResultCols = 0;
    DS_Free(&c->optValues);
    // The key columns' descriptions are those of the statement's own keys.
    ColDescFree(c->keyDescs, c->nKeyDescs);
    c->keyDescs = nullptr;
    c->nKeyDescs = 0;
    c->windowStatus.clear();
    c->bookmarkRows.clear();
    DS_Free(&c->bookmarkKeys);
    c->rowsAffected = -1;
}

// A cursor that cannot change its rows exactly changes none.
static void readOnly(ScsCursor* c)
{
    SCCTX* sc = c->sc;
    sc->sc_savedCursorType = sc->sc_cursorType;
    sc->sc_savedConcurrency = sc->sc_concurrency;
    sc->sc_concurrency = SQL_CONCUR_READ_ONLY;
}

// A name of the select list that a statement keeping that list would take
// for the column (any case, with or without delimiters: the database may
// fold either).
static bool aliasClash(const ScsCursor* c, std::string name)
{
    auto bare = [](std::string n) {
        if (n.size() >= 2 && (n.front() == '"' || n.front() == '[' || n.front() == '`')) n = n.substr(1, n.size() - 2);
        return n;
    };
    name = bare(name);
    for (const SCITEM& item : c->main.items)
        if (!item.alias.empty() && s_stricmp_eq(bare(item.alias), name)) return true;
    return false;
}

// The cursor's own statements replace the select list or write columns
// beside it: an ORDER BY item given as a number or a select-list name must
// name its column instead, and where a name of the select list could be
// taken for a column of the ORDER BY, the columns are written with their
// table (the key columns the cursor adds always are). ER_NOT_CAPABLE when
// that cannot be done exactly.
static int orderByColumns(ScsCursor* c)
{
    c->base = c->sql;
    // An ORDER BY name that is an alias of the select list and a column of
    // a table as well: databases differ on which of the two it names.
    std::vector<std::string> aliases;
    bool names = false;   // an ordinal or an alias to name by its column
    for (const SCORDER& o : c->main.orderBy) {
        names = names || o.ordinal;
        if (o.ordinal || o.expr.find('.') != std::string::npos) continue;
        for (const SCITEM& item : c->main.items)
            if (!item.alias.empty() && SCR_SameName(item.alias, o.expr)) aliases.push_back(o.expr);
    }
    names = names || !aliases.empty();
    if (!aliases.empty()) {
        const int idCase = ScsIdentifierCase(c);
        for (std::string& a : aliases) a = ScsCatalogName(c, a, idCase);
        for (size_t t = 0; t < c->main.tables.size(); ++t) {
            const std::vector<SCCOL>* cols = nullptr;
            if (int rc = ScsCachedTableColumns(c, t, &cols)) return rc;
            for (const SCCOL& col : *cols) {
                const std::string name = ScsCatalogName(c, col.name, SQL_IC_MIXED);
                for (const std::string& a : aliases)
                    if (name == a) return ER_NOT_CAPABLE;
            }
        }
    }
    if (names) {
        std::string named;
        if (SCR_Rewrite(c->sql.c_str(), SCR_EDIT_ORDER_NAMES, "", &named) != 0) return ER_NOT_CAPABLE;
        SCRSQL resolved;
        if (SCR_AnalyseSQL(&resolved, named.c_str()) != 0) return ER_NOT_CAPABLE;
        c->base = named;
        c->main = std::move(resolved);
    }
    // The key columns are written with their table already. A column an
    // ordinal or an alias stood for is the cursor's own text: where it can,
    // it names the table too (the select list may give another column the
    // column's name: PostgreSQL names a cast after what it casts).
    bool clash = names && c->main.tables.size() == 1;
    for (const SCORDER& o : c->main.orderBy) {
        const size_t dot = o.expr.rfind('.');
        clash = clash || aliasClash(c, dot == std::string::npos ? o.expr : o.expr.substr(dot + 1));
    }
    if (!clash || c->main.orderBy.empty()) return 0;
    if (c->main.tables.size() != 1) return ER_NOT_CAPABLE;
    const SCTABLE& t = c->main.tables[0];
    const std::string table = t.alias.empty() ? ScsTableText(c) : t.alias;
    // Named and qualified in one edit of the application's statement: a name
    // once resolved must not be taken for an alias again.
    std::string qualified;
    SCRSQL resolved;
    if (SCR_Rewrite(c->sql.c_str(), SCR_EDIT_ORDER_NAMES, table, &qualified) != 0 ||
        SCR_AnalyseSQL(&resolved, qualified.c_str()) != 0)
        return ER_NOT_CAPABLE;
    c->base = qualified;
    c->main = std::move(resolved);
    return 0;
}

// The most columns the database sorts by (0: no limit), asked once.
static void orderByLimit(ScsCursor* c)
{
    if (c->maxOrderByCols >= 0) return;
    int32_t n = 0;
    int16_t len = 0;
    if (SCS_GetInfo(ScsLowerBinding(), c->sc->sc_hdbc, SQL_MAX_COLUMNS_IN_ORDER_BY, &n, 4, &len) != 0 || n < 0) n = 0;
    c->maxOrderByCols = static_cast<int16_t>(n > 32767 ? 32767 : n);
}

// A cursor that may change rows writes the plain columns of its table; with
// none in its select list it is read-only.
static int writableColumns(ScsCursor* c)
{
    if (c->sc->sc_concurrency == SQL_CONCUR_READ_ONLY || ScsUpdatableCheck(c)) return 0;
    bool any = false;
    if (int rc = ScsWritableColumns(c, &any)) return rc;
    if (!any) readOnly(c);
    return 0;
}

// A static cursor that may change its rows needs their keys; without keys
// it is read-only.
static int keyedStatic(ScsCursor* c)
{
    SCCTX* sc = c->sc;
    const uint16_t f = c->main.sq_flags;
    if (sc->sc_concurrency == SQL_CONCUR_READ_ONLY || ScsUpdatableCheck(c) || c->main.tables.empty() ||
        (f & (SQF_DERIVED | SQF_DISTINCT)))
        return 0;
    int rc = KS_GetKeyColDescs(c);
    if (rc == ER_NO_KEY_COLUMNS) {
        readOnly(c);
        return 0;
    }
    if (rc) return rc;
    if ((rc = orderByColumns(c)) == ER_NOT_CAPABLE) {
        readOnly(c);
        return 0;
    }
    bool exact = true;
    if (rc || (rc = ScsExactValues(c, false, &exact))) return rc;
    if (!exact) {
        c->keys.clear();
        readOnly(c);
        return 0;
    }
    if ((rc = writableColumns(c))) return rc;
    if (sc->sc_concurrency == SQL_CONCUR_READ_ONLY) return 0;
    orderByLimit(c);
    c->flags |= SCL_KEYED_STATIC;
    return sc->sc_concurrency == SQL_CONCUR_VALUES ? ScsValueColumns(c) : 0;
}

int scs_p_Analyse(ScsCursor* c, const char* text)
{
    SCCTX* sc = c->sc;
    c->main = SCRSQL{};
    c->tableNames.clear();
    c->keys.clear();
    c->ordering.clear();
    c->byKeyText.clear();
    c->byKeyWidth = 0;
    ScsDropWindowQueries(c);
    forgetChanges(c);
    c->flags &= ~(SCL_ANALYSED | SCL_BY_KEY | SCL_RESULT_CACHED | SCL_SNAPSHOT_DONE | SCL_KEYED_STATIC);
    c->sql = text ? s_skipblanks(text) : "";
    c->base = c->sql;
    if (SCS_Kind(sc) == ScKind::ForwardOnly) return 0;
    c->flags |= SCL_ANALYSED;
    if (int rc = ScsLockCheck(c)) return rc;
    const bool select = s_keyword("SELECT", c->sql.c_str()) != nullptr;
    if (int rc = SCR_AnalyseSQL(&c->main, c->sql.c_str())) {
        // Valid SQL of the database the cursor library's grammar does not
        // cover ends here too: not a failure of the statement.
        log_debug("statement runs as written, on a read-only static cursor: the cursor library does not read it "
                  "(%s): %s",
                  c->main.sq_errMsg.c_str(), c->sql.c_str());
        log_debug("the cursor library stops reading at the end of: %s", c->main.sq_errPos.c_str());
        c->main.sq_kind = 0;
        // A SELECT the parser cannot read is still served, by a static
        // read-only cursor: nothing of it can be rewritten.
        (void)rc;
        (void)select;
        return scs_p_ChangeCursorType(c);
    }
    // Every text the cursor runs is this statement as the parser writes it
    // back: one the server would read otherwise is served as one the parser
    // cannot read, by the application's own text.
    if (c->main.sq_kind == PTK_SELECT_STMT && !sql_same_tokens(c->sql.c_str(), c->main.sq_text.c_str())) {
        log_debug("statement not read back as written: %s", c->sql.c_str());
        c->main = SCRSQL{};
        c->main.sq_kind = 0;
        return scs_p_ChangeCursorType(c);
    }
    switch (c->main.sq_kind) {
    case PTK_SELECT_STMT: break;
    case PTK_OTHER_STMT:
    case PTK_ESCAPE_STMT: return scs_p_ChangeCursorType(c);
    default: return 0;
    }
    const uint16_t f = c->main.sq_flags;
    if (!keysetLike(sc)) return SCS_Kind(sc) == ScKind::Static ? keyedStatic(c) : 0;
    // What a key cannot stand for: a row without a table, of an outer join
    // (its other side may be none), of GROUP BY or UNION, of a derived table
    // (its rows belong to no table of the catalog), DISTINCT rows and
    // aggregates. The statement gets a static cursor.
    if (c->main.tables.empty() ||
        (f & (SQF_OUTERJOIN | SQF_GROUPBY | SQF_UNION | SQF_DERIVED | SQF_DISTINCT | SQF_SETFUNC)))
        return scs_p_ChangeCursorType(c);
    const int rc = KS_GetKeyColDescs(c);
    if (rc == ER_NO_KEY_COLUMNS) return scs_p_ChangeCursorType(c);
    if (rc) {
        log_debug("KS_GetKeyColDescs failed");
        return rc;
    }
    int rc2 = 0;
    if ((rc2 = orderByColumns(c)) == ER_NOT_CAPABLE) return scs_p_ChangeCursorType(c);
    if (rc2) return rc2;
    orderByLimit(c);
    if (ScsDynamicLike(sc)) {
        orderingSetup(c);
        // Its key windows follow the whole ordering: where the database
        // cannot sort by every column of it, they would miss or repeat rows.
        if (c->maxOrderByCols > 0 && c->ordering.size() > static_cast<size_t>(c->maxOrderByCols)) {
            c->ordering.clear();
            return scs_p_ChangeCursorType(c);
        }
    }
    // Keys and boundaries the cursor cannot hold as the database holds them
    // would find other rows, or none: no key, as for a table without one.
    bool exact = true;
    if ((rc2 = ScsExactValues(c, ScsDynamicLike(sc), &exact))) return rc2;
    if (!exact) {
        c->keys.clear();
        c->ordering.clear();
        return scs_p_ChangeCursorType(c);
    }
    if ((rc2 = writableColumns(c))) return rc2;
    c->flags |= SCL_BY_KEY;
    if (sc->sc_concurrency == SQL_CONCUR_VALUES) {
        if ((rc2 = ScsValueColumns(c))) return rc2;
    }
    // A dynamic cursor of a data source that asks for it keeps row versions.
    if (SCS_Kind(sc) == ScKind::Dynamic && c->useRvc) return RVC_Open(c);
    RVC_Close(c);
    return 0;
}

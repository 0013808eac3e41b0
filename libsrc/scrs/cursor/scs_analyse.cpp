// Query analysis at prepare: whether the cursor asked for can be served for
// the statement, lowering it to a static read-only cursor when it cannot,
// and what the keyset and dynamic cursors need of a SELECT.
#include <sqlext.h>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent_prop.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "odbc/errcodes.h"
#include "rowset/coldesc.h"
#include "scrs/cursor/scs_columns.h"
#include "scrs/cursor/scs_cursor.h"
#include "scrs/cursor/scs_posop.h"
#include "scrs/cursor/scs_rvc.h"
#include "scrs/parser/ptree.h"
#include "scrs/parser/sqlsame.h"
#include "util/utlog.h"
#include "util/utstr.h"

namespace {

bool keysetLike(const SCCTX* sc)
{
    return sc->sc_cursorType == SQL_CURSOR_KEYSET_DRIVEN || sc->sc_cursorType == SQL_CURSOR_DYNAMIC;
}

// Dynamic and mixed cursors are ordered by the ORDER BY items, then by the
// key columns the items do not name.
void orderingSetup(ScsCursor* c)
{
    c->ordering.clear();
    std::vector<bool> named(c->keys.size(), false);
    int extra = 0;
    for (const SCORDER& o : c->main.orderBy) {
        SCORDERPOS p;
        p.expr = o.expr;
        p.desc = o.desc;
        for (size_t k = 0; k < c->keys.size(); ++k) {
            if (!named[k] && (s_stricmp_eq(o.expr, c->keys[k].ref) || s_stricmp_eq(o.expr, c->keys[k].name))) {
                named[k] = true;
                p.key = true;
                p.column = static_cast<int>(k);
            }
        }
        if (!p.key) p.column = static_cast<int>(c->keys.size()) + extra++;
        c->ordering.push_back(p);
    }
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

bool s_stricmp_eq(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

int scs_p_ChangeCursorType(ScsCursor* c)
{
    SCCTX* sc = c->sc;
    sc->sc_savedCursorType = sc->sc_cursorType;
    sc->sc_savedConcurrency = sc->sc_concurrency;
    if (sc->sc_cursorType != SQL_CURSOR_FORWARD_ONLY && sc->sc_cursorType != SQL_CURSOR_STATIC) {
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
    ColDescFree(c->resultCols, c->nResultCols);
    c->resultCols = nullptr;
    c->nResultCols = 0;
    DS_Free(&c->optValues);
    c->windowStatus.clear();
    c->bookmarkRows.clear();
    DS_Free(&c->bookmarkKeys);
    c->rowsAffected = -1;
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
    const int rc = KS_GetKeyColDescs(c);
    if (rc == ER_NO_KEY_COLUMNS) {
        sc->sc_savedCursorType = sc->sc_cursorType;
        sc->sc_savedConcurrency = sc->sc_concurrency;
        sc->sc_concurrency = SQL_CONCUR_READ_ONLY;
        return 0;
    }
    if (rc) return rc;
    c->flags |= SCL_KEYED_STATIC;
    return sc->sc_concurrency == SQL_CONCUR_VALUES ? ScsValueColumns(c) : 0;
}

int scs_p_Analyse(ScsCursor* c, const char* text)
{
    SCCTX* sc = c->sc;
    c->main = SCRSQL{};
    c->keys.clear();
    c->ordering.clear();
    forgetChanges(c);
    c->flags &= ~(SCL_ANALYSED | SCL_BY_KEY | SCL_RESULT_CACHED | SCL_SNAPSHOT_DONE | SCL_KEYED_STATIC);
    c->sql = text ? s_skipblanks(text) : "";
    if (sc->sc_cursorType != SQL_CURSOR_KEYSET_DRIVEN && sc->sc_cursorType != SQL_CURSOR_DYNAMIC &&
        sc->sc_cursorType != SQL_CURSOR_STATIC)
        return 0;
    c->flags |= SCL_ANALYSED;
    if (int rc = ScsLockCheck(c)) return rc;
    const bool select = s_keyword("SELECT", c->sql.c_str()) != nullptr;
    if (int rc = SCR_AnalyseSQL(&c->main, c->sql.c_str())) {
        log_debug("SCR_AnalyseSQL failed: %s", c->sql.c_str());
        log_debug("%s", c->main.sq_errMsg.c_str());
        log_debug("%s", c->main.sq_errPos.c_str());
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
    if ((f & SQF_OUTERJOIN) && keysetLike(sc)) return ER_OUTER_JOIN_CURSOR;
    if (sc->sc_cursorType == SQL_CURSOR_KEYSET_DRIVEN) {
        if (f & SQF_GROUPBY) return ER_GROUP_BY;
        if (f & SQF_UNION) return ER_UNION;
    }
    if (c->main.tables.empty() && !(f & SQF_DERIVED) && keysetLike(sc)) return ER_PREPARE_CURSOR;
    if (f & SQF_ORDINAL) {
        std::string named;
        if (SCR_Rewrite(c->sql.c_str(), SCR_EDIT_ORDINALS, "", &named) == 0) {
            c->sql = named;
            SCR_AnalyseSQL(&c->main, c->sql.c_str());
        } else if (keysetLike(sc)) {
            return scs_p_ChangeCursorType(c);
        }
    }
    if (!keysetLike(sc)) return sc->sc_cursorType == SQL_CURSOR_STATIC ? keyedStatic(c) : 0;
    if (f & (SQF_GROUPBY | SQF_UNION)) return sc->sc_cursorType == SQL_CURSOR_DYNAMIC ? scs_p_ChangeCursorType(c) : 0;
    // What a key cannot stand for: a derived table (its rows belong to no
    // table of the catalog), DISTINCT rows and aggregates.
    if (f & (SQF_DERIVED | SQF_DISTINCT | SQF_SETFUNC)) return scs_p_ChangeCursorType(c);
    const int rc = KS_GetKeyColDescs(c);
    if (rc == ER_NO_KEY_COLUMNS) return scs_p_ChangeCursorType(c);
    if (rc) {
        log_debug("KS_GetKeyColDescs failed");
        return rc;
    }
    c->flags |= SCL_BY_KEY;
    if (ScsDynamicLike(sc)) orderingSetup(c);
    if (sc->sc_concurrency == SQL_CONCUR_VALUES) {
        if (int rc2 = ScsValueColumns(c)) return rc2;
    }
    // A dynamic cursor of a data source that asks for it keeps row versions.
    if (sc->sc_cursorType == SQL_CURSOR_DYNAMIC && c->useRvc) return RVC_Open(c);
    RVC_Close(c);
    return 0;
}

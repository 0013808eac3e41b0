// UPDATE ... WHERE CURRENT OF and DELETE ... WHERE CURRENT OF: the cursor
// named is another statement of the connection; the statement runs as a
// searched one whose WHERE names that cursor's current row by its key.
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent_srv.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "odbc/errcodes.h"
#include "scrs/cursor/scs_current.h"
#include "scrs/cursor/scs_posop.h"
#include "scrs/parser/ptree.h"
#include "scrs/parser/sqlsame.h"
#include "util/utstr.h"

namespace {

bool sameName(const JdbcStmt* s, int32_t id, const std::string& name)
{
    if (s->js_cursorName) return strcasecmp(s->js_cursorName, name.c_str()) == 0;
    char made[24];
    snprintf(made, sizeof made, "SQL_CUR%08X", static_cast<uint32_t>(id));
    return strcasecmp(made, name.c_str()) == 0;
}

// The statement of the connection whose cursor has the name, or 0.
int32_t findCursor(const ScsCursor* c, const std::string& name)
{
    HandleTable* t = &g_agentStmtTable;
    int32_t found = 0;
    HndlTableLock(t);
    for (uint32_t slot = 0; slot < t->capacity && !found; ++slot) {
        const HandleId id = HndlIdAt(t, slot);
        if (!id) continue;
        const auto* s = static_cast<const JdbcStmt*>(t->entries[slot].object);
        if (s && s != c->owner && s->js_conn == c->owner->js_conn && sameName(s, static_cast<int32_t>(id), name))
            found = static_cast<int32_t>(id);
    }
    HndlTableUnlock(t);
    return found;
}

// A cursor name as the statement wrote it: quotes removed.
std::string unquoted(const std::string& n)
{
    if (n.size() >= 2 && (n.front() == '"' || n.front() == '[')) return n.substr(1, n.size() - 2);
    return n;
}

}  // namespace

bool ScsPositionedPrepare(ScsCursor* c, int32_t stmt, const char* text, int* rc)
{
    c->flags &= ~SCL_POSITIONED;
    if (!text || !s_stristr(text, "CURRENT")) return false;
    SCRSQL sq;
    if (SCR_AnalyseSQL(&sq, text) != 0) return false;
    if (sq.sq_kind != PTK_POS_UPDATE && sq.sq_kind != PTK_POS_DELETE) return false;
    // Its parts run as the parser writes them back.
    if (!sql_same_tokens(text, sq.sq_text.c_str())) return false;
    c->posText = sq.sq_kind == PTK_POS_UPDATE ? "UPDATE " + sq.posTable + " SET " + sq.posSet
                                               : "DELETE FROM " + sq.posTable;
    c->posCursor = unquoted(sq.cursorName);
    // The database knows no such cursor: what is prepared below is the
    // statement with a WHERE that names no row, so that its markers are
    // counted; execute names the row.
    *rc = ScsLower()->DRV_Prepare(stmt, (c->posText + " WHERE 1 = 0").c_str());
    if (*rc == 0) {
        c->flags |= SCL_POSITIONED | SCL_EXECUTED;
        c->posMarkers = c->owner->js_markerCount;
    }
    return true;
}

int ScsPositionedExecute(ScsCursor* c)
{
    const int32_t id = findCursor(c, c->posCursor);
    ScsCursor* cur = id ? ScsLookup(id) : nullptr;
    if (!cur) return ScsPost(c, ER_BAD_CURSOR_NAME);
    const int32_t pos = cur->sc->sc_rowPos;
    if (!(cur->flags & SCL_EXECUTED) || pos < 1) return ScsPost(c, ER_CURSOR_STATE);
    if (!ScsKeyed(cur) || cur->sc->sc_concurrency == SQL_CONCUR_READ_ONLY || ScsUpdatableCheck(cur))
        return ScsPost(c, ER_NOT_CAPABLE);
    int32_t first = 0, n = 0;
    if (int rc = ScsRowsetKeys(cur, &first, &n)) return rc;
    const ScsKeyRef key = ScsSlotKey(cur, first, pos - 1);
    if (!key.keys) return ScsPost(c, ER_CURSOR_STATE);
    const DATASET* user = c->userParams;
    if (user && user->ds_nrows > 1) return ScsPost(c, ER_PARAM_ARRAY_POSITIONED);
    // The statement's own markers come first, the row's key after them.
    std::vector<ScsParam> params;
    for (int i = 0; user && user->ds_nrows > 0 && i < user->ds_ncols && i < c->posMarkers; ++i) {
        ParamSummary d{SQL_VARCHAR, SQL_C_CHAR, 255, 0, SQL_PARAM_INPUT};
        if (static_cast<size_t>(i) < c->userParamDescs.size()) d = c->userParamDescs[static_cast<size_t>(i)];
        params.push_back(ScsParam{user, i, 0, d});
    }
    const bool optimistic = cur->sc->sc_concurrency == SQL_CONCUR_VALUES;
    const std::string text = c->posText + " WHERE " + ScsRowPredicate(cur, key, pos - 1, optimistic, &params);
    int32_t count = 0;
    if (int rc = ScsRunGenerated(c->sc->sc_hstmt, text, nullptr, params, &count)) return rc;
    if (count != 0) {
        if (int16_t* kept = ScsSlotStatus(cur, first, pos - 1))
            *kept = c->posText.compare(0, 6, "UPDATE") == 0 ? SQL_ROW_UPDATED : SQL_ROW_DELETED;
    }
    // Prepared again on the next execute: the current row may move.
    c->flags |= SCL_POSITIONED;
    return 0;
}

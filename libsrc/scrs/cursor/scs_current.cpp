// UPDATE ... WHERE CURRENT OF and DELETE ... WHERE CURRENT OF: the cursor
// named is another statement of the connection; the statement runs as a
// searched one whose WHERE names that cursor's current row by its key.
#include <sqlext.h>

#include <cstdlib>

#include "agent/agent_access.h"
#include "agent/agent_err.h"
#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "scrs/cursor/scs_current.h"
#include "scrs/cursor/scs_posop.h"
#include "scrs/parser/ptree.h"
#include "scrs/parser/sqlsame.h"
#include "util/utstr.h"

namespace {

// A cursor name as the statement wrote it: quotes removed.
std::string unquoted(const std::string& n)
{
    if (n.size() >= 2 && (n.front() == '"' || n.front() == '[')) return n.substr(1, n.size() - 2);
    return n;
}

// A table name as written, split at the dots outside quotes: qualifier,
// owner and name (the parts not written stay empty).
SCTABLE splitTable(const std::string& text)
{
    std::vector<std::string> parts(1);
    char quote = 0;
    for (char ch : text) {
        if (quote) {
            if (ch == quote || (quote == '[' && ch == ']')) quote = 0;
        } else if (ch == '"' || ch == '[' || ch == '`') {
            quote = ch;
        } else if (ch == '.') {
            parts.emplace_back();
            continue;
        } else if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
            continue;
        }
        parts.back() += ch;
    }
    SCTABLE t;
    t.name = parts.back();
    if (parts.size() >= 2) t.owner = parts[parts.size() - 2];
    if (parts.size() >= 3) t.qualifier = parts[parts.size() - 3];
    return t;
}

// Whether the positioned statement writes the table its cursor reads, named
// the same way: a row found by the cursor's key in another table is not the
// row the application saw.
bool sameTable(const ScsCursor* cur, const std::string& written)
{
    if (cur->main.tables.empty()) return false;
    const ScsCatalogNames a = ScsCatalogNamesOf(cur, cur->main.tables[0]);
    const ScsCatalogNames b = ScsCatalogNamesOf(cur, splitTable(written));
    return a.name == b.name && a.owner == b.owner && a.qualifier == b.qualifier;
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
    c->posTable = sq.posTable;
    c->posText = sq.sq_kind == PTK_POS_UPDATE ? "UPDATE " + sq.posTable + " SET " + sq.posSet
                                               : "DELETE FROM " + sq.posTable;
    c->posCursor = unquoted(sq.cursorName);
    // The database knows no such cursor: what is prepared below is the
    // statement with a WHERE that names no row, so that its markers are
    // counted; execute names the row.
    *rc = ScsLower()->DRV_Prepare(stmt, (c->posText + " WHERE 1 = 0").c_str());
    if (*rc == 0) {
        c->flags |= SCL_POSITIONED | SCL_EXECUTED;
        c->posMarkers = ScsFacts(c).markerCount;
    }
    return true;
}

int ScsPositionedExecute(ScsCursor* c)
{
    const int32_t id = g_agentAccess.cursorNamed(c->owner, c->posCursor.c_str());
    ScsCursor* cur = id ? ScsLookup(id) : nullptr;
    if (!cur) return ScsPost(c, ER_BAD_CURSOR_NAME);
    const int32_t pos = cur->sc->sc_rowPos;
    if (!(cur->flags & SCL_EXECUTED) || pos < 1) return ScsPost(c, ER_CURSOR_STATE);
    if (!ScsKeyed(cur) || cur->sc->sc_concurrency == SQL_CONCUR_READ_ONLY || ScsUpdatableCheck(cur))
        return ScsPost(c, ER_NOT_CAPABLE);
    if (!sameTable(cur, c->posTable)) {
        const std::string reads = cur->main.tables.empty() ? std::string("no table") : ScsTableText(cur);
        const std::string text = "The positioned statement names table " + c->posTable + ", but cursor " +
                                 c->posCursor + " reads " + reads;
        AgentErrPostMsg(ScsErrors(c), text.c_str(), ER_SYNTAX);
        return ER_SYNTAX;
    }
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
    ScsOneRow change;
    change.table = c->posTable;
    change.whereParams = params.size();
    change.where = ScsRowPredicate(cur, key, pos - 1, optimistic, &params);
    change.text = c->posText + " WHERE " + change.where;
    int32_t count = 0;
    {
        // One row, the cursor's current one: a key that names more changes none.
        ScsSingleRowChange single(c->sc->sc_hstmt);
        if (int rc = ScsRunOneRow(c, c->sc->sc_hstmt, change, nullptr, params, &count)) return rc;
    }
    if (count != 0) {
        if (int16_t* kept = ScsSlotStatus(cur, first, pos - 1))
            *kept = c->posText.compare(0, 6, "UPDATE") == 0 ? SQL_ROW_UPDATED : SQL_ROW_DELETED;
    }
    // Prepared again on the next execute: the current row may move.
    c->flags |= SCL_POSITIONED;
    return 0;
}

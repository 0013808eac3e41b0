// Dynamic and mixed cursors: a window of keys moved by asking the database
// for the keys that follow or precede it in the cursor's ordering, so that
// rows others insert, delete or reorder show up as the window moves.
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>

#include "agent/agent_ops.h"
#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "rowset/coldesc.h"
#include "scrs/cursor/scs_cursor.h"
#include "scrs/scs.h"
#include "scrs/scs_position.h"
#include "util/utlog.h"

namespace {

enum class Side { After, Before };

// Whether NULLs of a position come after every value in the direction the
// window moves.
bool nullsLast(int16_t collation, bool desc, Side side)
{
    bool last;
    switch (collation) {
    case SQL_NC_HIGH: last = !desc; break;
    case SQL_NC_LOW: last = desc; break;
    case SQL_NC_START: last = false; break;
    default: last = true; break;
    }
    return side == Side::After ? last : !last;
}

// The rows that come after (or before) row `row` of the window in the
// cursor's ordering: a disjunction over the ordering positions, each
// disjunct equal on the positions before it and beyond on its own. Where no
// position holds NULL it is written so that an index on the ordering
// serves: one comparison, row values compared where the database can and
// the directions agree, else the first position's bound ahead of the
// disjunction.
std::string boundary(ScsCursor* c, const DATASET* w, int32_t row, Side side, bool inclusive,
                     std::vector<ScsParam>* params)
{
    std::string out;
    const size_t P = c->ordering.size();
    bool plain = P > 0, sameDirection = true;
    for (const SCORDERPOS& p : c->ordering) {
        plain = plain && (p.key || p.notNull) && w->ds_cols[p.column].dc_ind[row] == IND_VALUE;
        sameDirection = sameDirection && p.desc == c->ordering[0].desc;
    }
    auto param = [&](const SCORDERPOS& p) {
        params->push_back(ScsParam{w, p.column, row, ScsKeyParamDesc(c, p.column)});
    };
    if (plain) {
        const bool up = (side == Side::After) != c->ordering[0].desc;
        if (P == 1 || (sameDirection && ScsRowValues(c))) {
            std::string list, marks;
            for (const SCORDERPOS& p : c->ordering) {
                list += (list.empty() ? "" : ", ") + p.expr;
                marks += marks.empty() ? "?" : ", ?";
                param(p);
            }
            const char* op = up ? (inclusive ? " >= " : " > ") : (inclusive ? " <= " : " < ");
            return P == 1 ? list + op + marks : "(" + list + ")" + op + "(" + marks + ")";
        }
        out = c->ordering[0].expr + (up ? " >= ?" : " <= ?") + " AND (";
        param(c->ordering[0]);
    }
    const std::string lead = out;
    out.clear();
    for (size_t i = 0; i < P; ++i) {
        std::string d;
        std::vector<ScsParam> ps;
        bool dropped = false;
        for (size_t j = 0; j <= i && !dropped; ++j) {
            const SCORDERPOS& p = c->ordering[j];
            const bool isNull = w->ds_cols[p.column].dc_ind[row] != IND_VALUE;
            if (!d.empty()) d += " AND ";
            if (j < i) {
                if (isNull) {
                    d += p.expr + " IS NULL";
                } else {
                    d += p.expr + " = ?";
                    ps.push_back(ScsParam{w, p.column, row, ScsKeyParamDesc(c, p.column)});
                }
                continue;
            }
            const bool up = (side == Side::After) != p.desc;
            const bool last = i + 1 == P;
            const char* op = up ? (inclusive && last ? " >= ?" : " > ?") : (inclusive && last ? " <= ?" : " < ?");
            const bool nl = !p.key && !p.notNull && nullsLast(c->nullCollation, p.desc, side);
            if (isNull) {
                // Beyond a NULL: nothing when NULLs come last, every value
                // when they come first.
                if (nl) dropped = true;
                else d += p.expr + " IS NOT NULL";
                continue;
            }
            if (nl) d += "(" + p.expr + op + " OR " + p.expr + " IS NULL)";
            else d += p.expr + op;
            ps.push_back(ScsParam{w, p.column, row, ScsKeyParamDesc(c, p.column)});
        }
        if (dropped) continue;
        if (!out.empty()) out += " OR ";
        out += "(" + d + ")";
        params->insert(params->end(), ps.begin(), ps.end());
    }
    if (out.empty()) return "1 = 0";
    return lead.empty() ? out : lead + out + ")";
}

// The text of a key query: the application's statement with the keys and
// the ordering's other columns as its select list, the keys added to its
// ORDER BY, the boundary predicate (none: from the start or the end) and,
// read backwards, every direction turned.
int keyQueryText(ScsCursor* c, Side side, const std::string& pred, std::string* out)
{
    std::string list = KS_KeyList(c);
    for (const SCORDERPOS& p : c->ordering)
        if (!p.key) list += ", " + p.expr;
    std::string text = c->base, next;
    int rc = 0;
    const std::string extra = KS_OrderByKeys(c);
    if (!extra.empty()) rc = SCR_Rewrite(text.c_str(), SCR_EDIT_ORDER_BY, extra, &text);
    if (rc == 0) rc = SCR_Rewrite(text.c_str(), SCR_EDIT_SELECT_LIST, list, &next);
    // The predicate goes in last: the parser need not read it back (row
    // value comparisons are the database's, not its own).
    if (rc == 0 && side == Side::Before) {
        text = next;
        rc = SCR_Rewrite(text.c_str(), SCR_EDIT_INVERT_ORDER, "", &next);
    }
    if (rc == 0 && !pred.empty()) {
        text = next;
        rc = SCR_Rewrite(text.c_str(), SCR_EDIT_WHERE, pred, &next);
    }
    if (rc) {
        log_debug("SCR_AnalyseSQL failed: %s", text.c_str());
        return rc;
    }
    *out = std::move(next);
    return 0;
}

// Windows up to this many keys are read in one piece.
constexpr int32_t kBoundedWindowRows = 10000;
// The forms of the window's key queries a cursor keeps statements for.
constexpr size_t kKeptWindowForms = 8;

// Runs one key query and reads at most `limit` keys in query order.
int keyQuery(ScsCursor* c, Side side, const DATASET* w, int32_t row, bool inclusive, int32_t limit, DATASET* keys)
{
    std::vector<ScsParam> params;
    const std::string pred = w ? boundary(c, w, row, side, inclusive, &params) : std::string();
    // Each form of the query (a direction, a predicate) is written once and
    // runs on a statement of its own, prepared once.
    const std::string form = std::string(side == Side::Before ? "<" : ">") + pred;
    auto known = c->windowQueries.find(form);
    int rc = 0;
    const AgentOps* lower = ScsLower();
    if (known == c->windowQueries.end()) {
        ScsWindowQuery q;
        if ((rc = keyQueryText(c, side, pred, &q.text))) return rc;
        // Boundaries with NULLs write forms of their own: a few are kept.
        if (c->windowQueries.size() >= kKeptWindowForms) ScsDropWindowQueries(c);
        if (lower->DRV_AllocStmt(c->sc->sc_hdbc, &q.hstmt) != 0) return ER_GENERAL;
        const int32_t on = 1;
        lower->DRV_SetProperty(q.hstmt, PROP_SAME_RESULT, &on);
        known = c->windowQueries.emplace(form, std::move(q)).first;
    }
    c->hstmtWindow = known->second.hstmt;
    // A window of a few rowsets comes in one round trip; a long jump's keys
    // stream as any large result.
    ScsHelperBound(c->hstmtWindow, limit <= kBoundedWindowRows ? limit : 0);
    if ((rc = ScsRunHelper(c, c->hstmtWindow, known->second.text, c->main.paramsInSelect,
                           c->main.paramsInSelect + c->main.paramsInFrom, params, limit)))
        return rc;
    if (!c->keyDescs) {
        lower->DRV_DescribeCols(c->hstmtWindow, &c->nKeyDescs, &c->keyDescs);
    }
    DS_Free(keys);
    DATASET more{};
    while (rc == 0 && keys->ds_nrows < limit) {
        DATASET* into = keys->ds_ncols == 0 ? keys : &more;
        const int32_t before = into->ds_nrows;
        rc = lower->DRV_Fetch(c->hstmtWindow, static_cast<uint16_t>(std::min(limit - keys->ds_nrows, 65535)), into);
        if (rc || into->ds_nrows == before) break;
        if (into == &more) {
            rc = DS_AppendRows(keys, &more);
            DS_Free(&more);
        }
    }
    DS_Free(&more);
    lower->DRV_CloseCursor(c->hstmtWindow);
    if (rc == 0 && side == Side::Before && keys->ds_nrows > 1) {
        // Read nearest first: back into the cursor's order.
        DATASET* tmp = nullptr;
        if ((rc = DS_Dup(&tmp, keys)) == 0 && (rc = DS_ReverseRows(&tmp)) == 0) {
            DS_Free(keys);
            *keys = *tmp;
            free(tmp);
        } else if (tmp) {
            DS_Free(tmp);
            free(tmp);
        }
    }
    return rc;
}

// Rows [from, from + n) of `keys` become the window.
void takeWindow(ScsCursor* c, DATASET* keys, int32_t from, int32_t n)
{
    DS_Free(&c->window);
    if (from == 0 && n >= keys->ds_nrows) {
        c->window = *keys;
        *keys = DATASET{};
        return;
    }
    DATASET* w = nullptr;
    if (DS_InitLike(&w, keys, n) != 0) return;
    for (int32_t i = 0; i < n && from + i < keys->ds_nrows; ++i) DS_CopyRow(w, keys, i, from + i, 1);
    c->window = *w;
    free(w);
    DS_Free(keys);
}

}  // namespace

int KS_GetKeyWindow(ScsCursor* c, uint16_t type, int32_t n, int32_t R, int32_t anchor)
{
    DATASET keys{};
    int rc = 0;
    const bool have = c->window.ds_nrows > 0 && c->edge == 0;
    const int32_t rowset = std::max(1, c->sc->sc_rowsetSize);
    auto fail = [&](int code) {
        DS_Free(&keys);
        return code;
    };
    // Nothing before the start, or after the end.
    auto beyond = [&](int code) {
        DS_Free(&c->window);
        c->edge = code == ER_BEFORE_START ? -1 : 1;
        return fail(code);
    };
    // A move back that passes the first row, told from the rows counted
    // before the rowset (or the end): the first rowset (the application is
    // told) or before the start, as the positioning rules have it.
    auto first = [&](uint16_t orientation, int32_t offset, ScsScrollFrom::Place place, int64_t counted) {
        DS_Free(&keys);
        const ScsScrollFrom from{place, counted + 1, place == ScsScrollFrom::AfterEnd ? counted : kScsLastUnknown,
                                 rowset, rowset};
        const ScsScrollTo to = scs_CountedRow(orientation, offset, from);
        if (to.kind != ScsScrollTo::Rowset) return beyond(ER_BEFORE_START);
        c->beforeFirst = to.warned;
        return KS_GetKeyWindow(c, SQL_FETCH_FIRST, 0, R);
    };
    // The rowset that begins at the first of `keys` (the rows a move back
    // passed over).
    auto startAtFirstKey = [&] {
        DATASET start{};
        const int r = keyQuery(c, Side::After, &keys, 0, true, R, &start);
        DS_Free(&keys);
        keys = start;
        return r;
    };
    // A RELATIVE move counts from the anchor row of the window, or from the
    // edge the cursor stands at: then it goes as far as an absolute fetch.
    const DATASET* from = &c->window;
    uint16_t rule = SQL_FETCH_RELATIVE;
    ScsScrollFrom::Place place = ScsScrollFrom::OnRowset;
    const bool moves = type == SQL_FETCH_NEXT || type == SQL_FETCH_PRIOR || type == SQL_FETCH_RELATIVE;
    if (moves && !have) {
        place = c->edge > 0 ? ScsScrollFrom::AfterEnd : ScsScrollFrom::BeforeStart;
        const ScsScrollTo to =
            scs_TargetRow(SCS_Kind(c->sc), type, n, ScsScrollFrom{place, 0, kScsLastUnknown, rowset, rowset});
        switch (to.kind) {
        case ScsScrollTo::BeforeStart: return beyond(ER_BEFORE_START);
        case ScsScrollTo::Rowset:
        case ScsScrollTo::Reach: return KS_GetKeyWindow(c, SQL_FETCH_FIRST, 0, R);
        case ScsScrollTo::NeedLast: return KS_GetKeyWindow(c, SQL_FETCH_LAST, 0, R);
        case ScsScrollTo::Absolute: break;
        default: return beyond(ER_AFTER_END);
        }
        from = nullptr;
        rule = SQL_FETCH_ABSOLUTE;
    }
    switch (type) {
    case SQL_FETCH_FIRST:
        if ((rc = keyQuery(c, Side::After, nullptr, 0, false, R, &keys))) return fail(rc);
        break;
    case SQL_FETCH_LAST:
        if ((rc = keyQuery(c, Side::Before, nullptr, 0, false, R, &keys))) return fail(rc);
        break;
    case SQL_FETCH_NEXT:
        if ((rc = keyQuery(c, Side::After, &c->window, c->window.ds_nrows - 1, false, R, &keys))) return fail(rc);
        break;
    case SQL_FETCH_PRIOR:
        if ((rc = keyQuery(c, Side::Before, &c->window, 0, false, R, &keys))) return fail(rc);
        // Fewer rows before the rowset than a rowset: it began before the
        // first row.
        if (keys.ds_nrows < R) return first(SQL_FETCH_PRIOR, 0, ScsScrollFrom::OnRowset, keys.ds_nrows);
        break;
    case SQL_FETCH_RELATIVE:
        if (n == 0) {
            if ((rc = keyQuery(c, Side::After, &c->window, anchor, true, R, &keys))) return fail(rc);
        } else if (n > 0) {
            if ((rc = keyQuery(c, Side::After, from, anchor, false, n - 1 + R, &keys))) return fail(rc);
            if (keys.ds_nrows < n) return beyond(ER_AFTER_END);
            takeWindow(c, &keys, n - 1, R);
            c->edge = 0;
            return 0;
        } else {
            if ((rc = keyQuery(c, Side::Before, from, anchor, false, -n, &keys))) return fail(rc);
            // Fewer rows before the rowset (or the end) than the move: it
            // began before the first row.
            if (keys.ds_nrows < -n) return first(rule, n, place, keys.ds_nrows);
            if ((rc = startAtFirstKey())) return fail(rc);
        }
        break;
    default: return fail(ER_BAD_FETCH_TYPE);
    }
    if (keys.ds_nrows == 0) return beyond(type == SQL_FETCH_PRIOR ? ER_BEFORE_START : ER_AFTER_END);
    takeWindow(c, &keys, 0, keys.ds_nrows);
    c->edge = 0;
    return 0;
}

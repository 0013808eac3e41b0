// Parameter description by parsing: for each parameter marker of a
// statement, the column or expression it is compared with or assigned to,
// gathered into metadata queries "SELECT <operands> FROM <tables> WHERE 1=0 "
// whose (empty) results describe the parameters in marker order.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/errcodes.h"
#include "scrs/cursor/dp_analyse.h"
#include "scrs/cursor/ptwalk.h"
#include "scrs/parser/sqlparse.h"
#include "util/utstr.h"

namespace {

using Nodes = std::vector<PTNODE*>;

PTNODE* nth(PTNODE* n, int i) { return pt_child_at(n, i); }

PTNODE* find(PTNODE* from, int32_t kind) { return pt_first_of(from, kind); }

// Null when the search finds nothing: f is set by the visitor alone.
PTNODE* findStop(PTNODE* from, int32_t kind, int32_t stop)
{
    PTNODE* f = nullptr;
    pt_visit2(from, pt_find_kind_stop, kind, stop, &f);
    return f;
}

// Every node of the kind below n, not entering nodes of the stop kind (a
// node of the kind that is also the stop kind is taken, not entered).
void collect(PTNODE* n, int32_t kind, int32_t stop, Nodes* out)
{
    // n itself is not tested, only what lies below it, so a caller whose start node may match
    // checks that node separately, as hasParam does. A node is taken before its children and
    // siblings go left to right, which keeps the matches in statement order. Callers that want no
    // stop pass -1.
    for (PTNODE* c = n ? n->pt_child : nullptr; c; c = c->pt_next) {
        if (c->pt_kind == kind) out->push_back(c);
        if (c->pt_kind == stop) continue;
        collect(c, kind, stop, out);
    }
}

// Looks into subqueries as well, so an operand counts as holding a marker even when the marker
// sits in a nested SELECT.
bool hasParam(PTNODE* n)
{
    Nodes p;
    collect(n, PTK_PARAM, -1, &p);
    return !p.empty() || (n && n->pt_kind == PTK_PARAM);
}

// True when nothing but single-child nodes stand between n and a subquery. A node with two or more
// children ends the descent, so a subquery that is one term of a larger expression does not count.
bool isSubquery(PTNODE* n)
{
    for (PTNODE* x = n; x; x = x->pt_child) {
        if (x->pt_kind == PTK_SUBQUERY) return true;
        if (x->pt_child && x->pt_child->pt_next) return false;
    }
    return false;
}

// What one metadata query is made from. Tables and operands are gathered first, operands in marker
// order, and build then turns them into a single query; each SELECT of a UNION gets a Builder of
// its own.
struct Builder {
    explicit Builder(DPINFO* i) : info(i) {}
    DPINFO* info;
    std::vector<std::string> tables;
    Nodes operands;   // null: the null text
    std::string target;   // the UPDATE's table: qualifies bare columns
    bool update = false;
};

// Adds one operand for each side that needs a description. A predicate whose sides all hold
// markers adds nothing and still returns 0; ER_GENERAL means the tree lacks an expected child.
int predicate(Builder& b, PTNODE* pred)
{
    PTNODE* p = pred->pt_child;
    if (!p) return 0;
    // Two operands, the first child and child k: a marker in one takes the
    // other's description.
    auto dual = [&](int k, bool subqueryException) -> int {
        PTNODE *x = nth(p, 0), *y = nth(p, k);
        if (!x || !y) return ER_GENERAL;
        const bool xm = hasParam(x);
        // With the exception on, markers inside a subquery on the right do not count: they belong
        // to the subquery, and the left side does not describe them.
        const bool ym = hasParam(y) && !(subqueryException && isSubquery(y));
        // The side without a marker describes the other: for "price = ?" d is price and is added
        // once, for ym. With markers on both sides there is nothing to describe them by.
        PTNODE* d = !xm ? x : (!ym ? y : nullptr);
        if (!d) return 0;
        if (xm) b.operands.push_back(d);
        if (ym) b.operands.push_back(d);
        return 0;
    };
    switch (p->pt_kind) {
    case PTK_BETWEEN: {
        PTNODE *x = nth(p, 0), *lo = nth(p, 1), *hi = nth(p, 2);
        if (!x || !lo || !hi) return ER_GENERAL;
        // The first of the three without a marker describes the rest: "? BETWEEN 1 AND ?" takes
        // the 1 and adds it twice, for x and for hi.
        PTNODE* d = !hasParam(x) ? x : !hasParam(lo) ? lo : !hasParam(hi) ? hi : nullptr;
        if (!d) return 0;
        for (PTNODE* s : {x, lo, hi})
            if (hasParam(s)) b.operands.push_back(d);
        return 0;
    }
    // k counts children from 0 and differs by predicate, as the nodes between the two operands
    // differ in number.
    case PTK_COMPARISON: return dual(2, true);
    case PTK_LIKE: return dual(1, false);
    case PTK_QUANT_COMPARISON: return dual(3, false);
    case PTK_IS_NULL: {
        PTNODE* x = nth(p, 0);
        if (!x) return ER_GENERAL;
        // IS NULL has no second operand to borrow from; the null entry becomes the null text in
        // build.
        if (hasParam(x)) b.operands.push_back(nullptr);
        return 0;
    }
    case PTK_IN: {
        PTNODE *x = nth(p, 0), *list = nth(p, 1);
        if (!x || !list) return ER_GENERAL;
        if (!hasParam(x) && !hasParam(list)) return 0;
        Nodes items;
        // A subquery has no item list, so items stays empty for it and the loop at the end adds
        // nothing.
        const bool sub = list->pt_kind == PTK_SUBQUERY || isSubquery(list);
        if (!sub) {
            collect(list, PTK_IN_ITEM, -1, &items);
            if (items.empty()) return ER_GENERAL;
        }
        if (hasParam(x)) {
            // A marker on the left is described by the subquery or by the first listed value,
            // which must not hold a marker itself.
            PTNODE* d = sub ? list : items[0]->pt_child;
            if (!d || (!sub && hasParam(d))) return ER_GENERAL;
            b.operands.push_back(d);
            return 0;
        }
        // "a IN (?, 5, ?)" adds a twice, once for each item with a marker.
        for (PTNODE* it : items)
            if (hasParam(it)) b.operands.push_back(x);
        return 0;
    }
    default: return 0;
    }
}

int condition(Builder& b, PTNODE* start, int32_t clause)
{
    // The search is given PTK_UNION_OPT as its stop so that a clause of the next UNION member is
    // not taken for this one's; cores handles that member separately.
    PTNODE* w = findStop(start, clause, PTK_UNION_OPT);
    // A missing clause is no error: it just adds no operands.
    if (!w || !w->pt_child) return 0;
    PTNODE* cond = find(w->pt_child, PTK_SEARCH_COND);
    if (!cond) return ER_GENERAL;
    Nodes preds;
    if (cond->pt_kind == PTK_PREDICATE) preds.push_back(cond);
    // Predicates inside subqueries are left out, since their columns may belong to tables that
    // this query's FROM does not name.
    collect(cond, PTK_PREDICATE, PTK_SUBQUERY, &preds);
    for (PTNODE* p : preds)
        if (int rc = predicate(b, p)) return rc;
    return 0;
}

// True for an expression with a column name and no table name anywhere in it. One that already
// names a table must not get a second qualifier.
bool holdsColumnName(PTNODE* n)
{
    if (!n) return false;
    Nodes cols, tabs;
    collect(n, PTK_COL_NAME, -1, &cols);
    collect(n, PTK_TABLE_NAME, -1, &tabs);
    return (n->pt_kind == PTK_COL_NAME || !cols.empty()) && n->pt_kind != PTK_TABLE_NAME && tabs.empty();
}

int build(Builder& b)
{
    // Without operands no query is added, and that counts as success.
    if (b.operands.empty()) return 0;
    std::string q = "SELECT ";
    int count = 0;
    for (PTNODE* op : b.operands) {
        if (op && op->pt_kind == PTK_SUBQUERY) continue;
        // Tests the count, not the position, so an operand skipped above leaves no stray comma.
        if (count) q += ", ";
        // In an UPDATE with further tables a bare column could be ambiguous, so "a" becomes "t.a".
        std::string prefix = b.update && !b.target.empty() && holdsColumnName(op) ? b.target + "." : "";
        // SQL does not allow an aggregate beside a plain column without GROUP BY, so with two or
        // more operands it is replaced by something of like type: COUNT by 1, SUM(qty) by (qty). A
        // single operand keeps its aggregate.
        if (!op) {
            q += b.info->dp_nullText ? b.info->dp_nullText : "NULL";
        } else if (PTNODE* fn = b.operands.size() >= 2 && op->pt_child ? find(op->pt_child, PTK_SETFUNC_CALL) : nullptr) {
            const char* name = fn->pt_child ? pt_node_text(fn->pt_child) : "COUNT";
            PTNODE* arg = fn->pt_child ? fn->pt_child->pt_next : nullptr;
            if (!strcasecmp(name, "COUNT") || !fn->pt_child) q += "1";
            else if (arg && (!strcasecmp(name, "SUM") || !strcasecmp(name, "AVG") || !strcasecmp(name, "MAX") ||
                             !strcasecmp(name, "MIN")))
                q += "(" + prefix + pt_node_text(arg) + ")";
            else q += prefix + pt_node_text(op);
        } else {
            q += prefix + pt_node_text(op);
        }
        ++count;
    }
    q += " FROM ";
    for (size_t i = 0; i < b.tables.size(); ++i) q += (i ? ", " : "") + b.tables[i];
    q += " WHERE 1=0 ";
    DPINFO* info = b.info;
    // The result goes to a local first: if realloc fails, the old array still belongs to info and
    // DP_Free can release it.
    auto** grown = static_cast<char**>(realloc(info->dp_queries, sizeof(char*) * (info->dp_nQueries + 1)));
    if (!grown) return ER_NO_MEMORY;
    info->dp_queries = grown;
    char* copy = strdup(q.c_str());
    if (!copy) return ER_NO_MEMORY;
    // The count goes up only once the copy exists, so DP_Free meets no unfilled entry.
    info->dp_queries[info->dp_nQueries++] = copy;
    info->dp_nCols += count;
    return 0;
}

int fromTables(Builder& b, PTNODE* n)
{
    PTNODE* from = find(n, PTK_FROM_LIST);
    if (!from) return 0;
    Nodes refs;
    collect(from, PTK_TABLE_REF, -1, &refs);
    if (refs.empty()) return ER_GENERAL;
    for (PTNODE* r : refs) b.tables.push_back(pt_node_text(r));
    return 0;
}

// Walks a UNION chain from left to right, adding at most one query per SELECT, so the queries
// follow marker order. An error ends the walk but keeps the queries already added.
int cores(DPINFO* info, PTNODE* node)
{
    PTNODE* core = find(node, PTK_SELECT_CORE);
    while (core) {
        Builder b{info};
        PTNODE* exp = nth(core, 2);
        if (core->pt_kind != PTK_SELECT_CORE || !exp) return 0;
        if (int rc = fromTables(b, exp)) return rc;
        // WHERE comes before HAVING, as their markers do in the statement.
        if (int rc = condition(b, exp, PTK_WHERE)) return rc;
        if (int rc = condition(b, exp, PTK_HAVING)) return rc;
        if (int rc = build(b)) return rc;
        PTNODE* u = find(core->pt_child, PTK_UNION_OPT);
        core = u && u->pt_child ? find(u->pt_child, PTK_SELECT_CORE) : nullptr;
    }
    return 0;
}

int assignments(Builder& b, PTNODE* n)
{
    PTNODE* list = find(n, PTK_ASSIGN_LIST);
    if (!list) return ER_GENERAL;
    Nodes as;
    if (list->pt_kind == PTK_ASSIGN) as.push_back(list);
    collect(list, PTK_ASSIGN, -1, &as);
    for (PTNODE* a : as) {
        if (!a->pt_child) return ER_GENERAL;
        // The assigned column describes the value: "SET a = ?, b = 1, c = ?" adds a and c.
        if (a->pt_child->pt_next && hasParam(a->pt_child->pt_next)) b.operands.push_back(a->pt_child);
    }
    return 0;
}

int insertQueries(DPINFO* info, PTNODE* root)
{
    PTNODE* ins = find(root, PTK_INSERT);
    PTNODE* table = nth(ins, 0);
    PTNODE* cols = nth(ins, 1);
    PTNODE* src = nth(ins, 2);
    if (!ins || !table || !cols || !src || !src->pt_child) return ER_GENERAL;
    Builder b{info};
    b.tables.push_back(pt_node_text(table));
    Nodes colRefs;
    collect(cols, PTK_COL_REF, -1, &colRefs);
    PTNODE* what = src->pt_child;
    if (what->pt_kind == PTK_IN_LIST) {
        Nodes items;
        collect(src, PTK_IN_ITEM, -1, &items);
        // Without a column list the table's columns are all selected, and dp_paramMark tells which
        // values are markers: VALUES (?, 5, ?) gives "?X?" and adds 3 to dp_nCols, not 2.
        if (colRefs.empty()) {
            std::string marks;
            for (PTNODE* it : items) marks += hasParam(it) ? '?' : 'X';
            info->dp_paramMark = strdup(marks.c_str());
            if (!info->dp_paramMark) return ER_NO_MEMORY;
            std::string q = "SELECT * FROM " + b.tables[0] + " WHERE 1=0 ";
            auto** grown = static_cast<char**>(realloc(info->dp_queries, sizeof(char*) * (info->dp_nQueries + 1)));
            if (!grown) return ER_NO_MEMORY;
            info->dp_queries = grown;
            info->dp_queries[info->dp_nQueries++] = strdup(q.c_str());
            info->dp_nCols += static_cast<int32_t>(marks.size());
            return 0;
        }
        // Values pair with columns by position: (a, b, c) VALUES (?, 1, ?) adds a for item 0 and c
        // for item 2.
        for (size_t i = 0; i < items.size(); ++i) {
            if (!hasParam(items[i])) continue;
            if (i >= colRefs.size()) return ER_GENERAL;
            b.operands.push_back(colRefs[i]);
        }
        return build(b);
    }
    if (what->pt_kind == PTK_SELECT_CORE) {
        PTNODE* list = nth(what, 1);
        if (!nth(what, 0) || !list || !nth(what, 2)) return ER_GENERAL;
        Nodes exps;
        // With the same kind as target and stop, nested expressions are not collected, so index i
        // is the i-th item of the select list.
        collect(list, PTK_SCALAR_EXP, PTK_SCALAR_EXP, &exps);
        for (size_t i = 0; i < exps.size(); ++i) {
            if (!hasParam(exps[i])) continue;
            if (i >= colRefs.size()) return ER_GENERAL;
            b.operands.push_back(colRefs[i]);
        }
        // The select list's markers precede those of the SELECT's own clauses, so their query must
        // be added first.
        if (int rc = build(b)) return rc;
        return cores(info, what);
    }
    return ER_GENERAL;
}

}  // namespace

// Overwrites info without freeing anything, so it is for a new DPINFO. The nullText pointer is
// kept, not copied, and must stay valid as long as info is in use.
void DP_Init(DPINFO* info, const char* nullText)
{
    if (!info) return;
    *info = DPINFO{};
    info->sq_kind = -1;
    info->dp_nullText = nullText;
}

void DP_Free(DPINFO* info)
{
    if (!info) return;
    for (int32_t i = 0; i < info->dp_nQueries; i++) free(info->dp_queries[i]);
    free(info->dp_queries);
    free(info->dp_paramMark);
    free(info->sq_text);
    free(info->sq_errPos);
    free(info->sq_errMsg);
    pt_free(&info->sq_tree, pt_node_free_texts);
    // The null text outlives the reset, so info can be analysed again without another DP_Init.
    const char* nullText = info->dp_nullText;
    *info = DPINFO{};
    info->sq_kind = -1;
    info->dp_nullText = nullText;
}

int DP_Analyse(DPINFO* info, const char* statement)
{
    if (!info) return ER_GENERAL;
    // Releases the previous analysis first; statement must therefore not point into info's own
    // sq_text.
    DP_Free(info);
    info->sq_text = strdup(s_skipblanks(statement ? statement : ""));
    if (!info->sq_text) return ER_NO_MEMORY;
    // sq_kind is -1 before any analysis, 0 while the text is held but not parsed, and the root
    // node's kind after a successful parse.
    info->sq_kind = 0;
    if (scsql_parse(info->sq_text, &info->sq_tree, &info->sq_errPos, &info->sq_errMsg) != SQLP_OK || !info->sq_tree)
        return ER_SYNTAX;
    PTNODE* root = info->sq_tree;
    info->sq_kind = root->pt_kind;
    pt_gen_sql(root);
    // A builder that meets a tree it cannot read stops; the queries built
    // so far stay, and the caller's marker count decides whether they serve.
    switch (root->pt_kind) {
    case PTK_SELECT_STMT: (void)cores(info, root); break;
    case PTK_INSERT: (void)insertQueries(info, root); break;
    case PTK_DELETE: {
        Builder b{info};
        PTNODE* t = nth(root, 0);
        if (!t) break;
        b.tables.push_back(pt_node_text(t));
        // The query is built only if the whole condition could be read; otherwise the DELETE adds
        // none.
        if (condition(b, t->pt_next, PTK_WHERE) == 0) (void)build(b);
        break;
    }
    case PTK_UPDATE:
    case PTK_POS_UPDATE: {
        Builder b{info};
        PTNODE* t = nth(root, 0);
        if (!t || !t->pt_next) break;
        b.update = true;
        b.target = pt_node_text(t);
        b.tables.push_back(b.target);
        PTNODE* next = t->pt_next;
        // The FROM list may stand before or after the assignments. Either way next ends on the
        // last node ahead of the WHERE, where the condition search then starts.
        if (next->pt_kind == PTK_FROM_LIST) {
            if (fromTables(b, t) != 0 || assignments(b, next->pt_next) != 0) break;
            next = next->pt_next;
        } else {
            if (assignments(b, next) != 0) break;
            if (next->pt_next && next->pt_next->pt_kind == PTK_FROM_LIST) {
                PTNODE* from = next->pt_next;
                Nodes refs;
                collect(from, PTK_TABLE_REF, -1, &refs);
                for (PTNODE* r : refs) b.tables.push_back(pt_node_text(r));
                next = from;
            }
        }
        // Runs after the assignments so that SET markers come before WHERE markers. A
        // PTK_POS_UPDATE has only its assignments described.
        if (root->pt_kind == PTK_UPDATE && next->pt_next && condition(b, next->pt_next, PTK_WHERE) != 0) break;
        (void)build(b);
        break;
    }
    default: break;
    }
    // 0 means the statement was parsed, not that its markers are described: a statement of another
    // kind also ends here, with no queries.
    return 0;
}

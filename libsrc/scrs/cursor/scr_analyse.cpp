/*
 * Turns a statement into a parse tree and either reads facts from it into an SCRSQL or changes a
 * few nodes and writes the statement out again. Both entry points start with parse(), which also
 * generates the node texts that pt_node_text reads, and both find the main SELECT's clauses
 * through mainParts(). An optional clause is a slot node whose null template means the statement
 * does not have it. The rewrites put a mark or new text into such nodes, so the text has to be
 * generated again before it is read or spliced. The tree lives for one call, and results leave it
 * as copied strings.
 */
#include "scrs/cursor/ptwalk.h"
#include "scrs/cursor/scr_analyse.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "agent/errcodes.h"
#include "scrs/parser/sqlparse.h"
#include "util/utstr.h"

namespace {

// Frees the tree on every way out.
struct Tree {
    PTNODE* root = nullptr;
    ~Tree() { pt_free(&root, pt_node_free_texts); }
};

PTNODE* childAt(PTNODE* n, int i) { return pt_child_at(n, i); }

PTNODE* findKind(PTNODE* from, int32_t kind) { return pt_first_of(from, kind); }

// The main SELECT's parts, by position: the core's select list and table
// expression, and the table expression's clauses, so that nothing inside a
// derived table or subquery is taken for the main statement's.
struct MainParts {
    PTNODE* core = nullptr;
    // What stands between SELECT and the select list; the analysis looks for DISTINCT in its text.
    PTNODE* top = nullptr;
    PTNODE* list = nullptr;
    // Null for a SELECT without a FROM list; countParams and collectTables both accept that.
    PTNODE* from = nullptr;
    // Not null once mainParts has returned true, so callers test its template to learn whether
    // there is a WHERE clause; the same goes for orderBy.
    PTNODE* where = nullptr;
    PTNODE* groupBy = nullptr;
    PTNODE* unionOpt = nullptr;
    PTNODE* orderBy = nullptr;   // the ORDER BY slot that holds the list, else the empty one
};

// Fails for anything but a SELECT of the expected shape, and may then leave *m partly filled. The
// WHERE and ORDER BY slots must exist even when empty, because the rewrites need a node to put a
// new clause into.
bool mainParts(PTNODE* root, MainParts* m)
{
    if (!root || root->pt_kind != PTK_SELECT_STMT) return false;
    m->core = childAt(root, 0);
    if (!m->core || m->core->pt_kind != PTK_SELECT_CORE) return false;
    m->top = childAt(m->core, 0);
    m->list = childAt(m->core, 1);
    PTNODE* exp = childAt(m->core, 2);
    if (!m->list || !exp || exp->pt_kind != PTK_TABLE_EXP) return false;
    PTNODE* c = exp->pt_child;
    // The FROM list, when there is one, is the first child; the clause slots after it are told
    // apart by kind, not by position.
    if (c && c->pt_kind == PTK_FROM_LIST) {
        m->from = c;
        c = c->pt_next;
    }
    for (; c; c = c->pt_next) {
        switch (c->pt_kind) {
        case PTK_WHERE_OPT: m->where = c; break;
        case PTK_GROUP_BY: m->groupBy = c; break;
        case PTK_UNION_OPT: m->unionOpt = c; break;
        case PTK_ORDER_BY_OPT: m->orderBy = c; break;
        default: break;
        }
    }
    // The statement can also hold an ORDER BY outside the core. It is taken when it has text and
    // the inner slot has none; with both empty, the inner slot stays, as the place for a new
    // clause.
    PTNODE* outer = childAt(root, 1);
    if (outer && outer->pt_kind == PTK_ORDER_BY_OPT && outer->pt_tmpl && !(m->orderBy && m->orderBy->pt_tmpl))
        m->orderBy = outer;
    return m->where && m->orderBy;
}

// Table references of the FROM list, joins included, without entering a
// derived table or a subquery: their tables are not the cursor's.
void collectTables(PTNODE* n, std::vector<PTNODE*>* refs, bool* derived)
{
    for (PTNODE* c = n ? n->pt_child : nullptr; c; c = c->pt_next) {
        if (c->pt_kind == PTK_SELECT_CORE || c->pt_kind == PTK_SUBQUERY) {
            *derived = true;
            continue;
        }
        // A table reference is collected whole and not entered; other nodes, such as joins, are
        // searched further, so the references come out in the order written.
        if (c->pt_kind == PTK_TABLE_REF) {
            refs->push_back(c);
            continue;
        }
        collectTables(c, refs, derived);
    }
}

// The first (or last) place of a separator that is not inside a delimited
// name ("..", [..] or `..`), or npos.
size_t separatorAt(const std::string& n, char sep, bool last = false)
{
    // For example, in "a.b".c the '.' is found at index 5, since the one at index 2 is inside the
    // quotes. A name whose closer never comes hides the separators after its opener.
    size_t found = std::string::npos;
    char close = 0;
    for (size_t i = 0; i < n.size(); ++i) {
        const char ch = n[i];
        if (close) {
            if (ch != close) continue;
            if (i + 1 < n.size() && n[i + 1] == close)
                ++i;   // a doubled closer stays inside
            else
                close = 0;
        } else if (ch == '"' || ch == '`') {
            close = ch;
        } else if (ch == '[') {
            close = ']';
        } else if (ch == sep) {
            found = i;
            if (!last) break;
        }
    }
    return found;
}

// text cut at sep: the part before it into *before, the rest into *after;
// all of it into *after where there is no sep.
void cutAt(const std::string& text, size_t sep, std::string* before, std::string* after)
{
    // *before is not touched here, so a part the name does not have keeps what the caller had in
    // it.
    if (sep == std::string::npos) {
        *after = text;
        return;
    }
    *before = text.substr(0, sep);
    *after = text.substr(sep + 1);
}

// Splits by the form of the name: q.o.n and q:o.n give qualifier q, owner o, name n; o.n gives
// owner and name; q:n gives qualifier and name. In q..n the owner comes out empty. With an '@',
// what precedes it is split into owner and name, and the text from the '@' on goes into no field.
void splitName(const std::string& n, SCTABLE* t)
{
    const size_t at = separatorAt(n, '@');
    if (at != std::string::npos) {
        const std::string rest = n.substr(0, at);
        cutAt(rest, separatorAt(rest, '.'), &t->owner, &t->name);
        return;
    }
    const size_t last = separatorAt(n, '.', true);
    if (last != std::string::npos) {
        t->name = n.substr(last + 1);
        const std::string before = n.substr(0, last);
        size_t sep = separatorAt(before, '.');
        // A dot is tried before a colon, so the colon counts as the qualifier's separator when
        // just one dotted part stands before the name.
        if (sep == std::string::npos) sep = separatorAt(before, ':');
        cutAt(before, sep, &t->qualifier, &t->owner);
        return;
    }
    cutAt(n, separatorAt(n, ':'), &t->qualifier, &t->name);
}

// The column reference an expression is alone (no sign, operator or
// parentheses around it), or null.
PTNODE* plainColumn(PTNODE* e)
{
    // Descends one grammar level per kind. Each level must have a single child and a template that
    // opens with the 0xFF byte, so a node with literal text in front, such as a sign or a
    // parenthesis, ends the walk.
    for (int32_t kind : {PTK_SCALAR_EXP, PTK_TERM, PTK_FACTOR, PTK_PRIMARY}) {
        if (!e || e->pt_kind != kind || e->pt_nchild != 1 || !e->pt_tmpl ||
            static_cast<unsigned char>(e->pt_tmpl[0]) != 0xFF)
            return nullptr;
        e = e->pt_child;
    }
    return e && e->pt_kind == PTK_COL_REF ? e : nullptr;
}

// A column reference's column name and the qualifier written before it.
void splitColumn(PTNODE* ref, std::string* table, std::string* column)
{
    // The last child is the column, those before it are joined with dots: a.b.c gives table "a.b"
    // and column "c".
    table->clear();
    for (PTNODE* c = ref->pt_child; c; c = c->pt_next) {
        if (c->pt_next) {
            if (!table->empty()) *table += ".";
            *table += pt_node_text(c);
        } else {
            *column = pt_node_text(c);
        }
    }
}

void collectItems(PTNODE* list, std::vector<SCITEM>* items)
{
    // A list node without a template is the bare "*"; its item has neither expression nor column,
    // which later makes an ordinal that points at it fail.
    if (list && !list->pt_tmpl) {
        SCITEM all;
        all.star = true;   // a bare "*"
        items->push_back(all);
        return;
    }
    for (PTNODE* c = list ? list->pt_child : nullptr; c; c = c->pt_next) {
        // Select lists nest; flattening them in order keeps an item's index equal to its written
        // position, which ORDER BY numbers rely on.
        if (c->pt_kind == PTK_SELECT_LIST) {
            collectItems(c, items);
            continue;
        }
        if (c->pt_kind != PTK_SELECT_ITEM || !c->pt_child) continue;
        SCITEM item;
        PTNODE* e = c->pt_child;
        item.expr = pt_node_text(e);
        if (e->pt_kind == PTK_QUAL_TABLE_NAME) {
            item.star = true;   // t.*
            item.table = item.expr;
        } else if (PTNODE* ref = plainColumn(e)) {
            splitColumn(ref, &item.table, &item.column);
        }
        if (PTNODE* alias = pt_child_at(c, 2)) item.alias = pt_node_text(alias);
        items->push_back(std::move(item));
    }
}

// Looks at the first and last character alone, so it expects a single name part: "a"."b" would
// pass as one delimited name.
bool delimited(const std::string& n)
{
    return n.size() >= 2 && ((n.front() == '"' && n.back() == '"') || (n.front() == '[' && n.back() == ']') ||
                             (n.front() == '`' && n.back() == '`'));
}

// Does not enter an item once found, so an ORDER BY nested inside an item's expression adds
// nothing.
void collectOrderItems(PTNODE* n, std::vector<PTNODE*>* items)
{
    for (PTNODE* c = n ? n->pt_child : nullptr; c; c = c->pt_next) {
        if (c->pt_kind == PTK_ORDER_ITEM) items->push_back(c);
        else collectOrderItems(c, items);
    }
}

int32_t countParams(PTNODE* node)
{
    if (!node) return 0;
    ARR* found = arr_new(sizeof(PTNODE*));
    if (!found) return 0;
    // Starts at the children, because pt_visit would go on to the node's later siblings and count
    // markers of other clauses.
    pt_visit_children(node, pt_collect_kind, PTK_PARAM, found);
    const int32_t n = static_cast<int32_t>(found->ar_count);
    arr_free(&found, nullptr);
    return n;
}

// Returns ER_SYNTAX also when the parser reports success without a tree. With errs given, the
// position and message are copied there before the parser's buffers are freed.
int parse(const char* text, Tree* t, SCRSQL* errs)
{
    char* pos = nullptr;
    char* msg = nullptr;
    const int rc = scsql_parse(s_skipblanks(text), &t->root, &pos, &msg);
    if (errs) {
        errs->sq_errPos = pos ? pos : "";
        errs->sq_errMsg = msg ? msg : "";
    }
    free(pos);
    free(msg);
    if (rc != SQLP_OK || !t->root) return ER_SYNTAX;
    // Gives the nodes their regenerated text; callers read it straight after a successful parse.
    if (!pt_gen_sql(t->root)) return ER_NO_MEMORY;
    return 0;
}

// The tree was changed after its text was generated, so it is generated again to bring the mark
// into the text, and then insert takes the mark's place. *out is written on success alone.
int markAndSplice(Tree& t, const std::string& insert, std::string* out)
{
    if (!pt_gen_sql(t.root)) return ER_NO_MEMORY;
    char* spliced = pt_splice_mark(t.root, insert.c_str());
    if (!spliced) return ER_GENERAL;
    *out = spliced;
    free(spliced);
    return 0;
}

}  // namespace

bool SCR_SameName(const std::string& a, const std::string& b)
{
    // One delimited name is enough to make the comparison exact: "ABC" and abc differ, while [Abc]
    // and Abc are the same.
    if (delimited(a) || delimited(b)) {
        const std::string x = delimited(a) ? a.substr(1, a.size() - 2) : a;
        const std::string y = delimited(b) ? b.substr(1, b.size() - 2) : b;
        return x == y;
    }
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Can also return ER_NO_MEMORY from generating the text, or ER_GENERAL when the tree lacks an
// expected part; *sq may then be partly filled.
int SCR_AnalyseSQL(SCRSQL* sq, const char* text)
{
    *sq = SCRSQL{};
    // Set before parsing, so a statement that fails to parse shows kind 0 and not the -1 of a
    // record never analysed.
    sq->sq_kind = 0;
    Tree t;
    if (int rc = parse(text, &t, sq)) return rc;
    sq->sq_kind = t.root->pt_kind;
    sq->sq_text = pt_node_text(t.root);
    if (sq->sq_kind == PTK_POS_UPDATE || sq->sq_kind == PTK_POS_DELETE) {
        const bool update = sq->sq_kind == PTK_POS_UPDATE;
        PTNODE* table = childAt(t.root, 0);
        // An UPDATE has its SET list as child 1, which moves the cursor name to child 2; a DELETE
        // has the name at 1.
        PTNODE* name = childAt(t.root, update ? 2 : 1);
        if (!table || !name) return ER_GENERAL;
        sq->posTable = pt_node_text(table);
        if (update) sq->posSet = pt_node_text(childAt(t.root, 1));
        sq->cursorName = pt_node_text(name);
        return 0;
    }
    if (sq->sq_kind != PTK_SELECT_STMT) return 0;
    MainParts m;
    if (!mainParts(t.root, &m)) return ER_GENERAL;
    sq->selectList = pt_node_text(m.list);
    sq->paramsInSelect = countParams(m.list);
    sq->paramsInFrom = countParams(m.from);
    collectItems(m.list, &sq->items);
    if (m.where->pt_tmpl) sq->sq_flags |= SQF_WHERE;
    if (m.orderBy->pt_tmpl) sq->sq_flags |= SQF_ORDERBY;
    if (m.groupBy && m.groupBy->pt_tmpl) sq->sq_flags |= SQF_GROUPBY;
    if (m.unionOpt && m.unionOpt->pt_tmpl) sq->sq_flags |= SQF_UNION;
    // The search covers the core's children with all their subtrees, so an aggregate inside a
    // subquery sets the flag too.
    if (findKind(m.core->pt_child, PTK_SETFUNC_CALL)) sq->sq_flags |= SQF_SETFUNC;
    if (findKind(t.root, PTK_OUTER_JOIN_SIDE) || findKind(t.root, PTK_OJ_ESC)) sq->sq_flags |= SQF_OUTERJOIN;
    if (m.top && s_stristr(pt_node_text(m.top), "DISTINCT")) sq->sq_flags |= SQF_DISTINCT;
    std::vector<PTNODE*> refs;
    bool derived = false;
    collectTables(m.from, &refs, &derived);
    if (derived) sq->sq_flags |= SQF_DERIVED;
    for (PTNODE* ref : refs) {
        SCTABLE tab;
        if (PTNODE* alias = findKind(ref->pt_child, PTK_TABLE_ALIAS)) tab.alias = pt_node_text(alias);
        PTNODE* qn = findKind(ref->pt_child, PTK_QUAL_TABLE_NAME);
        if (!qn) return ER_GENERAL;
        splitName(pt_node_text(qn), &tab);
        sq->tables.push_back(std::move(tab));
    }
    if (sq->tables.size() > 1) sq->sq_flags |= SQF_JOIN;
    // FROM orders o, items turns a bare "*" into "o.*, items.*". With a derived table the list
    // stays as written, because refs does not hold that table and its columns would be lost.
    if (!m.list->pt_tmpl && !refs.empty() && !derived) {
        // Other columns can stand beside each table's columns, never beside
        // a bare "*".
        std::string list;
        for (PTNODE* ref : refs) {
            PTNODE* alias = findKind(ref->pt_child, PTK_TABLE_ALIAS);
            list += (list.empty() ? "" : ", ") + std::string(pt_node_text(alias ? alias : findKind(ref->pt_child, PTK_QUAL_TABLE_NAME))) + ".*";
        }
        sq->selectList = list;
    }
    std::vector<PTNODE*> items;
    if (m.orderBy->pt_tmpl) collectOrderItems(m.orderBy, &items);
    for (PTNODE* item : items) {
        SCORDER o;
        PTNODE* what = item->pt_child;
        PTNODE* dir = what ? what->pt_next : nullptr;
        if (!what) return ER_GENERAL;
        // A direction that does not say DESC, or no direction node, counts as ascending.
        o.desc = dir && s_stristr(pt_node_text(dir), "DESC") != nullptr;
        // ORDER BY 2 DESC gives ordinal 2, expr "2" and desc true. The number is not checked
        // against the select list here; SCR_EDIT_ORDER_NAMES does that.
        if (what->pt_kind == PTK_INTEGER) {
            o.ordinal = atoi(pt_node_text(what));
            sq->sq_flags |= SQF_ORDINAL;
        }
        o.expr = pt_node_text(what);
        sq->orderBy.push_back(std::move(o));
    }
    return 0;
}

// Each edit parses the text afresh, changes nodes of the main SELECT and generates the statement
// again. The insert is not parsed here, so the caller must pass text that fits the place.
int SCR_Rewrite(const char* text, ScrEdit edit, const std::string& insert, std::string* out)
{
    Tree t;
    if (int rc = parse(text, &t, nullptr)) return rc;
    MainParts m;
    if (!mainParts(t.root, &m)) return ER_GENERAL;
    switch (edit) {
    case SCR_EDIT_SELECT_LIST:
        if (!pt_make_leaf(m.list, SCR_MARK)) return ER_NO_MEMORY;
        return markAndSplice(t, insert, out);
    case SCR_EDIT_WHERE: {
        if (m.where->pt_tmpl) {
            PTNODE* w = m.where->pt_child;
            if (!w || w->pt_kind != PTK_WHERE) return ER_GENERAL;
            // The old condition goes into parentheses: adding k > 5 to a = 1 OR b = 2 gives ( k >
            // 5 ) AND (a = 1 OR b = 2), where without them the OR would let rows past the new
            // condition. Parameter markers in the insert come before those of the old condition.
            if (!pt_set_tmpl(w, "WHERE " SCR_MARK " AND (\xFF\x01\x01)")) return ER_NO_MEMORY;
            return markAndSplice(t, "( " + insert + " )", out);
        }
        // The empty slot itself becomes the clause, so the keyword and the blanks around it have
        // to come with the inserted text.
        if (!pt_make_leaf(m.where, SCR_MARK)) return ER_NO_MEMORY;
        return markAndSplice(t, " WHERE ( " + insert + " ) ", out);
    }
    case SCR_EDIT_ORDER_BY: {
        if (m.orderBy->pt_tmpl) {
            PTNODE* b = m.orderBy->pt_child;
            if (!b || b->pt_kind != PTK_ORDER_BY || !b->pt_tmpl) return ER_GENERAL;
            // The mark goes behind the existing items, so the added ones merely break ties the
            // statement's own order leaves.
            const std::string tmpl = std::string(b->pt_tmpl) + SCR_MARK;
            if (!pt_set_tmpl(b, tmpl.c_str())) return ER_NO_MEMORY;
            return markAndSplice(t, ", " + insert, out);
        }
        if (!pt_make_leaf(m.orderBy, SCR_MARK)) return ER_NO_MEMORY;
        return markAndSplice(t, " ORDER BY " + insert, out);
    }
    case SCR_EDIT_INVERT_ORDER:
    case SCR_EDIT_ORDER_NAMES: {
        std::vector<PTNODE*> items;
        if (m.orderBy->pt_tmpl) collectOrderItems(m.orderBy, &items);
        if (items.empty()) return ER_GENERAL;
        std::vector<SCITEM> selectItems;
        if (edit == SCR_EDIT_ORDER_NAMES) collectItems(m.list, &selectItems);
        for (PTNODE* item : items) {
            PTNODE* what = item->pt_child;
            PTNODE* dir = what ? what->pt_next : nullptr;
            // An item needs a direction node even where none was written: ORDER BY a, b DESC
            // inverts to a descending and b ascending.
            if (!what || !dir) return ER_GENERAL;
            if (edit == SCR_EDIT_INVERT_ORDER) {
                const bool desc = s_stristr(pt_node_text(dir), "DESC") != nullptr;
                if (!pt_make_leaf(dir, desc ? "ASC" : "DESC")) return ER_NO_MEMORY;
                continue;
            }
            // The select item an ordinal or an alias stands for.
            const SCITEM* named = nullptr;
            std::string table, column;
            if (what->pt_kind == PTK_INTEGER) {
                const long n = strtol(pt_node_text(what), nullptr, 10);
                // Numbers are 1-based: with three select items, 1 to 3 are accepted, while 0 and 4
                // end in ER_GENERAL.
                if (n < 1 || static_cast<size_t>(n) > selectItems.size()) return ER_GENERAL;
                named = &selectItems[static_cast<size_t>(n - 1)];
            } else if (what->pt_kind == PTK_COL_REF) {
                splitColumn(what, &table, &column);
                // An alias is considered for an unqualified name only, and the first item that
                // matches wins. A name that matches none stays the column reference it was.
                for (const SCITEM& s : selectItems)
                    if (table.empty() && !named && !s.alias.empty() && SCR_SameName(s.alias, column)) named = &s;
            } else {
                return ER_GENERAL;
            }
            if (named) {
                if (named->column.empty()) return ER_GENERAL;   // an expression, or a "*"
                table = named->table;
                column = named->column;
            }
            // With insert "items", SELECT price AS p ... ORDER BY p becomes ORDER BY items.price;
            // a reference that already has a qualifier keeps it.
            if (table.empty()) table = insert;
            const std::string ref = table.empty() ? column : table + "." + column;
            if (!pt_make_leaf(what, ref.c_str())) return ER_NO_MEMORY;
        }
        // No mark was set in these two edits, so the regenerated text is the result and nothing is
        // spliced.
        if (!pt_gen_sql(t.root)) return ER_NO_MEMORY;
        *out = pt_node_text(t.root);
        return 0;
    }
    }
    return ER_GENERAL;
}

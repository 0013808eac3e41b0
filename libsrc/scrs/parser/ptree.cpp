/*
 * Builds, walks, edits and frees statement trees whose nodes are linked by first child and next
 * sibling. Walking and freeing keep pending nodes on a heap-allocated stack instead of recursing,
 * so deep nesting cannot exhaust the call stack. Each node holds its own copies of text and
 * template, and having a template is what makes it an inner node. An edit leaves the generated
 * text of ancestors as it was until pt_gen_sql runs again. The collect and find functions are
 * callbacks that steer the walkers through their return value.
 */
#include "scrs/parser/ptree.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scrs/parser/pttext.h"

namespace {

char* dup_text(const char* text)
{
    return strdup(text ? text : "");
}

// Walk state of pt_visit and pt_visit2: nodes still to visit, the next on top.
template <typename Visit>
void walk(PTNODE* start, Visit visit)
{
    std::vector<PTNODE*> todo;
    todo.push_back(start);
    while (!todo.empty()) {
        PTNODE* node = todo.back();
        todo.pop_back();
        // A zero skips both pushes, while nodes pushed earlier remain. With B and C under A, and D
        // under B, a zero at D still reaches C, but a zero at B does not. The links are read after
        // the callback, so changes it makes to this node's children are followed.
        if (!node || !visit(node)) continue;
        // The subtree of the first child, its siblings included, comes before
        // this node's next sibling.
        todo.push_back(node->pt_next);
        todo.push_back(node->pt_child);
    }
}

}  // namespace

const char* pt_kind_name(int32_t kind)
{
    static const char* const kNames[] = {
        "PTK_OTHER_STMT", "PTK_SETFUNC_NAME", "PTK_QUANTIFIER", "PTK_FN_ARGS", "PTK_ASSIGN",
        "PTK_ASSIGN_LIST", "PTK_BETWEEN", "PTK_HEX_LIT", "PTK_BIT_LIT", "PTK_COL_ALIAS",
        "PTK_COL_NAME", "PTK_COL_REF", "PTK_COL_LIST", "PTK_COMP_OP", "PTK_COMPARISON",
        "PTK_TABLE_ALIAS", "PTK_CURSOR_NAME", "PTK_DATE_LIT", "PTK_POS_DELETE", "PTK_DELETE",
        "PTK_PARAM", "PTK_ESCAPE_CLAUSE", "PTK_EXISTS", "PTK_SCALAR_EXP", "PTK_FACTOR",
        "PTK_FN_NAME", "PTK_IN", "PTK_INNER", "PTK_INSERT", "PTK_JOINED_TABLE",
        "PTK_JOIN_TYPE", "PTK_LIKE", "PTK_LITERAL", "PTK_IS_NULL", "PTK_DATE_ESC",
        "PTK_DATETIME_ESC", "PTK_ESC_OPEN", "PTK_ESC_CLOSE", "PTK_OJ_ESC", "PTK_FN_ESC",
        "PTK_TIME_ESC", "PTK_TIMESTAMP_ESC", "PTK_ALL_DISTINCT", "PTK_AS", "PTK_ORDER_DIR",
        "PTK_INSERT_COLS", "PTK_TABLE_REF", "PTK_GROUP_BY", "PTK_HAVING", "PTK_LIKE_ESCAPE",
        "PTK_ORDER_BY_OPT", "PTK_OUTER", "PTK_UNION_OPT", "PTK_TOP", "PTK_WHERE_OPT",
        "PTK_ORDER_BY", "PTK_OUTER_JOIN_SIDE", "PTK_OWNER", "PTK_LIKE_PATTERN", "PTK_PREDICATE",
        "PTK_PRIMARY", "PTK_ESCAPE_STMT", "PTK_JOIN", "PTK_QUALIFIER", "PTK_QUALIFIER_PART",
        nullptr, "PTK_QUANT_COMPARISON", "PTK_FN_CALL", "PTK_SEARCH_COND", "PTK_CASE_SEARCHED",
        "PTK_CASE_SEARCHED_WHENS", "PTK_CASE_SEARCHED_WHEN", "PTK_SELECT_CORE", "PTK_SELECT_LIST",
        "PTK_SELECT_STMT", "PTK_SELECT_ITEM", "PTK_SETFUNC_CALL", "PTK_CASE_SIMPLE",
        "PTK_CASE_SIMPLE_WHENS", "PTK_CASE_SIMPLE_WHEN", "PTK_ORDER_ITEM", "PTK_ORDER_LIST",
        nullptr, nullptr, "PTK_OLD_OUTER_JOIN", "PTK_SUBQUERY", "PTK_TABLE_EXP",
        "PTK_TABLE_NAME", "PTK_QUAL_TABLE_NAME", "PTK_FROM_ITEM", "PTK_FROM_LIST", "PTK_TERM",
        "PTK_TIME_LIT", "PTK_TIMESTAMP_LIT", "PTK_UNION", "PTK_INTEGER", "PTK_POS_UPDATE",
        "PTK_UPDATE", "PTK_IN_ITEM", "PTK_IN_LIST", "PTK_INSERT_SOURCE", "PTK_WHERE",
    };
    // Names are found by position, so null entries hold the places of 65, 82 and 83. The check
    // catches a wrong count (102 is right) but not two swapped names.
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == PTK_WHERE + 1);
    if (kind < 0 || kind > PTK_WHERE) return nullptr;
    return kNames[kind];
}

PTNODE* pt_leaf_new(int32_t kind, const char* text)
{
    auto* node = static_cast<PTNODE*>(calloc(1, sizeof(PTNODE)));
    if (!node) return nullptr;
    node->pt_kind = kind;
    node->pt_text = dup_text(text);
    if (!node->pt_text) {
        free(node);
        return nullptr;
    }
    return node;
}

PTNODE* pt_node_newv(int32_t kind, const char* tmpl, int n, PTNODE* const* children)
{
    // The empty text is what pt_node_text returns until pt_gen_sql frees it and records a span.
    PTNODE* node = pt_leaf_new(kind, "");
    if (!node) return nullptr;
    node->pt_tmpl = dup_text(tmpl);
    // No child has been linked yet, so on failure the children are unchanged and still the
    // caller's.
    if (!node->pt_tmpl) {
        pt_node_free_texts(node);
        free(node);
        return nullptr;
    }
    node->pt_nchild = n < 0 ? 0 : n;
    PTNODE* prev = nullptr;
    for (int i = 0; i < node->pt_nchild; ++i) {
        if (prev)
            prev->pt_next = children[i];
        else
            node->pt_child = children[i];
        // A null child does not break the chain: for A, null, B, prev stays at A and B becomes its
        // next sibling, while pt_nchild is still 3.
        if (children[i]) prev = children[i];
    }
    return node;
}

PTNODE* pt_node_new(int32_t kind, const char* tmpl, int n, ...)
{
    std::vector<PTNODE*> children(n > 0 ? static_cast<size_t>(n) : 0);
    va_list ap;
    va_start(ap, n);
    // Each argument is read as a pointer, so an absent child must be passed as a null PTNODE
    // pointer, not a plain 0.
    for (auto& child : children) child = va_arg(ap, PTNODE*);
    va_end(ap);
    return pt_node_newv(kind, tmpl, n, children.data());
}

PTNODE* pt_node_new1(int32_t kind, const char* tmpl, PTNODE* child)
{
    return pt_node_newv(kind, tmpl, 1, &child);
}

void pt_node_free_texts(PTNODE* node)
{
    if (!node) return;
    free(node->pt_text);
    free(node->pt_tmpl);
    node->pt_text = nullptr;
    node->pt_tmpl = nullptr;
}

void pt_free(PTNODE** tree, PT_FREE_FN fn)
{
    if (!tree) return;
    std::vector<PTNODE*> todo;
    // The start is copied out before the caller's pointer is cleared, since that pointer may
    // itself be a node's pt_child, as in pt_make_leaf.
    todo.push_back(*tree);
    *tree = nullptr;
    while (!todo.empty()) {
        PTNODE* node = todo.back();
        todo.pop_back();
        if (!node) continue;
        todo.push_back(node->pt_next);
        todo.push_back(node->pt_child);
        // This must precede fn: it drops the node's share of the generated buffer and looks at
        // pt_tmpl, which fn may free. It nulls any text it frees, so fn does not free it twice.
        pt_text_release(node);
        if (fn) fn(node);
        free(node);
    }
}

int pt_set_tmpl(PTNODE* node, const char* tmpl)
{
    if (!node) return 0;
    // Copying before freeing lets tmpl be the node's current template and leaves the node intact
    // on failure.
    char* copy = dup_text(tmpl);
    if (!copy) return 0;
    free(node->pt_tmpl);
    node->pt_tmpl = copy;
    return 1;
}

int pt_make_leaf(PTNODE* node, const char* text)
{
    if (!node) return 0;
    // The text may come from this node or its subtree, so it is copied before anything is freed.
    char* copy = dup_text(text);
    if (!copy) return 0;
    // Releasing has to come before the copy is stored, because for an inner node with a span it
    // frees pt_text.
    pt_text_release(node);
    free(node->pt_text);
    free(node->pt_tmpl);
    node->pt_text = copy;
    node->pt_tmpl = nullptr;
    // The first child's siblings are this node's other children.
    pt_free(&node->pt_child, pt_node_free_texts);
    node->pt_nchild = 0;
    return 1;
}

void pt_visit(PTNODE* node, PT_VISIT_FN cb, int32_t kind, void* out)
{
    if (!cb) return;
    walk(node, [&](PTNODE* n) { return cb(n, kind, out) != 0; });
}

void pt_visit2(PTNODE* node, PT_VISIT2_FN cb, int32_t kind, int32_t stop, void* out)
{
    if (!cb) return;
    walk(node, [&](PTNODE* n) { return cb(n, kind, stop, out) != 0; });
}

void pt_visit_children(PTNODE* node, PT_VISIT_FN cb, int32_t kind, void* out)
{
    // The node is visited by itself because pt_visit would go on to its siblings; starting at the
    // first child keeps the walk inside the subtree.
    if (!node || !cb || !cb(node, kind, out)) return;
    pt_visit(node->pt_child, cb, kind, out);
}

int pt_collect_kind(PTNODE* node, int32_t kind, void* out)
{
    if (!node || !out) return 0;
    if (node->pt_kind != kind) return 1;
    // The element is the pointer itself, so the list must have been created with the size of a
    // node pointer.
    return arr_append(static_cast<ARR*>(out), &node);
}

int pt_collect_kind_stop(PTNODE* node, int32_t kind, int32_t stop, void* out)
{
    if (!node || !out) return 0;
    // The wanted kind is tested first, so when kind and stop are equal the node is collected and
    // the walk goes on below it.
    if (node->pt_kind == kind) return arr_append(static_cast<ARR*>(out), &node);
    return node->pt_kind == stop ? 0 : 1;
}

int pt_find_kind(PTNODE* node, int32_t kind, void* out)
{
    auto** found = static_cast<PTNODE**>(out);
    // The caller must set the result to null beforehand, or nothing is searched. Once it is set,
    // each node still pending returns 0 and adds no more.
    if (!node || !found || *found) return 0;
    if (node->pt_kind != kind) return 1;
    *found = node;
    return 0;
}

int pt_find_kind_stop(PTNODE* node, int32_t kind, int32_t stop, void* out)
{
    auto** found = static_cast<PTNODE**>(out);
    if (!node || !found || *found) return 0;
    if (node->pt_kind == kind) {
        *found = node;
        return 0;
    }
    return node->pt_kind == stop ? 0 : 1;
}

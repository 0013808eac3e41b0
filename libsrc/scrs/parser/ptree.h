// Parse trees of SQL statements, the walkers that find and collect nodes by
// kind, byte-coded text templates and the regeneration of a tree's SQL text.
//
// A node is a leaf when pt_tmpl is null: its text is pt_text. An inner node's
// text is made by pt_gen_sql from its template and its children's texts and
// read with pt_node_text. Every optional clause of the grammar is present in
// the tree: absent, it is an empty leaf of its kind; present, an inner node.
//
// Trees have no locks: a tree is used by one thread at a time. Nothing here
// keeps process-wide state.
#pragma once
#include <cstddef>
#include <cstdint>

#include "scrs/parser/arr.h"
#include "util/mpl.h"

enum PTKIND : int32_t {
    PTK_OTHER_STMT = 0,
    PTK_SETFUNC_NAME = 1,
    PTK_QUANTIFIER = 2,
    PTK_FN_ARGS = 3,
    PTK_ASSIGN = 4,
    PTK_ASSIGN_LIST = 5,
    PTK_BETWEEN = 6,
    PTK_HEX_LIT = 7,
    PTK_BIT_LIT = 8,
    PTK_COL_ALIAS = 9,
    PTK_COL_NAME = 10,
    PTK_COL_REF = 11,
    PTK_COL_LIST = 12,
    PTK_COMP_OP = 13,
    PTK_COMPARISON = 14,
    PTK_TABLE_ALIAS = 15,
    PTK_CURSOR_NAME = 16,
    PTK_DATE_LIT = 17,
    PTK_POS_DELETE = 18,
    PTK_DELETE = 19,
    PTK_PARAM = 20,
    PTK_ESCAPE_CLAUSE = 21,
    PTK_EXISTS = 22,
    PTK_SCALAR_EXP = 23,
    PTK_FACTOR = 24,
    PTK_FN_NAME = 25,
    PTK_IN = 26,
    PTK_INNER = 27,
    PTK_INSERT = 28,
    PTK_JOINED_TABLE = 29,
    PTK_JOIN_TYPE = 30,
    PTK_LIKE = 31,
    PTK_LITERAL = 32,
    PTK_IS_NULL = 33,
    PTK_DATE_ESC = 34,
    PTK_DATETIME_ESC = 35,
    PTK_ESC_OPEN = 36,
    PTK_ESC_CLOSE = 37,
    PTK_OJ_ESC = 38,
    PTK_FN_ESC = 39,
    PTK_TIME_ESC = 40,
    PTK_TIMESTAMP_ESC = 41,
    PTK_ALL_DISTINCT = 42,
    PTK_AS = 43,
    PTK_ORDER_DIR = 44,
    PTK_INSERT_COLS = 45,
    PTK_TABLE_REF = 46,
    PTK_GROUP_BY = 47,
    PTK_HAVING = 48,
    PTK_LIKE_ESCAPE = 49,
    PTK_ORDER_BY_OPT = 50,
    PTK_OUTER = 51,
    PTK_UNION_OPT = 52,
    PTK_TOP = 53,
    PTK_WHERE_OPT = 54,
    PTK_ORDER_BY = 55,
    PTK_OUTER_JOIN_SIDE = 56,
    PTK_OWNER = 57,
    PTK_LIKE_PATTERN = 58,
    PTK_PREDICATE = 59,
    PTK_PRIMARY = 60,
    PTK_ESCAPE_STMT = 61,
    PTK_JOIN = 62,
    PTK_QUALIFIER = 63,
    PTK_QUALIFIER_PART = 64,
    // 65 is never built.
    PTK_QUANT_COMPARISON = 66,
    PTK_FN_CALL = 67,
    PTK_SEARCH_COND = 68,
    PTK_CASE_SEARCHED = 69,
    PTK_CASE_SEARCHED_WHENS = 70,
    PTK_CASE_SEARCHED_WHEN = 71,
    PTK_SELECT_CORE = 72,
    PTK_SELECT_LIST = 73,
    PTK_SELECT_STMT = 74,
    PTK_SELECT_ITEM = 75,
    PTK_SETFUNC_CALL = 76,
    PTK_CASE_SIMPLE = 77,
    PTK_CASE_SIMPLE_WHENS = 78,
    PTK_CASE_SIMPLE_WHEN = 79,
    PTK_ORDER_ITEM = 80,
    PTK_ORDER_LIST = 81,
    // 82 and 83 are never built.
    PTK_OLD_OUTER_JOIN = 84,
    PTK_SUBQUERY = 85,
    PTK_TABLE_EXP = 86,
    PTK_TABLE_NAME = 87,
    PTK_QUAL_TABLE_NAME = 88,
    PTK_FROM_ITEM = 89,
    PTK_FROM_LIST = 90,
    PTK_TERM = 91,
    PTK_TIME_LIT = 92,
    PTK_TIMESTAMP_LIT = 93,
    PTK_UNION = 94,
    PTK_INTEGER = 95,
    PTK_POS_UPDATE = 96,
    PTK_UPDATE = 97,
    PTK_IN_ITEM = 98,
    PTK_IN_LIST = 99,
    PTK_INSERT_SOURCE = 100,
    PTK_WHERE = 101,
};

// Name of a kind ("PTK_SELECT_STMT"), or null for a value that is no kind;
// for messages about trees (the tests name the node that differs).
const char* pt_kind_name(int32_t kind);

// Regenerated text shared by the nodes of one regeneration (private to the
// regeneration code).
struct PTTEXT;

struct PTNODE {
    PTNODE* pt_child;   // first child; the children are chained through pt_next
    PTNODE* pt_next;    // next sibling
    int32_t pt_kind;    // a PTKIND
    int32_t pt_nchild;  // children the template expands over; 0 for a leaf
    char* pt_text;      // owned; a leaf's text (inner nodes: read pt_node_text)
    char* pt_tmpl;      // owned template; null for a leaf
    // Where the last regeneration put this inner node's text.
    PTTEXT* pt_gen;
    size_t pt_off;
    size_t pt_len;
};

// Template bytes: FF 01 n is the text of argument n (1-based); FF 02..05 open,
// continue, else-branch and close a conditional section.
constexpr unsigned char TMPL_MARKER = 0xFF;
constexpr unsigned char TMPL_ARG = 0x01;
constexpr unsigned char TMPL_IF = 0x02;
constexpr unsigned char TMPL_ELSEIF = 0x03;
constexpr unsigned char TMPL_ELSE = 0x04;
constexpr unsigned char TMPL_END = 0x05;

// The insertion mark: a leaf whose text is exactly these three bytes, or the
// same three bytes in a template, is where the cursor library inserts text
// of its own after regeneration (pt_splice_mark).
#define SCR_MARK "\x01\x01\x01"
constexpr size_t SCR_MARK_LEN = 3;

// ---- Construction. Null when memory runs out.

// Leaf of the kind with a copy of text (null text: empty).
PTNODE* pt_leaf_new(int32_t kind, const char* text);
// Inner node with a copy of tmpl over the n children given, linked in order
// (each child's pt_next is overwritten but the last's). n may be 0.
PTNODE* pt_node_new(int32_t kind, const char* tmpl, int n, ...);
PTNODE* pt_node_new1(int32_t kind, const char* tmpl, PTNODE* child);
// The same with the children in an array.
PTNODE* pt_node_newv(int32_t kind, const char* tmpl, int n, PTNODE* const* children);

// Per-node callback of pt_free.
typedef void (*PT_FREE_FN)(PTNODE* node);
// Frees the node's subtree and its later siblings, calling fn on every node
// before freeing it, and sets *tree null. Never recurses.
void pt_free(PTNODE** tree, PT_FREE_FN fn);
// pt_free's usual callback: frees pt_text and pt_tmpl.
void pt_node_free_texts(PTNODE* node);

// Replaces the template by a copy of tmpl. 1, or 0 when memory runs out.
int pt_set_tmpl(PTNODE* node, const char* tmpl);
// Turns the node into a leaf with a copy of text: its children are freed and
// its template dropped. 1, or 0 when memory runs out (nothing changed).
int pt_make_leaf(PTNODE* node, const char* text);

// ---- Walks. A callback returns non-zero to go on.

typedef int (*PT_VISIT_FN)(PTNODE* node, int32_t kind, void* out);
typedef int (*PT_VISIT2_FN)(PTNODE* node, int32_t kind, int32_t stop, void* out);

// Pre-order walk of node, its subtree and its later siblings: cb on a node,
// then, when it returned non-zero, the node's first child and its next
// sibling the same way. A zero ends the walk of that node's subtree and of
// its later siblings; the ancestors' later siblings are still walked.
void pt_visit(PTNODE* node, PT_VISIT_FN cb, int32_t kind, void* out);
void pt_visit2(PTNODE* node, PT_VISIT2_FN cb, int32_t kind, int32_t stop, void* out);
// cb on node itself, then, when non-zero, pt_visit over its first child: the
// node's subtree without the node's own siblings.
void pt_visit_children(PTNODE* node, PT_VISIT_FN cb, int32_t kind, void* out);

// Callbacks; all return 0 for a null node or out.
// Appends a node of the kind to the ARR of node pointers at out (0 when the
// append fails).
int pt_collect_kind(PTNODE* node, int32_t kind, void* out);
// As pt_collect_kind; a node of the stop kind ends that branch of the walk.
int pt_collect_kind_stop(PTNODE* node, int32_t kind, int32_t stop, void* out);
// Stores the first node of the kind in *(PTNODE**)out; once *out is set the
// rest of the walk does nothing.
int pt_find_kind(PTNODE* node, int32_t kind, void* out);
int pt_find_kind_stop(PTNODE* node, int32_t kind, int32_t stop, void* out);

// ---- Regeneration.

// Rebuilds the text of every inner node of root's subtree from its template
// and its children's texts, children before parents. Leaves keep their text.
// The work is linear in the size of the tree and of the text: the texts of
// the inner nodes are spans of one buffer. 1 when done, 0 for a null root or
// when memory runs out (the texts are then those of the last regeneration).
int pt_gen_sql(PTNODE* root);
// The node's text: a leaf's own text; an inner node's text from the last
// regeneration that covered it ("" before any). Valid until the next
// regeneration or change of the node.
const char* pt_node_text(PTNODE* node);
// Length of pt_node_text(node).
size_t pt_node_text_len(PTNODE* node);
// Byte offset of the insertion mark in root's text from its last
// regeneration, or -1 when that text has none. Only a mark leaf or mark
// bytes of a template count: a literal that holds the same bytes does not.
int64_t pt_mark_pos(const PTNODE* root);
// New copy (malloc) of root's text with the insertion mark replaced by text
// (a null text counts as ""). Null when there is no mark or memory runs out.
char* pt_splice_mark(const PTNODE* root, const char* text);

// ---- Templates.

// Appends the expansion of tmpl over the argument texts to pool's growing
// object and ends it with a NUL; the caller finishes the object. Test 3 on an
// argument may rewrite that argument's text in place (tmpl_has_wildcards).
// The driver itself does not call it: the regeneration runs the same
// interpreter (tmplrun.h) straight into its buffer and the cursor library
// splices with pt_splice_mark. It is the interpreter over plain argument
// texts, through which the template tests check the format.
void tmpl_expand(MPL* pool, const char* tmpl, char** args, int nargs);
// Test 1: null, exactly "%", or only blanks (an empty text counts).
int tmpl_is_empty(const char* text);
// Test 3: an unescaped '_' or '%' (first character, or not after a
// backslash) gives 1. Otherwise each backslash before a wildcard is removed
// in place and the result is 0.
int tmpl_has_wildcards(char* text);
// Evaluates test t (1 to 4; others false) on text.
int tmpl_test(int test, char* text);

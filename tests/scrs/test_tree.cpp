// Trees built by hand and by the parser: walks, regeneration and the
// insertion mark.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "parse_util.h"

namespace {

using zdx_test::Parsed;
using zdx_test::text_of;

const std::string kArg1 = "\xFF\x01\x01";
const std::string kArg2 = "\xFF\x01\x02";
const std::string kArg3 = "\xFF\x01\x03";

// Frees a hand-built tree at the end of a test.
struct Tree {
    PTNODE* root;
    explicit Tree(PTNODE* r) : root(r) {}
    ~Tree() { pt_free(&root, pt_node_free_texts); }
};

// The fixture tree R(A(a1, a2), B(b1), c), each node named by its kind.
enum : int32_t { K_R = 1, K_A, K_A1, K_A2, K_B, K_B1, K_C };
const std::map<int32_t, std::string> kNames = {{K_R, "R"},   {K_A, "A"},   {K_A1, "a1"}, {K_A2, "a2"},
                                               {K_B, "B"},   {K_B1, "b1"}, {K_C, "c"}};

PTNODE* fixture()
{
    PTNODE* a = pt_node_new(K_A, ("A(" + kArg1 + "," + kArg2 + ")").c_str(), 2, pt_leaf_new(K_A1, "a1"),
                            pt_leaf_new(K_A2, "a2"));
    PTNODE* b = pt_node_new1(K_B, ("B(" + kArg1 + ")").c_str(), pt_leaf_new(K_B1, "b1"));
    return pt_node_new(K_R, (kArg1 + " " + kArg2 + " " + kArg3).c_str(), 3, a, b, pt_leaf_new(K_C, "c"));
}

struct Visit {
    std::string order;
    int32_t stopAt;
};

int record(PTNODE* node, int32_t, void* out)
{
    auto* v = static_cast<Visit*>(out);
    v->order += kNames.at(node->pt_kind) + " ";
    return node->pt_kind != v->stopAt;
}

PTNODE* by_kind(PTNODE* root, int32_t kind)
{
    PTNODE* found = nullptr;
    pt_visit(root, pt_find_kind, kind, &found);
    return found;
}

TEST(Walk, VisitOrderAndEarlyStops)
{
    struct Case {
        int32_t start;
        bool childrenOnly;  // pt_visit_children instead of pt_visit
        int32_t stopAt;     // the callback returns 0 on this node
        const char* order;
    };
    const Case cases[] = {
        {K_R, false, 0, "R A a1 a2 B b1 c "},
        // A zero ends that node's subtree and its later siblings, not the ancestors' later siblings.
        {K_R, false, K_A1, "R A a1 B b1 c "},
        {K_R, false, K_A, "R A "},
        // Starting at a node walks its later siblings too...
        {K_A, false, 0, "A a1 a2 B b1 c "},
        {K_A2, false, 0, "a2 "},
        // ...unless only its own subtree is asked for.
        {K_A, true, 0, "A a1 a2 "},
        {K_A, true, K_A, "A "},
    };
    Tree t(fixture());
    for (const Case& c : cases) {
        Visit v{"", c.stopAt};
        PTNODE* start = by_kind(t.root, c.start);
        if (c.childrenOnly)
            pt_visit_children(start, record, 0, &v);
        else
            pt_visit(start, record, 0, &v);
        EXPECT_EQ(v.order, c.order) << "start " << kNames.at(c.start) << " stop " << c.stopAt;
    }
}

TEST(Walk, FindAndCollectCallbacks)
{
    Tree t(fixture());
    PTNODE* a = by_kind(t.root, K_A);
    // Find from a node also searches the node's later siblings.
    EXPECT_EQ(by_kind(a, K_C), t.root->pt_child->pt_next->pt_next);
    EXPECT_EQ(by_kind(a->pt_child, K_A2), a->pt_child->pt_next);
    EXPECT_EQ(by_kind(a->pt_child, K_B1), nullptr);  // not the parent's siblings
    PTNODE* found = nullptr;
    pt_visit2(t.root, pt_find_kind_stop, K_B1, K_B, &found);
    EXPECT_EQ(found, nullptr);  // b1 is under the stop kind
    pt_visit2(t.root, pt_find_kind_stop, K_A2, K_B, &found);
    EXPECT_NE(found, nullptr);

    ARR* all = arr_new(sizeof(PTNODE*));
    pt_visit(t.root, pt_collect_kind, K_A1, all);
    pt_visit(t.root, pt_collect_kind, K_B1, all);
    EXPECT_EQ(all->ar_count, 2u);
    arr_free(&all, nullptr);

    // Null nodes and outputs end the walk.
    EXPECT_EQ(pt_find_kind(nullptr, K_A, &found), 0);
    EXPECT_EQ(pt_find_kind(t.root, K_R, nullptr), 0);
    EXPECT_EQ(pt_collect_kind(t.root, K_R, nullptr), 0);
    EXPECT_EQ(pt_collect_kind_stop(nullptr, K_R, K_A, all), 0);
}

std::vector<std::string> texts_of(ARR* nodes)
{
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < nodes->ar_count; ++i) texts.push_back(text_of(*static_cast<PTNODE**>(arr_at(nodes, i))));
    return texts;
}

TEST(Walk, PredicatesOfAClauseWithoutThoseOfItsSubqueries)
{
    Parsed p("SELECT a FROM t WHERE a = 1 AND b IN (SELECT c FROM u WHERE c = 2) OR "
             "EXISTS (SELECT * FROM v WHERE d = 3 AND e = 4)");
    ASSERT_EQ(p.rc, SQLP_OK);
    ARR* preds = arr_new(sizeof(PTNODE*));
    pt_visit2(p.find(PTK_WHERE), pt_collect_kind_stop, PTK_PREDICATE, PTK_SUBQUERY, preds);
    EXPECT_EQ(texts_of(preds), (std::vector<std::string>{"a = 1", "b IN ( SELECT  c FROM u WHERE c = 2   )",
                                                         "EXISTS ( SELECT  * FROM v WHERE d = 3 AND e = 4   )"}));
    arr_free(&preds, nullptr);
}

TEST(Walk, FirstOrderBySlotInPreOrderIsTheSelectCores)
{
    Parsed p("SELECT a FROM t ORDER BY a");
    PTNODE* slot = p.find(PTK_ORDER_BY_OPT);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(text_of(slot), "ORDER BY a ");
    EXPECT_NE(slot, p.tree->pt_child->pt_next);
}

TEST(Regen, TextsOfEveryNode)
{
    Tree t(fixture());
    EXPECT_STREQ(pt_node_text(t.root), "");  // not regenerated yet
    ASSERT_EQ(pt_gen_sql(t.root), 1);
    EXPECT_STREQ(pt_node_text(t.root), "A(a1,a2) B(b1) c");
    EXPECT_STREQ(pt_node_text(by_kind(t.root, K_A)), "A(a1,a2)");
    EXPECT_STREQ(pt_node_text(by_kind(t.root, K_B)), "B(b1)");
    EXPECT_EQ(pt_node_text_len(by_kind(t.root, K_B)), 5u);
    EXPECT_STREQ(pt_node_text(by_kind(t.root, K_C)), "c");

    // Changed in place and regenerated: the new texts replace the old.
    PTNODE* b = by_kind(t.root, K_B);
    ASSERT_EQ(pt_set_tmpl(b, ("<" + kArg1 + "|" + kArg1 + ">").c_str()), 1);
    ASSERT_EQ(pt_make_leaf(by_kind(t.root, K_A1), "x"), 1);
    ASSERT_EQ(pt_gen_sql(t.root), 1);
    EXPECT_STREQ(pt_node_text(t.root), "A(x,a2) <b1|b1> c");
    EXPECT_STREQ(pt_node_text(b), "<b1|b1>");
    EXPECT_STREQ(pt_node_text(by_kind(t.root, K_A)), "A(x,a2)");

    // A template that no longer refers to a child still leaves it a text.
    PTNODE* a = by_kind(t.root, K_A);
    ASSERT_EQ(pt_set_tmpl(t.root, ("[" + kArg3 + "]").c_str()), 1);
    ASSERT_EQ(pt_gen_sql(t.root), 1);
    EXPECT_STREQ(pt_node_text(t.root), "[c]");
    EXPECT_STREQ(pt_node_text(a), "A(x,a2)");
    EXPECT_STREQ(pt_node_text(b), "<b1|b1>");

    // Regenerating a subtree alone leaves the rest as it was.
    ASSERT_EQ(pt_make_leaf(by_kind(t.root, K_A2), "y"), 1);
    ASSERT_EQ(pt_gen_sql(a), 1);
    EXPECT_STREQ(pt_node_text(a), "A(x,y)");
    EXPECT_STREQ(pt_node_text(b), "<b1|b1>");
}

TEST(Regen, ArgumentsTheNodeDoesNotHave)
{
    struct Case {
        std::string tmpl;
        std::vector<const char*> leaves;  // null: a leaf whose text pointer is null
        const char* want;
    };
    const Case cases[] = {
        {kArg3, {"a", "b"}, "NULL"},
        {kArg1 + ", " + kArg2, {"a"}, "a, NULL"},
        {kArg1 + ", " + kArg2, {nullptr, "b"}, ", b"},
        {"fixed", {}, "fixed"},
    };
    for (const Case& c : cases) {
        std::vector<PTNODE*> kids;
        for (const char* text : c.leaves) {
            PTNODE* leaf = pt_leaf_new(K_A1, text);
            if (!text) {
                free(leaf->pt_text);
                leaf->pt_text = nullptr;
            }
            kids.push_back(leaf);
        }
        Tree t(pt_node_newv(K_R, c.tmpl.c_str(), static_cast<int>(kids.size()), kids.data()));
        ASSERT_EQ(pt_gen_sql(t.root), 1);
        EXPECT_STREQ(pt_node_text(t.root), c.want);
    }
}

TEST(Regen, LeafRootsAndNullTrees)
{
    Parsed other("EXEC p");
    ASSERT_EQ(other.rc, SQLP_OK);
    EXPECT_EQ(other.tree->pt_kind, PTK_OTHER_STMT);
    EXPECT_EQ(other.text(), "");
    Parsed esc("{call p(?)}");
    EXPECT_EQ(esc.tree->pt_kind, PTK_ESCAPE_STMT);
    EXPECT_EQ(esc.text(), "");
    EXPECT_EQ(pt_gen_sql(nullptr), 0);
    EXPECT_STREQ(pt_node_text(nullptr), "");
}

TEST(Regen, UserTextIsNeverReadAsATemplate)
{
    // Literals holding marker bytes regenerate unchanged and are no mark.
    const std::string sql = "SELECT 'a\xFF\x01\x02' FROM t WHERE a = '\x01\x01\x01' AND b = '\xFF\x02\x01\x01\x01x'";
    Parsed p(sql);
    ASSERT_EQ(p.rc, SQLP_OK);
    EXPECT_EQ(p.text(), "SELECT  'a\xFF\x01\x02' FROM t WHERE a = '\x01\x01\x01' AND b = '\xFF\x02\x01\x01\x01x'     ");
    EXPECT_EQ(pt_mark_pos(p.tree), -1);
    EXPECT_EQ(pt_splice_mark(p.tree, "x"), nullptr);
}

std::string splice(PTNODE* root, const char* text)
{
    char* s = pt_splice_mark(root, text);
    std::string out = s ? s : "<none>";
    free(s);
    return out;
}

TEST(Regen, MarksFromATemplateOrAMarkLeafAreSplicedByOffset)
{
    {
        // A WHERE clause rebuilt around the mark: WHERE, mark, AND (old condition).
        Parsed p("SELECT a FROM t WHERE x = '\x01\x01\x01'");
        PTNODE* where = p.find(PTK_WHERE);
        ASSERT_EQ(pt_set_tmpl(where, ("WHERE " SCR_MARK " AND (" + kArg1 + ")").c_str()), 1);
        ASSERT_EQ(pt_gen_sql(p.tree), 1);
        EXPECT_EQ(pt_mark_pos(p.tree), static_cast<int64_t>(strlen("SELECT  a FROM t WHERE ")));
        EXPECT_EQ(splice(p.tree, "k > ?"), "SELECT  a FROM t WHERE k > ? AND (x = '\x01\x01\x01')     ");
    }
    {
        // An empty WHERE slot becomes the mark.
        Parsed p("SELECT a, 'b\xFF\x01\x01' FROM t");
        ASSERT_EQ(pt_make_leaf(p.find(PTK_WHERE_OPT), SCR_MARK), 1);
        ASSERT_EQ(pt_gen_sql(p.tree), 1);
        EXPECT_EQ(splice(p.tree, "WHERE k = 1"), "SELECT  a, 'b\xFF\x01\x01' FROM t WHERE k = 1     ");
    }
    {
        // The select list, "*" or not, becomes the mark; its children go.
        Parsed p("SELECT a, b + 1 FROM t");
        ASSERT_EQ(pt_make_leaf(p.find(PTK_SELECT_LIST), SCR_MARK), 1);
        EXPECT_EQ(p.find(PTK_SELECT_ITEM), nullptr);
        ASSERT_EQ(pt_gen_sql(p.tree), 1);
        EXPECT_EQ(splice(p.tree, "k1, k2"), "SELECT  k1, k2 FROM t      ");
        EXPECT_EQ(splice(p.tree, nullptr), "SELECT   FROM t      ");
    }
    {
        // The mark after the last ORDER BY item.
        Parsed p("SELECT a FROM t ORDER BY a DESC");
        PTNODE* orderBy = p.find(PTK_ORDER_BY);
        ASSERT_EQ(pt_set_tmpl(orderBy, (std::string(orderBy->pt_tmpl) + SCR_MARK).c_str()), 1);
        ASSERT_EQ(pt_gen_sql(p.tree), 1);
        EXPECT_EQ(splice(p.tree, ", k"), "SELECT  a FROM t     ORDER BY a DESC, k ");
        // Taken away again, and there is no mark.
        ASSERT_EQ(pt_set_tmpl(orderBy, ("ORDER BY " + kArg1).c_str()), 1);
        ASSERT_EQ(pt_gen_sql(p.tree), 1);
        EXPECT_EQ(pt_mark_pos(p.tree), -1);
    }
}

TEST(Regen, DeepTreesNeedNoRecursion)
{
    // A list nested deeper than a recursive walk's stack would reach, as a
    // long left-recursive list is.
    const int depth = 200000;
    PTNODE* list = pt_node_new1(K_A, kArg1.c_str(), pt_leaf_new(K_A1, "0"));
    for (int i = 1; i < depth; ++i) {
        PTNODE* item = pt_leaf_new(K_A1, "1");
        ASSERT_NE(item, nullptr);
        list = pt_node_new(K_A, (kArg1 + "," + kArg2).c_str(), 2, list, item);
        ASSERT_NE(list, nullptr);
    }
    Tree t(pt_node_new1(K_R, ("(" + kArg1 + ")").c_str(), list));
    ASSERT_EQ(pt_gen_sql(t.root), 1);
    const size_t len = pt_node_text_len(t.root);
    EXPECT_EQ(len, 2u + 1 + 2u * (depth - 1));
    const char* text = pt_node_text(t.root);
    EXPECT_EQ(std::string(text, 4), "(0,1");
    EXPECT_EQ(std::string(text + len - 3), ",1)");

    ARR* items = arr_new(sizeof(PTNODE*));
    pt_visit(t.root, pt_collect_kind, K_A1, items);
    EXPECT_EQ(items->ar_count, static_cast<uint32_t>(depth));
    arr_free(&items, nullptr);
    PTNODE* last = nullptr;
    pt_visit(t.root, pt_find_kind, K_A1, &last);
    EXPECT_STREQ(pt_node_text(last), "0");
}

}  // namespace

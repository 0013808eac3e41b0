// Tree shapes the cursor library relies on, limits of a parse, and parses on
// several threads at once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "parse_util.h"

namespace {

using zdx_test::child;
using zdx_test::Parsed;
using zdx_test::text_of;

// Kinds of the node's children, in order.
std::vector<int32_t> child_kinds(PTNODE* node)
{
    // A null node gives an empty list, so a missing node shows up as a failed comparison and not
    // as a crash.
    std::vector<int32_t> kinds;
    for (PTNODE* c = node ? node->pt_child : nullptr; c; c = c->pt_next) kinds.push_back(c->pt_kind);
    return kinds;
}

TEST(Grammar, OrderByBelongsToTheLastTableExpression)
{
    {
        Parsed p("SELECT a FROM t ORDER BY a");
        ASSERT_EQ(p.rc, SQLP_OK);
        // The root keeps its own ORDER BY slot as second child even though the clause went to the
        // table expression.
        EXPECT_EQ(child_kinds(p.tree), (std::vector<int32_t>{PTK_SELECT_CORE, PTK_ORDER_BY_OPT}));
        PTNODE* stmtSlot = child(p.tree, 1);
        EXPECT_EQ(stmtSlot->pt_tmpl, nullptr);  // the statement-level slot stays empty
        PTNODE* tableExp = p.find(PTK_TABLE_EXP);
        // find searches the whole tree when its start is null, so this shows where the clause sits
        // only if tableExp was found. The regenerated clause ends in a blank, which is part of the
        // expected text.
        EXPECT_EQ(text_of(p.find(PTK_ORDER_BY, tableExp)), "ORDER BY a ");
        // The first ORDER BY slot in pre-order is the table expression's.
        EXPECT_NE(p.find(PTK_ORDER_BY_OPT)->pt_tmpl, nullptr);
    }
    {
        Parsed p("SELECT a FROM t UNION SELECT b FROM u ORDER BY 1");
        ASSERT_EQ(p.rc, SQLP_OK);
        PTNODE* u = p.find(PTK_UNION);
        // A null u would make the next find start at the root and pass for an ORDER BY outside the
        // union, so the test has to stop here.
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(text_of(p.find(PTK_ORDER_BY, u)), "ORDER BY 1 ");
        EXPECT_EQ(child(p.tree, 1)->pt_tmpl, nullptr);
    }
}

TEST(Grammar, SearchConditionPrecedence)
{
    struct Case {
        const char* where;
        const char* left;   // text of the top condition's first operand
        const char* right;  // and of its second
    };
    // NOT binds tighter than AND, and AND tighter than OR. Equal operators group to the left, so a
    // = 1 OR b = 2 OR c = 3 splits into the first two conditions and c = 3.
    const Case cases[] = {
        {"a = 1 OR b = 2 AND c = 3", "a = 1", "b = 2 AND c = 3"},
        {"a = 1 AND b = 2 OR c = 3", "a = 1 AND b = 2", "c = 3"},
        {"NOT a = 1 AND b = 2", "NOT a = 1", "b = 2"},
        {"a = 1 OR b = 2 OR c = 3", "a = 1 OR b = 2", "c = 3"},
    };
    for (const Case& c : cases) {
        Parsed p(std::string("SELECT x FROM t WHERE ") + c.where);
        ASSERT_EQ(p.rc, SQLP_OK) << c.where;
        PTNODE* cond = p.find(PTK_SEARCH_COND);
        EXPECT_EQ(text_of(child(cond, 0)), c.left) << c.where;
        EXPECT_EQ(text_of(child(cond, 1)), c.right) << c.where;
    }
}

TEST(Grammar, StatementShapes)
{
    {
        Parsed p("UPDATE t SET a = 1 WHERE CURRENT OF c1");
        ASSERT_EQ(p.rc, SQLP_OK);
        EXPECT_EQ(p.tree->pt_kind, PTK_POS_UPDATE);
        // A positioned update has a root kind of its own, and the cursor name stands directly
        // under the root, with no WHERE slot around it.
        EXPECT_EQ(child_kinds(p.tree), (std::vector<int32_t>{PTK_QUAL_TABLE_NAME, PTK_ASSIGN_LIST, PTK_CURSOR_NAME}));
    }
    {
        Parsed p("DELETE FROM t WHERE CURRENT OF c1");
        ASSERT_EQ(p.rc, SQLP_OK);
        EXPECT_EQ(child_kinds(p.tree), (std::vector<int32_t>{PTK_QUAL_TABLE_NAME, PTK_CURSOR_NAME}));
    }
    {
        // A derived table: SELECT core, AS, alias and ORDER BY slot.
        Parsed p("SELECT * FROM (SELECT a FROM t) x");
        ASSERT_EQ(p.rc, SQLP_OK);
        PTNODE* derived = p.find(PTK_JOINED_TABLE);
        EXPECT_EQ(child_kinds(derived),
                  (std::vector<int32_t>{PTK_SELECT_CORE, PTK_AS, PTK_TABLE_ALIAS, PTK_ORDER_BY_OPT}));
    }
    {
        // Every optional slot is there, empty when absent.
        Parsed p("SELECT a FROM t");
        ASSERT_EQ(p.rc, SQLP_OK);
        PTNODE* tableExp = p.find(PTK_TABLE_EXP);
        EXPECT_EQ(child_kinds(tableExp), (std::vector<int32_t>{PTK_FROM_LIST, PTK_WHERE_OPT, PTK_GROUP_BY, PTK_HAVING,
                                                               PTK_UNION_OPT, PTK_ORDER_BY_OPT}));
        // The walk starts at the second child because the FROM list is filled here. An empty slot
        // is known by its null pt_tmpl, and its text is an empty string, not null.
        for (PTNODE* c = tableExp->pt_child->pt_next; c; c = c->pt_next) {
            EXPECT_EQ(c->pt_tmpl, nullptr) << pt_kind_name(c->pt_kind);
            EXPECT_STREQ(pt_node_text(c), "");
        }
    }
    {
        // Two-part names: qualifier and table in FROM, table and column elsewhere.
        Parsed p("SELECT o.c FROM q.t");
        ASSERT_EQ(p.rc, SQLP_OK);
        // The part before the dot changes kind with its place: q in FROM is a qualifier, while o
        // in the select list is a table name.
        EXPECT_EQ(child_kinds(p.find(PTK_QUAL_TABLE_NAME)), (std::vector<int32_t>{PTK_QUALIFIER, PTK_TABLE_NAME}));
        EXPECT_EQ(child_kinds(p.find(PTK_COL_REF)), (std::vector<int32_t>{PTK_TABLE_NAME, PTK_COL_NAME}));
    }
    {
        // Old-style outer joins and LEFT/RIGHT/FULL carry the same kind.
        Parsed p("SELECT a FROM t LEFT JOIN u ON t.x *= u.x");
        ASSERT_EQ(p.rc, SQLP_OK);
        // The array holds node pointers, so arr_at yields the address of a pointer and the casts
        // below need two stars. The nodes themselves stay in the tree that p frees.
        ARR* sides = arr_new(sizeof(PTNODE*));
        pt_visit(p.tree, pt_collect_kind, PTK_OUTER_JOIN_SIDE, sides);
        // The count must be certain before elements 0 and 1 are read. Pre-order puts LEFT ahead of
        // the operator in the ON condition.
        ASSERT_EQ(sides->ar_count, 2u);
        EXPECT_STREQ(pt_node_text(*static_cast<PTNODE**>(arr_at(sides, 0))), "LEFT");
        EXPECT_STREQ(pt_node_text(*static_cast<PTNODE**>(arr_at(sides, 1))), "*=");
        arr_free(&sides, nullptr);
    }
}

std::string in_list(int n)
{
    // in_list(3) gives SELECT a FROM t WHERE a IN (0, 1, 2).
    std::string sql = "SELECT a FROM t WHERE a IN (";
    for (int i = 0; i < n; ++i) sql += (i ? ", " : "") + std::to_string(i);
    return sql + ")";
}

TEST(Grammar, LongListsParseAndRegenerate)
{
    // A long list nests its tree nodes as deep as it is long.
    const int n = 20000;
    Parsed p(in_list(n));
    ASSERT_EQ(p.rc, SQLP_OK) << p.errMsg;
    const std::string text = p.text();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The regenerated text has its own spacing, such as two blanks after SELECT.
    EXPECT_EQ(text.rfind("SELECT  a FROM t WHERE a IN ( 0, 1, 2, ", 0), 0u);
    EXPECT_NE(text.find(", 19999 )"), std::string::npos);
    ARR* items = arr_new(sizeof(PTNODE*));
    pt_visit(p.tree, pt_collect_kind, PTK_IN_ITEM, items);
    EXPECT_EQ(items->ar_count, static_cast<uint32_t>(n));
    arr_free(&items, nullptr);
}

TEST(Grammar, NestingBeyondTheParserStackIsRefused)
{
    const auto nested = [](int depth) {
        return "SELECT a FROM t WHERE " + std::string(depth, '(') + "a = 1" + std::string(depth, ')');
    };
    {
        Parsed p(nested(300));  // past the parser's first stack: it grows
        EXPECT_EQ(p.rc, SQLP_OK) << p.errMsg;
    }
    {
        // An open parenthesis has to wait on the parser's stack for its match, so depth is what
        // runs out here, although a list of 20000 items parses. The failed parse must leave the
        // tree null.
        Parsed p(nested(20000));
        EXPECT_EQ(p.rc, SQLP_NOMEM);
        EXPECT_EQ(p.errMsg, "memory exhausted");
        EXPECT_EQ(p.tree, nullptr);
    }
}

TEST(Grammar, LongStatementsKeepTheirWholeErrorPosition)
{
    // The error position is the whole statement up to the failing token,
    // however long.
    const std::string sql = in_list(5000) + ";";
    Parsed p(sql);
    ASSERT_EQ(p.rc, SQLP_SYNTAX);
    // The extra character is the caret that marks the place after the failing token.
    EXPECT_EQ(p.errPos.size(), sql.size() + 1);
    EXPECT_EQ(p.errPos.substr(p.errPos.size() - 7), "4999);^");
}

TEST(Grammar, ParsesOnSeveralThreadsAtOnce)
{
    const char* const sql[] = {
        "SELECT a, 'x' FROM t WHERE b = ? ORDER BY a",
        "UPDATE t SET a = 1 WHERE CURRENT OF c1",
        "SELECT {fn UCASE(a)} FROM t LEFT JOIN u ON t.x = u.x",
        "SELECT a FROM t;",
    };
    // Filled by one thread before the others start and only read afterwards, so it needs no lock.
    // The statement ending in a semicolon brings the error path into the comparison.
    std::vector<std::string> expected;
    for (const char* s : sql) {
        Parsed p(s);
        expected.push_back(std::to_string(p.rc) + "|" + p.text() + "|" + p.errPos);
    }
    std::vector<std::thread> threads;
    // Each thread counts in its own element, and the vector never grows while they run, so the
    // counters need no lock either.
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop goes on changing it. The rest is captured by reference,
        // which holds because the threads are joined before those locals end.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // The start is shifted by thread: threads 0 and 4 begin with the first statement
                // and thread 1 with the second, so equal and different statements are parsed side
                // by side.
                const size_t k = static_cast<size_t>(t + i) % 4;
                Parsed p(sql[k]);
                if (std::to_string(p.rc) + "|" + p.text() + "|" + p.errPos != expected[k]) ++mismatches[t];
            }
        });
    }
    // The joins must come before the counters are read, and before the vectors go out of scope.
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

TEST(Grammar, OutArgumentsAreOptional)
{
    EXPECT_EQ(scsql_parse("SELECT a FROM t", nullptr, nullptr, nullptr), SQLP_OK);
    EXPECT_EQ(scsql_parse("SELECT a FROM t;", nullptr, nullptr, nullptr), SQLP_SYNTAX);
    // An address that is never followed. It shows that a failed parse sets the tree to null and
    // does not leave the caller's old value there.
    PTNODE* tree = reinterpret_cast<PTNODE*>(1);
    EXPECT_EQ(scsql_parse(nullptr, &tree, nullptr, nullptr), SQLP_SYNTAX);  // an empty statement
    EXPECT_EQ(tree, nullptr);
}

}  // namespace

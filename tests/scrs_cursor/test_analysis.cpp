// Statement analysis and rewriting for the cursors, the keys their own
// statements order by, and parameter description by parsing: texts in,
// texts out.
#include <gtest/gtest.h>

#include <string>

#include <sqlext.h>

#include "agent/errcodes.h"
#include "scrs/cursor/dp_analyse.h"
#include "scrs/cursor/scr_analyse.h"
#include "scrs/cursor/scs_cursor.h"

namespace {

std::string squeeze(std::string s)
{
    std::string out;
    for (char c : s) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

TEST(Analysis, TablesFlagsAndOrderItems)
{
    SCRSQL sq;
    ASSERT_EQ(SCR_AnalyseSQL(&sq, "  SELECT a FROM o.t x, u WHERE a = ? ORDER BY a DESC, 2"), 0);
    EXPECT_EQ(sq.sq_kind, 74);
    ASSERT_EQ(sq.tables.size(), 2u);
    EXPECT_EQ(sq.tables[0].owner, "o");
    EXPECT_EQ(sq.tables[0].name, "t");
    EXPECT_EQ(sq.tables[0].alias, "x");
    EXPECT_EQ(sq.sq_flags & (SQF_JOIN | SQF_WHERE | SQF_ORDERBY | SQF_ORDINAL),
              SQF_JOIN | SQF_WHERE | SQF_ORDERBY | SQF_ORDINAL);
    ASSERT_EQ(sq.orderBy.size(), 2u);
    EXPECT_TRUE(sq.orderBy[0].desc);
    EXPECT_EQ(sq.orderBy[1].ordinal, 2);
    ASSERT_EQ(SCR_AnalyseSQL(&sq, "SELECT a, ? FROM t WHERE b = ?"), 0);
    EXPECT_EQ(sq.paramsInSelect, 1);
    // Select items: which are columns alone, and their names.
    ASSERT_EQ(SCR_AnalyseSQL(&sq, "SELECT x.a AS b, -c, {fn UCASE(d)} e, 1, t.* FROM t x"), 0);
    ASSERT_EQ(sq.items.size(), 5u);
    EXPECT_EQ(sq.items[0].table, "x");
    EXPECT_EQ(sq.items[0].column, "a");
    EXPECT_EQ(sq.items[0].alias, "b");
    EXPECT_EQ(sq.items[1].column, "");
    EXPECT_EQ(sq.items[2].column, "");
    EXPECT_EQ(sq.items[2].alias, "e");
    EXPECT_EQ(sq.items[3].column, "");
    EXPECT_TRUE(sq.items[4].star);
    // A bare "*" is written as each table's columns, so that others can
    // stand beside it.
    ASSERT_EQ(SCR_AnalyseSQL(&sq, "SELECT * FROM o.t, u y WHERE a = 1"), 0);
    EXPECT_EQ(sq.selectList, "o.t.*, y.*");
    ASSERT_EQ(sq.items.size(), 1u);
    EXPECT_TRUE(sq.items[0].star);
    // A period inside a delimited name separates nothing.
    ASSERT_EQ(SCR_AnalyseSQL(&sq, "SELECT a FROM [my.db].[Order.Details] x, \"o\".[a]]b.c]"), 0);
    ASSERT_EQ(sq.tables.size(), 2u);
    EXPECT_EQ(sq.tables[0].owner, "[my.db]");
    EXPECT_EQ(sq.tables[0].name, "[Order.Details]");
    EXPECT_EQ(sq.tables[1].owner, "\"o\"");
    EXPECT_EQ(sq.tables[1].name, "[a]]b.c]");

    // A derived table is no table of the cursor's: its own tables and WHERE
    // clause are never taken for the main statement's.
    ASSERT_EQ(SCR_AnalyseSQL(&sq, "SELECT a FROM (SELECT b FROM u WHERE b > 1) x WHERE a = 2"), 0);
    EXPECT_TRUE(sq.tables.empty());
    EXPECT_TRUE(sq.sq_flags & SQF_DERIVED);
    std::string out;
    ASSERT_EQ(SCR_Rewrite("SELECT a FROM (SELECT b FROM u WHERE b > 1) x WHERE a = 2", SCR_EDIT_WHERE, "k = ?", &out), 0);
    EXPECT_EQ(squeeze(out), "SELECT a FROM ( SELECT b FROM u WHERE b > 1 ) x WHERE ( k = ? ) AND (a = 2)");

    EXPECT_EQ(SCR_AnalyseSQL(&sq, "SELECT FROM WHERE"), ER_SYNTAX);
    ASSERT_EQ(SCR_AnalyseSQL(&sq, "{call p}"), 0);
    EXPECT_EQ(sq.sq_kind, 61);
}

// The key columns a cursor's own statements add to the ORDER BY: those it
// does not name yet, up to the most columns the database sorts by.
TEST(Analysis, KeysOrderAfterTheItemsUpToTheLimit)
{
    ScsCursor c;
    for (const char* k : {"k1", "k2"}) {
        SCCOL col;
        col.name = col.ref = k;
        c.keys.push_back(col);
    }
    const struct {
        const char* sql;
        int16_t limit;
        const char* keys;
    } cases[] = {
        {"SELECT a FROM t", 0, "k1, k2"},
        {"SELECT a, b FROM t ORDER BY b DESC", 0, "k1, k2"},
        {"SELECT a, b FROM t ORDER BY b DESC", 2, "k1"},
        {"SELECT a, b FROM t ORDER BY b DESC, a", 2, ""},
        {"SELECT a FROM t ORDER BY k2", 2, "k1"},
        {"SELECT a FROM t ORDER BY k1, k2", 0, ""},
    };
    for (const auto& k : cases) {
        ASSERT_EQ(SCR_AnalyseSQL(&c.main, k.sql), 0) << k.sql;
        c.maxOrderByCols = k.limit;
        EXPECT_EQ(KS_OrderByKeys(&c), k.keys) << k.sql << " limit " << k.limit;
    }
}

// An ORDER BY item names a key column as the database reads names: an
// unquoted one in the database's case, a quoted one exactly, qualified by
// the table's correlation name (or its name without one).
TEST(Analysis, OrderItemsNameKeysAsTheDatabaseReadsNames)
{
    const struct {
        int16_t idCase;
        const char* key;   // as discovery writes it
        const char* sql;
        bool named;
    } cases[] = {
        {SQL_IC_LOWER, "\"id\"", "SELECT a FROM t ORDER BY id", true},
        {SQL_IC_LOWER, "\"id\"", "SELECT a FROM t ORDER BY ID", true},
        {SQL_IC_LOWER, "\"id\"", "SELECT a FROM t ORDER BY \"id\"", true},
        {SQL_IC_LOWER, "\"id\"", "SELECT a FROM t ORDER BY \"ID\"", false},
        {SQL_IC_UPPER, "\"ID\"", "SELECT a FROM t ORDER BY id", true},
        {SQL_IC_UPPER, "\"ID\"", "SELECT a FROM t ORDER BY \"id\"", false},
        {SQL_IC_UPPER, "\"Id\"", "SELECT a FROM t ORDER BY id", false},
        {SQL_IC_MIXED, "\"Id\"", "SELECT a FROM t ORDER BY ID", true},
        {SQL_IC_LOWER, "\"id\"", "SELECT a FROM t ORDER BY t.id DESC", true},
        {SQL_IC_LOWER, "\"id\"", "SELECT a FROM t x ORDER BY x.\"id\"", true},
        {SQL_IC_LOWER, "\"id\"", "SELECT a FROM t x ORDER BY y.id", false},
        {SQL_IC_LOWER, "\"id\"", "SELECT a FROM t ORDER BY ident", false},
    };
    for (const auto& k : cases) {
        ScsCursor c;
        c.quoteChar = '"';
        c.idCase = k.idCase;
        SCCOL col;
        col.name = col.ref = k.key;
        c.keys.push_back(col);
        ASSERT_EQ(SCR_AnalyseSQL(&c.main, k.sql), 0) << k.sql;
        EXPECT_EQ(ScsNamesColumn(&c, c.main.orderBy[0].expr, c.keys[0]), k.named) << k.sql << " key " << k.key;
        // A key the ORDER BY names is not added to it again.
        EXPECT_EQ(KS_OrderByKeys(&c), k.named ? "" : k.key) << k.sql;
    }
}

TEST(Analysis, RewritesSpliceAtTheirPlace)
{
    struct Case {
        const char* in;
        ScrEdit edit;
        const char* insert;
        const char* out;
    } cases[] = {
        {"SELECT a FROM t", SCR_EDIT_WHERE, "k = ?", "SELECT a FROM t WHERE ( k = ? )"},
        {"SELECT a FROM t WHERE c > 0 ORDER BY a", SCR_EDIT_WHERE, "k = ?",
         "SELECT a FROM t WHERE ( k = ? ) AND (c > 0) ORDER BY a"},
        {"SELECT a, b FROM t ORDER BY b DESC", SCR_EDIT_ORDER_BY, "k1, k2", "SELECT a, b FROM t ORDER BY b DESC, k1, k2"},
        {"SELECT a FROM t", SCR_EDIT_ORDER_BY, "k1", "SELECT a FROM t ORDER BY k1"},
        {"SELECT * FROM t WHERE x = '*'", SCR_EDIT_SELECT_LIST, "k1", "SELECT k1 FROM t WHERE x = '*'"},
        {"SELECT a FROM t ORDER BY a, b DESC", SCR_EDIT_INVERT_ORDER, "", "SELECT a FROM t ORDER BY a DESC, b ASC"},
        {"SELECT a, x.b AS c FROM t x ORDER BY 2 DESC, c, a", SCR_EDIT_ORDER_NAMES, "",
         "SELECT a, x.b AS c FROM t x ORDER BY x.b DESC, x.b , a"},
        {"SELECT a AS b, b AS a FROM t ORDER BY a, 1 DESC", SCR_EDIT_ORDER_NAMES, "t",
         "SELECT a AS b, b AS a FROM t ORDER BY t.b , t.a DESC"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_EQ(SCR_Rewrite(c.in, c.edit, c.insert, &out), 0) << c.in;
        EXPECT_EQ(squeeze(out), c.out) << c.in;
    }
    std::string out;
    // An ORDER BY item that stands for no column cannot be named.
    for (const char* in : {"SELECT a FROM t ORDER BY 3", "SELECT a, b + 1 FROM t ORDER BY 2",
                           "SELECT a, b + 1 AS c FROM t ORDER BY c", "SELECT * FROM t ORDER BY 1"})
        EXPECT_EQ(SCR_Rewrite(in, SCR_EDIT_ORDER_NAMES, "", &out), ER_GENERAL) << in;
}

TEST(ParameterDescription, QueriesNameWhatEachMarkerMeets)
{
    struct Case {
        const char* statement;
        const char* query;   // the first query, or null for none
        int cols;
        const char* marks;
    } cases[] = {
        {"UPDATE t SET a = ? WHERE b = ?", "SELECT t.a, t.b FROM t WHERE 1=0 ", 2, nullptr},
        {"SELECT a FROM t WHERE b BETWEEN ? AND 5 AND c IN (?, 2) AND d IS NULL", "SELECT b, c FROM t WHERE 1=0 ", 2,
         nullptr},
        {"SELECT a FROM t x WHERE ? = x.b AND e LIKE ?", "SELECT x.b, e FROM t x WHERE 1=0 ", 2, nullptr},
        {"DELETE FROM t WHERE k = ?", "SELECT k FROM t WHERE 1=0 ", 1, nullptr},
        {"INSERT INTO t (a, b) VALUES (?, 1)", "SELECT a FROM t WHERE 1=0 ", 1, nullptr},
        {"INSERT INTO t VALUES (1, ?, ?)", "SELECT * FROM t WHERE 1=0 ", 3, "X??"},
        // The select list's markers take the columns they fill, in order
        // before those of the SELECT's own conditions.
        {"INSERT INTO t (a, b) SELECT ?, c FROM u WHERE d = ?", "SELECT a FROM t WHERE 1=0 ", 2, nullptr},
        {"INSERT INTO t (a, b, e) SELECT c, ? + 1, ? FROM u", "SELECT b, e FROM t WHERE 1=0 ", 2, nullptr},
        {"SELECT a FROM t WHERE ? IS NULL", "SELECT NULL FROM t WHERE 1=0 ", 1, nullptr},
        {"{call p(?)}", nullptr, 0, nullptr},
        // Markers no rule describes (the select list): fewer described
        // operands than markers, which the agent refuses to use.
        {"SELECT ? FROM t WHERE a = ?", "SELECT a FROM t WHERE 1=0 ", 1, nullptr},
    };
    for (const Case& c : cases) {
        DPINFO info;
        DP_Init(&info, "NULL");
        ASSERT_EQ(DP_Analyse(&info, c.statement), 0) << c.statement;
        if (c.query) {
            ASSERT_GE(info.dp_nQueries, 1) << c.statement;
            EXPECT_EQ(squeeze(info.dp_queries[0]), squeeze(c.query)) << c.statement;
        } else {
            EXPECT_EQ(info.dp_nQueries, 0) << c.statement;
        }
        EXPECT_EQ(info.dp_nCols, c.cols) << c.statement;
        EXPECT_STREQ(info.dp_paramMark ? info.dp_paramMark : "", c.marks ? c.marks : "") << c.statement;
        DP_Free(&info);
    }
    DPINFO info;
    DP_Init(&info, "NULL");
    EXPECT_EQ(DP_Analyse(&info, "UPDATE SET WHERE"), ER_SYNTAX);
    // INSERT ... SELECT: the target's columns, then the SELECT's conditions.
    ASSERT_EQ(DP_Analyse(&info, "INSERT INTO t (a, b) SELECT ?, c FROM u WHERE d = ?"), 0);
    ASSERT_EQ(info.dp_nQueries, 2);
    EXPECT_EQ(squeeze(info.dp_queries[1]), squeeze("SELECT d FROM u WHERE 1=0 "));
    DP_Free(&info);
}

// A positioned UPDATE or DELETE names its table, its SET list and the cursor.
TEST(Analysis, PositionedStatementsNameTheirCursor)
{
    SCRSQL sq;
    ASSERT_EQ(SCR_AnalyseSQL(&sq, "UPDATE o.t SET a = ?, b = 2 WHERE CURRENT OF c1"), 0);
    EXPECT_EQ(sq.sq_kind, 96);
    EXPECT_EQ(sq.posTable, "o.t");
    EXPECT_EQ(squeeze(sq.posSet), "a = ?, b = 2");
    EXPECT_EQ(sq.cursorName, "c1");
    ASSERT_EQ(SCR_AnalyseSQL(&sq, "delete from t where current of \"My Cursor\""), 0);
    EXPECT_EQ(sq.sq_kind, 18);
    EXPECT_EQ(sq.posTable, "t");
    EXPECT_EQ(sq.cursorName, "\"My Cursor\"");
}

}  // namespace

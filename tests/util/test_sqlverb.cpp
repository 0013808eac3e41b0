// The verb a statement's text is read as, past what comes before it.
#include <gtest/gtest.h>

#include "util/sqlverb.h"

namespace {

struct Case {
    const char* text;
    SqlVerb want;
};

TEST(SqlVerb, ReadsPastCommentsParenthesesAndWith)
{
    const Case cases[] = {
        {"SELECT 1", SQLV_SELECT},
        {"select*from t", SQLV_SELECT},
        {"  \n\t(( SELECT 1) UNION (SELECT 2))", SQLV_SELECT},
        {"/* note */ UPDATE t SET a = 1", SQLV_UPDATE},
        {"/* a /* nested */ comment */DELETE FROM t", SQLV_DELETE},
        {"-- note\nDELETE FROM t", SQLV_DELETE},
        {"-- one\n  -- two\r\n/**/insert into t values (1)", SQLV_INSERT},
        {"update/*x*/t set a = 1", SQLV_UPDATE},
        {"WITH k AS (SELECT id FROM t) UPDATE t SET a = 1 WHERE id IN (SELECT id FROM k)", SQLV_UPDATE},
        {"with recursive r(n) as (select 1 union all select n + 1 from r where n < 3) select * from r",
         SQLV_SELECT},
        {"WITH a AS (SELECT ')' AS p), \"b c\" AS MATERIALIZED (SELECT $$ ) $$), d AS NOT MATERIALIZED "
         "(SELECT E'\\')') /* ) */ DELETE FROM t",
         SQLV_DELETE},
        {"WITH a AS (SELECT 1) -- (\n INSERT INTO t SELECT * FROM a", SQLV_INSERT},
        {"WITH k AS (WITH j AS (SELECT 1) SELECT * FROM j) SELECT * FROM k", SQLV_SELECT},
        // A query whose expressions change data writes.
        {"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", SQLV_OTHER},
        {"WITH d AS (UPDATE t SET a = 1 RETURNING *) INSERT INTO u SELECT * FROM d", SQLV_INSERT},
        {"(WITH k AS (SELECT 1) SELECT * FROM k)", SQLV_SELECT},
        // Only a query stands in parentheses.
        {"(INSERT INTO t VALUES (1))", SQLV_OTHER},
        {"(WITH k AS (SELECT 1) DELETE FROM t)", SQLV_OTHER},
        // Not one of the four, or not read.
        {"SELECTED", SQLV_OTHER},
        {"CREATE TABLE t (a int)", SQLV_OTHER},
        {"BEGIN", SQLV_OTHER},
        {"{call p(?)}", SQLV_OTHER},
        {"WITH", SQLV_OTHER},
        {"WITH k AS (SELECT 1", SQLV_OTHER},
        {"WITH k (SELECT 1) SELECT 2", SQLV_OTHER},
        {"/* never closed SELECT", SQLV_OTHER},
        {"", SQLV_OTHER},
        {nullptr, SQLV_OTHER},
    };
    for (const Case& c : cases) EXPECT_EQ(s_sqlverb(c.text), c.want) << (c.text ? c.text : "(null)");
}

}  // namespace

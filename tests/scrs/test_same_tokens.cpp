// Whether the server reads a regenerated text as the statement it came
// from: the rules of its reading, one pair of texts each.
#include <gtest/gtest.h>

#include "scrs/parser/sqlsame.h"

namespace {

TEST(SameTokens, TheServersReadingOfBothTexts)
{
    struct Case {
        const char* statement;
        const char* regenerated;
        int same;
    } cases[] = {
        // Blanks do not count; keywords are the parser's in any case, names
        // and literals are exactly as written.
        {"select a\n\tfrom t", "SELECT  a FROM t     ", 1},
        {"SELECT Abc FROM t", "SELECT ABC FROM t", 0},
        {"SELECT a FROM t WHERE b = 'x'", "SELECT a FROM t WHERE b = 'X'", 0},
        {"SELECT count(*) FROM t", "SELECT COUNT (*) FROM t", 1},
        {"SELECT max(*) FROM t", "SELECT COUNT (*) FROM t", 0},
        // A character lost or two tokens made of one.
        {"SELECT a FROM t WHERE id != 1", "SELECT a FROM t WHERE id = 1", 0},
        {"SELECT a FROM t WHERE a <= 1", "SELECT a FROM t WHERE a < = 1", 0},
        {"SELECT a FROM t WHERE a = N'x'", "SELECT a FROM t WHERE a = N 'x'", 0},
        {"SELECT a FROM t WHERE a = $1", "SELECT a FROM t WHERE a = $ 1", 0},
        {"SELECT 1e5, 0x1F", "SELECT 1 e5, 0 x1F", 0},
        {"SELECT a FROM t @ q", "SELECT a FROM t@q", 0},
        {"SELECT [Order Details].id FROM t", "SELECT Order Details.id FROM t", 0},
        {"SELECT [a]]b] FROM [t]", "SELECT [a]]b] FROM [t]", 1},
        {"SELECT [a]]b] FROM t", "SELECT [a]b] FROM t", 0},
        {"SELECT \"a \"\" b\", `c` FROM t", "SELECT \"a \"\" b\", `c` FROM t", 1},
        {"SELECT #t, @v, @@rowcount, x$1", "SELECT #t, @v, @@rowcount, x$1", 1},
        // Comments of the statement are not read; the regenerated text is
        // one line, where a comment would hide the rest.
        {"SELECT a /* x /* nested */ y */ FROM t -- note", "SELECT a FROM t", 1},
        {"SELECT a FROM t WHERE b > 1 --1\nORDER BY a", "SELECT a FROM t WHERE b > 1 - -1 ORDER BY a", 0},
        {"SELECT a FROM t WHERE b = - -1.5", "SELECT a FROM t WHERE b = --1.5", 0},
        {"SELECT a FROM t x--y", "SELECT a FROM t x--y", 0},
        {"SELECT a /* open", "SELECT a", 0},
        // An unterminated string is one token to the end.
        {"SELECT 'a\n b FROM t", "SELECT b FROM t", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sql_same_tokens(c.statement, c.regenerated), c.same) << c.statement << " | " << c.regenerated;
}

}  // namespace

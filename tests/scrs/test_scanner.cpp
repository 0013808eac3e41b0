// The scanner on its own: token streams, the echo and the error texts.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "scrs/parser/sqlctx.h"
#include "sqlgram.hpp"

// The calls have a fixed order: init_extra creates the scanner and ties it to the parse context,
// lex then gives one token a call and 0 at the end, and destroy comes last. These declarations
// have to match the generated scanner's definitions.
int scsql_lex(SCGRAM_STYPE* lval, void* scanner);
int scsql_lex_init_extra(SqlParseCtx* extra, void** scanner);
int scsql_lex_destroy(void* scanner);

namespace {

// Labels for the expected strings below. A token without an entry is printed as its character or
// its number, so a keyword newly used in a case needs an entry here to be readable. The map is
// built once, on the first call.
const std::map<int, const char*>& token_names()
{
    static const std::map<int, const char*> names = {
        {TK_NAME, "NAME"}, {TK_STRING, "STRING"}, {TK_INTEGER, "INTEGER"}, {TK_DECIMAL, "DECIMAL"},
        {TK_FLOAT, "FLOAT"}, {TK_COMPARISON, "CMP"}, {TK_SETFUNC, "SETFUNC"}, {TK_ESCAPE_CLAUSE, "ESCAPE"},
        {TK_DATE, "DATE"}, {TK_TIME, "TIME"}, {TK_TIMESTAMP, "TIMESTAMP"}, {TK_HEX, "HEX"},
        {TK_OLDJOIN_OP, "OLDJOIN"}, {TK_CONCAT, "CONCAT"}, {TK_OR, "OR"}, {TK_AND, "AND"}, {TK_NOT, "NOT"},
        {TK_ALL, "ALL"}, {TK_AS, "AS"}, {TK_BY, "BY"}, {TK_DELETE, "DELETE"}, {TK_FN, "FN"},
        {TK_FROM, "FROM"}, {TK_FULL, "FULL"}, {TK_IN, "IN"}, {TK_INNER, "INNER"}, {TK_INSERT, "INSERT"},
        {TK_JOIN, "JOIN"}, {TK_LEFT, "LEFT"}, {TK_OJ, "OJ"}, {TK_ON, "ON"}, {TK_OUTER, "OUTER"},
        {TK_ORDER, "ORDER"}, {TK_OTHER_STMT, "OTHER_STMT"}, {TK_PARAM, "PARAM"}, {TK_RIGHT, "RIGHT"},
        {TK_SELECT, "SELECT"}, {TK_UPDATE, "UPDATE"}, {TK_WHERE, "WHERE"}, {TK_VENDOR_OPEN, "VOPEN"},
        {TK_VENDOR_CLOSE, "VCLOSE"}, {TK_LBRACE, "{"}, {TK_RBRACE, "}"}, {TK_ESCAPE_STMT, "ESCAPE_STMT"},
        {TK_LIKE, "LIKE"},
    };
    return names;
}

// Holds copies of what the context gathered, so a result stays valid after scan has ended and its
// context is gone.
struct Scan {
    std::string tokens;  // blank-separated; valued tokens as NAME(text)
    std::string echo;
    std::string errMsg;
    std::string errPos;
};

// Runs the scanner without the parser and turns its tokens into one string. Echo and error texts
// are not returned by the lexer but collect in the context, and are read from there once the input
// is used up.
Scan scan(const std::string& text)
{
    SqlParseCtx ctx;
    ctx.in = text.data();
    ctx.inLen = text.size();
    // The context is handed over as the scanner's extra data and also receives the scanner handle,
    // which the calls below pass back.
    EXPECT_EQ(scsql_lex_init_extra(&ctx, &ctx.scanner), 0);
    Scan result;
    // Stops after 1000 tokens, so a scanner that never reports the end gives a failed comparison
    // and not a hanging test.
    for (int guard = 0; guard < 1000; ++guard) {
        // Cleared for each token, so one that sets no text prints <null> and not the text of the
        // token before it.
        SCGRAM_STYPE value{};
        const int tok = scsql_lex(&value, ctx.scanner);
        if (tok == 0) break;
        if (!result.tokens.empty()) result.tokens += ' ';
        const auto name = token_names().find(tok);
        // The map goes first, since named tokens would otherwise appear as numbers. Codes below
        // 256 are single characters that stand for themselves, such as a comma.
        if (name != token_names().end())
            result.tokens += name->second;
        else if (tok < 256)
            result.tokens += static_cast<char>(tok);
        else
            result.tokens += std::to_string(tok);
        // This relies on the tokens with text being numbered in one run from TK_NAME to
        // TK_OLDJOIN_OP. A token with text declared outside that run would be printed without it.
        if (tok < TK_NAME || tok > TK_OLDJOIN_OP) continue;  // no value
        result.tokens += '(';
        result.tokens += value.tok ? value.tok : "<null>";
        result.tokens += ')';
    }
    scsql_lex_destroy(ctx.scanner);
    result.echo = ctx.echo;
    result.errMsg = ctx.errMsg;
    result.errPos = ctx.errPos;
    return result;
}

TEST(Scanner, Tokens)
{
    struct Case {
        const char* text;
        const char* tokens;
    };
    // The longest match decides many of these: 0x1F is one HEX, but 0x with no digit after it
    // falls apart into INTEGER(0) and NAME(x). A sign joins a decimal or a float but not an
    // integer, so -1.5 is one token and -1 is two. What follows counts as well: LEFT is a keyword
    // before JOIN and a name before a parenthesis. So does context: AND is a plain name inside the
    // oj escape and a keyword outside it.
    const Case cases[] = {
        // Only SELECT, INSERT, UPDATE and DELETE as whole words start a parsed statement.
        {"selectx a", "OTHER_STMT"},
        {"SELECTED", "OTHER_STMT"},
        {"Select a", "SELECT NAME(a)"},
        {"sElEcT", "SELECT"},
        {"  \t select a", "SELECT NAME(a)"},
        {"!! select a", "! ! SELECT NAME(a)"},
        {"{call p(?)}", "ESCAPE_STMT"},
        {"{ select 1}", "ESCAPE_STMT"},
        {"exec p", "OTHER_STMT"},
        {"exec  p", "OTHER_STMT"},
        {"exec  select 1", "OTHER_STMT SELECT INTEGER(1)"},
        // Two-word keywords: the separator is blanks or tabs, never a line break.
        {"select a order by a", "SELECT NAME(a) ORDER BY NAME(a)"},
        {"select a order\tby a", "SELECT NAME(a) ORDER BY NAME(a)"},
        {"select a ORDER \t  BY a", "SELECT NAME(a) ORDER BY NAME(a)"},
        {"select a order\nby a", "SELECT NAME(a) NAME(order) BY NAME(a)"},
        {"select LEFT(x)", "SELECT NAME(LEFT) ( NAME(x) )"},
        {"select a LEFT JOIN b", "SELECT NAME(a) LEFT JOIN NAME(b)"},
        {"select a left outer join b", "SELECT NAME(a) LEFT OUTER JOIN NAME(b)"},
        {"select a full join b inner join c right outer", "SELECT NAME(a) FULL JOIN NAME(b) INNER JOIN NAME(c) RIGHT OUTER"},
        {"select a inner (b)", "SELECT NAME(a) NAME(inner) ( NAME(b) )"},
        // Names, numbers and their boundaries.
        {"select a-b x#1 a-1", "SELECT NAME(a-b) NAME(x#1) NAME(a-1)"},
        {"select 1abc", "SELECT INTEGER(1) NAME(abc)"},
        {"select -1.5 +.5e3 -1", "SELECT DECIMAL(-1.5) FLOAT(+.5e3) - INTEGER(1)"},
        {"select 1e5 2.e-3 0x1F 0x", "SELECT FLOAT(1e5) FLOAT(2.e-3) HEX(0x1F) INTEGER(0) NAME(x)"},
        {"select abc@12 abc@x @@rowcount @v \"@@v\"", "SELECT NAME(abc@12) NAME(abc) @ NAME(x) NAME(@@rowcount) NAME(@v) NAME(\"@@v\")"},
        // Right after a name "@" names a qualifier; elsewhere it starts a variable.
        {"select t@q t @q t@ q", "SELECT NAME(t) @ NAME(q) NAME(t) NAME(@q) NAME(t) @ NAME(q)"},
        {"select \"a b\" `c d` \"x@12\"", "SELECT NAME(\"a b\") NAME(`c d`) NAME(\"x@12\")"},
        {"select \"a.b\"", "SELECT \" NAME(a) . NAME(b) \""},
        {"select \xC3\xA9t\xC3\xA9", "SELECT NAME(\xC3\xA9t\xC3\xA9)"},
        {"select a\xF5" "b", "SELECT NAME(a) \xF5 NAME(b)"},
        // Strings: a doubled quote stays inside, a string never spans lines.
        {"select 'it''s'", "SELECT STRING('it''s')"},
        {"select 'a' 'b'", "SELECT STRING('a') STRING('b')"},
        {"select 'abc", "SELECT ' NAME(abc)"},
        {"select 'abc\nd", "SELECT NAME(d)"},
        // Operators.
        {"select a<=b a<>b a*=b a=*b a||b", "SELECT NAME(a) CMP(<=) NAME(b) NAME(a) CMP(<>) NAME(b) NAME(a) OLDJOIN(*=) NAME(b) NAME(a) OLDJOIN(=*) NAME(b) NAME(a) CONCAT NAME(b)"},
        {"select a;", "SELECT NAME(a) ;"},
        // A character that starts no other rule is a token of its own.
        {"select ! % & [ \\ ^ ~ } | # $ \" ` \x01", "SELECT ! % & [ \\ ^ ~ } | # $ \" ` \x01"},
        {"select a!=b a!<b a!>b a^=b", "SELECT NAME(a) CMP(!=) NAME(b) NAME(a) CMP(!<) NAME(b) NAME(a) CMP(!>) NAME(b) NAME(a) CMP(^=) NAME(b)"},
        {"select a % b, a & b, ~a", "SELECT NAME(a) % NAME(b) , NAME(a) & NAME(b) , ~ NAME(a)"},
        // SQL Server's names and literals.
        {"select [Order Details].[id], [a]]b], [x.y z], [] from [dbo].[t]",
         "SELECT NAME([Order Details]) . NAME([id]) , NAME([a]]b]) , NAME([x.y z]) , [ ] FROM NAME([dbo]) . NAME([t])"},
        {"select #t, ##g, N'caf\xC3\xA9', n'it''s', $1, $1.50, $.5", "SELECT NAME(#t) , NAME(##g) , STRING(N'caf\xC3\xA9') , STRING(n'it''s') , DECIMAL($1) , DECIMAL($1.50) , DECIMAL($.5)"},
        {"select a\vb\fc", "SELECT NAME(a) NAME(b) NAME(c)"},
        // Escape clauses and their reduced keyword set.
        {"select {d '2001-01-01'}", "SELECT { DATE(d '2001-01-01') }"},
        {"select {d '2001-1-01'}", "SELECT { NAME(d) STRING('2001-1-01') }"},
        {"select {t '10:11:12'} {ts '2001-01-01 10:11:12.5'}", "SELECT { TIME(t '10:11:12') } { TIMESTAMP(ts '2001-01-01 10:11:12.5') }"},
        {"select d '2001-01-01'", "SELECT NAME(d) STRING('2001-01-01')"},
        {"select {oj t1 LEFT OUTER JOIN t2 ON a = b AND c = d}",
         "SELECT { OJ NAME(t1) LEFT OUTER JOIN NAME(t2) ON NAME(a) CMP(=) NAME(b) NAME(AND) NAME(c) CMP(=) NAME(d) }"},
        {"select a AND b } c", "SELECT NAME(a) AND NAME(b) } NAME(c)"},
        {"select --(* vendor(Microsoft), product(ODBC) fn f(a) *)-- x",
         "SELECT VOPEN FN NAME(f) ( NAME(a) ) VCLOSE NAME(x)"},
        {"select --(*VENDOR(MICROSOFT),PRODUCT(odbc) fn f() *)--", "SELECT VOPEN FN NAME(f) ( ) VCLOSE"},
        {"select a like 'x' escape '\\'", "SELECT NAME(a) LIKE STRING('x') ESCAPE(escape '\\')"},
        // A statement keyword inside an escape starts the body again.
        {"select {fn f((select a))} x", "SELECT { FN NAME(f) ( ( SELECT NAME(a) ) ) } NAME(x)"},
    };
    // The comparison covers the whole stream, so an extra, missing or split token fails the case,
    // and the input is printed to find it.
    for (const Case& c : cases) EXPECT_EQ(scan(c.text).tokens, c.tokens) << c.text;
}

TEST(Scanner, EchoIsTheNormalisedTextSinceTheLastStatementKeyword)
{
    // A run of blanks becomes one, but a single blank is kept even before the comma, and none is
    // added after it.
    EXPECT_EQ(scan("SELECT  a ,b").echo, "SELECT a ,b");
    EXPECT_EQ(scan("SELECT a\n   FROM\t\tt").echo, "SELECT a FROM t");
    // The inner SELECT starts the echo afresh, so the outer statement's beginning is lost while
    // its closing parenthesis still gets in.
    EXPECT_EQ(scan("SELECT a FROM t WHERE x IN (SELECT b FROM u)").echo, "SELECT b FROM u)");
    // The blanks inside a two-word keyword are reduced as well, although the scanner looks at both
    // words together.
    EXPECT_EQ(scan("SELECT a ORDER  BY b").echo, "SELECT a ORDER BY b");
    // Nothing is echoed before a statement keyword has been met, and this text has none.
    EXPECT_EQ(scan("exec p").echo, "");
}

TEST(Scanner, UnterminatedStringIsReportedAndScanningGoesOn)
{
    // The line break matters. With more lines to come the broken string is dropped up to the end
    // of its line, whereas at the end of the input, as in the 'abc case above, the quote and the
    // word come out as tokens.
    const Scan s = scan("SELECT a, 'abc\n  FROM t");
    // No token stands for the broken string: the comma is followed directly by FROM from the next
    // line.
    EXPECT_EQ(s.tokens, "SELECT NAME(a) , FROM NAME(t)");
    EXPECT_EQ(s.errMsg, "Unterminated string literal.");
    // The position is the normalised text before the string with a caret added, so the string's
    // own characters are not in it.
    EXPECT_EQ(s.errPos, "SELECT a, ^");
}

// Keywords are recognised in any case, but strings and names must keep the case they were written
// in, since the regenerated statement is built from these texts.
TEST(Scanner, TokensKeepTheirExactText)
{
    // Texts that differ only in case are different tokens.
    EXPECT_EQ(scan("select 'abc', 'ABC', 'Abc', Name, NAME").tokens,
              "SELECT STRING('abc') , STRING('ABC') , STRING('Abc') , NAME(Name) , NAME(NAME)");
}

}  // namespace

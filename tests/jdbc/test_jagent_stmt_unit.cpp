// The VM-free parts of the agent's statements: the text analysis, column
// sizes, number and date text, cursor negotiation, the type-name cache, and
// the agent's operation table slot by slot.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "agent/agent_ops.h"
#include "agent/agentrec.h"
#include "drv_jdbc/catalog/j-catalog-rows.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/info/j-optable.h"
#include "drv_jdbc/info/j-scalarfn.h"
#include "drv_jdbc/j-connect.h"
#include "drv_jdbc/j-errors.h"
#include "drv_jdbc/j-prop.h"
#include "drv_jdbc/j-request.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/stmt/j-exec-ops.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/stmt/j-dectext.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/stmt/j-param.h"
#include "drv_jdbc/stmt/j-shortres.h"
#include "drv_jdbc/stmt/j-sqltext.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/stmt/j-stmtprop.h"
#include "drv_jdbc/stmt/j-streampiece.h"
#include "drv_jdbc/vm/agent_srv.h"
#include "drv_jdbc/xa/j-xa.h"
#include "rowset/coldesc.h"
#include "rowset/conv.h"
#include "rowset/dataset.h"
#include "util/uthash.h"

namespace {

// One text and what the analysis must leave in the statement. Rows that expect an error are
// compared by their code alone, so the counts, kind and flags they carry are fillers that no check
// reads.
struct TextCase {
    const char* sql;
    int rc;
    const char* scanned;   // null: not checked
    // Markers of the whole text, including those inside escapes that the scanned form drops.
    // "select {fn concat('?', ?)} from t" expects 1, as the first question mark is part of a
    // literal.
    uint16_t markers;
    // In these rows 1 goes with a query, 2 with an insert or update, and 3 with a call, a
    // parenthesised INSERT or a text that opens with another escape. After a WITH list the verb
    // that follows decides: "WITH k AS (SELECT 1) UPDATE ..." is 2.
    uint16_t kind;
    // JST_MARKERS stands only where a marker is left in the scanned form of a text that is not a
    // call. A call has JST_CALL alone even with markers, and a marker found only inside a removed
    // escape sets no flag although it is counted.
    uint16_t flags;        // JST_*
    const char* toJava;    // null: the text without its leading blanks
};

// Two forms come out of one text. The scanned form numbers the markers, rewrites calls and drops
// other escapes: "{? = call p(?)}" becomes ":1 := p(:2)", and in "select ? from t where {fn f(?)}
// = ?" the last marker is :3 because the dropped one was :2. The form for Java keeps its question
// marks. A null escape is blanked there without changing the length: the 11 characters of "{fn
// (null)}" become "null" and seven blanks.
const TextCase kTexts[] = {
    {"  select * from t", 0, "select * from t", 0, 1, 0, "select * from t"},
    {"(SELECT a FROM t) UNION (SELECT a FROM u)", 0, nullptr, 0, 1, 0, nullptr},
    {"(INSERT INTO t VALUES (1))", 0, nullptr, 0, 3, 0, nullptr},
    {"SELECT*FROM t", 0, nullptr, 0, 1, 0, nullptr},
    {"/* tag */ -- note\n  WITH k AS (SELECT 1) UPDATE t SET a = 1", 0, nullptr, 0, 2, 0, nullptr},
    {"update t set a = 1", 0, nullptr, 0, 2, 0, nullptr},
    {"select ? from t where a = ? and b = '?'", 0, "select :1 from t where a = :2 and b = '?'", 2, 1, JST_MARKERS,
     nullptr},
    {"insert into t values ('it''s', ?)", 0, "insert into t values ('it''s', :1)", 1, 2, JST_MARKERS, nullptr},
    {"{call p(?, ?)}", 0, "p(:1, :2)", 2, 3, JST_CALL, nullptr},
    {"{? = call p(?)}", 0, ":1 := p(:2)", 2, 3, JST_CALL, nullptr},
    {"{?= call p(?)}", 0, ":1 := p(:2)", 2, 3, JST_CALL, nullptr},
    {"--*(vendor(Microsoft),product(ODBC), call p(?)--*)", 0, "p(:1)", 1, 3, JST_CALL, nullptr},
    {"select {fn (null)} from t", 0, nullptr, 0, 1, 0, "select null        from t"},
    {"select { FN ()}, {fn null } from t", 0, nullptr, 0, 1, 0, "select null    , null       from t"},
    {"select {fn NULL} from t", 0, nullptr, 0, 1, 0, "select {fn NULL} from t"},
    // Literals are text: no escape inside them is touched.
    {"select '{fn (null)}', \"{fn null}\" from t", 0, nullptr, 0, 1, 0,
     "select '{fn (null)}', \"{fn null}\" from t"},
    {"select '}{', ? from t", 0, "select '}{', :1 from t", 1, 1, JST_MARKERS, nullptr},
    {"select a from t where {fn ucase(b)} = ?", 0, "select a from t where  = :1", 1, 1, JST_MARKERS, nullptr},
    // Markers inside sections count and are numbered in the order of the text.
    {"select ? from t where {fn f(?)} = ?", 0, "select :1 from t where  = :3", 3, 1, JST_MARKERS, nullptr},
    {"select {fn concat('?', ?)} from t", 0, "select  from t", 1, 1, 0, nullptr},
    {"select 1; select 2;", 0, "select 1;\nselect 2", 0, 1, JST_STATEMENTS, nullptr},
    {"select\t1\r\nfrom t", 0, "select 1\n\nfrom t", 0, 1, 0, nullptr},
    {"{call p(?)", ER_SYNTAX, nullptr, 0, 0, 0, nullptr},
    {"--*(call p--*)--*)", 0, "p--*)", 0, 3, JST_CALL, nullptr},
    {"{d '2001-01-01'} }", 0, " }", 0, 3, 0, nullptr},
    // The long form of an escape clause goes to Java in the brace form: as
    // it stands it would be a comment to the end of the line.
    {"select --(*vendor(Microsoft),product(ODBC) fn ucase(?) *)--, a from t", 0, "select , a from t", 1, 1, 0,
     "select {fn ucase(?) }, a from t"},
    {"--(*vendor(Microsoft),product(ODBC) call p(?)*)--", 0, "p(:1)", 1, 3, JST_CALL, "{call p(?)}"},
    {"select a from t where d = --(* VENDOR(Microsoft), PRODUCT(ODBC) d '2001-01-01' *)-- and e = ?", 0,
     "select a from t where d =  and e = :1", 1, 1, JST_MARKERS,
     "select a from t where d = {d '2001-01-01' } and e = ?"},
    {"select a from t where --(*vendor(Microsoft),product(ODBC) fn ucase({fn lcase(b)}) *)-- = 'X'", 0, nullptr, 0,
     1, 0, "select a from t where {fn ucase({fn lcase(b)}) } = 'X'"},
    {"select '--(*vendor(Microsoft),product(ODBC) x *)--' from t --(* a remark *)--", 0, nullptr, 0, 1, 0,
     nullptr},
    {"select --(*vendor(Microsoft),product(ODBC) fn ucase(a) from t", ER_SYNTAX, nullptr, 0, 0, 0, nullptr},
    // Comments are text: no marker, quote or brace in them counts.
    {"select a from t /* ? {fn x(?)} */ where b = ? -- it's ?\n", 0,
     "select a from t /* ? {fn x(?)} */ where b = :1 -- it's ?\n", 1, 1, JST_MARKERS, nullptr},
    {"select /* /* ? */ ? */ ? from t", 0, "select /* /* ? */ ? */ :1 from t", 1, 1, JST_MARKERS, nullptr},
    {"select a - -? from t", 0, "select a - -:1 from t", 1, 1, JST_MARKERS, nullptr},
};

TEST(StmtText, TextsAndTheirScannedForms)
{
    for (const TextCase& c : kTexts) {
        // A new zeroed statement for each row, so a field the analysis fails to set cannot pass on
        // the value of the row before.
        JdbcStmt s{};
        // The checks are EXPECT and not ASSERT: a failing row still goes on to StmtTextFree below,
        // and the remaining rows are still read.
        EXPECT_EQ(StmtTextAnalyse(&s, c.sql), c.rc) << c.sql;
        if (c.rc == 0) {
            if (c.scanned) {
                EXPECT_STREQ(s.js_sqlScanned, c.scanned) << c.sql;
            }
            EXPECT_EQ(s.js_markerCount, c.markers) << c.sql;
            EXPECT_EQ(s.js_stmtKind, c.kind) << c.sql;
            // The flags are compared as a whole, so a bit too many fails as surely as a missing
            // one.
            EXPECT_EQ(s.js_textFlags, c.flags) << c.sql;
            std::string java = c.toJava ? c.toJava : std::string(c.sql).substr(strspn(c.sql, " "));
            EXPECT_EQ(std::string(s.js_sql), java) << c.sql;
        }
        StmtTextFree(&s);
    }
}

// A catalog search pattern as the catalog functions read it, for the JDBC
// drivers that leave a pattern unapplied.
TEST(CatalogPattern, NamesMatchAsTheCatalogFunctionsRead)
{
    const struct {
        const char* name;
        const char* pattern;
        const char* escape;
        bool match;
    } cases[] = {
        {"a_1", "a_1", "\\", true},     {"ax1", "a_1", "\\", true},     {"ax1", "a\\_1", "\\", false},
        {"a_1", "a\\_1", "\\", true},  {"a%1", "a\\%1", "\\", true},  {"ab1", "a\\%1", "\\", false},
        {"a\\1", "a\\\\1", "\\", true}, {"ax1", "a\\_1", "", false}, {"a\\x1", "a\\_1", "", true},
        {"abc", "%", "\\", true},      {"", "%", "\\", true},         {"", "", "\\", true},
        {"a", "", "\\", false},        {"abcabd", "%abd", "\\", true}, {"abcab", "a%b%b", "\\", true},
        {"abc", "a%%c", "\\", true},   {"abc", "a%d", "\\", false},    {"B", "b", "\\", false},
        {"\u00fcn\u00ef", "_n_", "\\", true}, {"t\U0001F600", "t_", "\\", true}, {"t\U0001F600x", "t_", "\\", false},
        {"b", "'b'", "\\", false},     {"b", "x' OR '1'='1", "\\", false}, {"ab", "ab\\", "\\", false},
        {"ab\\", "ab\\", "\\", true},
    };
    // Some rows need a percent sign to be tried at more than one place: "%abd" on "abcabd" fails
    // at the first "ab" and must go on to the second. Others need an underscore to take a whole
    // character and not a byte: one underscore covers an emoji, which is four bytes in UTF-8. Case
    // counts, so "B" does not match "b".
    for (const auto& c : cases)
        EXPECT_EQ(CatalogNameMatches(c.name, c.pattern, c.escape), c.match)
            << c.name << " ~ " << c.pattern << " escape " << c.escape;
}

// The literal forms of the connected database hold text: PostgreSQL's dollar
// quotes and escape strings (and every string while its
// standard_conforming_strings is off). Each text is read with the forms of
// PostgreSQL and with none, as for H2 or SQL Server, where it reads
// otherwise.
TEST(StmtText, TheDatabasesOwnLiteralsHoldText)
{
    // Three sets of forms: pg as with the standard setting, pgOff with backslashes active in every
    // string as well, and none, which keeps what SqlLiteralForms starts with.
    SqlLiteralForms pg, pgOff, none;
    pg.dollarQuotes = pg.escapeStrings = true;
    // Copied after both flags of pg are set, so that pgOff differs from pg in backslashStrings
    // alone.
    pgOff = pg;
    pgOff.backslashStrings = true;
    // The same text can end its literal at different places. In E'\'', ? the escape string of
    // PostgreSQL reads \' as a quote inside it and ends at the next one, so the marker counts.
    // Without the forms the backslash is plain and '' is a doubled quote, so the literal runs to
    // the end of the text and there are no markers. Such an open literal is no error by itself,
    // but it becomes ER_SYNTAX when it swallows the closing brace of an escape, as in the CONVERT
    // row read with none.
    const struct {
        const char* sql;
        // Points at one of the three sets above. The prefix counts only as a token of its own: in
        // tE'\'' the E belongs to a name, so the string is read as a plain one. In the same way $1
        // opens no dollar quote, and neither does the $$ within a$$b.
        const SqlLiteralForms* forms;
        int rc;
        uint16_t markers;
        const char* scanned;   // null: not checked
    } cases[] = {
        {"select $$?$$, ? from t", &pg, 0, 1, "select $$?$$, :1 from t"},
        {"select $$?$$, ? from t", &none, 0, 2, "select $$:1$$, :2 from t"},
        {"select $tag$ {fn x(?)} '$$ $tag$, ?", &pg, 0, 1, "select $tag$ {fn x(?)} '$$ $tag$, :1"},
        {"select $a$ $b$ ? $b$ $a$ || ?", &pg, 0, 1, nullptr},
        {"select $1, ?", &pg, 0, 1, "select $1, :1"},
        {"select a$$b, ? from t$$x", &pg, 0, 1, "select a$$b, :1 from t$$x"},
        {"select $$unclosed ?", &pg, 0, 0, nullptr},
        {"select $é$ ? $é$, ?", &pg, 0, 1, nullptr},
        {"select E'\\'', ?", &pg, 0, 1, "select E'\\'', :1"},
        {"select E'\\'', ?", &none, 0, 0, nullptr},
        {"select e'\\\\', ?", &pg, 0, 1, nullptr},
        {"select E'a''?', ?", &pg, 0, 1, nullptr},
        {"select tE'\\'', ?", &pg, 0, 0, nullptr},
        {"select '\\'', ?", &pg, 0, 0, nullptr},
        {"select '\\'', ?", &pgOff, 0, 1, nullptr},
        {"select '\\', ?", &pg, 0, 1, nullptr},
        {"select {fn convert(E'\\')', SQL_VARCHAR)}, ?", &pg, 0, 1, "select , :1"},
        {"select {fn convert(E'\\')', SQL_VARCHAR)}, ?", &none, ER_SYNTAX, 0, nullptr},
        {"select {fn ucase($$}$$)}, ?", &pg, 0, 1, "select , :1"},
    };
    for (const auto& c : cases) {
        // Some texts stand in the table twice, so a failure says when the row was read without any
        // forms.
        const std::string what = std::string(c.sql) + (c.forms == &none ? " (no forms)" : "");
        JdbcStmt s{};
        EXPECT_EQ(StmtTextAnalyse(&s, c.sql, *c.forms), c.rc) << what;
        if (c.rc == 0) {
            EXPECT_EQ(s.js_markerCount, c.markers) << what;
            if (c.scanned) {
                EXPECT_STREQ(s.js_sqlScanned, c.scanned) << what;
            }
        }
        StmtTextFree(&s);
    }
    // What goes to Java: a null function escape, a long-form escape clause
    // and a CONVERT inside a literal stay as written.
    char blank[] = "select $${fn null}$$, {fn null}";
    // The text is changed in place, which is why it is an array and not a pointer to a literal.
    // The second escape is blanked to its own nine characters, "null" and five blanks, while the
    // one between the dollar quotes stays.
    StmtTextBlankNullFunctions(blank, pg);
    EXPECT_STREQ(blank, "select $${fn null}$$, null     ");
    const std::string vendor = "select $$--(*vendor(Microsoft),product(ODBC) fn x() *)--$$";
    // Outside a literal this clause would be turned into its brace form. Here the returned text
    // has to equal the one passed in.
    EXPECT_EQ(StmtTextVendorEscapes(vendor.c_str(), pg), vendor);
    // Answers "text" for every type. A CONVERT that comes back unchanged was therefore left alone
    // because it stands in a literal, not because its target had no name.
    const TypeNameFn names = [](HASHTAB*, int32_t) -> const char* { return "text"; };
    EXPECT_EQ(StmtTextConvertCasts("select $${fn convert(a, SQL_VARCHAR)}$$", names, nullptr, pg),
              "select $${fn convert(a, SQL_VARCHAR)}$$");
    // The parenthesis after the escaped quote belongs to the string E'\')'. Read without the
    // forms, it would look like the end of the CONVERT, and the value and the type would be split
    // at the wrong place.
    EXPECT_EQ(StmtTextConvertCasts("select {fn convert(E'\\')', SQL_VARCHAR)}", names, nullptr, pg),
              "select CAST(E'\\')' AS text)");
}

// The CONVERT escape reaches Java as the database's cast; the database's
// names here stand in for a connection's type information.
// The rows a text bounds its own result to: only its outermost query's
// LIMIT or FETCH FIRST ... ONLY, with nothing after it that could make the
// count another; anything the scan cannot be sure of bounds nothing (-1).
TEST(StmtText, RowsATextBoundsItsResultTo)
{
    // The number is an upper limit for the result, so "LIMIT 5 OFFSET 10" is 5, and 0 is a real
    // bound that differs from the -1 of no bound. FETCH NEXT ROW without a number is 1. A LIMIT
    // after an unparenthesised UNION bounds the whole result, but two branches that each have
    // LIMIT 2 in parentheses can give four rows, so they count as unbounded.
    const struct {
        const char* sql;
        int64_t rows;
    } cases[] = {
        {"SELECT a FROM t LIMIT 5", 5},
        {"select a from t order by a limit 100", 100},
        {"SELECT a FROM t LIMIT 0", 0},
        {"SELECT a FROM t LIMIT 5 OFFSET 10", 5},
        {"SELECT a FROM t OFFSET 10 LIMIT 5", 5},
        {"SELECT a FROM t LIMIT 5 FOR UPDATE", 5},
        {"SELECT a FROM t FETCH FIRST 3 ROWS ONLY", 3},
        {"SELECT a FROM t FETCH NEXT ROW ONLY", 1},
        {"SELECT a FROM t UNION ALL SELECT b FROM u LIMIT 2", 2},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM u LIMIT 2)", -1},
        {"(SELECT a FROM t LIMIT 2) UNION ALL (SELECT b FROM u LIMIT 2)", -1},
        {"SELECT a FROM t", -1},
        {"SELECT a FROM t LIMIT ALL", -1},
        {"SELECT a FROM t LIMIT ?", -1},
        {"SELECT a FROM t LIMIT $1", -1},
        {"SELECT a FROM t LIMIT 5 * 100", -1},
        {"SELECT a FROM t LIMIT 5.5", -1},
        {"SELECT a FROM t LIMIT 1e3", -1},
        {"SELECT a FROM t LIMIT 12345678901", -1},
        {"SELECT a FROM t FETCH FIRST 3 ROWS WITH TIES", -1},
        {"SELECT a AS limit FROM t", -1},
        {"SELECT a FROM t -- LIMIT 5", -1},
        {"SELECT a FROM t /* LIMIT 5 */", -1},
        {"SELECT 'LIMIT 5' FROM t", -1},
        {"SELECT \"limit\" FROM t", -1},
        {"SELECT a FROM t LIMIT 5; SELECT b FROM u", -1},
        {"SELECT a FROM t LIMIT 5)", -1},
    };
    // Where the scan says -1 it gives up a bound it might have had, as with "LIMIT 5 * 100". The
    // opposite mistake would be the harmful one: WITH TIES can return more than its 3 rows, and a
    // caller that relied on 3 would be wrong.
    for (const auto& c : cases) EXPECT_EQ(JdbcTextRowBound(c.sql), c.rows) << c.sql;
}

// Texts of one form as far as their columns' types go share what an earlier
// result said of their rows' width: a number outside parentheses or a
// quoted string sets no type, a number inside them may (a type's length).
TEST(StmtText, TextsOfOneFormForTheirColumnsTypes)
{
    // Each pair differs in one place, and the flag tells whether that place may change a column's
    // type. Digits in a name are part of the name, so t1 and t2 differ, and so do "v1" and "v2" in
    // double quotes. The substr pair shows that a number in parentheses always separates two
    // texts, without a look at what the parentheses belong to.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"SELECT v FROM t WHERE k = 1", "SELECT v FROM t WHERE k = 2000", true},
        {"SELECT v FROM t WHERE k > 1 LIMIT 10", "SELECT v FROM t WHERE k > 7 LIMIT 500", true},
        {"SELECT v FROM t WHERE n = 'a'", "SELECT v FROM t WHERE n = 'it''s'", true},
        {"SELECT CAST(v AS varchar(10)) FROM t", "SELECT CAST(v AS varchar(10000)) FROM t", false},
        {"SELECT v::numeric(5,2) FROM t", "SELECT v::numeric(20,2) FROM t", false},
        {"SELECT substr(v, 1, 10) FROM t WHERE k = 1", "SELECT substr(v, 1, 90) FROM t WHERE k = 1", false},
        {"SELECT v FROM t1", "SELECT v FROM t2", false},
        {"SELECT \"v1\" FROM t", "SELECT \"v2\" FROM t", false},
    };
    for (const auto& c : cases) {
        // Zero is the answer for a text without a form. Without this check two texts that both
        // gave 0 would pass as having the same form.
        EXPECT_NE(JdbcTypesFormKey(c.a), 0u) << c.a;
        EXPECT_EQ(JdbcTypesFormKey(c.a) == JdbcTypesFormKey(c.b), c.same) << c.a << " | " << c.b;
    }
    // Texts the scan cannot be sure of, or of several statements, have no form.
    EXPECT_EQ(JdbcTypesFormKey("SELECT 'a FROM t"), 0u);
    EXPECT_EQ(JdbcTypesFormKey("SELECT a FROM t; SELECT b FROM u"), 0u);
}

TEST(StmtText, ConvertEscapesBecomeTheDatabasesCasts)
{
    // Stands in for the names of a connection. The empty string means the type has no name, and
    // the escape then stays as written, as the SQL_GUID row expects. SQL_DATE has no case here,
    // yet its row expects "date": the ODBC 2 code must have been turned into SQL_TYPE_DATE before
    // this function is asked.
    const TypeNameFn names = [](HASHTAB*, int32_t t) -> const char* {
        switch (t) {
        case SQL_VARCHAR: return "CHARACTER VARYING";
        case SQL_INTEGER: return "int4";
        case SQL_TYPE_DATE: return "date";
        default: return "";
        }
    };
    const struct {
        const char* in;
        // Null means the text must come back unchanged.
        const char* out;
    } cases[] = {
        {"select {fn CONVERT(a, SQL_VARCHAR)} from t", "select CAST(a AS CHARACTER VARYING) from t"},
        {"select { FN convert ( f(a, 'x,)') , sql_integer ) } from t", "select CAST(f(a, 'x,)') AS int4) from t"},
        {"select {fn CONVERT({fn CONVERT(?, SQL_INTEGER)}, SQL_VARCHAR)}", "select CAST(CAST(? AS int4) AS CHARACTER VARYING)"},
        {"select {fn CONVERT(a, SQL_DATE)}, {fn UCASE(b)}", "select CAST(a AS date), {fn UCASE(b)}"},
        // Types without a name, other escapes, literals and comments stay.
        {"select {fn CONVERT(a, SQL_GUID)} from t", nullptr},
        {"select {fn CONVERT(a, VARCHAR)} from t", nullptr},
        {"select '{fn CONVERT(a, SQL_VARCHAR)}' -- {fn CONVERT(a, SQL_VARCHAR)}\n", nullptr},
        {"select {fn CONVERT(a, SQL_VARCHAR) from t", nullptr},
    };
    // Arguments are split at the comma of the CONVERT itself: in f(a, 'x,)') neither the comma of
    // the inner call nor the comma and parenthesis in the literal may end the value. A nested
    // CONVERT is cast from the inside as well, so both levels appear in the result.
    for (const auto& c : cases)
        EXPECT_EQ(StmtTextConvertCasts(c.in, names, nullptr), c.out ? c.out : c.in) << c.in;
}

// A CONVERT target becomes a type that keeps its values, chosen from the
// database's type information: a character or binary target its varying
// type, without a length where a declaration takes none and with its longest
// where it takes one; a decimal one a type without a scale to cut the
// fraction; a time its finest fraction; a type the database lacks the next
// wider one. Without type information, the standard names of such types.
TEST(StmtText, ConvertTargetsAreCastToTypesThatKeepTheValue)
{
    // Rows as three databases' type information gives them.
    const std::vector<JdbcTypeRow> declaredLengths = {
        {SQL_CHAR, "CHARACTER", 1000000000, "LENGTH", 0, false},
        {SQL_VARCHAR, "CHARACTER VARYING", 1000000000, "LENGTH", 0, false},
        {SQL_VARCHAR, "INTERVAL DAY", 18, "PRECISION", 0, true},
        {SQL_BINARY, "BINARY", 1000000000, "LENGTH", 0, false},
        {SQL_VARBINARY, "BINARY VARYING", 1000000000, "LENGTH", 0, false},
        {SQL_NUMERIC, "NUMERIC", 100000, "PRECISION,SCALE", 32767, false},
        {SQL_NUMERIC, "DECFLOAT", 100000, "PRECISION", 0, false},
        {SQL_TYPE_TIME, "TIME", 18, "SCALE", 9, false},
        {SQL_TINYINT, "TINYINT", 8, "", 0, false},
    };
    // The empty fourth member says that a declaration of the type takes no parameters, so no
    // length may be added to these names even though some rows give a size.
    const std::vector<JdbcTypeRow> noDeclarations = {
        {SQL_CHAR, "bpchar", 10485760, "", 0, false},       {SQL_VARCHAR, "varchar", 10485760, "", 0, false},
        {SQL_VARCHAR, "uuid", 0, "", 0, true},              {SQL_LONGVARCHAR, "xml", 0, "", 0, false},
        {SQL_BINARY, "bytea", 0, "", 0, false},             {SQL_NUMERIC, "numeric", 1000, "", 1000, false},
        {SQL_TYPE_TIME, "time", 6, "", 0, false},           {SQL_SMALLINT, "int2", 0, "", 0, false},
    };
    // This list has a fixed-length binary type but no varying one, and nothing for a GUID. The
    // cases use it to reach the standard name VARBINARY and the empty answer.
    const std::vector<JdbcTypeRow> bounded = {
        {SQL_VARCHAR, "varchar", 8000, "max length", 0, false},
        {SQL_BINARY, "binary", 8000, "length", 0, false},
        {SQL_DECIMAL, "decimal", 38, "precision,scale", 38, false},
    };
    // How a name is built can be followed in the first list. SQL_CHAR takes the varying type,
    // whose parameter is LENGTH and whose size is 1000000000, which gives "CHARACTER
    // VARYING(1000000000)". SQL_TIME has the parameter SCALE and a largest scale of 9, which gives
    // "TIME(9)". SQL_DECIMAL passes over NUMERIC, which declares a scale, and takes DECFLOAT,
    // which has a precision only. In the second list SQL_TINYINT has no row and moves up to
    // "int2".
    const struct {
        const std::vector<JdbcTypeRow>* rows;
        int16_t target;
        const char* cast;
    } cases[] = {
        {&declaredLengths, SQL_CHAR, "CHARACTER VARYING(1000000000)"},
        {&declaredLengths, SQL_WLONGVARCHAR, "CHARACTER VARYING(1000000000)"},
        {&declaredLengths, SQL_BINARY, "BINARY VARYING(1000000000)"},
        {&declaredLengths, SQL_DECIMAL, "DECFLOAT"},
        {&declaredLengths, SQL_TIME, "TIME(9)"},
        {&declaredLengths, SQL_TINYINT, "TINYINT"},
        {&noDeclarations, SQL_CHAR, "varchar"},
        {&noDeclarations, SQL_LONGVARCHAR, "varchar"},
        {&noDeclarations, SQL_VARBINARY, "bytea"},
        {&noDeclarations, SQL_NUMERIC, "numeric"},
        {&noDeclarations, SQL_TYPE_TIME, "time"},
        {&noDeclarations, SQL_TINYINT, "int2"},
        {&noDeclarations, SQL_GUID, "uuid"},
        {&bounded, SQL_WCHAR, "varchar(8000)"},
        {&bounded, SQL_BINARY, "VARBINARY"},
        {&bounded, SQL_NUMERIC, "decimal"},
        {&bounded, SQL_GUID, ""},
    };
    for (const auto& c : cases) {
        // The facts belong to the test. They are freed only after the comparison, because the cast
        // types and the name are obtained through them.
        JdbcTypeFacts* facts = JdbcTypeFactsNew(*c.rows);
        ASSERT_NE(facts, nullptr);
        EXPECT_STREQ(JdbcCastTypeName(JdbcCastTypes(facts), c.target), c.cast) << c.target;
        JdbcTypeFactsFree(facts);
    }
    JdbcTypeFacts* facts = JdbcTypeFactsNew(noDeclarations);
    // The name is found whatever its case: the row is called "uuid". The two forms of a timestamp
    // with time zone are others without having a row at all, while a plain timestamp, which has no
    // row here either, is not.
    EXPECT_TRUE(JdbcTypeIsOther(facts, "UUID"));
    EXPECT_TRUE(JdbcTypeIsOther(facts, "timestamptz"));
    EXPECT_TRUE(JdbcTypeIsOther(facts, "TIMESTAMP WITH TIME ZONE"));
    EXPECT_FALSE(JdbcTypeIsOther(facts, "varchar"));
    EXPECT_FALSE(JdbcTypeIsOther(facts, "timestamp"));
    JdbcTypeFactsFree(facts);
}

TEST(StmtText, NestingDeeperThanTheScannerKeepsIsRefused)
{
    // Builds escapes within escapes around a single marker. For a depth of 2 the text is "select
    // {fn f({fn f(?)})}".
    auto nested = [](int depth) {
        std::string text = "select ";
        for (int i = 0; i < depth; i++) text += "{fn f(";
        text += "?";
        for (int i = 0; i < depth; i++) text += ")}";
        return text;
    };
    JdbcStmt s{};
    // The limit itself is still accepted, and the next check shows that the marker at the
    // innermost level is counted.
    EXPECT_EQ(StmtTextAnalyse(&s, nested(kMaxEscapeDepth).c_str()), 0);
    EXPECT_EQ(s.js_markerCount, 1);
    EXPECT_EQ(StmtTextAnalyse(&s, nested(kMaxEscapeDepth + 1).c_str()), ER_SYNTAX);
    // Far beyond the limit the answer has to be the same error as one level beyond it, so the scan
    // must stop on its depth however long the text goes on.
    EXPECT_EQ(StmtTextAnalyse(&s, nested(5000).c_str()), ER_SYNTAX);
    StmtTextFree(&s);
}

// ---- column sizes ---------------------------------------------------------------

struct SizeCase {
    const char* what;
    // What Java reports for the column, in the order type, precision, scale and display size:
    // decimal(10,2) is {SQL_DECIMAL, 10, 2, 12}.
    JavaColumnInfo in;
    int wide;
    int odbcVersion;
    // The type before a long column is moved to a long type. For varchar(100000) this stays
    // SQL_VARCHAR while the next member becomes SQL_LONGVARCHAR. For an ODBC 2 application a
    // timestamp keeps 93 here and has 11 in the next one.
    int16_t type16;
    int32_t sqltype;
    int32_t precision;
    int32_t display;
    // Compared with cd_buflen, the bytes a value takes in the row. Narrow text needs one more for
    // its end, so varchar(50) has 51; wide nvarchar(20) has 40; BT_BINARY4 adds four, so
    // varbinary(100) has 104. Long data is not kept in the row and has 0.
    int32_t declared;
    int32_t bind;
};

TEST(DescribeSizes, TypesSizesAndStorage)
{
    // Reported sizes are not taken over blindly. A bigint reported with 64 bits gets 19 digits,
    // and with its display size of 20 and the end of the text takes 21 bytes. A numeric without a
    // precision gets its display size less two for sign and point, 131089 - 2 = 131087. A binary
    // column shows two digits a byte, so binary(16) displays 32 whatever was reported. For a
    // precision of 2147483647, adding to it or doubling it would overflow 32 bits, so the row
    // expects the same number back.
    const SizeCase cases[] = {
        {"varchar(50), single-byte page", {SQL_VARCHAR, 50, 0, 50}, 0, 3, SQL_VARCHAR, SQL_VARCHAR, 50, 50, 51, BT_CSTRING},
        {"varchar(100000): long data", {SQL_VARCHAR, 100000, 0, 100000}, 0, 3, SQL_VARCHAR, SQL_LONGVARCHAR, 100000,
         100000, 0, BT_LONGCHAR},
        {"varchar(60000): the longest kept in the row", {SQL_VARCHAR, 60000, 0, 60000}, 0, 3, SQL_VARCHAR, SQL_VARCHAR,
         60000, 60000, 60001, BT_CSTRING},
        {"unbounded varchar, wide", {SQL_VARCHAR, 2147483647, 0, 2147483647}, 1, 3, SQL_WVARCHAR, SQL_WLONGVARCHAR,
         2147483647, 2147483647, 0, BT_LONGWCHAR},
        {"nvarchar(20), wide", {-9, 20, 0, 20}, 1, 3, SQL_WVARCHAR, SQL_WVARCHAR, 20, 20, 40, BT_WSTRING},
        {"nvarchar(20), narrow", {-9, 20, 0, 20}, 0, 3, SQL_VARCHAR, SQL_VARCHAR, 20, 20, 21, BT_CSTRING},
        {"decimal(10,2)", {SQL_DECIMAL, 10, 2, 12}, 0, 3, SQL_DECIMAL, SQL_DECIMAL, 10, 12, 13, BT_CSTRING},
        {"bigint, precision in bits", {SQL_BIGINT, 64, 0, 20}, 0, 3, SQL_BIGINT, SQL_BIGINT, 19, 20, 21, BT_CSTRING},
        {"integer, precision in bits", {SQL_INTEGER, 32, 0, 11}, 0, 3, SQL_INTEGER, SQL_INTEGER, 10, 11, 4,
         BT_INTEGER},
        {"numeric without precision", {SQL_NUMERIC, 0, 0, 131089}, 0, 3, SQL_NUMERIC, SQL_NUMERIC, 131087, 131089, 0,
         BT_LONGCHAR},
        {"timestamp(3), ODBC 3", {93, 23, 3, 23}, 0, 3, 93, 93, 23, 23, 16, BT_TIMESTAMP},
        {"timestamp(0), ODBC 2", {93, 19, 0, 19}, 0, 2, 93, 11, 19, 19, 16, BT_TIMESTAMP},
        {"time(0)", {92, 8, 0, 8}, 0, 3, 92, 92, 8, 8, 6, BT_TIME},
        {"varbinary(100)", {SQL_VARBINARY, 100, 0, 200}, 0, 3, SQL_VARBINARY, SQL_VARBINARY, 100, 200, 104,
         BT_BINARY4},
        {"binary(70000)", {SQL_BINARY, 70000, 0, 140000}, 0, 3, SQL_BINARY, SQL_LONGVARBINARY, 70000, 140000, 0,
         BT_LONGBINARY},
        // The display size of a UUID is its text, not two digits a byte.
        {"binary(16) shown as 36 characters", {SQL_BINARY, 16, 0, 36}, 0, 3, SQL_BINARY, SQL_BINARY, 16, 32, 16,
         BT_BINARY},
        {"binary without a precision: half its display", {SQL_BINARY, 0, 0, 10}, 0, 3, SQL_BINARY, SQL_BINARY, 5, 10,
         5, BT_BINARY},
        {"boolean", {16, 1, 0, 1}, 0, 3, SQL_BIT, SQL_BIT, 1, 1, 1, BT_BIT},
        {"tinyint", {SQL_TINYINT, 3, 0, 4}, 0, 3, SQL_TINYINT, SQL_TINYINT, 3, 4, 2, BT_SMALLINT},
        {"float", {SQL_FLOAT, 53, 0, 22}, 0, 3, SQL_FLOAT, SQL_FLOAT, 15, 24, 8, BT_DOUBLE},
        {"clob", {2005, 0, 0, 0}, 0, 3, SQL_LONGVARCHAR, SQL_LONGVARCHAR, 2147483643, 2147483643, 0, BT_LONGCHAR},
        {"clob, wide", {2005, 0, 0, 0}, 1, 3, SQL_WLONGVARCHAR, SQL_WLONGVARCHAR, 1073741821, 1073741821, 0,
         BT_LONGWCHAR},
        {"array: no size to trust", {2003, 10, 0, 10}, 0, 3, 2003, 2003, 10, 10, 0, BT_LONGCHAR},
        {"huge precision does not wrap", {SQL_VARBINARY, 2147483647, 0, 2147483647}, 0, 3, SQL_VARBINARY,
         SQL_LONGVARBINARY, 2147483647, 2147483647, 0, BT_LONGBINARY},
    };
    for (const SizeCase& c : cases) {
        DescribeSettings how{};
        how.wide = c.wide;
        how.odbcVersion = c.odbcVersion;
        // One byte for each character, so that the buffer lengths in the table follow from the
        // characters alone.
        how.maxCharBytes = 1;
        COLDESC cd{};
        JdbcSizeColumn(c.in, how, &cd);
        EXPECT_EQ(cd.cd_type16, c.type16) << c.what;
        EXPECT_EQ(cd.cd_sqltype, c.sqltype) << c.what;
        EXPECT_EQ(cd.cd_precision, c.precision) << c.what;
        EXPECT_EQ(cd.cd_dispsize, c.display) << c.what;
        EXPECT_EQ(cd.cd_buflen, c.declared) << c.what;
        EXPECT_EQ(cd.cd_bindtype, c.bind) << c.what;
    }
}

TEST(DescribeSizes, SettingsOfTheConnection)
{
    COLDESC cd{};
    DescribeSettings how{};
    how.odbcVersion = 3;
    // A CHAR column that reports no size takes the connection's patch.
    how.patchNullSize = 255;
    // With one byte a character the patched size of 255 gives a buffer of 256, the last byte being
    // the end of the text.
    how.maxCharBytes = 1;
    JdbcSizeColumn({SQL_CHAR, 0, 0, 0}, how, &cd);
    EXPECT_EQ(cd.cd_precision, 255);
    EXPECT_EQ(cd.cd_buflen, 256);
    // UTF-8: room for four bytes per character.
    how.maxCharBytes = 4;
    JdbcSizeColumn({SQL_VARCHAR, 50, 0, 50}, how, &cd);
    // 50 characters of four bytes each make 200, and here nothing is added for the end of the
    // text.
    EXPECT_EQ(cd.cd_buflen, 200);
    // JET reports 64-bit integers as DECIMAL and keeps the type it found.
    how.jet = 1;
    // The settings made so far are still in force, so this call differs from the one before by jet
    // and by the column.
    JdbcSizeColumn({SQL_BIGINT, 19, 0, 20}, how, &cd);
    EXPECT_EQ(cd.cd_sqltype, SQL_DECIMAL);
    EXPECT_EQ(cd.cd_type16, SQL_BIGINT);
    // A negative precision is not usable with NegPrecFix.
    how = DescribeSettings{};
    // Set on fresh settings, so neither the patched size nor jet has a part in the result. The
    // precision then comes from the display size, 40 less two for sign and point.
    how.negPrecFix = 1;
    JdbcSizeColumn({SQL_NUMERIC, -1, 0, 40}, how, &cd);
    EXPECT_EQ(cd.cd_precision, 38);
}

// ---- numbers and dates as text ----------------------------------------------------

TEST(ParamText, NumbersAreReadStrictly)
{
    // A number written with a point or an exponent is not integral even when its value is whole:
    // "1e3" is 1000 but has to come back as a double. The text must be used up entirely, so
    // "12abc", "1e" and "0x10" are refused and not read as 12, 1 and 0.
    struct Case {
        const char* text;
        int rc;
        bool integral;
        double value;
    } cases[] = {
        {"12", 0, true, 12},         {"  -7 ", 0, true, -7},        {"+3", 0, true, 3},
        {"1.5", 0, false, 1.5},      {"1e3", 0, false, 1000},       {".5", 0, false, 0.5},
        {"abc", ER_CAST_VALUE, false, 0}, {"12abc", ER_CAST_VALUE, false, 0}, {"", ER_CAST_VALUE, false, 0},
        {"1e", ER_CAST_VALUE, false, 0}, {"0x10", ER_CAST_VALUE, false, 0}, {"- 1", ER_CAST_VALUE, false, 0},
        {"99999999999999999999", ER_NUM_RANGE, true, 0},
    };
    for (const Case& c : cases) {
        double d = 0;
        int64_t i = 0;
        bool integral = false;
        EXPECT_EQ(ParseNumberText(c.text, strlen(c.text), &d, &i, &integral), c.rc) << c.text;
        // After an error the outputs are not looked at, so the flag and value in those rows have
        // no effect.
        if (c.rc) continue;
        EXPECT_EQ(integral, c.integral) << c.text;
        EXPECT_DOUBLE_EQ(d, c.value) << c.text;
        if (integral) {
            EXPECT_EQ(i, static_cast<int64_t>(c.value)) << c.text;
        }
    }
}

// The forms a number given as text may take, counted (not terminated): blanks
// around it, NULs after it (a fixed-width cell's padding), no limit on its
// length; nothing of a locale, no currency or grouping, no words.
TEST(ParamText, NumberFormsByTheirBytes)
{
    // Longer than a number buffer of a usual fixed size. With "42" behind it the value is still
    // exactly 42. Between "0." and "5" it makes a number too small for a double, which has to give
    // 0 without an error.
    const std::string zeros(600, '0');
    const struct {
        // A std::string with its length given, since a plain literal would end at its first NUL.
        // Of the texts with a NUL, "12" followed by NULs or by a blank, a NUL and a blank is good;
        // a NUL in front of the digits or letters behind it make the text bad.
        std::string text;
        int rc;
        bool integral;
        double value;
        // Kept apart from the double because the largest 64-bit integer has no exact double:
        // 9223372036854775807.0 rounds up to 2^63, which does not fit when turned back into an
        // int64_t. The first value past either end is ER_NUM_RANGE.
        int64_t asInt;
    } cases[] = {
        {"\t12\n", 0, true, 12, 12},
        {std::string("12\0\0", 4), 0, true, 12, 12},
        {std::string("12 \0 ", 5), 0, true, 12, 12},
        {"-0", 0, true, 0, 0},
        {"007", 0, true, 7, 7},
        {"9223372036854775807", 0, true, 9223372036854775807.0, INT64_MAX},
        {"-9223372036854775808", 0, true, -9223372036854775808.0, INT64_MIN},
        {zeros + "42", 0, true, 42, 42},
        {"+.5", 0, false, 0.5, 0},
        {"5.", 0, false, 5, 0},
        {"-.5e-2", 0, false, -0.005, 0},
        {"1E+2", 0, false, 100, 0},
        {"0." + zeros + "5", 0, false, 0, 0},
        {"9223372036854775808", ER_NUM_RANGE, true, 0, 0},
        {"-9223372036854775809", ER_NUM_RANGE, true, 0, 0},
        {std::string("12\0ab", 5), ER_CAST_VALUE, false, 0, 0},
        {std::string(" \0 12", 5), ER_CAST_VALUE, false, 0, 0},
        {std::string("\0", 1), ER_CAST_VALUE, false, 0, 0},
        {"$5", ER_CAST_VALUE, false, 0, 0},
        {"1,5", ER_CAST_VALUE, false, 0, 0},
        {"inf", ER_CAST_VALUE, false, 0, 0},
        {"nan", ER_CAST_VALUE, false, 0, 0},
        {"1e5.5", ER_CAST_VALUE, false, 0, 0},
        {".", ER_CAST_VALUE, false, 0, 0},
        {"+", ER_CAST_VALUE, false, 0, 0},
        {"1 2", ER_CAST_VALUE, false, 0, 0},
        {"--1", ER_CAST_VALUE, false, 0, 0},
        {"1e+", ER_CAST_VALUE, false, 0, 0},
        {"e5", ER_CAST_VALUE, false, 0, 0},
        {"\xd9\xa3", ER_CAST_VALUE, false, 0, 0},
    };
    for (const auto& c : cases) {
        // Started at -1, a value that no good row expects, so an output the parser leaves
        // unwritten shows up even where the answer is 0.
        double d = -1;
        int64_t i = -1;
        bool integral = false;
        const std::string shown = c.text.size() > 40 ? c.text.substr(0, 40) + "..." : c.text;
        EXPECT_EQ(ParseNumberText(c.text.data(), c.text.size(), &d, &i, &integral), c.rc) << shown;
        if (c.rc) continue;
        EXPECT_EQ(integral, c.integral) << shown;
        EXPECT_DOUBLE_EQ(d, c.value) << shown;
        if (integral) {
            EXPECT_EQ(i, c.asInt) << shown;
        }
    }
}

TEST(ParamText, DatesAndTimes)
{
    // The return value tells which parts the text had, and 0 means it is no date or time.
    // "01.03.2005" is read with the day first, as 1 March. A fraction counts in billionths of a
    // second, so ".5" is 500000000. The 29th of February passes in 2004 and is refused in 2005.
    struct Case {
        const char* text;
        int parts;
        SQL_TIMESTAMP_STRUCT ts;
    } cases[] = {
        {"2005-03-01 10:20:30.5", DT_DATE | DT_TIME, {2005, 3, 1, 10, 20, 30, 500000000}},
        {"2005-03-01 10:20:30.123456789", DT_DATE | DT_TIME, {2005, 3, 1, 10, 20, 30, 123456789}},
        {"01.03.2005", DT_DATE, {2005, 3, 1, 0, 0, 0, 0}},
        {"2004-02-29", DT_DATE, {2004, 2, 29, 0, 0, 0, 0}},
        {"10:20", DT_TIME, {0, 0, 0, 10, 20, 0, 0}},
        {" 23:59:59 ", DT_TIME, {0, 0, 0, 23, 59, 59, 0}},
        {"2005-02-29", 0, {}},
        {"2005-13-01", 0, {}},
        {"2005-03-01x", 0, {}},
        {"24:00", 0, {}},
        {"yesterday", 0, {}},
        {"", 0, {}},
    };
    for (const Case& c : cases) {
        SQL_TIMESTAMP_STRUCT ts{};
        EXPECT_EQ(ParseDateTimeText(c.text, &ts), c.parts) << c.text;
        // The whole structure is compared, for refused texts as well: these must leave it all
        // zero, so no half-read date such as the year and month of "2005-02-29" may stay behind.
        EXPECT_EQ(memcmp(&ts, &c.ts, sizeof ts), 0) << c.text;
    }
}

// ---- 64-bit integers as text -------------------------------------------------------

TEST(FetchText, IntegersAsLongToStringWritesThem)
{
    std::vector<int64_t> values = {0, 1, -1, 9, 10, 99, 100, -100, 99999999, 100000000, -100000000,
                                   1000000007, INT64_MAX, INT64_MIN, INT64_MIN + 1};
    // The number of digits changes at each power of ten, so the values on both sides of it are
    // taken, and its negative. The bound ends the loop after 10^17, so the last multiplication
    // gives 10^18, which still fits.
    for (int64_t p = 1; p <= INT64_MAX / 10; p *= 10) {
        values.push_back(p - 1);
        values.push_back(p);
        values.push_back(-p);
    }
    // A fixed seed gives the same values in each run, so a failure can be repeated.
    std::mt19937_64 random(20240601);
    // Without the shift nearly all random values would have 18 or 19 digits. Moving them right by
    // 0 to 63 bits spreads them over the short lengths too, and negative ones stay negative.
    for (int i = 0; i < 2000; i++) values.push_back(static_cast<int64_t>(random()) >> (random() % 64));
    for (int64_t v : values) {
        // The longest text, that of INT64_MIN, has 20 characters, so there is always a byte behind
        // the digits for the last check to read.
        char out[24];
        memset(out, 'x', sizeof out);
        // The text has no terminating NUL, so its length is known only from the return value.
        const uint32_t n = JdbcDecimalText(v, out);
        EXPECT_EQ(std::string(out, n), std::to_string(v));
        EXPECT_EQ(out[n], 'x') << v;   // nothing past the digits
    }
}

// ---- cursor negotiation ------------------------------------------------------------

TEST(CursorNegotiation, FallbackSequences)
{
    // The agent's own answers: scroll options forward-only and static (a
    // connection with dynamic cursors disabled); concurrency read-only,
    // lock and values.
    const int32_t scrollOptions = SQL_SO_FORWARD_ONLY | SQL_SO_STATIC;
    const int32_t concurrency = SQL_SCCO_READ_ONLY | SQL_SCCO_LOCK | SQL_SCCO_OPT_VALUES;
    // Answers any question but the one for scroll options with the concurrency mask, which is
    // enough because the negotiation is asked about just these two options.
    auto reader = [&](uint16_t info, int32_t* mask) {
        *mask = info == SQL_SCROLL_OPTIONS ? scrollOptions : concurrency;
        return 0;
    };
    // A dynamic or keyset cursor is not in the mask and ends at static with ER_OPTION_CHANGED,
    // which tells the caller that the value was replaced. SQL_CONCUR_ROWVER ends at
    // SQL_CONCUR_VALUES in the same way. The value 77 is no known concurrency and passes through
    // unchanged without an error.
    struct Case {
        int option;
        int32_t asked;
        int rc;
        int32_t granted;
    } cases[] = {
        {SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, 0, SQL_CURSOR_FORWARD_ONLY},
        {SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, ER_OPTION_CHANGED, SQL_CURSOR_STATIC},
        {SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, ER_OPTION_CHANGED, SQL_CURSOR_STATIC},
        {SQL_CONCURRENCY, SQL_CONCUR_ROWVER, ER_OPTION_CHANGED, SQL_CONCUR_VALUES},
        {SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY, 0, SQL_CONCUR_READ_ONLY},
        {SQL_CONCURRENCY, 77, 0, 77},
    };
    for (const Case& c : cases) {
        // Goes in as the request and comes back as what was granted, so it is set anew for each
        // row.
        int32_t v = c.asked;
        EXPECT_EQ(NegotiateCursorOption(c.option, &v, reader), c.rc) << c.option << " " << c.asked;
        EXPECT_EQ(v, c.granted) << c.option << " " << c.asked;
    }
    // Nothing in the sequence supported: refused, the request kept.
    auto none = [](uint16_t, int32_t* mask) {
        *mask = 0;
        return 0;
    };
    int32_t v = SQL_CURSOR_KEYSET_DRIVEN;
    EXPECT_EQ(NegotiateCursorOption(SQL_CURSOR_TYPE, &v, none), ER_NOT_CAPABLE);
    EXPECT_EQ(v, SQL_CURSOR_KEYSET_DRIVEN);
    // A capability that cannot be read accepts the request.
    v = SQL_CURSOR_DYNAMIC;
    EXPECT_EQ(NegotiateCursorOption(SQL_CURSOR_TYPE, &v, [](uint16_t, int32_t*) { return ER_NOT_SUPPORTED; }), 0);
    EXPECT_EQ(v, SQL_CURSOR_DYNAMIC);
}

// ---- type names ------------------------------------------------------------------------

TEST(TypeNames, FirstRowPerOdbc3TypeThenTheNarrowTypeThenTheStandardName)
{
    // Keys are 16 bits wide, the size of an SQL type code.
    HASHTAB* cache = hash_create(100, sizeof(int16_t));
    // The order of these calls matters: the first row of a type names it. Adding "text" as a
    // second row for SQL_VARCHAR succeeds too, but must not take the place of "varchar".
    ASSERT_EQ(TypeInfoCacheAdd(cache, SQL_VARCHAR, "varchar", "'", "'"), 0);
    ASSERT_EQ(TypeInfoCacheAdd(cache, SQL_VARCHAR, "text", "'", "'"), 0);
    ASSERT_EQ(TypeInfoCacheAdd(cache, SQL_TYPE_TIMESTAMP, "timestamp", "'", "'"), 0);
    EXPECT_STREQ(TypeInfoName(cache, SQL_VARCHAR), "varchar");
    // An ODBC 2 column finds the ODBC 3 row; a wide column the narrow one.
    EXPECT_STREQ(TypeInfoName(cache, SQL_TIMESTAMP), "timestamp");
    EXPECT_STREQ(TypeInfoName(cache, SQL_WVARCHAR), "varchar");
    // Neither: the standard name and affixes.
    EXPECT_STREQ(TypeInfoName(cache, SQL_INTEGER), "INTEGER");
    // No row for a date was added, so the quote comes from the standard affixes. The last argument
    // 0 asks for the prefix of a literal.
    EXPECT_STREQ(TypeInfoLiteral(cache, SQL_DATE, 0), "'");
    // No cache at all is allowed and goes straight to the standard names. A type that has none,
    // like 2003 below, gives an empty string and not a null pointer.
    EXPECT_STREQ(TypeInfoName(nullptr, SQL_TYPE_DATE), "DATE");
    EXPECT_STREQ(TypeInfoName(cache, 2003), "");
    JdbcFreeTypeInfoCache(cache);
}

// A wide type whose only row is a type merely carried as it (an interval
// read as text) is named after the narrow type's own row; a wide type of
// its own keeps its row, and a fallback row still names a type that has
// nothing better.
TEST(TypeNames, FallbackRowsNeverNameATypeTheDataSourceHas)
{
    HASHTAB* cache = hash_create(100, sizeof(int16_t));
    // The last argument marks a row that only borrows the type. It is added before the proper
    // rows, so it cannot be passed over merely for coming later.
    ASSERT_EQ(TypeInfoCacheAdd(cache, SQL_WVARCHAR, "INTERVAL YEAR", "INTERV", "'", true), 0);
    ASSERT_EQ(TypeInfoCacheAdd(cache, SQL_VARCHAR, "CHARACTER VARYING", "'", "'"), 0);
    ASSERT_EQ(TypeInfoCacheAdd(cache, SQL_WCHAR, "NCHAR", "N'", "'"), 0);
    ASSERT_EQ(TypeInfoCacheAdd(cache, SQL_CHAR, "CHARACTER", "'", "'"), 0);
    ASSERT_EQ(TypeInfoCacheAdd(cache, SQL_WLONGVARCHAR, "JSON", "", "", true), 0);
    EXPECT_STREQ(TypeInfoName(cache, SQL_WVARCHAR), "CHARACTER VARYING");
    // The affixes have to come from the same row as the name. With "INTERV" from the borrowed row,
    // a text literal built for the type would be wrong.
    EXPECT_STREQ(TypeInfoLiteral(cache, SQL_WVARCHAR, 0), "'");
    EXPECT_STREQ(TypeInfoName(cache, SQL_WCHAR), "NCHAR");
    EXPECT_STREQ(TypeInfoLiteral(cache, SQL_WCHAR, 0), "N'");
    // There is no row for SQL_LONGVARCHAR to fall back on, so the borrowed one is used ahead of a
    // standard name.
    EXPECT_STREQ(TypeInfoName(cache, SQL_WLONGVARCHAR), "JSON");
    JdbcFreeTypeInfoCache(cache);
}

// ---- the agent's operation table --------------------------------------------------------

// The requests of a connection come through the wrappers that bound them by
// the connection timeout.
TEST(JdbcAgentTable, EverySlotAsThePartsGiveIt)
{
    const AgentOps& t = g_jdbcAgentOps;
    // The operations have different signatures and are cast to one pointer type only to be
    // compared. Rows that name a wrapper's run demand exactly that: a slot holding DRV_Prepare
    // itself would fail, as the request would then run without its time limit. Moving an operation
    // into or out of a wrapper therefore means changing its row here.
    const struct {
        int slot;
        AgentOpFn fn;
    } filled[] = {
        {SLOT_DRV_GetProperty, AgentOpFn(JdbcPropertyRequest<DRV_GetProperty>::run)},
        {SLOT_DRV_SetProperty, AgentOpFn(JdbcPropertyRequest<DRV_SetProperty>::run)},
        {SLOT_DRV_GetErrors, AgentOpFn(DRV_GetErrors)},
        {SLOT_DRV_ServerOpen, AgentOpFn(jServerOpen)},
        {SLOT_DRV_ServerClose, AgentOpFn(jServerClose)},
        {SLOT_DRV_Connect, AgentOpFn(DRV_Connect)},
        {SLOT_DRV_Disconnect, AgentOpFn(DRV_Disconnect)},
        {SLOT_DRV_AllocStmt, AgentOpFn(DRV_AllocStmt)},
        {SLOT_DRV_FreeStmt, AgentOpFn(DRV_FreeStmt)},
        {SLOT_DRV_GetCursorName, AgentOpFn(DRV_GetCursorName)},
        {SLOT_DRV_SetCursorName, AgentOpFn(DRV_SetCursorName)},
        {SLOT_DRV_Prepare, AgentOpFn(JdbcStmtRequest<DRV_Prepare>::run)},
        {SLOT_DRV_SetParamData, AgentOpFn(DRV_SetParamData)},
        {SLOT_DRV_Execute, AgentOpFn(DRV_Execute)},
        {SLOT_DRV_Reserved14, AgentOpFn(DRV_Reserved14)},
        {SLOT_DRV_DescribeCols, AgentOpFn(JdbcStmtRequest<DRV_DescribeCols>::run)},
        {SLOT_DRV_DescribeParams, AgentOpFn(JdbcStmtRequest<DRV_DescribeParams>::run)},
        {SLOT_DRV_NativeSql, AgentOpFn(DRV_NativeSql)},
        {SLOT_DRV_SetParamDescs, AgentOpFn(DRV_SetParamDescs)},
        {SLOT_DRV_Fetch, AgentOpFn(DRV_Fetch)},
        {SLOT_DRV_CloseCursor, AgentOpFn(DRV_CloseCursor)},
        {SLOT_DRV_Commit, AgentOpFn(JdbcConnRequest<DRV_Commit>::run)},
        {SLOT_DRV_Rollback, AgentOpFn(JdbcConnRequest<DRV_Rollback>::run)},
        {SLOT_GetOpTable, AgentOpFn(GetOpTable)},
        {SLOT_DRV_MoreResults, AgentOpFn(DRV_MoreResults)},
        {SLOT_DRV_GetLongData, AgentOpFn(DRV_GetLongData)},
        {SLOT_DRV_Execute2, AgentOpFn(DRV_Execute2)},
        {SLOT_DRV_DescribeColsEx, AgentOpFn(JdbcStmtRequest<DRV_DescribeColsEx>::run)},
        {SLOT_DRV_Cancel, AgentOpFn(DRV_Cancel)},
        {SLOT_DRV_XaClose, AgentOpFn(DRV_XaClose)},
        {SLOT_DRV_XaCommit, AgentOpFn(DRV_XaCommit)},
        {SLOT_DRV_XaComplete, AgentOpFn(DRV_XaComplete)},
        {SLOT_DRV_XaEnd, AgentOpFn(DRV_XaEnd)},
        {SLOT_DRV_XaForget, AgentOpFn(DRV_XaForget)},
        {SLOT_DRV_XaOpen, AgentOpFn(DRV_XaOpen)},
        {SLOT_DRV_XaPrepare, AgentOpFn(DRV_XaPrepare)},
        {SLOT_DRV_XaRecover, AgentOpFn(DRV_XaRecover)},
        {SLOT_DRV_XaRollback, AgentOpFn(DRV_XaRollback)},
        {SLOT_DRV_XaStart, AgentOpFn(DRV_XaStart)},
    };
    // The catalog slots 25 to 35 belong to the catalog functions, which
    // land on their own; every other slot not named above stays empty.
    bool named[AGENT_OPS_SLOTS] = {};
    for (const auto& f : filled) {
        // Remembered for the second pass, which then checks only the slots that no row has
        // claimed.
        named[f.slot] = true;
        EXPECT_EQ(AgentOpsSlot(&t, f.slot), f.fn) << "slot " << f.slot;
    }
    for (int slot = 0; slot < AGENT_OPS_SLOTS; slot++) {
        // The catalog slots are skipped as one range, which holds only as long as they stay next
        // to each other between these two constants. Any other new operation has to get a row
        // above, or the check below fails for its slot.
        if (named[slot] || (slot >= SLOT_DRV_DDColumnPrivileges && slot <= SLOT_DRV_DDTypeInfo)) continue;
        EXPECT_EQ(AgentOpsSlot(&t, slot), nullptr) << "slot " << slot;
    }
}

}  // namespace

// Text on its way to Java, through unixODBC with both builds on H2 and the
// PostgreSQL cluster: a character beyond U+FFFF in statement text, in
// parameters sent as strings and character streams, and in catalog
// arguments reaches the database whole; in the ANSI build the text of a
// single-byte code page reaches it as that page's characters, also for a
// page that the VM's default character set does not follow.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2e/session.h"
#include "harness/child.h"

namespace {

using zdx_e2e::Session;

// The Unicode build is called through its wide entry points, the ANSI build
// with UTF-8 (its code page when none is set), as their applications do.
std::string narrow(const std::u16string& s) { return zdx_e2e::Utf8(s); }

SQLWCHAR* wide(const std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(s.c_str())); }
SQLCHAR* bytes(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

SQLRETURN execText(Session& s, SQLHSTMT h, const std::u16string& sql)
{
    return s.wide() ? SQLExecDirectW(h, wide(sql), SQL_NTS) : SQLExecDirect(h, bytes(narrow(sql)), SQL_NTS);
}

SQLRETURN prepareText(Session& s, SQLHSTMT h, const std::u16string& sql)
{
    return s.wide() ? SQLPrepareW(h, wide(sql), SQL_NTS) : SQLPrepare(h, bytes(narrow(sql)), SQL_NTS);
}

// The first column of the first row as text, "" for a statement without
// one, or "error ..." with the diagnostics.
std::string run(Session& s, const std::u16string& sql)
{
    SQLHSTMT h = s.stmt();
    const SQLRETURN rc = execText(s, h, sql);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) return "error " + zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    SQLSMALLINT cols = 0;
    SQLNumResultCols(h, &cols);
    std::string out = cols && SQL_SUCCEEDED(SQLFetch(h)) ? zdx_e2e::ColumnText(h, 1) : "";
    SQLFreeStmt(h, SQL_CLOSE);
    return out;
}

const std::u16string kValue = u"x\U0001F600y";
const std::u16string kLiteral = u"U&'x\\+01F600y'";   // the same, written in ASCII
const std::u16string kColumn = u"\"k\U0001F600\"";

class TextToJava : public zdx_e2e::TargetTest {
protected:
    // A table of this build with a quoted name (so both databases keep its
    // case for the catalog) and a column named beyond U+FFFF.
    std::u16string table()
    {
        const std::string t = s().table("tj");
        return u"\"" + std::u16string(t.begin(), t.end()) + u"\"";
    }
    void make()
    {
        const std::u16string t = table();
        run(s(), u"DROP TABLE IF EXISTS " + t);
        const std::string l = s().type("LONGVARCHAR");
        ASSERT_EQ(run(s(), u"CREATE TABLE " + t + u" (id INTEGER, " + kColumn + u" VARCHAR(20), l " +
                               std::u16string(l.begin(), l.end()) + u")"),
                  "");
    }
    // Rows whose column col holds the value, as the database sees it.
    std::string holding(const std::u16string& col, int id)
    {
        return run(s(), u"SELECT COUNT(*) FROM " + table() + u" WHERE id = " + std::u16string(1, u'0' + id) +
                            u" AND " + col + u" = " + kLiteral);
    }
};

// In the statement text, run at once and prepared.
TEST_P(TextToJava, LiteralInStatementText)
{
    make();
    const std::u16string insert = u"INSERT INTO " + table() + u" (id, " + kColumn + u") VALUES (";
    EXPECT_EQ(run(s(), insert + u"1, '" + kValue + u"')"), "");
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(prepareText(s(), h, insert + u"2, '" + kValue + u"')"), h);
    ZDX_STMT_OK(SQLExecute(h), h);
    EXPECT_EQ(holding(kColumn, 1), "1");
    EXPECT_EQ(holding(kColumn, 2), "1");
}

// As parameters: 8-bit and wide values, as strings and as character streams.
TEST_P(TextToJava, ParameterValues)
{
    make();
    const std::string utf8 = narrow(kValue);
    const struct {
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        const char* column;
    } cases[] = {
        {SQL_C_CHAR, SQL_VARCHAR, "k"},
        {SQL_C_WCHAR, SQL_WVARCHAR, "k"},
        {SQL_C_CHAR, SQL_LONGVARCHAR, "l"},
        {SQL_C_WCHAR, SQL_WLONGVARCHAR, "l"},
    };
    int id = 0;
    for (const auto& c : cases) {
        ++id;
        SCOPED_TRACE(id);
        const std::u16string col = c.column[0] == 'k' ? kColumn : u"l";
        SQLHSTMT h = s().stmt();
        ZDX_STMT_OK(prepareText(s(), h, u"INSERT INTO " + table() + u" (id, " + col + u") VALUES (?, ?)"), h);
        SQLINTEGER idValue = id;
        const bool w = c.cType == SQL_C_WCHAR;
        SQLPOINTER value = w ? static_cast<SQLPOINTER>(const_cast<char16_t*>(kValue.c_str()))
                             : static_cast<SQLPOINTER>(const_cast<char*>(utf8.c_str()));
        SQLLEN len = SQL_NTS;
        ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &idValue, 0, nullptr), h);
        ZDX_STMT_OK(SQLBindParameter(h, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, 20, 0, value, 0, &len), h);
        ZDX_STMT_OK(SQLExecute(h), h);
        EXPECT_EQ(holding(col, id), "1");
    }
}

// As catalog arguments: the column is found by its name.
TEST_P(TextToJava, CatalogArguments)
{
    make();
    const std::string t = s().table("tj");
    const std::u16string name = u"k\U0001F600";
    SQLHSTMT h = s().stmt();
    const std::u16string tw(t.begin(), t.end());
    ZDX_STMT_OK(s().wide() ? SQLColumnsW(h, nullptr, 0, nullptr, 0, wide(tw), SQL_NTS, wide(name), SQL_NTS)
                           : SQLColumns(h, nullptr, 0, nullptr, 0, bytes(t), SQL_NTS, bytes(narrow(name)), SQL_NTS),
                h);
    ZDX_STMT_OK(SQLFetch(h), h);
    SQLWCHAR got[16] = {};
    SQLLEN len = 0;
    ZDX_STMT_OK(SQLGetData(h, 4, SQL_C_WCHAR, got, sizeof got, &len), h);
    EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t*>(got)) == name) << len;
    EXPECT_EQ(SQLFetch(h), SQL_NO_DATA);
}

INSTANTIATE_TEST_SUITE_P(Targets, TextToJava, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

// ---- The ANSI build through a single-byte code page -------------------------

// Runs in a fresh process with ZDX_CODEPAGE set: a literal and a parameter
// in the page's bytes; prints how many rows hold the page's characters and
// whether the text reads back as the same bytes.
void codepage_text()
{
    Session s(zdx_e2e::Target{false, zdx_e2e::Db::H2});
    if (!s.ok()) {
        printf("connect: %s\n", s.why().c_str());
        return;
    }
    const char* text = getenv("ZDX_TEST_TEXT");
    const char* literal = getenv("ZDX_TEST_LITERAL");
    s.create("tj_cp", "id INTEGER, a VARCHAR(20)");
    const std::string t = s.table("tj_cp");
    s.run("INSERT INTO " + t + " VALUES (1, '" + text + "')");
    SQLHSTMT h = s.stmt();
    SQLLEN len = SQL_NTS;
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, const_cast<char*>(text), 0, &len);
    SQLExecDirect(h, bytes("INSERT INTO " + t + " VALUES (2, ?)"), SQL_NTS);
    const std::string back = s.scalar("SELECT a FROM " + t + " WHERE id = 1");
    printf("literal=%s param=%s back=%s\n",
           s.scalar("SELECT COUNT(*) FROM " + t + " WHERE id = 1 AND a = " + literal).c_str(),
           s.scalar("SELECT COUNT(*) FROM " + t + " WHERE id = 2 AND a = " + literal).c_str(),
           back == text ? "same" : back.c_str());
    fflush(stdout);
}

constexpr zdx_test::FreshScenario kScenarios[] = {{"codepage_text", codepage_text}};
[[maybe_unused]] const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

// windows-1255 is one of the pages whose charset the VM cannot take for its
// default (it then decodes UTF-8): the driver's own table decides, and the
// page is named to Java where Java itself encodes fetched text.
TEST(CodePageText, AnsiBuildSendsThePagesCharacters)
{
    const struct {
        const char* page;
        const char* text;
        const char* literal;
    } cases[] = {
        {"windows-1252", "caf\xE9 \x80", "U&'caf\\00E9 \\20AC'"},
        {"windows-1255", "\xE0\xF9", "U&'\\05D0\\05E9'"},
    };
    for (const auto& c : cases) {
        setenv("ZDX_CODEPAGE", c.page, 1);
        setenv("ZDX_TEST_TEXT", c.text, 1);
        setenv("ZDX_TEST_LITERAL", c.literal, 1);
        const zdx_test::ChildResult r = zdx_test::run_fresh("codepage_text");
        EXPECT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.out, "literal=1 param=1 back=same\n") << c.page << "\n" << r.err;
    }
    for (const char* v : {"ZDX_CODEPAGE", "ZDX_TEST_TEXT", "ZDX_TEST_LITERAL"}) unsetenv(v);
}

}  // namespace

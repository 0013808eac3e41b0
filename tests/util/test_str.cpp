#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "harness/child.h"
#include "util/utstr.h"

namespace {

// ---- s_progname depends on argv[0]: the test binary starts itself again
// with another argv[0] (zdx_test::run_fresh); the scenario runs before main.

void child_progname() { printf("%s|%s", s_progname(), s_progname()); }

constexpr zdx_test::FreshScenario kScenarios[] = {{"str_progname", child_progname}};
[[maybe_unused]] const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

std::string progname_for(const std::string& argv0)
{
    zdx_test::FreshOptions o;
    o.argv0 = argv0;
    o.args = {"--dir=/tmp/a.b c/d.e"};
    auto r = zdx_test::run_fresh("str_progname", o);
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t bar = r.out.find('|');
    EXPECT_NE(bar, std::string::npos) << r.out;
    if (bar == std::string::npos) return r.out;
    EXPECT_EQ(r.out.substr(0, bar), r.out.substr(bar + 1));  // the same text every call
    return r.out.substr(0, bar);
}

std::string setext(const std::string& path, const char* ext, int mode) { return s_setext(path.c_str(), ext, mode); }

std::string take(char* heap)
{
    std::string s = heap ? heap : "<null>";
    free(heap);
    return s;
}

}  // namespace

TEST(Str, RtrimAndSkipblanks)
{
    char a[] = "abc \t\n";
    EXPECT_EQ(s_rtrim(a), a + 2);
    EXPECT_STREQ(a, "abc");
    char b[] = "   ";
    EXPECT_EQ(s_rtrim(b), nullptr);
    EXPECT_STREQ(b, "");
    char c[] = "";
    EXPECT_EQ(s_rtrim(c), nullptr);
    EXPECT_EQ(s_rtrim(nullptr), nullptr);
    char d[] = "x\v\f\r";
    EXPECT_EQ(s_rtrim(d), d);
    EXPECT_STREQ(d, "x");
    char e[] = "x\xa0";  // not white space in the C locale
    EXPECT_EQ(s_rtrim(e), e + 1);

    const char* t = " \t\r\nword ";
    EXPECT_EQ(s_skipblanks(t), t + 4);
    const char* blank = "  ";
    EXPECT_EQ(s_skipblanks(blank), blank + 2);
}

TEST(Str, Keyword)
{
    const char* sel = "  SELECT * FROM t";
    EXPECT_EQ(s_keyword("select", sel), sel + 9);
    const char* alone = "select";
    EXPECT_EQ(s_keyword("select", alone), alone + 6);
    const char* trailing = "Select \t ";
    EXPECT_EQ(s_keyword("SELECT", trailing), trailing + 9);
    for (const char* text : {"selection", "sel", "", "SELECT*FROM t", "xselect", "select\xa0x"})
        EXPECT_EQ(s_keyword("select", text), nullptr) << text;

    const char* call = "\tCALL p";
    EXPECT_EQ(s_keyword_exact("CALL", call), call + 6);
    EXPECT_EQ(s_keyword_exact("CALL", "call p"), nullptr);
}

TEST(Str, SetextChangesTheExtensionOfTheBaseName)
{
    struct Case {
        const char* path;
        const char* ext;
        int mode;
        const char* want;
    } cases[] = {
        {"init", "sql", 2, "init.sql"},
        {"init.txt", "sql", 2, "init.txt"},
        {"dir.d/init", "sql", 2, "dir.d/init.sql"},
        {"/etc/.profile", "sql", 2, "/etc/.profile.sql"},
        {"a.b.c", "sql", 0, "a.b"},
        {"dir.d/init", "sql", 0, "dir.d/init"},
        {"a.b", "sql", 1, "a.sql"},
        {"a", "sql", 1, "a.sql"},
        {"dir\\x.y\\init", "sql", 2, "dir\\x.y\\init"},  // '\\' is no separator here
        {"", "sql", 2, ".sql"},
        {"a.b", "sql", 7, "a.b"},
    };
    for (const auto& c : cases) EXPECT_EQ(setext(c.path, c.ext, c.mode), c.want) << c.path << " " << c.mode;
}

TEST(Str, SetextNeverOverflowsItsBuffer)
{
    const std::string fits(S_PATH_MAX - 5, 'p');  // with ".sql" exactly S_PATH_MAX - 1
    EXPECT_EQ(setext(fits, "sql", 2), fits + ".sql");
    const std::string tooLong(S_PATH_MAX - 4, 'p');
    EXPECT_EQ(setext(tooLong, "sql", 2), tooLong);
    EXPECT_EQ(setext(tooLong + ".txt", "sql", 0), tooLong);
    const std::string huge(3 * S_PATH_MAX, 'h');
    EXPECT_EQ(setext(huge, "sql", 1), huge.substr(0, S_PATH_MAX - 1));
}

TEST(Str, PrognameComesFromTheProgramPathOnly)
{
    struct Case {
        std::string argv0;
        std::string want;
    } cases[] = {
        {"/usr/local/bin/report.exe", "REPORT"},
        {"isql", "ISQL"},
        {"/opt/My App/python3.11", "PYTHON3"},
        {"./krnl386", "WOW"},
        {"/tmp/.hidden", "Unknown"},
        {"/tmp/dir/", "Unknown"},
        {"/x/" + std::string(300, 'a') + ".bin", std::string(254, 'A')},
    };
    for (const auto& c : cases) EXPECT_EQ(progname_for(c.argv0), c.want) << c.argv0;
}

TEST(Str, Strndup)
{
    char* out = nullptr;
    EXPECT_EQ(s_strndup(&out, "abcdef", 3), 0);
    EXPECT_EQ(take(out), "abc");
    s_strndup(&out, "abcdef", SQL_NTS);
    EXPECT_EQ(take(out), "abcdef");
    s_strndup(&out, nullptr, 5);
    EXPECT_EQ(take(out), "");
    s_strndup(&out, "abc", -7);  // a bad length copies nothing
    EXPECT_EQ(take(out), "");
    s_strndup(&out, "a\0b", 3);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(memcmp(out, "a\0b\0", 4), 0);
    free(out);
}

TEST(Str, StrndupUnquote)
{
    struct Case {
        const char* text;
        int64_t len;
        const char* want;
    } cases[] = {
        {"'abc'", SQL_NTS, "abc"},
        {"\"abc\"", SQL_NTS, "abc"},
        {"'", SQL_NTS, "'"},
        {"''", SQL_NTS, ""},
        {"'abc\"", SQL_NTS, "'abc\""},
        {"[abc]", SQL_NTS, "[abc]"},
        {"'ab'cd", 4, "ab"},
        {nullptr, 3, ""},
    };
    for (const auto& c : cases) {
        char* out = nullptr;
        EXPECT_EQ(s_strndup_unquote(&out, c.text, c.len), 0);
        EXPECT_EQ(take(out), c.want) << (c.text ? c.text : "null");
    }
}

TEST(Str, QuoteAndUnquote)
{
    EXPECT_EQ(take(s_quote("col", SQL_NTS, '"')), "\"col\"");
    EXPECT_EQ(take(s_quote("col", SQL_NTS, ' ')), "col");
    // A quote inside is doubled: the name cannot close the quoting early.
    EXPECT_EQ(take(s_quote("co\"l", SQL_NTS, '"')), "\"co\"\"l\"");
    EXPECT_EQ(take(s_quote("a]\"", SQL_NTS, '"')), "\"a]\"\"\"");
    EXPECT_EQ(take(s_quote("x`; drop", SQL_NTS, '`')), "`x``; drop`");
    EXPECT_EQ(take(s_quote("it's", SQL_NTS, '\'')), "'it''s'");
    EXPECT_EQ(take(s_quote("column", 3, '`')), "`col`");
    EXPECT_EQ(take(s_quote("column", 3, ' ')), "col");  // the count holds here too
    EXPECT_EQ(take(s_quote(nullptr, SQL_NTS, '"')), "\"\"");
    EXPECT_EQ(take(s_quote(nullptr, SQL_NTS, ' ')), "");

    struct Case {
        const char* text;
        int64_t len;
        int quote;
        const char* want;
    } cases[] = {
        {"\"x\"", SQL_NTS, '"', "x"},
        {"[x]", SQL_NTS, '[', "[x]"},  // the last character differs
        {"\"x\"", SQL_NTS, ' ', "\"x\""},
        {"\"", SQL_NTS, '"', "\""},
        {"\"\"", SQL_NTS, '"', ""},
        {"\"ab\"cd", 4, '"', "ab"},
        {"abcdef", 3, '"', "abc"},  // a counted text is read no further than its count
        {nullptr, SQL_NTS, '"', ""},
    };
    for (const auto& c : cases) EXPECT_EQ(take(s_unquote(c.text, c.len, c.quote)), c.want) << (c.text ? c.text : "null");
}

TEST(Str, Stristr)
{
    const char* text = "Select * From T";
    EXPECT_EQ(s_stristr(text, "from"), text + 9);
    EXPECT_EQ(s_stristr(text, "SELECT"), text);
    EXPECT_EQ(s_stristr(text, "t"), text + 5);
    EXPECT_EQ(s_stristr(text, ""), text + strlen(text));
    EXPECT_EQ(s_stristr(text, "from tx"), nullptr);
    EXPECT_EQ(s_stristr("ab", "abc"), nullptr);
    const char* empty = "";
    EXPECT_EQ(s_stristr(empty, ""), empty);
    EXPECT_EQ(s_stristr("caf\xc3\xa9", "\xc3\x89"), nullptr);  // only ASCII letters have case
    const char* dots = "a.B.*x";
    EXPECT_EQ(s_stristr(dots, ".*"), dots + 3);
}

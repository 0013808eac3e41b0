// The 8-bit code page: UTF-8 by default, single-byte pages from tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plat/plat_codepage.h"

namespace {

std::u16string to16(const std::string& s)
{
    std::u16string out(plat_cp_to_utf16(s.data(), static_cast<ptrdiff_t>(s.size()), nullptr, 0), u'\0');
    plat_cp_to_utf16(s.data(), static_cast<ptrdiff_t>(s.size()), out.data(), out.size());
    return out;
}

std::string to8(const std::u16string& s)
{
    std::string out(plat_cp_from_utf16(s.data(), static_cast<ptrdiff_t>(s.size()), nullptr, 0), '\0');
    plat_cp_from_utf16(s.data(), static_cast<ptrdiff_t>(s.size()), out.data(), out.size());
    return out;
}

struct CpGuard {
    ~CpGuard() { plat_cp_select(nullptr); }
};

TEST(PlatCodePage, Utf8IsTheDefault)
{
    unsetenv("ZDX_CODEPAGE");
    plat_cp_select(nullptr);
    EXPECT_TRUE(plat_cp_is_utf8());
    EXPECT_STREQ(plat_cp_name(), "UTF-8");
    struct Case { std::string in; std::u16string out; };
    const Case cases[] = {
        {"abc", u"abc"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},          // four bytes: a surrogate pair
        {"a\x80" "b", u"a\xFFFD" "b"},                   // stray continuation byte
        {"\xC0\x80", u"\xFFFD\xFFFD"},                   // overlong NUL
        {"\xED\xA0\xBD", u"\xFFFD\xFFFD\xFFFD"},         // encoded surrogate
        {"\xE2\x82", u"\xFFFD\xFFFD"},                   // cut sequence
    };
    for (const Case& c : cases) EXPECT_EQ(to16(c.in), c.out) << c.in;
    EXPECT_EQ(to8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(to8(u"x\xDC00y"), "x\xEF\xBF\xBDy");      // unpaired surrogate
}

TEST(PlatCodePage, NeverSplitsACharacter)
{
    plat_cp_select("UTF-8");
    char16_t out[3];
    size_t used = 0;
    // Room for one unit: the pair does not fit, so nothing of it is written.
    EXPECT_EQ(plat_cp_to_utf16("a\xF0\x9F\x98\x80", 5, out, 2, &used), 1u);
    EXPECT_EQ(used, 1u);
    char bytes[4];
    EXPECT_EQ(plat_cp_from_utf16(u"a\u20AC", 2, bytes, 3, &used), 1u);
    EXPECT_EQ(used, 1u);
    // n < 0 converts the terminating NUL too.
    EXPECT_EQ(plat_cp_to_utf16("ab", -1, nullptr, 0), 3u);
}

TEST(PlatCodePage, SingleBytePagesFromTables)
{
    CpGuard restore;
    ASSERT_TRUE(plat_cp_select("windows-1252"));
    EXPECT_FALSE(plat_cp_is_utf8());
    EXPECT_STREQ(plat_cp_name(), "windows-1252");
    EXPECT_EQ(to16("\x80\x81\xE9\x41"), std::u16string(u"\u20AC\u0081\u00E9A"));
    EXPECT_EQ(to8(u"\u20AC\u00E9\u0416A"), "\x80\xE9?A");  // Cyrillic has no place here
    ASSERT_TRUE(plat_cp_select("cp1251"));
    EXPECT_EQ(to16("\xC6"), std::u16string(u"\u0416"));
    ASSERT_TRUE(plat_cp_select("1252"));
    EXPECT_STREQ(plat_cp_name(), "windows-1252");
    ASSERT_TRUE(plat_cp_select("iso-8859-15"));
    EXPECT_EQ(to16("\xA4"), std::u16string(u"\u20AC"));
    // Pages with combining marks: their letters too, not the byte values.
    ASSERT_TRUE(plat_cp_select("windows-1255"));
    EXPECT_EQ(to16("\xE0\xF9"), std::u16string(u"\u05D0\u05E9"));
    EXPECT_EQ(to8(u"\u05D0\u05E9"), "\xE0\xF9");
    ASSERT_TRUE(plat_cp_select("windows-1258"));
    EXPECT_EQ(to16("\xC3\xD5"), std::u16string(u"\u0102\u01A0"));
}

TEST(PlatCodePage, EnvironmentChoosesAndUnknownFallsBackToUtf8)
{
    CpGuard restore;
    setenv("ZDX_CODEPAGE", "WINDOWS-1252", 1);
    EXPECT_TRUE(plat_cp_select(nullptr));
    EXPECT_STREQ(plat_cp_name(), "windows-1252");
    EXPECT_FALSE(plat_cp_select("no-such-page"));
    EXPECT_TRUE(plat_cp_is_utf8());
    unsetenv("ZDX_CODEPAGE");
}

}  // namespace

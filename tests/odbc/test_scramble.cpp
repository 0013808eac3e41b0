// Text scrambling: the printable form, round trips in both widths, and the
// forms that do not unscramble.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "odbc/connect/scramble.h"
#include "plat/plat_codepage.h"
#include "util/acp.h"
#include "util/utf8.h"

namespace {

struct FreeDeleter {
    void operator()(void* p) const { free(p); }
};
using CText = std::unique_ptr<char, FreeDeleter>;
using WText = std::unique_ptr<char16_t, FreeDeleter>;

std::string str(const CText& t) { return t ? std::string(t.get()) : std::string("<null>"); }
std::u16string wstr(const WText& t) { return t ? std::u16string(t.get()) : std::u16string(u"<null>"); }

std::string hex_byte(unsigned v)
{
    static const char kHex[] = "0123456789ABCDEF";
    return {kHex[(v >> 4) & 0xF], kHex[v & 0xF]};
}

unsigned byte_at(const std::string& scrambled, size_t i)
{
    return static_cast<unsigned>(std::stoul(scrambled.substr(1 + 2 * i, 2), nullptr, 16));
}

TEST(Scramble, FormIsOneThenUpperCaseHexOfTheUtf8Bytes)
{
    EXPECT_EQ(str(CText(ScrambleTextA(""))), "1");
    EXPECT_EQ(wstr(WText(ScrambleTextW(u""))), u"1");

    const char* text = "h\xC3\xA9llo";   // 6 bytes of UTF-8
    std::string s = str(CText(ScrambleTextA(text)));
    ASSERT_EQ(s.size(), 1 + 2 * strlen(text));
    EXPECT_EQ(s[0], '1');
    EXPECT_EQ(s.find_first_not_of("0123456789ABCDEF", 1), std::string::npos) << s;
    // Both widths scramble the same UTF-8 bytes.
    WText w(ScrambleTextW(u"h\u00E9llo"));
    ASSERT_TRUE(w);
    EXPECT_EQ(std::string(w.get(), w.get() + s.size()), s);
    EXPECT_EQ(ScrambleTextA(nullptr), nullptr);
    EXPECT_EQ(ScrambleTextW(nullptr), nullptr);
}

TEST(Scramble, RoundTripsInBothWidths)
{
    const std::u16string texts[] = {
        u"a", u"secret password; with {braces}", u"\u00E9\u20AC\u4E2D", u"\U0001F600 emoji",
        std::u16string(1000, u'x'),
    };
    for (const std::u16string& t : texts) {
        WText scrambledW(ScrambleTextW(t.c_str()));
        ASSERT_TRUE(scrambledW);
        EXPECT_EQ(wstr(WText(UnscrambleTextW(scrambledW.get()))), t);

        CText narrow(acp_dup_wcs(t.c_str()));   // the driver's code page is UTF-8 here
        CText scrambledA(ScrambleTextA(narrow.get()));
        ASSERT_TRUE(scrambledA);
        EXPECT_EQ(str(CText(UnscrambleText(scrambledA.get()))), narrow.get());
        // A form made in one width unscrambles in the other.
        EXPECT_EQ(wstr(WText(UnscrambleTextW(WText(wcs_dup_utf8(scrambledA.get())).get()))), t);
    }
}

TEST(Scramble, SingleBytePageTextIsScrambledAsUtf8)
{
    ASSERT_TRUE(plat_cp_select("windows-1252"));
    CText s(ScrambleTextA("caf\xE9"));   // e acute in windows-1252
    CText back(s ? UnscrambleText(s.get()) : nullptr);
    plat_cp_select(nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ(strlen(s.get()), 1u + 2 * 5) << "the e acute is two bytes of UTF-8";
    EXPECT_EQ(str(back), "caf\xE9");
    EXPECT_EQ(str(CText(UnscrambleText(s.get()))), "caf\xC3\xA9") << "read back under UTF-8";
}

TEST(Scramble, FormsThatDoNotUnscramble)
{
    for (const char* bad : {"", "1", "2ABCD", "x1"}) {
        EXPECT_EQ(UnscrambleText(bad), nullptr) << bad;
        WText w(wcs_dup_utf8(bad));
        EXPECT_EQ(UnscrambleTextW(w.get()), nullptr) << bad;
    }
    EXPECT_EQ(UnscrambleText(nullptr), nullptr);
    EXPECT_EQ(UnscrambleTextW(nullptr), nullptr);
}

TEST(Scramble, DigitCountsCaseAndEmbeddedZero)
{
    // "1" and one digit: no whole byte, so the empty text.
    EXPECT_EQ(str(CText(UnscrambleText("1A"))), "");
    EXPECT_EQ(wstr(WText(UnscrambleTextW(u"1A"))), u"");

    std::string s = str(CText(ScrambleTextA("abc")));
    // An odd last digit is ignored; lower-case digits read like upper-case.
    EXPECT_EQ(str(CText(UnscrambleText((s + "F").c_str()))), "abc");
    std::string lower = s;
    for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(str(CText(UnscrambleText(lower.c_str()))), "abc");

    // The keystream byte at position 1 itself unscrambles to 0: the text ends there.
    unsigned key1 = byte_at(s, 1) ^ static_cast<unsigned char>('b');
    std::string withZero = "1" + s.substr(1, 2) + hex_byte(key1) + s.substr(5, 2);
    EXPECT_EQ(str(CText(UnscrambleText(withZero.c_str()))), "a");
}

}  // namespace

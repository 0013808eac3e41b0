#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "util/utf8.h"

namespace {

struct FreeDeleter {
    void operator()(void* p) const { free(p); }
};
template <class T>
using Heap = std::unique_ptr<T, FreeDeleter>;

std::string bytes_of(const char* s, size_t n) { return std::string(s, n); }

// ---- encoding and decoding of single sequences ----------------------------

TEST(Utf8, EncodesEachUnitOnItsOwn)
{
    const struct { std::u16string in; std::string out; } cases[] = {
        {u"A", "A"},
        {u"\u007F", "\x7F"},
        {u"\u0080", "\xC2\x80"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u0800", "\xE0\xA0\x80"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {{char16_t(0xD83D), char16_t(0xDE00)}, "\xED\xA0\xBD\xED\xB8\x80"},  // pair: two 3-byte sequences
        {{char16_t(0xDC00)}, "\xED\xB0\x80"},                                // lone surrogate as it comes
    };
    for (const auto& c : cases) {
        Heap<char> got(utf8_dup_wcs(c.in.c_str()));
        ASSERT_TRUE(got);
        EXPECT_EQ(std::string(got.get()), c.out);
        EXPECT_EQ(utf8_len_wcs(c.in.c_str(), SQL_NTS), static_cast<int64_t>(c.out.size()));
    }
}

TEST(Utf8, DecodesUntilInvalidSequence)
{
    const struct { std::string in; std::u16string out; const char* why; } cases[] = {
        {"\xC3\xA9", u"\u00E9", "two bytes"},
        {"\xE2\x82\xAC", u"\u20AC", "three bytes"},
        {"\xED\xA0\xBD\xED\xB8\x80", {char16_t(0xD83D), char16_t(0xDE00)}, "encoded pair comes back"},
        {"\xF0\x9F\x98\x80", {char16_t(0xD83D), char16_t(0xDE00)}, "four bytes become a pair"},
        {"\xF4\x8F\xBF\xBF", {char16_t(0xDBFF), char16_t(0xDFFF)}, "U+10FFFF"},
        {"A\xF4\x90\x80\x80" "B", u"A", "beyond U+10FFFF stops"},
        {"\xF0\x80\x81\x81", u"A", "overlong four bytes pass as they come"},
        {"\xC1\x81", u"A", "overlong two bytes pass as they come"},
        {"A\x80" "B", u"A", "continuation byte in lead position"},
        {"\xC3", u"", "sequence cut by the NUL"},
        {"A\xF8\x80" "B", u"A", "11111xxx lead"},
        {"A\xFF", u"A", "0xFF lead"},
        {"\xE2\x82" "A", u"", "non-continuation inside a sequence"},
    };
    for (const auto& c : cases) {
        char16_t buf[16];
        const int64_t n = wcs_from_utf8(c.in.c_str(), buf, 16);
        EXPECT_EQ(std::u16string(buf, static_cast<size_t>(n)), c.out) << c.why;
        Heap<char16_t> dup(wcs_dup_utf8(c.in.c_str()));
        ASSERT_TRUE(dup);
        EXPECT_EQ(std::u16string(dup.get()), c.out) << c.why;
        // Buffers sized by the count must always hold what the decoder writes.
        EXPECT_GE(wcs_len_utf8(c.in.c_str(), SQL_NTS), n) << c.why;
    }
}

// The whole-text decoder never stops: what the encoder wrote and standard
// four-byte sequences both come back, and every byte that starts nothing
// valid is one U+FFFD, so the text after it survives.
TEST(Utf8, WholeDecodeKeepsEveryByte)
{
    const char16_t pair[] = {0xD83D, 0xDE00};
    const struct { std::string in; std::u16string out; const char* why; } cases[] = {
        {"x\xF0\x9F\x98\x80y", u"x" + std::u16string(pair, 2) + u"y", "four bytes"},
        {"x\xED\xA0\xBD\xED\xB8\x80y", u"x" + std::u16string(pair, 2) + u"y", "two encoded surrogates"},
        {"\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC", "two and three bytes"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3), "a NUL byte"},
        {"a\xC0\x80z", std::u16string(u"a\0z", 3), "C0 80 is U+0000"},
        {"a\x80z", u"a\uFFFDz", "continuation byte in lead position"},
        {"a\xC0\xA7z", u"a\uFFFD\uFFFDz", "overlong two bytes"},
        {"a\xE0\x80\xA7z", u"a\uFFFD\uFFFD\uFFFDz", "overlong three bytes"},
        {"a\xF0\x80\x80\xA7z", u"a\uFFFD\uFFFD\uFFFD\uFFFDz", "overlong four bytes"},
        {"a\xF4\x90\x80\x80z", u"a\uFFFD\uFFFD\uFFFD\uFFFDz", "beyond U+10FFFF"},
        {"a\xE2\x82z", u"a\uFFFD\uFFFDz", "cut sequence"},
        {"a\xE2\x82", u"a\uFFFD\uFFFD", "cut at the end"},
        {"\xFF\xFE", u"\uFFFD\uFFFD", "bytes that start nothing"},
    };
    for (const auto& c : cases) {
        std::vector<char16_t> buf(c.in.size());
        const size_t n = wcs_from_utf8_whole(c.in.data(), c.in.size(), buf.data());
        EXPECT_EQ(std::u16string(buf.data(), n), c.out) << c.why;
    }
}

TEST(Utf8, CountsUnitsFromLeadBytes)
{
    const struct { std::string in; int64_t n; int64_t units; } cases[] = {
        {"", SQL_NTS, 0},
        {"abc", SQL_NTS, 3},
        {"abc", 2, 2},
        {"abc", 0, 0},
        {std::string("a\0b", 3), 3, 3},        // NUL counted inside a counted text
        {std::string("\0a", 2), 2, 0},         // a leading NUL counts nothing
        {"\x80" "a", SQL_NTS, 2},              // a leading continuation byte counts
        {"a\x80", SQL_NTS, 1},
        {"\xC3\xA9\xE2\x82\xAC", SQL_NTS, 2},
        {"\xF0\x9F\x98\x80", SQL_NTS, 2},      // four-byte lead: a pair
        {"A\xF0\x9F\x98\x80" "B", SQL_NTS, 4},
        {"\xF0\x9F\x98\x80", 1, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wcs_len_utf8(c.in.data(), c.n), c.units) << c.in << " n=" << c.n;
    EXPECT_EQ(wcs_len_utf8(nullptr, SQL_NTS), 0);
    EXPECT_EQ(utf8_len_wcs(nullptr, SQL_NTS), 0);
    const char16_t mixed[] = {u'a', 0, 0x20AC};
    EXPECT_EQ(utf8_len_wcs(mixed, 3), 5);  // the NUL unit counts 1
    EXPECT_EQ(utf8_len_wcs(mixed, SQL_NTS), 1);
}

// ---- round trips ------------------------------------------------------------

TEST(Utf8, RoundTripsEverySingleUnit)
{
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        const char16_t u = static_cast<char16_t>(c);
        Heap<char> enc(utf8_dup_wcsn(&u, 1));
        ASSERT_TRUE(enc);
        const int64_t len = utf8_len_wcs(&u, 1);
        ASSERT_EQ(len, c < 0x80 ? 1 : c < 0x800 ? 2 : 3) << std::hex << c;
        char16_t back[2] = {0x1234, 0x1234};
        int16_t used = -1;
        ASSERT_EQ(wcs_from_utf8n(enc.get(), back, len, 2, &used), 1) << std::hex << c;
        ASSERT_EQ(back[0], u) << std::hex << c;
        ASSERT_EQ(used, len) << std::hex << c;
    }
}

TEST(Utf8, RoundTripsTextOfAllUnits)
{
    std::vector<char16_t> all(0x10000);
    for (uint32_t c = 0; c <= 0xFFFF; ++c) all[c] = static_cast<char16_t>(c);

    // Counted, with the NUL unit inside.
    const int64_t bytes = utf8_len_wcs(all.data(), 0x10000);
    EXPECT_EQ(bytes, 0x80 + 2 * (0x800 - 0x80) + 3 * (0x10000 - 0x800));
    Heap<char> enc(utf8_dup_wcsn(all.data(), 0x10000));
    ASSERT_TRUE(enc);
    EXPECT_EQ(enc.get()[bytes], '\0');
    EXPECT_EQ(wcs_len_utf8(enc.get(), bytes), 0);  // the text starts with a NUL byte
    std::vector<char16_t> back(0x10000);
    EXPECT_EQ(wcs_from_utf8n(enc.get(), back.data(), bytes, 0x10000, nullptr), 0x10000);
    EXPECT_EQ(back, all);

    // NUL-terminated, without the NUL unit.
    std::vector<char16_t> text(all.begin() + 1, all.end());
    text.push_back(0);
    Heap<char> enc2(utf8_dup_wcs(text.data()));
    ASSERT_TRUE(enc2);
    EXPECT_EQ(static_cast<int64_t>(strlen(enc2.get())), bytes - 1);
    EXPECT_EQ(wcs_len_utf8(enc2.get(), SQL_NTS), 0xFFFF);
    Heap<char16_t> dec(wcs_dup_utf8(enc2.get()));
    ASSERT_TRUE(dec);
    EXPECT_EQ(std::u16string(dec.get()), std::u16string(text.data()));
}

// Supplementary characters must not lose bits: a four-byte sequence from
// outside comes in as a pair and goes on through the driver's own form.
TEST(Utf8, SupplementaryCharacterSurvives)
{
    const char* four = "a\xF0\x9F\x98\x80z";
    Heap<char16_t> w(wcs_dup_utf8(four));
    ASSERT_TRUE(w);
    EXPECT_EQ(std::u16string(w.get()), (std::u16string{u'a', 0xD83D, 0xDE00, u'z'}));
    Heap<char> back(utf8_dup_wcs(w.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back.get()), "a\xED\xA0\xBD\xED\xB8\x80z");
    Heap<char16_t> again(wcs_dup_utf8(back.get()));
    EXPECT_EQ(std::u16string(again.get()), std::u16string(w.get()));

    // A pair is written whole or not at all.
    char16_t buf[4] = {1, 1, 1, 1};
    EXPECT_EQ(wcs_from_utf8(four, buf, 2), 1);
    EXPECT_EQ(buf[1], 1);
    int16_t used = -1;
    EXPECT_EQ(wcs_from_utf8n(four, buf, 5, 2, &used), 1);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(wcs_from_utf8n(four, buf, 4, 4, &used), 1);  // sequence reaches past n
    EXPECT_EQ(used, 1);
    EXPECT_EQ(wcs_from_utf8n(four, buf, 5, 4, &used), 3);
    EXPECT_EQ(used, 5);

    // Output rule: the cut never leaves half a pair before the NUL.
    int16_t len = -1;
    char16_t out[3] = {1, 1, 1};
    EXPECT_EQ(wcs_out_utf8("a\xF0\x9F\x98\x80", out, 3, &len), -1);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(out[0], u'a');
    EXPECT_EQ(out[1], 0);
    char16_t fit[4];
    EXPECT_EQ(wcs_out_utf8("a\xF0\x9F\x98\x80", fit, 4, &len), 0);
    EXPECT_EQ(std::u16string(fit), (std::u16string{u'a', 0xD83D, 0xDE00}));

    Heap<char16_t> counted(wcs_dup_utf8n(four, 5));
    EXPECT_EQ(std::u16string(counted.get()), (std::u16string{u'a', 0xD83D, 0xDE00}));
}

// ---- bounded encoders -------------------------------------------------------

TEST(Utf8, CopyWcsCutsToWholeSequences)
{
    const struct { std::u16string in; int64_t cap; int rc; std::string out; } cases[] = {
        {u"abc", 4, 0, "abc"},
        {u"abc", 3, -1, "ab"},
        {u"abc", 1, -1, ""},
        {u"a\u20AC", 4, -1, "a"},        // the euro sign needs 3 bytes, 2 are left before the NUL
        {u"a\u20AC", 5, 0, "a\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        char buf[8];
        memset(buf, 'x', sizeof buf);
        int16_t out = -1;
        EXPECT_EQ(utf8_copy_wcs(c.in.c_str(), buf, c.cap, &out), c.rc) << c.cap;
        EXPECT_EQ(std::string(buf), c.out) << c.cap;
        EXPECT_EQ(out, static_cast<int16_t>(c.out.size())) << c.cap;
    }
    char buf[4] = {'x', 'x', 'x', 'x'};
    int16_t out = 7;
    EXPECT_EQ(utf8_copy_wcs(u"abc", buf, 0, &out), -1);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(utf8_copy_wcs(nullptr, buf, 4, &out), -1);
    EXPECT_EQ(utf8_copy_wcs(u"abc", nullptr, 4, &out), -1);
    EXPECT_EQ(utf8_copy_wcs(u"abc", buf, 4, nullptr), 0);
}

TEST(Utf8, FromWcsStopsBeforeSequenceThatDoesNotFit)
{
    char buf[8];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(utf8_from_wcs(u"\u20ACx", buf, 2), 0);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(utf8_from_wcs(u"a\u00E9b", buf, 3), 3);
    EXPECT_EQ(bytes_of(buf, 3), "a\xC3\xA9");
    EXPECT_EQ(buf[3], 'x');  // no NUL added
    EXPECT_EQ(utf8_from_wcs(nullptr, buf, 8), 0);

    const char16_t units[] = {u'a', 0, 0x20AC, u'b'};
    int16_t used = -1;
    EXPECT_EQ(utf8_from_wcsn(units, buf, 4, 8, &used), 6);
    EXPECT_EQ(used, 4);
    EXPECT_EQ(bytes_of(buf, 6), std::string("a\0\xE2\x82\xAC" "b", 6));
    EXPECT_EQ(utf8_from_wcsn(units, buf, 4, 4, &used), 2);
    EXPECT_EQ(used, 2);
}

TEST(Utf8, DupWcsnKeepsNulUnits)
{
    const char16_t units[] = {u'a', 0, u'b'};
    Heap<char> got(utf8_dup_wcsn(units, 3));
    ASSERT_TRUE(got);
    EXPECT_EQ(bytes_of(got.get(), 4), std::string("a\0b\0", 4));
    Heap<char> nts(utf8_dup_wcsn(units, SQL_NTS));
    EXPECT_EQ(std::string(nts.get()), "a");
    Heap<char> none(utf8_dup_wcsn(units, 0));
    EXPECT_EQ(std::string(none.get()), "");
    EXPECT_EQ(utf8_dup_wcsn(nullptr, 3), nullptr);
    EXPECT_EQ(utf8_dup_wcs(nullptr), nullptr);
}

// ---- bounded decoders -------------------------------------------------------

TEST(Utf8, OutUtf8FollowsOdbcOutputRule)
{
    const struct { int64_t cap; int rc; std::u16string out; } cases[] = {
        {6, 0, u"hello"},
        {10, 0, u"hello"},
        {5, -1, u"hell"},
        {3, -1, u"he"},
        {1, -1, u""},
    };
    for (const auto& c : cases) {
        char16_t buf[12];
        int16_t len = -1;
        EXPECT_EQ(wcs_out_utf8("hello", buf, c.cap, &len), c.rc) << c.cap;
        EXPECT_EQ(std::u16string(buf), c.out) << c.cap;
        EXPECT_EQ(len, 5) << c.cap;
    }
    int16_t len = -1;
    EXPECT_EQ(wcs_out_utf8("hello", nullptr, 0, &len), 0);
    EXPECT_EQ(len, 5);
    char16_t buf[2] = {7, 7};
    EXPECT_EQ(wcs_out_utf8("hello", buf, 0, &len), -1);
    EXPECT_EQ(buf[0], 7);
    len = 9;
    EXPECT_EQ(wcs_out_utf8(nullptr, buf, 2, &len), -1);
    EXPECT_EQ(len, 9);
    EXPECT_EQ(buf[0], 7);
}

TEST(Utf8, CopyAndNcpyUtf8)
{
    char16_t buf[8];
    int16_t out = -1;
    EXPECT_EQ(wcs_copy_utf8("abc", buf, 4, &out), 0);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(out, 3);
    EXPECT_EQ(wcs_copy_utf8("abc", buf, 3, &out), -1);
    EXPECT_EQ(std::u16string(buf), u"ab");
    EXPECT_EQ(out, 2);
    buf[0] = 7;
    EXPECT_EQ(wcs_copy_utf8("abc", buf, 0, &out), -1);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(wcs_copy_utf8(nullptr, buf, 4, &out), -1);
    EXPECT_EQ(wcs_copy_utf8("abc", nullptr, 4, &out), -1);

    EXPECT_EQ(wcs_ncpy_utf8(buf, "\xC3\xA9t\xC3\xA9", 3), buf);
    EXPECT_EQ(std::u16string(buf), u"\u00E9t");
    EXPECT_EQ(std::u16string(wcs_ncpy_utf8(buf, "ab", 8)), u"ab");
    buf[0] = 7;
    wcs_ncpy_utf8(buf, "abc", 0);
    wcs_ncpy_utf8(buf, nullptr, 8);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(wcs_ncpy_utf8(nullptr, "abc", 8), nullptr);

    EXPECT_EQ(std::u16string(wcs_cpy_utf8(buf, "x\xE2\x82\xACy")), u"x\u20ACy");
}

TEST(Utf8, FromUtf8nDecodesNulBytes)
{
    char16_t buf[8];
    int16_t used = -1;
    EXPECT_EQ(wcs_from_utf8n("a\0b", buf, 3, 8, &used), 3);
    EXPECT_EQ(std::u16string(buf, 3), std::u16string(u"a\0b", 3));
    EXPECT_EQ(used, 3);
    EXPECT_EQ(wcs_from_utf8n("a\xC3\xA9", buf, 2, 8, &used), 1);  // never splits a sequence
    EXPECT_EQ(used, 1);
    EXPECT_EQ(wcs_from_utf8n("abc", buf, 3, 2, &used), 2);
    EXPECT_EQ(used, 2);
    EXPECT_EQ(wcs_from_utf8n("a\x80z", buf, 3, 8, &used), 1);
    EXPECT_EQ(used, 1);

    Heap<char16_t> dup(wcs_dup_utf8n("a\0b", 3));
    ASSERT_TRUE(dup);
    EXPECT_EQ(std::u16string(dup.get(), 4), std::u16string(u"a\0b\0", 4));
    Heap<char16_t> lead_nul(wcs_dup_utf8n("\0b", 2));  // counts 0 units: nothing decoded
    ASSERT_TRUE(lead_nul);
    EXPECT_EQ(lead_nul.get()[0], 0);
    Heap<char16_t> nts(wcs_dup_utf8n("ab", SQL_NTS));
    EXPECT_EQ(std::u16string(nts.get()), u"ab");
    EXPECT_EQ(wcs_dup_utf8n(nullptr, 3), nullptr);
    EXPECT_EQ(wcs_dup_utf8(nullptr), nullptr);
    EXPECT_EQ(wcs_from_utf8(nullptr, buf, 8), 0);
}

// ---- case mapping of texts ----------------------------------------------------

TEST(Utf8, UpperAndLowerInPlace)
{
    const struct { const char* in; bool upper; int64_t size; const char* out; } cases[] = {
        {"abc", true, 16, "ABC"},
        {"ABC", false, 16, "abc"},
        {"\xC4\xB1x", true, 16, "IX"},                  // dotless i, one byte shorter
        {"\xC5\xBF", true, 16, "S"},                     // long s
        {"\xE2\x84\xAA", false, 16, "k"},                // Kelvin sign
        {"\xE2\x84\xAB", false, 16, "\xC3\xA5"},         // Angstrom sign
        {"\xC3\xA9t\xC3\xA9", true, 16, "\xC3\x89T\xC3\x89"},
        {"abcdef", true, 4, "ABC"},                      // cut to size - 1 bytes
        {"a\xC3\xA9", true, 3, "A"},                     // never half a sequence
        {"ab\x80" "cd", true, 16, "AB"},                 // keeps what precedes invalid bytes
        {"", true, 1, ""},
    };
    for (const auto& c : cases) {
        char buf[16] = {};
        strcpy(buf, c.in);
        char* r = c.upper ? utf8_upper(buf, c.size) : utf8_lower(buf, c.size);
        EXPECT_EQ(r, buf);
        EXPECT_EQ(std::string(buf), c.out) << c.in;
    }
    EXPECT_EQ(utf8_upper(nullptr, 4), nullptr);
}

// ---- unsigned 16-bit forms ----------------------------------------------------

TEST(Utf8, UnsignedUnitFormsMatch)
{
    const uint16_t text[] = {u'a', 0xE9, 0x20AC, 0};
    EXPECT_EQ(u16_len(text), 3);
    EXPECT_EQ(u16_len(nullptr), 0);
    EXPECT_EQ(utf8_len_u16(text, SQL_NTS), 6);
    char buf[8];
    EXPECT_EQ(utf8_from_u16(text, buf, 8), 6);
    EXPECT_EQ(bytes_of(buf, 6), "a\xC3\xA9\xE2\x82\xAC");
    int16_t out = -1;
    EXPECT_EQ(utf8_copy_u16(text, buf, 6, &out), -1);
    EXPECT_EQ(std::string(buf), "a\xC3\xA9");
    EXPECT_EQ(out, 3);
    Heap<char> dup(utf8_dup_u16(text));
    EXPECT_EQ(std::string(dup.get()), "a\xC3\xA9\xE2\x82\xAC");

    uint16_t back[8];
    EXPECT_EQ(u16_from_utf8(dup.get(), back, 8), 3);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 3), std::vector<uint16_t>(text, text + 3));
    Heap<uint16_t> dup16(u16_dup_utf8(dup.get()));
    ASSERT_TRUE(dup16);
    EXPECT_EQ(std::vector<uint16_t>(dup16.get(), dup16.get() + 4), std::vector<uint16_t>(text, text + 4));
}

}  // namespace

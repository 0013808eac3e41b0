/*
 * Checks conversions between UTF-16 and text in the selected 8-bit code page, along with the plain
 * UTF-16 copies. The page is shared state that the conversions read without taking it as an
 * argument, so each fixture selects one before its test and passes null afterwards. ASCII cases
 * run under both pages, while the cases whose byte counts depend on the page have a fixture each.
 * Most cases probe buffer limits: what is written, whether a NUL follows, and which length is
 * reported.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "plat/plat_codepage.h"
#include "util/acp.h"
#include "util/utf8.h"

namespace {

// The duplicating functions hand over blocks to be released with free, so the default deleter of
// unique_ptr would be wrong here.
struct FreeDeleter {
    void operator()(void* p) const { free(p); }
};
template <class T>
using Heap = std::unique_ptr<T, FreeDeleter>;

// Runs a test under one 8-bit code page and restores the configured one.
class AcpPage : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { ASSERT_TRUE(plat_cp_select(GetParam())); }
    void TearDown() override { plat_cp_select(nullptr); }
};

class AcpUtf8 : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plat_cp_select("UTF-8")); }
    void TearDown() override { plat_cp_select(nullptr); }
};

// Here a character takes one byte, so unit counts and byte counts agree, unlike under UTF-8.
class Acp1252 : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plat_cp_select("windows-1252")); }
    void TearDown() override { plat_cp_select(nullptr); }
};

// ---- ASCII text: the same on every page --------------------------------------

TEST_P(AcpPage, OutAcpCountsBytes)
{
    // The capacity is in bytes and a unit takes two. "abc" with its NUL needs 8; 7 bytes hold
    // three whole units, one of them for the NUL, which leaves "ab". With 3 bytes only the NUL
    // fits.
    const struct { int64_t cap; int rc; std::u16string out; } cases[] = {
        {8, 0, u"abc"},
        {7, -1, u"ab"},  // 3 units: not room for the NUL as well
        {6, -1, u"ab"},
        {3, -1, u""},
    };
    for (const auto& c : cases) {
        char16_t buf[8];
        int16_t len = -1;
        EXPECT_EQ(wcs_out_acp("abc", buf, c.cap, &len), c.rc) << c.cap;
        EXPECT_EQ(std::u16string(buf), c.out) << c.cap;
        // The length is that of the whole text in bytes without the NUL, 3 units times 2, even
        // when the copy was cut.
        EXPECT_EQ(len, 6) << c.cap;
    }
    int16_t len = -1;
    // A null buffer is a length query and succeeds, whatever the capacity.
    EXPECT_EQ(wcs_out_acp("abc", nullptr, 8, &len), 0);
    EXPECT_EQ(len, 6);
    // Below two bytes not even a NUL fits, so the call fails and the buffer keeps its marker.
    char16_t buf[2] = {7, 7};
    EXPECT_EQ(wcs_out_acp("abc", buf, 1, &len), -1);
    EXPECT_EQ(wcs_out_acp("abc", buf, 0, &len), -1);
    EXPECT_EQ(buf[0], 7);
    // A null source fails without touching the length.
    len = 9;
    EXPECT_EQ(wcs_out_acp(nullptr, buf, 8, &len), -1);
    EXPECT_EQ(len, 9);
}

TEST_P(AcpPage, Duplicates)
{
    // An empty source or a zero count still gives an allocated empty string; null comes back only
    // for a null source.
    Heap<char> empty(acp_dup_wcsn(u"", SQL_NTS));
    ASSERT_TRUE(empty);
    EXPECT_STREQ(empty.get(), "");
    Heap<char> none(acp_dup_wcsn(u"abc", 0));
    EXPECT_STREQ(none.get(), "");
    Heap<char> two(acp_dup_wcsn(u"abc", 2));
    EXPECT_STREQ(two.get(), "ab");
    Heap<char> all(acp_dup_wcs(u"abc"));
    EXPECT_STREQ(all.get(), "abc");
    EXPECT_EQ(acp_dup_wcsn(nullptr, 3), nullptr);

    Heap<char16_t> w(wcs_dup_acpn("abcde", 2));
    ASSERT_TRUE(w);
    EXPECT_EQ(std::u16string(w.get()), u"ab");
    Heap<char16_t> nts(wcs_dup_acpn("abcde", SQL_NTS));
    EXPECT_EQ(std::u16string(nts.get()), u"abcde");
    EXPECT_EQ(wcs_dup_acpn(nullptr, 2), nullptr);
}

// The truncating copies leave a cut result without a NUL.
TEST_P(AcpPage, TruncatingCopies)
{
    // The filler shows both that no NUL was added and that nothing past the limit was written.
    char a[8];
    memset(a, 'x', sizeof a);
    acp_ncpy_wcs(a, u"abc", 4);
    EXPECT_STREQ(a, "abc");
    memset(a, 'x', sizeof a);
    acp_ncpy_wcs(a, u"abc", 3);
    EXPECT_EQ(std::string(a, 4), "abcx");
    memset(a, 'x', sizeof a);
    acp_ncpy_wcs(a, u"abc", 2);
    EXPECT_EQ(std::string(a, 3), "abx");
    // A zero size or a null source writes nothing, so the 'a' of the previous copy remains.
    acp_ncpy_wcs(a, u"zzz", 0);
    acp_ncpy_wcs(a, nullptr, 4);
    EXPECT_EQ(a[0], 'a');
    EXPECT_EQ(acp_ncpy_wcs(nullptr, u"abc", 4), nullptr);

    char16_t w[8];
    // In this direction the limit counts UTF-16 units, not bytes: 4 holds "abc" and its NUL.
    std::fill(w, w + 8, u'x');
    wcs_ncpy_acp(w, "abc", 4);
    EXPECT_EQ(std::u16string(w), u"abc");
    std::fill(w, w + 8, u'x');
    wcs_ncpy_acp(w, "abc", 3);
    EXPECT_EQ(std::u16string(w, 4), u"abcx");
    std::fill(w, w + 8, u'x');
    wcs_ncpy_acp(w, "abc", 1);
    EXPECT_EQ(std::u16string(w, 2), u"ax");
    wcs_ncpy_acp(w, "zzz", 0);
    wcs_ncpy_acp(w, nullptr, 4);
    EXPECT_EQ(w[0], u'a');

    EXPECT_EQ(std::u16string(wcs_cpy_acp(w, "hello")), u"hello");
    EXPECT_EQ(wcs_cpy_acp(w, nullptr), w);
}

TEST_P(AcpPage, Utf8FromAcpAsciiText)
{
    char buf[8];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(utf8_ncpy_acp(buf, "abc", 8), buf);
    EXPECT_STREQ(buf, "abc");
    // Unlike the truncating copies above, this one reserves a byte for the NUL: 3 bytes give "ab".
    utf8_ncpy_acp(buf, "abcdef", 3);
    EXPECT_STREQ(buf, "ab");
    utf8_ncpy_acp(buf, "zz", 0);
    utf8_ncpy_acp(buf, nullptr, 8);
    EXPECT_STREQ(buf, "ab");
}

INSTANTIATE_TEST_SUITE_P(Pages, AcpPage, ::testing::Values("UTF-8", "windows-1252"));

// ---- plain UTF-16 copies -------------------------------------------------------

TEST(Wcs, CopyCutsWithNul)
{
    char16_t buf[8];
    int16_t len = -1;
    // Capacity and length are both in units here, and the length is what was copied: 2 of 5.
    EXPECT_EQ(wcs_copy(u"hello", buf, 3, &len), -1);
    EXPECT_EQ(std::u16string(buf), u"he");
    EXPECT_EQ(len, 2);
    EXPECT_EQ(wcs_copy(u"hello", buf, 6, &len), 0);
    EXPECT_EQ(std::u16string(buf), u"hello");
    EXPECT_EQ(len, 5);
    buf[0] = 7;
    len = 9;
    EXPECT_EQ(wcs_copy(u"hello", buf, 0, &len), -1);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(len, 9);
    EXPECT_EQ(wcs_copy(nullptr, buf, 8, &len), -1);
    EXPECT_EQ(wcs_copy(u"hello", nullptr, 8, &len), -1);
}

TEST(Wcs, OutReportsFullLength)
{
    char16_t buf[8];
    int16_t len = -1;
    EXPECT_EQ(wcs_out(u"hello", buf, 3, &len), -1);
    EXPECT_EQ(std::u16string(buf), u"he");
    // Unlike wcs_copy, this reports the full 5 units after a cut, so a caller can size a second
    // buffer.
    EXPECT_EQ(len, 5);
    EXPECT_EQ(wcs_out(u"hello", buf, 6, &len), 0);
    EXPECT_EQ(std::u16string(buf), u"hello");
    // Null with capacity 0 is a length query and succeeds; a real buffer with capacity 0 fails
    // below.
    EXPECT_EQ(wcs_out(u"hello", nullptr, 0, &len), 0);
    EXPECT_EQ(len, 5);
    buf[0] = 7;
    EXPECT_EQ(wcs_out(u"hello", buf, 0, &len), -1);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(wcs_out(nullptr, buf, 8, &len), -1);
}

// ---- windows-1252: one byte per unit, exactly ---------------------------------

TEST_F(Acp1252, ConvertsThroughThePage)
{
    const char16_t text[] = {0x00E9, 0x20AC, 0x4E2D, 0};  // e-acute, euro, a CJK character
    Heap<char> a(acp_dup_wcs(text));
    ASSERT_TRUE(a);
    // The page has no byte for the CJK character, so a question mark takes its place.
    EXPECT_EQ(std::string(a.get()), "\xE9\x80?");

    Heap<char16_t> w(wcs_dup_acpn("\xE9\x80x", SQL_NTS));
    EXPECT_EQ(std::u16string(w.get()), u"\u00E9\u20ACx");

    int16_t len = -1;
    char16_t buf[4];
    EXPECT_EQ(wcs_out_acp("\xE9\x80x", buf, 6, &len), -1);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(std::u16string(buf), u"\u00E9\u20AC");

    char n[4];
    memset(n, 'x', sizeof n);
    acp_ncpy_wcs(n, text, 3);  // three units into three bytes, no NUL
    EXPECT_EQ(std::string(n, 4), "\xE9\x80?x");

    char u8[8];
    // The two characters grow to 2 + 3 bytes, 6 with the NUL.
    utf8_ncpy_acp(u8, "\xE9\x80", 8);
    EXPECT_STREQ(u8, "\xC3\xA9\xE2\x82\xAC");
    utf8_ncpy_acp(u8, "\xE9\x80", 5);  // the euro sign no longer fits
    EXPECT_STREQ(u8, "\xC3\xA9");
}

// ---- UTF-8: sized by the converted length, never split -------------------------

TEST_F(AcpUtf8, SizesByConvertedLength)
{
    const char16_t text[] = {0x00E9, 0x20AC, 0};
    Heap<char> a(acp_dup_wcs(text));
    ASSERT_TRUE(a);
    EXPECT_STREQ(a.get(), "\xC3\xA9\xE2\x82\xAC");
    // The count is in source units: one unit yields two bytes.
    Heap<char> one(acp_dup_wcsn(text, 1));
    EXPECT_STREQ(one.get(), "\xC3\xA9");

    const char16_t pair[] = {u'a', 0xD83D, 0xDE00, 0};
    Heap<char> p(acp_dup_wcs(pair));
    // The two surrogates join into one four-byte sequence.
    EXPECT_STREQ(p.get(), "a\xF0\x9F\x98\x80");

    Heap<char16_t> w(wcs_dup_acpn("\xC3\xA9\xF0\x9F\x98\x80", SQL_NTS));
    EXPECT_EQ(std::u16string(w.get()), (std::u16string{0x00E9, 0xD83D, 0xDE00}));

    int16_t len = -1;
    EXPECT_EQ(wcs_out_acp("\xC3\xA9\xE2\x82\xAC", nullptr, 0, &len), 0);
    EXPECT_EQ(len, 4);  // two units, not five bytes
}

TEST_F(AcpUtf8, CutsOnlyBetweenCharacters)
{
    const char16_t text[] = {0x00E9, 0x20AC, 0};  // 2 + 3 bytes
    char a[8];
    memset(a, 'x', sizeof a);
    acp_ncpy_wcs(a, text, 6);
    EXPECT_STREQ(a, "\xC3\xA9\xE2\x82\xAC");
    memset(a, 'x', sizeof a);
    acp_ncpy_wcs(a, text, 5);  // fits without its NUL
    EXPECT_EQ(std::string(a, 6), "\xC3\xA9\xE2\x82\xACx");
    memset(a, 'x', sizeof a);
    // After the first character 2 bytes are left and the next needs 3, so it is dropped whole and
    // no NUL is added.
    acp_ncpy_wcs(a, text, 4);
    EXPECT_EQ(std::string(a, 3), "\xC3\xA9x");
    memset(a, 'x', sizeof a);
    // One byte cannot hold the first character, so nothing is written, not even a NUL.
    acp_ncpy_wcs(a, text, 1);
    EXPECT_EQ(a[0], 'x');

    const char* pair = "a\xF0\x9F\x98\x80";  // 'a' and a surrogate pair: 3 units
    char16_t w[6];
    std::fill(w, w + 6, u'x');
    wcs_ncpy_acp(w, pair, 2);  // the pair would straddle the end
    EXPECT_EQ(std::u16string(w, 3), u"axx");
    std::fill(w, w + 6, u'x');
    wcs_ncpy_acp(w, pair, 3);
    EXPECT_EQ(std::u16string(w, 4), (std::u16string{u'a', 0xD83D, 0xDE00, u'x'}));
    wcs_ncpy_acp(w, pair, 4);
    EXPECT_EQ(w[3], 0);

    char16_t out[4];
    int16_t len = -1;
    // 6 bytes are 3 units; with one kept for the NUL, 'a' leaves a single unit, too little for the
    // pair.
    EXPECT_EQ(wcs_out_acp(pair, out, 6, &len), -1);  // room for 3 units: not the NUL too
    EXPECT_EQ(len, 6);
    EXPECT_EQ(std::u16string(out), u"a");
    EXPECT_EQ(wcs_out_acp(pair, out, 8, &len), 0);
    EXPECT_EQ(std::u16string(out), (std::u16string{u'a', 0xD83D, 0xDE00}));
}

// Through the UTF-8 page and back: a supplementary character keeps all bits.
TEST_F(AcpUtf8, Utf8FromAcpKeepsSupplementaryCharacters)
{
    char buf[16];
    utf8_ncpy_acp(buf, "\xC3\xA9\xF0\x9F\x98\x80", sizeof buf);
    // Reading back as UTF-8 must give the same pair: D83D DE00 stands for U+1F600, which needs
    // more than 16 bits.
    Heap<char16_t> w(wcs_dup_utf8(buf));
    EXPECT_EQ(std::u16string(w.get()), (std::u16string{0x00E9, 0xD83D, 0xDE00}));
}

}  // namespace

// Output copies: lengths, terminators and truncation by the ODBC rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sqlext.h>

#include "agent/errcodes.h"
#include "rowset/strcopy.h"

namespace {

struct Copy {
    SQLRETURN rc;
    int err;
    int64_t len;
    std::string out;  // the destination bytes, 0xCC where untouched
};

using CopyFn = SQLRETURN (*)(const void*, uint64_t, uint64_t, int64_t, int, int, void*, uint64_t, int64_t*, int*,
                             CopyProgress*);

Copy RunCopy(CopyFn fn, const void* src, uint64_t srcLen, int64_t total, int withNul, int truncOK, uint64_t dstLen,
         size_t show)
{
    unsigned char dst[64];
    memset(dst, 0xCC, sizeof dst);
    Copy c{};
    c.len = -99;
    c.rc = fn(src, srcLen, srcLen, total, withNul, truncOK, dst, dstLen, &c.len, &c.err, nullptr);
    c.out.assign(reinterpret_cast<char*>(dst), show);
    return c;
}

std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int x : b) s += static_cast<char>(x);
    return s;
}

TEST(CopyOut, DataByTheOdbcRules)
{
    const char* v = "hello";
    struct Case {
        int withNul, truncOK;
        uint64_t dstLen;
        int64_t total;
        SQLRETURN rc;
        int err;
        int64_t len;
        std::string out;
    } cases[] = {
        {1, 1, 5, 0, SQL_SUCCESS_WITH_INFO, ER_TRUNCATED, 5, Bytes({'h', 'e', 'l', 'l', 0, 0xCC})},
        {1, 1, 6, 0, SQL_SUCCESS, ER_NONE, 5, Bytes({'h', 'e', 'l', 'l', 'o', 0})},
        {1, 1, 0, 0, SQL_SUCCESS_WITH_INFO, ER_TRUNCATED, 5, Bytes({0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC})},
        {1, 0, 5, 0, SQL_ERROR, ER_NUM_RANGE, 5, Bytes({0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC})},
        {0, 0, 5, 0, SQL_SUCCESS, ER_NONE, 5, Bytes({'h', 'e', 'l', 'l', 'o', 0xCC})},
        // A piece of a longer value: the whole length, and 01004 although it fitted.
        {1, 1, 6, 25, SQL_SUCCESS_WITH_INFO, ER_TRUNCATED, 25, Bytes({'h', 'e', 'l', 'l', 'o', 0})},
        {1, 1, 6, SQL_NO_TOTAL, SQL_SUCCESS, ER_NONE, SQL_NO_TOTAL, Bytes({'h', 'e', 'l', 'l', 'o', 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dstLen);
        const Copy r = RunCopy(CopyOutData, v, 5, c.total, c.withNul, c.truncOK, c.dstLen, 6);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.len, c.len);
        EXPECT_EQ(r.out, c.out);
    }
}

// The two copies that do not convert, bytes and UTF-16, by the same rules:
// where a value or a piece of one is cut (UTF-16 by whole units), what
// the length output says, and how much of the source a piece took.
TEST(CopyOut, UnconvertedCopiesCutAndCountTheirPieces)
{
    const char16_t xyz[] = u"xyz";
    struct Case {
        const char* what;
        CopyFn fn;
        const void* src;
        uint64_t srcLen;
        int64_t total;
        int withNul, truncOK;
        uint64_t dstLen;
        SQLRETURN rc;
        int err;
        int64_t len;
        uint64_t consumed;
        std::string out;  // 6 bytes, 0xCC where untouched
    } cases[] = {
        {"bytes cut before the terminator", CopyOutData, "hello", 5, 0, 1, 1, 5, SQL_SUCCESS_WITH_INFO, ER_TRUNCATED,
         5, 4, Bytes({'h', 'e', 'l', 'l', 0, 0xCC})},
        {"bytes cut without terminator", CopyOutData, "hello", 5, 0, 0, 1, 3, SQL_SUCCESS_WITH_INFO, ER_TRUNCATED, 5,
         3, Bytes({'h', 'e', 'l', 0xCC, 0xCC, 0xCC})},
        {"bytes of a longer value", CopyOutData, "hello", 5, 25, 1, 1, 6, SQL_SUCCESS_WITH_INFO, ER_TRUNCATED, 25, 5,
         Bytes({'h', 'e', 'l', 'l', 'o', 0})},
        {"bytes not to be cut", CopyOutData, "hello", 5, 0, 1, 0, 5, SQL_ERROR, ER_NUM_RANGE, 5, 0,
         Bytes({0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC})},
        {"units whole", CopyOutW, xyz, 6, 0, 1, 1, 8, SQL_SUCCESS, ER_NONE, 6, 6,
         Bytes({'x', 0, 'y', 0, 'z', 0})},
        {"units cut to whole ones before the terminator", CopyOutW, xyz, 6, 0, 1, 1, 7, SQL_SUCCESS_WITH_INFO,
         ER_TRUNCATED, 6, 4, Bytes({'x', 0, 'y', 0, 0, 0})},
        {"units cut to whole ones without terminator", CopyOutW, xyz, 6, 0, 0, 1, 5, SQL_SUCCESS_WITH_INFO,
         ER_TRUNCATED, 6, 4, Bytes({'x', 0, 'y', 0, 0xCC, 0xCC})},
        {"room for the terminator only", CopyOutW, xyz, 6, 0, 1, 1, 3, SQL_SUCCESS_WITH_INFO, ER_TRUNCATED, 6, 0,
         Bytes({0, 0, 0xCC, 0xCC, 0xCC, 0xCC})},
        {"no room for a 2-byte terminator", CopyOutW, xyz, 6, 0, 1, 1, 1, SQL_SUCCESS_WITH_INFO, ER_TRUNCATED, 6, 0,
         Bytes({0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC})},
        {"units into no buffer", CopyOutW, xyz, 6, 0, 1, 1, 0, SQL_SUCCESS_WITH_INFO, ER_TRUNCATED, 6, 0,
         Bytes({0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC})},
        {"units not to be cut", CopyOutW, xyz, 6, 0, 1, 0, 7, SQL_ERROR, ER_NUM_RANGE, 6, 0,
         Bytes({0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC})},
        {"units of a longer value", CopyOutW, xyz, 4, 20, 0, 1, 6, SQL_SUCCESS_WITH_INFO, ER_TRUNCATED, 20, 4,
         Bytes({'x', 0, 'y', 0, 0xCC, 0xCC})},
        {"units of a value of unknown length", CopyOutW, xyz, 4, SQL_NO_TOTAL, 0, 1, 6, SQL_SUCCESS, ER_NONE,
         SQL_NO_TOTAL, 4, Bytes({'x', 0, 'y', 0, 0xCC, 0xCC})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned char dst[8];
        memset(dst, 0xCC, sizeof dst);
        int64_t len = -99;
        int err = ER_NONE;
        CopyProgress p;
        p.consumed = 99;
        EXPECT_EQ(c.fn(c.src, c.srcLen, c.srcLen, c.total, c.withNul, c.truncOK, dst, c.dstLen, &len, &err, &p), c.rc);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(len, c.len);
        EXPECT_EQ(p.consumed, c.consumed);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(dst), 6), c.out);
    }
}

TEST(CopyOut, WideForms)
{
    // 3 characters with a terminator into 7 bytes: 2 characters and a 0 unit.
    Copy r = RunCopy(CopyOutAToW, "abc", 3, 0, 1, 1, 7, 8);
    EXPECT_EQ(r.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(r.len, 6);
    EXPECT_EQ(r.out, Bytes({'a', 0, 'b', 0, 0, 0, 0xCC, 0xCC}));
    // A 1-byte buffer cannot take the 2-byte terminator.
    r = RunCopy(CopyOutAToW, "abc", 3, 0, 1, 1, 1, 2);
    EXPECT_EQ(r.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(r.out, Bytes({0xCC, 0xCC}));

    // 6 bytes of UTF-16 into 7 bytes with a terminator: 4 bytes and a 0 unit.
    const char16_t w[] = u"xyz";
    r = RunCopy(CopyOutW, w, 6, 0, 1, 1, 7, 8);
    EXPECT_EQ(r.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(r.len, 6);
    EXPECT_EQ(r.out, Bytes({'x', 0, 'y', 0, 0, 0, 0xCC, 0xCC}));

    r = RunCopy(CopyOutWToA, w, 3, 0, 1, 1, 3, 4);
    EXPECT_EQ(r.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(r.len, 3);
    EXPECT_EQ(r.out, Bytes({'x', 'y', 0, 0xCC}));
}

TEST(CopyOut, Utf8LengthsAreConvertedLengths)
{
    // "ü€" is 2 units and 5 bytes of UTF-8: sized by the converted length,
    // and a cut fills the buffer, a character's bytes split.
    const char16_t w[] = u"ü€";
    Copy r = RunCopy(CopyOutWToA, w, 2, 0, 1, 1, 6, 7);
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(r.len, 5);
    EXPECT_EQ(r.out, std::string("ü€") + '\0' + '\xCC');
    r = RunCopy(CopyOutWToA, w, 2, 0, 1, 1, 5, 6);
    EXPECT_EQ(r.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(r.len, 5);
    EXPECT_EQ(r.out, std::string("ü€").substr(0, 4) + '\0' + '\xCC');

    const char* a = "ü€";  // 5 bytes, 2 units
    unsigned char dst[16];
    int64_t len = 0;
    int err = 0;
    CopyProgress used;
    EXPECT_EQ(CopyOutAToW(a, 5, 5, 0, 1, 1, dst, 6, &len, &err, &used), SQL_SUCCESS);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(used.consumed, 5u);
    EXPECT_EQ(used.convertedLeft, 0);
    char16_t back[3];
    memcpy(back, dst, 6);
    EXPECT_EQ(std::u16string(back, 2), u"ü€");
    // Into an unaligned buffer.
    EXPECT_EQ(CopyOutAToW(a, 5, 5, 0, 1, 1, dst + 1, 6, &len, &err, &used), SQL_SUCCESS);
    memcpy(back, dst + 1, 6);
    EXPECT_EQ(std::u16string(back, 2), u"ü€");
}

TEST(CopyOut, UnalignedUtf16WithAPairAcrossChunks)
{
    // 127 units, a surrogate pair, more units: from and to odd addresses.
    std::u16string w(127, u'a');
    w += u"\U0001F600b";
    std::string utf8(127, 'a');
    utf8 += "\xF0\x9F\x98\x80" "b";
    std::vector<unsigned char> raw(2 * w.size() + 1);
    memcpy(raw.data() + 1, w.data(), 2 * w.size());
    std::vector<char> out(utf8.size() + 1);
    int64_t len = 0;
    int err = 0;
    EXPECT_EQ(CopyOutWToA(raw.data() + 1, w.size(), w.size(), 0, 1, 1, out.data(), out.size(), &len, &err),
              SQL_SUCCESS);
    EXPECT_EQ(len, static_cast<int64_t>(utf8.size()));
    EXPECT_EQ(std::string(out.data()), utf8);

    std::vector<unsigned char> wide(2 * w.size() + 3);
    EXPECT_EQ(CopyOutAToW(utf8.data(), utf8.size(), utf8.size(), 0, 1, 1, wide.data() + 1, 2 * w.size() + 2, &len,
                          &err),
              SQL_SUCCESS);
    EXPECT_EQ(len, static_cast<int64_t>(2 * w.size()));
    EXPECT_EQ(memcmp(wide.data() + 1, w.data(), 2 * w.size()), 0);
}

// UTF-16 read as 8-bit text piece after piece, the rest of each piece's
// source handed to the next as the piecewise reader does: every piece but
// the last fills its buffer, characters of two, three and four bytes split
// between pieces, and the lengths count the bytes still to come.
TEST(CopyOut, WideToTextPiecesFillTheirBuffers)
{
    const std::u16string w = u"a\u00FC\u20AC\U0001F600b\U0001F600\u20AC\u00FCc";
    const std::string utf8 = "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80" "b\xF0\x9F\x98\x80\xE2\x82\xAC\xC3\xBC" "c";
    for (const uint64_t size : {2, 3, 4, 5, 6, 7, 30}) {
        SCOPED_TRACE(size);
        std::string joined;
        CopyProgress p;
        uint64_t at = 0;
        for (int piece = 0; piece < 40; ++piece) {
            char dst[64];
            int64_t len = 0;
            int err = ER_NONE;
            const SQLRETURN rc = CopyOutWToA(w.data() + at, w.size() - at, w.size() - at, 0, 1, 1, dst, size, &len,
                                             &err, &p);
            EXPECT_EQ(len, static_cast<int64_t>(utf8.size() - joined.size())) << piece;
            joined += dst;
            if (rc == SQL_SUCCESS) break;
            EXPECT_EQ(strlen(dst), size - 1) << piece;
            at += p.consumed / 2;
            CopyProgress next;
            next.splitIn = p.splitOut;
            p = next;
        }
        EXPECT_EQ(joined, utf8);
    }
}

TEST(CopyOut, EarlierTruncationKeepsTheWarning)
{
    // The slot is never cleared: a later column of the same call that fits
    // still reports SQL_SUCCESS_WITH_INFO.
    char dst[8];
    int64_t len = 0;
    int err = ER_NONE;
    EXPECT_EQ(CopyOutData("abcdef", 6, 6, 0, 1, 1, dst, 4, &len, &err), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(CopyOutData("ab", 2, 2, 0, 1, 1, dst, 8, &len, &err), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(err, ER_TRUNCATED);
}

TEST(StrCopy, TheTwoOutputStringRules)
{
    char dst[8];
    memset(dst, 'x', sizeof dst);
    int16_t full = 0;
    EXPECT_EQ(StrCopyOut("0123456789", dst, 4, &full), -1);
    EXPECT_STREQ(dst, "012");
    EXPECT_EQ(full, 10);
    EXPECT_EQ(StrCopyOut("0123456789", nullptr, 4, &full), 0);
    EXPECT_EQ(full, 10);
    EXPECT_EQ(StrCopyOut("abc", dst, 4, &full), 0);
    EXPECT_STREQ(dst, "abc");
    EXPECT_EQ(StrCopyOut(nullptr, dst, 4, &full), -1);
    memset(dst, 'x', sizeof dst);
    EXPECT_EQ(StrCopyOut("abc", dst, 0, &full), -1);
    EXPECT_EQ(dst[0], 'x');

    uint16_t copied = 0;
    EXPECT_EQ(StrCopyTrunc("0123456789", dst, 4, &copied), -1);
    EXPECT_STREQ(dst, "012");
    EXPECT_EQ(copied, 3);
    EXPECT_EQ(StrCopyTrunc("abc", dst, 4, &copied), 0);
    EXPECT_EQ(copied, 3);
    EXPECT_EQ(StrCopyTrunc("abc", nullptr, 4, &copied), -1);
    EXPECT_EQ(StrCopyTrunc("abc", dst, 0, &copied), -1);
}

}  // namespace

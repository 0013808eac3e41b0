/*
 * Checks the MD5 routines against known digests, compared as lower-case hex text. Every digest
 * takes the same path: MD5Init, any number of MD5Update calls, then MD5Final. The tests vary how
 * the input is split and how long it is, because buffering between updates and the final padding
 * depend on both.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "util/md5.h"

namespace {

std::string hex(const unsigned char d[16])
{
    std::string s;
    // Two digits and the terminating null; the zero-padded format keeps the result at 32
    // characters.
    char buf[3];
    for (int i = 0; i < 16; ++i) {
        snprintf(buf, sizeof buf, "%02x", d[i]);
        s += buf;
    }
    return s;
}

std::string md5_of(const std::string& text)
{
    MD5_CTX ctx;
    unsigned char d[16];
    MD5Init(&ctx);
    MD5Update(&ctx, text.data(), static_cast<uint32_t>(text.size()));
    MD5Final(d, &ctx);
    return hex(d);
}

TEST(Md5, Rfc1321TestSuite)
{
    const struct { const char* in; const char* digest; } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(md5_of(c.in), c.digest) << '"' << c.in << '"';
}

// Pieces of odd sizes cross block boundaries at many offsets, including the
// padding boundary (55/56 bytes into a block).
TEST(Md5, MultiBlockInOddPieces)
{
    const std::vector<unsigned char> data(1000000, 'a');
    // Starting with 1 + 55 puts 56 bytes in the first block. The 0 checks that an empty update
    // changes nothing; the loop still ends, because the other pieces advance the offset.
    const uint32_t pieces[] = {1, 55, 3, 64, 127, 0, 997, 63, 65, 4096};
    MD5_CTX ctx;
    MD5Init(&ctx);
    size_t off = 0;
    for (size_t i = 0; off < data.size(); ++i) {
        uint32_t n = pieces[i % (sizeof pieces / sizeof pieces[0])];
        if (n > data.size() - off) n = static_cast<uint32_t>(data.size() - off);
        MD5Update(&ctx, data.data() + off, n);
        off += n;
    }
    // One million bytes are 8,000,000 bits, which fit in the low word. Read before MD5Final, while
    // the count covers the message alone.
    EXPECT_EQ(ctx.count[0], 8000000u);  // message bits, low word first
    EXPECT_EQ(ctx.count[1], 0u);
    unsigned char d[16];
    MD5Final(d, &ctx);
    EXPECT_EQ(hex(d), "7707d6ae4e027c70eea2a935c2296f21");
}

// Lengths on both sides of the padding boundary (56 bytes into a block),
// fed one byte at a time.
TEST(Md5, PaddingBoundaries)
{
    // Padding takes at least one byte plus an 8-byte length. 55 + 1 + 8 = 64 still fits one block,
    // while 56 needs a second; 119 and 120 are the same pair one block later.
    const struct { size_t len; const char* digest; } cases[] = {
        {55, "c491f24a17da77eecdf9c9c1bccf87d2"}, {56, "fe408bd524e014d23ce1f47f3b56f3ad"},
        {57, "77df8734357b79d69ffc00287675e89e"}, {63, "98881643ba875021217ad1d8d80b85ea"},
        {64, "a95bf7e8196a3e0f77c618f498bd3c87"}, {65, "b2f911bb397c4cf499a6fb90264e1b86"},
        {119, "88c35be4d9bf9daddb5095f79449a693"}, {120, "d679eb6fc193fbb5bfda13299b61168b"},
        {128, "8be8c8959b93eb4fae13af5cdab24c5b"},
    };
    for (const auto& c : cases) {
        MD5_CTX ctx;
        unsigned char d[16];
        MD5Init(&ctx);
        for (size_t i = 0; i < c.len; ++i) {
            // Cycles through the 43 characters from '0' to 'Z'. As 43 does not divide 64, the
            // second block differs from the first.
            const unsigned char b = static_cast<unsigned char>('0' + i % 43);
            MD5Update(&ctx, &b, 1);
        }
        MD5Final(d, &ctx);
        EXPECT_EQ(hex(d), c.digest) << c.len;
    }
}

}  // namespace

/*
 * Computes MD5 digests of messages handed over in pieces of any size. One MD5_CTX goes through
 * MD5Init, then MD5Update as often as needed, then MD5Final, which sends the padding and length
 * through MD5Update as well. MD5Transform consumes full 64-byte blocks, and the fill of the buffer
 * is derived from the bit count, so count and buffer must change together.
 */
#include "util/md5.h"

#include <cstring>

namespace {

// n must lie between 1 and 31, since a shift by 32 is undefined; the steps use 4 to 23.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Bitwise choice: where x has a 1 the bit comes from y, else from z.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
inline void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t)
{
    a = b + rotl(a + Fn(b, c, d) + x + t, s);
}

// Writes the low byte first on any host: 0x67452301 becomes 01 23 45 67.
inline void put_le(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

void MD5Init(MD5_CTX* ctx)
{
    // A zero count also marks the buffer as empty, so its bytes need no clearing.
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void MD5Transform(MD5_CTX* ctx, const unsigned char block[64])
{
    uint32_t x[16];
    // Bytes are widened before shifting, because one of 0x80 or more moved up 24 bits would not
    // fit an int.
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
    uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];

    // The register roles rotate so that each step's result is the b of the next; after four steps
    // they are back in place.
    step<F>(a, b, c, d, x[0], 7, 0xd76aa478);   step<F>(d, a, b, c, x[1], 12, 0xe8c7b756);
    step<F>(c, d, a, b, x[2], 17, 0x242070db);  step<F>(b, c, d, a, x[3], 22, 0xc1bdceee);
    step<F>(a, b, c, d, x[4], 7, 0xf57c0faf);   step<F>(d, a, b, c, x[5], 12, 0x4787c62a);
    step<F>(c, d, a, b, x[6], 17, 0xa8304613);  step<F>(b, c, d, a, x[7], 22, 0xfd469501);
    step<F>(a, b, c, d, x[8], 7, 0x698098d8);   step<F>(d, a, b, c, x[9], 12, 0x8b44f7af);
    step<F>(c, d, a, b, x[10], 17, 0xffff5bb1); step<F>(b, c, d, a, x[11], 22, 0x895cd7be);
    step<F>(a, b, c, d, x[12], 7, 0x6b901122);  step<F>(d, a, b, c, x[13], 12, 0xfd987193);
    step<F>(c, d, a, b, x[14], 17, 0xa679438e); step<F>(b, c, d, a, x[15], 22, 0x49b40821);

    // The rounds differ in word order: here the index grows by 5 mod 16 from 1, in the next round
    // by 3 from 5, in the last by 7 from 0.
    step<G>(a, b, c, d, x[1], 5, 0xf61e2562);   step<G>(d, a, b, c, x[6], 9, 0xc040b340);
    step<G>(c, d, a, b, x[11], 14, 0x265e5a51); step<G>(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    step<G>(a, b, c, d, x[5], 5, 0xd62f105d);   step<G>(d, a, b, c, x[10], 9, 0x02441453);
    step<G>(c, d, a, b, x[15], 14, 0xd8a1e681); step<G>(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    step<G>(a, b, c, d, x[9], 5, 0x21e1cde6);   step<G>(d, a, b, c, x[14], 9, 0xc33707d6);
    step<G>(c, d, a, b, x[3], 14, 0xf4d50d87);  step<G>(b, c, d, a, x[8], 20, 0x455a14ed);
    step<G>(a, b, c, d, x[13], 5, 0xa9e3e905);  step<G>(d, a, b, c, x[2], 9, 0xfcefa3f8);
    step<G>(c, d, a, b, x[7], 14, 0x676f02d9);  step<G>(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    step<H>(a, b, c, d, x[5], 4, 0xfffa3942);   step<H>(d, a, b, c, x[8], 11, 0x8771f681);
    step<H>(c, d, a, b, x[11], 16, 0x6d9d6122); step<H>(b, c, d, a, x[14], 23, 0xfde5380c);
    step<H>(a, b, c, d, x[1], 4, 0xa4beea44);   step<H>(d, a, b, c, x[4], 11, 0x4bdecfa9);
    step<H>(c, d, a, b, x[7], 16, 0xf6bb4b60);  step<H>(b, c, d, a, x[10], 23, 0xbebfbc70);
    step<H>(a, b, c, d, x[13], 4, 0x289b7ec6);  step<H>(d, a, b, c, x[0], 11, 0xeaa127fa);
    step<H>(c, d, a, b, x[3], 16, 0xd4ef3085);  step<H>(b, c, d, a, x[6], 23, 0x04881d05);
    step<H>(a, b, c, d, x[9], 4, 0xd9d4d039);   step<H>(d, a, b, c, x[12], 11, 0xe6db99e5);
    step<H>(c, d, a, b, x[15], 16, 0x1fa27cf8); step<H>(b, c, d, a, x[2], 23, 0xc4ac5665);

    step<I>(a, b, c, d, x[0], 6, 0xf4292244);   step<I>(d, a, b, c, x[7], 10, 0x432aff97);
    step<I>(c, d, a, b, x[14], 15, 0xab9423a7); step<I>(b, c, d, a, x[5], 21, 0xfc93a039);
    step<I>(a, b, c, d, x[12], 6, 0x655b59c3);  step<I>(d, a, b, c, x[3], 10, 0x8f0ccc92);
    step<I>(c, d, a, b, x[10], 15, 0xffeff47d); step<I>(b, c, d, a, x[1], 21, 0x85845dd1);
    step<I>(a, b, c, d, x[8], 6, 0x6fa87e4f);   step<I>(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    step<I>(c, d, a, b, x[6], 15, 0xa3014314);  step<I>(b, c, d, a, x[13], 21, 0x4e0811a1);
    step<I>(a, b, c, d, x[4], 6, 0xf7537e82);   step<I>(d, a, b, c, x[11], 10, 0xbd3af235);
    step<I>(c, d, a, b, x[2], 15, 0x2ad7d2bb);  step<I>(b, c, d, a, x[9], 21, 0xeb86d391);

    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
}

void MD5Update(MD5_CTX* ctx, const void* input, uint32_t len)
{
    const auto* in = static_cast<const unsigned char*>(input);
    uint32_t index = (ctx->count[0] >> 3) & 0x3F;
    // The shift loses the top three bits of len, which len >> 29 adds to the high word; a sum
    // smaller than bits means the low word wrapped.
    const uint32_t bits = len << 3;
    if ((ctx->count[0] += bits) < bits) ++ctx->count[1];
    ctx->count[1] += len >> 29;

    const uint32_t part = 64 - index;
    uint32_t i = 0;
    // With 60 bytes held and len 100, 4 bytes complete the buffer, one block is read straight from
    // the input, and the last 32 are kept.
    if (len >= part) {
        memcpy(ctx->buffer + index, in, part);
        MD5Transform(ctx, ctx->buffer);
        for (i = part; len - i >= 64; i += 64) MD5Transform(ctx, in + i);
        index = 0;
    }
    if (len > i) memcpy(ctx->buffer + index, in + i, len - i);
}

void MD5Final(unsigned char digest[16], MD5_CTX* ctx)
{
    static const unsigned char kPadding[64] = {0x80};
    unsigned char bits[8];
    // The length must be saved first, since padding through MD5Update advances the count.
    put_le(bits, ctx->count[0]);
    put_le(bits + 4, ctx->count[1]);

    const uint32_t index = (ctx->count[0] >> 3) & 0x3F;
    // Pads to 56 mod 64 with at least one byte, so the 8 length bytes end a block: index 55 gives
    // 1, index 56 gives 64.
    const uint32_t padLen = index < 56 ? 56 - index : 120 - index;
    MD5Update(ctx, kPadding, padLen);
    MD5Update(ctx, bits, 8);
    for (int i = 0; i < 4; ++i) put_le(digest + 4 * i, ctx->state[i]);
}

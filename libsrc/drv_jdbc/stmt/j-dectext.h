// The decimal text of 64-bit integers, written straight into the cells a
// fetch fills: inline, as it runs for every such value.
#pragma once
#include <cstdint>

namespace dectext {

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the digits of v (below 10^8) backwards before end: exactly eight
// (leading zeros) when full is set, else as many as it has.
inline char* digitsBackwards(uint32_t v, char* end, bool full)
{
    char* p = end;
    while (v >= 100) {
        const uint32_t pair = (v % 100) * 2;
        v /= 100;
        *--p = kDigitPairs[pair + 1];
        *--p = kDigitPairs[pair];
    }
    if (v >= 10) {
        *--p = kDigitPairs[v * 2 + 1];
        *--p = kDigitPairs[v * 2];
    } else if (v > 0 || full || p == end) {
        *--p = static_cast<char>('0' + v);
    }
    while (full && end - p < 8) *--p = '0';
    return p;
}

// Decimal digits of u (1 to 20): the estimate from its bit length is the
// count or one more.
inline uint32_t digitCount(uint64_t u)
{
    static const uint64_t kPowers[20] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL,
                                         10000000ULL, 100000000ULL, 1000000000ULL, 10000000000ULL,
                                         100000000000ULL, 1000000000000ULL, 10000000000000ULL,
                                         100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL,
                                         100000000000000000ULL, 1000000000000000000ULL,
                                         10000000000000000000ULL};
    const uint32_t t = ((64 - static_cast<uint32_t>(__builtin_clzll(u | 1))) * 1233) >> 12;
    return t - ((u | 1) < kPowers[t] ? 1 : 0) + 1;
}

}  // namespace dectext

// The decimal text of v as Long.toString writes it, into out (room for 20
// characters; no terminator); returns its length.
inline uint32_t JdbcDecimalText(int64_t v, char* out)
{
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    const uint32_t sign = v < 0 ? 1 : 0;
    const uint32_t n = sign + dectext::digitCount(u);
    char* p = out + n;
    while (u >= 100000000) {
        p = dectext::digitsBackwards(static_cast<uint32_t>(u % 100000000), p, true);
        u /= 100000000;
    }
    p = dectext::digitsBackwards(static_cast<uint32_t>(u), p, false);
    if (sign) *--p = '-';
    return n;
}

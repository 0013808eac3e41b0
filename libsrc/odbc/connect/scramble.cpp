#include "odbc/connect/scramble.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rowset/conv.h"
#include "util/acp.h"
#include "util/utf8.h"

namespace {

// The keystream: a linear congruential sequence started afresh for every
// text; its low byte is XORed into each byte in turn.
constexpr uint32_t kSeed = 0x2F6B39A5u;
constexpr uint32_t kMultiplier = 1103515245u;
constexpr uint32_t kAddend = 12345u;
constexpr uint32_t kModulus = 0x7FFFFFFFu;

void apply_keystream(unsigned char* bytes, size_t n)
{
    uint32_t state = kSeed;
    for (size_t i = 0; i < n; ++i) {
        bytes[i] ^= static_cast<unsigned char>(state & 0xFF);
        state = (state * kMultiplier + kAddend) % kModulus;
    }
}

// UTF-8 text (changed in place) to its scrambled form.
char* scramble_utf8(char* utf8)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    size_t n = strlen(utf8);
    auto* bytes = reinterpret_cast<unsigned char*>(utf8);
    apply_keystream(bytes, n);
    auto* out = static_cast<char*>(malloc(2 * n + 2));
    if (!out) return nullptr;
    out[0] = '1';
    for (size_t i = 0; i < n; ++i) {
        out[1 + 2 * i] = kHex[bytes[i] >> 4];
        out[2 + 2 * i] = kHex[bytes[i] & 0xF];
    }
    out[1 + 2 * n] = '\0';
    return out;
}

// The digits after the leading "1" back to the UTF-8 bytes (NUL-terminated;
// a 0 byte among them ends the text there). An odd last digit is ignored.
char* unscramble_digits(const char* digits)
{
    size_t n = strlen(digits) / 2;
    auto* bytes = static_cast<unsigned char*>(malloc(n + 1));
    if (!bytes) return nullptr;
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(16 * HexDigit(digits[2 * i]) + HexDigit(digits[2 * i + 1]));
    apply_keystream(bytes, n);
    bytes[n] = 0;
    return reinterpret_cast<char*>(bytes);
}

// f of a block freed after it; null where the block is null (memory ran
// out a step before).
template <class T, class F>
auto through(T* block, F f) -> decltype(f(block))
{
    if (!block) return nullptr;
    auto out = f(block);
    free(block);
    return out;
}

}  // namespace

char* ScrambleTextA(const char* text)
{
    if (!text) return nullptr;
    return through(through(wcs_dup_acpn(text, SQL_NTS), utf8_dup_wcs), scramble_utf8);
}

char16_t* ScrambleTextW(const char16_t* text)
{
    if (!text) return nullptr;
    return through(through(utf8_dup_wcs(text), scramble_utf8), [](char* s) { return wcs_dup_acpn(s, SQL_NTS); });
}

char* UnscrambleText(const char* text)
{
    if (!text || text[0] != '1' || text[1] == '\0') return nullptr;
    return through(through(unscramble_digits(text + 1), wcs_dup_utf8), acp_dup_wcs);
}

char16_t* UnscrambleTextW(const char16_t* text)
{
    if (!text || text[0] != u'1' || text[1] == 0) return nullptr;
    return through(through(acp_dup_wcs(text + 1), unscramble_digits), wcs_dup_utf8);
}

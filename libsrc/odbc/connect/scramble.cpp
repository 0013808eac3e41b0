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

}  // namespace

char* ScrambleTextA(const char* text)
{
    if (!text) return nullptr;
    char16_t* wide = wcs_dup_acpn(text, SQL_NTS);
    if (!wide) return nullptr;
    char* utf8 = utf8_dup_wcs(wide);
    free(wide);
    if (!utf8) return nullptr;
    char* out = scramble_utf8(utf8);
    free(utf8);
    return out;
}

char16_t* ScrambleTextW(const char16_t* text)
{
    if (!text) return nullptr;
    char* utf8 = utf8_dup_wcs(text);
    if (!utf8) return nullptr;
    char* narrow = scramble_utf8(utf8);
    free(utf8);
    if (!narrow) return nullptr;
    char16_t* out = wcs_dup_acpn(narrow, SQL_NTS);
    free(narrow);
    return out;
}

char* UnscrambleText(const char* text)
{
    if (!text || text[0] != '1' || text[1] == '\0') return nullptr;
    char* utf8 = unscramble_digits(text + 1);
    if (!utf8) return nullptr;
    char16_t* wide = wcs_dup_utf8(utf8);
    free(utf8);
    if (!wide) return nullptr;
    char* out = acp_dup_wcs(wide);
    free(wide);
    return out;
}

char16_t* UnscrambleTextW(const char16_t* text)
{
    if (!text || text[0] != u'1' || text[1] == 0) return nullptr;
    char* digits = acp_dup_wcs(text + 1);
    if (!digits) return nullptr;
    char* utf8 = unscramble_digits(digits);
    free(digits);
    if (!utf8) return nullptr;
    char16_t* out = wcs_dup_utf8(utf8);
    free(utf8);
    return out;
}

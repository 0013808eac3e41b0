#include "util/utf8.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "util/acp.h"

namespace {

// 16-bit length outs cannot hold more; a wrapped value would read as a
// negative (NULL-data or NTS) length.
void put_len(int16_t* p, int64_t v)
{
    if (!p) return;
    *p = v > std::numeric_limits<int16_t>::max() ? std::numeric_limits<int16_t>::max()
                                                  : static_cast<int16_t>(v);
}

size_t cap_arg(int64_t cap) { return cap > 0 ? static_cast<size_t>(cap) : 0; }

template <class U>
size_t units_to_nul(const U* s)
{
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Units covered by a length argument (SQL_NTS: up to the NUL unit).
template <class U>
size_t unit_count(const U* s, int64_t n)
{
    if (!s) return 0;
    if (n == SQL_NTS) return units_to_nul(s);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

inline size_t seq_len(uint32_t u) { return u < 0x80 ? 1 : (u < 0x800 ? 2 : 3); }

template <class U>
size_t encoded_len(const U* s, size_t n)
{
    size_t bytes = 0;
    for (size_t i = 0; i < n; ++i) bytes += seq_len(s[i]);
    return bytes;
}

// Each unit on its own, so a surrogate pair becomes two three-byte sequences.
// Stops before a sequence that does not fit.
template <class U>
size_t encode(const U* s, size_t n, char* out, size_t cap, size_t* used)
{
    size_t i = 0, w = 0;
    for (; i < n; ++i) {
        const uint32_t u = s[i];
        const size_t k = seq_len(u);
        if (k > cap - w) break;
        if (k == 1) {
            out[w] = static_cast<char>(u);
        } else if (k == 2) {
            out[w] = static_cast<char>(0xC0 | (u >> 6));
            out[w + 1] = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out[w] = static_cast<char>(0xE0 | (u >> 12));
            out[w + 1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out[w + 2] = static_cast<char>(0x80 | (u & 0x3F));
        }
        w += k;
    }
    if (used) *used = i;
    return w;
}

// Decodes sequence by sequence. to_nul: stop at a NUL lead byte (n unused);
// otherwise decode exactly the first n bytes, NUL bytes as unit 0. Stops at an
// invalid lead or continuation byte, at a sequence reaching past n, and before
// units that do not fit into cap. A four-byte sequence becomes a surrogate
// pair that is written whole or not at all. Overlong forms and encoded
// surrogates pass as they come.
template <class U>
size_t decode(const char* text, size_t n, bool to_nul, U* out, size_t cap, size_t* used)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0, w = 0;
    while (to_nul || i < n) {
        const unsigned c = s[i];
        if (to_nul && c == 0) break;
        size_t len;
        uint32_t v;
        if (c < 0x80) { len = 1; v = c; }
        else if ((c & 0xE0) == 0xC0) { len = 2; v = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; v = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; v = c & 0x07; }
        else break;
        if (!to_nul && len > n - i) break;
        size_t k = 1;
        for (; k < len; ++k) {
            const unsigned b = s[i + k];  // a NUL here is not a continuation byte
            if ((b & 0xC0) != 0x80) break;
            v = (v << 6) | (b & 0x3F);
        }
        if (k < len) break;
        if (v > 0x10FFFF) break;  // beyond Unicode: no UTF-16 form
        if (v >= 0x10000) {
            if (cap - w < 2) break;
            v -= 0x10000;
            out[w] = static_cast<U>(0xD800 + (v >> 10));
            out[w + 1] = static_cast<U>(0xDC00 + (v & 0x3FF));
            w += 2;
        } else {
            if (w == cap) break;
            out[w++] = static_cast<U>(v);
        }
        i += len;
    }
    if (used) *used = i;
    return w;
}

// ---- generic bodies shared by the char16_t and uint16_t forms ----

template <class U>
int64_t len_utf8_of(const U* s, int64_t n)
{
    return static_cast<int64_t>(encoded_len(s, unit_count(s, n)));
}

template <class U>
int64_t from_units(const U* s, char* buf, int64_t cap)
{
    if (!s || !buf) return 0;
    return static_cast<int64_t>(encode(s, units_to_nul(s), buf, cap_arg(cap), nullptr));
}

template <class U>
char* dup_units(const U* s, int64_t n)
{
    if (!s) return nullptr;
    const size_t units = unit_count(s, n);
    const size_t bytes = encoded_len(s, units);
    char* out = static_cast<char*>(malloc(bytes + 1));
    if (!out) return nullptr;
    encode(s, units, out, bytes, nullptr);
    out[bytes] = '\0';
    return out;
}

template <class U>
int copy_units(const U* s, char* buf, int64_t cap, int16_t* out)
{
    if (!s || !buf) return -1;
    const size_t units = units_to_nul(s);
    const size_t need = encoded_len(s, units);
    const size_t room = cap_arg(cap);
    if (room >= need + 1) {
        encode(s, units, buf, need, nullptr);
        buf[need] = '\0';
        put_len(out, static_cast<int64_t>(need));
        return 0;
    }
    if (room == 0) return -1;
    const size_t w = encode(s, units, buf, room - 1, nullptr);
    buf[w] = '\0';
    put_len(out, static_cast<int64_t>(w));
    return -1;
}

template <class U>
int64_t to_units(const char* s, U* buf, int64_t cap)
{
    if (!s || !buf) return 0;
    return static_cast<int64_t>(decode(s, 0, true, buf, cap_arg(cap), nullptr));
}

template <class U>
U* dup_from_utf8(const char* s)
{
    if (!s) return nullptr;
    const size_t units = static_cast<size_t>(wcs_len_utf8(s, SQL_NTS));
    U* out = static_cast<U*>(calloc(units + 1, sizeof(U)));
    if (!out) return nullptr;
    decode(s, 0, true, out, units, nullptr);
    return out;
}

// Decodes into at most room units (room >= 1) and terminates after them.
size_t decode_terminated(const char* s, char16_t* buf, size_t room)
{
    const size_t w = decode(s, 0, true, buf, room - 1, nullptr);
    buf[w] = 0;
    return w;
}

// Decodes the text, maps every unit and encodes the result back in place.
char* map_case(char* s, int64_t size, char16_t (*map)(char16_t))
{
    if (!s || size < 1) return s;
    char16_t* w = wcs_dup_utf8(s);
    if (!w) return s;
    const size_t units = units_to_nul(w);
    for (size_t i = 0; i < units; ++i) w[i] = map(w[i]);
    const size_t bytes = encode(w, units, s, static_cast<size_t>(size) - 1, nullptr);
    s[bytes] = '\0';
    free(w);
    return s;
}

}  // namespace

// ---- UTF-16 -> UTF-8 ----

int64_t utf8_len_wcs(const char16_t* s, int64_t n) { return len_utf8_of(s, n); }

int64_t utf8_from_wcs(const char16_t* s, char* buf, int64_t cap) { return from_units(s, buf, cap); }

int64_t utf8_from_wcsn(const char16_t* s, char* buf, int64_t n, int64_t cap, int16_t* used)
{
    size_t u = 0, w = 0;
    if (s && buf) w = encode(s, unit_count(s, n), buf, cap_arg(cap), &u);
    put_len(used, static_cast<int64_t>(u));
    return static_cast<int64_t>(w);
}

char* utf8_dup_wcs(const char16_t* s) { return dup_units(s, SQL_NTS); }

char* utf8_dup_wcsn(const char16_t* s, int64_t n) { return dup_units(s, n); }

int utf8_copy_wcs(const char16_t* s, char* buf, int64_t cap, int16_t* out)
{
    return copy_units(s, buf, cap, out);
}

// ---- UTF-8 -> UTF-16 ----

int64_t wcs_len_utf8(const char* text, int64_t n)
{
    if (!text || !text[0]) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const bool to_nul = n == SQL_NTS;
    const size_t len = to_nul ? 0 : (n > 0 ? static_cast<size_t>(n) : 0);
    int64_t units = 0;
    for (size_t i = 0; to_nul ? s[i] != 0 : i < len; ++i) {
        const unsigned c = s[i];
        if (i == 0 || c < 0x80 || c >= 0xC0) ++units;
        if ((c & 0xF8) == 0xF0) ++units;  // decodes to a surrogate pair
    }
    return units;
}

int64_t wcs_from_utf8(const char* s, char16_t* buf, int64_t cap) { return to_units(s, buf, cap); }

int64_t wcs_from_utf8n(const char* s, char16_t* buf, int64_t n, int64_t cap, int16_t* used)
{
    size_t b = 0, w = 0;
    if (s && buf) {
        const size_t len = n == SQL_NTS ? strlen(s) : (n > 0 ? static_cast<size_t>(n) : 0);
        w = decode(s, len, false, buf, cap_arg(cap), &b);
    }
    put_len(used, static_cast<int64_t>(b));
    return static_cast<int64_t>(w);
}

char16_t* wcs_dup_utf8(const char* s) { return dup_from_utf8<char16_t>(s); }

char16_t* wcs_dup_utf8n(const char* s, int64_t n)
{
    if (n == SQL_NTS) return wcs_dup_utf8(s);
    if (!s) return nullptr;
    const size_t len = n > 0 ? static_cast<size_t>(n) : 0;
    const size_t units = static_cast<size_t>(wcs_len_utf8(s, static_cast<int64_t>(len)));
    auto* out = static_cast<char16_t*>(calloc(units + 1, sizeof(char16_t)));
    if (!out) return nullptr;
    decode(s, len, false, out, units, nullptr);
    return out;
}

int wcs_copy_utf8(const char* s, char16_t* buf, int64_t cap, int16_t* out)
{
    if (!s || !buf) return -1;
    const size_t need = static_cast<size_t>(wcs_len_utf8(s, SQL_NTS));
    const size_t room = cap_arg(cap);
    if (room == 0) return -1;
    const size_t w = decode_terminated(s, buf, room);
    put_len(out, static_cast<int64_t>(w));
    return room >= need + 1 ? 0 : -1;
}

int wcs_out_utf8(const char* s, char16_t* buf, int64_t cap, int16_t* len)
{
    if (!s) return -1;
    const size_t need = static_cast<size_t>(wcs_len_utf8(s, SQL_NTS));
    put_len(len, static_cast<int64_t>(need));
    if (!buf) return 0;
    const size_t room = cap_arg(cap);
    if (room == 0) return -1;
    // Cut before the last unit rather than after it, so a surrogate pair is
    // never left half in the buffer.
    decode_terminated(s, buf, room);
    return room >= need + 1 ? 0 : -1;
}

char16_t* wcs_ncpy_utf8(char16_t* buf, const char* s, int64_t cap)
{
    if (buf && s && cap > 0) decode_terminated(s, buf, static_cast<size_t>(cap));
    return buf;
}

char16_t* wcs_cpy_utf8(char16_t* buf, const char* s)
{
    if (!buf || !s) return buf;
    const size_t w = decode(s, 0, true, buf, std::numeric_limits<size_t>::max(), nullptr);
    buf[w] = 0;
    return buf;
}

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Eight bytes at a time while none of them has its high bit set.
size_t ascii_words(const unsigned char* s, size_t n)
{
    size_t i = 0;
    for (uint64_t word; i + 8 <= n; i += 8) {
        memcpy(&word, s + i, 8);
        if (word & kHighBits) break;
    }
    return i;
}

}  // namespace

size_t ascii_span(const char* text, size_t n)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = ascii_words(s, n);
    while (i < n && s[i] < 0x80) ++i;
    return i;
}

size_t wcs_from_ascii(const char* text, size_t n, char16_t* buf)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const size_t k = ascii_span(text, n);
    for (size_t i = 0; i < k; ++i) buf[i] = s[i];
    return k;
}

size_t wcs_from_utf8_whole(const char* text, size_t n, char16_t* buf)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0, w = 0;
    auto cont = [&](size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
    while (i < n) {
        const unsigned c = s[i];
        if (c < 0x80) {
            const size_t k = wcs_from_ascii(text + i, n - i, buf + w);
            i += k;
            w += k;
        } else if (c >= 0xC2 && c <= 0xDF && cont(1)) {
            buf[w++] = static_cast<char16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
        } else if (c == 0xC0 && i + 1 < n && s[i + 1] == 0x80) {
            buf[w++] = 0;
            i += 2;
        } else if ((c & 0xF0) == 0xE0 && cont(1) && cont(2) && (c != 0xE0 || s[i + 1] >= 0xA0)) {
            // Encoded surrogates pass as units: a pair of them is one character.
            buf[w++] = static_cast<char16_t>(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3) &&
                   (c != 0xF0 || s[i + 1] >= 0x90) && (c != 0xF4 || s[i + 1] < 0x90)) {
            const uint32_t v = (((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                                (s[i + 3] & 0x3F)) - 0x10000;
            buf[w++] = static_cast<char16_t>(0xD800 + (v >> 10));
            buf[w++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
            i += 4;
        } else {
            buf[w++] = 0xFFFD;
            i += 1;
        }
    }
    return w;
}

char* utf8_ncpy_acp(char* buf, const char* s, int64_t cap)
{
    if (!buf || !s) return buf;
    char16_t* w = wcs_dup_acpn(s, SQL_NTS);
    if (!w) return buf;
    if (cap > 0) {
        const size_t bytes = encode(w, units_to_nul(w), buf, static_cast<size_t>(cap) - 1, nullptr);
        buf[bytes] = '\0';
    }
    free(w);
    return buf;
}

// ---- unsigned 16-bit forms ----

int64_t u16_len(const uint16_t* s) { return s ? static_cast<int64_t>(units_to_nul(s)) : 0; }

int64_t utf8_len_u16(const uint16_t* s, int64_t n) { return len_utf8_of(s, n); }

int64_t utf8_from_u16(const uint16_t* s, char* buf, int64_t cap) { return from_units(s, buf, cap); }

int utf8_copy_u16(const uint16_t* s, char* buf, int64_t cap, int16_t* out)
{
    return copy_units(s, buf, cap, out);
}

char* utf8_dup_u16(const uint16_t* s) { return dup_units(s, SQL_NTS); }

int64_t u16_from_utf8(const char* s, uint16_t* buf, int64_t cap) { return to_units(s, buf, cap); }

uint16_t* u16_dup_utf8(const char* s) { return dup_from_utf8<uint16_t>(s); }

// ---- case mapping of whole texts (unit mapping in utf8case.cpp) ----

char* utf8_upper(char* s, int64_t size) { return map_case(s, size, wc_upper); }

char* utf8_lower(char* s, int64_t size) { return map_case(s, size, wc_lower); }

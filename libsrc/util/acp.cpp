#include "util/acp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "plat/plat_codepage.h"
#include "util/utf8.h"

namespace {

// 16-bit length outs cannot hold more; a wrapped value would read as a
// negative (NULL-data or NTS) length.
void put_len(int16_t* p, size_t v)
{
    if (p) *p = static_cast<int16_t>(std::min<size_t>(v, std::numeric_limits<int16_t>::max()));
}

size_t wlen(const char16_t* s)
{
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

size_t unit_count(const char16_t* s, int64_t n)
{
    if (n == SQL_NTS) return wlen(s);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t byte_count(const char* s, int64_t n)
{
    if (n == SQL_NTS) return strlen(s);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

// Bytes / units the page needs for the text (counting mode of the plat layer).
size_t bytes_for(const char16_t* s, size_t units)
{
    return plat_cp_from_utf16(s, static_cast<ptrdiff_t>(units), nullptr, 0);
}

size_t units_for(const char* s, size_t bytes)
{
    return plat_cp_to_utf16(s, static_cast<ptrdiff_t>(bytes), nullptr, 0);
}

// Into buf of n places, the text needing `need`: all of it and a NUL where
// they fit, else what fits in the n places without one. convert(out, cap)
// converts the text into at most cap places.
template <class Out, class Convert>
Out* copyCut(Out* buf, size_t need, int64_t n, Convert convert)
{
    const auto room = static_cast<size_t>(n);
    const bool fits = room > need;
    convert(buf, fits ? need : room);
    if (fits) buf[need] = 0;
    return buf;
}

}  // namespace

char* acp_dup_wcsn(const char16_t* s, int64_t n, size_t* length)
{
    if (!s) return nullptr;
    const size_t units = unit_count(s, n);
    const size_t bytes = bytes_for(s, units);
    if (length) *length = bytes;
    char* out = static_cast<char*>(malloc(bytes + 1));
    if (!out) return nullptr;
    const size_t w = plat_cp_from_utf16(s, static_cast<ptrdiff_t>(units), out, bytes);
    out[w] = '\0';
    if (length) *length = w;
    return out;
}

char* acp_dup_wcs(const char16_t* s) { return acp_dup_wcsn(s, SQL_NTS); }

char16_t* wcs_dup_acpn(const char* s, int64_t n)
{
    if (!s) return nullptr;
    const size_t bytes = byte_count(s, n);
    const size_t units = units_for(s, bytes);
    auto* out = static_cast<char16_t*>(calloc(units + 1, sizeof(char16_t)));
    if (!out) return nullptr;
    plat_cp_to_utf16(s, static_cast<ptrdiff_t>(bytes), out, units);
    return out;
}

size_t wcs_from_acp_whole(const char* s, size_t n, char16_t* buf)
{
    if (!s) return 0;
    // Every page reads ASCII as itself, and no character of one spans an
    // ASCII byte: the runs between ASCII take the page's own conversion.
    size_t i = 0, w = 0;
    while (i < n) {
        const size_t k = wcs_from_ascii(s + i, n - i, buf + w);
        i += k;
        w += k;
        size_t j = i;
        while (j < n && static_cast<unsigned char>(s[j]) >= 0x80) ++j;
        w += plat_cp_to_utf16(s + i, static_cast<ptrdiff_t>(j - i), buf + w, j - i);
        i = j;
    }
    return w;
}

char* acp_ncpy_wcs(char* buf, const char16_t* s, int64_t n)
{
    if (!buf || !s || n <= 0) return buf;
    const size_t units = wlen(s);
    return copyCut(buf, bytes_for(s, units), n,
                   [&](char* out, size_t cap) { plat_cp_from_utf16(s, static_cast<ptrdiff_t>(units), out, cap); });
}

char16_t* wcs_ncpy_acp(char16_t* buf, const char* s, int64_t n)
{
    if (!buf || !s || n <= 0) return buf;
    const size_t bytes = strlen(s);
    return copyCut(buf, units_for(s, bytes), n,
                   [&](char16_t* out, size_t cap) { plat_cp_to_utf16(s, static_cast<ptrdiff_t>(bytes), out, cap); });
}

char16_t* wcs_cpy_acp(char16_t* buf, const char* s)
{
    if (!buf || !s) return buf;
    const size_t w = plat_cp_to_utf16(s, static_cast<ptrdiff_t>(strlen(s)), buf, kUnbounded);
    buf[w] = 0;
    return buf;
}

int wcs_out_acp(const char* s, char16_t* buf, int64_t cap, int16_t* len)
{
    if (!s) return -1;
    const size_t bytes = strlen(s);
    const size_t units = units_for(s, bytes);
    put_len(len, 2 * units);
    if (!buf) return 0;
    const size_t room = cap > 0 ? static_cast<size_t>(cap) / 2 : 0;
    if (room >= units + 1) {
        plat_cp_to_utf16(s, static_cast<ptrdiff_t>(bytes), buf, units);
        buf[units] = 0;
        return 0;
    }
    if (room == 0) return -1;
    // The cut ends one unit early so the NUL never replaces half a pair.
    const size_t w = plat_cp_to_utf16(s, static_cast<ptrdiff_t>(bytes), buf, room - 1);
    buf[w] = 0;
    return -1;
}

int wcs_copy(const char16_t* s, char16_t* buf, uint16_t cap, int16_t* len)
{
    if (!s || !buf) return -1;
    const size_t units = wlen(s);
    if (cap >= units + 1) {
        memcpy(buf, s, (units + 1) * sizeof(char16_t));
        put_len(len, units);
        return 0;
    }
    if (cap == 0) return -1;
    memcpy(buf, s, (cap - 1u) * sizeof(char16_t));
    buf[cap - 1] = 0;
    put_len(len, cap - 1u);
    return -1;
}

int wcs_out(const char16_t* s, char16_t* buf, uint16_t cap, int16_t* len)
{
    if (!s) return -1;
    const size_t units = wlen(s);
    put_len(len, units);
    if (!buf) return 0;
    if (cap >= units + 1) {
        memcpy(buf, s, (units + 1) * sizeof(char16_t));
        return 0;
    }
    if (cap == 0) return -1;
    memcpy(buf, s, (cap - 1u) * sizeof(char16_t));
    buf[cap - 1] = 0;
    return -1;
}

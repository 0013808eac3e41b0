/*
 * Converts text between an 8-bit page and UTF-16, with one process-wide page number as the only
 * changing state: an index into the built-in tables or a negative mark for UTF-8. The first query
 * or conversion settles the page from the environment if nothing has selected one yet. Each
 * conversion reads the page once, so a selection made meanwhile on another thread cannot mix two
 * pages in one call. Both directions build one whole character in a small buffer, then copy or
 * merely count it, and only then move their positions.
 */
#include "plat/plat_codepage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/plat_log.h"

namespace {
struct PlatCodePage {
    const char* name;
    const char* alias;
    uint16_t hi[128];  // bytes 0x80..0xFF; 0x00..0x7F are ASCII
};
#include "plat_cp_tables.inc"

constexpr size_t kPageCount = sizeof kCodePages / sizeof kCodePages[0];

struct Reverse {
    std::array<std::pair<uint16_t, uint8_t>, 128> map;
};

// Sorted unit -> byte maps of every page, built once.
const std::array<Reverse, kPageCount>& reverse_maps()
{
    // A function-local static, so the first thread to need it builds it and others arriving
    // meanwhile wait. Only encoding a non-ASCII unit to a single-byte page gets here; UTF-8 use
    // never pays for it.
    static const std::array<Reverse, kPageCount> maps = [] {
        std::array<Reverse, kPageCount> m{};
        for (size_t p = 0; p < kPageCount; ++p) {
            for (int i = 0; i < 128; ++i)
                m[p].map[i] = {kCodePages[p].hi[i], static_cast<uint8_t>(0x80 + i)};
            // Pairs sort by unit, then by byte, so when two bytes of a page share a unit the lower
            // byte comes first and is the one the search in plat_cp_from_utf16 finds.
            std::sort(m[p].map.begin(), m[p].map.end());
        }
        return m;
    }();
    return maps;
}

constexpr int kUtf8 = -1;
constexpr int kUnset = -2;
// Holds kUnset, kUtf8 or an index below kPageCount. Code that indexes kCodePages must rule out the
// two negative values first.
std::atomic<int> g_page{kUnset};

bool eq_nocase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? *a + 32 : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? *b + 32 : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

int lookup(const char* name)
{
    if (eq_nocase(name, "UTF-8") || eq_nocase(name, "UTF8") || eq_nocase(name, "65001")) return kUtf8;
    for (size_t p = 0; p < kPageCount; ++p) {
        const PlatCodePage& cp = kCodePages[p];
        if (eq_nocase(name, cp.name) || eq_nocase(name, cp.alias)) return static_cast<int>(p);
        // "1252" for windows-1252 / cp1252
        const char* digits = cp.alias;
        while (*digits && (*digits < '0' || *digits > '9')) ++digits;
        // The prefix test keeps other aliases from matching by their digits: one like "latin1"
        // would otherwise answer to "1".
        if (strncmp(cp.alias, "cp", 2) == 0 && strcmp(name, digits) == 0) return static_cast<int>(p);
    }
    return kUnset;
}

int current()
{
    int p = g_page.load(std::memory_order_acquire);
    if (p == kUnset) {
        // plat_cp_select stores UTF-8 even for an unknown name and never kUnset, so the second
        // load yields a usable page.
        plat_cp_select(nullptr);
        p = g_page.load(std::memory_order_acquire);
    }
    return p;
}

constexpr char16_t kReplacement = 0xFFFD;

// Decodes one UTF-8 character at s (len bytes available). Returns its length
// in bytes and the code point; invalid input consumes one byte as U+FFFD.
size_t decode_utf8(const unsigned char* s, size_t len, uint32_t* cp)
{
    unsigned char c = s[0];
    if (c < 0x80) { *cp = c; return 1; }
    size_t need;
    uint32_t v, min;
    // C0 and C1 are left out because they could only begin overlong forms, and leads above F4
    // would pass U+10FFFF. For E2 82 AC, v goes 2, 0x82, 0x20AC.
    if (c >= 0xC2 && c <= 0xDF) { need = 2; v = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { need = 3; v = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { need = 4; v = c & 0x07; min = 0x10000; }
    else { *cp = kReplacement; return 1; }
    // A sequence cut off by the end of the input is not held back for a later call: its bytes
    // become U+FFFD one by one.
    if (len < need) { *cp = kReplacement; return 1; }
    for (size_t i = 1; i < need; ++i) {
        if ((s[i] & 0xC0) != 0x80) { *cp = kReplacement; return 1; }
        v = (v << 6) | (s[i] & 0x3F);
    }
    // min catches overlong forms: E0 80 80 gives v = 0, below 0x800. Only the lead byte is
    // consumed, so the two bytes after it are then rejected on their own, making three U+FFFD in
    // all.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) { *cp = kReplacement; return 1; }
    *cp = v;
    return need;
}
}  // namespace

bool plat_cp_select(const char* name)
{
    bool known = true;
    int p = kUtf8;
    if (!name || !*name) {
        const char* env = getenv("ZDX_CODEPAGE");
        if (env && *env) {
            p = lookup(env);
            if (p == kUnset) {
                plat_log(PLAT_LOG_WARNING, "libsrc/plat/plat_codepage", __LINE__,
                           "ZDX_CODEPAGE: unknown code page \"%s\", using UTF-8", env);
                p = kUtf8;
                known = false;
            }
        }
    } else {
        p = lookup(name);
        if (p == kUnset) {
            p = kUtf8;
            known = false;
        }
    }
    // Reached for unknown names too, so a failed call still replaces the page chosen before.
    g_page.store(p, std::memory_order_release);
    return known;
}

const char* plat_cp_name()
{
    int p = current();
    return p == kUtf8 ? "UTF-8" : kCodePages[p].name;
}

bool plat_cp_is_utf8() { return current() == kUtf8; }

size_t plat_cp_to_utf16(const char* s, ptrdiff_t n, char16_t* out, size_t cap, size_t* used)
{
    const auto* u = reinterpret_cast<const unsigned char*>(s);
    // A null s counts as empty whatever n is. The + 1 takes in the NUL, so the output is
    // terminated as well if it fits.
    const size_t len = !s ? 0 : (n < 0 ? strlen(s) + 1 : static_cast<size_t>(n));
    const int page = current();
    size_t i = 0, w = 0;
    while (i < len) {
        char16_t units[2];
        size_t nu = 1, nb = 1;
        if (page == kUtf8) {
            uint32_t cp;
            nb = decode_utf8(u + i, len - i, &cp);
            // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits give D83D, the lower
            // ten DE00.
            if (cp >= 0x10000) {
                cp -= 0x10000;
                units[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
                units[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
                nu = 2;
            } else {
                units[0] = static_cast<char16_t>(cp);
            }
        } else {
            units[0] = u[i] < 0x80 ? u[i] : kCodePages[page].hi[u[i] - 0x80];
        }
        if (out) {
            // Leaves before w and i move, so *used is the start of the character that did not fit
            // and a caller can resume there.
            if (w + nu > cap) break;
            for (size_t k = 0; k < nu; ++k) out[w + k] = units[k];
        }
        w += nu;
        i += nb;
    }
    if (used) *used = i;
    return w;
}

size_t plat_cp_from_utf16(const char16_t* s, ptrdiff_t n, char* out, size_t cap, size_t* used)
{
    size_t len = 0;
    if (s) {
        if (n < 0) {
            while (s[len]) ++len;
            ++len;
        } else {
            len = static_cast<size_t>(n);
        }
    }
    const int page = current();
    size_t i = 0, w = 0;
    while (i < len) {
        unsigned char bytes[4];
        size_t nb = 1, nu = 1;
        uint32_t c = s[i];
        if (page == kUtf8) {
            // The i + 1 < len test comes before the read of the next unit; a high surrogate at the
            // very end of the input therefore counts as unpaired.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                nu = 2;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                c = kReplacement;
            }
            if (c < 0x80) { bytes[0] = static_cast<unsigned char>(c); }
            else if (c < 0x800) { bytes[0] = 0xC0 | (c >> 6); bytes[1] = 0x80 | (c & 0x3F); nb = 2; }
            else if (c < 0x10000) {
                bytes[0] = 0xE0 | (c >> 12); bytes[1] = 0x80 | ((c >> 6) & 0x3F);
                bytes[2] = 0x80 | (c & 0x3F); nb = 3;
            } else {
                bytes[0] = 0xF0 | (c >> 18); bytes[1] = 0x80 | ((c >> 12) & 0x3F);
                bytes[2] = 0x80 | ((c >> 6) & 0x3F); bytes[3] = 0x80 | (c & 0x3F); nb = 4;
            }
        } else if (c < 0x80) {
            bytes[0] = static_cast<unsigned char>(c);
        } else {
            const auto& map = reverse_maps()[page].map;
            // Byte 0 sorts below every stored byte (0x80 and up), so the search lands on the first
            // entry for this unit. Surrogate pairs are not joined here: each half is looked up
            // alone.
            auto it = std::lower_bound(map.begin(), map.end(), std::make_pair(static_cast<uint16_t>(c), uint8_t{0}));
            bytes[0] = (it != map.end() && it->first == c) ? it->second : '?';
        }
        if (out) {
            if (w + nb > cap) break;
            memcpy(out + w, bytes, nb);
        }
        w += nb;
        i += nu;
    }
    if (used) *used = i;
    return w;
}

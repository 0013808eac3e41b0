/*
 * Renders a printf-style format against an array of 64-bit slots instead of a va_list. Literal
 * text is copied through, while each conversion is rebuilt in a small buffer with a length
 * modifier that suits a 64-bit value, then printed on its own. Everything reaches the output
 * through append, whose false result ends the walk once the buffer is full.
 */
#include <cstring>

#include "odbc/handles/trace.h"
#include "plat/plat_number.h"

namespace {

// Appends text, keeping room for the NUL; returns false once the output is full.
bool append(char* out, size_t cap, size_t* len, const char* text, size_t n)
{
    if (*len + 1 >= cap) return false;
    size_t room = cap - 1 - *len;
    if (n > room) n = room;
    memcpy(out + *len, text, n);
    *len += n;
    out[*len] = '\0';
    // With cap 4, appending "abcd" stores "abc" and returns false, as only the NUL's place was
    // left.
    return *len + 1 < cap;
}

}  // namespace

size_t TraceFormatArgs(const char* fmt, const uint64_t* slots, int nslots, char* out, size_t cap)
{
    if (!out || cap == 0) return 0;
    out[0] = '\0';
    size_t len = 0;
    int next = 0;
    for (const char* p = fmt ? fmt : ""; *p;) {
        if (*p != '%') {
            const char* lit = p;
            while (*p && *p != '%') ++p;
            if (!append(out, cap, &len, lit, static_cast<size_t>(p - lit))) break;
            continue;
        }
        if (p[1] == '%') {
            if (!append(out, cap, &len, "%", 1)) break;
            p += 2;
            continue;
        }
        // One conversion: flags, width and precision are kept; the length
        // modifier is replaced by the width the slot's value is printed with.
        const char* start = p++;
        // The limits below keep flags, width and precision within 24 characters, which leaves room
        // for "ll", the conversion letter and the NUL.
        char spec[32] = "%";
        size_t sl = 1;
        while (*p && strchr("-+ #0", *p) && sl < 8) spec[sl++] = *p++;
        while (*p >= '0' && *p <= '9' && sl < 16) spec[sl++] = *p++;
        if (*p == '.') {
            spec[sl++] = *p++;
            while (*p >= '0' && *p <= '9' && sl < 24) spec[sl++] = *p++;
        }
        bool wide = false;
        // strchr also matches the terminating NUL, so *p is tested first; otherwise the loop would
        // run past the end of the format.
        while (*p && strchr("hlLqjzt", *p)) {
            if (*p != 'h') wide = true;
            ++p;
        }
        const char conv = *p;
        // The format ended inside a conversion: the unfinished text is copied as written and takes
        // no slot.
        if (!conv) {
            append(out, cap, &len, start, strlen(start));
            break;
        }
        ++p;
        const uint64_t v = next < nslots ? slots[next] : 0;
        // Advances even past the last slot and for unknown conversions, so later ones keep their
        // positions.
        ++next;
        char piece[96];
        switch (conv) {
        case 'd':
        case 'i':
            memcpy(spec + sl, "lld", 4);
            // Without a wide modifier only the low 32 bits count, as the upper half of the slot
            // may not belong to the value: 0xFFFFFFFF prints as -1 with %d but as 4294967295 with
            // %lld.
            plat_snprintf(piece, sizeof piece, spec,
                          wide ? static_cast<long long>(v) : static_cast<long long>(static_cast<int32_t>(v)));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            spec[sl] = 'l';
            spec[sl + 1] = 'l';
            spec[sl + 2] = conv;
            spec[sl + 3] = '\0';
            // The cast to 32 bits drops the upper half without sign extension, so a slot of all
            // ones prints as ffffffff with %x.
            plat_snprintf(piece, sizeof piece, spec,
                          wide ? static_cast<unsigned long long>(v)
                               : static_cast<unsigned long long>(static_cast<uint32_t>(v)));
            break;
        case 'c':
            memcpy(spec + sl, "c", 2);
            // Only the low byte is used. A zero byte ends the piece early, so a plain %c adds
            // nothing for it.
            plat_snprintf(piece, sizeof piece, spec, static_cast<int>(static_cast<unsigned char>(v)));
            break;
        case 'p':
        case 's':
            // Strings show as addresses: the trace never reads application memory.
            plat_snprintf(piece, sizeof piece, "%llX", static_cast<unsigned long long>(v));
            break;
        default:
            // An unknown conversion shows its own text in place of a value.
            plat_snprintf(piece, sizeof piece, "%.*s", static_cast<int>(p - start), start);
            break;
        }
        if (!append(out, cap, &len, piece, strlen(piece))) break;
    }
    return len;
}

#include "rowset/strcopy.h"

#include <algorithm>
#include <cstring>

#include <sqlext.h>

#include "agent/errcodes.h"
#include "plat/plat_codepage.h"

namespace {

SQLRETURN Result(const int* err) { return *err == ER_TRUNCATED ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS; }

// Length output for a converted copy: the converted size of what is in hand
// plus, for a piece of a longer value, the rest counted one to one.
int64_t ConvertedTotal(int64_t total, uint64_t srcLen, uint64_t converted)
{
    if (total == SQL_NO_TOTAL) return SQL_NO_TOTAL;
    uint64_t out = converted;
    if (total > 0 && static_cast<uint64_t>(total) > srcLen) out += static_cast<uint64_t>(total) - srcLen;
    return static_cast<int64_t>(out);
}

bool ValueGoesOn(int64_t total, uint64_t len)
{
    return total != SQL_NO_TOTAL && total > 0 && static_cast<uint64_t>(total) > len;
}

// How much of a value of `need` bytes goes into a buffer of dstLen bytes that
// must also hold a terminator of `nul` bytes. Returns false, with *rc, when
// the copy stops here (an empty buffer, or a cut that is not allowed);
// otherwise *room is the number of value bytes to write and *err marks a cut.
bool FitValue(uint64_t need, uint64_t nul, uint64_t dstLen, int truncOK, int64_t total, uint64_t len, int* err,
              uint64_t* room, SQLRETURN* rc)
{
    if (dstLen == 0) {
        *err = ER_TRUNCATED;
        *rc = SQL_SUCCESS_WITH_INFO;
        return false;
    }
    *room = need;
    if (need + nul > dstLen) {
        if (!truncOK) {
            *err = ER_NUM_RANGE;
            *rc = SQL_ERROR;
            return false;
        }
        *err = ER_TRUNCATED;
        *room = dstLen >= nul ? dstLen - nul : 0;
    } else if (ValueGoesOn(total, len)) {
        *err = ER_TRUNCATED;
    }
    return true;
}

// The copies that do not convert, of units of U bytes (bytes, or UTF-16
// with lengths in bytes): the unit is fixed at compile time, so a byte copy
// pays nothing for the wide one's rules. A cut keeps whole units; the
// terminator is one unit and is left out where the buffer cannot hold it.
template <uint64_t U>
SQLRETURN CopyUnits(const void* src, uint64_t srcLen, uint64_t len, int64_t total, int withNul, int truncOK,
                    void* dst, uint64_t dstLen, int64_t* lenPtr, int* err, CopyProgress* progress)
{
    int dummy = 0;
    if (!err) err = &dummy;
    if (progress) progress->consumed = 0;
    if (lenPtr) *lenPtr = total ? total : static_cast<int64_t>(srcLen);
    uint64_t n = 0;
    SQLRETURN rc;
    if (!FitValue(srcLen, withNul ? U : 0, dstLen, truncOK, total, len, err, &n, &rc)) return rc;
    if constexpr (U > 1) {
        if (n < srcLen) n -= n % U;
    }
    auto* out = static_cast<unsigned char*>(dst);
    if (n) memcpy(out, src, n);
    // FitValue stops at an empty buffer: a byte terminator always has room.
    if (withNul && (U == 1 || dstLen >= U)) memset(out + n, 0, U);
    if (progress) progress->consumed = n;
    return Result(err);
}

bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 1) == 0; }

constexpr size_t kChunk = 128;  // UTF-16 units staged on the stack

// UTF-16 at any address to 8-bit text (out null: only counts), through an
// aligned chunk on the stack; a surrogate pair is never split between chunks.
size_t FromUtf16(const void* src, size_t units, char* out, size_t cap, size_t* usedUnits)
{
    if (Aligned16(src)) return plat_cp_from_utf16(static_cast<const char16_t*>(src), static_cast<ptrdiff_t>(units),
                                                  out, cap, usedUnits);
    const auto* bytes = static_cast<const unsigned char*>(src);
    char16_t chunk[kChunk];
    size_t done = 0, w = 0;
    while (done < units) {
        size_t n = std::min(kChunk, units - done);
        memcpy(chunk, bytes + 2 * done, 2 * n);
        if (done + n < units && n > 1 && chunk[n - 1] >= 0xD800 && chunk[n - 1] <= 0xDBFF) --n;
        size_t used = 0;
        w += plat_cp_from_utf16(chunk, static_cast<ptrdiff_t>(n), out ? out + w : nullptr, out ? cap - w : 0, &used);
        done += used;
        if (used < n) break;  // the output is full
    }
    if (usedUnits) *usedUnits = done;
    return w;
}

// 8-bit text to UTF-16 at any address, at most capUnits units.
size_t ToUtf16(const char* s, size_t len, void* dst, size_t capUnits, size_t* usedBytes)
{
    if (Aligned16(dst))
        return plat_cp_to_utf16(s, static_cast<ptrdiff_t>(len), static_cast<char16_t*>(dst), capUnits, usedBytes);
    char16_t chunk[kChunk];
    size_t w = 0, used = 0;
    while (w < capUnits && used < len) {
        size_t u = 0;
        const size_t n = plat_cp_to_utf16(s + used, static_cast<ptrdiff_t>(len - used), chunk,
                                          std::min(kChunk, capUnits - w), &u);
        if (n == 0) break;
        memcpy(static_cast<char*>(dst) + 2 * w, chunk, 2 * n);
        w += n;
        used += u;
    }
    if (usedBytes) *usedBytes = used;
    return w;
}

// Whether the first character of the text takes two UTF-16 units; *pair
// gets them and *bytes the character's length.
bool FirstIsPair(const char* s, size_t len, char16_t pair[2], size_t* bytes)
{
    if (len == 0) return false;
    size_t used = 0;
    // Two units: one character of two, or two of one; only a surrogate
    // pair is the first.
    if (plat_cp_to_utf16(s, static_cast<ptrdiff_t>(len), pair, 2, &used) != 2) return false;
    if (pair[0] < 0xD800 || pair[0] > 0xDBFF) return false;
    *bytes = used;
    return true;
}

// The 8-bit bytes (at most four) of the character that starts the n units
// of UTF-16 at src (any address); *units gets its units (two for a pair).
size_t CharBytes(const unsigned char* src, size_t n, char out[4], size_t* units)
{
    char16_t u[2];
    memcpy(u, src, n > 1 ? 4 : 2);
    *units = n > 1 && u[0] >= 0xD800 && u[0] <= 0xDBFF && u[1] >= 0xDC00 && u[1] <= 0xDFFF ? 2 : 1;
    return plat_cp_from_utf16(u, static_cast<ptrdiff_t>(*units), out, 4);
}

}  // namespace

SQLRETURN CopyOutData(const void* src, uint64_t srcLen, uint64_t len, int64_t total, int withNul, int truncOK,
                      void* dst, uint64_t dstLen, int64_t* lenPtr, int* err, CopyProgress* progress)
{
    return CopyUnits<1>(src, srcLen, len, total, withNul, truncOK, dst, dstLen, lenPtr, err, progress);
}

SQLRETURN CopyOutWToA(const void* src, uint64_t srcLen, uint64_t len, int64_t total, int withNul, int truncOK,
                      void* dst, uint64_t dstLen, int64_t* lenPtr, int* err, CopyProgress* progress)
{
    int dummy = 0;
    if (!err) err = &dummy;
    if (progress) progress->consumed = 0;
    const auto* units = static_cast<const unsigned char*>(src);
    // The bytes of a character split by the previous piece that it delivered.
    char first[4];
    size_t firstUnits = 0, firstBytes = 0, skip = progress ? progress->splitIn : 0;
    if (skip) {
        firstBytes = srcLen ? CharBytes(units, srcLen, first, &firstUnits) : 0;
        if (skip >= firstBytes) skip = 0;
    }
    const uint64_t bytesAll = !plat_cp_is_utf8()                        ? srcLen
                              : progress && progress->convertedIn >= 0 ? static_cast<uint64_t>(progress->convertedIn)
                                                                       : FromUtf16(src, srcLen, nullptr, 0, nullptr) - skip;
    if (progress) {
        progress->convertedLeft = static_cast<int64_t>(bytesAll);
        progress->splitOut = static_cast<uint8_t>(skip);
    }
    if (lenPtr) *lenPtr = ConvertedTotal(total, srcLen, bytesAll);
    uint64_t cap = 0;
    SQLRETURN rc;
    if (!FitValue(bytesAll, withNul ? 1 : 0, dstLen, truncOK, total, len, err, &cap, &rc)) return rc;
    auto* out = static_cast<char*>(dst);
    size_t w = 0, used = 0, split = skip;
    if (cap && skip) {
        w = std::min<size_t>(firstBytes - skip, cap);
        memcpy(out, first + skip, w);
        split = skip + w < firstBytes ? skip + w : 0;
        if (!split) used = firstUnits;
    }
    if (w < cap) {
        size_t u = 0;
        w += FromUtf16(units + 2 * used, srcLen - used, out + w, cap - w, &u);
        used += u;
        // Room left, and the next character does not fit whole: its first
        // bytes fill the buffer.
        if (w < cap && used < srcLen) {
            char next[4];
            size_t nextUnits = 0;
            const size_t n = CharBytes(units + 2 * used, srcLen - used, next, &nextUnits);
            if (cap - w < n) {
                split = cap - w;
                memcpy(out + w, next, split);
                w = cap;
            }
        }
    }
    if (withNul) out[w] = 0;
    if (progress) {
        progress->consumed = used * 2;
        progress->convertedLeft = static_cast<int64_t>(bytesAll - w);
        progress->splitOut = static_cast<uint8_t>(split);
    }
    return Result(err);
}

SQLRETURN CopyOutAToW(const void* src, uint64_t srcLen, uint64_t len, int64_t total, int withNul, int truncOK,
                      void* dst, uint64_t dstLen, int64_t* lenPtr, int* err, CopyProgress* progress)
{
    int dummy = 0;
    if (!err) err = &dummy;
    const char* s = static_cast<const char*>(src);
    const auto n = static_cast<ptrdiff_t>(srcLen);
    // The second unit of a character split by the previous piece comes first.
    char16_t first[2];
    size_t firstBytes = 0;
    const bool halfIn = progress && progress->splitIn && plat_cp_is_utf8() && FirstIsPair(s, srcLen, first, &firstBytes);
    if (progress) {
        progress->consumed = 0;
        progress->splitOut = halfIn ? 1 : 0;
    }
    const uint64_t unitsAll = !plat_cp_is_utf8()                        ? srcLen
                              : progress && progress->convertedIn >= 0 ? static_cast<uint64_t>(progress->convertedIn)
                                                                       : plat_cp_to_utf16(s, n, nullptr, 0) - halfIn;
    if (progress) progress->convertedLeft = static_cast<int64_t>(unitsAll);
    if (lenPtr) {
        const int64_t units = ConvertedTotal(total, srcLen, unitsAll);
        *lenPtr = units == SQL_NO_TOTAL ? SQL_NO_TOTAL : 2 * units;
    }
    uint64_t roomBytes = 0;
    SQLRETURN rc;
    if (!FitValue(2 * unitsAll, withNul ? 2 : 0, dstLen, truncOK, total, len, err, &roomBytes, &rc)) return rc;
    const uint64_t capUnits = roomBytes / 2;
    auto* out = static_cast<char*>(dst);
    size_t w = 0, used = 0;
    bool halfOut = halfIn;
    if (capUnits && halfIn) {
        memcpy(out, &first[1], 2);
        w = 1;
        used = firstBytes;
        halfOut = false;
    }
    if (w < capUnits) {
        size_t u = 0;
        w += ToUtf16(s + used, srcLen - used, out + 2 * w, capUnits - w, &u);
        used += u;
        // Room for one unit more, and the next character takes two: its
        // first unit fills the buffer.
        char16_t pair[2];
        size_t pairBytes = 0;
        if (w < capUnits && FirstIsPair(s + used, srcLen - used, pair, &pairBytes)) {
            memcpy(out + 2 * w, &pair[0], 2);
            ++w;
            halfOut = true;
        }
    }
    if (withNul && dstLen >= 2) memset(out + w * 2, 0, 2);
    if (progress) {
        progress->consumed = used;
        progress->convertedLeft = static_cast<int64_t>(unitsAll - w);
        progress->splitOut = halfOut ? 1 : 0;
    }
    return Result(err);
}

SQLRETURN CopyOutW(const void* src, uint64_t srcLen, uint64_t len, int64_t total, int withNul, int truncOK,
                   void* dst, uint64_t dstLen, int64_t* lenPtr, int* err, CopyProgress* progress)
{
    return CopyUnits<2>(src, srcLen, len, total, withNul, truncOK, dst, dstLen, lenPtr, err, progress);
}

int StrCopyTrunc(const char* src, char* dst, uint16_t bufLen, uint16_t* outLen)
{
    if (!src || !dst) return -1;
    const size_t n = strlen(src);
    if (n + 1 <= bufLen) {
        memcpy(dst, src, n + 1);
        if (outLen) *outLen = static_cast<uint16_t>(n);
        return 0;
    }
    if (bufLen == 0) return -1;
    memcpy(dst, src, bufLen - 1u);
    dst[bufLen - 1] = 0;
    if (outLen) *outLen = static_cast<uint16_t>(bufLen - 1);
    return -1;
}

int StrCopyOut(const char* src, char* dst, uint16_t bufLen, int16_t* outLen)
{
    if (!src) return -1;
    const size_t n = strlen(src);
    if (outLen) *outLen = static_cast<int16_t>(n);
    if (!dst) return 0;
    if (n + 1 <= bufLen) {
        memcpy(dst, src, n + 1);
        return 0;
    }
    if (bufLen == 0) return -1;
    memcpy(dst, src, bufLen - 1u);
    dst[bufLen - 1] = 0;
    return -1;
}

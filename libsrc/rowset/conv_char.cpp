// Stored character, wide and binary values into application buffers, and
// the text parsers that decide how numbers from the database land in numeric
// C types.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "agent/errcodes.h"
#include "plat/plat_number.h"
#include "rowset/conv.h"
#include "rowset/rstrace.h"
#include "rowset/strcopy.h"
#include "util/utf8.h"

namespace {

// Unlike isspace, these comparisons give the same answer in every locale and accept a char with a
// negative value.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Extent of a counted text: up to its first NUL within the count.
uint64_t TextLen(const char* text, uint64_t n)
{
    // A null text counts as empty, which also keeps the null pointer away from memchr.
    if (!text) return 0;
    const void* nul = memchr(text, 0, n);
    return nul ? static_cast<uint64_t>(static_cast<const char*>(nul) - text) : n;
}

// The precision of %.*s is an int. A count beyond INT_MAX could turn negative in the cast, and
// printf treats a negative precision as none at all, reading on to a NUL that counted text need
// not have.
int PrintLen(uint64_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// The targets whose size comes from the caller's buffer length. VarStart refuses a negative length
// for these only.
bool VarType(int32_t cType) { return cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY; }

// Only picks the error code in NumberTarget: a date or time target gets ER_NOT_CAPABLE, other
// unmatched types ER_RESTRICTED_TYPE.
bool DateTimeType(int32_t cType)
{
    switch (cType) {
    case SQL_C_DATE: case SQL_C_TIME: case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_DATE: case SQL_C_TYPE_TIME: case SQL_C_TYPE_TIMESTAMP:
        return true;
    default:
        return false;
    }
}

// Integer targets of a text, with their bounds and sizes.
struct IntTarget {
    int32_t cType;
    // Bounds as 32-bit patterns. A signed minimum is sign-extended to 32 bits, so -32768 is stored
    // as 0xFFFF8000 whatever the target's size; ParseInteger reads the pattern back as signed.
    uint32_t min, max;
    uint32_t size;
};
constexpr IntTarget kIntTargets[] = {
    {SQL_C_LONG, 0x80000000u, 0x7FFFFFFFu, 4},  {SQL_C_SLONG, 0x80000000u, 0x7FFFFFFFu, 4},
    {SQL_C_ULONG, 0, 0xFFFFFFFFu, 4},           {SQL_C_SHORT, 0xFFFF8000u, 0x7FFF, 2},
    {SQL_C_SSHORT, 0xFFFF8000u, 0x7FFF, 2},     {SQL_C_USHORT, 0, 0xFFFF, 2},
    {SQL_C_TINYINT, 0xFFFFFF80u, 0x7F, 1},      {SQL_C_STINYINT, 0xFFFFFF80u, 0x7F, 1},
    {SQL_C_UTINYINT, 0, 0xFF, 1},               {SQL_C_BIT, 0, 1, 1},
};

// Null means "not an integer of at most 32 bits", and NumberTarget then goes on to its switch.
const IntTarget* FindIntTarget(int32_t cType)
{
    for (const IntTarget& t : kIntTargets)
        if (t.cType == cType) return &t;
    return nullptr;
}

// Writes the low `size` bytes of a 32-bit result (little-endian machine).
SQLRETURN PutInt(int32_t v, uint32_t size, void* target, int64_t* lenPtr, int* err)
{
    if (size == 4) return CopyOutFixed(&v, 4, target, lenPtr, err);
    if (size == 2) {
        // The parser has already held the value to the target's bounds, so the cut loses nothing.
        // 65535 for SQL_C_USHORT becomes -1 here, but both are the bytes FF FF.
        const auto s = static_cast<int16_t>(v);
        return CopyOutFixed(&s, 2, target, lenPtr, err);
    }
    const auto b = static_cast<int8_t>(v);
    return CopyOutFixed(&b, 1, target, lenPtr, err);
}

// A double narrowed to a float must still be the value, not an infinity.
bool FitsFloat(double d) { return !std::isfinite(d) || std::fabs(d) <= FLT_MAX; }

// The numeric targets of a text, narrow or wide: Text supplies the parsers.
template <typename Text>
SQLRETURN NumberTarget(const Text& text, int32_t cType, void* target, int64_t* lenPtr, int* err, int32_t scale,
                       int32_t precision)
{
    if (const IntTarget* t = FindIntTarget(cType)) {
        int32_t v = 0;
        // The parser reports into a local code, so that the code the caller sees can still be
        // chosen below.
        int code = ER_NONE;
        SQLRETURN rc = text.Number(t->min, t->max, &v, &code);
        // For SQL_C_BIT each parse failure is reported as ER_NUM_RANGE, so "2" and "abc" give the
        // same code. The other integer types keep the parser's distinction between malformed text
        // and a value out of range.
        if (rc != SQL_SUCCESS) return CopyFail(err, cType == SQL_C_BIT ? ER_NUM_RANGE : code);
        return PutInt(v, t->size, target, lenPtr, err);
    }
    switch (cType) {
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: {
        // The signed bounds are the bit patterns of the lowest and highest 64-bit values. A
        // negative result comes back in two's complement in v, so the same eight bytes serve both
        // types.
        const bool s = cType == SQL_C_SBIGINT;
        uint64_t v = 0;
        int code = ER_NONE;
        if (text.Number64(s ? 0x8000000000000000ull : 0, s ? 0x7FFFFFFFFFFFFFFFull : ~0ull, &v, &code) != SQL_SUCCESS)
            return CopyFail(err, code);
        return CopyOutFixed(&v, 8, target, lenPtr, err);
    }
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE: {
        double d = 0;
        int code = ER_NONE;
        if (text.Decimal(&d, &code) != SQL_SUCCESS) return CopyFail(err, code);
        if (cType == SQL_C_DOUBLE) return CopyOutFixed(&d, 8, target, lenPtr, err);
        // Must come before the cast: 1e39 is a valid double but lies beyond FLT_MAX, so it is
        // refused with ER_NUM_RANGE.
        if (!FitsFloat(d)) return CopyFail(err, ER_NUM_RANGE);
        const auto f = static_cast<float>(d);
        return CopyOutFixed(&f, 4, target, lenPtr, err);
    }
    case SQL_C_NUMERIC: {
        SQL_NUMERIC_STRUCT n{};
        // Parsed into a local structure, so a refused text leaves the target untouched. The
        // caller's err is passed directly because a success with a warning also has a code to
        // deliver.
        const SQLRETURN rc = text.Numeric(&n, scale, precision, err);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
        // A byte copy works whatever the alignment of the application's buffer.
        memcpy(target, &n, sizeof n);
        if (lenPtr) *lenPtr = sizeof n;
        return rc == SQL_SUCCESS && *err == ER_TRUNCATED ? SQL_SUCCESS_WITH_INFO : rc;
    }
    default:
        return CopyFail(err, DateTimeType(cType) ? ER_NOT_CAPABLE : ER_RESTRICTED_TYPE);
    }
}

// A counted text (bytes or UTF-16 units) with the parsers of its width.
template <typename Ch, auto ToNumber, auto ToNumber64, auto ToDecimal, auto ToNumeric>
struct ParsedText {
    // Borrowed, not owned: the text must outlive this object. The count n is in units of Ch, not
    // bytes, which is why ConvertWCHAR halves its length first.
    const Ch* s;
    uint64_t n;
    SQLRETURN Number(uint32_t lo, uint32_t hi, int32_t* v, int* e) const { return ToNumber(s, n, lo, hi, v, e); }
    SQLRETURN Number64(uint64_t lo, uint64_t hi, uint64_t* v, int* e) const { return ToNumber64(s, n, lo, hi, v, e); }
    SQLRETURN Decimal(double* v, int* e) const { return ToDecimal(s, n, v, e); }
    // Scale comes before precision here and in the parsers. Both are int32_t, so swapped arguments
    // would compile without complaint.
    SQLRETURN Numeric(SQL_NUMERIC_STRUCT* v, int32_t sc, int32_t p, int* e) const
    {
        return ToNumeric(s, n, v, sc, p, e);
    }
};
using NarrowText = ParsedText<char, CharToNumber, CharToNumber64, CharToDecimal, CharToNumeric>;
using WideText = ParsedText<char16_t, WCharToNumber, WCharToNumber64, WCharToDecimal, WCharToNumeric>;

// UTF-16 text as UTF-8 for the 8-bit parsers: on the stack when short, so
// that ordinary numbers cost no allocation.
class Utf8Copy {
public:
    Utf8Copy(const char16_t* s, uint64_t units)
    {
        const auto n = static_cast<int64_t>(units);
        // A null or empty text, or a count that turns negative in the cast, gives length 0 and
        // ends up as an empty string rather than a failure.
        len_ = s && n > 0 ? static_cast<uint64_t>(utf8_len_wcs(s, n)) : 0;
        char* buf = local_;
        // One byte is kept for the terminator: 127 bytes of UTF-8 still fit in local_, 128 go to
        // the heap.
        if (len_ + 1 > sizeof local_) {
            heap_ = static_cast<char*>(malloc(len_ + 1));
            buf = heap_;
        }
        // When malloc fails text_ stays null while len_ is already set, so callers must test
        // text() before using len().
        if (!buf) return;
        if (len_) utf8_from_wcsn(s, buf, n, static_cast<int64_t>(len_), nullptr);
        buf[len_] = 0;
        text_ = buf;
    }
    // heap_ is null when the stack buffer was used, and free accepts null.
    ~Utf8Copy() { free(heap_); }
    // A copied object would free heap_ twice, and its text_ could point into the other object's
    // local_.
    Utf8Copy(const Utf8Copy&) = delete;
    Utf8Copy& operator=(const Utf8Copy&) = delete;
    // Valid only while this object lives, since it may point into the object itself.
    const char* text() const { return text_; }
    uint64_t len() const { return len_; }

private:
    char local_[128];
    char* heap_ = nullptr;
    const char* text_ = nullptr;
    uint64_t len_ = 0;
};

// The copy lives until parse returns, so parse must not keep the pointer. It receives the length
// in UTF-8 bytes, which can exceed the number of UTF-16 units.
template <typename Parse>
SQLRETURN ViaUtf8(const char* name, const char16_t* s, uint64_t units, int* err, Parse parse)
{
    RS_TRACE("%s", name);
    Utf8Copy copy(s, units);
    if (!copy.text()) return CopyFail(err, ER_NO_MEMORY);
    return parse(copy.text(), copy.len());
}

// Reads digits into a bounded magnitude (CharToNumber and CharToNumber64).
template <typename U>
SQLRETURN ParseInteger(const char* text, uint64_t length, U min, U max, U* out, int* err)
{
    // min and max are bit patterns of U; a min with its top bit set marks a signed target. *out is
    // written only on success.
    const uint64_t n = TextLen(text, length);
    uint64_t i = 0;
    while (i < n && IsSpace(text[i])) ++i;
    bool negative = false;
    // At most one sign is taken. In "+-5" the second one stops the digit loop before it starts,
    // and the text is refused as malformed.
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The bound of a negative number is the magnitude of min's negative
    // value; an unsigned target (min 0) allows only -0.
    using S = std::make_signed_t<U>;
    // For SQL_C_SHORT min is 0xFFFF8000, and 0 - min is 32768. So "-32768" passes and "-32769"
    // does not, while the positive limit stays 32767.
    const U limit = negative ? (static_cast<S>(min) < 0 ? static_cast<U>(U{0} - min) : U{0}) : max;
    U value = 0;
    // Overflow is remembered rather than returned at once, because the rest of the text must still
    // be checked: for a limit of 255, "300" is ER_NUM_RANGE but "300x" is ER_ASSIGNMENT.
    bool digits = false, overflow = false;
    for (; i < n && IsDigit(text[i]); ++i) {
        const U d = static_cast<U>(text[i] - '0');
        digits = true;
        // Tested before multiplying, so value cannot wrap. With a limit of 255 and value 25, the
        // digit 5 is accepted and 6 is not, since 255 / 10 is 25 and 255 % 10 is 5.
        if (overflow || value > limit / 10 || (value == limit / 10 && d > limit % 10))
            overflow = true;
        else
            value = value * 10 + d;
    }
    while (i < n && IsSpace(text[i])) ++i;
    // Catches empty or blank text, a lone sign and anything after the digits; "12.5" is refused
    // here too, not rounded.
    if (i < n || !digits) return CopyFail(err, ER_ASSIGNMENT);
    if (overflow) return CopyFail(err, ER_NUM_RANGE);
    *out = negative ? static_cast<U>(U{0} - value) : value;
    return SQL_SUCCESS;
}

// Hexadecimal text of binary values: two characters per byte (four bytes
// per byte for UTF-16 text).
constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

// ---- Parsers --------------------------------------------------------------

SQLRETURN CharToNumber(const char* text, uint64_t length, uint32_t min, uint32_t max, int32_t* out, int* err)
{
    RS_TRACE("CharToNumber: %.*s", PrintLen(TextLen(text, length)), text ? text : "");
    uint32_t v = 0;
    const SQLRETURN rc = ParseInteger<uint32_t>(text, length, min, max, &v, err);
    // A null out makes this a pure check. The cast keeps the bits: 4294967295 for an unsigned
    // target arrives as -1, and PutInt writes the same four bytes.
    if (rc == SQL_SUCCESS && out) *out = static_cast<int32_t>(v);
    return rc;
}

SQLRETURN CharToNumber64(const char* text, uint64_t length, uint64_t min, uint64_t max, uint64_t* out, int* err)
{
    RS_TRACE("CharToNumber64: %.*s", PrintLen(TextLen(text, length)), text ? text : "");
    uint64_t v = 0;
    const SQLRETURN rc = ParseInteger<uint64_t>(text, length, min, max, &v, err);
    // Two's complement in an unsigned type: with signed bounds, "-1" is delivered as all one bits.
    if (rc == SQL_SUCCESS && out) *out = v;
    return rc;
}

SQLRETURN CharToDecimal(const char* text, uint64_t length, double* out, int* err)
{
    const uint64_t n = TextLen(text, length);
    RS_TRACE("CharToDecimal: %.*s", PrintLen(n), text ? text : "");
    // Keeps the copy within buf, which has room for 512 characters and the terminator. The limit
    // applies to the raw text, before commas are removed.
    if (n > 512) return CopyFail(err, ER_NUM_RANGE);
    char buf[513];
    uint64_t w = 0;
    for (uint64_t i = 0; i < n; ++i) {
        // Only a dollar sign at the very start is skipped; one after a blank or a minus sign stays
        // in the text.
        if (i == 0 && text[i] == '$') continue;
        // Commas go wherever they stand, with no check of the grouping: "$1,234.50" becomes
        // "1234.50", and "1,2,3" becomes "123".
        if (text[i] == ',') continue;
        buf[w++] = text[i];
    }
    buf[w] = 0;
    char* end = nullptr;
    const double d = plat_strtod(buf, &end);
    // The whole cleaned text must have been consumed; a rest that plat_strtod left unread refuses
    // the value.
    if (end != buf + w) return CopyFail(err, ER_ASSIGNMENT);
    if (out) *out = d;
    return SQL_SUCCESS;
}

// Checks the form of a decimal number and records where its parts lie, as offsets into text,
// without computing a value. *out is written only when the whole text matches.
bool ScanDecimalText(const char* text, uint64_t n, DecimalText* out)
{
    // Relies on the initial values of DecimalText: fracLen, exp and the flags are not set below
    // when the text lacks that part.
    DecimalText d;
    uint64_t i = 0;
    while (i < n && IsSpace(text[i])) ++i;
    d.begin = i;
    if (i < n && (text[i] == '-' || text[i] == '+')) d.negative = text[i++] == '-';
    d.intStart = i;
    while (i < n && IsDigit(text[i])) ++i;
    d.intLen = i - d.intStart;
    d.fracStart = i;
    if (i < n && text[i] == '.') {
        d.point = true;
        d.fracStart = ++i;
        while (i < n && IsDigit(text[i])) ++i;
        d.fracLen = i - d.fracStart;
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, "." and an empty text
    // do not.
    if (d.intLen + d.fracLen == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        d.exponent = true;
        ++i;
        bool negExp = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) negExp = text[i++] == '-';
        // An exponent mark needs at least one digit, so "1e" and "1e+" are refused.
        if (i >= n || !IsDigit(text[i])) return false;
        // Once exp reaches a million, further digits are read but not added. It therefore stays at
        // or below 9,999,999, and a very long exponent cannot overflow it.
        for (; i < n && IsDigit(text[i]); ++i)
            if (d.exp < 1000000) d.exp = d.exp * 10 + (text[i] - '0');
        if (negExp) d.exp = -d.exp;
    }
    // Taken before the trailing blanks are skipped, so begin and end enclose just the number.
    d.end = i;
    while (i < n && IsSpace(text[i])) ++i;
    if (i < n) return false;
    if (out) *out = d;
    return true;
}

SQLRETURN CharToNumeric(const char* text, uint64_t length, SQL_NUMERIC_STRUCT* out, int32_t scale,
                        int32_t precision, int* err)
{
    const uint64_t n = TextLen(text, length);
    RS_TRACE("CharToNumeric: %.*s", PrintLen(n), text ? text : "");
    DecimalText t;
    if (!ScanDecimalText(text, n, &t)) return CopyFail(err, ER_CAST_VALUE);
    // ODBC's convention is 1 for positive and 0 for negative. The sign is kept for a zero too, so
    // "-0" stores 0.
    const unsigned char sign = t.negative ? 0 : 1;
    const uint64_t intStart = t.intStart, intLen = t.intLen, fracStart = t.fracStart;
    const uint64_t digits = t.intLen + t.fracLen;
    const int64_t exponent = t.exp;

    // Treats the digits before and after the point as one run: in "12.34" digit 2 is the 3, the
    // first after the point.
    auto digitAt = [&](uint64_t j) {
        return j < intLen ? text[intStart + j] - '0' : text[fracStart + (j - intLen)] - '0';
    };
    // Decimal place of mantissa digit j: 0 for units, -1 for tenths ...
    auto place = [&](uint64_t j) { return static_cast<int64_t>(intLen) - 1 - static_cast<int64_t>(j) + exponent; };
    // Leading zeros are skipped so that they do not count towards the 38 significant digits.
    uint64_t first = 0;
    while (first < digits && digitAt(first) == 0) ++first;
    const bool zero = first == digits;
    // Digits the value has before its point once the exponent is applied: "12.5e1" is 125 and
    // gives 3, while "0.05" gives 0.
    const int64_t intDigits = zero ? 0 : std::max<int64_t>(0, place(first) + 1);

    // No precision given: the digits of the text, enough for the value.
    int64_t p = precision;
    // "12.5" with scale 2 has 3 digits in its text but needs 2 + 2 for the value, so p becomes 4.
    if (p <= 0) {
        p = std::max<int64_t>(static_cast<int64_t>(std::min<uint64_t>(digits, 38)),
                              intDigits + std::max<int32_t>(scale, 0));
        // With p capped at 38 the next check can still fail: 30 integer digits and scale 10 leave
        // room for only 28.
        p = std::min<int64_t>(p, 38);
    }
    // Precision counts the digits on both sides of the point: 5 with scale 2 leaves 3 for the
    // integer part, so 1234 is refused.
    if (intDigits > p - scale) return CopyFail(err, ER_NUM_RANGE);

    // val = the value x 10^scale: the digits down to place -scale, then the
    // zeros the scale asks for below the last digit. Dropped digits are
    // fraction digits beyond the scale.
    unsigned __int128 val = 0;
    // Counts the digits put into val. At most 38 are allowed, and 10^38 is below 2^128, so val
    // cannot wrap.
    int significant = 0;
    bool dropped = false;
    if (!zero) {
        for (uint64_t j = first; j < digits; ++j) {
            // Digits beyond the scale are cut, not rounded: "1.239" with scale 2 gives 123. Places
            // only fall from here on, so the loop can stop.
            if (place(j) < -static_cast<int64_t>(scale)) {
                dropped = true;
                break;
            }
            if (++significant > 38) return CopyFail(err, ER_NUM_RANGE);
            val = val * 10 + static_cast<unsigned>(digitAt(j));
        }
        // "12.5" with scale 3 ends at place -1, so two zeros follow and 125 becomes 12500. After a
        // cut the count is zero or negative and nothing is added.
        for (int64_t z = place(digits - 1) + scale; z > 0; --z) {
            if (++significant > 38) return CopyFail(err, ER_NUM_RANGE);
            val *= 10;
        }
    } else if (digits > 0 && place(digits - 1) < -static_cast<int64_t>(scale)) {
        // A zero written with more places than the scale is reported as cut as well, for example
        // "0.000" with scale 2.
        dropped = true;
    }
    if (out) {
        out->precision = static_cast<SQLCHAR>(p);
        out->scale = static_cast<SQLSCHAR>(scale);
        out->sign = sign;
        // The lowest byte goes first, as SQL_NUMERIC_STRUCT requires: 12500 is 0x30D4, so val[0]
        // is 0xD4 and val[1] is 0x30.
        for (int b = 0; b < 16; ++b) out->val[b] = static_cast<SQLCHAR>(val >> (8 * b));
    }
    if (dropped) {
        *err = ER_FRACTION_TRUNC;
        // The cut value is already in *out, and NumberTarget delivers it for this result as it
        // does for SQL_SUCCESS.
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

SQLRETURN CharToGUID(const char* text, uint64_t length, SQLGUID* out, int* err)
{
    SQLGUID g{};
    // Cleared first, so a refused text leaves a zero GUID in *out rather than old contents.
    if (out) *out = g;
    // Exactly 36 characters, without braces or blanks. This also rules out a null text and keeps
    // each index below within the text.
    if (TextLen(text, length) != 36) return CopyFail(err, ER_LENGTH_MISMATCH);
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return CopyFail(err, ER_ASSIGNMENT);
    auto hex = [&](int pos, int count) {
        uint32_t v = 0;
        for (int k = 0; k < count; ++k) v = v * 16 + static_cast<uint32_t>(HexDigit(text[pos + k]));
        return v;
    };
    g.Data1 = hex(0, 8);
    g.Data2 = static_cast<WORD>(hex(9, 4));
    g.Data3 = static_cast<WORD>(hex(14, 4));
    // The last dash, at 23, splits Data4: two bytes come from positions 19 to 22, the other six
    // from 24 to 35.
    g.Data4[0] = static_cast<BYTE>(hex(19, 2));
    g.Data4[1] = static_cast<BYTE>(hex(21, 2));
    for (int k = 0; k < 6; ++k) g.Data4[2 + k] = static_cast<BYTE>(hex(24 + 2 * k, 2));
    if (out) *out = g;
    return SQL_SUCCESS;
}

SQLRETURN WCharToNumber64(const char16_t* text, uint64_t units, uint64_t min, uint64_t max, uint64_t* out, int* err)
{
    return ViaUtf8("WCharToNumber64", text, units, err,
                   [&](const char* s, uint64_t n) { return CharToNumber64(s, n, min, max, out, err); });
}

// Bounds and error codes are those of CharToNumber. Digits outside ASCII, such as full-width ones,
// become multi-byte sequences in UTF-8 and are refused as malformed.
SQLRETURN WCharToNumber(const char16_t* text, uint64_t units, uint32_t min, uint32_t max, int32_t* out, int* err)
{
    return ViaUtf8("WCharToNumber", text, units, err,
                   [&](const char* s, uint64_t n) { return CharToNumber(s, n, min, max, out, err); });
}

// The 512-character limit of CharToDecimal applies here to the UTF-8 bytes, not to the UTF-16
// units.
SQLRETURN WCharToDecimal(const char16_t* text, uint64_t units, double* out, int* err)
{
    return ViaUtf8("WCharToDecimal", text, units, err,
                   [&](const char* s, uint64_t n) { return CharToDecimal(s, n, out, err); });
}

SQLRETURN WCharToNumeric(const char16_t* text, uint64_t units, SQL_NUMERIC_STRUCT* out, int32_t scale,
                         int32_t precision, int* err)
{
    return ViaUtf8("WCharToNumeric", text, units, err,
                   [&](const char* s, uint64_t n) { return CharToNumeric(s, n, out, scale, precision, err); });
}

namespace {

// What the character, wide and binary converters do first: nothing of the
// source consumed yet, and a negative length refused for a variable-length
// target (false, with the code in *err).
bool VarStart(const char* converter, int32_t cType, int64_t bufLen, int* err, CopyProgress* progress)
{
    // Reset before the length check, so a refused call also reports nothing consumed.
    if (progress) progress->consumed = 0;
    RS_TRACE("%s: retBufferLength(%ld) to %s", converter, static_cast<long>(bufLen), CTypeName(cType));
    // A fixed-size target passes with any length, since its conversion does not use bufLen.
    if (!VarType(cType) || bufLen >= 0) return true;
    *err = ER_BAD_LENGTH;
    return false;
}

}  // namespace

// ---- Converters -----------------------------------------------------------

SQLRETURN ConvertCHAR(const char* value, uint64_t length, uint64_t total, int32_t cType, void* target,
                      int64_t bufLen, int64_t* lenPtr, int* err, int32_t scale, int32_t precision,
                      CopyProgress* progress)
{
    if (!VarStart("ConvertCHAR", cType, bufLen, err, progress)) return SQL_ERROR;
    const auto tot = static_cast<int64_t>(total);
    // May be a huge number when bufLen is negative. That happens only for fixed-size targets,
    // whose cases below do not use cap.
    const auto cap = static_cast<uint64_t>(bufLen);
    switch (cType) {
    // truncOK, the argument before target, is 1 for these three targets, so a long value may be
    // cut to the buffer; ConvertDATE and ConvertTIME pass 0 for their text.
    case SQL_C_CHAR: return CopyOutData(value, length, length, tot, 1, 1, target, cap, lenPtr, err, progress);
    case SQL_C_WCHAR: return CopyOutAToW(value, length, length, tot, 1, 1, target, cap, lenPtr, err, progress);
    case SQL_C_BINARY: return CopyOutData(value, length, length, tot, 0, 1, target, cap, lenPtr, err, progress);
    case SQL_C_GUID: {
        // Parsed into a local, so the target is not touched when the text is no GUID.
        SQLGUID g;
        const SQLRETURN rc = CharToGUID(value, length, &g, err);
        if (rc != SQL_SUCCESS) return rc;
        return CopyOutFixed(&g, sizeof g, target, lenPtr, err);
    }
    default:
        return NumberTarget(NarrowText{value, length}, cType, target, lenPtr, err, scale, precision);
    }
}

SQLRETURN ConvertWCHAR(const void* value, uint64_t length, uint64_t total, int32_t cType, void* target,
                       int64_t bufLen, int64_t* lenPtr, int* err, int32_t scale, int32_t precision,
                       CopyProgress* progress)
{
    if (!VarStart("ConvertWCHAR", cType, bufLen, err, progress)) return SQL_ERROR;
    const auto tot = static_cast<int64_t>(total);
    const auto cap = static_cast<uint64_t>(bufLen);
    // length and total arrive in bytes. The narrow copy and the number parsers count UTF-16 units,
    // while the wide and binary copies below take bytes.
    const uint64_t units = length / 2;
    switch (cType) {
    case SQL_C_CHAR: {
        // SQL_NO_TOTAL is a negative marker, not a size; halving it would turn it into a different
        // number.
        const int64_t totUnits = tot == SQL_NO_TOTAL ? SQL_NO_TOTAL : tot / 2;
        return CopyOutWToA(value, units, units, totUnits, 1, 1, target, cap, lenPtr, err, progress);
    }
    case SQL_C_WCHAR: return CopyOutW(value, length, length, tot, 1, 1, target, cap, lenPtr, err, progress);
    case SQL_C_BINARY: return CopyOutData(value, length, length, tot, 0, 1, target, cap, lenPtr, err, progress);
    case SQL_C_GUID: return CopyFail(err, ER_RESTRICTED_TYPE);
    default:
        return NumberTarget(WideText{static_cast<const char16_t*>(value), units}, cType, target, lenPtr, err, scale,
                            precision);
    }
}

SQLRETURN ConvertBINARY(const uint8_t* value, uint64_t length, uint64_t total, int32_t cType, void* target,
                        int64_t bufLen, int64_t* lenPtr, int* err, CopyProgress* progress)
{
    if (!VarStart("ConvertBINARY", cType, bufLen, err, progress)) return SQL_ERROR;
    const auto tot = static_cast<int64_t>(total);
    const auto cap = static_cast<uint64_t>(bufLen);
    if (cType == SQL_C_BINARY) return CopyOutData(value, length, length, tot, 0, 1, target, cap, lenPtr, err, progress);
    if (cType != SQL_C_CHAR && cType != SQL_C_WCHAR) return CopyFail(err, ER_RESTRICTED_TYPE);

    const bool wide = cType == SQL_C_WCHAR;
    // Sizes in bytes of the output: one source byte becomes two characters, and the terminator is
    // one character of the target's width.
    const uint64_t perByte = wide ? 4 : 2, nul = wide ? 2 : 1;
    if (lenPtr) {
        // A total of 0 stands for "just this piece". The length reported is that of the whole
        // value in hex without the terminator, even when the copy is cut: 10 bytes give 20, or 40
        // for wide text.
        const int64_t whole = tot ? tot : static_cast<int64_t>(length);
        *lenPtr = whole == SQL_NO_TOTAL ? SQL_NO_TOTAL : static_cast<int64_t>(perByte) * whole;
    }
    uint64_t bytes = length;
    // Five bytes need 11 as narrow text. With cap 8, (8 - 1) / 2 leaves 3 source bytes, so a pair
    // of hex digits is not split. The other branch covers a piece that fits while the total says
    // more of the value follows; that is reported as truncated too.
    if (cap < perByte * length + nul) {
        // The comparison comes first because cap - nul is unsigned and would wrap for a buffer
        // smaller than the terminator.
        bytes = cap >= perByte + nul ? (cap - nul) / perByte : 0;
        *err = ER_TRUNCATED;
    } else if (tot != SQL_NO_TOTAL && tot > 0 && static_cast<uint64_t>(tot) > length) {
        *err = ER_TRUNCATED;
    }
    // A buffer too small even for the terminator is not written at all, so a call with length 0
    // can ask for the size alone.
    if (cap >= nul) {
        auto* out = static_cast<unsigned char*>(target);
        for (uint64_t k = 0; k < bytes; ++k) {
            const char hi = kHex[value[k] >> 4], lo = kHex[value[k] & 15];
            if (wide) {
                const char16_t u[2] = {static_cast<char16_t>(hi), static_cast<char16_t>(lo)};
                // Copied as bytes because the application's buffer need not be aligned for
                // char16_t.
                memcpy(out + 4 * k, u, 4);
            } else {
                out[2 * k] = static_cast<unsigned char>(hi);
                out[2 * k + 1] = static_cast<unsigned char>(lo);
            }
        }
        memset(out + perByte * bytes, 0, nul);
    }
    // Counts source bytes, not the characters written.
    if (progress) progress->consumed = bytes;
    // The result is read back from *err, so the caller must not pass in an ER_TRUNCATED left from
    // earlier: a complete copy would then be reported as cut.
    return *err == ER_TRUNCATED ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

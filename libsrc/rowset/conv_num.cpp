// Stored integers and floating-point values into application buffers.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "agent/errcodes.h"
#include "plat/plat_number.h"
#include "rowset/conv.h"
#include "rowset/rstrace.h"
#include "rowset/strcopy.h"

namespace {

// Width (bytes) and signedness of the integer C types; width 0 for others.
struct IntType {
    // Stays 0 for a type code that isn't an integer type, and both converters answer that with
    // ER_RESTRICTED_TYPE.
    int width;
    bool isSigned;
};

// The plain SQL_C_TINYINT, SQL_C_SHORT and SQL_C_LONG count as signed, the same as their
// explicitly signed forms.
IntType IntTypeOf(int32_t cType)
{
    switch (cType) {
    case SQL_C_TINYINT: case SQL_C_STINYINT: return {1, true};
    case SQL_C_UTINYINT: return {1, false};
    case SQL_C_SHORT: case SQL_C_SSHORT: return {2, true};
    case SQL_C_USHORT: return {2, false};
    case SQL_C_LONG: case SQL_C_SLONG: return {4, true};
    case SQL_C_ULONG: return {4, false};
    case SQL_C_SBIGINT: return {8, true};
    case SQL_C_UBIGINT: return {8, false};
    default: return {0, false};
    }
}

// Range of an integer C type as doubles: [lo, hiExcl).
void RangeOf(IntType t, double* lo, double* hiExcl)
{
    // For width 1 the span is 256, giving [-128, 128) signed and [0, 256) unsigned. The upper
    // bound is exclusive because a double cannot hold 2^63 - 1 or 2^64 - 1, while the powers of
    // two themselves are exact.
    const double span = std::ldexp(1.0, 8 * t.width);
    *lo = t.isSigned ? -span / 2 : 0.0;
    *hiExcl = t.isSigned ? span / 2 : span;
}

// Decimal text of an integer, without the C library (no locale).
int FormatInteger(char* buf, int64_t v, bool isSigned)
{
    // The longest result is 20 characters, either 20 digits or a sign and 19 digits, so 24 bytes
    // leave room for the terminator.
    char tmp[24];
    int n = 0;
    // Negating in unsigned arithmetic gives the right magnitude even for the smallest int64_t,
    // whose negation would overflow as a signed value.
    uint64_t m = isSigned && v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // Digits come out lowest first, so 123 is collected as 3, 2, 1 and reversed below. The test
    // sits at the end so that 0 still yields one digit.
    do {
        tmp[n++] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m);
    int w = 0;
    if (isSigned && v < 0) buf[w++] = '-';
    while (n) buf[w++] = tmp[--n];
    buf[w] = 0;
    return w;
}

SQLRETURN PutText(const char* text, uint64_t len, int32_t cType, void* target, int64_t bufLen, int64_t* lenPtr,
                  int* err)
{
    // Must come before the cast: a negative length would turn into a huge unsigned capacity.
    if (bufLen < 0) return CopyFail(err, ER_BAD_LENGTH);
    const auto cap = static_cast<uint64_t>(bufLen);
    if (cType == SQL_C_WCHAR) return CopyOutAToW(text, len, len, 0, 1, 1, target, cap, lenPtr, err);
    return CopyOutData(text, len, len, 0, 1, 1, target, cap, lenPtr, err);
}

// The stored bytes themselves: no terminator and no cut.
SQLRETURN PutRaw(const void* raw, uint64_t size, void* target, int64_t bufLen, int64_t* lenPtr, int* err)
{
    if (bufLen < 0) return CopyFail(err, ER_BAD_LENGTH);
    return CopyOutData(raw, size, size, 0, 0, 0, target, static_cast<uint64_t>(bufLen), lenPtr, err);
}

// Takes no buffer length: the target must have room for a whole SQL_NUMERIC_STRUCT. The number is
// built in a local and copied only after success, so a refused value leaves the target untouched,
// and memcpy asks no alignment of it.
SQLRETURN PutNumeric(double x, int32_t scale, int32_t precision, void* target, int64_t* lenPtr, int* err)
{
    SQL_NUMERIC_STRUCT n{};
    const SQLRETURN rc = DoubleToNumeric(x, &n, scale, precision, err);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
    memcpy(target, &n, sizeof n);
    if (lenPtr) *lenPtr = sizeof n;
    return rc == SQL_SUCCESS && *err == ER_TRUNCATED ? SQL_SUCCESS_WITH_INFO : rc;
}

// Writes the low t.width bytes of bits.
SQLRETURN PutIntBits(uint64_t bits, int width, void* target, int64_t* lenPtr, int* err)
{
    // Passing the start of bits as the low bytes relies on a little-endian host.
    return CopyOutFixed(&bits, static_cast<uint64_t>(width), target, lenPtr, err);
}

// One stored integer: its value read with its signedness, its raw bytes.
struct IntCell {
    // Sources are at most 32 bits wide, so signed and unsigned values alike fit here exactly.
    int64_t value;
    // Points at the by-value parameter of the public Convert function, so it is valid only during
    // that call.
    const void* raw;
    int width;
    bool isSigned;
    // Precision for a SQL_C_NUMERIC target when the caller passes 0.
    int defPrecision;
};

// Handles the text, bit, floating, binary and numeric targets case by case; whatever is left must
// be an integer type, where a range check comes before the bits are written.
SQLRETURN ConvertInteger(const IntCell& c, int32_t cType, void* target, int64_t bufLen, int64_t* lenPtr, int* err,
                         int32_t scale, int32_t precision)
{
    switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
        char text[24];
        const int n = FormatInteger(text, c.value, c.isSigned);
        return PutText(text, static_cast<uint64_t>(n), cType, target, bufLen, lenPtr, err);
    }
    case SQL_C_BIT: {
        // Other values are refused, not folded to 1: both 2 and -1 give ER_NUM_RANGE.
        if (c.value != 0 && c.value != 1) return CopyFail(err, ER_NUM_RANGE);
        const auto b = static_cast<unsigned char>(c.value);
        return CopyOutFixed(&b, 1, target, lenPtr, err);
    }
    case SQL_C_FLOAT: {
        // A float has 24 significant bits, so a larger integer may be rounded without an error:
        // 16777217 arrives as 16777216.
        const auto f = static_cast<float>(c.value);
        return CopyOutFixed(&f, 4, target, lenPtr, err);
    }
    case SQL_C_DOUBLE: {
        const auto d = static_cast<double>(c.value);
        return CopyOutFixed(&d, 8, target, lenPtr, err);
    }
    case SQL_C_BINARY:
        return PutRaw(c.raw, static_cast<uint64_t>(c.width), target, bufLen, lenPtr, err);
    case SQL_C_NUMERIC:
        return PutNumeric(static_cast<double>(c.value), scale, precision ? precision : c.defPrecision, target,
                          lenPtr, err);
    default:
        break;
    }
    const IntType t = IntTypeOf(cType);
    if (!t.width) return CopyFail(err, ER_RESTRICTED_TYPE);
    // A narrower target, or a signed one as wide as an unsigned source, must
    // hold the value; any other target takes its bits widened by the
    // source's signedness.
    if (t.width < c.width || (t.width == c.width && t.isSigned && !c.isSigned)) {
        // An unsigned 40000 from a 2-byte source into SQL_C_SSHORT gives half = 32768 and hi =
        // 32767, so it is refused. For SQL_C_UTINYINT half is 128 and the range 0 to 255. The
        // source width limits the shift to 31 bits, so 2 * half cannot overflow.
        const int64_t half = int64_t{1} << (8 * t.width - 1);
        const int64_t lo = t.isSigned ? -half : 0, hi = t.isSigned ? half - 1 : 2 * half - 1;
        if (c.value < lo || c.value > hi) return CopyFail(err, ER_NUM_RANGE);
    }
    // A signed -1 is sign-extended by the cast, so an unsigned target of the same or greater width
    // receives all bits set; from a 4-byte source SQL_C_ULONG gets 4294967295.
    return PutIntBits(static_cast<uint64_t>(c.value), t.width, target, lenPtr, err);
}

// One stored floating-point value.
struct RealCell {
    double value;
    // Points at the value in its stored width, so a binary target gets the 4 bytes of a float and
    // not those of the widened double.
    const void* raw;
    int width;
    // Significant digits for the text form, passed to FormatG.
    int digits;
    int defPrecision;
};

// A real value's trace line shows the text it converts to.
void trace_real(const char* fn, const RealCell& c, int32_t cType)
{
    // Formats with the same steps and digits as the text case of ConvertReal; the two must change
    // together for the trace to match.
    char text[40];
    FormatG(text, sizeof text, c.value, c.digits);
    StripTrailingDot(text);
    rs_trace("%s: value (%s) to %s", fn, text, CTypeName(cType));
}

SQLRETURN ConvertReal(const RealCell& c, int32_t cType, void* target, int64_t bufLen, int64_t* lenPtr, int* err,
                      int32_t scale, int32_t precision)
{
    const double x = c.value;
    switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
        // With 17 digits the longest text is 24 characters, such as a negative number with a
        // three-digit exponent, so 40 bytes suffice.
        char text[40];
        FormatG(text, sizeof text, x, c.digits);
        StripTrailingDot(text);
        return PutText(text, strlen(text), cType, target, bufLen, lenPtr, err);
    }
    case SQL_C_BIT: {
        // Fractions such as 0.5 are refused rather than truncated. NaN differs from both constants
        // and is refused too, while -0.0 equals 0.0 and gives 0.
        if (x != 0.0 && x != 1.0) return CopyFail(err, ER_NUM_RANGE);
        const unsigned char b = x == 1.0 ? 1 : 0;
        return CopyOutFixed(&b, 1, target, lenPtr, err);
    }
    case SQL_C_FLOAT: {
        // A finite double beyond the float range would arrive as an infinity.
        if (std::isfinite(x) && std::fabs(x) > FLT_MAX) return CopyFail(err, ER_NUM_RANGE);
        // Infinities and NaN pass the check above and keep their kind; a magnitude too small for a
        // float may become 0 without an error.
        const auto f = static_cast<float>(x);
        return CopyOutFixed(&f, 4, target, lenPtr, err);
    }
    case SQL_C_DOUBLE:
        return CopyOutFixed(&x, 8, target, lenPtr, err);
    case SQL_C_BINARY:
        return PutRaw(c.raw, static_cast<uint64_t>(c.width), target, bufLen, lenPtr, err);
    case SQL_C_NUMERIC:
        return PutNumeric(x, scale, precision ? precision : c.defPrecision, target, lenPtr, err);
    default:
        break;
    }
    const IntType t = IntTypeOf(cType);
    if (!t.width) return CopyFail(err, ER_RESTRICTED_TYPE);
    // Truncated toward zero; NaN fails every comparison.
    const double v = std::trunc(x);
    double lo, hiExcl;
    RangeOf(t, &lo, &hiExcl);
    // Testing after truncation lets 255.9 into SQL_C_UTINYINT as 255 and -0.5 as 0, while 256.0
    // and -1.0 are refused. Written as a negated conjunction so that NaN is refused as well.
    if (!(v >= lo && v < hiExcl)) return CopyFail(err, ER_NUM_RANGE);
    // Converting a negative double straight to an unsigned type is undefined, so signed targets go
    // through int64_t. Unsigned ones cannot, because values from 2^63 up would not fit there.
    const uint64_t bits = t.isSigned ? static_cast<uint64_t>(static_cast<int64_t>(v)) : static_cast<uint64_t>(v);
    return PutIntBits(bits, t.width, target, lenPtr, err);
}

}  // namespace

SQLRETURN ConvertLONG(uint32_t value, int isSigned, int32_t cType, void* target, int64_t bufLen, int64_t* lenPtr,
                      int* err, int32_t scale, int32_t precision)
{
    // The cast through int32_t is what extends the sign: 0xFFFFFFFF becomes -1 when signed and
    // 4294967295 when not.
    const IntCell c{isSigned ? static_cast<int64_t>(static_cast<int32_t>(value)) : static_cast<int64_t>(value),
                    &value, 4, isSigned != 0, 9};
    return ConvertInteger(c, cType, target, bufLen, lenPtr, err, scale, precision);
}

SQLRETURN ConvertSHORT(uint16_t value, int isSigned, int32_t cType, void* target, int64_t bufLen, int64_t* lenPtr,
                       int* err, int32_t scale, int32_t precision)
{
    // The same pattern reads either way: 0x8000 is -32768 signed and 32768 unsigned.
    const IntCell c{isSigned ? static_cast<int64_t>(static_cast<int16_t>(value)) : static_cast<int64_t>(value),
                    &value, 2, isSigned != 0, 4};
    RS_TRACE("ConvertSHORT: value(%ld) to %s", static_cast<long>(c.value), CTypeName(cType));
    return ConvertInteger(c, cType, target, bufLen, lenPtr, err, scale, precision);
}

SQLRETURN ConvertBYTE(uint8_t value, int isSigned, int32_t cType, void* target, int64_t bufLen, int64_t* lenPtr,
                      int* err, int32_t scale, int32_t precision)
{
    RS_TRACE("ConvertBYTE: retBufferLength(%ld) to %s", static_cast<long>(bufLen), CTypeName(cType));
    // A byte of 200 is read as -56 when signed.
    const IntCell c{isSigned ? static_cast<int64_t>(static_cast<int8_t>(value)) : static_cast<int64_t>(value),
                    &value, 1, isSigned != 0, 2};
    return ConvertInteger(c, cType, target, bufLen, lenPtr, err, scale, precision);
}

SQLRETURN ConvertDOUBLE(double value, int32_t cType, void* target, int64_t bufLen, int64_t* lenPtr, int* err,
                        int32_t scale, int32_t precision)
{
    // 17 significant digits are enough for the text to be read back as the same double.
    const RealCell c{value, &value, 8, 17, 15};
    // The flag is tested here so that the text is not formatted when tracing is off.
    if (g_rsTraceOn) trace_real("ConvertDOUBLE", c, cType);
    return ConvertReal(c, cType, target, bufLen, lenPtr, err, scale, precision);
}

SQLRETURN ConvertFLOAT(float value, int32_t cType, void* target, int64_t bufLen, int64_t* lenPtr, int* err,
                       int32_t scale, int32_t precision)
{
    // Eight digits hide the noise of widening to double: 0.1f prints as 0.1, where nine digits
    // would show 0.100000001.
    const RealCell c{value, &value, 4, 8, 7};
    if (g_rsTraceOn) trace_real("ConvertFLOAT", c, cType);
    return ConvertReal(c, cType, target, bufLen, lenPtr, err, scale, precision);
}

// Scales the magnitude by 10^scale, drops what is left of the fraction and stores the integer as
// base-256 digits, lowest first. 12.5 at scale 2 becomes 1250, stored as the bytes 0xE2, 0x04 and
// zeros.
SQLRETURN DoubleToNumeric(double x, SQL_NUMERIC_STRUCT* out, int32_t scale, int32_t precision, int* err)
{
    RS_TRACE("DoubleToNumeric: %e", x);
    uint8_t val[16] = {};
    if (!std::isfinite(x)) return CopyFail(err, ER_NUM_RANGE);
    // The structure uses 1 for positive and 0 for negative; negative zero is stored as positive.
    const unsigned char sign = std::signbit(x) && x != 0.0 ? 0 : 1;
    x = std::fabs(x);
    if (x != 0.0) {
        // Digits the structure has room for at this magnitude (1e38 / x
        // overflows only for tiny values, which always fit).
        const double room = 1e38 / x;
        // For x = 5e30 the room is 2e7, whose logarithm truncates to 7, so scale 7 passes and
        // scale 8 is refused.
        if (std::isfinite(room) && std::trunc(std::log10(room)) < static_cast<double>(scale))
            return CopyFail(err, ER_NUM_RANGE);
    }
    SQLRETURN rc = SQL_SUCCESS;
    // A double is dependable to about 15 decimal digits, so a higher requested precision succeeds
    // only with information, and magnitudes from 1e16 up are refused.
    if (precision > 15) {
        if (x >= 1e16) return CopyFail(err, ER_NUM_RANGE);
        *err = ER_FRACTION_TRUNC;
        rc = SQL_SUCCESS_WITH_INFO;
    }
    const double y = x * PowInt(10.0, scale);
    // 16 base-256 digits hold values below 2^128.
    if (!(y < std::ldexp(1.0, 128))) return CopyFail(err, ER_NUM_RANGE);
    // A larger value would not fit the uint32_t cast below, so it is split digit by digit.
    if (y > 4294967295.0) {
        NumericSplit256(y, val);
    } else {
        const auto low = static_cast<uint32_t>(y);
        memcpy(val, &low, 4);
    }
    // With a null out the call only checks whether the value can be represented.
    if (out) {
        out->precision = static_cast<SQLCHAR>(precision);
        out->scale = static_cast<SQLSCHAR>(scale);
        out->sign = sign;
        memcpy(out->val, val, 16);
    }
    return rc;
}

// Repeated multiplication, or division for a negative n; n = 0 gives 1. Powers of 256 come out
// exact, which NumericSplit256 depends on.
double PowInt(double x, int n)
{
    double r = 1.0;
    if (n >= 0) {
        for (int i = 0; i < n; ++i) r *= x;
    } else {
        for (int i = 0; i < -n; ++i) r /= x;
    }
    return r;
}

// Works from the highest digit down: 66000 gives 1 for 65536, 1 for 256 and a remainder of 208, so
// val starts 208, 1, 1. Positions whose power exceeds the remainder are not written, so the caller
// must zero val first. A fraction left at the end is dropped.
int NumericSplit256(double y, uint8_t val[16])
{
    for (int i = 15; i >= 0; --i) {
        const double a = PowInt(256.0, i);
        if (y >= a) {
            // y is below 256^16, so y / a (exact: a is a power of two) is
            // below 256; a larger y keeps its top digit at 255.
            const double q = std::trunc(y / a);
            const auto digit = static_cast<uint8_t>(q < 255.0 ? q : 255.0);
            val[i] = digit;
            y -= digit * a;
        }
    }
    return 0;
}

void FormatG(char* buffer, size_t size, double value, int digits)
{
    plat_snprintf(buffer, size, "%.*g", digits, value);
}

void StripTrailingDot(char* text)
{
    const size_t n = strlen(text);
    // The length test keeps an empty string from being indexed before its start.
    if (n && text[n - 1] == '.') text[n - 1] = 0;
}

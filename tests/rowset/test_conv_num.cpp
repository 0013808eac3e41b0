// Stored integers and floating-point values into application buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <sqlext.h>

#include "agent/errcodes.h"
#include "rowset/conv.h"

namespace {

// One conversion's return code, error, reported length and output bytes, handed back by value so a
// test can inspect both what was written and what was left alone.
struct Out {
    SQLRETURN rc;
    int err;
    int64_t len;
    unsigned char buf[40];
};

// A name settles two things in Int: how many bytes of the value are passed on and whether the
// signed flag is set.
enum Src { INTEGER, UINTEGER, SMALLINT, USMALLINT, TINYINT, UTINYINT };

// value has 64 bits so that -5 and 4294967295 can share one table; the branches cast it down to
// the source's width. SMALLINT with -1 passes 0xFFFF as signed, USMALLINT with 65535 the same bits
// as unsigned.
Out Int(Src src, int64_t value, int32_t cType, int64_t bufLen = 40, int32_t scale = 0, int32_t precision = 0)
{
    Out o{};
    // The 0xCC fill and the length -99 mark untouched output: a byte or length the converter does
    // not write stays recognisable.
    memset(o.buf, 0xCC, sizeof o.buf);
    o.len = -99;
    const auto v = static_cast<uint64_t>(value);
    switch (src) {
    case INTEGER: case UINTEGER:
        o.rc = ConvertLONG(static_cast<uint32_t>(v), src == INTEGER, cType, o.buf, bufLen, &o.len, &o.err, scale,
                           precision);
        break;
    case SMALLINT: case USMALLINT:
        o.rc = ConvertSHORT(static_cast<uint16_t>(v), src == SMALLINT, cType, o.buf, bufLen, &o.len, &o.err, scale,
                            precision);
        break;
    default:
        o.rc = ConvertBYTE(static_cast<uint8_t>(v), src == TINYINT, cType, o.buf, bufLen, &o.len, &o.err, scale,
                           precision);
        break;
    }
    return o;
}

Out Dbl(double value, int32_t cType, int64_t bufLen = 40, int32_t scale = 0, int32_t precision = 0)
{
    Out o{};
    memset(o.buf, 0xCC, sizeof o.buf);
    o.len = -99;
    o.rc = ConvertDOUBLE(value, cType, o.buf, bufLen, &o.len, &o.err, scale, precision);
    return o;
}

// Copying the bytes out avoids reading buf through a pointer of another type, which could break
// alignment and aliasing rules. T has to fit the 40 bytes.
template <typename T>
T As(const Out& o)
{
    T v;
    memcpy(&v, o.buf, sizeof v);
    return v;
}

// A signed source keeps its sign-extended bits in an unsigned target of the same or greater width:
// INTEGER -5 becomes 2^32 - 5 = 4294967291 as SQL_C_ULONG. A narrower target is checked by value,
// so the same -5 is refused for SQL_C_USHORT. Unsigned sources are zero-extended, so 4294967295
// stays positive in SQL_C_SBIGINT.
TEST(IntegerCells, RangeRule)
{
    struct Case {
        Src src;
        int64_t value;
        int32_t cType;
        int err;
        uint64_t bits;  // the bytes written, little-endian
        int64_t len;
    } cases[] = {
        {INTEGER, 300, SQL_C_TINYINT, ER_NUM_RANGE, 0, 0},
        {INTEGER, -5, SQL_C_ULONG, 0, 4294967291u, 4},
        {SMALLINT, -1, SQL_C_USHORT, 0, 65535, 2},
        {SMALLINT, -1, SQL_C_ULONG, 0, 4294967295u, 4},
        {INTEGER, -5, SQL_C_USHORT, ER_NUM_RANGE, 0, 0},
        {UINTEGER, 4294967295u, SQL_C_TINYINT, ER_NUM_RANGE, 0, 0},
        {UINTEGER, 4294967295u, SQL_C_LONG, ER_NUM_RANGE, 0, 0},
        {UINTEGER, 4294967295u, SQL_C_ULONG, 0, 4294967295u, 4},
        {UTINYINT, 200, SQL_C_STINYINT, ER_NUM_RANGE, 0, 0},
        {TINYINT, -5, SQL_C_UTINYINT, 0, 251, 1},
        {USMALLINT, 65535, SQL_C_LONG, 0, 65535, 4},
        {INTEGER, -1, SQL_C_SBIGINT, 0, ~0ull, 8},
        {INTEGER, -1, SQL_C_UBIGINT, 0, ~0ull, 8},
        {UINTEGER, 4294967295u, SQL_C_SBIGINT, 0, 4294967295u, 8},
        {INTEGER, 1, SQL_C_BIT, 0, 1, 1},
        {INTEGER, 2, SQL_C_BIT, ER_NUM_RANGE, 0, 0},
        {INTEGER, 127, SQL_C_TINYINT, 0, 127, 1},
        {INTEGER, -129, SQL_C_TINYINT, ER_NUM_RANGE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " to " + std::to_string(c.cType));
        const Out o = Int(c.src, c.value, c.cType);
        EXPECT_EQ(o.err, c.err);
        // A refused value must leave the first byte untouched; the row's bits and len are not
        // compared then.
        if (c.err) {
            EXPECT_EQ(o.rc, SQL_ERROR);
            EXPECT_EQ(o.buf[0], 0xCC);
            continue;
        }
        EXPECT_EQ(o.rc, SQL_SUCCESS);
        EXPECT_EQ(o.len, c.len);
        // Starting from zero lets a result of 1, 2 or 4 bytes compare as a plain number. The byte
        // just behind the result must still hold the fill.
        uint64_t bits = 0;
        memcpy(&bits, o.buf, static_cast<size_t>(c.len));
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(o.buf[c.len], 0xCC);
    }
}

TEST(IntegerCells, TextBinaryAndNumeric)
{
    // One byte has room for the terminator alone. The reported length is still the 1 character of
    // "7", not the 0 that fit.
    Out o = Int(INTEGER, 7, SQL_C_CHAR, 1);
    EXPECT_EQ(o.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(o.err, ER_TRUNCATED);
    EXPECT_EQ(o.len, 1);
    EXPECT_EQ(o.buf[0], 0);
    o = Int(INTEGER, -2147483647 - 1, SQL_C_CHAR);
    EXPECT_STREQ(reinterpret_cast<char*>(o.buf), "-2147483648");
    // Ten digits in two-byte units make 20 bytes, and the last digit's low byte sits at offset 9 x
    // 2 = 18.
    o = Int(UINTEGER, 4294967295u, SQL_C_WCHAR);
    EXPECT_EQ(o.len, 20);
    EXPECT_EQ(o.buf[18], '5');

    // Two bytes are too few for the four-byte value and are refused, whereas size 0 further down
    // succeeds with a warning and reports the 4 bytes needed.
    o = Int(INTEGER, 1, SQL_C_BINARY, 2);
    EXPECT_EQ(o.err, ER_NUM_RANGE);
    EXPECT_EQ(o.buf[0], 0xCC);
    o = Int(INTEGER, 0x01020304, SQL_C_BINARY, 4);
    EXPECT_EQ(o.rc, SQL_SUCCESS);
    EXPECT_EQ(o.len, 4);
    EXPECT_EQ(As<int32_t>(o), 0x01020304);
    o = Int(INTEGER, 1, SQL_C_BINARY, 0);
    EXPECT_EQ(o.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(o.len, 4);

    // 19 is the struct's size: precision, scale, sign and 16 value bytes. The value runs from the
    // low byte up, so 12345 is 57 + 48 x 256. With precision 0 passed in, the source type decides:
    // 9 for INTEGER, 4 for SMALLINT. Sign 0 means negative.
    o = Int(INTEGER, 12345, SQL_C_NUMERIC);
    EXPECT_EQ(o.rc, SQL_SUCCESS);
    EXPECT_EQ(o.len, 19);
    const auto n = As<SQL_NUMERIC_STRUCT>(o);
    EXPECT_EQ(n.precision, 9);
    EXPECT_EQ(n.val[0] | n.val[1] << 8, 12345);
    EXPECT_EQ(As<SQL_NUMERIC_STRUCT>(Int(SMALLINT, -3, SQL_C_NUMERIC)).precision, 4);
    EXPECT_EQ(As<SQL_NUMERIC_STRUCT>(Int(SMALLINT, -3, SQL_C_NUMERIC)).sign, 0);
    EXPECT_EQ(Int(INTEGER, 1, SQL_C_TYPE_DATE).err, ER_RESTRICTED_TYPE);
    EXPECT_EQ(Int(INTEGER, 1, SQL_C_GUID).err, ER_RESTRICTED_TYPE);
}

TEST(FloatCells, IntegerTargetsTruncateTowardZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The fraction is dropped before the range is tested, so -128.9 fits a signed byte and -0.5 an
    // unsigned one. SQL_C_BIT is stricter: 0.5 is refused instead of becoming 0. 2^63 is the first
    // value too large for SQL_C_SBIGINT, while -2^63 still fits. NaN has to be caught before the
    // cast, which would be undefined in C++.
    struct Case {
        double value;
        int32_t cType;
        int err;
        int64_t result;
    } cases[] = {
        {2.9, SQL_C_LONG, 0, 2},
        {-2.9, SQL_C_LONG, 0, -2},
        {1e10, SQL_C_LONG, ER_NUM_RANGE, 0},
        {0.5, SQL_C_BIT, ER_NUM_RANGE, 0},
        {1.0, SQL_C_BIT, 0, 1},
        {-128.9, SQL_C_TINYINT, 0, -128},
        {-0.5, SQL_C_UTINYINT, 0, 0},
        {4294967295.0, SQL_C_ULONG, 0, 4294967295LL},
        {9223372036854775808.0, SQL_C_SBIGINT, ER_NUM_RANGE, 0},
        {-9223372036854775808.0, SQL_C_SBIGINT, 0, INT64_MIN},
        {18446744073709551616.0, SQL_C_UBIGINT, ER_NUM_RANGE, 0},
        {nan, SQL_C_LONG, ER_NUM_RANGE, 0},
        {nan, SQL_C_UBIGINT, ER_NUM_RANGE, 0},
        {nan, SQL_C_BIT, ER_NUM_RANGE, 0},
        {inf, SQL_C_SBIGINT, ER_NUM_RANGE, 0},
        {-inf, SQL_C_SHORT, ER_NUM_RANGE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " to " + std::to_string(c.cType));
        const Out o = Dbl(c.value, c.cType);
        EXPECT_EQ(o.err, c.err);
        if (c.err) {
            EXPECT_EQ(o.rc, SQL_ERROR);
            continue;
        }
        // Reading through the target's own type restores the sign: byte 0x80 gives -128 as int8_t
        // but would give 128 as uint8_t. The default serves SQL_C_SBIGINT; the table's other
        // targets without a case expect an error and do not get here.
        int64_t got = 0;
        switch (c.cType) {
        case SQL_C_LONG: got = As<int32_t>(o); break;
        case SQL_C_ULONG: got = As<uint32_t>(o); break;
        case SQL_C_TINYINT: got = As<int8_t>(o); break;
        case SQL_C_UTINYINT: case SQL_C_BIT: got = As<uint8_t>(o); break;
        default: got = As<int64_t>(o); break;
        }
        EXPECT_EQ(got, c.result);
    }
}

TEST(FloatCells, TextFloatAndBinary)
{
    // Seventeen significant digits are enough to read the same double back, which exposes that 0.1
    // is not exact. The float converter below uses fewer, so 0.1f stays "0.1".
    EXPECT_STREQ(reinterpret_cast<const char*>(Dbl(0.1, SQL_C_CHAR).buf), "0.10000000000000001");
    EXPECT_STREQ(reinterpret_cast<const char*>(Dbl(2.0, SQL_C_CHAR).buf), "2");
    EXPECT_STREQ(reinterpret_cast<const char*>(Dbl(-1.5e-7, SQL_C_CHAR).buf), "-1.4999999999999999e-07");
    Out f{};
    f.rc = ConvertFLOAT(0.1f, SQL_C_CHAR, f.buf, 40, &f.len, &f.err, 0, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(f.buf), "0.1");
    EXPECT_EQ(f.len, 3);

    // A double beyond the float range is a range error, not an infinity.
    Out o = Dbl(1e300, SQL_C_FLOAT);
    EXPECT_EQ(o.err, ER_NUM_RANGE);
    EXPECT_EQ(As<float>(Dbl(1.5, SQL_C_FLOAT)), 1.5f);

    o = Dbl(1.5, SQL_C_BINARY, 8);
    EXPECT_EQ(o.len, 8);
    EXPECT_EQ(As<double>(o), 1.5);
    EXPECT_EQ(Dbl(1.5, SQL_C_BINARY, 7).err, ER_NUM_RANGE);
    EXPECT_EQ(Dbl(1.5, SQL_C_TIME).err, ER_RESTRICTED_TYPE);
}

struct Num {
    SQLRETURN rc;
    int err;
    SQL_NUMERIC_STRUCT n;
};

Num ToNumeric(double x, int32_t scale, int32_t precision)
{
    Num r{};
    r.rc = DoubleToNumeric(x, &r.n, scale, precision, &r.err);
    return r;
}

TEST(DoubleToNumeric, ValuesAndLimits)
{
    // -2.25 is scaled by 10^2 to 225 and stored as a magnitude, with the minus sign kept apart.
    Num r = ToNumeric(-2.25, 2, 10);
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(r.n.sign, 0);
    EXPECT_EQ(r.n.val[0], 225);
    EXPECT_EQ(r.n.precision, 10);
    EXPECT_EQ(r.n.scale, 2);

    // 2^32 = 256^4 sets byte 4 alone; 2^100 below is 16 x 256^12 and so puts 16 into byte 12.
    // Negative zero gets the positive sign.
    r = ToNumeric(4294967296.0, 0, 10);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r.n.val[i], i == 4 ? 1 : 0) << i;
    r = ToNumeric(std::ldexp(1.0, 100), 0, 15);
    EXPECT_EQ(r.n.val[12], 16);
    EXPECT_EQ(ToNumeric(-0.0, 0, 5).n.sign, 1);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf, -inf, 1e30 /* scale 9 leaves 8 digits */}) {
        r = ToNumeric(bad, 9, 15);
        EXPECT_EQ(r.rc, SQL_ERROR) << bad;
        EXPECT_EQ(r.err, ER_NUM_RANGE) << bad;
    }
    // At scale 0 the room test passes values up to just below 1e39, which
    // 16 base-256 digits cannot hold from 2^128 on.
    r = ToNumeric(5e38, 0, 15);
    EXPECT_EQ(r.err, ER_NUM_RANGE);
    // 2^128 is about 3.4e38, so 3e38 still fits the 16 bytes. The precision of 15 does not bound
    // the value here.
    r = ToNumeric(3e38, 0, 15);
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    // Tiny values: the room quotient overflows, the value is 0.
    r = ToNumeric(1e-320, 2, 5);
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(r.n.val[0], 0);

    // A precision a double cannot carry: delivered with 01S07.
    r = ToNumeric(12345.0, 0, 20);
    EXPECT_EQ(r.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(r.err, ER_FRACTION_TRUNC);
    EXPECT_EQ(r.n.val[0] | r.n.val[1] << 8, 12345);
    EXPECT_EQ(ToNumeric(1e17, 0, 20).err, ER_NUM_RANGE);
    // Even with a buffer length of 0 the reported length is the struct's full 19 bytes.
    Out o = Int(INTEGER, 12345, SQL_C_NUMERIC, 0, 0, 20);
    EXPECT_EQ(o.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(o.len, 19);
}

TEST(NumericHelpers, PowIntAndSplit)
{
    EXPECT_EQ(PowInt(10, 3), 1000.0);
    EXPECT_EQ(PowInt(2, -2), 0.25);
    EXPECT_EQ(PowInt(7, 0), 1.0);
    uint8_t val[16] = {};
    // The value splits into 3 x 256^2 + 1 x 256 + 2, and the .75 is dropped.
    NumericSplit256(65536.0 * 3 + 258.75, val);
    EXPECT_EQ(val[0], 2);
    EXPECT_EQ(val[1], 1);
    EXPECT_EQ(val[2], 3);
    char text[32] = "12.";
    StripTrailingDot(text);
    EXPECT_STREQ(text, "12");
    // With 3 significant digits the exponent 3 is no longer below the precision, so the %g rule
    // switches to exponent form.
    FormatG(text, sizeof text, 1234.5, 3);
    EXPECT_STREQ(text, "1.23e+03");
}

}  // namespace

// Character, wide and binary values into application buffers, and the text
// parsers behind the numeric targets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sqlext.h>

#include "agent/errcodes.h"
#include "rowset/conv.h"
#include "rowset/rstrace.h"

// The trace lines the test binary records (test_getcol.cpp).
extern std::vector<std::string> g_traceLines;

namespace {

// One ConvertCHAR call's outcome. The tests read buf back through As, or look for the 0xCC fill to
// show that a refused conversion wrote nothing.
struct Out {
    SQLRETURN rc;
    int err;
    int64_t len;
    unsigned char buf[40];
};

// The 0xCC fill and the length of -99 tell what the conversion wrote from what it left alone; err
// starts at 0. The default bufLen equals the size of buf, and the two must change together, or a
// call would promise room that is not there.
Out Char(const std::string& text, int32_t cType, int64_t bufLen = 40, int32_t scale = 0, int32_t precision = 0)
{
    Out o{};
    memset(o.buf, 0xCC, sizeof o.buf);
    o.len = -99;
    o.rc = ConvertCHAR(text.data(), text.size(), text.size(), cType, o.buf, bufLen, &o.len, &o.err, scale,
                       precision);
    return o;
}

// Copies bytes rather than casting the pointer, which would break the aliasing rules. T must be as
// wide as the value written, since the bytes after it still hold 0xCC.
template <typename T>
T As(const Out& o)
{
    T v;
    memcpy(&v, o.buf, sizeof v);
    return v;
}

// Text that is no integer gives ER_ASSIGNMENT and an integer out of range gives ER_NUM_RANGE, but
// SQL_C_BIT answers ER_NUM_RANGE even for "a" and the empty text. Blanks around the digits are
// accepted, a blank between them is not.
TEST(CharToNumbers, IntegerTargets)
{
    struct Case {
        const char* text;
        int32_t cType;
        SQLRETURN rc;
        int err;
        // The largest SQL_C_UBIGINT, 18446744073709551615, has all 64 bits set and so reads as -1
        // here. Rows that expect an error hold 0, which is not compared.
        int64_t value;
    } cases[] = {
        {"2147483648", SQL_C_LONG, SQL_ERROR, ER_NUM_RANGE, 0},
        {"-2147483648", SQL_C_LONG, SQL_SUCCESS, 0, INT32_MIN},
        {"4294967295", SQL_C_ULONG, SQL_SUCCESS, 0, 4294967295LL},
        {"-0", SQL_C_ULONG, SQL_SUCCESS, 0, 0},
        {"-1", SQL_C_ULONG, SQL_ERROR, ER_NUM_RANGE, 0},
        {"  7  ", SQL_C_SHORT, SQL_SUCCESS, 0, 7},
        {"32768", SQL_C_SSHORT, SQL_ERROR, ER_NUM_RANGE, 0},
        {"65535", SQL_C_USHORT, SQL_SUCCESS, 0, 65535},
        {"-128", SQL_C_TINYINT, SQL_SUCCESS, 0, -128},
        {"256", SQL_C_UTINYINT, SQL_ERROR, ER_NUM_RANGE, 0},
        {"+12", SQL_C_STINYINT, SQL_SUCCESS, 0, 12},
        {"12x", SQL_C_LONG, SQL_ERROR, ER_ASSIGNMENT, 0},
        {"12.5", SQL_C_LONG, SQL_ERROR, ER_ASSIGNMENT, 0},
        {"1e3", SQL_C_LONG, SQL_ERROR, ER_ASSIGNMENT, 0},
        {"0x10", SQL_C_LONG, SQL_ERROR, ER_ASSIGNMENT, 0},
        {"12 3", SQL_C_LONG, SQL_ERROR, ER_ASSIGNMENT, 0},
        {"", SQL_C_LONG, SQL_ERROR, ER_ASSIGNMENT, 0},
        {"1", SQL_C_BIT, SQL_SUCCESS, 0, 1},
        {"0", SQL_C_BIT, SQL_SUCCESS, 0, 0},
        {"2", SQL_C_BIT, SQL_ERROR, ER_NUM_RANGE, 0},
        {"a", SQL_C_BIT, SQL_ERROR, ER_NUM_RANGE, 0},
        {"", SQL_C_BIT, SQL_ERROR, ER_NUM_RANGE, 0},
        {"9223372036854775807", SQL_C_SBIGINT, SQL_SUCCESS, 0, INT64_MAX},
        {"-9223372036854775808", SQL_C_SBIGINT, SQL_SUCCESS, 0, INT64_MIN},
        {"9223372036854775808", SQL_C_SBIGINT, SQL_ERROR, ER_NUM_RANGE, 0},
        {"18446744073709551615", SQL_C_UBIGINT, SQL_SUCCESS, 0, -1},
        {"18446744073709551616", SQL_C_UBIGINT, SQL_ERROR, ER_NUM_RANGE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.cType));
        const Out o = Char(c.text, c.cType);
        EXPECT_EQ(o.rc, c.rc);
        EXPECT_EQ(o.err, c.err);
        if (c.rc != SQL_SUCCESS) {
            EXPECT_EQ(o.buf[0], 0xCC);  // nothing written
            continue;
        }
        int64_t got = 0;
        // Each target is read at its own width and sign before widening: the byte 0x80 is -128 as
        // int8_t but would be 128 as uint8_t. The default branch serves the 64-bit targets.
        switch (c.cType) {
        case SQL_C_LONG: got = As<int32_t>(o); break;
        case SQL_C_ULONG: got = As<uint32_t>(o); break;
        case SQL_C_SHORT: case SQL_C_SSHORT: got = As<int16_t>(o); break;
        case SQL_C_USHORT: got = As<uint16_t>(o); break;
        case SQL_C_TINYINT: case SQL_C_STINYINT: got = As<int8_t>(o); break;
        case SQL_C_UTINYINT: case SQL_C_BIT: got = As<uint8_t>(o); break;
        default: got = As<int64_t>(o); break;
        }
        EXPECT_EQ(got, c.value);
    }
}

// The floating targets accept a dollar sign, commas and an exponent, and take the empty text as
// 0.0, all unlike the integer targets. A trailing blank, which integers allow, is refused here.
TEST(CharToNumbers, DecimalTargets)
{
    EXPECT_EQ(As<double>(Char("$1,000", SQL_C_DOUBLE)), 1000.0);
    EXPECT_EQ(As<double>(Char("$1,234.50", SQL_C_DOUBLE)), 1234.5);
    EXPECT_EQ(As<double>(Char("1.5e3", SQL_C_DOUBLE)), 1500.0);
    EXPECT_EQ(As<double>(Char("", SQL_C_DOUBLE)), 0.0);
    EXPECT_EQ(As<float>(Char("0.25", SQL_C_FLOAT)), 0.25f);
    Out o = Char("1.5 ", SQL_C_DOUBLE);
    EXPECT_EQ(o.err, ER_ASSIGNMENT);
    o = Char(std::string(513, '1'), SQL_C_DOUBLE);
    EXPECT_EQ(o.err, ER_NUM_RANGE);
    // A double beyond the float range is no float.
    o = Char("1e300", SQL_C_FLOAT);
    EXPECT_EQ(o.rc, SQL_ERROR);
    EXPECT_EQ(o.err, ER_NUM_RANGE);
    // The same text converts as a double, so the refusal above comes from the range of float,
    // which ends near 3.4e38, and not from the parse.
    EXPECT_EQ(As<double>(Char("1e300", SQL_C_DOUBLE)), 1e300);
}

struct Num {
    SQLRETURN rc;
    int err;
    SQL_NUMERIC_STRUCT n;
};

// Takes precision before scale, as NUMERIC(5,2) is written, while CharToNumeric takes scale first,
// so the call swaps them. The 0xCC fill exposes a field that a successful parse leaves unset.
Num Numeric(const std::string& text, int32_t precision, int32_t scale)
{
    Num r{};
    memset(&r.n, 0xCC, sizeof r.n);
    r.rc = CharToNumeric(text.data(), text.size(), &r.n, scale, precision, &r.err);
    return r;
}

// val holds the lowest byte first, so the loop runs down from index 15: 12345 is 0x3039, stored as
// 0x39 then 0x30. 38 digits need more than 64 bits, hence the 128-bit integer. The do loop makes
// zero come out as "0".
std::string Val(const SQL_NUMERIC_STRUCT& n)
{
    unsigned __int128 v = 0;
    for (int i = 15; i >= 0; --i) v = v << 8 | n.val[i];
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v);
    return s;
}

TEST(CharToNumeric, DigitsPrecisionAndScale)
{
    const std::string nines38(38, '9');
    struct Case {
        std::string text;
        // With precision 0 the result reports the digits it counted: 123.456 gives 6, and 42 at
        // scale 2 gives 4 because it is stored as 4200. The limit is then 38 digits.
        int32_t precision, scale;
        SQLRETURN rc;
        int err;
        int outPrecision;
        int sign;
        std::string val;
    } cases[] = {
        {"123.456", 5, 2, SQL_SUCCESS_WITH_INFO, ER_FRACTION_TRUNC, 5, 1, "12345"},
        {"-1.5", 5, 2, SQL_SUCCESS, 0, 5, 0, "150"},
        {"1234.5", 3, 0, SQL_ERROR, ER_NUM_RANGE, 0, 0, ""},
        {"123.456", 0, 0, SQL_SUCCESS_WITH_INFO, ER_FRACTION_TRUNC, 6, 1, "123"},
        // Integer digits are never cut: 12345.6 does not fit NUMERIC(5,2).
        {"12345.6", 5, 2, SQL_ERROR, ER_NUM_RANGE, 0, 0, ""},
        {"999.995", 5, 2, SQL_SUCCESS_WITH_INFO, ER_FRACTION_TRUNC, 5, 1, "99999"},
        {"007.5", 2, 1, SQL_SUCCESS, 0, 2, 1, "75"},
        {"0.5", 1, 1, SQL_SUCCESS, 0, 1, 1, "5"},
        {" +42 ", 0, 2, SQL_SUCCESS, 0, 4, 1, "4200"},
        {"1.5e3", 0, 0, SQL_SUCCESS, 0, 4, 1, "1500"},
        {"1500E-3", 4, 0, SQL_SUCCESS_WITH_INFO, ER_FRACTION_TRUNC, 4, 1, "1"},
        {nines38, 0, 0, SQL_SUCCESS, 0, 38, 1, nines38},
        {"1" + std::string(38, '0'), 0, 0, SQL_ERROR, ER_NUM_RANGE, 0, 0, ""},
        {"1" + std::string(5000, '0') + ".5", 38, 0, SQL_ERROR, ER_NUM_RANGE, 0, 0, ""},
        {"0." + std::string(5000, '0') + "1", 5, 2, SQL_SUCCESS_WITH_INFO, ER_FRACTION_TRUNC, 5, 1, "0"},
        {"abc", 5, 2, SQL_ERROR, ER_CAST_VALUE, 0, 0, ""},
        {"", 5, 2, SQL_ERROR, ER_CAST_VALUE, 0, 0, ""},
        {"1.2.3", 5, 2, SQL_ERROR, ER_CAST_VALUE, 0, 0, ""},
        {"--1", 5, 2, SQL_ERROR, ER_CAST_VALUE, 0, 0, ""},
        {"1e", 5, 2, SQL_ERROR, ER_CAST_VALUE, 0, 0, ""},
        {".", 5, 2, SQL_ERROR, ER_CAST_VALUE, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const Num r = Numeric(c.text, c.precision, c.scale);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.err, c.err);
        // The zeros and empty strings in the error rows are fillers, so those rows end here.
        if (r.rc == SQL_ERROR) continue;
        EXPECT_EQ(r.n.precision, c.outPrecision);
        EXPECT_EQ(r.n.scale, c.scale);
        EXPECT_EQ(r.n.sign, c.sign);
        EXPECT_EQ(Val(r.n), c.val);
    }
}

TEST(CharToNumeric, ThroughConvertCHARWritesTheStructure)
{
    // The arguments after the type are bufLen 0, scale 1 and precision 5. A target of fixed size
    // is written whole even with bufLen 0. The structure takes 19 bytes, so buf[19] is the first
    // one past it.
    Out o = Char("-12.5", SQL_C_NUMERIC, 0, 1, 5);
    EXPECT_EQ(o.rc, SQL_SUCCESS);
    EXPECT_EQ(o.len, 19);
    const auto n = As<SQL_NUMERIC_STRUCT>(o);
    EXPECT_EQ(n.sign, 0);
    EXPECT_EQ(n.val[0], 125);
    EXPECT_EQ(o.buf[19], 0xCC);
    o = Char("x", SQL_C_NUMERIC);
    EXPECT_EQ(o.err, ER_CAST_VALUE);
    EXPECT_EQ(o.buf[0], 0xCC);
}

// The first three groups become integers, while the last two fill Data4 byte by byte in text
// order. Without dashes 36 characters give ER_ASSIGNMENT; a 37th character gives
// ER_LENGTH_MISMATCH.
TEST(CharToGUID, LengthAndDashes)
{
    Out o = Char("6f9619ff-8b86-d011-b42d-00c04fc964ff", SQL_C_GUID);
    ASSERT_EQ(o.rc, SQL_SUCCESS);
    EXPECT_EQ(o.len, 16);
    const auto g = As<SQLGUID>(o);
    EXPECT_EQ(g.Data1, 0x6F9619FFu);
    EXPECT_EQ(g.Data2, 0x8B86);
    EXPECT_EQ(g.Data3, 0xD011);
    EXPECT_EQ(g.Data4[0], 0xB4);
    EXPECT_EQ(g.Data4[7], 0xFF);
    EXPECT_EQ(Char(std::string(36, 'A'), SQL_C_GUID).err, ER_ASSIGNMENT);
    EXPECT_EQ(Char("6f9619ff-8b86-d011-b42d-00c04fc964ff0", SQL_C_GUID).err, ER_LENGTH_MISMATCH);
}

TEST(ConvertCHAR, RefusedTargetsAndLengths)
{
    EXPECT_EQ(Char("2024-03-05", SQL_C_TYPE_DATE).err, ER_NOT_CAPABLE);
    EXPECT_EQ(Char("10:00:00", SQL_C_TIME).err, ER_NOT_CAPABLE);
    EXPECT_EQ(Char("1", SQL_C_DEFAULT).err, ER_RESTRICTED_TYPE);
    EXPECT_EQ(Char("1", SQL_C_INTERVAL_DAY).err, ER_RESTRICTED_TYPE);
    Out o = Char("abc", SQL_C_CHAR, -1);
    EXPECT_EQ(o.err, ER_BAD_LENGTH);
    EXPECT_EQ(o.buf[0], 0xCC);

    // A parse that succeeds leaves an earlier truncation of the call standing.
    int err = ER_TRUNCATED;
    int32_t v = 0;
    // The return code follows the err passed in, so it is SQL_SUCCESS_WITH_INFO although 5 was
    // stored whole. A number needs neither a bufLen nor a length pointer.
    EXPECT_EQ(ConvertCHAR("5", 1, 1, SQL_C_LONG, &v, 0, nullptr, &err, 0, 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(err, ER_TRUNCATED);
}

TEST(ConvertWCHAR, NumbersAndRefusals)
{
    const std::u16string w = u" 42 ";
    int32_t v = 0;
    int err = 0;
    // Both counts are in bytes, two for each UTF-16 unit, so the four units of " 42 " count as 8.
    EXPECT_EQ(ConvertWCHAR(w.data(), 2 * w.size(), 2 * w.size(), SQL_C_LONG, &v, 0, nullptr, &err, 0, 0),
              SQL_SUCCESS);
    EXPECT_EQ(v, 42);
    const std::u16string d = u"3.25";
    double x = 0;
    EXPECT_EQ(ConvertWCHAR(d.data(), 8, 8, SQL_C_DOUBLE, &x, 0, nullptr, &err, 0, 0), SQL_SUCCESS);
    EXPECT_EQ(x, 3.25);
    // A long text goes through a heap copy.
    const std::u16string big = std::u16string(300, u' ') + u"-17";
    EXPECT_EQ(ConvertWCHAR(big.data(), 2 * big.size(), 2 * big.size(), SQL_C_LONG, &v, 0, nullptr, &err, 0, 0),
              SQL_SUCCESS);
    EXPECT_EQ(v, -17);
    SQLGUID g;
    // Narrow text does convert to a GUID. ER_RESTRICTED_TYPE, and not a length error, shows that
    // wide text is refused for its type before its content matters.
    EXPECT_EQ(ConvertWCHAR(w.data(), 8, 8, SQL_C_GUID, &g, 0, nullptr, &err, 0, 0), SQL_ERROR);
    EXPECT_EQ(err, ER_RESTRICTED_TYPE);
    EXPECT_EQ(ConvertWCHAR(w.data(), 8, 8, SQL_C_TYPE_TIMESTAMP, &g, 0, nullptr, &err, 0, 0), SQL_ERROR);
    EXPECT_EQ(err, ER_NOT_CAPABLE);
}

// Each byte becomes two digits, and a cut never splits a pair. Four CHAR bytes leave three digits
// beside the terminator, so only "0A" is written; two bytes leave one digit, so the text is empty.
// The length reported is that of the full text without its terminator, cut or not.
TEST(ConvertBINARY, HexadecimalText)
{
    const uint8_t v[] = {0x0A, 0xFF};
    struct Case {
        int32_t cType;
        int64_t bufLen;
        SQLRETURN rc;
        int64_t len;
        std::string text;
    } cases[] = {
        {SQL_C_CHAR, 5, SQL_SUCCESS, 4, "0AFF"},
        {SQL_C_CHAR, 4, SQL_SUCCESS_WITH_INFO, 4, "0A"},
        {SQL_C_CHAR, 2, SQL_SUCCESS_WITH_INFO, 4, ""},
        {SQL_C_WCHAR, 10, SQL_SUCCESS, 8, "0AFF"},
        {SQL_C_WCHAR, 9, SQL_SUCCESS_WITH_INFO, 8, "0A"},
        {SQL_C_WCHAR, 5, SQL_SUCCESS_WITH_INFO, 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bufLen);
        unsigned char buf[16];
        memset(buf, 0xCC, sizeof buf);
        int64_t len = 0;
        int err = 0;
        EXPECT_EQ(ConvertBINARY(v, 2, 2, c.cType, buf, c.bufLen, &len, &err), c.rc);
        EXPECT_EQ(len, c.len);
        std::string text;
        const int step = c.cType == SQL_C_WCHAR ? 2 : 1;
        for (int i = 0; buf[i]; i += step) text += static_cast<char>(buf[i]);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(buf[c.bufLen], 0xCC);
    }
    unsigned char buf[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    int64_t len = 0;
    int err = 0;
    EXPECT_EQ(ConvertBINARY(v, 2, 2, SQL_C_CHAR, buf, 0, &len, &err), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(buf[0], 0xCC);
    EXPECT_EQ(ConvertBINARY(v, 2, 2, SQL_C_LONG, buf, 4, &len, &err), SQL_ERROR);
    EXPECT_EQ(err, ER_RESTRICTED_TYPE);
}

// Every parser's results (code, error and value bytes) and trace lines for
// the n bytes at text, with tracing on.
std::string ParseAll(const char* text, size_t n)
{
    // Everything goes into one string so that two runs compare with a single equality. The targets
    // below start zeroed because their bytes are recorded even after a refusal, when stack
    // leftovers could differ between runs.
    std::string all;
    auto note = [&all](SQLRETURN rc, int err, const void* value, size_t size) {
        all += std::to_string(rc) + "/" + std::to_string(err) + ":";
        all.append(static_cast<const char*>(value), size);
        all += "\n";
    };
    // The lines and the flag are shared by the test binary. Old lines are dropped first, and
    // tracing goes off before the return so that later tests are not traced.
    g_traceLines.clear();
    g_rsTraceOn = 1;
    int err = 0;
    int32_t i = 0;
    note(CharToNumber(text, n, 0x80000000u, 0x7FFFFFFF, &i, &err), err, &i, sizeof i);
    uint64_t u = 0;
    err = 0;
    note(CharToNumber64(text, n, 0, ~0ull, &u, &err), err, &u, sizeof u);
    double d = 0;
    err = 0;
    note(CharToDecimal(text, n, &d, &err), err, &d, sizeof d);
    SQL_NUMERIC_STRUCT num{};
    err = 0;
    note(CharToNumeric(text, n, &num, 0, 0, &err), err, &num, sizeof num);
    SQLGUID g{};
    err = 0;
    note(CharToGUID(text, n, &g, &err), err, &g, sizeof g);
    unsigned char out[64] = {};
    int64_t len = 0;
    err = 0;
    note(ConvertCHAR(text, n, n, SQL_C_CHAR, out, sizeof out, &len, &err, 0, 0), err, out, sizeof out);
    g_rsTraceOn = 0;
    for (const std::string& line : g_traceLines) all += line + "\n";
    return all;
}

TEST(Parsers, CountedTextIsNeverReadBeyondItsCount)
{
    // Exactly n bytes on the heap, no terminator (the sanitizer build sees
    // a read beyond them), and the same n bytes followed by digits that
    // any parser or trace line reading on would take in: both give the same
    // results and lines, and no line shows the digits.
    for (const char* s : {"123", "12.5", "6f9619ff-8b86-d011-b42d-00c04fc964ff"}) {
        SCOPED_TRACE(s);
        const size_t n = strlen(s);
        char* exact = static_cast<char*>(malloc(n));
        memcpy(exact, s, n);
        char* followed = static_cast<char*>(malloc(n + 4));
        memcpy(followed, s, n);
        memcpy(followed + n, "9876", 4);
        const std::string alone = ParseAll(exact, n);
        const std::string beside = ParseAll(followed, n);
        // This also requires that the trace lines hold nothing that differs between the two
        // buffers, such as the address of the text.
        EXPECT_EQ(alone, beside);
        EXPECT_EQ(beside.find("987"), std::string::npos) << beside;
        free(exact);
        free(followed);
    }
}

}  // namespace

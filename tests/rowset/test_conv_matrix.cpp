// Every storage type against every C type, compared with the expectations
// in golden/conv_matrix.txt (value, length, return code, SQLSTATE), in the
// C locale and again in a comma-decimal locale.
//
// ZDX_UPDATE_GOLDEN=1 rewrites the file from the current results; review the
// difference against the conversion rules before keeping it.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent/errcodes.h"
#include "getcol_fixture.h"
#include "harness/fmt.h"
#include "odbc/stmt/ctypes.h"
#include "plat/plat_codepage.h"
#include "test_paths.h"

namespace {

using gctest::Bind;
using gctest::StmtFixture;

// One storage type with one value. The label becomes a heading in the golden file, so changing it
// changes the expected lines. set is a plain function pointer, so a lambda used here cannot
// capture anything.
struct Stored {
    const char* label;
    gctest::Column col;
    void (*set)(StmtFixture&, int);
};

// Carries the value as a template argument, so that each instance has the signature Stored::set
// needs. The float and double rows use lambdas, as such values cannot be template arguments before
// C++20.
template <typename T, T V>
void SetNum(StmtFixture& f, int c)
{
    f.Set<T>(c, 0, V);
}

// The position in this table gives the column number in RunMatrix and the order of the sections in
// the golden file, so a new row in the middle moves all that follow.
const Stored kStored[] = {
    {"BT_NONE", {BT_NONE, 1, SQL_INTEGER, 0}, [](StmtFixture& f, int c) { f.SetInd(c, 0, IND_VALUE); }},
    {"BT_CHAR '-42   '", {BT_CHAR, 6, SQL_CHAR, 0}, [](StmtFixture& f, int c) { f.SetText(c, 0, "-42   "); }},
    {"BT_BIT 1", {BT_BIT, 1, SQL_BIT, 0}, SetNum<uint8_t, 1>},
    {"BT_TINYINT -5", {BT_TINYINT, 1, SQL_TINYINT, 0}, SetNum<int8_t, -5>},
    {"BT_SMALLINT 300", {BT_SMALLINT, 2, SQL_SMALLINT, 0}, SetNum<int16_t, 300>},
    {"BT_INTEGER -70000", {BT_INTEGER, 4, SQL_INTEGER, 0}, SetNum<int32_t, -70000>},
    {"BT_UTINYINT 200", {BT_UTINYINT, 1, SQL_TINYINT, 0}, SetNum<uint8_t, 200>},
    {"BT_USMALLINT 65535", {BT_USMALLINT, 2, SQL_SMALLINT, 0}, SetNum<uint16_t, 65535>},
    {"BT_UINTEGER 4294967295", {BT_UINTEGER, 4, SQL_INTEGER, 0}, SetNum<uint32_t, 4294967295u>},
    {"BT_REAL 2.5", {BT_REAL, 4, SQL_REAL, 0}, [](StmtFixture& f, int c) { f.Set<float>(c, 0, 2.5f); }},
    {"BT_DOUBLE -1234.5678", {BT_DOUBLE, 8, SQL_DOUBLE, 0},
     [](StmtFixture& f, int c) { f.Set<double>(c, 0, -1234.5678); }},
    {"BT_DATE 2024-03-05", {BT_DATE, 6, SQL_TYPE_DATE, 0},
     [](StmtFixture& f, int c) { f.Set(c, 0, SQL_DATE_STRUCT{2024, 3, 5}); }},
    {"BT_TIME 10:20:30", {BT_TIME, 6, SQL_TYPE_TIME, 0},
     [](StmtFixture& f, int c) { f.Set(c, 0, SQL_TIME_STRUCT{10, 20, 30}); }},
    {"BT_TIMESTAMP 2024-03-05 10:20:30.123 (3 digits)", {BT_TIMESTAMP, 16, SQL_TYPE_TIMESTAMP, 3},
     [](StmtFixture& f, int c) { f.Set(c, 0, SQL_TIMESTAMP_STRUCT{2024, 3, 5, 10, 20, 30, 123000000}); }},
    {"BT_BINARY 0AFF10", {BT_BINARY, 3, SQL_BINARY, 0},
     [](StmtFixture& f, int c) { f.SetValue(c, 0, "\x0A\xFF\x10", 3); }},
    {"BT_LONGCHAR '123.456'", {BT_LONGCHAR, 0, SQL_LONGVARCHAR, 0},
     [](StmtFixture& f, int c) { f.SetText(c, 0, "123.456"); }},
    {"BT_LONGBINARY DEAD", {BT_LONGBINARY, 0, SQL_LONGVARBINARY, 0},
     [](StmtFixture& f, int c) { f.SetValue(c, 0, "\xDE\xAD", 2); }},
    {"BT_CSTRING guid", {BT_CSTRING, 36, SQL_GUID, 0},
     [](StmtFixture& f, int c) { f.SetText(c, 0, "6F9619FF-8B86-D011-B42D-00C04FC964FF"); }},
    {"BT_CHAR1 '1'", {BT_CHAR1, 4, SQL_VARCHAR, 0}, [](StmtFixture& f, int c) { f.SetText(c, 0, "1"); }},
    {"BT_CHAR2 '3.5e2'", {BT_CHAR2, 8, SQL_FLOAT, 0}, [](StmtFixture& f, int c) { f.SetText(c, 0, "3.5e2"); }},
    {"BT_CHAR4 '-9007199254740993' (BIGINT)", {BT_CHAR4, 20, SQL_BIGINT, 0},
     [](StmtFixture& f, int c) { f.SetText(c, 0, "-9007199254740993"); }},
    {"BT_BINARY1 01", {BT_BINARY1, 4, SQL_VARBINARY, 0}, [](StmtFixture& f, int c) { f.SetValue(c, 0, "\x01", 1); }},
    {"BT_BINARY2 000102", {BT_BINARY2, 4, SQL_VARBINARY, 0},
     [](StmtFixture& f, int c) { f.SetValue(c, 0, "\x00\x01\x02", 3); }},
    {"BT_BINARY4 (empty)", {BT_BINARY4, 4, SQL_VARBINARY, 0}, [](StmtFixture& f, int c) { f.SetValue(c, 0, "", 0); }},
    {"BT_WCHAR u'77'", {BT_WCHAR, 2, SQL_WCHAR, 0}, [](StmtFixture& f, int c) { f.SetWide(c, 0, u"77"); }},
    {"BT_WSTRING u'-0.5'", {BT_WSTRING, 8, SQL_WVARCHAR, 0}, [](StmtFixture& f, int c) { f.SetWide(c, 0, u"-0.5"); }},
    {"BT_LONGWCHAR u'Grüße'", {BT_LONGWCHAR, 0, SQL_WLONGVARCHAR, 0},
     [](StmtFixture& f, int c) { f.SetWide(c, 0, u"Grüße"); }},
    {"BT_WCHAR4 u'255'", {BT_WCHAR4, 8, SQL_WVARCHAR, 0}, [](StmtFixture& f, int c) { f.SetWide(c, 0, u"255"); }},
};

struct Target {
    const char* label;
    int16_t cType;
    int64_t bufLen;
    bool viaArd;  // SQL_ARD_TYPE with an ARD record of SQL_C_NUMERIC(10,2)
};

// Each target gives one line under each stored value, in this order. The small sizes provoke cuts:
// 4 bytes hold three characters and a terminator, and 6 wide bytes hold two units and a
// terminator.
const Target kTargets[] = {
    {"SQL_C_CHAR/64", SQL_C_CHAR, 64, false},
    {"SQL_C_CHAR/4", SQL_C_CHAR, 4, false},
    {"SQL_C_WCHAR/64", SQL_C_WCHAR, 64, false},
    {"SQL_C_WCHAR/6", SQL_C_WCHAR, 6, false},
    {"SQL_C_BINARY/64", SQL_C_BINARY, 64, false},
    {"SQL_C_BINARY/2", SQL_C_BINARY, 2, false},
    {"SQL_C_BIT", SQL_C_BIT, 64, false},
    {"SQL_C_TINYINT", SQL_C_TINYINT, 64, false},
    {"SQL_C_STINYINT", SQL_C_STINYINT, 64, false},
    {"SQL_C_UTINYINT", SQL_C_UTINYINT, 64, false},
    {"SQL_C_SHORT", SQL_C_SHORT, 64, false},
    {"SQL_C_SSHORT", SQL_C_SSHORT, 64, false},
    {"SQL_C_USHORT", SQL_C_USHORT, 64, false},
    {"SQL_C_LONG", SQL_C_LONG, 64, false},
    {"SQL_C_SLONG", SQL_C_SLONG, 64, false},
    {"SQL_C_ULONG", SQL_C_ULONG, 64, false},
    {"SQL_C_SBIGINT", SQL_C_SBIGINT, 64, false},
    {"SQL_C_UBIGINT", SQL_C_UBIGINT, 64, false},
    {"SQL_C_FLOAT", SQL_C_FLOAT, 64, false},
    {"SQL_C_DOUBLE", SQL_C_DOUBLE, 64, false},
    {"SQL_C_NUMERIC", SQL_C_NUMERIC, 64, false},
    {"SQL_ARD_TYPE NUMERIC(10,2)", SQL_ARD_TYPE, 64, true},
    {"SQL_C_GUID", SQL_C_GUID, 64, false},
    {"SQL_C_DATE", SQL_C_DATE, 64, false},
    {"SQL_C_TIME", SQL_C_TIME, 64, false},
    {"SQL_C_TIMESTAMP", SQL_C_TIMESTAMP, 64, false},
    {"SQL_C_TYPE_DATE", SQL_C_TYPE_DATE, 64, false},
    {"SQL_C_TYPE_TIME", SQL_C_TYPE_TIME, 64, false},
    {"SQL_C_TYPE_TIMESTAMP", SQL_C_TYPE_TIMESTAMP, 64, false},
    {"SQL_C_DEFAULT/64", SQL_C_DEFAULT, 64, false},
    {"SQL_C_INTERVAL_DAY", SQL_C_INTERVAL_DAY, 64, false},
};

// SQLSTATEs of the codes the conversions report.
const char* StateOf(int code)
{
    // A code without a case shows as "?" in the line, so a conversion that starts to report a new
    // code needs one here to be told apart in the golden file.
    switch (code) {
    case ER_NONE: return "-";
    case ER_TRUNCATED: return "01004 ER_TRUNCATED";
    case ER_FRACTION_TRUNC: return "01S07 ER_FRACTION_TRUNC";
    case ER_RESTRICTED_TYPE: return "07006 ER_RESTRICTED_TYPE";
    case ER_NUM_RANGE: return "22003 ER_NUM_RANGE";
    case ER_ASSIGNMENT: return "22005 ER_ASSIGNMENT";
    case ER_CAST_VALUE: return "22018 ER_CAST_VALUE";
    case ER_LENGTH_MISMATCH: return "22026 ER_LENGTH_MISMATCH";
    case ER_NOT_CAPABLE: return "S1C00 ER_NOT_CAPABLE";
    case ER_BAD_LENGTH: return "S1090 ER_BAD_LENGTH";
    case ER_BAD_C_TYPE: return "S1003 ER_BAD_C_TYPE";
    default: return "?";
    }
}

const char* RcName(SQLRETURN rc)
{
    switch (rc) {
    case SQL_SUCCESS: return "SUCCESS";
    case SQL_SUCCESS_WITH_INFO: return "SUCCESS_WITH_INFO";
    case SQL_ERROR: return "ERROR";
    case SQL_NO_DATA: return "NO_DATA";
    default: return "?";
    }
}

using zdx_test::Fmt;

std::string Hex(const unsigned char* p, size_t n)
{
    std::string s = "0x";
    for (size_t i = 0; i < n; ++i) s += Fmt("%02X", p[i]);
    return s;
}

// What the buffer holds, read as the C type.
std::string Render(int16_t cType, const unsigned char* b, int64_t bufLen, int64_t len)
{
    // The argument only names the type and provides storage; its value is overwritten. Copying
    // avoids reading the byte buffer through a pointer of another type.
    auto as = [&](auto v) {
        memcpy(&v, b, sizeof v);
        return v;
    };
    switch (cType) {
    case SQL_C_CHAR: {
        std::string s = "'";
        // Stops at the terminator or at bufLen, whichever comes first, so text without a
        // terminator still ends inside the buffer. Bytes outside printable ASCII are written as
        // escapes.
        for (int64_t i = 0; i < bufLen && b[i]; ++i)
            s += b[i] >= 0x20 && b[i] < 0x7F ? std::string(1, static_cast<char>(b[i])) : Fmt("\\x%02X", b[i]);
        return s + "'";
    }
    case SQL_C_WCHAR: {
        std::string s = "u'";
        // Builds each unit from its low byte and then its high byte. The condition needs both
        // bytes to be inside bufLen, so an odd last byte is ignored.
        for (int64_t i = 0; i + 1 < bufLen; i += 2) {
            const unsigned u = b[i] | b[i + 1] << 8;
            if (!u) break;
            s += u >= 0x20 && u < 0x7F ? std::string(1, static_cast<char>(u)) : Fmt("\\u%04X", u);
        }
        return s + "'";
    }
    case SQL_C_BIT: case SQL_C_UTINYINT: return Fmt("%u", as(uint8_t{}));
    case SQL_C_TINYINT: case SQL_C_STINYINT: return Fmt("%d", as(int8_t{}));
    case SQL_C_SHORT: case SQL_C_SSHORT: return Fmt("%d", as(int16_t{}));
    case SQL_C_USHORT: return Fmt("%u", as(uint16_t{}));
    case SQL_C_LONG: case SQL_C_SLONG: return Fmt("%d", as(int32_t{}));
    case SQL_C_ULONG: return Fmt("%u", as(uint32_t{}));
    case SQL_C_SBIGINT: return Fmt("%lld", static_cast<long long>(as(int64_t{})));
    case SQL_C_UBIGINT: return Fmt("%llu", static_cast<unsigned long long>(as(uint64_t{})));
    // Nine significant digits for a float and 17 for a double identify each value exactly, so a
    // difference in the last bit shows in the line.
    case SQL_C_FLOAT: return Fmt("%.9g", as(float{}));
    case SQL_C_DOUBLE: return Fmt("%.17g", as(double{}));
    // SQL_ARD_TYPE takes its real type from the descriptor record, which RunMatrix sets to
    // SQL_C_NUMERIC, so both read the same structure. The magnitude is stored lowest byte first:
    // 123456 is 0x01E240, held as 0x40, 0xE2, 0x01.
    case SQL_C_NUMERIC: case SQL_ARD_TYPE: {
        const auto n = as(SQL_NUMERIC_STRUCT{});
        unsigned __int128 v = 0;
        for (int i = 15; i >= 0; --i) v = v << 8 | n.val[i];
        std::string digits;
        do {
            digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
            v /= 10;
        } while (v);
        return Fmt("p=%u s=%d sign=%u val=", n.precision, n.scale, n.sign) + digits;
    }
    case SQL_C_GUID: {
        const auto g = as(SQLGUID{});
        // The first three fields print as integers, but Data4 is a byte array printed in order,
        // two bytes and then six. substr(2) drops the 0x that Hex puts in front.
        return Fmt("{%08X-%04X-%04X-", g.Data1, g.Data2, g.Data3) + Hex(g.Data4, 2).substr(2) + "-" +
               Hex(g.Data4 + 2, 6).substr(2) + "}";
    }
    case SQL_C_DATE: case SQL_C_TYPE_DATE: {
        const auto d = as(SQL_DATE_STRUCT{});
        return Fmt("date %d-%u-%u", d.year, d.month, d.day);
    }
    case SQL_C_TIME: case SQL_C_TYPE_TIME: {
        const auto t = as(SQL_TIME_STRUCT{});
        return Fmt("time %u:%u:%u", t.hour, t.minute, t.second);
    }
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: {
        const auto t = as(SQL_TIMESTAMP_STRUCT{});
        return Fmt("timestamp %d-%u-%u %u:%u:%u.%09u", t.year, t.month, t.day, t.hour, t.minute, t.second,
                   t.fraction);
    }
    default:  // binary, and whatever SQL_C_DEFAULT became: the bytes written
        // The reported length may exceed the buffer when the value was cut, or be -777 when it was
        // never set. The lower bound of 0 keeps that negative number from turning into a huge
        // size.
        return Hex(b, static_cast<size_t>(std::max<int64_t>(0, std::min(len, bufLen))));
    }
}

// Bytes of the buffer a conversion may write.
int64_t Room(int16_t cType, int64_t bufLen)
{
    // A nonzero CTypeSize means a fixed size that holds whatever bufLen says: a one-byte target
    // may touch one byte even when told of 64. A zero leaves bufLen as the limit.
    const int16_t fixed = CTypeSize(cType == SQL_ARD_TYPE ? SQL_C_NUMERIC : cType);
    return fixed ? fixed : bufLen;
}

// Lays out one row with a column for each stored value, fills it, then reads every column as every
// target and turns each result into a line of text. The columns must be laid out before their
// values are set, and they count from 1.
std::vector<std::string> RunMatrix()
{
    plat_cp_select("UTF-8");
    StmtFixture f;
    std::vector<gctest::Column> cols;
    for (const Stored& s : kStored) cols.push_back(s.col);
    f.Layout(cols, 1);
    int c = 1;
    for (const Stored& s : kStored) s.set(f, c++);

    std::vector<std::string> lines;
    c = 1;
    for (const Stored& s : kStored) {
        lines.push_back(std::string("== ") + s.label);
        // The descriptor record is written again for every target; otherwise the NUMERIC(10,2) of
        // the SQL_ARD_TYPE line would still apply to the targets after it.
        for (const Target& t : kTargets) {
            // The ARD record: NUMERIC(10,2) for SQL_ARD_TYPE; no precision
            // or scale for a plain SQL_C_NUMERIC (counted or defaulted).
            if (t.viaArd)
                f.SetDescRec(f.ard, c, SQL_C_NUMERIC, 10, 2);
            else
                f.SetDescRec(f.ard, c, SQL_C_DEFAULT, 0, 0);
            // Larger than the 64 bytes a target is told of at most, so the bytes behind them can
            // show a write past the end.
            unsigned char buf[96];
            memset(buf, 0xCC, sizeof buf);
            // Tells a length that was never written from a real one; the line then shows "-".
            const int64_t kUnset = -777;
            int64_t len = kUnset, ind = kUnset;
            ColBinding b = Bind(static_cast<uint16_t>(c), t.cType, buf, t.bufLen, &len, &ind);
            // The same column is read again for each target, so the state of the previous read
            // must be cleared for this one to start at the beginning of the value.
            GetDataReset(&f.stmt.st_getData);
            const SQLRETURN rc = f.Get(0, b);
            // An untouched buffer is reported as such, because rendering the 0xCC fill would look
            // like a converted value. A result made up only of 0xCC bytes would count as untouched
            // too.
            bool touched = false;
            for (unsigned char x : buf) touched |= x != 0xCC;
            bool overrun = false;
            for (int64_t i = Room(t.cType, t.bufLen); i < static_cast<int64_t>(sizeof buf); ++i)
                overrun |= buf[i] != 0xCC;
            // The padding is part of the compared text, so a change of these widths changes every
            // result line in the golden file.
            std::string line = Fmt("%-24s %-17s %-26s len=", t.label, RcName(rc), StateOf(f.stmt.st_error));
            line += len == kUnset ? std::string("-") : Fmt("%lld", static_cast<long long>(len));
            line += " value=";
            line += touched ? Render(t.cType, buf, t.bufLen, len) : std::string("untouched");
            if (overrun) line += " OVERRUN";
            lines.push_back(line);
        }
        ++c;
    }
    plat_cp_select(nullptr);
    return lines;
}

std::string GoldenPath()
{
    // From the source tree itself: __FILE__ may name the file relative to
    // the build folder (a compiler cache that rewrites paths does so).
    return ZDX_SOURCE_DIR "/tests/rowset/golden/conv_matrix.txt";
}

// Either rewrites the golden file or compares with it. The assertions and the skip return only
// from this function, so callers should do nothing afterwards that depends on the outcome.
void CompareWithGolden(const std::vector<std::string>& lines)
{
    const char* update = getenv("ZDX_UPDATE_GOLDEN");
    if (update && strcmp(update, "1") == 0) {
        std::ofstream out(GoldenPath());
        for (const std::string& l : lines) out << l << '\n';
        ASSERT_TRUE(out.good()) << "cannot write " << GoldenPath();
        // Skipping keeps a run that rewrote the file from counting as a passed comparison.
        GTEST_SKIP() << "rewrote " << GoldenPath() << ": review the difference";
    }
    std::ifstream in(GoldenPath());
    ASSERT_TRUE(in.good()) << "missing " << GoldenPath() << " (ZDX_UPDATE_GOLDEN=1 writes it)";
    std::vector<std::string> want;
    for (std::string l; std::getline(in, l);) want.push_back(l);
    int shown = 0;
    // Runs to the longer of the two lists, so missing and extra lines both show, as "(none)" on
    // the other side. It stops after 20 differences, since one moved line can shift all the rest.
    for (size_t i = 0; i < std::max(want.size(), lines.size()) && shown < 20; ++i) {
        const std::string got = i < lines.size() ? lines[i] : "(none)";
        const std::string exp = i < want.size() ? want[i] : "(none)";
        if (got != exp) {
            ADD_FAILURE() << "line " << i + 1 << "\n  want: " << exp << "\n  got:  " << got;
            ++shown;
        }
    }
    // Checked apart from the file, so that an overrun fails the test even if the golden file was
    // rewritten with it.
    for (const std::string& l : lines) EXPECT_EQ(l.find("OVERRUN"), std::string::npos) << l;
}

TEST(ConversionMatrix, MatchesTheGoldenFile) { CompareWithGolden(RunMatrix()); }

// Compares with the same golden file as the test above, so no conversion may take its decimal
// point from the locale.
TEST(ConversionMatrix, SameInACommaDecimalLocale)
{
    ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 missing: scripts/setup.sh installs it";
    // Confirms that the C library now writes a decimal comma; without that, the second run would
    // only repeat the first.
    char probe[16];
    snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");
    const std::vector<std::string> lines = RunMatrix();
    // Set back before the comparison, which can end the test early, so that the later tests do not
    // run with a decimal comma.
    setlocale(LC_ALL, "C");
    // Leaves rewriting to the other test. Any value of the variable skips the comparison here,
    // while CompareWithGolden rewrites only for "1".
    if (getenv("ZDX_UPDATE_GOLDEN")) GTEST_SKIP();
    CompareWithGolden(lines);
}

}  // namespace

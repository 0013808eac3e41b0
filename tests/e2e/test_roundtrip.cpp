// Values that go into the database through parameters and come back
// through bound columns and SQLGetData exactly as they went in, on H2 and
// the PostgreSQL cluster in both builds: integers at their limits, decimals
// of 38 digits, doubles, text with characters beyond ASCII and beyond the
// 16-bit plane (as UTF-8 and as UTF-16; in the ANSI build also through a
// single-byte code page), binary values with zero bytes, dates, times and
// timestamps with fractions, and values of 10 MB.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/child.h"

namespace {

using zdx_e2e::Session;

// ODBC takes statement text through a non-const pointer, hence the const_cast. The pointer belongs
// to `s`: a temporary string passed here lives until the end of the full call expression, so the
// result must not be stored for later use.
SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

using RoundTrip = zdx_e2e::TargetTest;

// Inserts one value of a C type into `column` of a fresh row and reads it
// back as the same C type into a buffer of `size` bytes; the bytes read
// (up to the length reported) and that length.
struct Back {
    // Filled by round_trip with 0xEE and then cut to `len`, so it keeps its full size when the
    // value is NULL or fills the buffer. Empty when the insert failed.
    std::vector<unsigned char> bytes;
    SQLLEN len = 0;
    std::string error;
};

// Empties the table first, so the SELECT, which has no WHERE, finds just the row inserted here.
// That row stays in the table afterwards, and callers query it again. `valueLen` may be SQL_NTS
// for terminated text; a buffer too small for the value is reported as an error, not returned as a
// shorter value.
Back round_trip(Session& s, const std::string& table, const std::string& column, SQLSMALLINT cType,
                SQLSMALLINT sqlType, SQLULEN colSize, SQLSMALLINT digits, const void* value, SQLLEN valueLen,
                size_t size)
{
    Back back;
    if (std::string e = s.run("DELETE FROM " + table); !e.empty()) return {{}, 0, e};
    SQLHSTMT h = s.stmt();
    SQLLEN len = valueLen;
    // The driver reads `value` and `len` at execution, not at binding, so both must outlive
    // SQLExecDirect. `len` carries the length or SQL_NTS; the buffer length argument is kept from
    // going negative, so SQL_NTS (-3) is passed there as 0.
    SQLRETURN rc = SQLBindParameter(h, 1, SQL_PARAM_INPUT, cType, sqlType, colSize, digits, const_cast<void*>(value),
                                    valueLen > 0 ? valueLen : 0, &len);
    if (SQL_SUCCEEDED(rc))
        rc = SQLExecDirect(h, sqltext("INSERT INTO " + table + " (" + column + ") VALUES (?)"), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) return {{}, 0, "insert: " + zdx_e2e::Diag(SQL_HANDLE_STMT, h)};
    SQLFreeStmt(h, SQL_RESET_PARAMS);
    // The filler makes bytes the fetch left unwritten visible: a zeroed buffer could pass for a
    // correct value such as midnight, whose structure is all zeros.
    back.bytes.assign(size, 0xEE);
    rc = SQLBindCol(h, 1, cType, back.bytes.data(), static_cast<SQLLEN>(size), &back.len);
    if (SQL_SUCCEEDED(rc)) rc = SQLExecDirect(h, sqltext("SELECT " + column + " FROM " + table), SQL_NTS);
    if (SQL_SUCCEEDED(rc)) rc = SQLFetch(h);
    // SQL_SUCCESS_WITH_INFO counts as a failure here, since that is how a fetch reports a
    // truncated value.
    if (rc != SQL_SUCCESS) back.error = "select rc " + std::to_string(rc) + ": " + zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    SQLFreeStmt(h, SQL_CLOSE);
    // The column is bound to memory inside `back`, so the binding has to go before the function
    // returns, or a later fetch on this handle would write through a stale pointer.
    SQLFreeStmt(h, SQL_UNBIND);
    // A value of 8 bytes in a 16-byte buffer leaves 8 bytes here. The length excludes the
    // terminator, so text loses its NUL too. SQL_NULL_DATA is negative and leaves the buffer as it
    // is.
    if (back.len >= 0 && static_cast<size_t>(back.len) < size) back.bytes.resize(static_cast<size_t>(back.len));
    return back;
}

// Copies the object's memory as it lies. Comparing such copies is sound only for types without
// padding, which holds for the numbers and the date, time and timestamp structures used below (6,
// 6 and 16 bytes).
template <class T>
std::vector<unsigned char> raw(const T& v)
{
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    return {p, p + sizeof v};
}

TEST_P(RoundTrip, FixedSizeValuesAtTheirLimits)
{
    ASSERT_EQ(s().create("rt_fixed", "sm SMALLINT, i INTEGER, b BIGINT, f DOUBLE PRECISION, r REAL, dt DATE, "
                                     "tm TIME, ts TIMESTAMP(" + std::string(s().pg() ? "6" : "9") + ")"),
              "");
    const std::string t = s().table("rt_fixed");
    // PostgreSQL keeps timestamps to the microsecond, so nine significant digits could not come
    // back equal there; 123456000 ns is a whole number of microseconds. The 1000 ns case below is
    // one microsecond, the smallest step both databases can hold.
    const SQLUINTEGER nanos = s().pg() ? 123456000 : 123456789;
    struct Case {
        const char* column;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        SQLSMALLINT digits;
        std::vector<unsigned char> value;
    };
    // Besides the limits: the one-byte -128 must keep its sign in a wider column, 4.94e-324 is the
    // smallest subnormal double, 0.1 has no exact binary form, and 29 February 2000 exists because
    // 2000 is divisible by 400.
    const std::vector<Case> cases = {
        {"sm", SQL_C_SSHORT, SQL_SMALLINT, 0, raw(SQLSMALLINT{SHRT_MIN})},
        {"sm", SQL_C_SSHORT, SQL_SMALLINT, 0, raw(SQLSMALLINT{SHRT_MAX})},
        {"sm", SQL_C_STINYINT, SQL_SMALLINT, 0, raw(SQLSCHAR{SCHAR_MIN})},
        {"i", SQL_C_SLONG, SQL_INTEGER, 0, raw(SQLINTEGER{INT_MIN})},
        {"i", SQL_C_SLONG, SQL_INTEGER, 0, raw(SQLINTEGER{INT_MAX})},
        {"b", SQL_C_SBIGINT, SQL_BIGINT, 0, raw(SQLBIGINT{LLONG_MIN})},
        {"b", SQL_C_SBIGINT, SQL_BIGINT, 0, raw(SQLBIGINT{LLONG_MAX})},
        {"f", SQL_C_DOUBLE, SQL_DOUBLE, 0, raw(DBL_MAX)},
        {"f", SQL_C_DOUBLE, SQL_DOUBLE, 0, raw(-DBL_MIN)},
        {"f", SQL_C_DOUBLE, SQL_DOUBLE, 0, raw(4.9406564584124654e-324)},
        {"f", SQL_C_DOUBLE, SQL_DOUBLE, 0, raw(0.1)},
        {"r", SQL_C_FLOAT, SQL_REAL, 0, raw(FLT_MAX)},
        {"r", SQL_C_FLOAT, SQL_REAL, 0, raw(-FLT_MIN)},
        {"dt", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, raw(SQL_DATE_STRUCT{1, 1, 1})},
        {"dt", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, raw(SQL_DATE_STRUCT{9999, 12, 31})},
        {"dt", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, raw(SQL_DATE_STRUCT{2000, 2, 29})},
        {"tm", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 0, raw(SQL_TIME_STRUCT{23, 59, 59})},
        {"tm", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 0, raw(SQL_TIME_STRUCT{0, 0, 0})},
        {"ts", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 9,
         raw(SQL_TIMESTAMP_STRUCT{2038, 1, 19, 3, 14, 7, nanos})},
        {"ts", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 9, raw(SQL_TIMESTAMP_STRUCT{1900, 1, 1, 0, 0, 0, 1000})},
        {"ts", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 9, raw(SQL_TIMESTAMP_STRUCT{1970, 1, 1, 0, 0, 0, 0})},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The buffer is exactly as large as the value, so a length reported too short cuts the
        // bytes and fails the comparison as well as the length check.
        const Back b = round_trip(s(), t, c.column, c.cType, c.sqlType, 0, c.digits, c.value.data(),
                                  static_cast<SQLLEN>(c.value.size()), c.value.size());
        EXPECT_EQ(b.error, "") << "case " << i;
        EXPECT_EQ(b.bytes, c.value) << "case " << i << " (" << c.column << ")";
        EXPECT_EQ(b.len, static_cast<SQLLEN>(c.value.size())) << "case " << i;
    }
}

// Decimals of 38 digits as text and as SQL_NUMERIC_STRUCT (precision and
// scale given to the ARD through its descriptor fields).
TEST_P(RoundTrip, DecimalsOf38Digits)
{
    ASSERT_EQ(s().create("rt_dec", "d0 DECIMAL(38,0), d10 DECIMAL(38,10), d38 DECIMAL(38,38)"), "");
    const std::string t = s().table("rt_dec");
    struct Case {
        const char* column;
        SQLSMALLINT scale;
        const char* text;
    };
    const Case cases[] = {
        {"d0", 0, "99999999999999999999999999999999999999"},
        {"d0", 0, "-99999999999999999999999999999999999999"},
        {"d10", 10, "-1234567890123456789012345678.0123456789"},
        {"d10", 10, "0.0000000001"},
        {"d38", 38, "0.12345678901234567890123456789012345678"},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        // The longest text here has 40 characters, such as a sign, 28 digits, a point and 10
        // digits, so 64 bytes leave room for the terminator.
        const Back b = round_trip(s(), t, c.column, SQL_C_CHAR, SQL_DECIMAL, 38, c.scale, text.c_str(), SQL_NTS, 64);
        EXPECT_EQ(b.error, "") << c.text;
        EXPECT_EQ(std::string(b.bytes.begin(), b.bytes.end()), text);

        // The same value read as SQL_NUMERIC_STRUCT.
        SQLHSTMT h = s().stmt();
        SQL_NUMERIC_STRUCT n{};
        SQLLEN ind = 0;
        ZDX_STMT_OK(SQLBindCol(h, 1, SQL_C_NUMERIC, &n, sizeof n, &ind), h);
        SQLHDESC ard = nullptr;
        ZDX_STMT_OK(SQLGetStmtAttr(h, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), h);
        // Setting precision or scale on a descriptor record unbinds it, by ODBC's rules, so
        // SQL_DESC_DATA_PTR must be set again after both. Without a scale of its own the structure
        // would be filled at the default scale of 0 and lose the fraction.
        ZDX_OK(SQLSetDescField(ard, 1, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(38), 0), SQL_HANDLE_DESC, ard);
        ZDX_OK(SQLSetDescField(ard, 1, SQL_DESC_SCALE, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(c.scale)),
                               0), SQL_HANDLE_DESC, ard);
        ZDX_OK(SQLSetDescField(ard, 1, SQL_DESC_DATA_PTR, &n, 0), SQL_HANDLE_DESC, ard);
        ZDX_STMT_OK(SQLExecDirect(h, sqltext(std::string("SELECT ") + c.column + " FROM " + t), SQL_NTS), h);
        ZDX_STMT_OK(SQLFetch(h), h);
        // The digits back from the structure's base-256 magnitude.
        unsigned char mag[16];
        memcpy(mag, n.val, 16);
        std::string digits;
        // Repeated long division by 10, from the most significant byte, mag[15], down; each pass
        // yields the next digit from the right. Bytes {2, 1} are 258: the first pass leaves 25 and
        // remainder 8, then 2 and 5, then 0 and 2, giving "258". `cur` is at most 9 * 256 + 255 =
        // 2559, so the quotient fits a byte.
        for (bool more = true; more;) {
            unsigned rem = 0;
            more = false;
            for (int k = 15; k >= 0; --k) {
                const unsigned cur = rem * 256 + mag[k];
                mag[k] = static_cast<unsigned char>(cur / 10);
                rem = cur % 10;
                more = more || mag[k] != 0;
            }
            digits.insert(digits.begin(), static_cast<char>('0' + rem));
        }
        std::string want;
        for (char ch : text)
            if (ch >= '0' && ch <= '9') want += ch;
        // The structure holds the unscaled integer, so the expected digits lose sign, point and
        // leading zeros: "0.0000000001" becomes "1". The std::min keeps one digit should the text
        // be all zeros, where find_first_not_of returns npos.
        want.erase(0, std::min(want.find_first_not_of('0'), want.size() - 1));
        EXPECT_EQ(digits, want) << c.text;
        EXPECT_EQ(n.sign, text[0] == '-' ? 0 : 1) << c.text;
        EXPECT_EQ(n.scale, c.scale) << c.text;
        EXPECT_EQ(n.precision, 38) << c.text;
        SQLFreeStmt(h, SQL_CLOSE);
    }
}

// Text with characters of two, three and four UTF-8 bytes: as UTF-16 and as
// UTF-8 (the code page when none is set) in both builds; the database holds
// the characters themselves, as its own Unicode literal shows.
TEST_P(RoundTrip, TextBeyondAscii)
{
    ASSERT_EQ(s().create("rt_text", "a VARCHAR(40), b VARCHAR(40)"), "");
    const std::string t = s().table("rt_text");
    const std::u16string wide = u"h\u00e9llo \u20ac \u4e2d\u6587 \U0001D11E\U0001F600";
    const std::string utf8 = "h\xC3\xA9llo \xE2\x82\xAC \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9D\x84\x9E\xF0\x9F\x98\x80";
    // Pure ASCII, so the comparison in the database does not depend on the conversions under test.
    // Four hex digits reach the 16-bit plane; the characters beyond it need the \+ form with six.
    const std::string literal = "U&'h\\00E9llo \\20AC \\4E2D\\6587 \\+01D11E\\+01F600'";

    Back b = round_trip(s(), t, "a", SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, wide.c_str(), SQL_NTS, 200);
    EXPECT_EQ(b.error, "");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(b.bytes.data()), b.bytes.size() / 2), wide);
    EXPECT_EQ(s().scalar("SELECT COUNT(*) FROM " + t + " WHERE a = " + literal), "1");

    b = round_trip(s(), t, "a", SQL_C_CHAR, SQL_VARCHAR, 40, 0, utf8.c_str(), SQL_NTS, 200);
    EXPECT_EQ(b.error, "");
    EXPECT_EQ(std::string(b.bytes.begin(), b.bytes.end()), utf8);
    EXPECT_EQ(s().scalar("SELECT COUNT(*) FROM " + t + " WHERE a = " + literal), "1");

    // Read back across: what went in as UTF-8 comes out as UTF-16.
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT a FROM " + t), SQL_NTS), h);
    ZDX_STMT_OK(SQLFetch(h), h);
    SQLWCHAR back[64] = {};
    SQLLEN len = 0;
    ZDX_STMT_OK(SQLGetData(h, 1, SQL_C_WCHAR, back, sizeof back, &len), h);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(back)), wide);
    // The length is in bytes without the terminator: 13 characters, two of them surrogate pairs,
    // make 15 units and so 30 bytes.
    EXPECT_EQ(len, static_cast<SQLLEN>(2 * wide.size()));
    SQLFreeStmt(h, SQL_CLOSE);

    // A statement text beyond ASCII through the wide entry point.
    if (s().wide()) {
        // Widening the table name one char at a time is right only for ASCII names. `wide`
        // contains no quote, so it can stand in the literal unescaped.
        std::u16string sql = u"SELECT COUNT(*) FROM " + std::u16string(t.begin(), t.end()) + u" WHERE a = '" + wide + u"'";
        ZDX_STMT_OK(SQLExecDirectW(h, reinterpret_cast<SQLWCHAR*>(sql.data()), SQL_NTS), h);
        ZDX_STMT_OK(SQLFetch(h), h);
        SQLINTEGER n = 0;
        ZDX_STMT_OK(SQLGetData(h, 1, SQL_C_SLONG, &n, 0, nullptr), h);
        EXPECT_EQ(n, 1);
    }
}

TEST_P(RoundTrip, BinaryWithZeroBytes)
{
    ASSERT_EQ(s().create("rt_bin", "b " + s().type("VARBINARY(16)") + ", l " + s().type("LONGVARBINARY")), "");
    const std::string t = s().table("rt_bin");
    // Zeros at the start, inside and at the end show a value cut at a NUL or trimmed; 0x80 and
    // 0xFF show one passed through signed or text conversion.
    const unsigned char value[] = {0x00, 0x01, 0x00, 0xFF, 0x00, 0x7F, 0x80, 0x00};
    for (const char* column : {"b", "l"}) {
        const Back b = round_trip(s(), t, column, SQL_C_BINARY, SQL_VARBINARY, 16, 0, value, sizeof value, 16);
        EXPECT_EQ(b.error, "") << column;
        EXPECT_EQ(b.bytes, std::vector<unsigned char>(value, value + sizeof value)) << column;
    }
    // An empty binary value is not NULL.
    const Back e = round_trip(s(), t, "b", SQL_C_BINARY, SQL_VARBINARY, 16, 0, value, 0, 16);
    EXPECT_EQ(e.error, "");
    // A NULL would report SQL_NULL_DATA (-1) here instead of 0.
    EXPECT_EQ(e.len, 0);
}

// A 10 MB text and a 10 MB binary value: sent in pieces at execution and
// in one bound buffer, read back with SQLGetData in pieces of 1 MB.
TEST_P(RoundTrip, TenMegabyteValues)
{
    ASSERT_EQ(s().create("rt_big", "id INTEGER, txt " + s().type("LONGVARCHAR") + ", bin " +
                                       s().type("LONGVARBINARY")),
              "");
    const std::string t = s().table("rt_big");
    const size_t size = 10u << 20;
    std::string text(size, ' ');
    std::vector<unsigned char> bytes(size);
    // A generator with a fixed seed gives the same data on each run, and unsigned overflow is well
    // defined. The text stays within '!' to 'z', one byte per character, so byte and character
    // counts agree; pieces lost or swapped show up in the comparison.
    unsigned x = 12345;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        text[i] = static_cast<char>('!' + (x >> 16) % 90);
        bytes[i] = static_cast<unsigned char>(x >> 8);
    }
    SQLHSTMT h = s().stmt();
    // Row 1 in pieces at execution, row 2 from bound buffers.
    SQLINTEGER id = 1;
    SQLLEN txtLen = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(size)), binLen = SQL_DATA_AT_EXEC;
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr), h);
    // The address of the length variable doubles as the value pointer: SQLParamData hands it back
    // as the token that tells which parameter is wanted.
    ZDX_STMT_OK(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, size, 0, &txtLen, 0, &txtLen), h);
    ZDX_STMT_OK(SQLBindParameter(h, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, size, 0, &binLen, 0, &binLen),
                h);
    ZDX_STMT_OK(SQLPrepare(h, sqltext("INSERT INTO " + t + " VALUES (?, ?, ?)"), SQL_NTS), h);
    ASSERT_EQ(SQLExecute(h), SQL_NEED_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    SQLPOINTER token = nullptr;
    const size_t piece = 1 << 20;
    // The first call asks for the text, the second ends it and asks for the binary value, the
    // third runs the INSERT and ends the loop. A failure ends it too, which is why the diagnostics
    // are checked afterwards.
    while (SQLParamData(h, &token) == SQL_NEED_DATA) {
        const bool isText = token == &txtLen;
        const unsigned char* from = isText ? reinterpret_cast<const unsigned char*>(text.data()) : bytes.data();
        // `size` is a whole number of pieces (ten), so the fixed piece length never reads past the
        // end; another size would need a shorter last piece.
        for (size_t off = 0; off < size; off += piece)
            ZDX_STMT_OK(SQLPutData(h, const_cast<unsigned char*>(from + off), static_cast<SQLLEN>(piece)), h);
    }
    ASSERT_EQ(zdx_e2e::Diag(SQL_HANDLE_STMT, h), "");
    // Parameter 1 is still bound to `id`, so changing the variable is enough. The other two need
    // new bindings, as theirs point at the tokens instead of the data.
    id = 2;
    txtLen = static_cast<SQLLEN>(size);
    binLen = static_cast<SQLLEN>(size);
    ZDX_STMT_OK(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, size, 0, text.data(), 0, &txtLen),
                h);
    ZDX_STMT_OK(SQLBindParameter(h, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, size, 0, bytes.data(), 0,
                                 &binLen), h);
    ZDX_STMT_OK(SQLExecute(h), h);
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_RESET_PARAMS), h);

    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT txt, bin FROM " + t + " ORDER BY id"), SQL_NTS), h);
    // One byte more than a piece for the NUL that each character read writes, so a truncated read
    // yields exactly `piece` characters. Binary reads have no terminator and are given `piece` as
    // their size.
    std::vector<char> buf(piece + 1);
    for (int row = 1; row <= 2; ++row) {
        ZDX_STMT_OK(SQLFetch(h), h);
        std::string gotText;
        SQLLEN ind = 0;
        SQLRETURN rc;
        // SQL_SUCCESS_WITH_INFO means more is to come: nine such reads, then a tenth that
        // succeeds. Only on that last read is `ind` the count of bytes delivered; before it, it
        // tells what remained or that the total is unknown.
        while ((rc = SQLGetData(h, 1, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &ind)) ==
               SQL_SUCCESS_WITH_INFO)
            gotText.append(buf.data(), piece);
        ASSERT_EQ(rc, SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        gotText.append(buf.data(), static_cast<size_t>(ind));
        // EXPECT_TRUE on the comparison keeps a mismatch from printing both 10 MB values, as
        // EXPECT_EQ would.
        EXPECT_TRUE(gotText == text) << "row " << row << ": " << gotText.size() << " bytes";
        std::vector<unsigned char> gotBytes;
        while ((rc = SQLGetData(h, 2, SQL_C_BINARY, buf.data(), static_cast<SQLLEN>(piece), &ind)) ==
               SQL_SUCCESS_WITH_INFO)
            gotBytes.insert(gotBytes.end(), buf.begin(), buf.begin() + static_cast<long>(piece));
        ASSERT_EQ(rc, SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        gotBytes.insert(gotBytes.end(), buf.begin(), buf.begin() + ind);
        EXPECT_TRUE(gotBytes == bytes) << "row " << row << ": " << gotBytes.size() << " bytes";
    }
    EXPECT_EQ(SQLFetch(h), SQL_NO_DATA);
}

INSTANTIATE_TEST_SUITE_P(Targets, RoundTrip, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

// ---- The ANSI build through a single-byte code page -------------------------

// Runs in a fresh process whose code page is windows-1252: text goes in
// and out as the page's bytes, the database holds the characters.
void codepage_round_trip()
{
    const zdx_e2e::Target target{false, zdx_e2e::Db::H2};
    Session s(target);
    if (!s.ok()) {
        printf("connect: %s\n", s.why().c_str());
        return;
    }
    s.create("rt_cp", "a VARCHAR(20)");
    const std::string t = s.table("rt_cp");
    // In windows-1252 the byte 0x80 is the euro sign, while ISO 8859-1 has a control character
    // there, so mixing up the two pages is noticed. None of the three high bytes is valid UTF-8
    // where it stands.
    const std::string cp1252 = "caf\xE9 \x80 \xDF";   // café € ß
    const Back b = round_trip(s, t, "a", SQL_C_CHAR, SQL_VARCHAR, 20, 0, cp1252.c_str(), SQL_NTS, 64);
    // The parent test compares the whole standard output, so each line printed here, and its
    // order, must match the text expected there.
    printf("error=%s\n", b.error.c_str());
    printf("same=%d\n", std::string(b.bytes.begin(), b.bytes.end()) == cp1252 ? 1 : 0);
    printf("db=%s\n", s.scalar("SELECT COUNT(*) FROM " + t + " WHERE a = U&'caf\\00E9 \\20AC \\00DF'").c_str());
    SQLHSTMT h = s.stmt();
    SQLWCHAR w[32] = {};
    SQLLEN len = 0;
    SQLExecDirect(h, sqltext("SELECT a FROM " + t), SQL_NTS);
    SQLFetch(h);
    SQLGetData(h, 1, SQL_C_WCHAR, w, sizeof w, &len);
    printf("wide=%d\n", std::u16string(reinterpret_cast<char16_t*>(w)) == u"caf\u00e9 \u20ac \u00df" ? 1 : 0);
    fflush(stdout);
}

constexpr zdx_test::FreshScenario kScenarios[] = {{"codepage_round_trip", codepage_round_trip}};
// Initialised before main, so a process started for a scenario reaches it ahead of the tests.
// kScenarios is constexpr and therefore ready by then.
[[maybe_unused]] const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

TEST(CodePage, AnsiBuildThroughWindows1252)
{
    // Set before the child starts, so that it inherits the variable, and removed before the first
    // ASSERT can leave the test, so that later tests in this process do not see it.
    setenv("ZDX_CODEPAGE", "windows-1252", 1);
    const zdx_test::ChildResult r = zdx_test::run_fresh("codepage_round_trip");
    unsetenv("ZDX_CODEPAGE");
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.out, "error=\nsame=1\ndb=1\nwide=1\n") << r.err;
}

}  // namespace

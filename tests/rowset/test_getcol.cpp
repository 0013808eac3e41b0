// GetColumn: C type resolution, NULLs, bookmarks, piecewise reads and the
// piecewise state; with the cursor and C type services it relies on.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "agent/errcodes.h"
#include "getcol_fixture.h"
#include "odbc/stmt/ctypes.h"
#include "odbc/stmt/stmt.h"
#include "rowset/rowstatus.h"
#include "rowset/rstrace.h"
#include "scrs/scs.h"

// The test binary stands in for the ODBC trace: it records the lines.
int g_rsTraceOn = 0;
// Outlives the single test, so a test that checks its contents clears it first and one that fills
// it as a side effect clears it at the end.
std::vector<std::string> g_traceLines;
// Formats like printf into a fixed buffer. vsnprintf cuts a line at 1023 characters and still
// terminates it, so a long value shortens the recorded line instead of overrunning buf.
void rs_trace(const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_traceLines.emplace_back(buf);
}

// An agent that hands out long values in pieces (DRV_GetLongData): the
// value of the cell being read, `maximum` bytes (UTF-16 units for a wide
// value) at a time, whatever characters that cuts; the bytes left reported
// exactly, or (knownLength false) only once the last piece is out.
struct FakeLongAgent {
    std::string value;
    // The type reported with a piece. BT_WCHAR also changes the unit of `maximum`: the fake then
    // hands out up to twice that many bytes.
    int32_t type = BT_CHAR;
    bool knownLength = true;
    bool null = false;
    int error = 0;
    // Bytes of value already handed out. FakeGetLongData compares it with the count the caller
    // claims to have taken.
    size_t pos = 0;
    // Counts requests that go back to the start after bytes had been handed out. The first read of
    // a fresh agent finds pos at 0 and does not count.
    int restarts = 0;
};
// One shared instance, because FakeGetLongData is installed as a plain function pointer and gets
// no context of its own. Its state carries over between reads, so a test assigns a new
// FakeLongAgent{} before it relies on pos or restarts.
static FakeLongAgent g_agent;

// `size` works both ways: on entry the bytes of the value the caller already has, on return the
// bytes of this piece. `left` counts what remained before this piece, so it includes the piece
// itself.
static int FakeGetLongData(int32_t, uint32_t, uint32_t, uint32_t maximum, void** data, int32_t* size, int32_t* type,
                           int32_t* left)
{
    // Must be read before the outputs are cleared below, since *size is overwritten with 0.
    const int32_t taken = *size;
    *data = nullptr;
    *size = 0;
    *left = 0;
    if (g_agent.error) return g_agent.error;
    // NULL is told by two signs together, ER_NO_DATA and a `left` of -1. An empty value instead
    // returns 0 with a `left` of 0.
    if (g_agent.null) {
        *left = -1;
        return ER_NO_DATA;
    }
    if (taken == 0) {
        // The comparison adds 1 when pos is not 0. It has to run before pos is set back on the
        // next line.
        g_agent.restarts += g_agent.pos != 0;
        g_agent.pos = 0;
    } else if (static_cast<size_t>(taken) != g_agent.pos) {
        // The caller's count and the agent's position must agree. A reader that lost or repeated
        // bytes gets an error here rather than a piece from the wrong place.
        return ER_GENERAL;
    }
    *type = g_agent.type;
    const size_t rest = g_agent.value.size() - g_agent.pos;
    // With 10 bytes left and a maximum of 3, a BT_CHAR value gives 3 bytes and a BT_WCHAR value 6.
    // The cut falls on a byte count, so a UTF-8 character or a surrogate pair may end up in two
    // pieces.
    const size_t n = std::min<size_t>(rest, static_cast<size_t>(maximum) * (g_agent.type == BT_WCHAR ? 2 : 1));
    *left = g_agent.knownLength || n == rest ? static_cast<int32_t>(rest) : SQL_NO_TOTAL;
    // Nothing to hand out: *data stays null and *size 0, with success. An empty value ends here on
    // its first request, with *left set to 0 even if knownLength is false, because n equals rest.
    if (n == 0) return 0;
    *data = malloc(n);
    // The copy goes to the caller in a malloc block of exactly n bytes, without a terminator. The
    // fake keeps no pointer to it and does not free it.
    memcpy(*data, g_agent.value.data() + g_agent.pos, n);
    *size = static_cast<int32_t>(n);
    g_agent.pos += n;
    return 0;
}

namespace {

using gctest::Bind;
using gctest::StmtFixture;

struct Piece {
    SQLRETURN rc;
    // The length returned by the call: what was left of the value before this piece, not the size
    // of the piece.
    int64_t len;
    std::string text;  // what the buffer holds (up to its terminator)
};

// Reads a cell as SQL_C_CHAR into a buffer of n bytes until SQL_NO_DATA.
std::vector<Piece> ReadAll(StmtFixture& f, uint16_t col, uint32_t row, int16_t cType, int64_t n)
{
    std::vector<Piece> out;
    // The limit turns a read that does not reach SQL_NO_DATA into a list of 20 pieces, which fails
    // the callers' checks instead of hanging the test.
    for (int i = 0; i < 20; ++i) {
        // One byte more than the call is told about. It keeps its 0x7f unless something writes
        // past n, which the check at the end of the loop reports.
        std::vector<char> buf(static_cast<size_t>(n) + 1, '\x7f');
        int64_t len = -99, ind = -99;
        ColBinding b = Bind(col, cType, buf.data(), n, &len, &ind);
        // Cleared before the call because st_error is also an input: a test further down sets it
        // to ER_OUT_PARAMS to choose another descriptor.
        f.stmt.st_error = 0;
        const SQLRETURN rc = f.Get(row, b);
        if (rc == SQL_NO_DATA) break;
        std::string text;
        if (cType == SQL_C_WCHAR) {
            // The bound k + 1 < n keeps both bytes of a unit inside the buffer when n is odd.
            // Reading through memcpy avoids any alignment demand on the char buffer.
            for (int64_t k = 0; k + 1 < n; k += 2) {
                char16_t u;
                memcpy(&u, buf.data() + k, 2);
                if (!u) break;
                // Keeps the low byte of the unit. That is the character itself for ASCII; for
                // others the text is not readable, but its size still counts the units.
                text += static_cast<char>(u);
            }
        } else if (cType == SQL_C_BINARY) {
            // Binary data has no terminator, so the amount written is worked out: the smaller of
            // the buffer and what was left. Five bytes into a buffer of 2 report 5, 3 and 1, which
            // gives pieces of 2, 2 and 1.
            text.assign(buf.data(), static_cast<size_t>(std::min<int64_t>(n, len)));
        } else {
            text = buf.data();
        }
        out.push_back({rc, len, text});
        EXPECT_EQ(buf[static_cast<size_t>(n)], '\x7f') << "wrote past the buffer";
    }
    return out;
}

TEST(GetColumnPieces, CharacterValueInPiecesOfEveryStorage)
{
    // A 10-byte text read into 4 bytes: three pieces of 3, then the last byte.
    for (uint32_t type : {BT_CHAR, BT_CSTRING, BT_CHAR1, BT_CHAR2, BT_CHAR4, BT_LONGCHAR}) {
        SCOPED_TRACE(type);
        StmtFixture f;
        f.Layout({{type, 10, SQL_VARCHAR, 0}}, 1);
        f.SetText(1, 0, "abcdefghij");
        const auto p = ReadAll(f, 1, 0, SQL_C_CHAR, 4);
        // ReadAll does not record the closing SQL_NO_DATA, so four pieces mean that the fifth call
        // had nothing more.
        ASSERT_EQ(p.size(), 4u);
        // The result 1 is SQL_SUCCESS_WITH_INFO and 0 is SQL_SUCCESS. The lengths fall by the
        // three characters delivered each time: 10, 7, 4, 1. The last piece fits with its
        // terminator and so ends in plain success.
        const std::vector<Piece> want = {{1, 10, "abc"}, {1, 7, "def"}, {1, 4, "ghi"}, {0, 1, "j"}};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(p[i].rc, want[i].rc) << i;
            EXPECT_EQ(p[i].len, want[i].len) << i;
            EXPECT_EQ(p[i].text, want[i].text) << i;
        }
    }
}

TEST(GetColumnPieces, WideAndBinaryValuesInPieces)
{
    StmtFixture f;
    f.Layout({{BT_WSTRING, 10, SQL_WVARCHAR, 0},
              {BT_LONGWCHAR, 0, SQL_WLONGVARCHAR, 0},
              {BT_LONGBINARY, 0, SQL_LONGVARBINARY, 0},
              {BT_BINARY2, 5, SQL_VARBINARY, 0}},
             1);
    f.SetWide(1, 0, u"abcdefg");
    f.SetWide(2, 0, u"abcdefg");
    f.SetValue(3, 0, "\x01\x02\x03\x04\x05", 5);
    f.SetValue(4, 0, "\x01\x02\x03\x04\x05", 5);

    // UTF-16 into 8 bytes: three units and a terminator per piece.
    auto p = ReadAll(f, 1, 0, SQL_C_WCHAR, 8);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].text, "abc");
    // Lengths are in bytes, not units: seven units are 14 bytes, and after three units 8 bytes are
    // left, then 2.
    EXPECT_EQ(p[0].len, 14);
    EXPECT_EQ(p[1].text, "def");
    EXPECT_EQ(p[1].len, 8);
    EXPECT_EQ(p[2].text, "g");
    EXPECT_EQ(p[2].len, 2);
    EXPECT_EQ(p[2].rc, SQL_SUCCESS);

    // UTF-16 as 8-bit text into 4 bytes.
    p = ReadAll(f, 2, 0, SQL_C_CHAR, 4);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].text + p[1].text + p[2].text, "abcdefg");
    // The length counts the converted text, so the seven units are reported as 7 bytes and not as
    // the 14 they occupy in the cell.
    EXPECT_EQ(p[0].len, 7);
    EXPECT_EQ(p[1].len, 4);
    EXPECT_EQ(p[2].len, 1);

    // Bytes into 2 bytes, and as hexadecimal text into 5 bytes.
    p = ReadAll(f, 3, 0, SQL_C_BINARY, 2);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].len, 5);
    EXPECT_EQ(p[1].len, 3);
    EXPECT_EQ(p[2].len, 1);
    EXPECT_EQ(p[0].text + p[1].text + p[2].text, std::string("\x01\x02\x03\x04\x05", 5));
    p = ReadAll(f, 4, 0, SQL_C_CHAR, 5);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].text, "0102");
    // Five bytes make ten hexadecimal digits. A buffer of 5 holds four digits and the terminator,
    // two whole bytes of the value, so the lengths go 10, 6, 2.
    EXPECT_EQ(p[0].len, 10);
    EXPECT_EQ(p[1].text, "0304");
    EXPECT_EQ(p[1].len, 6);
    EXPECT_EQ(p[2].text, "05");
    EXPECT_EQ(p[2].len, 2);
}

TEST(GetColumnPieces, Utf8PiecesNeverSplitACharacter)
{
    StmtFixture f;
    f.Layout({{BT_LONGWCHAR, 0, SQL_WLONGVARCHAR, 0}}, 1);
    // Fourteen UTF-16 units, but 17 bytes in UTF-8, because three of the letters take two bytes. A
    // length counted in the wrong unit therefore shows at once.
    const std::u16string word = u"Grüße aus Köln";
    f.SetWide(1, 0, word);
    const std::string utf8 = "Grüße aus Köln";
    const auto p = ReadAll(f, 1, 0, SQL_C_CHAR, 4);
    // Every piece reports the converted length of what was left.
    std::string joined;
    for (const Piece& x : p) {
        // joined holds what earlier pieces delivered, so the expected length is the rest. A piece
        // that dropped or repeated a byte would also put the next piece's length out of step.
        EXPECT_EQ(x.len, static_cast<int64_t>(utf8.size() - joined.size()));
        joined += x.text;
    }
    EXPECT_EQ(joined, utf8);
    // Guards p[0] and p.back() below, which are undefined on an empty vector.
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p[0].len, static_cast<int64_t>(utf8.size()));  // bytes of converted text
    EXPECT_EQ(p.back().rc, SQL_SUCCESS);

    // 8-bit text into UTF-16 likewise, lengths in converted units.
    StmtFixture g;
    g.Layout({{BT_CHAR4, 20, SQL_VARCHAR, 0}}, 1);
    g.SetText(1, 0, utf8);
    const auto w = ReadAll(g, 1, 0, SQL_C_WCHAR, 6);
    ASSERT_FALSE(w.empty());
    size_t units = 0;
    for (const Piece& x : w) {
        // The first piece must report 28, two bytes for each of the 14 units, although the cell
        // holds 17 bytes of 8-bit text.
        EXPECT_EQ(x.len, static_cast<int64_t>(2 * (word.size() - units)));
        units += x.text.size();  // ReadAll keeps one byte per unit
    }
    EXPECT_EQ(units, word.size());
}

// The UTF-16 pieces of a cell read as SQL_C_WCHAR into buffers of n bytes:
// each piece's units and returned length, until SQL_NO_DATA (at most `most`
// calls).
struct WidePiece {
    SQLRETURN rc;
    int64_t len;
    std::u16string units;
    // Compares result, length and units together, so two reads are equal only when they were cut
    // at the same places.
    bool operator==(const WidePiece& o) const { return rc == o.rc && len == o.len && units == o.units; }
};

std::vector<WidePiece> ReadWide(StmtFixture& f, int64_t n, size_t most)
{
    std::vector<WidePiece> out;
    for (size_t i = 0; i < most; ++i) {
        // Room for n bytes, rounded down to units, plus two units. The 0xFFFF filling is not a
        // terminator, so the string built below ends at a zero unit that the call itself wrote.
        std::vector<char16_t> buf(static_cast<size_t>(n) / 2 + 2, u'\xFFFF');
        int64_t len = -99;
        ColBinding b = Bind(1, SQL_C_WCHAR, buf.data(), n, &len, nullptr);
        f.stmt.st_error = 0;
        const SQLRETURN rc = f.Get(0, b);
        if (rc == SQL_NO_DATA) break;
        // Reads up to the first zero unit, so a terminated piece is a precondition. A value with a
        // zero unit inside would look shorter here.
        out.push_back({rc, len, std::u16string(buf.data())});
    }
    return out;
}

TEST(GetColumnPieces, WidePiecesFillTheBufferAcrossSurrogatePairs)
{
    // 8-bit text read as UTF-16 gives the pieces the same value stored as
    // UTF-16 gives: every piece but the last fills its buffer, splitting a
    // character of two units where only its first fits (a buffer with room
    // for one unit included).
    std::u16string wide = u"a\U0001F600bc\U0001F600\U0001F600d";
    // Ten units before the loop and 3000 pairs after it make 6010 units. The pairs added here
    // start at even positions, so a buffer with room for an odd number of units cuts one in half.
    for (int k = 0; k < 3000; ++k) wide += u"\U0001F600";
    // The literal is split after \x80 because a hexadecimal escape takes in every hex digit that
    // follows: "\x80bc" and "\x80d" would be read as one longer escape.
    std::string utf8 = "a\xF0\x9F\x98\x80" "bc\xF0\x9F\x98\x80\xF0\x9F\x98\x80" "d";
    for (int k = 0; k < 3000; ++k) utf8 += "\xF0\x9F\x98\x80";
    // 4 and 5 leave room for one unit, 8 and 9 for three, so an odd byte must change nothing. The
    // two large sizes have room for 2047 and 3953 units, both odd, so their first cut falls inside
    // a pair.
    for (const int64_t n : {4, 5, 6, 8, 9, 4096, 7908}) {
        SCOPED_TRACE(n);
        StmtFixture narrow, twin;
        narrow.Layout({{BT_LONGCHAR, 0, SQL_VARCHAR, 0}}, 1);
        narrow.SetText(1, 0, utf8);
        twin.Layout({{BT_LONGWCHAR, 0, SQL_WVARCHAR, 0}}, 1);
        twin.SetWide(1, 0, wide);
        // In the slowest case, one unit per call, the value takes 6010 calls. The limit of 6012 is
        // not reached by a read that ends, so reaching it means the read makes no progress.
        const size_t most = wide.size() + 2;
        const auto got = ReadWide(narrow, n, most);
        const auto want = ReadWide(twin, n, most);
        ASSERT_LT(got.size(), most) << "no end";
        EXPECT_TRUE(got == want);
        std::u16string joined;
        // Units that fit beside the two-byte terminator: n = 9 gives (9 - 2) / 2 = 3.
        const size_t room = static_cast<size_t>(n - 2) / 2;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].len, static_cast<int64_t>(2 * (wide.size() - joined.size()))) << i;
            if (i + 1 < got.size()) {
                EXPECT_EQ(got[i].units.size(), room) << i;
            }
            joined += got[i].units;
        }
        EXPECT_EQ(joined, wide);
        EXPECT_EQ(got.back().rc, SQL_SUCCESS);
    }
}

TEST(GetColumnPieces, FurtherCallsFollowTheFirstCType)
{
    StmtFixture f;
    f.Layout({{BT_CHAR, 10, SQL_CHAR, 0}, {BT_INTEGER, 4, SQL_INTEGER, 0}}, 1);
    f.SetText(1, 0, "abcdefghij");
    f.Set<int32_t>(2, 0, 42);
    char buf[8];
    int64_t len = 0, ind = 0;

    ColBinding b = Bind(1, SQL_C_CHAR, buf, 4, &len, &ind);
    EXPECT_EQ(f.Get(0, b), SQL_SUCCESS_WITH_INFO);
    // The refused call must leave the state as it was: the read with SQL_C_DEFAULT right after it
    // goes on with "def" and 7 bytes left.
    b.cb_cType = SQL_C_BINARY;  // another C type: nothing more
    EXPECT_EQ(f.Get(0, b), SQL_NO_DATA);
    b.cb_cType = SQL_C_DEFAULT;  // SQL_C_DEFAULT goes on as SQL_C_CHAR
    EXPECT_EQ(f.Get(0, b), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "def");
    EXPECT_EQ(len, 7);

    // A number is delivered whole; a second read has nothing.
    int32_t v = 0;
    ColBinding n = Bind(2, SQL_C_LONG, &v, 0, &len, &ind);
    EXPECT_EQ(f.Get(0, n), SQL_SUCCESS);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(f.Get(0, n), SQL_NO_DATA);

    // A buffer of 0 bytes: the length only; the next call starts over.
    ColBinding z = Bind(1, SQL_C_CHAR, buf, 0, &len, &ind);
    EXPECT_EQ(f.Get(0, z), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 10);
    // Nothing was delivered into the empty buffer, so nothing counts as read. The same binding,
    // now with 8 bytes, gets the first seven characters and a terminator.
    z.cb_bufLen = 8;
    EXPECT_EQ(f.Get(0, z), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "abcdefg");
}

TEST(GetColumnPieces, StateNeverOutlivesItsRows)
{
    StmtFixture f;
    f.Layout({{BT_CHAR4, 10, SQL_VARCHAR, 0}}, 2);
    f.SetText(1, 0, "abcdefghij");
    char buf[4];
    int64_t len = 0;
    ColBinding b = Bind(1, SQL_C_CHAR, buf, 4, &len, nullptr);
    ASSERT_EQ(f.Get(0, b), SQL_SUCCESS_WITH_INFO);

    // The block is replaced while the state still points into the old one:
    // the next read of that cell starts on the new value.
    f.Layout({{BT_CHAR4, 6, SQL_VARCHAR, 0}}, 2);
    // Column and row are the same as in the unfinished read, so the position alone cannot show
    // that the value is new. Going on with the old state would look for "def" in a block that has
    // been replaced.
    f.SetText(1, 0, "xyz");
    EXPECT_EQ(f.Get(0, b), SQL_SUCCESS);
    EXPECT_STREQ(buf, "xyz");

    // GetDataReset forgets the cell.
    EXPECT_EQ(f.Get(0, b), SQL_NO_DATA);
    // Without the reset a cell that was read to its end keeps answering SQL_NO_DATA. The tests
    // below call it before they read the same cell again.
    GetDataReset(&f.stmt.st_getData);
    EXPECT_EQ(f.stmt.st_getData.gd_column, 0);
    EXPECT_EQ(f.Get(0, b), SQL_SUCCESS);
}

TEST(GetColumnPieces, RowNumbersBeyond65535)
{
    StmtFixture f;
    // Enough rows for row 65536, whose low 16 bits are those of row 0. A row number kept in 16
    // bits would take the two for the same cell.
    f.Layout({{BT_CHAR, 6, SQL_CHAR, 0}}, 70000);
    f.SetText(1, 0, "first!");
    f.SetText(1, 65536, "second");
    char buf[4];
    int64_t len = 0;
    ColBinding b = Bind(1, SQL_C_CHAR, buf, 4, &len, nullptr);
    ASSERT_EQ(f.Get(65536, b), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "sec");
    // The state counts rows from 1 while Get counts from 0. In 16 bits 65537 would become 1, the
    // number that belongs to row 0.
    EXPECT_EQ(f.stmt.st_getData.gd_row, 65537u);
    // Row 0 is another cell, not the rest of row 65536.
    EXPECT_EQ(f.Get(0, b), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "fir");
    EXPECT_EQ(len, 6);
}

// One call's outcome on a cell: result, length returned and the bytes the
// buffer received (up to the terminator for text).
struct RawPiece {
    SQLRETURN rc;
    int64_t len;
    std::string bytes;
};

// Like ReadAll but for row 0, with the raw bytes kept. An error also ends the list, so two reads
// being compared must stop after the same number of pieces. `most` bounds a read that makes no
// progress in its buffer.
std::vector<RawPiece> ReadRaw(StmtFixture& f, uint16_t col, int16_t cType, int64_t n, size_t most = 100000)
{
    std::vector<RawPiece> out;
    for (size_t i = 0; i < most; ++i) {
        std::vector<char> buf(static_cast<size_t>(n) + 2, '\x7f');
        int64_t len = -99;
        ColBinding b = Bind(col, cType, buf.data(), n, &len, nullptr);
        const SQLRETURN rc = f.Get(0, b);
        if (rc == SQL_NO_DATA || rc == SQL_ERROR) break;
        EXPECT_EQ(buf[static_cast<size_t>(n)], '\x7f') << "wrote past the buffer";
        size_t got = 0;
        if (cType == SQL_C_BINARY) {
            // SQL_NO_TOTAL is negative and cannot go through min as a length. More bytes are then
            // still to come, so the buffer is taken as full.
            got = static_cast<size_t>(len == SQL_NO_TOTAL ? n : std::min<int64_t>(n, len));
        } else if (cType == SQL_C_WCHAR) {
            while (got + 1 < static_cast<size_t>(n) && (buf[got] || buf[got + 1])) got += 2;
        } else {
            // Bounded by n, so a buffer without a terminator is not read past its end.
            got = strnlen(buf.data(), static_cast<size_t>(n));
        }
        out.push_back({rc, len, std::string(buf.data(), got)});
    }
    return out;
}

TEST(GetColumnPieces, LongValuesFromTheAgentReadAsWholeOnes)
{
    // Text with characters of two, three and four bytes (two UTF-16 units),
    // bytes of every value. The agent cuts its pieces anywhere: inside a
    // character too. Each call gives what the same value held whole in the
    // cell gives: every piece but the last fills its buffer; the lengths are
    // the same, or SQL_NO_TOTAL where they cannot be known yet.
    std::string text;
    for (int k = 0; k < 12; ++k) text += "Grüße \xE2\x82\xAC \xF0\x9F\x98\x80 x";
    std::u16string wide;
    for (int k = 0; k < 12; ++k) wide += u"Grüße € \U0001F600 x";
    // The agent counts in bytes, so the units are copied as raw memory, 288 bytes for 144 units.
    const std::string wideBytes(reinterpret_cast<const char*>(wide.data()), 2 * wide.size());
    std::string bytes;
    // 7 is odd, so the first 256 products give 256 different bytes, 0 among them. The other 44
    // start the sequence again.
    for (int k = 0; k < 300; ++k) bytes += static_cast<char>(k * 7);
    // One value in the two forms the test needs: longType is the cell's own type, pieceType what
    // the agent reports with its pieces.
    struct Stored {
        uint32_t longType;
        int32_t pieceType;
        int32_t sqlType;
        const std::string* value;
    };
    const Stored kinds[] = {{BT_LONGCHAR, BT_CHAR, SQL_VARCHAR, &text},
                            {BT_LONGWCHAR, BT_WCHAR, SQL_WVARCHAR, &wideBytes},
                            {BT_LONGBINARY, BT_BINARY, SQL_VARBINARY, &bytes}};
    for (const Stored& k : kinds) {
        for (const int16_t cType : {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY}) {
            for (const int64_t n : {1, 2, 3, 4, 5, 7, 64, 1000}) {
                for (const bool known : {true, false}) {
                    SCOPED_TRACE(testing::Message() << k.longType << " as " << cType << " into " << n
                                                    << (known ? "" : ", length not known"));
                    // The reference: the same bytes held whole in the cell and read with the same
                    // C type and buffer.
                    StmtFixture whole;
                    whole.Layout({{k.longType, 0, k.sqlType, 0}}, 1);
                    whole.SetValue(1, 0, k.value->data(), k.value->size());
                    const auto want = ReadRaw(whole, 1, cType, n);

                    StmtFixture f;
                    f.Layout({{k.longType, 0, k.sqlType, 0}}, 1);
                    // Marks the cell as one whose value has to be fetched from the agent. Without
                    // a value stored in the cell, the bytes can come from DRV_GetLongData alone.
                    f.SetInd(1, 0, IND_LONGDATA);
                    f.ops.DRV_GetLongData = FakeGetLongData;
                    // Drops the position, NULL flag and error left by the previous round before
                    // the new value goes in.
                    g_agent = FakeLongAgent{};
                    g_agent.value = *k.value;
                    g_agent.type = k.pieceType;
                    g_agent.knownLength = known;
                    const auto got = ReadRaw(f, 1, cType, n);
                    // Fatal on purpose: the loop below indexes both lists with the same i.
                    ASSERT_EQ(got.size(), want.size());
                    for (size_t i = 0; i < got.size(); ++i) {
                        EXPECT_EQ(got[i].rc, want[i].rc) << i;
                        EXPECT_EQ(got[i].bytes, want[i].bytes) << i;
                        // A different length is accepted in one form, SQL_NO_TOTAL. A wrong number
                        // fails even where the exact length could not be known.
                        if (got[i].len != want[i].len) {
                            EXPECT_EQ(got[i].len, SQL_NO_TOTAL) << i;
                        }
                    }
                    // Known lengths that need no conversion are exact.
                    const bool copy = cType == SQL_C_BINARY || (cType == SQL_C_CHAR && k.longType != BT_LONGWCHAR) ||
                                      (cType == SQL_C_WCHAR && k.longType == BT_LONGWCHAR);
                    if (known && copy) {
                        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].len, want[i].len) << i;
                    }
                }
            }
        }
    }
}

TEST(GetColumnPieces, LongValueFromTheAgentAgainNullAndFailure)
{
    StmtFixture f;
    f.Layout({{BT_LONGCHAR, 0, SQL_LONGVARCHAR, 0}, {BT_INTEGER, 4, SQL_INTEGER, 0}}, 1);
    f.SetInd(1, 0, IND_LONGDATA);
    f.Set<int32_t>(2, 0, 7);
    f.ops.DRV_GetLongData = FakeGetLongData;
    g_agent = FakeLongAgent{};
    g_agent.value = "abcdefghij";
    char buf[4];
    int64_t len = 0, ind = 0;
    ColBinding b = Bind(1, SQL_C_CHAR, buf, 4, &len, &ind);
    ASSERT_EQ(f.Get(0, b), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "abc");
    // Another column, then this one again: from its start.
    int32_t v = 0;
    // The statement keeps the piecewise state of one cell at a time, so this read makes it forget
    // how far column 1 had got.
    ColBinding n = Bind(2, SQL_C_LONG, &v, 0, nullptr, nullptr);
    EXPECT_EQ(f.Get(0, n), SQL_SUCCESS);
    const auto again = ReadAll(f, 1, 0, SQL_C_CHAR, 4);
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[0].text + again[1].text + again[2].text + again[3].text, "abcdefghij");
    EXPECT_EQ(again[0].len, 10);
    // The second read of column 1 asked with a count of 0 while the agent stood further on. The
    // very first read found pos at 0, so one restart is the right number.
    EXPECT_EQ(g_agent.restarts, 1);
    // A number in pieces: the whole text converted.
    GetDataReset(&f.stmt.st_getData);
    // The agent still stands at 10, the end of the old value. The reset state makes the next
    // request claim 0 bytes, which rewinds the agent; a request with any other count would be
    // refused or misplaced.
    g_agent.value = "  12345 ";
    ColBinding num = Bind(1, SQL_C_LONG, &v, 0, &len, &ind);
    EXPECT_EQ(f.Get(0, num), SQL_SUCCESS);
    EXPECT_EQ(v, 12345);
    EXPECT_EQ(f.Get(0, num), SQL_NO_DATA);
    // An empty value, NULL, and a failure of the agent.
    g_agent.value.clear();
    GetDataReset(&f.stmt.st_getData);
    EXPECT_EQ(f.Get(0, b), SQL_SUCCESS);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(f.Get(0, b), SQL_NO_DATA);
    GetDataReset(&f.stmt.st_getData);
    g_agent.null = true;
    EXPECT_EQ(f.Get(0, b), SQL_SUCCESS);
    EXPECT_EQ(ind, SQL_NULL_DATA);
    g_agent.null = false;
    GetDataReset(&f.stmt.st_getData);
    g_agent.error = ER_LINK_FAILURE;
    EXPECT_EQ(f.Get(0, b), SQL_ERROR);
    // The agent's own code reaches the statement unchanged.
    EXPECT_EQ(f.stmt.st_error, ER_LINK_FAILURE);
    // An agent without the operation is not capable of it.
    g_agent.error = 0;
    f.ops.DRV_GetLongData = nullptr;
    GetDataReset(&f.stmt.st_getData);
    EXPECT_EQ(f.Get(0, b), SQL_ERROR);
    EXPECT_EQ(f.stmt.st_error, ER_NOT_CAPABLE);
}

TEST(GetColumnTypes, DefaultCTypeAndItsBufferLength)
{
    StmtFixture f;
    f.Layout({{BT_INTEGER, 4, SQL_INTEGER, 0}, {BT_WSTRING, 8, SQL_WVARCHAR, 0}}, 1);
    f.Set<int32_t>(1, 0, -7);
    f.SetWide(2, 0, u"héllo");
    int32_t v = 0;
    ColBinding b = Bind(1, SQL_C_DEFAULT, &v, 0, nullptr, nullptr);
    EXPECT_EQ(f.Get(0, b), SQL_SUCCESS);
    EXPECT_EQ(v, -7);
    // Get writes the resolved size back into the caller's binding, which went in with a length of
    // 0.
    EXPECT_EQ(b.cb_bufLen, 4);

    // ODBC 3: a wide column is SQL_C_WCHAR; ODBC 2: 8-bit text.
    char16_t w[16] = {};
    // The buffer length is in bytes, so sizeof is right here although w is an array of 16 units.
    ColBinding wb = Bind(2, SQL_C_DEFAULT, w, sizeof w, nullptr, nullptr);
    EXPECT_EQ(f.Get(0, wb), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(w), u"héllo");
    StmtFixture g(SQL_OV_ODBC2);
    g.Layout({{BT_WSTRING, 8, SQL_WVARCHAR, 0}}, 1);
    g.SetWide(1, 0, u"héllo");
    char c[16] = {};
    ColBinding cb = Bind(1, SQL_C_DEFAULT, c, sizeof c, nullptr, nullptr);
    EXPECT_EQ(g.Get(0, cb), SQL_SUCCESS);
    EXPECT_STREQ(c, "héllo");
}

TEST(GetColumnTypes, BigintBoundAsBinaryHonoursTheBuffer)
{
    StmtFixture f;
    f.Layout({{BT_CHAR4, 20, SQL_BIGINT, 0}}, 1);
    // One more in magnitude than 2 to the power 53, which a double cannot hold. A conversion that
    // went through floating point would come back as a neighbouring value.
    f.SetText(1, 0, "-9007199254740993");
    unsigned char buf[12];
    int64_t len = 0;
    ColBinding b = Bind(1, SQL_C_BINARY, buf, 8, &len, nullptr);
    EXPECT_EQ(f.Get(0, b), SQL_SUCCESS);
    int64_t v;
    memcpy(&v, buf, 8);
    EXPECT_EQ(v, -9007199254740993LL);
    EXPECT_EQ(len, 8);

    memset(buf, 0xCC, sizeof buf);
    b.cb_bufLen = 4;  // cannot hold the integer
    // The first read delivered the integer whole, so without a reset this call would answer
    // SQL_NO_DATA before the buffer length mattered.
    GetDataReset(&f.stmt.st_getData);
    EXPECT_EQ(f.Get(0, b), SQL_ERROR);
    EXPECT_EQ(f.stmt.st_error, ER_NUM_RANGE);
    // A refused call leaves all 12 bytes alone. Four bytes of an integer would be a wrong number
    // rather than a shorter one.
    for (unsigned char c : buf) EXPECT_EQ(c, 0xCC);
}

TEST(GetColumnTypes, NumericPrecisionAndScaleFromTheDescriptor)
{
    StmtFixture f;
    f.Layout({{BT_CHAR4, 20, SQL_DECIMAL, 3}}, 1);
    f.SetText(1, 0, "123.456");
    SQL_NUMERIC_STRUCT n{};
    int64_t len = 0;

    f.SetDescRec(f.ard, 1, SQL_C_NUMERIC, 10, 2);
    ColBinding b = Bind(1, SQL_ARD_TYPE, &n, 0, &len, nullptr);
    EXPECT_EQ(f.Get(0, b), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(f.stmt.st_error, ER_FRACTION_TRUNC);
    EXPECT_EQ(n.precision, 10);
    EXPECT_EQ(n.scale, 2);
    // The value is stored with its lowest byte first: 57 + 48 * 256 = 12345, which is 123.45 at
    // scale 2. The digit 6 is dropped, not rounded, hence ER_FRACTION_TRUNC.
    EXPECT_EQ(n.val[0] | n.val[1] << 8, 12345);
    EXPECT_EQ(len, 19);

    // Output parameters take the APD's record; the mode flag is consumed.
    f.SetDescRec(f.apd, 1, SQL_C_NUMERIC, 6, 1);
    // The flag goes in through st_error, before the call. The ARD record still says precision 10
    // and scale 2, so the 6 and the 1234 below show which descriptor was used.
    f.stmt.st_error = ER_OUT_PARAMS;
    GetDataReset(&f.stmt.st_getData);
    b.cb_cType = SQL_C_NUMERIC;
    EXPECT_EQ(f.Get(0, b), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(n.precision, 6);
    EXPECT_EQ(n.val[0] | n.val[1] << 8, 1234);

    // SQL_ARD_TYPE without a record.
    f.CutDesc(f.ard, 1);
    // Without the flag the ARD is asked again. The APD still has its record for column 1, which
    // must not stand in for the missing one.
    f.stmt.st_error = 0;
    GetDataReset(&f.stmt.st_getData);
    b.cb_cType = SQL_ARD_TYPE;
    EXPECT_EQ(f.Get(0, b), SQL_ERROR);
    EXPECT_EQ(f.stmt.st_error, ER_BAD_C_TYPE);
}

// Cells whose conversion is a copy take a shorter road than the others:
// whatever the road, the buffer, length, indicator, result and piecewise
// state come out the same. Tracing on takes the general road every time.
TEST(GetColumnTypes, CopiedCellsEndAsConvertedOnes)
{
    StmtFixture f;
    f.Layout({{BT_INTEGER, 4, SQL_INTEGER, 0}, {BT_SMALLINT, 2, SQL_SMALLINT, 0}, {BT_DOUBLE, 8, SQL_DOUBLE, 0},
              {BT_REAL, 4, SQL_REAL, 0}, {BT_TIMESTAMP, 16, SQL_TYPE_TIMESTAMP, 6}, {BT_DATE, 6, SQL_TYPE_DATE, 0},
              {BT_TIME, 6, SQL_TYPE_TIME, 0}, {BT_CSTRING, 8, SQL_VARCHAR, 0}, {BT_WSTRING, 8, SQL_WVARCHAR, 0},
              {BT_CSTRING, 20, SQL_BIGINT, 0}, {BT_BIT, 1, SQL_BIT, 0}, {BT_CSTRING, 16, SQL_NUMERIC, 2},
              {BT_LONGWCHAR, 16, SQL_WLONGVARCHAR, 0}, {BT_LONGCHAR, 16, SQL_LONGVARCHAR, 0}},
             5);
    const SQL_TIMESTAMP_STRUCT ts{2021, 3, 4, 5, 6, 7, 250000000};
    const SQL_DATE_STRUCT d{-44, 3, 15};
    const SQL_DATE_STRUCT leap{2024, 2, 29};
    const SQL_TIME_STRUCT t{23, 59, 58};
    const char16_t plain[] = u"abc";
    const char16_t accented[] = u"ab\u00e9";
    // Rows 0 to 3 get values and row 4 is left as Layout made it, so each binding is also tried on
    // a NULL cell.
    for (int32_t row = 0; row < 4; ++row) {
        f.Set(1, row, int32_t{-7 - row});
        f.Set(2, row, int16_t{-300});
        f.Set(3, row, 2.5 * row);
        f.Set(4, row, 0.5f);
        f.SetRaw(5, row, &ts, sizeof ts);
        f.SetRaw(6, row, row < 2 ? &d : &leap, sizeof d);
        // A bit cell holds 0 or 1; another value converts (and fails).
        const uint8_t bit = static_cast<uint8_t>(row == 2 ? 2 : row);
        f.SetRaw(11, row, &bit, 1);
        f.SetRaw(7, row, &t, sizeof t);
    }
    f.SetValue(8, 0, "", 0);
    // Four characters fit a buffer of 5 exactly, and the eight of the next row fit 9 exactly and
    // overflow 5. These edges are where a mistake about the terminator would show.
    f.SetValue(8, 1, "abcd", 4);
    f.SetValue(8, 2, "abcdefgh", 8);
    f.SetValue(9, 0, plain, 6);
    // Three units, but four bytes in UTF-8. Into a buffer of 4 it looks as if it fits when units
    // are counted, yet there is no room for the terminator.
    f.SetValue(9, 1, accented, 6);
    f.SetValue(9, 2, u"abcdefgh", 16);
    // (A unit beyond ASCII among the first four, none of them its end.)
    f.SetValue(9, 3, u"a\u00e9cde", 10);
    // The smallest 64-bit integer. Row 3 holds a value one above the largest, so both roads must
    // agree on the overflow too.
    f.SetValue(10, 0, "-9223372036854775808", 20);
    f.SetValue(10, 1, "123456789012345678", 18);
    f.SetValue(10, 2, "-007", 4);
    f.SetValue(10, 3, "9223372036854775808", 19);
    f.SetValue(12, 0, "-12345.67", 9);
    f.SetValue(12, 1, "0.50", 4);
    // Long values held whole: empty, short, one with a 0 unit inside,
    // one beyond ASCII.
    f.SetValue(13, 0, u"", 0);
    f.SetValue(13, 1, u"abcdefgh", 16);
    f.SetValue(13, 2, u"ab\0cd", 10);
    f.SetValue(13, 3, u"\u00e9t\u00e9", 6);
    f.SetValue(14, 0, "", 0);
    f.SetValue(14, 1, "abcdefgh", 8);
    // The length is given as 5 because strlen would stop at the zero byte inside the value.
    f.SetValue(14, 2, "ab\0cd", 5);
    f.SetValue(14, 3, "\xc3\xa9t\xc3\xa9", 6);
    // (Beyond ASCII: converted, in UTF-8 or the code page.)
    f.SetValue(12, 2, "1\xc3\xa9", 3);
    // Row 4 stays NULL in every column, row 3 in the character and the numeric column.
    const struct {
        uint16_t col;
        int16_t cType;
        // 0 for the fixed-size C types, whose size comes from the type. With SQL_C_CHAR it means a
        // buffer that has no room at all. No entry exceeds the 40 bytes that Outcome's buffer has.
        int64_t bufLen;
    } bindings[] = {{1, SQL_C_SLONG, 0},      {1, SQL_C_LONG, 0},           {2, SQL_C_SSHORT, 0},
                    {3, SQL_C_DOUBLE, 0},     {4, SQL_C_FLOAT, 0},          {5, SQL_C_TYPE_TIMESTAMP, 0},
                    {5, SQL_C_TIMESTAMP, 0},  {6, SQL_C_TYPE_DATE, 0},      {7, SQL_C_TYPE_TIME, 0},
                    {8, SQL_C_CHAR, 5},       {8, SQL_C_CHAR, 9},           {8, SQL_C_CHAR, 0},
                    {9, SQL_C_CHAR, 4},       {9, SQL_C_CHAR, 9},           {9, SQL_C_WCHAR, 8},
                    {9, SQL_C_WCHAR, 18},     {1, SQL_C_CHAR, 10},          {5, SQL_C_CHAR, 30},
                    {10, SQL_C_SBIGINT, 0},   {8, SQL_C_SBIGINT, 0},        {11, SQL_C_BIT, 0},
                    {11, SQL_C_LONG, 0},      {6, SQL_C_TYPE_TIMESTAMP, 0}, {6, SQL_C_TIMESTAMP, 0},
                    {8, SQL_C_WCHAR, 8},      {8, SQL_C_WCHAR, 10},         {8, SQL_C_WCHAR, 18},
                    {12, SQL_C_WCHAR, 18},    {12, SQL_C_WCHAR, 20},        {12, SQL_C_WCHAR, 40},
                    {13, SQL_C_WCHAR, 40},    {13, SQL_C_WCHAR, 16},        {13, SQL_C_WCHAR, 18},
                    {13, SQL_C_CHAR, 40},     {14, SQL_C_CHAR, 40},         {14, SQL_C_CHAR, 8},
                    {14, SQL_C_CHAR, 9},      {14, SQL_C_WCHAR, 40}};
    struct Outcome {
        SQLRETURN rc;
        int err;
        std::vector<uint8_t> buf;
        int64_t len, ind;
        GETDATA_STATE gd;
    };
    auto read = [&](const auto& bd, uint32_t row, bool separateIndicator) {
        Outcome o{};
        // The whole buffer is compared afterwards, so a road that writes beyond the text and its
        // terminator, or clears less for a NULL, differs in the 0xAA bytes.
        o.buf.assign(40, 0xAA);
        o.len = o.ind = -99;
        // With a shared variable the length and the indicator land in the same place, so the order
        // in which a road writes them matters. ind then stays at -99 in both outcomes.
        ColBinding b = Bind(bd.col, bd.cType, o.buf.data(), bd.bufLen, &o.len, separateIndicator ? &o.ind : &o.len);
        GetDataReset(&f.stmt.st_getData);
        o.rc = f.Get(row, b);
        o.err = f.stmt.st_error;
        o.gd = f.stmt.st_getData;
        return o;
    };
    for (const auto& bd : bindings) {
        for (uint32_t row = 0; row < 5; ++row) {
            for (bool separate : {false, true}) {
                SCOPED_TRACE(testing::Message() << "column " << bd.col << " C type " << bd.cType << " buffer "
                                                << bd.bufLen << " row " << row << " separate indicator " << separate);
                // Tracing is the switch between the roads: the first read, with it on, is the
                // reference, and the second must match it on the same untouched cell.
                g_rsTraceOn = 1;
                const Outcome general = read(bd, row, separate);
                g_rsTraceOn = 0;
                const Outcome copied = read(bd, row, separate);
                EXPECT_EQ(copied.rc, general.rc);
                EXPECT_EQ(copied.err, general.err);
                EXPECT_EQ(copied.buf, general.buf);
                EXPECT_EQ(copied.len, general.len);
                EXPECT_EQ(copied.ind, general.ind);
                // The state decides what a second read of the cell would return, so a difference
                // here would otherwise surface one call later.
                const GETDATA_STATE& a = copied.gd;
                const GETDATA_STATE& g = general.gd;
                EXPECT_TRUE(a.gd_column == g.gd_column && a.gd_row == g.gd_row && a.gd_rest == g.gd_rest &&
                            a.gd_bindType == g.gd_bindType && a.gd_remaining == g.gd_remaining &&
                            a.gd_total == g.gd_total && a.gd_prevCType == g.gd_prevCType &&
                            a.gd_ownsPiece == g.gd_ownsPiece && a.gd_convLeft == g.gd_convLeft);
            }
        }
    }
    // The reads with tracing on have filled the shared list; later tests should not find those
    // lines.
    g_traceLines.clear();
}

TEST(GetColumnTypes, NullValues)
{
    StmtFixture f;
    f.Layout({{BT_INTEGER, 4, SQL_INTEGER, 0}, {BT_CHAR, 8, SQL_CHAR, 0}, {BT_CHAR, 36, SQL_GUID, 0}}, 1);
    int32_t v = 5;
    int64_t ind = 0, len = 77;
    ColBinding b = Bind(1, SQL_C_LONG, &v, 0, &len, &ind);
    EXPECT_EQ(f.Get(0, b), SQL_SUCCESS);
    EXPECT_EQ(ind, SQL_NULL_DATA);
    // The value is cleared along with the indicator: v was 5 before the call.
    EXPECT_EQ(v, 0);
    EXPECT_EQ(len, 77);  // the length is not written

    char c[10];
    memset(c, 'x', sizeof c);
    ColBinding cb = Bind(2, SQL_C_CHAR, c, 8, nullptr, &ind);
    EXPECT_EQ(f.Get(0, cb), SQL_SUCCESS);
    // The full buffer length of 8 is zeroed, not just a terminator, and nothing after it.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c[i], 0);
    EXPECT_EQ(c[8], 'x');

    // A GUID is 16 bytes whatever the buffer length says.
    unsigned char g[20];
    memset(g, 0xCC, sizeof g);
    // The stated length is far larger than g. Clearing by that length instead of the 16 bytes of
    // the type would write past the array.
    ColBinding gb = Bind(3, SQL_C_GUID, g, 1000, nullptr, &ind);
    EXPECT_EQ(f.Get(0, gb), SQL_SUCCESS);
    EXPECT_EQ(g[15], 0);
    EXPECT_EQ(g[16], 0xCC);

    // A NULL can be reported through the indicator alone. A length pointer without one is not
    // enough, so the call fails.
    ColBinding none = Bind(1, SQL_C_LONG, &v, 0, &len, nullptr);
    EXPECT_EQ(f.Get(0, none), SQL_ERROR);
    EXPECT_EQ(f.stmt.st_error, ER_NEED_INDICATOR);
}

TEST(GetColumnTypes, RefusedCalls)
{
    StmtFixture f;
    f.Layout({{BT_INTEGER, 4, SQL_INTEGER, 0}, {BT_NONE, 4, SQL_INTEGER, 0}}, 2);
    f.Set<int32_t>(1, 0, 1);
    // Makes the cell hold a value. A NULL cell would need no conversion, and the missing converter
    // would not come into play.
    f.SetInd(2, 0, IND_VALUE);
    int32_t v = 0;
    int64_t ind = 5;
    struct Case {
        uint16_t col;
        uint32_t row;
        void* data;
        int code;
    } cases[] = {
        {3, 0, &v, ER_BAD_COLUMN_NUMBER},  // one past the columns
        {0, 0, &v, ER_BAD_COLUMN_NUMBER},  // bookmarks are off
        {1, 2, &v, ER_CURSOR_STATE},       // one past the rows
        {1, 0, nullptr, ER_BAD_ARGUMENT},
        {2, 0, &v, ER_RESTRICTED_TYPE},    // no converter for BT_NONE
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        GetDataReset(&f.stmt.st_getData);
        f.stmt.st_error = 0;
        // Each case passes an indicator, so none of them can fail for lack of one and hide the
        // code under test.
        ColBinding b = Bind(c.col, SQL_C_LONG, c.data, 0, nullptr, &ind);
        EXPECT_EQ(f.Get(c.row, b), SQL_ERROR);
        EXPECT_EQ(f.stmt.st_error, c.code);
    }

    // No result descriptions: the describe's code.
    f.stmt.st_ncols = 0;
    GetDataReset(&f.stmt.st_getData);
    ColBinding b = Bind(1, SQL_C_LONG, &v, 0, nullptr, &ind);
    EXPECT_EQ(f.Get(0, b), SQL_ERROR);
    EXPECT_EQ(f.stmt.st_error, ER_SEQUENCE);
    // The describe itself gives no descriptions once the column count is 0; GetColumn passes on
    // the code it set.
    EXPECT_EQ(StmtDescribeResult(&f.stmt), nullptr);
}

// A static cursor with bookmarks on and a rowset that begins at row 41. Row r of the rowset,
// counted from 0, has the bookmark 41 + r.
struct CursorFixture : StmtFixture {
    CursorFixture()
    {
        Layout({{BT_INTEGER, 4, SQL_INTEGER, 0}}, 5);
        SCCTX& sc = stmt.st_cursor;
        sc.sc_useBookmarks = 1;
        sc.sc_cursorType = SQL_CURSOR_STATIC;
        sc.sc_rowsetSize = 5;
        sc.sc_rowPos = 1;
        sc.sc_firstRow = 41;
    }
};

TEST(GetColumnBookmark, WholeAndShortBuffers)
{
    CursorFixture f;
    unsigned char buf[12];
    int64_t len = 0, ind = 9;
    ColBinding b = Bind(0, SQL_C_BINARY, buf, 8, &len, &ind);
    EXPECT_EQ(f.Get(2, b), SQL_SUCCESS);
    int64_t bm;
    memcpy(&bm, buf, 8);
    // 41 + 2: the bookmark is the number of the row in the result, not its place in the rowset.
    EXPECT_EQ(bm, 43);
    EXPECT_EQ(len, 8);
    EXPECT_EQ(ind, 0);

    // The bookmark starts as a 32-bit number. Widened without its sign, -5 would arrive as
    // 4294967291.
    f.stmt.st_cursor.sc_firstRow = -5;  // sign-extended to 64 bits
    b.cb_cType = SQL_C_UBIGINT;
    EXPECT_EQ(f.Get(0, b), SQL_SUCCESS);
    memcpy(&bm, buf, 8);
    EXPECT_EQ(bm, -5);

    // A binary buffer shorter than the bookmark gets its first bytes.
    f.stmt.st_cursor.sc_firstRow = 41;
    memset(buf, 0xCC, sizeof buf);
    b.cb_cType = SQL_C_BINARY;
    b.cb_bufLen = 4;
    EXPECT_EQ(f.Get(2, b), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(f.stmt.st_error, ER_TRUNCATED);
    EXPECT_EQ(buf[0], 43);
    EXPECT_EQ(buf[4], 0xCC);
    // The length is that of the whole bookmark although four bytes were written, so the caller can
    // tell how much room it needs.
    EXPECT_EQ(len, 8);
    b.cb_bufLen = -1;
    EXPECT_EQ(f.Get(2, b), SQL_ERROR);
    EXPECT_EQ(f.stmt.st_error, ER_BAD_LENGTH);
}

TEST(GetColumnBookmark, Refusals)
{
    int64_t v = 0;
    // Each case breaks one condition and keeps the others valid, so the expected code points to
    // one check. SQL_C_DEFAULT is refused too: column 0 has no default C type to resolve it to.
    struct Case {
        int16_t cType;
        void* data;
        int32_t cursorType;
        int32_t rowPos;
        int code;
    } cases[] = {
        {SQL_C_LONG, &v, SQL_CURSOR_STATIC, 1, ER_BAD_C_TYPE},
        {SQL_C_DEFAULT, &v, SQL_CURSOR_STATIC, 1, ER_BAD_C_TYPE},
        {SQL_C_BINARY, nullptr, SQL_CURSOR_STATIC, 1, ER_BAD_ARGUMENT},
        {SQL_C_BINARY, &v, SQL_CURSOR_FORWARD_ONLY, 1, ER_NOT_CAPABLE},
        {SQL_C_BINARY, &v, SQL_CURSOR_STATIC, 0, ER_CURSOR_STATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A new fixture for each case, so no state or changed cursor setting carries over.
        CursorFixture f;
        f.stmt.st_cursor.sc_cursorType = c.cursorType;
        f.stmt.st_cursor.sc_rowPos = c.rowPos;
        ColBinding b = Bind(0, c.cType, c.data, 8, nullptr, nullptr);
        EXPECT_EQ(f.Get(0, b), SQL_ERROR);
        EXPECT_EQ(f.stmt.st_error, c.code);
    }
}

TEST(CursorServices, BookmarksAndRowNumbers)
{
    ROWSTATUS* rs = nullptr;
    ASSERT_EQ(RowStatusCreate(&rs, 5), 0);
    // An error row inside the rowset: its position is valid, but it has neither a bookmark nor a
    // row number.
    rs->rs_status[3] = SQL_ROW_ERROR;
    SCCTX sc{};
    sc.sc_rowsetSize = 5;
    sc.sc_rowPos = 2;
    sc.sc_firstRow = 100;
    sc.sc_rowStatus = rs;
    struct Case {
        int32_t type, keyset, row;
        int bookmarkCode, bookmark, rowCode, rowNumber;
    } cases[] = {
        {SQL_CURSOR_STATIC, 0, 1, 0, 101, 0, 101},
        {SQL_CURSOR_KEYSET_DRIVEN, 0, 4, 0, 104, 0, 104},
        {SQL_CURSOR_KEYSET_DRIVEN, 10, 1, ER_NOT_CAPABLE, 0, 0, 0},  // mixed
        {SQL_CURSOR_DYNAMIC, 0, 1, ER_NOT_CAPABLE, 0, 0, 0},
        {SQL_CURSOR_FORWARD_ONLY, 0, 9, ER_BAD_ARGUMENT, -1, 0, 0},   // row checked after the type
        {SQL_CURSOR_STATIC, 0, 5, ER_BAD_ARGUMENT, -1, ER_BAD_ARGUMENT, -1},
        {SQL_CURSOR_STATIC, 0, 3, ER_BAD_CURSOR_POS, 0, ER_BAD_CURSOR_POS, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        sc.sc_cursorType = c.type;
        sc.sc_keysetSize = c.keyset;
        // Starts at -1 so the table can tell an output left alone (-1) from one set to 0. A row
        // outside the rowset leaves it alone; a cursor type that is not capable sets it to 0.
        int32_t out = -1;
        EXPECT_EQ(SCS_GetBookmark(&sc, c.row, &out), c.bookmarkCode);
        EXPECT_EQ(out, c.bookmark);
        out = -1;
        // Where the cursor type has no bookmarks, SCS_GetBookmark refuses while this one succeeds
        // with the row number 0. That is why row 9 of a forward-only cursor passes here and fails
        // there.
        EXPECT_EQ(SCS_RowBookmark(&sc, c.row, &out), c.rowCode);
        EXPECT_EQ(out, c.rowNumber);
    }
    sc.sc_cursorType = SQL_CURSOR_STATIC;
    // Every row of the rowset (SQLSetPos row 0) keeps the rowset and its
    // bookmarks; before the first row or after the last there is none.
    sc.sc_rowPos = -2;
    int32_t out = -1;
    EXPECT_EQ(SCS_GetBookmark(&sc, 1, &out), 0);
    EXPECT_EQ(out, 101);
    EXPECT_EQ(SCS_RowBookmark(&sc, 1, &out), 0);
    EXPECT_EQ(out, 101);
    // Of the positions below 1, -2 is the one that keeps the rowset. A test for rowPos > 0 alone
    // would wrongly refuse it.
    for (const int32_t outside : {0, -3}) {
        sc.sc_rowPos = outside;
        out = -1;
        EXPECT_EQ(SCS_GetBookmark(&sc, 0, &out), ER_CURSOR_STATE) << outside;
        EXPECT_EQ(out, 0);
        EXPECT_EQ(SCS_RowBookmark(&sc, 0, &out), ER_CURSOR_STATE) << outside;
    }
    EXPECT_EQ(SCS_GetBookmark(&sc, 0, nullptr), ER_BAD_ARGUMENT);
    RowStatusFree(&rs);
}

TEST(CTypeServices, DefaultsSizesAndBlocks)
{
    struct D {
        int32_t sql, v2, v3;
    } defaults[] = {
        {SQL_INTEGER, SQL_C_LONG, SQL_C_LONG},
        {SQL_BIGINT, SQL_C_CHAR, SQL_C_SBIGINT},
        {SQL_TIMESTAMP, SQL_C_TIMESTAMP, SQL_C_TYPE_TIMESTAMP},
        {SQL_TYPE_DATE, SQL_TYPE_DATE, SQL_TYPE_DATE},
        {SQL_WLONGVARCHAR, SQL_C_WCHAR, SQL_C_WCHAR},
        {SQL_GUID, SQL_C_CHAR, SQL_C_CHAR},
        {SQL_FLOAT, SQL_C_DOUBLE, SQL_C_DOUBLE},
        {SQL_VARBINARY, SQL_C_BINARY, SQL_C_BINARY},
        {SQL_INTERVAL_DAY, SQL_INTERVAL_DAY, SQL_INTERVAL_DAY},
    };
    for (const D& d : defaults) {
        EXPECT_EQ(DefaultCType(d.sql, 2), d.v2) << d.sql;
        EXPECT_EQ(DefaultCType(d.sql, 3), d.v3) << d.sql;
    }
    // Two bytes for precision and scale, one for the sign and 16 for the value.
    EXPECT_EQ(CTypeSize(SQL_C_NUMERIC), 19);
    EXPECT_EQ(CTypeSize(SQL_C_GUID), 16);
    EXPECT_EQ(CTypeSize(SQL_C_TYPE_TIME), 6);
    EXPECT_EQ(CTypeSize(SQL_C_UTINYINT), 1);
    // 0 means that the type has no size of its own and the caller's buffer length counts.
    // SQL_C_DEFAULT gives 0 as well until it is resolved to a real type.
    EXPECT_EQ(CTypeSize(SQL_C_CHAR), 0);
    EXPECT_EQ(CTypeSize(SQL_C_DEFAULT), 0);

    std::vector<COLDESC> cols(3);
    cols[0].cd_bindtype = BT_INTEGER;                      // 6
    cols[1].cd_bindtype = BT_WCHAR, cols[1].cd_buflen = 10;  // 22
    cols[2].cd_bindtype = BT_TIMESTAMP;                    // 18
    // The column sizes noted above are the value plus two bytes: 4 + 2, 2 * 10 + 2 and 16 + 2,
    // together 46. A block of 65535 bytes then holds 1424 whole rows.
    EXPECT_EQ(RowsPerBlock(cols.data(), 3), 65535 / 46);
    // No columns give a row of 0 bytes, which must not become a division by zero.
    EXPECT_EQ(RowsPerBlock(cols.data(), 0), 0);
    cols[1].cd_bindtype = BT_CHAR, cols[1].cd_buflen = 100000;  // wider than a block
    // The division alone would give 0 rows, and a fetch could not advance, so a block holds at
    // least one.
    EXPECT_EQ(RowsPerBlock(cols.data(), 3), 1);
}

TEST(GetColumnTrace, FormatsOnlyWhileOnAndWithinTheValue)
{
    StmtFixture f;
    f.Layout({{BT_LONGCHAR, 0, SQL_LONGVARCHAR, 0}}, 1);
    // A long value's block carries no terminator after its bytes.
    LongDataCell ld{};
    ld.ld_length = 3;
    ld.ld_data = malloc(3);
    memcpy(ld.ld_data, "123", 3);
    // Copies the descriptor, not the text: the cell now points to the three-byte block allocated
    // above.
    memcpy(f.Cell(1, 0), &ld, sizeof ld);
    f.SetInd(1, 0, IND_VALUE);
    int32_t v = 0;
    ColBinding b = Bind(1, SQL_C_LONG, &v, 0, nullptr, nullptr);

    g_traceLines.clear();
    g_rsTraceOn = 0;
    EXPECT_EQ(f.Get(0, b), SQL_SUCCESS);
    EXPECT_TRUE(g_traceLines.empty());

    g_rsTraceOn = 1;
    // Without it the second read would answer SQL_NO_DATA and the conversion would have no value
    // to trace.
    GetDataReset(&f.stmt.st_getData);
    EXPECT_EQ(f.Get(0, b), SQL_SUCCESS);
    g_rsTraceOn = 0;
    EXPECT_EQ(v, 123);
    ASSERT_EQ(g_traceLines.size(), 2u);
    EXPECT_EQ(g_traceLines[0], "ConvertCHAR: retBufferLength(0) to SQL_C_LONG");
    // The traced text must end with the value's length. A plain %s on the block would run on past
    // its third byte.
    EXPECT_EQ(g_traceLines[1], "CharToNumber: 123");

    g_rsTraceOn = 1;
    g_traceLines.clear();
    ColBinding bad = Bind(2, SQL_C_LONG, &v, 0, nullptr, nullptr);
    EXPECT_EQ(f.Get(0, bad), SQL_ERROR);
    g_rsTraceOn = 0;
    ASSERT_EQ(g_traceLines.size(), 1u);
    // The numbers are the column asked for and the count of columns. The call is refused before
    // any conversion, so this is the single line.
    EXPECT_EQ(g_traceLines[0], "GetColumn: col out of range (2,1)");
}

}  // namespace

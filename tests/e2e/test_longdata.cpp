// Long values in pieces through unixODBC, both builds on H2 and PostgreSQL:
// values that the VM's default heap could not hold as Java text and arrays
// beside the JDBC driver's own copies, inserted as data at execution and
// read back with SQLGetData piece by piece; the pieces each form of a value
// gives; text read as UTF-16 piece by piece; long values in the results that
// PostgreSQL's connections read ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/heap.h"
#include "harness/pg_info.h"
#include "harness/utf16.h"

namespace {

using zdx_e2e::Db;
using zdx_e2e::Session;
using zdx_e2e::Target;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// Both builds on one database (skipped, with the reason, where PostgreSQL's
// server binaries are absent).
class BothBuilds : public ::testing::TestWithParam<Db> {
protected:
    void SetUp() override
    {
        if (GetParam() == Db::Pg && !zdx_test::pg_cluster().available) {
            if (getenv("ZDX_REQUIRE_PG")) FAIL() << zdx_test::pg_cluster().reason;
            GTEST_SKIP() << zdx_test::pg_cluster().reason;
        }
    }
};

std::string DbName(const ::testing::TestParamInfo<Db>& info) { return info.param == Db::H2 ? "H2" : "Pg"; }

struct WidePiece {
    SQLRETURN rc;
    SQLLEN len;
    std::u16string units;
    bool operator==(const WidePiece& o) const { return rc == o.rc && len == o.len && units == o.units; }
};

// The pieces SQLGetData gives for column 1 of the current row as SQL_C_WCHAR
// into buffers of n bytes, until SQL_NO_DATA or `most` calls.
std::vector<WidePiece> ReadWide(SQLHSTMT st, SQLLEN n, size_t most)
{
    std::vector<WidePiece> out;
    for (size_t i = 0; i < most; ++i) {
        std::vector<SQLWCHAR> buf(static_cast<size_t>(n) / 2 + 2, 0xFFFF);
        SQLLEN len = -99;
        const SQLRETURN rc = SQLGetData(st, 1, SQL_C_WCHAR, buf.data(), n, &len);
        if (rc == SQL_NO_DATA || rc == SQL_ERROR) {
            if (rc == SQL_ERROR) ADD_FAILURE() << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
            break;
        }
        std::u16string units;
        for (size_t k = 0; k < buf.size() && buf[k]; ++k) units += static_cast<char16_t>(buf[k]);
        out.push_back({rc, len, units});
    }
    return out;
}

// Characters outside the first plane take two UTF-16 units. Text the ANSI
// build keeps as 8-bit code-page text comes out in the same pieces as from
// the Unicode build, which keeps it as UTF-16: each piece but the last
// fills its buffer, a character split where only its first unit fits.
TEST_P(BothBuilds, WideTextPiecesFillTheirBuffers)
{
    std::u16string value = u"a\U0001F600bc\U0001F600\U0001F600d";
    for (int k = 0; k < 3000; ++k) value += u"\U0001F600";
    std::vector<WidePiece> pieces[2][3];
    const SQLLEN sizes[3] = {4, 7, 4096};
    for (const bool wide : {false, true}) {
        Session s(Target{wide, GetParam()});
        ASSERT_TRUE(s.ok()) << s.why();
        const std::string t = s.table("zl_pairs");
        ASSERT_EQ(s.create("zl_pairs", "v VARCHAR(8000)"), "");
        SQLHSTMT st = s.stmt();
        std::vector<SQLWCHAR> param(value.begin(), value.end());
        SQLLEN plen = static_cast<SQLLEN>(2 * param.size());
        ZDX_STMT_OK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 8000, 0, param.data(), plen,
                                     &plen),
                    st);
        ZDX_STMT_OK(SQLExecDirect(st, sqltext("INSERT INTO " + t + " VALUES (?)"), SQL_NTS), st);
        for (int k = 0; k < 3; ++k) {
            SQLHSTMT q = s.stmt();
            ZDX_STMT_OK(SQLExecDirect(q, sqltext("SELECT v FROM " + t), SQL_NTS), q);
            ZDX_STMT_OK(SQLFetch(q), q);
            pieces[wide][k] = ReadWide(q, sizes[k], value.size() + 2);
        }
    }
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(sizes[k]);
        const auto& got = pieces[0][k];
        ASSERT_FALSE(got.empty());
        ASSERT_LE(got.size(), value.size()) << "no end";
        EXPECT_TRUE(got == pieces[1][k]) << "the Unicode build's pieces differ";
        std::u16string joined;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].len, static_cast<SQLLEN>(2 * (value.size() - joined.size()))) << i;
            if (i + 1 < got.size()) {
                EXPECT_EQ(got[i].units.size(), static_cast<size_t>(sizes[k] - 2) / 2) << i;
            }
            joined += got[i].units;
        }
        EXPECT_EQ(joined, value);
        EXPECT_EQ(got.back().rc, SQL_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(Db, BothBuilds, ::testing::Values(Db::H2, Db::Pg), DbName);

constexpr size_t kMiB = 1 << 20;

// Bytes of every value, different for each seed.
std::string Bytes(size_t n, unsigned seed)
{
    std::string b(n, '\0');
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<char>((i * 131 + (i >> 11) + seed * 17) & 0xFF);
    return b;
}

// UTF-8 text of n bytes: mostly ASCII, with characters of two, three and
// four bytes (the last two units of UTF-16) among it.
std::string Text(size_t n, unsigned seed)
{
    static const char* const kWords[] = {"long ", "values ", "Gr\xC3\xBC\xC3\x9F" "e ", "\xE2\x82\xAC ",
                                         "\xF0\x9F\x98\x80 ", "in pieces "};
    std::string t;
    t.reserve(n + 16);
    for (size_t k = seed; t.size() < n; ++k) {
        const char* w = kWords[(k * 7 + k / 5) % 6];
        if (t.size() + strlen(w) > n) break;
        t += w;
    }
    t.append(n - t.size(), '.');
    return t;
}

using zdx_test::Utf16;

// A table (id INTEGER, b <long binary>, t <long text>) of the target.
std::string LongTable(Session& s, const std::string& base)
{
    EXPECT_EQ(s.create(base, "id INTEGER, b " + s.type("LONGVARBINARY") + ", t " + s.type("LONGVARCHAR")), "");
    return s.table(base);
}

// Inserts a row whose long values go as data at execution, in pieces of
// `piece` bytes (a null pointer: NULL).
void InsertLong(Session& s, const std::string& table, int id, const std::string* b, const std::string* t,
                size_t piece)
{
    SQLHSTMT st = s.stmt();
    ZDX_STMT_OK(SQLPrepare(st, sqltext("INSERT INTO " + table + " VALUES (?, ?, ?)"), SQL_NTS), st);
    SQLINTEGER key = id;
    SQLLEN keyLen = 0, atExec = SQL_LEN_DATA_AT_EXEC(0);
    SQLLEN bLen = atExec, tLen = atExec;
    ZDX_STMT_OK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &keyLen), st);
    ZDX_STMT_OK(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0,
                                 reinterpret_cast<SQLPOINTER>(2), 0, &bLen),
                st);
    ZDX_STMT_OK(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0,
                                 reinterpret_cast<SQLPOINTER>(3), 0, &tLen),
                st);
    SQLRETURN rc = SQLExecute(st);
    ASSERT_EQ(rc, SQL_NEED_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
    SQLPOINTER which = nullptr;
    while ((rc = SQLParamData(st, &which)) == SQL_NEED_DATA) {
        const std::string* v = reinterpret_cast<intptr_t>(which) == 2 ? b : t;
        if (!v) {
            ZDX_STMT_OK(SQLPutData(st, nullptr, SQL_NULL_DATA), st);
            continue;
        }
        for (size_t at = 0; at < v->size() || at == 0; at += piece) {
            const size_t n = std::min(piece, v->size() - at);
            ZDX_STMT_OK(SQLPutData(st, const_cast<char*>(v->data() + at), static_cast<SQLLEN>(n)), st);
            if (v->empty()) break;
        }
    }
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
}

// A column of the current row read with SQLGetData into buffers of n bytes
// until SQL_NO_DATA, each piece's bytes (without terminators) handed to take;
// false for NULL. Every piece but the last must fill its buffer (hexadecimal
// text of bytes takes whole bytes: one short); the first call's length goes
// to *firstLen.
bool ReadPieces(SQLHSTMT st, SQLUSMALLINT col, SQLSMALLINT cType, SQLLEN n,
                const std::function<void(const char*, size_t)>& take, SQLLEN* firstLen = nullptr)
{
    const SQLLEN room = cType == SQL_C_BINARY ? n : cType == SQL_C_CHAR ? n - 1 : (n - 2) & ~SQLLEN{1};
    std::vector<char> buf(static_cast<size_t>(n));
    for (int i = 0;; ++i) {
        SQLLEN len = 0;
        const SQLRETURN rc = SQLGetData(st, col, cType, buf.data(), n, &len);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) {
            ADD_FAILURE() << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
            break;
        }
        if (i == 0 && firstLen) *firstLen = len;
        if (len == SQL_NULL_DATA) return false;
        SQLLEN got = rc == SQL_SUCCESS_WITH_INFO ? room : std::min(len, room);
        if (cType == SQL_C_CHAR) {
            got = static_cast<SQLLEN>(strnlen(buf.data(), static_cast<size_t>(room)));
            if (rc == SQL_SUCCESS_WITH_INFO && got + 1 < room) ADD_FAILURE() << "piece " << i << ": " << got << " bytes";
        }
        if (rc == SQL_SUCCESS_WITH_INFO && len != SQL_NO_TOTAL && len <= room) {
            ADD_FAILURE() << "piece " << i << ": more announced, but " << len << " bytes fit";
            break;
        }
        take(buf.data(), static_cast<size_t>(got));
        if (rc == SQL_SUCCESS) break;
    }
    return true;
}

// The column's bytes read in pieces as ReadPieces does ("NULL" for NULL).
std::string ReadColumn(SQLHSTMT st, SQLUSMALLINT col, SQLSMALLINT cType, SQLLEN n, SQLLEN* firstLen = nullptr)
{
    std::string out;
    if (!ReadPieces(st, col, cType, n, [&](const char* p, size_t k) { out.append(p, k); }, firstLen)) return "NULL";
    return out;
}

// Equal contents, else where they first differ.
::testing::AssertionResult Same(const std::string& got, const std::string& want)
{
    if (got == want) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return ::testing::AssertionFailure() << got.size() << " bytes instead of " << want.size() << ", first difference at "
                                         << at;
}

// Whether the column's pieces make want, each compared as it comes (so that
// nothing of the value gathers in the test's own memory), the heap sampled
// after every piece.
::testing::AssertionResult SameInPieces(SQLHSTMT st, SQLUSMALLINT col, SQLSMALLINT cType, SQLLEN n,
                                        const std::string& want, zdx_test::HeapWatch& heap)
{
    size_t at = 0, differs = std::string::npos;
    ReadPieces(st, col, cType, n, [&](const char* p, size_t k) {
        heap.sample();
        if (differs == std::string::npos && (at + k > want.size() || want.compare(at, k, p, k) != 0)) differs = at;
        at += k;
    });
    if (differs == std::string::npos && at == want.size()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << at << " bytes instead of " << want.size() << ", first differing piece at "
                                         << differs;
}

std::string AsBytes(const std::u16string& w) { return std::string(reinterpret_cast<const char*>(w.data()), 2 * w.size()); }

class LongValues : public zdx_e2e::TargetTest {
protected:
    void TearDown() override
    {
        if (s_ && s_->ok() && !table_.empty()) s_->run("DROP TABLE " + table_);
    }
    // The row's values in a statement positioned on it.
    SQLHSTMT Select(const std::string& what)
    {
        SQLHSTMT st = s().stmt();
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, sqltext("SELECT " + what + " FROM " + table_ + " ORDER BY id"),
                                                SQL_NTS)))
            << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
        return st;
    }
    std::string table_;
};

// Two values of 50 MiB in one row, far beyond what the VM's default heap
// holds of them at once as Java strings and arrays, go in as data at
// execution and come back byte for byte in pieces of 1 MiB. The driver
// holds a few pieces of them at a time, never a value whole: the process's
// own heap (the Java VM's is apart) grows by less than one value from the
// execute to the last piece. (Read whole, the row holds both values, twice
// that; the pieces take a few MiB, and the VM's compiler threads, which
// share the heap, some more on a busy machine.)
TEST_P(LongValues, TwoValuesOf50MiBInOneRowRoundTrip)
{
    table_ = LongTable(s(), "zl_big");
    const std::string b = Bytes(50 * kMiB, 1), t = Text(50 * kMiB, 1);
    InsertLong(s(), table_, 1, &b, &t, kMiB);
    zdx_test::HeapWatch heap;
    SQLHSTMT st = Select("b, t");
    ZDX_STMT_OK(SQLFetch(st), st);
    heap.sample();
    EXPECT_TRUE(SameInPieces(st, 1, SQL_C_BINARY, kMiB, b, heap));
    EXPECT_TRUE(SameInPieces(st, 2, SQL_C_CHAR, kMiB, t, heap));
    EXPECT_EQ(SQLFetch(st), SQL_NO_DATA);
    EXPECT_LT(heap.most_above(), 50 * kMiB) << "the driver held a value whole";
}

// A long value in pieces in every form: text as 8-bit text and as UTF-16,
// bytes as bytes and as hexadecimal text; read in any order of the
// columns, a column read again from its start; NULL, empty and short values
// in the rows after it.
TEST_P(LongValues, EveryFormInPiecesAndInAnyOrder)
{
    table_ = LongTable(s(), "zl_forms");
    const std::string b = Bytes(3 * kMiB, 2), t = Text(3 * kMiB, 2);
    const std::string shortB = Bytes(10, 3), shortT = Text(20, 3), empty;
    InsertLong(s(), table_, 1, &b, &t, 100000);
    InsertLong(s(), table_, 2, nullptr, nullptr, 100);
    InsertLong(s(), table_, 3, &empty, &empty, 100);
    InsertLong(s(), table_, 4, &shortB, &shortT, 7);
    SQLHSTMT st = Select("b, t");
    ZDX_STMT_OK(SQLFetch(st), st);
    char first[1000];
    SQLLEN len = 0;
    EXPECT_EQ(SQLGetData(st, 2, SQL_C_CHAR, first, sizeof first, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_TRUE(t.compare(0, strlen(first), first) == 0 && strlen(first) == sizeof first - 1);
    EXPECT_TRUE(len == static_cast<SQLLEN>(t.size()) || len == SQL_NO_TOTAL) << len;
    EXPECT_TRUE(Same(ReadColumn(st, 1, SQL_C_BINARY, 4097), b));
    EXPECT_TRUE(Same(ReadColumn(st, 2, SQL_C_CHAR, 65543), t));
    std::string hex;
    for (const char c : b) {
        static const char kDigits[] = "0123456789ABCDEF";
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[c & 15];
    }
    EXPECT_TRUE(Same(ReadColumn(st, 1, SQL_C_CHAR, 100001), hex));
    EXPECT_TRUE(Same(ReadColumn(st, 2, SQL_C_WCHAR, 65536), AsBytes(Utf16(t))));
    EXPECT_TRUE(Same(ReadColumn(st, 1, SQL_C_BINARY, 1 << 22), b));
    EXPECT_TRUE(Same(ReadColumn(st, 2, SQL_C_CHAR, 1000), t));

    ZDX_STMT_OK(SQLFetch(st), st);
    EXPECT_EQ(ReadColumn(st, 2, SQL_C_CHAR, 100), "NULL");
    EXPECT_EQ(ReadColumn(st, 1, SQL_C_BINARY, 100), "NULL");
    ZDX_STMT_OK(SQLFetch(st), st);
    EXPECT_EQ(ReadColumn(st, 2, SQL_C_CHAR, 100), "");
    EXPECT_EQ(ReadColumn(st, 1, SQL_C_BINARY, 100), "");
    ZDX_STMT_OK(SQLFetch(st), st);
    EXPECT_EQ(ReadColumn(st, 2, SQL_C_CHAR, 5), shortT);
    EXPECT_EQ(ReadColumn(st, 1, SQL_C_BINARY, 100), shortB);
    EXPECT_EQ(SQLFetch(st), SQL_NO_DATA);
}

// Each row hands out its own value, whether the one before was read to its
// end or not; a bound long column receives the first piece of its value.
TEST_P(LongValues, EachRowItsOwnValue)
{
    table_ = LongTable(s(), "zl_rows");
    std::vector<std::string> texts;
    for (int id = 1; id <= 3; ++id) {
        texts.push_back(Text(2 * kMiB + static_cast<size_t>(id), static_cast<unsigned>(id)));
        const std::string b = Bytes(static_cast<size_t>(id), 0);
        InsertLong(s(), table_, id, &b, &texts.back(), kMiB);
    }
    SQLHSTMT st = Select("id, t");
    SQLINTEGER id = 0;
    SQLLEN idLen = 0;
    ZDX_STMT_OK(SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &idLen), st);
    ZDX_STMT_OK(SQLFetch(st), st);
    char head[100];
    SQLLEN len = 0;
    EXPECT_EQ(SQLGetData(st, 2, SQL_C_CHAR, head, sizeof head, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_TRUE(texts[0].compare(0, strlen(head), head) == 0);
    ZDX_STMT_OK(SQLFetch(st), st);
    EXPECT_EQ(id, 2);
    EXPECT_TRUE(Same(ReadColumn(st, 2, SQL_C_CHAR, 333333), texts[1]));
    ZDX_STMT_OK(SQLFetch(st), st);
    EXPECT_EQ(id, 3);
    EXPECT_TRUE(Same(ReadColumn(st, 2, SQL_C_CHAR, 333333), texts[2]));
    EXPECT_EQ(SQLFetch(st), SQL_NO_DATA);

    SQLHSTMT bound = Select("t");
    std::vector<char> buf(1000);
    ZDX_STMT_OK(SQLBindCol(bound, 1, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &len), bound);
    for (const std::string& text : texts) {
        EXPECT_EQ(SQLFetch(bound), SQL_SUCCESS_WITH_INFO) << zdx_e2e::Diag(SQL_HANDLE_STMT, bound);
        EXPECT_TRUE(text.compare(0, strlen(buf.data()), buf.data()) == 0 && strlen(buf.data()) == buf.size() - 1);
        EXPECT_TRUE(len == static_cast<SQLLEN>(text.size()) || len == SQL_NO_TOTAL) << len;
    }
    EXPECT_EQ(SQLFetch(bound), SQL_NO_DATA);
}

// Another statement of the connection runs while a value is read in pieces
// (on PostgreSQL the rest of the result is then read ahead): the value goes
// on where it was, and reads again from its start.
TEST_P(LongValues, AnotherStatementMeanwhile)
{
    table_ = LongTable(s(), "zl_meanwhile");
    const std::string t = Text(3 * kMiB, 5), b = Bytes(1, 5);
    InsertLong(s(), table_, 1, &b, &t, kMiB);
    InsertLong(s(), table_, 2, &b, &b, kMiB);
    SQLHSTMT st = Select("id, t");
    ZDX_STMT_OK(SQLFetch(st), st);
    std::vector<char> buf(kMiB + 1);
    SQLLEN len = 0;
    EXPECT_EQ(SQLGetData(st, 2, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &len),
              SQL_SUCCESS_WITH_INFO);
    std::string got(buf.data());
    EXPECT_EQ(s().run("UPDATE " + table_ + " SET id = id WHERE id = 2"), "");
    got += ReadColumn(st, 2, SQL_C_CHAR, static_cast<SQLLEN>(buf.size()));
    EXPECT_TRUE(Same(got, t));
    EXPECT_EQ(ReadColumn(st, 1, SQL_C_CHAR, 100), "1");
    EXPECT_TRUE(Same(ReadColumn(st, 2, SQL_C_CHAR, 4096), t));
    ZDX_STMT_OK(SQLFetch(st), st);
    EXPECT_EQ(ReadColumn(st, 2, SQL_C_CHAR, 100), b);
}

// Text read as SQL_C_CHAR in pieces fills every buffer but the last (as
// applications that read in pieces take it: BufferLength - 1 bytes and the
// terminator), a character of two, three or four bytes split between two
// pieces; the Unicode build converts the pieces from UTF-16. A short value
// is read to its end in pieces of 1 to 4 bytes, the head of a value served
// in pieces by the agent in pieces of 1 to 6 bytes, then its rest at once.
TEST_P(LongValues, TextPiecesFillTheirBuffers)
{
    table_ = LongTable(s(), "zl_cut");
    std::string word = "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80";
    for (int k = 0; k < 4; ++k) word += word;
    const std::string& shortText = word;
    const std::string longText = Text(2 * kMiB, 8), b = Bytes(1, 8);
    InsertLong(s(), table_, 1, &b, &shortText, kMiB);
    InsertLong(s(), table_, 2, &b, &longText, kMiB);
    SQLHSTMT st = Select("id, t");
    for (const std::string* value : {&shortText, &longText}) {
        const bool isShort = value == &shortText;
        const int cycle = isShort ? 4 : 6;
        ZDX_STMT_OK(SQLFetch(st), st);
        for (SQLLEN first = 2; first <= (isShort ? 5 : 2); ++first) {
            SCOPED_TRACE(std::string(isShort ? "short" : "long") + ", first buffer " + std::to_string(first));
            std::string got;
            for (int i = 0; i < 3000; ++i) {
                // (The long value's rest in one piece.)
                const SQLLEN n = isShort ? first : i < 1000 ? 2 + i % cycle : 4 * static_cast<SQLLEN>(kMiB);
                std::vector<char> buf(static_cast<size_t>(n));
                SQLLEN len = 0;
                const SQLRETURN rc = SQLGetData(st, 2, SQL_C_CHAR, buf.data(), n, &len);
                if (rc == SQL_NO_DATA) break;
                ASSERT_TRUE(SQL_SUCCEEDED(rc)) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
                const std::string piece(buf.data());
                if (isShort || len != SQL_NO_TOTAL) {
                    EXPECT_EQ(len, static_cast<SQLLEN>(value->size() - got.size())) << "piece " << i;
                }
                if (rc == SQL_SUCCESS_WITH_INFO) ASSERT_EQ(piece.size(), static_cast<size_t>(n - 1)) << "piece " << i;
                got += piece;
                if (rc == SQL_SUCCESS) break;
            }
            EXPECT_TRUE(Same(got, *value));
            // Another column between: the next round reads the value from its start.
            EXPECT_EQ(zdx_e2e::ColumnText(st, 1), isShort ? "1" : "2");
        }
    }
}

// A scrollable cursor reads its long values whole, as before.
TEST_P(LongValues, AScrollableCursorReadsThemWhole)
{
    table_ = LongTable(s(), "zl_scroll");
    const std::string t1 = Text(2 * kMiB, 6), t2 = Text(2 * kMiB + 1, 7), b = Bytes(3, 6);
    InsertLong(s(), table_, 1, &b, &t1, kMiB);
    InsertLong(s(), table_, 2, &b, &t2, kMiB);
    SQLHSTMT st = s().stmt();
    ZDX_STMT_OK(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0), st);
    ZDX_STMT_OK(SQLExecDirect(st, sqltext("SELECT id, t FROM " + table_ + " ORDER BY id"), SQL_NTS), st);
    ZDX_STMT_OK(SQLFetchScroll(st, SQL_FETCH_LAST, 0), st);
    EXPECT_TRUE(Same(ReadColumn(st, 2, SQL_C_CHAR, 100000), t2));
    ZDX_STMT_OK(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), st);
    EXPECT_TRUE(Same(ReadColumn(st, 2, SQL_C_CHAR, 100000), t1));
    ZDX_STMT_OK(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), st);
    EXPECT_TRUE(Same(ReadColumn(st, 2, SQL_C_CHAR, 100000), t2));
}

INSTANTIATE_TEST_SUITE_P(Targets, LongValues, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

// ---- Results read ahead on PostgreSQL ----------------------------------------
//
// PostgreSQL's connections read a SELECT's whole result at its execute in
// autocommit mode, in a transaction of the driver's own that ends before the
// execute returns: a value beyond what is read whole goes, a piece at a
// time, to the result's temporary file, and comes from there in pieces or,
// to a reader that does not take pieces, whole; a failure of the reading,
// or of ending the driver's transaction, fails the execute. What the
// server's session is doing, and what other sessions see, is read with psql.

// 17 bytes of UTF-8 with characters of one to four bytes, repeated: 3.4 MB.
const char kWord[] = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80 ";
constexpr int kRepeats = 200000;

std::string LongText()
{
    std::string t;
    for (int i = 0; i < kRepeats; ++i) t += kWord;
    return t;
}

class LongAhead : public zdx_e2e::TargetTest {
protected:
    void SetUp() override
    {
        TargetTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        t_ = s_->table("za_rows");
        // Row 2 holds the long value, between two short ones.
        ASSERT_EQ(s_->create("za_rows", "id INTEGER, t TEXT"), "");
        ASSERT_EQ(s_->run("INSERT INTO " + t_ + " VALUES (1, 'one'), (3, 'three')"), "");
        // (The statement's own text in ASCII: the Driver Manager widens a
        // narrow text for the Unicode build byte by byte.)
        ASSERT_EQ(s_->run("INSERT INTO " + t_ + " SELECT 2, repeat(U&'Gr\\00FC\\00DFe \\20AC \\+01F600 ', " +
                          std::to_string(kRepeats) + ")"),
                  "");
        pid_ = s_->scalar("SELECT pg_backend_pid()");
    }
    void TearDown() override
    {
        if (s_ && s_->ok()) s_->run("DROP TABLE " + t_);
    }
    std::string sql(const std::string& text) { return zdx_test::pg_sql(zdx_test::pg_cluster(), text); }
    std::string serverState() { return sql("SELECT state FROM pg_stat_activity WHERE pid = " + pid_); }
    SQLHSTMT select(SQLHSTMT st = SQL_NULL_HSTMT)
    {
        if (!st) st = s_->stmt();
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, sqltext("SELECT id, t FROM " + t_ + " ORDER BY id"), SQL_NTS)))
            << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
        return st;
    }
    // Fetches the rows from `next` on and checks each row's text.
    void readsRowsFrom(SQLHSTMT st, int next)
    {
        const std::string texts[] = {"one", LongText(), "three"};
        for (int id = next; id <= 3; ++id) {
            SCOPED_TRACE(id);
            ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
            EXPECT_EQ(zdx_e2e::ColumnText(st, 1), std::to_string(id));
            EXPECT_TRUE(Same(ReadColumn(st, 2, SQL_C_CHAR, 1 << 16), texts[id - 1]));
        }
        EXPECT_EQ(SQLFetch(st), SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
    }

    std::string t_, pid_;
};

// The long value goes to the result's file at the execute, which leaves the
// session idle: the rows come with it, the value in pieces.
TEST_P(LongAhead, ALongValueIsKeptInTheResultsFile)
{
    SQLHSTMT st = select();
    EXPECT_EQ(serverState(), "idle");
    readsRowsFrom(st, 1);
}

// Another statement before the row is fetched: every row comes all the same.
TEST_P(LongAhead, AnotherStatementBeforeTheRowIsFetched)
{
    SQLHSTMT st = select();
    EXPECT_EQ(s_->scalar("SELECT count(*) FROM " + t_), "3");
    EXPECT_EQ(serverState(), "idle");
    readsRowsFrom(st, 1);
}

// Readers that take no pieces get the value whole from the row held for
// pieces: a rowset fetch into bound buffers, and a fetch whose values are
// cut to a maximum length (by the cursor library).
TEST_P(LongAhead, ReadersOfWholeValues)
{
    const std::string text = LongText();
    {
        SCOPED_TRACE("rowset");
        SQLHSTMT st = s_->stmt();
        ZDX_STMT_OK(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), st);
        std::vector<char> buf(3 * (text.size() + 1));
        SQLLEN lens[3] = {};
        SQLULEN got = 0;
        ZDX_STMT_OK(SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &got, 0), st);
        ZDX_STMT_OK(SQLBindCol(st, 2, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(text.size() + 1), lens), st);
        select(st);
        ZDX_STMT_OK(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), st);
        EXPECT_EQ(got, 3u);
        EXPECT_STREQ(buf.data(), "one");
        EXPECT_TRUE(Same(buf.data() + text.size() + 1, text));
        EXPECT_EQ(lens[1], static_cast<SQLLEN>(text.size()));
        EXPECT_STREQ(buf.data() + 2 * (text.size() + 1), "three");
        EXPECT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
    }
    {
        SCOPED_TRACE("maximum length");
        SQLHSTMT st = s_->stmt();
        ZDX_STMT_OK(SQLSetStmtAttr(st, SQL_ATTR_MAX_LENGTH, reinterpret_cast<SQLPOINTER>(10000), 0), st);
        select(st);
        ZDX_STMT_OK(SQLFetch(st), st);
        ZDX_STMT_OK(SQLFetch(st), st);
        // (The Unicode build counts the maximum in UTF-16 units.)
        const std::string cut = ReadColumn(st, 2, SQL_C_CHAR, 1 << 16);
        EXPECT_TRUE(cut.size() >= 10000 && cut.size() < 20000) << cut.size();
        EXPECT_TRUE(Same(cut, text.substr(0, cut.size())));
        ZDX_STMT_OK(SQLFetch(st), st);
        EXPECT_EQ(ReadColumn(st, 2, SQL_C_CHAR, 1 << 16), "three");
        EXPECT_EQ(SQLFetch(st), SQL_NO_DATA);
    }
    EXPECT_EQ(serverState(), "idle");
}

// A SELECT whose work does not commit (a row inserted against a deferred
// foreign key) fails at its execute, as it would in autocommit mode, with a
// long row as with a short one: nothing of its work stays, and the
// connection goes on committing.
TEST_P(LongAhead, WorkThatDoesNotCommitFails)
{
    const std::string parent = s_->table("za_parent"), child = s_->table("za_child"), fn = s_->table("za_rows_fn");
    s_->run("DROP TABLE IF EXISTS " + child);
    ASSERT_EQ(s_->create("za_parent", "id INTEGER PRIMARY KEY"), "");
    ASSERT_EQ(s_->create("za_child", "p INTEGER REFERENCES " + parent + " DEFERRABLE INITIALLY DEFERRED"), "");
    ASSERT_EQ(s_->run("CREATE OR REPLACE FUNCTION " + fn + "(n INTEGER, size INTEGER) RETURNS SETOF TEXT "
                      "LANGUAGE plpgsql AS $$ BEGIN INSERT INTO " + child + " VALUES (99); "
                      "RETURN QUERY SELECT repeat('x', size) FROM generate_series(1, n); END $$"),
              "");
    struct Case {
        const char* what;
        int rows, size;
    };
    const Case cases[] = {
        {"no row", 0, 10},
        {"a short row", 1, 10},
        {"a long row", 1, 3 << 20},
        {"long rows", 3, 3 << 20},
    };
    int committed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SQLHSTMT st = s_->stmt();
        const std::string text = "SELECT * FROM " + fn + "(" + std::to_string(c.rows) + ", " + std::to_string(c.size) + ")";
        EXPECT_EQ(SQLExecDirect(st, sqltext(text), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, st), "23503");
        SQLFreeStmt(st, SQL_CLOSE);
        EXPECT_EQ(sql("SELECT count(*) FROM " + child), "0");
        EXPECT_EQ(serverState(), "idle");
        EXPECT_EQ(s_->run("INSERT INTO " + parent + " VALUES (" + std::to_string(++committed) + ")"), "");
        EXPECT_EQ(sql("SELECT count(*) FROM " + parent), std::to_string(committed));
    }
    s_->run("DROP FUNCTION " + fn);
    s_->run("DROP TABLE " + child);
    s_->run("DROP TABLE " + parent);
}

INSTANTIATE_TEST_SUITE_P(Targets, LongAhead, ::testing::ValuesIn(zdx_e2e::PgTargets()), zdx_e2e::TargetName);

}  // namespace

// Tables of large values and their reading through unixODBC, for the tests
// of results of large values: values made the same way by the test and by
// PostgreSQL (so that a table of gigabytes is made by the server), read
// with every cursor type, in pieces or into bound buffers, every byte
// checked, while the process's heap is watched.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/heap.h"
#include "harness/pg_info.h"
#include "harness/utf16.h"

namespace zdx_large {

using zdx_e2e::Db;
using zdx_e2e::Session;
using zdx_e2e::Target;

inline SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * kKiB;
constexpr size_t kChunk = 64 * kKiB;
// What the process's heap may grow by beside the values themselves while a
// result is read: the driver reads up to 16 MiB of a result ahead, and the
// Java VM takes arenas of its own (its collector's, its compilers') that it
// keeps in pools for a while, tens of MB on a busy machine. A result must be
// well past it for its size to tell rows from bytes.
constexpr size_t kBesideValues = 64 * kMiB;

enum class Kind { Text, Bytes };

// A value of n bytes of row g: chunks of min(n, 64 KiB) bytes, each a header
// of 16 digits (the row and the chunk) and a filler of the row's own: the
// bytes 0 to 255 from g % 256 on, or text of characters of one to four bytes
// in UTF-8 ("aé€😀" from the (g % 4)-th on) and dots to the chunk's end.
inline const char* const kChars[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
// The bytes 0 to 255 twice.
inline const char* const kBytePairs = [] {
    static char b[512];
    for (int i = 0; i < 512; ++i) b[i] = static_cast<char>(i % 256);
    return b;
}();

// (Into v, whose room is kept: reading a value allocates nothing of it.)
inline void ValueInto(Kind kind, int g, size_t n, std::string* v)
{
    const size_t chunk = std::min(n, kChunk), fill = chunk - 16;
    char word[11] = "";
    for (int c = 0; c < 4; ++c) strcat(word, kChars[(g % 4 + c) % 4]);
    v->clear();
    for (size_t k = 0; v->size() < n; ++k) {
        char head[17];
        snprintf(head, sizeof head, "%08d%08zu", g, k);
        v->append(head, 16);
        if (kind == Kind::Bytes) {
            for (size_t j = 0; j < fill; j += 256) v->append(kBytePairs + g % 256, std::min<size_t>(256, fill - j));
        } else {
            for (size_t j = 0; j < fill / 10; ++j) v->append(word, 10);
            v->append(fill % 10, '.');
        }
    }
}

// The same values made by PostgreSQL itself, for rows g of generate_series
// beside f, the filler of bytes (see FillerSql).
inline std::string ValueSql(Kind kind, size_t n)
{
    const size_t chunk = std::min(n, kChunk), fill = chunk - 16;
    const std::string head = "lpad(g::text, 8, '0') || lpad(k::text, 8, '0')";
    const std::string chunks = " FROM generate_series(0, " + std::to_string(n / chunk - 1) + ") k)";
    if (kind == Kind::Bytes) {
        return "(SELECT string_agg(convert_to(" + head + ", 'UTF8') || substring(f.b FROM 1 + g % 256 FOR " +
               std::to_string(fill) + "), ''::bytea ORDER BY k)" + chunks;
    }
    const std::string word = "chr(97) || chr(233) || chr(8364) || chr(128512)";
    return "(SELECT string_agg(" + head + " || repeat(substring(" + word + " || " + word + " FROM 1 + g % 4 FOR 4), " +
           std::to_string(fill / 10) + ") || repeat('.', " + std::to_string(fill % 10) + "), '' ORDER BY k)" + chunks;
}

// The bytes 0 to 255 over and over, enough for a chunk from any of them.
inline std::string FillerSql()
{
    std::string hex;
    for (int b = 0; b < 256; ++b) {
        char two[3];
        snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return "(SELECT decode(repeat('" + hex + "', " + std::to_string(kChunk / 256 + 2) + "), 'hex') AS b) f";
}

// Text as UTF-16 (as SQL_C_WCHAR reads it), its bytes into out (room kept).
inline void Utf16Into(const std::string& s, std::string* out)
{
    const std::u16string w = zdx_test::Utf16(s);
    out->assign(reinterpret_cast<const char*>(w.data()), 2 * w.size());
}

enum class Cursor { Forward, Static, Keyset, Dynamic, Mixed };

inline const char* CursorName(Cursor c)
{
    switch (c) {
    case Cursor::Forward: return "forward-only";
    case Cursor::Static: return "static";
    case Cursor::Keyset: return "keyset-driven";
    case Cursor::Dynamic: return "dynamic";
    default: return "mixed";
    }
}

// How the application reads: SQLGetData in pieces of 64 KiB after each
// fetch; the same with another statement run after the first row (the rest
// of the result is then set aside); buffers bound for the whole value, two
// rows a fetch.
enum class Read { Pieces, Aside, Bound };

inline const char* ReadName(Read r) { return r == Read::Pieces ? "pieces" : r == Read::Aside ? "set aside" : "bound"; }

class LargeResults : public zdx_e2e::TargetTest {
protected:
    // The table's name: each test program its own, as they run at once
    // against the same PostgreSQL cluster.
    virtual const char* TableName() const { return "zr_values"; }

    void TearDown() override
    {
        if (s_ && s_->ok() && !table_.empty()) s_->run("DROP TABLE " + table_);
    }

    // A table (id, v) of `rows` values of n bytes, v of the long type of the kind.
    void Fill(Kind kind, size_t n, int rows)
    {
        if (!table_.empty()) s().run("DROP TABLE " + table_);
        const std::string type = s().type(kind == Kind::Bytes ? "LONGVARBINARY" : "LONGVARCHAR");
        ASSERT_EQ(s().create(TableName(), "id INTEGER PRIMARY KEY, v " + type), "");
        table_ = s().table(TableName());
        if (s().pg()) {
            ASSERT_EQ(s().run("INSERT INTO " + table_ + " SELECT g, " + ValueSql(kind, n) + " FROM generate_series(1, " +
                              std::to_string(rows) + ") g, " + FillerSql()),
                      "");
            return;
        }
        SQLHSTMT st = s().stmt();
        ZDX_STMT_OK(SQLPrepare(st, sqltext("INSERT INTO " + table_ + " VALUES (?, ?)"), SQL_NTS), st);
        SQLINTEGER id = 0;
        std::string value;
        SQLLEN idLen = 0, valueLen = 0;
        ZDX_STMT_OK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &idLen), st);
        for (id = 1; id <= rows; ++id) {
            ValueInto(kind, id, n, &value);
            valueLen = static_cast<SQLLEN>(value.size());
            ZDX_STMT_OK(SQLBindParameter(st, 2, SQL_PARAM_INPUT, kind == Kind::Bytes ? SQL_C_BINARY : SQL_C_CHAR,
                                         kind == Kind::Bytes ? SQL_LONGVARBINARY : SQL_LONGVARCHAR, n, 0, value.data(),
                                         valueLen, &valueLen),
                        st);
            ZDX_STMT_OK(SQLExecute(st), st);
        }
        s().free_stmt(st);
    }

    // Whether column 2 of the current row, read with SQLGetData in pieces
    // of 64 KiB, makes `want` (each piece compared as it comes, the heap
    // sampled after it).
    ::testing::AssertionResult InPieces(SQLHSTMT st, SQLSMALLINT cType, const std::string& want,
                                        zdx_test::HeapWatch& heap)
    {
        const SQLLEN n = 64 * kKiB;
        const size_t room = cType == SQL_C_CHAR ? n - 1 : cType == SQL_C_WCHAR ? n - 2 : n;
        std::vector<char> buf(static_cast<size_t>(n));
        size_t at = 0;
        for (int i = 0;; ++i) {
            SQLLEN len = 0;
            const SQLRETURN rc = SQLGetData(st, 2, cType, buf.data(), n, &len);
            heap.sample();
            if (rc == SQL_NO_DATA && i > 0) break;
            if (!SQL_SUCCEEDED(rc))
                return ::testing::AssertionFailure() << "piece " << i << ": " << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
            if (len == SQL_NULL_DATA) return ::testing::AssertionFailure() << "NULL";
            const size_t got = rc == SQL_SUCCESS_WITH_INFO ? room : static_cast<size_t>(len);
            if (at + got > want.size() || want.compare(at, got, buf.data(), got) != 0)
                return ::testing::AssertionFailure() << "piece " << i << " at byte " << at << " differs";
            at += got;
            if (rc == SQL_SUCCESS) break;
        }
        if (at != want.size()) return ::testing::AssertionFailure() << at << " bytes instead of " << want.size();
        return ::testing::AssertionSuccess();
    }

    // What the application reads of row g as cType, into want_.
    const std::string& Expected(Kind kind, int g, size_t n, SQLSMALLINT cType)
    {
        if (cType != SQL_C_WCHAR) {
            ValueInto(kind, g, n, &want_);
            return want_;
        }
        ValueInto(kind, g, n, &scratch_);
        Utf16Into(scratch_, &want_);
        return want_;
    }

    // A statement with the cursor type set and the table's rows in order.
    SQLHSTMT Open(Cursor cursor, SQLULEN rowset)
    {
        SQLHSTMT st = s().stmt();
        SQLULEN type = SQL_CURSOR_FORWARD_ONLY;
        switch (cursor) {
        case Cursor::Forward: break;
        case Cursor::Static: type = SQL_CURSOR_STATIC; break;
        case Cursor::Dynamic: type = SQL_CURSOR_DYNAMIC; break;
        default: type = SQL_CURSOR_KEYSET_DRIVEN; break;
        }
        EXPECT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0)));
        if (cursor == Cursor::Mixed)
            EXPECT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0)));
        EXPECT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0)));
        EXPECT_TRUE(
            SQL_SUCCEEDED(SQLExecDirect(st, sqltext("SELECT id, v FROM " + table_ + " ORDER BY id"), SQL_NTS)))
            << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
        return st;
    }

    // Reads the table's rows of n bytes to the end (then, on a scrollable
    // cursor, the first and the last rowset again) and checks every byte of
    // each. Returns the most the process's heap held above where it stood
    // at the execute, beside the test's own buffers.
    size_t ReadsEveryRow(Kind kind, size_t n, int rows, Cursor cursor, Read read, SQLSMALLINT cType)
    {
        const SQLULEN rowset = read == Read::Bound ? 2 : 1;
        // Room for the values wanted, and for a whole value per row bound.
        const size_t unit = cType == SQL_C_WCHAR ? 2 : 1;
        const size_t width = (n + 1) * unit;
        want_.reserve(width + 16);
        scratch_.reserve(n + 16);
        std::vector<char> values(read == Read::Bound ? width * rowset : 0);
        std::vector<SQLINTEGER> ids(rowset);
        std::vector<SQLLEN> idLens(rowset), valueLens(rowset);
        SQLULEN fetched = 0;
        zdx_test::HeapWatch heap;
        SQLHSTMT st = Open(cursor, rowset);
        heap.sample();
        if (read == Read::Bound) {
            EXPECT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0)));
            EXPECT_TRUE(SQL_SUCCEEDED(SQLBindCol(st, 1, SQL_C_SLONG, ids.data(), 0, idLens.data())));
            EXPECT_TRUE(SQL_SUCCEEDED(SQLBindCol(st, 2, cType, values.data(), static_cast<SQLLEN>(width), valueLens.data())));
        }
        // Checks the rows of the rowset fetched last, the first of them row `first`.
        const auto rowsetHolds = [&](int first) -> bool {
            if (read != Read::Bound) {
                SQLINTEGER id = 0;
                SQLLEN idLen = 0;
                EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_SLONG, &id, 0, &idLen)));
                EXPECT_EQ(id, first);
                const ::testing::AssertionResult same = InPieces(st, cType, Expected(kind, first, n, cType), heap);
                EXPECT_TRUE(same) << "row " << first;
                return id == first && same;
            }
            bool ok = true;
            for (SQLULEN r = 0; r < fetched; ++r) {
                const int g = first + static_cast<int>(r);
                const std::string& want = Expected(kind, g, n, cType);
                const bool same = ids[r] == g && valueLens[r] == static_cast<SQLLEN>(want.size()) &&
                                  memcmp(values.data() + r * width, want.data(), want.size()) == 0;
                EXPECT_TRUE(same) << "row " << g << " (id " << ids[r] << ", " << valueLens[r] << " bytes)";
                ok = ok && same;
            }
            return ok;
        };
        int next = 1, wrong = 0;
        SQLRETURN rc;
        while ((rc = SQLFetchScroll(st, SQL_FETCH_NEXT, 0)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            heap.sample();
            if (!rowsetHolds(next) && ++wrong > 2) break;
            // (Only the last rowset is short.)
            if (read == Read::Bound)
                EXPECT_TRUE(fetched == rowset || next + static_cast<int>(fetched) == rows + 1) << fetched << " rows at " << next;
            next += read == Read::Bound ? static_cast<int>(fetched) : 1;
            if (read == Read::Aside && next == 2) {
                EXPECT_EQ(s().scalar("SELECT 6 * 7"), "42");
                heap.sample();
            }
        }
        if (wrong <= 2) {
            EXPECT_EQ(rc, SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
            EXPECT_EQ(next, rows + 1) << "rows read";
        }
        if (wrong <= 2 && cursor != Cursor::Forward) {
            EXPECT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(st, SQL_FETCH_FIRST, 0))) << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
            rowsetHolds(1);
            const int last = read == Read::Bound ? rows - 1 : rows;
            EXPECT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(st, SQL_FETCH_LAST, 0)))
                << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
            rowsetHolds(last);
        }
        s().free_stmt(st);
        return heap.most_above();
    }

    std::string table_;
    std::string want_, scratch_;
};

}  // namespace zdx_large

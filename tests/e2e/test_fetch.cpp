// Fetching through unixODBC on H2 and the PostgreSQL cluster, both builds:
// bound columns (bind offsets, row-wise binding, indicators left at
// SQL_COLUMN_IGNORE, NULLs, ODBC 2 rowset sizes, guard bytes after each
// bound element), a prepared SELECT executed again after a close,
// SQLGetData in pieces for long character, wide and binary values, and the
// conversions of each kind of column into the C types an application asks
// for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/session.h"

namespace {

using zdx_e2e::Session;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

using Fetch = zdx_e2e::TargetTest;

// One row of every kind of column, read with SQLGetData as many C types.
class Conversions : public zdx_e2e::TargetTest {
protected:
    void SetUp() override
    {
        TargetTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(s().create("fx_conv", "i INTEGER, b BIGINT, d DECIMAL(38,10), f DOUBLE PRECISION, r REAL, "
                                        "s VARCHAR(20), t TIMESTAMP(6), dt DATE, tm TIME, bo BOOLEAN, bin " +
                                            s().type("VARBINARY(10)") + ", n INTEGER"),
                  "");
        const std::string bin = s().pg() ? "'\\xDEAD00EF'::bytea" : "X'DEAD00EF'";
        ASSERT_EQ(s().run("INSERT INTO " + s().table("fx_conv") +
                          " VALUES (-42, 9007199254740993, 12345.6789, 2.5, 0.5, '123', "
                          "TIMESTAMP '2021-03-04 05:06:07.25', DATE '2021-03-04', TIME '05:06:07', TRUE, " +
                          bin + ", NULL)"),
                  "");
    }
};

// The value read as `cType` rendered as text, then "|" and the SQLSTATE of a
// warning or error ("" when none).
std::string get_as(SQLHSTMT h, SQLUSMALLINT col, SQLSMALLINT cType)
{
    union {
        char text[64];
        SQLWCHAR wide[32];
        SQLINTEGER l;
        SQLSMALLINT sh;
        SQLSCHAR tiny;
        SQLBIGINT big;
        SQLUBIGINT ubig;
        double d;
        float f;
        unsigned char bit;
        SQL_DATE_STRUCT date;
        SQL_TIME_STRUCT time;
        SQL_TIMESTAMP_STRUCT ts;
        unsigned char bytes[64];
    } v;
    memset(&v, 0x7E, sizeof v);
    SQLLEN ind = 0;
    const SQLRETURN rc = SQLGetData(h, col, cType, &v, sizeof v, &ind);
    const std::string state = rc == SQL_SUCCESS ? "" : zdx_e2e::State(SQL_HANDLE_STMT, h);
    if (!SQL_SUCCEEDED(rc)) return "error|" + state;
    if (ind == SQL_NULL_DATA) return "NULL|" + state;
    char buf[128];
    switch (cType) {
    case SQL_C_CHAR: return std::string(v.text) + "|" + state;
    case SQL_C_WCHAR: {
        std::string out;
        for (int i = 0; v.wide[i]; ++i) out += v.wide[i] < 128 ? static_cast<char>(v.wide[i]) : '?';
        return out + "|" + state;
    }
    case SQL_C_SLONG: snprintf(buf, sizeof buf, "%d", v.l); break;
    case SQL_C_SSHORT: snprintf(buf, sizeof buf, "%d", v.sh); break;
    case SQL_C_STINYINT: snprintf(buf, sizeof buf, "%d", v.tiny); break;
    case SQL_C_SBIGINT: snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.big)); break;
    case SQL_C_UBIGINT: snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v.ubig)); break;
    case SQL_C_DOUBLE: snprintf(buf, sizeof buf, "%.17g", v.d); break;
    case SQL_C_FLOAT: snprintf(buf, sizeof buf, "%.9g", v.f); break;
    case SQL_C_BIT: snprintf(buf, sizeof buf, "%d", v.bit); break;
    case SQL_C_TYPE_DATE: snprintf(buf, sizeof buf, "%d-%d-%d", v.date.year, v.date.month, v.date.day); break;
    case SQL_C_TYPE_TIME: snprintf(buf, sizeof buf, "%d:%d:%d", v.time.hour, v.time.minute, v.time.second); break;
    case SQL_C_TYPE_TIMESTAMP:
        snprintf(buf, sizeof buf, "%d-%d-%d %d:%d:%d.%u", v.ts.year, v.ts.month, v.ts.day, v.ts.hour, v.ts.minute,
                 v.ts.second, static_cast<unsigned>(v.ts.fraction));
        break;
    case SQL_C_BINARY: {
        std::string hex;
        for (SQLLEN i = 0; i < ind && i < 64; ++i) {
            snprintf(buf, sizeof buf, "%02X", v.bytes[i]);
            hex += buf;
        }
        return hex + "|" + state;
    }
    default: return "?";
    }
    return std::string(buf) + "|" + state;
}

TEST_P(Conversions, EachColumnIntoTheCTypesItConvertsTo)
{
    struct Case {
        SQLUSMALLINT col;
        SQLSMALLINT cType;
        const char* want;
    };
    const Case cases[] = {
        {1, SQL_C_CHAR, "-42|"}, {1, SQL_C_WCHAR, "-42|"}, {1, SQL_C_SLONG, "-42|"}, {1, SQL_C_SSHORT, "-42|"},
        {1, SQL_C_STINYINT, "-42|"}, {1, SQL_C_SBIGINT, "-42|"}, {1, SQL_C_DOUBLE, "-42|"},
        {1, SQL_C_BIT, "error|22003"}, {1, SQL_C_TYPE_DATE, "error|07006"},
        {2, SQL_C_SBIGINT, "9007199254740993|"}, {2, SQL_C_CHAR, "9007199254740993|"},
        {2, SQL_C_SLONG, "error|22003"},
        {3, SQL_C_CHAR, "12345.6789000000|"}, {3, SQL_C_DOUBLE, "12345.678900000001|"},
        {3, SQL_C_SLONG, "12345|01S07"},
        {4, SQL_C_DOUBLE, "2.5|"}, {4, SQL_C_CHAR, "2.5|"}, {4, SQL_C_SLONG, "2|"}, {4, SQL_C_FLOAT, "2.5|"},
        {5, SQL_C_FLOAT, "0.5|"}, {5, SQL_C_DOUBLE, "0.5|"},
        {6, SQL_C_SLONG, "123|"}, {6, SQL_C_DOUBLE, "123|"}, {6, SQL_C_WCHAR, "123|"}, 
        {7, SQL_C_TYPE_TIMESTAMP, "2021-3-4 5:6:7.250000000|"}, {7, SQL_C_CHAR, "2021-03-04 05:06:07.250000|"},
        {7, SQL_C_TYPE_DATE, "2021-3-4|"}, {7, SQL_C_TYPE_TIME, "5:6:7|"},
        {8, SQL_C_TYPE_DATE, "2021-3-4|"}, {8, SQL_C_CHAR, "2021-03-04|"},
        {8, SQL_C_TYPE_TIMESTAMP, "2021-3-4 0:0:0.0|"},
        {9, SQL_C_TYPE_TIME, "5:6:7|"},
        {10, SQL_C_BIT, "1|"}, {10, SQL_C_CHAR, "1|"}, {10, SQL_C_SLONG, "1|"},
        {11, SQL_C_BINARY, "DEAD00EF|"}, {11, SQL_C_CHAR, "DEAD00EF|"},
        {12, SQL_C_SLONG, "NULL|"}, {12, SQL_C_CHAR, "NULL|"}, {12, SQL_C_TYPE_TIMESTAMP, "NULL|"},
    };
    SQLHSTMT h = s().stmt();
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A character column of the Unicode build is wide: its bytes are UTF-16.
    all.push_back({6, SQL_C_BINARY, s().wide() ? "310032003300|" : "313233|"});
    // A time as text has its column's digits of a second: PostgreSQL's time 6, H2's none.
    all.push_back({9, SQL_C_CHAR, s().pg() ? "05:06:07.000000|" : "05:06:07|"});
    for (const Case& c : all) {
        ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT * FROM " + s().table("fx_conv")), SQL_NTS), h);
        ZDX_STMT_OK(SQLFetch(h), h);
        EXPECT_EQ(get_as(h, c.col, c.cType), c.want) << "column " << c.col << " as C type " << c.cType;
        ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);
    }
    // A NULL without an indicator to say so: 22002.
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT n FROM " + s().table("fx_conv")), SQL_NTS), h);
    ZDX_STMT_OK(SQLFetch(h), h);
    SQLINTEGER v = 0;
    ZDX_EXPECT_STATE(SQLGetData(h, 1, SQL_C_SLONG, &v, 0, nullptr), SQL_HANDLE_STMT, h, SQL_ERROR, "22002");
}

// Bound columns: each fetch fills them; a bind offset moves every target;
// a buffer too short for a text is cut with 01004.
TEST_P(Fetch, BoundColumnsAndBindOffsets)
{
    ASSERT_EQ(s().create("fx_bind", "id INTEGER, name VARCHAR(20)"), "");
    const std::string t = s().table("fx_bind");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (1, 'one'), (2, NULL), (3, 'three hundred')"), "");
    SQLHSTMT h = s().stmt();
    struct Row {
        SQLINTEGER id;
        SQLLEN idInd;
        char name[8];
        SQLLEN nameInd;
    } rows[2] = {};
    SQLLEN offset = 0;
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), h);
    ZDX_STMT_OK(SQLBindCol(h, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].idInd), h);
    ZDX_STMT_OK(SQLBindCol(h, 2, SQL_C_CHAR, rows[0].name, sizeof rows[0].name, &rows[0].nameInd), h);
    SQLULEN fetched = 0;
    SQLUSMALLINT status = 99;
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, &status, 0), h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id, name FROM " + t + " ORDER BY id"), SQL_NTS), h);
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_STREQ(rows[0].name, "one");
    EXPECT_EQ(rows[0].nameInd, 3);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(status, SQL_ROW_SUCCESS);
    // The second row goes to the second element through the offset.
    offset = sizeof(Row);
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    EXPECT_EQ(rows[1].id, 2);
    EXPECT_EQ(rows[1].nameInd, SQL_NULL_DATA);
    EXPECT_EQ(rows[0].id, 1);
    // Back to the first; the name is cut and says how long it was.
    offset = 0;
    ZDX_EXPECT_STATE(SQLFetch(h), SQL_HANDLE_STMT, h, SQL_SUCCESS_WITH_INFO, "01004");
    EXPECT_EQ(rows[0].id, 3);
    EXPECT_STREQ(rows[0].name, "three h");
    EXPECT_EQ(rows[0].nameInd, 13);
    EXPECT_EQ(status, SQL_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(SQLFetch(h), SQL_NO_DATA);
    EXPECT_EQ(fetched, 0u);
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);

    // Row-wise binding with one row per fetch; an unbound column read with
    // SQLGetData after the bound ones.
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0), h);
    ZDX_STMT_OK(SQLBindCol(h, 2, SQL_C_CHAR, nullptr, 0, nullptr), h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id, name FROM " + t + " ORDER BY id"), SQL_NTS), h);
    rows[0] = Row{};
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_STREQ(rows[0].name, "");
    char name[8] = "";
    SQLLEN ind = 0;
    ZDX_STMT_OK(SQLGetData(h, 2, SQL_C_CHAR, name, sizeof name, &ind), h);
    EXPECT_STREQ(name, "one");
    ZDX_STMT_OK(SQLBindCol(h, 2, SQL_C_CHAR, rows[0].name, sizeof rows[0].name, &rows[0].nameInd), h);
    // Unbinding one column stops its writes.
    ZDX_STMT_OK(SQLBindCol(h, 1, SQL_C_SLONG, nullptr, 0, nullptr), h);
    rows[0].nameInd = 0;
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[0].nameInd, SQL_NULL_DATA);
    // SQL_RD_OFF moves the cursor and fills nothing.
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_RETRIEVE_DATA, reinterpret_cast<SQLPOINTER>(SQL_RD_OFF), 0), h);
    rows[0].nameInd = 77;
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    EXPECT_EQ(rows[0].nameInd, 77);
    EXPECT_EQ(SQLFetch(h), SQL_NO_DATA);
    // A rowset of two rows, column-wise, after the single-row fetches.
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_UNBIND), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_RETRIEVE_DATA, reinterpret_cast<SQLPOINTER>(SQL_RD_ON), 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), h);
    SQLINTEGER ids[2] = {0, 0};
    SQLLEN idInds[2] = {0, 0};
    ZDX_STMT_OK(SQLBindCol(h, 1, SQL_C_SLONG, ids, 0, idInds), h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id FROM " + t + " ORDER BY id"), SQL_NTS), h);
    ZDX_STMT_OK(SQLFetch(h), h);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);
}

// Rowsets bound column-wise: cells that are plain copies go a column at a
// time, the others (a value cut to its buffer, a NULL) one by one; whatever
// the mix, every buffer, length and status is the one the row asks for.
TEST_P(Fetch, ColumnWiseRowsetsOfMixedCells)
{
    ASSERT_EQ(s().create("fx_cols", "id INTEGER, name VARCHAR(20), big BIGINT, ts TIMESTAMP, extra INTEGER"), "");
    const std::string t = s().table("fx_cols");
    for (int i = 1; i <= 9; ++i) {
        const std::string name = i == 3 ? "NULL" : i == 5 ? "'a name too long'" : "'n" + std::to_string(i) + "'";
        ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (" + std::to_string(i) + ", " + name + ", " +
                          std::to_string(-1000000000000LL * i) + ", TIMESTAMP '2020-01-0" + std::to_string(i) +
                          " 10:11:12', " + std::to_string(100 + i) + ")"),
                  "");
    }
    SQLHSTMT h = s().stmt();
    constexpr int R = 4;
    SQLINTEGER ids[R];
    char names[R][8];
    SQLBIGINT bigs[R];
    SQL_TIMESTAMP_STRUCT stamps[R];
    SQLLEN idLen[R], nameLen[R], bigLen[R], tsLen[R];
    SQLUSMALLINT status[R];
    SQLULEN fetched = 0;
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(R), 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, status, 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), h);
    // A fixed-length type's elements lie its own size apart, whatever the
    // buffer length says.
    ZDX_STMT_OK(SQLBindCol(h, 1, SQL_C_SLONG, ids, 16, idLen), h);
    ZDX_STMT_OK(SQLBindCol(h, 2, SQL_C_CHAR, names, sizeof names[0], nameLen), h);
    ZDX_STMT_OK(SQLBindCol(h, 3, SQL_C_SBIGINT, bigs, 0, bigLen), h);
    ZDX_STMT_OK(SQLBindCol(h, 4, SQL_C_TYPE_TIMESTAMP, stamps, 0, tsLen), h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id, name, big, ts, extra FROM " + t + " ORDER BY id"), SQL_NTS), h);
    for (int first = 1; first <= 9; first += R) {
        memset(names, 'x', sizeof names);
        const SQLRETURN rc = SQLFetch(h);
        const int n = std::min(R, 10 - first);
        SCOPED_TRACE("rowset from " + std::to_string(first));
        EXPECT_EQ(rc, first == 5 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        EXPECT_EQ(fetched, static_cast<SQLULEN>(n));
        for (int r = 0; r < n; ++r) {
            const int i = first + r;
            SCOPED_TRACE("row " + std::to_string(i));
            if (i != 5) {
                EXPECT_EQ(status[r], SQL_ROW_SUCCESS);
            }
            EXPECT_EQ(ids[r], i);
            EXPECT_EQ(idLen[r], 4);
            if (i == 3) {
                EXPECT_EQ(nameLen[r], SQL_NULL_DATA);
            } else if (i == 5) {
                EXPECT_EQ(nameLen[r], 15);
                EXPECT_STREQ(names[r], "a name ");
            } else {
                EXPECT_EQ(nameLen[r], 2);
                EXPECT_STREQ(names[r], ("n" + std::to_string(i)).c_str());
            }
            EXPECT_EQ(bigs[r], -1000000000000LL * i);
            EXPECT_EQ(bigLen[r], 8);
            EXPECT_EQ(stamps[r].day, i);
            EXPECT_EQ(stamps[r].second, 12);
            EXPECT_EQ(tsLen[r], static_cast<SQLLEN>(sizeof(SQL_TIMESTAMP_STRUCT)));
        }
        // An unbound column of the rowset's first row, read afterwards.
        SQLINTEGER extra = 0;
        SQLLEN extraLen = 0;
        ZDX_STMT_OK(SQLGetData(h, 5, SQL_C_SLONG, &extra, 0, &extraLen), h);
        EXPECT_EQ(extra, 100 + first);
    }
    EXPECT_EQ(SQLFetch(h), SQL_NO_DATA);
}

// Long values read with SQLGetData in pieces: each piece but the last says
// 01004 and how much is left; the last says SQL_SUCCESS; one more call
// SQL_NO_DATA. A wide value is never split inside a character.
TEST_P(Fetch, GetDataInPieces)
{
    ASSERT_EQ(s().create("fx_long", "id INTEGER, txt " + s().type("LONGVARCHAR") + ", bin " +
                                        s().type("LONGVARBINARY")),
              "");
    const std::string t = s().table("fx_long");
    std::string text;
    for (int i = 0; i < 10000; ++i) text += static_cast<char>('a' + i % 26);
    text += "\xC3\xA9";   // é: one character, two UTF-8 bytes
    std::vector<unsigned char> bytes(7000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    SQLHSTMT h = s().stmt();
    SQLLEN textLen = static_cast<SQLLEN>(text.size()), binLen = static_cast<SQLLEN>(bytes.size());
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, text.size(), 0,
                                 const_cast<char*>(text.data()), textLen, &textLen), h);
    ZDX_STMT_OK(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, bytes.size(), 0,
                                 bytes.data(), binLen, &binLen), h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("INSERT INTO " + t + " VALUES (1, ?, ?)"), SQL_NTS), h);
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_RESET_PARAMS), h);

    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT txt, bin, txt FROM " + t), SQL_NTS), h);
    ZDX_STMT_OK(SQLFetch(h), h);
    // Text in pieces of 1000 bytes (999 characters and the terminator).
    std::string got;
    char piece[1000];
    SQLLEN ind = 0;
    SQLRETURN rc;
    while ((rc = SQLGetData(h, 1, SQL_C_CHAR, piece, sizeof piece, &ind)) == SQL_SUCCESS_WITH_INFO) {
        EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), "01004");
        EXPECT_EQ(ind, static_cast<SQLLEN>(text.size() - got.size()));
        got += piece;
    }
    ASSERT_EQ(rc, SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    got += piece;
    EXPECT_EQ(got, text);
    EXPECT_EQ(SQLGetData(h, 1, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_NO_DATA);
    // Binary in pieces of 3000 bytes.
    std::vector<unsigned char> gotBytes;
    unsigned char chunk[3000];
    while ((rc = SQLGetData(h, 2, SQL_C_BINARY, chunk, sizeof chunk, &ind)) == SQL_SUCCESS_WITH_INFO)
        gotBytes.insert(gotBytes.end(), chunk, chunk + sizeof chunk);
    ASSERT_EQ(rc, SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    gotBytes.insert(gotBytes.end(), chunk, chunk + ind);
    EXPECT_EQ(gotBytes, bytes);
    // The same text as UTF-16 in pieces of 333 units: the é comes whole.
    std::u16string wgot;
    SQLWCHAR wpiece[333];
    while ((rc = SQLGetData(h, 3, SQL_C_WCHAR, wpiece, sizeof wpiece, &ind)) == SQL_SUCCESS_WITH_INFO)
        wgot += reinterpret_cast<char16_t*>(wpiece);
    ASSERT_EQ(rc, SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    wgot += reinterpret_cast<char16_t*>(wpiece);
    EXPECT_EQ(wgot.size(), 10001u);
    EXPECT_EQ(wgot.back(), u'\u00e9');
    // A column beyond the result: 07009.
    ZDX_EXPECT_STATE(SQLGetData(h, 4, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_HANDLE_STMT, h, SQL_ERROR, "07009");
}

// Rows of fx_rows (id 1..n, name 'n1'..'nn'), made by the session.
std::string make_rows(Session& s, int n)
{
    std::string err = s.create("fx_rows", "id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(10)");
    for (int i = 1; err.empty() && i <= n; ++i)
        err = s.run("INSERT INTO " + s.table("fx_rows") + " VALUES (" + std::to_string(i) + ", 'n" +
                    std::to_string(i) + "')");
    return err;
}

// Bytes after each bound element that no write may reach.
constexpr unsigned char kGuard = 0xAB;
constexpr size_t kGuardLen = 16;
bool guarded(const unsigned char* p) { return std::all_of(p, p + kGuardLen, [](unsigned char c) { return c == kGuard; }); }

// SQL_COLUMN_IGNORE is an input of SQLSetPos and SQLBulkOperations: left in
// an indicator (as after an update of another column) it does not keep a
// fetch from writing that column. Every fetch writes every bound column and
// its indicator, a row or a rowset at a time, forward-only or static.
TEST_P(Fetch, EveryFetchWritesEveryBoundColumn)
{
    ASSERT_EQ(make_rows(s(), 4), "");
    struct Case {
        const char* name;
        SQLULEN cursor;
        SQLULEN rowset;
    } const cases[] = {
        {"forward-only, one row", SQL_CURSOR_FORWARD_ONLY, 1},
        {"forward-only, rowset of 2", SQL_CURSOR_FORWARD_ONLY, 2},
        {"static, rowset of 2", SQL_CURSOR_STATIC, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SQLHSTMT h = s().stmt();
        ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(c.cursor), 0), h);
        ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(c.rowset), 0), h);
        SQLINTEGER ids[2];
        SQLLEN idInd[2];
        char names[2][8];
        SQLLEN nameInd[2];
        SQLULEN fetched = 0;
        ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), h);
        ZDX_STMT_OK(SQLBindCol(h, 1, SQL_C_SLONG, ids, 0, idInd), h);
        ZDX_STMT_OK(SQLBindCol(h, 2, SQL_C_CHAR, names, sizeof names[0], nameInd), h);
        ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id, name FROM " + s().table("fx_rows") + " ORDER BY id"), SQL_NTS),
                    h);
        std::string got;
        for (;;) {
            for (int i = 0; i < 2; ++i) {
                ids[i] = -1;
                strcpy(names[i], "stale");
                idInd[i] = nameInd[i] = SQL_COLUMN_IGNORE;
            }
            const SQLRETURN rc = SQLFetch(h);
            if (rc == SQL_NO_DATA) break;
            ASSERT_EQ(rc, SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
            ASSERT_GT(fetched, 0u);
            for (SQLULEN i = 0; i < fetched; ++i) {
                got += std::to_string(ids[i]) + ":" + names[i] + ";";
                EXPECT_EQ(idInd[i], 4);
                EXPECT_EQ(nameInd[i], 2);
            }
        }
        EXPECT_EQ(got, "1:n1;2:n2;3:n3;4:n4;");
    }
}

// An ODBC 2 application's SQLFetch hands out one row per call into the
// first element of the buffers, whatever SQL_ROWSET_SIZE says (that size is
// SQLExtendedFetch's): buffers bound for one row are never written beyond,
// and no row is skipped, on every kind of cursor.
TEST_P(Fetch, Odbc2FetchIsOneRowWhateverTheRowsetSize)
{
    ASSERT_EQ(make_rows(s(), 5), "");
    Session v2(GetParam(), "", s().h2db(), SQL_OV_ODBC2);
    ASSERT_TRUE(v2.ok()) << v2.why();
    for (const SQLULEN cursor :
         {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC}) {
        SCOPED_TRACE(cursor);
        SQLHSTMT h = v2.stmt();
        ZDX_STMT_OK(SQLSetStmtOption(h, SQL_CURSOR_TYPE, cursor), h);
        ZDX_STMT_OK(SQLSetStmtOption(h, SQL_ROWSET_SIZE, 3), h);
        struct {
            SQLINTEGER id;
            unsigned char guard1[kGuardLen];
            SQLLEN ind;
            unsigned char guard2[kGuardLen];
            char name[4];
            unsigned char guard3[kGuardLen];
        } b;
        memset(&b, kGuard, sizeof b);
        ZDX_STMT_OK(SQLBindCol(h, 1, SQL_C_SLONG, &b.id, 0, &b.ind), h);
        ZDX_STMT_OK(SQLBindCol(h, 2, SQL_C_CHAR, b.name, sizeof b.name, nullptr), h);
        ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id, name FROM " + s().table("fx_rows") + " ORDER BY id"), SQL_NTS),
                    h);
        std::string got;
        SQLRETURN rc;
        while ((rc = SQLFetch(h)) == SQL_SUCCESS) got += std::to_string(b.id) + b.name + ";";
        EXPECT_EQ(rc, SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        EXPECT_EQ(got, "1n1;2n2;3n3;4n4;5n5;");
        EXPECT_TRUE(guarded(b.guard1));
        EXPECT_TRUE(guarded(b.guard2));
        EXPECT_TRUE(guarded(b.guard3));
    }
}

// A SELECT without markers runs when it is prepared, and the first execute
// hands out that result. Once the statement is closed that result is gone:
// every execute after a close runs the statement again and sees the rows
// as they are then.
TEST_P(Fetch, ExecuteAfterCloseRunsThePreparedSelectAgain)
{
    ASSERT_EQ(make_rows(s(), 2), "");
    const std::string t = s().table("fx_rows");
    SQLHSTMT h = s().stmt();
    SQLINTEGER id = 0;
    SQLLEN ind = 0;
    ZDX_STMT_OK(SQLBindCol(h, 1, SQL_C_SLONG, &id, 0, &ind), h);
    auto all = [&]() {
        std::string got;
        SQLRETURN rc;
        while ((rc = SQLFetch(h)) == SQL_SUCCESS) got += std::to_string(id);
        if (rc != SQL_NO_DATA) got += " fetch " + zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        return got;
    };
    auto execute = [&]() {
        const SQLRETURN rc = SQLExecute(h);
        return rc == SQL_SUCCESS ? std::string() : "execute " + zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    };
    ZDX_STMT_OK(SQLPrepare(h, sqltext("SELECT id FROM " + t + " ORDER BY id"), SQL_NTS), h);
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);
    EXPECT_EQ(execute(), "");
    EXPECT_EQ(all(), "12");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (3, 'n3')"), "");
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);
    EXPECT_EQ(execute(), "");
    EXPECT_EQ(all(), "123");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (4, 'n4')"), "");
    ZDX_STMT_OK(SQLCloseCursor(h), h);
    EXPECT_EQ(execute(), "");
    EXPECT_EQ(all(), "1234");
    // An execute straight after the prepare hands out the prepare's result.
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);
    ZDX_STMT_OK(SQLPrepare(h, sqltext("SELECT id FROM " + t + " WHERE id > 2 ORDER BY id"), SQL_NTS), h);
    EXPECT_EQ(execute(), "");
    EXPECT_EQ(all(), "34");
}

// An empty result: every fetch says SQL_NO_DATA. A fetch before any
// execute is a sequence error.
TEST_P(Fetch, EmptyResultsAndSequence)
{
    SQLHSTMT h = s().stmt();
    ZDX_EXPECT_STATE(SQLFetch(h), SQL_HANDLE_STMT, h, SQL_ERROR, "HY010");
    ZDX_STMT_OK(SQLExecDirect(h, sqltext(s().pg() ? "SELECT 1 WHERE 1 = 0" : "SELECT 1 FROM DUAL WHERE 1 = 0"),
                              SQL_NTS), h);
    EXPECT_EQ(SQLFetch(h), SQL_NO_DATA);
    EXPECT_EQ(SQLFetch(h), SQL_NO_DATA);
    // SQLGetData with no row: 24000.
    char buf[8];
    SQLLEN ind;
    ZDX_EXPECT_STATE(SQLGetData(h, 1, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_HANDLE_STMT, h, SQL_ERROR, "24000");
}

// A SELECT of a form whose results came short has its first rows read at
// the execute; later results of the form, short or long, give every row
// once and in order, whatever the cursor, the transaction mode, whether the
// key is bound or in the text, and whether the application reads the rows
// to the end or closes the cursor after the first. The columns' attributes
// and the statement's later results stay what they were.
TEST_P(Fetch, ResultsOfAFormThatGaveShortOnesGiveEveryRow)
{
    constexpr int kRows = 300;
    ASSERT_EQ(s().create("fx_forms", "id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(10)"), "");
    const std::string t = s().table("fx_forms");
    ASSERT_EQ(s().run("INSERT INTO " + t +
                      (s().pg() ? " SELECT g, 'n' || g FROM generate_series(1, 300) g"
                                : " SELECT X, 'n' || X FROM SYSTEM_RANGE(1, 300)")),
              "");
    const struct {
        SQLULEN cursor;
        bool autocommit;
        bool bound;
    } modes[] = {
        {SQL_CURSOR_FORWARD_ONLY, true, true},  {SQL_CURSOR_FORWARD_ONLY, true, false},
        {SQL_CURSOR_FORWARD_ONLY, false, true}, {SQL_CURSOR_FORWARD_ONLY, false, false},
        {SQL_CURSOR_STATIC, true, true},        {SQL_CURSOR_KEYSET_DRIVEN, false, false},
    };
    // Rows below each key; a negative count: only the first row is read.
    const int lasts[] = {2, 1, -3, 150, 0, 4, -250, 2, kRows, 1};
    for (const auto& m : modes) {
        SCOPED_TRACE("cursor " + std::to_string(m.cursor) + (m.autocommit ? ", autocommit" : ", transaction") +
                     (m.bound ? ", bound key" : ", key in the text"));
        ZDX_OK(
            SQLSetConnectAttr(s().dbc(), SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(m.autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
            SQL_HANDLE_DBC, s().dbc());
        SQLHSTMT h = s().stmt();
        ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(m.cursor), 0), h);
        SQLINTEGER key = 0, id = 0;
        SQLCHAR name[16];
        SQLLEN keyInd = 0, idInd = 0, nameInd = 0;
        ZDX_STMT_OK(SQLBindCol(h, 1, SQL_C_SLONG, &id, 0, &idInd), h);
        ZDX_STMT_OK(SQLBindCol(h, 2, SQL_C_CHAR, name, sizeof name, &nameInd), h);
        if (m.bound)
            ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &keyInd), h);
        std::string firstAttrs;
        for (const int asked : lasts) {
            const int last = asked < 0 ? -asked : asked;
            SCOPED_TRACE("rows " + std::to_string(last));
            key = last;
            const std::string text =
                "SELECT id, name FROM " + t + " WHERE id <= " + (m.bound ? "?" : std::to_string(last)) + " ORDER BY id";
            ZDX_STMT_OK(SQLExecDirect(h, sqltext(text), SQL_NTS), h);
            // The attributes the describe read, the same for every result.
            char typeName[64] = "";
            SQLLEN updatable = -1, caseSensitive = -1;
            ZDX_STMT_OK(SQLColAttribute(h, 2, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, nullptr, nullptr), h);
            ZDX_STMT_OK(SQLColAttribute(h, 2, SQL_DESC_UPDATABLE, nullptr, 0, nullptr, &updatable), h);
            ZDX_STMT_OK(SQLColAttribute(h, 2, SQL_DESC_CASE_SENSITIVE, nullptr, 0, nullptr, &caseSensitive), h);
            const std::string attrs =
                std::string(typeName) + " " + std::to_string(updatable) + " " + std::to_string(caseSensitive);
            if (firstAttrs.empty()) firstAttrs = attrs;
            EXPECT_EQ(attrs, firstAttrs);
            std::string wrong;
            int n = 0;
            SQLRETURN rc;
            while ((rc = SQLFetch(h)) == SQL_SUCCESS) {
                ++n;
                if (id != n || std::string(reinterpret_cast<char*>(name)) != "n" + std::to_string(n))
                    wrong += " row " + std::to_string(n) + " gave " + std::to_string(id);
                if (asked < 0) break;
            }
            EXPECT_EQ(wrong, "");
            if (asked < 0) {
                EXPECT_EQ(n, 1);
                ZDX_STMT_OK(SQLCloseCursor(h), h);
                continue;
            }
            EXPECT_EQ(rc, SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
            EXPECT_EQ(n, last);
            EXPECT_EQ(SQLMoreResults(h), SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
            ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);
        }
        if (!m.autocommit) ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, s().dbc(), SQL_COMMIT), SQL_HANDLE_DBC, s().dbc());
    }
    ZDX_OK(SQLSetConnectAttr(s().dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
           SQL_HANDLE_DBC, s().dbc());
}

// One statement handle running results of other columns in turn, each read
// whole and each short: every value comes from its own result's columns.
TEST_P(Fetch, ResultsOfOtherColumnsInTurnOnOneStatement)
{
    ASSERT_EQ(make_rows(s(), 3), "");
    const std::string t = s().table("fx_rows");
    const struct {
        std::string text;
        const char* want;   // each row's columns read as text, ";" after each row
    } cases[] = {
        {"SELECT id, name FROM " + t + " WHERE id <= 2 ORDER BY id", "1,n1;2,n2;"},
        {"SELECT name, id FROM " + t + " WHERE id <= 2 ORDER BY id", "n1,1;n2,2;"},
        {"SELECT id, name FROM " + t + " WHERE id >= 2 ORDER BY id", "2,n2;3,n3;"},
        {"SELECT id FROM " + t + " WHERE id = 3", "3;"},
        {"SELECT id, name, id + 1 FROM " + t + " WHERE id = 1", "1,n1,2;"},
        {"SELECT id, name FROM " + t + " WHERE id > 99", ""},
        {"SELECT id, name FROM " + t + " WHERE id = 3", "3,n3;"},
    };
    SQLHSTMT h = s().stmt();
    // The second round through the cursor library's static cursor, whose
    // rows come from its own snapshot into the block the last result left.
    for (const SQLULEN cursor : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC}) {
        ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(cursor), 0), h);
        for (const auto& c : cases) {
            ZDX_STMT_OK(SQLExecDirect(h, sqltext(c.text), SQL_NTS), h);
            SQLSMALLINT cols = 0;
            ZDX_STMT_OK(SQLNumResultCols(h, &cols), h);
            std::string got;
            while (SQLFetch(h) == SQL_SUCCESS) {
                for (SQLUSMALLINT col = 1; col <= cols; ++col)
                    got += zdx_e2e::ColumnText(h, col) + (col < cols ? "," : ";");
            }
            EXPECT_EQ(got, c.want) << c.text << " (cursor type " << cursor << ")";
            ZDX_STMT_OK(SQLCloseCursor(h), h);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, Conversions, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);
INSTANTIATE_TEST_SUITE_P(Targets, Fetch, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

}  // namespace

// Application values into stored values: date/time escapes, NUMERIC,
// GUID and hexadecimal text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sqlext.h>

#include "agent/errcodes.h"
#include "rowset/conv.h"
#include "rowset/dataset.h"
#include "rowset/sqltypes.h"

namespace {

// The storage type comes from the column's SQL type and the escape together. With type 0 the
// escape's kind decides, so {t '10:20'} gives BT_TIME; SQL_TIMESTAMP turns a date escape into
// BT_TIMESTAMP. A non-date type, another kind of escape, plain text or an unfinished escape gives
// BT_NONE.
TEST(DateTimeEscapes, StorageTypeIsDecidedPerColumn)
{
    struct Case {
        const char* text;
        int32_t sqlType;
        uint32_t type;
    } cases[] = {
        {"{d '2024-03-05'}", SQL_TYPE_DATE, BT_DATE},
        {"{d '2024-03-05'}", SQL_TIMESTAMP, BT_TIMESTAMP},
        {"{t '10:20'}", 0, BT_TIME},
        {"{ts '2024-03-05 10:20:30'}", 0, BT_TIMESTAMP},
        {"{d '2024-03-05'}", SQL_VARCHAR, BT_NONE},
        {"{fn NOW()}", SQL_DATE, BT_NONE},
        {"2024-03-05", SQL_DATE, BT_NONE},
        {"{d", SQL_DATE, BT_NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateTimeLiteralType(c.text, strlen(c.text), c.sqlType), c.type) << c.text;
        // Plain ASCII can be widened one character at a time. The wide function takes its length
        // in bytes, hence twice the number of units.
        const std::u16string w(c.text, c.text + strlen(c.text));
        EXPECT_EQ(WDateTimeLiteralType(w.data(), 2 * w.size(), c.sqlType), c.type) << c.text;
    }
}

// Every SQL type against every escape: a date or time type's parameter takes
// its own structure whatever the escape's kind, no other type leaves text.
TEST(DateTimeEscapes, EveryTypeAgainstEveryEscape)
{
    // The codes start at 1, so slot 0 is only padding. The code is used as an index only for
    // SQL_DATETIME rows, where it must stay between 1 and 3.
    const uint32_t byCode[] = {BT_NONE, BT_DATE, BT_TIME, BT_TIMESTAMP};   // SQL_CODE_DATE, _TIME, _TIMESTAMP
    for (const char* text : {"{d '2024-03-05'}", "{t '10:20'}", "{ts '2024-03-05 10:20:30'}"}) {
        for (const SqlTypeRow& r : kSqlTypes) {
            const uint32_t want = r.verbose == SQL_DATETIME ? byCode[r.code] : BT_NONE;
            EXPECT_EQ(DateTimeLiteralType(text, strlen(text), r.type), want) << text << " " << r.type;
        }
        EXPECT_EQ(DateTimeLiteralType(text, strlen(text), 2003), BT_NONE) << text;
    }
}

// A parameter column of the given storage type, three rows.
struct Column {
    explicit Column(uint32_t type, uint32_t declared)
    {
        // Type and width are set before the rows are allocated, because cell() later steps through
        // the buffer by that width.
        DS_Init(&ds, 1);
        ds.ds_cols[0].dc_type = type;
        ds.ds_cols[0].dc_width = DS_TypeWidth(type, declared);
        ds.ds_ncols = 1;
        DS_AllocRows(&ds, 3);
        ds.ds_nrows = 3;
    }
    ~Column() { DS_Free(&ds); }
    DSCOL* col() { return &ds.ds_cols[0]; }
    // The row is not checked and must be 0 to 2. In a BT_TIMESTAMP column, 16 bytes wide, row 2
    // starts at byte 32.
    uint8_t* cell(int row) { return ds.ds_cols[0].dc_data + row * ds.ds_cols[0].dc_width; }
    DATASET ds{};
};

TEST(DateTimeEscapes, FillTypedCellsWithoutRetyping)
{
    Column ts(BT_TIMESTAMP, 0);
    const char* rows[] = {"{ts '2024-03-05 10:20:30.5'}", "{d '2024/3/5'}", "{t '10:20'}"};
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(ParseDateTimeLiteral(ts.cell(r), rows[r], strlen(rows[r]), ts.col(), SQL_TIMESTAMP), 0);
    EXPECT_EQ(ts.col()->dc_type, BT_TIMESTAMP);
    EXPECT_EQ(ts.col()->dc_width, 16u);
    SQL_TIMESTAMP_STRUCT v[3];
    // Cells are raw bytes, so they are copied into the structure instead of being read through a
    // cast pointer.
    for (int r = 0; r < 3; ++r) memcpy(&v[r], ts.cell(r), 16);
    EXPECT_EQ(v[0].year, 2024);
    EXPECT_EQ(v[0].second, 30);
    // The fraction counts billionths of a second, so .5 becomes 500000000.
    EXPECT_EQ(v[0].fraction, 500000000u);
    EXPECT_EQ(v[1].month, 3);
    EXPECT_EQ(v[1].day, 5);
    EXPECT_EQ(v[1].hour, 0);  // a date escape: midnight
    EXPECT_EQ(v[2].year, 0);  // a time escape: no date
    EXPECT_EQ(v[2].minute, 20);
    EXPECT_EQ(v[2].second, 0);

    Column d(BT_DATE, 0);
    const char* dt = "{d '2024-03-05'}";
    EXPECT_EQ(ParseDateTimeLiteral(d.cell(1), dt, strlen(dt), d.col(), SQL_DATE), 0);
    SQL_DATE_STRUCT dv;
    memcpy(&dv, d.cell(1), 6);
    EXPECT_EQ(dv.year, 2024);
    EXPECT_EQ(dv.day, 5);

    // A value that is no escape, or whose fields do not fit, cannot go into a
    // date column: 22007 and the cell is left alone.
    for (const char* bad : {"{fn NOW()}", "{d '99999-1-1'}", "{d '2024-70000-01'}"}) {
        // The fill pattern would reveal a write before the refusal. 99999 is too large for a
        // signed 16-bit year, and 70000 for a 16-bit month, where it would wrap to 4464.
        memset(d.cell(2), 0xCC, 6);
        EXPECT_EQ(ParseDateTimeLiteral(d.cell(2), bad, strlen(bad), d.col(), SQL_DATE), ER_DATETIME_FORMAT) << bad;
        EXPECT_EQ(d.cell(2)[0], 0xCC);
    }
    EXPECT_EQ(d.col()->dc_type, BT_DATE);
    EXPECT_EQ(d.col()->dc_width, 6u);
}

TEST(DateTimeEscapes, TextColumnsKeepTheText)
{
    // The column's storage decides here, not SQL_DATE: the 16 characters fit the 20-byte cell and
    // stay text.
    Column c(BT_CHAR, 20);
    const char* dt = "{d '2024-03-05'}";
    EXPECT_EQ(ParseDateTimeLiteral(c.cell(0), dt, strlen(dt), c.col(), SQL_DATE), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c.cell(0)), strlen(dt)), dt);
    EXPECT_EQ(c.col()->dc_type, BT_CHAR);
    EXPECT_EQ(c.col()->dc_width, 20u);

    Column w(BT_WCHAR, 20);
    const std::u16string wt = u"{d '2024-03-05'}";
    EXPECT_EQ(WParseDateTimeLiteral(w.cell(0), wt.data(), 2 * wt.size(), w.col(), SQL_DATE), 0);
    EXPECT_EQ(memcmp(w.cell(0), wt.data(), 2 * wt.size()), 0);
}

TEST(DateTimeEscapes, WideValuesFromUnalignedBuffers)
{
    Column t(BT_TIME, 0);
    const std::u16string wt = u"{t '23:59:58'}";
    unsigned char raw[64];
    // The odd offset leaves the UTF-16 text misaligned whenever the buffer itself starts at an
    // even address, so the parser may not rely on aligned units.
    memcpy(raw + 1, wt.data(), 2 * wt.size());
    const auto* text = reinterpret_cast<const char16_t*>(raw + 1);
    EXPECT_EQ(WParseDateTimeLiteral(t.cell(0), text, 2 * wt.size(), t.col(), 0), 0);
    SQL_TIME_STRUCT v;
    memcpy(&v, t.cell(0), 6);
    EXPECT_EQ(v.hour, 23);
    EXPECT_EQ(v.second, 58);
}

TEST(ApplicationValues, NumericGuidHex)
{
    SQL_NUMERIC_STRUCT n{};
    n.precision = 10;
    n.scale = 2;
    n.sign = 0;
    // The magnitude is stored low byte first: 12345 is 0x3039, so the bytes are 0x39 and 0x30.
    // Sign 0 means negative, and scale 2 divides by 100, giving -123.45.
    n.val[0] = 12345 & 0xFF;
    n.val[1] = 12345 >> 8;
    double d = 0;
    NumericToDouble(&d, &n, sizeof n, nullptr);
    EXPECT_DOUBLE_EQ(d, -123.45);
    n.scale = static_cast<SQLSCHAR>(-2);  // a negative scale multiplies
    n.sign = 1;
    NumericToDouble(&d, &n, sizeof n, nullptr, SQL_NUMERIC);
    EXPECT_DOUBLE_EQ(d, 1234500.0);

    const SQLGUID g{0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}};
    char text[40];
    // The filler shows that exactly 36 characters are written and no terminator: the 37th is still
    // x.
    memset(text, 'x', sizeof text);
    GUIDToChar(text, &g);
    EXPECT_EQ(std::string(text, 37), "6F9619FF-8B86-D011-B42D-00C04FC964FFx");

    unsigned char bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    HexToBinary(bytes, "0aFF", 4);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0xFF);
    // The length counts hex characters, not bytes. Three of them make one byte, so bytes[1] still
    // holds 0xFF from the call before.
    HexToBinary(bytes, "0a1", 3);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0xFF);  // the odd character is ignored
    // A character that is no hex digit counts as 0, so the pair still writes a byte.
    HexToBinary(bytes, "zz", 2);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(HexDigit('f'), 15);
    EXPECT_EQ(HexDigit('G'), 0);
}

}  // namespace

// One cell format: every storage type's row of the table (its width rule,
// its values, what it holds exactly), and the one reader and writer of a
// stored cell. Blocks of long cells are checked by the sanitizer build.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "dsfixture.h"
#include "rowset/cell.h"
#include "rowset/dataset.h"

using namespace dstest;

namespace {

std::string Bytes(const void* p, uint64_t n)
{
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

std::string Utf16(const std::u16string& s)
{
    return Bytes(s.data(), 2 * s.size());
}

// A view: a literal stays where it is, not in a temporary copy.
Cell Text(std::string_view s) { return Cell::Of(CellKind::Text, s.data(), s.size()); }

// The fields of a read value that its kind has, as text.
std::string Shown(const Cell& v)
{
    switch (v.kind) {
    case CellKind::Signed: return "i" + std::to_string(v.size) + ":" + std::to_string(v.i);
    case CellKind::Unsigned: return "u" + std::to_string(v.size) + ":" + std::to_string(v.u);
    case CellKind::Floating: return "f" + std::to_string(v.size) + ":" + std::to_string(v.d);
    case CellKind::Date:
    case CellKind::Time:
    case CellKind::Timestamp: {
        char t[64];
        snprintf(t, sizeof t, "%d-%u-%u %u:%u:%u.%u", v.ts.year, v.ts.month, v.ts.day, v.ts.hour, v.ts.minute,
                 v.ts.second, static_cast<unsigned>(v.ts.fraction));
        return t;
    }
    case CellKind::Text: return "text:" + Bytes(v.p, v.len);
    case CellKind::Wide: return "wide:" + Bytes(v.p, v.len);
    case CellKind::Bytes: return "bytes:" + Bytes(v.p, v.len);
    default: return "none";
    }
}

struct Exact {
    int16_t sqlType;
    int32_t precision;
    int16_t scale;
};

TEST(StorageTypes, EveryRowWritesReadsAndHolds)
{
    const std::string abc = "abc", ab = "ab", bytes = std::string("a\0b", 3), lng = "long";
    const std::u16string wab = u"ab", wide = u"wide";
    const struct {
        uint32_t type;
        uint32_t width5;   // DS_TypeWidth for a declared length of 5
        Cell value;        // written into a cell of that width
        std::string read;  // Shown of the value read back
        Exact holds;       // an SQL type held exactly (type 0: none is)
        Exact loses;       // one that is not
    } rows[] = {
        {BT_NONE, 1, Cell::Signed(1), "none", {0, 0, 0}, {SQL_CHAR, 5, 0}},
        {BT_CHAR, 5, Text(ab), "text:" + std::string("ab\0\0\0", 5), {SQL_CHAR, 5, 0}, {SQL_VARCHAR, 5, 0}},
        {BT_BIT, 1, Cell::Unsigned(1), "u1:1", {SQL_BIT, 1, 0}, {SQL_INTEGER, 10, 0}},
        {BT_TINYINT, 1, Cell::Signed(-5), "i1:-5", {0, 0, 0}, {SQL_TINYINT, 3, 0}},
        {BT_SMALLINT, 2, Cell::Signed(-300), "i2:-300", {SQL_DECIMAL, 4, 0}, {SQL_DECIMAL, 5, 0}},
        {BT_INTEGER, 4, Cell::Signed(-70000), "i4:-70000", {SQL_NUMERIC, 9, 0}, {SQL_NUMERIC, 9, 1}},
        {BT_UTINYINT, 1, Cell::Unsigned(200), "u1:200", {0, 0, 0}, {SQL_TINYINT, 3, 0}},
        {BT_USMALLINT, 2, Cell::Unsigned(65535), "u2:65535", {0, 0, 0}, {SQL_SMALLINT, 5, 0}},
        {BT_UINTEGER, 4, Cell::Unsigned(4000000000u), "u4:4000000000", {0, 0, 0}, {SQL_INTEGER, 10, 0}},
        {BT_REAL, 4, Cell::Floating(1.5), "f4:1.500000", {SQL_REAL, 7, 0}, {SQL_DOUBLE, 15, 0}},
        {BT_DOUBLE, 8, Cell::Floating(2.25), "f8:2.250000", {SQL_INTEGER, 10, 0}, {SQL_BIGINT, 19, 0}},
        {BT_DATE, 6, Cell::Date({2005, 3, 1}), "2005-3-1 0:0:0.0", {SQL_TYPE_DATE, 10, 0}, {SQL_TYPE_TIME, 8, 0}},
        {BT_TIME, 6, Cell::Time({10, 20, 30}), "0-0-0 10:20:30.0", {SQL_TYPE_TIME, 8, 0}, {SQL_TYPE_TIME, 12, 3}},
        {BT_TIMESTAMP, 16, Cell::Timestamp({2005, 3, 1, 10, 20, 30, 5}), "2005-3-1 10:20:30.5",
         {SQL_TYPE_TIMESTAMP, 29, 9}, {SQL_TYPE_TIMESTAMP, 30, 10}},
        {BT_BINARY, 5, Cell::Of(CellKind::Bytes, ab.data(), 2), "bytes:" + std::string("ab\0\0\0", 5),
         {SQL_BINARY, 5, 0}, {SQL_BINARY, 4, 0}},
        {BT_LONGCHAR, 16, Text(lng), "text:long", {SQL_LONGVARCHAR, 0, 0}, {SQL_LONGVARBINARY, 0, 0}},
        {BT_LONGBINARY, 16, Cell::Of(CellKind::Bytes, bytes.data(), 3), "bytes:" + bytes, {SQL_LONGVARBINARY, 0, 0},
         {SQL_LONGVARCHAR, 0, 0}},
        {BT_CSTRING, 6, Text(abc), "text:abc", {SQL_BIGINT, 19, 0}, {SQL_GUID, 36, 0}},
        {BT_CHAR1, 6, Text(abc), "text:abc", {SQL_VARCHAR, 5, 0}, {SQL_DOUBLE, 15, 0}},
        {BT_CHAR2, 8, Text(abc), "text:abc", {SQL_NUMERIC, 38, 10}, {SQL_REAL, 7, 0}},
        {BT_CHAR4, 12, Text(abc), "text:abc", {SQL_CHAR, 5, 0}, {SQL_VARBINARY, 5, 0}},
        {BT_BINARY1, 6, Cell::Of(CellKind::Bytes, bytes.data(), 3), "bytes:" + bytes, {SQL_BINARY, 5, 0},
         {SQL_VARCHAR, 5, 0}},
        {BT_BINARY2, 8, Cell::Of(CellKind::Bytes, bytes.data(), 3), "bytes:" + bytes, {SQL_VARBINARY, 5, 0},
         {SQL_CHAR, 5, 0}},
        {BT_BINARY4, 12, Cell::Of(CellKind::Bytes, bytes.data(), 3), "bytes:" + bytes, {SQL_VARBINARY, 5, 0},
         {SQL_INTEGER, 10, 0}},
        {BT_WCHAR, 10, Cell::Of(CellKind::Wide, wab.data(), 4), "wide:" + Utf16(std::u16string(u"ab\0\0\0", 5)),
         {SQL_WCHAR, 5, 0}, {SQL_WVARCHAR, 5, 0}},
        {BT_WSTRING, 12, Cell::Of(CellKind::Wide, wab.data(), 4), "wide:" + Utf16(wab), {SQL_WVARCHAR, 5, 0},
         {SQL_TYPE_DATE, 10, 0}},
        {BT_LONGWCHAR, 16, Cell::Of(CellKind::Wide, wide.data(), 8), "wide:" + Utf16(wide), {SQL_WLONGVARCHAR, 0, 0},
         {SQL_BINARY, 5, 0}},
        {BT_WCHAR4, 16, Cell::Of(CellKind::Wide, wab.data(), 4), "wide:" + Utf16(wab), {SQL_WCHAR, 5, 0},
         {SQL_FLOAT, 15, 0}},
    };
    static_assert(sizeof rows / sizeof rows[0] == BT_COUNT, "a row for every storage type");
    for (const auto& r : rows) {
        SCOPED_TRACE("type " + std::to_string(r.type));
        EXPECT_EQ(StorageOf(r.type).type, r.type);
        EXPECT_EQ(DS_TypeWidth(r.type, 5), r.width5);
        DsPtr ds = make_ds({{r.type, r.width5}}, 1);
        ds->ds_nrows = 1;
        DSCOL* col = &ds->ds_cols[0];
        EXPECT_EQ(CellWrite(col, 0, r.value), r.type == BT_NONE ? ER_GENERAL : ER_NONE);
        col->dc_ind[0] = IND_VALUE;
        const Cell v = CellRead(*col, 0);
        EXPECT_EQ(v.kind, CellKindOf(r.type));
        EXPECT_EQ(Shown(v), r.read);
        EXPECT_FALSE(v.cut);
        // The dataset's raw read of a value with its own extent is the same.
        if (v.kind == CellKind::Text || v.kind == CellKind::Wide || v.kind == CellKind::Bytes) {
            std::string raw(64, '\0');
            uint32_t len = static_cast<uint32_t>(raw.size());
            ASSERT_EQ(DS_GetCell(ds.get(), 0, 0, raw.data(), &len), ER_NONE);
            EXPECT_EQ(raw.substr(0, len), Bytes(v.p, v.len));
        }
        if (r.holds.sqlType) {
            EXPECT_TRUE(DS_HoldsExactly(r.type, r.width5, r.holds.sqlType, r.holds.precision, r.holds.scale));
        }
        EXPECT_FALSE(DS_HoldsExactly(r.type, r.width5, r.loses.sqlType, r.loses.precision, r.loses.scale));
    }
}

// A count never reaches beyond its cell: a larger one is cut to the cell
// and says so; a text without its terminator is the whole cell.
TEST(CellRead, CountsNeverReachBeyondTheCell)
{
    const struct {
        uint32_t type, width;
        std::string cell;
        std::string read;
        bool cut;
    } cases[] = {
        {BT_CHAR2, 8, std::string("\x28\x00xyz", 5), "text:" + std::string("xyz\0\0\0", 6), true},
        {BT_BINARY1, 4, std::string("\x05" "abc", 4), "bytes:abc", true},
        {BT_WCHAR4, 9, std::string("\x03\0\0\0a\0b\0c", 9), "wide:" + Utf16(u"ab"), true},
        {BT_CHAR4, 2, std::string("\x01\x00", 2), "text:", true},
        {BT_CSTRING, 4, "abcd", "text:abcd", false},
        {BT_WSTRING, 5, std::string("a\0b\0c", 5), "wide:" + Utf16(u"ab"), false},
    };
    for (const auto& c : cases) {
        DsPtr ds = make_ds({{c.type, c.width}}, 1);
        ds->ds_nrows = 1;
        set_raw(ds.get(), 0, 0, c.cell);
        const Cell v = CellRead(ds->ds_cols[0], 0);
        EXPECT_EQ(Shown(v), c.read) << c.type;
        EXPECT_EQ(v.cut, c.cut) << c.type;
    }
}

// A value longer than its cell is written as far as it fits, in whole units,
// and the writer says so.
TEST(CellWrite, LongerValuesAreCutAndSaySo)
{
    const std::string long300(300, 'x');
    const std::u16string abc = u"abc";
    const struct {
        uint32_t type, width;
        Cell value;
        std::string read;
    } cases[] = {
        {BT_CSTRING, 4, Text("abcdef"), "text:abc"},
        {BT_CHAR, 3, Text("abcd"), "text:abc"},
        {BT_CHAR1, 300, Text(long300), "text:" + std::string(255, 'x')},
        {BT_BINARY2, 5, Cell::Of(CellKind::Bytes, "abcd", 4), "bytes:abc"},
        {BT_WCHAR4, 9, Cell::Of(CellKind::Wide, abc.data(), 6), "wide:" + Utf16(u"ab")},
        {BT_WSTRING, 6, Cell::Of(CellKind::Wide, abc.data(), 6), "wide:" + Utf16(u"ab")},
    };
    for (const auto& c : cases) {
        DsPtr ds = make_ds({{c.type, c.width}}, 1);
        ds->ds_nrows = 1;
        EXPECT_EQ(CellWrite(&ds->ds_cols[0], 0, c.value), ER_TRUNCATED) << c.type;
        EXPECT_EQ(Shown(CellRead(ds->ds_cols[0], 0)), c.read) << c.type;
    }
}

// A value of another family is no value of the column: the cell stays.
TEST(CellWrite, ValuesOfAnotherFamilyAreRefused)
{
    const struct {
        uint32_t type;
        Cell value;
    } cases[] = {
        {BT_INTEGER, Text("12")},
        {BT_TIME, Cell::Date({2005, 3, 1})},
        {BT_REAL, Cell::Signed(1)},
        {BT_CSTRING, Cell::Of(CellKind::Wide, u"ab", 4)},
        {BT_BINARY4, Text("ab")},
    };
    for (const auto& c : cases) {
        const uint32_t width = DS_TypeWidth(c.type, 8);
        DsPtr ds = make_ds({{c.type, width}}, 1);
        ds->ds_nrows = 1;
        const std::string before(reinterpret_cast<const char*>(cellp(ds.get(), 0, 0)), width);
        EXPECT_EQ(CellWrite(&ds->ds_cols[0], 0, c.value), ER_GENERAL) << c.type;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cellp(ds.get(), 0, 0)), width), before) << c.type;
    }
}

// A long cell written again gives up its old block; the new one carries a
// terminator after the value.
TEST(CellWrite, ALongCellOwnsItsNewBlock)
{
    DsPtr ds = make_ds({{BT_LONGWCHAR, 16}}, 1);
    ds->ds_nrows = 1;
    DSCOL* col = &ds->ds_cols[0];
    const std::u16string first = u"first value", second = u"2nd";
    ASSERT_EQ(CellWrite(col, 0, Cell::Of(CellKind::Wide, first.data(), 2 * first.size())), ER_NONE);
    ASSERT_EQ(CellWrite(col, 0, Cell::Of(CellKind::Wide, second.data(), 2 * second.size())), ER_NONE);
    const LongDataCell ld = get_long(ds.get(), 0, 0);
    ASSERT_EQ(ld.ld_length, 3u);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(ld.ld_data)), second);
}

// A block handed to a long cell becomes its own, counted in the column's
// units, and the old block goes; a cell that is not long leaves the block
// with its caller.
TEST(CellAdoptLong, TheBlockBecomesTheCellsOwn)
{
    DsPtr ds = make_ds({{BT_LONGWCHAR, 16}, {BT_CHAR4, 16}}, 1);
    ds->ds_nrows = 1;
    const std::u16string old = u"old", put = u"put";
    ASSERT_EQ(CellWrite(&ds->ds_cols[0], 0, Cell::Of(CellKind::Wide, old.data(), 6)), ER_NONE);
    void* block = std::malloc(6);
    ASSERT_NE(block, nullptr);
    std::memcpy(block, put.data(), 6);
    ASSERT_EQ(CellAdoptLong(&ds->ds_cols[0], 0, block, 6), ER_NONE);
    const Cell v = CellRead(ds->ds_cols[0], 0);
    EXPECT_EQ(v.p, block);
    EXPECT_EQ(Shown(v), "wide:" + Utf16(put));

    void* other = std::malloc(4);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(CellAdoptLong(&ds->ds_cols[1], 0, other, 4), ER_GENERAL);
    std::free(other);
}

}  // namespace

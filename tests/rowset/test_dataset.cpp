// Datasets: layout, allocation, row and column operations, cell reads,
// code-page conversion and cutting. Ownership of long values is checked by
// the sanitizer build (LeakSanitizer, AddressSanitizer).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dsfixture.h"
#include "harness/child.h"
#include "harness/heap.h"
#include "plat/plat_codepage.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"
#include "rowset/rowstatus.h"

using namespace dstest;

namespace {

// ---- Layout and allocation ------------------------------------------------

TEST(DsTypeWidth, WidthsOfEveryKind)
{
    // Counted kinds add their count and round up to its size: BT_CHAR2 with 5 is 2 + 5 = 7,
    // rounded to 8, and BT_WCHAR4 with 5 is 4 + 10 = 14, rounded to 16. Terminated kinds add one
    // unit, numbers and long values ignore n, and the unknown type 99 gets n itself. In the
    // saturating rows, BT_WSTRING with 0x80000000 would need 2^32 + 2 bytes, which 32 bits would
    // wrap to 2.
    struct Case {
        uint32_t type, n, width;
    } cases[] = {
        {BT_CHAR, 5, 5},        {BT_CSTRING, 5, 6},     {BT_CHAR1, 5, 6},      {BT_CHAR2, 5, 8},
        {BT_CHAR4, 5, 12},      {BT_WCHAR, 5, 10},      {BT_WSTRING, 5, 12},   {BT_WCHAR4, 5, 16},
        {BT_LONGCHAR, 5, 16},   {BT_TIMESTAMP, 5, 16},  {BT_DATE, 5, 6},       {99, 5, 5},
        {BT_BINARY1, 5, 6},     {BT_BINARY2, 5, 8},     {BT_BINARY4, 5, 12},   {BT_BINARY, 5, 5},
        {BT_NONE, 5, 1},        {BT_DOUBLE, 5, 8},      {BT_USMALLINT, 5, 2},  {BT_LONGWCHAR, 5, 16},
        {BT_CHAR2, 0, 2},       {BT_CHAR4, 0, 4},       {BT_WCHAR4, 0, 4},     {BT_CSTRING, 0, 1},
        // Declared lengths near the top saturate instead of wrapping to a
        // width too small for the values (a length of -1 read as unsigned).
        {BT_CSTRING, UINT32_MAX, UINT32_MAX},
        {BT_WSTRING, 0x80000000u, UINT32_MAX},
        {BT_WCHAR4, 0x7FFFFFFFu, UINT32_MAX},
        {BT_CHAR4, UINT32_MAX - 2, UINT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DS_TypeWidth(c.type, c.n), c.width) << "type " << c.type << " n " << c.n;
}

TEST(DsLayout, ZeroSlotsHaveNoArray)
{
    DATASET ds{};
    ASSERT_EQ(DS_Init(&ds, 0), ER_NONE);
    EXPECT_EQ(ds.ds_cols, nullptr);
    EXPECT_EQ(ds.ds_nslots, 0);
    ds.ds_capacity = 3;  // a stray count is cleared too
    // DS_Free returns its argument, null included, and leaves the struct itself in place, so a
    // dataset on the stack can be freed and still be read afterwards.
    EXPECT_EQ(DS_Free(&ds), &ds);
    EXPECT_EQ(ds.ds_capacity, 0);
    EXPECT_EQ(DS_Free(nullptr), nullptr);
}

TEST(DsLayout, BadSlotCountsAreRefused)
{
    DATASET ds{};
    EXPECT_EQ(DS_Init(nullptr, 1), ER_GENERAL);
    EXPECT_EQ(DS_Init(&ds, -1), ER_GENERAL);
    EXPECT_EQ(DS_Init(&ds, 65536), ER_GENERAL);  // would wrap to 0 slots
    // A refused count leaves ds without an array, so there is nothing to free here.
    EXPECT_EQ(ds.ds_cols, nullptr);
}

TEST(DsLayout, AllocatedRowsAreNullAndZero)
{
    DsPtr ds = make_ds({{BT_INTEGER, 4}, {BT_CHAR4, 12}, {BT_LONGCHAR, 16}}, 10);
    EXPECT_EQ(ds->ds_capacity, 10);
    EXPECT_EQ(ds->ds_nrows, 0);
    // The rows are checked although ds_nrows is 0, because spare rows have to start as NULL and
    // zero as well. For the BT_INTEGER column that means 10 x 4 + 1 = 41 bytes.
    for (int c = 0; c < 3; ++c) {
        const DSCOL& col = ds->ds_cols[c];
        for (int r = 0; r < 10; ++r)
            EXPECT_EQ(col.dc_ind[r], IND_NULL);
        // One spare byte after the last cell.
        for (size_t b = 0; b < 10 * col.dc_width + 1; ++b)
            ASSERT_EQ(col.dc_data[b], 0);
    }
}

TEST(DsLayout, AllocRowsArgumentChecks)
{
    DATASET ds{};
    ASSERT_EQ(DS_Init(&ds, 1), ER_NONE);
    ds.ds_cols[0].dc_type = BT_INTEGER;
    ds.ds_cols[0].dc_width = 4;
    // A column count above the slot count is reported as ER_NO_MEMORY, unlike the other bad
    // arguments in this test, which give ER_GENERAL.
    ds.ds_ncols = 2;  // more columns than slots
    EXPECT_EQ(DS_AllocRows(&ds, 4), ER_NO_MEMORY);
    ds.ds_ncols = 1;
    EXPECT_EQ(DS_AllocRows(&ds, -1), ER_GENERAL);
    EXPECT_EQ(DS_AllocRows(nullptr, 1), ER_GENERAL);
    // A long column whose cells cannot hold a long-value record.
    ds.ds_cols[0].dc_type = BT_LONGCHAR;
    // 8 bytes are half of the 16 that a long-value record takes. The refusal must leave nothing
    // allocated: the data pointer stays null and the capacity 0.
    ds.ds_cols[0].dc_width = 8;
    EXPECT_EQ(DS_AllocRows(&ds, 4), ER_GENERAL);
    EXPECT_EQ(ds.ds_cols[0].dc_data, nullptr);
    EXPECT_EQ(ds.ds_capacity, 0);
    DS_Free(&ds);

    // A column can be allocated without a dataset around it. Zero rows succeed without a buffer,
    // and releasing a null column is accepted even with a row count of 3.
    DSCOL col{BT_INTEGER, 4, nullptr, nullptr};
    EXPECT_EQ(DS_AllocColumn(&col, 0), ER_NONE);
    EXPECT_EQ(col.dc_data, nullptr);
    EXPECT_EQ(DS_AllocColumn(nullptr, 1), ER_GENERAL);
    EXPECT_EQ(DS_AllocColumn(&col, -5), ER_GENERAL);
    DS_FreeColumn(nullptr, 3);
}

TEST(DsLayout, ReallocatingReleasesOldValues)
{
    DsPtr ds = make_ds({{BT_LONGCHAR, 16}, {BT_INTEGER, 4}}, 4);
    set_long_text(ds.get(), 0, 0, "first");
    set_long_text(ds.get(), 3, 0, "beyond the rows in use");
    ds->ds_nrows = 4;
    // Reallocation starts over: even row 0, which lies inside the new capacity, comes back NULL
    // and without a block. Both old strings have to be released by this call, because no record
    // points at them afterwards. ds_nrows is cut from 4 to 2, not reset to 0.
    ASSERT_EQ(DS_AllocRows(ds.get(), 2), ER_NONE);
    EXPECT_EQ(ds->ds_capacity, 2);
    EXPECT_EQ(ds->ds_nrows, 2);  // cut to the new capacity
    EXPECT_EQ(get_long(ds.get(), 0, 0).ld_data, nullptr);
    EXPECT_EQ(ds->ds_cols[0].dc_ind[0], IND_NULL);
}

TEST(DsLayout, FreeReleasesLongValuesInEverySlot)
{
    DsPtr ds = make_ds({{BT_LONGCHAR, 16}, {BT_LONGBINARY, 16}, {BT_LONGWCHAR, 16}}, 3);
    set_long_text(ds.get(), 0, 0, "abc");
    set_long_text(ds.get(), 2, 1, "xyz");
    // The count is in two-byte units, not bytes: 2 for "hi", which takes 4 bytes.
    set_long(ds.get(), 1, 2, wide(u"hi"), 2);
    // A NULL cell that still holds the block copied in before the NULL was known.
    set_long_text(ds.get(), 1, 0, "kept");
    ds->ds_cols[0].dc_ind[1] = IND_NULL;
    ds->ds_nrows = 3;
    // Release has to go by ds_nslots, still 3, and not by ds_ncols, and by the block pointer and
    // not the indicator. Otherwise "xyz", "hi" or the NULL cell's "kept" would leak.
    ds->ds_ncols = 1;  // slots 1 and 2 are no longer in use; their values still go
    DS_Free(ds.get());
    EXPECT_EQ(ds->ds_cols, nullptr);
    EXPECT_EQ(ds->ds_nslots, 0);
}

TEST(DsLayout, FromColumnDescriptions)
{
    // cd_buflen is a length in the type's own units and goes through the width rule: 20 for
    // BT_CSTRING gives 21 with the terminator, and 5 for BT_WCHAR4 gives 4 + 10, rounded up to 16.
    COLDESC* cd = ColDescAlloc(3);
    cd[0].cd_bindtype = BT_INTEGER;
    cd[0].cd_buflen = 4;
    cd[1].cd_bindtype = BT_CSTRING;
    cd[1].cd_buflen = 20;
    cd[2].cd_bindtype = BT_WCHAR4;
    cd[2].cd_buflen = 5;

    // No rows: the columns are still laid out, so their types and widths
    // can be read.
    DATASET ds{};
    ASSERT_EQ(DS_InitFromColDesc(cd, 3, 0, &ds), ER_NONE);
    EXPECT_EQ(ds.ds_ncols, 3);
    EXPECT_EQ(ds.ds_capacity, 0);
    uint32_t type = 0, width = 0;
    ASSERT_EQ(DS_GetColumnType(&ds, 1, &type, &width), ER_NONE);
    EXPECT_EQ(type, BT_CSTRING);
    EXPECT_EQ(width, 21u);
    ASSERT_EQ(DS_GetColumnType(&ds, 2, &type, &width), ER_NONE);
    EXPECT_EQ(width, 16u);
    EXPECT_EQ(ds.ds_cols[0].dc_data, nullptr);
    DS_Free(&ds);

    // After DS_Free the same struct can be set up again, this time with buffers for 7 rows.
    ASSERT_EQ(DS_InitFromColDesc(cd, 3, 7, &ds), ER_NONE);
    EXPECT_EQ(ds.ds_capacity, 7);
    EXPECT_NE(ds.ds_cols[2].dc_data, nullptr);
    DS_Free(&ds);

    EXPECT_EQ(DS_InitFromColDesc(nullptr, 2, 1, &ds), ER_GENERAL);
    EXPECT_EQ(DS_InitFromColDesc(cd, 3, 1, nullptr), ER_GENERAL);
    EXPECT_EQ(DS_InitFromColDesc(cd, 3, -1, &ds), ER_GENERAL);
    ColDescFree(cd, 3);
}

// ---- Rows -----------------------------------------------------------------

TEST(DsRows, InsertRowMovesTheRowsDown)
{
    // Two of three rows are in use, which leaves room for one insert and makes the second one at
    // the end of the test fail.
    DsPtr ds = make_ds({{BT_INTEGER, 4}, {BT_LONGCHAR, 16}}, 3);
    set_raw(ds.get(), 0, 0, u32le(10));
    set_long_text(ds.get(), 0, 1, "ten");
    set_raw(ds.get(), 1, 0, u32le(20));
    set_long_text(ds.get(), 1, 1, "twenty");
    ds->ds_nrows = 2;

    // Long cells move as records, pointer included. If row 0 kept its old pointer, two cells would
    // own the "ten" block and it would be freed twice.
    ASSERT_EQ(DS_InsertRow(ds.get(), 0), ER_NONE);
    EXPECT_EQ(ds->ds_nrows, 3);
    EXPECT_EQ(ds->ds_cols[0].dc_ind[0], IND_NULL);
    EXPECT_EQ(ds->ds_cols[1].dc_ind[0], IND_NULL);
    EXPECT_EQ(get_cell(ds.get(), 1, 0), u32le(10));
    EXPECT_EQ(get_cell(ds.get(), 2, 0), u32le(20));
    EXPECT_EQ(long_value(ds.get(), 1, 1), "ten");
    EXPECT_EQ(long_value(ds.get(), 2, 1), "twenty");
    // The inserted cell is zeroed: it holds no copy of the moved value.
    EXPECT_EQ(get_long(ds.get(), 0, 1).ld_data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(cellp(ds.get(), 0, 0)), 4), std::string(4, '\0'));

    EXPECT_EQ(DS_InsertRow(ds.get(), 0), ER_GENERAL);  // full
}

TEST(DsRows, InsertRowArgumentChecks)
{
    DsPtr ds = make_ds({{BT_INTEGER, 4}}, 4);
    // With one row in use the valid positions are 0 and 1, although the capacity is 4.
    ds->ds_nrows = 1;
    EXPECT_EQ(DS_InsertRow(ds.get(), 2), ER_GENERAL);  // beyond the row after the last
    EXPECT_EQ(DS_InsertRow(ds.get(), -1), ER_GENERAL);
    EXPECT_EQ(DS_InsertRow(nullptr, 0), ER_GENERAL);
    ASSERT_EQ(DS_InsertRow(ds.get(), 1), ER_NONE);  // appends
    EXPECT_EQ(ds->ds_nrows, 2);
    // Without columns and capacity even position 0 is refused.
    DsPtr nocols = make_ds({}, 0);
    EXPECT_EQ(DS_InsertRow(nocols.get(), 0), ER_GENERAL);
}

TEST(DsRows, CompareRows)
{
    DsPtr a = make_ds({{BT_INTEGER, 4}, {BT_LONGCHAR, 16}, {BT_CHAR4, 8}}, 2);
    DsPtr b = make_ds({{BT_INTEGER, 4}, {BT_LONGCHAR, 16}, {BT_CHAR4, 8}}, 2);
    for (DATASET* ds : {a.get(), b.get()}) {
        set_raw(ds, 0, 0, u32le(7));
        set_long_text(ds, 0, 1, "hello");
        // A BT_CHAR4 cell is a 4-byte count followed by the text: 6 of the 8 bytes are set here,
        // and the rest stay zero in both datasets.
        set_raw(ds, 0, 2, u32le(2) + "ok");
        ds->ds_nrows = 1;
    }
    b->ds_cols[0].dc_ind[0] = IND_DAE;  // indicators are not compared
    // -1 is neither of the two answers, so a call that succeeds without setting eq shows up.
    int eq = -1;
    ASSERT_EQ(DS_CompareRows(a.get(), 0, b.get(), 0, &eq), ER_NONE);
    EXPECT_EQ(eq, 1);

    set_long_text(b.get(), 0, 1, "hellO");
    ASSERT_EQ(DS_CompareRows(a.get(), 0, b.get(), 0, &eq), ER_NONE);
    EXPECT_EQ(eq, 0);
    // A prefix must not count as equal: the lengths are 4 and 5.
    set_long_text(b.get(), 0, 1, "hell");
    ASSERT_EQ(DS_CompareRows(a.get(), 0, b.get(), 0, &eq), ER_NONE);
    EXPECT_EQ(eq, 0);

    // A value that moved away leaves its length without a block: compared
    // without touching the missing block.
    set_long_text(b.get(), 0, 1, "hello");
    DsPtr c = make_ds({{BT_INTEGER, 4}, {BT_LONGCHAR, 16}, {BT_CHAR4, 8}}, 2);
    // The last argument 1 asks for a move: c takes over b's block, and b keeps length 5 with a
    // null pointer. The comparison that follows still succeeds, with the answer unequal.
    ASSERT_EQ(DS_CopyRow(c.get(), b.get(), 0, 0, 1), ER_NONE);
    ASSERT_EQ(DS_CompareRows(a.get(), 0, b.get(), 0, &eq), ER_NONE);
    EXPECT_EQ(eq, 0);

    // Row 1 lies within a's capacity of 2 but not among its rows in use, and the latter is what
    // counts.
    EXPECT_EQ(DS_CompareRows(a.get(), 1, b.get(), 0, &eq), ER_GENERAL);
    EXPECT_EQ(DS_CompareRows(a.get(), 0, b.get(), -1, &eq), ER_GENERAL);
    EXPECT_EQ(DS_CompareRows(a.get(), 0, b.get(), 0, nullptr), ER_GENERAL);
    // Widths 8 and 12 make the layouts differ, which is an error and not an answer of unequal.
    DsPtr narrow = make_ds({{BT_INTEGER, 4}, {BT_LONGCHAR, 16}, {BT_CHAR4, 12}}, 1);
    set_raw(narrow.get(), 0, 0, u32le(7));
    set_long_text(narrow.get(), 0, 1, "hello");
    narrow->ds_nrows = 1;
    EXPECT_EQ(DS_CompareRows(a.get(), 0, narrow.get(), 0, &eq), ER_GENERAL);
    DsPtr empty = make_ds({{BT_INTEGER, 4}, {BT_LONGCHAR, 16}, {BT_CHAR4, 8}}, 1);
    EXPECT_EQ(DS_CompareRows(a.get(), 0, empty.get(), 0, &eq), ER_GENERAL);
}

TEST(DsRows, CopyRowAppendsOnlyWithinTheCapacity)
{
    DsPtr src = make_ds({{BT_INTEGER, 4}, {BT_LONGCHAR, 16}}, 1);
    set_raw(src.get(), 0, 0, u32le(5));
    set_long_text(src.get(), 0, 1, "five");
    src->ds_nrows = 1;

    DsPtr big = make_ds({{BT_INTEGER, 4}, {BT_LONGCHAR, 16}}, 10);
    big->ds_nrows = 2;
    // A target row past the rows in use means append: row 7 with 2 rows in use writes row 2 and
    // raises the count to 3. With move 0 the long value gets a block of its own, as the differing
    // pointers show.
    ASSERT_EQ(DS_CopyRow(big.get(), src.get(), 7, 0, 0), ER_NONE);
    EXPECT_EQ(big->ds_nrows, 3);
    EXPECT_EQ(get_cell(big.get(), 2, 0), u32le(5));
    EXPECT_EQ(long_value(big.get(), 2, 1), "five");
    EXPECT_NE(get_long(big.get(), 2, 1).ld_data, get_long(src.get(), 0, 1).ld_data);

    // DS_CopyRow does not grow a full dataset; DS_AppendRows is the call that does.
    DsPtr small = make_ds({{BT_INTEGER, 4}, {BT_LONGCHAR, 16}}, 2);
    small->ds_nrows = 2;
    EXPECT_EQ(DS_CopyRow(small.get(), src.get(), 7, 0, 0), ER_GENERAL);
    DsPtr none = make_ds({{BT_INTEGER, 4}, {BT_LONGCHAR, 16}}, 0);
    EXPECT_EQ(DS_CopyRow(none.get(), src.get(), 0, 0, 0), ER_GENERAL);
    EXPECT_EQ(DS_CopyRow(big.get(), src.get(), 0, 1, 0), ER_GENERAL);  // no source row 1
    EXPECT_EQ(DS_CopyRow(big.get(), src.get(), -1, 0, 0), ER_GENERAL);
    EXPECT_EQ(DS_CopyRow(big.get(), nullptr, 0, 0, 0), ER_GENERAL);
}

TEST(DsRows, CopyRowMoveHandsTheValuesOver)
{
    DsPtr src = make_ds({{BT_LONGCHAR, 16}, {BT_LONGWCHAR, 16}}, 1);
    set_long_text(src.get(), 0, 0, "moving");
    set_long(src.get(), 0, 1, wide(u"wide"), 4);
    src->ds_nrows = 1;
    DsPtr dst = make_ds({{BT_LONGCHAR, 16}, {BT_LONGWCHAR, 16}}, 2);
    // The blocks change owner without being duplicated. The source's pointers have to be cleared
    // in the same step, or both datasets would free the same blocks.
    ASSERT_EQ(DS_CopyRow(dst.get(), src.get(), 0, 0, 1), ER_NONE);
    EXPECT_EQ(get_long(src.get(), 0, 0).ld_data, nullptr);
    EXPECT_EQ(get_long(src.get(), 0, 0).ld_length, 6u);  // length and indicator stay
    EXPECT_EQ(src->ds_cols[0].dc_ind[0], IND_VALUE);
    src.reset();  // freeing the source leaves the moved values alone
    EXPECT_EQ(long_value(dst.get(), 0, 0), "moving");
    EXPECT_EQ(long_value(dst.get(), 0, 1), wide(u"wide"));
}

TEST(DsRows, CopyRowOntoItselfKeepsTheValue)
{
    DsPtr ds = make_ds({{BT_LONGCHAR, 16}}, 2);
    set_long_text(ds.get(), 0, 0, "self");
    ds->ds_nrows = 1;
    // When source and target are the same cell, releasing the target's old block first would
    // destroy the value about to be copied, and a move would clear the pointer it had just
    // written. Both modes must leave the cell as it was.
    for (int move : {0, 1}) {
        ASSERT_EQ(DS_CopyRow(ds.get(), ds.get(), 0, 0, move), ER_NONE);
        EXPECT_EQ(long_value(ds.get(), 0, 0), "self");
    }
    // Within one dataset to another row: a duplicate.
    ASSERT_EQ(DS_CopyRow(ds.get(), ds.get(), 1, 0, 0), ER_NONE);
    EXPECT_EQ(long_value(ds.get(), 1, 0), "self");
    EXPECT_NE(get_long(ds.get(), 1, 0).ld_data, get_long(ds.get(), 0, 0).ld_data);
}

TEST(DsRows, CopyRowReplacesTheTargetsBlock)
{
    DsPtr src = make_ds({{BT_LONGCHAR, 16}}, 1);
    set_long_text(src.get(), 0, 0, "new");
    src->ds_nrows = 1;
    DsPtr dst = make_ds({{BT_LONGCHAR, 16}}, 1);
    // A NULL target cell that still holds a block: the block must not be lost.
    set_long_text(dst.get(), 0, 0, "old value");
    dst->ds_cols[0].dc_ind[0] = IND_NULL;
    dst->ds_nrows = 1;
    // The old block has to be found through its pointer, since IND_NULL does not prove that a cell
    // is empty. Overwriting the record without that step would leak "old value".
    ASSERT_EQ(DS_CopyRow(dst.get(), src.get(), 0, 0, 0), ER_NONE);
    EXPECT_EQ(long_value(dst.get(), 0, 0), "new");
    // A NULL source cell with a block: the copy gets no block of its own
    // pointing at the source's.
    set_long_text(src.get(), 0, 0, "stale");
    src->ds_cols[0].dc_ind[0] = IND_NULL;
    ASSERT_EQ(DS_CopyRow(dst.get(), src.get(), 0, 0, 0), ER_NONE);
    EXPECT_EQ(dst->ds_cols[0].dc_ind[0], IND_NULL);
    EXPECT_EQ(get_long(dst.get(), 0, 0).ld_data, nullptr);
}

TEST(DsRows, CopyRowLayoutMismatchWritesNothing)
{
    DsPtr src = make_ds({{BT_INTEGER, 4}, {BT_LONGCHAR, 16}, {BT_CHAR4, 8}}, 1);
    set_raw(src.get(), 0, 0, u32le(1));
    set_long_text(src.get(), 0, 1, "x");
    src->ds_nrows = 1;
    // The last column alone differs, 12 bytes against 8. The layout check therefore has to cover
    // the columns before the first one is written; otherwise column 0 would already hold 1 and the
    // long value would already have moved.
    DsPtr dst = make_ds({{BT_INTEGER, 4}, {BT_LONGCHAR, 16}, {BT_CHAR4, 12}}, 2);
    set_raw(dst.get(), 0, 0, u32le(99));
    dst->ds_nrows = 1;
    EXPECT_EQ(DS_CopyRow(dst.get(), src.get(), 0, 0, 1), ER_GENERAL);
    EXPECT_EQ(get_cell(dst.get(), 0, 0), u32le(99));
    EXPECT_EQ(long_value(src.get(), 0, 1), "x");  // not moved either
    DsPtr fewer = make_ds({{BT_INTEGER, 4}}, 2);
    EXPECT_EQ(DS_CopyRow(fewer.get(), src.get(), 0, 0, 0), ER_GENERAL);
}

TEST(DsRows, AppendRows)
{
    DsPtr to = make_ds({{BT_INTEGER, 4}, {BT_LONGCHAR, 16}}, 5);
    set_raw(to.get(), 0, 0, u32le(1));
    set_long_text(to.get(), 0, 1, "one");
    to->ds_nrows = 1;
    DsPtr from = make_ds({{BT_INTEGER, 4}, {BT_LONGCHAR, 16}}, 3);
    set_raw(from.get(), 0, 0, u32le(2));
    set_long_text(from.get(), 0, 1, "two");
    set_raw(from.get(), 1, 0, u32le(3));
    from->ds_nrows = 2;

    // The two new rows land at 1 and 2. Long blocks are moved and not duplicated, so from still
    // counts 2 rows afterwards but no longer owns its text.
    ASSERT_EQ(DS_AppendRows(to.get(), from.get()), ER_NONE);
    EXPECT_EQ(to->ds_nrows, 3);
    EXPECT_EQ(to->ds_capacity, 5);  // room enough: kept, never cut
    EXPECT_EQ(long_value(to.get(), 0, 1), "one");
    EXPECT_EQ(long_value(to.get(), 1, 1), "two");
    EXPECT_EQ(get_cell(to.get(), 2, 0), u32le(3));
    EXPECT_EQ(to->ds_cols[1].dc_ind[2], IND_NULL);
    EXPECT_EQ(get_long(from.get(), 0, 1).ld_data, nullptr);  // moved
    EXPECT_EQ(from->ds_nrows, 2);

    // Without room the capacity at least doubles: rows appended one at a
    // time are copied a bounded number of times.
    DsPtr one = make_ds({{BT_INTEGER, 4}, {BT_LONGCHAR, 16}}, 1);
    one->ds_nrows = 1;
    // The first two passes fill the capacity of 5; the third needs a sixth row and doubles the
    // capacity to 10. The growth must also carry over the long values already held, which the
    // check of "two" covers.
    for (int i = 0; i < 3; ++i) {
        set_raw(one.get(), 0, 0, u32le(10 + i));
        ASSERT_EQ(DS_AppendRows(to.get(), one.get()), ER_NONE);
    }
    EXPECT_EQ(to->ds_nrows, 6);
    EXPECT_EQ(to->ds_capacity, 10);
    EXPECT_EQ(get_cell(to.get(), 5, 0), u32le(12));
    EXPECT_EQ(to->ds_cols[0].dc_ind[6], IND_NULL);  // spare cells are fresh
    EXPECT_EQ(long_value(to.get(), 1, 1), "two");

    // This source has a different layout, yet the call succeeds: with no rows to append the
    // mismatch is not an error.
    DsPtr empty = make_ds({{BT_DOUBLE, 8}}, 0);
    EXPECT_EQ(DS_AppendRows(to.get(), empty.get()), ER_NONE);  // nothing to append
    EXPECT_EQ(DS_AppendRows(to.get(), to.get()), ER_GENERAL);
    // BT_LONGBINARY is as wide as BT_LONGCHAR, so this mismatch is one of type alone.
    DsPtr other = make_ds({{BT_INTEGER, 4}, {BT_LONGBINARY, 16}}, 1);
    other->ds_nrows = 1;
    EXPECT_EQ(DS_AppendRows(to.get(), other.get()), ER_GENERAL);
    EXPECT_EQ(DS_AppendRows(nullptr, other.get()), ER_GENERAL);
}

TEST(DsRows, ReverseRows)
{
    // The raw pointer is taken out of the DsPtr because DS_ReverseRows puts a different dataset
    // behind it; a DsPtr would go on holding the old address. The result gets an owner again
    // further down.
    DATASET* ds = make_ds({{BT_INTEGER, 4}, {BT_LONGCHAR, 16}}, 5).release();
    for (int r = 0; r < 3; ++r) {
        set_raw(ds, r, 0, u32le(r + 1));
        // Lengths 1, 2 and 3 tell the rows apart, so after the reversal row r holds the number 3 -
        // r and as many letters.
        set_long_text(ds, r, 1, std::string(r + 1, 'a'));
    }
    ds->ds_nrows = 3;
    DATASET* before = ds;
    ASSERT_EQ(DS_ReverseRows(&ds), ER_NONE);
    EXPECT_NE(ds, before);
    EXPECT_EQ(ds->ds_capacity, 5);
    EXPECT_EQ(ds->ds_nrows, 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(get_cell(ds, r, 0), u32le(3 - r));
        EXPECT_EQ(long_value(ds, r, 1), std::string(3 - r, 'a'));
    }
    DsPtr owner(ds);
    EXPECT_EQ(DS_ReverseRows(nullptr), ER_GENERAL);
    DATASET* none = nullptr;
    EXPECT_EQ(DS_ReverseRows(&none), ER_GENERAL);
}

TEST(DsRows, GetCellByType)
{
    // raw is placed in the cell and value is what comes back. BT_CHAR returns its full width, zero
    // padding included; terminated types stop at the terminator or the cell's end. Counted types
    // follow the count as far as the cell reaches: 100 in an 8-byte BT_CHAR4 cell yields 8 - 4 = 4
    // bytes. BT_WCHAR4 counts two-byte units, so a count of 2 yields 4 bytes.
    struct Case {
        uint32_t type, width;
        std::string raw, value;
    } cases[] = {
        {BT_INTEGER, 4, u32le(42), u32le(42)},
        {BT_CHAR, 5, "ab", std::string("ab\0\0\0", 5)},
        {BT_CSTRING, 8, "abc", "abc"},
        {BT_CSTRING, 4, "abcd", "abcd"},  // no NUL inside the cell: its width
        {BT_CHAR1, 6, std::string(1, 3) + "xyzw", "xyz"},
        {BT_CHAR2, 8, u16le(2) + "xyz", "xy"},
        {BT_BINARY4, 12, u32le(3) + std::string("\0\1\2\3", 4), std::string("\0\1\2", 3)},
        {BT_CHAR4, 8, u32le(100) + "abcd", "abcd"},  // a count beyond the cell is cut to it
        {BT_WSTRING, 12, wide(u"hi"), wide(u"hi")},
        {BT_WCHAR4, 16, u32le(2) + wide(u"hey"), wide(u"he")},
    };
    for (const Case& c : cases) {
        DsPtr ds = make_ds({{c.type, c.width}}, 1);
        set_raw(ds.get(), 0, 0, c.raw);
        ds->ds_nrows = 1;
        EXPECT_EQ(get_cell(ds.get(), 0, 0), c.value) << "type " << c.type;
    }

    DsPtr ds = make_ds({{BT_LONGCHAR, 16}, {BT_LONGWCHAR, 16}, {BT_CHAR4, 8}}, 2);
    set_long_text(ds.get(), 0, 0, "long value");
    set_long(ds.get(), 0, 1, wide(u"wide"), 4);
    set_raw(ds.get(), 0, 2, u32le(3) + "abc");
    ds->ds_nrows = 2;
    EXPECT_EQ(get_cell(ds.get(), 0, 0), "long value");
    EXPECT_EQ(get_cell(ds.get(), 0, 1), wide(u"wide"));
    EXPECT_EQ(get_cell(ds.get(), 0, 2, 2), "ab");  // cut to the buffer, no terminator
    EXPECT_EQ(get_cell(ds.get(), 1, 0), "");       // NULL

    // A buffer size of 0 is accepted, but then nothing may be written, which the surviving q
    // shows.
    char buf[4] = {'q', 'q', 'q', 'q'};
    uint32_t len = 0;
    EXPECT_EQ(DS_GetCell(ds.get(), 0, 0, buf, &len), ER_NONE);
    EXPECT_EQ(buf[0], 'q');
    // The size is set again so that the failures below come from the row, the column or a null
    // pointer and not from a missing buffer.
    len = 4;
    EXPECT_EQ(DS_GetCell(ds.get(), 2, 0, buf, &len), ER_GENERAL);
    EXPECT_EQ(DS_GetCell(ds.get(), 0, 3, buf, &len), ER_GENERAL);
    EXPECT_EQ(DS_GetCell(ds.get(), 0, -1, buf, &len), ER_GENERAL);
    EXPECT_EQ(DS_GetCell(ds.get(), 0, 0, nullptr, &len), ER_GENERAL);
    EXPECT_EQ(DS_GetCell(ds.get(), 0, 0, buf, nullptr), ER_GENERAL);
}

// ---- Whole datasets -------------------------------------------------------

TEST(DsWhole, DupIsDeep)
{
    DsPtr src = make_ds({{BT_INTEGER, 4}, {BT_LONGCHAR, 16}}, 4);
    set_raw(src.get(), 0, 0, u32le(9));
    set_long_text(src.get(), 0, 1, "dup me");
    set_null(src.get(), 1, 1);
    src->ds_nrows = 2;
    DATASET* copy = nullptr;
    ASSERT_EQ(DS_Dup(&copy, src.get()), ER_NONE);
    DsPtr owner(copy);
    // With rows in use the copy keeps the source's spare room too: capacity 4 for 2 rows.
    EXPECT_EQ(copy->ds_capacity, 4);
    EXPECT_EQ(copy->ds_nrows, 2);
    EXPECT_EQ(copy->ds_nslots, 2);
    EXPECT_EQ(long_value(copy, 0, 1), "dup me");
    EXPECT_NE(get_long(copy, 0, 1).ld_data, get_long(src.get(), 0, 1).ld_data);
    EXPECT_EQ(get_long(copy, 1, 1).ld_data, nullptr);
    // Reading the copy once the source is gone shows that no block is shared; a shared one would
    // now be freed memory, which AddressSanitizer reports.
    src.reset();
    EXPECT_EQ(long_value(copy, 0, 1), "dup me");
    EXPECT_EQ(DS_Dup(nullptr, copy), ER_GENERAL);
}

TEST(DsWhole, DupOfAnEmptyDatasetKeepsItsColumns)
{
    DsPtr src = make_ds({{BT_INTEGER, 4}, {BT_CSTRING, 11}}, 6);
    DATASET* copy = nullptr;
    ASSERT_EQ(DS_Dup(&copy, src.get()), ER_NONE);
    DsPtr owner(copy);
    // Without rows in use the source's capacity of 6 is not carried over. The copy has the layout
    // but no buffers, so rows have to be allocated before any can be stored.
    EXPECT_EQ(copy->ds_nrows, 0);
    EXPECT_EQ(copy->ds_capacity, 0);
    ASSERT_EQ(copy->ds_ncols, 2);
    EXPECT_EQ(copy->ds_cols[1].dc_type, BT_CSTRING);
    EXPECT_EQ(copy->ds_cols[1].dc_width, 11u);
    EXPECT_EQ(copy->ds_cols[1].dc_data, nullptr);
}

TEST(DsWhole, InitLike)
{
    DsPtr model = make_ds({{BT_INTEGER, 4}, {BT_LONGCHAR, 16}}, 2);
    set_long_text(model.get(), 0, 1, "x");
    model->ds_nrows = 1;

    // A null pointer asks for a new dataset, while a pointer to an existing one, as with self
    // below, has that dataset laid out again in place.
    DATASET* fresh = nullptr;
    ASSERT_EQ(DS_InitLike(&fresh, model.get(), 8), ER_NONE);
    DsPtr owner(fresh);
    EXPECT_EQ(fresh->ds_capacity, 8);
    EXPECT_EQ(fresh->ds_nrows, 0);
    EXPECT_EQ(fresh->ds_cols[1].dc_type, BT_LONGCHAR);

    // Reuse of an existing dataset, also the model itself.
    DATASET* self = model.get();
    // Model and target are the same object here, so the layout has to be taken before the old
    // columns are released. The text "x" goes with them, and the row count returns to 0.
    ASSERT_EQ(DS_InitLike(&self, model.get(), 3), ER_NONE);
    EXPECT_EQ(self, model.get());
    EXPECT_EQ(model->ds_nrows, 0);
    EXPECT_EQ(model->ds_capacity, 3);
    EXPECT_EQ(model->ds_ncols, 2);
    EXPECT_EQ(model->ds_cols[1].dc_ind[0], IND_NULL);

    EXPECT_EQ(DS_InitLike(nullptr, model.get(), 1), ER_GENERAL);
    EXPECT_EQ(DS_InitLike(&fresh, nullptr, 1), ER_GENERAL);
    EXPECT_EQ(DS_InitLike(&fresh, model.get(), -1), ER_GENERAL);
}

// The selected code page outlives a single test, so it is reset after each one to keep the next
// from inheriting it.
class DsWideToAnsi : public ::testing::Test {
protected:
    void TearDown() override { plat_cp_select(nullptr); }
};

TEST_F(DsWideToAnsi, ConvertsEachCellInPlace)
{
    plat_cp_select("UTF-8");
    // The 6-byte BT_WCHAR cell is filled by three units and has no terminator. Converted, three
    // letters and a NUL take 4 bytes, so the column can become BT_CSTRING without widening. In
    // BT_WCHAR4 the count stays in front of the text.
    DsPtr ds = make_ds({{BT_WSTRING, 12}, {BT_WCHAR, 6}, {BT_WCHAR4, 16}, {BT_LONGWCHAR, 16}, {BT_INTEGER, 4}}, 3);
    set_raw(ds.get(), 0, 0, wide(u"abc"));
    set_raw(ds.get(), 2, 0, wide(u"xy"));
    set_raw(ds.get(), 0, 1, wide(u"pqr"));
    set_raw(ds.get(), 0, 2, u32le(2) + wide(u"mn"));
    set_long(ds.get(), 0, 3, wide(u"long"), 4);
    set_raw(ds.get(), 0, 4, u32le(5));
    // Row 1: a NULL cell with leftover bytes, which stay as they are.
    set_raw(ds.get(), 1, 0, wide(u"zz"), IND_NULL);
    ds->ds_nrows = 3;

    ASSERT_EQ(DS_WideToAnsi(ds.get()), ER_NONE);
    EXPECT_EQ(ds->ds_cols[0].dc_type, BT_CSTRING);
    EXPECT_EQ(ds->ds_cols[1].dc_type, BT_CSTRING);
    EXPECT_EQ(ds->ds_cols[2].dc_type, BT_CHAR4);
    EXPECT_EQ(ds->ds_cols[3].dc_type, BT_LONGCHAR);
    EXPECT_EQ(ds->ds_cols[4].dc_type, BT_INTEGER);
    // The text shrinks from two bytes a letter to one, but the cell width is left alone, so rows
    // stay at their offsets.
    EXPECT_EQ(ds->ds_cols[0].dc_width, 12u);
    EXPECT_EQ(get_cell(ds.get(), 0, 0), "abc");
    EXPECT_EQ(get_cell(ds.get(), 2, 0), "xy");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(cellp(ds.get(), 1, 0)), 4), wide(u"zz"));
    EXPECT_EQ(get_cell(ds.get(), 0, 1), "pqr");
    EXPECT_EQ(get_cell(ds.get(), 0, 2), "mn");
    EXPECT_EQ(get_cell(ds.get(), 0, 3), "long");
    EXPECT_EQ(get_long(ds.get(), 0, 3).ld_length, 4u);
    EXPECT_EQ(get_cell(ds.get(), 0, 4), u32le(5));
}

TEST_F(DsWideToAnsi, Utf8ValuesThatNeedMoreRoomWidenTheColumn)
{
    plat_cp_select("UTF-8");
    // Two units of CJK text take six bytes: more than the cell's 2 x 2 + 2.
    DsPtr ds = make_ds({{BT_WSTRING, 6}, {BT_WCHAR4, 8}, {BT_LONGWCHAR, 16}}, 2);
    // With the terminator the result needs 6 + 1 = 7 bytes against a cell of 6. Widening shifts
    // the start of row 1 too, so its "a" has to be converted and placed at the new offset.
    set_raw(ds.get(), 0, 0, wide(u"\u65e5\u672c"));
    set_raw(ds.get(), 1, 0, wide(u"a"));
    // Each accented letter takes two bytes in UTF-8, so the count field must change from 2 units
    // to 4 bytes; count and text then fill exactly 8 bytes.
    set_raw(ds.get(), 0, 1, u32le(2) + wide(u"\u00e9\u00e8"));
    set_long(ds.get(), 0, 2, wide(u"\u65e5"), 1);
    ds->ds_nrows = 2;
    ASSERT_EQ(DS_WideToAnsi(ds.get()), ER_NONE);
    EXPECT_EQ(get_cell(ds.get(), 0, 0), "\xe6\x97\xa5\xe6\x9c\xac");
    EXPECT_EQ(get_cell(ds.get(), 1, 0), "a");
    EXPECT_GE(ds->ds_cols[0].dc_width, 7u);
    EXPECT_EQ(get_cell(ds.get(), 0, 1), "\xc3\xa9\xc3\xa8");
    // Rows lie one width apart, so a width that is not a multiple of 4 would misalign the 4-byte
    // count in the following rows.
    EXPECT_EQ(ds->ds_cols[1].dc_width % 4, 0u);
    EXPECT_EQ(get_cell(ds.get(), 0, 2), "\xe6\x97\xa5");
    EXPECT_EQ(get_long(ds.get(), 0, 2).ld_length, 3u);  // now a byte count
}

TEST_F(DsWideToAnsi, SingleBytePageKeepsTheWidths)
{
    // The test cannot go on without this page: with another one the expected bytes below would not
    // hold.
    ASSERT_TRUE(plat_cp_select("windows-1252"));
    DsPtr ds = make_ds({{BT_WCHAR, 4}, {BT_LONGWCHAR, 16}}, 1);
    // Each of the two units becomes one byte, 0xE9 and 0x80; with the terminator that is 3 of the
    // cell's 4 bytes, so no widening is needed.
    set_raw(ds.get(), 0, 0, wide(u"\u00e9\u20ac"));
    set_long(ds.get(), 0, 1, wide(u"\u00e9t\u00e9"), 3);
    ds->ds_nrows = 1;
    ASSERT_EQ(DS_WideToAnsi(ds.get()), ER_NONE);
    EXPECT_EQ(ds->ds_cols[0].dc_width, 4u);
    EXPECT_EQ(get_cell(ds.get(), 0, 0), "\xe9\x80");
    EXPECT_EQ(get_cell(ds.get(), 0, 1), "\xe9t\xe9");
    EXPECT_EQ(DS_WideToAnsi(nullptr), ER_GENERAL);
}

TEST(DsWhole, TruncateCells)
{
    // Fixed, terminated, counted, long and numeric columns stand side by side. Rows 0 and 2 are
    // filled and row 1 stays NULL, so the cut has to step over a NULL row and still find the next
    // value.
    DsPtr ds = make_ds({{BT_CHAR, 10},
                        {BT_CSTRING, 10},
                        {BT_CSTRING, 5},
                        {BT_CHAR2, 20},
                        {BT_LONGCHAR, 16},
                        {BT_LONGWCHAR, 16},
                        {BT_WSTRING, 22},
                        {BT_WCHAR, 20},
                        {BT_INTEGER, 4}},
                       3);
    for (int r : {0, 2}) {
        set_raw(ds.get(), r, 0, "abcdefghij");
        set_raw(ds.get(), r, 1, "abcdefg");
        set_raw(ds.get(), r, 2, "abcd");
        set_raw(ds.get(), r, 3, u16le(6) + "abcdef");
        set_long_text(ds.get(), r, 4, "abcdefgh");
        set_long(ds.get(), r, 5, wide(u"abcdef"), 6);
        set_raw(ds.get(), r, 6, wide(u"abcdefg"));
        set_raw(ds.get(), r, 7, wide(u"abcdefghij"));
        set_raw(ds.get(), r, 8, u32le(123456));
    }
    ds->ds_nrows = 3;
    // The limit counts bytes in narrow columns and two-byte units in wide ones, so the wide
    // "abcdef" keeps 4 units, which are 8 bytes.
    ASSERT_EQ(DS_TruncateCells(ds.get(), 4), ER_NONE);
    // A plain fixed-width cell has no place to record a shorter value, so BT_CHAR and BT_WCHAR
    // turn into counted types that store 4 in front of the text.
    EXPECT_EQ(ds->ds_cols[0].dc_type, BT_CHAR4);
    EXPECT_EQ(ds->ds_cols[7].dc_type, BT_WCHAR4);
    for (int r : {0, 2}) {
        EXPECT_EQ(get_cell(ds.get(), r, 0), "abcd");
        EXPECT_EQ(get_cell(ds.get(), r, 1), "abcd");
        EXPECT_EQ(get_cell(ds.get(), r, 2), "abcd");  // width 5: unchanged
        EXPECT_EQ(get_cell(ds.get(), r, 3), "abcd");
        EXPECT_EQ(get_cell(ds.get(), r, 4), "abcd");
        EXPECT_EQ(get_cell(ds.get(), r, 5), wide(u"abcd"));
        EXPECT_EQ(get_cell(ds.get(), r, 6), wide(u"abcd"));
        EXPECT_EQ(get_cell(ds.get(), r, 7), wide(u"abcd"));
        // Numbers are left as they are: cutting their bytes would change the value.
        EXPECT_EQ(get_cell(ds.get(), r, 8), u32le(123456));
    }
    // The NULL row keeps count 0 after widening.
    EXPECT_EQ(ds->ds_cols[0].dc_ind[1], IND_NULL);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(cellp(ds.get(), 1, 0)), 4), u32le(0));
    EXPECT_EQ(DS_TruncateCells(ds.get(), -1), ER_GENERAL);
    EXPECT_EQ(DS_TruncateCells(nullptr, 4), ER_GENERAL);
}

// ---- Columns --------------------------------------------------------------

TEST(DsColumns, DeleteColumn)
{
    DsPtr ds = make_ds({{BT_LONGCHAR, 16}, {BT_INTEGER, 4}, {BT_DOUBLE, 8}}, 2);
    set_long_text(ds.get(), 0, 0, "gone");
    set_raw(ds.get(), 0, 1, u32le(1));
    ds->ds_nrows = 1;
    // The text "gone" is released, the later columns move left, and the slot count stays 3. The
    // vacated last slot has to be cleared: a leftover copy of the BT_DOUBLE column's pointers
    // would be freed a second time by DS_Free.
    ASSERT_EQ(DS_DeleteColumn(ds.get(), 0), ER_NONE);
    EXPECT_EQ(ds->ds_ncols, 2);
    EXPECT_EQ(ds->ds_nslots, 3);
    EXPECT_EQ(ds->ds_cols[0].dc_type, BT_INTEGER);
    EXPECT_EQ(ds->ds_cols[1].dc_type, BT_DOUBLE);
    EXPECT_EQ(ds->ds_cols[2].dc_data, nullptr);
    EXPECT_EQ(get_cell(ds.get(), 0, 0), u32le(1));
    // Index 2 is still a slot but no longer a column in use, so it is refused.
    EXPECT_EQ(DS_DeleteColumn(ds.get(), 2), ER_GENERAL);
    EXPECT_EQ(DS_DeleteColumn(ds.get(), -1), ER_GENERAL);
    EXPECT_EQ(DS_DeleteColumn(nullptr, 0), ER_GENERAL);
}

TEST(DsColumns, InsertColumn)
{
    DsPtr ds = make_ds({{BT_INTEGER, 4}, {BT_DOUBLE, 8}}, 4);
    set_raw(ds.get(), 0, 1, std::string(8, 'd'));
    ds->ds_nrows = 1;
    // Both slots are taken, so the array has to grow to 3. The new column gets buffers for the
    // capacity of 4 and not just for the one row in use, which the look at row 3 confirms.
    ASSERT_EQ(DS_InsertColumn(ds.get(), 1, BT_LONGCHAR, 16), ER_NONE);
    EXPECT_EQ(ds->ds_ncols, 3);
    EXPECT_EQ(ds->ds_nslots, 3);
    EXPECT_EQ(ds->ds_cols[1].dc_type, BT_LONGCHAR);
    EXPECT_EQ(ds->ds_cols[1].dc_ind[3], IND_NULL);
    EXPECT_EQ(get_cell(ds.get(), 0, 2), std::string(8, 'd'));
    ASSERT_EQ(DS_InsertColumn(ds.get(), 3, BT_INTEGER, 4), ER_NONE);  // appends
    EXPECT_EQ(DS_InsertColumn(ds.get(), 5, BT_INTEGER, 4), ER_GENERAL);
    EXPECT_EQ(DS_InsertColumn(ds.get(), -1, BT_INTEGER, 4), ER_GENERAL);
    // A long column of width 4 cannot hold its record. The refusal adds nothing, and the count
    // stays at the 4 reached by the append above.
    EXPECT_EQ(DS_InsertColumn(ds.get(), 0, BT_LONGCHAR, 4), ER_GENERAL);
    EXPECT_EQ(ds->ds_ncols, 4);

    // A dataset can have room for 3 rows before it has a column; the first column inserted then
    // gets its buffers at once.
    DsPtr none = make_ds({}, 3);
    ASSERT_EQ(DS_InsertColumn(none.get(), 0, BT_CSTRING, 6), ER_NONE);
    EXPECT_EQ(none->ds_ncols, 1);
    EXPECT_NE(none->ds_cols[0].dc_data, nullptr);
}

TEST(DsColumns, InsertColumnStopsAtTheSlotLimit)
{
    // 65535 columns: one more would wrap the 16-bit slot count to 0.
    DATASET ds{};
    ASSERT_EQ(DS_Init(&ds, 65535), ER_NONE);
    // The columns get a type and width but no buffers, which keeps 65535 of them cheap and leaves
    // DS_Free the slot array to release.
    for (int i = 0; i < 65535; ++i)
        ds.ds_cols[i] = DSCOL{BT_TINYINT, 1, nullptr, nullptr};
    ds.ds_ncols = 65535;
    EXPECT_EQ(DS_InsertColumn(&ds, 0, BT_INTEGER, 4), ER_GENERAL);
    EXPECT_EQ(ds.ds_nslots, 65535);
    DS_Free(&ds);
}

TEST(DsColumns, PrependColumns)
{
    DsPtr target = make_ds({{BT_INTEGER, 4}}, 3);
    set_raw(target.get(), 0, 0, u32le(1));
    target->ds_nrows = 1;
    DsPtr source = make_ds({{BT_LONGCHAR, 16}, {BT_CSTRING, 4}}, 3);
    set_long_text(source.get(), 0, 0, "key");
    set_raw(source.get(), 0, 1, "k");
    source->ds_nrows = 1;

    // The source's columns go in front in their own order, and their buffers change hands without
    // being copied. That is why the source must end up with null pointers and counts of 0: with
    // two owners the buffers would be freed twice.
    ASSERT_EQ(DS_PrependColumns(target.get(), source.get()), ER_NONE);
    EXPECT_EQ(target->ds_ncols, 3);
    EXPECT_EQ(target->ds_nslots, 3);
    EXPECT_EQ(long_value(target.get(), 0, 0), "key");
    EXPECT_EQ(get_cell(target.get(), 0, 1), "k");
    EXPECT_EQ(get_cell(target.get(), 0, 2), u32le(1));
    // The source keeps its layout but no buffers and no rows.
    EXPECT_EQ(source->ds_ncols, 2);
    EXPECT_EQ(source->ds_cols[0].dc_type, BT_LONGCHAR);
    EXPECT_EQ(source->ds_cols[0].dc_data, nullptr);
    EXPECT_EQ(source->ds_nrows, 0);
    EXPECT_EQ(source->ds_capacity, 0);
    // The prepended buffers hold the whole capacity: appending into them is safe.
    DsPtr row = make_ds({{BT_LONGCHAR, 16}, {BT_CSTRING, 4}, {BT_INTEGER, 4}}, 1);
    row->ds_nrows = 1;
    // One of three rows is in use, so target row 2 lies past the end and the row is appended as
    // row 1.
    EXPECT_EQ(DS_CopyRow(target.get(), row.get(), 2, 0, 0), ER_NONE);

    DsPtr rows2 = make_ds({{BT_INTEGER, 4}}, 3);
    // The target has 2 rows by now, so a source with 3 is refused.
    rows2->ds_nrows = 3;
    EXPECT_EQ(DS_PrependColumns(target.get(), rows2.get()), ER_GENERAL);
    // Neither dataset has rows, so the capacities decide, 1 against 8: roomy would later append
    // its second row past the end of a one-row buffer.
    DsPtr small = make_ds({{BT_INTEGER, 4}}, 1);
    DsPtr roomy = make_ds({{BT_INTEGER, 4}}, 8);
    EXPECT_EQ(DS_PrependColumns(roomy.get(), small.get()), ER_GENERAL);  // buffers too short
    EXPECT_EQ(DS_PrependColumns(roomy.get(), roomy.get()), ER_GENERAL);
    DsPtr noarray = make_ds({}, 0);
    DsPtr empty = make_ds({{BT_INTEGER, 4}}, 0);
    EXPECT_EQ(DS_PrependColumns(empty.get(), noarray.get()), ER_GENERAL);
}

TEST(DsColumns, CopyColumnArgumentChecks)
{
    DsPtr a = make_ds({{BT_INTEGER, 4}, {BT_CSTRING, 6}}, 2);
    a->ds_nrows = 2;
    DsPtr b = make_ds({{BT_INTEGER, 4}, {BT_CSTRING, 7}}, 3);
    b->ds_nrows = 3;
    EXPECT_EQ(DS_CopyColumn(a.get(), a.get(), 0, 0), ER_GENERAL);  // same column
    EXPECT_EQ(DS_CopyColumn(a.get(), b.get(), 0, 0), ER_GENERAL);  // row counts differ
    // The row counts now agree, so the next failures come from the width, an index or the null
    // target.
    b->ds_nrows = 2;
    EXPECT_EQ(DS_CopyColumn(a.get(), b.get(), 1, 1), ER_GENERAL);  // widths differ
    EXPECT_EQ(DS_CopyColumn(a.get(), b.get(), 2, 0), ER_GENERAL);
    EXPECT_EQ(DS_CopyColumn(a.get(), b.get(), 0, 2), ER_GENERAL);
    EXPECT_EQ(DS_CopyColumn(nullptr, b.get(), 0, 0), ER_GENERAL);
    DsPtr none = make_ds({{BT_INTEGER, 4}}, 0);
    EXPECT_EQ(DS_CopyColumn(a.get(), none.get(), 0, 0), ER_GENERAL);  // a has rows, none has not
    DsPtr empty = make_ds({{BT_INTEGER, 4}}, 5);
    // With no rows on either side the call succeeds and leaves the target's own capacity of 5
    // alone.
    EXPECT_EQ(DS_CopyColumn(empty.get(), none.get(), 0, 0), ER_NONE);  // nothing to copy
    EXPECT_EQ(empty->ds_capacity, 5);
    EXPECT_EQ(empty->ds_nrows, 0);
}

TEST(DsColumns, CopyColumnIntoAnEmptyTargetLaysEveryColumnOut)
{
    DsPtr src = make_ds({{BT_LONGCHAR, 16}, {BT_INTEGER, 4}}, 4);
    set_long_text(src.get(), 0, 0, "a");
    set_long_text(src.get(), 2, 0, "c");
    set_raw(src.get(), 1, 1, u32le(2));
    src->ds_nrows = 3;
    DsPtr dst = make_ds({{BT_LONGCHAR, 16}, {BT_INTEGER, 4}}, 0);

    // The target has no buffers yet, so this first copy sizes both columns for the source's 3 rows
    // in use, not for its capacity of 4. The long values are duplicated, because the source keeps
    // its own.
    ASSERT_EQ(DS_CopyColumn(dst.get(), src.get(), 0, 0), ER_NONE);
    EXPECT_EQ(dst->ds_nrows, 3);
    EXPECT_EQ(dst->ds_capacity, 3);
    EXPECT_EQ(long_value(dst.get(), 2, 0), "c");
    EXPECT_NE(get_long(dst.get(), 0, 0).ld_data, get_long(src.get(), 0, 0).ld_data);
    // The column not yet copied can be read: NULL cells, not missing buffers.
    ASSERT_NE(dst->ds_cols[1].dc_ind, nullptr);
    EXPECT_EQ(get_cell(dst.get(), 2, 1), "");
    // The second copy meets a target that already has 3 rows, matching the source, and just fills
    // its column.
    ASSERT_EQ(DS_CopyColumn(dst.get(), src.get(), 1, 1), ER_NONE);
    EXPECT_EQ(get_cell(dst.get(), 1, 1), u32le(2));
}

TEST(DsColumns, CopyColumnKeepsTheTargetsSpareRows)
{
    DsPtr src = make_ds({{BT_LONGCHAR, 16}}, 1);
    set_long_text(src.get(), 0, 0, "v");
    src->ds_nrows = 1;
    DsPtr dst = make_ds({{BT_LONGCHAR, 16}}, 4);
    dst->ds_nrows = 1;
    // The column's buffers have to stay sized for the target's capacity of 4. Sized for the
    // source's single row, they would be overrun by the next append.
    ASSERT_EQ(DS_CopyColumn(dst.get(), src.get(), 0, 0), ER_NONE);
    EXPECT_EQ(dst->ds_capacity, 4);
    // Appending up to the capacity must stay inside the column's buffers.
    for (int32_t r = 1; r < 4; ++r)
        ASSERT_EQ(DS_CopyRow(dst.get(), src.get(), r, 0, 0), ER_NONE);
    EXPECT_EQ(long_value(dst.get(), 3, 0), "v");
}

TEST(DsColumns, WidenColumn)
{
    // Widening turns the fixed-width types BT_CHAR, BT_BINARY and BT_WCHAR into counted ones,
    // since the value no longer fills the cell and its length has to be stored. The terminated
    // column just gets wider.
    DsPtr ds = make_ds({{BT_CHAR, 6}, {BT_CHAR, 6}, {BT_BINARY, 3}, {BT_WCHAR, 8}, {BT_CSTRING, 4}, {BT_LONGCHAR, 16},
                        {BT_INTEGER, 4}, {BT_WCHAR, 14}},
                       2);
    set_raw(ds.get(), 0, 0, std::string("ab\0def", 6));
    set_raw(ds.get(), 0, 1, std::string("ab\0def", 6));
    set_raw(ds.get(), 0, 2, std::string("\0\1\0", 3));
    set_raw(ds.get(), 0, 3, wide(u"xy"));
    set_raw(ds.get(), 0, 4, "abc");
    set_long_text(ds.get(), 0, 5, "abc");
    set_long_text(ds.get(), 1, 5, "");
    ds->ds_cols[5].dc_ind[1] = IND_NULL;
    set_raw(ds.get(), 0, 6, u32le(6));
    set_raw(ds.get(), 0, 7, wide(u"abcdefg"));
    ds->ds_nrows = 2;

    // Flag 1 measures the text up to its first NUL, so 2 is stored as the count; flag 0, used for
    // the twin column next, keeps the 6 bytes whole. The width is 4 + 10 = 14, rounded up to 16.
    ASSERT_EQ(DS_WidenColumn(ds.get(), 0, 10, 1), ER_NONE);
    EXPECT_EQ(ds->ds_cols[0].dc_type, BT_CHAR4);
    EXPECT_EQ(ds->ds_cols[0].dc_width, 16u);
    EXPECT_EQ(get_cell(ds.get(), 0, 0), "ab");  // measured up to the NUL
    ASSERT_EQ(DS_WidenColumn(ds.get(), 1, 10, 0), ER_NONE);
    EXPECT_EQ(get_cell(ds.get(), 0, 1), std::string("ab\0def", 6));
    ASSERT_EQ(DS_WidenColumn(ds.get(), 2, 8, 1), ER_NONE);
    EXPECT_EQ(ds->ds_cols[2].dc_type, BT_BINARY4);
    EXPECT_EQ(get_cell(ds.get(), 0, 2), std::string("\0\1\0", 3));  // binary: the full width
    ASSERT_EQ(DS_WidenColumn(ds.get(), 3, 10, 1), ER_NONE);
    EXPECT_EQ(ds->ds_cols[3].dc_type, BT_WCHAR4);
    EXPECT_EQ(get_cell(ds.get(), 0, 3), wide(u"xy"));
    // A terminated column needs no count, so the size of 9 grows by one byte for the terminator.
    // NULL rows stay NULL.
    ASSERT_EQ(DS_WidenColumn(ds.get(), 4, 9, 0), ER_NONE);
    EXPECT_EQ(ds->ds_cols[4].dc_width, 10u);
    EXPECT_EQ(get_cell(ds.get(), 0, 4), "abc");
    EXPECT_EQ(ds->ds_cols[4].dc_ind[1], IND_NULL);

    // In a long column the request concerns the blocks behind the cells. Their text has to be
    // carried over, and the length stays at the 3 bytes of the value and does not become the new
    // size.
    ASSERT_EQ(DS_WidenColumn(ds.get(), 5, 32, 0), ER_NONE);
    EXPECT_EQ(long_value(ds.get(), 0, 5), "abc");
    EXPECT_EQ(get_long(ds.get(), 0, 5).ld_length, 3u);
    EXPECT_NE(get_long(ds.get(), 1, 5).ld_data, nullptr);  // NULL cells get a block too

    ASSERT_EQ(DS_WidenColumn(ds.get(), 6, 100, 0), ER_NONE);  // numbers stay
    EXPECT_EQ(ds->ds_cols[6].dc_width, 4u);
    // A request of 4 is below the width of 16 reached above and changes nothing.
    ASSERT_EQ(DS_WidenColumn(ds.get(), 0, 4, 0), ER_NONE);  // already wide enough
    EXPECT_EQ(ds->ds_cols[0].dc_width, 16u);

    // A size below the units the cell already holds: every unit still fits
    // behind the count.
    ASSERT_EQ(DS_WidenColumn(ds.get(), 7, 6, 0), ER_NONE);
    EXPECT_EQ(ds->ds_cols[7].dc_type, BT_WCHAR4);
    EXPECT_GE(ds->ds_cols[7].dc_width, 18u);
    EXPECT_EQ(get_cell(ds.get(), 0, 7), wide(u"abcdefg"));

    EXPECT_EQ(DS_WidenColumn(ds.get(), 8, 10, 0), ER_GENERAL);
    EXPECT_EQ(DS_WidenColumn(nullptr, 0, 10, 0), ER_GENERAL);
    // Both calls below fail, so these are left unset and must not be read.
    uint32_t type, width;
    EXPECT_EQ(DS_GetColumnType(ds.get(), 8, &type, &width), ER_GENERAL);
    EXPECT_EQ(DS_GetColumnType(ds.get(), 0, nullptr, &width), ER_GENERAL);
}

// ---- Running out of memory --------------------------------------------------
// Each case runs in a child whose address space is capped just above what it
// uses, so that one large allocation fails while small ones succeed. The
// sanitizer runtimes reserve their own address space and cannot run so.

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
// Testing a constant at run time, and not excluding the tests by preprocessor, keeps their bodies
// compiled in either build and lets them show up as skipped.
constexpr bool kSanitized = false;
#endif

using zdx_test::heap_stays_flat;

// Limits the calling process to the address space it uses now plus headroom bytes, so whatever a
// case needs beforehand has to be allocated before this call.
void cap_address_space(size_t headroom)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    size_t kb = 0;
    // Reads the status file word by word until "VmSize:" and takes the number behind it, which is
    // in kB. The virtual size is the right figure because RLIMIT_AS limits address space and not
    // resident memory.
    while (status >> key)
        if (key == "VmSize:" && status >> kb)
            break;
    rlimit lim{kb * 1024 + headroom, RLIM_INFINITY};
    // The hard limit is lowered as well, and an unprivileged process cannot raise it again. The
    // cap therefore lasts until the process ends, which is why the callers are child processes.
    lim.rlim_max = lim.rlim_cur;
    setrlimit(RLIMIT_AS, &lim);
}

// Runs fn in a capped child; fn prints what went wrong, nothing when all held.
void expect_in_child(const std::function<void()>& fn)
{
    // A failed CHILD_CHECK prints and carries on, so the child can still exit with 0; the check
    // for empty output is what turns it into a test failure. The first two checks catch a crash or
    // an abnormal exit.
    zdx_test::ChildResult r = zdx_test::run_in_child(fn);
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << r.err;
}

// Prints instead of using EXPECT, because a failure recorded inside the child would not reach the
// parent's test result. The do-while makes the macro one statement, usable wherever a function
// call is.
#define CHILD_CHECK(cond) \
    do { \
        if (!(cond)) \
            std::printf("line %d: %s\n", __LINE__, #cond); \
    } while (0)

// 48 MiB against the 32 MiB of headroom used below: a cell allocated before the cap stays usable,
// but another one cannot be had.
constexpr uint32_t kBig = 48u << 20;  // one cell of this width is too much twice

TEST(DsNoMemory, AppendRowsChangesNothing)
{
    if (kSanitized)
        GTEST_SKIP() << "address-space cap not usable under the sanitizers";
    expect_in_child([] {
        DsPtr to = make_ds({{BT_LONGCHAR, 16}, {BT_CHAR4, kBig}}, 1);
        DsPtr from = make_ds({{BT_LONGCHAR, 16}, {BT_CHAR4, kBig}}, 1);
        set_long_text(to.get(), 0, 0, "mine");
        set_long_text(from.get(), 0, 0, "yours");
        to->ds_nrows = 1;
        from->ds_nrows = 1;
        // The cap comes after both datasets are built, since each already holds a 48 MiB cell.
        // Growing the target to two rows would take at least 96 MiB and fails.
        cap_address_space(32u << 20);
        // The result has to be true: buffers obtained before the large allocation failed, such as
        // those of the small long-value column, must have been given back.
        const bool flat = heap_stays_flat([&] {
            CHILD_CHECK(DS_AppendRows(to.get(), from.get()) == ER_NO_MEMORY);
            CHILD_CHECK(to->ds_nrows == 1 && to->ds_capacity == 1);
            // The long values may be moved only once the new buffers are there. Moving them
            // earlier would leave a failed append with "mine" or "yours" in the wrong place or
            // lost.
            CHILD_CHECK(long_value(to.get(), 0, 0) == "mine");
            CHILD_CHECK(long_value(from.get(), 0, 0) == "yours");
        });
        CHILD_CHECK(flat);
    });
}

TEST(DsNoMemory, AllocAndCopyFailuresLeaveNothingBehind)
{
    if (kSanitized)
        GTEST_SKIP() << "address-space cap not usable under the sanitizers";
    expect_in_child([] {
        DsPtr ds = make_ds({{BT_INTEGER, 4}, {BT_CHAR4, kBig}}, 1);
        set_raw(ds.get(), 0, 0, u32le(7));
        ds->ds_nrows = 1;
        cap_address_space(32u << 20);
        const bool flat = heap_stays_flat([&] {
            // Re-allocating: the small column succeeds, the large one fails.
            CHILD_CHECK(DS_AllocRows(ds.get(), 2) == ER_NO_MEMORY);
            // The new buffers have to be complete before the old ones are released, so a failed
            // call still leaves the old capacity, row count and value.
            CHILD_CHECK(ds->ds_capacity == 1 && ds->ds_nrows == 1);
            CHILD_CHECK(get_cell(ds.get(), 0, 0) == u32le(7));

            // The value 0x1 is not a usable pointer and is not followed. It shows that a failed
            // DS_Dup does not touch its output, which a null start value could not tell from a
            // reset to null.
            DATASET* copy = reinterpret_cast<DATASET*>(0x1);
            CHILD_CHECK(DS_Dup(&copy, ds.get()) == ER_NO_MEMORY);
            CHILD_CHECK(copy == reinterpret_cast<DATASET*>(0x1));
            DATASET* like = nullptr;
            CHILD_CHECK(DS_InitLike(&like, ds.get(), 1) == ER_NO_MEMORY);
            CHILD_CHECK(like == nullptr);
            DATASET* self = ds.get();
            // The reversed dataset has to be built before the old one is given up, so on failure
            // the caller's pointer still leads to the intact original.
            CHILD_CHECK(DS_ReverseRows(&self) == ER_NO_MEMORY);
            CHILD_CHECK(self == ds.get());
            CHILD_CHECK(DS_InsertColumn(ds.get(), 0, BT_CHAR, kBig) == ER_NO_MEMORY);
            CHILD_CHECK(ds->ds_ncols == 2);
            // This asks for 96 MiB in a single cell. The old buffer must survive the failure, and
            // the width must not change ahead of the data, or later reads would run past the
            // buffer.
            CHILD_CHECK(DS_WidenColumn(ds.get(), 1, 2 * kBig, 0) == ER_NO_MEMORY);
            CHILD_CHECK(ds->ds_cols[1].dc_width == kBig);

            ROWSTATUS* rs = nullptr;
            // Even at one bit per row, 2^30 rows would take 128 MiB, well above the headroom.
            CHILD_CHECK(RowStatusCreate(&rs, 1 << 30) == ER_NO_MEMORY);
            CHILD_CHECK(rs == nullptr);
        });
        CHILD_CHECK(flat);
    });
}

TEST(DsNoMemory, CopyColumnIntoAnEmptyTargetChangesNothing)
{
    if (kSanitized)
        GTEST_SKIP() << "address-space cap not usable under the sanitizers";
    expect_in_child([] {
        // The source holds its 48 MiB cell before the cap, while the target has a layout but no
        // buffers, so the copy has to allocate both of its columns.
        DsPtr src = make_ds({{BT_INTEGER, 4}, {BT_CHAR4, kBig}}, 1);
        src->ds_nrows = 1;
        DsPtr dst = make_ds({{BT_INTEGER, 4}, {BT_CHAR4, kBig}}, 0);
        cap_address_space(32u << 20);
        const bool flat = heap_stays_flat([&] {
            // Column 0 copies, but the other column cannot get its buffers.
            CHILD_CHECK(DS_CopyColumn(dst.get(), src.get(), 0, 0) == ER_NO_MEMORY);
            // What column 0 had received must be taken back, pointer included. A single filled
            // column beside one without buffers would break the rule that the columns share one
            // capacity.
            CHILD_CHECK(dst->ds_nrows == 0 && dst->ds_capacity == 0);
            CHILD_CHECK(dst->ds_cols[0].dc_data == nullptr);
        });
        CHILD_CHECK(flat);
    });
}

}  // namespace

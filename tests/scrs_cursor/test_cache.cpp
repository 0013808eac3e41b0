// The cache files and the dataset cache: the byte layout of stored cells,
// ranges read back through the index, and the snapshot's window over files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rowset/dataset.h"
#include "scrs/cursor/cache/dsc.h"
#include "scrs/cursor/cache/rowio.h"

namespace {

// Reads a whole file back through the same FILE* the code under test writes to. It leaves the
// position at the end of the file, so a rowio call made afterwards cannot count on finding the
// position where it left it.
std::vector<unsigned char> bytes(FILE* fp)
{
    // Pushes out buffered writes before the size is taken. The seeks that follow also matter,
    // because a stream open for update must be repositioned between writing and reading.
    fflush(fp);
    fseek(fp, 0, SEEK_END);
    std::vector<unsigned char> out(static_cast<size_t>(ftell(fp)));
    fseek(fp, 0, SEEK_SET);
    // EXPECT and not ASSERT, since a fatal gtest assertion can only stand in a function that
    // returns void.
    EXPECT_EQ(fread(out.data(), 1, out.size(), fp), out.size());
    return out;
}

// A dataset of n rows: an integer (the row number) and a 4-byte-prefixed text.
void make(DATASET* ds, int n, int firstValue = 0)
{
    // A fatal failure here leaves only this helper. The calling test goes on with a half-built
    // dataset, so the first failure reported is the one to look at.
    ASSERT_EQ(DS_Init(ds, 2), 0);
    ds->ds_ncols = 2;
    ds->ds_cols[0].dc_type = BT_INTEGER;
    ds->ds_cols[0].dc_width = 4;
    ds->ds_cols[1].dc_type = BT_CHAR4;
    // Four bytes of length and up to eight of text; the rows below use only six of the twelve.
    ds->ds_cols[1].dc_width = 12;
    ASSERT_EQ(DS_AllocRows(ds, n), 0);
    for (int r = 0; r < n; ++r) {
        const int32_t v = firstValue + r;
        memcpy(ds->ds_cols[0].dc_data + 4 * r, &v, 4);
        ds->ds_cols[0].dc_ind[r] = IND_VALUE;
        const uint32_t len = 2;
        memcpy(ds->ds_cols[1].dc_data + 12 * r, &len, 4);
        memcpy(ds->ds_cols[1].dc_data + 12 * r + 4, "ab", 2);
        // The NULLs follow the row's place in this batch, not its value: rows 2, 5, 8 and so on
        // are NULL even when firstValue is not 0. A test that joins several batches must count
        // from the start of each one.
        ds->ds_cols[1].dc_ind[r] = r % 3 == 2 ? IND_NULL : IND_VALUE;
    }
    // The row count is set by hand once the cells are filled; DS_AllocRows is asked only for the
    // room.
    ds->ds_nrows = n;
}

int32_t value(const DATASET* ds, int r)
{
    int32_t v;
    memcpy(&v, ds->ds_cols[0].dc_data + 4 * r, 4);
    return v;
}

// Pins the stored bytes themselves, so a change of layout fails here even if writing and reading
// still agree with each other. The expected bytes are in little-endian order.
TEST(CacheFiles, CellsAreStoredAsTheirIndicatorAndValueBytes)
{
    DATASET ds{};
    ASSERT_EQ(DS_Init(&ds, 4), 0);
    ds.ds_ncols = 4;
    const uint32_t types[] = {BT_INTEGER, BT_CHAR4, BT_DOUBLE, BT_SMALLINT};
    const uint32_t widths[] = {4, 8, 8, 2};
    for (int c = 0; c < 4; ++c) {
        ds.ds_cols[c].dc_type = types[c];
        ds.ds_cols[c].dc_width = widths[c];
    }
    ASSERT_EQ(DS_AllocRows(&ds, 1), 0);
    ds.ds_nrows = 1;
    const int32_t seven = 7;
    memcpy(ds.ds_cols[0].dc_data, &seven, 4);
    ds.ds_cols[0].dc_ind[0] = IND_VALUE;
    const uint32_t two = 2;
    memcpy(ds.ds_cols[1].dc_data, &two, 4);
    memcpy(ds.ds_cols[1].dc_data + 4, "ab", 2);
    ds.ds_cols[1].dc_ind[0] = IND_VALUE;
    const int16_t minusTwo = -2;
    memcpy(ds.ds_cols[3].dc_data, &minusTwo, 2);
    // Column 2, the double, is never given a value or an indicator, so its cell keeps the NULL
    // that DS_AllocRows leaves.
    ds.ds_cols[3].dc_ind[0] = IND_VALUE;
    FILE* data = tmpfile();
    FILE* index = tmpfile();
    // When writing, 0 and 0 do not select a range: every row of the dataset goes into the files.
    ASSERT_TRUE(rowio_ReadRange(ROWIO_WRITE, data, index, &ds, 0, 0));
    const std::vector<unsigned char> all = bytes(data);
    // The data file opens with 8 bytes and then 8 more for each column, so with four columns the
    // first row starts at byte 40.
    const size_t header = 8 + 8 * 4;
    const std::vector<unsigned char> row(all.begin() + header, all.end());
    // Each cell is a 4-byte indicator, 0 for a value and all ones for NULL, followed by the value.
    // The integer takes 4 + 4 bytes, the text 4 + 4 + 2 without its padding, the NULL double only
    // its 4, and the smallint 4 + 4 because -2 is widened to four bytes: 30 in all.
    const std::vector<unsigned char> expected = {0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'a', 'b',
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(row, expected);
    // The index holds one 8-byte offset per row, counted from the start of the data file, so row 0
    // is at 40 and not at 0.
    EXPECT_EQ(bytes(index), (std::vector<unsigned char>{static_cast<unsigned char>(header), 0, 0, 0, 0, 0, 0, 0}));
    DATASET back{};
    ASSERT_TRUE(rowio_ReadRange(ROWIO_READ, data, index, &back, 0, 0));
    EXPECT_EQ(back.ds_nrows, 1);
    EXPECT_EQ(back.ds_cols[2].dc_ind[0], IND_NULL);
    EXPECT_EQ(value(&back, 0), 7);
    EXPECT_EQ(memcmp(back.ds_cols[1].dc_data + 4, "ab", 2), 0);
    // A first row at the stored count is outside the file.
    EXPECT_FALSE(rowio_ReadRange(ROWIO_READ, data, index, &back, 1, 1));
    DS_Free(&back);
    DS_Free(&ds);
    fclose(data);
    fclose(index);
}

// Rows past 4 GiB of data (a static cursor over a result of large values)
// keep their offsets: the data file here grows by a hole, so that nothing
// of that size is written.
TEST(CacheFiles, RowsBeyondFourGibibytesAreReadBack)
{
    DATASET ds{};
    make(&ds, 1);
    FILE* data = tmpfile();
    FILE* index = tmpfile();
    ASSERT_TRUE(rowio_ReadRange(ROWIO_WRITE, data, index, &ds, 0, 0));
    // 5 GiB is past the 4 GiB that a 32-bit offset can hold, so an offset cut to 32 bits anywhere
    // would lead to the wrong place. The LL keeps the shift itself in 64 bits.
    ASSERT_EQ(ftruncate(fileno(data), 5LL << 30), 0);
    DATASET more{};
    // The values start at 7 to tell these rows from row 0, which holds 0. Stored row 1 is then 7
    // and row 2 is 8, hence 6 + first below.
    make(&more, 2, 7);
    ASSERT_TRUE(rowio_Append(data, index, &more));
    EXPECT_EQ(rowio_StoredRows(data), 3);
    for (int first : {1, 2}) {
        DATASET back{};
        ASSERT_TRUE(rowio_ReadRange(ROWIO_READ, data, index, &back, first, 1)) << first;
        ASSERT_EQ(back.ds_nrows, 1);
        EXPECT_EQ(value(&back, 0), 6 + first);
        DS_Free(&back);
    }
    DS_Free(&more);
    DS_Free(&ds);
    fclose(data);
    fclose(index);
}

TEST(CacheFiles, AppendedRowsAreReadBackByRangeAndLongValuesSurvive)
{
    DATASET ds{};
    make(&ds, 5200);
    FILE* data = tmpfile();
    FILE* index = tmpfile();
    ASSERT_TRUE(rowio_ReadRange(ROWIO_WRITE, data, index, &ds, 0, 0));
    // The three batches start at rows 5200, 5400 and 5600, and each restarts the NULL pattern of
    // make.
    for (int i = 0; i < 3; ++i) {
        DATASET more{};
        make(&more, 200, 5200 + 200 * i);
        ASSERT_TRUE(rowio_Append(data, index, &more));
        DS_Free(&more);
    }
    EXPECT_EQ(rowio_StoredRows(data), 5800);
    EXPECT_EQ(bytes(index).size(), 5800u * 8);
    DATASET back{};
    // Asks for 50 rows where only 10 are left; the range is cut at the last stored row and is not
    // refused.
    ASSERT_TRUE(rowio_ReadRange(ROWIO_READ, data, index, &back, 5790, 50));
    ASSERT_EQ(back.ds_nrows, 10);
    for (int r = 0; r < 10; ++r) EXPECT_EQ(value(&back, r), 5790 + r);
    // Row 5792 is row 192 of the last batch, and 192 % 3 is 0, so it holds a value. Counted from
    // the start of the file it would be 5792 % 3 = 2, a NULL, so this check tells the two ways of
    // counting apart.
    EXPECT_EQ(back.ds_cols[1].dc_ind[2], ((5792 - 5600) % 3 == 2) ? IND_NULL : IND_VALUE);
    EXPECT_EQ(back.ds_cols[1].dc_ind[0], ((5790 - 5600) % 3 == 2) ? IND_NULL : IND_VALUE);
    DS_Free(&back);
    DS_Free(&ds);
    fclose(data);
    fclose(index);

    // An empty long value reads back as an empty terminated block.
    DATASET lg{};
    ASSERT_EQ(DS_Init(&lg, 1), 0);
    lg.ds_ncols = 1;
    lg.ds_cols[0].dc_type = BT_LONGCHAR;
    lg.ds_cols[0].dc_width = 16;
    ASSERT_EQ(DS_AllocRows(&lg, 2), 0);
    lg.ds_nrows = 2;
    // A long value's cell is a length and a pointer to a separate block. The first has no block at
    // all, the second has one on the heap.
    LongDataCell cells[2] = {{0, nullptr}, {3, strdup("xyz")}};
    memcpy(lg.ds_cols[0].dc_data, cells, sizeof cells);
    lg.ds_cols[0].dc_ind[0] = lg.ds_cols[0].dc_ind[1] = IND_VALUE;
    data = tmpfile();
    index = tmpfile();
    ASSERT_TRUE(rowio_ReadRange(ROWIO_WRITE, data, index, &lg, 0, 0));
    // back was released by DS_Free above and is not zeroed again, so the read relies on a freed
    // dataset being fit for reuse.
    ASSERT_TRUE(rowio_ReadRange(ROWIO_READ, data, index, &back, 0, 0));
    LongDataCell got[2];
    memcpy(got, back.ds_cols[0].dc_data, sizeof got);
    EXPECT_EQ(got[0].ld_length, 0u);
    // The null pointer that went in must come back as a real block, so that a reader can use the
    // text without testing for null.
    ASSERT_NE(got[0].ld_data, nullptr);
    EXPECT_EQ(static_cast<char*>(got[0].ld_data)[0], '\0');
    EXPECT_STREQ(static_cast<char*>(got[1].ld_data), "xyz");
    DS_Free(&back);
    DS_Free(&lg);
    fclose(data);
    fclose(index);
}

// One column of each stored type, with values that differ from row to row
// and a NULL in every fifth row (a different one per column).
void makeEveryType(DATASET* ds, int n, int firstValue)
{
    static const struct {
        uint32_t type, width;
    } cols[] = {{BT_BIT, 1},      {BT_TINYINT, 1},    {BT_SMALLINT, 2},  {BT_INTEGER, 4},   {BT_UTINYINT, 1},
                {BT_USMALLINT, 2}, {BT_UINTEGER, 4},  {BT_REAL, 4},      {BT_DOUBLE, 8},    {BT_DATE, 6},
                {BT_TIME, 6},     {BT_TIMESTAMP, 16}, {BT_CHAR, 6},      {BT_BINARY, 3},    {BT_CSTRING, 9},
                {BT_CHAR1, 9},    {BT_CHAR2, 10},     {BT_CHAR4, 12},    {BT_BINARY1, 5},   {BT_BINARY2, 6},
                {BT_BINARY4, 8},  {BT_WCHAR, 8},      {BT_WSTRING, 10},  {BT_WCHAR4, 12},   {BT_LONGCHAR, 16},
                {BT_LONGBINARY, 16}, {BT_LONGWCHAR, 16}};
    const int ncols = static_cast<int>(sizeof cols / sizeof cols[0]);
    ASSERT_EQ(DS_Init(ds, ncols), 0);
    ds->ds_ncols = static_cast<uint16_t>(ncols);
    for (int c = 0; c < ncols; ++c) {
        ds->ds_cols[c].dc_type = cols[c].type;
        ds->ds_cols[c].dc_width = cols[c].width;
    }
    ASSERT_EQ(DS_AllocRows(ds, n), 0);
    for (int r = 0; r < n; ++r) {
        // Every value, length and NULL below comes from v, the row's number in the whole result,
        // and not from r. That is why a part made with firstValue 400 equals rows 400 onwards of a
        // dataset made in one go.
        const uint32_t v = static_cast<uint32_t>(firstValue + r);
        for (int c = 0; c < ncols; ++c) {
            DSCOL* col = &ds->ds_cols[c];
            uint8_t* cell = col->dc_data + static_cast<size_t>(r) * col->dc_width;
            // Row 0 has NULLs in columns 0, 5, 10 and so on, row 1 in columns 4, 9, 14. The cell
            // is skipped entirely, relying on DS_AllocRows to leave it NULL.
            if ((v + static_cast<uint32_t>(c)) % 5 == 0) continue;   // stays NULL
            col->dc_ind[r] = IND_VALUE;
            const uint32_t len = v % 3;   // 0, 1 or 2 bytes (units) of prefixed and long values
            switch (col->dc_type) {
            case BT_BIT: cell[0] = v & 1; break;
            case BT_LONGCHAR:
            case BT_LONGBINARY:
            case BT_LONGWCHAR: {
                // Wide long values give their length in units of two bytes, so a length of 2 needs
                // 4 bytes.
                const size_t bytes = col->dc_type == BT_LONGWCHAR ? 2 * len : len;
                // The two extra zero bytes end the block for narrow and wide text alike, and an
                // empty value still gets a block.
                auto* block = static_cast<uint8_t*>(calloc(1, bytes + 2));
                for (size_t k = 0; k < bytes; ++k) block[k] = static_cast<uint8_t>(v + k + 1);
                LongDataCell ld{len, block};
                memcpy(cell, &ld, sizeof ld);
                break;
            }
            case BT_CHAR1:
            case BT_BINARY1:
                cell[0] = static_cast<uint8_t>(len);
                for (uint32_t k = 0; k < len; ++k) cell[1 + k] = static_cast<uint8_t>(v + k);
                break;
            case BT_CHAR2:
            case BT_BINARY2: {
                const uint16_t l16 = static_cast<uint16_t>(len);
                memcpy(cell, &l16, 2);
                for (uint32_t k = 0; k < len; ++k) cell[2 + k] = static_cast<uint8_t>(v + k);
                break;
            }
            case BT_CHAR4:
            case BT_BINARY4:
            case BT_WCHAR4: {
                memcpy(cell, &len, 4);
                // The prefix counts units here too, so wide text copies twice as many bytes as its
                // length says.
                const uint32_t bytes = col->dc_type == BT_WCHAR4 ? 2 * len : len;
                for (uint32_t k = 0; k < bytes; ++k) cell[4 + k] = static_cast<uint8_t>(v + k);
                break;
            }
            case BT_DATE:
            case BT_TIME:
            case BT_TIMESTAMP: {
                // Parts that use the whole 16 bits, a negative year, a fraction.
                const int16_t year = static_cast<int16_t>(v % 2 ? -static_cast<int32_t>(v % 4000) : v % 65536);
                memcpy(cell, &year, 2);
                // Dates and times are 6 bytes wide and stop after the parts at 2 and 4. A
                // timestamp goes on to the part at 10, leaving bytes 12 to 15 for the fraction.
                // The product is cut to 16 bits: v = 400 at k = 2 gives 3167602, stored as 21874.
                for (uint32_t k = 2; k + 1 < col->dc_width && k < 12; k += 2) {
                    const uint16_t part = static_cast<uint16_t>(v * 7919u + k);
                    memcpy(cell + k, &part, 2);
                }
                if (col->dc_type == BT_TIMESTAMP) {
                    const uint32_t fraction = v * 1000003u;
                    memcpy(cell + 12, &fraction, 4);
                }
                break;
            }
            case BT_TINYINT:
            case BT_SMALLINT: {
                // Negative values survive the widening to 4 bytes.
                const int16_t x = static_cast<int16_t>(-static_cast<int32_t>(v % 30000));
                // A tinyint copies one byte of the two, which on a little-endian machine is the
                // low one: v = 5 stores 0xFB, again -5.
                memcpy(cell, &x, col->dc_width);
                break;
            }
            default:
                // Every byte of the element, padding included.
                for (uint32_t k = 0; k < col->dc_width; ++k) cell[k] = static_cast<uint8_t>(v * 31u + k);
                break;
            }
        }
    }
    ds->ds_nrows = n;
}

// Row r of got equals row `at` of want, cell by cell, indicators included.
void expectSameRow(const DATASET* got, int r, const DATASET* want, int at)
{
    int equal = 0;
    // The return value tells only whether the comparison could be made; the answer itself comes
    // back in equal.
    ASSERT_EQ(DS_CompareRows(got, r, want, at, &equal), 0);
    EXPECT_TRUE(equal) << "row " << at;
    for (int c = 0; c < want->ds_ncols; ++c)
        EXPECT_EQ(got->ds_cols[c].dc_ind[r], want->ds_cols[c].dc_ind[at]) << "row " << at << " column " << c;
}

// Files started with a block of rows and grown by appends read back every
// range exactly as the rows were, whatever the types, NULLs and lengths.
TEST(CacheFiles, EveryTypeReadsBackAsWrittenFromAnyRange)
{
    DATASET all{};
    // The reference, built in one piece, against which each range read from the files is compared.
    makeEveryType(&all, 1000, 0);
    FILE* data = tmpfile();
    FILE* index = tmpfile();
    DATASET part{};
    makeEveryType(&part, 400, 0);
    ASSERT_TRUE(rowio_ReadRange(ROWIO_WRITE, data, index, &part, 0, 0));
    DS_Free(&part);
    // The appends begin at rows 400, 600 and 800.
    for (int base = 400; base < 1000; base += 200) {
        makeEveryType(&part, 200, base);
        ASSERT_TRUE(rowio_Append(data, index, &part));
        DS_Free(&part);
    }
    EXPECT_EQ(rowio_StoredRows(data), 1000);
    const struct {
        int first, count, rows;
    } ranges[] = {{0, 1, 1}, {0, 0, 1000}, {399, 2, 2}, {577, 100, 100}, {990, 100, 10}, {999, 1, 1}};
    // 399 for 2 rows crosses from the first block into the first append, and 577 for 100 crosses
    // row 600 between two appends. A count of 0 reads to the end, and 990 for 100 is cut to 10
    // rows.
    for (const auto& range : ranges) {
        DATASET back{};
        ASSERT_TRUE(rowio_ReadRange(ROWIO_READ, data, index, &back, range.first, range.count));
        ASSERT_EQ(back.ds_nrows, range.rows) << "from " << range.first;
        for (int r = 0; r < back.ds_nrows; ++r) expectSameRow(&back, r, &all, range.first + r);
        DS_Free(&back);
    }
    DATASET back{};
    EXPECT_FALSE(rowio_ReadRange(ROWIO_READ, data, index, &back, 1000, 1));
    DS_Free(&back);
    DS_Free(&all);
    fclose(data);
    fclose(index);
}

TEST(DatasetCache, RowsSpillPastTheLimitAndJumpsReadOnlyTheirRows)
{
    DSC dsc;
    dsc_Init(&dsc);
    DATASET rows{};
    DATASET first{};
    make(&first, 5000);
    ASSERT_EQ(dsc_Add(&dsc, &rows, &first), 0);
    EXPECT_EQ(dsc.dsc_state, DSC_STATE_MEMORY) << "exactly 5000 rows stay in memory";
    DATASET more{};
    make(&more, 1000, 5000);
    // The limit is crossed by this add, 6000 rows against 5000. The rows then live in the files,
    // and the caller's dataset is left empty until a window is asked for.
    ASSERT_EQ(dsc_Add(&dsc, &rows, &more), 0);
    EXPECT_EQ(dsc.dsc_state, DSC_STATE_FILES);
    EXPECT_EQ(rows.ds_nrows, 0);
    EXPECT_EQ(dsc.dsc_rowCount, 6000);
    // Each step: the rows asked for, then the window expected.
    const struct {
        int32_t first, count, start, rows;
    } steps[] = {
        {0, 10, 0, 10},            // a jump reads just its rows
        {10, 10, 10, 1000},        // NEXT reads ahead
        {500, 10, 10, 1000},       // inside: nothing read
        {5990, 10, 5990, 10},      // a jump to the end
        {5980, 10, 4990, 1000},    // PRIOR reads ahead backwards
        {3000, 100, 3000, 100},    // a jump
        {3100, 3000, 3100, 2900},  // NEXT by a large rowset: twice its rows, cut at the end
        {1990, 3000, 0, 6000},     // PRIOR by it from the start of the window
    };
    // -1 is no row, so the first step passes only if dsc_Window sets it. Afterwards start and rows
    // carry over from step to step.
    int32_t start = -1;
    for (const auto& step : steps) {
        ASSERT_EQ(dsc_Window(&dsc, step.first, step.count, &start, &rows), 0) << "first " << step.first;
        EXPECT_EQ(start, step.start) << "first " << step.first;
        EXPECT_EQ(rows.ds_nrows, step.rows) << "first " << step.first;
        // Checks the rows themselves and not only the window's bounds. ASSERT stops at the first
        // wrong row instead of reporting thousands.
        for (int r = 0; r < rows.ds_nrows; ++r) ASSERT_EQ(value(&rows, r), start + r);
    }
    DS_Free(&rows);
    DS_Free(&more);
    DSC_Close(&dsc);
    EXPECT_EQ(dsc.dsc_dataFile, nullptr);
}

}  // namespace

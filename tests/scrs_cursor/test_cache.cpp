// The cache files and the dataset cache: the byte layout of stored cells,
// ranges read back through the index, and the snapshot's window over files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "rowset/dataset.h"
#include "scrs/cursor/cache/dsc.h"
#include "scrs/cursor/cache/rowio.h"

namespace {

std::vector<unsigned char> bytes(FILE* fp)
{
    fflush(fp);
    fseek(fp, 0, SEEK_END);
    std::vector<unsigned char> out(static_cast<size_t>(ftell(fp)));
    fseek(fp, 0, SEEK_SET);
    EXPECT_EQ(fread(out.data(), 1, out.size(), fp), out.size());
    return out;
}

// A dataset of n rows: an integer (the row number) and a 4-byte-prefixed text.
void make(DATASET* ds, int n, int firstValue = 0)
{
    ASSERT_EQ(DS_Init(ds, 2), 0);
    ds->ds_ncols = 2;
    ds->ds_cols[0].dc_type = BT_INTEGER;
    ds->ds_cols[0].dc_width = 4;
    ds->ds_cols[1].dc_type = BT_CHAR4;
    ds->ds_cols[1].dc_width = 12;
    ASSERT_EQ(DS_AllocRows(ds, n), 0);
    for (int r = 0; r < n; ++r) {
        const int32_t v = firstValue + r;
        memcpy(ds->ds_cols[0].dc_data + 4 * r, &v, 4);
        ds->ds_cols[0].dc_ind[r] = IND_VALUE;
        const uint32_t len = 2;
        memcpy(ds->ds_cols[1].dc_data + 12 * r, &len, 4);
        memcpy(ds->ds_cols[1].dc_data + 12 * r + 4, "ab", 2);
        ds->ds_cols[1].dc_ind[r] = r % 3 == 2 ? IND_NULL : IND_VALUE;
    }
    ds->ds_nrows = n;
}

int32_t value(const DATASET* ds, int r)
{
    int32_t v;
    memcpy(&v, ds->ds_cols[0].dc_data + 4 * r, 4);
    return v;
}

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
    ds.ds_cols[3].dc_ind[0] = IND_VALUE;
    FILE* data = tmpfile();
    FILE* index = tmpfile();
    ASSERT_TRUE(rowio_ReadRange(ROWIO_WRITE, data, index, &ds, 0, 0));
    const std::vector<unsigned char> all = bytes(data);
    const size_t header = 8 + 8 * 4;
    const std::vector<unsigned char> row(all.begin() + header, all.end());
    const std::vector<unsigned char> expected = {0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'a', 'b',
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(row, expected);
    EXPECT_EQ(bytes(index), (std::vector<unsigned char>{static_cast<unsigned char>(header), 0, 0, 0}));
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

TEST(CacheFiles, AppendedRowsAreReadBackByRangeAndLongValuesSurvive)
{
    DATASET ds{};
    make(&ds, 5200);
    FILE* data = tmpfile();
    FILE* index = tmpfile();
    ASSERT_TRUE(rowio_ReadRange(ROWIO_WRITE, data, index, &ds, 0, 0));
    for (int i = 0; i < 3; ++i) {
        DATASET more{};
        make(&more, 200, 5200 + 200 * i);
        ASSERT_TRUE(rowio_Append(data, index, &more));
        DS_Free(&more);
    }
    EXPECT_EQ(rowio_StoredRows(data), 5800);
    EXPECT_EQ(bytes(index).size(), 23200u);
    DATASET back{};
    ASSERT_TRUE(rowio_ReadRange(ROWIO_READ, data, index, &back, 5790, 50));
    ASSERT_EQ(back.ds_nrows, 10);
    for (int r = 0; r < 10; ++r) EXPECT_EQ(value(&back, r), 5790 + r);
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
    LongDataCell cells[2] = {{0, nullptr}, {3, strdup("xyz")}};
    memcpy(lg.ds_cols[0].dc_data, cells, sizeof cells);
    lg.ds_cols[0].dc_ind[0] = lg.ds_cols[0].dc_ind[1] = IND_VALUE;
    data = tmpfile();
    index = tmpfile();
    ASSERT_TRUE(rowio_ReadRange(ROWIO_WRITE, data, index, &lg, 0, 0));
    ASSERT_TRUE(rowio_ReadRange(ROWIO_READ, data, index, &back, 0, 0));
    LongDataCell got[2];
    memcpy(got, back.ds_cols[0].dc_data, sizeof got);
    EXPECT_EQ(got[0].ld_length, 0u);
    ASSERT_NE(got[0].ld_data, nullptr);
    EXPECT_EQ(static_cast<char*>(got[0].ld_data)[0], '\0');
    EXPECT_STREQ(static_cast<char*>(got[1].ld_data), "xyz");
    DS_Free(&back);
    DS_Free(&lg);
    fclose(data);
    fclose(index);
}

TEST(DatasetCache, RowsSpillPastTheLimitAndAreReadThroughACentredWindow)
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
    ASSERT_EQ(dsc_Add(&dsc, &rows, &more), 0);
    EXPECT_EQ(dsc.dsc_state, DSC_STATE_FILES);
    EXPECT_EQ(rows.ds_nrows, 0);
    EXPECT_EQ(dsc.dsc_rowCount, 6000);
    int32_t start = -1;
    ASSERT_EQ(dsc_Window(&dsc, 0, 10, &start, &rows), 0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(rows.ds_nrows, 5000);
    ASSERT_EQ(dsc_Window(&dsc, 4995, 10, &start, &rows), 0);
    EXPECT_EQ(start, 2500);
    EXPECT_EQ(value(&rows, 4995 - start), 4995);
    ASSERT_EQ(dsc_Window(&dsc, 5990, 10, &start, &rows), 0);
    EXPECT_EQ(start, 2500) << "served without reloading";
    // A request larger than half the window doubles it.
    ASSERT_EQ(dsc_Window(&dsc, 0, 3000, &start, &rows), 0);
    EXPECT_EQ(dsc.dsc_windowRows, 6000);
    DS_Free(&rows);
    DS_Free(&more);
    DSC_Close(&dsc);
    EXPECT_EQ(dsc.dsc_dataFile, nullptr);
}

}  // namespace

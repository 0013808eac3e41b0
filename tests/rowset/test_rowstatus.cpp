// Row-status sets.
#include <gtest/gtest.h>
#include <sqlext.h>

#include "dsfixture.h"
#include "rowset/rowstatus.h"

using namespace dstest;

namespace {

// Takes one set through refused creation, creation, reset, clear and free. The steps share rs, so
// their order matters: the refused calls must leave it null.
TEST(RowStatus, CreateResetFree)
{
    ROWSTATUS* rs = nullptr;
    EXPECT_EQ(RowStatusCreate(&rs, 0), ER_GENERAL);
    EXPECT_EQ(RowStatusCreate(&rs, -4), ER_GENERAL);
    EXPECT_EQ(RowStatusCreate(nullptr, 5), ER_GENERAL);
    EXPECT_EQ(rs, nullptr);

    ASSERT_EQ(RowStatusCreate(&rs, 5), ER_NONE);
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->rs_count, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rs->rs_status[i], SQL_ROW_NOROW);
    ASSERT_NE(rs->rs_rows, nullptr);
    EXPECT_EQ(rs->rs_rows->ds_nslots, 0);
    EXPECT_EQ(rs->rs_rows->ds_cols, nullptr);

    // The cursor library fills the rows; a reset releases them.
    DS_Free(rs->rs_rows);
    // DS_Free leaves the struct itself allocated, so it is freed here before the pointer is
    // replaced.
    std::free(rs->rs_rows);
    rs->rs_rows = make_ds({{BT_LONGCHAR, 16}}, 2).release();
    set_long_text(rs->rs_rows, 0, 0, "row");
    rs->rs_rows->ds_nrows = 1;
    rs->rs_status[0] = SQL_ROW_SUCCESS;
    // Shrinks the set from 5 rows to 2; the one-column dataset goes back to 0 columns.
    ASSERT_EQ(RowStatusReset(rs, 2), ER_NONE);
    EXPECT_EQ(rs->rs_count, 2);
    EXPECT_EQ(rs->rs_status[0], SQL_ROW_NOROW);
    EXPECT_EQ(rs->rs_rows->ds_ncols, 0);

    // A refused reset keeps the earlier count of 2.
    EXPECT_EQ(RowStatusReset(rs, 0), ER_GENERAL);
    EXPECT_EQ(RowStatusReset(nullptr, 3), ER_GENERAL);
    EXPECT_EQ(rs->rs_count, 2);

    // Clearing empties the fields but keeps the struct, so rs stays readable until RowStatusFree
    // nulls it.
    RowStatusClear(rs);
    EXPECT_EQ(rs->rs_status, nullptr);
    EXPECT_EQ(rs->rs_rows, nullptr);
    EXPECT_EQ(rs->rs_count, 0);
    RowStatusClear(nullptr);

    RowStatusFree(&rs);
    EXPECT_EQ(rs, nullptr);
    RowStatusFree(&rs);
    RowStatusFree(nullptr);
}

}  // namespace

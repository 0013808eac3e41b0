// Row-status sets.
#include "rowset/rowstatus.h"

#include <sqlext.h>

#include <cstdlib>

#include "rowset/dataset.h"

void RowStatusClear(ROWSTATUS* rs)
{
    if (!rs)
        return;
    if (rs->rs_rows) {
        // DS_Free does not free the record itself, which came from calloc in RowStatusReset.
        DS_Free(rs->rs_rows);
        std::free(rs->rs_rows);
    }
    std::free(rs->rs_status);
    rs->rs_rows = nullptr;
    rs->rs_status = nullptr;
    // A count without statuses behind it would send readers into a null array.
    rs->rs_count = 0;
}

ErrCode RowStatusReset(ROWSTATUS* rs, int32_t n)
{
    if (!rs || n <= 0)
        return ER_GENERAL;
    // Clearing comes first, so the record's pointers must be null or its own, and the old rows are
    // gone even when an allocation below fails.
    RowStatusClear(rs);
    auto* status = static_cast<int16_t*>(std::malloc(static_cast<size_t>(n) * sizeof(int16_t)));
    if (!status)
        return ER_NO_MEMORY;
    auto* rows = static_cast<DATASET*>(std::calloc(1, sizeof(DATASET)));
    if (!rows) {
        std::free(status);
        return ER_NO_MEMORY;
    }
    DS_Init(rows, 0);
    for (int32_t i = 0; i < n; ++i)
        status[i] = SQL_ROW_NOROW;
    // The record is filled only after both allocations succeed, never with one array alone.
    rs->rs_status = status;
    rs->rs_rows = rows;
    rs->rs_count = n;
    return ER_NONE;
}

ErrCode RowStatusCreate(ROWSTATUS** out, int32_t n)
{
    if (!out || n <= 0)
        return ER_GENERAL;
    // The record must start zeroed, since RowStatusReset first frees whatever its pointers name.
    auto* rs = static_cast<ROWSTATUS*>(std::calloc(1, sizeof(ROWSTATUS)));
    if (!rs)
        return ER_NO_MEMORY;
    ErrCode rc = RowStatusReset(rs, n);
    if (rc != ER_NONE) {
        // A failed reset leaves nothing held, so only the record needs freeing.
        std::free(rs);
        return rc;
    }
    *out = rs;
    return ER_NONE;
}

void RowStatusFree(ROWSTATUS** p)
{
    if (!p)
        return;
    if (*p) {
        RowStatusClear(*p);
        std::free(*p);
    }
    *p = nullptr;
}

int16_t RowStatusGet(const ROWSTATUS* rs, int32_t row)
{
    // With rs_count 3, rows 1 to 3 read slots 0 to 2; rows 0 and 4 give SQL_ROW_ERROR.
    if (!rs || row < 1 || !rs->rs_status || row > rs->rs_count) return SQL_ROW_ERROR;
    return rs->rs_status[row - 1];
}

void RowStatusSet(ROWSTATUS* rs, int32_t row, int16_t status)
{
    // A row outside the set is ignored and the caller is not told.
    if (!rs || row < 1 || !rs->rs_status || row > rs->rs_count) return;
    rs->rs_status[row - 1] = status;
}

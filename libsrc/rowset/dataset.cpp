// Making, sizing and freeing datasets and their columns.
#include "rowset/dataset.h"

#include <cstdlib>
#include <cstring>

#include "rowset/cell.h"
#include "rowset/dscell.h"

namespace dsint {

// At least one byte is requested, so a null result means a failed allocation and never an empty
// value. The caller owns the block.
void* dup_bytes(const void* src, size_t n)
{
    void* p = std::malloc(n ? n : 1);
    if (p && n)
        std::memcpy(p, src, n);
    return p;
}

// Null is returned for a NULL cell, for a cell without a block and for a failed allocation; only
// *failed tells the last one apart. The returned block belongs to the caller.
void* dup_long_value(const DSCOL* c, int32_t row, bool* failed)
{
    *failed = false;
    if (c->dc_ind[row] == IND_NULL)
        return nullptr;
    LongDataCell ld = get_long(c, row);
    if (!ld.ld_data)
        return nullptr;
    void* p = dup_bytes(ld.ld_data, long_bytes(c->dc_type, ld.ld_length));
    if (!p)
        *failed = true;
    return p;
}

// Goes by the block pointer and not the indicator, so a block still attached to a NULL cell is
// released too. Lengths and indicators stay.
void free_long_values(DSCOL* c, int32_t from, int32_t to)
{
    if (!is_long(c) || !c->dc_data)
        return;
    for (int32_t r = from; r < to; ++r) {
        LongDataCell ld = get_long(c, r);
        if (ld.ld_data) {
            std::free(ld.ld_data);
            // Clearing the cell's pointer keeps a later pass from freeing the block twice.
            set_long_data(c, r, nullptr);
        }
    }
}

}  // namespace dsint

using namespace dsint;

static uint32_t saturate(uint64_t v)
{
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

static uint64_t round_up(uint64_t v, uint64_t m)
{
    // Rounds up to a multiple of m, which must not be 0: 10 with m = 4 gives 13 / 4 * 4 = 12.
    return (v + m - 1) / m * m;
}

uint64_t DS_RowBytes(const DATASET* ds, int32_t from, int32_t to)
{
    if (!ds || from >= to) return 0;
    uint64_t bytes = 0;
    for (uint16_t c = 0; c < ds->ds_ncols; ++c) {
        DSCOL* col = &ds->ds_cols[c];
        // Each cell counts with its 2-byte indicator, so 10 rows of a 4-byte column take 60 bytes.
        bytes += static_cast<uint64_t>(to - from) * (col->dc_width + sizeof(int16_t));
        // A column narrower than the record cannot be read as long cells; it counts by width
        // alone.
        if (!DS_IsLongType(col->dc_type) || col->dc_width < sizeof(LongDataCell)) continue;
        for (int32_t r = from; r < to; ++r) {
            if (col->dc_ind[r] != IND_NULL) bytes += LongBytes(col->dc_type, CellLong(CellAt(col, r)).ld_length);
        }
    }
    return bytes;
}

uint32_t DS_TypeWidth(uint32_t type, uint32_t n)
{
    if (type >= BT_COUNT) return n;
    const StorageType& st = StorageOf(type);
    // Multiplying in 64 bits keeps the product from wrapping before saturate sees it.
    const uint64_t bytes = static_cast<uint64_t>(n) * st.unit;
    switch (st.layout) {
    case CellLayout::Padded: return saturate(bytes);
    case CellLayout::Terminated: return saturate(bytes + st.unit);
    // With n = 5, unit 1 and prefix 2, 7 bytes round up to 8. Cells lie at multiples of the width,
    // so the rounding keeps every row's prefix aligned.
    case CellLayout::Prefixed: return saturate(round_up(bytes + st.prefix, st.prefix));
    case CellLayout::Long: return sizeof(LongDataCell);
    default: return st.size;
    }
}

// Zeroing wipes the block pointers of long cells, so their values must be freed or handed over
// beforehand.
void DS_ResetCells(DSCOL* col, int32_t from, int32_t to)
{
    const size_t w = col->dc_width;
    const size_t start = static_cast<size_t>(from) * w;
    std::memset(col->dc_data + start, 0, static_cast<size_t>(to) * w + 1 - start);
    for (int32_t r = from; r < to; ++r)
        col->dc_ind[r] = IND_NULL;
}

ErrCode DS_AllocColumn(DSCOL* col, int32_t n)
{
    if (!col || n < 0)
        return ER_GENERAL;
    if (DS_IsLongType(col->dc_type) && col->dc_width < sizeof(LongDataCell))
        return ER_GENERAL;
    if (n == 0) {
        col->dc_data = nullptr;
        col->dc_ind = nullptr;
        return ER_NONE;
    }
    // n < 2^31 and the width < 2^32: the product fits a 64-bit size.
    const size_t bytes = static_cast<size_t>(n) * col->dc_width + 1;
    // The extra byte also keeps the request above zero for a column of width 0, so null can only
    // mean failure.
    auto* data = static_cast<uint8_t*>(std::calloc(bytes, 1));
    auto* ind = static_cast<int16_t*>(std::malloc(static_cast<size_t>(n) * sizeof(int16_t)));
    // Either allocation may have succeeded alone; free accepts null, so both are released without
    // further tests.
    if (!data || !ind) {
        std::free(data);
        std::free(ind);
        return ER_NO_MEMORY;
    }
    // Needs a loop because zero-filled indicators would read as IND_VALUE.
    for (int32_t r = 0; r < n; ++r)
        ind[r] = IND_NULL;
    col->dc_data = data;
    col->dc_ind = ind;
    return ER_NONE;
}

// n must be the row count the buffers were allocated for: a larger one reads past them and a
// smaller one leaks long values. Those go first because their pointers live in dc_data.
void DS_FreeColumn(DSCOL* col, int32_t n)
{
    if (!col)
        return;
    free_long_values(col, 0, n);
    std::free(col->dc_data);
    std::free(col->dc_ind);
    col->dc_data = nullptr;
    col->dc_ind = nullptr;
}

ErrCode DS_Init(DATASET* ds, int nslots)
{
    if (!ds || nslots < 0 || nslots > UINT16_MAX)
        return ER_GENERAL;
    // The fields are cleared before allocating, so a failure leaves an empty dataset that DS_Free
    // accepts.
    ds->ds_capacity = 0;
    ds->ds_ncols = 0;
    ds->ds_nrows = 0;
    ds->ds_nslots = 0;
    ds->ds_cols = nullptr;
    if (nslots == 0)
        return ER_NONE;
    ds->ds_cols = static_cast<DSCOL*>(std::calloc(static_cast<size_t>(nslots), sizeof(DSCOL)));
    if (!ds->ds_cols)
        return ER_NO_MEMORY;
    ds->ds_nslots = static_cast<uint16_t>(nslots);
    return ER_NONE;
}

ErrCode DS_AllocRows(DATASET* ds, int32_t n)
{
    if (!ds || n < 0)
        return ER_GENERAL;
    if (ds->ds_ncols > ds->ds_nslots || (ds->ds_ncols && !ds->ds_cols))
        return ER_NO_MEMORY;
    const int ncols = ds->ds_ncols;
    // All columns are allocated before any is replaced, so that a failure
    // leaves every column as it was and matching the capacity.
    DSCOL* fresh = nullptr;
    if (n > 0 && ncols > 0) {
        fresh = static_cast<DSCOL*>(std::calloc(static_cast<size_t>(ncols), sizeof(DSCOL)));
        if (!fresh)
            return ER_NO_MEMORY;
        for (int i = 0; i < ncols; ++i) {
            // DS_AllocColumn sizes the buffers from these two fields, so they must be set first.
            fresh[i].dc_type = ds->ds_cols[i].dc_type;
            fresh[i].dc_width = ds->ds_cols[i].dc_width;
            ErrCode rc = DS_AllocColumn(&fresh[i], n);
            if (rc != ER_NONE) {
                // Only the earlier columns need undoing, since the failed one has released its own
                // buffers.
                for (int j = 0; j < i; ++j)
                    DS_FreeColumn(&fresh[j], n);
                std::free(fresh);
                return rc;
            }
        }
    }
    for (int i = 0; i < ncols; ++i) {
        DSCOL* c = &ds->ds_cols[i];
        // Still needs the old capacity to find the old long values, which is why ds_capacity
        // changes only after this loop.
        DS_FreeColumn(c, ds->ds_capacity);
        if (fresh) {
            // The buffers change owner here, so afterwards only the temporary array itself is
            // freed. When n is 0 there is no such array and the columns keep null buffers.
            c->dc_data = fresh[i].dc_data;
            c->dc_ind = fresh[i].dc_ind;
        }
    }
    std::free(fresh);
    ds->ds_capacity = n;
    if (ds->ds_nrows > n)
        ds->ds_nrows = n;
    return ER_NONE;
}

DATASET* DS_Free(DATASET* ds)
{
    if (!ds)
        return ds;
    if (ds->ds_cols) {
        // Covers all slots, not just those in use; a slot with null buffers passes through
        // harmlessly.
        for (int i = 0; i < ds->ds_nslots; ++i)
            DS_FreeColumn(&ds->ds_cols[i], ds->ds_capacity);
        std::free(ds->ds_cols);
    }
    // With the counts and the array pointer cleared, a second call finds nothing to free.
    ds->ds_nslots = 0;
    ds->ds_capacity = 0;
    ds->ds_ncols = 0;
    ds->ds_nrows = 0;
    ds->ds_cols = nullptr;
    return ds;
}

void DS_Delete(DATASET* ds)
{
    if (!ds)
        return;
    DS_Free(ds);
    std::free(ds);
}

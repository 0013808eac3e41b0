// Cell access shared by the dataset operations (not for other subsystems).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rowset/cell.h"
#include "rowset/dataset.h"

namespace dsint {

inline uint8_t* cell(const DSCOL* c, int32_t row)
{
    return c->dc_data + static_cast<size_t>(row) * c->dc_width;
}

// A long-typed column whose cells can actually hold a LongDataCell: only such
// columns own heap values (DS_AllocColumn refuses narrower ones).
inline bool is_long(const DSCOL* c)
{
    return DS_IsLongType(c->dc_type) && c->dc_width >= sizeof(LongDataCell);
}

inline LongDataCell get_long(const DSCOL* c, int32_t row)
{
    return CellLong(cell(c, row));
}

inline void set_long(DSCOL* c, int32_t row, const LongDataCell& ld)
{
    CellSetLong(cell(c, row), ld);
}

inline void set_long_data(DSCOL* c, int32_t row, void* data)
{
    std::memcpy(cell(c, row) + offsetof(LongDataCell, ld_data), &data, sizeof data);
}

inline size_t long_bytes(uint32_t type, uint32_t length)
{
    return static_cast<size_t>(LongBytes(type, length));
}

// Heap copy of n bytes, never a zero-sized block; null when memory runs out.
void* dup_bytes(const void* src, size_t n);

// Duplicate of a long cell's value for a copy: null when the cell has no
// value to copy (NULL indicator or no block). *failed is set when the
// allocation fails.
void* dup_long_value(const DSCOL* c, int32_t row, bool* failed);

// Row and column counts consistent with the column array.
inline bool valid(const DATASET* ds)
{
    return ds && ds->ds_ncols <= ds->ds_nslots && (ds->ds_ncols == 0 || ds->ds_cols) &&
           ds->ds_capacity >= 0 && ds->ds_nrows >= 0 && ds->ds_nrows <= ds->ds_capacity;
}

inline bool col_in_use(const DATASET* ds, int col)
{
    return col >= 0 && col < ds->ds_ncols;
}

// Frees the long values of cells [from, to) of a column.
void free_long_values(DSCOL* c, int32_t from, int32_t to);

}  // namespace dsint

// Widening a column for longer values, and cutting values to a maximum length.
#include <cstdlib>
#include <cstring>

#include "rowset/dataset.h"
#include "rowset/dscell.h"

using namespace dsint;

namespace {

// Lays a column out again with a new type and a larger width. A fixed-width
// cell gets a 32-bit count of its units in front of them (with measure set,
// text counts up to its first 0 unit); a cell that keeps its type is copied
// to the start of the wider cell.
ErrCode relayout(DATASET* ds, DSCOL* c, uint32_t type, uint32_t width, int measure)
{
    DSCOL fresh{type, width, nullptr, nullptr};
    ErrCode rc = DS_AllocColumn(&fresh, ds->ds_capacity);
    if (rc != ER_NONE)
        return rc;
    const uint32_t w = c->dc_width;
    const StorageType& st = StorageOf(c->dc_type);
    const bool padded = st.layout == CellLayout::Padded;
    const uint32_t units = w / st.unit;
    const bool measured = measure && st.family != CellFamily::Binary;
    if (ds->ds_capacity > 0)
        std::memcpy(fresh.dc_ind, c->dc_ind, static_cast<size_t>(ds->ds_capacity) * sizeof(int16_t));
    for (int32_t r = 0; r < ds->ds_nrows; ++r) {
        if (c->dc_ind[r] == IND_NULL)
            continue;
        const uint8_t* src = cell(c, r);
        uint8_t* dst = cell(&fresh, r);
        if (padded) {
            CellSetCount(dst, 4, measured ? static_cast<uint32_t>(TerminatedUnits(src, units, st.unit)) : units);
            std::memcpy(dst + 4, src, static_cast<size_t>(units) * st.unit);
        } else {
            std::memcpy(dst, src, w);
        }
    }
    DS_FreeColumn(c, ds->ds_capacity);
    c->dc_type = type;
    c->dc_width = width;
    c->dc_data = fresh.dc_data;
    c->dc_ind = fresh.dc_ind;
    return ER_NONE;
}

// Gives every long value of the rows in use a block of at least size bytes.
ErrCode widen_long(DATASET* ds, DSCOL* c, uint32_t size)
{
    for (int32_t r = 0; r < ds->ds_nrows; ++r) {
        LongDataCell ld = get_long(c, r);
        const size_t have = long_bytes(c->dc_type, ld.ld_length);
        if (have >= size)
            continue;
        void* block = std::calloc(size, 1);
        if (!block)
            return ER_NO_MEMORY;
        if (c->dc_ind[r] != IND_NULL && ld.ld_data)
            std::memcpy(block, ld.ld_data, have);
        std::free(ld.ld_data);
        set_long_data(c, r, block);
    }
    return ER_NONE;
}

}  // namespace

ErrCode DS_WidenColumn(DATASET* ds, int col, uint32_t size, int measure)
{
    if (!valid(ds) || !col_in_use(ds, col))
        return ER_GENERAL;
    DSCOL* c = &ds->ds_cols[col];
    const uint32_t w = c->dc_width;
    const StorageType& st = StorageOf(c->dc_type);
    switch (st.layout) {
    case CellLayout::Padded: {
        // Fixed width becomes the family's 32-bit counted type. A UTF-16 cell
        // is measured against the counted cell, and the new cell must hold
        // every unit of the old one behind the count, also when size asks
        // for fewer units than the cell has.
        const uint32_t counted = StorageTypeFor(st.family, CellLayout::Prefixed, 4);
        if (st.family != CellFamily::Wide)
            return w < size ? relayout(ds, c, counted, DS_TypeWidth(counted, size), measure) : ER_NONE;
        if (w >= DS_TypeWidth(counted, size))
            return ER_NONE;
        const uint32_t units = size > w / 2 ? size : w / 2;
        return relayout(ds, c, counted, DS_TypeWidth(counted, units), measure);
    }
    case CellLayout::Terminated:
    case CellLayout::Prefixed: {
        const uint32_t nw = DS_TypeWidth(c->dc_type, size);
        return nw > w ? relayout(ds, c, c->dc_type, nw, measure) : ER_NONE;
    }
    case CellLayout::Long:
        return is_long(c) ? widen_long(ds, c, size) : ER_NONE;
    default:
        return ER_NONE;
    }
}

ErrCode DS_TruncateCells(DATASET* ds, int32_t n)
{
    if (!valid(ds) || n < 0)
        return ER_GENERAL;
    const uint32_t max = static_cast<uint32_t>(n);
    for (int i = 0; i < ds->ds_ncols; ++i) {
        DSCOL* c = &ds->ds_cols[i];
        // A fixed-width column longer than n gets a count to cut.
        const StorageType& fixed = StorageOf(c->dc_type);
        const uint32_t units = c->dc_width / fixed.unit;
        if (fixed.layout == CellLayout::Padded && units > max && units < UINT32_MAX) {
            if (ErrCode rc = DS_WidenColumn(ds, i, units + 1, 0))
                return rc;
        }
        const StorageType& st = StorageOf(c->dc_type);
        const int64_t width = c->dc_width;
        if (st.layout == CellLayout::Terminated && n >= width / st.unit - 1)
            continue;
        if (st.layout != CellLayout::Terminated && st.layout != CellLayout::Prefixed && st.layout != CellLayout::Long)
            continue;
        for (int32_t r = 0; r < ds->ds_nrows; ++r) {
            if (c->dc_ind[r] == IND_NULL)
                continue;
            uint8_t* p = cell(c, r);
            switch (st.layout) {
            case CellLayout::Terminated:
                std::memset(p + static_cast<size_t>(n) * st.unit, 0, st.unit);
                break;
            case CellLayout::Prefixed:
                if (width >= st.prefix && CellCount(p, st.prefix) > max)
                    CellSetCount(p, st.prefix, max);
                break;
            default:
                if (is_long(c)) {
                    LongDataCell ld = get_long(c, r);
                    if (ld.ld_length > max) {
                        ld.ld_length = max;
                        set_long(c, r, ld);
                    }
                }
                break;
            }
        }
    }
    return ER_NONE;
}

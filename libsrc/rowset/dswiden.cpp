// Widening a column for longer values, and cutting values to a maximum length.
#include <cstdlib>
#include <cstring>

#include "rowset/dataset.h"
#include "rowset/dscell.h"

using namespace dsint;

namespace {

void put_u32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

// Units of a UTF-16 cell up to its first 0 unit.
uint32_t wide_len(const uint8_t* p, uint32_t units)
{
    uint32_t n = 0;
    for (; n < units; ++n) {
        uint16_t u;
        std::memcpy(&u, p + 2 * n, 2);
        if (u == 0)
            break;
    }
    return n;
}

// Lays a column out again with a new type and a larger width. A fixed-width
// cell gets a 32-bit count in front of its bytes; a cell that keeps its type
// is copied to the start of the wider cell.
ErrCode relayout(DATASET* ds, DSCOL* c, uint32_t type, uint32_t width, int measure)
{
    DSCOL fresh{};
    fresh.dc_type = type;
    fresh.dc_width = width;
    ErrCode rc = DS_AllocColumn(&fresh, ds->ds_capacity);
    if (rc != ER_NONE)
        return rc;
    const uint32_t w = c->dc_width;
    if (ds->ds_capacity > 0)
        std::memcpy(fresh.dc_ind, c->dc_ind, static_cast<size_t>(ds->ds_capacity) * sizeof(int16_t));
    for (int32_t r = 0; r < ds->ds_nrows; ++r) {
        if (c->dc_ind[r] == IND_NULL)
            continue;
        const uint8_t* src = cell(c, r);
        uint8_t* dst = cell(&fresh, r);
        switch (c->dc_type) {
        case BT_CHAR:
            put_u32(dst, measure ? static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(src), w)) : w);
            std::memcpy(dst + 4, src, w);
            break;
        case BT_BINARY:
            put_u32(dst, w);
            std::memcpy(dst + 4, src, w);
            break;
        case BT_WCHAR:
            put_u32(dst, measure ? wide_len(src, w / 2) : w / 2);
            std::memcpy(dst + 4, src, w / 2 * 2);
            break;
        default:
            std::memcpy(dst, src, w);
            break;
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
    switch (c->dc_type) {
    case BT_CHAR:
    case BT_BINARY:
        if (w < size) {
            const uint32_t type = c->dc_type == BT_CHAR ? BT_CHAR4 : BT_BINARY4;
            return relayout(ds, c, type, DS_TypeWidth(type, size), measure);
        }
        return ER_NONE;
    case BT_WCHAR:
        if (w < DS_TypeWidth(BT_WCHAR4, size)) {
            // The new cell must hold every unit of the old one behind the
            // count, also when size asks for fewer units than the cell has.
            const uint32_t units = size > w / 2 ? size : w / 2;
            return relayout(ds, c, BT_WCHAR4, DS_TypeWidth(BT_WCHAR4, units), measure);
        }
        return ER_NONE;
    case BT_CSTRING:
    case BT_CHAR1:
    case BT_CHAR2:
    case BT_CHAR4:
    case BT_BINARY1:
    case BT_BINARY2:
    case BT_BINARY4:
    case BT_WSTRING:
    case BT_WCHAR4: {
        const uint32_t nw = DS_TypeWidth(c->dc_type, size);
        return nw > w ? relayout(ds, c, c->dc_type, nw, measure) : ER_NONE;
    }
    case BT_LONGCHAR:
    case BT_LONGBINARY:
    case BT_LONGWCHAR:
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
        const uint32_t w = c->dc_width;
        ErrCode rc = ER_NONE;
        if ((c->dc_type == BT_CHAR || c->dc_type == BT_BINARY) && w > max && w < UINT32_MAX)
            rc = DS_WidenColumn(ds, i, w + 1, 0);
        else if (c->dc_type == BT_WCHAR && w / 2 > max)
            rc = DS_WidenColumn(ds, i, w / 2 + 1, 0);
        if (rc != ER_NONE)
            return rc;
        const uint32_t type = c->dc_type;
        const int64_t width = c->dc_width;
        if ((type == BT_CSTRING && n >= width - 1) || (type == BT_WSTRING && n >= width / 2 - 1))
            continue;
        for (int32_t r = 0; r < ds->ds_nrows; ++r) {
            if (c->dc_ind[r] == IND_NULL)
                continue;
            uint8_t* p = cell(c, r);
            switch (type) {
            case BT_CSTRING:
                p[n] = 0;
                break;
            case BT_WSTRING:
                std::memset(p + 2 * static_cast<size_t>(n), 0, 2);
                break;
            case BT_CHAR1:
            case BT_BINARY1:
                if (width >= 1 && p[0] > max)
                    p[0] = static_cast<uint8_t>(max);
                break;
            case BT_CHAR2:
            case BT_BINARY2: {
                uint16_t v;
                if (width < 2)
                    break;
                std::memcpy(&v, p, 2);
                if (v > max) {
                    v = static_cast<uint16_t>(max);
                    std::memcpy(p, &v, 2);
                }
                break;
            }
            case BT_CHAR4:
            case BT_BINARY4:
            case BT_WCHAR4: {
                uint32_t v;
                if (width < 4)
                    break;
                std::memcpy(&v, p, 4);
                if (v > max)
                    put_u32(p, max);
                break;
            }
            case BT_LONGCHAR:
            case BT_LONGBINARY:
            case BT_LONGWCHAR:
                if (is_long(c)) {
                    LongDataCell ld = get_long(c, r);
                    if (ld.ld_length > max) {
                        ld.ld_length = max;
                        set_long(c, r, ld);
                    }
                }
                break;
            default:
                break;
            }
        }
    }
    return ER_NONE;
}

// Conversion of a dataset's UTF-16 columns to the driver's 8-bit code page,
// for agents that do not take UTF-16 values.
//
// A single-byte page needs one byte per unit and always fits the old cell; in
// UTF-8 a unit may need up to three bytes, so a fixed-width column whose
// converted values do not fit is laid out again with wider cells rather than
// losing the end of its values.
#include <cstdlib>
#include <cstring>

#include "plat/plat_codepage.h"
#include "rowset/dataset.h"
#include "rowset/dscell.h"

using namespace dsint;

namespace {

// Units of one fixed-width cell, copied into aligned scratch.
size_t cell_units(const DSCOL* c, int32_t row, char16_t* units)
{
    const Cell v = CellRead(*c, row);
    if (v.len)
        std::memcpy(units, v.p, static_cast<size_t>(v.len));
    return static_cast<size_t>(v.len / 2);
}

// Writes converted bytes into a cell of the new 8-bit type and width.
void put_cell(uint8_t* dst, uint32_t width, uint32_t type, const char* bytes, size_t n)
{
    std::memset(dst, 0, width);
    if (StorageOf(type).layout == CellLayout::Prefixed) {
        CellSetCount(dst, 4, static_cast<uint32_t>(n));
        std::memcpy(dst + 4, bytes, n);
    } else {
        std::memcpy(dst, bytes, n);  // terminated: the NUL is already there
    }
}

ErrCode convert_fixed(DATASET* ds, DSCOL* c)
{
    const uint32_t w = c->dc_width;
    // Counted text stays counted; any other becomes terminated text.
    const bool counted = StorageOf(c->dc_type).layout == CellLayout::Prefixed;
    const uint32_t type = counted ? StorageTypeFor(CellFamily::Char, CellLayout::Prefixed, 4)
                                  : StorageTypeFor(CellFamily::Char, CellLayout::Terminated);
    const int32_t nrows = ds->ds_nrows;
    auto* units = static_cast<char16_t*>(std::malloc((w / 2 + 1) * sizeof(char16_t)));
    if (!units)
        return ER_NO_MEMORY;
    // First pass: the longest converted value decides the cell width.
    size_t longest = 0;
    bool any = false;
    for (int32_t r = 0; r < nrows; ++r) {
        if (c->dc_ind[r] == IND_NULL)
            continue;
        any = true;
        const size_t n = cell_units(c, r, units);
        const size_t bytes = plat_cp_from_utf16(units, static_cast<ptrdiff_t>(n), nullptr, 0);
        if (bytes > longest)
            longest = bytes;
    }
    const uint64_t need = counted ? (longest + 4 + 3) / 4 * 4 : longest + 1;
    const uint64_t nw64 = any && need > w ? need : w;
    auto* text = static_cast<char*>(std::malloc(longest + 1));
    uint8_t* data = nullptr;
    if (nw64 > w && text) {
        if (nw64 <= UINT32_MAX)
            data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(ds->ds_capacity) * nw64 + 1, 1));
        if (!data) {
            std::free(text);
            text = nullptr;
        }
    }
    if (!text) {
        std::free(units);
        return ER_NO_MEMORY;
    }
    const uint32_t nw = static_cast<uint32_t>(nw64);
    for (int32_t r = 0; r < nrows; ++r) {
        uint8_t* dst = data ? data + static_cast<size_t>(r) * nw : cell(c, r);
        if (c->dc_ind[r] == IND_NULL) {
            if (data)
                std::memcpy(dst, cell(c, r), w);
            continue;
        }
        const size_t n = cell_units(c, r, units);
        const size_t bytes = plat_cp_from_utf16(units, static_cast<ptrdiff_t>(n), text, longest);
        text[bytes] = '\0';
        put_cell(dst, nw, type, text, bytes);
    }
    std::free(text);
    std::free(units);
    if (data) {
        std::free(c->dc_data);
        c->dc_data = data;
        c->dc_width = nw;
    }
    c->dc_type = type;
    return ER_NONE;
}

ErrCode convert_long(DATASET* ds, DSCOL* c)
{
    const int32_t nrows = ds->ds_nrows;
    // All new blocks are made before any old one is freed: a failure leaves
    // the column wholly UTF-16.
    void** blocks = nrows ? static_cast<void**>(std::calloc(static_cast<size_t>(nrows), sizeof(void*))) : nullptr;
    auto* lens = nrows ? static_cast<uint32_t*>(std::calloc(static_cast<size_t>(nrows), sizeof(uint32_t))) : nullptr;
    bool failed = nrows && (!blocks || !lens);
    for (int32_t r = 0; r < nrows && !failed; ++r) {
        if (c->dc_ind[r] == IND_NULL)
            continue;
        LongDataCell ld = get_long(c, r);
        if (!ld.ld_data)
            continue;
        const auto* units = static_cast<const char16_t*>(ld.ld_data);
        const size_t bytes = plat_cp_from_utf16(units, ld.ld_length, nullptr, 0);
        auto* text = static_cast<char*>(bytes < UINT32_MAX ? std::malloc(bytes + 1) : nullptr);
        if (!text) {
            failed = true;
            break;
        }
        plat_cp_from_utf16(units, ld.ld_length, text, bytes);
        text[bytes] = '\0';
        blocks[r] = text;
        lens[r] = static_cast<uint32_t>(bytes);
    }
    if (failed) {
        for (int32_t r = 0; blocks && r < nrows; ++r)
            std::free(blocks[r]);
        std::free(blocks);
        std::free(lens);
        return ER_NO_MEMORY;
    }
    for (int32_t r = 0; r < nrows; ++r) {
        if (!blocks[r])
            continue;
        LongDataCell ld = get_long(c, r);
        std::free(ld.ld_data);
        ld.ld_data = blocks[r];
        ld.ld_length = lens[r];
        set_long(c, r, ld);
    }
    std::free(blocks);
    std::free(lens);
    c->dc_type = StorageTypeFor(CellFamily::Char, CellLayout::Long);
    return ER_NONE;
}

}  // namespace

ErrCode DS_WideToAnsi(DATASET* ds)
{
    if (!valid(ds))
        return ER_GENERAL;
    for (int i = 0; i < ds->ds_ncols; ++i) {
        DSCOL* c = &ds->ds_cols[i];
        const StorageType& st = StorageOf(c->dc_type);
        if (st.family != CellFamily::Wide)
            continue;
        ErrCode rc = ER_NONE;
        if (st.layout != CellLayout::Long)
            rc = convert_fixed(ds, c);
        else if (is_long(c))
            rc = convert_long(ds, c);
        else
            c->dc_type = StorageTypeFor(CellFamily::Char, CellLayout::Long);
        if (rc != ER_NONE)
            return rc;
    }
    return ER_NONE;
}

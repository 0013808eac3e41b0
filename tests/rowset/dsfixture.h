// Small helpers for building datasets in tests: heap datasets freed by RAII,
// and cell writers that act like the producers (agent fetch, parameter path).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "rowset/dataset.h"

namespace dstest {

struct DsDeleter {
    void operator()(DATASET* ds) const
    {
        DS_Free(ds);
        std::free(ds);
    }
};
using DsPtr = std::unique_ptr<DATASET, DsDeleter>;

// A malloc'ed dataset with the given (type, width) columns and capacity.
inline DsPtr make_ds(std::initializer_list<std::pair<uint32_t, uint32_t>> cols, int32_t capacity)
{
    auto* ds = static_cast<DATASET*>(std::calloc(1, sizeof(DATASET)));
    DS_Init(ds, static_cast<int>(cols.size()));
    int i = 0;
    for (auto& c : cols) {
        ds->ds_cols[i].dc_type = c.first;
        ds->ds_cols[i].dc_width = c.second;
        ++i;
    }
    ds->ds_ncols = static_cast<uint16_t>(cols.size());
    DS_AllocRows(ds, capacity);
    return DsPtr(ds);
}

inline uint8_t* cellp(DATASET* ds, int32_t row, int col)
{
    DSCOL* c = &ds->ds_cols[col];
    return c->dc_data + static_cast<size_t>(row) * c->dc_width;
}

inline LongDataCell get_long(const DATASET* ds, int32_t row, int col)
{
    LongDataCell ld;
    const DSCOL* c = &ds->ds_cols[col];
    std::memcpy(&ld, c->dc_data + static_cast<size_t>(row) * c->dc_width, sizeof ld);
    return ld;
}

inline void put_long_raw(DATASET* ds, int32_t row, int col, const LongDataCell& ld)
{
    std::memcpy(cellp(ds, row, col), &ld, sizeof ld);
}

// Raw bytes of a fixed-width cell, padded with zeros to the width.
inline void set_raw(DATASET* ds, int32_t row, int col, const std::string& bytes, int16_t ind = IND_VALUE)
{
    DSCOL* c = &ds->ds_cols[col];
    std::memset(cellp(ds, row, col), 0, c->dc_width);
    std::memcpy(cellp(ds, row, col), bytes.data(), bytes.size() < c->dc_width ? bytes.size() : c->dc_width);
    c->dc_ind[row] = ind;
}

// A long value (length in bytes, or units for BT_LONGWCHAR); frees the old one.
inline void set_long(DATASET* ds, int32_t row, int col, const std::string& bytes, uint32_t length,
                     int16_t ind = IND_VALUE)
{
    LongDataCell ld = get_long(ds, row, col);
    std::free(ld.ld_data);
    ld.ld_data = std::malloc(bytes.size() + 2);
    std::memcpy(ld.ld_data, bytes.data(), bytes.size());
    std::memset(static_cast<char*>(ld.ld_data) + bytes.size(), 0, 2);
    ld.ld_length = length;
    put_long_raw(ds, row, col, ld);
    ds->ds_cols[col].dc_ind[row] = ind;
}

inline void set_long_text(DATASET* ds, int32_t row, int col, const std::string& text)
{
    set_long(ds, row, col, text, static_cast<uint32_t>(text.size()));
}

inline void set_null(DATASET* ds, int32_t row, int col)
{
    DSCOL* c = &ds->ds_cols[col];
    if (DS_IsLongType(c->dc_type)) {
        LongDataCell ld = get_long(ds, row, col);
        std::free(ld.ld_data);
    }
    std::memset(cellp(ds, row, col), 0, c->dc_width);
    c->dc_ind[row] = IND_NULL;
}

inline std::string long_value(const DATASET* ds, int32_t row, int col)
{
    LongDataCell ld = get_long(ds, row, col);
    const size_t n = ds->ds_cols[col].dc_type == BT_LONGWCHAR ? 2 * ld.ld_length : ld.ld_length;
    return ld.ld_data ? std::string(static_cast<const char*>(ld.ld_data), n) : std::string();
}

inline std::string u32le(uint32_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

inline std::string u16le(uint16_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 2);
}

// UTF-16 code units of an ASCII or BMP text as raw little-endian bytes.
inline std::string wide(std::u16string s)
{
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

// The value of a cell as DS_GetCell returns it.
inline std::string get_cell(const DATASET* ds, int32_t row, int col, uint32_t cap = 4096)
{
    std::string buf(cap, '\0');
    uint32_t len = cap;
    if (DS_GetCell(ds, row, col, buf.data(), &len) != ER_NONE)
        return "<error>";
    buf.resize(len);
    return buf;
}

}  // namespace dstest

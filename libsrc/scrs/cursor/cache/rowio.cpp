#include "scrs/cursor/cache/rowio.h"

#include <cstdlib>
#include <cstring>

#include "rowset/dataset.h"

namespace {

struct RowIo {
    int mode;
    FILE* fp;
};

// One 4-byte field, written or read.
bool io32(RowIo& io, uint32_t* v)
{
    unsigned char b[4];
    if (io.mode == ROWIO_WRITE) {
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(*v >> (8 * i));
        return fwrite(b, 1, 4, io.fp) == 4;
    }
    if (io.mode != ROWIO_READ || fread(b, 1, 4, io.fp) != 4) return false;
    *v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
    return true;
}

bool ioBytes(RowIo& io, void* p, size_t n)
{
    if (n == 0) return true;
    if (io.mode == ROWIO_WRITE) return fwrite(p, 1, n, io.fp) == n;
    return io.mode == ROWIO_READ && fread(p, 1, n, io.fp) == n;
}

// A small integer of the cell widened to 4 bytes (sign- or zero-extended).
template <class T>
bool ioWidened(RowIo& io, void* cell)
{
    T value;
    memcpy(&value, cell, sizeof value);
    uint32_t v = static_cast<uint32_t>(static_cast<int64_t>(value));
    if (!io32(io, &v)) return false;
    if (io.mode == ROWIO_READ) {
        value = static_cast<T>(static_cast<int32_t>(v));
        memcpy(cell, &value, sizeof value);
    }
    return true;
}

// Date and time structures: their 16-bit parts widened, a fraction as is.
bool ioParts(RowIo& io, uint8_t* cell, int parts, bool signedFirst, bool fraction)
{
    for (int i = 0; i < parts; ++i) {
        if (!(i == 0 && signedFirst ? ioWidened<int16_t>(io, cell + 2 * i) : ioWidened<uint16_t>(io, cell + 2 * i)))
            return false;
    }
    return !fraction || ioWidened<uint32_t>(io, cell + 2 * parts);
}

// A length prefix of `prefix` bytes widened to 4, then the bytes it counts
// (units of `unit` bytes), within the cell's width.
bool ioPrefixed(RowIo& io, uint8_t* cell, uint32_t width, int prefix, int unit)
{
    uint32_t n = 0;
    if (io.mode == ROWIO_WRITE) memcpy(&n, cell, static_cast<size_t>(prefix));
    if (!io32(io, &n)) return false;
    const uint64_t bytes = static_cast<uint64_t>(n) * static_cast<uint64_t>(unit);
    if (bytes + static_cast<uint64_t>(prefix) > width) return false;
    if (io.mode == ROWIO_READ) {
        if (prefix < 4 && n >> (8 * prefix)) return false;
        memcpy(cell, &n, static_cast<size_t>(prefix));
    }
    return ioBytes(io, cell + prefix, static_cast<size_t>(bytes));
}

// A long value: its length, then the bytes; a read value gets a terminator.
bool ioLong(RowIo& io, uint8_t* cell, int unit)
{
    LongDataCell ld;
    memcpy(&ld, cell, sizeof ld);
    uint32_t n = ld.ld_length;
    if (!io32(io, &n)) return false;
    const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(unit);
    if (io.mode == ROWIO_READ) {
        const size_t block = unit == 1 && bytes == 0 ? 1 : bytes + static_cast<size_t>(unit);
        void* data = calloc(1, block);
        if (!data) return false;
        if (!ioBytes(io, data, bytes)) {
            free(data);
            return false;
        }
        ld.ld_length = n;
        ld.ld_data = data;
        memcpy(cell, &ld, sizeof ld);
        return true;
    }
    return ioBytes(io, ld.ld_data, bytes);
}

uint32_t cellWidth(const DSCOL* col) { return DS_IsLongType(col->dc_type) ? 16u : col->dc_width; }

bool ioValue(RowIo& io, const DSCOL* col, uint8_t* cell)
{
    const uint32_t width = cellWidth(col);
    switch (col->dc_type) {
    case BT_NONE: return true;
    case BT_BIT:
    case BT_UTINYINT: return ioWidened<uint8_t>(io, cell);
    case BT_TINYINT: return ioWidened<int8_t>(io, cell);
    case BT_SMALLINT: return ioWidened<int16_t>(io, cell);
    case BT_USMALLINT: return ioWidened<uint16_t>(io, cell);
    case BT_INTEGER:
    case BT_UINTEGER:
    case BT_REAL: return ioWidened<uint32_t>(io, cell);
    case BT_DOUBLE: return ioBytes(io, cell, 8);
    case BT_DATE: return ioParts(io, cell, 3, true, false);
    case BT_TIME: return ioParts(io, cell, 3, false, false);
    case BT_TIMESTAMP: return ioParts(io, cell, 6, true, true);
    case BT_LONGCHAR:
    case BT_LONGBINARY: return ioLong(io, cell, 1);
    case BT_LONGWCHAR: return ioLong(io, cell, 2);
    case BT_CHAR1:
    case BT_BINARY1: return ioPrefixed(io, cell, width, 1, 1);
    case BT_CHAR2:
    case BT_BINARY2: return ioPrefixed(io, cell, width, 2, 1);
    case BT_CHAR4:
    case BT_BINARY4: return ioPrefixed(io, cell, width, 4, 1);
    case BT_WCHAR4: return ioPrefixed(io, cell, width, 4, 2);
    case BT_CHAR:
    case BT_BINARY:
    case BT_CSTRING:
    case BT_WCHAR:
    case BT_WSTRING: return ioBytes(io, cell, width);
    default: return false;
    }
}

bool ioCell(RowIo& io, const DSCOL* col, int32_t row)
{
    uint32_t ind = static_cast<uint32_t>(static_cast<int32_t>(col->dc_ind[row]));
    if (!io32(io, &ind)) return false;
    if (io.mode == ROWIO_READ) col->dc_ind[row] = static_cast<int16_t>(static_cast<int32_t>(ind));
    if (col->dc_ind[row] != IND_VALUE) return true;
    return ioValue(io, col, col->dc_data + static_cast<size_t>(row) * cellWidth(col));
}

bool writeHeader(FILE* data, uint32_t ncols, uint32_t nrows)
{
    RowIo io{ROWIO_WRITE, data};
    return fseek(data, 0, SEEK_SET) == 0 && io32(io, &ncols) && io32(io, &nrows);
}

bool readHeader(FILE* data, uint32_t* ncols, uint32_t* nrows)
{
    RowIo io{ROWIO_READ, data};
    return fseek(data, 0, SEEK_SET) == 0 && io32(io, ncols) && io32(io, nrows);
}

// Appends `count` rows of ds from `first` to both files; `stored` rows are
// in them already. The header is rewritten with the new count.
bool writeRows(FILE* data, FILE* index, DATASET* ds, int32_t first, int32_t count, uint32_t stored)
{
    RowIo io{ROWIO_WRITE, data};
    RowIo ix{ROWIO_WRITE, index};
    if (fseek(data, 0, SEEK_END) != 0 || fseek(index, 0, SEEK_END) != 0) return false;
    for (int32_t r = first; r < first + count; ++r) {
        const long at = ftell(data);
        if (at < 0 || at > INT32_MAX) return false;   // offsets are 32-bit
        uint32_t offset = static_cast<uint32_t>(at);
        for (int c = 0; c < ds->ds_ncols; ++c) {
            if (!ioCell(io, &ds->ds_cols[c], r)) return false;
        }
        if (!io32(ix, &offset)) return false;
    }
    return writeHeader(data, ds->ds_ncols, stored + static_cast<uint32_t>(count)) && fflush(data) == 0 &&
           fflush(index) == 0;
}

}  // namespace

int32_t rowio_StoredRows(FILE* data)
{
    uint32_t ncols = 0, nrows = 0;
    if (!data || !readHeader(data, &ncols, &nrows) || nrows > INT32_MAX) return -1;
    return static_cast<int32_t>(nrows);
}

int rowio_Append(FILE* data, FILE* index, DATASET* ds)
{
    if (!data || !index || !ds) return 0;
    if (ds->ds_nrows == 0) return 1;
    uint32_t ncols = 0, nrows = 0;
    if (!readHeader(data, &ncols, &nrows) || ncols != ds->ds_ncols) return 0;
    return writeRows(data, index, ds, 0, ds->ds_nrows, nrows);
}

int rowio_ReadRange(int mode, FILE* data, FILE* index, DATASET* ds, int32_t first, int32_t count)
{
    if (!data || !index || !ds) return 0;
    if (mode == ROWIO_WRITE) {
        if (ds->ds_ncols == 0 || ds->ds_nrows == 0) return 0;
        RowIo io{ROWIO_WRITE, data};
        if (!writeHeader(data, ds->ds_ncols, 0)) return 0;
        for (int c = 0; c < ds->ds_ncols; ++c) {
            uint32_t type = ds->ds_cols[c].dc_type;
            uint32_t width = cellWidth(&ds->ds_cols[c]);
            if (!io32(io, &type) || !io32(io, &width)) return 0;
        }
        return writeRows(data, index, ds, 0, ds->ds_nrows, 0);
    }
    if (mode != ROWIO_READ) return 0;
    uint32_t ncols = 0, nrows = 0;
    if (!readHeader(data, &ncols, &nrows) || ncols == 0 || ncols > 65535 || first < 0 ||
        static_cast<uint32_t>(first) >= nrows)
        return 0;
    uint32_t n = nrows - static_cast<uint32_t>(first);
    if (count > 0 && static_cast<uint32_t>(count) < n) n = static_cast<uint32_t>(count);
    DS_Free(ds);
    if (DS_Init(ds, static_cast<int>(ncols)) != 0) return 0;
    ds->ds_ncols = static_cast<uint16_t>(ncols);
    RowIo io{ROWIO_READ, data};
    for (uint32_t c = 0; c < ncols; ++c) {
        DSCOL* col = &ds->ds_cols[c];
        uint32_t type = 0, width = 0;
        if (!io32(io, &type) || !io32(io, &width) || type >= BT_COUNT) return 0;
        col->dc_type = type;
        col->dc_width = DS_IsLongType(type) ? 16u : width;
        if (DS_AllocColumn(col, static_cast<int32_t>(n)) != 0) return 0;
    }
    ds->ds_capacity = static_cast<int32_t>(n);
    RowIo ix{ROWIO_READ, index};
    uint32_t offset = 0;
    if (fseek(index, 4L * first, SEEK_SET) != 0 || !io32(ix, &offset) || fseek(data, offset, SEEK_SET) != 0)
        return 0;
    for (uint32_t r = 0; r < n; ++r) {
        for (uint32_t c = 0; c < ncols; ++c) {
            if (!ioCell(io, &ds->ds_cols[c], static_cast<int32_t>(r))) return 0;
        }
        ds->ds_nrows = static_cast<int32_t>(r + 1);
    }
    return 1;
}

#include "scrs/cursor/cache/rowio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "plat/plat_proc.h"
#include "rowset/cell.h"
#include "rowset/dataset.h"

namespace {

// The index holds each row's offset in the data file, 8 bytes a row, so
// that the files grow past 4 GiB.
constexpr size_t kEntry = 8;

// Rows are encoded into (or decoded from) memory and move to and from the
// files in whole blocks at explicit offsets: the streams' own buffers and
// positions are never used, so a read can follow a write without a flush.
// The decoder: the bytes still to read.
struct RowIo {
    const uint8_t* in;
    size_t left;
};

bool io32(RowIo& io, uint32_t* v)
{
    if (io.left < 4) return false;
    const uint8_t* b = io.in;
    *v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
    io.in += 4;
    io.left -= 4;
    return true;
}

bool io64(RowIo& io, uint64_t* v)
{
    uint32_t low = 0, high = 0;
    if (!io32(io, &low) || !io32(io, &high)) return false;
    *v = static_cast<uint64_t>(high) << 32 | low;
    return true;
}

bool ioBytes(RowIo& io, void* p, size_t n)
{
    if (n == 0) return true;
    if (io.left < n) return false;
    memcpy(p, io.in, n);
    io.in += n;
    io.left -= n;
    return true;
}

// A small integer of the cell, stored widened to 4 bytes.
template <class T>
bool ioWidened(RowIo& io, void* cell)
{
    uint32_t v = 0;
    if (!io32(io, &v)) return false;
    const auto value = static_cast<T>(static_cast<int32_t>(v));
    memcpy(cell, &value, sizeof value);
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
    if (!io32(io, &n)) return false;
    const uint64_t bytes = static_cast<uint64_t>(n) * static_cast<uint64_t>(unit);
    if (bytes + static_cast<uint64_t>(prefix) > width) return false;
    if (prefix < 4 && n >> (8 * prefix)) return false;
    memcpy(cell, &n, static_cast<size_t>(prefix));
    return ioBytes(io, cell + prefix, static_cast<size_t>(bytes));
}

// A long value: its length, then the bytes; the value read gets a terminator.
bool ioLong(RowIo& io, uint8_t* cell, int unit)
{
    uint32_t n = 0;
    if (!io32(io, &n)) return false;
    const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(unit);
    if (bytes > io.left) return false;
    const size_t block = unit == 1 && bytes == 0 ? 1 : bytes + static_cast<size_t>(unit);
    void* data = calloc(1, block);
    if (!data) return false;
    ioBytes(io, data, bytes);
    CellSetLong(cell, LongDataCell{n, data});
    return true;
}

// A cell's width as the file's layout names it: a long cell's record, whose
// block travels behind it.
uint32_t cellWidth(const DSCOL* col)
{
    return DS_IsLongType(col->dc_type) ? static_cast<uint32_t>(sizeof(LongDataCell)) : col->dc_width;
}

// A number below 8 bytes travels widened to 4 bytes (sign-extended when
// signed); a DOUBLE as its 8 bytes.
bool wideNumber(const StorageType& st) { return st.size < 8; }

// Date and time structures: how many 16-bit parts (none: no date or time),
// the first one signed (a year), and a 32-bit fraction after them.
struct DateParts {
    int parts;
    bool signedFirst;
    bool fraction;
};

DateParts partsOf(CellFamily family)
{
    switch (family) {
    case CellFamily::Date: return {3, true, false};
    case CellFamily::Time: return {3, false, false};
    case CellFamily::Timestamp: return {6, true, true};
    default: return {0, false, false};
    }
}

bool ioValue(RowIo& io, const DSCOL* col, uint8_t* cell)
{
    const uint32_t width = cellWidth(col);
    const StorageType& st = StorageOf(col->dc_type);
    switch (st.layout) {
    case CellLayout::None: return col->dc_type == BT_NONE;
    case CellLayout::Scalar: {
        const DateParts d = partsOf(st.family);
        if (d.parts) return ioParts(io, cell, d.parts, d.signedFirst, d.fraction);
        if (!wideNumber(st)) return ioBytes(io, cell, st.size);
        // The low bytes of the widened number.
        uint32_t v = 0;
        if (!io32(io, &v)) return false;
        memcpy(cell, &v, st.size);
        return true;
    }
    case CellLayout::Long: return ioLong(io, cell, st.unit);
    case CellLayout::Prefixed: return ioPrefixed(io, cell, width, st.prefix, st.unit);
    default: return ioBytes(io, cell, width);   // padded and terminated: the whole cell
    }
}

bool ioCell(RowIo& io, DSCOL* col, int32_t row)
{
    uint32_t ind = 0;
    if (!io32(io, &ind)) return false;
    col->dc_ind[row] = static_cast<int16_t>(static_cast<int32_t>(ind));
    if (col->dc_ind[row] != IND_VALUE) return true;
    return ioValue(io, col, CellAt(col, row));
}

bool readAt(FILE* fp, void* buf, size_t n, uint64_t at)
{
    return plat_read_at(fileno(fp), buf, n, at);
}

bool writeAt(FILE* fp, const void* buf, size_t n, uint64_t at)
{
    return plat_write_at(fileno(fp), buf, n, at);
}

bool fileSize(FILE* fp, uint64_t* size)
{
    struct stat st {};
    if (fstat(fileno(fp), &st) != 0 || st.st_size < 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

uint8_t* put32le(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
    return p + 4;
}

uint8_t* put64le(uint8_t* p, uint64_t v)
{
    return put32le(put32le(p, static_cast<uint32_t>(v)), static_cast<uint32_t>(v >> 32));
}

void put32(std::vector<uint8_t>* out, uint32_t v)
{
    uint8_t b[4];
    put32le(b, v);
    out->insert(out->end(), b, b + 4);
}

bool writeHeader(FILE* data, uint32_t ncols, uint32_t nrows)
{
    std::vector<uint8_t> b;
    put32(&b, ncols);
    put32(&b, nrows);
    return writeAt(data, b.data(), b.size(), 0);
}

bool readHeader(FILE* data, uint32_t* ncols, uint32_t* nrows)
{
    uint8_t b[8];
    if (!readAt(data, b, sizeof b, 0)) return false;
    RowIo io{b, sizeof b};
    return io32(io, ncols) && io32(io, nrows);
}

// ---- Writing: rows encoded straight into one block ------------------------
//
// The bytes ioCell reads, without a call and a vector append per field:
// the block is sized once for the widest rows and filled by pointer.

template <class T>
uint8_t* putWidened(uint8_t* p, const uint8_t* cell)
{
    T value;
    memcpy(&value, cell, sizeof value);
    return put32le(p, static_cast<uint32_t>(static_cast<int64_t>(value)));
}

uint8_t* putParts(uint8_t* p, const uint8_t* cell, int parts, bool signedFirst, bool fraction)
{
    for (int i = 0; i < parts; ++i)
        p = i == 0 && signedFirst ? putWidened<int16_t>(p, cell) : putWidened<uint16_t>(p, cell + 2 * i);
    return fraction ? putWidened<uint32_t>(p, cell + 2 * parts) : p;
}

// The most bytes a value of the column takes in the file, long values
// without their bytes; 0 for a type the files cannot hold (BT_NONE holds no
// bytes: it is told apart by the caller).
size_t valueBound(const DSCOL* col)
{
    const size_t width = cellWidth(col);
    const StorageType& st = StorageOf(col->dc_type);
    switch (st.layout) {
    case CellLayout::Scalar: {
        const DateParts d = partsOf(st.family);
        if (d.parts) return 4 * static_cast<size_t>(d.parts) + (d.fraction ? 4 : 0);
        return wideNumber(st) ? 4 : st.size;
    }
    case CellLayout::Long: return 4;
    case CellLayout::Prefixed: return 4 + (width > st.prefix ? width - st.prefix : 0);
    case CellLayout::Padded:
    case CellLayout::Terminated: return width;
    default: return 0;
    }
}

// A length prefix widened to 4 bytes and the bytes it counts: as
// ioPrefixed writes them.
uint8_t* putPrefixed(uint8_t* p, const uint8_t* cell, uint32_t width, int prefix, int unit)
{
    uint32_t n = 0;
    memcpy(&n, cell, static_cast<size_t>(prefix));
    const uint64_t bytes = static_cast<uint64_t>(n) * static_cast<uint64_t>(unit);
    if (bytes + static_cast<uint64_t>(prefix) > width) return nullptr;
    p = put32le(p, n);
    memcpy(p, cell + prefix, static_cast<size_t>(bytes));
    return p + bytes;
}

uint8_t* putLong(uint8_t* p, const uint8_t* cell, int unit)
{
    const LongDataCell ld = CellLong(cell);
    const size_t bytes = static_cast<size_t>(ld.ld_length) * static_cast<size_t>(unit);
    if (bytes && !ld.ld_data) return nullptr;
    p = put32le(p, ld.ld_length);
    if (bytes) memcpy(p, ld.ld_data, bytes);
    return p + bytes;
}

// One value of a cell holding one (IND_VALUE); null when the cell cannot be
// written.
uint8_t* putValue(uint8_t* p, const DSCOL* col, const uint8_t* cell)
{
    const uint32_t width = cellWidth(col);
    const StorageType& st = StorageOf(col->dc_type);
    switch (st.layout) {
    case CellLayout::None: return col->dc_type == BT_NONE ? p : nullptr;
    case CellLayout::Scalar: {
        const DateParts d = partsOf(st.family);
        if (d.parts) return putParts(p, cell, d.parts, d.signedFirst, d.fraction);
        // 4 and 8 bytes go as they are; a narrower integer is widened.
        if (st.size >= 4) {
            memcpy(p, cell, st.size);
            return p + st.size;
        }
        const Cell v = CellReadAt(col->dc_type, cell, st.size);
        return put32le(p, static_cast<uint32_t>(v.kind == CellKind::Signed ? static_cast<uint64_t>(v.i) : v.u));
    }
    case CellLayout::Long: return putLong(p, cell, st.unit);
    case CellLayout::Prefixed: return putPrefixed(p, cell, width, st.prefix, st.unit);
    default: memcpy(p, cell, width); return p + width;
    }
}

// Appends `count` rows of ds from `first` to both files, the data at
// `dataEnd`; `stored` rows are in them already. `lead` (the header and
// column layout of new files) goes in front of the rows at offset 0. The
// header is rewritten with the new count last, so that a failure leaves
// the stored count as it was.
bool writeRows(FILE* data, FILE* index, DATASET* ds, int32_t first, int32_t count, uint32_t stored, uint64_t dataEnd,
               const std::vector<uint8_t>* lead)
{
    // The block's size for the widest rows: fixed cells at their widest,
    // long values by their lengths.
    const size_t leadBytes = lead ? lead->size() : 0;
    size_t perRow = 0;
    for (int c = 0; c < ds->ds_ncols; ++c) {
        const DSCOL* col = &ds->ds_cols[c];
        const size_t bound = valueBound(col);
        if (bound == 0 && col->dc_type != BT_NONE) return false;
        perRow += 4 + bound;
    }
    uint64_t total = static_cast<uint64_t>(perRow) * static_cast<uint64_t>(count);
    for (int c = 0; c < ds->ds_ncols; ++c) {
        const DSCOL* col = &ds->ds_cols[c];
        if (!DS_IsLongType(col->dc_type)) continue;
        for (int32_t r = first; r < first + count; ++r)
            if (col->dc_ind[r] == IND_VALUE)
                total += LongBytes(col->dc_type, CellLong(CellAt(*col, r)).ld_length);
    }
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[leadBytes + total + 1]);
    std::unique_ptr<uint8_t[]> offsets(new (std::nothrow) uint8_t[static_cast<size_t>(count) * kEntry + 1]);
    if (!block || !offsets) return false;
    if (leadBytes) memcpy(block.get(), lead->data(), leadBytes);
    uint8_t* const start = block.get() + leadBytes;
    uint8_t* p = start;
    uint8_t* ix = offsets.get();
    const uint64_t base = dataEnd + leadBytes;
    for (int32_t r = first; r < first + count; ++r) {
        ix = put64le(ix, base + static_cast<uint64_t>(p - start));
        for (int c = 0; c < ds->ds_ncols; ++c) {
            const DSCOL* col = &ds->ds_cols[c];
            const int16_t ind = col->dc_ind[r];
            p = put32le(p, static_cast<uint32_t>(static_cast<int32_t>(ind)));
            if (ind != IND_VALUE) continue;
            p = putValue(p, col, CellAt(*col, r));
            if (!p) return false;
        }
    }
    return writeAt(data, block.get(), leadBytes + static_cast<size_t>(p - start), dataEnd) &&
           writeAt(index, offsets.get(), static_cast<size_t>(count) * kEntry, kEntry * static_cast<uint64_t>(stored)) &&
           writeHeader(data, ds->ds_ncols, stored + static_cast<uint32_t>(count));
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
    uint64_t end = 0;
    if (!readHeader(data, &ncols, &nrows) || ncols != ds->ds_ncols || !fileSize(data, &end)) return 0;
    return writeRows(data, index, ds, 0, ds->ds_nrows, nrows, end, nullptr);
}

int rowio_ReadRange(int mode, FILE* data, FILE* index, DATASET* ds, int32_t first, int32_t count)
{
    if (!data || !index || !ds) return 0;
    if (mode == ROWIO_WRITE) {
        if (ds->ds_ncols == 0 || ds->ds_nrows == 0) return 0;
        // New files: whatever they held goes.
        if (ftruncate(fileno(data), 0) != 0 || ftruncate(fileno(index), 0) != 0) return 0;
        std::vector<uint8_t> lead;
        put32(&lead, ds->ds_ncols);
        put32(&lead, 0);
        for (int c = 0; c < ds->ds_ncols; ++c) {
            put32(&lead, ds->ds_cols[c].dc_type);
            put32(&lead, cellWidth(&ds->ds_cols[c]));
        }
        return writeRows(data, index, ds, 0, ds->ds_nrows, 0, 0, &lead);
    }
    if (mode != ROWIO_READ) return 0;
    uint32_t ncols = 0, nrows = 0;
    if (!readHeader(data, &ncols, &nrows) || ncols == 0 || ncols > 65535 || first < 0 ||
        static_cast<uint32_t>(first) >= nrows)
        return 0;
    uint32_t n = nrows - static_cast<uint32_t>(first);
    if (count > 0 && static_cast<uint32_t>(count) < n) n = static_cast<uint32_t>(count);

    // The layout, then the rows' span: from the first row's index entry to
    // the next row's (or the end of the data), read in one piece.
    std::vector<uint8_t> layout(static_cast<size_t>(ncols) * 8);
    if (!readAt(data, layout.data(), layout.size(), 8)) return 0;
    const bool toEnd = static_cast<uint64_t>(first) + n >= nrows;
    std::vector<uint8_t> entries(toEnd ? kEntry : 2 * kEntry);
    uint64_t from = 0, to = 0;
    if (!readAt(index, entries.data(), kEntry, kEntry * static_cast<uint64_t>(first))) return 0;
    if (!toEnd && !readAt(index, entries.data() + kEntry, kEntry, kEntry * (static_cast<uint64_t>(first) + n)))
        return 0;
    RowIo ix{entries.data(), entries.size()};
    if (!io64(ix, &from)) return 0;
    if (toEnd) {
        if (!fileSize(data, &to)) return 0;
    } else if (!io64(ix, &to)) {
        return 0;
    }
    if (to < from || to - from > SIZE_MAX / 2) return 0;
    std::vector<uint8_t> span(to - from);
    if (!readAt(data, span.data(), span.size(), from)) return 0;

    DS_Free(ds);
    if (DS_Init(ds, static_cast<int>(ncols)) != 0) return 0;
    ds->ds_ncols = static_cast<uint16_t>(ncols);
    RowIo lay{layout.data(), layout.size()};
    for (uint32_t c = 0; c < ncols; ++c) {
        DSCOL* col = &ds->ds_cols[c];
        uint32_t type = 0, width = 0;
        if (!io32(lay, &type) || !io32(lay, &width) || type >= BT_COUNT) return 0;
        col->dc_type = type;
        col->dc_width = DS_IsLongType(type) ? static_cast<uint32_t>(sizeof(LongDataCell)) : width;
        if (DS_AllocColumn(col, static_cast<int32_t>(n)) != 0) return 0;
    }
    ds->ds_capacity = static_cast<int32_t>(n);
    RowIo io{span.data(), span.size()};
    for (uint32_t r = 0; r < n; ++r) {
        for (uint32_t c = 0; c < ncols; ++c) {
            if (!ioCell(io, &ds->ds_cols[c], static_cast<int32_t>(r))) return 0;
        }
        ds->ds_nrows = static_cast<int32_t>(r + 1);
    }
    return 1;
}

// Writing one cell, and what the storage types hold exactly.
#include "rowset/cell.h"

#include <cstdlib>

namespace {

// Values are not converted between families: a whole number is refused for a floating cell, and
// text for a number. Signedness alone does not matter.
bool fits(CellFamily family, CellKind kind)
{
    switch (family) {
    case CellFamily::Bit:
    case CellFamily::Integer: return kind == CellKind::Signed || kind == CellKind::Unsigned;
    case CellFamily::Floating: return kind == CellKind::Floating;
    case CellFamily::Date: return kind == CellKind::Date;
    case CellFamily::Time: return kind == CellKind::Time;
    case CellFamily::Timestamp: return kind == CellKind::Timestamp;
    case CellFamily::Char: return kind == CellKind::Text;
    case CellFamily::Wide: return kind == CellKind::Wide;
    case CellFamily::Binary: return kind == CellKind::Bytes;
    default: return false;
    }
}

ErrCode writeScalar(const StorageType& st, uint8_t* cell, const Cell& v)
{
    switch (st.family) {
    case CellFamily::Bit:
    case CellFamily::Integer: {
        // Little-endian: the low bytes of the number are the narrower one.
        const uint64_t bits = v.kind == CellKind::Signed ? static_cast<uint64_t>(v.i) : v.u;
        // Keeps only the low bytes, so 300 written to a 1-byte cell becomes 44. Copying also
        // spares the cell any need of alignment.
        std::memcpy(cell, &bits, st.size);
        break;
    }
    case CellFamily::Floating:
        if (st.size == 4) {
            const auto f = static_cast<float>(v.d);
            std::memcpy(cell, &f, 4);
        } else {
            std::memcpy(cell, &v.d, 8);
        }
        break;
    case CellFamily::Date: {
        const SQL_DATE_STRUCT d{v.ts.year, v.ts.month, v.ts.day};
        std::memcpy(cell, &d, sizeof d);
        break;
    }
    case CellFamily::Time: {
        const SQL_TIME_STRUCT t{v.ts.hour, v.ts.minute, v.ts.second};
        std::memcpy(cell, &t, sizeof t);
        break;
    }
    case CellFamily::Timestamp: std::memcpy(cell, &v.ts, sizeof v.ts); break;
    default: return ER_GENERAL;
    }
    return ER_NONE;
}

// The cell must already hold a valid record, if only one with a null block, because the old block
// is freed here.
ErrCode writeLong(const StorageType& st, uint8_t* cell, const Cell& v)
{
    const uint64_t units = v.len / st.unit;
    if (units > UINT32_MAX) return ER_GENERAL;
    const auto bytes = static_cast<size_t>(units * st.unit);
    // The extra zeroed unit terminates the value, and it also keeps the request above 0 bytes, so
    // a null result can only mean that memory ran out.
    void* block = std::calloc(bytes + st.unit, 1);
    if (!block) return ER_NO_MEMORY;
    // Copied before the old block is freed, so v may point into that same block, as a value read
    // from this cell does.
    if (bytes) std::memcpy(block, v.p, bytes);
    // The cell owns its old block whatever its indicator says.
    std::free(CellLong(cell).ld_data);
    CellSetLong(cell, LongDataCell{static_cast<uint32_t>(units), block});
    return ER_NONE;
}

}  // namespace

// row is not compared with the number of rows; the caller must keep it within the column's data.
ErrCode CellWrite(DSCOL* col, int32_t row, const Cell& v)
{
    return CellWriteAt(col->dc_type, CellAt(col, row), col->dc_width, v);
}

ErrCode CellWriteAt(uint32_t type, uint8_t* cell, uint32_t width, const Cell& v)
{
    const StorageType& st = StorageOf(type);
    // A mismatch is refused before the cell is touched.
    if (!fits(st.family, v.kind)) return ER_GENERAL;
    const uint8_t unit = st.unit;
    // Whole units only: 7 bytes of UTF-16 count as 3 units.
    const uint64_t units = v.p ? v.len / unit : 0;
    switch (st.layout) {
    case CellLayout::Scalar:
        if (width < st.size) return ER_GENERAL;
        return writeScalar(st, cell, v);
    case CellLayout::Padded: {
        const uint64_t n = units < width / unit ? units : width / unit;
        if (n) std::memcpy(cell, v.p, n * unit);
        // Also clears an odd byte at the end: a 7-byte UTF-16 cell takes 3 units and its last byte
        // becomes 0.
        std::memset(cell + n * unit, 0, width - n * unit);
        return n < units ? ER_TRUNCATED : ER_NONE;
    }
    case CellLayout::Terminated: {
        if (width < unit) return ER_GENERAL;
        // The check above keeps this from wrapping below 0. A 10-byte BT_CSTRING cell has room for
        // 9 characters.
        const uint64_t room = width / unit - 1;
        const uint64_t n = units < room ? units : room;
        if (n) std::memcpy(cell, v.p, n * unit);
        // Only the terminator is written; bytes behind it keep their old contents.
        std::memset(cell + n * unit, 0, unit);
        return n < units ? ER_TRUNCATED : ER_NONE;
    }
    case CellLayout::Prefixed: {
        if (width < st.prefix) return ER_GENERAL;
        // The count's own size can be the tighter limit: a 301-byte BT_CHAR1 cell has room for 300
        // characters, but its 1-byte count stops at 255, so 400 characters are cut to 255 with
        // ER_TRUNCATED.
        const uint64_t most = st.prefix == 4 ? UINT32_MAX : (uint64_t{1} << (8 * st.prefix)) - 1;
        uint64_t n = (width - st.prefix) / unit;
        if (most < n) n = most;
        if (units < n) n = units;
        CellSetCount(cell, st.prefix, static_cast<uint32_t>(n));
        if (n) std::memcpy(cell + st.prefix, v.p, n * unit);
        return n < units ? ER_TRUNCATED : ER_NONE;
    }
    case CellLayout::Long:
        if (width < sizeof(LongDataCell)) return ER_GENERAL;
        return writeLong(st, cell, v);
    default: return ER_GENERAL;
    }
}

ErrCode CellAdoptLong(DSCOL* col, int32_t row, void* block, uint64_t bytes)
{
    return CellAdoptLongAt(col->dc_type, CellAt(col, row), col->dc_width, block, bytes);
}

// The block must come from malloc or its kin, since the cell's later owner frees it. No 0 unit is
// added behind the value, unlike in writeLong.
ErrCode CellAdoptLongAt(uint32_t type, uint8_t* cell, uint32_t width, void* block, uint64_t bytes)
{
    const StorageType& st = StorageOf(type);
    const uint64_t units = bytes / st.unit;
    if (st.layout != CellLayout::Long || width < sizeof(LongDataCell) || units > UINT32_MAX) return ER_GENERAL;
    // Freed without comparing, so block must not be the one the cell already holds.
    std::free(CellLong(cell).ld_data);
    CellSetLong(cell, LongDataCell{static_cast<uint32_t>(units), block});
    return ER_NONE;
}

bool DS_HoldsExactly(uint32_t type, uint32_t width, int16_t sqlType, int32_t precision, int16_t scale)
{
    const StorageType& st = StorageOf(type);
    const SqlTypeRow* row = SqlTypeRowOf(sqlType);
    // Without a row, or with one that names no holds bit, exactness cannot be shown and the answer
    // is false.
    if (!row || !row->holds) return false;
    const bool holds = (st.holds & row->holds) != 0;
    switch (row->holds) {
    // A whole decimal also fits an integer cell of enough digits: BT_INTEGER takes 9, as 999999999
    // fits 4 bytes, but precision 10 is refused because 9999999999 does not.
    case HOLDS_DECIMAL: return holds || (scale == 0 && st.wholeDigits > 0 && precision <= st.wholeDigits);
    case HOLDS_BINARY:
        // Fixed-width bytes hold a fixed-length value only when the cell is
        // exactly as wide.
        return holds && (st.layout != CellLayout::Padded || (precision > 0 && width == static_cast<uint32_t>(precision)));
    // A type that keeps no fraction must have one ruled out by both the scale and the column size:
    // 10:20:30 has 8 characters, so a size of 12 is refused even with scale 0.
    case HOLDS_TIME:
        // A time of no fraction has at most 8 characters.
        return holds && scale <= st.fraction && (st.fraction > 0 || precision <= 8);
    case HOLDS_TIMESTAMP: return holds && scale <= st.fraction;
    default: return holds;
    }
}

// One cell format. What each storage type (BindType) is, in one table: its
// values, where they lie in a cell (which gives its width rule), which SQL
// types it holds exactly and what the fetch's block reader makes of a value
// read into it; and the one reader and writer of a stored cell,
// for every layer that takes cells one at a time. Code that moves whole
// columns (the fetch's block copies, the dataset operations) decides by the
// same table, once per column.
#pragma once
#include <sqltypes.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "agent/errcodes.h"
#include "rowset/dataset.h"
#include "rowset/readkind.h"
#include "rowset/sqltypes.h"

// ---- Storage types ------------------------------------------------------------------

// What the values of a storage type are.
enum class CellFamily : uint8_t { None, Bit, Integer, Floating, Date, Time, Timestamp, Char, Wide, Binary };

// Where a value lies in its cell.
enum class CellLayout : uint8_t {
    None,        // no value at all
    Scalar,      // a number or a date/time structure of `size` bytes
    Padded,      // the whole cell: fixed width, no count, no terminator
    Terminated,  // the units up to the first 0 unit inside the cell
    Prefixed,    // a count of `prefix` bytes (of units), then the units
    Long,        // a LongDataCell: the length in units and a heap block the cell owns
};

// One storage type. Its width rule (DS_TypeWidth) follows from its layout:
// None and Scalar `size` bytes, Padded n units, Terminated n units and a 0
// unit, Prefixed the count and n units rounded up to the count's size, Long
// a LongDataCell.
struct StorageType {
    uint32_t type;         // the BindType, which is the row's index
    CellFamily family;
    CellLayout layout;
    uint8_t size;          // None, Scalar: the bytes of the cell
    uint8_t prefix;        // Prefixed: the bytes of the count
    uint8_t unit;          // the bytes of a unit of text or bytes: 2 for UTF-16
    bool isSigned;         // Integer
    uint16_t holds;        // HOLDS_*
    uint8_t wholeDigits;   // besides: NUMERIC and DECIMAL of scale 0 and up to these digits
    int8_t fraction;       // Time, Timestamp: the digits of a second's fraction held
    ReadKind read;         // what the block reader makes of a value fetched into the type
                           // (the fetch narrows text and long kinds by the column's SQL type)
};

namespace cellint {
using F = CellFamily;
using L = CellLayout;
}  // namespace cellint

inline constexpr StorageType kStorageTypes[] = {
    // type          family                layout                 size prefix unit signed holds digits fraction read
    {BT_NONE, cellint::F::None, cellint::L::None, 1, 0, 1, false, 0, 0, 0, RK_NONE},
    {BT_CHAR, cellint::F::Char, cellint::L::Padded, 0, 0, 1, false, HOLDS_CHAR, 0, 0, RK_TEXT},
    {BT_BIT, cellint::F::Bit, cellint::L::Scalar, 1, 0, 1, false, HOLDS_BIT, 0, 0, RK_BOOLEAN},
    // A signed 8-bit cell cannot tell a signed tiny integer from an unsigned one.
    {BT_TINYINT, cellint::F::Integer, cellint::L::Scalar, 1, 0, 1, true, 0, 0, 0, RK_BYTE},
    {BT_SMALLINT, cellint::F::Integer, cellint::L::Scalar, 2, 0, 1, true, HOLDS_SMALLINT | HOLDS_BIT, 4, 0, RK_SHORT},
    {BT_INTEGER, cellint::F::Integer, cellint::L::Scalar, 4, 0, 1, true,
     HOLDS_INTEGER | HOLDS_SMALLINT | HOLDS_BIT, 9, 0, RK_INT},
    {BT_UTINYINT, cellint::F::Integer, cellint::L::Scalar, 1, 0, 1, false, 0, 0, 0, RK_NONE},
    {BT_USMALLINT, cellint::F::Integer, cellint::L::Scalar, 2, 0, 1, false, 0, 0, 0, RK_NONE},
    {BT_UINTEGER, cellint::F::Integer, cellint::L::Scalar, 4, 0, 1, false, 0, 0, 0, RK_NONE},
    {BT_REAL, cellint::F::Floating, cellint::L::Scalar, 4, 0, 1, false, HOLDS_REAL, 0, 0, RK_FLOAT},
    // No binary floating point holds a decimal's 0.1.
    {BT_DOUBLE, cellint::F::Floating, cellint::L::Scalar, 8, 0, 1, false,
     HOLDS_INTEGER | HOLDS_SMALLINT | HOLDS_BIT | HOLDS_REAL | HOLDS_DOUBLE, 0, 0, RK_DOUBLE},
    {BT_DATE, cellint::F::Date, cellint::L::Scalar, 6, 0, 1, false, HOLDS_DATE, 0, 0, RK_DATE},
    // No fraction of a second.
    {BT_TIME, cellint::F::Time, cellint::L::Scalar, 6, 0, 1, false, HOLDS_TIME, 0, 0, RK_TIME},
    {BT_TIMESTAMP, cellint::F::Timestamp, cellint::L::Scalar, 16, 0, 1, false,
     HOLDS_DATE | HOLDS_TIME | HOLDS_TIMESTAMP, 0, 9, RK_TIMESTAMP},
    {BT_BINARY, cellint::F::Binary, cellint::L::Padded, 0, 0, 1, false, HOLDS_BINARY, 0, 0, RK_BYTES},
    {BT_LONGCHAR, cellint::F::Char, cellint::L::Long, 0, 0, 1, false, HOLDS_TEXT, 0, 0, RK_TEXT},
    {BT_LONGBINARY, cellint::F::Binary, cellint::L::Long, 0, 0, 1, false, HOLDS_BYTES, 0, 0, RK_BYTES},
    {BT_CSTRING, cellint::F::Char, cellint::L::Terminated, 0, 0, 1, false, HOLDS_TEXT, 0, 0, RK_TEXT},
    {BT_CHAR1, cellint::F::Char, cellint::L::Prefixed, 0, 1, 1, false, HOLDS_TEXT, 0, 0, RK_NONE},
    {BT_CHAR2, cellint::F::Char, cellint::L::Prefixed, 0, 2, 1, false, HOLDS_TEXT, 0, 0, RK_NONE},
    {BT_CHAR4, cellint::F::Char, cellint::L::Prefixed, 0, 4, 1, false, HOLDS_TEXT, 0, 0, RK_TEXT},
    {BT_BINARY1, cellint::F::Binary, cellint::L::Prefixed, 0, 1, 1, false, HOLDS_BYTES, 0, 0, RK_NONE},
    {BT_BINARY2, cellint::F::Binary, cellint::L::Prefixed, 0, 2, 1, false, HOLDS_BYTES, 0, 0, RK_NONE},
    {BT_BINARY4, cellint::F::Binary, cellint::L::Prefixed, 0, 4, 1, false, HOLDS_BYTES, 0, 0, RK_BYTES},
    {BT_WCHAR, cellint::F::Wide, cellint::L::Padded, 0, 0, 2, false, HOLDS_CHAR, 0, 0, RK_WIDE_TEXT},
    {BT_WSTRING, cellint::F::Wide, cellint::L::Terminated, 0, 0, 2, false, HOLDS_TEXT, 0, 0, RK_WIDE_TEXT},
    {BT_LONGWCHAR, cellint::F::Wide, cellint::L::Long, 0, 0, 2, false, HOLDS_TEXT, 0, 0, RK_WIDE_TEXT},
    {BT_WCHAR4, cellint::F::Wide, cellint::L::Prefixed, 0, 4, 2, false, HOLDS_TEXT, 0, 0, RK_WIDE_TEXT},
};

// Codes past the last: no values, and the declared length as the width.
inline constexpr StorageType kUnknownStorage = {BT_COUNT, CellFamily::None, CellLayout::None, 0, 0, 1, false, 0, 0, 0,
                                                 RK_NONE};

static_assert(std::size(kStorageTypes) == BT_COUNT, "one storage row per BindType: a row for each BT_ code of dataset.h");

namespace cellint {
constexpr bool rowsInOrder()
{
    for (uint32_t t = 0; t < std::size(kStorageTypes); ++t)
        if (kStorageTypes[t].type != t) return false;
    return true;
}
// The block reader hands text to cells of bytes, UTF-16 to cells of
// UTF-16 units and bytes to binary cells.
constexpr bool readsByFamily()
{
    for (const StorageType& st : kStorageTypes) {
        const ReadKind want = st.family == CellFamily::Char     ? RK_TEXT
                              : st.family == CellFamily::Wide   ? RK_WIDE_TEXT
                              : st.family == CellFamily::Binary ? RK_BYTES
                                                                : st.read;
        if (st.read != RK_NONE && st.read != want) return false;
    }
    return true;
}
}  // namespace cellint
static_assert(cellint::rowsInOrder(), "one storage row per BindType, in code order");
static_assert(cellint::readsByFamily(), "text, UTF-16 and bytes read into cells of their family");

constexpr const StorageType& StorageOf(uint32_t type)
{
    return type < BT_COUNT ? kStorageTypes[type] : kUnknownStorage;
}

// The storage type of a family with the layout (and, Prefixed, the count's
// bytes); BT_NONE when there is none.
constexpr uint32_t StorageTypeFor(CellFamily family, CellLayout layout, uint8_t prefix = 0)
{
    for (const StorageType& st : kStorageTypes)
        if (st.family == family && st.layout == layout && (layout != CellLayout::Prefixed || st.prefix == prefix))
            return st.type;
    return BT_NONE;
}

// Whether cells of a storage type, width bytes wide, hold every value of a
// column of the SQL type (its column size and decimal digits as the catalog
// gives them) exactly as the database holds it, so that the value read can
// be given back to the database as a parameter of that SQL type and find the
// same row: what the cursor library compares with the database (keys, the
// boundaries of key windows, the values of optimistic concurrency) must be.
// False for a type the driver has no ODBC type for.
bool DS_HoldsExactly(uint32_t type, uint32_t width, int16_t sqlType, int32_t precision, int16_t scale);

// ---- One cell -----------------------------------------------------------------------

// What a value is to a reader.
enum class CellKind : uint8_t {
    None,        // a storage type without values
    Signed,      // i
    Unsigned,    // u (a bit too)
    Floating,    // d
    Date,        // ts: year, month, day
    Time,        // ts: hour, minute, second
    Timestamp,   // ts
    Text,        // p, len: 8-bit text
    Wide,        // p, len: UTF-16 text, len in bytes
    Bytes,       // p, len
};

// A value read from a cell, or to be written into one. Text, wide text and
// bytes are not copied: p points into the cell or its long block.
struct Cell {
    CellKind kind = CellKind::None;
    uint8_t size = 0;              // Signed, Unsigned, Floating: the bytes the number is stored in
    bool cut = false;              // read: the cell's count claimed more than the cell holds
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;                  // a REAL widened
    SQL_TIMESTAMP_STRUCT ts{};     // the fields the kind has, the others 0
    const uint8_t* p = nullptr;    // null: no block (an empty value)
    uint64_t len = 0;              // bytes, two per UTF-16 unit

    static Cell Signed(int64_t v)
    {
        Cell c;
        c.kind = CellKind::Signed;
        c.i = v;
        return c;
    }
    static Cell Unsigned(uint64_t v)
    {
        Cell c;
        c.kind = CellKind::Unsigned;
        c.u = v;
        return c;
    }
    static Cell Floating(double v)
    {
        Cell c;
        c.kind = CellKind::Floating;
        c.d = v;
        return c;
    }
    static Cell Date(const SQL_DATE_STRUCT& v)
    {
        Cell c;
        c.kind = CellKind::Date;
        c.ts.year = v.year;
        c.ts.month = v.month;
        c.ts.day = v.day;
        return c;
    }
    static Cell Time(const SQL_TIME_STRUCT& v)
    {
        Cell c;
        c.kind = CellKind::Time;
        c.ts.hour = v.hour;
        c.ts.minute = v.minute;
        c.ts.second = v.second;
        return c;
    }
    static Cell Timestamp(const SQL_TIMESTAMP_STRUCT& v)
    {
        Cell c;
        c.kind = CellKind::Timestamp;
        c.ts = v;
        return c;
    }
    // len bytes of a value of the kind (Text, Wide or Bytes).
    static Cell Of(CellKind kind, const void* p, uint64_t len)
    {
        Cell c;
        c.kind = kind;
        c.p = static_cast<const uint8_t*>(p);
        c.len = len;
        return c;
    }
};

// The kind the values of a storage type read as.
constexpr CellKind CellKindOf(uint32_t type)
{
    switch (StorageOf(type).family) {
    case CellFamily::Bit: return CellKind::Unsigned;
    case CellFamily::Integer: return StorageOf(type).isSigned ? CellKind::Signed : CellKind::Unsigned;
    case CellFamily::Floating: return CellKind::Floating;
    case CellFamily::Date: return CellKind::Date;
    case CellFamily::Time: return CellKind::Time;
    case CellFamily::Timestamp: return CellKind::Timestamp;
    case CellFamily::Char: return CellKind::Text;
    case CellFamily::Wide: return CellKind::Wide;
    case CellFamily::Binary: return CellKind::Bytes;
    default: return CellKind::None;
    }
}

inline const uint8_t* CellAt(const DSCOL& col, int32_t row)
{
    return col.dc_data + static_cast<size_t>(row) * col.dc_width;
}

inline uint8_t* CellAt(DSCOL* col, int32_t row)
{
    return col->dc_data + static_cast<size_t>(row) * col->dc_width;
}

// Long cells are read and written by copy: a column's width need not keep
// them aligned.
inline LongDataCell CellLong(const uint8_t* cell)
{
    LongDataCell ld;
    std::memcpy(&ld, cell, sizeof ld);
    return ld;
}

inline void CellSetLong(uint8_t* cell, const LongDataCell& ld)
{
    std::memcpy(cell, &ld, sizeof ld);
}

// Bytes of a long value of the type: UTF-16 units count two.
constexpr uint64_t LongBytes(uint32_t type, uint32_t length)
{
    return static_cast<uint64_t>(length) * StorageOf(type).unit;
}

// The count of a prefixed cell (prefix 1, 2 or 4 bytes), and writing it.
inline uint32_t CellCount(const uint8_t* cell, uint8_t prefix)
{
    if (prefix == 1) return cell[0];
    if (prefix == 2) {
        uint16_t v;
        std::memcpy(&v, cell, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, cell, 4);
    return v;
}

inline void CellSetCount(uint8_t* cell, uint8_t prefix, uint32_t n)
{
    if (prefix == 1) {
        cell[0] = static_cast<uint8_t>(n);
    } else if (prefix == 2) {
        const auto v = static_cast<uint16_t>(n);
        std::memcpy(cell, &v, 2);
    } else {
        std::memcpy(cell, &n, 4);
    }
}

// The UTF-16 units of text before its first 0 unit (at most `units`), and
// *any the bits set in any of them: four units at a time, where a word of
// them holds no 0 unit.
inline uint64_t TerminatedWideUnits(const uint8_t* text, uint64_t units, uint16_t* any)
{
    constexpr uint64_t kLow = 0x0001000100010001ULL;
    constexpr uint64_t kHigh = 0x8000800080008000ULL;
    uint64_t bits = 0;
    uint64_t n = 0;
    for (; n + 4 <= units; n += 4) {
        uint64_t w;
        std::memcpy(&w, text + 2 * n, 8);
        if ((w - kLow) & ~w & kHigh) break;
        bits |= w;
    }
    for (; n < units; ++n) {
        uint16_t u;
        std::memcpy(&u, text + 2 * n, 2);
        if (u == 0) break;
        bits |= u;
    }
    *any = static_cast<uint16_t>(bits | bits >> 16 | bits >> 32 | bits >> 48);
    return n;
}

// Units of text of `unit` bytes each up to the first 0 unit, of at most
// `units` units.
inline uint64_t TerminatedUnits(const uint8_t* text, uint64_t units, uint8_t unit)
{
    if (unit == 1) {
        const void* nul = std::memchr(text, 0, units);
        return nul ? static_cast<uint64_t>(static_cast<const uint8_t*>(nul) - text) : units;
    }
    uint16_t any = 0;
    return TerminatedWideUnits(text, units, &any);
}

namespace cellint {

template <class T>
T load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Cell scalar(const StorageType& st, const uint8_t* cell)
{
    Cell v;
    switch (st.family) {
    case CellFamily::Bit:
    case CellFamily::Integer:
        if (st.isSigned) {
            v = Cell::Signed(st.size == 1   ? load<int8_t>(cell)
                             : st.size == 2 ? load<int16_t>(cell)
                                            : load<int32_t>(cell));
        } else {
            v = Cell::Unsigned(st.size == 1 ? cell[0] : st.size == 2 ? load<uint16_t>(cell) : load<uint32_t>(cell));
        }
        break;
    case CellFamily::Floating: v = Cell::Floating(st.size == 4 ? load<float>(cell) : load<double>(cell)); break;
    case CellFamily::Date: v = Cell::Date(load<SQL_DATE_STRUCT>(cell)); break;
    case CellFamily::Time: v = Cell::Time(load<SQL_TIME_STRUCT>(cell)); break;
    case CellFamily::Timestamp: v = Cell::Timestamp(load<SQL_TIMESTAMP_STRUCT>(cell)); break;
    default: v.kind = CellKindOf(st.type); break;
    }
    v.size = st.size;
    return v;
}

}  // namespace cellint

// The value of a cell of the type, width bytes wide, whatever its indicator
// says (a reader looks at the indicator first). Counts never reach beyond the
// cell: a larger one is cut to the cell, and `cut` says so. A scalar cell
// narrower than its value, and a long cell narrower than its record, read
// as no value.
inline Cell CellReadAt(uint32_t type, const uint8_t* cell, uint32_t width)
{
    const StorageType& st = StorageOf(type);
    Cell v;
    switch (st.layout) {
    case CellLayout::None: return v;
    case CellLayout::Scalar: return width < st.size ? v : cellint::scalar(st, cell);
    default: break;
    }
    v.kind = CellKindOf(type);
    const uint8_t unit = st.unit;
    switch (st.layout) {
    case CellLayout::Padded:
        v.p = cell;
        v.len = width / unit * unit;
        break;
    case CellLayout::Terminated:
        v.p = cell;
        v.len = TerminatedUnits(cell, width / unit, unit) * unit;
        break;
    case CellLayout::Prefixed: {
        if (width < st.prefix) {
            v.cut = true;
            break;
        }
        const uint64_t room = (width - st.prefix) / unit;
        uint64_t n = CellCount(cell, st.prefix);
        if (n > room) {
            v.cut = true;
            n = room;
        }
        v.p = cell + st.prefix;
        v.len = n * unit;
        break;
    }
    case CellLayout::Long: {
        if (width < sizeof(LongDataCell)) break;
        const LongDataCell ld = CellLong(cell);
        v.p = static_cast<const uint8_t*>(ld.ld_data);
        v.len = ld.ld_data ? static_cast<uint64_t>(ld.ld_length) * unit : 0;
        break;
    }
    default: break;
    }
    return v;
}

inline Cell CellRead(const DSCOL& col, int32_t row)
{
    return CellReadAt(col.dc_type, CellAt(col, row), col.dc_width);
}

// Writes a value into cell `row` of a column (its indicator is the
// caller's): a number into a number of the column's size (cut to it as a
// cast cuts), a date or time into its structure, text, UTF-16 text or bytes
// by the column's layout, in whole units (a padded cell's rest is zeroed, a
// terminated cell keeps room for its 0 unit). A long cell gets a block of
// its own holding the value and a 0 unit, its old block freed. A value
// longer than the cell holds is written as far as it fits, and the result
// is ER_TRUNCATED. ER_GENERAL for a value of another family than the
// column's (text into a number, a date into a time) or a cell too narrow
// for its layout; ER_NO_MEMORY when a long value's block cannot be had (the
// cell then is unchanged).
ErrCode CellWrite(DSCOL* col, int32_t row, const Cell& v);
// The same for a cell of the type, width bytes wide, at cell.
ErrCode CellWriteAt(uint32_t type, uint8_t* cell, uint32_t width, const Cell& v);
// A long cell takes a heap block of `bytes` bytes (UTF-16 units count two)
// as its own, with no copy, its old block freed. ER_GENERAL, the block still
// the caller's, for a cell that is not long or too narrow for its record, or
// a value longer than a long cell counts.
ErrCode CellAdoptLong(DSCOL* col, int32_t row, void* block, uint64_t bytes);
// The same for a cell of the type, width bytes wide, at cell.
ErrCode CellAdoptLongAt(uint32_t type, uint8_t* cell, uint32_t width, void* block, uint64_t bytes);

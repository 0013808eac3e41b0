// Which storage types hold the values of which SQL types exactly.
#include <sqlext.h>

#include "rowset/dataset.h"

namespace {

bool text(uint32_t t)
{
    switch (t) {
    case BT_CSTRING: case BT_CHAR1: case BT_CHAR2: case BT_CHAR4: case BT_LONGCHAR:
    case BT_WSTRING: case BT_WCHAR4: case BT_LONGWCHAR:
        return true;
    default: return false;
    }
}

// Bytes with their own length: no padding is taken for part of a value.
bool varyingBytes(uint32_t t)
{
    return t == BT_BINARY1 || t == BT_BINARY2 || t == BT_BINARY4 || t == BT_LONGBINARY;
}

bool wholeNumber(uint32_t t)
{
    return t == BT_SMALLINT || t == BT_INTEGER || t == BT_DOUBLE || text(t);
}

}  // namespace

bool DS_HoldsExactly(uint32_t type, uint32_t width, int16_t sqlType, int32_t precision, int16_t scale)
{
    switch (sqlType) {
    case SQL_CHAR: case SQL_WCHAR:
        // A fixed-width cell pads as the type does.
        return text(type) || type == BT_CHAR || type == BT_WCHAR;
    case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
        return text(type);
    case SQL_NUMERIC: case SQL_DECIMAL:
        // Decimal digits as text; no binary floating point holds 0.1.
        return text(type) || (scale == 0 && ((type == BT_INTEGER && precision <= 9) ||
                                             (type == BT_SMALLINT && precision <= 4)));
    case SQL_BIGINT: return text(type);
    case SQL_INTEGER: return type == BT_INTEGER || type == BT_DOUBLE || text(type);
    // An 8-bit cell cannot tell a signed tiny integer from an unsigned one.
    case SQL_SMALLINT: case SQL_TINYINT: return wholeNumber(type);
    case SQL_BIT: return type == BT_BIT || wholeNumber(type);
    case SQL_REAL: return type == BT_REAL || type == BT_DOUBLE;
    case SQL_FLOAT: case SQL_DOUBLE: return type == BT_DOUBLE;
    case SQL_BINARY:
        // Fixed-width bytes hold a fixed-length value only when the cell is
        // exactly as wide.
        return varyingBytes(type) || (type == BT_BINARY && precision > 0 && width == static_cast<uint32_t>(precision));
    case SQL_VARBINARY: case SQL_LONGVARBINARY: return varyingBytes(type);
    case SQL_DATE: case SQL_TYPE_DATE: return type == BT_DATE || type == BT_TIMESTAMP;
    case SQL_TIME: case SQL_TYPE_TIME:
        // A time cell has no fraction of a second.
        if (type == BT_TIME) return scale <= 0 && precision <= 8;
        return type == BT_TIMESTAMP && scale <= 9;
    case SQL_TIMESTAMP: case SQL_TYPE_TIMESTAMP: return type == BT_TIMESTAMP && scale <= 9;
    default: return false;
    }
}

// What a value of each SQL type measures in ODBC's terms: its column size,
// decimal digits, transfer octet length, display size and radix. The rules
// are ODBC's own, kept in each SQL type's row (rowset/sqltypes.h); a data
// source's numbers enter only where a rule takes them (the declared length
// or precision, the scale, the digits of a fraction of seconds). A data source may count otherwise (a
// precision in bits, a date's width with its era), so its numbers for the
// other types are not read.
#pragma once
#include <cstdint>

// Where one of the sizes comes from.
enum class SizeFrom : uint8_t {
    Fixed,      // the row's number
    Declared,   // the declared length (characters or bytes) or precision
    Twice,      // twice that: wide characters in bytes, bytes shown as hex
    PlusTwo,    // that and 2: a sign and a decimal point beside the digits
    Seconds,    // the row's number, and a point and the fraction's digits when there are any
};

// What the decimal digits are.
enum class DigitsFrom : uint8_t {
    None,       // not applicable
    Zero,       // whole numbers
    Scale,      // the declared scale
    Fraction,   // the digits of the seconds' fraction
};

// The rules of an SQL type's sizes (its row in rowset/sqltypes.h).
struct SqlTypeSize {
    SizeFrom size;
    int16_t sizeN;
    DigitsFrom digits;
    SizeFrom octets;
    int16_t octetsN;
    SizeFrom display;
    int16_t displayN;
};

// The row of an SQL type (ODBC 2 and 3 date and time numbers both), or null
// for a type without one (intervals, types of a data source's own).
const SqlTypeSize* SqlTypeSizeOf(int sqlType);

// The decimal digits of a type they do not apply to.
constexpr int32_t kNoDigits = -1;

// The sizes of a column of the type. declared: the column's length in
// characters or bytes, or its precision; digits: its scale, or its
// fraction's digits (0 to 9). Sizes beyond 32 bits are capped there.
struct TypeSizes {
    int32_t size;
    int32_t digits;    // kNoDigits where they do not apply
    int32_t octets;
    int32_t display;
    int32_t radix;     // 0 where it does not apply
};
// False, with nothing written, for a type without a row.
bool TypeSizesOf(int sqlType, int64_t declared, int32_t digits, TypeSizes* out);

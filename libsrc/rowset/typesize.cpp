/*
 * Turns the size rules held in an SQL type's row into numbers for one column. TypeSizesOf finds
 * the row, runs measure once each for size, octets and display, and narrows every result through
 * cap.
 */
#include "rowset/typesize.h"

#include <algorithm>

#include "rowset/sqltypes.h"

namespace {

// The seconds' fraction of ODBC's structures holds nanoseconds.
constexpr int32_t kMaxFraction = 9;

// Seconds adds one place for the point: n 19 with fraction 3 gives 23, with fraction 0 just 19.
int64_t measure(SizeFrom from, int16_t n, int64_t declared, int32_t fraction)
{
    switch (from) {
    case SizeFrom::Fixed: return n;
    case SizeFrom::Declared: return declared;
    case SizeFrom::Twice: return 2 * declared;
    case SizeFrom::PlusTwo: return declared + 2;
    case SizeFrom::Seconds: return fraction > 0 ? n + 1 + fraction : n;
    }
    return n;
}

// Clamps before the cast, so a declared length doubled past 32 bits becomes INT32_MAX instead of
// wrapping negative.
int32_t cap(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

const SqlTypeSize* SqlTypeSizeOf(int sqlType)
{
    const SqlTypeRow* row = SqlTypeRowOf(sqlType);
    return row && (row->flags & SQLT_SIZED) ? &row->sizes : nullptr;
}

bool TypeSizesOf(int sqlType, int64_t declared, int32_t digits, TypeSizes* out)
{
    const SqlTypeRow* type = SqlTypeRowOf(sqlType);
    if (!type || !(type->flags & SQLT_SIZED)) return false;
    const SqlTypeSize* row = &type->sizes;
    // Only the fraction is held to 0 to 9; DigitsFrom::Scale passes digits on unchanged, negative
    // scales included.
    const int32_t fraction = std::clamp(digits, 0, kMaxFraction);
    out->size = cap(measure(row->size, row->sizeN, declared, fraction));
    out->octets = cap(measure(row->octets, row->octetsN, declared, fraction));
    out->display = cap(measure(row->display, row->displayN, declared, fraction));
    switch (row->digits) {
    case DigitsFrom::None: out->digits = kNoDigits; break;
    case DigitsFrom::Zero: out->digits = 0; break;
    case DigitsFrom::Scale: out->digits = digits; break;
    case DigitsFrom::Fraction: out->digits = fraction; break;
    }
    // Sizes count decimal digits, the approximate numbers' too.
    out->radix = type->radix ? 10 : 0;
    return true;
}

#include "rowset/typesize.h"

#include <sqlext.h>

#include <algorithm>

namespace {

constexpr SizeFrom FX = SizeFrom::Fixed, DL = SizeFrom::Declared, TW = SizeFrom::Twice, P2 = SizeFrom::PlusTwo,
                   SE = SizeFrom::Seconds;
constexpr DigitsFrom NO = DigitsFrom::None, ZE = DigitsFrom::Zero, SC = DigitsFrom::Scale,
                     FR = DigitsFrom::Fraction;

// ODBC's tables of column size, decimal digits, transfer octet length and
// display size, one row per SQL type.
// clang-format off
constexpr SqlTypeSize kSizes[] = {
//   type                 size      digits octets    display   radix
    {SQL_CHAR,            DL, 0,    NO,    DL, 0,    DL, 0,    0},
    {SQL_VARCHAR,         DL, 0,    NO,    DL, 0,    DL, 0,    0},
    {SQL_LONGVARCHAR,     DL, 0,    NO,    DL, 0,    DL, 0,    0},
    {SQL_WCHAR,           DL, 0,    NO,    TW, 0,    DL, 0,    0},
    {SQL_WVARCHAR,        DL, 0,    NO,    TW, 0,    DL, 0,    0},
    {SQL_WLONGVARCHAR,    DL, 0,    NO,    TW, 0,    DL, 0,    0},
    {SQL_BINARY,          DL, 0,    NO,    DL, 0,    TW, 0,    0},
    {SQL_VARBINARY,       DL, 0,    NO,    DL, 0,    TW, 0,    0},
    {SQL_LONGVARBINARY,   DL, 0,    NO,    DL, 0,    TW, 0,    0},
    {SQL_DECIMAL,         DL, 0,    SC,    P2, 0,    P2, 0,    10},
    {SQL_NUMERIC,         DL, 0,    SC,    P2, 0,    P2, 0,    10},
    {SQL_BIT,             FX, 1,    ZE,    FX, 1,    FX, 1,    0},
    {SQL_TINYINT,         FX, 3,    ZE,    FX, 1,    FX, 4,    10},
    {SQL_SMALLINT,        FX, 5,    ZE,    FX, 2,    FX, 6,    10},
    {SQL_INTEGER,         FX, 10,   ZE,    FX, 4,    FX, 11,   10},
    {SQL_BIGINT,          FX, 19,   ZE,    FX, 8,    FX, 20,   10},
    {SQL_REAL,            FX, 7,    NO,    FX, 4,    FX, 14,   10},
    {SQL_FLOAT,           FX, 15,   NO,    FX, 8,    FX, 24,   10},
    {SQL_DOUBLE,          FX, 15,   NO,    FX, 8,    FX, 24,   10},
    {SQL_TYPE_DATE,       FX, 10,   NO,    FX, 6,    FX, 10,   0},
    {SQL_DATE,            FX, 10,   NO,    FX, 6,    FX, 10,   0},
    {SQL_TYPE_TIME,       SE, 8,    FR,    FX, 6,    SE, 8,    0},
    {SQL_TIME,            SE, 8,    FR,    FX, 6,    SE, 8,    0},
    {SQL_TYPE_TIMESTAMP,  SE, 19,   FR,    FX, 16,   SE, 19,   0},
    {SQL_TIMESTAMP,       SE, 19,   FR,    FX, 16,   SE, 19,   0},
    {SQL_GUID,            FX, 36,   NO,    FX, 16,   FX, 36,   0},
};
// clang-format on

// The seconds' fraction of ODBC's structures holds nanoseconds.
constexpr int32_t kMaxFraction = 9;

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

int32_t cap(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

const SqlTypeSize* SqlTypeSizeOf(int sqlType)
{
    for (const SqlTypeSize& row : kSizes)
        if (row.type == sqlType) return &row;
    return nullptr;
}

bool TypeSizesOf(int sqlType, int64_t declared, int32_t digits, TypeSizes* out)
{
    const SqlTypeSize* row = SqlTypeSizeOf(sqlType);
    if (!row) return false;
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
    out->radix = row->radix;
    return true;
}

// The SQL types, one row each: every fact the layers above read from an SQL
// type code (its codes, radix, searchable, the rules of its sizes, its
// default C types, the C type a value the driver holds is sent from, the
// group of types a storage type may hold exactly, its flags). Adding a type
// is adding a row here; the descriptor rules, the sizes, the default C type,
// the exactness of stored values and the cursor library's parameters read it.
#pragma once
#include <sqlext.h>

#include <cstdint>

#include "rowset/typesize.h"

// The groups of SQL types whose every value a storage type may hold as the
// database holds it (DS_HoldsExactly): a row names its group, a storage type
// the groups it holds.
enum : uint16_t {
    HOLDS_CHAR = 0x0001,        // CHAR, WCHAR: padded as a fixed-width cell pads
    HOLDS_VARCHAR = 0x0002,     // VARCHAR, LONGVARCHAR, WVARCHAR, WLONGVARCHAR
    HOLDS_DECIMAL = 0x0004,     // NUMERIC, DECIMAL of any precision and scale
    HOLDS_BIGINT = 0x0008,
    HOLDS_INTEGER = 0x0010,
    HOLDS_SMALLINT = 0x0020,    // SMALLINT, TINYINT (signed or not)
    HOLDS_BIT = 0x0040,
    HOLDS_REAL = 0x0080,
    HOLDS_DOUBLE = 0x0100,      // FLOAT, DOUBLE
    HOLDS_BINARY = 0x0200,      // BINARY: in a padded cell only when exactly as wide
    HOLDS_VARBINARY = 0x0400,   // VARBINARY, LONGVARBINARY
    HOLDS_DATE = 0x0800,
    HOLDS_TIME = 0x1000,        // up to the fraction digits the type holds
    HOLDS_TIMESTAMP = 0x2000,   // likewise
    // Text with its own length: every character type, and numbers as their digits.
    HOLDS_TEXT = HOLDS_CHAR | HOLDS_VARCHAR | HOLDS_DECIMAL | HOLDS_BIGINT | HOLDS_INTEGER | HOLDS_SMALLINT |
                 HOLDS_BIT,
    // Bytes with their own length: no padding is taken for part of a value.
    HOLDS_BYTES = HOLDS_BINARY | HOLDS_VARBINARY,
};

// SQLT_* flags of a row.
constexpr uint16_t SQLT_CHAR = 0x2;      // character or wide character: compared by case
constexpr uint16_t SQLT_HASLEN = 0x4;    // character, wide or binary: lengths counted, not fixed
constexpr uint16_t SQLT_WIDE = 0x8;      // UTF-16 characters: two bytes each
constexpr uint16_t SQLT_BINARY = 0x10;   // bytes
constexpr uint16_t SQLT_FIXED = 0x20;    // fixed precision and scale when it has a scale
constexpr uint16_t SQLT_SIZED = 0x200;   // ODBC's size rules apply (not to intervals)

struct SqlTypeRow {
    int16_t type;          // the concise type
    int16_t verbose;       // SQL_DESC_TYPE: datetime types 9, intervals 10
    int16_t code;          // SQL_DESC_DATETIME_INTERVAL_CODE
    int8_t radix;          // SQL_DESC_NUM_PREC_RADIX: 10 exact, 2 approximate, 0 not a number
    int8_t searchable;     // SQL_DESC_SEARCHABLE
    SqlTypeSize sizes;     // column size, decimal digits, octet length, display size
    int16_t cType2;        // the C type SQL_C_DEFAULT stands for, ODBC 2
    int16_t cType3;        // and ODBC 3
    int16_t cSend;         // the C type a value the driver holds is sent from: the
                           // numbers it keeps in binary, dates as they are, the rest as text
    uint16_t holds;        // HOLDS_*: the group; 0, no storage type holds it exactly
    uint16_t flags;        // SQLT_*
};

namespace sqlt {
constexpr SizeFrom FX = SizeFrom::Fixed, DL = SizeFrom::Declared, TW = SizeFrom::Twice, P2 = SizeFrom::PlusTwo,
                   SE = SizeFrom::Seconds;
constexpr DigitsFrom NO = DigitsFrom::None, ZE = DigitsFrom::Zero, SC = DigitsFrom::Scale,
                     FR = DigitsFrom::Fraction;
constexpr uint16_t SZ = SQLT_SIZED, CHR = SQLT_CHAR | SQLT_HASLEN | SQLT_SIZED,
                   BIN = SQLT_BINARY | SQLT_HASLEN | SQLT_SIZED, NUM = SQLT_FIXED | SQLT_SIZED;
constexpr SqlTypeSize kInterval = {FX, 0, NO, FX, 34, FX, 0};
}  // namespace sqlt

// clang-format off
inline constexpr SqlTypeRow kSqlTypes[] = {
//   type                 verbose code radix srch  size   digits   octets  display     c2   c3   send  holds             flags
    {SQL_CHAR,            1,   0, 0,  3, {sqlt::DL, 0,  sqlt::NO, sqlt::DL, 0,  sqlt::DL, 0},  1,   1,   1,   HOLDS_CHAR,      sqlt::CHR},
    {SQL_VARCHAR,         12,  0, 0,  3, {sqlt::DL, 0,  sqlt::NO, sqlt::DL, 0,  sqlt::DL, 0},  1,   1,   1,   HOLDS_VARCHAR,   sqlt::CHR},
    {SQL_LONGVARCHAR,     -1,  0, 0,  1, {sqlt::DL, 0,  sqlt::NO, sqlt::DL, 0,  sqlt::DL, 0},  1,   1,   1,   HOLDS_VARCHAR,   sqlt::CHR},
    {SQL_WCHAR,           -8,  0, 0,  3, {sqlt::DL, 0,  sqlt::NO, sqlt::TW, 0,  sqlt::DL, 0},  -8,  -8,  -8,  HOLDS_CHAR,      sqlt::CHR | SQLT_WIDE},
    {SQL_WVARCHAR,        -9,  0, 0,  3, {sqlt::DL, 0,  sqlt::NO, sqlt::TW, 0,  sqlt::DL, 0},  -8,  -8,  -8,  HOLDS_VARCHAR,   sqlt::CHR | SQLT_WIDE},
    {SQL_WLONGVARCHAR,    -10, 0, 0,  1, {sqlt::DL, 0,  sqlt::NO, sqlt::TW, 0,  sqlt::DL, 0},  -8,  -8,  -8,  HOLDS_VARCHAR,   sqlt::CHR | SQLT_WIDE},
    {SQL_BINARY,          -2,  0, 0,  2, {sqlt::DL, 0,  sqlt::NO, sqlt::DL, 0,  sqlt::TW, 0},  -2,  -2,  -2,  HOLDS_BINARY,    sqlt::BIN},
    {SQL_VARBINARY,       -3,  0, 0,  2, {sqlt::DL, 0,  sqlt::NO, sqlt::DL, 0,  sqlt::TW, 0},  -2,  -2,  -2,  HOLDS_VARBINARY, sqlt::BIN},
    {SQL_LONGVARBINARY,   -4,  0, 0,  0, {sqlt::DL, 0,  sqlt::NO, sqlt::DL, 0,  sqlt::TW, 0},  -2,  -2,  -2,  HOLDS_VARBINARY, sqlt::BIN},
    {SQL_DECIMAL,         3,   0, 10, 2, {sqlt::DL, 0,  sqlt::SC, sqlt::P2, 0,  sqlt::P2, 0},  1,   1,   1,   HOLDS_DECIMAL,   sqlt::NUM},
    {SQL_NUMERIC,         2,   0, 10, 2, {sqlt::DL, 0,  sqlt::SC, sqlt::P2, 0,  sqlt::P2, 0},  1,   1,   1,   HOLDS_DECIMAL,   sqlt::NUM},
    {SQL_BIT,             -7,  0, 0,  2, {sqlt::FX, 1,  sqlt::ZE, sqlt::FX, 1,  sqlt::FX, 1},  -7,  -7,  -7,  HOLDS_BIT,       sqlt::SZ},
    {SQL_TINYINT,         -6,  0, 10, 2, {sqlt::FX, 3,  sqlt::ZE, sqlt::FX, 1,  sqlt::FX, 4},  -6,  -6,  -6,  HOLDS_SMALLINT,  sqlt::NUM},
    {SQL_SMALLINT,        5,   0, 10, 2, {sqlt::FX, 5,  sqlt::ZE, sqlt::FX, 2,  sqlt::FX, 6},  5,   5,   5,   HOLDS_SMALLINT,  sqlt::NUM},
    {SQL_INTEGER,         4,   0, 10, 2, {sqlt::FX, 10, sqlt::ZE, sqlt::FX, 4,  sqlt::FX, 11}, 4,   4,   4,   HOLDS_INTEGER,   sqlt::NUM},
    // ODBC 2 has no 64-bit C integer.
    {SQL_BIGINT,          -5,  0, 10, 2, {sqlt::FX, 19, sqlt::ZE, sqlt::FX, 8,  sqlt::FX, 20}, 1,   -25, 1,   HOLDS_BIGINT,    sqlt::NUM},
    {SQL_REAL,            7,   0, 2,  2, {sqlt::FX, 7,  sqlt::NO, sqlt::FX, 4,  sqlt::FX, 14}, 7,   7,   7,   HOLDS_REAL,      sqlt::SZ},
    {SQL_FLOAT,           6,   0, 2,  2, {sqlt::FX, 15, sqlt::NO, sqlt::FX, 8,  sqlt::FX, 24}, 8,   8,   8,   HOLDS_DOUBLE,    sqlt::SZ},
    {SQL_DOUBLE,          8,   0, 2,  2, {sqlt::FX, 15, sqlt::NO, sqlt::FX, 8,  sqlt::FX, 24}, 8,   8,   8,   HOLDS_DOUBLE,    sqlt::SZ},
    {SQL_TYPE_DATE,       9,   1, 0,  2, {sqlt::FX, 10, sqlt::NO, sqlt::FX, 6,  sqlt::FX, 10}, 91,  91,  91,  HOLDS_DATE,      sqlt::SZ},
    {SQL_DATE,            9,   1, 0,  2, {sqlt::FX, 10, sqlt::NO, sqlt::FX, 6,  sqlt::FX, 10}, 9,   91,  9,   HOLDS_DATE,      sqlt::SZ},
    {SQL_TYPE_TIME,       9,   2, 0,  2, {sqlt::SE, 8,  sqlt::FR, sqlt::FX, 6,  sqlt::SE, 8},  92,  92,  92,  HOLDS_TIME,      sqlt::SZ},
    {SQL_TIME,            9,   2, 0,  2, {sqlt::SE, 8,  sqlt::FR, sqlt::FX, 6,  sqlt::SE, 8},  10,  92,  10,  HOLDS_TIME,      sqlt::SZ},
    {SQL_TYPE_TIMESTAMP,  9,   3, 0,  2, {sqlt::SE, 19, sqlt::FR, sqlt::FX, 16, sqlt::SE, 19}, 93,  93,  93,  HOLDS_TIMESTAMP, sqlt::SZ},
    {SQL_TIMESTAMP,       9,   3, 0,  2, {sqlt::SE, 19, sqlt::FR, sqlt::FX, 16, sqlt::SE, 19}, 11,  93,  11,  HOLDS_TIMESTAMP, sqlt::SZ},
    {SQL_GUID,            -11, 0, 0,  2, {sqlt::FX, 36, sqlt::NO, sqlt::FX, 16, sqlt::FX, 36}, 1,   1,   1,   0,               sqlt::SZ},
    {SQL_INTERVAL_YEAR,             10, 1,  0, 2, sqlt::kInterval, 101, 101, 1, 0, 0},
    {SQL_INTERVAL_MONTH,            10, 2,  0, 2, sqlt::kInterval, 102, 102, 1, 0, 0},
    {SQL_INTERVAL_DAY,              10, 3,  0, 2, sqlt::kInterval, 103, 103, 1, 0, 0},
    {SQL_INTERVAL_HOUR,             10, 4,  0, 2, sqlt::kInterval, 104, 104, 1, 0, 0},
    {SQL_INTERVAL_MINUTE,           10, 5,  0, 2, sqlt::kInterval, 105, 105, 1, 0, 0},
    {SQL_INTERVAL_SECOND,           10, 6,  0, 2, sqlt::kInterval, 106, 106, 1, 0, 0},
    {SQL_INTERVAL_YEAR_TO_MONTH,    10, 7,  0, 2, sqlt::kInterval, 107, 107, 1, 0, 0},
    {SQL_INTERVAL_DAY_TO_HOUR,      10, 8,  0, 2, sqlt::kInterval, 108, 108, 1, 0, 0},
    {SQL_INTERVAL_DAY_TO_MINUTE,    10, 9,  0, 2, sqlt::kInterval, 109, 109, 1, 0, 0},
    {SQL_INTERVAL_DAY_TO_SECOND,    10, 10, 0, 2, sqlt::kInterval, 110, 110, 1, 0, 0},
    {SQL_INTERVAL_HOUR_TO_MINUTE,   10, 11, 0, 2, sqlt::kInterval, 111, 111, 1, 0, 0},
    {SQL_INTERVAL_HOUR_TO_SECOND,   10, 12, 0, 2, sqlt::kInterval, 112, 112, 1, 0, 0},
    {SQL_INTERVAL_MINUTE_TO_SECOND, 10, 13, 0, 2, sqlt::kInterval, 113, 113, 1, 0, 0},
};
// clang-format on

// The row of an SQL type code at compile time, or null.
constexpr const SqlTypeRow* SqlTypeFind(int t)
{
    for (const SqlTypeRow& r : kSqlTypes)
        if (r.type == t) return &r;
    return nullptr;
}

namespace sqlt {
constexpr bool eachOnce()
{
    for (const SqlTypeRow& r : kSqlTypes)
        if (SqlTypeFind(r.type) != &r) return false;
    return true;
}
// The verbose type and subcode agree with the concise code; numbers have a
// radix and sizes counted in digits; a type with lengths has no fixed size.
constexpr bool factsAgree()
{
    for (const SqlTypeRow& r : kSqlTypes) {
        const bool datetime = r.type >= SQL_TYPE_DATE && r.type <= SQL_TYPE_TIMESTAMP;
        const bool interval = r.type >= SQL_INTERVAL_YEAR && r.type <= SQL_INTERVAL_MINUTE_TO_SECOND;
        if (datetime && (r.verbose != SQL_DATETIME || r.code != r.type - SQL_TYPE_DATE + SQL_CODE_DATE)) return false;
        if (interval && (r.verbose != SQL_INTERVAL || r.code != r.type - SQL_INTERVAL_YEAR + SQL_CODE_YEAR))
            return false;
        if (!datetime && !interval && r.verbose != SQL_DATETIME && (r.verbose != r.type || r.code != 0)) return false;
        if (interval == ((r.flags & SQLT_SIZED) != 0)) return false;
        if ((r.flags & SQLT_HASLEN) && r.sizes.size != SizeFrom::Declared) return false;
        if ((r.flags & SQLT_WIDE) && r.sizes.octets != SizeFrom::Twice) return false;
        if (r.radix == 0 && (r.flags & SQLT_FIXED)) return false;
        if ((r.holds & (r.holds - 1)) != 0) return false;   // one group
    }
    return true;
}
}  // namespace sqlt
static_assert(sqlt::eachOnce(), "one row per SQL type code");
static_assert(sqlt::factsAgree(), "a row's codes, sizes and flags agree");

// The row of an SQL type code (ODBC 2 and 3 date and time codes both), or
// null for a code that is no SQL type of ODBC's.
const SqlTypeRow* SqlTypeRowOf(int t);

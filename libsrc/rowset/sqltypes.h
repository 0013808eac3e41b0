// The SQL types, one row each: every fact the layers above read from an SQL
// type code (its codes, radix, searchable, the rules of its sizes, its
// default C types, the C type a value the driver holds is sent from, the
// group of types a storage type may hold exactly, its flags, its codes under
// either ODBC version, its counterpart of the other character width and its
// long form, the storage its columns and parameters are held in, what its
// values are read as, its standard name and literal affixes). Adding a type
// is adding a row here; the descriptor rules, the sizes, the default C type,
// the exactness of stored values, the cursor library's parameters, the
// columns' descriptions and storage, the output parameters' reading and the
// type names read it.
#pragma once
#include <sqlext.h>

#include <cstdint>
#include <iterator>

#include "rowset/dataset.h"
#include "rowset/readkind.h"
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
constexpr uint16_t SQLT_LONG = 0x40;     // long data: declared with no length
constexpr uint16_t SQLT_PADDED = 0x80;   // of a fixed length: shorter values are padded
constexpr uint16_t SQLT_SIZED = 0x200;   // ODBC's size rules apply (not to intervals)

// How a column's length, cell and long form follow from what the data
// source says of it; the driver keeps one rule per family.
enum class SqlSizing : uint8_t {
    Text,      // characters of a declared length: long data above the driver's bound
    Bytes,     // bytes of a declared length: likewise
    Long,      // characters or bytes of no bound: always long data
    Decimal,   // digits of a declared precision and scale, as text: long above the bound
    Digits,    // a whole number of fixed digits no cell holds in binary, as text
    Scalar,    // a value of a fixed size, in its storage's own structure
    Unsized,   // no size the driver knows: text of any length, long data
};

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
    int16_t odbc2;         // the concise type under ODBC 2 (SQL_DATE for SQL_TYPE_DATE)
    int16_t odbc3;         // and under ODBC 3 (SQL_TYPE_DATE for SQL_DATE)
    int16_t other;         // the character type of the other width; 0, none
    int16_t longForm;      // the type a value longer than the driver's bound is described as; 0, none
    SqlSizing sizing;
    uint8_t fetch;         // BT_*: the storage a column of the type is fetched into
    uint8_t fetchLong;     // and a column longer than the bound; BT_NONE, no value is
    uint8_t param;         // the storage a parameter's value is held in: an output's as read,
                           // a date or time escape's as stored
    ReadKind read;         // what a value of the type is read as (a long column's text, wide
                           // text or bytes in pieces or from a stream)
    const char* name;      // the standard name, where the data source lists none; null, none
                           // (an ODBC 2 code has its ODBC 3 type's)
    const char* prefix;    // a literal's prefix and suffix beside that name
    const char* suffix;
};

namespace sqlt {
constexpr SizeFrom FX = SizeFrom::Fixed, DL = SizeFrom::Declared, TW = SizeFrom::Twice, P2 = SizeFrom::PlusTwo,
                   SE = SizeFrom::Seconds;
constexpr DigitsFrom NO = DigitsFrom::None, ZE = DigitsFrom::Zero, SC = DigitsFrom::Scale,
                     FR = DigitsFrom::Fraction;
constexpr uint16_t SZ = SQLT_SIZED, CHR = SQLT_CHAR | SQLT_HASLEN | SQLT_SIZED,
                   BIN = SQLT_BINARY | SQLT_HASLEN | SQLT_SIZED, NUM = SQLT_FIXED | SQLT_SIZED;
constexpr SqlTypeSize kInterval = {FX, 0, NO, FX, 34, FX, 0};
using enum SqlSizing;
}  // namespace sqlt

// clang-format off
inline constexpr SqlTypeRow kSqlTypes[] = {
//   type                 verbose code radix srch  size   digits   octets  display     c2   c3   send  holds             flags
//       odbc2               odbc3               other             long form           sizing         fetch         long fetch     param          read           name             prefix   suffix
    {SQL_CHAR,            1,   0, 0,  3, {sqlt::DL, 0,  sqlt::NO, sqlt::DL, 0,  sqlt::DL, 0},  1,   1,   1,   HOLDS_CHAR,      sqlt::CHR | SQLT_PADDED,
         SQL_CHAR,           SQL_CHAR,           SQL_WCHAR,        SQL_LONGVARCHAR,    sqlt::Text,    BT_CSTRING,   BT_LONGCHAR,   BT_LONGCHAR,   RK_TEXT,       "CHAR",          "'",     "'"},
    {SQL_VARCHAR,         12,  0, 0,  3, {sqlt::DL, 0,  sqlt::NO, sqlt::DL, 0,  sqlt::DL, 0},  1,   1,   1,   HOLDS_VARCHAR,   sqlt::CHR,
         SQL_VARCHAR,        SQL_VARCHAR,        SQL_WVARCHAR,     SQL_LONGVARCHAR,    sqlt::Text,    BT_CSTRING,   BT_LONGCHAR,   BT_LONGCHAR,   RK_TEXT,       "VARCHAR",       "'",     "'"},
    {SQL_LONGVARCHAR,     -1,  0, 0,  1, {sqlt::DL, 0,  sqlt::NO, sqlt::DL, 0,  sqlt::DL, 0},  1,   1,   1,   HOLDS_VARCHAR,   sqlt::CHR | SQLT_LONG,
         SQL_LONGVARCHAR,    SQL_LONGVARCHAR,    SQL_WLONGVARCHAR, SQL_LONGVARCHAR,    sqlt::Long,    BT_LONGCHAR,  BT_LONGCHAR,   BT_LONGCHAR,   RK_TEXT,       "LONGVARCHAR",   "'",     "'"},
    {SQL_WCHAR,           -8,  0, 0,  3, {sqlt::DL, 0,  sqlt::NO, sqlt::TW, 0,  sqlt::DL, 0},  -8,  -8,  -8,  HOLDS_CHAR,      sqlt::CHR | SQLT_WIDE | SQLT_PADDED,
         SQL_WCHAR,          SQL_WCHAR,          SQL_CHAR,         SQL_WLONGVARCHAR,   sqlt::Text,    BT_WSTRING,   BT_LONGWCHAR,  BT_LONGWCHAR,  RK_WIDE_TEXT,  "NCHAR",         "N'",    "'"},
    {SQL_WVARCHAR,        -9,  0, 0,  3, {sqlt::DL, 0,  sqlt::NO, sqlt::TW, 0,  sqlt::DL, 0},  -8,  -8,  -8,  HOLDS_VARCHAR,   sqlt::CHR | SQLT_WIDE,
         SQL_WVARCHAR,       SQL_WVARCHAR,       SQL_VARCHAR,      SQL_WLONGVARCHAR,   sqlt::Text,    BT_WSTRING,   BT_LONGWCHAR,  BT_LONGWCHAR,  RK_WIDE_TEXT,  "NVARCHAR",      "N'",    "'"},
    {SQL_WLONGVARCHAR,    -10, 0, 0,  1, {sqlt::DL, 0,  sqlt::NO, sqlt::TW, 0,  sqlt::DL, 0},  -8,  -8,  -8,  HOLDS_VARCHAR,   sqlt::CHR | SQLT_WIDE | SQLT_LONG,
         SQL_WLONGVARCHAR,   SQL_WLONGVARCHAR,   SQL_LONGVARCHAR,  SQL_WLONGVARCHAR,   sqlt::Long,    BT_LONGWCHAR, BT_LONGWCHAR,  BT_LONGWCHAR,  RK_WIDE_TEXT,  "LONGNVARCHAR",  "N'",    "'"},
    {SQL_BINARY,          -2,  0, 0,  2, {sqlt::DL, 0,  sqlt::NO, sqlt::DL, 0,  sqlt::TW, 0},  -2,  -2,  -2,  HOLDS_BINARY,    sqlt::BIN | SQLT_PADDED,
         SQL_BINARY,         SQL_BINARY,         0,                SQL_LONGVARBINARY,  sqlt::Bytes,   BT_BINARY,    BT_LONGBINARY, BT_LONGBINARY, RK_BYTES,      "BINARY",        "0x",    ""},
    {SQL_VARBINARY,       -3,  0, 0,  2, {sqlt::DL, 0,  sqlt::NO, sqlt::DL, 0,  sqlt::TW, 0},  -2,  -2,  -2,  HOLDS_VARBINARY, sqlt::BIN,
         SQL_VARBINARY,      SQL_VARBINARY,      0,                SQL_LONGVARBINARY,  sqlt::Bytes,   BT_BINARY4,   BT_LONGBINARY, BT_LONGBINARY, RK_BYTES,      "VARBINARY",     "0x",    ""},
    {SQL_LONGVARBINARY,   -4,  0, 0,  0, {sqlt::DL, 0,  sqlt::NO, sqlt::DL, 0,  sqlt::TW, 0},  -2,  -2,  -2,  HOLDS_VARBINARY, sqlt::BIN | SQLT_LONG,
         SQL_LONGVARBINARY,  SQL_LONGVARBINARY,  0,                SQL_LONGVARBINARY,  sqlt::Long,    BT_LONGBINARY,BT_LONGBINARY, BT_LONGBINARY, RK_BYTES,      "LONGVARBINARY", "0x",    ""},
    {SQL_DECIMAL,         3,   0, 10, 2, {sqlt::DL, 0,  sqlt::SC, sqlt::P2, 0,  sqlt::P2, 0},  1,   1,   1,   HOLDS_DECIMAL,   sqlt::NUM,
         SQL_DECIMAL,        SQL_DECIMAL,        0,                0,                  sqlt::Decimal, BT_CSTRING,   BT_LONGCHAR,   BT_LONGCHAR,   RK_PLAIN_TEXT, "DECIMAL",       "",      ""},
    {SQL_NUMERIC,         2,   0, 10, 2, {sqlt::DL, 0,  sqlt::SC, sqlt::P2, 0,  sqlt::P2, 0},  1,   1,   1,   HOLDS_DECIMAL,   sqlt::NUM,
         SQL_NUMERIC,        SQL_NUMERIC,        0,                0,                  sqlt::Decimal, BT_CSTRING,   BT_LONGCHAR,   BT_LONGCHAR,   RK_PLAIN_TEXT, "NUMERIC",       "",      ""},
    {SQL_BIT,             -7,  0, 0,  2, {sqlt::FX, 1,  sqlt::ZE, sqlt::FX, 1,  sqlt::FX, 1},  -7,  -7,  -7,  HOLDS_BIT,       sqlt::SZ,
         SQL_BIT,            SQL_BIT,            0,                0,                  sqlt::Scalar,  BT_BIT,       BT_NONE,       BT_BIT,        RK_BOOLEAN,    "BIT",           "",      ""},
    {SQL_TINYINT,         -6,  0, 10, 2, {sqlt::FX, 3,  sqlt::ZE, sqlt::FX, 1,  sqlt::FX, 4},  -6,  -6,  -6,  HOLDS_SMALLINT,  sqlt::NUM,
         SQL_TINYINT,        SQL_TINYINT,        0,                0,                  sqlt::Scalar,  BT_SMALLINT,  BT_NONE,       BT_SMALLINT,   RK_SHORT,      "TINYINT",       "",      ""},
    {SQL_SMALLINT,        5,   0, 10, 2, {sqlt::FX, 5,  sqlt::ZE, sqlt::FX, 2,  sqlt::FX, 6},  5,   5,   5,   HOLDS_SMALLINT,  sqlt::NUM,
         SQL_SMALLINT,       SQL_SMALLINT,       0,                0,                  sqlt::Scalar,  BT_SMALLINT,  BT_NONE,       BT_SMALLINT,   RK_SHORT,      "SMALLINT",      "",      ""},
    {SQL_INTEGER,         4,   0, 10, 2, {sqlt::FX, 10, sqlt::ZE, sqlt::FX, 4,  sqlt::FX, 11}, 4,   4,   4,   HOLDS_INTEGER,   sqlt::NUM,
         SQL_INTEGER,        SQL_INTEGER,        0,                0,                  sqlt::Scalar,  BT_INTEGER,   BT_NONE,       BT_INTEGER,    RK_INT,        "INTEGER",       "",      ""},
    // ODBC 2 has no 64-bit C integer.
    {SQL_BIGINT,          -5,  0, 10, 2, {sqlt::FX, 19, sqlt::ZE, sqlt::FX, 8,  sqlt::FX, 20}, 1,   -25, 1,   HOLDS_BIGINT,    sqlt::NUM,
         SQL_BIGINT,         SQL_BIGINT,         0,                0,                  sqlt::Digits,  BT_CSTRING,   BT_NONE,       BT_LONGCHAR,   RK_LONG_TEXT,  "BIGINT",        "",      ""},
    {SQL_REAL,            7,   0, 2,  2, {sqlt::FX, 7,  sqlt::NO, sqlt::FX, 4,  sqlt::FX, 14}, 7,   7,   7,   HOLDS_REAL,      sqlt::SZ,
         SQL_REAL,           SQL_REAL,           0,                0,                  sqlt::Scalar,  BT_REAL,      BT_NONE,       BT_REAL,       RK_FLOAT,      "REAL",          "",      ""},
    {SQL_FLOAT,           6,   0, 2,  2, {sqlt::FX, 15, sqlt::NO, sqlt::FX, 8,  sqlt::FX, 24}, 8,   8,   8,   HOLDS_DOUBLE,    sqlt::SZ,
         SQL_FLOAT,          SQL_FLOAT,          0,                0,                  sqlt::Scalar,  BT_DOUBLE,    BT_NONE,       BT_DOUBLE,     RK_DOUBLE,     "FLOAT",         "",      ""},
    {SQL_DOUBLE,          8,   0, 2,  2, {sqlt::FX, 15, sqlt::NO, sqlt::FX, 8,  sqlt::FX, 24}, 8,   8,   8,   HOLDS_DOUBLE,    sqlt::SZ,
         SQL_DOUBLE,         SQL_DOUBLE,         0,                0,                  sqlt::Scalar,  BT_DOUBLE,    BT_NONE,       BT_DOUBLE,     RK_DOUBLE,     "DOUBLE",        "",      ""},
    {SQL_TYPE_DATE,       9,   1, 0,  2, {sqlt::FX, 10, sqlt::NO, sqlt::FX, 6,  sqlt::FX, 10}, 91,  91,  91,  HOLDS_DATE,      sqlt::SZ,
         SQL_DATE,           SQL_TYPE_DATE,      0,                0,                  sqlt::Scalar,  BT_DATE,      BT_NONE,       BT_DATE,       RK_DATE,       "DATE",          "'",     "'"},
    {SQL_DATE,            9,   1, 0,  2, {sqlt::FX, 10, sqlt::NO, sqlt::FX, 6,  sqlt::FX, 10}, 9,   91,  9,   HOLDS_DATE,      sqlt::SZ,
         SQL_DATE,           SQL_TYPE_DATE,      0,                0,                  sqlt::Scalar,  BT_DATE,      BT_NONE,       BT_DATE,       RK_DATE,       nullptr,         nullptr, nullptr},
    {SQL_TYPE_TIME,       9,   2, 0,  2, {sqlt::SE, 8,  sqlt::FR, sqlt::FX, 6,  sqlt::SE, 8},  92,  92,  92,  HOLDS_TIME,      sqlt::SZ,
         SQL_TIME,           SQL_TYPE_TIME,      0,                0,                  sqlt::Scalar,  BT_TIME,      BT_NONE,       BT_TIME,       RK_TIME,       "TIME",          "'",     "'"},
    {SQL_TIME,            9,   2, 0,  2, {sqlt::SE, 8,  sqlt::FR, sqlt::FX, 6,  sqlt::SE, 8},  10,  92,  10,  HOLDS_TIME,      sqlt::SZ,
         SQL_TIME,           SQL_TYPE_TIME,      0,                0,                  sqlt::Scalar,  BT_TIME,      BT_NONE,       BT_TIME,       RK_TIME,       nullptr,         nullptr, nullptr},
    {SQL_TYPE_TIMESTAMP,  9,   3, 0,  2, {sqlt::SE, 19, sqlt::FR, sqlt::FX, 16, sqlt::SE, 19}, 93,  93,  93,  HOLDS_TIMESTAMP, sqlt::SZ,
         SQL_TIMESTAMP,      SQL_TYPE_TIMESTAMP, 0,                0,                  sqlt::Scalar,  BT_TIMESTAMP, BT_NONE,       BT_TIMESTAMP,  RK_TIMESTAMP,  "TIMESTAMP",     "'",     "'"},
    {SQL_TIMESTAMP,       9,   3, 0,  2, {sqlt::SE, 19, sqlt::FR, sqlt::FX, 16, sqlt::SE, 19}, 11,  93,  11,  HOLDS_TIMESTAMP, sqlt::SZ,
         SQL_TIMESTAMP,      SQL_TYPE_TIMESTAMP, 0,                0,                  sqlt::Scalar,  BT_TIMESTAMP, BT_NONE,       BT_TIMESTAMP,  RK_TIMESTAMP,  nullptr,         nullptr, nullptr},
    {SQL_GUID,            -11, 0, 0,  2, {sqlt::FX, 36, sqlt::NO, sqlt::FX, 16, sqlt::FX, 36}, 1,   1,   1,   0,               sqlt::SZ,
         SQL_GUID,           SQL_GUID,           0,                0,                  sqlt::Unsized, BT_LONGCHAR,  BT_LONGCHAR,   BT_LONGCHAR,   RK_TEXT,       "GUID",          "'",     "'"},
    {SQL_INTERVAL_YEAR,             10, 1,  0, 2, sqlt::kInterval, 101, 101, 1, 0, 0,
         SQL_INTERVAL_YEAR, SQL_INTERVAL_YEAR, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr},
    {SQL_INTERVAL_MONTH,            10, 2,  0, 2, sqlt::kInterval, 102, 102, 1, 0, 0,
         SQL_INTERVAL_MONTH, SQL_INTERVAL_MONTH, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr},
    {SQL_INTERVAL_DAY,              10, 3,  0, 2, sqlt::kInterval, 103, 103, 1, 0, 0,
         SQL_INTERVAL_DAY, SQL_INTERVAL_DAY, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr},
    {SQL_INTERVAL_HOUR,             10, 4,  0, 2, sqlt::kInterval, 104, 104, 1, 0, 0,
         SQL_INTERVAL_HOUR, SQL_INTERVAL_HOUR, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr},
    {SQL_INTERVAL_MINUTE,           10, 5,  0, 2, sqlt::kInterval, 105, 105, 1, 0, 0,
         SQL_INTERVAL_MINUTE, SQL_INTERVAL_MINUTE, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr},
    {SQL_INTERVAL_SECOND,           10, 6,  0, 2, sqlt::kInterval, 106, 106, 1, 0, 0,
         SQL_INTERVAL_SECOND, SQL_INTERVAL_SECOND, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr},
    {SQL_INTERVAL_YEAR_TO_MONTH,    10, 7,  0, 2, sqlt::kInterval, 107, 107, 1, 0, 0,
         SQL_INTERVAL_YEAR_TO_MONTH, SQL_INTERVAL_YEAR_TO_MONTH, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr},
    {SQL_INTERVAL_DAY_TO_HOUR,      10, 8,  0, 2, sqlt::kInterval, 108, 108, 1, 0, 0,
         SQL_INTERVAL_DAY_TO_HOUR, SQL_INTERVAL_DAY_TO_HOUR, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr},
    {SQL_INTERVAL_DAY_TO_MINUTE,    10, 9,  0, 2, sqlt::kInterval, 109, 109, 1, 0, 0,
         SQL_INTERVAL_DAY_TO_MINUTE, SQL_INTERVAL_DAY_TO_MINUTE, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr},
    {SQL_INTERVAL_DAY_TO_SECOND,    10, 10, 0, 2, sqlt::kInterval, 110, 110, 1, 0, 0,
         SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr},
    {SQL_INTERVAL_HOUR_TO_MINUTE,   10, 11, 0, 2, sqlt::kInterval, 111, 111, 1, 0, 0,
         SQL_INTERVAL_HOUR_TO_MINUTE, SQL_INTERVAL_HOUR_TO_MINUTE, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr},
    {SQL_INTERVAL_HOUR_TO_SECOND,   10, 12, 0, 2, sqlt::kInterval, 112, 112, 1, 0, 0,
         SQL_INTERVAL_HOUR_TO_SECOND, SQL_INTERVAL_HOUR_TO_SECOND, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr},
    {SQL_INTERVAL_MINUTE_TO_SECOND, 10, 13, 0, 2, sqlt::kInterval, 113, 113, 1, 0, 0,
         SQL_INTERVAL_MINUTE_TO_SECOND, SQL_INTERVAL_MINUTE_TO_SECOND, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr},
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
// The position of a code's row, or -1 (an index, not a pointer: a check
// built with the null-pointer sanitizer may compare no pointer with null).
constexpr int indexOf(int t)
{
    for (int i = 0; i < static_cast<int>(std::size(kSqlTypes)); ++i)
        if (kSqlTypes[i].type == t) return i;
    return -1;
}
constexpr uint16_t kKindFlags = SQLT_CHAR | SQLT_BINARY | SQLT_HASLEN | SQLT_SIZED;
// The codes of the two ODBC versions name one pair of rows alike; only
// the date and time types have two.
constexpr bool versionsAgree()
{
    for (const SqlTypeRow& r : kSqlTypes) {
        const int two = indexOf(r.odbc2), three = indexOf(r.odbc3);
        if (two < 0 || three < 0) return false;
        const SqlTypeRow &a = kSqlTypes[two], &b = kSqlTypes[three];
        if (a.odbc2 != r.odbc2 || a.odbc3 != r.odbc3 || b.odbc2 != r.odbc2 || b.odbc3 != r.odbc3) return false;
        if (r.type != r.odbc2 && r.type != r.odbc3) return false;
        if ((r.odbc2 != r.odbc3) != (r.verbose == SQL_DATETIME)) return false;
        if (a.cType3 != b.cType3 || a.code != b.code) return false;
    }
    return true;
}
// Counterparts are each other's, of the other width and the same kind; long
// forms are long, their own and of the same kind; the types with lengths,
// and only they, have one. Rules by family agree with the flags.
constexpr bool formsAgree()
{
    for (const SqlTypeRow& r : kSqlTypes) {
        if ((r.other != 0) != ((r.flags & SQLT_CHAR) != 0)) return false;
        if (r.other) {
            const int i = indexOf(r.other);
            if (i < 0) return false;
            const SqlTypeRow& o = kSqlTypes[i];
            if (o.other != r.type || (o.flags ^ r.flags) != SQLT_WIDE || o.sizing != r.sizing) return false;
        }
        if ((r.longForm != 0) != ((r.flags & SQLT_HASLEN) != 0)) return false;
        if (r.longForm) {
            const int i = indexOf(r.longForm);
            if (i < 0) return false;
            const SqlTypeRow& l = kSqlTypes[i];
            if (l.longForm != l.type || !(l.flags & SQLT_LONG) ||
                (l.flags & (kKindFlags | SQLT_WIDE)) != (r.flags & (kKindFlags | SQLT_WIDE)))
                return false;
        }
        if ((r.flags & SQLT_LONG) && r.longForm != r.type) return false;
        if ((r.flags & SQLT_PADDED) != 0 && (r.flags & SQLT_LONG) != 0) return false;
        if (((r.flags & SQLT_PADDED) != 0) != (r.holds == HOLDS_CHAR || r.holds == HOLDS_BINARY)) return false;
        const bool lengths = (r.flags & SQLT_HASLEN) != 0, isLong = (r.flags & SQLT_LONG) != 0;
        if ((r.sizing == SqlSizing::Long) != isLong) return false;
        if ((r.sizing == SqlSizing::Text) != (lengths && !isLong && (r.flags & SQLT_CHAR))) return false;
        if ((r.sizing == SqlSizing::Bytes) != (lengths && !isLong && (r.flags & SQLT_BINARY))) return false;
        if ((r.sizing == SqlSizing::Decimal) != (r.holds == HOLDS_DECIMAL)) return false;
        if ((r.name != nullptr) != (r.type == r.odbc3 && (r.flags & SQLT_SIZED))) return false;
        if ((r.name != nullptr) != (r.prefix != nullptr && r.suffix != nullptr)) return false;
    }
    return true;
}
}  // namespace sqlt
static_assert(sqlt::eachOnce(), "one row per SQL type code");
static_assert(sqlt::factsAgree(), "a row's codes, sizes and flags agree");
static_assert(sqlt::versionsAgree(), "the ODBC 2 and ODBC 3 codes of a type agree");
static_assert(sqlt::formsAgree(), "counterparts, long forms, families and names agree with the flags");

// The row of an SQL type code (ODBC 2 and 3 date and time codes both), or
// null for a code that is no SQL type of ODBC's.
const SqlTypeRow* SqlTypeRowOf(int t);

// A row's fact, or the code itself for a code without a row or a row
// without that form.
inline int16_t SqlTypeOdbc3(int t)
{
    const SqlTypeRow* r = SqlTypeRowOf(t);
    return r ? r->odbc3 : static_cast<int16_t>(t);
}
inline int16_t SqlTypeOdbc2(int t)
{
    const SqlTypeRow* r = SqlTypeRowOf(t);
    return r ? r->odbc2 : static_cast<int16_t>(t);
}

// The SQL types, one row each: every fact the layers above read from an SQL
// type code (its codes, radix, searchable, the rules of its sizes, its
// default C types, the C type a value the driver holds is sent from, the
// group of types a storage type may hold exactly, its flags, its codes under
// either ODBC version, its counterpart of the other character width and its
// long form, the storage its columns and parameters are held in, what its
// values are read as, its standard name and literal affixes, and what the
// CONVERT escape and SQLGetInfo's conversion items say of it). Adding a type
// is adding a row here; the descriptor rules, the sizes, the default C type,
// the exactness of stored values, the cursor library's parameters, the
// columns' descriptions and storage, the output parameters' reading, the
// type names, CONVERT's casts and the conversion masks read it. A row that
// breaks one of the rules the readers rely on does not compile, the
// compiler naming the row and the rule.
#pragma once
#include <sqlext.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <span>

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

// How a CONVERT escape to the type is written as a cast: to the first of
// the data source's types tried that it has, each in its form; else to the
// standard name of a type that keeps the target's values.
enum class CastForm : uint8_t {
    End,        // no more tries
    Name,       // the type's name
    Longest,    // with its longest length where a declaration takes one
    Bare,       // the name, only where a declaration takes no length
    Unscaled,   // a type of either SQL type whose declaration takes no scale
    Fraction,   // with its finest fraction of a second where a declaration takes one
    GuidName,   // a type the data source names as a GUID (UUID, UNIQUEIDENTIFIER), whatever its SQL type
};
struct CastTry {
    CastForm form;
    int16_t type;
    int16_t also;   // Unscaled: the other SQL type
};
// The most types a cast tries.
constexpr size_t kCastTries = 3;
struct CastPlan {
    CastTry tries[kCastTries]{};
    int16_t standard = 0;   // whose standard name the cast takes where the data source lists no
                            // type tried; 0, none

    constexpr CastPlan() = default;
    template <size_t N>
    constexpr CastPlan(const CastTry (&list)[N], int16_t standardType) : standard(standardType)
    {
        static_assert(N <= kCastTries, "a cast plan of sqltypes.h tries more types than kCastTries: raise it");
        for (size_t i = 0; i < N && i < kCastTries; ++i) tries[i] = list[i];
    }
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
    int16_t other;         // the character type of the other width; 0, none (a wide
                           // type without a narrow twin: SqlTypeNarrow finds its kin)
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
    const char* odbcName;  // the type's name in ODBC's headers, by which a CONVERT escape names it
    uint16_t convertItem;  // SQLGetInfo's SQL_CONVERT_* item of its values as CONVERT's
                           // source; 0, none (an ODBC 2 code has its ODBC 3 type's)
    uint32_t convertBit;   // its SQL_CVT_* bit as CONVERT's target; 0, CONVERT takes nothing to it
    uint32_t convertsTo;   // SQL_CVT_*: the targets CONVERT takes its values to, the wide
                           // character types aside (a wide call's answer adds them)
    CastPlan cast;         // how a CONVERT to it is written (an ODBC 2 code: as its ODBC 3 type)
};

namespace sqlt {
constexpr SizeFrom FX = SizeFrom::Fixed, DL = SizeFrom::Declared, TW = SizeFrom::Twice, P2 = SizeFrom::PlusTwo,
                   SE = SizeFrom::Seconds;
constexpr DigitsFrom NO = DigitsFrom::None, ZE = DigitsFrom::Zero, SC = DigitsFrom::Scale,
                     FR = DigitsFrom::Fraction;
constexpr uint16_t SZ = SQLT_SIZED, CHR = SQLT_CHAR | SQLT_HASLEN | SQLT_SIZED,
                   BIN = SQLT_BINARY | SQLT_HASLEN | SQLT_SIZED, NUM = SQLT_FIXED | SQLT_SIZED;
constexpr SqlTypeSize kInterval = {FX, 0, NO, FX, 34, FX, 0};
constexpr CastForm CN = CastForm::Name, CL = CastForm::Longest, CB = CastForm::Bare, CU = CastForm::Unscaled,
                   CF = CastForm::Fraction, CG = CastForm::GuidName;
// The targets of the character, number and binary types.
constexpr uint32_t CV_TX = SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR;
constexpr uint32_t CV_NUM = SQL_CVT_NUMERIC | SQL_CVT_DECIMAL | SQL_CVT_INTEGER | SQL_CVT_SMALLINT | SQL_CVT_FLOAT |
                            SQL_CVT_REAL | SQL_CVT_DOUBLE | SQL_CVT_BIT | SQL_CVT_TINYINT | SQL_CVT_BIGINT;
constexpr uint32_t CV_BIN = SQL_CVT_BINARY | SQL_CVT_VARBINARY | SQL_CVT_LONGVARBINARY;
// A character or binary target is cast to the varying type of its kind,
// the longest the data source has (fixed-width and long types pad or change
// the value's type); a number to its type, else the next wider one; a time
// with its finest fraction of a second.
constexpr CastPlan kNoCast{};
constexpr CastPlan kCastText{{{CL, SQL_VARCHAR, 0}}, SQL_VARCHAR};
constexpr CastPlan kCastWide{{{CL, SQL_WVARCHAR, 0}, {CL, SQL_VARCHAR, 0}}, SQL_WVARCHAR};
constexpr CastPlan kCastBytes{{{CL, SQL_VARBINARY, 0}, {CL, SQL_LONGVARBINARY, 0}, {CB, SQL_BINARY, 0}},
                              SQL_VARBINARY};
constexpr CastPlan kCastGuid{{{CN, SQL_GUID, 0}, {CG, 0, 0}}, 0};
constexpr CastPlan castNamed(int16_t t, int16_t wider = 0)
{
    return {{{CN, t, 0}, {wider ? CN : CastForm::End, wider, 0}}, t};
}
// A declaration without a scale keeps no fraction where the type takes one.
constexpr CastPlan castExact(int16_t t, int16_t other)
{
    return {{{CU, SQL_NUMERIC, SQL_DECIMAL}, {CN, t, 0}, {CN, other, 0}}, t};
}
constexpr CastPlan castFraction(int16_t t) { return {{{CF, t, 0}}, t}; }
using enum SqlSizing;
}  // namespace sqlt

// clang-format off
inline constexpr SqlTypeRow kSqlTypes[] = {
//   type                 verbose code radix srch  size   digits   octets  display     c2   c3   send  holds             flags
//       odbc2               odbc3               other             long form           sizing         fetch         long fetch     param          read           name             prefix   suffix
//       CONVERT's name                 SQLGetInfo's item          its bit               the targets of its values                    its cast
    {SQL_CHAR,            1,   0, 0,  3, {sqlt::DL, 0,  sqlt::NO, sqlt::DL, 0,  sqlt::DL, 0},  1,   1,   1,   HOLDS_CHAR,      sqlt::CHR | SQLT_PADDED,
         SQL_CHAR,           SQL_CHAR,           SQL_WCHAR,        SQL_LONGVARCHAR,    sqlt::Text,    BT_CSTRING,   BT_LONGCHAR,   BT_LONGCHAR,   RK_TEXT,       "CHAR",          "'",     "'",
         "SQL_CHAR",                    SQL_CONVERT_CHAR,          SQL_CVT_CHAR,         sqlt::CV_TX | sqlt::CV_NUM,                  sqlt::kCastText},
    {SQL_VARCHAR,         12,  0, 0,  3, {sqlt::DL, 0,  sqlt::NO, sqlt::DL, 0,  sqlt::DL, 0},  1,   1,   1,   HOLDS_VARCHAR,   sqlt::CHR,
         SQL_VARCHAR,        SQL_VARCHAR,        SQL_WVARCHAR,     SQL_LONGVARCHAR,    sqlt::Text,    BT_CSTRING,   BT_LONGCHAR,   BT_LONGCHAR,   RK_TEXT,       "VARCHAR",       "'",     "'",
         "SQL_VARCHAR",                 SQL_CONVERT_VARCHAR,       SQL_CVT_VARCHAR,      sqlt::CV_TX | sqlt::CV_NUM,                  sqlt::kCastText},
    {SQL_LONGVARCHAR,     -1,  0, 0,  1, {sqlt::DL, 0,  sqlt::NO, sqlt::DL, 0,  sqlt::DL, 0},  1,   1,   1,   HOLDS_VARCHAR,   sqlt::CHR | SQLT_LONG,
         SQL_LONGVARCHAR,    SQL_LONGVARCHAR,    SQL_WLONGVARCHAR, SQL_LONGVARCHAR,    sqlt::Long,    BT_LONGCHAR,  BT_LONGCHAR,   BT_LONGCHAR,   RK_TEXT,       "LONGVARCHAR",   "'",     "'",
         "SQL_LONGVARCHAR",             SQL_CONVERT_LONGVARCHAR,   SQL_CVT_LONGVARCHAR,  sqlt::CV_TX | sqlt::CV_NUM,                  sqlt::kCastText},
    {SQL_WCHAR,           -8,  0, 0,  3, {sqlt::DL, 0,  sqlt::NO, sqlt::TW, 0,  sqlt::DL, 0},  -8,  -8,  -8,  HOLDS_CHAR,      sqlt::CHR | SQLT_WIDE | SQLT_PADDED,
         SQL_WCHAR,          SQL_WCHAR,          SQL_CHAR,         SQL_WLONGVARCHAR,   sqlt::Text,    BT_WSTRING,   BT_LONGWCHAR,  BT_LONGWCHAR,  RK_WIDE_TEXT,  "NCHAR",         "N'",    "'",
         "SQL_WCHAR",                   SQL_CONVERT_WCHAR,         SQL_CVT_WCHAR,        sqlt::CV_TX | sqlt::CV_NUM,                  sqlt::kCastWide},
    {SQL_WVARCHAR,        -9,  0, 0,  3, {sqlt::DL, 0,  sqlt::NO, sqlt::TW, 0,  sqlt::DL, 0},  -8,  -8,  -8,  HOLDS_VARCHAR,   sqlt::CHR | SQLT_WIDE,
         SQL_WVARCHAR,       SQL_WVARCHAR,       SQL_VARCHAR,      SQL_WLONGVARCHAR,   sqlt::Text,    BT_WSTRING,   BT_LONGWCHAR,  BT_LONGWCHAR,  RK_WIDE_TEXT,  "NVARCHAR",      "N'",    "'",
         "SQL_WVARCHAR",                SQL_CONVERT_WVARCHAR,      SQL_CVT_WVARCHAR,     sqlt::CV_TX | sqlt::CV_NUM,                  sqlt::kCastWide},
    {SQL_WLONGVARCHAR,    -10, 0, 0,  1, {sqlt::DL, 0,  sqlt::NO, sqlt::TW, 0,  sqlt::DL, 0},  -8,  -8,  -8,  HOLDS_VARCHAR,   sqlt::CHR | SQLT_WIDE | SQLT_LONG,
         SQL_WLONGVARCHAR,   SQL_WLONGVARCHAR,   SQL_LONGVARCHAR,  SQL_WLONGVARCHAR,   sqlt::Long,    BT_LONGWCHAR, BT_LONGWCHAR,  BT_LONGWCHAR,  RK_WIDE_TEXT,  "LONGNVARCHAR",  "N'",    "'",
         "SQL_WLONGVARCHAR",            SQL_CONVERT_WLONGVARCHAR,  SQL_CVT_WLONGVARCHAR, sqlt::CV_TX | sqlt::CV_NUM,                  sqlt::kCastWide},
    {SQL_BINARY,          -2,  0, 0,  2, {sqlt::DL, 0,  sqlt::NO, sqlt::DL, 0,  sqlt::TW, 0},  -2,  -2,  -2,  HOLDS_BINARY,    sqlt::BIN | SQLT_PADDED,
         SQL_BINARY,         SQL_BINARY,         0,                SQL_LONGVARBINARY,  sqlt::Bytes,   BT_BINARY,    BT_LONGBINARY, BT_LONGBINARY, RK_BYTES,      "BINARY",        "0x",    "",
         "SQL_BINARY",                  SQL_CONVERT_BINARY,        SQL_CVT_BINARY,       sqlt::CV_TX | sqlt::CV_BIN,                  sqlt::kCastBytes},
    {SQL_VARBINARY,       -3,  0, 0,  2, {sqlt::DL, 0,  sqlt::NO, sqlt::DL, 0,  sqlt::TW, 0},  -2,  -2,  -2,  HOLDS_VARBINARY, sqlt::BIN,
         SQL_VARBINARY,      SQL_VARBINARY,      0,                SQL_LONGVARBINARY,  sqlt::Bytes,   BT_BINARY4,   BT_LONGBINARY, BT_LONGBINARY, RK_BYTES,      "VARBINARY",     "0x",    "",
         "SQL_VARBINARY",               SQL_CONVERT_VARBINARY,     SQL_CVT_VARBINARY,    sqlt::CV_TX | sqlt::CV_BIN,                  sqlt::kCastBytes},
    {SQL_LONGVARBINARY,   -4,  0, 0,  0, {sqlt::DL, 0,  sqlt::NO, sqlt::DL, 0,  sqlt::TW, 0},  -2,  -2,  -2,  HOLDS_VARBINARY, sqlt::BIN | SQLT_LONG,
         SQL_LONGVARBINARY,  SQL_LONGVARBINARY,  0,                SQL_LONGVARBINARY,  sqlt::Long,    BT_LONGBINARY,BT_LONGBINARY, BT_LONGBINARY, RK_BYTES,      "LONGVARBINARY", "0x",    "",
         "SQL_LONGVARBINARY",           SQL_CONVERT_LONGVARBINARY, SQL_CVT_LONGVARBINARY, sqlt::CV_TX | sqlt::CV_BIN,                  sqlt::kCastBytes},
    {SQL_DECIMAL,         3,   0, 10, 2, {sqlt::DL, 0,  sqlt::SC, sqlt::P2, 0,  sqlt::P2, 0},  1,   1,   1,   HOLDS_DECIMAL,   sqlt::NUM,
         SQL_DECIMAL,        SQL_DECIMAL,        0,                0,                  sqlt::Decimal, BT_CSTRING,   BT_LONGCHAR,   BT_LONGCHAR,   RK_PLAIN_TEXT, "DECIMAL",       "",      "",
         "SQL_DECIMAL",                 SQL_CONVERT_DECIMAL,       SQL_CVT_DECIMAL,      sqlt::CV_TX | sqlt::CV_NUM,                  sqlt::castExact(SQL_DECIMAL, SQL_NUMERIC)},
    {SQL_NUMERIC,         2,   0, 10, 2, {sqlt::DL, 0,  sqlt::SC, sqlt::P2, 0,  sqlt::P2, 0},  1,   1,   1,   HOLDS_DECIMAL,   sqlt::NUM,
         SQL_NUMERIC,        SQL_NUMERIC,        0,                0,                  sqlt::Decimal, BT_CSTRING,   BT_LONGCHAR,   BT_LONGCHAR,   RK_PLAIN_TEXT, "NUMERIC",       "",      "",
         "SQL_NUMERIC",                 SQL_CONVERT_NUMERIC,       SQL_CVT_NUMERIC,      sqlt::CV_TX | sqlt::CV_NUM,                  sqlt::castExact(SQL_NUMERIC, SQL_DECIMAL)},
    {SQL_BIT,             -7,  0, 0,  2, {sqlt::FX, 1,  sqlt::ZE, sqlt::FX, 1,  sqlt::FX, 1},  -7,  -7,  -7,  HOLDS_BIT,       sqlt::SZ,
         SQL_BIT,            SQL_BIT,            0,                0,                  sqlt::Scalar,  BT_BIT,       BT_NONE,       BT_BIT,        RK_BOOLEAN,    "BIT",           "",      "",
         "SQL_BIT",                     SQL_CONVERT_BIT,           SQL_CVT_BIT,          sqlt::CV_TX | sqlt::CV_NUM,                  sqlt::castNamed(SQL_BIT)},
    {SQL_TINYINT,         -6,  0, 10, 2, {sqlt::FX, 3,  sqlt::ZE, sqlt::FX, 1,  sqlt::FX, 4},  -6,  -6,  -6,  HOLDS_SMALLINT,  sqlt::NUM,
         SQL_TINYINT,        SQL_TINYINT,        0,                0,                  sqlt::Scalar,  BT_SMALLINT,  BT_NONE,       BT_SMALLINT,   RK_SHORT,      "TINYINT",       "",      "",
         "SQL_TINYINT",                 SQL_CONVERT_TINYINT,       SQL_CVT_TINYINT,      sqlt::CV_TX | sqlt::CV_NUM,                  sqlt::castNamed(SQL_TINYINT, SQL_SMALLINT)},
    {SQL_SMALLINT,        5,   0, 10, 2, {sqlt::FX, 5,  sqlt::ZE, sqlt::FX, 2,  sqlt::FX, 6},  5,   5,   5,   HOLDS_SMALLINT,  sqlt::NUM,
         SQL_SMALLINT,       SQL_SMALLINT,       0,                0,                  sqlt::Scalar,  BT_SMALLINT,  BT_NONE,       BT_SMALLINT,   RK_SHORT,      "SMALLINT",      "",      "",
         "SQL_SMALLINT",                SQL_CONVERT_SMALLINT,      SQL_CVT_SMALLINT,     sqlt::CV_TX | sqlt::CV_NUM,                  sqlt::castNamed(SQL_SMALLINT)},
    {SQL_INTEGER,         4,   0, 10, 2, {sqlt::FX, 10, sqlt::ZE, sqlt::FX, 4,  sqlt::FX, 11}, 4,   4,   4,   HOLDS_INTEGER,   sqlt::NUM,
         SQL_INTEGER,        SQL_INTEGER,        0,                0,                  sqlt::Scalar,  BT_INTEGER,   BT_NONE,       BT_INTEGER,    RK_INT,        "INTEGER",       "",      "",
         "SQL_INTEGER",                 SQL_CONVERT_INTEGER,       SQL_CVT_INTEGER,      sqlt::CV_TX | sqlt::CV_NUM,                  sqlt::castNamed(SQL_INTEGER)},
    // ODBC 2 has no 64-bit C integer.
    {SQL_BIGINT,          -5,  0, 10, 2, {sqlt::FX, 19, sqlt::ZE, sqlt::FX, 8,  sqlt::FX, 20}, 1,   -25, 1,   HOLDS_BIGINT,    sqlt::NUM,
         SQL_BIGINT,         SQL_BIGINT,         0,                0,                  sqlt::Digits,  BT_CSTRING,   BT_NONE,       BT_LONGCHAR,   RK_LONG_TEXT,  "BIGINT",        "",      "",
         "SQL_BIGINT",                  SQL_CONVERT_BIGINT,        SQL_CVT_BIGINT,       sqlt::CV_TX | sqlt::CV_NUM,                  sqlt::castNamed(SQL_BIGINT)},
    {SQL_REAL,            7,   0, 2,  2, {sqlt::FX, 7,  sqlt::NO, sqlt::FX, 4,  sqlt::FX, 14}, 7,   7,   7,   HOLDS_REAL,      sqlt::SZ,
         SQL_REAL,           SQL_REAL,           0,                0,                  sqlt::Scalar,  BT_REAL,      BT_NONE,       BT_REAL,       RK_FLOAT,      "REAL",          "",      "",
         "SQL_REAL",                    SQL_CONVERT_REAL,          SQL_CVT_REAL,         sqlt::CV_TX | sqlt::CV_NUM,                  sqlt::castNamed(SQL_REAL)},
    {SQL_FLOAT,           6,   0, 2,  2, {sqlt::FX, 15, sqlt::NO, sqlt::FX, 8,  sqlt::FX, 24}, 8,   8,   8,   HOLDS_DOUBLE,    sqlt::SZ,
         SQL_FLOAT,          SQL_FLOAT,          0,                0,                  sqlt::Scalar,  BT_DOUBLE,    BT_NONE,       BT_DOUBLE,     RK_DOUBLE,     "FLOAT",         "",      "",
         "SQL_FLOAT",                   SQL_CONVERT_FLOAT,         SQL_CVT_FLOAT,        sqlt::CV_TX | sqlt::CV_NUM,                  sqlt::castNamed(SQL_FLOAT, SQL_DOUBLE)},
    {SQL_DOUBLE,          8,   0, 2,  2, {sqlt::FX, 15, sqlt::NO, sqlt::FX, 8,  sqlt::FX, 24}, 8,   8,   8,   HOLDS_DOUBLE,    sqlt::SZ,
         SQL_DOUBLE,         SQL_DOUBLE,         0,                0,                  sqlt::Scalar,  BT_DOUBLE,    BT_NONE,       BT_DOUBLE,     RK_DOUBLE,     "DOUBLE",        "",      "",
         "SQL_DOUBLE",                  SQL_CONVERT_DOUBLE,        SQL_CVT_DOUBLE,       sqlt::CV_TX | sqlt::CV_NUM,                  sqlt::castNamed(SQL_DOUBLE)},
    {SQL_TYPE_DATE,       9,   1, 0,  2, {sqlt::FX, 10, sqlt::NO, sqlt::FX, 6,  sqlt::FX, 10}, 91,  91,  91,  HOLDS_DATE,      sqlt::SZ,
         SQL_DATE,           SQL_TYPE_DATE,      0,                0,                  sqlt::Scalar,  BT_DATE,      BT_NONE,       BT_DATE,       RK_DATE,       "DATE",          "'",     "'",
         "SQL_TYPE_DATE",               SQL_CONVERT_DATE,          SQL_CVT_DATE,         sqlt::CV_TX | SQL_CVT_DATE | SQL_CVT_TIMESTAMP, sqlt::castNamed(SQL_TYPE_DATE)},
    {SQL_DATE,            9,   1, 0,  2, {sqlt::FX, 10, sqlt::NO, sqlt::FX, 6,  sqlt::FX, 10}, 9,   91,  9,   HOLDS_DATE,      sqlt::SZ,
         SQL_DATE,           SQL_TYPE_DATE,      0,                0,                  sqlt::Scalar,  BT_DATE,      BT_NONE,       BT_DATE,       RK_DATE,       nullptr,         nullptr, nullptr,
         "SQL_DATE",                    0,                         SQL_CVT_DATE,         sqlt::CV_TX | SQL_CVT_DATE | SQL_CVT_TIMESTAMP, sqlt::kNoCast},
    {SQL_TYPE_TIME,       9,   2, 0,  2, {sqlt::SE, 8,  sqlt::FR, sqlt::FX, 6,  sqlt::SE, 8},  92,  92,  92,  HOLDS_TIME,      sqlt::SZ,
         SQL_TIME,           SQL_TYPE_TIME,      0,                0,                  sqlt::Scalar,  BT_TIME,      BT_NONE,       BT_TIME,       RK_TIME,       "TIME",          "'",     "'",
         "SQL_TYPE_TIME",               SQL_CONVERT_TIME,          SQL_CVT_TIME,         sqlt::CV_TX | SQL_CVT_TIME | SQL_CVT_TIMESTAMP, sqlt::castFraction(SQL_TYPE_TIME)},
    {SQL_TIME,            9,   2, 0,  2, {sqlt::SE, 8,  sqlt::FR, sqlt::FX, 6,  sqlt::SE, 8},  10,  92,  10,  HOLDS_TIME,      sqlt::SZ,
         SQL_TIME,           SQL_TYPE_TIME,      0,                0,                  sqlt::Scalar,  BT_TIME,      BT_NONE,       BT_TIME,       RK_TIME,       nullptr,         nullptr, nullptr,
         "SQL_TIME",                    0,                         SQL_CVT_TIME,         sqlt::CV_TX | SQL_CVT_TIME | SQL_CVT_TIMESTAMP, sqlt::kNoCast},
    {SQL_TYPE_TIMESTAMP,  9,   3, 0,  2, {sqlt::SE, 19, sqlt::FR, sqlt::FX, 16, sqlt::SE, 19}, 93,  93,  93,  HOLDS_TIMESTAMP, sqlt::SZ,
         SQL_TIMESTAMP,      SQL_TYPE_TIMESTAMP, 0,                0,                  sqlt::Scalar,  BT_TIMESTAMP, BT_NONE,       BT_TIMESTAMP,  RK_TIMESTAMP,  "TIMESTAMP",     "'",     "'",
         "SQL_TYPE_TIMESTAMP",          SQL_CONVERT_TIMESTAMP,     SQL_CVT_TIMESTAMP,    sqlt::CV_TX | SQL_CVT_DATE | SQL_CVT_TIME | SQL_CVT_TIMESTAMP, sqlt::castFraction(SQL_TYPE_TIMESTAMP)},
    {SQL_TIMESTAMP,       9,   3, 0,  2, {sqlt::SE, 19, sqlt::FR, sqlt::FX, 16, sqlt::SE, 19}, 11,  93,  11,  HOLDS_TIMESTAMP, sqlt::SZ,
         SQL_TIMESTAMP,      SQL_TYPE_TIMESTAMP, 0,                0,                  sqlt::Scalar,  BT_TIMESTAMP, BT_NONE,       BT_TIMESTAMP,  RK_TIMESTAMP,  nullptr,         nullptr, nullptr,
         "SQL_TIMESTAMP",               0,                         SQL_CVT_TIMESTAMP,    sqlt::CV_TX | SQL_CVT_DATE | SQL_CVT_TIME | SQL_CVT_TIMESTAMP, sqlt::kNoCast},
    {SQL_GUID,            -11, 0, 0,  2, {sqlt::FX, 36, sqlt::NO, sqlt::FX, 16, sqlt::FX, 36}, 1,   1,   1,   0,               sqlt::SZ,
         SQL_GUID,           SQL_GUID,           0,                0,                  sqlt::Unsized, BT_LONGCHAR,  BT_LONGCHAR,   BT_LONGCHAR,   RK_TEXT,       "GUID",          "'",     "'",
         "SQL_GUID",                    SQL_CONVERT_GUID,          SQL_CVT_GUID,         sqlt::CV_TX | SQL_CVT_GUID,                  sqlt::kCastGuid},
    {SQL_INTERVAL_YEAR,             10, 1,  0, 2, sqlt::kInterval, 101, 101, 1, 0, 0,
         SQL_INTERVAL_YEAR, SQL_INTERVAL_YEAR, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr,
         "SQL_INTERVAL_YEAR",           0,                         0,                    0,                                           sqlt::kNoCast},
    {SQL_INTERVAL_MONTH,            10, 2,  0, 2, sqlt::kInterval, 102, 102, 1, 0, 0,
         SQL_INTERVAL_MONTH, SQL_INTERVAL_MONTH, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr,
         "SQL_INTERVAL_MONTH",          0,                         0,                    0,                                           sqlt::kNoCast},
    {SQL_INTERVAL_DAY,              10, 3,  0, 2, sqlt::kInterval, 103, 103, 1, 0, 0,
         SQL_INTERVAL_DAY, SQL_INTERVAL_DAY, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr,
         "SQL_INTERVAL_DAY",            0,                         0,                    0,                                           sqlt::kNoCast},
    {SQL_INTERVAL_HOUR,             10, 4,  0, 2, sqlt::kInterval, 104, 104, 1, 0, 0,
         SQL_INTERVAL_HOUR, SQL_INTERVAL_HOUR, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr,
         "SQL_INTERVAL_HOUR",           0,                         0,                    0,                                           sqlt::kNoCast},
    {SQL_INTERVAL_MINUTE,           10, 5,  0, 2, sqlt::kInterval, 105, 105, 1, 0, 0,
         SQL_INTERVAL_MINUTE, SQL_INTERVAL_MINUTE, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr,
         "SQL_INTERVAL_MINUTE",         0,                         0,                    0,                                           sqlt::kNoCast},
    {SQL_INTERVAL_SECOND,           10, 6,  0, 2, sqlt::kInterval, 106, 106, 1, 0, 0,
         SQL_INTERVAL_SECOND, SQL_INTERVAL_SECOND, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr,
         "SQL_INTERVAL_SECOND",         0,                         0,                    0,                                           sqlt::kNoCast},
    {SQL_INTERVAL_YEAR_TO_MONTH,    10, 7,  0, 2, sqlt::kInterval, 107, 107, 1, 0, 0,
         SQL_INTERVAL_YEAR_TO_MONTH, SQL_INTERVAL_YEAR_TO_MONTH, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr,
         "SQL_INTERVAL_YEAR_TO_MONTH",  0,                         0,                    0,                                           sqlt::kNoCast},
    {SQL_INTERVAL_DAY_TO_HOUR,      10, 8,  0, 2, sqlt::kInterval, 108, 108, 1, 0, 0,
         SQL_INTERVAL_DAY_TO_HOUR, SQL_INTERVAL_DAY_TO_HOUR, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr,
         "SQL_INTERVAL_DAY_TO_HOUR",    0,                         0,                    0,                                           sqlt::kNoCast},
    {SQL_INTERVAL_DAY_TO_MINUTE,    10, 9,  0, 2, sqlt::kInterval, 109, 109, 1, 0, 0,
         SQL_INTERVAL_DAY_TO_MINUTE, SQL_INTERVAL_DAY_TO_MINUTE, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr,
         "SQL_INTERVAL_DAY_TO_MINUTE",  0,                         0,                    0,                                           sqlt::kNoCast},
    {SQL_INTERVAL_DAY_TO_SECOND,    10, 10, 0, 2, sqlt::kInterval, 110, 110, 1, 0, 0,
         SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr,
         "SQL_INTERVAL_DAY_TO_SECOND",  0,                         0,                    0,                                           sqlt::kNoCast},
    {SQL_INTERVAL_HOUR_TO_MINUTE,   10, 11, 0, 2, sqlt::kInterval, 111, 111, 1, 0, 0,
         SQL_INTERVAL_HOUR_TO_MINUTE, SQL_INTERVAL_HOUR_TO_MINUTE, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr,
         "SQL_INTERVAL_HOUR_TO_MINUTE", 0,                         0,                    0,                                           sqlt::kNoCast},
    {SQL_INTERVAL_HOUR_TO_SECOND,   10, 12, 0, 2, sqlt::kInterval, 112, 112, 1, 0, 0,
         SQL_INTERVAL_HOUR_TO_SECOND, SQL_INTERVAL_HOUR_TO_SECOND, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr,
         "SQL_INTERVAL_HOUR_TO_SECOND", 0,                         0,                    0,                                           sqlt::kNoCast},
    {SQL_INTERVAL_MINUTE_TO_SECOND, 10, 13, 0, 2, sqlt::kInterval, 113, 113, 1, 0, 0,
         SQL_INTERVAL_MINUTE_TO_SECOND, SQL_INTERVAL_MINUTE_TO_SECOND, 0, 0, sqlt::Unsized, BT_LONGCHAR, BT_LONGCHAR, BT_LONGCHAR, RK_TEXT, nullptr, nullptr, nullptr,
         "SQL_INTERVAL_MINUTE_TO_SECOND", 0,                         0,                    0,                                           sqlt::kNoCast},
};
// clang-format on
// ---- the rules the rows keep --------------------------------------------------------------

namespace sqlt {

// A row's name as a failed check prints it.
struct RowName {
    char text[32]{};
    constexpr RowName() = default;
    constexpr RowName(const char* s)
    {
        for (size_t i = 0; s && s[i] && i + 1 < sizeof text; ++i) text[i] = s[i];
    }
};

// The rules the readers of the rows rely on.
enum class Rule : uint8_t {
    Kept,
    OneRowPerCode,
    // Its codes and sizes.
    DatetimeVerboseAndSubcode,      // a date, time or timestamp type: verbose 9 and its subcode
    IntervalVerboseAndSubcode,      // an interval: verbose 10 and its subcode
    OtherVerboseIsItsCode,          // any other type: its own code, no subcode
    SizedUnlessInterval,            // ODBC's size rules apply to every type but the intervals
    LengthsAreDeclared,             // a type with lengths takes its column size from the declaration
    WideOctetsAreTwice,             // two bytes to a wide character
    FixedOnlyForNumbers,
    OneHoldsGroup,
    // Its codes under either ODBC version.
    VersionCodesHaveRows,
    VersionRowsNameTheSameCodes,
    RowIsOneOfItsCodes,
    TwoCodesOnlyForDatetimes,
    VersionRowsShareFacts,          // a default C type under ODBC 3, a subcode, conversions
    // Its counterpart, long form, family and name.
    CounterpartOnlyForCharacters,
    NarrowCharacterHasCounterpart,  // only a wide type may have no twin ...
    WideWithoutTwinHasNarrowKin,    // ... and then a narrow type of its kind and family stands for it
    CounterpartHasRow,
    CounterpartPointsBack,
    CounterpartOfOtherWidthOnly,    // the same kind and family, the other width
    LongFormOnlyForLengths,
    LongFormHasRow,
    LongFormIsLongOfSameKind,
    LongIsItsOwnLongForm,
    PaddedIsNotLong,
    PaddedHoldsFixedWidths,
    FamilyLongIsLong,
    FamilyTextIsCharacters,
    FamilyBytesIsBinary,
    FamilyDecimalHoldsDecimals,
    NameForOdbc3SizedTypes,
    NameWithAffixes,
    // What CONVERT and SQLGetInfo's conversions read.
    OdbcNameGiven,
    OdbcNamesDistinct,
    ConvertItemForEachTarget,       // an ODBC 3 code CONVERT takes values to has its item, and only it
    ConvertBitOneType,              // one SQL_CVT_* bit, of one type (either of its codes)
    ConvertsToItself,               // a type CONVERT takes values to takes its own (a wide one on a wide call)
    ConvertsToNarrowTargets,        // its targets are bits of types that are not wide
    CastForEachTarget,              // an ODBC 3 code CONVERT takes values to has its cast, and only it
    CastNamesOdbc3Types,
    // What the storage types say (sqltypes.cpp).
    StorageOfItsKind,               // text, UTF-16 for the wide types, bytes, or the type's structure
    StorageHoldsItsGroup,
    StorageIsRead,
    WholeLongDataInLongCells,
    LongFetchOnlyWithBound,         // a long storage for a column longer than the bound, and only then
    LongFetchIsLong,
    ParamStorageLongOrScalar,
    ScalarFamilyInScalarCells,
    ScalarReadAsItsCell,
    ReadAsItsKind,
    NamesDistinct,
};

struct Broken {
    RowName row;
    int code;
    Rule rule;
};
constexpr Broken kKept{};

constexpr bool sameText(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// The position of a code's row among rows, or -1 (an index, not a
// pointer: a check built with the null-pointer sanitizer may compare no
// pointer with null).
constexpr int positionIn(std::span<const SqlTypeRow> rows, int t)
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].type == t) return static_cast<int>(i);
    return -1;
}

// The narrow character type of row i, a wide one: its twin, or, without
// one, the first narrow type of its kind and family (wide long text has
// SQL_LONGVARCHAR); 0 where there is none. Any other type: its own code.
constexpr int16_t narrowIn(std::span<const SqlTypeRow> rows, size_t i)
{
    const SqlTypeRow& r = rows[i];
    if (!(r.flags & SQLT_WIDE)) return r.type;
    if (r.other) return r.other;
    for (const SqlTypeRow& n : rows)
        if (n.other && (n.flags ^ r.flags) == SQLT_WIDE && n.sizing == r.sizing) return n.type;
    return 0;
}

constexpr Rule codesBroken(std::span<const SqlTypeRow> rows, const SqlTypeRow& r)
{
    if (&rows[static_cast<size_t>(positionIn(rows, r.type))] != &r) return Rule::OneRowPerCode;
    const bool datetime = r.type >= SQL_TYPE_DATE && r.type <= SQL_TYPE_TIMESTAMP;
    const bool interval = r.type >= SQL_INTERVAL_YEAR && r.type <= SQL_INTERVAL_MINUTE_TO_SECOND;
    if (datetime && (r.verbose != SQL_DATETIME || r.code != r.type - SQL_TYPE_DATE + SQL_CODE_DATE))
        return Rule::DatetimeVerboseAndSubcode;
    if (interval && (r.verbose != SQL_INTERVAL || r.code != r.type - SQL_INTERVAL_YEAR + SQL_CODE_YEAR))
        return Rule::IntervalVerboseAndSubcode;
    if (!datetime && !interval && r.verbose != SQL_DATETIME && (r.verbose != r.type || r.code != 0))
        return Rule::OtherVerboseIsItsCode;
    if (interval == ((r.flags & SQLT_SIZED) != 0)) return Rule::SizedUnlessInterval;
    if ((r.flags & SQLT_HASLEN) && r.sizes.size != SizeFrom::Declared) return Rule::LengthsAreDeclared;
    if ((r.flags & SQLT_WIDE) && r.sizes.octets != SizeFrom::Twice) return Rule::WideOctetsAreTwice;
    if (r.radix == 0 && (r.flags & SQLT_FIXED)) return Rule::FixedOnlyForNumbers;
    if ((r.holds & (r.holds - 1)) != 0) return Rule::OneHoldsGroup;
    return Rule::Kept;
}

// The codes of the two ODBC versions name one pair of rows alike; only
// the date and time types have two.
constexpr Rule versionsBroken(std::span<const SqlTypeRow> rows, const SqlTypeRow& r)
{
    const int two = positionIn(rows, r.odbc2), three = positionIn(rows, r.odbc3);
    if (two < 0 || three < 0) return Rule::VersionCodesHaveRows;
    const SqlTypeRow &a = rows[static_cast<size_t>(two)], &b = rows[static_cast<size_t>(three)];
    if (a.odbc2 != r.odbc2 || a.odbc3 != r.odbc3 || b.odbc2 != r.odbc2 || b.odbc3 != r.odbc3)
        return Rule::VersionRowsNameTheSameCodes;
    if (r.type != r.odbc2 && r.type != r.odbc3) return Rule::RowIsOneOfItsCodes;
    if ((r.odbc2 != r.odbc3) != (r.verbose == SQL_DATETIME)) return Rule::TwoCodesOnlyForDatetimes;
    if (a.cType3 != b.cType3 || a.code != b.code || a.convertBit != b.convertBit || a.convertsTo != b.convertsTo)
        return Rule::VersionRowsShareFacts;
    return Rule::Kept;
}

constexpr uint16_t kKindFlags = SQLT_CHAR | SQLT_BINARY | SQLT_HASLEN | SQLT_SIZED;

// Counterparts are each other's, of the other width and the same kind; a
// narrow character type has one, a wide one may have none. Long forms are
// long, their own and of the same kind; the types with lengths, and only
// they, have one. Rules by family agree with the flags.
constexpr Rule formsBroken(std::span<const SqlTypeRow> rows, const SqlTypeRow& r, size_t i)
{
    const bool character = (r.flags & SQLT_CHAR) != 0, wide = (r.flags & SQLT_WIDE) != 0;
    if (r.other && !character) return Rule::CounterpartOnlyForCharacters;
    if (character && !r.other && !wide) return Rule::NarrowCharacterHasCounterpart;
    if (character && !r.other && narrowIn(rows, i) == 0) return Rule::WideWithoutTwinHasNarrowKin;
    if (r.other) {
        const int o = positionIn(rows, r.other);
        if (o < 0) return Rule::CounterpartHasRow;
        const SqlTypeRow& t = rows[static_cast<size_t>(o)];
        if (t.other != r.type) return Rule::CounterpartPointsBack;
        if ((t.flags ^ r.flags) != SQLT_WIDE || t.sizing != r.sizing) return Rule::CounterpartOfOtherWidthOnly;
    }
    if ((r.longForm != 0) != ((r.flags & SQLT_HASLEN) != 0)) return Rule::LongFormOnlyForLengths;
    if (r.longForm) {
        const int l = positionIn(rows, r.longForm);
        if (l < 0) return Rule::LongFormHasRow;
        const SqlTypeRow& t = rows[static_cast<size_t>(l)];
        if (t.longForm != t.type || !(t.flags & SQLT_LONG) ||
            (t.flags & (kKindFlags | SQLT_WIDE)) != (r.flags & (kKindFlags | SQLT_WIDE)))
            return Rule::LongFormIsLongOfSameKind;
    }
    if ((r.flags & SQLT_LONG) && r.longForm != r.type) return Rule::LongIsItsOwnLongForm;
    if ((r.flags & SQLT_PADDED) != 0 && (r.flags & SQLT_LONG) != 0) return Rule::PaddedIsNotLong;
    if (((r.flags & SQLT_PADDED) != 0) != (r.holds == HOLDS_CHAR || r.holds == HOLDS_BINARY))
        return Rule::PaddedHoldsFixedWidths;
    const bool lengths = (r.flags & SQLT_HASLEN) != 0, isLong = (r.flags & SQLT_LONG) != 0;
    if ((r.sizing == SqlSizing::Long) != isLong) return Rule::FamilyLongIsLong;
    if ((r.sizing == SqlSizing::Text) != (lengths && !isLong && character)) return Rule::FamilyTextIsCharacters;
    if ((r.sizing == SqlSizing::Bytes) != (lengths && !isLong && (r.flags & SQLT_BINARY)))
        return Rule::FamilyBytesIsBinary;
    if ((r.sizing == SqlSizing::Decimal) != (r.holds == HOLDS_DECIMAL)) return Rule::FamilyDecimalHoldsDecimals;
    if ((r.name != nullptr) != (r.type == r.odbc3 && (r.flags & SQLT_SIZED))) return Rule::NameForOdbc3SizedTypes;
    if ((r.name != nullptr) != (r.prefix != nullptr && r.suffix != nullptr)) return Rule::NameWithAffixes;
    return Rule::Kept;
}

// A code with a name CONVERT knows it by; an ODBC 3 code CONVERT takes
// values to has its conversion item and its cast, of ODBC 3 types.
constexpr Rule convertBroken(std::span<const SqlTypeRow> rows, const SqlTypeRow& r)
{
    if (r.odbcName == nullptr) return Rule::OdbcNameGiven;
    uint32_t narrowTargets = 0;
    for (const SqlTypeRow& o : rows) {
        if (&o != &r && o.odbcName && sameText(o.odbcName, r.odbcName)) return Rule::OdbcNamesDistinct;
        if (o.convertBit && o.convertBit == r.convertBit && o.odbc3 != r.odbc3) return Rule::ConvertBitOneType;
        if (!(o.flags & SQLT_WIDE)) narrowTargets |= o.convertBit;
    }
    const bool target = r.convertBit != 0 && r.type == r.odbc3;
    if ((r.convertItem != 0) != target) return Rule::ConvertItemForEachTarget;
    if ((r.convertBit & (r.convertBit - 1)) != 0) return Rule::ConvertBitOneType;
    if (r.convertBit && !(r.flags & SQLT_WIDE) && !(r.convertsTo & r.convertBit)) return Rule::ConvertsToItself;
    if ((r.convertsTo & ~narrowTargets) != 0) return Rule::ConvertsToNarrowTargets;
    if ((r.cast.tries[0].form != CastForm::End) != target || (r.cast.standard != 0 && !target))
        return Rule::CastForEachTarget;
    auto odbc3 = [&rows](int t) {
        const int i = positionIn(rows, t);
        return t == 0 || (i >= 0 && rows[static_cast<size_t>(i)].odbc3 == t);
    };
    for (const CastTry& c : r.cast.tries)
        if (!odbc3(c.type) || !odbc3(c.also)) return Rule::CastNamesOdbc3Types;
    if (!odbc3(r.cast.standard)) return Rule::CastNamesOdbc3Types;
    return Rule::Kept;
}

// The first row among rows that breaks a rule of those kept here, and
// the rule; kKept when every row keeps them.
constexpr Broken firstBroken(std::span<const SqlTypeRow> rows)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        const SqlTypeRow& r = rows[i];
        for (Rule rule : {codesBroken(rows, r), versionsBroken(rows, r), formsBroken(rows, r, i),
                          convertBroken(rows, r)})
            if (rule != Rule::Kept) return {RowName(r.odbcName), r.type, rule};
    }
    return kKept;
}

// One slot for each code from the lowest of the rows to the highest: the
// row's position plus one, 0 for a code without a row.
template <const auto& Rows>
struct CodeIndex {
    static constexpr int lowest = [] {
        int t = Rows[0].type;
        for (const auto& r : Rows) t = r.type < t ? r.type : t;
        return t;
    }();
    static constexpr int highest = [] {
        int t = Rows[0].type;
        for (const auto& r : Rows) t = r.type > t ? r.type : t;
        return t;
    }();
    static_assert(std::size(Rows) < 256, "a slot holds a position below 255");
    static constexpr auto slots = [] {
        std::array<uint8_t, static_cast<size_t>(highest - lowest + 1)> s{};
        for (size_t i = 0; i < std::size(Rows); ++i)
            s[static_cast<size_t>(Rows[i].type - lowest)] = static_cast<uint8_t>(i + 1);
        return s;
    }();
    // The position of a code's row, or -1.
    static constexpr int find(int t)
    {
        return t < lowest || t > highest ? -1 : slots[static_cast<size_t>(t - lowest)] - 1;
    }
};

}  // namespace sqlt

// Fails to compile where a row of a table breaks a rule: the compiler
// prints the row's name and code and the rule in the instantiation it
// reports
// ("TableRowKeeps<sqlt::RowName{"SQL_WCHAR"}, -8, sqlt::Rule::CounterpartPointsBack>").
template <sqlt::RowName Row, int Code, auto Rule>
struct TableRowKeeps {
    static_assert(Rule == decltype(Rule){}, "the row named above breaks the rule named beside it");
    static constexpr bool kept = true;
};
inline constexpr sqlt::Broken kSqlTypesBroken = sqlt::firstBroken(kSqlTypes);
static_assert(TableRowKeeps<kSqlTypesBroken.row, kSqlTypesBroken.code, kSqlTypesBroken.rule>::kept);

// ---- lookups ----------------------------------------------------------------------------------

using SqlTypeIndex = sqlt::CodeIndex<kSqlTypes>;

// The row of an SQL type code (ODBC 2 and 3 date and time codes both), or
// null for a code that is no SQL type of ODBC's.
constexpr const SqlTypeRow* SqlTypeRowOf(int t)
{
    const int i = SqlTypeIndex::find(t);
    return i < 0 ? nullptr : &kSqlTypes[i];
}

// The row of an SQL type code by a plain scan of the rows, which the
// index of SqlTypeRowOf is held against.
constexpr const SqlTypeRow* SqlTypeFind(int t)
{
    for (const SqlTypeRow& r : kSqlTypes)
        if (r.type == t) return &r;
    return nullptr;
}

// Whether the code is an SQL type of ODBC's.
constexpr bool SqlTypeKnown(int t) { return SqlTypeIndex::find(t) >= 0; }

// Whether the code is a character type, narrow or wide.
inline bool SqlTypeIsChar(int t)
{
    const SqlTypeRow* r = SqlTypeRowOf(t);
    return r && (r->flags & SQLT_CHAR);
}

// A row's fact, or the code itself for a code without a row.
constexpr int16_t SqlTypeOdbc3(int t)
{
    const int i = SqlTypeIndex::find(t);
    return i < 0 ? static_cast<int16_t>(t) : kSqlTypes[i].odbc3;
}
constexpr int16_t SqlTypeOdbc2(int t)
{
    const int i = SqlTypeIndex::find(t);
    return i < 0 ? static_cast<int16_t>(t) : kSqlTypes[i].odbc2;
}

// The narrow character type of a wide one (SQL_VARCHAR for SQL_WVARCHAR;
// for a wide type without a narrow twin, the narrow type of its kind and
// family); any other code unchanged.
constexpr int16_t SqlTypeNarrow(int t)
{
    const int i = SqlTypeIndex::find(t);
    return i < 0 ? static_cast<int16_t>(t) : sqlt::narrowIn(kSqlTypes, static_cast<size_t>(i));
}
// The character type of the other width (SQL_WVARCHAR for SQL_VARCHAR and
// the reverse); a wide type without a narrow twin, and any other code,
// unchanged.
constexpr int16_t SqlTypeOtherWidth(int t)
{
    const int i = SqlTypeIndex::find(t);
    return i < 0 || !kSqlTypes[i].other ? static_cast<int16_t>(t) : kSqlTypes[i].other;
}

// The row whose name in ODBC's headers is the text (in any case), as a
// CONVERT escape names its target, or null.
const SqlTypeRow* SqlTypeNamed(const char* name, size_t length);
// The row of an SQL type whose values are SQLGetInfo's SQL_CONVERT_* item,
// or null.
const SqlTypeRow* SqlTypeOfConvertItem(int item);

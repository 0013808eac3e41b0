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
// breaks one of the rules the readers rely on (sqltypes_rules.h) does not
// compile, the compiler naming the row and the rule; sqltypes_row.h says
// what each fact of a row is.
#pragma once
#include <sqlext.h>

#include <array>
#include <cstdint>
#include <iterator>

#include "rowset/sqltypes_row.h"
#include "rowset/sqltypes_rules.h"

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
// Every row keeps the rules.
inline constexpr sqlt::Broken kSqlTypesBroken = sqlt::firstBroken(kSqlTypes);
static_assert(TableRowKeeps<kSqlTypesBroken.row, kSqlTypesBroken.code, kSqlTypesBroken.rule>::kept);

namespace sqlt {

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

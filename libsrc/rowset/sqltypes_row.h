// The shape of a row of the SQL types' table (sqltypes.h): the facts a row
// holds and the groups and flags it names them by.
#pragma once
#include <sqlext.h>

#include <cstddef>
#include <cstdint>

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

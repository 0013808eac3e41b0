// The JDBC types, one row per type code the driver meets: every code of
// java.sql.Types, the ODBC numbers some JDBC drivers report, and other
// drivers' own codes. A row tells the SQL type a column of it is described
// as (narrow and wide), how close that description is, and the setter a
// parameter of that SQL type goes through. Column descriptions, the
// catalog's types and the parameters read the rows; adding a JDBC type is
// adding a row here.
#pragma once
#include <sqlext.h>

#include <cstdint>

#include "rowset/sqltypes.h"

// The PreparedStatement setter a parameter's value goes through.
enum class JdbcSetter : uint8_t {
    None,              // no value of the type is sent: its parameters are refused
    String,            // setString; numbers as their text
    CharacterStream,   // setCharacterStream
    Bytes,             // setBytes; numbers as their own bytes
    BinaryStream,      // setBinaryStream
    Boolean,
    Byte,              // setByte, -128..127 (setShort from an unsigned value)
    Short,             // setShort, a 16-bit range (setInt from an unsigned value)
    Int,               // setInt, a 32-bit range (setLong from an unsigned value)
    Long,
    Float,             // setFloat, within the range of a 32-bit float
    Double,
    BigDecimal,
    Date,
    Time,
    Timestamp,
};

// Where a type code comes from.
enum class JdbcOrigin : uint8_t {
    Java,     // a field of java.sql.Types of the row's name
    Odbc,     // ODBC's number of a type Java numbers otherwise, as drivers built on ODBC report it
    Vendor,   // a JDBC driver's own code
};

// How closely a column of the type reads as the SQL type it is described as.
enum class JdbcKin : uint8_t {
    Exact,      // that SQL type (of the other width's kin on a connection of the other width)
    Fallback,   // a type without an ODBC counterpart of its own, carried as a kindred one
    Unmapped,   // a type ODBC has nothing for, carried as its text
};

// JTF_* flags of a row.
constexpr uint8_t JTF_NATIONAL = 0x1;      // a national character type: exact as the wide SQL type
constexpr uint8_t JTF_LONG_UNSIZED = 0x2;  // without a precision, described as the long form of its SQL type
constexpr uint8_t JTF_JET_DECIMAL = 0x4;   // described as DECIMAL with JET

struct JdbcTypeEntry {
    int32_t code;        // the type code
    const char* name;    // java.sql.Types' name (ODBC's for an ODBC number); null for a vendor code
    JdbcOrigin origin;
    int16_t narrow;      // the SQL type described as; 0 (OWN): none, the code itself stands as the type
    int16_t wide;        // the same on a wide connection
    JdbcKin kin;
    // The setter of a parameter bound as the SQL types this row is
    // described as, which are sent as this type; None: they are sent as
    // another row's type.
    JdbcSetter setter;
    uint8_t flags;       // JTF_*
};

namespace jtypes {
using enum JdbcOrigin;
using enum JdbcKin;
using enum JdbcSetter;
constexpr int16_t OWN = 0;

// clang-format off
inline constexpr JdbcTypeEntry kRows[] = {
//   code  name                       origin  narrow              wide                kin       setter           flags
    {-7,   "BIT",                     Java,   SQL_BIT,            SQL_BIT,            Exact,    Boolean,         0},
    {16,   "BOOLEAN",                 Java,   SQL_BIT,            SQL_BIT,            Exact,    None,            0},
    {-6,   "TINYINT",                 Java,   SQL_TINYINT,        SQL_TINYINT,        Exact,    Byte,            0},
    {5,    "SMALLINT",                Java,   SQL_SMALLINT,       SQL_SMALLINT,       Exact,    Short,           0},
    {4,    "INTEGER",                 Java,   SQL_INTEGER,        SQL_INTEGER,        Exact,    Int,             0},
    {-5,   "BIGINT",                  Java,   SQL_BIGINT,         SQL_BIGINT,         Exact,    Long,            JTF_JET_DECIMAL},
    {7,    "REAL",                    Java,   SQL_REAL,           SQL_REAL,           Exact,    Float,           0},
    {6,    "FLOAT",                   Java,   SQL_FLOAT,          SQL_FLOAT,          Exact,    Double,          0},
    {8,    "DOUBLE",                  Java,   SQL_DOUBLE,         SQL_DOUBLE,         Exact,    Double,          0},
    {2,    "NUMERIC",                 Java,   SQL_NUMERIC,        SQL_NUMERIC,        Exact,    BigDecimal,      JTF_JET_DECIMAL},
    {3,    "DECIMAL",                 Java,   SQL_DECIMAL,        SQL_DECIMAL,        Exact,    BigDecimal,      0},
    {1,    "CHAR",                    Java,   SQL_CHAR,           SQL_WCHAR,          Exact,    String,          0},
    {12,   "VARCHAR",                 Java,   SQL_VARCHAR,        SQL_WVARCHAR,       Exact,    String,          0},
    {-1,   "LONGVARCHAR",             Java,   SQL_LONGVARCHAR,    SQL_WLONGVARCHAR,   Exact,    CharacterStream, 0},
    {2005, "CLOB",                    Java,   SQL_LONGVARCHAR,    SQL_WLONGVARCHAR,   Exact,    None,            0},
    {-15,  "NCHAR",                   Java,   SQL_CHAR,           SQL_WCHAR,          Exact,    None,            JTF_NATIONAL},
    {-9,   "NVARCHAR",                Java,   SQL_VARCHAR,        SQL_WVARCHAR,       Exact,    None,            JTF_NATIONAL},
    {-16,  "LONGNVARCHAR",            Java,   SQL_LONGVARCHAR,    SQL_WLONGVARCHAR,   Exact,    None,            JTF_NATIONAL},
    {2011, "NCLOB",                   Java,   SQL_LONGVARCHAR,    SQL_WLONGVARCHAR,   Exact,    None,            JTF_NATIONAL},
    {2009, "SQLXML",                  Java,   SQL_LONGVARCHAR,    SQL_WLONGVARCHAR,   Fallback, None,            0},
    {-2,   "BINARY",                  Java,   SQL_BINARY,         SQL_BINARY,         Exact,    Bytes,           0},
    {-3,   "VARBINARY",               Java,   SQL_VARBINARY,      SQL_VARBINARY,      Exact,    Bytes,           0},
    {-4,   "LONGVARBINARY",           Java,   SQL_LONGVARBINARY,  SQL_LONGVARBINARY,  Exact,    BinaryStream,    0},
    {2004, "BLOB",                    Java,   SQL_LONGVARBINARY,  SQL_LONGVARBINARY,  Exact,    None,            0},
    {-8,   "ROWID",                   Java,   SQL_BINARY,         SQL_BINARY,         Fallback, None,            0},
    {91,   "DATE",                    Java,   SQL_TYPE_DATE,      SQL_TYPE_DATE,      Exact,    Date,            0},
    {92,   "TIME",                    Java,   SQL_TYPE_TIME,      SQL_TYPE_TIME,      Exact,    Time,            0},
    {93,   "TIMESTAMP",               Java,   SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, Exact,    Timestamp,       0},
    // No ODBC structure keeps the zone: carried as their text.
    {2013, "TIME_WITH_TIMEZONE",      Java,   OWN,                OWN,                Unmapped, None,            0},
    {2014, "TIMESTAMP_WITH_TIMEZONE", Java,   OWN,                OWN,                Unmapped, None,            0},
    {70,   "DATALINK",                Java,   SQL_VARCHAR,        SQL_VARCHAR,        Fallback, None,            0},
    // The database's own types: text, of a bounded length where it gives one.
    {1111, "OTHER",                   Java,   SQL_VARCHAR,        SQL_WVARCHAR,       Unmapped, None,            JTF_LONG_UNSIZED},
    {0,    "NULL",                    Java,   OWN,                OWN,                Unmapped, None,            0},
    {2000, "JAVA_OBJECT",             Java,   OWN,                OWN,                Unmapped, None,            0},
    {2001, "DISTINCT",                Java,   OWN,                OWN,                Unmapped, None,            0},
    {2002, "STRUCT",                  Java,   OWN,                OWN,                Unmapped, None,            0},
    {2003, "ARRAY",                   Java,   OWN,                OWN,                Unmapped, None,            0},
    {2006, "REF",                     Java,   OWN,                OWN,                Unmapped, None,            0},
    {2012, "REF_CURSOR",              Java,   OWN,                OWN,                Unmapped, None,            0},
    {9,    "SQL_DATE",                Odbc,   SQL_DATE,           SQL_DATE,           Exact,    None,            0},
    {10,   "SQL_TIME",                Odbc,   SQL_TIME,           SQL_TIME,           Exact,    None,            0},
    {11,   "SQL_TIMESTAMP",           Odbc,   SQL_TIMESTAMP,      SQL_TIMESTAMP,      Exact,    None,            0},
    {-10,  "SQL_WLONGVARCHAR",        Odbc,   SQL_LONGVARCHAR,    SQL_WLONGVARCHAR,   Exact,    None,            JTF_NATIONAL},
    // A GUID goes as its text, with ODBC's number for its NULL.
    {-11,  "SQL_GUID",                Odbc,   SQL_GUID,           SQL_GUID,           Unmapped, String,          0},
    {-155, nullptr,                   Vendor, SQL_VARCHAR,        SQL_VARCHAR,        Fallback, None,            0},
    {-150, nullptr,                   Vendor, SQL_BINARY,         SQL_BINARY,         Fallback, None,            0},
};
// clang-format on
}  // namespace jtypes
inline constexpr const auto& kJdbcTypes = jtypes::kRows;

// The row of a type code, or null.
constexpr const JdbcTypeEntry* JdbcTypeFind(int32_t code)
{
    for (const JdbcTypeEntry& r : kJdbcTypes)
        if (r.code == code) return &r;
    return nullptr;
}

// The row a parameter bound as the SQL type is sent as (either number of a
// date or time type), or null: the SQL type's own number then stands for
// it, and no value is sent.
constexpr const JdbcTypeEntry* JdbcTypeSending(int32_t sqlType)
{
    const int32_t t = SqlTypeOdbc3(sqlType);
    for (const JdbcTypeEntry& r : kJdbcTypes)
        if (r.setter != JdbcSetter::None && (r.narrow == t || r.wide == t)) return &r;
    return nullptr;
}

// The java.sql.Types row that names an SQL type as Java numbers it (NCHAR
// for SQL_WCHAR, DATE for SQL_TYPE_DATE), or null for a type Java has no
// name for (GUID, the intervals, ODBC 2's date and time codes): the first
// of Java's rows described exactly as it, at the width of its kind.
constexpr const JdbcTypeEntry* JdbcTypeNaming(int32_t sqlType)
{
    for (const JdbcTypeEntry& r : kJdbcTypes)
        if (r.origin == JdbcOrigin::Java && r.kin == JdbcKin::Exact &&
            ((r.flags & JTF_NATIONAL) ? r.wide : r.narrow) == sqlType)
            return &r;
    return nullptr;
}

namespace jtypes {
// The code of java.sql.Types' field of the name; -1 for none.
constexpr int32_t javaCode(const char* name)
{
    for (const JdbcTypeEntry& r : kJdbcTypes)
        if (r.origin == JdbcOrigin::Java && sqlt::sameText(r.name, name)) return r.code;
    return -1;
}

// The rules the rows keep.
enum class Rule : uint8_t {
    Kept,
    OneRowPerCode,
    BothWidthsOrNeither,      // an SQL type at both widths, or the code itself at both
    SqlTypesAreOdbcs,
    NameButForVendorCodes,
    SetterOnlyWithSqlType,
    OneSenderEach,            // no two rows with a setter are described as the same SQL type
};
struct Broken {
    sqlt::RowName row;
    int code = 0;
    Rule rule = Rule::Kept;
};

constexpr Rule broken(const JdbcTypeEntry& r)
{
    if (JdbcTypeFind(r.code) != &r) return Rule::OneRowPerCode;
    if ((r.narrow == OWN) != (r.wide == OWN)) return Rule::BothWidthsOrNeither;
    if (r.narrow != OWN && (!SqlTypeKnown(r.narrow) || !SqlTypeKnown(r.wide))) return Rule::SqlTypesAreOdbcs;
    if ((r.name == nullptr) != (r.origin == JdbcOrigin::Vendor)) return Rule::NameButForVendorCodes;
    if (r.setter != JdbcSetter::None && r.narrow == OWN) return Rule::SetterOnlyWithSqlType;
    // A parameter's SQL type is sent as one row's type.
    if (r.setter != JdbcSetter::None && (JdbcTypeSending(r.narrow) != &r || JdbcTypeSending(r.wide) != &r))
        return Rule::OneSenderEach;
    return Rule::Kept;
}

constexpr Broken firstBroken()
{
    for (const JdbcTypeEntry& r : kJdbcTypes)
        if (const Rule rule = broken(r); rule != Rule::Kept) return {sqlt::RowName(r.name), r.code, rule};
    return {};
}
}  // namespace jtypes
inline constexpr jtypes::Broken kJdbcTypesBroken = jtypes::firstBroken();
static_assert(TableRowKeeps<kJdbcTypesBroken.row, kJdbcTypesBroken.code, kJdbcTypesBroken.rule>::kept);

// java.sql.Types.NULL: a NULL of no particular type.
constexpr int32_t kJdbcNullType = jtypes::javaCode("NULL");
static_assert(kJdbcNullType != -1, "java.sql.Types.NULL has a row");

// Above this many characters or bytes a value is long data: fetched whole
// with its row, but described with the long type of its kind, so that no
// application sizes a buffer by its length.
constexpr int64_t kJdbcLongThreshold = 60000;
// A length above the threshold; a negative one tells no bound and counts as above.
bool JdbcIsLong(int64_t length);
// SQL_(W)LONGVARCHAR or SQL_LONGVARBINARY for a character or binary type of
// a long length; any other type, or a length within the bound, unchanged.
int16_t JdbcLongForm(int32_t sqlType, int64_t length);

// ODBC SQL type of a Java type (the wide types only when wide is set).
int16_t JdbcMapSqlType(int32_t javaType, int32_t precision, int wide);

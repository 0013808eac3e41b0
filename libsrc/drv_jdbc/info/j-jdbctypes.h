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
    {-10,  "SQL_WLONGVARCHAR",        Odbc,   SQL_WLONGVARCHAR,   SQL_WLONGVARCHAR,   Exact,    None,            0},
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

// The number of a date, time or timestamp SQL type in the ODBC version (9
// to 11, or 91 to 93 for ODBC 3), from either; any other type unchanged.
constexpr int32_t SqlTypeOfVersion(int32_t sqlType, bool odbc3)
{
    // Rows compared by value: a sanitized build takes no null test of a
    // pointer into the table as constant.
    for (const SqlTypeRow& r : kSqlTypes)
        if (r.type == sqlType) return odbc3 ? r.odbc3 : r.odbc2;
    return sqlType;
}

// Whether the code is an SQL type of ODBC's.
constexpr bool SqlTypeKnown(int32_t sqlType)
{
    for (const SqlTypeRow& r : kSqlTypes)
        if (r.type == sqlType) return true;
    return false;
}

// The row a parameter bound as the SQL type is sent as (either number of a
// date or time type), or null: the SQL type's own number then stands for
// it, and no value is sent.
constexpr const JdbcTypeEntry* JdbcTypeSending(int32_t sqlType)
{
    const int32_t t = SqlTypeOfVersion(sqlType, true);
    for (const JdbcTypeEntry& r : kJdbcTypes)
        if (r.setter != JdbcSetter::None && (r.narrow == t || r.wide == t)) return &r;
    return nullptr;
}

namespace jtypes {
constexpr bool same(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// The code of java.sql.Types' field of the name; -1 for none.
constexpr int32_t javaCode(const char* name)
{
    for (const JdbcTypeEntry& r : kJdbcTypes)
        if (r.origin == JdbcOrigin::Java && same(r.name, name)) return r.code;
    return -1;
}

constexpr bool eachOnce()
{
    for (const JdbcTypeEntry& r : kJdbcTypes)
        if (JdbcTypeFind(r.code) != &r) return false;
    return true;
}

// What a row names exists: its SQL types among ODBC's, a name but for a
// vendor's code, an SQL type where it has a setter.
constexpr bool namesExist()
{
    for (const JdbcTypeEntry& r : kJdbcTypes) {
        if ((r.narrow == OWN) != (r.wide == OWN)) return false;
        if (r.narrow != OWN && (!SqlTypeKnown(r.narrow) || !SqlTypeKnown(r.wide))) return false;
        if ((r.name == nullptr) != (r.origin == JdbcOrigin::Vendor)) return false;
        if (r.setter != JdbcSetter::None && r.narrow == OWN) return false;
    }
    return true;
}

// A parameter's SQL type is sent as one row's type: no two rows with a
// setter are described as the same SQL type.
constexpr bool oneSenderEach()
{
    for (const JdbcTypeEntry& r : kJdbcTypes) {
        if (r.setter == JdbcSetter::None) continue;
        if (JdbcTypeSending(r.narrow) != &r || JdbcTypeSending(r.wide) != &r) return false;
    }
    return true;
}
}  // namespace jtypes
static_assert(jtypes::eachOnce(), "one row per type code");
static_assert(jtypes::namesExist(), "a row's SQL types are ODBC's, and Java's codes have their names");
static_assert(jtypes::oneSenderEach(), "one row sends the parameters of each SQL type");

// java.sql.Types.NULL: a NULL of no particular type.
constexpr int32_t kJdbcNullType = jtypes::javaCode("NULL");
static_assert(kJdbcNullType != -1, "java.sql.Types.NULL has a row");

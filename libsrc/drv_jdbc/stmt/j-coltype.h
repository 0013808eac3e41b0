// The ODBC SQL type, sizes and storage of a result column from its Java
// metadata; the character types of each width, long data; the names and
// literal affixes of SQL types.
#pragma once
#include <cstdint>

struct COLDESC;
struct HASHTAB;

// What the Java metadata says of one column.
struct JavaColumnInfo {
    int32_t javaType;      // java.sql.Types
    int32_t precision;     // getPrecision (0 when it failed)
    int32_t scale;         // getScale (0 when it failed)
    int32_t displaySize;   // getColumnDisplaySize
    // getColumnTypeName where the Java type alone does not tell what the
    // values are (TIME and DOUBLE, see JdbcNamedTypeMatters); else null.
    const char* typeName = nullptr;
    // The values come as text of an amount of money, read as the number.
    bool moneyText = false;
};

// Whether the description of a column of the Java type takes its type name.
bool JdbcNamedTypeMatters(int32_t javaType);
// What the values of a column are where its Java type says otherwise (a
// type the database names, a PostgreSQL decimal's scale): the Java type,
// precision and scale every description of such a column starts from, so
// that SQLDescribeCol, SQLColumns and SQLGetTypeInfo agree.
JavaColumnInfo JdbcValuesOf(const JavaColumnInfo& in, bool postgres);
// The database's type a column of the type name is cast to where it is
// compared with a value of the type it is described as; null where it is
// compared as it is.
const char* JdbcComparedAs(const char* typeName, bool postgres);

// What of the connection decides the description besides the metadata.
struct DescribeSettings {
    int32_t wide;             // the wide SQL types are reported
    int32_t odbcVersion;      // 3: date and time types as 91 to 93
    int32_t jet;
    int32_t negPrecFix;
    int32_t patchNullSize;    // display size used for a CHAR column reporting 0
    int32_t teradata;
    int32_t maxCharBytes;     // bytes the 8-bit code page needs for one character
    int32_t postgres;         // the database is PostgreSQL
};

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
// Fills the type, size and storage fields of a description.
void JdbcSizeColumn(const JavaColumnInfo& in, const DescribeSettings& how, COLDESC* cd);

// Type names and literal affixes for SQL types. The cache is keyed by the
// ODBC 3 type; the first row given for a type is kept. A lookup tries the
// type as the ODBC 3 type, then the narrow form of a wide type, then the
// driver's table of standard names; the affixes fall back the same way. A
// wide type whose row is only a fallback (a type without an ODBC
// counterpart) is named after its narrow type when that one has a row of
// its own: a wide connection reports the database's character columns with
// the wide types. Returns 0 or ER_NO_MEMORY.
int TypeInfoCacheAdd(HASHTAB* cache, int16_t sqlType, const char* name, const char* prefix,
                     const char* suffix, bool fallback = false);
const char* TypeInfoName(HASHTAB* cache, int32_t sqlType);
// which: 0 the literal prefix, 1 the suffix.
const char* TypeInfoLiteral(HASHTAB* cache, int32_t sqlType, int which);

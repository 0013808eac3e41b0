// The ODBC SQL type, sizes and storage of a result column from its Java
// metadata; the character types of each width, long data (the names and
// literal affixes of SQL types: conn/j-typenames.h).
#pragma once
#include <cstdint>

#include "drv_jdbc/conn/j-typenames.h"
#include "drv_jdbc/info/j-jdbctypes.h"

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

// Fills the type, size and storage fields of a description.
void JdbcSizeColumn(const JavaColumnInfo& in, const DescribeSettings& how, COLDESC* cd);


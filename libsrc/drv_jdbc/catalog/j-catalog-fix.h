// Repairs of catalog rows after each fetch: the SQL types and the values
// that Java and ODBC define differently.
#pragma once
#include <cstdint>

struct DATASET;
struct DSCOL;
struct JdbcStmt;

// ASCII text into a text cell of either width, cut to the cell, marked as a value.
void CatalogCellSetText(DSCOL* col, int32_t row, const char* text);

// How a Java type of a catalog row reads in ODBC.
struct CatalogTypeHow {
    int jet;          // DECIMAL for NUMERIC and BIGINT
    int odbc3;        // date and time types as 91 to 93
    int wide;         // the wide character types
    int postgres;     // the database is PostgreSQL (JdbcValuesOf)
};

// The settings of a statement's connection that the mapping reads.
CatalogTypeHow CatalogHowOf(const JdbcStmt* stmt);

// Column positions (0-based) of one row's type fields; -1 for a field the
// result does not have.
struct CatalogTypeCols {
    int dataType;
    int typeName;
    int columnSize;
    int bufferLength;
    int decimalDigits;
    int radix;
    int sqlDataType;
    int datetimeSub;
    int octetLength;
};

// Maps row r's type fields in place: DATA_TYPE becomes the type SQLDescribeCol
// gives a column of the Java type on the statement's connection
// (JdbcMapSqlType, with the date and time numbers of the ODBC version and
// JET's DECIMAL), so a character type is a wide one on a wide statement and a
// type ODBC has nothing for keeps the number Java gave it. A character or
// binary column longer than the driver reads as one value takes the long
// type of its kind.
// SQL_DATA_TYPE gets the value ODBC defines for the new type (9 for dates
// and times, else the type itself) and is marked as a value; the sizes
// (COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, NUM_PREC_RADIX,
// CHAR_OCTET_LENGTH) follow ODBC's rules for the type, NULL where ODBC has
// none; SQL_DATETIME_SUB is NULL but for dates and times. A type without
// ODBC's rules keeps what Java said of its size and digits.
void CatalogTypeMap(DATASET* rows, int32_t r, const CatalogTypeCols& cols, const CatalogTypeHow& how);

// A type-information row's sizes (the columns' positions, 0-based) by
// ODBC's rules for its (mapped) DATA_TYPE: COLUMN_SIZE the largest size,
// MINIMUM_SCALE and MAXIMUM_SCALE, NUM_PREC_RADIX. A type without ODBC's
// rules keeps Java's.
void CatalogTypeInfoSizes(DATASET* rows, int32_t r, int dataType, int columnSize, int minScale, int maxScale,
                          int radix);

// How closely a Java type reads as the ODBC type CatalogTypeMap gives it.
enum CatalogCloseness : uint8_t {
    CC_EXACT = 0,      // the type is that ODBC type
    CC_RELATED = 1,    // a kindred type shown as it (a national type on a narrow statement, a character type
                       // on a wide one, JET's DECIMAL, a type shown as long data for its length)
    CC_FALLBACK = 2,   // a type without an ODBC counterpart of its own, carried as a kindred one (ROWID, XML)
    CC_NONE = 3,       // a type ODBC has nothing for (OTHER, arrays, structures): carried as its text
};
CatalogCloseness CatalogTypeCloseness(int32_t javaType, const CatalogTypeHow& how);

// The row fix-ups, one per catalog kind that needs one (JdbcFetchHook).
int JdbcFixTypeInfo(JdbcStmt* stmt, DATASET* rows, int32_t count);
int JdbcFixProcedureColumns(JdbcStmt* stmt, DATASET* rows, int32_t count);
int JdbcFixStatistics(JdbcStmt* stmt, DATASET* rows, int32_t count);
int JdbcFixColumns(JdbcStmt* stmt, DATASET* rows, int32_t count);
int JdbcFixSpecialColumns(JdbcStmt* stmt, DATASET* rows, int32_t count);

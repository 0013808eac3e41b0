// The C types an application binds: what SQL_C_DEFAULT stands for, their
// fixed sizes and storage types, how their values are measured and read as
// text, and how many rows one agent fetch block holds.
#pragma once
#include <cstdint>
#include <string>

#include "rowset/sqltypes.h"

struct COLDESC;
struct ColBinding;
struct Stmt;

// Rows per agent fetch block for a result of n columns: 65535 divided by the
// estimated row width (indicator plus cell per column), at least 1 when
// there are columns, 0 when there are none.
uint16_t RowsPerBlock(const COLDESC* cols, uint16_t n);

// The C type SQL_C_DEFAULT means for a SQL type in an environment of the
// given ODBC version (3 exactly selects the ODBC 3 date/time and BIGINT
// types); an unknown SQL type gives itself.
int32_t DefaultCType(int32_t sqlType, int32_t odbcVersion);

// The C type SQL_C_DEFAULT stands for where an application reads or sends
// values of a SQL type: DefaultCType, but an ODBC 2 application, which knows
// no wide characters, has the wide character types as SQL_C_CHAR.
int32_t AppDefaultCType(int32_t sqlType, int32_t odbcVersion);

// Octet size of a fixed-length C type; 0 for character, wide, binary and
// every other type without a fixed size.
int16_t CTypeSize(int32_t cType);

// SQL_C_CHAR, SQL_C_WCHAR and SQL_C_BINARY: the types whose values have a
// length of their own.
bool TextCType(int32_t cType);

// Bytes of a value given with SQL_NTS: the UTF-16 units before the
// terminator, two bytes each, for SQL_C_WCHAR; the bytes before the NUL for
// any other type.
int64_t NtsBytes(int32_t cType, const void* data);

// Storage type of a fixed-size C type (the integers, real types, bit and
// date/time structures); BT_NONE for any other.
uint32_t FixedCBindType(int32_t cType);

// The exact text a SQL_C_SBIGINT, SQL_C_UBIGINT, SQL_C_NUMERIC or
// SQL_C_GUID value travels as (decimal digits, a NUMERIC's decimal text, a
// GUID's 36 characters); any other type is read as a GUID.
std::string CValueText(int32_t cType, const uint8_t* data);

// The C type of a bound column, SQL_C_DEFAULT resolved from the column's
// SQL type (SQL_VARCHAR when it has no description).
int32_t BoundColCType(const Stmt* s, const ColBinding& cb);

// The C types an application binds: what SQL_C_DEFAULT stands for, their
// fixed sizes, and how many rows one agent fetch block holds.
#pragma once
#include <cstdint>

struct COLDESC;

// Rows per agent fetch block for a result of n columns: 65535 divided by the
// estimated row width (indicator plus cell per column), at least 1 when
// there are columns, 0 when there are none.
uint16_t RowsPerBlock(const COLDESC* cols, uint16_t n);

// The C type SQL_C_DEFAULT means for a SQL type in an environment of the
// given ODBC version (3 exactly selects the ODBC 3 date/time and BIGINT
// types); an unknown SQL type gives itself.
int32_t DefaultCType(int32_t sqlType, int32_t odbcVersion);

// An ODBC SQL data type (ODBC 2 and 3 date and time types, intervals).
bool SqlTypeKnown(int32_t sqlType);

// Octet size of a fixed-length C type; 0 for character, wide, binary and
// every other type without a fixed size.
int16_t CTypeSize(int32_t cType);

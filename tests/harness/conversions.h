// SQLGetInfo's conversion items and the targets the driver tells for each:
// the character types and the types of the source's kind. A wide call adds
// the wide character types; binary values, dates and times claim their
// targets only where the connection's type table has their C types.
#pragma once
#include <sql.h>
#include <sqlext.h>

namespace zdx_test {

constexpr SQLUINTEGER kCvtText = SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR;
constexpr SQLUINTEGER kCvtWide = SQL_CVT_WCHAR | SQL_CVT_WVARCHAR | SQL_CVT_WLONGVARCHAR;
constexpr SQLUINTEGER kCvtNumbers = SQL_CVT_NUMERIC | SQL_CVT_DECIMAL | SQL_CVT_INTEGER | SQL_CVT_SMALLINT |
                                    SQL_CVT_FLOAT | SQL_CVT_REAL | SQL_CVT_DOUBLE | SQL_CVT_BIT | SQL_CVT_TINYINT |
                                    SQL_CVT_BIGINT;
constexpr SQLUINTEGER kCvtBytes = SQL_CVT_BINARY | SQL_CVT_VARBINARY | SQL_CVT_LONGVARBINARY;

struct ConversionItem {
    SQLUSMALLINT type;
    SQLUINTEGER to;     // on a narrow call
    bool typeTable;     // claimed only where the type table has the source's C type
};

inline constexpr ConversionItem kConversionItems[] = {
    {SQL_CONVERT_CHAR, kCvtText | kCvtNumbers, false},
    {SQL_CONVERT_VARCHAR, kCvtText | kCvtNumbers, false},
    {SQL_CONVERT_LONGVARCHAR, kCvtText | kCvtNumbers, false},
    {SQL_CONVERT_WCHAR, kCvtText | kCvtNumbers, false},
    {SQL_CONVERT_WVARCHAR, kCvtText | kCvtNumbers, false},
    {SQL_CONVERT_WLONGVARCHAR, kCvtText | kCvtNumbers, false},
    {SQL_CONVERT_DECIMAL, kCvtText | kCvtNumbers, false},
    {SQL_CONVERT_NUMERIC, kCvtText | kCvtNumbers, false},
    {SQL_CONVERT_BIT, kCvtText | kCvtNumbers, false},
    {SQL_CONVERT_TINYINT, kCvtText | kCvtNumbers, false},
    {SQL_CONVERT_SMALLINT, kCvtText | kCvtNumbers, false},
    {SQL_CONVERT_INTEGER, kCvtText | kCvtNumbers, false},
    {SQL_CONVERT_BIGINT, kCvtText | kCvtNumbers, false},
    {SQL_CONVERT_REAL, kCvtText | kCvtNumbers, false},
    {SQL_CONVERT_FLOAT, kCvtText | kCvtNumbers, false},
    {SQL_CONVERT_DOUBLE, kCvtText | kCvtNumbers, false},
    {SQL_CONVERT_BINARY, kCvtText | kCvtBytes, true},
    {SQL_CONVERT_VARBINARY, kCvtText | kCvtBytes, true},
    {SQL_CONVERT_LONGVARBINARY, kCvtText | kCvtBytes, true},
    {SQL_CONVERT_DATE, kCvtText | SQL_CVT_DATE | SQL_CVT_TIMESTAMP, true},
    {SQL_CONVERT_TIME, kCvtText | SQL_CVT_TIME | SQL_CVT_TIMESTAMP, true},
    {SQL_CONVERT_TIMESTAMP, kCvtText | SQL_CVT_DATE | SQL_CVT_TIME | SQL_CVT_TIMESTAMP, true},
    {SQL_CONVERT_GUID, kCvtText | SQL_CVT_GUID, false},
};

}  // namespace zdx_test

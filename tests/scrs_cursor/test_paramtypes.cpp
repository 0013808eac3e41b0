// The C type the cursor library sends a value it holds from (a key, a
// column of a positioned statement): numbers it keeps in binary, dates and
// times as they are, everything else as text.
#include <gtest/gtest.h>

#include <sqlext.h>

#include "scrs/cursor/scs_cursor.h"

namespace {

TEST(ParamTypes, EachSqlTypeIsSentFromItsCType)
{
    const struct {
        int16_t sqlType;
        int32_t cType;
    } cases[] = {
        {SQL_CHAR, SQL_C_CHAR},           {SQL_VARCHAR, SQL_C_CHAR},          {SQL_LONGVARCHAR, SQL_C_CHAR},
        {SQL_WCHAR, SQL_C_WCHAR},         {SQL_WVARCHAR, SQL_C_WCHAR},        {SQL_WLONGVARCHAR, SQL_C_WCHAR},
        {SQL_BINARY, SQL_C_BINARY},       {SQL_VARBINARY, SQL_C_BINARY},      {SQL_LONGVARBINARY, SQL_C_BINARY},
        {SQL_DECIMAL, SQL_C_CHAR},        {SQL_NUMERIC, SQL_C_CHAR},          {SQL_BIGINT, SQL_C_CHAR},
        {SQL_BIT, SQL_C_BIT},             {SQL_TINYINT, SQL_C_TINYINT},       {SQL_SMALLINT, SQL_C_SHORT},
        {SQL_INTEGER, SQL_C_LONG},        {SQL_REAL, SQL_C_FLOAT},            {SQL_FLOAT, SQL_C_DOUBLE},
        {SQL_DOUBLE, SQL_C_DOUBLE},       {SQL_DATE, SQL_C_DATE},             {SQL_TIME, SQL_C_TIME},
        {SQL_TIMESTAMP, SQL_C_TIMESTAMP}, {SQL_TYPE_DATE, SQL_C_TYPE_DATE},   {SQL_TYPE_TIME, SQL_C_TYPE_TIME},
        {SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP},
        {SQL_GUID, SQL_C_CHAR},           {SQL_INTERVAL_DAY, SQL_C_CHAR},     {SQL_INTERVAL_MINUTE_TO_SECOND, SQL_C_CHAR},
        // Codes of a data source's own, and none at all.
        {-150, SQL_C_CHAR},               {2003, SQL_C_CHAR},                 {0, SQL_C_CHAR},
    };
    for (const auto& c : cases) {
        const ParamSummary p = ScsParamDescOf(c.sqlType, 12, 3);
        EXPECT_EQ(p.pb_cType, c.cType) << c.sqlType;
        EXPECT_EQ(p.pb_sqlType, c.sqlType) << c.sqlType;
    }
}

}  // namespace

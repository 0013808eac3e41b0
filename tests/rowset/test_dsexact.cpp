// Which storage types hold the values of which SQL types exactly: what the
// cursor library compares with the database must lose nothing.
#include <gtest/gtest.h>
#include <sqlext.h>

#include "rowset/cell.h"
#include "rowset/dataset.h"

namespace {

TEST(DsHoldsExactly, CellsThatLoseNothingOfTheValue)
{
    const struct {
        uint32_t type, width;
        int16_t sqlType;
        int32_t precision;
        int16_t scale;
        bool exact;
    } cases[] = {
        // A time cell has no fraction of a second; a timestamp cell has nine
        // digits of one.
        {BT_TIME, 6, SQL_TYPE_TIME, 8, 0, true},
        {BT_TIME, 6, SQL_TYPE_TIME, 12, 3, false},
        {BT_TIMESTAMP, 16, SQL_TYPE_TIME, 12, 3, true},
        {BT_TIMESTAMP, 16, SQL_TYPE_TIMESTAMP, 29, 9, true},
        {BT_TIMESTAMP, 16, SQL_TYPE_TIMESTAMP, 30, 10, false},
        // Fixed width pads: exact for a fixed-length type of that width only.
        {BT_BINARY, 16, SQL_BINARY, 16, 0, true},
        {BT_BINARY, 18, SQL_BINARY, 16, 0, false},
        {BT_BINARY, 16, SQL_VARBINARY, 16, 0, false},
        {BT_BINARY4, 20, SQL_VARBINARY, 16, 0, true},
        {BT_CHAR, 5, SQL_CHAR, 5, 0, true},
        {BT_CHAR, 5, SQL_VARCHAR, 5, 0, false},
        {BT_CSTRING, 6, SQL_VARCHAR, 5, 0, true},
        // Decimals as their digits, never as binary floating point.
        {BT_CSTRING, 41, SQL_NUMERIC, 38, 10, true},
        {BT_DOUBLE, 8, SQL_NUMERIC, 10, 2, false},
        {BT_INTEGER, 4, SQL_DECIMAL, 9, 0, true},
        {BT_DOUBLE, 8, SQL_BIGINT, 19, 0, false},
        {BT_REAL, 4, SQL_REAL, 7, 0, true},
        {BT_REAL, 4, SQL_DOUBLE, 15, 0, false},
        // A signed 8-bit cell is no unsigned tiny integer.
        {BT_TINYINT, 1, SQL_TINYINT, 3, 0, false},
        {BT_SMALLINT, 2, SQL_TINYINT, 3, 0, true},
        // A type without an ODBC type of its own.
        {BT_LONGCHAR, 16, 0, 32, 6, false},
        {BT_CSTRING, 37, SQL_GUID, 36, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DS_HoldsExactly(c.type, c.width, c.sqlType, c.precision, c.scale), c.exact)
            << c.type << " " << c.width << " " << c.sqlType << "(" << c.precision << ", " << c.scale << ")";
}

}  // namespace

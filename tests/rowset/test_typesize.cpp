// ODBC's sizes of each SQL type (column size, decimal digits, transfer octet
// length, display size, radix), every row of the reference tables, with the
// data source's numbers where a rule takes them and numbers a data source
// may give in its own terms where a rule must not.
#include <gtest/gtest.h>

#include <sqlext.h>

#include "rowset/typesize.h"

namespace {

// One row gives TypeSizesOf its type, declared and digits, and holds the five answers in want, in
// the order size, decimal digits, octets, display size, radix.
struct Case {
    const char* what;
    int type;
    // This may be in the source's own terms. An integer declared as 32 bits must still come out as
    // 10 decimal digits, and a date declared 13 wide as 10.
    int64_t declared;   // what the data source says: length or precision
    int32_t digits;     // scale or fraction
    TypeSizes want;
};

// Marks types that have no decimal digits at all. It differs from 0, which is a real answer, as
// for numeric(38,0) or bit.
constexpr int32_t NA = kNoDigits;

TEST(TypeSizes, EveryRowOfOdbcsTables)
{
    // Decimal adds two places for sign and point, so decimal(12,5) shows 14. A timestamp with a
    // fraction is 20 plus its digits: 6 gives 26 although 29 was declared, and 12 is cut to 9,
    // giving 29. Two bytes for each of 2147483647 wide characters would overflow 32 bits, so that
    // octet length stays at the maximum.
    const Case cases[] = {
        {"char(10)", SQL_CHAR, 10, 0, {10, NA, 10, 10, 0}},
        {"varchar(255)", SQL_VARCHAR, 255, 0, {255, NA, 255, 255, 0}},
        {"longvarchar", SQL_LONGVARCHAR, 2147483647, 0, {2147483647, NA, 2147483647, 2147483647, 0}},
        {"wchar(10): two bytes a character", SQL_WCHAR, 10, 0, {10, NA, 20, 10, 0}},
        {"wvarchar(255)", SQL_WVARCHAR, 255, 0, {255, NA, 510, 255, 0}},
        {"wlongvarchar: bytes capped at 32 bits", SQL_WLONGVARCHAR, 2147483647, 0,
         {2147483647, NA, 2147483647, 2147483647, 0}},
        {"binary(16): hex digits shown", SQL_BINARY, 16, 0, {16, NA, 16, 32, 0}},
        {"varbinary(100)", SQL_VARBINARY, 100, 0, {100, NA, 100, 200, 0}},
        {"longvarbinary", SQL_LONGVARBINARY, 1000000000, 0, {1000000000, NA, 1000000000, 2000000000, 0}},
        {"decimal(12,5)", SQL_DECIMAL, 12, 5, {12, 5, 14, 14, 10}},
        {"numeric(38,0)", SQL_NUMERIC, 38, 0, {38, 0, 40, 40, 10}},
        {"bit", SQL_BIT, 1, 0, {1, 0, 1, 1, 0}},
        {"tinyint, precision in bits", SQL_TINYINT, 8, 0, {3, 0, 1, 4, 10}},
        {"smallint, precision in bits", SQL_SMALLINT, 16, 0, {5, 0, 2, 6, 10}},
        {"integer, precision in bits", SQL_INTEGER, 32, 0, {10, 0, 4, 11, 10}},
        {"bigint, precision in bits", SQL_BIGINT, 64, 0, {19, 0, 8, 20, 10}},
        {"real, digits a database counts", SQL_REAL, 24, 8, {7, NA, 4, 14, 10}},
        {"float", SQL_FLOAT, 53, 0, {15, NA, 8, 24, 10}},
        {"double, digits a database counts", SQL_DOUBLE, 17, 17, {15, NA, 8, 24, 10}},
        {"date, a width with its era", SQL_TYPE_DATE, 13, 0, {10, NA, 6, 10, 0}},
        {"date, ODBC 2", SQL_DATE, 13, 0, {10, NA, 6, 10, 0}},
        {"time(0)", SQL_TYPE_TIME, 8, 0, {8, 0, 6, 8, 0}},
        {"time(6)", SQL_TYPE_TIME, 15, 6, {15, 6, 6, 15, 0}},
        {"time(3), ODBC 2", SQL_TIME, 12, 3, {12, 3, 6, 12, 0}},
        {"timestamp(0)", SQL_TYPE_TIMESTAMP, 19, 0, {19, 0, 16, 19, 0}},
        {"timestamp(6), a width of 29", SQL_TYPE_TIMESTAMP, 29, 6, {26, 6, 16, 26, 0}},
        {"timestamp(9)", SQL_TYPE_TIMESTAMP, 29, 9, {29, 9, 16, 29, 0}},
        {"timestamp(12): nanoseconds at most", SQL_TYPE_TIMESTAMP, 32, 12, {29, 9, 16, 29, 0}},
        {"timestamp(3), ODBC 2", SQL_TIMESTAMP, 23, 3, {23, 3, 16, 23, 0}},
        {"guid", SQL_GUID, 0, 0, {36, NA, 16, 36, 0}},
    };
    for (const Case& c : cases) {
        // No row expects -9 as a size, octet length, display size or radix, so a field the call
        // leaves unwritten fails its comparison.
        TypeSizes got{-9, -9, -9, -9, -9};
        // A refused type ends the whole test here, while a wrong number below only marks its row
        // and lets the others run.
        ASSERT_TRUE(TypeSizesOf(c.type, c.declared, c.digits, &got)) << c.what;
        EXPECT_EQ(got.size, c.want.size) << c.what;
        EXPECT_EQ(got.digits, c.want.digits) << c.what;
        EXPECT_EQ(got.octets, c.want.octets) << c.what;
        EXPECT_EQ(got.display, c.want.display) << c.what;
        EXPECT_EQ(got.radix, c.want.radix) << c.what;
    }
}

TEST(TypeSizes, TypesWithoutOdbcsRulesAreLeftAlone)
{
    // The same struct goes through all the refused calls, so a size written by one of them would
    // also fail the rounds after it.
    TypeSizes got{1, 2, 3, 4, 5};
    for (int t : {0, 2003, SQL_INTERVAL_DAY, -150}) {
        EXPECT_FALSE(TypeSizesOf(t, 10, 0, &got)) << t;
        EXPECT_EQ(got.size, 1) << t;
        // The lookup by type has to agree with TypeSizesOf: what one refuses, the other answers
        // with null.
        EXPECT_EQ(SqlTypeSizeOf(t), nullptr) << t;
    }
}

}  // namespace

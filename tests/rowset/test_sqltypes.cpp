// The catalog of SQL types: the lookup every reader goes through finds each
// row by its code and nothing for a code without one, and a code's form
// under either ODBC version.
#include <gtest/gtest.h>

#include <sqlext.h>

#include "rowset/sqltypes.h"

namespace {

TEST(SqlTypes, LookupFindsEachRowAndNoOtherCode)
{
    for (const SqlTypeRow& r : kSqlTypes) EXPECT_EQ(SqlTypeRowOf(r.type), &r) << r.type;
    // Between the codes (C types among them) and past either end.
    for (int t = -40; t <= 130; ++t) EXPECT_EQ(SqlTypeRowOf(t), SqlTypeFind(t)) << t;
    for (int t : {-150, 2003, 32767}) EXPECT_EQ(SqlTypeRowOf(t), nullptr) << t;
}

// The codes of either ODBC version name a type's row; a code without a row
// stays as it is.
TEST(SqlTypes, VersionCodesOfEveryCode)
{
    for (int t = -40; t <= 130; ++t) {
        const SqlTypeRow* r = SqlTypeRowOf(t);
        EXPECT_EQ(SqlTypeOdbc3(t), r ? r->odbc3 : t) << t;
        EXPECT_EQ(SqlTypeOdbc2(t), r ? r->odbc2 : t) << t;
    }
    EXPECT_EQ(SqlTypeOdbc2(SQL_TYPE_TIMESTAMP), SQL_TIMESTAMP);
    EXPECT_EQ(SqlTypeOdbc3(SQL_DATE), SQL_TYPE_DATE);
    EXPECT_EQ(SqlTypeOdbc3(2003), 2003);
}

}  // namespace

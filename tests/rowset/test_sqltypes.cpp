// The catalog of SQL types: the lookup every reader goes through finds each
// row by its code and nothing for a code without one.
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

}  // namespace

// The SQLSTATE table and the ODBC 2 to ODBC 3 state mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "odbc/handles/errtable.h"

namespace {

// Checks g_errTable, which is indexed by error code and gives a state and a text, and
// MapSqlState3, which turns an ODBC 2 state into its ODBC 3 form. A code without a state must have
// no text either, and a listed one needs five characters of state and a text that is not empty.
TEST(ErrTable, HoldsEveryCodeWithEmptyRowsForUnusedOnes)
{
    int listed = 0;
    for (int code = 0; code < ER_TABLE_SIZE; ++code) {
        const ErrRow& r = g_errTable[code];
        if (!r.state) {
            EXPECT_EQ(r.text, nullptr) << code;
            continue;
        }
        ++listed;
        EXPECT_EQ(strlen(r.state), 5u) << code;
        ASSERT_NE(r.text, nullptr) << code;
        EXPECT_GT(strlen(r.text), 0u) << code;
    }
    EXPECT_EQ(ER_TABLE_SIZE, 185);
    // 185 codes less 167 listed leaves 18 empty rows, nine of which are named below. Adding a code
    // changes these counts.
    EXPECT_EQ(listed, 167);
    for (int unused : {0, 78, 154, 159, 168, 169, 173, 176, 182}) EXPECT_EQ(g_errTable[unused].state, nullptr) << unused;
}

// The table stores ODBC 2 states, such as S1010 and not HY010. Texts are compared exactly, down to
// the trailing space in the ER_DTC_ENLIST row.
TEST(ErrTable, RowsCarryTheirStatesAndTexts)
{
    struct Row {
        int code;
        const char* state;
        const char* text;
    } rows[] = {
        {ER_NOT_SUPPORTED, "IM001", "Driver does not support this function"},
        {ER_SEQUENCE, "S1010", "Function sequence error"},
        {ER_TRUNCATED, "01004", "Data was truncated"},
        {ER_TOO_MANY_HANDLES, "S1014", "Limit on the number of handles exceeded"},
        {ER_CANCEL_CLOSED, "01S05", "SQLCancel closed the statement"},
        {ER_DDL_DML_ONLY, "S1000", "Only DDL and DML command can be executed"},
        {ER_DTC_ENLIST, "IM932", "Enlistment in DTC transaction failed "},
        {ER_CONCUR_READ_ONLY, "S1092", "Rows cannot be changed through a cursor whose concurrency is read-only"},
        {ER_FAILOVER_ABORTED, "IM501", "Failover aborted."},
        // An operation the cursor does not offer: ODBC's optional feature.
        {ER_NO_BULK, "S1C00", "Bulk operations are not supported on this cursor type"},
    };
    for (const Row& r : rows) {
        EXPECT_STREQ(g_errTable[r.code].state, r.state) << r.code;
        EXPECT_STREQ(g_errTable[r.code].text, r.text) << r.code;
    }
}

// Many states only change their prefix, as S1010 to HY010 or S0002 to 42S02, but S1002 becomes
// 07009 and S1094 becomes HY104. States such as 08003 pass through unchanged.
TEST(ErrTable, MapsOdbc2StatesToOdbc3)
{
    const char* cases[][2] = {
        {"S1002", "07009"}, {"S1093", "07009"}, {"01S03", "01001"}, {"01S04", "01001"}, {"22003", "22003"},
        {"22008", "22008"}, {"22005", "22018"}, {"24000", "24000"}, {"37000", "42000"}, {"70100", "HY018"},
        {"S1010", "HY010"}, {"S1T00", "HYT00"}, {"S1000", "HY000"}, {"S0002", "42S02"}, {"S0022", "42S22"},
        {"08003", "08003"}, {"IM001", "IM001"}, {"01004", "01004"}, {"28000", "28000"}, {"S1094", "HY104"},
    };
    for (const auto& c : cases) {
        char s[6];
        // The mapping rewrites its argument in place, so it gets a copy: five characters and the
        // NUL.
        memcpy(s, c[0], 6);
        MapSqlState3(s);
        EXPECT_STREQ(s, c[1]) << c[0];
    }
}

}  // namespace

// Yes/No values bound as integers, as applications that bind every boolean
// through their own type map send them (SQL_C_LONG / SQL_INTEGER 1 and 0,
// and the other integer types): stored into a boolean column by INSERT and
// UPDATE and compared with one in a WHERE, prepared and direct, autocommit
// on and off, both builds on H2 and the PostgreSQL cluster. 0 is false and
// every other value true. An integer parameter anywhere else (arithmetic, an
// integer column, a select list, an overloaded function) stays an integer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e/session.h"

namespace {

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

using IntBooleans = zdx_e2e::TargetTest;


// An integer C type and the SQL type it is bound as, with room for any of
// them in one buffer.
struct IntBinding {
    const char* name;
    SQLSMALLINT cType, sqlType;
    SQLLEN size;
};
const IntBinding kBindings[] = {
    {"SQL_C_LONG as SQL_INTEGER", SQL_C_SLONG, SQL_INTEGER, 4},
    {"SQL_C_SHORT as SQL_SMALLINT", SQL_C_SSHORT, SQL_SMALLINT, 2},
    {"SQL_C_TINYINT as SQL_TINYINT", SQL_C_STINYINT, SQL_TINYINT, 1},
    {"SQL_C_SBIGINT as SQL_BIGINT", SQL_C_SBIGINT, SQL_BIGINT, 8},
    {"SQL_C_ULONG as SQL_INTEGER", SQL_C_ULONG, SQL_INTEGER, 4},
};

// One integer parameter's buffer: the value in the C type's own width.
struct IntValue {
    alignas(8) unsigned char bytes[8] = {};
    SQLLEN ind = 0;
    void set(const IntBinding& b, long long v, bool null = false)
    {
        memset(bytes, 0, sizeof bytes);
        const int32_t i32 = static_cast<int32_t>(v);
        const int16_t i16 = static_cast<int16_t>(v);
        const int8_t i8 = static_cast<int8_t>(v);
        if (b.size == 8) memcpy(bytes, &v, 8);
        if (b.size == 4) memcpy(bytes, &i32, 4);
        if (b.size == 2) memcpy(bytes, &i16, 2);
        if (b.size == 1) memcpy(bytes, &i8, 1);
        ind = null ? SQL_NULL_DATA : b.size;
    }
    SQLRETURN bind(SQLHSTMT h, SQLUSMALLINT n, const IntBinding& b)
    {
        return SQLBindParameter(h, n, SQL_PARAM_INPUT, b.cType, b.sqlType, 10, 0, bytes, 0, &ind);
    }
};

// INSERT, UPDATE and a comparison of a boolean column, the values given as
// integers: each prepared once and run for every row, or run directly each
// time.
TEST_P(IntBooleans, StoredAndComparedAsTheBooleanTheyStandFor)
{
    ASSERT_EQ(s().create("ib_flags", "id INTEGER PRIMARY KEY, flag BOOLEAN"), "");
    const std::string t = s().table("ib_flags");
    const std::string insert = "INSERT INTO " + t + " (id, flag) VALUES (?, ?)";
    const std::string update = "UPDATE " + t + " SET flag = ? WHERE id = ?";
    const std::string count = "SELECT COUNT(*) FROM " + t + " WHERE flag = ?";
    SQLHSTMT h = s().stmt();
    SQLHSTMT q = s().stmt();
    // The values stored, the value each is changed to, and the rows that are
    // then true and false.
    const long long values[] = {1, 0, 2, -1, 0};
    const char* stored = "1,1;2,0;3,1;4,1;5,0";
    const char* updated = "1,0;2,1;3,0;4,1;5,NULL";
    for (const IntBinding& b : kBindings) {
        for (const bool prepared : {true, false}) {
            for (const bool autocommit : {true, false}) {
                SCOPED_TRACE(std::string(b.name) + (prepared ? ", prepared" : ", direct") +
                             (autocommit ? ", autocommit on" : ", in a transaction"));
                ASSERT_EQ(s().run("DELETE FROM " + t), "");
                ZDX_OK(SQLSetConnectAttr(s().dbc(), SQL_ATTR_AUTOCOMMIT,
                                         reinterpret_cast<SQLPOINTER>(autocommit ? SQL_AUTOCOMMIT_ON
                                                                                 : SQL_AUTOCOMMIT_OFF),
                                         0),
                       SQL_HANDLE_DBC, s().dbc());
                const auto run = [&](const std::string& sql, bool first) {
                    if (prepared && first) ZDX_STMT_OK(SQLPrepare(h, sqltext(sql), SQL_NTS), h);
                    const SQLRETURN rc = prepared ? SQLExecute(h) : SQLExecDirect(h, sqltext(sql), SQL_NTS);
                    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << sql << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
                };
                IntValue id, flag;
                // The key bound as an integer too: it stays one.
                const IntBinding& key = kBindings[0];
                ZDX_STMT_OK(id.bind(h, 1, key), h);
                ZDX_STMT_OK(flag.bind(h, 2, b), h);
                for (size_t i = 0; i < std::size(values); ++i) {
                    id.set(key, static_cast<long long>(i) + 1);
                    flag.set(b, values[i]);
                    run(insert, i == 0);
                }
                ZDX_STMT_OK(SQLFreeStmt(h, SQL_RESET_PARAMS), h);
                EXPECT_EQ(zdx_e2e::RowsOf(q, "SELECT id, flag FROM " + t + " ORDER BY id"), stored);
                // Each row changed to the other value, the last one to NULL.
                ZDX_STMT_OK(flag.bind(h, 1, b), h);
                ZDX_STMT_OK(id.bind(h, 2, key), h);
                const long long changed[] = {0, 7, 0, 1, 0};
                for (size_t i = 0; i < std::size(changed); ++i) {
                    id.set(key, static_cast<long long>(i) + 1);
                    flag.set(b, changed[i], i + 1 == std::size(changed));
                    run(update, i == 0);
                    SQLLEN n = -1;
                    SQLRowCount(h, &n);
                    EXPECT_EQ(n, 1) << "row " << i + 1;
                }
                ZDX_STMT_OK(SQLFreeStmt(h, SQL_RESET_PARAMS), h);
                // Compared: 2 rows true, 2 false (the NULL is neither). H2
                // compares a boolean with a number as a number (TRUE is 1):
                // another value than 0 and 1 is compared so there.
                ZDX_STMT_OK(flag.bind(h, 1, b), h);
                for (const long long v : {1LL, 0LL, 5LL}) {
                    if (v == 5 && !s().pg()) continue;
                    flag.set(b, v);
                    run(count, v == 1);
                    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(h))) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
                    EXPECT_EQ(zdx_e2e::ColumnText(h, 1), "2") << "flag = " << v;
                    SQLFreeStmt(h, SQL_CLOSE);
                }
                ZDX_STMT_OK(SQLFreeStmt(h, SQL_RESET_PARAMS), h);
                if (!autocommit) ZDX_OK(SQLEndTran(SQL_HANDLE_DBC, s().dbc(), SQL_COMMIT), SQL_HANDLE_DBC, s().dbc());
                ZDX_OK(SQLSetConnectAttr(s().dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                                         0),
                       SQL_HANDLE_DBC, s().dbc());
                EXPECT_EQ(zdx_e2e::RowsOf(q, "SELECT id, flag FROM " + t + " ORDER BY id"), updated);
            }
        }
    }
}

// An array of parameter sets (which goes to the database as one batch),
// prepared once and run twice.
TEST_P(IntBooleans, ArraysOfIntegersIntoABooleanColumn)
{
    ASSERT_EQ(s().create("ib_array", "id INTEGER, flag BOOLEAN"), "");
    const std::string t = s().table("ib_array");
    SQLHSTMT h = s().stmt();
    SQLHSTMT q = s().stmt();
    SQLINTEGER ids[3] = {1, 2, 3};
    SQLINTEGER flags[3] = {1, 0, 2};
    SQLLEN idLen[3] = {4, 4, 4};
    SQLLEN flagLen[3] = {4, 4, SQL_NULL_DATA};
    SQLULEN done = 0;
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &done, 0), h);
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, ids, 0, idLen), h);
    ZDX_STMT_OK(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, flags, 0, flagLen), h);
    ZDX_STMT_OK(SQLPrepare(h, sqltext("INSERT INTO " + t + " (id, flag) VALUES (?, ?)"), SQL_NTS), h);
    ZDX_STMT_OK(SQLExecute(h), h);
    EXPECT_EQ(done, 3u);
    for (SQLINTEGER& id : ids) id += 3;
    flagLen[2] = 4;
    ZDX_STMT_OK(SQLExecute(h), h);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(zdx_e2e::RowsOf(q, "SELECT id, flag FROM " + t + " ORDER BY id"), "1,1;2,0;3,NULL;4,1;5,0;6,1");
}

// The integer parameters of statements that have no boolean target keep
// their type: a sum, a column of the select list, an integer column, a
// function that takes integers and booleans alike, and a boolean column
// beside an integer one in the same statement.
TEST_P(IntBooleans, IntegersElsewhereStayIntegers)
{
    ASSERT_EQ(s().create("ib_mixed", "n INTEGER, flag BOOLEAN"), "");
    const std::string t = s().table("ib_mixed");
    SQLHSTMT h = s().stmt();
    SQLHSTMT q = s().stmt();
    IntValue a, b;
    const IntBinding& i = kBindings[0];
    a.set(i, 2);
    b.set(i, 40);
    ZDX_STMT_OK(a.bind(h, 1, i), h);
    ZDX_STMT_OK(b.bind(h, 2, i), h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT ? + 1, ?"), SQL_NTS), h);
    SQLSMALLINT type = 0;
    ZDX_STMT_OK(SQLDescribeCol(h, 2, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), h);
    EXPECT_EQ(type, SQL_INTEGER);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(h))) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(zdx_e2e::ColumnText(h, 1), "3");
    EXPECT_EQ(zdx_e2e::ColumnText(h, 2), "40");
    SQLFreeStmt(h, SQL_CLOSE);
    // An integer column and a boolean one in one statement: 40 is a number
    // there, 2 a truth.
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("INSERT INTO " + t + " (flag, n) VALUES (?, ?)"), SQL_NTS), h);
    EXPECT_EQ(zdx_e2e::RowsOf(q, "SELECT n, flag FROM " + t), "40,1");
    if (s().pg()) {
        // A function of an integer and of a boolean alike: the integer's.
        ASSERT_EQ(s().run("CREATE OR REPLACE FUNCTION " + t + "_which(integer) RETURNS text AS $$ SELECT 'integer' $$ "
                          "LANGUAGE sql"),
                  "");
        ASSERT_EQ(s().run("CREATE OR REPLACE FUNCTION " + t + "_which(boolean) RETURNS text AS $$ SELECT 'boolean' $$ "
                          "LANGUAGE sql"),
                  "");
        ZDX_STMT_OK(SQLFreeStmt(h, SQL_RESET_PARAMS), h);
        ZDX_STMT_OK(a.bind(h, 1, i), h);
        ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT " + t + "_which(?)"), SQL_NTS), h);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(h))) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        EXPECT_EQ(zdx_e2e::ColumnText(h, 1), "integer");
        SQLFreeStmt(h, SQL_CLOSE);
        s().run("DROP FUNCTION " + t + "_which(integer)");
        s().run("DROP FUNCTION " + t + "_which(boolean)");
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, IntBooleans, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

}  // namespace

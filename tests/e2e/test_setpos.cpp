// Changing rows through scrollable cursors, through unixODBC with both
// builds on H2 and the PostgreSQL cluster: SQLSetPos and SQLBulkOperations
// on keyset-driven, static, dynamic and mixed cursors, positioned UPDATE
// and DELETE statements, lock and optimistic concurrency, and the row
// versions of dynamic cursors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cursor_fixture.h"

namespace {

using zdx_test::Target;

// A rowset of id and val bound column-wise, with row statuses.
struct Rows {
    static constexpr int kMax = 10;
    SQLINTEGER id[kMax];
    SQLLEN idLen[kMax];
    SQLCHAR val[kMax][21];
    SQLLEN valLen[kMax];
    SQLUSMALLINT status[kMax];
    SQLULEN fetched = 0;
    void bind(SQLHSTMT st)
    {
        SQLBindCol(st, 1, SQL_C_SLONG, id, sizeof id[0], idLen);
        SQLBindCol(st, 2, SQL_C_CHAR, val, sizeof val[0], valLen);
        SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status, 0);
        SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    }
    void set(int row, const char* v)
    {
        strcpy((char*)val[row], v);
        valLen[row] = SQL_NTS;
    }
    std::string statuses(int n) const
    {
        std::string s;
        for (int i = 0; i < n; ++i) s += std::to_string(status[i]);
        return s;
    }
};

class SetPos : public zdx_test::CursorTest {
protected:
    // A cursor over the table of n rows, ordered by id, first rowset fetched.
    SQLHSTMT open(SQLULEN type, SQLULEN concurrency, int rowset, Rows* r, SQLULEN keysetSize = 0, SQLHDBC dbc = nullptr)
    {
        SQLHSTMT st = cursor(type, rowset, dbc);
        SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)concurrency, 0);
        if (keysetSize) SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)keysetSize, 0);
        const std::string sql = "SELECT id, val FROM " + table_ + " ORDER BY id";
        const SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << diag(SQL_HANDLE_STMT, st);
        r->bind(st);
        EXPECT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        return st;
    }
    std::string rows() { return query(dbc_, "SELECT id, val FROM " + table_ + " ORDER BY id"); }
    bool keyed(SQLHSTMT st, SQLULEN type)
    {
        SQLULEN granted = 0;
        SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &granted, 0, nullptr);
        return granted == type;
    }
};

struct Kind {
    const char* name;
    SQLULEN type;
    SQLULEN keysetSize;
};

const Kind kKinds[] = {
    {"keyset", SQL_CURSOR_KEYSET_DRIVEN, 0},
    {"static", SQL_CURSOR_STATIC, 0},
    {"dynamic", SQL_CURSOR_DYNAMIC, 0},
    {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 6},
};

// One row and every row of a rowset, updated, deleted and added, on each
// cursor type, with the statuses the operations leave.
TEST_P(SetPos, UpdateDeleteAndAddOnEveryCursorType)
{
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        make_table(table_, 5);
        Rows r;
        SQLHSTMT st = open(k.type, SQL_CONCUR_VALUES, 3, &r, k.keysetSize);
        ASSERT_TRUE(keyed(st, k.type)) << "no key columns found";
        r.set(1, "two");
        ASSERT_EQ(SQLSetPos(st, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(r.status[1], SQL_ROW_UPDATED);
        SQLLEN count = -1;
        SQLRowCount(st, &count);
        EXPECT_EQ(count, 1);
        ASSERT_EQ(SQLSetPos(st, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(r.statuses(3), "021");
        EXPECT_EQ(rows(), "1|v1;2|two;4|v4;5|v5");
        // A deleted row cannot be changed again.
        EXPECT_EQ(SQLSetPos(st, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(state(st), "HY109");

        // Every row of the rowset at once. A dynamic cursor has lost the
        // deleted row; the others keep it, reported deleted, and the row
        // operation array leaves it alone.
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        // Rows move in a dynamic (and mixed) cursor's window; a keyset
        // reports its own update, a snapshot does not.
        const bool dynamic = k.type == SQL_CURSOR_DYNAMIC || k.keysetSize;
        EXPECT_EQ(r.statuses(3), dynamic ? "000" : k.type == SQL_CURSOR_STATIC ? "001" : "021");
        if (!dynamic) {
            EXPECT_EQ(SQLSetPos(st, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR) << "a deleted row";
        }
        SQLUSMALLINT ops[3] = {SQL_ROW_PROCEED, SQL_ROW_PROCEED, SQL_ROW_PROCEED};
        for (int i = 0; i < 3; ++i) ops[i] = r.status[i] == SQL_ROW_DELETED ? SQL_ROW_IGNORE : SQL_ROW_PROCEED;
        SQLSetStmtAttr(st, SQL_ATTR_ROW_OPERATION_PTR, ops, 0);
        for (int i = 0; i < 3; ++i) r.set(i, ("all" + std::to_string(r.id[i])).c_str());
        // A row left alone counts as not changed: a warning says so.
        ASSERT_EQ(SQLSetPos(st, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), dynamic ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO)
            << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(r.statuses(3), dynamic ? "222" : "221");
        EXPECT_EQ(rows(), dynamic ? "1|all1;2|all2;4|all4;5|v5" : "1|all1;2|all2;4|v4;5|v5");
        SQLSetStmtAttr(st, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0);

        // A new row from the application's buffers.
        r.id[0] = 9;
        r.idLen[0] = 4;
        r.set(0, "nine");
        ASSERT_EQ(SQLSetPos(st, 1, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(r.status[0], SQL_ROW_ADDED);
        EXPECT_EQ(query(dbc_, "SELECT val FROM " + table_ + " WHERE id = 9"), "nine");
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, SetPos, ::testing::ValuesIn(zdx_test::cursor_targets()), zdx_test::target_name);

}  // namespace

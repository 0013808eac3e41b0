// Changing rows through scrollable cursors, through unixODBC with both
// builds on H2 and the PostgreSQL cluster: SQLSetPos and SQLBulkOperations
// on keyset-driven, static, dynamic and mixed cursors, positioned UPDATE
// and DELETE statements, lock and optimistic concurrency, and the row
// versions of dynamic cursors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <string>

#include "cursor_fixture.h"
#include "harness/wait.h"

namespace {

using zdx_test::Target;

using Rows = zdx_test::IdValRows<10>;

class SetPos : public zdx_test::CursorTest {
protected:
    SetPos() { tablePrefix_ = "zu_"; }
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
    // Rows 10 and 11 added from the first two rows of the bound arrays with
    // SQLBulkOperations, each marked added.
    void addTwo(SQLHSTMT st, Rows* r)
    {
        for (int i = 0; i < 2; ++i) {
            r->id[i] = 10 + i;
            r->idLen[i] = 4;
            r->set(i, ("new" + std::to_string(i)).c_str());
        }
        ASSERT_EQ(SQLBulkOperations(st, SQL_ADD), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(r->statuses(2), "44");
    }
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
        // A dynamic cursor's window has lost the deleted row; inside a mixed
        // cursor's window, as in a keyset, it stays deleted. A keyset
        // reports its own update, a snapshot and a window do not.
        const bool dynamic = k.type == SQL_CURSOR_DYNAMIC;
        EXPECT_EQ(r.statuses(3), dynamic ? "000" : k.type == SQL_CURSOR_STATIC || k.keysetSize ? "001" : "021");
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
        // A row beyond the rowset names no row of the application's
        // buffers, for an add as for any other operation: nothing is read,
        // added or written.
        r.id[5] = 12;
        r.idLen[5] = 4;
        r.set(5, "twelve");
        r.status[5] = 99;
        for (const SQLSETPOSIROW row : {SQLSETPOSIROW{6}, SQLSETPOSIROW{2000000000}, SQLSETPOSIROW{0x7FFFFFFFFFFFll}}) {
            EXPECT_EQ(SQLSetPos(st, row, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_ERROR) << row;
            EXPECT_EQ(state(st), "HY107") << row;
        }
        EXPECT_EQ(r.status[5], 99);
        EXPECT_EQ(query(dbc_, "SELECT COUNT(*) FROM " + table_ + " WHERE id = 12"), "0");
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
}

// SQL_COLUMN_IGNORE leaves a column alone in the row that says so, in every
// row of the rowset, the first one included.
TEST_P(SetPos, ColumnIgnoreIsHonouredInEveryRow)
{
    make_table(table_, 4);
    Rows r;
    SQLHSTMT st = open(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 4, &r);
    ASSERT_TRUE(keyed(st, SQL_CURSOR_KEYSET_DRIVEN));
    for (int i = 0; i < 4; ++i) r.set(i, ("x" + std::to_string(i + 1)).c_str());
    r.valLen[0] = SQL_COLUMN_IGNORE;
    r.valLen[2] = SQL_COLUMN_IGNORE;
    ASSERT_EQ(SQLSetPos(st, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(rows(), "1|v1;2|x2;3|v3;4|x4");
    // A row whose every written column is left alone is not changed at all.
    r.idLen[3] = SQL_COLUMN_IGNORE;
    r.valLen[3] = SQL_COLUMN_IGNORE;
    r.set(1, "y2");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetPos(st, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE))) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(rows(), "1|v1;2|y2;3|v3;4|x4");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// What each row's length or indicator makes of the value a rowset update
// writes: the text up to its terminator or of the given length, NULL, an
// empty text, the column left alone.
TEST_P(SetPos, LengthsAndIndicatorsOfEachRow)
{
    struct Row {
        SQLLEN length;
        const char* want;
    };
    const Row cases[] = {
        {SQL_NTS, "new1"}, {2, "ne"}, {SQL_NULL_DATA, "~"}, {0, ""}, {SQL_COLUMN_IGNORE, "v5"},
    };
    constexpr int n = sizeof cases / sizeof cases[0];
    make_table(table_, n);
    Rows r;
    SQLHSTMT st = open(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, n, &r);
    ASSERT_TRUE(keyed(st, SQL_CURSOR_KEYSET_DRIVEN));
    std::string want;
    for (int i = 0; i < n; ++i) {
        r.set(i, ("new" + std::to_string(i + 1)).c_str());
        r.valLen[i] = cases[i].length;
        want += (i ? ";" : "") + std::to_string(i + 1) + "|" + cases[i].want;
    }
    ASSERT_EQ(SQLSetPos(st, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(rows(), want);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// SQL_REFRESH reads the rows of a keyset-driven cursor again: another
// connection's change and the cursor's own show in the buffers; a static
// cursor keeps its snapshot.
TEST_P(SetPos, RefreshReadsTheRowsAgain)
{
    make_table(table_, 3);
    Rows r;
    SQLHSTMT st = open(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 3, &r);
    ASSERT_TRUE(keyed(st, SQL_CURSOR_KEYSET_DRIVEN));
    SQLHDBC other = connect();
    exec(other, "UPDATE " + table_ + " SET val = 'theirs' WHERE id = 2");
    exec(other, "DELETE FROM " + table_ + " WHERE id = 3");
    ASSERT_EQ(SQLSetPos(st, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_STREQ((char*)r.val[1], "theirs");
    EXPECT_EQ(r.status[2], SQL_ROW_DELETED);
    r.set(0, "mine");
    ASSERT_EQ(SQLSetPos(st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    r.set(0, "scribbled");
    ASSERT_EQ(SQLSetPos(st, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_STREQ((char*)r.val[0], "mine");
    SQLFreeHandle(SQL_HANDLE_STMT, st);

    st = open(SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, 2, &r);
    exec(other, "UPDATE " + table_ + " SET val = 'later' WHERE id = 1");
    r.set(0, "scribbled");
    ASSERT_EQ(SQLSetPos(st, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_STREQ((char*)r.val[0], "mine");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    disconnect(other);
}

// Optimistic concurrency: a row another connection changed or deleted
// since the fetch is a conflict (01001, SQL_ROW_ERROR) and keeps the other
// connection's change; the other rows are done. Row versions are served as
// values.
TEST_P(SetPos, RowsChangedByOthersSinceTheFetchAreConflicts)
{
    for (SQLULEN concurrency : {SQL_CONCUR_VALUES, SQL_CONCUR_ROWVER}) {
        for (const SQLULEN type : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC, SQL_CURSOR_DYNAMIC}) {
            SCOPED_TRACE(std::to_string(concurrency) + "/" + std::to_string(type));
            make_table(table_, 3);
            Rows r;
            SQLHSTMT st = open(type, concurrency, 3, &r);
            SQLULEN granted = 0;
            SQLGetStmtAttr(st, SQL_ATTR_CONCURRENCY, &granted, 0, nullptr);
            EXPECT_EQ(granted, SQL_CONCUR_VALUES);
            SQLHDBC other = connect();
            exec(other, "UPDATE " + table_ + " SET val = 'theirs' WHERE id = 2");
            for (int i = 0; i < 3; ++i) r.set(i, "mine");
            ASSERT_EQ(SQLSetPos(st, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO)
                << diag(SQL_HANDLE_STMT, st);
            EXPECT_NE(states(SQL_HANDLE_STMT, st).find("01001"), std::string::npos) << states(SQL_HANDLE_STMT, st);
            EXPECT_EQ(r.statuses(3), "252");
            EXPECT_EQ(rows(), "1|mine;2|theirs;3|mine");
            // The cursor's own change does not conflict with itself.
            r.set(0, "again");
            EXPECT_EQ(SQLSetPos(st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
            exec(other, "DELETE FROM " + table_ + " WHERE id = 3");
            EXPECT_EQ(SQLSetPos(st, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
            EXPECT_EQ(state(st), "01001");
            EXPECT_EQ(r.status[2], SQL_ROW_ERROR);
            disconnect(other);
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        }
    }
}

// Optimistic concurrency compares every column the database compares with
// "=": a change another connection makes only in a column the update does
// not write is a conflict all the same, whether the column is bounded or
// described as long data for its length (unbounded text and bytes). Types
// that are long data in the database itself (CLOB, BLOB), and types without
// an ODBC type, are not compared: a change in one alone goes unseen. Values are compared from the table's
// columns and, with statement option 1050 set to 2, from the select list's.
TEST_P(SetPos, ChangesOnlyInAColumnNotWrittenAreConflicts)
{
    struct Type {
        const char* type;     // "" : none on the database
        const char* ours;     // the row's value at the fetch
        const char* theirs;   // the other connection's
    };
    struct Column {
        Type h2, pg;
        bool compared;
    };
    const Column kColumns[] = {
        {{"VARCHAR(50)", "'ours'", "'theirs'"}, {"VARCHAR(50)", "'ours'", "'theirs'"}, true},
        {{"CHARACTER VARYING", "'ours'", "'theirs'"}, {"TEXT", "'ours'", "'theirs'"}, true},
        {{"", "", ""}, {"VARCHAR", "'ours'", "'theirs'"}, true},
        {{"VARBINARY", "X'01'", "X'ff'"}, {"BYTEA", "'\\x01'", "'\\xff'"}, true},
        {{"CLOB", "'ours'", "'theirs'"}, {"", "", ""}, false},
        {{"BLOB", "X'01'", "X'ff'"}, {"", "", ""}, false},
        // Read as the number it holds, compared as one.
        {{"", "", ""}, {"MONEY", "1.5", "-2.5"}, true},
        // A type of the database's own that "=" does not take.
        {{"", "", ""}, {"JSON", "'{}'", "'[]'"}, false},
    };
    SQLHDBC other = connect();
    ASSERT_NE(other, nullptr);
    for (const Column& col : kColumns) {
        const Type& t = GetParam().pg ? col.pg : col.h2;
        if (!*t.type) continue;
        for (const SQLULEN kind : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
            for (const SQLULEN source : {1, 2}) {
                SCOPED_TRACE(std::string(t.type) + (kind == SQL_CURSOR_STATIC ? " static" : " keyset") +
                             ", values of the " + (source == 2 ? "select list" : "table"));
                exec_quiet("DROP TABLE " + table_);
                exec(dbc_, "CREATE TABLE " + table_ + " (id INTEGER NOT NULL PRIMARY KEY, val VARCHAR(20), c " +
                               t.type + ")");
                exec(dbc_, "INSERT INTO " + table_ + " VALUES (1, 'v1', " + t.ours + ")");
                exec(dbc_, "INSERT INTO " + table_ + " VALUES (2, 'v2', " + t.ours + ")");
                exec(dbc_, "INSERT INTO " + table_ + " VALUES (3, 'v3', NULL)");
                SQLHSTMT st = cursor(kind, 3);
                SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
                ASSERT_EQ(SQLSetStmtOption(st, 1050, source), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
                const std::string sql = "SELECT id, val, c FROM " + table_ + " ORDER BY id";
                ASSERT_EQ(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
                Rows r;
                r.bind(st);
                ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
                exec(other, "UPDATE " + table_ + " SET c = " + t.theirs + " WHERE id = 1");
                for (int i = 0; i < 3; ++i) r.set(i, "mine");
                const SQLRETURN rc = SQLSetPos(st, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
                if (col.compared) {
                    // The rows nobody else changed are updated.
                    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << diag(SQL_HANDLE_STMT, st);
                    EXPECT_EQ(state(st), "01001");
                    EXPECT_EQ(r.statuses(3), "522");
                    EXPECT_EQ(rows(), "1|v1;2|mine;3|mine");
                } else {
                    EXPECT_EQ(rc, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
                    EXPECT_EQ(r.statuses(3), "222");
                    EXPECT_EQ(rows(), "1|mine;2|mine;3|mine");
                }
                SQLFreeHandle(SQL_HANDLE_STMT, st);
            }
        }
    }
    disconnect(other);
    exec_quiet("DROP TABLE " + table_);
}

// Lock concurrency locks the rows of every rowset fetched until the
// transaction ends: another connection waits for them and gives up; rows
// outside the rowset stay free. A key that fills itself (an identity) is
// locked all the same.
TEST_P(SetPos, LockConcurrencyHoldsTheRowsetsRows)
{
    const std::string identity = table_ + "_id";
    exec_quiet("DROP TABLE " + identity);
    exec(dbc_, "CREATE TABLE " + identity + " (id INTEGER GENERATED ALWAYS AS IDENTITY PRIMARY KEY, val VARCHAR(20))");
    exec(dbc_, "INSERT INTO " + identity + " (val) VALUES ('a')");
    exec(dbc_, "INSERT INTO " + identity + " (val) VALUES ('b')");
    make_table(table_, 3);
    SQLHDBC other = connect();
    // H2 waits for a lock longer than the query timeout asks.
    if (!GetParam().pg) exec(other, "SET LOCK_TIMEOUT 500");
    // A locked row makes the other connection wait until the query timeout
    // gives up; a free row's update returns before it. The short timeout
    // serves the rows expected locked, a generous one those expected free.
    auto blocked = [&](const std::string& sql, bool expectLocked) {
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, other, &st);
        const SQLULEN timeout = expectLocked ? 1 : zdx_test::kPatience.count();
        SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)timeout, 0);
        const SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return rc == SQL_ERROR;
    };
    for (const std::string& t : {table_, identity}) {
        SCOPED_TRACE(t);
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
        SQLHSTMT st = cursor(SQL_CURSOR_KEYSET_DRIVEN, 1);
        SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)("SELECT id, val FROM " + t + " ORDER BY id").c_str(), SQL_NTS)))
            << diag(SQL_HANDLE_STMT, st);
        ASSERT_TRUE(keyed(st, SQL_CURSOR_KEYSET_DRIVEN));
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        EXPECT_TRUE(blocked("UPDATE " + t + " SET val = 'x' WHERE id = 1", true)) << "row 1 is locked";
        EXPECT_FALSE(blocked("UPDATE " + t + " SET val = 'x' WHERE id = 2", false)) << "row 2 is not";
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
        EXPECT_FALSE(blocked("UPDATE " + t + " SET val = 'x' WHERE id = 1", false))
            << "the lock ended with the transaction";
    }
    disconnect(other);
    exec_quiet("DROP TABLE " + identity);
}

// A column whose length says SQL_DATA_AT_EXEC gets its value in pieces:
// SQLSetPos asks for it, SQLParamData names the bound buffer of its row,
// the last SQLParamData makes the change.
TEST_P(SetPos, ColumnValuesGivenAtExecution)
{
    make_table(table_, 3);
    Rows r;
    SQLHSTMT st = open(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 3, &r);
    r.valLen[1] = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLSetPos(st, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << diag(SQL_HANDLE_STMT, st);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(st, &token), SQL_NEED_DATA) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(token, (SQLPOINTER)r.val[1]);
    ASSERT_EQ(SQLPutData(st, (SQLPOINTER) "pie", 3), SQL_SUCCESS);
    ASSERT_EQ(SQLPutData(st, (SQLPOINTER) "ces", 3), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(st, &token), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(rows(), "1|v1;2|pieces;3|v3");
    EXPECT_EQ(r.status[1], SQL_ROW_UPDATED);
    SQLFreeHandle(SQL_HANDLE_STMT, st);

    // An update by bookmark asks for its cells row by row; one put NULL is NULL.
    st = cursor(SQL_CURSOR_KEYSET_DRIVEN, 2);
    SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
    SQLSetStmtAttr(st, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)("SELECT id, val FROM " + table_ + " ORDER BY id").c_str(), SQL_NTS)));
    r.bind(st);
    SQLBIGINT marks[2];
    SQLLEN markLen[2];
    SQLBindCol(st, 0, SQL_C_VARBOOKMARK, marks, sizeof marks[0], markLen);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    r.valLen[0] = r.valLen[1] = SQL_LEN_DATA_AT_EXEC(0);
    ASSERT_EQ(SQLBulkOperations(st, SQL_UPDATE_BY_BOOKMARK), SQL_NEED_DATA) << diag(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLParamData(st, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, (SQLPOINTER)r.val[0]);
    ASSERT_EQ(SQLPutData(st, (SQLPOINTER) "first", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(st, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, (SQLPOINTER)r.val[1]);
    ASSERT_EQ(SQLPutData(st, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(st, &token), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(rows(), "1|first;2|~;3|v3");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// A date escape in a character buffer writes a date.
TEST_P(SetPos, DateEscapesInCharacterBuffersAreDates)
{
    const std::string t = table_ + "_d";
    exec_quiet("DROP TABLE " + t);
    exec(dbc_, "CREATE TABLE " + t + " (id INTEGER NOT NULL PRIMARY KEY, d DATE)");
    exec(dbc_, "INSERT INTO " + t + " VALUES (1, NULL)");
    SQLHSTMT st = cursor(SQL_CURSOR_KEYSET_DRIVEN, 1);
    SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)("SELECT d FROM " + t).c_str(), SQL_NTS)));
    SQLCHAR d[32];
    SQLLEN dLen = 0;
    SQLBindCol(st, 1, SQL_C_CHAR, d, sizeof d, &dLen);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    strcpy((char*)d, "{d '2015-01-31'}");
    dLen = SQL_NTS;
    ASSERT_EQ(SQLSetPos(st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(query(dbc_, "SELECT d FROM " + t), "2015-01-31");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    exec_quiet("DROP TABLE " + t);
}

// Rows are found by their keys, whatever order others' changes give them:
// a keyset cursor ordered by a column another connection changes keeps
// every row in its place, and its optimistic values with it.
TEST_P(SetPos, RowsKeepTheirPlacesWhenOthersReorderThem)
{
    make_table(table_, 3);
    Rows r;
    SQLHSTMT st = cursor(SQL_CURSOR_KEYSET_DRIVEN, 3);
    SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)("SELECT id, val FROM " + table_ + " ORDER BY val").c_str(), SQL_NTS)));
    r.bind(st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    SQLHDBC other = connect();
    exec(other, "UPDATE " + table_ + " SET val = 'z1' WHERE id = 1");
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(std::to_string(r.id[0]) + std::to_string(r.id[1]) + std::to_string(r.id[2]), "123");
    EXPECT_STREQ((char*)r.val[0], "z1");
    EXPECT_EQ(r.statuses(3), "200");
    exec(other, "UPDATE " + table_ + " SET val = 'a3' WHERE id = 3");
    for (int i = 0; i < 3; ++i) r.set(i, ("m" + std::to_string(r.id[i])).c_str());
    ASSERT_EQ(SQLSetPos(st, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(r.statuses(3), "225");
    EXPECT_EQ(rows(), "1|m1;2|m2;3|a3");
    disconnect(other);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// A dynamic cursor reads its window's keys, then their rows; rows that
// change in between make it read the window again, and rows that keep
// changing give up after three readings (IM920). Here the WHERE clause
// turns on the next value of a sequence, compared with a knob set just
// before the fetch: the key query and the row query of one reading draw
// consecutive values.
TEST_P(SetPos, DynamicCursorsReadAgainRowsThatChangeUnderThem)
{
    if (!GetParam().pg) GTEST_SKIP() << "the sequence functions are PostgreSQL's";
    make_table(table_, 4);
    const std::string seq = table_ + "_s", knob = table_ + "_knob";
    exec_quiet("DROP SEQUENCE " + seq);
    exec_quiet("DROP TABLE " + knob);
    exec(dbc_, "CREATE SEQUENCE " + seq);
    exec(dbc_, "CREATE TABLE " + knob + " (v INTEGER)");
    exec(dbc_, "INSERT INTO " + knob + " VALUES (0)");
    const std::string next = "nextval('" + seq + "')";
    struct Case {
        std::string where;
        int knobFromNext;   // the knob, relative to the next value the fetch draws
        SQLRETURN rc;
    } cases[] = {
        // Row 1 is missing from the first row query only: the second reading agrees.
        {"id > (SELECT CASE WHEN " + next + " = v THEN 1 ELSE 0 END FROM " + knob + ")", 1, SQL_SUCCESS},
        // Every row query misses row 1 that its key query found.
        {"id > (SELECT MOD(" + next + " + v, 2) FROM " + knob + ")", 0, SQL_ERROR},
    };
    for (const Case& c : cases) {
        SQLHSTMT st = cursor(SQL_CURSOR_DYNAMIC, 3);
        const std::string sql = "SELECT id, val FROM " + table_ + " WHERE " + c.where + " ORDER BY id";
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) << diag(SQL_HANDLE_STMT, st);
        ASSERT_TRUE(keyed(st, SQL_CURSOR_DYNAMIC));
        const long drawn = atol(query(dbc_, "SELECT last_value FROM " + seq).c_str());
        exec(dbc_, "UPDATE " + knob + " SET v = " + std::to_string(drawn + 1 + c.knobFromNext));
        Rows r;
        r.bind(st);
        EXPECT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), c.rc) << c.where << ": " << diag(SQL_HANDLE_STMT, st);
        if (c.rc == SQL_SUCCESS)
            EXPECT_EQ(std::to_string(r.id[0]) + std::to_string(r.id[1]) + std::to_string(r.id[2]), "123");
        else
            EXPECT_EQ(state(st), "IM920");
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    exec_quiet("DROP SEQUENCE " + seq);
    exec_quiet("DROP TABLE " + knob);
}

// A table keyed only by a unique index: its key column is found through
// the index, its type through the table's columns, and rows are changed by it.
TEST_P(SetPos, RowsOfATableKeyedByAUniqueIndex)
{
    const std::string t = table_ + "_u";
    exec_quiet("DROP TABLE " + t);
    exec(dbc_, "CREATE TABLE " + t + " (code VARCHAR(8) NOT NULL, dt DATE, note VARCHAR(10))");
    exec(dbc_, "CREATE UNIQUE INDEX " + t + "_x ON " + t + " (code)");
    exec(dbc_, "INSERT INTO " + t + " VALUES ('a', NULL, 'one')");
    exec(dbc_, "INSERT INTO " + t + " VALUES ('b', NULL, 'two')");
    SQLHSTMT st = cursor(SQL_CURSOR_KEYSET_DRIVEN, 2);
    SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)("SELECT note FROM " + t + " ORDER BY code").c_str(), SQL_NTS)))
        << diag(SQL_HANDLE_STMT, st);
    ASSERT_TRUE(keyed(st, SQL_CURSOR_KEYSET_DRIVEN)) << "the unique index is a key";
    SQLCHAR note[2][11];
    SQLLEN noteLen[2];
    SQLBindCol(st, 1, SQL_C_CHAR, note, sizeof note[0], noteLen);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    strcpy((char*)note[1], "deux");
    noteLen[1] = SQL_NTS;
    ASSERT_EQ(SQLSetPos(st, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(query(dbc_, "SELECT code, note FROM " + t + " ORDER BY code"), "a|one;b|deux");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    exec_quiet("DROP TABLE " + t);
}

// A mixed cursor reads a window of keyset-size keys and moves its rowsets
// inside it: rows deleted inside the window show as deleted, as in a
// keyset; the window moves on when a rowset leaves it, as a dynamic
// cursor's does.
TEST_P(SetPos, MixedCursorsMoveRowsetsInsideTheirWindow)
{
    make_table(table_, 10);
    SQLHSTMT st = cursor(SQL_CURSOR_KEYSET_DRIVEN, 2);
    SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)6, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)("SELECT id, val FROM " + table_ + " ORDER BY id").c_str(), SQL_NTS)));
    ASSERT_TRUE(keyed(st, SQL_CURSOR_KEYSET_DRIVEN));
    Rows r;
    r.bind(st);
    auto ids = [&] {
        std::string s;
        for (SQLULEN i = 0; i < r.fetched; ++i)
            s += (i ? "," : "") + (r.status[i] == SQL_ROW_DELETED ? std::string("d") : std::to_string(r.id[i]));
        return s;
    };
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(ids(), "1,2");
    SQLHDBC other = connect();
    exec(other, "DELETE FROM " + table_ + " WHERE id = 4");
    disconnect(other);
    const struct {
        SQLSMALLINT orientation;
        SQLLEN offset;
        SQLRETURN rc;
        const char* ids;
    } steps[] = {
        {SQL_FETCH_NEXT, 0, SQL_SUCCESS, "3,d"},    // inside the window: the deleted row stays
        {SQL_FETCH_NEXT, 0, SQL_SUCCESS, "5,6"},
        {SQL_FETCH_NEXT, 0, SQL_SUCCESS, "7,8"},    // a new window, without row 4
        {SQL_FETCH_NEXT, 0, SQL_SUCCESS, "9,10"},
        {SQL_FETCH_NEXT, 0, SQL_NO_DATA, ""},
        {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, "9,10"},
        {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, "7,8"},
        {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, "5,6"},
        {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, "2,3"},
        {SQL_FETCH_LAST, 0, SQL_SUCCESS, "9,10"},
        {SQL_FETCH_RELATIVE, -3, SQL_SUCCESS, "6,7"},
        {SQL_FETCH_FIRST, 0, SQL_SUCCESS, "1,2"},
    };
    for (const auto& s : steps) {
        ASSERT_EQ(SQLFetchScroll(st, s.orientation, s.offset), s.rc) << s.orientation << ": " << diag(SQL_HANDLE_STMT, st);
        if (s.rc == SQL_SUCCESS) {
            EXPECT_EQ(ids(), s.ids) << s.orientation << "/" << s.offset;
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// What SQLSetPos and SQLBulkOperations refuse, with the state they say it with.
TEST_P(SetPos, RequestsThatCannotBeServedAreRefused)
{
    make_table(table_, 5);
    const std::string join = "SELECT a.id, a.val FROM " + table_ + " a, " + table_ + " b WHERE a.id = b.id ORDER BY a.id";
    struct Case {
        const char* what;
        SQLULEN type, concurrency;
        bool fetch;
        std::function<SQLRETURN(SQLHSTMT)> call;
        const char* state;
    } cases[] = {
        {"exclusive lock", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, true,
         [](SQLHSTMT st) { return SQLSetPos(st, 1, SQL_POSITION, SQL_LOCK_EXCLUSIVE); }, "HYC00"},
        {"forward-only", SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, true,
         [](SQLHSTMT st) { return SQLSetPos(st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE); }, "HY109"},
        {"read-only update", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, true,
         [](SQLHSTMT st) { return SQLSetPos(st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE); }, "HY092"},
        {"before the first fetch", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, false,
         [](SQLHSTMT st) { return SQLSetPos(st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE); }, "24000"},
        {"row beyond the rowset", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, true,
         [](SQLHSTMT st) { return SQLSetPos(st, 5, SQL_UPDATE, SQL_LOCK_NO_CHANGE); }, "HY107"},
        {"bulk by bookmark on a dynamic cursor", SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES, true,
         [](SQLHSTMT st) { return SQLBulkOperations(st, SQL_FETCH_BY_BOOKMARK); }, "HYC00"},
        {"bulk on a forward-only cursor", SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_VALUES, true,
         [](SQLHSTMT st) { return SQLBulkOperations(st, SQL_ADD); }, "HYC00"},
        {"bulk delete without bookmarks", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, true,
         [](SQLHSTMT st) { return SQLBulkOperations(st, SQL_DELETE_BY_BOOKMARK); }, "HY092"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SQLHSTMT st = cursor(c.type, 3);
        SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)c.concurrency, 0);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)("SELECT id, val FROM " + table_ + " ORDER BY id").c_str(), SQL_NTS)));
        Rows r;
        r.bind(st);
        if (c.fetch) {
            ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(st, SQL_FETCH_NEXT, 0))) << diag(SQL_HANDLE_STMT, st);
        }
        EXPECT_EQ(c.call(st), SQL_ERROR);
        EXPECT_EQ(state(st), c.state) << diag(SQL_HANDLE_STMT, st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    // A static cursor over a table without keys cannot change it: it is
    // read-only, and says so at the prepare.
    const std::string bare = table_ + "_bare";
    exec_quiet("DROP TABLE " + bare);
    exec(dbc_, "CREATE TABLE " + bare + " (a INTEGER, b VARCHAR(5))");
    {
        SQLHSTMT st = cursor(SQL_CURSOR_STATIC, 2);
        SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
        EXPECT_EQ(SQLExecDirect(st, (SQLCHAR*)("SELECT a, b FROM " + bare).c_str(), SQL_NTS), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(state(st), "01S02");
        SQLULEN concurrency = 0;
        SQLGetStmtAttr(st, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr);
        EXPECT_EQ(concurrency, SQL_CONCUR_READ_ONLY);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    exec_quiet("DROP TABLE " + bare);
    // A result that is no single table's rows cannot be changed through.
    SQLHSTMT st = cursor(SQL_CURSOR_STATIC, 2);
    SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)join.c_str(), SQL_NTS))) << diag(SQL_HANDLE_STMT, st);
    Rows r;
    r.bind(st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetPos(st, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(state(st), "IM912");
    EXPECT_EQ(rows(), "1|v1;2|v2;3|v3;4|v4;5|v5");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// Bulk operations by bookmark on keyset-driven and static cursors: 64-bit
// bookmarks in any order, rows of the current rowset only; after an
// operation the rowset's place is unknown until the next fetch.
TEST_P(SetPos, BulkOperationsByBookmark)
{
    for (const SQLULEN type : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
        SCOPED_TRACE(type);
        make_table(table_, 6);
        SQLHSTMT st = cursor(type, 4);
        SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
        SQLSetStmtAttr(st, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)("SELECT id, val FROM " + table_ + " ORDER BY id").c_str(), SQL_NTS)))
            << diag(SQL_HANDLE_STMT, st);
        Rows r;
        r.bind(st);
        SQLBIGINT marks[4];
        SQLLEN markLen[4];
        SQLBindCol(st, 0, SQL_C_VARBOOKMARK, marks, sizeof marks[0], markLen);
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        ASSERT_EQ(marks[0], 2);

        for (int i = 0; i < 4; ++i) r.set(i, ("b" + std::to_string(r.id[i])).c_str());
        ASSERT_EQ(SQLBulkOperations(st, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(r.statuses(4), "2222");
        EXPECT_EQ(rows(), "1|v1;2|b2;3|b3;4|b4;5|b5;6|v6");
        // The rowset's first row is unknown now.
        EXPECT_EQ(SQLBulkOperations(st, SQL_UPDATE_BY_BOOKMARK), SQL_ERROR);
        EXPECT_EQ(state(st), "IM925");

        // Fetched in the bookmarks' order.
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        const SQLBIGINT order[4] = {5, 2, 4, 3};
        memcpy(marks, order, sizeof marks);
        ASSERT_EQ(SQLBulkOperations(st, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(std::to_string(r.id[0]) + std::to_string(r.id[1]) + std::to_string(r.id[2]) + std::to_string(r.id[3]),
                  "5243");
        // A snapshot keeps what it read; a keyset reads the rows again.
        EXPECT_STREQ((char*)r.val[0], type == SQL_CURSOR_STATIC ? "v5" : "b5");
        EXPECT_EQ(r.fetched, 4u);

        // A row another connection deleted is not deleted again; the others are.
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        SQLHDBC other = connect();
        exec(other, "DELETE FROM " + table_ + " WHERE id = 3");
        disconnect(other);
        ASSERT_EQ(SQLBulkOperations(st, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(r.statuses(4), "1511");
        EXPECT_EQ(rows(), "1|v1;6|v6");

        // A bookmark outside the rowset changes nothing.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, 1))) << diag(SQL_HANDLE_STMT, st);
        marks[1] = 6;
        EXPECT_EQ(SQLBulkOperations(st, SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
        EXPECT_EQ(state(st), "IM925");
        EXPECT_EQ(rows(), "1|v1;6|v6");

        // New rows from the bound arrays.
        SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0);
        addTwo(st, &r);
        EXPECT_EQ(rows(), "1|v1;6|v6;10|new0;11|new1");
        // A row the database refuses is the only one not added, and says so.
        r.id[0] = 12;
        r.id[1] = 1;
        ASSERT_EQ(SQLBulkOperations(st, SQL_ADD), SQL_SUCCESS_WITH_INFO) << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(r.statuses(2), "45");
        EXPECT_EQ(rows(), "1|v1;6|v6;10|new0;11|new1;12|new0");
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
}

// New rows through SQLBulkOperations on a cursor that does not number its
// rows (an application that asks for a dynamic cursor and adds rows so),
// without bookmarks: as SQLSetPos adds them.
TEST_P(SetPos, BulkAddOnCursorsWithoutBookmarks)
{
    for (const Kind& k : {kKinds[2], kKinds[3]}) {
        SCOPED_TRACE(k.name);
        make_table(table_, 3);
        Rows r;
        SQLHSTMT st = open(k.type, SQL_CONCUR_VALUES, 2, &r, k.keysetSize);
        addTwo(st, &r);
        EXPECT_EQ(rows(), "1|v1;2|v2;3|v3;10|new0;11|new1");
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
}

// The bookmark column bound as SQL_C_VARBOOKMARK: column-wise its elements
// are BufferLength apart, row-wise the row size apart. A fetch writes each
// row's bookmark into its own element and nothing past its 8 bytes; bulk
// operations read them back from the same places, in whatever order the
// application left them.
TEST_P(SetPos, VariableBookmarksLieWhereTheBindingSays)
{
    constexpr size_t kLen = 64;
    constexpr unsigned char kGuard = 0xAB;
    struct RowWise {
        unsigned char mark[kLen];
        SQLLEN markLen;
        SQLINTEGER id;
        SQLLEN idLen;
        SQLCHAR val[21];
        SQLLEN valLen;
    };
    for (const bool rowWise : {false, true}) {
        SCOPED_TRACE(rowWise ? "row-wise" : "column-wise");
        make_table(table_, 5);
        SQLHSTMT st = cursor(SQL_CURSOR_KEYSET_DRIVEN, 3);
        SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
        SQLSetStmtAttr(st, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0);
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLExecDirect(st, (SQLCHAR*)("SELECT id, val FROM " + table_ + " ORDER BY id").c_str(), SQL_NTS)))
            << diag(SQL_HANDLE_STMT, st);
        ASSERT_TRUE(keyed(st, SQL_CURSOR_KEYSET_DRIVEN));
        Rows r;
        RowWise rw[3];
        memset(rw, kGuard, sizeof rw);
        unsigned char marks[3][kLen];
        memset(marks, kGuard, sizeof marks);
        SQLLEN markLen[3];
        // Where row i's bookmark, value and value length are.
        auto mark = [&](int i) { return rowWise ? rw[i].mark : marks[i]; };
        auto val = [&](int i) { return rowWise ? rw[i].val : r.val[i]; };
        auto valLen = [&](int i) -> SQLLEN& { return rowWise ? rw[i].valLen : r.valLen[i]; };
        if (rowWise) {
            SQLSetStmtAttr(st, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(RowWise), 0);
            SQLBindCol(st, 0, SQL_C_VARBOOKMARK, rw[0].mark, kLen, &rw[0].markLen);
            SQLBindCol(st, 1, SQL_C_SLONG, &rw[0].id, 0, &rw[0].idLen);
            SQLBindCol(st, 2, SQL_C_CHAR, rw[0].val, sizeof rw[0].val, &rw[0].valLen);
            SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, r.status, 0);
        } else {
            r.bind(st);
            SQLBindCol(st, 0, SQL_C_VARBOOKMARK, marks, kLen, markLen);
        }
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        for (int i = 0; i < 3; ++i) {
            SQLBIGINT b = 0;
            memcpy(&b, mark(i), sizeof b);
            EXPECT_EQ(b, i + 2) << "row " << i;
            EXPECT_EQ(rowWise ? rw[i].markLen : markLen[i], 8);
            EXPECT_TRUE(std::all_of(mark(i) + 8, mark(i) + kLen, [](unsigned char c) { return c == kGuard; }))
                << "row " << i;
        }
        // The application reverses its rows, bookmarks with them, and
        // writes each row's new value beside its bookmark.
        auto reverse = [&]() {
            if (rowWise) {
                std::swap(rw[0], rw[2]);
                return;
            }
            unsigned char first[kLen];
            memcpy(first, marks[0], kLen);
            memcpy(marks[0], marks[2], kLen);
            memcpy(marks[2], first, kLen);
            std::swap(r.id[0], r.id[2]);
            std::swap(r.idLen[0], r.idLen[2]);
        };
        reverse();
        for (int i = 0; i < 3; ++i) {
            SQLBIGINT b = 0;
            memcpy(&b, mark(i), sizeof b);
            strcpy((char*)val(i), ("bm" + std::to_string(b)).c_str());
            valLen(i) = SQL_NTS;
        }
        ASSERT_EQ(SQLBulkOperations(st, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(rows(), "1|v1;2|bm2;3|bm3;4|bm4;5|v5");
        // Fetched by bookmark in the application's order: 4, 3, 2.
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        reverse();
        ASSERT_EQ(SQLBulkOperations(st, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        EXPECT_STREQ((char*)val(0), "bm4");
        EXPECT_STREQ((char*)val(2), "bm2");
        // Deleted by bookmark: exactly the rows whose bookmarks are there.
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, 3), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        memcpy(mark(1), mark(2), kLen);
        memcpy(mark(2), mark(0), kLen);
        ASSERT_EQ(SQLBulkOperations(st, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(rows(), "1|v1;2|bm2;4|bm4");
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
}

// UPDATE and DELETE ... WHERE CURRENT OF a cursor named with
// SQLSetCursorName, run on a second statement of the connection.
TEST_P(SetPos, PositionedStatementsOnANamedCursor)
{
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        make_table(table_, 4);
        SQLHSTMT st = cursor(k.type, 2);
        SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0);
        if (k.keysetSize) SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)k.keysetSize, 0);
        ASSERT_EQ(SQLSetCursorName(st, (SQLCHAR*)"walker", SQL_NTS), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)("SELECT id, val FROM " + table_ + " ORDER BY id").c_str(), SQL_NTS)))
            << diag(SQL_HANDLE_STMT, st);
        Rows r;
        r.bind(st);
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLSetPos(st, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        SQLHSTMT upd;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &upd);
        SQLCHAR text[] = "named";
        SQLLEN textLen = SQL_NTS;
        SQLBindParameter(upd, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text, 0, &textLen);
        const std::string update = "UPDATE " + table_ + " SET val = ? WHERE CURRENT OF walker";
        ASSERT_EQ(SQLExecDirect(upd, (SQLCHAR*)update.c_str(), SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, upd);
        SQLLEN count = 0;
        SQLRowCount(upd, &count);
        EXPECT_EQ(count, 1);
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        SQLFreeStmt(upd, SQL_RESET_PARAMS);
        const std::string del = "DELETE FROM " + table_ + " WHERE CURRENT OF walker";
        ASSERT_EQ(SQLExecDirect(upd, (SQLCHAR*)del.c_str(), SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, upd);
        EXPECT_EQ(rows(), "1|v1;2|named;4|v4");
        // No cursor of that name: 34000.
        const std::string nobody = "DELETE FROM " + table_ + " WHERE CURRENT OF nobody";
        EXPECT_EQ(SQLExecDirect(upd, (SQLCHAR*)nobody.c_str(), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(state(upd), "34000");
        SQLFreeHandle(SQL_HANDLE_STMT, upd);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, SetPos, ::testing::ValuesIn(zdx_test::cursor_targets()), zdx_test::target_name);

// An ODBC 2 application: SQLExtendedFetch's status array takes the
// statuses SQLSetPos gives, SQL_ADD among them.
class Odbc2SetPos : public SetPos {
protected:
    Odbc2SetPos() { version_ = SQL_OV_ODBC2; }
    // A keyset cursor with values concurrency and rowsets of 2 over the
    // table, its columns bound into r.
    SQLHSTMT open2(Rows* r)
    {
        SQLHSTMT st = nullptr;
        SQLAllocStmt(dbc_, &st);
        SQLSetStmtOption(st, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
        SQLSetStmtOption(st, SQL_CONCURRENCY, SQL_CONCUR_VALUES);
        SQLSetStmtOption(st, SQL_ROWSET_SIZE, 2);
        const std::string sql = "SELECT id, val FROM " + table_ + " ORDER BY id";
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) << diag(SQL_HANDLE_STMT, st);
        SQLBindCol(st, 1, SQL_C_SLONG, r->id, sizeof r->id[0], r->idLen);
        SQLBindCol(st, 2, SQL_C_CHAR, r->val, sizeof r->val[0], r->valLen);
        return st;
    }
};

TEST_P(Odbc2SetPos, ExtendedFetchStatusesFollowTheChanges)
{
    make_table(table_, 3);
    Rows r;
    SQLHSTMT st = open2(&r);
    SQLULEN got = 0;
    SQLUSMALLINT status[2];
    ASSERT_EQ(SQLExtendedFetch(st, SQL_FETCH_FIRST, 0, &got, status), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    r.set(0, "odbc2");
    ASSERT_EQ(SQLSetPos(st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLSetPos(st, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(status[0], SQL_ROW_UPDATED);
    EXPECT_EQ(status[1], SQL_ROW_DELETED);
    r.id[0] = 7;
    r.idLen[0] = 4;
    r.set(0, "seven");
    ASSERT_EQ(SQLSetPos(st, 1, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(status[0], SQL_ROW_ADDED);
    EXPECT_EQ(rows(), "1|odbc2;3|v3;7|seven");
    SQLFreeStmt(st, SQL_DROP);
}

// An ODBC 2 application may add the values of a row beyond the rowset
// from its buffers: only that row is read, and no status is written.
TEST_P(Odbc2SetPos, AnAddTakesARowBeyondTheRowset)
{
    make_table(table_, 3);
    Rows r;
    SQLHSTMT st = open2(&r);
    SQLULEN got = 0;
    SQLUSMALLINT status[5] = {0, 0, 77, 77, 77};
    ASSERT_EQ(SQLExtendedFetch(st, SQL_FETCH_FIRST, 0, &got, status), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    r.id[4] = 9;
    r.idLen[4] = 4;
    r.set(4, "nine");
    ASSERT_EQ(SQLSetPos(st, 5, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(rows(), "1|v1;2|v2;3|v3;9|nine");
    // Its value given at execution: the token is that row's buffer.
    r.id[3] = 8;
    r.idLen[3] = 4;
    r.valLen[3] = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLSetPos(st, 4, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << diag(SQL_HANDLE_STMT, st);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(st, &token), SQL_NEED_DATA) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(token, static_cast<SQLPOINTER>(r.val[3]));
    ASSERT_EQ(SQLPutData(st, (SQLPOINTER) "eight", SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLParamData(st, &token), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(rows(), "1|v1;2|v2;3|v3;8|eight;9|nine");
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(status[i], 77) << i;
    // The other operations still name rows of the rowset.
    EXPECT_EQ(SQLSetPos(st, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(state(st), "S1107");
    SQLFreeStmt(st, SQL_DROP);
}

INSTANTIATE_TEST_SUITE_P(Builds, Odbc2SetPos, ::testing::ValuesIn(zdx_test::cursor_targets()), zdx_test::target_name);

// A data source that asks for row versions (DynCursSensitivity HIGH).
class RowVersions : public SetPos {
protected:
    RowVersions() { extraKeywords_ = ";DYN_CURS_SENSITIVITY=HIGH"; }
    SQLHSTMT dynamic(SQLRETURN* prepared)
    {
        SQLHSTMT st = cursor(SQL_CURSOR_DYNAMIC, 2);
        SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
        *prepared = SQLExecDirect(st, (SQLCHAR*)("SELECT id, val FROM " + table_ + " ORDER BY id").c_str(), SQL_NTS);
        return st;
    }
};

// Without the row-version table a dynamic cursor works and says why; with
// it, rows others changed since the cursor saw them report
// SQL_ROW_UPDATED once, the cursor's own changes never. Each cursor has an
// identity of its own in the table.
TEST_P(RowVersions, DynamicCursorsReportRowsOthersChanged)
{
    make_table(table_, 4);
    exec_quiet("DROP TABLE ZDXRVC");
    SQLRETURN prepared;
    Rows r;
    SQLHSTMT st = dynamic(&prepared);
    ASSERT_EQ(prepared, SQL_SUCCESS_WITH_INFO) << diag(SQL_HANDLE_STMT, st);
    EXPECT_NE(states(SQL_HANDLE_STMT, st).find("IM926"), std::string::npos) << states(SQL_HANDLE_STMT, st);
    r.bind(st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(r.statuses(2), "00");
    SQLFreeHandle(SQL_HANDLE_STMT, st);

    exec(dbc_, "CREATE TABLE ZDXRVC (HCONN CHAR(8) NOT NULL, HCURS CHAR(8) NOT NULL, KEYVER CHAR(32) NOT NULL, "
               "ROWVER CHAR(32) NOT NULL)");
    st = dynamic(&prepared);
    ASSERT_EQ(prepared, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    r.bind(st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(r.statuses(2), "00");
    SQLHDBC other = connect();
    exec(other, "UPDATE " + table_ + " SET val = 'theirs' WHERE id = 2");
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_RELATIVE, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(r.statuses(2), "02");
    EXPECT_STREQ((char*)r.val[1], "theirs");
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_RELATIVE, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(r.statuses(2), "00");
    r.set(0, "mine");
    ASSERT_EQ(SQLSetPos(st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_RELATIVE, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(r.statuses(2), "00") << "the cursor's own change";

    SQLHSTMT second = dynamic(&prepared);
    Rows r2;
    r2.bind(second);
    ASSERT_EQ(SQLFetchScroll(second, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, second);
    const std::string cursors = "SELECT COUNT(DISTINCT HCONN || HCURS) FROM ZDXRVC";
    EXPECT_EQ(query(other, cursors), "2");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    EXPECT_EQ(query(other, cursors), "1") << "a freed cursor forgets its rows";
    exec(other, "UPDATE " + table_ + " SET val = 'again' WHERE id = 1");
    ASSERT_EQ(SQLFetchScroll(second, SQL_FETCH_RELATIVE, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, second);
    EXPECT_EQ(r2.statuses(2), "20");
    SQLFreeHandle(SQL_HANDLE_STMT, second);
    disconnect(other);
    exec_quiet("DROP TABLE ZDXRVC");
}

INSTANTIATE_TEST_SUITE_P(Builds, RowVersions, ::testing::ValuesIn(zdx_test::cursor_targets()), zdx_test::target_name);

}  // namespace

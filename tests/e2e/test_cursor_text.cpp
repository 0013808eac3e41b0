// The statement a scrollable cursor runs is the application's, through
// unixODBC with both builds on H2 and the PostgreSQL cluster: SQL Server's
// operators and names reach the database as written, on every cursor type
// and in the rows a positioned update names; a statement the parser cannot
// read back is served by a static read-only cursor, with 01S02, over the
// application's own text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cursor_fixture.h"

namespace {

using zdx_test::Target;

struct Type {
    const char* name;
    SQLULEN type;
    SQLULEN concurrency;
};

// Every cursor type, read-only and with values concurrency (a static
// cursor that may change rows reads them by key).
const Type kTypes[] = {
    {"static", SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY},   {"static values", SQL_CURSOR_STATIC, SQL_CONCUR_VALUES},
    {"keyset", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES}, {"dynamic", SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES},
};

class CursorText : public zdx_test::CursorTest {
protected:
    CursorText() { tablePrefix_ = "zt_"; }

    // A cursor over the statement; its rows as "id|val;..." from a first
    // rowset of up to 10 rows, and what the prepare said.
    struct Opened {
        SQLHSTMT st = nullptr;
        SQLRETURN rc = SQL_ERROR;
        std::string state;    // first diagnostic of the execute
        SQLULEN type = 0, concurrency = 0;
        std::string rows;
        SQLINTEGER id[10];
        SQLLEN idLen[10];
        SQLCHAR val[10][21];
        SQLLEN valLen[10];
        SQLULEN fetched = 0;
    };
    void open(const Type& t, const std::string& sql, Opened* o, SQLHDBC dbc = nullptr)
    {
        o->st = cursor(t.type, 10, dbc);
        SQLSetStmtAttr(o->st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)t.concurrency, 0);
        o->rc = SQLExecDirect(o->st, (SQLCHAR*)sql.c_str(), SQL_NTS);
        o->state = state(o->st);
        SQLGetStmtAttr(o->st, SQL_ATTR_CURSOR_TYPE, &o->type, 0, nullptr);
        SQLGetStmtAttr(o->st, SQL_ATTR_CONCURRENCY, &o->concurrency, 0, nullptr);
        SQLBindCol(o->st, 1, SQL_C_SLONG, o->id, sizeof o->id[0], o->idLen);
        SQLBindCol(o->st, 2, SQL_C_CHAR, o->val, sizeof o->val[0], o->valLen);
        SQLSetStmtAttr(o->st, SQL_ATTR_ROWS_FETCHED_PTR, &o->fetched, 0);
        const SQLRETURN frc = SQLFetchScroll(o->st, SQL_FETCH_FIRST, 0);
        if (!SQL_SUCCEEDED(frc)) {
            o->rows = "fetch: " + diag(SQL_HANDLE_STMT, o->st);
            return;
        }
        for (SQLULEN i = 0; i < o->fetched; ++i)
            o->rows += (i ? ";" : "") + std::to_string(o->id[i]) + "|" + reinterpret_cast<char*>(o->val[i]);
    }
    // The first row's value changed through the cursor.
    SQLRETURN updateFirst(Opened* o, const char* v)
    {
        strcpy(reinterpret_cast<char*>(o->val[0]), v);
        o->valLen[0] = SQL_NTS;
        return SQLSetPos(o->st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
    }
    // The statement's rows read forward only, as the database answers it.
    std::string forwardOnly(const std::string& sql, SQLHDBC dbc = nullptr)
    {
        return query(dbc ? dbc : dbc_, sql);
    }
};

// "!=" and N'..' are read as the tokens they are: every cursor type returns
// the forward-only rows, and a positioned update changes the row the
// application saw, not the one the statement would name without its "!".
TEST_P(CursorText, NotEqualRunsAsWrittenOnEveryCursorType)
{
    const std::string statements[] = {
        "SELECT id, val FROM " + table_ + " WHERE id != 1 ORDER BY id",
        "SELECT id, val FROM " + table_ + " WHERE val != N'v1' ORDER BY id",
    };
    for (const std::string& sql : statements) {
        for (const Type& t : kTypes) {
            SCOPED_TRACE(std::string(t.name) + ": " + sql);
            make_table(table_, 4);
            const std::string expected = forwardOnly(sql);
            ASSERT_EQ(expected, "2|v2;3|v3;4|v4");
            Opened o;
            open(t, sql, &o);
            ASSERT_EQ(o.rc, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, o.st);
            EXPECT_EQ(o.type, t.type);
            EXPECT_EQ(o.concurrency, t.concurrency);
            EXPECT_EQ(o.rows, expected);
            if (t.concurrency != SQL_CONCUR_READ_ONLY) {
                ASSERT_EQ(updateFirst(&o, "changed"), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, o.st);
                SQLHDBC other = connect();
                ASSERT_NE(other, nullptr);
                EXPECT_EQ(query(other, "SELECT id, val FROM " + table_ + " ORDER BY id"),
                          "1|v1;2|changed;3|v3;4|v4");
                disconnect(other);
            }
            SQLFreeHandle(SQL_HANDLE_STMT, o.st);
        }
    }
}

// Statements whose text the parser cannot read back: a character its grammar
// does not know ("%"), and a comment, which the scanner reads as two minus
// signs (without the check the cursor would ask for id > 2). Each is lowered
// to a static read-only cursor with 01S02, returns the forward-only rows and
// changes no row.
TEST_P(CursorText, UnreadableStatementsAreLoweredAndRunAsWritten)
{
    const std::string statements[] = {
        "SELECT id, val FROM " + table_ + " WHERE id % 2 = 0 ORDER BY id",
        "SELECT id, val FROM " + table_ + " WHERE id > 1 --1\nORDER BY id",
    };
    for (const std::string& sql : statements) {
        for (const Type& t : kTypes) {
            SCOPED_TRACE(std::string(t.name) + ": " + sql);
            make_table(table_, 4);
            const std::string expected = forwardOnly(sql);
            ASSERT_EQ(expected, sql.find('%') != std::string::npos ? "2|v2;4|v4" : "2|v2;3|v3;4|v4");
            Opened o;
            open(t, sql, &o);
            const bool asked = t.type == SQL_CURSOR_STATIC && t.concurrency == SQL_CONCUR_READ_ONLY;
            EXPECT_EQ(o.rc, asked ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO) << diag(SQL_HANDLE_STMT, o.st);
            EXPECT_EQ(o.state, asked ? "" : "01S02");
            EXPECT_EQ(o.type, SQL_CURSOR_STATIC);
            EXPECT_EQ(o.concurrency, SQL_CONCUR_READ_ONLY);
            EXPECT_EQ(o.rows, expected);
            EXPECT_EQ(updateFirst(&o, "changed"), SQL_ERROR);
            EXPECT_EQ(query(dbc_, "SELECT id, val FROM " + table_ + " ORDER BY id"), "1|v1;2|v2;3|v3;4|v4");
            SQLFreeHandle(SQL_HANDLE_STMT, o.st);
        }
    }
}

// A positioned UPDATE runs as a searched one built from its own text: one the
// parser reads back changes the row the cursor is on; one it does not (a
// comment read as two minus signs would write 'v2' for 'v1') reaches the
// database as written, which knows no such cursor, and changes nothing.
TEST_P(CursorText, PositionedUpdatesRunOnlyAsWritten)
{
    make_table(table_, 3);
    Opened o;
    o.st = cursor(SQL_CURSOR_KEYSET_DRIVEN, 3);
    SQLSetStmtAttr(o.st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
    ASSERT_EQ(SQLSetCursorName(o.st, (SQLCHAR*)"walker", SQL_NTS), SQL_SUCCESS);
    const std::string sql = "SELECT id, val FROM " + table_ + " ORDER BY id";
    ASSERT_EQ(SQLExecDirect(o.st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, o.st);
    ASSERT_EQ(SQLFetchScroll(o.st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, o.st);
    ASSERT_EQ(SQLSetPos(o.st, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, o.st);
    SQLHSTMT upd;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &upd);
    const std::string commented = "UPDATE " + table_ + " SET val = 'v' || 1 --1\nWHERE CURRENT OF walker";
    EXPECT_EQ(SQLExecDirect(upd, (SQLCHAR*)commented.c_str(), SQL_NTS), SQL_ERROR);
    const std::string readable = "UPDATE " + table_ + " SET val = N'named' WHERE CURRENT OF walker";
    EXPECT_EQ(SQLExecDirect(upd, (SQLCHAR*)readable.c_str(), SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, upd);
    SQLFreeHandle(SQL_HANDLE_STMT, upd);
    SQLHDBC other = connect();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(query(other, "SELECT id, val FROM " + table_ + " ORDER BY id"), "1|named;2|v2;3|v3");
    disconnect(other);
    SQLFreeHandle(SQL_HANDLE_STMT, o.st);
}

// Bracketed names, one with a space, on H2 in its SQL Server mode
// (PostgreSQL reads no brackets): the keyset and dynamic cursors keep them,
// and a positioned update changes the row the application saw.
TEST_P(CursorText, BracketedNamesKeepTheirBracketsAndSpaces)
{
    if (GetParam().pg) GTEST_SKIP() << "PostgreSQL reads no bracketed names";
    const std::string url = "URL={URL=jdbc:h2:mem:cursor}";
    const size_t at = connStr_.find(url);
    ASSERT_NE(at, std::string::npos);
    connStr_.replace(at, url.size(), "URL={URL=jdbc:h2:mem:brackets}");
    SQLHDBC dbc = connect();
    ASSERT_NE(dbc, nullptr);
    exec(dbc, "SET MODE MSSQLServer");
    const std::string table = "[Order Details " + table_ + "]";
    const std::string sql = "SELECT [id], [val] FROM " + table + " WHERE [id] != 1 ORDER BY [id]";
    for (const Type& t : kTypes) {
        SCOPED_TRACE(t.name);
        SQLHSTMT drop;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &drop);
        SQLExecDirect(drop, (SQLCHAR*)("DROP TABLE IF EXISTS " + table).c_str(), SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, drop);
        exec(dbc, "CREATE TABLE " + table + " ([id] INTEGER NOT NULL PRIMARY KEY, [val] VARCHAR(20))");
        exec(dbc, "INSERT INTO " + table + " VALUES (1, 'v1'), (2, 'v2'), (3, 'v3')");
        ASSERT_EQ(forwardOnly(sql, dbc), "2|v2;3|v3");
        Opened o;
        open(t, sql, &o, dbc);
        ASSERT_EQ(o.rc, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, o.st);
        EXPECT_EQ(o.type, t.type);
        EXPECT_EQ(o.rows, "2|v2;3|v3");
        if (t.concurrency != SQL_CONCUR_READ_ONLY) {
            ASSERT_EQ(updateFirst(&o, "changed"), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, o.st);
            SQLHDBC other = connect();
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(query(other, "SELECT [id], [val] FROM " + table + " ORDER BY [id]"), "1|v1;2|changed;3|v3");
            disconnect(other);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, o.st);
    }
    disconnect(dbc);
}

INSTANTIATE_TEST_SUITE_P(Builds, CursorText, ::testing::ValuesIn(zdx_test::cursor_targets()), zdx_test::target_name);

}  // namespace

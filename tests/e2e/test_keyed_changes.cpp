// A change through a scrollable cursor changes exactly one row, the one the
// application saw, through unixODBC with both builds on H2 and the
// PostgreSQL cluster: keys that may be NULL are no keys, a key that names
// several rows changes none of them, a helper statement's row limit never
// cuts a key short, positioned statements write their cursor's table only,
// a table name held by several owners is the table the database reads or
// none, a static cursor's rows and keys stay aligned, and lock concurrency
// locks only inside a transaction and without firing triggers. Every outcome
// is read back from a second connection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "cursor_fixture.h"

namespace {

using Rows = zdx_test::IdValRows<4>;

class KeyedChanges : public zdx_test::CursorTest {
protected:
    KeyedChanges() { tablePrefix_ = "zk_"; }
    void SetUp() override
    {
        CursorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        other_ = connect();
        ASSERT_NE(other_, nullptr);
    }
    void TearDown() override
    {
        if (other_) disconnect(other_);
        CursorTest::TearDown();
    }
    // A cursor of the type and concurrency over the statement, executed.
    SQLHSTMT open(SQLULEN type, SQLULEN concurrency, SQLULEN rowset, const std::string& sql, SQLRETURN* rc,
                  SQLHDBC dbc = nullptr)
    {
        SQLHSTMT st = cursor(type, rowset, dbc);
        SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)concurrency, 0);
        *rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
        return st;
    }
    SQLULEN attr(SQLHSTMT st, SQLINTEGER a)
    {
        SQLULEN v = 0;
        SQLGetStmtAttr(st, a, &v, 0, nullptr);
        return v;
    }
    // The table's rows as the second connection reads them.
    std::string contents(const std::string& t, const std::string& cols = "id, val", const std::string& order = "id")
    {
        return query(other_, "SELECT " + cols + " FROM " + t + " ORDER BY " + order);
    }
    void drop(const std::string& t) { exec_quiet("DROP TABLE " + t); }
    // The schemas the connection reads unqualified names in: `first` (its
    // current schema), then `then`.
    void read_first(SQLHDBC dbc, const std::string& first, const std::string& then = "")
    {
        if (GetParam().pg) {
            exec(dbc, "SET search_path TO " + first + (then.empty() ? "" : ", " + then));
        } else {
            exec(dbc, "SET SCHEMA " + first);
            exec(dbc, "SET SCHEMA_SEARCH_PATH " + (then.empty() ? first : then));
        }
    }

    SQLHDBC other_ = nullptr;
};

// A unique index over a column that may hold NULL is no key: it matches
// every row without a value. Alone it lowers the cursor (01S02) and nothing
// changes; beside a unique index over a NOT NULL column, that one is the
// key and only the named row changes.
TEST_P(KeyedChanges, AKeyThatMayBeNullIsNoKey)
{
    const std::string t = table_ + "_n";
    drop(t);
    exec(dbc_, "CREATE TABLE " + t + " (u INTEGER, code VARCHAR(8), val VARCHAR(20))");
    exec(dbc_, "CREATE UNIQUE INDEX " + t + "_a ON " + t + " (u)");
    for (const char* row : {"(1, 'c1', 'one')", "(NULL, 'c2', 'two')", "(NULL, 'c3', 'three')"})
        exec(dbc_, "INSERT INTO " + t + " VALUES " + row);
    const std::string sql = "SELECT u, val FROM " + t + " ORDER BY code";
    for (const SQLULEN type : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC, SQL_CURSOR_STATIC}) {
        SCOPED_TRACE(type);
        SQLRETURN rc;
        SQLHSTMT st = open(type, SQL_CONCUR_VALUES, 3, sql, &rc);
        EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(state(st), "01S02");
        EXPECT_EQ(attr(st, SQL_ATTR_CONCURRENCY), SQL_CONCUR_READ_ONLY);
        Rows r;
        r.bind(st);
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        r.set(1, "mine");
        EXPECT_EQ(SQLSetPos(st, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(SQLSetPos(st, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        EXPECT_EQ(contents(t, "u, val", "code"), "1|one;~|two;~|three");
    }

    // With a key beside it (code NOT NULL, unique), rows are found by that key.
    drop(t);
    exec(dbc_, "CREATE TABLE " + t + " (u INTEGER, code VARCHAR(8) NOT NULL, val VARCHAR(20))");
    exec(dbc_, "CREATE UNIQUE INDEX " + t + "_a ON " + t + " (u)");
    exec(dbc_, "CREATE UNIQUE INDEX " + t + "_b ON " + t + " (code)");
    for (const char* row : {"(1, 'c1', 'one')", "(NULL, 'c2', 'two')", "(NULL, 'c3', 'three')"})
        exec(dbc_, "INSERT INTO " + t + " VALUES " + row);
    SQLRETURN rc;
    SQLHSTMT st = open(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 3, sql, &rc);
    ASSERT_EQ(rc, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    Rows r;
    r.bind(st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    r.set(1, "mine");
    ASSERT_EQ(SQLSetPos(st, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    SQLLEN count = 0;
    SQLRowCount(st, &count);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(SQLSetPos(st, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    EXPECT_EQ(contents(t, "u, val", "code"), "1|one;~|mine");
    drop(t);
}

// A key the connection's key cache still holds for a table made again
// without one names two rows: SQLSetPos, SQLBulkOperations and a positioned
// statement change neither (SQL_ROW_ERROR, 01001), with autocommit on and
// inside the application's transaction, which keeps its own changes.
TEST_P(KeyedChanges, AChangeOfSeveralRowsIsUndone)
{
    const std::string t = table_ + "_d";
    const std::string sql = "SELECT id, val FROM " + t + " ORDER BY id, val";
    drop(t);
    exec(dbc_, "CREATE TABLE " + t + " (id INTEGER NOT NULL PRIMARY KEY, val VARCHAR(20))");
    {
        SQLRETURN rc;
        SQLHSTMT st = open(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 3, sql, &rc);
        ASSERT_EQ(rc, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    // The same name, no key, one row twice: even the values that optimistic
    // concurrency adds to the key name both.
    drop(t);
    exec(dbc_, "CREATE TABLE " + t + " (id INTEGER, val VARCHAR(20))");
    const char* initial = "1|a;1|a;2|c";
    for (const char* row : {"(1, 'a')", "(1, 'a')", "(2, 'c')"}) exec(dbc_, "INSERT INTO " + t + " VALUES " + row);

    for (const bool autocommit : {true, false}) {
        SCOPED_TRACE(autocommit ? "autocommit" : "transaction");
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)(autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF),
                          0);
        if (!autocommit) exec(dbc_, "INSERT INTO " + t + " VALUES (7, 'before')");
        SQLHSTMT st = cursor(SQL_CURSOR_KEYSET_DRIVEN, 3);
        SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
        SQLSetStmtAttr(st, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0);
        ASSERT_EQ(SQLSetCursorName(st, (SQLCHAR*)"twice", SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        ASSERT_EQ(attr(st, SQL_ATTR_CURSOR_TYPE), SQL_CURSOR_KEYSET_DRIVEN) << "the cached key is used";
        Rows r;
        r.bind(st);
        SQLBIGINT marks[Rows::kMax];
        SQLLEN markLen[Rows::kMax];
        SQLBindCol(st, 0, SQL_C_VARBOOKMARK, marks, sizeof marks[0], markLen);
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);

        // One row: an error, nothing changed.
        r.set(0, "mine");
        EXPECT_EQ(SQLSetPos(st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(state(st), "01001") << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(r.status[0], SQL_ROW_ERROR);
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(SQLSetPos(st, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(state(st), "01001") << diag(SQL_HANDLE_STMT, st);
        // The whole rowset: the rows of key 1 fail, the row of key 2 changes.
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        for (int i = 0; i < 3; ++i) r.set(i, ("all" + std::to_string(i)).c_str());
        EXPECT_EQ(SQLSetPos(st, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO) << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(r.statuses(3), "552");
        // By bookmark, as a bulk operation.
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
        EXPECT_EQ(SQLBulkOperations(st, SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
        EXPECT_EQ(state(st), "01001") << diag(SQL_HANDLE_STMT, st);
        SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0);
        // A positioned statement on the cursor's first row.
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        SQLHSTMT pos;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &pos);
        const std::string del = "DELETE FROM " + t + " WHERE CURRENT OF twice";
        EXPECT_EQ(SQLExecDirect(pos, (SQLCHAR*)del.c_str(), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(state(pos), "01001") << diag(SQL_HANDLE_STMT, pos);
        SQLFreeHandle(SQL_HANDLE_STMT, pos);
        SQLFreeHandle(SQL_HANDLE_STMT, st);

        if (!autocommit) {
            // The application's transaction went on: its own row is there
            // to commit, the cursor's one change with it.
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS) << diag(SQL_HANDLE_DBC, dbc_);
            EXPECT_EQ(contents(t, "id, val", "id, val"), "1|a;1|a;2|all2;7|before");
            SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
        } else {
            EXPECT_EQ(contents(t, "id, val", "id, val"), "1|a;1|a;2|all2");
            exec(dbc_, "UPDATE " + t + " SET val = 'c' WHERE id = 2");
            EXPECT_EQ(contents(t, "id, val", "id, val"), initial);
        }
    }
    drop(t);
}

// A dynamic cursor's key window leaves a row limit on the helper statement;
// the next statement on the handle finds its table's whole two-column key,
// and so does the connection's key cache. A connection whose MAXROWS caps
// the application's results finds it whole too.
TEST_P(KeyedChanges, KeyDiscoveryReadsTheWholeKey)
{
    make_table(table_, 4);
    const std::string t = table_ + "_k";
    drop(t);
    exec(dbc_, "CREATE TABLE " + t + " (a INTEGER NOT NULL, b INTEGER NOT NULL, val VARCHAR(20), PRIMARY KEY (a, b))");
    for (const char* row : {"(1, 1, 'x')", "(1, 2, 'y')", "(2, 1, 'z')"}) exec(dbc_, "INSERT INTO " + t + " VALUES " + row);
    const std::string sql = "SELECT a, val FROM " + t + " ORDER BY a, b";

    SQLRETURN rc;
    SQLHSTMT st = open(SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES, 1, "SELECT id, val FROM " + table_ + " ORDER BY id", &rc);
    ASSERT_EQ(rc, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    ASSERT_EQ(attr(st, SQL_ATTR_CURSOR_TYPE), SQL_CURSOR_DYNAMIC);
    Rows r;
    r.bind(st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    SQLFreeStmt(st, SQL_CLOSE);
    SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0);
    ASSERT_EQ(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    r.set(0, "first");
    ASSERT_EQ(SQLSetPos(st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    EXPECT_EQ(contents(t, "a, b, val", "a, b"), "1|1|first;1|2|y;2|1|z");

    // Another statement takes the key from the cache.
    st = open(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 3, sql, &rc);
    ASSERT_EQ(rc, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    r.bind(st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLSetPos(st, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    EXPECT_EQ(contents(t, "a, b, val", "a, b"), "1|1|first;2|1|z");

    // MAXROWS=1 caps what the application reads, not the key.
    SQLHDBC capped = nullptr;
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &capped);
    const std::string cappedStr = connStr_ + ";MAXROWS=1";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(capped, nullptr, (SQLCHAR*)cappedStr.c_str(), SQL_NTS, nullptr, 0,
                                               nullptr, SQL_DRIVER_NOPROMPT)))
        << diag(SQL_HANDLE_DBC, capped);
    exec(dbc_, "INSERT INTO " + t + " VALUES (1, 2, 'y')");
    st = open(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 1, sql, &rc, capped);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diag(SQL_HANDLE_STMT, st);
    r.bind(st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    r.set(0, "capped");
    ASSERT_EQ(SQLSetPos(st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    disconnect(capped);
    EXPECT_EQ(contents(t, "a, b, val", "a, b"), "1|1|capped;1|2|y;2|1|z");
    drop(t);
}

// UPDATE or DELETE ... WHERE CURRENT OF a cursor that reads another table
// is refused and changes nothing; the cursor's own table, however its name
// is cased, is written, but not once the cursor is closed.
TEST_P(KeyedChanges, PositionedStatementsWriteTheirCursorsTableOnly)
{
    make_table(table_, 3);
    const std::string t2 = table_ + "_o";
    make_table(t2, 3);
    SQLRETURN rc;
    SQLHSTMT st = cursor(SQL_CURSOR_KEYSET_DRIVEN, 2);
    SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
    ASSERT_EQ(SQLSetCursorName(st, (SQLCHAR*)"reader", SQL_NTS), SQL_SUCCESS);
    rc = SQLExecDirect(st, (SQLCHAR*)("SELECT id, val FROM " + table_ + " ORDER BY id").c_str(), SQL_NTS);
    ASSERT_EQ(rc, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    Rows r;
    r.bind(st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLSetPos(st, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    SQLHSTMT pos;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &pos);
    for (const std::string& text : {"UPDATE " + t2 + " SET val = 'wrong' WHERE CURRENT OF reader",
                                    "DELETE FROM " + t2 + " WHERE CURRENT OF reader"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SQLExecDirect(pos, (SQLCHAR*)text.c_str(), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(state(pos), "42000") << diag(SQL_HANDLE_STMT, pos);
    }
    EXPECT_EQ(contents(t2), "1|v1;2|v2;3|v3");
    std::string upper = table_;
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    const std::string mine = "UPDATE " + upper + " SET val = 'right' WHERE CURRENT OF reader";
    EXPECT_EQ(SQLExecDirect(pos, (SQLCHAR*)mine.c_str(), SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, pos);
    // Closed, the cursor has no current row to write.
    ASSERT_EQ(SQLCloseCursor(st), SQL_SUCCESS);
    const std::string late = "UPDATE " + table_ + " SET val = 'closed' WHERE CURRENT OF reader";
    EXPECT_EQ(SQLExecDirect(pos, (SQLCHAR*)late.c_str(), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(state(pos), "24000") << diag(SQL_HANDLE_STMT, pos);
    SQLFreeHandle(SQL_HANDLE_STMT, pos);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    EXPECT_EQ(contents(table_), "1|v1;2|right;3|v3");
    EXPECT_EQ(contents(t2), "1|v1;2|v2;3|v3");
    drop(t2);
}

// A static cursor that may change its rows reads them and their keys with
// one statement. Here its WHERE clause turns on the next value of a
// sequence: two readings of the result (keys, then rows) would each draw a
// value and see different rows, as they would around another connection's
// commit, and key n would belong to another row than row n. Each change
// reaches the row the application holds.
TEST_P(KeyedChanges, StaticRowsAndTheirKeysAreReadTogether)
{
    make_table(table_, 4);
    const std::string seq = table_ + "_s", one = table_ + "_one";
    exec_quiet("DROP SEQUENCE " + seq);
    drop(one);
    exec(dbc_, "CREATE SEQUENCE " + seq);
    exec(dbc_, "CREATE TABLE " + one + " (v INTEGER)");
    exec(dbc_, "INSERT INTO " + one + " VALUES (0)");
    // H2 draws through a function of its own: the statement's grammar has
    // no NEXT VALUE FOR.
    std::string next = "nextval('" + seq + "')";
    if (!GetParam().pg) {
        next = seq + "_next()";
        exec_quiet("DROP ALIAS " + seq + "_next");
        exec(dbc_, "CREATE ALIAS " + seq + "_next AS $$ long next(java.sql.Connection c) throws java.sql.SQLException { "
                   "java.sql.ResultSet rs = c.createStatement().executeQuery(\"SELECT NEXT VALUE FOR " + seq + "\"); "
                   "rs.next(); return rs.getLong(1); } $$");
    }
    const std::string sql =
        "SELECT id, val FROM " + table_ + " WHERE id > (SELECT MOD(" + next + ", 2) FROM " + one + ") ORDER BY id";
    {
        // Rows are changed by their keys alone (lock concurrency): values
        // read again through the same WHERE would miss rows too.
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
        SQLRETURN rc;
        SQLHSTMT st = open(SQL_CURSOR_STATIC, SQL_CONCUR_LOCK, 3, sql, &rc);
        ASSERT_EQ(rc, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        Rows r;
        r.bind(st);
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        const int first = r.id[0], second = r.id[1];
        r.set(0, "mine");
        ASSERT_EQ(SQLSetPos(st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLSetPos(st, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
        std::string want;
        for (int id = 1; id <= 4; ++id) {
            if (id == second) continue;
            want += (want.empty() ? "" : ";") + std::to_string(id) + "|" + (id == first ? "mine" : "v" + std::to_string(id));
        }
        EXPECT_EQ(contents(table_), want);
    }
    if (!GetParam().pg) exec_quiet("DROP ALIAS " + seq + "_next");
    exec_quiet("DROP SEQUENCE " + seq);
    drop(one);
}

// Lock concurrency with autocommit on would hold no lock: the cursor
// compares values instead (01S02), so another connection's later change is
// a conflict, not overwritten. Inside a transaction the rows are locked by
// reading them FOR UPDATE: no update trigger fires at a fetch.
TEST_P(KeyedChanges, LocksAreTakenInsideATransactionOnly)
{
    make_table(table_, 3);
    const std::string log = table_ + "_log";
    drop(log);
    exec(dbc_, "CREATE TABLE " + log + " (n INTEGER)");
    if (GetParam().pg) {
        exec(dbc_, "CREATE OR REPLACE FUNCTION " + log + "_f() RETURNS trigger AS $$ BEGIN INSERT INTO " + log +
                       " VALUES (1); RETURN NEW; END $$ LANGUAGE plpgsql");
        exec(dbc_, "CREATE TRIGGER " + log + "_t AFTER UPDATE ON " + table_ + " FOR EACH ROW EXECUTE FUNCTION " + log +
                       "_f()");
    } else {
        exec(dbc_, "CREATE TRIGGER " + log + "_t AFTER UPDATE ON " + table_ +
                       " FOR EACH ROW AS $$org.h2.api.Trigger create() { return new org.h2.api.Trigger() { "
                       "public void fire(java.sql.Connection c, Object[] o, Object[] n) throws java.sql.SQLException "
                       "{ c.createStatement().executeUpdate(\"INSERT INTO " +
                       log + " VALUES (1)\"); } }; } $$");
    }
    const std::string sql = "SELECT id, val FROM " + table_ + " ORDER BY id";
    const std::string fired = "SELECT COUNT(*) FROM " + log;

    SQLRETURN rc;
    SQLHSTMT st = open(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK, 3, sql, &rc);
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(state(st), "01S02");
    EXPECT_EQ(attr(st, SQL_ATTR_CONCURRENCY), SQL_CONCUR_VALUES);
    Rows r;
    r.bind(st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(query(other_, fired), "0") << "a fetch fires no update trigger";
    exec(other_, "UPDATE " + table_ + " SET val = 'theirs' WHERE id = 1");
    r.set(0, "mine");
    EXPECT_EQ(SQLSetPos(st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO) << diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(state(st), "01001");
    EXPECT_EQ(r.status[0], SQL_ROW_ERROR);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    EXPECT_EQ(contents(table_), "1|theirs;2|v2;3|v3");
    exec(dbc_, "DELETE FROM " + log);

    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
    for (const SQLULEN type : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC, SQL_CURSOR_DYNAMIC}) {
        SCOPED_TRACE(type);
        st = open(type, SQL_CONCUR_LOCK, 3, sql, &rc);
        EXPECT_EQ(rc, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(attr(st, SQL_ATTR_CONCURRENCY), SQL_CONCUR_LOCK);
        r.bind(st);
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
        EXPECT_EQ(query(other_, fired), "0") << "locked by reading";
    }
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
    drop(table_);
    drop(log);
    if (GetParam().pg) exec_quiet("DROP FUNCTION " + log + "_f()");
}

// Tables of one name under two owners, with different keys: a qualified
// name is the table it names; an unqualified one is the only table of the
// name, else the one in the schema the database reads unqualified names in
// first (PostgreSQL's search_path, H2's current schema); where that schema
// has none, the cursor fails (42S02): it cannot tell which one is read.
// Every change is read back from the second connection.
TEST_P(KeyedChanges, TablesOfOneNameUnderTwoOwners)
{
    const std::string s1 = table_ + "_s1", s2 = table_ + "_s2", t = table_ + "_t", u = table_ + "_u";
    for (const std::string& s : {s1, s2}) {
        exec_quiet("DROP SCHEMA " + s + " CASCADE");
        exec(dbc_, "CREATE SCHEMA " + s);
    }
    // Keyed by id in one, by code in the other, where code repeats.
    exec(dbc_, "CREATE TABLE " + s1 + "." + t + " (id INTEGER NOT NULL PRIMARY KEY, code INTEGER NOT NULL, val VARCHAR(20))");
    exec(dbc_, "CREATE TABLE " + s2 + "." + t + " (id INTEGER NOT NULL, code INTEGER NOT NULL PRIMARY KEY, val VARCHAR(20))");
    exec(dbc_, "CREATE TABLE " + s2 + "." + u + " (id INTEGER NOT NULL PRIMARY KEY, val VARCHAR(20))");
    exec(dbc_, "INSERT INTO " + s1 + "." + t + " VALUES (1, 7, 'a'), (2, 7, 'b')");
    exec(dbc_, "INSERT INTO " + s2 + "." + t + " VALUES (2, 5, 'a'), (1, 6, 'b')");
    exec(dbc_, "INSERT INTO " + s2 + "." + u + " VALUES (1, 'a'), (2, 'b')");

    EXPECT_EQ(update_second(dbc_, s1 + "." + t, "one"), "");
    EXPECT_EQ(update_second(dbc_, s2 + "." + t, "two"), "");
    read_first(dbc_, s2);
    EXPECT_EQ(update_second(dbc_, u, "three"), "");
    EXPECT_EQ(update_second(dbc_, t, "four"), "");
    read_first(dbc_, s1);
    EXPECT_EQ(update_second(dbc_, t, "five"), "");
    // Read in s1, found after a schema without it: not told apart.
    read_first(dbc_, GetParam().pg ? "public" : "PUBLIC", s1);
    EXPECT_EQ(update_second(dbc_, t, "six"), "prepare 42S02");
    read_first(dbc_, GetParam().pg ? "DEFAULT" : "PUBLIC");
    EXPECT_EQ(contents(s1 + "." + t, "id, code, val"), "1|7|a;2|7|five");
    EXPECT_EQ(contents(s2 + "." + t, "id, code, val"), "1|6|b;2|5|four");
    EXPECT_EQ(contents(s2 + "." + u), "1|a;2|three");
    for (const std::string& s : {s1, s2}) exec(dbc_, "DROP SCHEMA " + s + " CASCADE");
}

// An unqualified name held by several owners, one of them the user: the
// table of the schema the database reads first, the user's schema
// (PostgreSQL's "$user" at the head of search_path, H2's current schema) or
// another; where that schema has none, the cursor fails (IM918) rather than
// take the user's table, which the database may not read.
TEST_P(KeyedChanges, TheUsersTableWhereTheDatabaseReadsItFirst)
{
    const std::string other = table_ + "_s1", t = table_ + "_t";
    // PostgreSQL: a login of the test's own and its schema ("$user").
    const std::string user = GetParam().pg ? table_ + "_own" : "SA";
    SQLHDBC dbc = dbc_;
    exec_quiet("DROP SCHEMA " + other + " CASCADE");
    exec(dbc_, "CREATE SCHEMA " + other);
    if (GetParam().pg) {
        exec_quiet("DROP SCHEMA " + user + " CASCADE");
        exec_quiet("DROP ROLE " + user);
        exec(dbc_, "CREATE ROLE " + user + " LOGIN PASSWORD 'zk-own'");
        exec(dbc_, "CREATE SCHEMA " + user + " AUTHORIZATION " + user);
        exec(dbc_, "GRANT USAGE ON SCHEMA " + other + " TO " + user);
    } else {
        exec(dbc_, "CREATE SCHEMA IF NOT EXISTS " + user);
        exec_quiet("DROP TABLE " + user + "." + t);
    }
    for (const std::string& s : {user, other}) {
        exec(dbc_, "CREATE TABLE " + s + "." + t + " (id INTEGER NOT NULL PRIMARY KEY, val VARCHAR(20))");
        exec(dbc_, "INSERT INTO " + s + "." + t + " VALUES (1, 'a'), (2, 'b')");
        if (GetParam().pg) exec(dbc_, "GRANT ALL ON " + s + "." + t + " TO " + user);
    }
    if (GetParam().pg) {
        const std::string saved = connStr_;
        connStr_ = connStr_.substr(0, connStr_.find(";UID=")) + ";UID=" + user + ";PWD=zk-own" + extraKeywords_;
        dbc = connect();
        connStr_ = saved;
        ASSERT_NE(dbc, nullptr);
    } else {
        read_first(dbc, user);
    }
    EXPECT_EQ(update_second(dbc, t, "mine"), "");
    read_first(dbc, GetParam().pg ? other + ", \"$user\"" : other);
    EXPECT_EQ(update_second(dbc, t, "other"), "");
    read_first(dbc, GetParam().pg ? "public" : "PUBLIC", GetParam().pg ? "\"$user\"" : user);
    EXPECT_EQ(update_second(dbc, t, "wrong"), "prepare IM918");
    EXPECT_EQ(contents(user + "." + t), "1|a;2|mine");
    EXPECT_EQ(contents(other + "." + t), "1|a;2|other");
    if (GetParam().pg) {
        disconnect(dbc);
        exec(dbc_, "DROP SCHEMA " + user + " CASCADE");
        exec(dbc_, "DROP SCHEMA " + other + " CASCADE");
        exec(dbc_, "DROP ROLE " + user);
    } else {
        read_first(dbc, "PUBLIC");
        exec(dbc_, "DROP TABLE " + user + "." + t);
        exec(dbc_, "DROP SCHEMA " + other + " CASCADE");
    }
}

// A rowset of (id, money, text) bound column-wise, its ids left unbound
// when asked.
template <int N>
struct MoneyRows {
    SQLINTEGER id[N];
    SQLCHAR m[N][24], v[N][8];
    SQLLEN idLen[N], mLen[N], vLen[N];
    SQLUSMALLINT status[N];
    void bind(SQLHSTMT st, bool ids)
    {
        if (ids) SQLBindCol(st, 1, SQL_C_SLONG, id, sizeof id[0], idLen);
        SQLBindCol(st, 2, SQL_C_CHAR, m, sizeof m[0], mLen);
        SQLBindCol(st, 3, SQL_C_CHAR, v, sizeof v[0], vLen);
        SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status, 0);
    }
};

// PostgreSQL's money, read as its amount, finds its row again as that
// amount: the database has no "=" of money and a number. Through every
// cursor type, with and without StringType=unspecified: an update and a
// delete by SQLSetPos, by bookmark and WHERE CURRENT OF change exactly the
// row named, a row whose amount another connection changed since the fetch
// is a conflict. Money serves as no key and no window boundary, and the
// cursor says so (01S02).
TEST_P(KeyedChanges, MoneyFindsItsRowByItsAmount)
{
    if (!GetParam().pg) GTEST_SKIP() << "H2 has no money type";
    struct Kind {
        const char* name;
        SQLULEN type;
        SQLULEN keysetSize;
    };
    const Kind kinds[] = {{"keyset", SQL_CURSOR_KEYSET_DRIVEN, 0},
                          {"static", SQL_CURSOR_STATIC, 0},
                          {"dynamic", SQL_CURSOR_DYNAMIC, 0},
                          {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 4}};
    // A cursor of the kind with values concurrency over the statement,
    // executed: SQL_SUCCESS, or 01S02 where it is lowered.
    auto run = [this](SQLHDBC dbc, const Kind& k, SQLULEN rowset, const std::string& sql, bool lowered = false) {
        SQLHSTMT st = cursor(k.type, rowset, dbc);
        SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
        if (k.keysetSize) SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)k.keysetSize, 0);
        EXPECT_EQ(SQLSetCursorName(st, (SQLCHAR*)"payer", SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), lowered ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS)
            << diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(states(SQL_HANDLE_STMT, st), lowered ? "01S02" : "");
        return st;
    };
    const std::string t = table_ + "_money";
    const std::string keyed = table_ + "_moneykey";
    const std::string plain = connStr_;
    for (const char* property : {"", ";StringType=unspecified"}) {
        connStr_ = plain;
        connStr_.insert(connStr_.find("};UID="), property);
        SQLHDBC dbc = connect();
        ASSERT_NE(dbc, nullptr);
        for (const Kind& k : kinds) {
            SCOPED_TRACE(std::string(k.name) + property);
            drop(t);
            exec(dbc_, "CREATE TABLE " + t + " (id INTEGER PRIMARY KEY, m MONEY, v TEXT)");
            exec(dbc_, "INSERT INTO " + t + " VALUES (1, 1.5, 'a'), (2, 1.5, 'b'), (3, -1234.5, 'c'), (4, 0, 'd')");
            SQLHSTMT st = run(dbc, k, 4, "SELECT id, m, v FROM " + t + " ORDER BY id");
            EXPECT_EQ(attr(st, SQL_ATTR_CURSOR_TYPE), k.type);
            MoneyRows<4> r;
            r.bind(st, true);
            ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
            EXPECT_STREQ((char*)r.m[2], "-1234.50");
            strcpy((char*)r.v[1], "x");
            EXPECT_EQ(SQLSetPos(st, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
            EXPECT_EQ(contents(t, "id, m, v"), "1|1.50|a;2|1.50|x;3|-1234.50|c;4|0.00|d");
            exec(other_, "UPDATE " + t + " SET m = 7 WHERE id = 3");
            strcpy((char*)r.v[2], "y");
            EXPECT_EQ(SQLSetPos(st, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO)
                << diag(SQL_HANDLE_STMT, st);
            EXPECT_EQ(state(st), "01001");
            EXPECT_EQ(r.status[2], SQL_ROW_ERROR);
            EXPECT_EQ(SQLSetPos(st, 4, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
            EXPECT_EQ(contents(t, "id, m, v"), "1|1.50|a;2|1.50|x;3|7.00|c");
            // The current row of a named cursor.
            ASSERT_EQ(SQLSetPos(st, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
            SQLHSTMT upd;
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &upd);
            const std::string current = "UPDATE " + t + " SET v = 'z' WHERE CURRENT OF payer";
            EXPECT_EQ(SQLExecDirect(upd, (SQLCHAR*)current.c_str(), SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, upd);
            SQLFreeHandle(SQL_HANDLE_STMT, upd);
            EXPECT_EQ(contents(t, "id, m, v"), "1|1.50|z;2|1.50|x;3|7.00|c");
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        }
        // By bookmark.
        for (const SQLULEN type : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
            SCOPED_TRACE(std::to_string(type) + property);
            drop(t);
            exec(dbc_, "CREATE TABLE " + t + " (id INTEGER PRIMARY KEY, m MONEY, v TEXT)");
            exec(dbc_, "INSERT INTO " + t + " VALUES (1, 1.5, 'a'), (2, 2.25, 'b'), (3, 3, 'c')");
            SQLHSTMT st = cursor(type, 3, dbc);
            SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
            SQLSetStmtAttr(st, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0);
            const std::string sql = "SELECT id, m, v FROM " + t + " ORDER BY id";
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) << diag(SQL_HANDLE_STMT, st);
            SQLBIGINT marks[3];
            SQLLEN markLen[3];
            SQLBindCol(st, 0, SQL_C_VARBOOKMARK, marks, sizeof marks[0], markLen);
            // The ids stay as they are: the bookmarks name the rows.
            MoneyRows<3> r;
            r.bind(st, false);
            ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
            exec(other_, "UPDATE " + t + " SET m = 9 WHERE id = 3");
            for (int i = 0; i < 3; ++i) {
                strcpy((char*)r.v[i], "bm");
                r.vLen[i] = SQL_NTS;
            }
            std::swap(marks[0], marks[1]);
            EXPECT_EQ(SQLBulkOperations(st, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << diag(SQL_HANDLE_STMT, st);
            EXPECT_EQ(std::to_string(r.status[0]) + std::to_string(r.status[1]) + std::to_string(r.status[2]), "225");
            EXPECT_EQ(contents(t, "id, m, v"), "1|2.25|bm;2|1.50|bm;3|9.00|c");
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        }
        // Keyed by its money alone, a table has no key the cursor compares:
        // the cursor says it is read-only and static, and changes nothing.
        for (const Kind& k : kinds) {
            SCOPED_TRACE(std::string(k.name) + " keyed by money" + property);
            drop(keyed);
            exec(dbc_, "CREATE TABLE " + keyed + " (m MONEY PRIMARY KEY, v TEXT)");
            exec(dbc_, "INSERT INTO " + keyed + " VALUES (1.5, 'a'), (-2.25, 'b'), (1000, 'c')");
            SQLHSTMT st = run(dbc, k, 2, "SELECT m, v FROM " + keyed + " ORDER BY m", true);
            EXPECT_EQ(attr(st, SQL_ATTR_CURSOR_TYPE), SQL_CURSOR_STATIC);
            EXPECT_EQ(attr(st, SQL_ATTR_CONCURRENCY), SQL_CONCUR_READ_ONLY);
            SQLCHAR m[2][24], v[2][8];
            SQLLEN mLen[2], vLen[2];
            SQLBindCol(st, 1, SQL_C_CHAR, m, sizeof m[0], mLen);
            SQLBindCol(st, 2, SQL_C_CHAR, v, sizeof v[0], vLen);
            ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_LAST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
            EXPECT_STREQ((char*)m[1], "1000.00");
            strcpy((char*)v[1], "k");
            EXPECT_EQ(SQLSetPos(st, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
            EXPECT_EQ(SQLSetPos(st, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
            EXPECT_EQ(contents(keyed, "m, v", "m"), "-2.25|b;1.50|a;1000.00|c");
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        }
        // Ordered by money, a window's rows follow one another: its
        // boundaries are no comparisons of money, the cursor says so.
        for (const Kind& k : {kinds[2], kinds[3]}) {
            SCOPED_TRACE(std::string(k.name) + " ordered by money" + property);
            SQLHSTMT st = run(dbc, k, 1, "SELECT id, v FROM " + t + " ORDER BY m, id", true);
            std::string seen;
            SQLINTEGER id = 0;
            SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, nullptr);
            SQLRETURN rc;
            while ((rc = SQLFetchScroll(st, SQL_FETCH_NEXT, 0)) == SQL_SUCCESS) seen += std::to_string(id);
            EXPECT_EQ(rc, SQL_NO_DATA) << diag(SQL_HANDLE_STMT, st);
            EXPECT_EQ(seen, "213");
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        }
        disconnect(dbc);
    }
    connStr_ = plain;
    drop(t);
    drop(keyed);
}

INSTANTIATE_TEST_SUITE_P(Builds, KeyedChanges, ::testing::ValuesIn(zdx_test::cursor_targets()), zdx_test::target_name);

}  // namespace

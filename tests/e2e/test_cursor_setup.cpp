// What a scrollable cursor is set up over, through unixODBC with both
// builds on H2 and the PostgreSQL cluster: statements no key can serve get a
// static cursor (01S02) and prepare, a table name several owners hold is
// resolved where the database cannot tell its current schema, and a cache
// file that cannot be written says where and why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cursor_fixture.h"

namespace {

class CursorSetup : public zdx_test::CursorTest {
protected:
    CursorSetup() { tablePrefix_ = "zs_"; }
};

// Statements whose rows no key identifies, prepared as PDO prepares them
// (SQL_ATTR_CURSOR_SCROLLABLE, which asks for a keyset cursor), or on a
// dynamic or mixed cursor: the prepare lowers the cursor to a static
// read-only one with 01S02, and the rows are read in both directions.
TEST_P(CursorSetup, StatementsNoKeyServesGetAStaticCursor)
{
    make_table(table_, 3);
    const std::string other = table_ + "_j";
    exec_quiet("DROP TABLE " + other);
    exec(dbc_, "CREATE TABLE " + other + " (id INTEGER NOT NULL PRIMARY KEY, ref INTEGER)");
    exec(dbc_, "INSERT INTO " + other + " VALUES (1, 1), (2, 5)");
    const struct {
        std::string sql;
        const char* first;   // the first column of the first and the last row
        const char* last;
    } statements[] = {
        {"SELECT 1", "1", "1"},
        {"SELECT 7 AS a, 'b' AS b", "7", "7"},
        {"SELECT o.id FROM " + other + " o LEFT OUTER JOIN " + table_ + " t ON t.id = o.ref ORDER BY o.id", "1", "2"},
        {"SELECT COUNT(*) FROM " + table_ + " GROUP BY val ORDER BY 1", "1", "1"},
        {"SELECT id FROM " + table_ + " UNION SELECT id FROM " + other + " ORDER BY 1", "1", "3"},
    };
    const struct {
        const char* name;
        SQLINTEGER attr;
        SQLULEN value;
        SQLULEN keyset;
    } asks[] = {
        {"scrollable", SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, 0},
        {"keyset", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, 0},
        {"mixed", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, 5},
        {"dynamic", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, 0},
    };
    for (const auto& s : statements) {
        for (const auto& a : asks) {
            SCOPED_TRACE(std::string(a.name) + ": " + s.sql);
            SQLHSTMT st = nullptr;
            SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(st, a.attr, (SQLPOINTER)a.value, 0))) << diag(SQL_HANDLE_STMT, st);
            if (a.keyset) SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)a.keyset, 0);
            EXPECT_EQ(SQLPrepare(st, (SQLCHAR*)s.sql.c_str(), SQL_NTS), SQL_SUCCESS_WITH_INFO)
                << diag(SQL_HANDLE_STMT, st);
            EXPECT_EQ(state(st), "01S02") << diag(SQL_HANDLE_STMT, st);
            SQLULEN type = 0, concurrency = 0;
            SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
            SQLGetStmtAttr(st, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr);
            EXPECT_EQ(type, SQL_CURSOR_STATIC);
            EXPECT_EQ(concurrency, SQL_CONCUR_READ_ONLY);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(st))) << diag(SQL_HANDLE_STMT, st);
            char v[32] = "";
            SQLLEN len = 0;
            SQLBindCol(st, 1, SQL_C_CHAR, v, sizeof v, &len);
            EXPECT_EQ(SQLFetchScroll(st, SQL_FETCH_LAST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
            EXPECT_STREQ(v, s.last);
            EXPECT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
            EXPECT_STREQ(v, s.first);
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        }
    }
    exec_quiet("DROP TABLE " + other);
}

// Where the database cannot tell the driver its current schema (a JDBC
// driver without Connection.getSchema; here a stand-in data source over the
// real one), an unqualified name that several owners hold is the user's own
// table, the one the database reads first; when none is the user's the
// cursor fails (42S02) rather than guess. Every change is read back from the
// fixture's connection.
TEST_P(CursorSetup, TablesOfSeveralOwnersWhereTheCurrentSchemaIsUnknown)
{
    const bool pg = GetParam().pg;
    const std::string other = table_ + "_s1", other2 = table_ + "_s2", t = table_ + "_t";
    // PostgreSQL: a login of the test's own, whose schema it reads first
    // ("$user"); H2: the user's schema made the current one.
    const std::string user = pg ? table_ + "_own" : "SA";
    for (const std::string& s : {other, other2}) {
        exec_quiet("DROP SCHEMA " + s + " CASCADE");
        exec(dbc_, "CREATE SCHEMA " + s);
    }
    if (pg) {
        exec_quiet("DROP SCHEMA " + user + " CASCADE");
        exec_quiet("DROP ROLE " + user);
        exec(dbc_, "CREATE ROLE " + user + " LOGIN PASSWORD 'zs-own'");
        exec(dbc_, "CREATE SCHEMA " + user + " AUTHORIZATION " + user);
        for (const std::string& s : {other, other2}) exec(dbc_, "GRANT USAGE ON SCHEMA " + s + " TO " + user);
    } else {
        exec(dbc_, "CREATE SCHEMA IF NOT EXISTS " + user);
        exec_quiet("DROP TABLE " + user + "." + t);
    }
    for (const std::string& s : {user, other, other2}) {
        exec(dbc_, "CREATE TABLE " + s + "." + t + " (id INTEGER NOT NULL PRIMARY KEY, val VARCHAR(20))");
        exec(dbc_, "INSERT INTO " + s + "." + t + " VALUES (1, 'a'), (2, 'b')");
        if (pg) exec(dbc_, "GRANT ALL ON " + s + "." + t + " TO " + user);
    }
    // The same database through the stand-in.
    std::string text = "DRIVER={" + std::string(GetParam().driver) +
                       "};JDBC={zandorix.e2e.UnknownSchemaDataSource;zandorix.e2e.UnknownSchemaDataSource};";
    if (pg) {
        const zdx_test::PgCluster& c = zdx_test::pg_cluster();
        text += "URL={URL=jdbc:postgresql://" + c.host + ":" + std::to_string(c.port) + "/" + c.database +
                "};UID=" + user + ";PWD=zs-own";
    } else {
        text += "URL={URL=jdbc:h2:mem:cursor};UID=sa";
    }
    const std::string saved = connStr_;
    connStr_ = text;
    SQLHDBC dbc = connect();
    connStr_ = saved;
    ASSERT_NE(dbc, nullptr);
    if (!pg) exec(dbc, "SET SCHEMA " + user);

    EXPECT_EQ(update_second(dbc, t, "mine"), "");
    EXPECT_EQ(query(dbc_, "SELECT id, val FROM " + user + "." + t + " ORDER BY id"), "1|a;2|mine");
    // Read in another schema, none of the tables the user's.
    exec(dbc_, "DROP TABLE " + user + "." + t);
    exec(dbc, pg ? "SET search_path TO " + other + ", " + other2 : "SET SCHEMA " + other);
    EXPECT_EQ(update_second(dbc, t, "wrong"), "prepare 42S02");
    EXPECT_EQ(query(dbc_, "SELECT id, val FROM " + other + "." + t + " ORDER BY id"), "1|a;2|b");
    EXPECT_EQ(query(dbc_, "SELECT id, val FROM " + other2 + "." + t + " ORDER BY id"), "1|a;2|b");
    disconnect(dbc);
    for (const std::string& s : {other, other2}) exec(dbc_, "DROP SCHEMA " + s + " CASCADE");
    if (pg) {
        exec(dbc_, "DROP SCHEMA " + user + " CASCADE");
        exec(dbc_, "DROP ROLE " + user);
    }
}

// A static result too large for memory whose cache files cannot be made
// (the temporary folder is not there): the fetch that needs them fails with
// a message that names the folder and the system's reason; with the folder
// back, the same statement scrolls.
TEST_P(CursorSetup, ACacheFileThatCannotBeMadeSaysWhereAndWhy)
{
    make_table(table_, 6000);
    const char* was = getenv("TMPDIR");
    const std::string saved = was ? was : "";
    const std::string missing = "/nonexistent/zdx_cache_folder";
    const std::string sql = "SELECT id FROM " + table_ + " ORDER BY id";
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "with the folder" : "without the folder");
        if (folder) {
            if (was) setenv("TMPDIR", saved.c_str(), 1);
            else unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", missing.c_str(), 1);
        }
        SQLHSTMT st = cursor(SQL_CURSOR_STATIC, 1);
        ASSERT_EQ(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        zdx_test::Rowset r;
        r.bind(st);
        const SQLRETURN rc = SQLFetchScroll(st, SQL_FETCH_LAST, 0);
        if (folder) {
            EXPECT_EQ(rc, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
            EXPECT_EQ(r.ids(1), "6000");
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
            const std::string said = diag(SQL_HANDLE_STMT, st);
            EXPECT_EQ(states(SQL_HANDLE_STMT, st), "HY000") << said;
            EXPECT_NE(said.find(missing), std::string::npos) << said;
            EXPECT_NE(said.find("No such file or directory"), std::string::npos) << said;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, CursorSetup, ::testing::ValuesIn(zdx_test::cursor_targets()), zdx_test::target_name);

}  // namespace

// The fixture of the scrollable-cursor tests through unixODBC: one process
// set-up (driver folder, class path, private odbc.ini), connections to H2
// or the PostgreSQL cluster with either build, and small helpers for
// tables, cursors and rowsets.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "harness/driver_process.h"
#include "harness/odbc_ini.h"
#include "harness/pg_info.h"
#include "test_paths.h"

namespace zdx_test {

// One test parameter. The driver text is put between the braces of DRIVER={} and is also searched
// for "Unicode" to tell the two builds apart, here and in the table names.
struct Target {
    const char* driver;
    bool pg;
};

// Google Test needs a different suffix for each parameter, so both fields go into it: a driver
// whose name contains "Unicode" with pg set gives "PgWide".
inline std::string target_name(const testing::TestParamInfo<Target>& p)
{
    return std::string(p.param.pg ? "Pg" : "H2") + (strstr(p.param.driver, "Unicode") ? "Wide" : "Ansi");
}

inline std::vector<Target> cursor_targets()
{
    // The PostgreSQL pairs are listed even when no cluster runs; SetUp then skips them, so they
    // still show up in the test report.
    return {{kDriverWide, false}, {kDriverNarrow, false}, {kDriverWide, true}, {kDriverNarrow, true}};
}

// SetUp reads version_, extraKeywords_ and tablePrefix_, so a derived fixture has to set them in
// its constructor or before it calls this SetUp.
class CursorTest : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override
    {
        // Runs before the first ODBC call, so that the environment is in place when the driver
        // manager starts looking for drivers.
        driver_process("zdx_e2e_cursor_");
        if (GetParam().pg) {
            const PgCluster& pg = pg_cluster();
            // The skip returns from SetUp with env_ and dbc_ still null, which is why TearDown
            // tests both.
            if (!pg.available) GTEST_SKIP() << pg.reason;
            connStr_ = std::string("DRIVER={") + GetParam().driver +
                       "};JDBC={org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource};URL={ServerName=" +
                       pg.host + ";PortNumber=" + std::to_string(pg.port) + ";DatabaseName=" + pg.database +
                       "};UID=" + pg.user + ";PWD=" + pg.password;
        } else {
            // The in-memory database is found by its name, so further connections of the test see
            // the same tables.
            connStr_ = std::string("DRIVER={") + GetParam().driver +
                       "};JDBC={org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource};URL={URL=jdbc:h2:mem:cursor};UID=sa";
        }
        // Neither string above ends in a semicolon, so the extra keywords have to begin with one.
        connStr_ += extraKeywords_;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        // The version has to be declared before a connection handle is allocated, or the driver
        // manager refuses the allocation. The number itself travels in the pointer argument.
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(version_), 0);
        dbc_ = connect();
        ASSERT_NE(dbc_, nullptr);
        // Each build gets its own table, "zc_w" or "zc_a" with the default prefix. Only the name
        // is made here; make_table creates the table.
        table_ = tablePrefix_ + (strstr(GetParam().driver, "Unicode") ? "w" : "a");
    }
    void TearDown() override
    {
        if (dbc_) {
            SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    // Opens one more connection with the fixture's string, or records a test failure and returns
    // null. TearDown closes dbc_ alone, so a test passes any other handle to disconnect() before
    // it ends; an environment with live connections cannot be freed.
    SQLHDBC connect()
    {
        SQLHDBC dbc = nullptr;
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc);
        SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connStr_.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc)) {
            ADD_FAILURE() << "connect: " << diag(SQL_HANDLE_DBC, dbc);
            return nullptr;
        }
        return dbc;
    }
    void disconnect(SQLHDBC dbc)
    {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    // The first diagnostic record as "STATE text" ("" when there is none).
    static std::string diag(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec = 1)
    {
        // Five characters of SQLSTATE and the terminator. A message too long for its buffer is
        // cut, but the call still counts as succeeded. The next ODBC call on the handle discards
        // its records, so they are read right after the failure.
        SQLCHAR state[6] = "", text[1024] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, rec, state, &native, text, sizeof text, &len))) return "";
        return std::string((char*)state) + " " + (char*)text;
    }
    static std::string state(SQLHSTMT st) { return diag(SQL_HANDLE_STMT, st).substr(0, 5); }
    // Every diagnostic record's state, joined by ",".
    static std::string states(SQLSMALLINT type, SQLHANDLE h)
    {
        std::string all;
        // Records count from 1 and have no gaps, so the first empty answer ends the list. Two
        // warnings might give "01S02,01004".
        for (SQLSMALLINT i = 1;; ++i) {
            const std::string d = diag(type, h, i);
            if (d.empty()) break;
            all += (all.empty() ? "" : ",") + d.substr(0, 5);
        }
        return all;
    }
    void exec(SQLHDBC dbc, const std::string& sql)
    {
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
        // SQL_NO_DATA is what ODBC 3 returns for an UPDATE or DELETE that matched no row, so it
        // passes. A real failure is recorded and the test goes on.
        EXPECT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << sql << ": " << diag(SQL_HANDLE_STMT, st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    // Ignores the outcome, for statements that may rightly fail, such as make_table's DROP of a
    // table not yet there.
    void exec_quiet(const std::string& sql)
    {
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
        SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    // The rows of a query as "a|b;c|d" (NULL as "~"), read on another statement.
    std::string query(SQLHDBC dbc, const std::string& sql)
    {
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        std::string out;
        if (!SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
            out = "error: " + diag(SQL_HANDLE_STMT, st);
            SQLFreeHandle(SQL_HANDLE_STMT, st);
            return out;
        }
        SQLSMALLINT cols = 0;
        SQLNumResultCols(st, &cols);
        while (SQL_SUCCEEDED(SQLFetch(st))) {
            if (!out.empty()) out += ";";
            for (SQLSMALLINT c = 1; c <= cols; ++c) {
                char buf[256];
                SQLLEN ind = 0;
                SQLGetData(st, c, SQL_C_CHAR, buf, sizeof buf, &ind);
                if (c > 1) out += "|";
                // A NULL leaves buf unwritten, so the indicator decides before buf is looked at.
                // Values are cut at 255 characters.
                out += ind == SQL_NULL_DATA ? std::string("~") : std::string(buf);
            }
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return out;
    }
    // A table of n rows: id 1..n (primary key), val 'v<id>'.
    void make_table(const std::string& name, int n)
    {
        exec_quiet("DROP TABLE " + name);
        exec(dbc_, "CREATE TABLE " + name + " (id INTEGER NOT NULL PRIMARY KEY, val VARCHAR(20))");
        // Each database has its own row generator; both include their two bounds, so n = 3 gives
        // (1,'v1'), (2,'v2') and (3,'v3').
        if (GetParam().pg)
            exec(dbc_, "INSERT INTO " + name + " SELECT g, 'v' || g FROM generate_series(1, " + std::to_string(n) +
                           ") g");
        else
            exec(dbc_, "INSERT INTO " + name + " SELECT X, 'v' || X FROM SYSTEM_RANGE(1, " + std::to_string(n) + ")");
    }
    // Returns a statement that is not yet executed, because the cursor type cannot change once a
    // cursor is open. The caller executes and frees it; a null dbc stands for dbc_.
    SQLHSTMT cursor(SQLULEN type, SQLULEN rowset, SQLHDBC dbc = nullptr)
    {
        SQLHSTMT st = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc ? dbc : dbc_, &st);
        SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0);
        SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rowset, 0);
        return st;
    }
    // Through a keyset cursor with values concurrency on dbc over SELECT id,
    // val FROM `from` ORDER BY id, row 2 gets val := v by SQLSetPos: "" when
    // it did, else where it failed and the first SQLSTATE.
    std::string update_second(SQLHDBC dbc, const std::string& from, const char* v);

    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    std::string connStr_;
    std::string extraKeywords_;   // appended to the connection string
    // Test programs that share the PostgreSQL database run side by side:
    // each names its tables apart.
    std::string tablePrefix_ = "zc_";
    std::string table_;
    SQLULEN version_ = SQL_OV_ODBC3;
};

// The rowset the bound arrays hold: ids, or -1 for rows not there.
struct Rowset {
    // The driver writes one entry per row of the rowset into each array, so the statement's
    // SQL_ATTR_ROW_ARRAY_SIZE must not exceed this.
    static constexpr int kMax = 10;
    SQLINTEGER id[kMax];
    SQLLEN idLen[kMax];
    SQLUSMALLINT status[kMax];
    SQLULEN fetched = 0;
    void bind(SQLHSTMT st)
    {
        // The statement keeps these addresses and writes through them at each fetch, so the object
        // has to stay in place as long as the statement fetches.
        SQLBindCol(st, 1, SQL_C_SLONG, id, sizeof id[0], idLen);
        SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status, 0);
        SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    }
    std::string ids(int n) const
    {
        std::string s;
        for (int i = 0; i < n; ++i) {
            if (i) s += ",";
            // The status is checked first, as a missing row leaves its id unwritten. With rows 4
            // and 5 in a rowset of three, the result is "4,5,-".
            s += status[i] == SQL_ROW_NOROW ? std::string("-") : std::to_string(id[i]);
        }
        return s;
    }
};

// A rowset of (id, val) bound column-wise, with row statuses and the count
// of rows fetched, for cursors that change rows.
template <int N>
struct IdValRows {
    static constexpr int kMax = N;
    SQLINTEGER id[kMax];
    SQLLEN idLen[kMax];
    // The 20 characters of make_table's val column and the terminator.
    SQLCHAR val[kMax][21];
    SQLLEN valLen[kMax];
    SQLUSMALLINT status[kMax];
    SQLULEN fetched = 0;
    void bind(SQLHSTMT st)
    {
        SQLBindCol(st, 1, SQL_C_SLONG, id, sizeof id[0], idLen);
        // For character data the buffer length is also the step between rows: row i starts 21 * i
        // bytes into val.
        SQLBindCol(st, 2, SQL_C_CHAR, val, sizeof val[0], valLen);
        SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status, 0);
        SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    }
    // Changes only the bound buffer; SQLSetPos sends it later. The row counts from 0 here but from
    // 1 in SQLSetPos, and v may have at most 20 bytes.
    void set(int row, const char* v)
    {
        strcpy(reinterpret_cast<char*>(val[row]), v);
        valLen[row] = SQL_NTS;
    }
    std::string statuses(int n) const
    {
        std::string s;
        // The ODBC row statuses are single digits, so each row takes one character: "02" is an
        // unchanged row followed by an updated one.
        for (int i = 0; i < n; ++i) s += std::to_string(status[i]);
        return s;
    }
};

// Defined down here because it needs IdValRows complete.
inline std::string CursorTest::update_second(SQLHDBC dbc, const std::string& from, const char* v)
{
    SQLHSTMT st = cursor(SQL_CURSOR_KEYSET_DRIVEN, 2, dbc);
    // Set before the execute; the default concurrency is read-only, which would refuse the update.
    SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
    const std::string sql = "SELECT id, val FROM " + from + " ORDER BY id";
    const SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
    std::string out;
    IdValRows<2> r;
    // SQL_SUCCESS_WITH_INFO counts as a failure too: that is how a driver reports that it replaced
    // the requested cursor type or concurrency by another.
    if (rc != SQL_SUCCESS) {
        out = "prepare " + state(st);
    } else if (r.bind(st), SQLFetchScroll(st, SQL_FETCH_FIRST, 0) != SQL_SUCCESS) {
        out = "fetch " + state(st);
    } else {
        // Index 1 is row 2 of the SQLSetPos below. The bound id goes back with the value it was
        // fetched with.
        r.set(1, v);
        if (SQLSetPos(st, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE) != SQL_SUCCESS) out = "update " + state(st);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return out;
}

}  // namespace zdx_test

// The rows of agent/attr_rows.inc through unixODBC on H2 and on the
// PostgreSQL cluster, both builds: every plain row is set, read back and
// seen as it should be by a new statement; every option given again to each
// new Java statement still holds after a new prepare; a bind type set on
// the connection binds the columns of a new statement by row; an option the
// JDBC driver refuses says so in its words.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "agent/agent_attr.h"
#include "e2e/session.h"

namespace {

using zdx_e2e::Session;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }
SQLPOINTER number(SQLULEN v) { return reinterpret_cast<SQLPOINTER>(v); }

using Attributes = zdx_e2e::TargetTest;

// A value of the row other than its default.
SQLULEN other_value(const AttrFacts& row)
{
    return static_cast<SQLULEN>(row.form == AttrForm::Flag ? !row.def : row.def + 1);
}

// What a get of the row answers after a set of v: the default for a row
// that is taken and changes nothing.
SQLULEN answered(const AttrFacts& row, SQLULEN v) { return AttrIgnored(row) ? static_cast<SQLULEN>(row.def) : v; }

// The Driver Manager keeps the trace to itself: neither reaches the driver.
bool kept_by_the_driver_manager(const AttrFacts& row)
{
    return row.handle == AttrHandle::Conn && (row.odbc == SQL_OPT_TRACE || row.odbc == SQL_OPT_TRACEFILE);
}

std::string first_column(SQLHSTMT h)
{
    if (!SQL_SUCCEEDED(SQLExecDirect(h, sqltext("SELECT 1"), SQL_NTS)) || !SQL_SUCCEEDED(SQLFetch(h)))
        return "error " + zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    std::string v = zdx_e2e::ColumnText(h, 1);
    SQLCloseCursor(h);
    return v;
}

SQLRETURN set_stmt(SQLHSTMT h, const AttrFacts& row, SQLULEN v)
{
    return AttrServed(row, true) ? SQLSetStmtAttr(h, row.odbc, number(v), 0)
                                 : SQLSetStmtOption(h, static_cast<SQLUSMALLINT>(row.odbc), v);
}

SQLULEN get_stmt(SQLHSTMT h, const AttrFacts& row)
{
    SQLULEN v = 0xDEAD;
    const SQLRETURN rc = AttrServed(row, true) ? SQLGetStmtAttr(h, row.odbc, &v, 0, nullptr)
                                               : SQLGetStmtOption(h, static_cast<SQLUSMALLINT>(row.odbc), &v);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << row.name << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    // The option calls answer 32 bits of a row that is not Len.
    return row.form == AttrForm::Len || AttrServed(row, true) ? v : static_cast<uint32_t>(v);
}

TEST_P(Attributes, EveryPlainStatementOptionIsSetReadAndSeenByNewStatements)
{
    // An ODBC 2 application: its options set on the connection are the
    // defaults of its statements.
    Session v2(GetParam(), "", s().h2db(), SQL_OV_ODBC2);
    ASSERT_TRUE(v2.ok()) << v2.why();
    int plain = 0;
    for (const AttrFacts& row : kAttrRows) {
        if (row.handle != AttrHandle::Stmt || !row.plain) continue;
        ++plain;
        const SQLULEN v = other_value(row);
        SQLHSTMT h = s().stmt();
        ZDX_STMT_OK(set_stmt(h, row, v), h);
        EXPECT_EQ(get_stmt(h, row), answered(row, v)) << row.name;
        EXPECT_EQ(first_column(h), "1") << row.name;
        // A statement of its own keeps the default.
        EXPECT_EQ(get_stmt(s().stmt(), row), static_cast<SQLULEN>(row.def)) << row.name;
        if (!row.inherit) continue;
        ZDX_OK(SQLSetConnectOption(v2.dbc(), static_cast<SQLUSMALLINT>(row.odbc), v), SQL_HANDLE_DBC, v2.dbc());
        SQLHSTMT fresh = v2.stmt();
        EXPECT_EQ(get_stmt(fresh, row), answered(row, v)) << row.name;
        EXPECT_EQ(first_column(fresh), "1") << row.name;
        ZDX_OK(SQLSetConnectOption(v2.dbc(), static_cast<SQLUSMALLINT>(row.odbc), static_cast<SQLULEN>(row.def)),
               SQL_HANDLE_DBC, v2.dbc());
    }
    EXPECT_GT(plain, 0);
}

SQLRETURN set_conn(SQLHDBC c, const AttrFacts& row, SQLULEN v)
{
    return AttrServed(row, true) ? SQLSetConnectAttr(c, row.odbc, number(v), 0)
                                 : SQLSetConnectOption(c, static_cast<SQLUSMALLINT>(row.odbc), v);
}

SQLUINTEGER get_conn(SQLHDBC c, const AttrFacts& row)
{
    SQLUINTEGER v = 0xDEAD;
    const SQLRETURN rc = AttrServed(row, true) ? SQLGetConnectAttr(c, row.odbc, &v, 0, nullptr)
                                               : SQLGetConnectOption(c, static_cast<SQLUSMALLINT>(row.odbc), &v);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << row.name << "\n" << zdx_e2e::Diag(SQL_HANDLE_DBC, c);
    return v;
}

// Set before the connect and kept by it (the isolation level given to the
// agent as it opens), and set again while open: ODBC (the Driver Manager)
// takes some only before (SQL_ATTR_PACKET_SIZE) and some only after
// (SQL_ATTR_TRANSLATE_OPTION), every one at least once.
TEST_P(Attributes, EveryPlainConnectionAttributeIsKeptOverTheConnectAndSetWhileOpen)
{
    for (const AttrFacts& row : kAttrRows) {
        if (row.handle != AttrHandle::Conn || !row.plain || kept_by_the_driver_manager(row)) continue;
        // A connection of its own: the attribute changes nothing of another test's.
        SQLHENV env = SQL_NULL_HENV;
        SQLHDBC dbc = SQL_NULL_HDBC;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, number(SQL_OV_ODBC3), 0);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        const SQLULEN before = other_value(row);
        const bool setBefore = SQL_SUCCEEDED(set_conn(dbc, row, before));
        if (!setBefore) {
            EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_DBC, dbc), "08003") << row.name;
        }
        std::string text = zdx_e2e::ConnectString(GetParam(), s().h2db());
        const SQLRETURN connected = SQLDriverConnect(dbc, nullptr, sqltext(text), SQL_NTS, nullptr, 0, nullptr,
                                                     SQL_DRIVER_NOPROMPT);
        EXPECT_TRUE(SQL_SUCCEEDED(connected)) << row.name << "\n" << zdx_e2e::Diag(SQL_HANDLE_DBC, dbc);
        if (SQL_SUCCEEDED(connected)) {
            if (setBefore) {
                EXPECT_EQ(get_conn(dbc, row), answered(row, before)) << row.name;
            }
            const SQLULEN open = before + 1;
            const bool setOpen = SQL_SUCCEEDED(set_conn(dbc, row, open));
            if (setOpen) {
                EXPECT_EQ(get_conn(dbc, row), answered(row, open)) << row.name;
            } else {
                EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_DBC, dbc), "HY011") << row.name;
            }
            EXPECT_TRUE(setBefore || setOpen) << row.name;
            SQLHSTMT h = SQL_NULL_HSTMT;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
            EXPECT_EQ(first_column(h), "1") << row.name;
            SQLFreeHandle(SQL_HANDLE_STMT, h);
            SQLDisconnect(dbc);
        }
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
}

// How each option given again to every new Java statement shows that it
// holds on the statement h, after a new prepare made a new Java statement.
struct ReplayCheck {
    SQLULEN value;
    std::function<void(Session&, SQLHSTMT)> holds;
};

std::map<AttrRow, ReplayCheck> replay_checks(bool pg)
{
    const std::string endless = pg ? "SELECT pg_sleep(300)"
                                   : "SELECT SUM(A.X * B.X) FROM SYSTEM_RANGE(1, 1000000) A, "
                                     "SYSTEM_RANGE(1, 1000000) B";
    return {
        {ATTR_QUERY_TIMEOUT,
         {1,
          [endless](Session&, SQLHSTMT h) {
              // Without it the statement would run for minutes.
              ZDX_EXPECT_STATE(SQLExecDirect(h, sqltext(endless), SQL_NTS), SQL_HANDLE_STMT, h, SQL_ERROR, "HYT00");
          }}},
        {ATTR_MAX_ROWS,
         {2,
          [](Session& s, SQLHSTMT h) {
              const std::string sql = s.pg() ? "SELECT g FROM generate_series(1, 5) g" : "SELECT X FROM SYSTEM_RANGE(1, 5)";
              ZDX_STMT_OK(SQLExecDirect(h, sqltext(sql), SQL_NTS), h);
              int rows = 0;
              while (SQL_SUCCEEDED(SQLFetch(h))) ++rows;
              EXPECT_EQ(rows, 2);
              SQLCloseCursor(h);
          }}},
    };
}

TEST_P(Attributes, OptionsGivenToEachNewJavaStatementHoldAfterANewPrepare)
{
    const auto checks = replay_checks(s().pg());
    for (const AttrFacts& row : kAttrRows) {
        if (!row.replay) continue;
        const auto check = checks.find(AttrIndex(row));
        ASSERT_NE(check, checks.end()) << row.name << " is given again to each new Java statement: say how it shows";
        SQLHSTMT h = s().stmt();
        // Set before the statement has a Java statement, and kept over two.
        ZDX_STMT_OK(SQLSetStmtAttr(h, row.odbc, number(check->second.value), 0), h);
        for (const char* sql : {"SELECT 1", "SELECT 2"}) {
            ZDX_STMT_OK(SQLPrepare(h, sqltext(sql), SQL_NTS), h);
            EXPECT_EQ(get_stmt(h, row), check->second.value) << row.name;
        }
        check->second.holds(s(), h);
    }
}

// A bind type set on the connection by an ODBC 2 application binds the
// columns of its new statements by row, as its own does.
TEST_P(Attributes, BindTypeSetOnTheConnectionBindsNewStatementsByRow)
{
    struct Row {
        SQLINTEGER id;
        SQLLEN idLen;
        SQLINTEGER twice;
        SQLLEN twiceLen;
    };
    Session v2(GetParam(), "", s().h2db(), SQL_OV_ODBC2);
    ASSERT_TRUE(v2.ok()) << v2.why();
    ZDX_OK(SQLSetConnectOption(v2.dbc(), SQL_BIND_TYPE, sizeof(Row)), SQL_HANDLE_DBC, v2.dbc());
    SQLHSTMT h = v2.stmt();
    ZDX_STMT_OK(SQLSetStmtOption(h, SQL_ROWSET_SIZE, 3), h);
    Row rows[3];
    memset(rows, 0, sizeof rows);
    ZDX_STMT_OK(SQLBindCol(h, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].idLen), h);
    ZDX_STMT_OK(SQLBindCol(h, 2, SQL_C_SLONG, &rows[0].twice, 0, &rows[0].twiceLen), h);
    const std::string sql = v2.pg() ? "SELECT g, 2 * g FROM generate_series(1, 3) g ORDER BY 1"
                                    : "SELECT X, 2 * X FROM SYSTEM_RANGE(1, 3) ORDER BY 1";
    ZDX_STMT_OK(SQLExecDirect(h, sqltext(sql), SQL_NTS), h);
    SQLULEN fetched = 0;
    SQLUSMALLINT status[3];
    ZDX_STMT_OK(SQLExtendedFetch(h, SQL_FETCH_NEXT, 0, &fetched, status), h);
    ASSERT_EQ(fetched, 3u);
    for (SQLINTEGER i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].id, i + 1) << i;
        EXPECT_EQ(rows[i].twice, 2 * (i + 1)) << i;
        EXPECT_EQ(rows[i].idLen, static_cast<SQLLEN>(sizeof(SQLINTEGER))) << i;
    }
}

// A statement option the JDBC driver refuses (H2 through a data source whose
// statements refuse any query timeout but 0): the refusal carries the JDBC
// driver's words and SQLSTATE, the option keeps the value it had, and the
// statement runs on as before.
using RefusedOptions = zdx_e2e::TargetTest;

TEST_P(RefusedOptions, CarryTheJdbcDriversWordsAndChangeNothing)
{
    std::string text = zdx_e2e::ConnectString(GetParam(), s().h2db());
    for (size_t at; (at = text.find("org.h2.jdbcx.JdbcDataSource")) != std::string::npos;)
        text.replace(at, strlen("org.h2.jdbcx.JdbcDataSource"), "zandorix.e2e.RefusingOptionsDataSource");
    SQLHDBC dbc = SQL_NULL_HDBC;
    ZDX_OK(SQLAllocHandle(SQL_HANDLE_DBC, s().env(), &dbc), SQL_HANDLE_ENV, s().env());
    ZDX_OK(SQLDriverConnect(dbc, nullptr, sqltext(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
           SQL_HANDLE_DBC, dbc);
    SQLHSTMT h = SQL_NULL_HSTMT;
    ZDX_OK(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_HANDLE_DBC, dbc);
    ZDX_STMT_OK(SQLPrepare(h, sqltext("SELECT 1"), SQL_NTS), h);
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, number(7), 0), SQL_ERROR);
    EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), "0A000");
    EXPECT_NE(zdx_e2e::Diag(SQL_HANDLE_STMT, h).find("Query timeouts are switched off on this server"),
              std::string::npos)
        << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    SQLULEN timeout = 99;
    ZDX_STMT_OK(SQLGetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, &timeout, 0, nullptr), h);
    EXPECT_EQ(timeout, 0u);
    EXPECT_EQ(SQLExecDirect(h, sqltext("SELECT 2"), SQL_NTS), SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(h))) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(zdx_e2e::ColumnText(h, 1), "2");
    SQLFreeStmt(h, SQL_CLOSE);
    // More rows than a JDBC statement counts: as many as it counts, and
    // the call says so; no count past 32 bits is read as its low bits.
    for (const SQLULEN rows : {SQLULEN{0x80000000u}, (SQLULEN{1} << 32) + 5}) {
        EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_MAX_ROWS, number(rows), 0), SQL_SUCCESS_WITH_INFO) << rows;
        EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), "01S02") << rows;
        SQLULEN kept = 0;
        ZDX_STMT_OK(SQLGetStmtAttr(h, SQL_ATTR_MAX_ROWS, &kept, 0, nullptr), h);
        EXPECT_EQ(kept, 2147483647u) << rows;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

INSTANTIATE_TEST_SUITE_P(Targets, Attributes, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);
INSTANTIATE_TEST_SUITE_P(Targets, RefusedOptions, ::testing::ValuesIn(zdx_e2e::H2Targets()), zdx_e2e::TargetName);

}  // namespace

// What applications read back from the driver through unixODBC, on H2 and
// on the PostgreSQL cluster, both builds: SQL_NO_DATA for changes of no
// row, the header fields of the diagnostics, the connection timeout, cells
// SQLGetData could not deliver, SQLCopyDesc's refusals, parameters of
// INSERT ... SELECT, the long form of escape clauses, a connection the
// database dropped, and the states of requests out of place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/odbc_ini.h"
#include "harness/pg_info.h"

namespace {

using zdx_e2e::Session;
using zdx_e2e::States;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

using Answers = zdx_e2e::TargetTest;

SQLLEN row_count(SQLHSTMT h)
{
    SQLLEN n = -99;
    EXPECT_EQ(SQLRowCount(h, &n), SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    return n;
}

SQLHDESC desc_of(SQLHSTMT h, SQLINTEGER which)
{
    SQLHDESC d = SQL_NULL_HDESC;
    EXPECT_EQ(SQLGetStmtAttr(h, which, &d, 0, nullptr), SQL_SUCCESS);
    return d;
}

// ---- changes of no row -----------------------------------------------------------------------

// An UPDATE or DELETE that changes no row answers SQL_NO_DATA to an ODBC 3
// application, from SQLExecDirect, SQLExecute and the SQLParamData that
// runs it, and counts 0; with parameter sets only when no set changed a
// row. Other statements, and an ODBC 2 application, get SQL_SUCCESS.
TEST_P(Answers, ChangesOfNoRowAnswerNoData)
{
    ASSERT_EQ(s().create("an_nodata", "id INTEGER, name VARCHAR(20)"), "");
    const std::string t = s().table("an_nodata");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b'), (3, 'c')"), "");
    SQLHSTMT h = s().stmt();
    const struct {
        std::string sql;
        SQLRETURN rc;
        SQLLEN rows;
    } cases[] = {
        {"UPDATE " + t + " SET name = 'x' WHERE id = 9", SQL_NO_DATA, 0},
        {"  delete from " + t + " where id > 8", SQL_NO_DATA, 0},
        {"UPDATE " + t + " SET name = 'y' WHERE id = 1", SQL_SUCCESS, 1},
        {"INSERT INTO " + t + " SELECT id, name FROM " + t + " WHERE id = 9", SQL_SUCCESS, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SQLExecDirect(h, sqltext(c.sql), SQL_NTS), c.rc) << c.sql << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        EXPECT_EQ(row_count(h), c.rows) << c.sql;
    }

    // Prepared, with a parameter, then with parameter sets.
    SQLINTEGER ids[2] = {9, 2};
    SQLLEN inds[2] = {0, 0};
    ZDX_STMT_OK(SQLPrepare(h, sqltext("UPDATE " + t + " SET name = 'z' WHERE id = ?"), SQL_NTS), h);
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, inds), h);
    EXPECT_EQ(SQLExecute(h), SQL_NO_DATA);
    EXPECT_EQ(row_count(h), 0);
    ids[0] = 2;
    EXPECT_EQ(SQLExecute(h), SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(row_count(h), 1);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), h);
    ids[0] = 8;
    ids[1] = 9;
    EXPECT_EQ(SQLExecute(h), SQL_NO_DATA);
    EXPECT_EQ(row_count(h), 0);
    ids[1] = 3;
    EXPECT_EQ(SQLExecute(h), SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(row_count(h), 1);

    // The value given at execution: the last SQLParamData runs the statement.
    SQLHSTMT d = s().stmt();
    SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(0);
    char token[8] = "";
    ZDX_STMT_OK(SQLPrepare(d, sqltext("DELETE FROM " + t + " WHERE name = ?"), SQL_NTS), d);
    ZDX_STMT_OK(SQLBindParameter(d, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, token, 0, &atExec), d);
    ASSERT_EQ(SQLExecute(d), SQL_NEED_DATA);
    SQLPOINTER which = nullptr;
    ASSERT_EQ(SQLParamData(d, &which), SQL_NEED_DATA);
    ZDX_STMT_OK(SQLPutData(d, sqltext("nobody"), SQL_NTS), d);
    EXPECT_EQ(SQLParamData(d, &which), SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, d);
    EXPECT_EQ(row_count(d), 0);

    Session other(GetParam(), "", s().h2db());
    ASSERT_TRUE(other.ok()) << other.why();
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM " + t), "3");
    EXPECT_EQ(other.scalar("SELECT name FROM " + t + " WHERE id = 3"), "z");

    // An ODBC 2 application is told SQL_SUCCESS.
    Session v2(GetParam(), "", s().h2db(), SQL_OV_ODBC2);
    ASSERT_TRUE(v2.ok()) << v2.why();
    SQLHSTMT h2 = v2.stmt();
    EXPECT_EQ(SQLExecDirect(h2, sqltext("DELETE FROM " + t + " WHERE id = 9"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(row_count(h2), 0);
}

// ---- diagnostics ------------------------------------------------------------------------------

// The header fields of a statement's diagnostics, asked in both widths.
TEST_P(Answers, HeaderFieldsOfTheDiagnostics)
{
    ASSERT_EQ(s().create("an_diag", "id INTEGER"), "");
    const std::string t = s().table("an_diag");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (1), (2), (3)"), "");
    SQLHSTMT h = s().stmt();
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        auto field = [&](SQLSMALLINT id, SQLPOINTER value, SQLSMALLINT size, SQLSMALLINT* len) {
            return wide ? SQLGetDiagFieldW(SQL_HANDLE_STMT, h, 0, id, value, size, len)
                        : SQLGetDiagField(SQL_HANDLE_STMT, h, 0, id, value, size, len);
        };
        auto text = [&](SQLSMALLINT id) {
            char16_t w[64] = {};
            char n[64] = "";
            SQLSMALLINT len = -1;
            const SQLRETURN rc = wide ? field(id, w, sizeof w, &len) : field(id, n, sizeof n, &len);
            EXPECT_EQ(rc, SQL_SUCCESS) << id;
            const std::string s = wide ? std::string(w, w + std::char_traits<char16_t>::length(w)) : n;
            EXPECT_EQ(len, static_cast<SQLSMALLINT>(s.size() * (wide ? 2 : 1))) << id;
            return s;
        };
        ZDX_STMT_OK(SQLExecDirect(h, sqltext("UPDATE " + t + " SET id = id WHERE id < 3"), SQL_NTS), h);
        SQLLEN rows = -99;
        EXPECT_EQ(field(SQL_DIAG_ROW_COUNT, &rows, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(rows, 2);
        rows = -99;
        EXPECT_EQ(field(SQL_DIAG_CURSOR_ROW_COUNT, &rows, 0, nullptr), SQL_SUCCESS);
        SQLINTEGER n = -99;
        EXPECT_EQ(field(SQL_DIAG_NUMBER, &n, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(n, 0);
        SQLRETURN ret = -99;
        EXPECT_EQ(field(SQL_DIAG_RETURNCODE, &ret, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(ret, SQL_SUCCESS);
        EXPECT_EQ(text(SQL_DIAG_DYNAMIC_FUNCTION), "");
        n = -99;
        EXPECT_EQ(field(SQL_DIAG_DYNAMIC_FUNCTION_CODE, &n, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(n, 0);

        ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id FROM " + t), SQL_NTS), h);
        EXPECT_EQ(text(SQL_DIAG_DYNAMIC_FUNCTION), "SELECT CURSOR");
        EXPECT_EQ(field(SQL_DIAG_DYNAMIC_FUNCTION_CODE, &n, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(n, SQL_DIAG_SELECT_CURSOR);
        ZDX_STMT_OK(SQLCloseCursor(h), h);
    }
}

// ---- connection timeout ----------------------------------------------------------------------

// SQL_ATTR_CONNECTION_TIMEOUT is kept, before connecting and after. It
// bounds no statement's run (the query timeout does): a query that keeps the
// connection silent longer than it completes, run by SQLExecDirect or by a
// prepare (which runs such a SELECT at once, inside the request the
// timeout bounds), and the connection stays.
TEST_P(Answers, ConnectionTimeoutLeavesQueriesAlone)
{
    SQLUINTEGER v = 77;
    ZDX_OK(SQLGetConnectAttr(s().dbc(), SQL_ATTR_CONNECTION_TIMEOUT, &v, 0, nullptr), SQL_HANDLE_DBC, s().dbc());
    EXPECT_EQ(v, 0u);
    ZDX_OK(SQLSetConnectAttr(s().dbc(), SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0),
           SQL_HANDLE_DBC, s().dbc());
    ZDX_OK(SQLGetConnectAttr(s().dbc(), SQL_ATTR_CONNECTION_TIMEOUT, &v, 0, nullptr), SQL_HANDLE_DBC, s().dbc());
    EXPECT_EQ(v, 1u);

    // Set before connecting, it is kept through the connect.
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ZDX_OK(SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_HANDLE_DBC,
           dbc);
    const std::string cs = zdx_e2e::ConnectString(GetParam(), s().h2db());
    ZDX_OK(SQLDriverConnect(dbc, nullptr, sqltext(cs), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
           SQL_HANDLE_DBC, dbc);
    ZDX_OK(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, &v, 0, nullptr), SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(v, 1u);

    // The server stays silent for longer than the timeout on PostgreSQL.
    const std::string slow = s().pg() ? "SELECT pg_sleep(2.5), 1" : "SELECT 1, 1";
    for (SQLHDBC c : {s().dbc(), dbc}) {
        SQLHSTMT h = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c, &h), SQL_SUCCESS);
        ZDX_STMT_OK(SQLExecDirect(h, sqltext(slow), SQL_NTS), h);
        ZDX_STMT_OK(SQLFetch(h), h);
        EXPECT_EQ(zdx_e2e::ColumnText(h, 2), "1");
        ZDX_STMT_OK(SQLCloseCursor(h), h);
        ZDX_STMT_OK(SQLPrepare(h, sqltext(slow), SQL_NTS), h);
        ZDX_STMT_OK(SQLExecute(h), h);
        ZDX_STMT_OK(SQLFetch(h), h);
        EXPECT_EQ(zdx_e2e::ColumnText(h, 2), "1");
        ZDX_STMT_OK(SQLCloseCursor(h), h);
        ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT 2"), SQL_NTS), h);
        ZDX_STMT_OK(SQLFetch(h), h);
        EXPECT_EQ(zdx_e2e::ColumnText(h, 1), "2");
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// ---- SQLGetData --------------------------------------------------------------------------------

// A cell SQLGetData could not deliver stays unread: asked again (in another
// C type, or with the indicator its NULL needs) it gives its value.
TEST_P(Answers, CellsNotDeliveredStayUnread)
{
    ASSERT_EQ(s().create("an_getdata", "id INTEGER, name VARCHAR(10), d DATE"), "");
    const std::string t = s().table("an_getdata");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (7, 'abc', NULL)"), "");
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT name, id, d FROM " + t), SQL_NTS), h);
    ZDX_STMT_OK(SQLFetch(h), h);
    SQLINTEGER n = 0;
    SQL_DATE_STRUCT date{};
    char text[16] = "";
    SQLLEN ind = 0;
    // Each cell refused, then asked again as it can be given.
    ZDX_EXPECT_STATE(SQLGetData(h, 1, SQL_C_SLONG, &n, 0, &ind), SQL_HANDLE_STMT, h, SQL_ERROR, "22018");
    ZDX_STMT_OK(SQLGetData(h, 1, SQL_C_CHAR, text, sizeof text, &ind), h);
    EXPECT_STREQ(text, "abc");
    ZDX_EXPECT_STATE(SQLGetData(h, 2, SQL_C_TYPE_DATE, &date, 0, &ind), SQL_HANDLE_STMT, h, SQL_ERROR, "07006");
    ZDX_STMT_OK(SQLGetData(h, 2, SQL_C_SLONG, &n, 0, &ind), h);
    EXPECT_EQ(n, 7);
    ZDX_EXPECT_STATE(SQLGetData(h, 3, SQL_C_CHAR, text, sizeof text, nullptr), SQL_HANDLE_STMT, h, SQL_ERROR, "22002");
    ind = 0;
    ZDX_STMT_OK(SQLGetData(h, 3, SQL_C_CHAR, text, sizeof text, &ind), h);
    EXPECT_EQ(ind, SQL_NULL_DATA);
    // A cell delivered is read.
    EXPECT_EQ(SQLGetData(h, 3, SQL_C_CHAR, text, sizeof text, &ind), SQL_NO_DATA);
}

// SQLGetData on a row of the rowset whose status is SQL_ROW_ERROR (a change
// that conflicted with another connection's) is refused, as on a deleted
// row; the other rows are read.
TEST_P(Answers, RowsInErrorGiveNoData)
{
    ASSERT_EQ(s().create("an_rowerr", "id INTEGER NOT NULL PRIMARY KEY, val VARCHAR(20)"), "");
    const std::string t = s().table("an_rowerr");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (1, 'v1'), (2, 'v2'), (3, 'v3')"), "");
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0),
                h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0), h);
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), h);
    SQLUSMALLINT status[3] = {};
    ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, status, 0), h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id, val FROM " + t + " ORDER BY id"), SQL_NTS), h);
    char val[3][21] = {};
    SQLLEN len[3] = {};
    ZDX_STMT_OK(SQLBindCol(h, 2, SQL_C_CHAR, val, sizeof val[0], len), h);
    ZDX_STMT_OK(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), h);
    Session other(GetParam(), "", s().h2db());
    ASSERT_TRUE(other.ok()) << other.why();
    ASSERT_EQ(other.run("UPDATE " + t + " SET val = 'theirs' WHERE id = 2"), "");
    strcpy(val[1], "mine");
    len[1] = SQL_NTS;
    EXPECT_NE(SQLSetPos(h, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    ASSERT_EQ(status[1], SQL_ROW_ERROR) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    char text[21] = "";
    SQLLEN ind = 0;
    ZDX_STMT_OK(SQLSetPos(h, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), h);
    ZDX_EXPECT_STATE(SQLGetData(h, 1, SQL_C_CHAR, text, sizeof text, &ind), SQL_HANDLE_STMT, h, SQL_ERROR, "HY109");
    ZDX_STMT_OK(SQLSetPos(h, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), h);
    ZDX_STMT_OK(SQLGetData(h, 1, SQL_C_CHAR, text, sizeof text, &ind), h);
    EXPECT_STREQ(text, "3");
    EXPECT_EQ(other.scalar("SELECT val FROM " + t + " WHERE id = 2"), "theirs");
}

// ---- descriptors ---------------------------------------------------------------------------------

// SQLCopyDesc's refusals are the target's diagnostics: a copy onto an IRD,
// and one from the IRD of a statement not prepared.
TEST_P(Answers, CopyDescRefusalsAreTheTargets)
{
    SQLHSTMT prepared = s().stmt();
    ZDX_STMT_OK(SQLPrepare(prepared, sqltext("SELECT 1"), SQL_NTS), prepared);
    SQLHDESC ard = desc_of(prepared, SQL_ATTR_APP_ROW_DESC);
    SQLHDESC ird = desc_of(prepared, SQL_ATTR_IMP_ROW_DESC);
    EXPECT_EQ(SQLCopyDesc(ard, ird), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DESC, ird), "HY016");
    EXPECT_EQ(States(SQL_HANDLE_DESC, ard), "");

    SQLHSTMT bare = s().stmt();
    SQLHDESC d = SQL_NULL_HDESC;
    ZDX_OK(SQLAllocHandle(SQL_HANDLE_DESC, s().dbc(), &d), SQL_HANDLE_DBC, s().dbc());
    SQLHDESC bareIrd = desc_of(bare, SQL_ATTR_IMP_ROW_DESC);
    EXPECT_EQ(SQLCopyDesc(bareIrd, d), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DESC, d), "HY010");
    EXPECT_EQ(States(SQL_HANDLE_DESC, bareIrd), "");
    // The target's earlier diagnostics go with the copy.
    ZDX_OK(SQLCopyDesc(desc_of(prepared, SQL_ATTR_IMP_ROW_DESC), d), SQL_HANDLE_DESC, d);
    EXPECT_EQ(States(SQL_HANDLE_DESC, d), "");
    SQLFreeHandle(SQL_HANDLE_DESC, d);
}

// ---- parameters described from the statement --------------------------------------------------

// The markers of an INSERT ... SELECT's select list are described by the
// columns they fill, those of its conditions by what they are compared with.
TEST_P(Answers, InsertSelectParametersAreDescribed)
{
    ASSERT_EQ(s().create("an_ins_t", "a DECIMAL(9,2), b INTEGER"), "");
    ASSERT_EQ(s().create("an_ins_u", "c INTEGER, d VARCHAR(7)"), "");
    const std::string t = s().table("an_ins_t"), u = s().table("an_ins_u");
    ASSERT_EQ(s().run("INSERT INTO " + u + " VALUES (1, 'pick'), (2, 'skip')"), "");
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLPrepare(h, sqltext("INSERT INTO " + t + " (a, b) SELECT ?, c FROM " + u + " WHERE d = ?"), SQL_NTS),
                h);
    SQLSMALLINT n = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ZDX_STMT_OK(SQLNumParams(h, &n), h);
    EXPECT_EQ(n, 2);
    ZDX_STMT_OK(SQLDescribeParam(h, 1, &type, &size, &digits, &nullable), h);
    EXPECT_TRUE(type == SQL_DECIMAL || type == SQL_NUMERIC) << type;
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(digits, 2);
    ZDX_STMT_OK(SQLDescribeParam(h, 2, &type, &size, &digits, &nullable), h);
    EXPECT_TRUE(type == SQL_VARCHAR || type == SQL_WVARCHAR) << type;
    EXPECT_EQ(size, 7u);
    char amount[] = "12.50", pick[] = "pick";
    SQLLEN nts[2] = {SQL_NTS, SQL_NTS};
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 9, 2, amount, 0, &nts[0]), h);
    ZDX_STMT_OK(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0, pick, 0, &nts[1]), h);
    ZDX_STMT_OK(SQLExecute(h), h);
    EXPECT_EQ(row_count(h), 1);
    Session other(GetParam(), "", s().h2db());
    ASSERT_TRUE(other.ok()) << other.why();
    EXPECT_EQ(other.scalar("SELECT b FROM " + t + " WHERE a = 12.5"), "1");
}

// ---- escape clauses ------------------------------------------------------------------------------

// The long form of an escape clause is the escape clause it stands for, on
// a forward-only and on a scrollable cursor: to the database as it stands
// it would be a comment hiding the rest of the line.
TEST_P(Answers, LongFormEscapeClauses)
{
    ASSERT_EQ(s().create("an_escape", "id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(10), d DATE"), "");
    const std::string t = s().table("an_escape");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (1, 'abc', {d '2001-02-03'}), (2, 'def', {d '2002-02-02'})"), "");
    const std::string sql = "SELECT --(*vendor(Microsoft),product(ODBC) fn ucase(name) *)--, id FROM " + t +
                            " WHERE d = --(* VENDOR(Microsoft), PRODUCT(ODBC) d '2001-02-03' *)-- ORDER BY id";
    for (const SQLULEN type : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC}) {
        SCOPED_TRACE(type);
        SQLHSTMT h = s().stmt();
        ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0), h);
        ZDX_STMT_OK(SQLExecDirect(h, sqltext(sql), SQL_NTS), h);
        SQLSMALLINT cols = 0;
        ZDX_STMT_OK(SQLNumResultCols(h, &cols), h);
        EXPECT_EQ(cols, 2);
        ZDX_STMT_OK(SQLFetch(h), h);
        EXPECT_EQ(zdx_e2e::ColumnText(h, 1), "ABC");
        EXPECT_EQ(zdx_e2e::ColumnText(h, 2), "1");
        EXPECT_EQ(SQLFetch(h), SQL_NO_DATA);
    }
}

// CONVERT becomes a cast to the database's own type names, also as the
// first statement of a connection (before anything asked for type
// information): PostgreSQL has no type named DOUBLE.
TEST_P(Answers, ConvertEscapesCastToTheDatabasesTypes)
{
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT {fn CONVERT(1.5, SQL_DOUBLE)}, {fn CONVERT('ab', SQL_VARCHAR)}"),
                              SQL_NTS),
                h);
    ZDX_STMT_OK(SQLFetch(h), h);
    EXPECT_EQ(zdx_e2e::ColumnText(h, 1), "1.5");
    EXPECT_EQ(zdx_e2e::ColumnText(h, 2), "ab");
}

// ---- a connection the database dropped ---------------------------------------------------------

// The database ends the connection (H2 shut down by another connection, the
// PostgreSQL backend terminated): every later call on it reports the link
// failure, 08S01, with its own diagnostics only. An information item whose
// Java calls fail fails, rather than answering a default and leaving the
// Java message behind for a later call.
TEST_P(Answers, ADroppedConnectionIsALinkFailure)
{
    Session other(GetParam(), "", s().h2db());
    ASSERT_TRUE(other.ok()) << other.why();
    if (s().pg()) {
        const std::string pid = s().scalar("SELECT pg_backend_pid()");
        // Waits until the backend is gone.
        ASSERT_EQ(other.run("SELECT pg_terminate_backend(" + pid + ", 600000)"), "");
    } else {
        // The connection that shuts the database down loses it too.
        other.run("SHUTDOWN");
        SQLUSMALLINT quoted = 0;
        EXPECT_EQ(SQLGetInfo(s().dbc(), SQL_QUOTED_IDENTIFIER_CASE, &quoted, 0, nullptr), SQL_ERROR);
        EXPECT_NE(States(SQL_HANDLE_DBC, s().dbc()), "");
    }
    SQLHSTMT h = s().stmt();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(SQLExecDirect(h, sqltext("SELECT 1"), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(States(SQL_HANDLE_STMT, h), "08S01") << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    }
}

// ---- key discovery --------------------------------------------------------------------------------

using PgAnswers = zdx_e2e::TargetTest;

// A catalog reading of key discovery that fails fails the statement with
// the database's own message: here a user who may not read the catalog's
// index table asks for a keyset-driven cursor.
TEST_P(PgAnswers, KeyDiscoveryFailuresKeepTheirMessage)
{
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    const std::string t = s().table("an_keys"), role = s().table("zdx_an_keys");
    ASSERT_EQ(s().create("an_keys", "id INTEGER NOT NULL PRIMARY KEY, val VARCHAR(10)"), "");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (1, 'a')"), "");
    s().run("DROP ROLE IF EXISTS " + role);
    ASSERT_EQ(s().run("CREATE ROLE " + role + " LOGIN PASSWORD 'keys'"), "");
    ASSERT_EQ(s().run("GRANT SELECT ON " + t + " TO " + role), "");
    ASSERT_EQ(s().run("REVOKE SELECT ON pg_catalog.pg_index FROM PUBLIC"), "");
    {
        SQLHENV env = SQL_NULL_HENV;
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        const std::string cs =
            std::string("DRIVER={") + (s().wide() ? zdx_test::kDriverWide : zdx_test::kDriverNarrow) +
            "};JDBC={org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource};URL={ServerName=" + pg.host +
            ";PortNumber=" + std::to_string(pg.port) + ";DatabaseName=" + pg.database + "};UID=" + role + ";PWD=keys";
        EXPECT_TRUE(SQL_SUCCEEDED(
            SQLDriverConnect(dbc, nullptr, sqltext(cs), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            << zdx_e2e::Diag(SQL_HANDLE_DBC, dbc);
        SQLHSTMT h = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
        SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0);
        EXPECT_EQ(SQLExecDirect(h, sqltext("SELECT id, val FROM " + t), SQL_NTS), SQL_ERROR);
        const std::string diag = zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        EXPECT_EQ(diag.substr(0, 5), "42501") << diag;
        EXPECT_NE(diag.find("pg_index"), std::string::npos) << diag;
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    EXPECT_EQ(s().run("GRANT SELECT ON pg_catalog.pg_index TO PUBLIC"), "");
    s().run("DROP TABLE " + t);
    s().run("DROP ROLE " + role);
}

// ---- requests out of place ----------------------------------------------------------------------

TEST_P(Answers, RequestsOutOfPlace)
{
    ASSERT_EQ(s().create("an_place", "id INTEGER NOT NULL PRIMARY KEY, val VARCHAR(10)"), "");
    const std::string t = s().table("an_place");
    ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b')"), "");
    SQLHSTMT h = s().stmt();

    // A type the data source cannot have.
    ZDX_EXPECT_STATE(SQLGetTypeInfo(h, 999), SQL_HANDLE_STMT, h, SQL_ERROR, "HY004");

    // Text run while a cursor is open leaves the cursor as it was; a
    // statement without a result is free.
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id FROM " + t + " ORDER BY id"), SQL_NTS), h);
    ZDX_STMT_OK(SQLFetch(h), h);
    ZDX_EXPECT_STATE(SQLExecDirect(h, sqltext("DELETE FROM " + t), SQL_NTS), SQL_HANDLE_STMT, h, SQL_ERROR, "24000");
    ZDX_STMT_OK(SQLFetch(h), h);
    EXPECT_EQ(zdx_e2e::ColumnText(h, 1), "2");
    ZDX_STMT_OK(SQLCloseCursor(h), h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("UPDATE " + t + " SET val = 'c' WHERE id = 1"), SQL_NTS), h);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("UPDATE " + t + " SET val = 'd' WHERE id = 2"), SQL_NTS), h);
    Session other(GetParam(), "", s().h2db());
    ASSERT_TRUE(other.ok()) << other.why();
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM " + t), "2");
    EXPECT_EQ(other.scalar("SELECT val FROM " + t + " WHERE id = 2"), "d");
}

INSTANTIATE_TEST_SUITE_P(Targets, Answers, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);
INSTANTIATE_TEST_SUITE_P(Targets, PgAnswers, ::testing::ValuesIn(zdx_e2e::PgTargets()), zdx_e2e::TargetName);

}  // namespace

// Descriptors through unixODBC on H2 and the PostgreSQL cluster, both
// builds: the implicit four and what they report beside SQLDescribeCol,
// SQLColAttribute, SQLDescribeParam and the counts; binding through
// descriptor fields and records; explicit descriptors as ARD and APD and
// what freeing them restores; SQLCopyDesc, also into a descriptor of
// another connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "e2e/session.h"
#include "harness/wait.h"

namespace {

using zdx_e2e::Session;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

using Descriptors = zdx_e2e::TargetTest;

SQLHDESC desc_of(SQLHSTMT h, SQLINTEGER which)
{
    SQLHDESC d = SQL_NULL_HDESC;
    EXPECT_EQ(SQLGetStmtAttr(h, which, &d, 0, nullptr), SQL_SUCCESS);
    return d;
}

SQLLEN int_field(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field)
{
    SQLLEN v = 0;   // wide enough for any integer field
    const SQLRETURN rc = SQLGetDescField(d, rec, field, &v, sizeof v, nullptr);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << "field " << field << ": " << zdx_e2e::Diag(SQL_HANDLE_DESC, d);
    // SQLSMALLINT and SQLINTEGER fields write their own width.
    return v;
}

SQLSMALLINT short_field(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field)
{
    return static_cast<SQLSMALLINT>(int_field(d, rec, field) & 0xFFFF);
}

class Fill {
public:
    explicit Fill(Session& s) : s_(s) {}
    std::string table()
    {
        const std::string t = s_.table("de_rows");
        EXPECT_EQ(s_.create("de_rows", "id INTEGER NOT NULL, name VARCHAR(16), amount DECIMAL(9,2)"), "");
        EXPECT_EQ(s_.run("INSERT INTO " + t + " VALUES (1, 'one', 1.25), (2, 'two', 2.5)"), "");
        return t;
    }

private:
    Session& s_;
};

// The IRD reports what SQLDescribeCol and SQLColAttribute report, field by
// field; the IPD what SQLDescribeParam reports.
TEST_P(Descriptors, ImplementationDescriptorsAgreeWithTheDescribeCalls)
{
    const std::string t = Fill(s()).table();
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLPrepare(h, sqltext("SELECT id, name, amount FROM " + t + " WHERE id > ?"), SQL_NTS), h);
    SQLINTEGER from = 0;
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &from, 0, nullptr), h);
    ZDX_STMT_OK(SQLExecute(h), h);
    SQLHDESC ird = desc_of(h, SQL_ATTR_IMP_ROW_DESC);
    SQLSMALLINT cols = 0;
    ZDX_STMT_OK(SQLNumResultCols(h, &cols), h);
    EXPECT_EQ(short_field(ird, 0, SQL_DESC_COUNT), cols);
    const SQLSMALLINT fields[] = {SQL_DESC_CONCISE_TYPE, SQL_DESC_TYPE, SQL_DESC_LENGTH, SQL_DESC_OCTET_LENGTH,
                                  SQL_DESC_PRECISION, SQL_DESC_SCALE, SQL_DESC_NULLABLE, SQL_DESC_UNSIGNED,
                                  SQL_DESC_SEARCHABLE, SQL_DESC_CASE_SENSITIVE, SQL_DESC_DISPLAY_SIZE,
                                  SQL_DESC_FIXED_PREC_SCALE, SQL_DESC_UPDATABLE, SQL_DESC_AUTO_UNIQUE_VALUE,
                                  SQL_DESC_NUM_PREC_RADIX, SQL_DESC_UNNAMED};
    for (SQLUSMALLINT c = 1; c <= cols; ++c) {
        for (SQLSMALLINT f : fields) {
            SQLLEN attr = 0;
            ZDX_STMT_OK(SQLColAttribute(h, c, f, nullptr, 0, nullptr, &attr), h);
            SQLLEN fromDesc = 0;
            ZDX_OK(SQLGetDescField(ird, c, f, &fromDesc, sizeof fromDesc, nullptr), SQL_HANDLE_DESC, ird);
            // A field narrower than 8 bytes fills the low bytes only.
            const SQLLEN mask = f == SQL_DESC_LENGTH || f == SQL_DESC_OCTET_LENGTH || f == SQL_DESC_DISPLAY_SIZE
                                    ? -1
                                    : (f == SQL_DESC_NUM_PREC_RADIX ? 0xFFFFFFFF : 0xFFFF);
            EXPECT_EQ(attr & mask, fromDesc & mask) << "column " << c << " field " << f;
        }
        // Text fields read the same through both.
        for (SQLSMALLINT f : {SQL_DESC_NAME, SQL_DESC_LABEL, SQL_DESC_TYPE_NAME, SQL_DESC_BASE_COLUMN_NAME,
                              SQL_DESC_TABLE_NAME, SQL_DESC_BASE_TABLE_NAME, SQL_DESC_SCHEMA_NAME,
                              SQL_DESC_CATALOG_NAME, SQL_DESC_LITERAL_PREFIX, SQL_DESC_LITERAL_SUFFIX,
                              SQL_DESC_LOCAL_TYPE_NAME}) {
            char attr[128] = "?", fromDesc[128] = "!";
            SQLSMALLINT len = 0;
            SQLINTEGER dlen = 0;
            ZDX_STMT_OK(SQLColAttribute(h, c, f, attr, sizeof attr, &len, nullptr), h);
            ZDX_OK(SQLGetDescField(ird, c, f, fromDesc, sizeof fromDesc, &dlen), SQL_HANDLE_DESC, ird);
            EXPECT_STREQ(attr, fromDesc) << "column " << c << " field " << f;
        }
        SQLCHAR name[32], recName[32];
        SQLSMALLINT len, type, digits, nullable, recType, sub, prec, scale, recNullable;
        SQLULEN size;
        SQLLEN recLen;
        ZDX_STMT_OK(SQLDescribeCol(h, c, name, sizeof name, &len, &type, &size, &digits, &nullable), h);
        ZDX_OK(SQLGetDescRec(ird, c, recName, sizeof recName, &len, &recType, &sub, &recLen, &prec, &scale,
                             &recNullable), SQL_HANDLE_DESC, ird);
        EXPECT_STREQ(reinterpret_cast<char*>(name), reinterpret_cast<char*>(recName));
        EXPECT_EQ(nullable, recNullable);
        EXPECT_EQ(short_field(ird, c, SQL_DESC_CONCISE_TYPE), type);
    }
    // The unsigned, searchable and case-sensitive answers ODBC defines.
    SQLLEN v = -1;
    ZDX_STMT_OK(SQLColAttribute(h, 1, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &v), h);
    EXPECT_EQ(v, SQL_FALSE);
    ZDX_STMT_OK(SQLColAttribute(h, 2, SQL_DESC_CASE_SENSITIVE, nullptr, 0, nullptr, &v), h);
    EXPECT_EQ(v, SQL_TRUE);
    ZDX_STMT_OK(SQLColAttribute(h, 2, SQL_DESC_SEARCHABLE, nullptr, 0, nullptr, &v), h);
    EXPECT_EQ(v, SQL_PRED_SEARCHABLE);
    ZDX_STMT_OK(SQLColAttribute(h, 1, SQL_DESC_COUNT, nullptr, 0, nullptr, &v), h);
    EXPECT_EQ(v, cols);

    // The parameter: SQLNumParams, SQLDescribeParam and the IPD.
    SQLHDESC ipd = desc_of(h, SQL_ATTR_IMP_PARAM_DESC);
    SQLSMALLINT n = 0, ptype = 0, pdigits = 0, pnull = 0;
    SQLULEN psize = 0;
    ZDX_STMT_OK(SQLNumParams(h, &n), h);
    EXPECT_EQ(n, 1);
    ZDX_STMT_OK(SQLDescribeParam(h, 1, &ptype, &psize, &pdigits, &pnull), h);
    EXPECT_EQ(short_field(ipd, 1, SQL_DESC_CONCISE_TYPE), SQL_INTEGER);
    EXPECT_EQ(short_field(ipd, 1, SQL_DESC_PARAMETER_TYPE), SQL_PARAM_INPUT);
    ZDX_EXPECT_STATE(SQLDescribeParam(h, 2, &ptype, &psize, &pdigits, &pnull), SQL_HANDLE_STMT, h, SQL_ERROR, "07009");
    // Closed, the prepared statement still describes its parameter.
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);
    ptype = 0;
    ZDX_STMT_OK(SQLDescribeParam(h, 1, &ptype, &psize, &pdigits, &pnull), h);
    EXPECT_EQ(ptype, SQL_INTEGER);
    ZDX_STMT_OK(SQLNumParams(h, &n), h);
    EXPECT_EQ(n, 1);
    // An implementation row descriptor cannot be written; an implicit one
    // cannot be freed.
    ZDX_EXPECT_STATE(SQLSetDescField(ird, 1, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_CHAR), 0),
                     SQL_HANDLE_DESC, ird, SQL_ERROR, "HY016");
    ZDX_EXPECT_STATE(SQLFreeHandle(SQL_HANDLE_DESC, ird), SQL_HANDLE_DESC, ird, SQL_ERROR, "HY017");
}

// Binding through the ARD's fields and records, and through the APD and
// IPD; a new ARD and APD report count 0 and array size 1.
TEST_P(Descriptors, BindingThroughDescriptorFields)
{
    const std::string t = Fill(s()).table();
    SQLHSTMT h = s().stmt();
    SQLHDESC ard = desc_of(h, SQL_ATTR_APP_ROW_DESC), apd = desc_of(h, SQL_ATTR_APP_PARAM_DESC);
    SQLHDESC ipd = desc_of(h, SQL_ATTR_IMP_PARAM_DESC);
    EXPECT_EQ(short_field(ard, 0, SQL_DESC_COUNT), 0);
    EXPECT_EQ(int_field(apd, 0, SQL_DESC_ARRAY_SIZE), 1);

    // Column 2 by fields, column 1 by one record.
    char name[16] = "";
    SQLLEN nameLen = 0;
    SQLINTEGER id = 0;
    SQLLEN idInd = 0;
    ZDX_OK(SQLSetDescField(ard, 2, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_CHAR), 0), SQL_HANDLE_DESC, ard);
    ZDX_OK(SQLSetDescField(ard, 2, SQL_DESC_OCTET_LENGTH, reinterpret_cast<SQLPOINTER>(sizeof name), 0),
           SQL_HANDLE_DESC, ard);
    ZDX_OK(SQLSetDescField(ard, 2, SQL_DESC_OCTET_LENGTH_PTR, &nameLen, 0), SQL_HANDLE_DESC, ard);
    ZDX_OK(SQLSetDescField(ard, 2, SQL_DESC_INDICATOR_PTR, &nameLen, 0), SQL_HANDLE_DESC, ard);
    ZDX_OK(SQLSetDescField(ard, 2, SQL_DESC_DATA_PTR, name, 0), SQL_HANDLE_DESC, ard);
    ZDX_OK(SQLSetDescRec(ard, 1, SQL_C_SLONG, 0, sizeof id, 0, 0, &id, &idInd, &idInd), SQL_HANDLE_DESC, ard);
    EXPECT_EQ(short_field(ard, 0, SQL_DESC_COUNT), 2);

    // The parameter by APD and IPD records.
    SQLINTEGER want = 2;
    SQLLEN wantInd = 0;
    ZDX_OK(SQLSetDescRec(apd, 1, SQL_C_SLONG, 0, sizeof want, 0, 0, &want, &wantInd, &wantInd), SQL_HANDLE_DESC, apd);
    ZDX_OK(SQLSetDescField(ipd, 1, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(SQL_INTEGER), 0),
           SQL_HANDLE_DESC, ipd);
    ZDX_OK(SQLSetDescField(ipd, 1, SQL_DESC_PARAMETER_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_INPUT), 0),
           SQL_HANDLE_DESC, ipd);
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id, name FROM " + t + " WHERE id = ?"), SQL_NTS), h);
    ZDX_STMT_OK(SQLFetch(h), h);
    EXPECT_EQ(id, 2);
    EXPECT_STREQ(name, "two");
    EXPECT_EQ(nameLen, 3);
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);

    // A count of 0 unbinds every column.
    ZDX_OK(SQLSetDescField(ard, 0, SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(0), 0), SQL_HANDLE_DESC, ard);
    id = -1;
    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id, name FROM " + t + " WHERE id = ?"), SQL_NTS), h);
    ZDX_STMT_OK(SQLFetch(h), h);
    EXPECT_EQ(id, -1);
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);
    // A negative name length: HY090.
    ZDX_EXPECT_STATE(SQLSetDescField(ipd, 1, SQL_DESC_NAME, const_cast<char*>("p"), -5), SQL_HANDLE_DESC, ipd,
                     SQL_ERROR, "HY090");
}

// An explicit descriptor as the ARD of two statements, then freed: both get
// their implicit ARD back, with the bindings made on it before.
TEST_P(Descriptors, ExplicitDescriptorSharedAndFreed)
{
    const std::string t = Fill(s()).table();
    SQLHSTMT a = s().stmt(), b = s().stmt();
    SQLINTEGER implicitId = 0, explicitId = 0;
    SQLLEN ind = 0;
    ZDX_STMT_OK(SQLBindCol(a, 1, SQL_C_SLONG, &implicitId, 0, &ind), a);
    SQLHDESC d = SQL_NULL_HDESC;
    ZDX_OK(SQLAllocHandle(SQL_HANDLE_DESC, s().dbc(), &d), SQL_HANDLE_DBC, s().dbc());
    EXPECT_EQ(short_field(d, 0, SQL_DESC_ALLOC_TYPE), SQL_DESC_ALLOC_USER);
    ZDX_OK(SQLSetDescRec(d, 1, SQL_C_SLONG, 0, sizeof explicitId, 0, 0, &explicitId, &ind, &ind), SQL_HANDLE_DESC, d);
    for (SQLHSTMT h : {a, b}) ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_APP_ROW_DESC, d, 0), h);
    EXPECT_EQ(desc_of(a, SQL_ATTR_APP_ROW_DESC), d);
    for (SQLHSTMT h : {a, b}) {
        explicitId = 0;
        ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id FROM " + t + " ORDER BY id DESC"), SQL_NTS), h);
        ZDX_STMT_OK(SQLFetch(h), h);
        EXPECT_EQ(explicitId, 2);
        ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);
    }
    // Another statement's implicit descriptor cannot be taken.
    ZDX_EXPECT_STATE(SQLSetStmtAttr(b, SQL_ATTR_APP_ROW_DESC, desc_of(s().stmt(), SQL_ATTR_APP_ROW_DESC), 0),
                     SQL_HANDLE_STMT, b, SQL_ERROR, "HY017");
    ZDX_OK(SQLFreeHandle(SQL_HANDLE_DESC, d), SQL_HANDLE_DESC, d);
    EXPECT_NE(desc_of(a, SQL_ATTR_APP_ROW_DESC), d);
    explicitId = implicitId = 0;
    ZDX_STMT_OK(SQLExecDirect(a, sqltext("SELECT id FROM " + t + " ORDER BY id DESC"), SQL_NTS), a);
    ZDX_STMT_OK(SQLFetch(a), a);
    EXPECT_EQ(implicitId, 2);
    EXPECT_EQ(explicitId, 0);
}

// An explicit descriptor outlives the statements that use it: freeing one
// of them leaves its records, so the other statements keep fetching through
// them (bind offset included) and a statement that takes it later binds.
TEST_P(Descriptors, ExplicitDescriptorOutlivesAStatementUsingIt)
{
    const std::string t = Fill(s()).table();
    SQLHDESC d = SQL_NULL_HDESC;
    ZDX_OK(SQLAllocHandle(SQL_HANDLE_DESC, s().dbc(), &d), SQL_HANDLE_DESC, d);
    struct Row {
        SQLINTEGER id;
        SQLLEN ind;
    } rows[2] = {};
    SQLLEN offset = 0;
    ZDX_OK(SQLSetDescRec(d, 1, SQL_C_SLONG, 0, sizeof rows[0].id, 0, 0, &rows[0].id, &rows[0].ind, &rows[0].ind),
           SQL_HANDLE_DESC, d);
    ZDX_OK(SQLSetDescField(d, 0, SQL_DESC_BIND_OFFSET_PTR, &offset, 0), SQL_HANDLE_DESC, d);
    SQLHSTMT gone = SQL_NULL_HSTMT, kept = s().stmt();
    ZDX_OK(SQLAllocHandle(SQL_HANDLE_STMT, s().dbc(), &gone), SQL_HANDLE_DBC, s().dbc());
    for (SQLHSTMT h : {gone, kept}) ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_APP_ROW_DESC, d, 0), h);
    ZDX_STMT_OK(SQLExecDirect(gone, sqltext("SELECT id FROM " + t + " ORDER BY id"), SQL_NTS), gone);
    ZDX_STMT_OK(SQLFetch(gone), gone);
    EXPECT_EQ(rows[0].id, 1);
    ZDX_OK(SQLFreeHandle(SQL_HANDLE_STMT, gone), SQL_HANDLE_STMT, gone);

    EXPECT_EQ(short_field(d, 0, SQL_DESC_COUNT), 1);
    // The offset moves the targets to the second element.
    offset = sizeof(Row);
    ZDX_STMT_OK(SQLExecDirect(kept, sqltext("SELECT id FROM " + t + " ORDER BY id DESC"), SQL_NTS), kept);
    ZDX_STMT_OK(SQLFetch(kept), kept);
    EXPECT_EQ(rows[1].id, 2);
    EXPECT_EQ(rows[1].ind, static_cast<SQLLEN>(sizeof rows[0].id));
    EXPECT_EQ(rows[0].id, 1);
    offset = 0;
    SQLHSTMT later = s().stmt();
    ZDX_STMT_OK(SQLSetStmtAttr(later, SQL_ATTR_APP_ROW_DESC, d, 0), later);
    rows[0].id = 0;
    ZDX_STMT_OK(SQLExecDirect(later, sqltext("SELECT id FROM " + t + " ORDER BY id DESC"), SQL_NTS), later);
    ZDX_STMT_OK(SQLFetch(later), later);
    EXPECT_EQ(rows[0].id, 2);
}

// SQLCopyDesc: the IRD's types into an explicit ARD, then a data pointer
// makes it a binding; a copy into a descriptor of another connection works
// while that connection is idle and is refused while a call runs on it.
TEST_P(Descriptors, CopyDescAcrossConnections)
{
    const std::string t = Fill(s()).table();
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLPrepare(h, sqltext("SELECT id, name FROM " + t + " ORDER BY id"), SQL_NTS), h);
    ZDX_STMT_OK(SQLExecute(h), h);
    Session other(GetParam(), "", s().h2db());
    ASSERT_TRUE(other.ok()) << other.why();
    SQLHDESC d = SQL_NULL_HDESC;
    ZDX_OK(SQLAllocHandle(SQL_HANDLE_DESC, other.dbc(), &d), SQL_HANDLE_DBC, other.dbc());
    ZDX_OK(SQLCopyDesc(desc_of(h, SQL_ATTR_IMP_ROW_DESC), d), SQL_HANDLE_DESC, d);
    EXPECT_EQ(short_field(d, 0, SQL_DESC_COUNT), 2);
    EXPECT_EQ(short_field(d, 1, SQL_DESC_CONCISE_TYPE), SQL_INTEGER);
    ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);

    // The copy, typed as the columns, binds column 1 on the other connection.
    ZDX_OK(SQLSetDescField(d, 1, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_SLONG), 0),
           SQL_HANDLE_DESC, d);
    ZDX_OK(SQLSetDescField(d, 2, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_CHAR), 0),
           SQL_HANDLE_DESC, d);
    SQLINTEGER id = 0;
    ZDX_OK(SQLSetDescField(d, 1, SQL_DESC_DATA_PTR, &id, 0), SQL_HANDLE_DESC, d);
    SQLHSTMT o = other.stmt();
    ZDX_STMT_OK(SQLSetStmtAttr(o, SQL_ATTR_APP_ROW_DESC, d, 0), o);
    ZDX_STMT_OK(SQLExecDirect(o, sqltext("SELECT id FROM " + t + " ORDER BY id"), SQL_NTS), o);
    ZDX_STMT_OK(SQLFetch(o), o);
    EXPECT_EQ(id, 1);
    ZDX_STMT_OK(SQLFreeStmt(o, SQL_CLOSE), o);

    // While the other connection runs a call, a copy into its descriptor waits
    // for nothing and touches nothing: HY010. The call runs until cancelled;
    // the copy comes once the database shows it running.
    SQLHSTMT slow = other.stmt();
    // Named apart from the other processes' statements on the shared database.
    const std::string slowSql = s().pg() ? "SELECT pg_sleep(300) /* copy-desc " + s().table("busy") + " */"
                                         : "SELECT COUNT(*) FROM SYSTEM_RANGE(1, 1000000) a, SYSTEM_RANGE(1, 1000000) b";
    std::atomic<bool> ended{false};
    std::thread runner([&] {
        SQLExecDirect(slow, sqltext(slowSql), SQL_NTS);
        ended = true;
    });
    const std::string running =
        s().pg() ? "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query = '" + slowSql + "'"
                 : "SELECT COUNT(*) FROM INFORMATION_SCHEMA.SESSIONS WHERE EXECUTING_STATEMENT = '" + slowSql + "'";
    EXPECT_TRUE(zdx_test::wait_until([&] { return s().scalar(running) == "1"; }, std::chrono::milliseconds(20)));
    SQLHDESC ard = desc_of(h, SQL_ATTR_APP_ROW_DESC);
    const SQLRETURN rc = SQLCopyDesc(ard, d);
    const std::string state = zdx_e2e::State(SQL_HANDLE_DESC, ard) + zdx_e2e::State(SQL_HANDLE_DESC, d);
    while (!ended) {
        SQLCancel(slow);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    runner.join();
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(state.substr(0, 5), "HY010");
    EXPECT_EQ(short_field(d, 1, SQL_DESC_CONCISE_TYPE), SQL_C_SLONG);
}

// The first type-information row of an SQL type: TYPE_NAME, LITERAL_PREFIX
// and LITERAL_SUFFIX as text ("NULL" for NULL); empty when there is none.
std::vector<std::string> first_type_row(Session& s, SQLSMALLINT type)
{
    SQLHSTMT h = s.stmt();
    EXPECT_EQ(SQLGetTypeInfo(h, type), SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    std::vector<std::string> row;
    if (SQLFetch(h) == SQL_SUCCESS)
        row = {zdx_e2e::ColumnText(h, 1), zdx_e2e::ColumnText(h, 4), zdx_e2e::ColumnText(h, 5)};
    SQLFreeStmt(h, SQL_CLOSE);
    return row;
}

std::string text_field(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field)
{
    char buf[256] = "?";
    SQLINTEGER len = -1;
    const SQLRETURN rc = SQLGetDescField(d, rec, field, buf, sizeof buf, &len);
    if (rc != SQL_SUCCESS) return "rc " + std::to_string(rc) + " " + zdx_e2e::Diag(SQL_HANDLE_DESC, d);
    EXPECT_EQ(len, static_cast<SQLINTEGER>(strlen(buf)));
    return buf;
}

// A record's type name and literal affixes are the data source's own: the
// first type-information row of its SQL type. A NULL affix, and a type the
// data source does not list, read as empty.
TEST_P(Descriptors, TypeFieldsNameTheDataSourcesTypes)
{
    ASSERT_EQ(s().create("de_types", "id INTEGER, code CHAR(4)"), "");
    const std::vector<std::string> integer = first_type_row(s(), SQL_INTEGER);
    const std::vector<std::string> chars = first_type_row(s(), s().wide() ? SQL_WCHAR : SQL_CHAR);
    ASSERT_EQ(integer.size(), 3u);
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_EQ(integer[1], "NULL");
    // PostgreSQL names its types its own way.
    if (s().pg()) {
        EXPECT_EQ(integer[0], "int4");
    }

    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLPrepare(h, sqltext("SELECT id, code FROM " + s().table("de_types") + " WHERE id = ?"), SQL_NTS), h);
    SQLHDESC ipd = desc_of(h, SQL_ATTR_IMP_PARAM_DESC);
    // Neither database lists interval types.
    ASSERT_TRUE(first_type_row(s(), SQL_INTERVAL_YEAR).empty());
    char years[8] = "2";
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTERVAL_YEAR, 2, 0, years, sizeof years,
                                 nullptr), h);
    EXPECT_EQ(text_field(ipd, 1, SQL_DESC_TYPE_NAME), "");
    SQLINTEGER id = 1;
    ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr), h);
    EXPECT_EQ(text_field(ipd, 1, SQL_DESC_TYPE_NAME), integer[0]);
    {
        // The lookup's own statement takes the connection's defaults: here
        // an ODBC 2 application's static cursor.
        Session v2(GetParam(), "", s().h2db(), SQL_OV_ODBC2);
        ASSERT_TRUE(v2.ok()) << v2.why();
        ZDX_OK(SQLSetConnectOption(v2.dbc(), SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_HANDLE_DBC, v2.dbc());
        SQLHSTMT h2 = v2.stmt();
        ZDX_STMT_OK(SQLPrepare(h2, sqltext("SELECT id FROM " + s().table("de_types") + " WHERE id = ?"), SQL_NTS), h2);
        ZDX_STMT_OK(SQLBindParameter(h2, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_SMALLINT, 0, 0, &id, 0, nullptr), h2);
        EXPECT_EQ(text_field(desc_of(h2, SQL_ATTR_IMP_PARAM_DESC), 1, SQL_DESC_TYPE_NAME),
                  first_type_row(s(), SQL_SMALLINT).at(0));
    }

    ZDX_STMT_OK(SQLExecute(h), h);
    SQLHDESC ird = desc_of(h, SQL_ATTR_IMP_ROW_DESC);
    EXPECT_EQ(text_field(ird, 1, SQL_DESC_TYPE_NAME), integer[0]);
    EXPECT_EQ(text_field(ird, 1, SQL_DESC_LITERAL_PREFIX), "");
    EXPECT_EQ(text_field(ird, 1, SQL_DESC_LITERAL_SUFFIX), "");
    EXPECT_EQ(text_field(ird, 2, SQL_DESC_TYPE_NAME), chars[0]);
    EXPECT_EQ(text_field(ird, 2, SQL_DESC_LITERAL_PREFIX), chars[1]);
    EXPECT_EQ(text_field(ird, 2, SQL_DESC_LITERAL_SUFFIX), chars[2]);
}

// A character column or parameter is named after the database's character
// type, also on a wide connection, where it reads as a wide type and the
// database lists its character types under the wide types; a parameter of
// the other width is named after its kin.
TEST_P(Descriptors, CharacterColumnsNameTheDatabasesCharacterTypes)
{
    ASSERT_EQ(s().create("de_chars", "v VARCHAR(10), c CHAR(4)"), "");
    const char* names[] = {s().pg() ? "varchar" : "CHARACTER VARYING", s().pg() ? "bpchar" : "CHARACTER"};
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLPrepare(h, sqltext("SELECT v, c FROM " + s().table("de_chars") + " WHERE v = ?"), SQL_NTS), h);
    SQLHDESC ipd = desc_of(h, SQL_ATTR_IMP_PARAM_DESC);
    char value[8] = "x";
    const struct {
        SQLSMALLINT type;
        std::string name;
    } params[] = {{SQL_VARCHAR, names[0]},
                  {SQL_WVARCHAR, names[0]},
                  {SQL_CHAR, names[1]},
                  {SQL_WCHAR, names[1]},
                  // PostgreSQL's JDBC driver tells name and text alike, but
                  // name keeps 63 bytes of a value: text, which keeps it.
                  {SQL_WLONGVARCHAR, s().pg() ? "text" : "CHARACTER LARGE OBJECT"},
                  {SQL_LONGVARCHAR, s().pg() ? "text" : "CHARACTER LARGE OBJECT"}};
    for (const auto& p : params) {
        ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, p.type, 8, 0, value, sizeof value, nullptr),
                    h);
        EXPECT_EQ(text_field(ipd, 1, SQL_DESC_TYPE_NAME), p.name) << p.type;
    }
    ZDX_STMT_OK(SQLExecute(h), h);
    SQLHDESC ird = desc_of(h, SQL_ATTR_IMP_ROW_DESC);
    for (SQLUSMALLINT c = 1; c <= 2; ++c) {
        for (SQLUSMALLINT f : {SQL_DESC_TYPE_NAME, SQL_DESC_LITERAL_PREFIX}) {
            const std::string want = f == SQL_DESC_TYPE_NAME ? names[c - 1] : "'";
            char attr[128] = "?";
            SQLSMALLINT len = 0;
            ZDX_STMT_OK(SQLColAttribute(h, c, f, attr, sizeof attr, &len, nullptr), h);
            EXPECT_EQ(attr, want) << "column " << c << " field " << f;
            EXPECT_EQ(text_field(ird, c, f), want) << "column " << c << " field " << f;
        }
    }
}

// A result's column names keep every character the database gives them:
// one beyond U+FFFF, and a NUL inside a name (H2's; PostgreSQL takes none),
// which the Unicode build hands on and the ANSI build ends the name at. A
// column's attributes are the metadata's: which takes its values from a
// sequence, which compares by case, which can be written.
TEST_P(Descriptors, ColumnNamesAndAttributesAreTheDatabases)
{
    const std::string identity = s().pg() ? "SERIAL" : "INTEGER GENERATED BY DEFAULT AS IDENTITY";
    ASSERT_EQ(s().create("de_attrs", "id " + identity + ", name VARCHAR(16)"), "");
    // The name as the Unicode build and as the ANSI build (in UTF-8, its
    // code page here) give it.
    struct Name {
        const char* sql;
        std::u16string wide;
        std::string narrow;
    };
    std::vector<Name> names = {{"U&\"\\00E9t\\+01F600\"", u"\u00e9t\U0001F600", "\xC3\xA9t\xF0\x9F\x98\x80"},
                               {"\"plain\"", u"plain", "plain"}};
    if (!s().pg()) names.push_back({"U&\"a\\0000b\"", std::u16string(u"a\0b", 3), "a"});
    std::string sql = "SELECT id, name, id + 1 AS e";
    for (const Name& n : names) sql += std::string(", 1 AS ") + n.sql;
    SQLHSTMT h = s().stmt();
    ZDX_STMT_OK(SQLExecDirect(h, sqltext(sql + " FROM " + s().table("de_attrs")), SQL_NTS), h);
    for (size_t i = 0; i < names.size(); ++i) {
        const SQLUSMALLINT c = static_cast<SQLUSMALLINT>(4 + i);
        SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (s().wide()) {
            SQLWCHAR name[32] = {};
            ZDX_STMT_OK(SQLDescribeColW(h, c, name, 32, &len, &type, &size, &digits, &nullable), h);
            EXPECT_TRUE(std::u16string(reinterpret_cast<const char16_t*>(name), static_cast<size_t>(len)) ==
                        names[i].wide)
                << "column " << c << ", " << len << " characters";
        } else {
            SQLCHAR name[64] = {};
            ZDX_STMT_OK(SQLDescribeCol(h, c, name, sizeof name, &len, &type, &size, &digits, &nullable), h);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(name), static_cast<size_t>(len)), names[i].narrow)
                << "column " << c;
        }
    }
    const struct {
        SQLUSMALLINT column;
        SQLSMALLINT field;
        SQLLEN want;
    } attrs[] = {
        {1, SQL_DESC_AUTO_UNIQUE_VALUE, SQL_TRUE},   {2, SQL_DESC_AUTO_UNIQUE_VALUE, SQL_FALSE},
        {3, SQL_DESC_AUTO_UNIQUE_VALUE, SQL_FALSE},  {2, SQL_DESC_CASE_SENSITIVE, SQL_TRUE},
        {1, SQL_DESC_UPDATABLE, SQL_ATTR_WRITE},     {2, SQL_DESC_UPDATABLE, SQL_ATTR_WRITE},
    };
    for (const auto& a : attrs) {
        SQLLEN v = -1;
        ZDX_STMT_OK(SQLColAttribute(h, a.column, a.field, nullptr, 0, nullptr, &v), h);
        EXPECT_EQ(v, a.want) << "column " << a.column << " field " << a.field;
    }
}

// Column 0, the bookmark, is described while bookmarks are on, the same way
// by every call; while they are off it is no column at all.
TEST_P(Descriptors, BookmarkColumnExistsOnlyWhileBookmarksAreOn)
{
    const std::string t = Fill(s()).table();
    for (const bool on : {true, false}) {
        SQLHSTMT h = s().stmt();
        ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0), h);
        ZDX_STMT_OK(SQLSetStmtAttr(h, SQL_ATTR_USE_BOOKMARKS,
                                   reinterpret_cast<SQLPOINTER>(on ? SQL_UB_VARIABLE : SQL_UB_OFF), 0), h);
        ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id, name FROM " + t), SQL_NTS), h);
        SQLHDESC ird = desc_of(h, SQL_ATTR_IMP_ROW_DESC);
        char name[32] = "";
        SQLSMALLINT len = 0, type = 0, digits = -1, nullable = -1;
        SQLULEN size = 0;
        SQLLEN attr = 0;
        SQLINTEGER dlen = 0;
        if (!on) {
            ZDX_EXPECT_STATE(SQLGetDescField(ird, 0, SQL_DESC_NAME, name, sizeof name, &dlen), SQL_HANDLE_DESC, ird,
                             SQL_ERROR, "07009");
            ZDX_EXPECT_STATE(SQLGetDescField(ird, 0, SQL_DESC_TYPE, &type, 0, nullptr), SQL_HANDLE_DESC, ird,
                             SQL_ERROR, "07009");
            ZDX_EXPECT_STATE(SQLColAttribute(h, 0, SQL_DESC_TYPE, nullptr, 0, nullptr, &attr), SQL_HANDLE_STMT, h,
                             SQL_ERROR, "07009");
            ZDX_EXPECT_STATE(SQLDescribeCol(h, 0, reinterpret_cast<SQLCHAR*>(name), sizeof name, &len, &type, &size,
                                            &digits, &nullable),
                             SQL_HANDLE_STMT, h, SQL_ERROR, "07009");
            continue;
        }
        // The values it carries are 8-byte binary values, never null.
        ZDX_STMT_OK(SQLDescribeCol(h, 0, reinterpret_cast<SQLCHAR*>(name), sizeof name, &len, &type, &size, &digits,
                                   &nullable), h);
        EXPECT_STREQ(name, "BOOKMARK");
        EXPECT_EQ(type, SQL_BINARY);
        EXPECT_EQ(size, 8u);
        EXPECT_EQ(digits, 0);
        EXPECT_EQ(nullable, SQL_NO_NULLS);
        for (SQLSMALLINT f : {SQL_DESC_CONCISE_TYPE, SQL_DESC_TYPE, SQL_DESC_OCTET_LENGTH, SQL_DESC_LENGTH,
                              SQL_DESC_NULLABLE, SQL_DESC_UNNAMED}) {
            attr = -1;
            ZDX_STMT_OK(SQLColAttribute(h, 0, f, nullptr, 0, nullptr, &attr), h);
            const SQLLEN mask = f == SQL_DESC_LENGTH || f == SQL_DESC_OCTET_LENGTH ? 0xFFFFFFFF : 0xFFFF;
            EXPECT_EQ(attr & mask, int_field(ird, 0, f) & mask) << "field " << f;
        }
        EXPECT_EQ(short_field(ird, 0, SQL_DESC_TYPE), SQL_BINARY);
        EXPECT_EQ(int_field(ird, 0, SQL_DESC_OCTET_LENGTH) & 0xFFFFFFFF, 8);
        EXPECT_EQ(short_field(ird, 0, SQL_DESC_NULLABLE), SQL_NO_NULLS);
        ZDX_STMT_OK(SQLColAttribute(h, 0, SQL_DESC_NAME, name, sizeof name, &len, nullptr), h);
        EXPECT_STREQ(name, "BOOKMARK");
        // A cut name: what fits, the whole length and 01004 (a wide build
        // asked in its own width: the manager's mapping does not cut).
        if (s().wide()) {
            char16_t wname[8];
            memset(wname, 'x', sizeof wname);
            ZDX_EXPECT_STATE(SQLGetDescFieldW(ird, 0, SQL_DESC_NAME, wname, 10, &dlen), SQL_HANDLE_DESC, ird,
                             SQL_SUCCESS_WITH_INFO, "01004");
            EXPECT_EQ(std::u16string(wname), u"BOOK");
            EXPECT_EQ(dlen, 16);
        } else {
            memset(name, 'x', sizeof name);
            ZDX_EXPECT_STATE(SQLGetDescField(ird, 0, SQL_DESC_NAME, name, 5, &dlen), SQL_HANDLE_DESC, ird,
                             SQL_SUCCESS_WITH_INFO, "01004");
            EXPECT_STREQ(name, "BOOK");
            EXPECT_EQ(dlen, 8);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, Descriptors, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

}  // namespace

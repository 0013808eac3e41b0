// The agent's catalog operations and driver information called directly,
// on embedded H2 and on the PostgreSQL cluster: the special forms of the
// table list, the type repairs for ODBC 2 and 3 connections, the three
// forms of the foreign-key list, procedure-column numbering, names that
// are not patterns, the type-information cache and the information items.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "agent/agent_catalog.h"
#include "agent/agent_prop.h"
#include "agent_env.h"
#include "agent_stmt.h"
#include "drv_jdbc/conn/j-typerows.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "jvm_env.h"
#include "rowset/coldesc.h"

using namespace zdx_jt;

static ::testing::Environment* const kJvm = ::testing::AddGlobalTestEnvironment(new JvmEnvironment());

namespace {

const AgentOps& ops = g_jdbcAgentOps;

// A CatalogArgs record over its own copies of the texts (null stays null).
struct Args {
    std::string text[6];
    CatalogArgs rec{};
    Args(std::initializer_list<const char*> names, std::initializer_list<int16_t> nums = {})
    {
        int i = 0;
        for (const char* n : names) {
            if (n) {
                text[i] = n;
                rec.ca_str[i] = text[i].data();
            }
            ++i;
        }
        i = 0;
        for (int16_t v : nums) rec.ca_num[i++] = v;
    }
    const CatalogArgs* operator&() const { return &rec; }
};

// The rows of a column, in fetch order.
std::vector<std::string> column(const Rows& rows, size_t c)
{
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(c < r.size() ? r[c] : "?");
    return out;
}

// The rows whose column c holds text.
Rows where(const Rows& rows, size_t c, const std::string& text)
{
    Rows out;
    for (const auto& r : rows)
        if (r[c] == text) out.push_back(r);
    return out;
}

std::vector<std::string> names_of(int32_t st)
{
    uint16_t n = 0;
    COLDESC* cols = nullptr;
    EXPECT_EQ(ops.DRV_DescribeCols(st, &n, &cols), 0);
    std::vector<std::string> out;
    for (uint16_t i = 0; i < n; i++) out.push_back(cols[i].cd_name);
    ColDescFree(cols, n);
    return out;
}

class AgentCatalogTest : public AgentStmtTestBase {
protected:
    int32_t open(const ConnectSpec& spec)
    {
        return keep(connect(spec));
    }
    // An H2 database with two tables whose names differ only where '_'
    // stands, and a child table of the first.
    int32_t h2_tables(const std::string& db)
    {
        int32_t c = open(h2_spec(db));
        AgentStmt st(c);
        run_ok(st, "create table my_table(id int primary key, d date, b bigint, n numeric(10,2), v varchar(20))");
        run_ok(st, "create table myXtable(id int primary key, w varchar(5))");
        run_ok(st, "create unique index my_table_v on my_table(v)");
        run_ok(st, "create index myxtable_w on myXtable(w)");
        run_ok(st, "create table child(cid int primary key, pid int references my_table(id))");
        return c;
    }
};

TEST_F(AgentCatalogTest, TableListsAndTheirSpecialForms)
{
    int32_t c = h2_tables("cat_tables");
    AgentStmt st(c);
    // Catalogs: only TABLE_CAT holds a value.
    ASSERT_EQ(ops.DRV_DDTables(st, &Args{"%", "", "", ""}), 0) << first_error(st);
    EXPECT_EQ(names_of(st), (std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}));
    Rows rows = fetch_all(st, 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"CAT_TABLES", "NULL", "NULL", "NULL", "NULL"}));
    // Schemas in TABLE_SCHEM alone; also with a null catalog and table types.
    ASSERT_EQ(ops.DRV_DDTables(st, &Args{nullptr, "%", "", nullptr}), 0);
    rows = fetch_all(st, 10);
    EXPECT_FALSE(where(rows, 1, "PUBLIC").empty());
    for (const auto& r : rows) EXPECT_EQ(r[0] + r[2] + r[3] + r[4], "NULLNULLNULLNULL");
    // Table types in TABLE_TYPE alone.
    ASSERT_EQ(ops.DRV_DDTables(st, &Args{"", "", "", "%"}), 0);
    rows = fetch_all(st, 10);
    EXPECT_FALSE(where(rows, 3, "VIEW").empty());
    for (const auto& r : rows) EXPECT_EQ(r[0] + r[1] + r[2], "NULLNULLNULL");
    // Catalog and schema both "%": an ordinary search, in which the catalog
    // is a name (no catalog is called so).
    ASSERT_EQ(ops.DRV_DDTables(st, &Args{"%", "%", "MY%", nullptr}), 0);
    EXPECT_TRUE(fetch_all(st, 10).empty());
    ASSERT_EQ(ops.DRV_DDTables(st, &Args{nullptr, "%", "MY%", nullptr}), 0);
    EXPECT_EQ(column(fetch_all(st, 10), 2), (std::vector<std::string>{"MYXTABLE", "MY_TABLE"}));
    // Types given in lower case reach Java upper-cased.
    ASSERT_EQ(ops.DRV_DDTables(st, &Args{nullptr, "PUBLIC", "%", "'view','base table'"}), 0);
    EXPECT_EQ(where(fetch_all(st, 10), 2, "MY_TABLE").size(), 1u);
}

TEST_F(AgentCatalogTest, ColumnTypesFollowTheConnectionsOdbcVersionAndSettings)
{
    int32_t c = h2_tables("cat_columns");
    AgentStmt st(c);
    // The escaped '_' matches itself only.
    ASSERT_EQ(ops.DRV_DDColumns(st, &Args{nullptr, "PUBLIC", "MY\\_TABLE", "%"}), 0) << first_error(st);
    const std::vector<std::string> names = names_of(st);
    ASSERT_EQ(names.size(), 18u);
    EXPECT_EQ(names[4], "DATA_TYPE");
    EXPECT_EQ(names[13], "SQL_DATA_TYPE");
    EXPECT_EQ(names[17], "IS_NULLABLE");
    // ODBC 2: DATA_TYPE, TYPE_NAME, .., SQL_DATA_TYPE, SQL_DATETIME_SUB, CHAR_OCTET_LENGTH.
    Rows rows = fetch_all(st, 3);
    ASSERT_EQ(rows.size(), 5u);
    auto typeCols = [](const std::vector<std::string>& r) {
        return r[3] + " " + r[4] + " " + r[13] + " " + r[14] + " " + r[15];
    };
    EXPECT_EQ(typeCols(rows[1]), "D 9 9 1 NULL");
    EXPECT_EQ(typeCols(rows[0]), "ID 4 4 NULL NULL");
    EXPECT_EQ(typeCols(rows[4]), "V 12 12 NULL 20");
    EXPECT_EQ(rows[3][7], "12");   // NUMERIC(10,2): the buffer holds the digits, sign and point

    ASSERT_EQ(set_int(c, PROP_ODBC_VERSION, 3), 0);
    ASSERT_EQ(ops.DRV_DDColumns(st, &Args{nullptr, "PUBLIC", "MY\\_TABLE", "D"}), 0);
    rows = fetch_all(st, 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(typeCols(rows[0]), "D 91 9 1 NULL");

    // JET reports BIGINT as DECIMAL.
    g_connOptions.co_jet = 1;
    int32_t jet = open(h2_spec("cat_columns"));
    AgentStmt js(jet);
    ASSERT_EQ(ops.DRV_DDColumns(js, &Args{nullptr, "PUBLIC", "MY\\_TABLE", "B"}), 0);
    rows = fetch_all(js, 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][4] + " " + rows[0][5] + " " + rows[0][13], "3 DECIMAL 3");
}

TEST_F(AgentCatalogTest, NamesThatAreNotPatternsMatchOneTable)
{
    int32_t c = h2_tables("cat_names");
    AgentStmt st(c);
    ASSERT_EQ(ops.DRV_DDPrimaryKeys(st, &Args{nullptr, nullptr, "MY_TABLE"}), 0) << first_error(st);
    EXPECT_EQ(names_of(st), (std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME",
                                                      "KEY_SEQ", "PK_NAME"}));
    EXPECT_EQ(column(fetch_all(st, 10), 2), std::vector<std::string>{"MY_TABLE"});
    // Statistics: unique indexes only (0) or all (1).
    for (int16_t unique : {0, 1}) {
        ASSERT_EQ(ops.DRV_DDStatistics(st, &Args({nullptr, nullptr, "MY_TABLE"}, {unique, 0})), 0);
        const Rows rows = fetch_all(st, 10);
        for (const auto& r : rows) EXPECT_EQ(r[2], "MY_TABLE");
        EXPECT_FALSE(where(rows, 8, "V").empty()) << unique;
    }
    ASSERT_EQ(ops.DRV_DDStatistics(st, &Args({nullptr, nullptr, "MYXTABLE"}, {0, 0})), 0);
    EXPECT_TRUE(where(fetch_all(st, 10), 8, "W").empty());
    // Special columns: the best row identifier (1) of the one table.
    ASSERT_EQ(ops.DRV_DDSpecialColumns(st, &Args({nullptr, nullptr, "MY_TABLE"}, {1, 0, 1})), 0) << first_error(st);
    const Rows best = fetch_all(st, 10);
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0][1] + " " + best[0][2], "ID 4");
}

TEST_F(AgentCatalogTest, ForeignKeysInThreeForms)
{
    int32_t c = h2_tables("cat_fk");
    AgentStmt st(c);
    // Keys of the child table (imported), keys pointing at the parent
    // (exported), and between the two.
    for (Args a : {Args{nullptr, nullptr, "", nullptr, nullptr, "CHILD"},
                   Args{nullptr, nullptr, "MY_TABLE", nullptr, nullptr, ""},
                   Args{nullptr, nullptr, "MY_TABLE", nullptr, nullptr, "CHILD"}}) {
        ASSERT_EQ(ops.DRV_DDForeignKeys(st, &a), 0) << first_error(st);
        const Rows rows = fetch_all(st, 10);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][2] + "." + rows[0][3] + " " + rows[0][6] + "." + rows[0][7] + " " + rows[0][8],
                  "MY_TABLE.ID CHILD.PID 1");
    }
    ASSERT_EQ(names_of(st).size(), 14u);
    EXPECT_EQ(names_of(st)[13], "DEFERRABILITY");
    ASSERT_EQ(ops.DRV_DDForeignKeys(st, &Args{nullptr, nullptr, "MYXTABLE", nullptr, nullptr, "CHILD"}), 0);
    EXPECT_TRUE(fetch_all(st, 10).empty());
}

TEST_F(AgentCatalogTest, TypeInformationRowsAndTheirCache)
{
    int32_t c = open(h2_spec("cat_types"));
    AgentStmt st(c);
    ASSERT_EQ(ops.DRV_DDTypeInfo(st, 0), 0) << first_error(st);
    uint16_t n = 0;
    COLDESC* cols = nullptr;
    ASSERT_EQ(ops.DRV_DescribeCols(st, &n, &cols), 0);
    ASSERT_EQ(n, 19);
    EXPECT_STREQ(cols[18].cd_name, "INTERVAL_PRECISION");
    // Java's boolean CASE_SENSITIVE is stored as a bit, described as SMALLINT.
    EXPECT_EQ(cols[7].cd_sqltype, SQL_SMALLINT);
    EXPECT_EQ(cols[7].cd_bindtype, BT_BIT);
    ColDescFree(cols, n);
    const Rows all = fetch_all(st, 50);
    EXPECT_GT(all.size(), 10u);
    for (const auto& r : all) EXPECT_EQ(r[18], "NULL");
    // One type, asked with its ODBC 3 or ODBC 2 number: the same rows.
    for (int t : {SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP}) {
        ASSERT_EQ(ops.DRV_DDTypeInfo(st, t), 0);
        const Rows rows = fetch_all(st, 1);
        ASSERT_FALSE(rows.empty()) << t;
        for (const auto& r : rows) EXPECT_EQ(r[1] + " " + r[15] + " " + r[16], "11 9 3") << r[0];
    }
    // The cache keeps each type's first row.
    JdbcConn* jc = agent_conn(c);
    ASSERT_NE(jc, nullptr);
    const Rows varchars = where(all, 1, "12");
    ASSERT_FALSE(varchars.empty());
    EXPECT_STREQ(TypeInfoName(JdbcTypeInfo(jc), SQL_VARCHAR), varchars[0][0].c_str());
    const Rows dates = where(all, 1, "9");
    ASSERT_FALSE(dates.empty());
    EXPECT_STREQ(TypeInfoLiteral(JdbcTypeInfo(jc), SQL_TYPE_DATE, 0), dates[0][3].c_str());
}

// The rows come in the ODBC order: by DATA_TYPE, and for one type the data
// source's own type first. Either connection lists the character types
// under the types of both widths alike, and the types Java reports as
// OTHER (H2's intervals) under none. One type asked gives the rows the whole list shows
// for it, and a row limit counts those rows; the cache then names a
// character column after H2's character type.
TEST_F(AgentCatalogTest, TypeInformationInOdbcOrderAndFilteredAsShown)
{
    for (bool wide : {false, true}) {
        ConnectSpec spec = h2_spec(wide ? "cat_order_w" : "cat_order_a");
        if (wide) spec.options = std::string("W\x7F\x01\x01") + "wide";
        int32_t c = open(spec);
        AgentStmt st(c);
        const int text = wide ? SQL_WVARCHAR : SQL_VARCHAR;
        ASSERT_EQ(ops.DRV_DDTypeInfo(st, 0), 0) << first_error(st);
        const Rows all = fetch_all(st, 7);
        for (size_t i = 1; i < all.size(); i++) EXPECT_LE(std::stoi(all[i - 1][1]), std::stoi(all[i][1])) << all[i][0];
        const std::vector<std::string> names = column(all, 0);
        EXPECT_EQ(std::find(names.begin(), names.end(), "INTERVAL YEAR"), names.end());
        const Rows texts = where(all, 1, std::to_string(text));
        ASSERT_FALSE(texts.empty()) << wide;
        EXPECT_EQ(texts.at(0)[0], "CHARACTER VARYING");
        Rows otherTexts = where(all, 1, std::to_string(wide ? SQL_VARCHAR : SQL_WVARCHAR));
        for (auto& r : otherTexts) r[1] = r[15] = std::to_string(text);
        EXPECT_EQ(otherTexts, texts) << wide;
        for (int t : {SQL_VARCHAR, SQL_WVARCHAR, SQL_CHAR, SQL_LONGVARCHAR, SQL_WLONGVARCHAR, SQL_BIT}) {
            ASSERT_EQ(ops.DRV_DDTypeInfo(st, t), 0);
            EXPECT_EQ(fetch_all(st, 5), where(all, 1, std::to_string(t))) << t << " wide " << wide;
        }
        ASSERT_EQ(set_int(st, PROP_MAX_ROWS, 1), 0);
        ASSERT_EQ(ops.DRV_DDTypeInfo(st, text), 0);
        EXPECT_EQ(fetch_all(st, 2), Rows(texts.begin(), texts.begin() + 1));
        ASSERT_EQ(set_int(st, PROP_MAX_ROWS, 0), 0);

        JdbcConn* jc = agent_conn(c);
        ASSERT_NE(jc, nullptr);
        EXPECT_STREQ(TypeInfoName(JdbcTypeInfo(jc), text), "CHARACTER VARYING") << wide;
        EXPECT_STREQ(TypeInfoLiteral(JdbcTypeInfo(jc), text, 0), "'") << wide;
    }
}

// The type-information rows the driver keeps written down for H2 and
// PostgreSQL are the rows the JDBC driver's read of the catalog gives, on
// either width and ODBC version, described alike: a table that no longer
// matches the JDBC driver or the database in use fails here. (PostgreSQL in
// a database of the test's own, holding no type of the application's.)
TEST_F(AgentCatalogTest, TypeInformationWrittenDownIsTheJdbcDriversRead)
{
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    const std::string db = "zdx_cat_typetable";
    zdx_test::pg_sql(pg, "DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
    ASSERT_EQ(zdx_test::pg_sql(pg, "CREATE DATABASE " + db), "");
    struct Answer {
        Rows rows;
        std::vector<std::string> cols;   // name, SQL type, storage, length
    };
    const auto answer = [](int32_t st) {
        Answer a;
        EXPECT_EQ(ops.DRV_DDTypeInfo(st, 0), 0) << first_error(st);
        uint16_t n = 0;
        COLDESC* cols = nullptr;
        EXPECT_EQ(ops.DRV_DescribeCols(st, &n, &cols), 0);
        for (uint16_t i = 0; i < n; i++)
            a.cols.push_back(std::string(cols[i].cd_name) + " " + std::to_string(cols[i].cd_sqltype) + " " +
                             std::to_string(cols[i].cd_bindtype) + " " + std::to_string(cols[i].cd_buflen));
        ColDescFree(cols, n);
        a.rows = fetch_all(st, 9);
        return a;
    };
    for (const bool postgres : {false, true}) {
        for (const bool wide : {false, true}) {
            for (const int odbc : {2, 3}) {
                SCOPED_TRACE(std::string(postgres ? "PostgreSQL" : "H2") + (wide ? " wide" : " narrow") + " ODBC " +
                             std::to_string(odbc));
                ConnectSpec spec = postgres ? pg_spec(pg, db) : h2_spec("cat_typetable");
                if (wide) spec.options = std::string("W\x7F\x01\x01") + "wide";
                int32_t c = open(spec);
                ASSERT_EQ(set_int(c, PROP_ODBC_VERSION, odbc), 0);
                JdbcConn* jc = agent_conn(c);
                ASSERT_NE(jc, nullptr);
                AgentStmt st(c);
                const Answer written = answer(st);
                ASSERT_NE(jc->jc_typeTable, nullptr);
                ASSERT_GT(written.rows.size(), 20u);
                jc->jc_typeTable = nullptr;
                JdbcTypeRowsForget(jc);
                const Answer read = answer(st);
                EXPECT_EQ(written.cols, read.cols);
                EXPECT_EQ(written.rows, read.rows);
            }
        }
    }
    // A type of the application's that only shares a name with one of
    // PostgreSQL's is not listed as that type (the JDBC driver's read took
    // it for one, listing a second int4 and serial).
    ASSERT_EQ(zdx_test::pg_sql(pg, "CREATE DOMAIN public.\"int4\" AS text", db), "");
    AgentStmt st(open(pg_spec(pg, db)));
    ASSERT_EQ(ops.DRV_DDTypeInfo(st, SQL_INTEGER), 0) << first_error(st);
    EXPECT_EQ(column(fetch_all(st, 9), 0), (std::vector<std::string>{"int4", "serial"}));
}

TEST_F(AgentCatalogTest, ProceduresAndTheirColumnsOnPostgres)
{
    int32_t c = open(pg_spec(zdx_test::pg_cluster()));
    AgentStmt st(c);
    run_ok(st, "create or replace function zdx_cat_f(a int, b text) returns int language sql as 'select a'");
    run_ok(st, "create or replace procedure zdx_cat_p(x int, y int) language sql as 'select 1'");
    ASSERT_EQ(ops.DRV_DDProcedures(st, &Args{nullptr, "public", "zdx_cat_%"}), 0) << first_error(st);
    EXPECT_EQ(names_of(st).size(), 8u);
    const std::vector<std::string> procs = column(fetch_all(st, 10), 2);
    EXPECT_NE(std::find(procs.begin(), procs.end(), "zdx_cat_p"), procs.end()) << procs.size();

    ASSERT_EQ(ops.DRV_DDProcedureColumns(st, &Args{nullptr, "public", "zdx_cat_%", "%"}), 0) << first_error(st);
    const std::vector<std::string> names = names_of(st);
    ASSERT_EQ(names.size(), 19u);
    EXPECT_EQ(names[17], "ORDINAL_POSITION");
    // One row per fetch: the numbering carries from one call to the next.
    const Rows rows = fetch_all(st, 1);
    std::string seen;
    for (const auto& r : rows) {
        seen += r[2] + ":" + r[3] + "=" + r[17] + " ";
        // Types of ODBC; SQL_DATA_TYPE as ODBC defines it; unknown nullability.
        EXPECT_EQ(r[14], r[5]) << r[3];
        EXPECT_EQ(r[18], "");
        EXPECT_EQ(r[13], "NULL");
    }
    // The return value is number 0, the parameters count from 1.
    EXPECT_EQ(seen, "zdx_cat_f:returnValue=0 zdx_cat_f:a=1 zdx_cat_f:b=2 zdx_cat_p:returnValue=0 zdx_cat_p:x=1 "
                    "zdx_cat_p:y=2 ");
}

TEST_F(AgentCatalogTest, TablesOfPostgresAndItsLowerCaseNames)
{
    int32_t c = open(pg_spec(zdx_test::pg_cluster()));
    AgentStmt st(c);
    run_ok(st, "drop table if exists zdx_cat_child, zdx_cat_t, zdx_catxt");
    run_ok(st, "create table zdx_cat_t(id int primary key, d date)");
    run_ok(st, "create table zdx_catxt(id int primary key)");
    ASSERT_EQ(ops.DRV_DDTables(st, &Args{nullptr, "public", "zdx_cat%", "'table'"}), 0) << first_error(st);
    EXPECT_EQ(column(fetch_all(st, 10), 2), (std::vector<std::string>{"zdx_cat_t", "zdx_catxt"}));
    ASSERT_EQ(ops.DRV_DDPrimaryKeys(st, &Args{nullptr, "public", "zdx_cat_t"}), 0);
    EXPECT_EQ(column(fetch_all(st, 10), 2), std::vector<std::string>{"zdx_cat_t"});
    ASSERT_EQ(ops.DRV_DDColumnPrivileges(st, &Args{nullptr, "public", "zdx_cat_t", "%"}), 0) << first_error(st);
    EXPECT_EQ(names_of(st).size(), 8u);
    EXPECT_FALSE(fetch_all(st, 10).empty());
    ASSERT_EQ(ops.DRV_DDTablePrivileges(st, &Args{nullptr, "public", "zdx_cat_t"}), 0) << first_error(st);
    EXPECT_EQ(names_of(st).size(), 7u);
    EXPECT_FALSE(fetch_all(st, 10).empty());
    ASSERT_EQ(ops.DRV_DDTypeInfo(st, SQL_VARCHAR), 0);
    EXPECT_FALSE(fetch_all(st, 10).empty());
    // A failing call leaves its message on the statement and no result.
    ASSERT_EQ(ops.DRV_DDTables(st, &Args{nullptr, "public", "zdx_cat%", nullptr}), 0);
    run_ok(st, "drop table zdx_cat_t, zdx_catxt");
}

// ---- driver information --------------------------------------------------------------

int info_int(int32_t h, uint16_t type, int32_t* v)
{
    uint16_t len = 0;
    *v = -12345;
    return ops.DRV_GetProperty(h, 0x22040000u + type, v, 4, &len);
}

int info_text(int32_t h, uint16_t type, std::string* out)
{
    char buf[4096] = "";
    uint16_t len = 0;
    const int rc = ops.DRV_GetProperty(h, 0x21040000u + type, buf, sizeof buf, &len);
    *out = buf;
    return rc;
}

TEST_F(AgentCatalogTest, InformationFromSettingsAndMetadata)
{
    g_connOptions.co_dynCursSensitivity = DCS_DISABLED;
    g_connOptions.co_sqlDbmsName = strdup("Zandorix Test DBMS");
    int32_t c = open(h2_spec("cat_info"));
    ASSERT_EQ(set_int(c, PROP_MASE, 1), 0);
    int32_t v = 0;
    std::string text;
    EXPECT_EQ(info_int(c, SQL_MAX_CONCURRENT_ACTIVITIES, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(info_int(c, SQL_SCROLL_OPTIONS, &v), 0);
    EXPECT_EQ(v, 17);
    EXPECT_EQ(info_text(c, SQL_DBMS_NAME, &text), 0);
    EXPECT_EQ(text, "Zandorix Test DBMS");
    // The server is the host the connection reached, whatever the DBMS is
    // called: an embedded database has none.
    EXPECT_EQ(info_text(c, SQL_SERVER_NAME, &text), 0);
    EXPECT_EQ(text, "");
    // A number is not given as text, nor text as a number; 171 is the Driver Manager's.
    EXPECT_EQ(info_int(c, SQL_DRIVER_NAME, &v), ER_NOT_SUPPORTED);
    EXPECT_EQ(info_text(c, SQL_SCROLL_OPTIONS, &text), ER_NOT_SUPPORTED);
    EXPECT_EQ(info_int(c, SQL_DM_VER, &v), ER_NOT_SUPPORTED);
    EXPECT_EQ(info_text(c, SQL_DM_VER, &text), ER_NOT_SUPPORTED);
    // Computed masks: H2 converts between the numbers.
    EXPECT_EQ(info_int(c, SQL_CONVERT_INTEGER, &v), 0);
    EXPECT_TRUE(v & SQL_CVT_BIGINT) << std::hex << v;
    EXPECT_EQ(info_int(c, SQL_NUMERIC_FUNCTIONS, &v), 0);
    EXPECT_TRUE(v & SQL_FN_NUM_ABS) << std::hex << v;
    EXPECT_EQ(info_int(c, SQL_TXN_ISOLATION_OPTION, &v), 0);
    EXPECT_TRUE(v & SQL_TXN_READ_COMMITTED) << std::hex << v;
    EXPECT_EQ(info_text(c, SQL_ORDER_BY_COLUMNS_IN_SELECT, &text), 0);
    EXPECT_TRUE(text == "Y" || text == "N") << text;
}

// The conversions as the database tells them (DatabaseMetaData.supportsConvert)
// of the wide character types too, asked as Java's national types; ODBC's
// GUID, which Java has no type for, is not asked.
TEST_F(AgentCatalogTest, ConversionsOfTheWideTypesAsTheDatabaseTells)
{
    int32_t c = open(h2_spec("cat_convert"));
    int32_t v = 0;
    for (uint16_t wideSource : {SQL_CONVERT_WCHAR, SQL_CONVERT_WVARCHAR, SQL_CONVERT_WLONGVARCHAR}) {
        ASSERT_EQ(info_int(c, wideSource, &v), 0) << wideSource;
        EXPECT_TRUE((v & SQL_CVT_VARCHAR) && (v & SQL_CVT_WVARCHAR) && (v & SQL_CVT_INTEGER))
            << wideSource << " " << std::hex << v;
        EXPECT_FALSE(v & SQL_CVT_GUID) << wideSource;
    }
    ASSERT_EQ(info_int(c, SQL_CONVERT_INTEGER, &v), 0);
    EXPECT_TRUE((v & SQL_CVT_WCHAR) && (v & SQL_CVT_WVARCHAR) && (v & SQL_CVT_WLONGVARCHAR)) << std::hex << v;
    EXPECT_EQ(info_int(c, SQL_CONVERT_GUID, &v), ER_NOT_SUPPORTED);
}

}  // namespace

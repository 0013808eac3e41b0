// Driver information, type information and the catalog functions through
// unixODBC with both libraries, on embedded H2 and on the PostgreSQL
// cluster: every information type, the catalog results with their ODBC 3
// column names, names read as identifiers, and isql's help.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "harness/child.h"
#include "harness/conversions.h"
#include "harness/driver_process.h"
#include "harness/odbc_ini.h"
#include "harness/pg_info.h"
#include "test_paths.h"

namespace {

// Built once, before the first connection: it takes the working directory and ini from the driver
// process, writes the start script and registers one DSN per library. The isql test connects
// through these DSNs, while the fixture below builds its own connection strings with DRIVER=
// instead.
struct Setup {
    std::string dir;
    // Borrowed from the driver process and not freed here.
    zdx_test::OdbcIni* ini = nullptr;
    Setup()
    {
        zdx_test::DriverProcess& p = zdx_test::driver_process("zdx_e2e_cat_");
        dir = p.dir;
        ini = p.ini;
        // IF NOT EXISTS lets the script run again when another connection to the same in-memory
        // database has already made the tables. The two table names differ in one character, so a
        // '_' read as a wildcard finds both.
        zdx_test::write_text_file(dir + "/init.sql",
                                  "SET MODE MSSQLServer;\n"
                                  "CREATE TABLE IF NOT EXISTS my_table(id int primary key, d date, v varchar(20));\n"
                                  "CREATE TABLE IF NOT EXISTS myXtable(id int primary key, w int);\n");
        // The driver is told apart by comparing pointers, not text, which works because the loop
        // runs over the very constants it compares with. The DSNs come out as demo_wide and
        // demo_ansi, the names the isql test uses. The braces around the JDBC values keep their
        // semicolons inside one value.
        for (const char* driver : {zdx_test::kDriverWide, zdx_test::kDriverNarrow}) {
            ini->add_dsn(std::string("demo_") + (driver == zdx_test::kDriverWide ? "wide" : "ansi"),
                         {{"JdbcDriver", "{org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}"},
                          {"URLString", "{URL=jdbc:h2:mem:catdemo}"},
                          {"InitialSQL", dir + "/init"},
                          {"UID", "sa"}},
                         driver);
        }
    }
};

Setup& S()
{
    // The first caller builds the object and later callers get the same one. It is left allocated
    // on purpose of lifetime: no destructor runs at exit, so the directory name and ini stay
    // usable until the process ends.
    static Setup* s = new Setup;
    return *s;
}

// One test parameter: which library to load and which database to use, H2 when pg is false. The
// driver must be one of the two harness constants, since the tests compare the pointer.
struct Target {
    const char* driver;
    bool pg;
};

// GoogleTest appends this to the test name, so it must be unique among the parameters and made of
// letters and digits. For example {kDriverNarrow, true} gives "AnsiPg".
std::string Name(const ::testing::TestParamInfo<Target>& p)
{
    return std::string(p.param.driver == zdx_test::kDriverWide ? "Wide" : "Ansi") + (p.param.pg ? "Pg" : "H2");
}

// Each char becomes one UTF-16 unit with no decoding, so this is right for ASCII text; a
// multi-byte UTF-8 character would come out as several wrong units.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Each test gets its own environment, connection and statement, and freshly made tables. The
// helpers share the one statement: a typical step opens a result with call(), may look at
// columnNames(), and then reads it with rows() or col(), which close it for the next step.
class Catalog : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override
    {
        // Comes before the first ODBC call, so the harness's directory and ini entries exist by
        // the time the Driver Manager is used.
        S();
        // Skipping returns from SetUp with the handles still null. GoogleTest then leaves out the
        // test body but still runs TearDown, which checks each handle.
        if (GetParam().pg && !zdx_test::pg_cluster().available) GTEST_SKIP() << zdx_test::pg_cluster().reason;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        // The version has to be set before a connection handle is allocated; without it
        // SQLAllocHandle for the connection fails. The number itself travels in the pointer
        // argument, and a derived fixture may have changed it before this point.
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(odbcVersion_), 0);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        // The connection names the driver directly, with no DSN. The braces in the values added
        // below protect the semicolons inside them, which would otherwise end the keyword's value
        // early.
        std::string text = std::string("DRIVER={") + GetParam().driver + "};";
        if (GetParam().pg) {
            const auto& pg = zdx_test::pg_cluster();
            text += "JDBC={org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource};URL={ServerName=" +
                    pg.host + ";PortNumber=" + std::to_string(pg.port) + ";DatabaseName=" + pg.database +
                    "};UID=" + pg.user + ";PWD=" + pg.password;
        } else {
            // Each library gets an in-memory database of its own, cat_w or cat_a, so the wide and
            // the narrow tests do not meet each other's tables in one process.
            text += "JDBC={org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource};URL={URL=jdbc:h2:mem:cat_" +
                    std::string(wide() ? "w" : "a") + "};UID=sa";
        }
        SQLRETURN rc;
        if (wide()) {
            // The wide copy is a named variable because the call takes a writable pointer into it.
            // Passing char16_t text as SQLWCHAR relies on the Driver Manager's SQLWCHAR being two
            // bytes wide.
            std::u16string in = U(text);
            rc = SQLDriverConnectW(dbc_, nullptr, reinterpret_cast<SQLWCHAR*>(in.data()), SQL_NTS, nullptr, 0,
                                   nullptr, SQL_DRIVER_NOPROMPT);
        } else {
            rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0,
                                  nullptr, SQL_DRIVER_NOPROMPT);
        }
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << state(SQL_HANDLE_DBC, dbc_);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
        // The child table is dropped first because its foreign key refers to my_table. The drops
        // are needed because the database can still hold tables from an earlier test, in
        // particular on the cluster. The key and the index on child give the foreign key and
        // statistics tests something to find.
        const char* ddl[] = {
            "drop table if exists child", "drop table if exists my_table", "drop table if exists myXtable",
            "create table my_table(id int primary key, d date, v varchar(20))",
            "create table myXtable(id int primary key, w int)",
            "create table child(cid int primary key, pid int references my_table(id))",
            "create index child_pid on child(pid)"};
        // A fatal failure inside exec() ends that call but not this loop. GoogleTest still sees it
        // after SetUp and does not run the test body.
        for (const char* sql : ddl) exec(sql);
    }
    void TearDown() override
    {
        // Handles go in the reverse order of their making: a connection must be disconnected
        // before it is freed, and the environment can be freed once no connection is left in it.
        // The checks cover a SetUp that stopped half way.
        if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        if (dbc_) {
            SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    // Compares the pointer, as the parameters are built from the same constant.
    bool wide() const { return GetParam().driver == zdx_test::kDriverWide; }
    bool pg() const { return GetParam().pg; }
    // A name as the database stores an unquoted one.
    std::string id(const std::string& n) const
    {
        // Unquoted names fold to lower case in PostgreSQL and to upper case in H2, so
        // id("myXtable") is "myxtable" or "MYXTABLE". Expected values in the tests go through here
        // to fit both databases.
        std::string out = n;
        for (char& c : out) c = pg() ? static_cast<char>(tolower(c)) : static_cast<char>(toupper(c));
        return out;
    }
    // The schema in which SetUp's unqualified tables land, in the case the database stores it.
    std::string schema() const { return pg() ? "public" : "PUBLIC"; }

    void exec(const char* sql)
    {
        // A result left open would make the execution fail with an invalid cursor state, so it is
        // closed first; closing when none is open does no harm. The second close drops what the
        // statement itself returned. A query whose rows are wanted therefore can't go through
        // exec().
        SQLFreeStmt(stmt_, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS)))
            << sql << ": " << state(SQL_HANDLE_STMT, stmt_);
        SQLFreeStmt(stmt_, SQL_CLOSE);
    }
    static std::string state(SQLSMALLINT type, SQLHANDLE h)
    {
        // Returns the first diagnostic record as "SQLSTATE text", or a single space when there is
        // none, because the buffers start empty. It must be asked right after the failing call,
        // since the next ODBC call on the same handle clears the diagnostics.
        SQLCHAR st[6] = "", text[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLGetDiagRec(type, h, 1, st, &native, text, sizeof text, &len);
        return std::string(reinterpret_cast<char*>(st)) + " " + reinterpret_cast<char*>(text);
    }
    // The five-character SQLSTATE alone. With no diagnostic the text is one space, which substr
    // takes without throwing.
    std::string stmtState() { return state(SQL_HANDLE_STMT, stmt_).substr(0, 5); }

    // A catalog function through the entry point of the library's width:
    // names as given (null stays null), lengths SQL_NTS.
    SQLRETURN call(const char* fn, std::vector<const char*> names, std::vector<SQLUSMALLINT> nums = {})
    {
        // All three vectors get their full size before any pointer is taken. The pointers in wp
        // lead into the strings of w, and short strings keep their text inside the object, so
        // growing w later would leave wp dangling.
        std::vector<std::u16string> w(names.size());
        std::vector<SQLCHAR*> a(names.size());
        std::vector<SQLWCHAR*> wp(names.size());
        for (size_t i = 0; i < names.size(); i++) {
            // Null must stay null and not become "": the tests depend on the difference, as a null
            // schema means no restriction while an empty one has a meaning of its own. The caller
            // must give as many names as the function takes, because the indexes below are not
            // checked.
            a[i] = reinterpret_cast<SQLCHAR*>(const_cast<char*>(names[i]));
            if (names[i]) w[i] = U(names[i]);
            wp[i] = names[i] ? reinterpret_cast<SQLWCHAR*>(w[i].data()) : nullptr;
        }
        const std::string f = fn;
        const SQLSMALLINT n = SQL_NTS;
#define PICK(...) (wide() ? SQL##__VA_ARGS__##W : SQL##__VA_ARGS__)
        if (f == "Tables")
            return wide() ? SQLTablesW(stmt_, wp[0], n, wp[1], n, wp[2], n, wp[3], n)
                          : SQLTables(stmt_, a[0], n, a[1], n, a[2], n, a[3], n);
        if (f == "Columns")
            return wide() ? SQLColumnsW(stmt_, wp[0], n, wp[1], n, wp[2], n, wp[3], n)
                          : SQLColumns(stmt_, a[0], n, a[1], n, a[2], n, a[3], n);
        if (f == "ColumnPrivileges")
            return wide() ? SQLColumnPrivilegesW(stmt_, wp[0], n, wp[1], n, wp[2], n, wp[3], n)
                          : SQLColumnPrivileges(stmt_, a[0], n, a[1], n, a[2], n, a[3], n);
        if (f == "ProcedureColumns")
            return wide() ? SQLProcedureColumnsW(stmt_, wp[0], n, wp[1], n, wp[2], n, wp[3], n)
                          : SQLProcedureColumns(stmt_, a[0], n, a[1], n, a[2], n, a[3], n);
        if (f == "Procedures")
            return wide() ? SQLProceduresW(stmt_, wp[0], n, wp[1], n, wp[2], n)
                          : SQLProcedures(stmt_, a[0], n, a[1], n, a[2], n);
        if (f == "PrimaryKeys")
            return wide() ? SQLPrimaryKeysW(stmt_, wp[0], n, wp[1], n, wp[2], n)
                          : SQLPrimaryKeys(stmt_, a[0], n, a[1], n, a[2], n);
        if (f == "TablePrivileges")
            return wide() ? SQLTablePrivilegesW(stmt_, wp[0], n, wp[1], n, wp[2], n)
                          : SQLTablePrivileges(stmt_, a[0], n, a[1], n, a[2], n);
        // Expects two numbers: which indexes to list, then how exact the statistics should be.
        if (f == "Statistics")
            return wide() ? SQLStatisticsW(stmt_, wp[0], n, wp[1], n, wp[2], n, nums[0], nums[1])
                          : SQLStatistics(stmt_, a[0], n, a[1], n, a[2], n, nums[0], nums[1]);
        // The first number goes ahead of the names and the other two after them, as in the ODBC
        // signature: nums is the identifier type, the scope and the nullability, in that order.
        if (f == "SpecialColumns")
            return wide() ? SQLSpecialColumnsW(stmt_, nums[0], wp[0], n, wp[1], n, wp[2], n, nums[1], nums[2])
                          : SQLSpecialColumns(stmt_, nums[0], a[0], n, a[1], n, a[2], n, nums[1], nums[2]);
        // Six names: the first three name the table with the primary key, the last three the table
        // with the foreign key.
        if (f == "ForeignKeys")
            return wide() ? SQLForeignKeysW(stmt_, wp[0], n, wp[1], n, wp[2], n, wp[3], n, wp[4], n, wp[5], n)
                          : SQLForeignKeys(stmt_, a[0], n, a[1], n, a[2], n, a[3], n, a[4], n, a[5], n);
#undef PICK
        // A misspelt function name is recorded as a failure, and the error returned also trips the
        // caller's check for SQL_SUCCESS.
        ADD_FAILURE() << fn;
        return SQL_ERROR;
    }

    std::vector<std::string> columnNames()
    {
        // Reads the description without fetching or closing, so rows() can still follow. It has to
        // come first, because rows() closes the result. Columns are numbered from 1 in ODBC.
        SQLSMALLINT n = 0;
        SQLNumResultCols(stmt_, &n);
        std::vector<std::string> out;
        for (SQLUSMALLINT i = 1; i <= n; i++) {
            SQLCHAR name[64] = "";
            SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeCol(stmt_, i, name, sizeof name, &len, &type, &size, &digits, &nullable);
            out.push_back(reinterpret_cast<char*>(name));
        }
        return out;
    }
    // Every row as texts ("NULL" for NULL), the result closed afterwards.
    std::vector<std::vector<std::string>> rows()
    {
        // The column count is taken once, before fetching, and sets the width of each row
        // returned.
        SQLSMALLINT n = 0;
        SQLNumResultCols(stmt_, &n);
        std::vector<std::vector<std::string>> out;
        SQLRETURN rc;
        // SQL_SUCCESS_WITH_INFO also delivers a row, so both codes keep the loop going.
        while ((rc = SQLFetch(stmt_)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            std::vector<std::string> row;
            for (SQLUSMALLINT i = 1; i <= n; i++) {
                // Values come back as text of at most 511 characters plus the terminator. Numbers
                // arrive as their digits, which is why the tests compare with strings such as
                // "91".
                char buf[512] = "";
                SQLLEN ind = 0;
                SQLGetData(stmt_, i, SQL_C_CHAR, buf, sizeof buf, &ind);
                // A NULL and a column holding the word NULL look the same in the returned rows.
                row.push_back(ind == SQL_NULL_DATA ? "NULL" : buf);
            }
            out.push_back(row);
        }
        // Any end other than SQL_NO_DATA counts as a failure, but not a fatal one: the rows read
        // so far are still returned.
        EXPECT_EQ(rc, SQL_NO_DATA) << stmtState();
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return out;
    }
    std::vector<std::string> col(size_t c)
    {
        // Takes one column of the open result and uses the result up. The index counts from 0,
        // unlike ODBC's own: col(2) after SQLTables is the third column, TABLE_NAME.
        std::vector<std::string> out;
        for (const auto& r : rows()) out.push_back(r[c]);
        return out;
    }

    // CatalogOdbc2 overwrites this before it calls the base SetUp. The type is as wide as a
    // pointer because the value is passed as one.
    SQLULEN odbcVersion_ = SQL_OV_ODBC3;
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

using Strings = std::vector<std::string>;

// ---- SQLGetInfo -------------------------------------------------------------------------------

constexpr SQLUSMALLINT kShortTypes[] = {
    0, 1, 9, 12, 15, 22, 23, 24, 28, 30, 31, 32, 33, 34, 35, 46, 74, 75, 84, 85, 88, 93, 97, 98, 99, 100, 101, 106,
    107, 114, 116, 10005, 10022};
// Types answered with a string, whose length is reported in bytes and without the terminator.
constexpr SQLUSMALLINT kTextTypes[] = {
    2,  6,  7,  10, 11, 13, 14, 16, 17, 18, 19, 20, 21, 25, 27, 29,  36,  37,    38,    39,    40,   41,
    42, 45, 47, 73, 77, 87, 89, 90, 94, 103, 111, 113, 10000, 10002, 10003, 10004};

std::vector<SQLUSMALLINT> intTypes()
{
    // Types answered with a 32-bit value, together with some the Driver Manager answers with a
    // handle at pointer width. The buffer that receives them must therefore have room for 64 bits.
    std::vector<SQLUSMALLINT> t = {3,   4,   5,   8,   26,  43,  44,  48,  49,  50,  51,  52,    72,   76,   78,
                                   79,  80,  81,  82,  83,  86,  91,  92,  95,  96,  102, 104,   105,  108,  109,
                                   110, 112, 115, 117, 118, 119, 120, 121, 122, 123, 124, 125,   126,  1750, 65003,
                                   10001, 10021};
    // The unbroken runs of numbers are added by loops. The second stops at 170 and 172 is added
    // alone, so 171 is left out.
    for (SQLUSMALLINT i = 53; i <= 71; i++) t.push_back(i);
    for (SQLUSMALLINT i = 127; i <= 170; i++) t.push_back(i);
    t.push_back(172);
    return t;
}

// What the Driver Manager answers itself.
bool managerAnswers(SQLUSMALLINT t)
{
    // For these types the checks of length and form are left out, since the answer does not come
    // from the driver under test.
    return t == 3 || t == 4 || t == 5 || t == 10 || t == 76 || t == 135 || t == 171;
}

TEST_P(Catalog, GetInfoAnswersEveryTypeInItsForm)
{
    // Calls the entry point of the library's own width, so that text comes back in that width.
    auto get = [&](SQLUSMALLINT type, void* buf, SQLSMALLINT size, SQLSMALLINT* len) {
        return wide() ? SQLGetInfoW(dbc_, type, buf, size, len) : SQLGetInfo(dbc_, type, buf, size, len);
    };
    for (SQLUSMALLINT t : kShortTypes) {
        // The pattern shows how many bytes were written. A 16-bit answer replaces the low half on
        // a little-endian machine, so the upper half must still read 0xBEEF; a driver that wrote
        // 32 bits would clear it. The length starts at -1 so that one left unset is noticed.
        SQLUINTEGER v = 0xBEEFBEEF;
        SQLSMALLINT len = -1;
        // A buffer size of 0 is given on purpose: the size has no meaning for numeric types and
        // must not make the call fail or cut the value.
        ASSERT_EQ(get(t, &v, 0, &len), SQL_SUCCESS) << t << " " << state(SQL_HANDLE_DBC, dbc_);
        EXPECT_EQ(len, 2) << t;
        EXPECT_EQ(v >> 16, 0xBEEFu) << t;
    }
    for (SQLUSMALLINT t : intTypes()) {
        // These two read a statement or descriptor handle from the buffer.
        if (t == SQL_DRIVER_HSTMT || t == SQL_DRIVER_HDESC) continue;
        // Room for the handles the Driver Manager writes at pointer width.
        SQLULEN v = 0xDEADBEEFDEADBEEFull;
        SQLSMALLINT len = -1;
        ASSERT_EQ(get(t, &v, 0, &len), SQL_SUCCESS) << t << " " << state(SQL_HANDLE_DBC, dbc_);
        if (managerAnswers(t)) continue;
        EXPECT_EQ(len, 4) << t;
        // The same check one size up: a 32-bit answer must leave the upper half of the 64-bit
        // variable as it was.
        EXPECT_EQ(v >> 32, 0xDEADBEEFu) << t;
    }
    for (SQLUSMALLINT t : kTextTypes) {
        char buf[8192];
        // The fill contains no zero byte, so the terminator that the measuring below stops at must
        // have been written by the call.
        memset(buf, 0x7F, sizeof buf);
        SQLSMALLINT len = -1;
        ASSERT_EQ(get(t, buf, 4096, &len), SQL_SUCCESS) << t << " " << state(SQL_HANDLE_DBC, dbc_);
        if (managerAnswers(t)) continue;
        // The reported length must equal the text's size in bytes without its terminator, so a
        // wide text counts two for each UTF-16 unit: 4 characters give 4 in the narrow library and
        // 8 in the wide one.
        const size_t n = wide() ? 2 * std::char_traits<char16_t>::length(reinterpret_cast<char16_t*>(buf))
                                : strlen(buf);
        EXPECT_EQ(static_cast<size_t>(len), n) << t;
    }
    // Values the driver sets itself.
    SQLUSMALLINT api = 0;
    ASSERT_EQ(get(SQL_ODBC_API_CONFORMANCE, &api, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(api, 1);
    SQLUINTEGER cvt = 0;
    ASSERT_EQ(get(SQL_CONVERT_CHAR, &cvt, 0, nullptr), SQL_SUCCESS);
    // The wide value is the narrow one with 0xE00000 added, the three SQL_CVT_ bits of the wide
    // character types: 0x73FF | 0xE00000 = 0xE073FF.
    EXPECT_EQ(cvt, wide() ? 0xE073FFu : 0x73FFu);
    char ver[16] = "";
    SQLSMALLINT len = 0;
    ASSERT_EQ(get(SQL_DRIVER_ODBC_VER, ver, sizeof ver, &len), SQL_SUCCESS);
    // The version has the form "##.##", five characters: 5 bytes narrow, 10 bytes wide.
    EXPECT_EQ(len, wide() ? 10 : 5);
    // Compares the two digits of the major version. In little-endian UTF-16 they are the bytes at
    // 0 and 2, with a zero byte after each.
    EXPECT_EQ(wide() ? std::string(ver, ver + 1) + ver[2] : std::string(ver, 2), "03");
    // The driver's identity: its library's file name, its version in ODBC's
    // form "##.##.####".
    auto text = [&](SQLUSMALLINT type) {
        char buf[128] = "";
        SQLSMALLINT n = 0;
        EXPECT_EQ(get(type, buf, sizeof buf, &n), SQL_SUCCESS) << type;
        if (!wide()) return std::string(buf, static_cast<size_t>(n));
        std::string narrow;
        // Steps over the high byte of each UTF-16 unit, which is enough for the ASCII names and
        // versions read here. The length n is in bytes, hence the step of 2.
        for (SQLSMALLINT i = 0; i < n; i += 2) narrow += buf[i];
        return narrow;
    };
    EXPECT_EQ(text(SQL_DRIVER_NAME), wide() ? "libqorvadrvu.so" : "libqorvadrv.so");
    EXPECT_EQ(text(SQL_DRIVER_VER), "01.00.0000");

    // An unknown type.
    char buf[64];
    EXPECT_EQ(get(9999, buf, sizeof buf, &len), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_DBC, dbc_).substr(0, 5), "HY096");

    // A text cut to the buffer: never written past it, the full length told.
    char full[256] = "";
    SQLSMALLINT fullLen = 0;
    // The uncut text and its length are the reference for the cut one below.
    ASSERT_EQ(get(SQL_DBMS_VER, full, sizeof full, &fullLen), SQL_SUCCESS);
    const int unit = wide() ? 2 : 1;
    char cut[16];
    memset(cut, 0x7F, sizeof cut);
    // Room for four characters gives three of text and a terminator. In the wide library that is 8
    // bytes: 0 to 5 hold text, 6 and 7 are zero, and 8 to 15 must keep the 0x7F fill. The narrow
    // library is given 4 bytes, and 4 to 15 must stay untouched.
    ASSERT_EQ(get(SQL_DBMS_VER, cut, static_cast<SQLSMALLINT>(4 * unit), &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(state(SQL_HANDLE_DBC, dbc_).substr(0, 5), "01004");
    // The length told is that of the whole text, not of the part that fitted, so an application
    // can size its second call by it.
    EXPECT_EQ(len, fullLen);
    EXPECT_EQ(memcmp(cut, full, 3 * unit), 0);
    for (int i = 0; i < unit; i++) EXPECT_EQ(cut[3 * unit + i], 0);
    // Checks that nothing was written beyond the size the call was given.
    for (size_t i = 4 * unit; i < sizeof cut; i++) EXPECT_EQ(cut[i], 0x7F) << i;
}

// ---- the catalog functions -----------------------------------------------------------------

// What SQLGetInfo tells of CONVERT, item by item, with the connection's
// type table: the values of each type go to the character types (the wide
// ones too on a wide call) and to the types of their kind; binary values
// to bytes, dates and times to one another whatever the ODBC version, a
// GUID to a GUID.
void expectConversions(SQLHDBC dbc, bool wide)
{
    for (const zdx_test::ConversionItem& item : zdx_test::kConversionItems) {
        // Starts with a value that is not expected back, so a call that reports success without
        // writing is noticed.
        SQLUINTEGER v = 0xDEAD;
        SQLSMALLINT len = 0;
        const SQLRETURN rc = wide ? SQLGetInfoW(dbc, item.type, &v, 0, &len) : SQLGetInfo(dbc, item.type, &v, 0, &len);
        ASSERT_EQ(rc, SQL_SUCCESS) << item.type;
        EXPECT_EQ(len, 4) << item.type;
        // One table serves both widths: a wide call must add the wide character types to each
        // item, including the items for non-character types.
        EXPECT_EQ(v, item.to | (wide ? zdx_test::kCvtWide : 0)) << item.type << " " << std::hex << v;
    }
}

// ... and CONVERT does so: a GUID goes to text of every kind and to a GUID.
TEST_P(Catalog, ConversionsAsGetInfoTellsThem)
{
    expectConversions(dbc_, wide());
    const std::string guid = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    for (const char* to : {"SQL_CHAR", "SQL_VARCHAR", "SQL_LONGVARCHAR", "SQL_WCHAR", "SQL_WVARCHAR",
                           "SQL_WLONGVARCHAR", "SQL_GUID"}) {
        // The inner CONVERT turns the text into a GUID and the outer one takes it to the type
        // under test, so both directions are exercised in one query.
        const std::string sql = "SELECT {fn CONVERT({fn CONVERT('" + guid + "', SQL_GUID)}, " + to + ")}";
        SQLFreeStmt(stmt_, SQL_CLOSE);
        // Executed directly and not through exec(), which would close the result before its row
        // could be read.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                                                SQL_NTS)))
            << sql << ": " << stmtState();
        const auto r = rows();
        ASSERT_EQ(r.size(), 1u) << sql;
        // H2 describes its UUID as 16 bytes, read as their hexadecimal digits.
        auto digits = [](const std::string& t) {
            // Drops the hyphens and the letter case, so "6F9619FF8B86..." and "6f9619ff-8b86-..."
            // compare equal. The guid constant goes through the same step.
            std::string out;
            for (char c : t)
                if (c != '-') out += static_cast<char>(tolower(c));
            return out;
        };
        EXPECT_EQ(digits(r[0][0]), digits(guid)) << sql;
    }
}

TEST_P(Catalog, TablesAndTheirSpecialForms)
{
    ASSERT_EQ(call("Tables", {nullptr, nullptr, nullptr, nullptr}), SQL_SUCCESS) << stmtState();
    EXPECT_EQ(columnNames(), (Strings{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}));
    const auto all = col(2);
    // Looks for the table among the others and does not compare the whole list, because the
    // database holds system tables and, on the cluster, perhaps other tables too.
    EXPECT_NE(std::find(all.begin(), all.end(), id("my_table")), all.end());

    // The escape makes '_' stand for itself.
    const std::string escaped = pg() ? "my\\_table" : "MY\\_TABLE";
    // The text of the temporary that schema() returns lives until the end of the full expression,
    // which covers the call. A pointer kept for a later statement would need a named string.
    ASSERT_EQ(call("Tables", {nullptr, schema().c_str(), escaped.c_str(), nullptr}), SQL_SUCCESS);
    EXPECT_EQ(col(2), Strings{id("my_table")});
    const std::string pattern = pg() ? "my_table" : "MY_TABLE";
    ASSERT_EQ(call("Tables", {nullptr, schema().c_str(), pattern.c_str(), nullptr}), SQL_SUCCESS);
    // Unescaped, '_' matches any one character, so both my_table and myXtable are found; the child
    // table does not fit the pattern.
    EXPECT_EQ(col(2).size(), 2u);

    // Catalogs, schemas, table types.
    ASSERT_EQ(call("Tables", {SQL_ALL_CATALOGS, "", "", nullptr}), SQL_SUCCESS);
    auto r = rows();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0][1] + r[0][2] + r[0][3], "NULLNULLNULL");
    ASSERT_EQ(call("Tables", {"", SQL_ALL_SCHEMAS, "", nullptr}), SQL_SUCCESS);
    const auto schemas = col(1);
    EXPECT_NE(std::find(schemas.begin(), schemas.end(), schema()), schemas.end());
    ASSERT_EQ(call("Tables", {"", "", "", SQL_ALL_TABLE_TYPES}), SQL_SUCCESS);
    const auto types = col(3);
    // The fixture creates no view, but the list is of the types the database knows, not of the
    // objects present.
    EXPECT_NE(std::find(types.begin(), types.end(), "VIEW"), types.end());
}

TEST_P(Catalog, ColumnsKeysIndexesAndPrivileges)
{
    const std::string t = id("my_table"), x = id("myXtable"), c = id("child");
    // The table name is a search pattern here, so its '_' also lets the columns of myXtable in.
    // That is why the count below is a minimum and the date column is picked by table name as well
    // as column name.
    ASSERT_EQ(call("Columns", {nullptr, schema().c_str(), t.c_str(), nullptr}), SQL_SUCCESS) << stmtState();
    EXPECT_EQ(columnNames(), (Strings{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE",
                                      "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS",
                                      "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE",
                                      "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"}));
    auto r = rows();
    ASSERT_GE(r.size(), 3u);
    std::vector<std::string> date;
    for (const auto& row : r)
        if (row[2] == t && row[3] == id("d")) date = row;
    ASSERT_FALSE(date.empty());
    // DATA_TYPE is 91 (SQL_TYPE_DATE), SQL_DATA_TYPE is 9 (SQL_DATETIME) and SQL_DATETIME_SUB is 1
    // (SQL_CODE_DATE): the concise type, then the verbose type with its subcode.
    EXPECT_EQ(date[4] + " " + date[13] + " " + date[14], "91 9 1");

    ASSERT_EQ(call("PrimaryKeys", {nullptr, schema().c_str(), t.c_str()}), SQL_SUCCESS) << stmtState();
    EXPECT_EQ(columnNames(), (Strings{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"}));
    // SQLPrimaryKeys takes an ordinary argument and not a pattern, so the one-column key of
    // my_table gives exactly one row.
    EXPECT_EQ(col(2), Strings{t});

    ASSERT_EQ(call("Statistics", {nullptr, schema().c_str(), c.c_str()}, {SQL_INDEX_ALL, SQL_QUICK}), SQL_SUCCESS)
        << stmtState();
    EXPECT_EQ(columnNames().size(), 13u);
    for (const auto& row : rows()) {
        // Column 6 is TYPE, and 0 marks the row of statistics about the table itself, which
        // describes no index. The table name is checked on the index rows.
        if (row[6] != "0") {
            EXPECT_EQ(row[2], c);
        }
    }

    ASSERT_EQ(call("SpecialColumns", {nullptr, schema().c_str(), t.c_str()}, {SQL_BEST_ROWID, SQL_SCOPE_SESSION,
                                                                              SQL_NULLABLE}),
              SQL_SUCCESS)
        << stmtState();
    EXPECT_EQ(columnNames(), (Strings{"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE",
                                      "BUFFER_LENGTH", "DECIMAL_DIGITS", "PSEUDO_COLUMN"}));
    // The best row identifier of the table is its primary key column.
    EXPECT_EQ(col(1), Strings{id("id")});

    // Foreign keys: imported, exported, between two tables.
    const std::vector<std::vector<const char*>> forms = {{nullptr, nullptr, nullptr, nullptr, nullptr, c.c_str()},
                                                         {nullptr, nullptr, t.c_str(), nullptr, nullptr, nullptr},
                                                         {nullptr, nullptr, t.c_str(), nullptr, nullptr, c.c_str()}};
    // Each of the three questions leads to the same single key: column 2 is the primary key table,
    // 6 the foreign key table and 7 the foreign key column.
    for (const auto& f : forms) {
        ASSERT_EQ(call("ForeignKeys", f), SQL_SUCCESS) << stmtState();
        EXPECT_EQ(columnNames().size(), 14u);
        r = rows();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0][2] + " " + r[0][6] + " " + r[0][7], t + " " + c + " " + id("pid"));
    }
    // The child table refers to my_table and not to this one, so the pair has no key between them
    // and the result is empty, not an error.
    ASSERT_EQ(call("ForeignKeys", {nullptr, nullptr, x.c_str(), nullptr, nullptr, c.c_str()}), SQL_SUCCESS);
    EXPECT_TRUE(rows().empty());

    ASSERT_EQ(call("TablePrivileges", {nullptr, schema().c_str(), t.c_str()}), SQL_SUCCESS) << stmtState();
    EXPECT_EQ(columnNames(), (Strings{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE",
                                      "IS_GRANTABLE"}));
    // Which privileges are listed depends on the database, so the rows are not compared. Reading
    // them still checks that fetching ends properly, and closes the result for the next call.
    rows();
    ASSERT_EQ(call("ColumnPrivileges", {nullptr, schema().c_str(), t.c_str(), nullptr}), SQL_SUCCESS) << stmtState();
    EXPECT_EQ(columnNames().size(), 8u);
    rows();
    ASSERT_EQ(call("Procedures", {nullptr, nullptr, nullptr}), SQL_SUCCESS) << stmtState();
    EXPECT_EQ(columnNames(), (Strings{"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "NUM_INPUT_PARAMS",
                                      "NUM_OUTPUT_PARAMS", "NUM_RESULT_SETS", "REMARKS", "PROCEDURE_TYPE"}));
    SQLFreeStmt(stmt_, SQL_CLOSE);
    // A name that matches nothing still has to give a result with its full set of columns.
    ASSERT_EQ(call("ProcedureColumns", {nullptr, nullptr, "nosuchproc", nullptr}), SQL_SUCCESS) << stmtState();
    EXPECT_EQ(columnNames().size(), 19u);
    EXPECT_TRUE(rows().empty());

    // A required name missing.
    EXPECT_EQ(call("PrimaryKeys", {nullptr, nullptr, nullptr}), SQL_ERROR);
    // HY009 is the state for a null pointer where a name is required.
    EXPECT_EQ(stmtState(), "HY009");
}

TEST_P(Catalog, NamesReadAsIdentifiers)
{
    // Set on the statement, so it holds for the catalog calls that follow on it and ends when
    // TearDown frees the handle.
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS);
    SQLULEN on = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_METADATA_ID, &on, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(on, SQL_TRUE);
    // Unquoted: the database's case; '_' is no wildcard.
    ASSERT_EQ(call("Columns", {nullptr, schema().c_str(), "my_table", "id"}), SQL_SUCCESS) << stmtState();
    EXPECT_EQ(col(2), Strings{id("my_table")});
    ASSERT_EQ(call("Tables", {nullptr, schema().c_str(), "my_table", nullptr}), SQL_SUCCESS) << stmtState();
    EXPECT_EQ(col(2), Strings{id("my_table")});
    // Quoted: as written.
    const std::string quoted = "\"" + id("my_table") + "\"";
    ASSERT_EQ(call("Tables", {nullptr, schema().c_str(), quoted.c_str(), nullptr}), SQL_SUCCESS) << stmtState();
    EXPECT_EQ(col(2), Strings{id("my_table")});
    // An identifier may not be missing.
    EXPECT_EQ(call("Columns", {nullptr, schema().c_str(), "my_table", nullptr}), SQL_ERROR);
    EXPECT_EQ(stmtState(), "HY009");
    // The attribute takes SQL_TRUE or SQL_FALSE; another number must be refused and not taken as
    // true.
    EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(7), 0), SQL_ERROR);
}

// An empty catalog or schema given to a catalog function where they are
// ordinary arguments: on a database where every table has both, none is
// without, so it stands for where the connection finds the table (its own
// catalog; PostgreSQL's search path, H2's current schema) as GDAL's OGR
// takes it, which asks SQLPrimaryKeys("", "", table) for the key it numbers
// features by. A table the search does not reach gives no rows, not
// another schema's; names are read as written; names read as identifiers
// and search patterns keep their rules.
TEST_P(Catalog, AnEmptyCatalogAndSchemaMeanWhereTheConnectionFindsTheTable)
{
    const std::string t = id("my_table"), c = id("child");
    // OGR's calls for a table named without a schema: its columns, then its key.
    ASSERT_EQ(call("Columns", {nullptr, nullptr, t.c_str(), nullptr}), SQL_SUCCESS) << stmtState();
    const Strings tables = col(2);
    // Counts the rows of my_table, one for each of its three columns, and does not compare the
    // list, because the pattern may bring myXtable's columns too. No schema is given, so a
    // my_table left in another schema would raise the count.
    EXPECT_EQ(std::count(tables.begin(), tables.end(), t), 3);
    ASSERT_EQ(call("PrimaryKeys", {"", "", t.c_str()}), SQL_SUCCESS) << stmtState();
    EXPECT_EQ(col(3), Strings{id("id")});

    // Each function answers as with the schema named (and no catalog).
    const std::string s = schema(), fn = id("zdx_cat_fn");
    // Made so that the ProcedureColumns case has a routine with a parameter to describe. Both
    // forms allow for one that is already there.
    exec(pg() ? "create or replace function zdx_cat_fn(a int) returns int as 'select a' language sql"
              : "create alias if not exists zdx_cat_fn for 'java.lang.Math.abs(int)'");
    const SQLUSMALLINT stats[] = {SQL_INDEX_ALL, SQL_QUICK}, best[] = {SQL_BEST_ROWID, SQL_SCOPE_SESSION, SQL_NULLABLE};
    const struct {
        const char* fn;
        // These hold bare pointers into t, c, s and fn, which must stay alive and unchanged until
        // the loop has run.
        std::vector<const char*> empty, named;
        std::vector<SQLUSMALLINT> nums;
        bool rows;   // the named form gives rows
    } cases[] = {
        {"PrimaryKeys", {"", "", t.c_str()}, {nullptr, s.c_str(), t.c_str()}, {}, true},
        {"Statistics", {"", "", c.c_str()}, {nullptr, s.c_str(), c.c_str()}, {stats[0], stats[1]}, true},
        {"SpecialColumns", {"", "", t.c_str()}, {nullptr, s.c_str(), t.c_str()}, {best[0], best[1], best[2]}, true},
        {"ForeignKeys", {"", "", t.c_str(), "", "", c.c_str()}, {nullptr, s.c_str(), t.c_str(), nullptr, s.c_str(), c.c_str()},
         {}, true},
        {"ForeignKeys", {nullptr, nullptr, nullptr, "", "", c.c_str()}, {nullptr, nullptr, nullptr, nullptr, s.c_str(), c.c_str()},
         {}, true},
        {"TablePrivileges", {"", s.c_str(), t.c_str()}, {nullptr, s.c_str(), t.c_str()}, {}, pg()},
        {"ColumnPrivileges", {"", "", t.c_str(), nullptr}, {nullptr, s.c_str(), t.c_str(), nullptr}, {}, pg()},
        {"ProcedureColumns", {"", nullptr, fn.c_str(), nullptr}, {nullptr, nullptr, fn.c_str(), nullptr}, {}, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.fn);
        // The form with the schema named runs first and serves as the reference; the form with
        // empty strings must then give the same rows in the same order.
        ASSERT_EQ(call(k.fn, k.named, k.nums), SQL_SUCCESS) << stmtState();
        const auto named = rows();
        // Guards the comparison below against two results that are equal because both are empty.
        // On H2 the two privilege functions are expected to give no rows, hence pg() in their
        // cases.
        EXPECT_EQ(named.empty(), !k.rows);
        ASSERT_EQ(call(k.fn, k.empty, k.nums), SQL_SUCCESS) << stmtState();
        EXPECT_EQ(rows(), named);
    }

    // The search decides: a table of the same name in a schema searched
    // first, then a table in a schema not searched at all.
    exec("drop schema if exists zdx_cat_first cascade");
    exec("create schema zdx_cat_first");
    exec("create table zdx_cat_first.my_table(k int primary key)");
    exec("create table zdx_cat_first.only_there(x int primary key)");
    // PostgreSQL searches the new schema and then public, while H2 has one current schema. Either
    // way my_table now means the table whose key is k, although public still has one with the key
    // id.
    exec(pg() ? "set search_path to zdx_cat_first, public" : "set schema zdx_cat_first");
    ASSERT_EQ(call("PrimaryKeys", {"", "", t.c_str()}), SQL_SUCCESS) << stmtState();
    EXPECT_EQ(col(3), Strings{id("k")});
    // Back to public, so the tables of SetUp are the ones found again and the new schema is no
    // longer searched.
    exec(pg() ? "set search_path to public" : "set schema public");
    ASSERT_EQ(call("PrimaryKeys", {"", "", t.c_str()}), SQL_SUCCESS) << stmtState();
    EXPECT_EQ(col(3), Strings{id("id")});
    // This table exists, with a key, but in a schema outside the search. An answer with rows would
    // mean the empty schema was taken as any schema.
    const std::string elsewhere = id("only_there");
    ASSERT_EQ(call("PrimaryKeys", {"", "", elsewhere.c_str()}), SQL_SUCCESS) << stmtState();
    EXPECT_TRUE(rows().empty());
    ASSERT_EQ(call("SpecialColumns", {"", "", elsewhere.c_str()}, {best[0], best[1], best[2]}), SQL_SUCCESS);
    EXPECT_TRUE(rows().empty());
    ASSERT_EQ(call("Statistics", {"", "", elsewhere.c_str()}, {stats[0], stats[1]}), SQL_SUCCESS);
    EXPECT_TRUE(rows().empty());

    // A name that quoting would change is looked up as written.
    exec("drop table if exists \"Odd'Na\"\"me\"");
    // In SQL a doubled quote inside a quoted name stands for one, so the table is called
    // Odd'Na"me. It has a single quote, a double quote and mixed case, so folding or quoting it on
    // the way to the lookup would miss it.
    exec("create table \"Odd'Na\"\"me\"(q int primary key)");
    ASSERT_EQ(call("PrimaryKeys", {"", "", "Odd'Na\"me"}), SQL_SUCCESS) << stmtState();
    EXPECT_EQ(col(3), Strings{id("q")});
    // Contains a quote and words that would act as SQL if pasted into a query. Looked up as a
    // plain name it matches no table.
    ASSERT_EQ(call("PrimaryKeys", {"", "", "x') OR true --"}), SQL_SUCCESS) << stmtState();
    EXPECT_TRUE(rows().empty());

    // Names read as identifiers: an empty schema still names objects without one.
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS);
    // The same call gave the key of my_table earlier in this test. With names read as identifiers
    // the empty schema is taken literally, and no table is without a schema.
    ASSERT_EQ(call("PrimaryKeys", {"", "", "my_table"}), SQL_SUCCESS) << stmtState();
    EXPECT_TRUE(rows().empty());
    // The special columns' result names no schema, and JDBC drivers read an
    // empty one as any: no table's rows come.
    ASSERT_EQ(call("SpecialColumns", {"", "", "my_table"}, {best[0], best[1], best[2]}), SQL_SUCCESS);
    EXPECT_TRUE(rows().empty());
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_FALSE), 0), SQL_SUCCESS);
    // SetUp drops just its own three tables, so what this test added must be removed here. On the
    // cluster a leftover zdx_cat_first.my_table would show up in the column count at the start of
    // this test.
    exec("drop table \"Odd'Na\"\"me\"");
    exec("drop schema zdx_cat_first cascade");
    exec(pg() ? "drop function zdx_cat_fn(int)" : "drop alias zdx_cat_fn");
}

// PostgreSQL's procedures and functions in one list, each with its type,
// ordered by catalog, schema and name, a name's overloads each a row of its
// own; the name and schema read as the other catalog functions read them
// (patterns, an empty schema, identifiers under SQL_ATTR_METADATA_ID).
TEST_P(Catalog, ProceduresListFunctionsToo)
{
    if (!pg()) GTEST_SKIP() << "H2 lists its functions among its procedures itself";
    // The cluster's database is shared by both builds' runs.
    const std::string k = wide() ? "w" : "a", sch = "cp_s_" + k;
    const std::string setup[] = {
        "drop schema if exists " + sch + " cascade",
        "create schema " + sch,
        "create or replace function cp_len_" + k + "(t text) returns int as 'select length(t)' language sql",
        "create or replace function cp_len_" + k + "(t int) returns int as 'select t' language sql",
        "create or replace function " + sch + ".cp_len_" + k + "() returns int as 'select 1' language sql",
        "create or replace function cp_a_" + k + "() returns table (n int) as 'select 1' language sql",
        "create or replace function cpxlen_" + k + "() returns int as 'select 1' language sql",
        "create or replace procedure cp_proc_" + k + "(a int) language sql as 'select 1'",
    };
    // Two overloads of cp_len share a name in public and a third stands in the schema of its own,
    // to test order and repeated names. The cpxlen function is there to be caught by '_' as a
    // wildcard, and cp_proc is the one procedure.
    for (const std::string& sql : setup) exec(sql.c_str());
    // Each row as "schema.name type".
    const auto listed = [&](std::vector<const char*> names) {
        Strings out;
        EXPECT_EQ(call("Procedures", names), SQL_SUCCESS) << stmtState();
        for (const auto& r : rows()) {
            // PostgreSQL's routines are reported without a catalog, so column 0 is NULL in each
            // row.
            EXPECT_EQ(r[0], "NULL") << r[2];
            out.push_back(r[1] + "." + r[2] + " " + r[7]);
        }
        return out;
    };
    // The values of PROCEDURE_TYPE: 2 is SQL_PT_FUNCTION and 1 is SQL_PT_PROCEDURE.
    const std::string fn = "2", proc = "1";
    const std::string all = "cp%_" + k, len = "cp_len_" + k, lenId = "CP_LEN_" + k, procName = "cp_proc_" + k;
    const Strings lenPublic = {"public." + len + " " + fn, "public." + len + " " + fn};
    // Checks the order as well as the content: the schema cp_s_ comes before public, and within
    // public '_' sorts before 'x', which puts cpxlen last. The two overloads give two equal
    // entries.
    EXPECT_EQ(listed({nullptr, nullptr, all.c_str()}),
              (Strings{sch + "." + len + " " + fn, "public.cp_a_" + k + " " + fn, lenPublic[0], lenPublic[1],
                       "public." + procName + " " + proc, "public.cpxlen_" + k + " " + fn}));
    // The '_' after cp matches the 'x' of cpxlen too, so three rows come. Naming the schema keeps
    // the third cp_len out.
    EXPECT_EQ(listed({nullptr, "public", len.c_str()}), (Strings{lenPublic[0], lenPublic[1], "public.cpxlen_" + k + " " + fn}));
    EXPECT_EQ(listed({nullptr, nullptr, procName.c_str()}), Strings{"public." + procName + " " + proc});
    // An empty catalog names objects without one, as every routine here is;
    // an empty schema names objects without one: none.
    EXPECT_EQ(listed({"", "public", procName.c_str()}), Strings{"public." + procName + " " + proc});
    EXPECT_EQ(listed({nullptr, "", len.c_str()}), Strings{});
    // As identifiers: the database's case, '_' no wildcard.
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS);
    // The upper-case name is folded to the stored lower case, and since '_' is literal now, cpxlen
    // is gone and the two overloads remain.
    EXPECT_EQ(listed({nullptr, "public", lenId.c_str()}), lenPublic);
    exec(("drop schema " + sch + " cascade").c_str());
}

TEST_P(Catalog, TypeInformation)
{
    ASSERT_EQ(SQLGetTypeInfo(stmt_, SQL_ALL_TYPES), SQL_SUCCESS) << stmtState();
    const Strings names = columnNames();
    ASSERT_EQ(names.size(), 19u);
    EXPECT_EQ(names[0], "TYPE_NAME");
    EXPECT_EQ(names[18], "INTERVAL_PRECISION");
    EXPECT_GT(rows().size(), 5u);
    // One type; an open result is closed first.
    ASSERT_EQ(SQLGetTypeInfo(stmt_, SQL_INTEGER), SQL_SUCCESS);
    // Called while the result of the line before is still open, without SQLFreeStmt, which is the
    // point of the step.
    ASSERT_EQ(SQLGetTypeInfo(stmt_, SQL_TYPE_DATE), SQL_SUCCESS) << stmtState();
    auto r = rows();
    ASSERT_FALSE(r.empty());
    // The same three codes as for a date column in SQLColumns, found here in columns 1, 15 and 16.
    for (const auto& row : r) EXPECT_EQ(row[1] + " " + row[15] + " " + row[16], "91 9 1") << row[0];
}

// The rows come by DATA_TYPE, and for one type the data source's own type
// first; one type asked gives exactly the rows the full list shows for it.
// A connection lists its character types under both widths' codes.
TEST_P(Catalog, TypeInformationInOdbcOrderAndFilteredAsListed)
{
    auto allTypes = [this] {
        EXPECT_EQ(SQLGetTypeInfo(stmt_, SQL_ALL_TYPES), SQL_SUCCESS) << stmtState();
        return rows();
    };
    auto all = allTypes();
    // Compared as numbers, because as text "12" would sort before "4". Equal neighbours are
    // allowed, as several types can share one DATA_TYPE.
    for (size_t i = 1; i < all.size(); i++) EXPECT_LE(std::stoi(all[i - 1][1]), std::stoi(all[i][1])) << all[i][0];
    // Holds the full list by reference, so it filters whatever the loop below read last and not
    // the first list.
    auto listed = [&all](SQLSMALLINT t) {
        std::vector<std::vector<std::string>> out;
        for (const auto& r : all)
            if (r[1] == std::to_string(t)) out.push_back(r);
        return out;
    };
    for (SQLSMALLINT t : {SQL_VARCHAR, SQL_WVARCHAR, SQL_CHAR, SQL_WCHAR, SQL_LONGVARCHAR, SQL_WLONGVARCHAR}) {
        // Other tests make and drop types of the database beside this one:
        // compared where the full list was the same before and after.
        std::vector<std::vector<std::string>> one;
        // Reads the full list, the filtered one and the full list again, and accepts the filtered
        // one when both full lists agree. After five tries without agreement the last pair is
        // compared as it is.
        for (int attempt = 0; attempt < 5; attempt++) {
            all = allTypes();
            ASSERT_EQ(SQLGetTypeInfo(stmt_, t), SQL_SUCCESS) << stmtState();
            one = rows();
            if (allTypes() == all) break;
        }
        EXPECT_EQ(one, listed(t)) << t;
    }
    for (SQLSMALLINT t : {SQL_VARCHAR, SQL_WVARCHAR}) {
        ASSERT_FALSE(listed(t).empty()) << t;
        // The same type name is expected first under the narrow and the wide code, since the
        // connection lists its character types under both.
        EXPECT_EQ(listed(t)[0][0], pg() ? "varchar" : "CHARACTER VARYING") << t;
    }
    for (SQLSMALLINT t : {SQL_CHAR, SQL_WCHAR}) {
        ASSERT_FALSE(listed(t).empty()) << t;
        EXPECT_EQ(listed(t)[0][0], pg() ? "bpchar" : "CHARACTER") << t;
    }
}

// Each library runs against each database, giving the names AnsiH2, WideH2, AnsiPg and WidePg. The
// two PostgreSQL sets are skipped when no cluster is available.
INSTANTIATE_TEST_SUITE_P(Both, Catalog,
                         ::testing::Values(Target{zdx_test::kDriverNarrow, false}, Target{zdx_test::kDriverWide, false},
                                           Target{zdx_test::kDriverNarrow, true}, Target{zdx_test::kDriverWide, true}),
                         Name);

// An ODBC 2 application sees the ODBC 2 date type numbers.
class CatalogOdbc2 : public Catalog {
protected:
    void SetUp() override
    {
        // Must come before the base SetUp, which reads the value when it sets up the environment.
        // Once the connection exists it is too late to change it.
        odbcVersion_ = SQL_OV_ODBC2;
        Catalog::SetUp();
    }
};

TEST_P(CatalogOdbc2, DatesKeepTheirOdbc2Numbers)
{
    ASSERT_EQ(SQLGetTypeInfo(stmt_, SQL_DATE), SQL_SUCCESS) << stmtState();
    auto r = rows();
    ASSERT_FALSE(r.empty());
    // An ODBC 3 environment would show 91 here. Under ODBC 2 a date is 9, the number the
    // application also asked with.
    for (const auto& row : r) EXPECT_EQ(row[1], "9") << row[0];
    const std::string t = id("my_table");
    ASSERT_EQ(call("Columns", {nullptr, schema().c_str(), t.c_str(), id("d").c_str()}), SQL_SUCCESS) << stmtState();
    r = rows();
    ASSERT_EQ(r.size(), 1u);
    // DATA_TYPE changes to 9 for the ODBC 2 application, while SQL_DATA_TYPE and the subcode keep
    // the 9 and 1 they have under ODBC 3.
    EXPECT_EQ(r[0][4] + " " + r[0][13] + " " + r[0][14], "9 9 1");
}

TEST_P(CatalogOdbc2, ConversionsAsUnderOdbc3)
{
    // Uses the same table of expected values as the ODBC 3 test, so the conversions told must not
    // depend on the version set on the environment.
    expectConversions(dbc_, wide());
}

// Two of the four combinations, chosen so that each library and each database is covered once.
INSTANTIATE_TEST_SUITE_P(Both, CatalogOdbc2,
                         ::testing::Values(Target{zdx_test::kDriverNarrow, false}, Target{zdx_test::kDriverWide, true}),
                         Name);

// ---- isql -------------------------------------------------------------------------------------

std::string isql(const std::string& dsn, const std::string& input)
{
    // The input goes through a file in the working directory that each call overwrites, so calls
    // must not run at the same time. Error output is merged into the returned text so that a
    // failed connection shows up in the test's message.
    const std::string in = S().dir + "/isql_in.txt";
    zdx_test::write_text_file(in, input);
    return zdx_test::command_output("cd '" + S().dir + "' && isql -v -d'|' " + dsn + " < '" + in + "' 2>&1");
}

TEST(CatalogIsql, HelpListsTheDemosTablesAndColumns)
{
    S();
    for (const char* dsn : {"demo_wide", "demo_ansi"}) {
        const bool wide = strcmp(dsn, "demo_wide") == 0;
        const std::string out = isql(dsn, "help\nhelp MY_TABLE\nquit\n");
        // The tables come from the start script named in the DSN, so finding them also shows that
        // the script ran. The delimiters on both sides make the search match whole columns and not
        // parts of longer names.
        EXPECT_NE(out.find("|PUBLIC|MY_TABLE|"), std::string::npos) << dsn << "\n" << out;
        EXPECT_NE(out.find("|PUBLIC|MYXTABLE|"), std::string::npos) << dsn;
        EXPECT_NE(out.find("|MY_TABLE|D|"), std::string::npos) << dsn;
        // The Unicode build's connections describe text with the wide types.
        EXPECT_NE(out.find(wide ? "|MY_TABLE|V|-9|" : "|MY_TABLE|V|12|"), std::string::npos) << dsn;
    }
}

}  // namespace

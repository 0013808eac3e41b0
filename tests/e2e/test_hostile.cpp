// What data and an application's input can do, through unixODBC with both
// builds on H2 and the PostgreSQL cluster: hostile values (quotes,
// backslashes, dollar quotes, comments, escapes, long texts, characters
// beyond U+FFFF), hostile names and hostile connection strings, through
// connecting and the trace, cursor names and positioned statements, SetPos
// and bulk operations, the catalog functions and the text scan that counts
// markers and reads escapes. The process traces every call, so that what
// must stay out of the trace can be looked for there.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/odbc_ini.h"
#include "harness/pg_info.h"
#include "test_paths.h"

namespace {

using zdx_e2e::Db;
using zdx_e2e::Session;
using zdx_e2e::Target;

// The trace is chosen when a library loads: set before the first connect.
const std::string& tracePath()
{
    static const std::string path = [] {
        zdx_e2e::ProcessSetup();
        const std::string p = zdx_e2e::SetupDir() + "/hostile-trace.log";
        setenv("ZDX_DEBUGFILE", p.c_str(), 1);
        return p;
    }();
    return path;
}

std::string printable(const std::string& t)
{
    std::string out;
    for (unsigned char ch : t) {
        char buf[8];
        snprintf(buf, sizeof buf, "\\x%02x", ch);
        out += ch >= 0x20 && ch < 0x7f ? std::string(1, static_cast<char>(ch)) : ch == '\n' ? "\n" : buf;
    }
    return out;
}

std::string readTrace() { return zdx_test::read_text_file(tracePath()); }

// ---- text in the build's width ------------------------------------------------

std::string utf8(const std::u16string& s) { return zdx_e2e::Utf8(s); }
std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
SQLWCHAR* wide(const std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(s.c_str())); }
SQLCHAR* bytes(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// The Unicode build is called through its wide entry points, the ANSI build
// with UTF-8, as their applications call them.
SQLRETURN execText(const Session& s, SQLHSTMT h, const std::u16string& sql)
{
    return s.wide() ? SQLExecDirectW(h, wide(sql), static_cast<SQLINTEGER>(sql.size()))
                    : SQLExecDirect(h, bytes(utf8(sql)), static_cast<SQLINTEGER>(utf8(sql).size()));
}

SQLRETURN prepareText(const Session& s, SQLHSTMT h, const std::u16string& sql)
{
    return s.wide() ? SQLPrepareW(h, wide(sql), static_cast<SQLINTEGER>(sql.size()))
                    : SQLPrepare(h, bytes(utf8(sql)), static_cast<SQLINTEGER>(utf8(sql).size()));
}

// A value's bytes as the build binds text: UTF-16 or UTF-8.
std::string valueBytes(const Session& s, const std::u16string& v)
{
    if (!s.wide()) return utf8(v);
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 2);
}
SQLSMALLINT textCType(const Session& s) { return s.wide() ? SQL_C_WCHAR : SQL_C_CHAR; }

// Column col of the current row in the build's width, as UTF-8 ("NULL",
// or "error ..." with the diagnostics).
std::string columnText(const Session& s, SQLHSTMT h, SQLUSMALLINT col)
{
    std::vector<char> buf(64 * 1024);
    SQLLEN ind = 0;
    const SQLRETURN rc = SQLGetData(h, col, textCType(s), buf.data(), static_cast<SQLLEN>(buf.size()), &ind);
    if (!SQL_SUCCEEDED(rc)) return "error " + zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    if (ind == SQL_NULL_DATA) return "NULL";
    if (!s.wide()) return std::string(buf.data(), static_cast<size_t>(ind));
    return utf8(std::u16string(reinterpret_cast<const char16_t*>(buf.data()), static_cast<size_t>(ind) / 2));
}

// The rows of a query in the build's width: "a|b;c|d", or "error ...".
std::string rowsOf(Session& s, const std::u16string& sql)
{
    SQLHSTMT h = s.stmt();
    if (!SQL_SUCCEEDED(execText(s, h, sql))) return "error " + zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    SQLSMALLINT cols = 0;
    SQLNumResultCols(h, &cols);
    std::string out;
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetch(h))) {
        if (!out.empty()) out += ";";
        for (SQLUSMALLINT c = 1; c <= cols; ++c) out += (c > 1 ? "|" : "") + columnText(s, h, c);
    }
    if (rc != SQL_NO_DATA) out += " error " + zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    s.free_stmt(h);
    return out;
}

std::string run(Session& s, const std::u16string& sql)
{
    SQLHSTMT h = s.stmt();
    const SQLRETURN rc = execText(s, h, sql);
    std::string out = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA ? "" : "error " + zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    s.free_stmt(h);
    return out;
}

// ---- the hostile values ---------------------------------------------------------

struct Hostile {
    const char* what;
    std::u16string value;
};

std::u16string longText()
{
    std::u16string t;
    while (t.size() < 6000) t += u"'\\$$--/*?{d '2020-01-01'}\U0001F600;";
    return t;
}

const std::vector<Hostile>& hostileValues()
{
    static const std::vector<Hostile> values = {
        {"quotes", u"it's \"q\" ''"},
        {"backslashes", u"a\\'b\\\\c\\"},
        {"dollar quotes", u"$$x$$ $t$?$t$"},
        {"comments", u"-- c\n/* ? */ */"},
        {"a date escape", u"{d '2020-01-01'}"},
        {"a broken date escape", u"{d hello}"},
        {"a timestamp escape", u"{ts '2020-01-01 10:00:00'}"},
        {"a time escape", u"{t '10:00:00'}"},
        {"other escapes", u"{fn ucase('x')} {call p(?)} {oj a}"},
        {"statement ends", u"'); DROP TABLE x; --"},
        {"beyond the BMP", u"x\U0001F600y\U00010348"},
        {"a long text", longText()},
    };
    return values;
}

// ---- connection strings and the trace -----------------------------------------

// One connection through the Driver Manager in the build's width.
struct Connect {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLRETURN rc = SQL_ERROR;
    Connect(bool wideCall, const std::u16string& text)
    {
        tracePath();
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        if (wideCall) {
            rc = SQLDriverConnectW(dbc, nullptr, wide(text), static_cast<SQLSMALLINT>(text.size()), nullptr, 0,
                                   nullptr, SQL_DRIVER_NOPROMPT);
        } else {
            const std::string t = utf8(text);
            rc = SQLDriverConnect(dbc, nullptr, bytes(t), static_cast<SQLSMALLINT>(t.size()), nullptr, 0, nullptr,
                                  SQL_DRIVER_NOPROMPT);
        }
    }
    ~Connect()
    {
        if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    std::string diag() const { return zdx_e2e::Diag(SQL_HANDLE_DBC, dbc); }
    std::string states() const { return zdx_e2e::States(SQL_HANDLE_DBC, dbc); }
    // The first column of a query's first row, or "error ...".
    std::string scalar(const std::string& sql)
    {
        SQLHSTMT h = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
        std::string out;
        SQLRETURN r = SQLExecDirect(h, bytes(sql), SQL_NTS);
        if (SQL_SUCCEEDED(r)) r = SQLFetch(h);
        out = SQL_SUCCEEDED(r) ? zdx_e2e::ColumnText(h, 1) : "error " + zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        return out;
    }
};

class HostileTest : public zdx_e2e::TargetTest {
protected:
    void SetUp() override
    {
        tracePath();
        zdx_e2e::TargetTest::SetUp();
    }
    std::string own(const std::string& h2db = "") const
    {
        static int n = 0;
        return zdx_e2e::ConnectString(GetParam(), h2db.empty() ? "hostile" + std::to_string(++n) : h2db);
    }
    std::string table(const std::string& base) const { return s_->table(base); }
};

// Text put after the application's own keywords replaces none of them: the
// first item of a keyword decides, and the ones after it are named in a
// warning.
TEST_P(HostileTest, AKeywordGivenTwiceTakesItsFirstValue)
{
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    struct Case {
        std::string after;                 // what follows the application's own string
        std::vector<std::string> ignored;  // the keywords the warnings name
    };
    std::vector<Case> cases = {
        {";UID=nobody;uid={x;y}}z}", {"UID", "UID"}},
        {";JDBC=org.h2.Driver;URL={jdbc:h2:mem:injected;INIT=CREATE TABLE INJECTED(X INT)}", {"JDBC", "URL"}},
        // Another server's port, as a URL of the data source class.
        {";URL={ServerName=127.0.0.1;PortNumber=1;DatabaseName=x}", {"URL"}},
        {";READONLY=1;INITSQL=/no/such/file", {}},
    };
    for (const Case& k : cases) {
        const std::string text = own() + k.after;
        Connect c(s_->wide(), u16(text));
        ASSERT_TRUE(SQL_SUCCEEDED(c.rc)) << k.after << "\n" << c.diag();
        for (const std::string& key : k.ignored)
            EXPECT_NE(c.diag().find(key + " is given again at character "), std::string::npos) << k.after << "\n"
                                                                                              << c.diag();
        // The database and the user are the application's own.
        const std::string user = c.scalar(GetParam().db == Db::Pg ? "SELECT current_user" : "SELECT CURRENT_USER");
        EXPECT_EQ(user, GetParam().db == Db::Pg ? pg.user : "SA") << k.after;
        EXPECT_NE(c.scalar("SELECT COUNT(*) FROM INJECTED").rfind("error", 0), std::string::npos) << k.after;
        // Neither READONLY nor INITSQL had been given: both are the string's first.
        if (k.ignored.empty()) {
            EXPECT_EQ(c.states().find("01000"), std::string::npos) << c.diag();
            SQLHSTMT h = SQL_NULL_HSTMT;
            SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &h);
            EXPECT_EQ(SQLExecDirect(h, bytes("CREATE TABLE hostile_ro_" + std::string(s_->wide() ? "w" : "a") +
                                             std::to_string(rand()) + " (x INT)"),
                                    SQL_NTS),
                      SQL_ERROR);
            SQLFreeHandle(SQL_HANDLE_STMT, h);
        }
    }
}

// Hostile passwords and URLs: a value in braces reaches the database whole,
// and no password, neither PWD's nor one inside a URL's user information,
// reaches the trace or the application's messages.
TEST_P(HostileTest, PasswordsStayOutOfTheTraceAndTheMessages)
{
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    const bool onPg = GetParam().db == Db::Pg;
    const std::string tag = std::string(s_->wide() ? "w" : "a") + (onPg ? "p" : "h");
    // Each password holds a word the trace must never show.
    const std::vector<std::u16string> passwords = {
        u"pw1" + u16(tag) + u"'\";--",
        u"pw2" + u16(tag) + u"}}{;x=y",
        u"pw3" + u16(tag) + u"\\$$/*?{d '2020-01-01'}",
        u"pw4" + u16(tag) + u"\U0001F600" + std::u16string(300, u'p'),
    };
    for (size_t i = 0; i < passwords.size(); ++i) {
        const std::u16string& pw = passwords[i];
        std::u16string braced = u"{";
        for (char16_t ch : pw) braced += ch == u'}' ? std::u16string(u"}}") : std::u16string(1, ch);
        braced += u"}";
        if (onPg) {
            // A wrong password: refused, and never shown.
            const std::string base = own();
            Connect c(s_->wide(), u16(base.substr(0, base.rfind(";PWD="))) + u";PWD=" + braced);
            EXPECT_EQ(c.rc, SQL_ERROR);
            EXPECT_EQ(c.diag().find("pw" + std::to_string(i + 1) + tag), std::string::npos) << c.diag();
        } else {
            // H2 makes a new database with the password given; the same
            // password opens it again, another is refused.
            const std::string db = "hostile_db" + std::to_string(i) + tag;
            const std::string base = own(db);
            const std::u16string text = u16(base.substr(0, base.rfind(";UID="))) + u";UID=sa;PWD=" + braced;
            Connect first(s_->wide(), text);
            ASSERT_TRUE(SQL_SUCCEEDED(first.rc)) << first.diag();
            Connect again(s_->wide(), text);
            EXPECT_TRUE(SQL_SUCCEEDED(again.rc)) << again.diag();
            Connect other(s_->wide(), u16(base) + u";PWD=other");
            EXPECT_EQ(other.rc, SQL_ERROR);
        }
    }
    // A password in a URL's user information, refused by the server or the
    // JDBC driver, in both forms of URL the driver takes.
    const std::string secret = "urlsecret" + tag;
    const std::string host = onPg ? pg.host + ":" + std::to_string(pg.port) : "127.0.0.1:1";
    const std::vector<std::string> urls = {
        onPg ? "JDBC=org.postgresql.Driver;URL={jdbc:postgresql://" + pg.user + ":" + secret + "@" + host + "/" +
                   pg.database + "}"
             : "JDBC=org.h2.Driver;URL={jdbc:h2:tcp://sa:" + secret + "@" + host + "/mem:x}",
        onPg ? "JDBC={org.postgresql.ds.PGSimpleDataSource};URL={URL=jdbc:postgresql://" + pg.user + ":" + secret +
                   "@" + host + "/" + pg.database + "}"
             : "JDBC={org.h2.jdbcx.JdbcDataSource};URL={URL=jdbc:h2:tcp://sa:" + secret + "@" + host + "/mem:x}",
    };
    for (const std::string& url : urls) {
        const std::string text = std::string("DRIVER={") + (s_->wide() ? zdx_test::kDriverWide : zdx_test::kDriverNarrow) +
                                 "};" + url + ";UID=" + (onPg ? pg.user : "sa") + ";PWD=wrong" + tag;
        Connect c(s_->wide(), u16(text));
        EXPECT_EQ(c.diag().find(secret), std::string::npos) << printable(c.diag());
    }
    const std::string trace = readTrace();
    ASSERT_NE(trace.find("ConnStr In"), std::string::npos);
    std::vector<std::string> hidden = {secret};
    for (size_t i = 0; i < passwords.size(); ++i) hidden.push_back("pw" + std::to_string(i + 1) + tag);
    for (const std::string& word : hidden) {
        const size_t at = trace.find(word);
        EXPECT_EQ(at, std::string::npos) << word << " in the trace: ..."
                                         << printable(trace.substr(at < 300 ? 0 : at - 300, 600));
    }
    EXPECT_NE(trace.find("//***@"), std::string::npos);
}

// ---- cursor names and positioned statements ------------------------------------

std::string cursorName(SQLHSTMT h)
{
    SQLCHAR name[256] = "";
    SQLSMALLINT len = 0;
    SQLGetCursorName(h, name, sizeof name, &len);
    return reinterpret_cast<char*>(name);
}

// A name reaches one cursor of the connection: another statement that has
// it, set or made for it, keeps it, compared as WHERE CURRENT OF compares
// names (in any case).
TEST_P(HostileTest, ACursorNameBelongsToOneStatement)
{
    SQLHSTMT a = s_->stmt(), b = s_->stmt(), c = s_->stmt();
    const std::string made = cursorName(c);
    ASSERT_EQ(made.rfind("SQL_CUR", 0), 0u) << made;
    std::string lower = made;
    for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    ZDX_STMT_OK(SQLSetCursorName(a, bytes("cura"), SQL_NTS), a);
    ZDX_STMT_OK(SQLSetCursorName(a, bytes("cura"), SQL_NTS), a);   // its own name again
    const struct {
        const char* name;
        const char* state;
    } cases[] = {{"cura", "3C000"}, {"CURA", "3C000"}, {"CurA", "3C000"}, {"curb", ""}};
    for (const auto& k : cases) {
        const SQLRETURN rc = SQLSetCursorName(b, bytes(k.name), SQL_NTS);
        EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, b), k.state) << k.name;
        EXPECT_EQ(SQL_SUCCEEDED(rc), !*k.state) << k.name;
    }
    for (const std::string& name : {made, lower}) {
        ZDX_EXPECT_STATE(SQLSetCursorName(b, bytes(name), SQL_NTS), SQL_HANDLE_STMT, b, SQL_ERROR, "3C000");
    }
    EXPECT_EQ(cursorName(b), "curb");
    // Once its statement is gone, the name is free.
    s_->free_stmt(a);
    ZDX_STMT_OK(SQLSetCursorName(b, bytes("CURA"), SQL_NTS), b);
}

// WHERE CURRENT OF changes the row of the statement the name belongs to, a
// name set or made, on every cursor type that takes positioned statements.
TEST_P(HostileTest, APositionedUpdateChangesItsOwnCursorsRow)
{
    const std::string t = table("hpos");
    ASSERT_EQ(s_->create("hpos", "id INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20)"), "");
    for (int i = 1; i <= 6; ++i)
        ASSERT_EQ(s_->run("INSERT INTO " + t + " VALUES (" + std::to_string(i) + ", 'v" + std::to_string(i) + "')"), "");
    for (SQLULEN type : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC, SQL_CURSOR_STATIC}) {
        ASSERT_EQ(s_->run("UPDATE " + t + " SET v = 'v' || CAST(id AS VARCHAR(5))"), "");
        // Each cursor stands on its own row: named ones on 2 and 4, one with
        // its made name on 5.
        struct Cur {
            const char* name;
            int row;
            SQLHSTMT h;
        } curs[] = {{"cura", 2, nullptr}, {"curb", 4, nullptr}, {nullptr, 5, nullptr}};
        for (Cur& k : curs) {
            k.h = s_->stmt();
            SQLSetStmtAttr(k.h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0);
            SQLSetStmtAttr(k.h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0);
            if (k.name) ZDX_STMT_OK(SQLSetCursorName(k.h, bytes(k.name), SQL_NTS), k.h);
            ZDX_STMT_OK(SQLExecDirect(k.h, bytes("SELECT id, v FROM " + t + " ORDER BY id"), SQL_NTS), k.h);
            for (int r = 0; r < k.row; ++r) ZDX_STMT_OK(SQLFetchScroll(k.h, SQL_FETCH_NEXT, 0), k.h);
        }
        const std::string made = cursorName(curs[2].h);
        const struct {
            std::string cursor;
            int row;
        } updates[] = {{"CURB", 4}, {"cura", 2}, {made, 5}, {"\"curb\"", 4}};
        for (const auto& u : updates) {
            SQLHSTMT h = s_->stmt();
            ZDX_STMT_OK(SQLExecDirect(h, bytes("UPDATE " + t + " SET v = 'hit' WHERE CURRENT OF " + u.cursor), SQL_NTS),
                        h);
            s_->free_stmt(h);
            std::string want;
            for (int i = 1; i <= 6; ++i)
                want += (i > 1 ? ";" : "") + std::to_string(i) + "|" + (i == u.row ? "hit" : "v" + std::to_string(i));
            EXPECT_EQ(rowsOf(*s_, u16("SELECT id, v FROM " + t + " ORDER BY id")), want) << type << " " << u.cursor;
            ASSERT_EQ(s_->run("UPDATE " + t + " SET v = 'v' || CAST(id AS VARCHAR(5))"), "");
        }
        // A positioned DELETE the same, by a name in another case.
        SQLHSTMT del = s_->stmt();
        ZDX_STMT_OK(SQLExecDirect(del, bytes("DELETE FROM " + t + " WHERE CURRENT OF CURA"), SQL_NTS), del);
        s_->free_stmt(del);
        EXPECT_EQ(rowsOf(*s_, u16("SELECT id FROM " + t + " ORDER BY id")), "1;3;4;5;6") << type;
        ASSERT_EQ(s_->run("INSERT INTO " + t + " VALUES (2, 'v2')"), "");
        for (Cur& k : curs) s_->free_stmt(k.h);
    }
}

// ---- values written through SetPos and bulk operations ---------------------------

// Every hostile value is data: written through SQLSetPos and added through
// SQLBulkOperations on every cursor type that changes rows, then written
// back unchanged, it is stored as given. A text that looks like a date or
// time escape is no escape in a character column.
TEST_P(HostileTest, ValuesWrittenThroughCursorsAreStoredAsGiven)
{
    const std::string t = table("hval");
    ASSERT_EQ(s_->create("hval", "id INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20000)"), "");
    const std::vector<Hostile>& values = hostileValues();
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(s_->run("INSERT INTO " + t + " VALUES (" + std::to_string(i + 1) + ", 'x')"), "");
    const size_t cap = 64 * 1024;
    for (SQLULEN type : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC, SQL_CURSOR_STATIC}) {
        SQLHSTMT h = s_->stmt();
        SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0);
        SQLSetStmtAttr(h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0);
        ZDX_STMT_OK(SQLExecDirect(h, bytes("SELECT id, v FROM " + t + " WHERE id < 1000 ORDER BY id"), SQL_NTS), h);
        SQLINTEGER id = 0;
        SQLLEN idLen = 0, vLen = 0;
        std::vector<char> buf(cap);
        SQLBindCol(h, 1, SQL_C_SLONG, &id, 0, &idLen);
        SQLBindCol(h, 2, textCType(*s_), buf.data(), static_cast<SQLLEN>(cap), &vLen);
        for (size_t i = 0; i < values.size(); ++i) {
            const Hostile& k = values[i];
            const std::string what = std::string(k.what) + " (cursor type " + std::to_string(type) + ")";
            ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(h, SQL_FETCH_NEXT, 0))) << what << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
            const std::string v = valueBytes(*s_, k.value);
            memcpy(buf.data(), v.data(), v.size());
            vLen = static_cast<SQLLEN>(v.size());
            EXPECT_TRUE(SQL_SUCCEEDED(SQLSetPos(h, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE)))
                << what << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
            EXPECT_EQ(rowsOf(*s_, u16("SELECT v FROM " + t + " WHERE id = " + std::to_string(i + 1))), utf8(k.value))
                << what;
            // Read again and written back as it came (a static cursor keeps
            // the rows it read).
            if (type == SQL_CURSOR_STATIC) continue;
            EXPECT_TRUE(SQL_SUCCEEDED(SQLSetPos(h, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE)))
                << what << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
            EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(std::max<SQLLEN>(vLen, 0))), v) << what;
            EXPECT_TRUE(SQL_SUCCEEDED(SQLSetPos(h, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE)))
                << what << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
            EXPECT_EQ(rowsOf(*s_, u16("SELECT v FROM " + t + " WHERE id = " + std::to_string(i + 1))), utf8(k.value))
                << what;
            ASSERT_EQ(s_->run("UPDATE " + t + " SET v = 'x' WHERE id = " + std::to_string(i + 1)), "");
        }
        // New rows of the values (after which the cursor has no position):
        // through bulk operations (which a dynamic cursor does not take), and
        // as parameters of an INSERT.
        for (size_t i = 0; i < values.size() && type != SQL_CURSOR_DYNAMIC; ++i) {
            const Hostile& k = values[i];
            const std::string what = std::string(k.what) + " (cursor type " + std::to_string(type) + ")";
            const std::string v = valueBytes(*s_, k.value);
            const SQLINTEGER added = static_cast<SQLINTEGER>(1000 * type + i + 1000);
            id = added;
            idLen = 0;
            memcpy(buf.data(), v.data(), v.size());
            vLen = static_cast<SQLLEN>(v.size());
            EXPECT_TRUE(SQL_SUCCEEDED(SQLBulkOperations(h, SQL_ADD))) << what << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
            EXPECT_EQ(rowsOf(*s_, u16("SELECT v FROM " + t + " WHERE id = " + std::to_string(added))), utf8(k.value))
                << what;
            if (type != SQL_CURSOR_KEYSET_DRIVEN) continue;
            SQLHSTMT ins = s_->stmt();
            SQLINTEGER pid = added + 100000;
            SQLLEN pidLen = 0, pvLen = static_cast<SQLLEN>(v.size());
            SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &pid, 0, &pidLen);
            SQLBindParameter(ins, 2, SQL_PARAM_INPUT, textCType(*s_), SQL_VARCHAR, 20000, 0,
                             const_cast<char*>(v.data()), static_cast<SQLLEN>(v.size()), &pvLen);
            EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(ins, bytes("INSERT INTO " + t + " VALUES (?, ?)"), SQL_NTS)))
                << what << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, ins);
            s_->free_stmt(ins);
            EXPECT_EQ(rowsOf(*s_, u16("SELECT v FROM " + t + " WHERE id = " + std::to_string(pid))), utf8(k.value))
                << what << " as a parameter";
        }
        s_->free_stmt(h);
    }
}

// A date or time escape in a character buffer still writes a date column,
// and text that is none is refused there, not taken as another type.
TEST_P(HostileTest, DateColumnsStillReadEscapesFromText)
{
    const std::string t = table("hdate");
    ASSERT_EQ(s_->create("hdate", "id INTEGER NOT NULL PRIMARY KEY, d DATE"), "");
    ASSERT_EQ(s_->run("INSERT INTO " + t + " VALUES (1, NULL)"), "");
    SQLHSTMT h = s_->stmt();
    SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0);
    SQLSetStmtAttr(h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0);
    ZDX_STMT_OK(SQLExecDirect(h, bytes("SELECT d FROM " + t), SQL_NTS), h);
    SQLCHAR d[64];
    SQLLEN dLen = 0;
    SQLBindCol(h, 1, SQL_C_CHAR, d, sizeof d, &dLen);
    ZDX_STMT_OK(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), h);
    strcpy(reinterpret_cast<char*>(d), "{d '2015-01-31'}");
    dLen = SQL_NTS;
    ZDX_STMT_OK(SQLSetPos(h, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), h);
    EXPECT_EQ(s_->scalar("SELECT d FROM " + t), "2015-01-31");
    strcpy(reinterpret_cast<char*>(d), "{d hello}");
    dLen = SQL_NTS;
    EXPECT_EQ(SQLSetPos(h, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_NE(zdx_e2e::State(SQL_HANDLE_STMT, h), "HYC00") << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(s_->scalar("SELECT d FROM " + t), "2015-01-31");
}

// ---- names ------------------------------------------------------------------------

// Scrollable cursors over tables whose names hold characters beyond ASCII
// (in either case), beyond the BMP, blanks and dollar signs: every cursor
// type, prepared with a marker, reads and changes their rows.
TEST_P(HostileTest, CursorsOverTablesOfAnyName)
{
    const std::string suffix = s_->wide() ? "_w" : "_a";
    const std::u16string names[] = {u"\u00fcn\u00ef" + u16(suffix), u"\u00dcn\u00cf" + u16(suffix),
                                    u"t\U0001F600" + u16(suffix), u"a b" + u16(suffix), u"x$$y" + u16(suffix)};
    for (const std::u16string& name : names) {
        std::u16string quoted = u"\"";
        for (char16_t ch : name) quoted += ch == u'"' ? std::u16string(u"\"\"") : std::u16string(1, ch);
        quoted += u"\"";
        run(*s_, u"DROP TABLE " + quoted);
        ASSERT_EQ(run(*s_, u"CREATE TABLE " + quoted + u" (id INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20))"), "");
        ASSERT_EQ(run(*s_, u"INSERT INTO " + quoted + u" VALUES (1, 'a'), (2, 'b')"), "");
        // Named as created, and (where the database keeps its letters as
        // they are, PostgreSQL's lower case) without quotes.
        std::vector<std::u16string> spellings = {quoted};
        if (GetParam().db == Db::Pg && name.find(u' ') == std::u16string::npos) {
            spellings.push_back(name);
            // PostgreSQL folds only ASCII letters of a name without quotes.
            std::u16string upper = name;
            for (char16_t& ch : upper) if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - 32);
            spellings.push_back(upper);
        }
        for (const std::u16string& spelled : spellings)
        for (SQLULEN type : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC, SQL_CURSOR_STATIC}) {
            const std::string what = utf8(spelled) + " (cursor type " + std::to_string(type) + ")";
            SQLHSTMT h = s_->stmt();
            SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0);
            SQLSetStmtAttr(h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0);
            SQLRETURN rc = prepareText(*s_, h, u"SELECT id, v FROM " + spelled + u" WHERE id > ? ORDER BY id");
            SQLINTEGER zero = 0;
            SQLLEN zlen = 0;
            SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &zero, 0, &zlen);
            if (SQL_SUCCEEDED(rc)) rc = SQLExecute(h);
            ASSERT_EQ(rc, SQL_SUCCESS) << what << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
            SQLINTEGER id = 0;
            SQLCHAR v[32];
            SQLLEN idLen = 0, vLen = 0;
            SQLBindCol(h, 1, SQL_C_SLONG, &id, 0, &idLen);
            SQLBindCol(h, 2, SQL_C_CHAR, v, sizeof v, &vLen);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(h, SQL_FETCH_NEXT, 0))) << what;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(h, SQL_FETCH_NEXT, 0))) << what;
            EXPECT_EQ(id, 2) << what;
            strcpy(reinterpret_cast<char*>(v), "changed");
            vLen = SQL_NTS;
            EXPECT_EQ(SQLSetPos(h, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
                << what << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
            EXPECT_EQ(rowsOf(*s_, u"SELECT v FROM " + quoted + u" ORDER BY id"), "a;changed") << what;
            ASSERT_EQ(run(*s_, u"UPDATE " + quoted + u" SET v = 'b' WHERE id = 2"), "");
            s_->free_stmt(h);
        }
        run(*s_, u"DROP TABLE " + quoted);
    }
}

// ---- catalog functions --------------------------------------------------------------

// With SQL_ATTR_METADATA_ID off, a pattern argument's characters are its
// own: quotes around it are characters to match, not quoting.
TEST_P(HostileTest, APatternsQuotesAreItsOwnCharacters)
{
    const std::string x = s_->wide() ? "w" : "a";
    const std::string exact = "hcat_a_b_" + x, other = "hcat_axb_" + x;
    for (const std::string& n : {exact, other}) {
        s_->run("DROP TABLE \"" + n + "\"");
        ASSERT_EQ(s_->run("CREATE TABLE \"" + n + "\" (i INTEGER)"), "");
    }
    const struct {
        std::string pattern;
        std::string found;
    } cases[] = {
        {exact, exact + ";" + other},
        {"hcat\\_a\\_b\\_" + x, exact},
        {"'" + exact + "'", ""},
        {"\"" + exact + "\"", ""},
        {"'hcat_a_b_" + x, ""},
        {"x' OR '1'='1", ""},
    };
    for (const auto& k : cases) {
        SQLHSTMT h = s_->stmt();
        ZDX_STMT_OK(SQLTables(h, nullptr, 0, nullptr, 0, bytes(k.pattern), SQL_NTS, nullptr, 0), h);
        std::string found;
        while (SQL_SUCCEEDED(SQLFetch(h))) found += (found.empty() ? "" : ";") + zdx_e2e::ColumnText(h, 3);
        EXPECT_EQ(found, k.found) << k.pattern;
        s_->free_stmt(h);
    }
}

// SQLProcedureColumns hands out the parameters its column pattern matches,
// numbered among all of the procedure's. (PostgreSQL's JDBC driver hands out
// every parameter whatever the pattern; H2's applies it itself.)
TEST_P(HostileTest, ProcedureColumnsFollowTheirPattern)
{
    if (GetParam().db != Db::Pg) return;
    const std::string fn = "hproc_" + std::string(s_->wide() ? "w" : "a");
    ASSERT_EQ(s_->run("CREATE OR REPLACE FUNCTION " + fn +
                      "(a_1 integer, ax1 integer, b text) RETURNS integer AS 'SELECT 1' LANGUAGE sql"),
              "");
    const struct {
        std::string pattern;
        std::string found;   // "name@ordinal;..." of the parameters handed out
    } cases[] = {
        {"a\\_1", "a_1@1"},
        {"a_1", "a_1@1;ax1@2"},
        {"b", "b@3"},
        {"B", ""},
        {"%1", "a_1@1;ax1@2"},
        {"%", "a_1@1;ax1@2;b@3"},
        {"x' OR '1'='1", ""},
        {"'b'", ""},
        {"", ""},
    };
    for (const auto& k : cases) {
        SQLHSTMT h = s_->stmt();
        ZDX_STMT_OK(SQLProcedureColumns(h, nullptr, 0, nullptr, 0, bytes(fn), SQL_NTS, bytes(k.pattern), SQL_NTS), h);
        std::string found;
        SQLRETURN rc;
        while (SQL_SUCCEEDED(rc = SQLFetch(h))) {
            SQLSMALLINT kind = 0;
            SQLGetData(h, 5, SQL_C_SSHORT, &kind, 0, nullptr);
            if (kind == SQL_RETURN_VALUE || kind == SQL_RESULT_COL) continue;
            found += (found.empty() ? "" : ";") + zdx_e2e::ColumnText(h, 4) + "@" + zdx_e2e::ColumnText(h, 18);
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        EXPECT_EQ(found, k.found) << k.pattern;
        s_->free_stmt(h);
    }
    s_->run("DROP FUNCTION " + fn + "(integer, integer, text)");
}

// ---- the text scan: markers and escapes ------------------------------------------

// Markers are counted, and escapes read, only outside the literals and
// comments of the connected database: PostgreSQL's dollar quotes and escape
// strings (with standard_conforming_strings on and off) hold text.
TEST_P(HostileTest, MarkersAndEscapesInsideLiteralsAreText)
{
    const bool onPg = GetParam().db == Db::Pg;
    const std::u16string txt = onPg ? u"text" : u"VARCHAR(100)";
    struct Case {
        std::u16string sql;   // one marker, bound with "41"
        std::string result;
        bool pg, h2;          // the databases it is run on
        bool offStrings;      // run with standard_conforming_strings off
    };
    const std::u16string p = u"CAST(? AS " + txt + u")";
    const std::vector<Case> cases = {
        {u"SELECT $$?$$, CAST(? AS integer) + 1", "?|42", true, false, false},
        {u"SELECT $$?$$ || " + p, "?41", true, false, false},
        {u"SELECT $a$'?{fn x}$a$ || " + p, "'?{fn x}41", true, false, false},
        {u"SELECT $a$ $b$ ? $b$ $a$ || " + p, " $b$ ? $b$ 41", true, false, false},
        {u"SELECT E'\\'?' || " + p, "'?41", true, false, false},
        {u"SELECT e'\\\\' || " + p, "\\41", true, false, false},
        {u"SELECT E'{fn x}\\'' || " + p, "{fn x}'41", true, false, false},
        {u"SELECT " + p + u" AS a$$b", "41", true, false, false},
        {u"SELECT '\\' || " + p, "\\41", true, false, false},
        {u"SELECT '\\'?' || " + p, "'?41", true, false, true},
        {u"SELECT '\\\\' || " + p + u" || '?'", "\\41?", true, false, true},
        {u"SELECT {fn convert(E'\\')', SQL_VARCHAR)} || " + p, "')41", true, false, false},
        {u"SELECT {fn ucase('a''?')} || " + p, "A'?41", true, true, false},
        {u"SELECT /* ? ' */ " + p + u" -- ? '\n", "41", true, true, false},
        {u"SELECT '{fn ucase(''a'')}' || " + p, "{fn ucase('a')}41", true, true, false},
        {u"SELECT '$$' || " + p + u" || '$$'", "$$41$$", true, true, false},
        {u"SELECT '\U0001F600?' || " + p, "\xF0\x9F\x98\x80?41", true, true, false},
    };
    for (const Case& k : cases) {
        if (onPg ? !k.pg : !k.h2) continue;
        if (k.offStrings) {
            ASSERT_EQ(s_->run("SET standard_conforming_strings = off"), "");
        }
        SQLHSTMT h = s_->stmt();
        const std::string what = utf8(k.sql);
        ASSERT_TRUE(SQL_SUCCEEDED(prepareText(*s_, h, k.sql))) << what << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        SQLSMALLINT n = -1;
        ZDX_STMT_OK(SQLNumParams(h, &n), h);
        EXPECT_EQ(n, 1) << what;
        char value[] = "41";
        SQLLEN len = SQL_NTS;
        SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, value, 0, &len);
        const SQLRETURN rc = SQLExecute(h);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << what << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        if (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLFetch(h))) {
            SQLSMALLINT cols = 0;
            SQLNumResultCols(h, &cols);
            std::string row;
            for (SQLUSMALLINT c = 1; c <= cols; ++c) row += (c > 1 ? "|" : "") + columnText(*s_, h, c);
            EXPECT_EQ(row, k.result) << what;
        }
        s_->free_stmt(h);
        if (k.offStrings) {
            ASSERT_EQ(s_->run("SET standard_conforming_strings = on"), "");
        }
    }
}

// A scrollable cursor over a text with a marker beside a dollar-quoted one
// takes one parameter on every cursor type (the cursor library serves what
// it cannot read as written).
TEST_P(HostileTest, ScrollableCursorsCountTheMarkersTheDatabaseReads)
{
    if (GetParam().db != Db::Pg) return;
    const std::string t = table("hscroll");
    ASSERT_EQ(s_->create("hscroll", "id INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20)"), "");
    ASSERT_EQ(s_->run("INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b'), (3, 'c')"), "");
    for (SQLULEN type : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC}) {
        SQLHSTMT h = s_->stmt();
        SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0);
        const std::string sql = "SELECT id, $q$?'$q$ || v FROM " + t + " WHERE id > ? ORDER BY id";
        ZDX_STMT_OK(SQLPrepare(h, bytes(sql), SQL_NTS), h);
        SQLSMALLINT n = -1;
        ZDX_STMT_OK(SQLNumParams(h, &n), h);
        EXPECT_EQ(n, 1) << type;
        SQLINTEGER above = 1;
        SQLLEN len = 0;
        SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &above, 0, &len);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << type << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        std::string rows;
        while (SQL_SUCCEEDED(SQLFetchScroll(h, SQL_FETCH_NEXT, 0)))
            rows += (rows.empty() ? "" : ";") + zdx_e2e::ColumnText(h, 1) + "|" + zdx_e2e::ColumnText(h, 2);
        EXPECT_EQ(rows, "2|?'b;3|?'c") << type;
        s_->free_stmt(h);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, HostileTest, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

}  // namespace

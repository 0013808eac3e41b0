/*
 * Opens ODBC connections to H2 or PostgreSQL through either driver build, runs SQL on them and
 * turns results and diagnostics into strings that a test can compare. A Session owns an
 * environment, a connection and the statements given out by stmt(), and its destructor frees them
 * from the statements upwards. A failed connect does not throw: the reason stays in why_, and
 * TargetTest::SetUp makes a test failure of it. Other failures come back as text as well, so an
 * error shows up in the comparison; run() and create() return an empty string for success.
 */
#include "e2e/session.h"

#include <algorithm>
#include <cstdlib>

#include "harness/driver_process.h"
#include "harness/pg_info.h"
#include "test_paths.h"

namespace zdx_e2e {

namespace {

// Callers share this one accessor, so the folder prefix is the same whichever of them comes first.
zdx_test::DriverProcess& S() { return zdx_test::driver_process("zdx_e2e_data_"); }

std::string driverOf(const Target& t) { return t.wide ? zdx_test::kDriverWide : zdx_test::kDriverNarrow; }

// Numbers the H2 databases of sessions that name none. It is a plain int, so sessions should not
// be constructed on several threads at once.
int g_sessions = 0;

}  // namespace

std::vector<Target> AllTargets()
{
    return {{true, Db::H2}, {false, Db::H2}, {true, Db::Pg}, {false, Db::Pg}};
}

std::vector<Target> PgTargets() { return {{true, Db::Pg}, {false, Db::Pg}}; }
std::vector<Target> H2Targets() { return {{true, Db::H2}, {false, Db::H2}}; }

std::vector<std::string> CheckedTargetNames()
{
    // These have to match what TargetName builds from the same targets.
    std::vector<std::string> names = {"H2Unicode", "H2Ansi"};
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    if (pg.available) {
        names.insert(names.end(), {"PgUnicode", "PgAnsi"});
    } else if (getenv("ZDX_REQUIRE_PG")) {
        // Setting the variable, to whatever value, turns a missing cluster into a failure. The
        // failure is not fatal, and the H2 names are still returned.
        ADD_FAILURE() << pg.reason;
    }
    return names;
}

std::string TargetName(const ::testing::TestParamInfo<Target>& info)
{
    return std::string(info.param.db == Db::H2 ? "H2" : "Pg") + (info.param.wide ? "Unicode" : "Ansi");
}

void ProcessSetup() { S(); }

const std::string& SetupDir() { return S().dir; }

namespace {

// Calls each(state, text) for every diagnostic record of the handle, in order.
template <class Each>
void ForEachRecord(SQLSMALLINT type, SQLHANDLE h, Each&& each)
{
    // Stops at the first number without a record. A text over 2047 bytes arrives cut but still
    // counts as a success. The two buffers live for one turn only, so the callback must copy what
    // it keeps.
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = "", text[2048] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, i, state, &native, text, sizeof text, &len))) break;
        each(reinterpret_cast<char*>(state), reinterpret_cast<char*>(text));
    }
}

}  // namespace

std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Joins a surrogate pair into one code point and steps over its second unit. For D83D
        // DE00: 0x3D << 10 is 0xF400, plus 0x200 is 0xF600, plus 0x10000 is U+1F600. A high
        // surrogate at the very end has no partner and is encoded by itself in three bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes hold 5 + 6 bits: U+00E9 becomes C3 A9.
            out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            // Three bytes hold 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
            out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            // Four bytes hold 3 + 6 + 6 + 6 bits: U+1F600 becomes F0 9F 98 80.
            out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                    static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
    }
    return out;
}

std::string Diag(SQLSMALLINT type, SQLHANDLE h)
{
    std::string out;
    ForEachRecord(type, h, [&](const char* state, const char* text) { out += state + std::string(" ") + text + "\n"; });
    return out;
}

std::string States(SQLSMALLINT type, SQLHANDLE h)
{
    std::string out;
    ForEachRecord(type, h, [&](const char* state, const char*) { out += (out.empty() ? "" : ",") + std::string(state); });
    return out;
}

// Reads the first record only, which ODBC ranks as the most important one; "" when there is none.
std::string State(SQLSMALLINT type, SQLHANDLE h)
{
    SQLCHAR state[6] = "", text[2048] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len))) return "";
    return reinterpret_cast<char*>(state);
}

std::string ColumnText(SQLHSTMT h, SQLUSMALLINT col)
{
    char buf[256] = "";
    SQLLEN ind = 0;
    // A value over 255 bytes is cut and still succeeds. Reading the same column of a row again
    // continues where this call stopped, so each column should be asked for once per row.
    const SQLRETURN rc = SQLGetData(h, col, SQL_C_CHAR, buf, sizeof buf, &ind);
    if (!SQL_SUCCEEDED(rc)) return "error " + Diag(SQL_HANDLE_STMT, h);
    return ind == SQL_NULL_DATA ? "NULL" : buf;
}

// Runs on the caller's statement, so attributes set on it, such as the cursor type, apply. Two
// rows may give "1,a;2,NULL".
std::string RowsOf(SQLHSTMT h, const std::string& sql)
{
    if (!SQL_SUCCEEDED(SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS)))
        return "error " + Diag(SQL_HANDLE_STMT, h);
    SQLSMALLINT cols = 0;
    SQLNumResultCols(h, &cols);
    std::string out;
    while (SQL_SUCCEEDED(SQLFetch(h))) {
        if (!out.empty()) out += ";";
        // Columns are read from left to right, the only order that every driver supports for
        // SQLGetData.
        for (SQLUSMALLINT c = 1; c <= cols; ++c) out += (c > 1 ? "," : "") + ColumnText(h, c);
    }
    // Closes the cursor but keeps the statement and its attributes, so the caller can execute on
    // it again.
    SQLFreeStmt(h, SQL_CLOSE);
    return out;
}

// h2db matters for H2 only; sessions given the same name meet in one in-memory database. The
// string ends without a semicolon, so anything appended starts with one.
std::string ConnectString(const Target& t, const std::string& h2db)
{
    std::string s = "DRIVER={" + driverOf(t) + "};";
    if (t.db == Db::H2) {
        s += "JDBC={org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource};URL={URL=jdbc:h2:mem:" + h2db + "};UID=sa";
    } else {
        const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
        s += "JDBC={org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource};URL={ServerName=" + pg.host +
             ";PortNumber=" + std::to_string(pg.port) + ";DatabaseName=" + pg.database + "};UID=" + pg.user +
             ";PWD=" + pg.password;
    }
    return s;
}

std::string PsqlOdbcConnectString()
{
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    // Names the library file itself, so this driver needs no entry in the driver manager's
    // configuration.
    return "DRIVER=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so;Server=" + pg.host + ";Port=" + std::to_string(pg.port) +
           ";Database=" + pg.database + ";Uid=" + pg.user + ";Pwd=" + pg.password;
}

Session::Session(const Target& t, const std::string& extra, const std::string& h2db, SQLINTEGER odbcVersion)
    : target_(t)
{
    S();
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(odbcVersion)), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    // Tested after both handles are allocated, so the destructor can free them whichever way the
    // constructor ends.
    if (t.db == Db::Pg && !zdx_test::pg_cluster().available) {
        why_ = zdx_test::pg_cluster().reason;
        return;
    }
    // Unnamed sessions get "s1", "s2" and so on, each with an empty database of its own.
    h2db_ = h2db.empty() ? "s" + std::to_string(++g_sessions) : h2db;
    std::string text = ConnectString(t, h2db_);
    // A URL among the extras replaces the target's (a keyword's first value holds).
    if (extra.rfind(";URL={", 0) == 0) {
        // Cuts from the semicolon through the closing brace. Searching from `at` passes over the
        // brace that ends JDBC={...}. For H2, ";URL={URL=jdbc:h2:mem:s1}" goes and ";UID=sa" moves
        // up.
        const size_t at = text.find(";URL={");
        text.erase(at, text.find('}', at) + 1 - at);
    }
    text += extra;
    connectRc_ = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS,
                                  nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    connected_ = SQL_SUCCEEDED(connectRc_);
    // Read at once, before another call on the handle clears the records.
    if (!connected_) why_ = Diag(SQL_HANDLE_DBC, dbc_);
}

// ODBC wants this order: statements, disconnect, connection, environment. After a successful
// disconnect() the list is empty and connected_ is false, so the first two steps fall away.
Session::~Session()
{
    for (SQLHSTMT h : stmts_) SQLFreeHandle(SQL_HANDLE_STMT, h);
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

SQLRETURN Session::disconnect()
{
    const SQLRETURN rc = SQLDisconnect(dbc_);
    if (SQL_SUCCEEDED(rc)) {
        connected_ = false;
        // SQLDisconnect has freed the statements with the connection; left in the list, their dead
        // handles would be freed again by the destructor. If it fails, they stay valid and listed.
        stmts_.clear();
    }
    return rc;
}

SQLHSTMT Session::stmt()
{
    SQLHSTMT h = SQL_NULL_HSTMT;
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h))) stmts_.push_back(h);
    return h;
}

void Session::free_stmt(SQLHSTMT h)
{
    // Taken off the list first, so the destructor does not free the handle a second time.
    stmts_.erase(std::remove(stmts_.begin(), stmts_.end(), h), stmts_.end());
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

std::string Session::run(const std::string& sql)
{
    SQLHSTMT h = SQL_NULL_HSTMT;
    // There is no statement to ask yet, so the reason comes from the connection.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h))) return "no statement: " + Diag(SQL_HANDLE_DBC, dbc_);
    const SQLRETURN rc = SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    std::string out = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA ? "" : sql + ": " + Diag(SQL_HANDLE_STMT, h);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return out;
}

// Both builds work in the same PostgreSQL database, so the suffix keeps their tables apart.
std::string Session::table(const std::string& base) const { return base + (target_.wide ? "_w" : "_a"); }

std::string Session::create(const std::string& base, const std::string& columns)
{
    const std::string name = table(base);
    // A table left by an earlier run may still be referenced by another.
    run("DROP TABLE IF EXISTS " + name + " CASCADE");
    return run("CREATE TABLE " + name + " (" + columns + ")");
}

std::string Session::type(const std::string& portable) const
{
    const bool p = pg();
    if (portable == "TINYINT") return p ? "SMALLINT" : "TINYINT";
    if (portable == "DOUBLE") return p ? "DOUBLE PRECISION" : "DOUBLE PRECISION";
    if (portable == "BIT") return "BOOLEAN";
    if (portable == "LONGVARBINARY") return p ? "BYTEA" : "BLOB";
    if (portable == "LONGVARCHAR") return p ? "TEXT" : "CLOB";
    // Matches by prefix because a length may follow: VARBINARY(20) becomes plain BYTEA, which
    // takes no length, while H2 gets the text unchanged.
    if (portable.rfind("VARBINARY", 0) == 0 || portable.rfind("BINARY", 0) == 0) return p ? "BYTEA" : portable;
    return portable;
}

std::string Session::scalar(const std::string& sql)
{
    SQLHSTMT h = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h))) return "no statement";
    std::string out;
    SQLRETURN rc = SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    // rc carries the outcome from step to step, so a failed execute skips the fetch. A query
    // without rows ends in the error branch too.
    if (SQL_SUCCEEDED(rc)) rc = SQLFetch(h);
    if (SQL_SUCCEEDED(rc)) {
        // Holds a value of up to 65535 bytes; a longer one is cut.
        std::vector<char> buf(1 << 16);
        SQLLEN ind = 0;
        rc = SQLGetData(h, 1, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &ind);
        out = !SQL_SUCCEEDED(rc) ? "error: " + Diag(SQL_HANDLE_STMT, h) : ind == SQL_NULL_DATA ? "NULL" : buf.data();
    } else {
        out = "error: " + Diag(SQL_HANDLE_STMT, h);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return out;
}

void TargetTest::SetUp()
{
    if (GetParam().db == Db::Pg && !zdx_test::pg_cluster().available) {
        // Both macros return from SetUp, which leaves s_ null; a derived TearDown has to check it
        // before use.
        if (getenv("ZDX_REQUIRE_PG")) FAIL() << zdx_test::pg_cluster().reason;
        GTEST_SKIP() << zdx_test::pg_cluster().reason;
    }
    s_ = std::make_unique<Session>(GetParam());
    ASSERT_TRUE(s_->ok()) << s_->why();
}

}  // namespace zdx_e2e

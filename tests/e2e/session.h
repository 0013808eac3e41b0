// Statements through unixODBC on real databases: the process set-up (Java
// library folder, registry file, VM class path, odbc.ini), the four targets
// (either build on embedded H2 or on the PostgreSQL test cluster), one
// connected session per test and diagnostics read back as text.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zdx_e2e {

enum class Db { H2, Pg };

struct Target {
    bool wide;
    Db db;
};

// The four targets, for INSTANTIATE_TEST_SUITE_P; the two on PostgreSQL.
std::vector<Target> AllTargets();
std::vector<Target> PgTargets();
// The two on H2.
std::vector<Target> H2Targets();
std::string TargetName(const ::testing::TestParamInfo<Target>& info);
// The names ("H2Unicode" ...) of the targets whose outcome a test that runs
// them all in a child process checks: H2's always, PostgreSQL's when its
// cluster runs. Without the cluster the calling test fails when
// ZDX_REQUIRE_PG asks for PostgreSQL, and checks H2's alone otherwise.
std::vector<std::string> CheckedTargetNames();

// Once per process, before the first ODBC call.
void ProcessSetup();
// The folder the set-up made (files for initial SQL and the like).
const std::string& SetupDir();

// UTF-16 text as UTF-8 (a surrogate pair as one character), as the ANSI
// build's applications write what the Unicode build's write in UTF-16.
std::string Utf8(const std::u16string& text);

// Every diagnostic record of a handle as "STATE text" lines.
std::string Diag(SQLSMALLINT type, SQLHANDLE h);
// Every record's SQLSTATE, joined by ",".
std::string States(SQLSMALLINT type, SQLHANDLE h);
// The SQLSTATE of the first record ("" when none).
std::string State(SQLSMALLINT type, SQLHANDLE h);
// Column col of the current row read as text ("NULL", or "error ..." with
// the diagnostics).
std::string ColumnText(SQLHSTMT h, SQLUSMALLINT col);
// The rows of a query run on h as "a,b;a,b" (ColumnText of each column), or
// "error " and the diagnostics; the result is closed.
std::string RowsOf(SQLHSTMT h, const std::string& sql);

// An environment and a connection opened on a target. `extra` is appended to
// the connection string (";READONLY=1" ...; one that begins with a URL
// replaces the target's); `h2db` names the in-memory H2
// database (a new one per session when empty).
class Session {
public:
    explicit Session(const Target& t, const std::string& extra = "", const std::string& h2db = "",
                     SQLINTEGER odbcVersion = SQL_OV_ODBC3);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool ok() const { return SQL_SUCCEEDED(connectRc_); }
    std::string why() const { return why_; }
    const Target& target() const { return target_; }
    bool pg() const { return target_.db == Db::Pg; }
    bool wide() const { return target_.wide; }
    SQLHENV env() const { return env_; }
    SQLHDBC dbc() const { return dbc_; }
    // The H2 database's name, for a second session on the same database.
    const std::string& h2db() const { return h2db_; }

    // A new statement handle, freed with the session.
    SQLHSTMT stmt();
    // Frees a handle of stmt() before the session ends (freed once only).
    void free_stmt(SQLHSTMT h);
    // Disconnects. The statements go with the connection (the Driver Manager
    // frees them), so the session frees none of them afterwards, and only
    // the connection and environment at its end.
    SQLRETURN disconnect();
    // Runs a statement on a scratch handle; "" on success, else the diagnostics.
    std::string run(const std::string& sql);
    // A table name of this build (the PostgreSQL database is shared by the
    // test binaries and both builds run at the same time).
    std::string table(const std::string& base) const;
    // Drops (with what refers to it) and creates a table (columns given as
    // "a INT, b VARCHAR(10)").
    std::string create(const std::string& base, const std::string& columns);
    // The SQL type name of a portable type on this database: "TINYINT",
    // "DOUBLE", "BINARY(n)", "VARBINARY(n)", "LONGVARBINARY", "LONGVARCHAR",
    // "BIT"; anything else is returned as given.
    std::string type(const std::string& portable) const;

    // The first column of the first row of a query, as text ("NULL" for NULL).
    std::string scalar(const std::string& sql);

private:
    Target target_;
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLRETURN connectRc_ = SQL_ERROR;
    bool connected_ = false;
    std::string why_;
    std::string h2db_;
    std::vector<SQLHSTMT> stmts_;
};

std::string ConnectString(const Target& t, const std::string& h2db);
// psqlODBC's Unicode build, as Debian installs it, on the PostgreSQL
// cluster: the peer with no Java VM, which runs every call on the caller's
// stack.
std::string PsqlOdbcConnectString();

// Each cursor type an application asks for (read-only), by name.
struct CursorType {
    const char* name;
    SQLULEN type;
};
inline constexpr CursorType kCursorTypes[] = {{"forward-only", SQL_CURSOR_FORWARD_ONLY},
                                              {"static", SQL_CURSOR_STATIC},
                                              {"keyset", SQL_CURSOR_KEYSET_DRIVEN},
                                              {"dynamic", SQL_CURSOR_DYNAMIC}};

// A test run on each target with a session opened before it (skipped, with
// the reason, when the PostgreSQL server binaries are absent).
class TargetTest : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override;
    Session& s() { return *s_; }
    std::unique_ptr<Session> s_;
};

}  // namespace zdx_e2e

// Checks an ODBC call and shows the handle's diagnostics when it failed.
#define ZDX_OK(call, type, handle)                                                   \
    do {                                                                             \
        const SQLRETURN zdx_rc_ = (call);                                            \
        ASSERT_TRUE(SQL_SUCCEEDED(zdx_rc_)) << #call << " rc=" << zdx_rc_ << "\n"    \
                                            << ::zdx_e2e::Diag((type), (handle));    \
    } while (0)
#define ZDX_STMT_OK(call, h) ZDX_OK(call, SQL_HANDLE_STMT, h)
#define ZDX_EXPECT_STATE(call, type, handle, rcWanted, stateWanted)                   \
    do {                                                                             \
        const SQLRETURN zdx_rc_ = (call);                                            \
        EXPECT_EQ(zdx_rc_, (rcWanted)) << #call << "\n" << ::zdx_e2e::Diag((type), (handle)); \
        EXPECT_EQ(::zdx_e2e::State((type), (handle)), (stateWanted)) << #call;       \
    } while (0)

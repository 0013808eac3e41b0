// Real connections through unixODBC with both product libraries: embedded
// H2, the PostgreSQL test cluster, and jTDS against a port where nothing
// listens. What a connection did in the database is looked at with psql,
// since statements do not run through the driver yet.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sql.h>
#include <sqlext.h>

#include "harness/odbc_ini.h"
#include "harness/pg_info.h"
#include "test_paths.h"

namespace {

// The process's driver set-up, made before the first ODBC call: the Java
// library folder (with the jar under the name the driver loads) named in
// the registry file, the VM's class path, and odbc.ini with an H2 DSN.
struct Setup {
    std::string dir;
    zdx_test::OdbcIni* ini = nullptr;
    Setup()
    {
        dir = zdx_test::make_temp_dir("zdx_e2e_conn_");
        // The folders go with the process (the VM has read the jar by then).
        static struct Cleanup {
            std::string path;
            zdx_test::OdbcIni* ini = nullptr;
            ~Cleanup()
            {
                delete ini;
                zdx_test::remove_tree(path);
            }
        } cleanup;
        cleanup.path = dir;
        std::filesystem::create_directory(dir + "/lib");
        std::filesystem::create_symlink(ZDX_JTDS_JAR, dir + "/lib/jtds-1.2.8.jar");
        zdx_test::write_text_file(dir + "/registry.ini",
                                  "[HKEY_LOCAL_MACHINE\\Software\\Zandorix Software\\6.0]\nVELibs=" + dir + "/lib/\n");
        zdx_test::write_text_file(dir + "/init.sql", "SET MODE MSSQLServer;\n");
        setenv("ZDX_REGISTRY", (dir + "/registry.ini").c_str(), 1);
        setenv("ZDX_JVM_OPTS", "-Djava.class.path=" ZDX_H2_JAR ":" ZDX_PGJDBC_JAR, 1);
        ini = cleanup.ini = new zdx_test::OdbcIni;
        for (const char* driver : {zdx_test::kDriverWide, zdx_test::kDriverNarrow}) {
            ini->add_dsn(std::string("h2_") + (driver == zdx_test::kDriverWide ? "wide" : "ansi"),
                         {{"JdbcDriver", "{org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}"},
                          {"URLString", "{URL=jdbc:h2:mem:e2e}"},
                          {"InitialSQL", dir + "/init"},
                          {"UID", "sa"}},
                         driver);
        }
    }
};

Setup& S()
{
    static Setup* s = new Setup;
    return *s;
}

int closed_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// One row, one column of a query run by psql on the test cluster.
std::string psql(const zdx_test::PgCluster& pg, const std::string& sql)
{
    std::string cmd = "PGPASSWORD='" + pg.password + "' psql -X -q -t -A -h " + pg.host + " -p " +
                      std::to_string(pg.port) + " -U " + pg.user + " -d " + pg.database + " -c \"" + sql + "\" 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::string pg_connect_string(const zdx_test::PgCluster& pg)
{
    return "JDBC={org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource};URL={ServerName=" + pg.host +
           ";PortNumber=" + std::to_string(pg.port) + ";DatabaseName=" + pg.database + "};UID=" + pg.user +
           ";PWD=" + pg.password;
}

class Connect : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        S();
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
    }
    void TearDown() override
    {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    bool wide() const { return std::string(GetParam()) == zdx_test::kDriverWide; }
    // SQLDriverConnect with the connection string, through the narrow or
    // the wide entry point as the build exports it.
    SQLRETURN connect(const std::string& text, std::string* out = nullptr)
    {
        SQLSMALLINT len = 0;
        SQLRETURN rc;
        if (wide()) {
            std::u16string in(text.begin(), text.end());
            SQLWCHAR buf[1024] = {};
            rc = SQLDriverConnectW(dbc_, nullptr, reinterpret_cast<SQLWCHAR*>(in.data()), SQL_NTS, buf, 1024, &len,
                                   SQL_DRIVER_NOPROMPT);
            if (out) out->assign(buf, buf + len);
        } else {
            SQLCHAR buf[1024] = {};
            rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS,
                                  buf, sizeof buf, &len, SQL_DRIVER_NOPROMPT);
            if (out) *out = reinterpret_cast<char*>(buf);
        }
        return rc;
    }
    std::string driver_item() const { return std::string("DRIVER={") + GetParam() + "};"; }
    std::string diag(std::string* state)
    {
        SQLCHAR st[6] = "", text[1024] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, 1, st, &native, text, sizeof text, &len);
        *state = reinterpret_cast<char*>(st);
        return reinterpret_cast<char*>(text);
    }
    std::string why()
    {
        std::string state;
        std::string text = diag(&state);
        return state + " " + text;
    }
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
};

TEST_P(Connect, H2DataSourceWithInitialSql)
{
    const std::string dsn = wide() ? "h2_wide" : "h2_ansi";
    std::string out;
    ASSERT_EQ(connect("DSN=" + dsn, &out), SQL_SUCCESS) << why();
    EXPECT_EQ(out, "DSN=" + dsn + ";UID=sa;PWD=;FBS=60");
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    // And again on the same connection handle.
    ASSERT_EQ(connect("DSN=" + dsn), SQL_SUCCESS) << why();
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
}

TEST_P(Connect, DefaultDataSourceFailsCleanlyOnAClosedPort)
{
    const std::string text = driver_item() + "URL={ServerName=127.0.0.1;PortNumber=" + std::to_string(closed_port()) +
                             ";DatabaseName=master};UID=sa;PWD=secret";
    EXPECT_EQ(connect(text), SQL_ERROR);
    std::string state;
    const std::string message = diag(&state);
    EXPECT_EQ(state, "08S01") << message;
    EXPECT_EQ(message.rfind("[Zandorix][ODBC]", 0), 0u) << message;
    EXPECT_NE(message.find("Network error"), std::string::npos) << message;
    // The process and the connection handle are fine: it connects elsewhere.
    ASSERT_EQ(connect(std::string("DSN=") + (wide() ? "h2_wide" : "h2_ansi")), SQL_SUCCESS) << why();
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
}

TEST_P(Connect, PostgreSqlOpensAndRefusesAWrongPassword)
{
    ZDX_REQUIRE_PG(pg);
    ASSERT_EQ(connect(driver_item() + pg_connect_string(pg)), SQL_SUCCESS) << why();
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);

    EXPECT_EQ(connect(driver_item() + pg_connect_string(pg) + "x"), SQL_ERROR);
    std::string state;
    const std::string message = diag(&state);
    EXPECT_EQ(state, "28P01") << message;
    EXPECT_NE(message.find("password authentication failed"), std::string::npos) << message;
}

// The initial SQL file inserts a row; with NoAutoCommit it stays invisible
// to another session until SQLEndTran commits, and a rollback drops it.
TEST_P(Connect, EndTranCommitsAndRollsBack)
{
    ZDX_REQUIRE_PG(pg);
    psql(pg, "CREATE TABLE IF NOT EXISTS e2e_tx(tag text)");
    for (SQLSMALLINT completion : {SQL_COMMIT, SQL_ROLLBACK}) {
        const std::string tag = std::string(wide() ? "w" : "a") + (completion == SQL_COMMIT ? "-commit" : "-rollback");
        const std::string file = S().dir + "/" + tag + ".sql";
        zdx_test::write_text_file(file, "INSERT INTO e2e_tx VALUES ('" + tag + "');\n");
        const std::string count = "SELECT count(*) FROM e2e_tx WHERE tag = '" + tag + "'";
        psql(pg, "DELETE FROM e2e_tx WHERE tag = '" + tag + "'");
        ASSERT_EQ(connect(driver_item() + pg_connect_string(pg) + ";NOAC=1;INITSQL=" + file), SQL_SUCCESS) << why();
        EXPECT_EQ(psql(pg, count), "0") << tag;
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, completion), SQL_SUCCESS) << tag;
        EXPECT_EQ(psql(pg, count), completion == SQL_COMMIT ? "1" : "0") << tag;
        EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
        EXPECT_EQ(psql(pg, count), completion == SQL_COMMIT ? "1" : "0") << tag;
    }
}

// The same insert from the initial SQL file on a read-only connection does
// not reach the database; on an ordinary one it does.
TEST_P(Connect, ReadOnlyConnectionsChangeNothing)
{
    ZDX_REQUIRE_PG(pg);
    psql(pg, "CREATE TABLE IF NOT EXISTS e2e_ro(tag text)");
    for (const char* readonly : {"1", "0"}) {
        const std::string tag = std::string(wide() ? "w" : "a") + "-readonly-" + readonly;
        const std::string file = S().dir + "/" + tag + ".sql";
        zdx_test::write_text_file(file, "INSERT INTO e2e_ro VALUES ('" + tag + "');\n");
        psql(pg, "DELETE FROM e2e_ro WHERE tag = '" + tag + "'");
        // PostgreSQL's driver enforces read-only outside explicit transactions
        // only when asked to.
        std::string text = driver_item() + pg_connect_string(pg) + ";READONLY=" + readonly + ";INITSQL=" + file;
        text.replace(text.find("};UID="), 2, ";ReadOnlyMode=always};");
        ASSERT_EQ(connect(text), SQL_SUCCESS) << why();
        EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
        EXPECT_EQ(psql(pg, "SELECT count(*) FROM e2e_ro WHERE tag = '" + tag + "'"), readonly[0] == '1' ? "0" : "1");
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, Connect, ::testing::Values(zdx_test::kDriverWide, zdx_test::kDriverNarrow),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param) == zdx_test::kDriverWide ? "Unicode" : "Ansi";
                         });

}  // namespace

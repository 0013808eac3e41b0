// Real connections through unixODBC with both product libraries: embedded
// H2, the PostgreSQL test cluster, and jTDS against a port where nothing
// listens. What a connection did in the database is looked at with psql, or
// on H2 by a second connection whose initial SQL file writes a query's
// result into a file, since statements do not run through the driver yet.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <jni.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "harness/child.h"
#include "harness/driver_process.h"
#include "harness/loaded_vm.h"
#include "harness/odbc_ini.h"
#include "harness/pg_info.h"
#include "harness/wait.h"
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
        zdx_test::DriverProcess& p = zdx_test::driver_process("zdx_e2e_conn_");
        dir = p.dir;
        ini = p.ini;
        zdx_test::write_text_file(dir + "/init.sql", "SET MODE MSSQLServer;\n");
        for (const char* driver : {zdx_test::kDriverWide, zdx_test::kDriverNarrow}) {
            const std::string width = driver == zdx_test::kDriverWide ? "wide" : "ansi";
            ini->add_dsn("h2_" + width,
                         {{"JdbcDriver", "{org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}"},
                          {"URLString", "{URL=jdbc:h2:mem:e2e}"},
                          {"InitialSQL", dir + "/init"},
                          {"UID", "sa"}},
                         driver);
            // A password that needs quoting in a connection string.
            ini->add_dsn("h2_pw_" + width,
                         {{"JdbcDriver", "{org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}"},
                          {"URLString", "{URL=jdbc:h2:mem:pw_" + width + "}"},
                          {"UID", "sa"},
                          {"PWD", "p;w}x{"}},
                         driver);
            const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
            if (pg.available) {
                ini->add_dsn("pg_" + width,
                             {{"JdbcDriver", "{org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource}"},
                              {"URLString", "{ServerName=" + pg.host + ";PortNumber=" + std::to_string(pg.port) +
                                                ";DatabaseName=" + pg.database + "}"},
                              {"UID", pg.user},
                              {"PWD", pg.password}},
                             driver);
            }
        }
    }
};

Setup& S()
{
    static Setup* s = new Setup;
    return *s;
}

// ---- A fresh process whose first connect creates the Java VM ----------------

// Options the VM refuses fatally fail the connect with the VM's own words,
// and the application goes on: with usable options it connects.
void vm_options_refused()
{
    S();
    SQLHENV env;
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    auto connect = [&] {
        return SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>("DSN=h2_ansi")), SQL_NTS,
                                nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    };
    for (const char* bad : {"-Xmx1k", "-Xmx100t", "-agentlib:zdx_no_such_agent"}) {
        setenv("ZDX_JVM_OPTS", (std::string("-Djava.class.path=" ZDX_H2_JAR "  ") + bad).c_str(), 1);
        const SQLRETURN rc = connect();
        SQLCHAR state[6] = "", text[1024] = "";
        SQLINTEGER native;
        SQLSMALLINT len;
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, text, sizeof text, &len);
        printf("%s rc=%d state=%s text=%s\n", bad, rc, state, text);
    }
    setenv("ZDX_JVM_OPTS", "-Djava.class.path=" ZDX_H2_JAR "  -Xmx64m", 1);
    printf("usable rc=%d\n", connect());
    SQLDisconnect(dbc);
    fflush(stdout);
}

// A Java installation set where there is no VM fails the connect with a
// message naming the setting and the place; the application goes on, and
// connects once the setting is mended.
void java_home_without_vm()
{
    S();
    const std::string notVm = S().dir + "/not_a_jdk";
    std::filesystem::create_directories(notVm + "/lib/server");
    std::error_code ec;
    std::filesystem::create_symlink("/lib/x86_64-linux-gnu/libz.so.1", notVm + "/lib/server/libjvm.so", ec);
    SQLHENV env;
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    auto connect = [&](const char* what) {
        const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>("DSN=h2_ansi")),
                                              SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        SQLCHAR state[6] = "", text[1024] = "";
        SQLINTEGER native;
        SQLSMALLINT len;
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, text, sizeof text, &len);
        printf("%s rc=%d state=%s text=%s\n", what, rc, state, text);
    };
    unsetenv("JAVA_HOME");
    setenv("ZDX_JAVA_HOME", "/nonexistent/jdk", 1);
    connect("zdx");
    setenv("ZDX_JAVA_HOME", notVm.c_str(), 1);
    connect("notvm");
    unsetenv("ZDX_JAVA_HOME");
    setenv("JAVA_HOME", "/nonexistent/jre", 1);
    connect("java");
    unsetenv("JAVA_HOME");
    connect("default");
    SQLDisconnect(dbc);
    fflush(stdout);
}

// The options the VM of this process was started with, as it lists them.
std::string vm_input_arguments()
{
    JavaVM* vm = zdx_test::loaded_vm();
    JNIEnv* env = nullptr;
    if (!vm || vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return "no VM";
    jclass factory = env->FindClass("java/lang/management/ManagementFactory");
    jobject runtime = env->CallStaticObjectMethod(
        factory, env->GetStaticMethodID(factory, "getRuntimeMXBean", "()Ljava/lang/management/RuntimeMXBean;"));
    jclass bean = env->FindClass("java/lang/management/RuntimeMXBean");
    jobject list = env->CallObjectMethod(runtime, env->GetMethodID(bean, "getInputArguments", "()Ljava/util/List;"));
    jclass object = env->FindClass("java/lang/Object");
    auto text = static_cast<jstring>(
        env->CallObjectMethod(list, env->GetMethodID(object, "toString", "()Ljava/lang/String;")));
    if (env->ExceptionCheck() || !text) {
        env->ExceptionClear();
        return "no arguments";
    }
    const char* chars = env->GetStringUTFChars(text, nullptr);
    std::string out = chars;
    env->ReleaseStringUTFChars(text, chars);
    return out;
}

// A JDK whose launcher notes each start in a file before it runs the real
// one: the driver tries options with the launcher of the VM library it loads.
std::string noting_jdk(const std::string& marker)
{
    const std::string home = S().dir + "/jdk";
    std::filesystem::create_directories(home + "/lib/server");
    std::filesystem::create_directories(home + "/bin");
    const std::string real = std::filesystem::canonical("/usr/lib/jvm/default-java").string();
    std::error_code ec;
    std::filesystem::create_symlink(real + "/lib/server/libjvm.so", home + "/lib/server/libjvm.so", ec);
    zdx_test::write_text_file(home + "/bin/java",
                              "#!/bin/sh\necho started >> " + marker + "\nexec " + real + "/bin/java \"$@\"\n");
    std::filesystem::permissions(home + "/bin/java", std::filesystem::perms::owner_all);
    return home;
}

// Connects once in this fresh process with ZDX_JVM_OPTS set to `options`,
// then prints whether the connect worked, whether the options were tried
// in a second VM, and the options the VM runs with.
void connect_with_vm_options(const std::string& options)
{
    S();
    const std::string marker = S().dir + "/launcher-started";
    setenv("ZDX_JAVA_HOME", noting_jdk(marker).c_str(), 1);
    setenv("ZDX_JVM_OPTS", ("-Djava.class.path=" ZDX_H2_JAR " " + options).c_str(), 1);
    SQLHENV env;
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>("DSN=h2_ansi")),
                                          SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    printf("connect rc=%d\ntried=%d\nvm=%s\n", rc, std::filesystem::exists(marker) ? 1 : 0,
           vm_input_arguments().c_str());
    SQLDisconnect(dbc);
    fflush(stdout);
}

// Connects twice in this fresh process with ZDX_JVM_OPTS set to the value of
// ZDX_TEST_JVM_OPTS as it is, printing each connect's return code and every
// diagnostic record it left.
void connect_with_user_options()
{
    S();
    setenv("ZDX_JVM_OPTS", getenv("ZDX_TEST_JVM_OPTS"), 1);
    SQLHENV env;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    for (const char* which : {"first", "second"}) {
        SQLHDBC dbc;
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>("DSN=h2_ansi")),
                                              SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        printf("%s rc=%d\n", which, rc);
        SQLCHAR state[6], text[1024];
        SQLINTEGER native;
        SQLSMALLINT len;
        for (SQLSMALLINT i = 1; SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, i, state, &native, text, sizeof text,
                                                             &len));
             ++i)
            printf("%s %s %s\n", which, state, text);
        if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    fflush(stdout);
}

// SCRAM logins of roles whose passwords go beyond ASCII, as UTF-16 through
// the Unicode build (the server and the JDBC driver prepare such a password
// alike before the key is derived from its UTF-8 bytes).
const struct {
    const char* role;
    const char* utf8;      // as the server is given it
    const char16_t* wide;  // as the application passes it
} kScramLogins[] = {
    {"zdx_scram_ascii", "zdx plain pass 1", u"zdx plain pass 1"},
    {"zdx_scram_latin", "p\u00e4ssw\u00f6rd \u00e9 \u20ac", u"p\u00e4ssw\u00f6rd \u00e9 \u20ac"},
    {"zdx_scram_cjk", "\u043f\u0430\u0440\u043e\u043b\u044c \u5bc6\u7801", u"\u043f\u0430\u0440\u043e\u043b\u044c \u5bc6\u7801"},
    {"zdx_scram_nfkc", "\ufb01 \u2168 it's", u"\ufb01 \u2168 it's"},
};

const char kScramNative[] = "SCRAM logins derive their keys in the driver's native code";

// Logs in as each of kScramLogins on the PostgreSQL of ZDX_TEST_PG_CONNECT
// (a connection string without UID and PWD) in this fresh process, printing
// "<role> rc=<return code> user=<current_user>", then "derived natively" once
// the trace (ZDX_DEBUGFILE) says so.
void scram_logins()
{
    S();
    SQLHENV env;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    const std::string base = std::string("DRIVER={") + zdx_test::kDriverWide + "};" + getenv("ZDX_TEST_PG_CONNECT");
    for (const auto& login : kScramLogins) {
        std::u16string text(base.begin(), base.end());
        const std::string role = login.role;
        text += u";UID=" + std::u16string(role.begin(), role.end()) + u";PWD={" + login.wide + u"}";
        SQLHDBC dbc;
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS, nullptr,
                                               0, nullptr, SQL_DRIVER_NOPROMPT);
        SQLCHAR user[64] = "";
        if (SQL_SUCCEEDED(rc)) {
            SQLHSTMT st;
            SQLLEN ind = 0;
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
            if (SQL_SUCCEEDED(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT current_user")),
                                            SQL_NTS)) &&
                SQL_SUCCEEDED(SQLFetch(st)))
                SQLGetData(st, 1, SQL_C_CHAR, user, sizeof user, &ind);
            SQLFreeHandle(SQL_HANDLE_STMT, st);
            SQLDisconnect(dbc);
        } else {
            SQLCHAR state[6] = "", message[1024] = "";
            SQLINTEGER native;
            SQLSMALLINT len;
            SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message, &len);
            printf("%s %s %s\n", login.role, state, message);
        }
        printf("%s rc=%d user=%s\n", login.role, rc, user);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    // The provider is put in place beside the first connect: the trace says
    // so once it is.
    for (int waited = 0; waited < 3000; ++waited) {
        if (zdx_test::read_text_file(getenv("ZDX_DEBUGFILE")).find(kScramNative) != std::string::npos) {
            printf("derived natively\n");
            break;
        }
        usleep(10000);
    }
    fflush(stdout);
}

void vm_properties_only() { connect_with_vm_options("-Dzdx.test=1"); }
void vm_own_heap_and_collector() { connect_with_vm_options("-XX:+UseParallelGC -Xms600m"); }
void vm_unweighed_option() { connect_with_vm_options("-Xmx256m -Xmn16m"); }

constexpr zdx_test::FreshScenario kScenarios[] = {{"vm_options_refused", vm_options_refused},
                                                  {"java_home_without_vm", java_home_without_vm},
                                                  {"vm_properties_only", vm_properties_only},
                                                  {"vm_own_heap_and_collector", vm_own_heap_and_collector},
                                                  {"vm_unweighed_option", vm_unweighed_option},
                                                  {"connect_with_user_options", connect_with_user_options},
                                                  {"scram_logins", scram_logins}};
[[maybe_unused]] const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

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

// A server on 127.0.0.1 that accepts connections and never answers. It
// keeps what it accepted until it hangs up; from then on it closes every
// connection as it comes.
class SilentServer {
public:
    SilentServer()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 8);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 100) > 0) {
                    int c = accept(fd_, nullptr, nullptr);
                    if (c >= 0) {
                        std::lock_guard<std::mutex> g(m_);
                        if (hungUp_) {
                            close(c);
                            continue;
                        }
                        accepted_.push_back(c);
                        ++count_;
                        cv_.notify_all();
                    }
                }
            }
        });
    }
    ~SilentServer()
    {
        stop_ = true;
        thread_.join();
        hang_up();
        close(fd_);
    }
    int port() const { return port_; }
    // Waits until n connections came in all told.
    bool wait_accepted(size_t n)
    {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, zdx_test::kPatience, [&] { return count_ >= n; });
    }
    // Connections that came in all told.
    size_t accepted()
    {
        std::lock_guard<std::mutex> g(m_);
        return count_;
    }
    // Closes what it accepted: the clients see the connection end.
    void hang_up()
    {
        std::lock_guard<std::mutex> g(m_);
        hungUp_ = true;
        for (int c : accepted_) close(c);
        accepted_.clear();
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<int> accepted_;
    size_t count_ = 0;
    bool hungUp_ = false;
    std::thread thread_;
};

// One row, one column of a query run by psql on the test cluster.
std::string psql(const zdx_test::PgCluster& pg, const std::string& sql) { return zdx_test::pg_sql(pg, sql); }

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
    // SQLConnect through the narrow or the wide entry point.
    SQLRETURN sql_connect(const std::string& dsn, const std::string& uid, const std::string& pwd)
    {
        if (wide()) {
            std::u16string d(dsn.begin(), dsn.end()), u(uid.begin(), uid.end()), p(pwd.begin(), pwd.end());
            return SQLConnectW(dbc_, reinterpret_cast<SQLWCHAR*>(d.data()), SQL_NTS, reinterpret_cast<SQLWCHAR*>(u.data()),
                               SQL_NTS, reinterpret_cast<SQLWCHAR*>(p.data()), SQL_NTS);
        }
        auto text = [](const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); };
        return SQLConnect(dbc_, text(dsn), SQL_NTS, text(uid), SQL_NTS, text(pwd), SQL_NTS);
    }
    std::string width() const { return wide() ? "wide" : "ansi"; }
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
    // Connects with the text, which must fail with the state and a message
    // that holds each piece; the message.
    std::string fails_naming(const std::string& text, const std::string& state,
                             const std::vector<std::string>& pieces)
    {
        EXPECT_EQ(connect(driver_item() + text), SQL_ERROR) << text;
        std::string got;
        const std::string message = diag(&got);
        EXPECT_EQ(got, state) << message;
        for (const std::string& p : pieces) EXPECT_NE(message.find(p), std::string::npos) << p << " in " << message;
        return message;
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

// The output string connects again as given, with a password that needs
// quoting: H2 checks it (the database lives while the first connection does).
TEST_P(Connect, OutputStringConnectsAgainWithItsPassword)
{
    const std::string dsn = std::string("h2_pw_") + (wide() ? "wide" : "ansi");
    std::string out;
    ASSERT_EQ(connect("DSN=" + dsn, &out), SQL_SUCCESS) << why();
    EXPECT_EQ(out, "DSN=" + dsn + ";UID=sa;PWD={p;w}}x{};FBS=60");
    SQLHDBC first = dbc_;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
    EXPECT_EQ(connect(out), SQL_SUCCESS) << why();
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    EXPECT_EQ(connect("DSN=" + dsn + ";PWD={p;w}"), SQL_ERROR);
    std::string state;
    diag(&state);
    EXPECT_EQ(state, "28000");
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = first;
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
}

TEST(JavaVmOptions, FatalOptionsFailTheConnectAndTheApplicationGoesOn)
{
    const zdx_test::ChildResult r = zdx_test::run_fresh("vm_options_refused");
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string prefix = " rc=-1 state=HY000 text=[Zandorix][ODBC][Vantor Edition]The Java VM refused the options "
                               "of ZDX_JVM_OPTS: Error occurred during initialization of VM ";
    EXPECT_NE(r.out.find("-Xmx1k" + prefix + "Too small maximum heap"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-Xmx100t" + prefix + "Could not reserve enough space"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-agentlib:zdx_no_such_agent" + prefix + "Could not find agent library"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("usable rc=0"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");   // nothing of it on the application's standard error
}

TEST(JavaVmOptions, AJavaInstallationWithoutAVmIsNamed)
{
    const zdx_test::ChildResult r = zdx_test::run_fresh("java_home_without_vm");
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    const std::string prefix = " rc=-1 state=HY000 text=[Zandorix][ODBC][Vantor Edition]";
    const std::string hint = "Set ZDX_JAVA_HOME to a Java installation, a folder with lib/server/libjvm.so";
    for (const std::string& line : std::vector<std::string>{
             "zdx" + prefix + "ZDX_JAVA_HOME names /nonexistent/jdk, where no Java VM could be loaded "
                           "(/nonexistent/jdk/lib/server/libjvm.so: cannot open shared object file",
          "notvm" + prefix + "ZDX_JAVA_HOME names ", "/not_a_jdk/lib/server/libjvm.so exports no JNI invocation interface). " + hint,
          "java" + prefix + "JAVA_HOME names /nonexistent/jre, where no Java VM could be loaded "
                            "(/nonexistent/jre/lib/server/libjvm.so: cannot open shared object file",
          hint, "default rc=0 "})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nin\n" << r.out;
    EXPECT_EQ(r.err, "");
}

// Without options of its own the VM gets the library's defaults, and
// properties alone are not worth trying in a second VM first; the user's
// heap and collector replace the defaults without a clash, and start no
// trial either: their values are the driver's to weigh.
TEST(JavaVmOptions, LibraryDefaultsGiveWayToTheUsersOptions)
{
    zdx_test::ChildResult r = zdx_test::run_fresh("vm_properties_only");
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    EXPECT_NE(r.out.find("connect rc=0\ntried=0\n"), std::string::npos) << r.out;
    for (const char* o : {"-XX:+UseSerialGC", "-Xms32m", "-Xmx512m", "-XX:-UsePerfData", "-Dzdx.test=1"})
        EXPECT_NE(r.out.find(o), std::string::npos) << o << " in " << r.out;

    r = zdx_test::run_fresh("vm_own_heap_and_collector");
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    EXPECT_NE(r.out.find("connect rc=0\ntried=0\n"), std::string::npos) << r.out;
    for (const char* o : {"-XX:+UseParallelGC", "-Xms600m", "-XX:-UsePerfData"})
        EXPECT_NE(r.out.find(o), std::string::npos) << o << " in " << r.out;
    for (const char* o : {"-XX:+UseSerialGC", "-Xms32m", "-Xmx512m"})
        EXPECT_EQ(r.out.find(o), std::string::npos) << o << " in " << r.out;

    // An option the driver does not weigh is tried first.
    r = zdx_test::run_fresh("vm_unweighed_option");
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    EXPECT_NE(r.out.find("connect rc=0\ntried=1\n"), std::string::npos) << r.out;
}

// ZDX_JVM_OPTS as a Java user writes it: the launcher's class path forms,
// quotes, ';' between the entries. What the VM would drop without a word is
// named by the first connect (and that connect only), whether it connects
// or not.
TEST(JavaVmOptions, TheFormsJavaUsersWriteAreTakenOrNamed)
{
    const std::string h2 = ZDX_H2_JAR;
    const std::string ok = "first rc=0\nsecond rc=0\n";
    const std::string warned = "first rc=1\n";
    const std::string prefix = "[Zandorix][ODBC][Vantor Edition]";
    const std::string unknown = "first 01000 " + prefix + "The Java VM does not recognise the option ";
    const struct {
        std::string value;
        std::vector<std::string> lines;   // pieces of the output, in their order
    } cases[] = {
        {"-cp " + h2, {ok}},
        {"-classpath " + h2 + ":" ZDX_PGJDBC_JAR, {ok}},
        {"--class-path " + h2 + " -Xmx256m", {ok}},
        {"--class-path=" + h2, {ok}},
        {"-Djava.class.path=\"" + h2 + "\"", {ok}},
        {"\"-Djava.class.path=" + h2 + " -Xmx256m\"", {ok}},
        {"-Djava.class.path=" + h2 + ";" ZDX_PGJDBC_JAR,
         {"first rc=-1\nfirst HY000 " + prefix + "The class path of ZDX_JVM_OPTS (" + h2 + ";" ZDX_PGJDBC_JAR
          ") separates its entries with ';': here they are separated by ':', as -Djava.class.path=" + h2 +
          ":" ZDX_PGJDBC_JAR "\n"}},
        {"-cp", {"first rc=-1\nfirst HY000 " + prefix + "ZDX_JVM_OPTS has -cp without a class path after it"}},
        {"-Djava.class.path=" + h2 + " -Xnosuch -XX:+ZdxNoSuchFlag --add-opens java.base/java.lang=ALL-UNNAMED",
         {warned, unknown + "\"-Xnosuch\" of ZDX_JVM_OPTS; it was left out\n",
          unknown + "\"-XX:+ZdxNoSuchFlag\" of ZDX_JVM_OPTS; it was left out\n",
          unknown + "\"--add-opens java.base/java.lang=ALL-UNNAMED\" of ZDX_JVM_OPTS; it was left out\n",
          "second rc=0\n"}},
        // An option left out can be why the connect fails: it is named beside the failure.
        {"-classpath=" + h2,
         {"first rc=-1\nfirst HY000 ", "ClassNotFoundException: org.h2.jdbcx.JdbcDataSource",
          unknown + "\"-classpath=" + h2 + "\" of ZDX_JVM_OPTS; it was left out\n", "second rc=-1\n"}},
    };
    for (const auto& c : cases) {
        zdx_test::FreshOptions options;
        options.env = {"ZDX_TEST_JVM_OPTS=" + c.value};
        const zdx_test::ChildResult r = zdx_test::run_fresh("connect_with_user_options", options);
        ASSERT_TRUE(r.exited && r.status == 0) << c.value << "\n" << r.out << r.err;
        size_t at = 0;
        for (const std::string& line : c.lines) {
            const size_t found = r.out.find(line, at);
            EXPECT_NE(found, std::string::npos) << c.value << ": " << line << "\nin\n" << r.out;
            if (found != std::string::npos) at = found + line.size();
        }
        EXPECT_EQ(r.out.find("second 01000"), std::string::npos) << c.value << "\n" << r.out;
        EXPECT_EQ(r.err, "") << c.value;
    }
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

// A host that cannot be found is named as such, whatever the JDBC driver's
// own text says.
TEST_P(Connect, AnUnknownHostIsNamed)
{
    const std::string host = "zdx-no-such-host.invalid";
    const struct {
        std::string text;
        const char* state;
        const char* says;
    } cases[] = {
        {"JDBC={org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource};URL={ServerName=" + host +
             ";PortNumber=5432;DatabaseName=x};UID=u;PWD=p",
         "08001", "unknown host"},
        {"JDBC=org.postgresql.Driver;URL={jdbc:postgresql://" + host + "/x};UID=u;PWD=p", "08001", "unknown host"},
        {"URL={ServerName=" + host + ";PortNumber=1433;DatabaseName=x};UID=u;PWD=p", "08S01",
         "Unknown server host name"},
    };
    for (const auto& c : cases) fails_naming(c.text, c.state, {c.says, host});
}

// Connects through jTDS and PostgreSQL's driver to a server that accepts and
// never answers, each on a connection handle of its own. Whatever still waits
// at the end sees the server hang up.
struct SilentConnects {
    SilentServer& server;
    struct Waiting {
        std::string text;
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLRETURN rc = 0;
        std::string state;
        std::string message;
        std::atomic<bool> done{false};
    } waiting[2];
    std::vector<std::thread> threads;

    SilentConnects(SQLHENV env, const std::string& driverItem, SilentServer& silent, SQLULEN loginTimeout)
        : server(silent)
    {
        const std::string p = std::to_string(silent.port());
        waiting[0].text = driverItem + "URL={ServerName=127.0.0.1;PortNumber=" + p + ";DatabaseName=master};UID=sa;PWD=x";
        waiting[1].text = driverItem + "JDBC={org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource};"
                          "URL={ServerName=127.0.0.1;PortNumber=" + p + ";DatabaseName=db};UID=u;PWD=x";
        for (Waiting& w : waiting) {
            SQLAllocHandle(SQL_HANDLE_DBC, env, &w.dbc);
            SQLSetConnectAttr(w.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(loginTimeout), 0);
            threads.emplace_back([&w] {
                SQLCHAR out[1024];
                SQLSMALLINT len = 0;
                w.rc = SQLDriverConnect(w.dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(w.text.c_str())),
                                        SQL_NTS, out, sizeof out, &len, SQL_DRIVER_NOPROMPT);
                SQLCHAR st[6] = "", text[512];
                SQLINTEGER native;
                SQLGetDiagRec(SQL_HANDLE_DBC, w.dbc, 1, st, &native, text, sizeof text, &len);
                w.state = reinterpret_cast<char*>(st);
                w.message = reinterpret_cast<char*>(text);
                w.done = true;
            });
        }
    }
    void join()
    {
        for (std::thread& t : threads) t.join();
        threads.clear();
    }
    ~SilentConnects()
    {
        server.hang_up();
        join();
        for (Waiting& w : waiting) SQLFreeHandle(SQL_HANDLE_DBC, w.dbc);
    }
};

// Connects through jTDS and PostgreSQL's driver to a server that never
// answers give up at the login timeout, with HYT00 and a text that says so.
TEST_P(Connect, ASilentServerTimesOut)
{
    SilentServer silent;
    SilentConnects c(env_, driver_item(), silent, 2);
    c.join();
    for (const auto& w : c.waiting) {
        EXPECT_EQ(w.rc, SQL_ERROR) << w.text;
        EXPECT_EQ(w.state, "HYT00") << w.text;
        EXPECT_NE(w.message.find("Login timed out after 2 seconds"), std::string::npos) << w.message;
    }
}

// PostgreSQL's driver gives up on a server that accepts and never answers
// by itself, long before a login timeout of an hour, in words of its own
// that do not say why; the message carries the Java cause it gave, once.
// jTDS's message already names its cause's text: the cause adds its class.
TEST_P(Connect, AFailedConnectNamesItsJavaCause)
{
    SilentServer silent;
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(3600), 0);
    const struct {
        std::string text;
        const char* state;
        const char* says;
    } cases[] = {
        {"JDBC={org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource};URL={ServerName=127.0.0.1;"
         "PortNumber=" + std::to_string(silent.port()) + ";DatabaseName=db};UID=u;PWD=x",
         "08001", "The connection attempt failed. Caused by: java.net.SocketTimeoutException: Read timed out"},
        {"URL={ServerName=127.0.0.1;PortNumber=" + std::to_string(closed_port()) + ";DatabaseName=master};UID=sa;"
         "PWD=x",
         "08S01", "Network error IOException: Connection refused Caused by: java.net.ConnectException"},
    };
    for (const auto& c : cases) {
        const std::string message = fails_naming(c.text, c.state, {c.says});
        EXPECT_EQ(message.find("Connection refused", message.find("Connection refused") + 1), std::string::npos)
            << message;
    }
}

// The login timeout is the driver's own deadline: a data source that waits
// past it, whatever timeout it was told, fails the connect with HYT00 all
// the same. What it connects afterwards is closed.
TEST_P(Connect, TheLoginTimeoutIsTheDriversOwnDeadline)
{
    const std::string url = "jdbc:h2:mem:gate_" + width();
    const std::string text = driver_item() + "JDBC={zandorix.e2e.GateDataSource;zandorix.e2e.GateDataSource};" +
                             "URL={URL=" + url + "};UID=sa";
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
    std::atomic<bool> done{false};
    SQLRETURN rc = SQL_SUCCESS;
    std::string state, message;
    std::thread waiting([&] {
        rc = connect(text);
        message = diag(&state);
        done = true;
    });
    const bool ended = zdx_test::wait_until([&] { return done.load(); });

    // The gate opens: the connect that waits there goes on.
    JavaVM* vm = zdx_test::loaded_vm();
    ASSERT_NE(vm, nullptr);
    JNIEnv* env = nullptr;
    ASSERT_EQ(vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr), JNI_OK);
    jclass gate = env->FindClass("zandorix/e2e/GateDataSource");
    ASSERT_NE(gate, nullptr);
    const int closedBefore = env->CallStaticIntMethod(gate, env->GetStaticMethodID(gate, "closedCount", "()I"));
    jstring gateUrl = env->NewStringUTF(url.c_str());
    env->CallStaticVoidMethod(gate, env->GetStaticMethodID(gate, "openGate", "(Ljava/lang/String;)V"), gateUrl);
    env->DeleteLocalRef(gateUrl);
    waiting.join();

    EXPECT_TRUE(ended) << "the connect did not end at its login timeout";
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(state, "HYT00") << message;
    EXPECT_NE(message.find("Login timed out after 1 second"), std::string::npos) << message;
    jmethodID closedCount = env->GetStaticMethodID(gate, "closedCount", "()I");
    EXPECT_TRUE(zdx_test::wait_until([&] { return env->CallStaticIntMethod(gate, closedCount) > closedBefore; }));
    env->DeleteLocalRef(gate);
    // The handle connects as usual afterwards.
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), 0);
    EXPECT_EQ(connect(text), SQL_SUCCESS) << why();
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
}

// H2's TCP client heeds no login timeout of its own: a connect to a server
// that never answers waits until the server hangs up, long after the driver
// gave up on it. Only a few such connects may wait for one data source at a
// time, each with its socket; the next connects to it fail at once, saying
// why. Once the server hangs up they end, and connects to it are tried
// again.
TEST_P(Connect, ConnectsGivenUpOnWaitForADataSourceOnlyAFewAtATime)
{
    SilentServer silent;
    const std::string text = driver_item() + "JDBC={org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource};" +
                             "URL={URL=jdbc:h2:tcp://127.0.0.1:" + std::to_string(silent.port()) + "/mem:x};UID=sa";
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
    const char* const says[] = {"Login timed out after 1 second", "Login timed out after 1 second",
                                "Login timed out after 1 second", "Login timed out after 1 second",
                                "4 earlier connects to this data source that timed out still wait for its answer",
                                "4 earlier connects to this data source that timed out still wait for its answer"};
    for (const char* said : says) {
        EXPECT_EQ(connect(text), SQL_ERROR);
        std::string state;
        const std::string message = diag(&state);
        EXPECT_EQ(state, "HYT00") << message;
        EXPECT_NE(message.find(said), std::string::npos) << message;
    }
    EXPECT_TRUE(silent.wait_accepted(4));
    EXPECT_EQ(silent.accepted(), 4u);

    silent.hang_up();
    std::string state, message;
    EXPECT_TRUE(zdx_test::wait_until([&] {
        EXPECT_EQ(connect(text), SQL_ERROR);
        message = diag(&state);
        return message.find("still wait") == std::string::npos;
    }));
    EXPECT_NE(state, "HYT00") << message;
    EXPECT_EQ(connect(driver_item() + "JDBC={org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource};" +
                      "URL={URL=jdbc:h2:mem:other};UID=sa"),
              SQL_SUCCESS)
        << why();
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
}

// The process's threads named as the one that runs the tests (the driver's
// connect threads among them, not the Java VM's own).
size_t ownThreads()
{
    std::string name;
    std::ifstream("/proc/self/comm") >> name;
    size_t n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::ifstream(task.path() / "comm") >> comm;
        n += comm == name;
    }
    return n;
}

// The process's open sockets of connections to or from a port of this
// machine, at either end. (Not all its sockets: the Java VM makes some of
// its own as it starts, its attach listener's among them, on threads of its
// own that a loaded machine may run only after the test has begun.)
size_t socketsOfPort(int port)
{
    std::set<std::string> inodes;
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);   // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const auto portOf = [](const std::string& address) {
                return std::stoi(address.substr(address.rfind(':') + 1), nullptr, 16);
            };
            if (state != "0A" && (portOf(local) == port || portOf(remote) == port)) inodes.insert(inode);
        }
    }
    size_t n = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string link = std::filesystem::read_symlink(fd.path(), ec).string();
        n += link.rfind("socket:[", 0) == 0 && inodes.count(link.substr(8, link.size() - 9));
    }
    return n;
}

// Many connects made at once to a server that never answers are given up on
// together: no more of them than the bound stay behind with a thread and a
// socket each, and every one fails with HYT00.
TEST_P(Connect, ConnectsMadeAtOnceStayWithinTheBoundWhenGivenUpOn)
{
    SilentServer silent;
    const std::string text = driver_item() + "JDBC={org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource};" +
                             "URL={URL=jdbc:h2:tcp://127.0.0.1:" + std::to_string(silent.port()) + "/mem:x};UID=sa";
    const size_t threadsBefore = ownThreads();
    constexpr int kConnects = 48;
    struct Attempt {
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLRETURN rc = SQL_SUCCESS;
        std::string state;
    } attempts[kConnects];
    std::vector<std::thread> threads;
    for (Attempt& a : attempts) {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &a.dbc), SQL_SUCCESS);
        SQLSetConnectAttr(a.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
    }
    for (Attempt& a : attempts) {
        threads.emplace_back([&a, &text] {
            SQLCHAR out[1024];
            SQLSMALLINT len = 0;
            a.rc = SQLDriverConnect(a.dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                                    SQL_NTS, out, sizeof out, &len, SQL_DRIVER_NOPROMPT);
            SQLCHAR st[6] = "", message[512];
            SQLINTEGER native;
            SQLGetDiagRec(SQL_HANDLE_DBC, a.dbc, 1, st, &native, message, sizeof message, &len);
            a.state = reinterpret_cast<char*>(st);
        });
    }
    for (std::thread& t : threads) t.join();
    int timedOut = 0;
    for (const Attempt& a : attempts) timedOut += a.rc == SQL_ERROR && a.state == "HYT00";
    EXPECT_EQ(timedOut, kConnects);
    // What reached the server is held at both ends, in this process.
    EXPECT_LE(silent.accepted(), 4u);
    EXPECT_LE(socketsOfPort(silent.port()), 2u * 4);
    EXPECT_LE(ownThreads(), threadsBefore + 4);
    silent.hang_up();
    for (Attempt& a : attempts) SQLFreeHandle(SQL_HANDLE_DBC, a.dbc);
}

// While connects wait on a server that never answers, other connects of the
// process (H2, the PostgreSQL cluster) go through. The waiting ones have a
// login timeout far above any connect and end when the server hangs up.
TEST_P(Connect, ASilentServerHoldsUpNoOtherConnect)
{
    ZDX_REQUIRE_PG(pg);
    const std::string h2 = std::string("DSN=") + (wide() ? "h2_wide" : "h2_ansi");
    ASSERT_EQ(connect(h2), SQL_SUCCESS) << why();
    ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);

    SilentServer silent;
    SilentConnects c(env_, driver_item(), silent, 3600);
    // Both wait on the silent server now.
    EXPECT_TRUE(silent.wait_accepted(2));

    EXPECT_EQ(connect(h2), SQL_SUCCESS) << why();
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    EXPECT_EQ(connect(driver_item() + pg_connect_string(pg)), SQL_SUCCESS) << why();
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    EXPECT_FALSE(c.waiting[0].done.load());
    EXPECT_FALSE(c.waiting[1].done.load());

    silent.hang_up();
    c.join();
    for (const auto& w : c.waiting) {
        EXPECT_EQ(w.rc, SQL_ERROR) << w.text;
        EXPECT_NE(w.state, "HYT00") << w.text;
    }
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

// SCRAM logins (the server's default) with passwords beyond ASCII open, the
// key derived in the driver's native code in a VM it started; the roles'
// passwords were set by the server, so any other key would be refused.
TEST(PostgreSqlLogins, ScramKeysAreDerivedNativelyForEveryPassword)
{
    ZDX_REQUIRE_PG(pg);
    for (const auto& login : kScramLogins) {
        std::string quoted = login.utf8;
        for (size_t at = 0; (at = quoted.find('\'', at)) != std::string::npos; at += 2) quoted.insert(at, 1, '\'');
        psql(pg, std::string("DROP ROLE IF EXISTS ") + login.role + "; CREATE ROLE " + login.role +
                     " LOGIN PASSWORD '" + quoted + "'");
        EXPECT_NE(psql(pg, std::string("SELECT rolpassword FROM pg_authid WHERE rolname = '") + login.role + "'")
                      .find("SCRAM-SHA-256$"),
                  std::string::npos);
    }
    const std::string trace = S().dir + "/scram_trace.log";
    zdx_test::FreshOptions options;
    options.env = {"ZDX_DEBUGFILE=" + trace,
                   "ZDX_TEST_PG_CONNECT=JDBC={org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource};"
                   "URL={ServerName=" + pg.host + ";PortNumber=" + std::to_string(pg.port) +
                       ";DatabaseName=" + pg.database + "}"};
    const zdx_test::ChildResult r = zdx_test::run_fresh("scram_logins", options);
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    for (const auto& login : kScramLogins) {
        const std::string line = std::string(login.role) + " rc=0 user=" + login.role + "\n";
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "in\n" << r.out;
    }
    EXPECT_NE(r.out.find("derived natively\n"), std::string::npos) << r.out;
}

// A data source property whose setter takes an enum takes a constant's name,
// in any case and with its words run together as URLs write them, and the
// setting holds (with autosave a failed statement leaves the transaction
// going, without it the transaction is aborted); a value that names no
// constant is refused, naming the constants. A query mode that holds results
// whole is a warning of the connect, naming it.
TEST_P(Connect, EnumPropertiesTakeAConstantsName)
{
    ZDX_REQUIRE_PG(pg);
    auto with = [&](const std::string& props) {
        std::string t = pg_connect_string(pg);
        t.replace(t.find("};UID="), 1, ";" + props + "}");
        return driver_item() + t + ";NOAC=1";
    };
    auto run = [&](const char* sql) {
        SQLHSTMT h = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h);
        const SQLRETURN rc = SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
        SQLCHAR st[6] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLCHAR text[512] = "";
        if (!SQL_SUCCEEDED(rc)) SQLGetDiagRec(SQL_HANDLE_STMT, h, 1, st, &native, text, sizeof text, &len);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        return SQL_SUCCEEDED(rc) ? std::string("ok") : std::string(reinterpret_cast<char*>(st));
    };
    struct Setting {
        const char* props;
        const char* afterFailure;   // what a statement after a failed one gives
        SQLRETURN connects;
    };
    for (const Setting& set :
         {Setting{"Autosave=always;PreferQueryMode=extendedForPrepared", "ok", SQL_SUCCESS_WITH_INFO},
          Setting{"Autosave=ALWAYS", "ok", SQL_SUCCESS}, Setting{"Autosave=Never", "25P02", SQL_SUCCESS}}) {
        ASSERT_EQ(connect(with(set.props)), set.connects) << set.props << ": " << why();
        if (set.connects == SQL_SUCCESS_WITH_INFO) EXPECT_NE(why().find("With PreferQueryMode=extendedForPrepared"), std::string::npos) << why();
        EXPECT_EQ(run("SELECT 1/0"), "22012") << set.props;
        EXPECT_EQ(run("SELECT 1"), set.afterFailure) << set.props;
        SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
        EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    }
    fails_naming(with("Autosave=conservativ").substr(driver_item().size()), "HY000",
                 {"\"Autosave\"", "NEVER", "ALWAYS", "CONSERVATIVE", "\"conservativ\""});
}

// An empty user name or password leaves the data source's value, given to
// SQLConnect (isql without them) or in a connection string (Perl's DBI and
// PHP write "UID=;PWD="); a value given wins. H2 checks both while its
// database lives (the first connection keeps it), PostgreSQL always.
TEST_P(Connect, AnEmptyUserOrPasswordTakesTheDataSources)
{
    ZDX_REQUIRE_PG(pg);
    const std::string h2 = "h2_pw_" + width();
    ASSERT_EQ(connect("DSN=" + h2), SQL_SUCCESS) << why();
    SQLHDBC keeper = dbc_;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
    const struct {
        std::string dsn, uid, pwd;
        const char* state;   // "" when it connects
    } cases[] = {
        {h2, "", "", ""},
        {h2, "sa", "", ""},
        {h2, "", "p;w}x{", ""},
        {h2, "", "wrong", "28000"},
        {h2, "nobody", "", "28000"},
        {"pg_" + width(), "", "", ""},
        {"pg_" + width(), pg.user, pg.password, ""},
        {"pg_" + width(), "", "wrong", "28P01"},
        {"pg_" + width(), "nobody", "", "28P01"},
    };
    // A value of the connection string in braces, "}}" standing for '}'.
    auto braced = [](const std::string& v) {
        std::string out = "{";
        for (char ch : v) out += ch == '}' ? std::string("}}") : std::string(1, ch);
        return out + "}";
    };
    for (const bool byString : {false, true}) {
        for (const auto& c : cases) {
            const std::string shown = std::string(byString ? "SQLDriverConnect " : "SQLConnect ") + c.dsn +
                                      " user '" + c.uid + "' password '" + c.pwd + "'";
            const std::string pwd = c.pwd.find_first_of(";{}") == std::string::npos ? c.pwd : braced(c.pwd);
            const SQLRETURN rc = byString ? connect("DSN=" + c.dsn + ";UID=" + c.uid + ";PWD=" + pwd)
                                          : sql_connect(c.dsn, c.uid, c.pwd);
            std::string state;
            const std::string text = diag(&state);
            if (!*c.state) {
                EXPECT_EQ(rc, SQL_SUCCESS) << shown << ": " << state << " " << text;
                EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS) << shown;
            } else {
                EXPECT_EQ(rc, SQL_ERROR) << shown;
                EXPECT_EQ(state, c.state) << shown << ": " << text;
            }
        }
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = keeper;
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
}

// isql connects to a data source with its own user and password, and with
// the ones given on its command line.
TEST_P(Connect, IsqlConnectsWithTheDataSourcesUser)
{
    ZDX_REQUIRE_PG(pg);
    const std::string dsn = "pg_" + width();
    const std::string input = S().dir + "/isql_" + width() + ".txt";
    zdx_test::write_text_file(input, "SELECT 40 + 2\nquit\n");
    auto isql = [&](const std::string& args) {
        return zdx_test::command_output("isql -v -d'|' " + args + " < '" + input + "' 2>&1");
    };
    for (const std::string& args : {dsn, dsn + " " + pg.user + " " + pg.password}) {
        const std::string out = isql(args);
        EXPECT_NE(out.find("Connected!"), std::string::npos) << args << "\n" << out;
        EXPECT_NE(out.find("\n42\n"), std::string::npos) << args << "\n" << out;
    }
    const std::string refused = isql(dsn + " " + pg.user + " wrong");
    EXPECT_NE(refused.find("[28P01]"), std::string::npos) << refused;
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
        // The refused insert is a warning of the connect.
        ASSERT_EQ(connect(text), readonly[0] == '1' ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << why();
        EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
        EXPECT_EQ(psql(pg, "SELECT count(*) FROM e2e_ro WHERE tag = '" + tag + "'"), readonly[0] == '1' ? "0" : "1");
    }
}

// Connection attributes that live in the Java connection, on H2. The work
// comes from initial SQL files, and what the database holds is read by an
// observer connection whose initial SQL file writes a query's result into a
// file (statements do not run through the driver yet).
class H2Attributes : public Connect {
protected:
    void SetUp() override
    {
        Connect::SetUp();
        tag_ = wide() ? "w" : "a";
        base_ = driver_item() + "JDBC={org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource};" +
                "URL={URL=jdbc:h2:mem:e2e_attr_" + tag_ + "};UID=sa";
        // The keeper holds the in-memory database open from the first to the last step.
        write_sql("setup", "CREATE TABLE IF NOT EXISTS e2e_attr(tag VARCHAR(20));\nDELETE FROM e2e_attr;\n");
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &keeper_), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(driver_connect(keeper_, base_ + ";INITSQL=" + file("setup"))));
    }
    void TearDown() override
    {
        SQLDisconnect(keeper_);
        SQLFreeHandle(SQL_HANDLE_DBC, keeper_);
        Connect::TearDown();
    }
    std::string file(const std::string& name) const { return S().dir + "/attr-" + tag_ + "-" + name; }
    void write_sql(const std::string& name, const std::string& text)
    {
        zdx_test::write_text_file(file(name) + ".sql", text);
    }
    static SQLRETURN driver_connect(SQLHDBC dbc, const std::string& text)
    {
        return SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS,
                                nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    }
    // The first column of a query's rows as another session sees them,
    // separated by blanks.
    std::string observe(const std::string& query)
    {
        const std::string out = file("observed.csv");
        std::remove(out.c_str());
        std::string quoted;
        for (char c : query) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        write_sql("observe", "CALL CSVWRITE('" + out + "', '" + quoted + "', 'writeColumnHeader=false');\n");
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc);
        EXPECT_TRUE(SQL_SUCCEEDED(driver_connect(dbc, base_ + ";INITSQL=" + file("observe"))));
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        std::string text, line;
        std::ifstream in(out);
        while (std::getline(in, line)) {
            line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
            text += (text.empty() ? "" : " ") + line;
        }
        return text;
    }
    std::string rows() { return observe("SELECT COUNT(*) FROM e2e_attr"); }
    SQLUINTEGER get(SQLINTEGER attribute)
    {
        SQLUINTEGER v = 0xDEAD;
        EXPECT_EQ(SQLGetConnectAttr(dbc_, attribute, &v, 0, nullptr), SQL_SUCCESS) << why();
        return v;
    }
    SQLRETURN set(SQLINTEGER attribute, SQLULEN value)
    {
        return SQLSetConnectAttr(dbc_, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
    }
    std::string tag_, base_;
    SQLHDBC keeper_ = SQL_NULL_HDBC;
};

// Autocommit reads as the Java connection has it, and switching it reaches
// the database: switched on, pending work is committed.
TEST_P(H2Attributes, AutocommitReachesTheDatabase)
{
    ASSERT_EQ(connect(base_), SQL_SUCCESS) << why();
    EXPECT_EQ(get(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_ON);
    EXPECT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS) << why();
    EXPECT_EQ(get(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF);
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);

    write_sql("work", "INSERT INTO e2e_attr VALUES ('work');\n");
    ASSERT_EQ(connect(base_ + ";NOAC=1;INITSQL=" + file("work")), SQL_SUCCESS) << why();
    EXPECT_EQ(get(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF);
    EXPECT_EQ(rows(), "0");
    EXPECT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS) << why();
    EXPECT_EQ(get(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_ON);
    EXPECT_EQ(rows(), "1");
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);

    // Off (as the connect left it), a rollback discards the work: switching
    // on afterwards has nothing left to commit.
    ASSERT_EQ(connect(base_ + ";NOAC=1;INITSQL=" + file("work")), SQL_SUCCESS) << why();
    EXPECT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS) << why();
    EXPECT_EQ(rows(), "1");
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_SUCCESS) << why();
    EXPECT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS) << why();
    EXPECT_EQ(rows(), "1");
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
}

// The isolation level is read from the database at connect (the connection
// never set one), and a level set round-trips. The server session taking it
// is looked at on PostgreSQL below.
TEST_P(H2Attributes, IsolationIsReadFromTheDatabaseAndRoundTrips)
{
    ASSERT_EQ(connect(base_), SQL_SUCCESS) << why();
    EXPECT_EQ(get(SQL_ATTR_TXN_ISOLATION), static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED));
    for (SQLULEN level : {SQL_TXN_SERIALIZABLE, SQL_TXN_READ_UNCOMMITTED, SQL_TXN_REPEATABLE_READ}) {
        EXPECT_EQ(set(SQL_ATTR_TXN_ISOLATION, level), SQL_SUCCESS) << why();
        EXPECT_EQ(get(SQL_ATTR_TXN_ISOLATION), static_cast<SQLUINTEGER>(level));
    }
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
}

// Access mode and current catalog on H2 (whose driver takes read-only as a
// hint only): the mode round-trips, the catalog is the database's name.
TEST_P(H2Attributes, AccessModeAndCatalog)
{
    ASSERT_EQ(connect(base_), SQL_SUCCESS) << why();
    EXPECT_EQ(get(SQL_ATTR_ACCESS_MODE), static_cast<SQLUINTEGER>(SQL_MODE_READ_WRITE));
    EXPECT_EQ(set(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY), SQL_SUCCESS) << why();
    EXPECT_EQ(get(SQL_ATTR_ACCESS_MODE), static_cast<SQLUINTEGER>(SQL_MODE_READ_ONLY));
    SQLCHAR name[64] = "";
    SQLINTEGER len = 0;
    EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, name, sizeof name, &len), SQL_SUCCESS) << why();
    const std::string expected = "E2E_ATTR_" + std::string(wide() ? "W" : "A");
    EXPECT_EQ(reinterpret_cast<char*>(name), expected);
    EXPECT_EQ(len, static_cast<SQLINTEGER>(expected.size()));
    EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, name, SQL_NTS), SQL_SUCCESS) << why();
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
}

// On PostgreSQL (with read-only enforced outside explicit transactions) the
// access mode and the isolation level reach the server session at once; and
// switching autocommit on commits what the initial SQL file left pending.
// The isolation level the application never set is the session's as it is
// when asked: the connect asks the server nothing for it, and a level the
// application's SQL text set is read as that text left it.
TEST_P(Connect, PostgreSqlSessionTakesTheAttributes)
{
    ZDX_REQUIRE_PG(pg);
    const std::string app = std::string("e2e-attr-") + (wide() ? "w" : "a");
    std::string text = driver_item() + pg_connect_string(pg);
    text.replace(text.find("};UID="), 2, ";ReadOnlyMode=always;ApplicationName=" + app + "};");
    const std::string last = "SELECT query FROM pg_stat_activity WHERE application_name = '" + app + "'";
    auto set = [&](SQLINTEGER attribute, SQLULEN value) {
        return SQLSetConnectAttr(dbc_, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
    };
    auto level = [&]() {
        SQLUINTEGER v = 0;
        EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, &v, 0, nullptr), SQL_SUCCESS) << why();
        return v;
    };
    ASSERT_EQ(connect(text), SQL_SUCCESS) << why();
    EXPECT_EQ(psql(pg, last).find("ISOLATION"), std::string::npos) << psql(pg, last);
    EXPECT_EQ(level(), static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED));
    SQLHSTMT h = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h);
    EXPECT_EQ(SQLExecDirect(h, (SQLCHAR*)"SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL REPEATABLE READ",
                            SQL_NTS),
              SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    EXPECT_EQ(level(), static_cast<SQLUINTEGER>(SQL_TXN_REPEATABLE_READ));
    EXPECT_EQ(set(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY), SQL_SUCCESS) << why();
    EXPECT_EQ(psql(pg, last), "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
    EXPECT_EQ(set(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_WRITE), SQL_SUCCESS) << why();
    EXPECT_EQ(psql(pg, last), "SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE");
    EXPECT_EQ(set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE), SQL_SUCCESS) << why();
    EXPECT_EQ(psql(pg, last), "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL SERIALIZABLE");
    EXPECT_EQ(level(), static_cast<SQLUINTEGER>(SQL_TXN_SERIALIZABLE));
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);

    psql(pg, "CREATE TABLE IF NOT EXISTS e2e_ac(tag text)");
    const std::string tag = std::string(wide() ? "w" : "a") + "-autocommit";
    const std::string file = S().dir + "/" + tag + ".sql";
    zdx_test::write_text_file(file, "INSERT INTO e2e_ac VALUES ('" + tag + "');\n");
    const std::string count = "SELECT count(*) FROM e2e_ac WHERE tag = '" + tag + "'";
    psql(pg, "DELETE FROM e2e_ac WHERE tag = '" + tag + "'");
    ASSERT_EQ(connect(driver_item() + pg_connect_string(pg) + ";NOAC=1;INITSQL=" + file), SQL_SUCCESS) << why();
    SQLUINTEGER on = 0xDEAD;
    EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, &on, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(on, SQL_AUTOCOMMIT_OFF);
    EXPECT_EQ(psql(pg, count), "0");
    EXPECT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS) << why();
    EXPECT_EQ(psql(pg, count), "1");
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Builds, Connect, ::testing::Values(zdx_test::kDriverWide, zdx_test::kDriverNarrow),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param) == zdx_test::kDriverWide ? "Unicode" : "Ansi";
                         });
INSTANTIATE_TEST_SUITE_P(Builds, H2Attributes, ::testing::Values(zdx_test::kDriverWide, zdx_test::kDriverNarrow),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param) == zdx_test::kDriverWide ? "Unicode" : "Ansi";
                         });

}  // namespace

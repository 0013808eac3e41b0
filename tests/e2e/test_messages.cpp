// What a new user's mistakes give back, through unixODBC on embedded H2 with
// both builds: connection string items and odbc.ini settings the driver
// ignores or reads otherwise than written (01S00; 01000 on SQLConnect),
// properties the data source class does not have, what of the initial SQL
// file did not run, and the trace lines that name them. Every message must
// name its cause.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/child.h"
#include "harness/driver_process.h"
#include "harness/odbc_ini.h"
#include "test_paths.h"

namespace {

using zdx_e2e::Db;
using zdx_e2e::Target;

const char kH2Class[] = "{org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}";

std::string suffix(bool wide) { return wide ? "w" : "a"; }
std::string driver_of(bool wide) { return wide ? zdx_test::kDriverWide : zdx_test::kDriverNarrow; }
std::string trace_of(bool wide) { return zdx_e2e::SetupDir() + "/trace-" + suffix(wide) + ".log"; }

// Words up to 999 characters on a line "Description = ...", and more.
const std::string kLongDescription = [] {
    std::string text;
    while (text.size() < 1100) text += "sales figures by region and month, ";
    return text;
}();

// An H2 database name of n characters for a build.
std::string longName(bool wide, size_t n)
{
    const std::string head = "long_" + suffix(wide) + "_";
    return head + std::string(n - head.size(), 'n');
}
// An initial SQL file whose path is far longer than 80 bytes, made by the
// set-up, that creates a table.
std::string longInit(bool wide)
{
    return zdx_e2e::SetupDir() + "/" + std::string(100, 'd') + "/init_" + suffix(wide) + ".sql";
}

// The data sources, written before the first connect, and each build loaded
// once with its own trace file (the trace is chosen when a library loads).
void setup()
{
    static const bool done = [] {
        zdx_e2e::ProcessSetup();
        zdx_test::OdbcIni& ini = *zdx_test::driver_process("").ini;
        for (bool wide : {true, false}) {
            const std::string s = suffix(wide);
            const std::string url = "{URL=jdbc:h2:mem:msg_" + s + "}";
            // What unixODBC and setup programs write beside the driver's own settings.
            ini.add_dsn("msg_clean_" + s,
                        {{"Description", "a data source"}, {"JdbcDriver", kH2Class}, {"URLString", url}, {"UID", "sa"},
                         {"Trace", "No"}, {"TraceFile", "/tmp/none.log"}, {"Threading", "1"}, {"DontDLClose", "1"},
                         {"UsageCount", "1"}, {"CPTimeout", "0"}, {"Setup", "/none.so"}, {"LastUser", "sa"}},
                        driver_of(wide));
            ini.add_dsn("msg_typos_" + s,
                        {{"JdbcDriver", kH2Class}, {"URLString", url}, {"UID", "sa"}, {"Servername", "db1"},
                         {"ReadOnly", "on"}},
                        driver_of(wide));
            // The connection string's names written in odbc.ini.
            ini.add_dsn("msg_short_" + s, {{"JDBC", kH2Class}, {"URL", url}, {"UID", "sa"}}, driver_of(wide));
            // Values longer than lines of odbc.ini usually are, and longer
            // than a line unixODBC reads.
            ini.add_dsn("msg_long_" + s,
                        {{"JdbcDriver", kH2Class}, {"URLString", "{URL=jdbc:h2:mem:" + longName(wide, 600) + "}"},
                         {"UID", "sa"}, {"InitialSQL", longInit(wide)}},
                        driver_of(wide));
            ini.add_dsn("msg_cut_url_" + s,
                        {{"JdbcDriver", kH2Class}, {"URLString", "{URL=jdbc:h2:mem:" + longName(wide, 1200) + "}"},
                         {"UID", "sa"}},
                        driver_of(wide));
            // A description as setup programs write one, on a line of 999
            // characters with more after it.
            ini.add_dsn("msg_cut_desc_" + s,
                        {{"JdbcDriver", kH2Class}, {"URLString", url}, {"UID", "sa"},
                         {"Description", kLongDescription}},
                        driver_of(wide));
            ini.add_dsn("msg_cut_pwd_" + s,
                        {{"JdbcDriver", kH2Class}, {"URLString", url}, {"UID", "sa"},
                         {"PWD", std::string(1100, 'p') + "secret_rest"}, {"Description", "after it"}},
                        driver_of(wide));
        }
        for (bool wide : {true, false}) {
            std::filesystem::create_directories(std::filesystem::path(longInit(wide)).parent_path());
            zdx_test::write_text_file(longInit(wide), "CREATE TABLE IF NOT EXISTS init_ran (x INT);\n");
        }
        for (bool wide : {true, false}) {
            setenv("ZDX_DEBUGFILE", trace_of(wide).c_str(), 1);
            SQLHENV env;
            SQLHDBC dbc;
            SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
            SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
            const std::string text = "DSN=msg_clean_" + suffix(wide);
            if (SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                                               SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
                SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, env);
        }
        unsetenv("ZDX_DEBUGFILE");
        return true;
    }();
    (void)done;
}

// One connection through the Driver Manager: its connect's return code and
// every diagnostic record it left.
class Connection {
public:
    Connection()
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    }
    ~Connection()
    {
        if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SQLRETURN driverConnect(const std::string& text, std::string* out = nullptr, SQLSMALLINT outMax = 4096)
    {
        SQLCHAR buf[4096] = "";
        SQLSMALLINT len = 0;
        rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS, buf,
                              outMax, &len, SQL_DRIVER_NOPROMPT);
        if (out) *out = reinterpret_cast<char*>(buf);
        return rc;
    }
    SQLRETURN connect(const std::string& dsn)
    {
        rc = SQLConnect(dbc_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(dsn.c_str())), SQL_NTS,
                        reinterpret_cast<SQLCHAR*>(const_cast<char*>("sa")), SQL_NTS, nullptr, 0);
        return rc;
    }
    std::string diag() const { return zdx_e2e::Diag(SQL_HANDLE_DBC, dbc_); }
    std::string states() const { return zdx_e2e::States(SQL_HANDLE_DBC, dbc_); }
    // Runs a statement; "" or its diagnostics.
    std::string run(const std::string& sql)
    {
        SQLHSTMT st = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st))) return "no statement";
        const SQLRETURN r = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
        std::string out = SQL_SUCCEEDED(r) ? "" : zdx_e2e::Diag(SQL_HANDLE_STMT, st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return out;
    }

    // Runs a query on a static cursor and reads it: "<n> rows" or the diagnostics.
    std::string runStatic(const std::string& sql)
    {
        SQLHSTMT st = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st))) return "no statement";
        SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
        SQLRETURN r = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
        int rows = 0;
        while (SQL_SUCCEEDED(r) && SQL_SUCCEEDED(r = SQLFetch(st))) ++rows;
        std::string out = r == SQL_NO_DATA ? std::to_string(rows) + " rows" : zdx_e2e::Diag(SQL_HANDLE_STMT, st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return out;
    }

    SQLRETURN rc = SQL_ERROR;

private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
};

// Whether each piece is in the text (a failure names the ones that are not).
::testing::AssertionResult names(const std::string& text, const std::vector<std::string>& pieces)
{
    for (const std::string& p : pieces)
        if (text.find(p) == std::string::npos) return ::testing::AssertionFailure() << "no \"" << p << "\" in\n" << text;
    return ::testing::AssertionSuccess();
}

// What a connect must give back: its return code, its states and pieces of
// its diagnostics.
struct Outcome {
    std::string text;
    SQLRETURN rc;
    std::string states;
    std::vector<std::string> pieces;
};

// Connects with each text and checks what it gives back; the diagnostics of each.
std::vector<std::string> expectOutcomes(const std::vector<Outcome>& cases)
{
    std::vector<std::string> diags;
    for (const Outcome& k : cases) {
        Connection c;
        EXPECT_EQ(c.driverConnect(k.text), k.rc) << k.text << "\n" << c.diag();
        EXPECT_EQ(c.states(), k.states) << k.text << "\n" << c.diag();
        EXPECT_TRUE(names(c.diag(), k.pieces)) << k.text;
        diags.push_back(c.diag());
    }
    return diags;
}

class Messages : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { setup(); }
    bool wide() const { return GetParam(); }
    std::string s() const { return suffix(wide()); }
    std::string driverItem() const { return "DRIVER={" + driver_of(wide()) + "};"; }
    // A working H2 connection string of this build, on its own database.
    std::string h2(const std::string& db) const
    {
        return driverItem() + "JDBC=" + kH2Class + ";URL={URL=jdbc:h2:mem:" + db + "_" + s() + "};UID=sa";
    }
};

TEST_P(Messages, ConnectionStringItemsTheDriverIgnoresAreNamed)
{
    struct Case {
        const char* extra;
        SQLRETURN rc;
        std::string states;
        std::vector<std::string> pieces;
    } cases[] = {
        {";FOO=bar;URLL=x", SQL_SUCCESS_WITH_INFO, "01S00,01S00",
         {"[Zandorix][ODBC][Driver]Invalid connection string attribute: \"FOO\" (in the connection string) is not a "
          "keyword of this driver; ignored",
          "\"URLL\" (in the connection string) is not a keyword"}},
        {";NoLoginBox=1", SQL_SUCCESS_WITH_INFO, "01S00",
         {"\"NoLoginBox\" (in the connection string) is the odbc.ini name of the keyword NLB: a connection string "
          "writes NLB="}},
        {";READONLY=maybe", SQL_SUCCESS_WITH_INFO, "01S00",
         {"READONLY=maybe (in the connection string) is not TRUE, YES, 1, FALSE, NO or 0: read as false"}},
        {";FBS=-1", SQL_SUCCESS_WITH_INFO, "01S00", {"FBS=-1", "fetch blocks of 60 rows are used"}},
        {";junk", SQL_SUCCESS_WITH_INFO, "01S00", {"has no '='"}},
        // Keys unixODBC puts in a string beside the driver's, and values read as written.
        {";Description=x;READONLY=no;FBS=100", SQL_SUCCESS, "", {}},
    };
    for (const Case& k : cases) {
        Connection c;
        EXPECT_EQ(c.driverConnect(h2("items") + k.extra), k.rc) << k.extra << "\n" << c.diag();
        EXPECT_EQ(c.states(), k.states) << k.extra << "\n" << c.diag();
        EXPECT_TRUE(names(c.diag(), k.pieces)) << k.extra;
    }
}

// The output connection string connects again as it is, with no word.
TEST_P(Messages, TheOutputConnectionStringConnectsWithoutWarnings)
{
    std::string out;
    Connection first;
    ASSERT_EQ(first.driverConnect(h2("output"), &out), SQL_SUCCESS) << first.diag();
    Connection again;
    EXPECT_EQ(again.driverConnect(out), SQL_SUCCESS) << out << "\n" << again.diag();
}

// A cut output string is reported beside the warnings, not hidden by them.
TEST_P(Messages, ACutOutputStringIsReportedBesideTheWarnings)
{
    Connection c;
    std::string out;
    EXPECT_EQ(c.driverConnect(h2("cut") + ";FOO=1", &out, 10), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(out.size(), 9u);
    const std::string states = c.states();
    EXPECT_NE(states.find("01S00"), std::string::npos) << c.diag();
    EXPECT_NE(states.find("01004"), std::string::npos) << c.diag();
}

TEST_P(Messages, DataSourceSettingsTheDriverDoesNotReadAreNamed)
{
    {
        SCOPED_TRACE("unixODBC's own settings beside the driver's");
        Connection byString, byConnect;
        EXPECT_EQ(byString.driverConnect("DSN=msg_clean_" + s()), SQL_SUCCESS) << byString.diag();
        EXPECT_EQ(byConnect.connect("msg_clean_" + s()), SQL_SUCCESS) << byConnect.diag();
    }
    const std::vector<std::string> typos = {
        "\"Servername\" (in odbc.ini data source [msg_typos_" + s() + "]) is not a setting of this driver; ignored",
        "ReadOnly=on (in odbc.ini data source [msg_typos_" + s() + "]) is not TRUE, YES, 1, FALSE, NO or 0"};
    Connection byString;
    EXPECT_EQ(byString.driverConnect("DSN=msg_typos_" + s()), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(byString.states(), "01S00,01S00") << byString.diag();
    EXPECT_TRUE(names(byString.diag(), typos));
    // SQLConnect has no connection string: a general warning.
    Connection byConnect;
    EXPECT_EQ(byConnect.connect("msg_typos_" + s()), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(byConnect.states(), "01000,01000") << byConnect.diag();
    EXPECT_TRUE(names(byConnect.diag(), typos));

    // The short names ignored in odbc.ini: the connect reaches another data
    // source, whose complaint comes first.
    Connection shortNames;
    EXPECT_EQ(shortNames.driverConnect("DSN=msg_short_" + s()), SQL_ERROR);
    EXPECT_EQ(shortNames.states(), "08001,01S00,01S00") << shortNames.diag();
    EXPECT_TRUE(names(shortNames.diag(),
                      {"\"JDBC\" (in odbc.ini data source [msg_short_" + s() +
                           "]) is the connection string's name of the setting JdbcDriver: odbc.ini writes JdbcDriver=",
                       "\"URL\" (in odbc.ini data source [msg_short_" + s() + "]) is the connection string's name of "
                                                                               "the setting URLString"}));
}

TEST_P(Messages, PropertiesTheDataSourceClassLacksAreNamed)
{
    const std::string unclosed = driverItem() + "JDBC=" + kH2Class + ";URL={{{{;UID=sa";
    const std::vector<std::string> diags = expectOutcomes({
        // The URL itself where the class takes a property list (never shown
        // past its subprotocol: a URL may hold a password).
        {driverItem() + "JDBC=" + kH2Class + ";URL={jdbc:h2:mem:secret_db};UID=sa", SQL_ERROR, "HY000",
         {"The data source class org.h2.jdbcx.JdbcDataSource takes a property list in the URL keyword, not a JDBC URL "
          "(jdbc:h2:...): write URL={URL=jdbc:h2:...} to set its URL property"}},
        {driverItem() + "JDBC={org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource};"
                        "URL={jdbc:postgresql://127.0.0.1/secret_db?password=secret_pw};UID=u",
         SQL_ERROR, "HY000",
         {"The data source class org.postgresql.xa.PGXADataSource takes a property list in the URL keyword, not a "
          "JDBC URL (jdbc:postgresql:...): write URL={URL=jdbc:postgresql:...}"}},
        // The form that message shows.
        {driverItem() + "JDBC=" + kH2Class + ";URL={URL=jdbc:h2:mem:bare_fixed_" + s() + "};UID=sa", SQL_SUCCESS, "",
         {}},
    });
    for (const std::string& d : diags) EXPECT_EQ(d.find("secret_"), std::string::npos) << d;
    expectOutcomes({
        {driverItem() + "JDBC=" + kH2Class + ";URL={URL=jdbc:h2:mem:semi;AUTO_SERVER=TRUE};UID=sa", SQL_ERROR, "HY000",
         {"The data source class org.h2.jdbcx.JdbcDataSource has no property \"AUTO_SERVER\"",
          "so a value cannot hold ';'", "URL={jdbc:...}"}},
        // What that message advises.
        {driverItem() + "JDBC=org.h2.Driver;URL={jdbc:h2:mem:semi_" + s() + ";MODE=MSSQLServer};UID=sa", SQL_SUCCESS, "",
         {}},
        {driverItem() + "JDBC={org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource};"
                        "URL={ServerName=127.0.0.1;PortNumbr=5432};UID=u",
         SQL_ERROR, "HY000",
         {"The data source class org.postgresql.xa.PGXADataSource has no property \"PortNumbr\" (no method "
          "setPortNumbr"}},
        {driverItem() + "JDBC=java.lang.String", SQL_ERROR, "IM003",
         {"The class java.lang.String named by the JDBC keyword is neither a java.sql.Driver nor a data source"}},
        // Braces that never close take the rest of the string into the URL.
        {unclosed, SQL_ERROR, "HY000,01S00",
         {"has no property \"{", "are the braces of the URL keyword's value balanced?",
          "the '{' at character " + std::to_string(unclosed.find("URL={{") + 5) +
              " of the connection string is never closed: the rest of the string was read as the value of \"URL\""}},
    });
}

// A java.sql.Driver class takes the JDBC URL itself; given a data source's
// property list, another driver's URL or none, it connects nothing and says
// nothing: the message says why and shows the form that connects (a URL's
// rest, which may hold a password, is never shown).
TEST_P(Messages, ADriverClassSaysWhichUrlItTakes)
{
    const std::string h2 = driverItem() + "JDBC=org.h2.Driver;UID=sa";
    const std::string named = "The JDBC driver class org.h2.Driver named by the JDBC keyword ";
    const std::vector<std::string> diags = expectOutcomes({
        {h2 + ";URL={URL=jdbc:h2:mem:secret_db}", SQL_ERROR, "08001",
         {named + "takes the JDBC URL itself in the URL keyword, not a property list: write URL={jdbc:h2:...} "
                  "rather than URL={URL=jdbc:h2:...}"}},
        {h2 + ";URL={jdbc:postgresql://h/secret_db}", SQL_ERROR, "08001",
         {named + "does not accept the URL of the URL keyword, which starts jdbc:postgresql:"}},
        {h2 + ";URL={ServerName=h;DatabaseName=secret_db}", SQL_ERROR, "08001",
         {named + "takes the JDBC URL itself in the URL keyword, not a property list: write URL={jdbc:...}"}},
        {h2, SQL_ERROR, "08001", {named + "was given no URL"}},
        // The form the first message shows.
        {h2 + ";URL={jdbc:h2:mem:driver_url_" + s() + "}", SQL_SUCCESS, "", {}},
    });
    for (const std::string& d : diags) EXPECT_EQ(d.find("secret_db"), std::string::npos) << d;
}

// Values of a data source are read whole: a URL of 600 bytes reaches the
// database it names and an initial SQL file whose path is longer than 80
// bytes runs (as the same values do in a connection string). A line longer
// than unixODBC reads is cut by it: the connect does not go on with a cut
// URL or password, and says which setting and why, never a piece of it.
TEST_P(Messages, LongDataSourceValuesAreReadWholeOrRefused)
{
    {
        Connection direct;
        ASSERT_EQ(direct.driverConnect(driverItem() + "JDBC=" + kH2Class + ";URL={URL=jdbc:h2:mem:" +
                                       longName(wide(), 600) + "};UID=sa"),
                  SQL_SUCCESS)
            << direct.diag();
        ASSERT_EQ(direct.run("CREATE TABLE made_by_url (x INT)"), "");
        Connection byDsn;
        ASSERT_EQ(byDsn.driverConnect("DSN=msg_long_" + s()), SQL_SUCCESS) << byDsn.diag();
        EXPECT_EQ(byDsn.run("SELECT * FROM made_by_url, init_ran"), "");
    }
    const std::string limit = "fills the longest line unixODBC reads (999 characters, the name included), so its "
                              "value was cut: the connect did not go on with it";
    for (const std::string setting : {"URLString", "PWD"}) {
        const std::string dsn = setting == "PWD" ? "msg_cut_pwd_" + s() : "msg_cut_url_" + s();
        Connection c;
        EXPECT_EQ(c.driverConnect("DSN=" + dsn), SQL_ERROR);
        EXPECT_EQ(c.states(), "08001") << c.diag();
        EXPECT_TRUE(names(c.diag(), {"\"" + setting + "\" (in odbc.ini data source [" + dsn + "]) " + limit}));
        EXPECT_EQ(c.diag().find("secret_rest"), std::string::npos) << c.diag();
        EXPECT_EQ(c.diag().find("nnnnnnnnnn"), std::string::npos) << c.diag();
    }
}

// A setting of unixODBC's own whose line was cut is named as cut: the rest
// of its line, which unixODBC reads as a line of its own, is no setting.
TEST_P(Messages, ACutDescriptionIsNamed)
{
    const std::string dsn = "msg_cut_desc_" + s();
    for (bool byConnect : {false, true}) {
        Connection c;
        EXPECT_EQ(byConnect ? c.connect(dsn) : c.driverConnect("DSN=" + dsn), SQL_SUCCESS_WITH_INFO) << c.diag();
        EXPECT_EQ(c.states(), byConnect ? "01000" : "01S00") << c.diag();
        EXPECT_TRUE(names(c.diag(), {"\"Description\" (in odbc.ini data source [" + dsn +
                                     "]) fills the longest line unixODBC reads (999 characters, the name included), "
                                     "so its value was cut; the driver does not read it"}));
        EXPECT_EQ(c.diag().find("is not a setting"), std::string::npos) << c.diag();
    }
}

// A JDBC class that cannot be found is named with where it was looked for
// (the Java library folder's jar, the Java VM's class path as it runs) and
// what to set. With the jars of JDBC drivers on the class path, a name
// misspelt is the likelier cause, and the message says so.
TEST_P(Messages, AClassNotFoundSaysWhereItWasLookedFor)
{
    const std::string where = ". It is in none of the jars and folders of the Java VM's class path (" ZDX_H2_JAR ":";
    const std::string set = ") nor, for jTDS, in the Java library folder: is the class's name right? Else add its "
                            "JDBC driver's jar to the class path: ZDX_JVM_OPTS=-Djava.class.path=/path/driver.jar:..., "
                            "set before the process's first connect";
    for (const std::string spec : {"org.nosuch.Driver", "{org.nosuch.DataSource;org.nosuch.DataSource}",
                                   "{org.h2.jdbcx.JdbcDataSorce;org.h2.jdbcx.JdbcDataSorce}"}) {
        Connection c;
        EXPECT_EQ(c.driverConnect(driverItem() + "JDBC=" + spec + ";URL={URL=jdbc:h2:mem:x};UID=sa"), SQL_ERROR);
        EXPECT_EQ(c.states(), "HY000") << c.diag();
        EXPECT_TRUE(names(c.diag(), {"java.lang.ClassNotFoundException: org.", where, set}));
        EXPECT_EQ(c.diag().find("add the JDBC driver's jar"), std::string::npos) << c.diag();
    }
}

// Without jTDS's jar in the Java library folder the default data source
// says so (a process of its own: the folder is read when the library loads).
void jtds_jar_missing()
{
    zdx_e2e::ProcessSetup();
    std::filesystem::remove(zdx_e2e::SetupDir() + "/lib/jtds-1.2.8.jar");
    Connection c;
    c.driverConnect("DRIVER={" + std::string(zdx_test::kDriverNarrow) +
                    "};URL={ServerName=127.0.0.1;PortNumber=1;DatabaseName=x};UID=sa;PWD=x");
    printf("%s", c.diag().c_str());
}

// Without a registry file there is no Java library folder: the message says
// which file was looked for.
void registry_missing()
{
    zdx_e2e::ProcessSetup();
    setenv("ZDX_REGISTRY", "/nonexistent/zdx-registry.ini", 1);
    Connection c;
    c.driverConnect("DRIVER={" + std::string(zdx_test::kDriverNarrow) +
                    "};URL={ServerName=127.0.0.1;PortNumber=1;DatabaseName=x};UID=sa;PWD=x");
    printf("%s", c.diag().c_str());
}

const zdx_test::FreshScenario kScenarios[] = {{"jtds_jar_missing", jtds_jar_missing},
                                              {"registry_missing", registry_missing}};
const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

TEST(MessagesAlone, AMissingJtdsJarIsNamed)
{
    const zdx_test::ChildResult r = zdx_test::run_fresh("jtds_jar_missing");
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    EXPECT_TRUE(names(r.out, {"HY000 ", "java.lang.ClassNotFoundException: net.sourceforge.jtds.jdbcx.JtdsDataSource",
                              ". jTDS's classes come from ", "/lib/jtds-1.2.8.jar (no such file), in the Java library "
                              "folder that VELibs names in the registry file: put jTDS's jar there under that name"}));
    EXPECT_EQ(r.err, "");
}

TEST(MessagesAlone, AMissingRegistryFileIsNamed)
{
    const zdx_test::ChildResult r = zdx_test::run_fresh("registry_missing");
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    EXPECT_TRUE(names(r.out, {"java.lang.ClassNotFoundException: net.sourceforge.jtds.jdbcx.JtdsDataSource",
                              "jtds-1.2.8.jar (no such file) in the Java library folder, and none is set: there is no "
                              "registry file /nonexistent/zdx-registry.ini (ZDX_REGISTRY names another)"}))
        << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_P(Messages, WhatOfTheInitialSqlFileDidNotRunIsAWarning)
{
    const std::string dir = zdx_e2e::SetupDir();
    const std::string file = dir + "/msg-init-" + s() + ".sql";
    // The database's message repeats the statement, and with it whatever
    // secret its line holds: the application sees where it failed and the
    // SQLSTATE, the trace the rest.
    zdx_test::write_text_file(file, "CREATE TABLE before_it (x INT);\nSELECT 'init_secret_" + s() +
                                        "' FROM no_such_table;\nCREATE TABLE after_it (x INT);\n");
    Connection c;
    ASSERT_EQ(c.driverConnect(h2("init") + ";INITSQL=" + file), SQL_SUCCESS_WITH_INFO) << c.diag();
    EXPECT_EQ(c.states(), "01000") << c.diag();
    EXPECT_TRUE(names(c.diag(), {"The initial SQL statement ending at line 2 of " + file + " failed (SQLSTATE 42S02)"}));
    for (const char* hidden : {"init_secret", "NO_SUCH_TABLE", "no_such_table"})
        EXPECT_EQ(c.diag().find(hidden), std::string::npos) << c.diag();
    EXPECT_TRUE(names(zdx_test::read_text_file(trace_of(wide())),
                      {"statement ending at line 2 of " + file + " (SQLSTATE 42S02): ", "NO_SUCH_TABLE",
                       "init_secret_" + s()}));
    // The statements around it ran; the connect's warning is not reported
    // again with a later statement's error.
    EXPECT_EQ(c.run("SELECT * FROM before_it, after_it"), "");
    const std::string later = c.run("SELECT * FROM missing_too");
    EXPECT_TRUE(names(later, {"MISSING_TOO"}));
    EXPECT_EQ(later.find("NO_SUCH_TABLE"), std::string::npos) << later;

    // A name without a folder is looked for in the application's current folder.
    char cwd[4096] = "";
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    Connection missing;
    EXPECT_EQ(missing.driverConnect(h2("noinit") + ";INITSQL=msg_no_such_init"), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(missing.states(), "01000") << missing.diag();
    EXPECT_TRUE(names(missing.diag(), {"The initial SQL file msg_no_such_init.sql (relative to the application's "
                                       "current folder " + std::string(cwd) + ") could not be opened (No such file "
                                       "or directory); none of its statements ran"}));
}

// The trace names what the connect ignored, and says of a statement the
// cursor library does not read that it runs as written.
TEST_P(Messages, TheTraceNamesWhatWasIgnoredAndWhatRanAsWritten)
{
    Connection c;
    ASSERT_EQ(c.driverConnect(h2("trace") + ";TRACEDKEY=1"), SQL_SUCCESS_WITH_INFO) << c.diag();
    // H2's table function is valid SQL that the cursor library's grammar
    // does not cover: a static cursor serves it as it is.
    EXPECT_EQ(c.runStatic("SELECT X FROM SYSTEM_RANGE(1, 3)"), "3 rows");
    const std::string text = zdx_test::read_text_file(trace_of(wide()));
    EXPECT_TRUE(names(text, {"connection setting: \"TRACEDKEY\" (in the connection string) is not a keyword",
                             "statement runs as written, on a read-only static cursor: the cursor library does not "
                             "read it (syntax error): SELECT X FROM SYSTEM_RANGE(1, 3)"}));
    EXPECT_EQ(text.find("failed: SELECT X FROM SYSTEM_RANGE"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Builds, Messages, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Unicode" : "Ansi"; });

}  // namespace

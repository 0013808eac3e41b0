// Connecting end to end over the fake agent: through unixODBC's Driver
// Manager (a data source, a File DSN, a connection string, the login prompt
// of the stand-in dialog library, keyword mistakes, an injection attempt,
// attributes before and after connecting), and with each library called
// directly for the cases the Driver Manager would answer itself.
//
// The stand-in dialog library is on LD_LIBRARY_PATH (set by CTest); it
// answers as ZDX_PROMPT_ANSWER says and logs its calls to ZDX_PROMPT_LOG.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "fake_agent.h"
#include "harness/child.h"
#include "harness/child_check.h"
#include "harness/odbc_ini.h"

namespace {

// Property ids as the first argument of a recorded set-property call; LastSet() looks them up.
constexpr uint32_t kPropAutocommit = 0x22030000u;
constexpr uint32_t kPropTxnIsolation = 0x2203006Cu;
constexpr uint32_t kPropCurrentQualifier = 0x2103006Du;
constexpr uint32_t kPropCurrentCatalog = 0x2101000Du;
// Slot numbers by which the fake agent's calls are listed, counted and scripted to fail.
constexpr int kSlotSetProperty = 1;
constexpr int kSlotConnect = 5;
constexpr int kSlotCommit = 21;

// ODBC declares its input strings without const. Use this for arguments the callee just reads,
// since string literals and c_str() buffers pass through it.
SQLCHAR* S(const char* t) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(t)); }

// Starts without data sources; each test adds its own through AddDsn(). The object is not deleted
// and so lasts as long as the process.
zdx_test::OdbcIni& Ini()
{
    static zdx_test::OdbcIni* ini = new zdx_test::OdbcIni;
    return *ini;
}

// Walks the recorded connects until there is no record n. After two connects, n = 0 and 1 succeed,
// n = 2 fails and rec is the second. This relies on the failing call leaving rec as it was; with
// no connect at all the result is then the zeroed record.
FakeConnectInfo LastConnect()
{
    FakeConnectInfo rec{};
    int n = 0;
    while (fake_agent_connect_info(n, &rec)) ++n;
    return rec;
}

// Each match overwrites *out, so the latest call for the property wins even if the driver set it
// several times. Without a match *out is left alone, so check the result before reading it.
bool LastSet(uint32_t id, FakeCall* out)
{
    bool found = false;
    FakeCall c{};
    for (int i = 0; fake_agent_slot_call(kSlotSetProperty, i, &c); ++i) {
        if (static_cast<uint32_t>(c.arg[0]) == id) {
            *out = c;
            found = true;
        }
    }
    return found;
}

// A file that cannot be opened reads as an empty string, so a log that was never written shows up
// as a mismatch with the expected text.
std::string ReadAll(const std::string& path)
{
    std::string s;
    if (FILE* f = fopen(path.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        fclose(f);
    }
    return s;
}

// ---- through the Driver Manager ----------------------------------------------

class ThroughDriverManager : public ::testing::TestWithParam<const char*> {
protected:
    // The agent is reset before the handles are made, because the tests read its last connect and
    // compare call counts with fixed numbers. If an ASSERT fails here the test body is skipped,
    // but TearDown() still runs.
    void SetUp() override
    {
        Ini();
        fake_agent_reset();
        fake_agent_use_jdbc_properties();
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
    }
    // The result of the disconnect is ignored, since a test may end with the connection open,
    // closed or never made. The order is disconnect, connection, environment: each step needs the
    // one before it.
    void TearDown() override
    {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        fake_agent_reset();
    }
    const char* driver() const { return GetParam(); }
    bool wide() const { return std::string(GetParam()) == zdx_test::kDriverWideFake; }
    // A data source of its own for each test: the Driver Manager remembers
    // what it read. (Names stay within the Driver Manager's 32 characters.)
    std::string AddDsn(const zdx_test::IniPairs& values)
    {
        // Shared by all tests of this class in the process, for both builds, so no name comes up
        // twice: e2e_dsn1, e2e_dsn2 and so on.
        static int counter = 0;
        const std::string name = "e2e_dsn" + std::to_string(++counter);
        Ini().add_dsn(name, values, driver());
        return name;
    }
    // *out is written whatever the return code. The buffer starts empty, so a failed connect
    // leaves "" there unless the callee wrote something.
    SQLRETURN DriverConnect(const std::string& in, SQLUSMALLINT completion, std::string* out = nullptr,
                            SQLHWND window = nullptr)
    {
        SQLCHAR buf[2048] = "";
        SQLSMALLINT len = 0;
        const SQLRETURN rc = SQLDriverConnect(dbc_, window, S(in.c_str()), SQL_NTS, buf, sizeof buf, &len, completion);
        if (out) *out = reinterpret_cast<char*>(buf);
        return rc;
    }
    // Gives the SQLSTATE of the first record, or "none" if it cannot be read in full. A message of
    // 600 bytes or more counts as that too, because truncation returns SQL_SUCCESS_WITH_INFO.
    // *text is then left unchanged.
    std::string State(std::string* text = nullptr)
    {
        SQLCHAR st[6] = "", msg[600] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, 1, st, &native, msg, sizeof msg, &len) != SQL_SUCCESS) return "none";
        if (text) *text = reinterpret_cast<char*>(msg);
        return reinterpret_cast<char*>(st);
    }
    // Null until SetUp() allocates them, so TearDown() passes null handles, not stray ones, if an
    // allocation failed.
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
};

TEST_P(ThroughDriverManager, ConnectByDataSource)
{
    // UID is there to be overridden by the SQLConnect argument below, and FetchBufferSize to come
    // back as FBS=40 in the output string.
    const std::string dsn = AddDsn({{"UID", "ini-user"},
                                    {"JdbcDriver", "{org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}"},
                                    {"URLString", "{URL=jdbc:h2:mem:e2e}"},
                                    {"FetchBufferSize", "40"}});
    ASSERT_EQ(SQLConnect(dbc_, S(dsn.c_str()), SQL_NTS, S("app-user"), SQL_NTS, S("app-pwd"), SQL_NTS), SQL_SUCCESS)
        << State();
    const FakeConnectInfo rec = LastConnect();
    EXPECT_EQ(std::string(rec.dsn), dsn);
    EXPECT_STREQ(rec.uid, "app-user");
    EXPECT_STREQ(rec.pwd, "app-pwd");
    // The list of two classes reaches the agent with its braces on, exactly as odbc.ini has it.
    EXPECT_STREQ(rec.dbpath, "{org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}");
    EXPECT_STREQ(rec.dbopts, "{URL=jdbc:h2:mem:e2e}");
    // Comparing two truth values tests both builds at once: the options start with W in the
    // Unicode build and with something else in the ANSI build.
    EXPECT_EQ(rec.options[0] == 'W', wide());
    ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    EXPECT_EQ(fake_agent_live_handles(0xBBBB), 0);

    // The same through a connection string, and its output.
    std::string out;
    // No UID is given this time, so ini-user comes from the data source, while PWD=x comes from
    // the string. The output names DSN, UID, PWD and FBS; the JDBC class and the URL are left to
    // odbc.ini.
    ASSERT_EQ(DriverConnect("DSN=" + dsn + ";PWD=x", SQL_DRIVER_NOPROMPT, &out), SQL_SUCCESS) << State();
    EXPECT_EQ(out, "DSN=" + dsn + ";UID=ini-user;PWD=x;FBS=40");
}

TEST_P(ThroughDriverManager, ConnectByFileDsn)
{
    // The suffix gives each build its own file, since both runs use the same ini object and the
    // two files name different drivers.
    const std::string path = Ini().write_file_dsn(std::string("e2e_file_") + (wide() ? "w" : "a"),
                                                  {{"DRIVER", driver()},
                                                   {"UID", "file-user"},
                                                   {"PWD", "file-pwd"},
                                                   {"URL", "jdbc:h2:mem:file"},
                                                   {"JDBC", "org.postgresql.xa.PGXADataSource"}});
    std::string out;
    ASSERT_EQ(DriverConnect("FILEDSN=" + path, SQL_DRIVER_NOPROMPT, &out), SQL_SUCCESS) << State();
    const FakeConnectInfo rec = LastConnect();
    EXPECT_STREQ(rec.uid, "file-user");
    EXPECT_STREQ(rec.pwd, "file-pwd");
    // (unixODBC hands a File DSN's values on without their braces: values
    // holding ';' belong in odbc.ini or the connection string.)
    EXPECT_STREQ(rec.dbopts, "jdbc:h2:mem:file");
    EXPECT_STREQ(rec.dbpath, "org.postgresql.xa.PGXADataSource");
    // The file names no data source, and the agent then receives the name Default.
    EXPECT_STREQ(rec.dsn, "Default");
    // The driver stands here without braces, unlike in the output of a connect by connection
    // string. Only this run of keywords is looked for, not the whole string.
    EXPECT_NE(out.find("DRIVER=" + std::string(driver()) + ";UID=file-user;PWD=file-pwd;"), std::string::npos) << out;
}

TEST_P(ThroughDriverManager, ConnectByConnectionString)
{
    std::string out;
    // Three uses of braces: around a password holding a semicolon, around a list of two classes,
    // and around a URL value with its own equals sign. Without them the semicolons would end the
    // values early.
    const std::string in = std::string("DRIVER={") + driver() +
                           "};UID=u;PWD={p;w};JDBC={a.Ds;a.XaDs};URL={URL=jdbc:h2:mem:x};READONLY=1;MAXROWS=9";
    ASSERT_EQ(DriverConnect(in, SQL_DRIVER_NOPROMPT, &out), SQL_SUCCESS) << State();
    const FakeConnectInfo rec = LastConnect();
    EXPECT_STREQ(rec.pwd, "p;w");   // braces quote a plain value
    EXPECT_STREQ(rec.dbpath, "{a.Ds;a.XaDs}");   // and belong to a list
    EXPECT_EQ(rec.readonly, 1);
    // With DRIVER the output spells out the settings in full, defaults included: FBS=60 appears
    // though it was not given, next to the given READONLY=1 and MAXROWS=9. The password is braced
    // again because of its semicolon. Order and spelling are part of the check, so a new keyword
    // or a changed default has to be entered here.
    EXPECT_EQ(out, std::string("DRIVER={") + driver() +
                       "};UID=u;PWD={p;w};JDBC={a.Ds;a.XaDs};URL={URL=jdbc:h2:mem:x};FBS=60;READONLY=1;NLB=;"
                       "MAXROWS=9;NOAC=FALSE;DYN_CURS_SENSITIVITY=LOW;DLF=FALSE;NRSSL=FALSE;J_DCAT=FALSE;"
                       "J_DSCH=FALSE;J_SSTOFF=FALSE;J_NSQI=FALSE;PNSOSC=0;NSSSE=FALSE;SQLDBMSNAME=;MASE=;IV=;IA=;"
                       "NEGPRECFIX=FALSE;Server=Zandorix");
}

// The output connection string connects again as given: every keyword it
// carries, read from odbc.ini with values that need quoting, comes back
// the same, and so does the string itself.
TEST_P(ThroughDriverManager, OutputStringConnectsAgainAsGiven)
{
    // The values hold semicolons and both kinds of brace, the characters that can break quoting.
    // The other settings are mostly given values unlike the defaults, so that one lost on the way
    // would show in the second output string.
    const std::string dsn = AddDsn({{"UID", "u;{x}"},
                                    {"PWD", "p;w}x{"},
                                    {"JdbcDriver", "{a.Ds;a.XaDs}"},
                                    {"URLString", "ServerName=h;Port=1"},
                                    {"ReadOnly", "yes"},
                                    {"FetchBufferSize", "7"},
                                    {"NoLoginBox", "no"},
                                    {"MaxRows", "5"},
                                    {"NoAutoCommit", "1"},
                                    {"DynCursSensitivity", "high"},
                                    {"DeferLongFetch", "1"},
                                    {"NoRowsetSizeLimit", "1"},
                                    {"JetDropCatalogFromDbMetaCalls", "1"},
                                    {"JetDropSchemaFromDbMetaCalls", "1"},
                                    {"JetSQLStatisticsOff", "1"},
                                    {"JetNoSupportOfQuotedIdentifier", "1"},
                                    {"patchNullSizeOfSqlChar", "3"},
                                    {"NoSupportOfSearchStringEscape", "1"},
                                    {"SqlDbmsName", "Db;{ms}"},
                                    {"MultipleActiveStmtsEmul", "1"},
                                    {"IncludeViews", "1"},
                                    {"IncludeAll", "yes"},
                                    {"NegPrecFix", "1"}});
    std::string first, second;
    // Adding DRIVER brings out the long form with all settings; the same data source without it
    // gives the short form tested further down.
    ASSERT_EQ(DriverConnect("DSN=" + dsn + ";DRIVER={" + driver() + "}", SQL_DRIVER_NOPROMPT, &first), SQL_SUCCESS)
        << State();
    // Taken before the second connect, because LastConnect() returns the latest record and would
    // then no longer show this one.
    const FakeConnectInfo a = LastConnect();
    EXPECT_STREQ(a.pwd, "p;w}x{");
    EXPECT_STREQ(a.uid, "u;{x}");
    ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    ASSERT_EQ(DriverConnect(first, SQL_DRIVER_NOPROMPT, &second), SQL_SUCCESS) << State() << " " << first;
    const FakeConnectInfo b = LastConnect();
    // The second output must equal its own input. This also covers settings that the agent's
    // record is not asked about, such as MAXROWS.
    EXPECT_EQ(second, first);
    EXPECT_STREQ(b.uid, a.uid);
    EXPECT_STREQ(b.pwd, a.pwd);
    EXPECT_STREQ(b.dbpath, a.dbpath);
    EXPECT_EQ(b.readonly, a.readonly);
    // The list comes back braced; the agent takes one pair off.
    EXPECT_STREQ(a.dbopts, "ServerName=h;Port=1");
    // The value holds a semicolon, so the output string had to brace it. Braces around the user
    // and password are taken off on reading, but those around a URL are passed on, which is why b
    // differs from a here alone.
    EXPECT_STREQ(b.dbopts, "{ServerName=h;Port=1}");

    // The short form, without DRIVER, too.
    ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    ASSERT_EQ(DriverConnect("DSN=" + dsn, SQL_DRIVER_NOPROMPT, &first), SQL_SUCCESS) << State();
    // Quoting wraps the value in braces and doubles each closing brace inside; opening braces stay
    // single. So u;{x} becomes {u;{x}}} and p;w}x{ becomes {p;w}}x{}.
    EXPECT_EQ(first, "DSN=" + dsn + ";UID={u;{x}}};PWD={p;w}}x{};FBS=7");
    ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    ASSERT_EQ(DriverConnect(first, SQL_DRIVER_NOPROMPT, &second), SQL_SUCCESS) << State();
    EXPECT_EQ(second, first);
    EXPECT_STREQ(LastConnect().pwd, "p;w}x{");
}

TEST_P(ThroughDriverManager, PromptCompletedAndCancelled)
{
    // The user is left empty so that the first connect lacks one and has to ask.
    const std::string dsn = AddDsn({{"UID", ""}});
    const std::string dir = zdx_test::make_temp_dir("zdx_prompt_");
    const std::string log = dir + "/prompt.log";
    setenv("ZDX_PROMPT_LOG", log.c_str(), 1);
    setenv("ZDX_PROMPT_ANSWER", ("DSN=" + dsn + ";UID=prompted;PWD=pp").c_str(), 1);
    // Not a real window. The value is just handed through to the dialog library, and the log must
    // show the same number.
    const SQLHWND window = reinterpret_cast<SQLHWND>(0x1234);

    std::string out;
    // SQL_DRIVER_COMPLETE asks only when something needed is missing, here the user. The answer
    // then counts as a whole: its password pp replaces the one given in the string.
    EXPECT_EQ(DriverConnect("DSN=" + dsn + ";PWD=given", SQL_DRIVER_COMPLETE, &out, window), SQL_SUCCESS) << State();
    EXPECT_STREQ(LastConnect().uid, "prompted");
    EXPECT_STREQ(LastConnect().pwd, "pp");
    EXPECT_EQ(out, "DSN=" + dsn + ";UID=prompted;PWD=pp;FBS=60");
    ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);

    unsetenv("ZDX_PROMPT_ANSWER");
    const int connects = fake_agent_slot_count(kSlotConnect);
    // SQL_DRIVER_PROMPT shows the dialog although user and password are both given. Cancelling is
    // SQL_NO_DATA, not an error, and the unchanged count below shows that the agent was not asked
    // to connect.
    EXPECT_EQ(DriverConnect("DSN=" + dsn + ";UID=u;PWD=p", SQL_DRIVER_PROMPT, &out, window), SQL_NO_DATA);
    EXPECT_EQ(fake_agent_slot_count(kSlotConnect), connects);
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_ERROR);   // never connected
    unsetenv("ZDX_PROMPT_LOG");

    const char kind = wide() ? 'W' : 'A';
    // Two dialogs, each a login line followed by a free line: the driver must hand every answer
    // back to the library, a cancelled one as well. The first login shows the string as the
    // application gave it, before the answer is merged in.
    const std::string expected = std::string("login hwnd=0x1234 kind=") + kind + " driver=[" + driver() + "] in=[DSN=" +
                                 dsn + ";PWD=given]\nfree [DSN=" + dsn + ";UID=prompted;PWD=pp]\n" +
                                 "login hwnd=0x1234 kind=" + kind + " driver=[" + driver() + "] in=[DSN=" + dsn +
                                 ";UID=u;PWD=p]\nfree [cancelled]\n";
    EXPECT_EQ(ReadAll(log), expected);
    zdx_test::remove_tree(dir);
}

TEST_P(ThroughDriverManager, KeywordMistakes)
{
    const std::string dsn = AddDsn({{"UID", "ini-user"}, {"PWD", "ini-pwd"}});
    // Keys ignore case but not blanks; odbc.ini names and unknown keys are no
    // keys: each is ignored with a warning naming it.
    ASSERT_EQ(DriverConnect("DSN=" + dsn + ";UID =spaced;uid=lower;FOO=bar;FetchBufferSize=5;;PWD", SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS_WITH_INFO)
        << State();
    // "UID " with its blank is no keyword, so the lower-case uid=lower sets the user and beats
    // ini-user. The last piece, PWD, has no equals sign and is dropped, which leaves the data
    // source's password in force.
    const FakeConnectInfo rec = LastConnect();
    EXPECT_STREQ(rec.uid, "lower");
    EXPECT_STREQ(rec.pwd, "ini-pwd");
    std::string warnings;
    // Diagnostic records are numbered from 1, and the loop ends at the first one that cannot be
    // read in full. The warnings are gathered into one text, so their order does not matter to the
    // checks below.
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR st[6] = "", msg[600] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, i, st, &native, msg, sizeof msg, &len) != SQL_SUCCESS) break;
        warnings += std::string(reinterpret_cast<char*>(st)) + " " + reinterpret_cast<char*>(msg) + "\n";
    }
    for (const char* named : {"01S00 [Zandorix][ODBC][Driver]Invalid connection string attribute: \"UID \" (in the "
                              "connection string) is not a keyword",
                              "\"FOO\" (in the connection string) is not a keyword",
                              "\"FetchBufferSize\" (in the connection string) is the odbc.ini name of the keyword FBS",
                              "has no '='"})
        EXPECT_NE(warnings.find(named), std::string::npos) << named << "\n" << warnings;
    // The handle is used again below, and a connection that is still open would be refused before
    // the data source name was looked at.
    ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);

    // A data source that does not exist: the Driver Manager's answer.
    EXPECT_EQ(DriverConnect("DSN=e2e_no_such_source", SQL_DRIVER_NOPROMPT), SQL_ERROR);
    EXPECT_EQ(State(), "IM002");
}

TEST_P(ThroughDriverManager, ConnectArgumentsCannotInjectKeywords)
{
    const std::string dsn = AddDsn({{"UID", "ini-user"}});
    // A password made to look like further keywords. It has to arrive as one value, semicolons
    // included, and not be pasted into a connection string and split again.
    const char* pwd = "p;INITSQL=/tmp/evil.sql;URL=jdbc:evil;JDBC=evil.Ds";
    ASSERT_EQ(SQLConnect(dbc_, S(dsn.c_str()), SQL_NTS, S("u"), SQL_NTS, S(pwd), SQL_NTS), SQL_SUCCESS) << State();
    const FakeConnectInfo rec = LastConnect();
    EXPECT_STREQ(rec.pwd, pwd);
    // The data source sets neither URLString nor JdbcDriver, so text in either field could only
    // have come out of the password.
    EXPECT_STREQ(rec.dbopts, "");
    EXPECT_STREQ(rec.dbpath, "");
}

TEST_P(ThroughDriverManager, AttributesBeforeAndAfterConnecting)
{
    const std::string dsn = AddDsn({{"UID", "u"}, {"PWD", "p"}});
    // These three are set while there is no connection yet, so they have to be kept and take
    // effect when the connect below is made.
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(0), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(SQL_TXN_SERIALIZABLE), 0),
              SQL_SUCCESS);
    ASSERT_EQ(DriverConnect("DSN=" + dsn, SQL_DRIVER_NOPROMPT), SQL_SUCCESS) << State();
    EXPECT_EQ(LastConnect().timeout, 0);
    FakeCall c{};
    // LastSet() takes the latest call, so a default that the driver might set first does not hide
    // the value asked for. The ASSERT comes before c is read, because c keeps its old content when
    // nothing is found.
    ASSERT_TRUE(LastSet(kPropTxnIsolation, &c));
    EXPECT_EQ(c.arg[1], SQL_TXN_SERIALIZABLE);
    ASSERT_TRUE(LastSet(kPropAutocommit, &c));
    EXPECT_EQ(c.arg[1], 0);
    // 99 is neither SQL_AUTOCOMMIT_OFF (0) nor SQL_AUTOCOMMIT_ON (1), so a call that succeeds
    // without writing the value is noticed.
    SQLUINTEGER v = 99;
    EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_OFF));

    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, S("sales"), SQL_NTS), SQL_SUCCESS) << State();
    ASSERT_TRUE(LastSet(kPropCurrentQualifier, &c));
    EXPECT_STREQ(c.text, "sales");
    // The catalog is set through one property and read back through another. The fake agent is
    // therefore told what to answer for the second.
    fake_agent_set_property_text(0, kPropCurrentCatalog, "sales");
    SQLCHAR cat[64] = "";
    SQLINTEGER len = 0;
    EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, cat, sizeof cat, &len), SQL_SUCCESS) << State();
    EXPECT_STREQ(reinterpret_cast<char*>(cat), "sales");
    // The length leaves out the terminating null. It is 5 for the Unicode build too, because the
    // application calls the narrow function and gets narrow text.
    EXPECT_EQ(len, 5);

    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
    // One SQLEndTran must reach the agent as exactly one commit. Autocommit was turned off above,
    // so the transaction is the application's to end.
    EXPECT_EQ(fake_agent_slot_count(kSlotCommit), 1);
}

TEST_P(ThroughDriverManager, TheAgentsMessagesCarryTheirState)
{
    const std::string dsn = AddDsn({{"UID", "u"}});
    // Scripted before the connect, so that the connect itself is what fails. The state and the
    // text below must be these and not a general error of the driver's own.
    fake_agent_script_error(kSlotConnect, 66, "28000", 18456, "Login failed for user 'u'.");
    EXPECT_EQ(SQLConnect(dbc_, S(dsn.c_str()), SQL_NTS, S("u"), SQL_NTS, S("p"), SQL_NTS), SQL_ERROR);
    std::string text;
    EXPECT_EQ(State(&text), "28000");
    EXPECT_NE(text.find("[Zandorix][ODBC][Vantor Edition]Login failed for user 'u'."), std::string::npos) << text;
    // The state belongs in its own field of the record and must not be repeated inside the
    // message.
    EXPECT_EQ(text.find("SQLSTATE"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Builds, ThroughDriverManager,
                         ::testing::Values(zdx_test::kDriverWideFake, zdx_test::kDriverNarrowFake),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param) == zdx_test::kDriverWideFake ? "Unicode" : "Ansi";
                         });

// ---- each library called directly ------------------------------------------------

template <class F>
F Fn(void* lib, const char* name)
{
    // dlsym returns an untyped address, so the caller's F has to match the ODBC signature exactly;
    // nothing checks it. A missing name ends the child with status 2, which the parent's check for
    // status 0 reports. _exit() does not flush stdio, so without the fflush the message would be
    // lost.
    void* p = dlsym(lib, name);
    if (!p) {
        printf("missing export %s\n", name);
        fflush(stdout);
        _exit(2);
    }
    return reinterpret_cast<F>(p);
}

// The parameter is true for the Unicode build and false for the ANSI build.
class Direct : public ::testing::TestWithParam<bool> {};

// What the Driver Manager checks before it calls a driver, the driver checks
// again when an application (or the XA layer) calls it directly.
TEST_P(Direct, TheDriverChecksWhatTheDriverManagerWouldAnswer)
{
    const bool wide = GetParam();
    const std::string dir = zdx_test::make_temp_dir("zdx_direct_connect_");
    const std::string log = dir + "/prompt.log";
    // The child keeps the changed environment variables and the loaded library away from the other
    // tests. What it prints is shown if the check on its exit fails.
    auto r = zdx_test::run_in_child([&] {
        setenv("ZDX_REGISTRY", "/nonexistent/zdx-registry.ini", 1);
        setenv("ZDX_PROMPT_LOG", log.c_str(), 1);
        setenv("ZDX_PROMPT_ANSWER", "UID=from-prompt;PWD=p", 1);
        Ini();
        // RTLD_NOW makes an unresolved symbol fail here and not in a later call. RTLD_LOCAL keeps
        // the library's names out of the global scope, where the Driver Manager has functions of
        // the same names; each one is therefore fetched through this handle.
        void* lib = dlopen(wide ? ZDX_LIB_WIDE_FAKE : ZDX_LIB_NARROW_FAKE, RTLD_NOW | RTLD_LOCAL);
        CHILD_CHECK(lib);
        fake_agent_reset();
        fake_agent_use_jdbc_properties();
        auto alloc = Fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>(lib, "SQLAllocHandle");
        auto setEnv = Fn<SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER)>(lib, "SQLSetEnvAttr");
        auto disconnect = Fn<SQLRETURN (*)(SQLHDBC)>(lib, "SQLDisconnect");
        auto endTran = Fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT)>(lib, "SQLEndTran");
        // One variable serves both builds, despite the A in its name. The attributes set through
        // it are numbers, so no text has to be converted.
        auto setAttrA = Fn<SQLRETURN (*)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER)>(
            lib, wide ? "SQLSetConnectAttrW" : "SQLSetConnectAttr");
        // Reads the first record's state in the library's width. The wide function counts its
        // message buffer in characters, the narrow one in bytes; both come to 300 here.
        auto state = [&](SQLHDBC dbc) {
            SQLCHAR st[12] = "";
            SQLINTEGER native;
            SQLSMALLINT len;
            if (wide) {
                SQLWCHAR w[6] = {0}, msg[300];
                Fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT,
                                 SQLSMALLINT*)>(lib, "SQLGetDiagRecW")(SQL_HANDLE_DBC, dbc, 1, w, &native, msg, 300,
                                                                       &len);
                // A state is five ASCII characters, so dropping the upper byte loses nothing. The
                // rest of st is zero already and ends the string.
                for (int i = 0; i < 5; ++i) st[i] = static_cast<SQLCHAR>(w[i]);
            } else {
                SQLCHAR msg[300];
                Fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                                 SQLSMALLINT*)>(lib, "SQLGetDiagRec")(SQL_HANDLE_DBC, dbc, 1, st, &native, msg,
                                                                      sizeof msg, &len);
            }
            return std::string(reinterpret_cast<char*>(st));
        };
        // connect(dbc, dsn, dsnLen) and driverConnect(dbc, window, text, textLen, completion) in the library's width
        auto connect = [&](SQLHDBC dbc, const char* dsn, SQLSMALLINT dsnLen) {
            if (wide) {
                std::u16string d(dsn, dsn + strlen(dsn));
                return Fn<SQLRETURN (*)(SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                        SQLSMALLINT)>(lib, "SQLConnectW")(
                    dbc, reinterpret_cast<SQLWCHAR*>(d.data()), dsnLen, nullptr, 0, nullptr, 0);
            }
            return Fn<SQLRETURN (*)(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT)>(
                lib, "SQLConnect")(dbc, S(dsn), dsnLen, nullptr, 0, nullptr, 0);
        };
        // Output buffer and length pointer are both null: the driver must cope with a caller who
        // does not want the completed string.
        auto driverConnect = [&](SQLHDBC dbc, SQLHWND window, const char* text, SQLSMALLINT len,
                                 SQLUSMALLINT completion) {
            if (wide) {
                std::u16string t(text, text + strlen(text));
                return Fn<SQLRETURN (*)(SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                        SQLSMALLINT*, SQLUSMALLINT)>(lib, "SQLDriverConnectW")(
                    dbc, window, reinterpret_cast<SQLWCHAR*>(t.data()), len, nullptr, 0, nullptr, completion);
            }
            return Fn<SQLRETURN (*)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                    SQLUSMALLINT)>(lib, "SQLDriverConnect")(dbc, window, S(text), len, nullptr, 0,
                                                                            nullptr, completion);
        };

        SQLHENV env;
        SQLHDBC dbc;
        CHILD_CHECK(alloc(SQL_HANDLE_ENV, nullptr, &env) == SQL_SUCCESS);
        CHILD_CHECK(setEnv(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0) == SQL_SUCCESS);
        CHILD_CHECK(alloc(SQL_HANDLE_DBC, env, &dbc) == SQL_SUCCESS);

        // Lengths (the Driver Manager: HY090).
        CHILD_CHECK(connect(dbc, "x", -9) == SQL_ERROR);
        // -9 is neither a length nor SQL_NTS (-3). The driver has to refuse it before it reads the
        // text.
        CHILD_CHECK(state(dbc) == "HY090");
        CHILD_CHECK(driverConnect(dbc, nullptr, "UID=u", -9, SQL_DRIVER_NOPROMPT) == SQL_ERROR);
        CHILD_CHECK(state(dbc) == "HY090");
        // Disconnecting a connection never opened (the Driver Manager: 08003).
        CHILD_CHECK(disconnect(dbc) == SQL_ERROR);
        CHILD_CHECK(state(dbc) == "08003");
        // A prompt without a window (the Driver Manager: HY092) is shown.
        CHILD_CHECK(driverConnect(dbc, nullptr, "UID=u;PWD=p", SQL_NTS, SQL_DRIVER_PROMPT) == SQL_SUCCESS);
        // The dialog's user replaces the u of the string, which shows that it was used. This call
        // also leaves the connection open, as the next check needs.
        CHILD_CHECK(strcmp(LastConnect().uid, "from-prompt") == 0);
        // Connecting an open connection (the Driver Manager: 08002).
        CHILD_CHECK(connect(dbc, "x", SQL_NTS) == SQL_ERROR);
        CHILD_CHECK(state(dbc) == "08002");
        // Completion codes: an unknown one never prompts (the Driver Manager: HY110).
        CHILD_CHECK(disconnect(dbc) == SQL_SUCCESS);
        // 77 is none of the four ODBC completion codes. The agent sees u and not from-prompt, so
        // the string was used as given. The disconnect before it is needed, or the call would meet
        // the open connection.
        CHILD_CHECK(driverConnect(dbc, nullptr, "UID=u", SQL_NTS, 77) == SQL_SUCCESS);
        CHILD_CHECK(strcmp(LastConnect().uid, "u") == 0);
        // Transactions: other handle types do nothing (HY092), a bad completion type is S1012 (HY012).
        CHILD_CHECK(endTran(SQL_HANDLE_STMT, dbc, SQL_COMMIT) == SQL_SUCCESS);
        // Only commit (0) and rollback (1) exist, so 5 is refused. The state comes in its ODBC 3
        // form because the environment was set to SQL_OV_ODBC3.
        CHILD_CHECK(endTran(SQL_HANDLE_DBC, dbc, 5) == SQL_ERROR);
        CHILD_CHECK(state(dbc) == "HY012");
        // Attributes the Driver Manager keeps for itself.
        CHILD_CHECK(setAttrA(dbc, SQL_ATTR_ODBC_CURSORS, reinterpret_cast<SQLPOINTER>(SQL_CUR_USE_DRIVER), 0) ==
                    SQL_ERROR);
        CHILD_CHECK(state(dbc) == "HY092");
        // Unlike the cursor attribute, the trace attribute is accepted when the driver gets it
        // directly.
        CHILD_CHECK(setAttrA(dbc, SQL_ATTR_TRACE, reinterpret_cast<SQLPOINTER>(SQL_OPT_TRACE_ON), 0) == SQL_SUCCESS);
        CHILD_CHECK(disconnect(dbc) == SQL_SUCCESS);
        // The connection is closed but its handle was not freed; the driver is expected to free
        // the environment all the same.
        CHILD_CHECK(Fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE)>(lib, "SQLFreeHandle")(SQL_HANDLE_ENV, env) ==
                    SQL_SUCCESS);
    });
    EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    // One login and one free, both from the SQL_DRIVER_PROMPT call: a second pair would mean that
    // the refused connects or completion code 77 had opened the dialog. "(nil)" is how glibc
    // prints a null pointer, and driver is empty because the string named none.
    const std::string expected = std::string("login hwnd=(nil) kind=") + (wide ? 'W' : 'A') +
                                 " driver=[] in=[UID=u;PWD=p]\nfree [UID=from-prompt;PWD=p]\n";
    EXPECT_EQ(ReadAll(log), expected);
    zdx_test::remove_tree(dir);
}

INSTANTIATE_TEST_SUITE_P(Builds, Direct, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Unicode" : "Ansi"; });

}  // namespace

// Connecting over the fake agent: the connect record the agent receives,
// what the connection learns after opening, the output connection strings,
// the prompt decision (no dialog library here: every prompt is cancelled),
// lengths, connecting twice, disconnecting, failures, and the trace.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "connect_fixture.h"
#include "harness/child.h"
#include "odbc/connect/connkw.h"
#include "odbc/connect/connstr_out.h"
#include "util/utstr.h"

using zdx_test::ConnectOut;
using zdx_test::DiagRec;
using zdx_test::DriverConnect;
using zdx_test::EnvConn;
using zdx_test::LastConnect;

namespace {

// Fixture for the tests below. The data sources are written once for the suite, while the agent's
// properties, scripted results and recorded calls are changed by single tests, so expected values
// trace back either to SetUpTestSuite or to the test's own setup lines.
class Connecting : public zdx_test::IniSuite<zdx_test::FakeAgentTest> {
protected:
    static void SetUpTestSuite()
    {
        // The sections are added first and IniWritten comes last, after the File DSN has been
        // written too.
        zdx_test::OdbcIni& ini = NewIni();
        // Each setting here differs from what an unset one would give: FetchBufferSize 25 instead
        // of 60, ReadOnly yes instead of 0. A value that was not read therefore shows up in the
        // test.
        ini.add_dsn("cn_full", {{"UID", "alice"},
                                {"PWD", "secret"},
                                {"JdbcDriver", "{org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}"},
                                {"URLString", "{URL=jdbc:h2:mem:cn}"},
                                {"ReadOnly", "yes"},
                                {"FetchBufferSize", "25"}});
        // An empty UID beside a LastUser: an ordinary connect sends "last", while one with NLB=1
        // sends the empty name. There is no PWD, which the prompt cases rely on.
        ini.add_dsn("cn_plain", {{"UID", ""}, {"LastUser", "last"}});
        ini.add_dsn("cn_nlb", {{"UID", "nlb-user"}, {"NoLoginBox", "yes"}});
        // Used when a connection string names no DSN, and also behind a File DSN, where the agent
        // receives "Default" as the data source name.
        ini.set_section("Default", {{"UID", "default-user"}, {"PWD", "default-pwd"}});
        fileDsn_ = ini.write_file_dsn("cn_file", {{"UID", "file-user"}, {"PWD", "file-pwd"}});
        IniWritten();
    }
};

// The test compares the whole options string with these four bytes, so a marker written twice
// would fail as well as a missing one.
const std::string kWideMarker("W\x7F\x01\x01", 4);

TEST_F(Connecting, TheAgentReceivesTheConnectionsSettings)
{
    EnvConn h;
    // An integer attribute travels in the pointer argument itself, so 5 is cast and not pointed
    // to. It has to be set before connecting, because it is part of the connect record.
    ASSERT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS);
    const ConnectOut r = DriverConnect(h.dbc, "DSN=cn_full");
    ASSERT_EQ(r.rc, SQL_SUCCESS) << DiagRec(SQL_HANDLE_DBC, h.dbc).text;
    const FakeConnectInfo rec = LastConnect();
    EXPECT_STREQ(rec.dsn, "cn_full");
    EXPECT_STREQ(rec.uid, "alice");
    EXPECT_STREQ(rec.pwd, "secret");
    // The JdbcDriver value travels to the agent: the data source class to use.
    EXPECT_STREQ(rec.dbpath, "{org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}");
    EXPECT_STREQ(rec.dbopts, "{URL=jdbc:h2:mem:cn}");
    EXPECT_EQ(rec.readonly, 1);
    EXPECT_EQ(rec.timeout, 5);   // the login timeout in seconds
    EXPECT_STREQ(rec.clientName, s_progname());
    EXPECT_STREQ(rec.options, "");   // narrow connect: no marker
    // All three bits must be set in the mask; other bits may be set too and are not looked at.
    EXPECT_EQ(rec.nulls & (FAKE_CI_DBHOST | FAKE_CI_SVTYPE | FAKE_CI_EXTRA),
              FAKE_CI_DBHOST | FAKE_CI_SVTYPE | FAKE_CI_EXTRA);
    EXPECT_EQ(h.conn()->cn_state, ConnState::Connected);
    EXPECT_EQ(h.conn()->cn_options.co_fetchBlockSize, 25);
    // With a DSN the output names only the source, user, password and block size. The password and
    // 25 come from the data source, yet its JdbcDriver, URLString and ReadOnly are not repeated.
    EXPECT_EQ(r.text, "DSN=cn_full;UID=alice;PWD=secret;FBS=25");
    EXPECT_EQ(r.len, static_cast<SQLSMALLINT>(r.text.size()));

    // A wide connect marks the agent options, once, also when it connects again.
    EnvConn w;
    // An explicit 0 must arrive as 0, not as some default timeout.
    ASSERT_EQ(SQLSetConnectAttr(w.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(0), 0), SQL_SUCCESS);
    std::u16string in = zdx_test::U16("DSN=cn_plain;PWD=x");
    // The second round reuses the same handle after a disconnect. If the marker were added to
    // options kept from the first round, the string would be eight bytes long and the comparison
    // would fail.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(SQLDriverConnectW(w.dbc, nullptr, zdx_test::W(in), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS);
        const FakeConnectInfo wrec = LastConnect();
        EXPECT_EQ(std::string(wrec.options), kWideMarker);
        EXPECT_EQ(wrec.timeout, 0);
        EXPECT_STREQ(wrec.uid, "last");   // an empty UID falls back to LastUser
        ASSERT_EQ(SQLDisconnect(w.dbc), SQL_SUCCESS);
    }
}

TEST_F(Connecting, CapabilitiesComeFromTheMaskOrFromSingleProperties)
{
    {
        // Own scope, so this connection is gone before the mask changes. The expected values are a
        // mix of 0 and 1, which shows that the fields are filled one by one from the mask.
        EnvConn h;
        ASSERT_EQ(DriverConnect(h.dbc, "DSN=cn_plain").rc, SQL_SUCCESS);
        Conn* c = h.conn();
        EXPECT_EQ(c->cn_needbind, 1);
        EXPECT_EQ(c->cn_hasMoreRes, 1);
        EXPECT_EQ(c->cn_hasScrlCurs, 1);
        EXPECT_EQ(c->cn_hasV2DAE, 0);
        EXPECT_EQ(c->cn_hasColAttrRows, 1);
        EXPECT_EQ(c->cn_canEnlistDTC, 1);
        EXPECT_EQ(c->cn_canFailover, 0);
        // Autocommit has no field of its own but is a bit in cn_flags, hence the masking.
        EXPECT_NE(c->cn_flags & CNF_AUTOCOMMIT, 0);
    }
    // The capabilities are asked for while connecting, so the changed mask needs a new connection
    // to take effect.
    fake_agent_set_property_int(0, PROP_CAPABILITIES, 0x349F);   // autocommit bit off
    {
        EnvConn h;
        ASSERT_EQ(DriverConnect(h.dbc, "DSN=cn_plain").rc, SQL_SUCCESS);
        EXPECT_EQ(h.conn()->cn_flags & CNF_AUTOCOMMIT, 0);
    }

    // Without the mask: whether the agent takes UTF-16, the eight single
    // properties in their order, then autocommit.
    fake_agent_clear_property(0, PROP_CAPABILITIES);
    // Both values are the opposite of what the first connection above learned from the mask (V2DAE
    // 0, autocommit on), so the checks at the end can only pass if the single properties were
    // used.
    fake_agent_set_property_int(0, PROP_HASV2DAE, 1);
    fake_agent_set_property_int(0, PROP_AUTOCOMMIT, 0);
    EnvConn h;
    // The two earlier connections have already asked for properties. Their number is taken here
    // and cut off the front of the recorded list below, which leaves only the questions of this
    // connect.
    const int before = fake_agent_slot_count(SLOT_DRV_GetProperty);
    ASSERT_EQ(DriverConnect(h.dbc, "DSN=cn_plain").rc, SQL_SUCCESS);
    std::vector<uint32_t> asked = zdx_test::PropertyIds(SLOT_DRV_GetProperty);
    asked.erase(asked.begin(), asked.begin() + before);
    // Order counts as well as content. PROP_CAPABILITIES is still asked and yields nothing, and
    // only then do the single properties follow. PROP_TXN_ISOLATION is absent: connecting does not
    // read the isolation level.
    const std::vector<uint32_t> expected = {PROP_UNICODE, PROP_CAPABILITIES, PROP_NEEDBIND,     PROP_HASMORERES, PROP_HASPARAMOP,
                                            PROP_HASSCRLCURS,  PROP_HASDYNMIXCURS, PROP_HASV2DAE,   PROP_SPOUTDEFERFETCH,
                                            PROP_HASEXECUTE2,  PROP_AUTOCOMMIT};
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(h.conn()->cn_hasV2DAE, 1);
    EXPECT_EQ(h.conn()->cn_spOutDeferFetch, 0);
    // This was 1 with the mask. None of the properties asked for singly covers it, so without the
    // mask it stays 0.
    EXPECT_EQ(h.conn()->cn_canEnlistDTC, 0);
    EXPECT_EQ(h.conn()->cn_flags & CNF_AUTOCOMMIT, 0);
}

TEST_F(Connecting, SettingsReachTheAgentOnceOpen)
{
    // Isolation never set: read back from the agent.
    fake_agent_set_property_int(0, PROP_TXN_ISOLATION, SQL_TXN_READ_COMMITTED);
    {
        EnvConn h;
        ASSERT_EQ(DriverConnect(h.dbc, "DSN=cn_plain;MASE=1").rc, SQL_SUCCESS);
        // Starts at 0, which is not the expected level, so a call that succeeds without writing
        // anything is caught.
        SQLUINTEGER level = 0;
        EXPECT_EQ(SQLGetConnectAttr(h.dbc, SQL_ATTR_TXN_ISOLATION, &level, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(level, static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED));
        FakeCall c{};
        // LastSet finds the latest recorded setting of a property and returns false if there was
        // none; the value set is in arg[1].
        ASSERT_TRUE(zdx_test::LastSet(PROP_MASE, &c));
        EXPECT_EQ(c.arg[1], 1);
        ASSERT_TRUE(zdx_test::LastSet(PROP_ODBC_VERSION, &c));
        // EnvConn without an argument is an ODBC 3 application; the connection made with h(2)
        // further down reports 2.
        EXPECT_EQ(c.arg[1], 3);
        EXPECT_EQ(h.conn()->cn_typeTable.type, 0);   // the fake has no type table
    }
    // Isolation set before connecting: handed to the agent.
    fake_agent_reset();
    // The reset also forgets the recorded calls. Otherwise the PROP_MASE setting from the block
    // above would still be found, and the last check on this connection, that none was sent, would
    // fail.
    fake_agent_use_jdbc_properties();
    EnvConn h(2);
    // The ODBC 2 form of setting an attribute, matching the version 2 environment.
    ASSERT_EQ(SQLSetConnectOption(h.dbc, SQL_TXN_ISOLATION, SQL_TXN_SERIALIZABLE), SQL_SUCCESS);
    ASSERT_EQ(DriverConnect(h.dbc, "DSN=cn_plain").rc, SQL_SUCCESS);
    FakeCall c{};
    ASSERT_TRUE(zdx_test::LastSet(PROP_TXN_ISOLATION, &c));
    EXPECT_EQ(c.arg[1], SQL_TXN_SERIALIZABLE);
    ASSERT_TRUE(zdx_test::LastSet(PROP_ODBC_VERSION, &c));
    EXPECT_EQ(c.arg[1], 2);
    EXPECT_FALSE(zdx_test::LastSet(PROP_MASE, &c));

    // A wide connect the agent does not confirm as wide narrows wide parameters.
    fake_agent_clear_property(0, PROP_UNICODE);
    // The property is cleared before this connect because PROP_UNICODE is asked for while
    // connecting.
    EnvConn w;
    std::u16string in = zdx_test::U16("DSN=cn_plain");
    ASSERT_EQ(SQLDriverConnectW(w.dbc, nullptr, zdx_test::W(in), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(w.conn()->cn_narrowWide, 1);
}

// A connection string and the exact output string expected for it.
struct OutputCase {
    const char* in;
    const char* out;
};

TEST_F(Connecting, OutputConnectionStrings)
{
    // A block size of 0 comes out as 60, and a string without a DSN gets DSN=Default. With DRIVER
    // there is no source to look things up in, so the full list is written in a fixed order: unset
    // items appear empty (NLB=) or as FALSE, NOAC=1 becomes TRUE and high becomes HIGH, while
    // READONLY=yes stays as given.
    const OutputCase cases[] = {
        {"DSN=cn_plain;UID=u;PWD=p", "DSN=cn_plain;UID=u;PWD=p;FBS=60"},
        {"DSN=cn_plain;UID=u;PWD=p;FBS=0", "DSN=cn_plain;UID=u;PWD=p;FBS=60"},
        {"UID=u;PWD=p", "DSN=Default;UID=u;PWD=p;FBS=60"},
        {"DRIVER={Some Driver};UID=u;PWD=p;JDBC={a;b};URL={URL=jdbc:x};FBS=7;READONLY=yes;MAXROWS=5;NOAC=1;"
         "DYN_CURS_SENSITIVITY=high;SQLDBMSNAME=Dbms;IV=1;PNSOSC=3",
         "DRIVER={Some Driver};UID=u;PWD=p;JDBC={a;b};URL={URL=jdbc:x};FBS=7;READONLY=yes;NLB=;MAXROWS=5;NOAC=TRUE;"
         "DYN_CURS_SENSITIVITY=HIGH;DLF=FALSE;NRSSL=FALSE;J_DCAT=FALSE;J_DSCH=FALSE;J_SSTOFF=FALSE;J_NSQI=FALSE;"
         "PNSOSC=3;NSSSE=FALSE;SQLDBMSNAME=Dbms;MASE=;IV=1;IA=;NEGPRECFIX=FALSE;Server=Zandorix"},
    };
    for (const OutputCase& c : cases) {
        EnvConn h;
        const ConnectOut r = DriverConnect(h.dbc, c.in);
        EXPECT_EQ(r.rc, SQL_SUCCESS) << c.in;
        EXPECT_EQ(r.text, c.out);
    }

    // A buffer too small: cut with a terminator, the full length, 01004.
    EnvConn h;
    // Ten bytes hold nine characters, "DSN=cn_pl", and the terminator. The full string is 12 + 6 +
    // 6 + 7 = 31 bytes, for the DSN, UID, PWD and FBS parts with their semicolons.
    const ConnectOut r = DriverConnect(h.dbc, "DSN=cn_plain;UID=u;PWD=p", SQL_DRIVER_NOPROMPT, 10);
    EXPECT_EQ(r.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(r.text, "DSN=cn_pl");
    EXPECT_EQ(r.len, 31);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "01004");
    // Truncation is only a warning: the connection is open and must be treated as such.
    EXPECT_EQ(h.conn()->cn_state, ConnState::Connected);
}

// A fetch block size below 1 is blocks of 60 rows, and the output string
// says so: connecting again with it gives the same blocks (written as the
// unsigned value it was, -5 would come back as 2147483647 rows).
TEST_F(Connecting, FetchBlocksBelowOneRowAreSixtyRowsAlsoInTheOutputString)
{
    // Zero, a negative number and text that is no number all end up at 60.
    for (const char* fbs : {"0", "-5", "x"}) {
        EnvConn h;
        const std::string in = std::string("DSN=cn_plain;UID=u;PWD=p;FBS=") + fbs;
        const ConnectOut r = DriverConnect(h.dbc, in);
        ASSERT_TRUE(SQL_SUCCEEDED(r.rc)) << in;
        EXPECT_EQ(r.text, "DSN=cn_plain;UID=u;PWD=p;FBS=60") << in;
        EXPECT_EQ(h.conn()->cn_options.co_fetchBlockSize, 60) << in;
        // A second connection is given the output string of the first, the way an application
        // stores and reuses it. It must succeed without a warning.
        EnvConn again;
        ASSERT_EQ(DriverConnect(again.dbc, r.text).rc, SQL_SUCCESS);
        EXPECT_EQ(again.conn()->cn_options.co_fetchBlockSize, 60) << in;
    }
}

// The length an application sizes its buffer from: the whole output string,
// in bytes (A) or characters (W), whatever buffer was given.
TEST_F(Connecting, OutputLengthsAreTheWholeStrings)
{
    // The ODBC functions take non-const text even for input, so the constness of the literals is
    // cast away.
    auto s = [](const char* t) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(t)); };
    const char* in = "DSN=cn_plain;UID=\xC3\xA9l\xC3\xA8ve;PWD=p";   // two 2-byte characters
    const std::string full = "DSN=cn_plain;UID=\xC3\xA9l\xC3\xA8ve;PWD=p;FBS=60";
    // The whole string is 37 bytes but 35 characters, since the two accented letters take two
    // bytes each in UTF-8 and one unit each in UTF-16.
    const SQLSMALLINT bytes = static_cast<SQLSMALLINT>(full.size()), chars = bytes - 2;

    EnvConn a;
    SQLSMALLINT len = -1;
    // No buffer at all is a plain request for the length and succeeds without a warning.
    EXPECT_EQ(SQLDriverConnect(a.dbc, nullptr, s(in), SQL_NTS, nullptr, 0, &len, 0), SQL_SUCCESS);
    EXPECT_EQ(len, bytes);
    EnvConn a0;
    // A buffer given with length 0 is different from no buffer: it counts as truncated, and not
    // even a terminator may be written, so the 'x' must survive.
    SQLCHAR one[1] = {'x'};
    EXPECT_EQ(SQLDriverConnect(a0.dbc, nullptr, s(in), SQL_NTS, one, 0, &len, 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, bytes);
    EXPECT_EQ(one[0], 'x');
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, a0.dbc).state, "01004");

    std::u16string win = u"DSN=cn_plain;UID=\u00e9l\u00e8ve;PWD=p";
    // The last row is the smallest buffer that fits, 35 characters and the terminator; one less
    // would be truncation.
    struct Case {
        SQLSMALLINT outMax;   // characters; -1: no buffer
        SQLRETURN rc;
        std::u16string text;
    } cases[] = {
        {-1, SQL_SUCCESS, u""},
        {0, SQL_SUCCESS_WITH_INFO, u""},
        {10, SQL_SUCCESS_WITH_INFO, u"DSN=cn_pl"},
        {static_cast<SQLSMALLINT>(chars + 1), SQL_SUCCESS, u"DSN=cn_plain;UID=\u00e9l\u00e8ve;PWD=p;FBS=60"},
    };
    for (const Case& c : cases) {
        EnvConn w;
        // Filled with zeros, so a row where nothing is written compares equal to the empty text.
        std::u16string out(64, u'\0');
        // Set back for each row, or a length left from the row before would pass unnoticed.
        len = -1;
        const SQLRETURN rc = SQLDriverConnectW(w.dbc, nullptr, zdx_test::W(win), SQL_NTS,
                                               c.outMax < 0 ? nullptr : zdx_test::W(out), c.outMax < 0 ? 0 : c.outMax,
                                               &len, SQL_DRIVER_NOPROMPT);
        EXPECT_EQ(rc, c.rc) << c.outMax;
        EXPECT_EQ(len, chars) << c.outMax;
        EXPECT_EQ(std::u16string(out.c_str()), c.text) << c.outMax;
        if (c.rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, w.dbc).state, "01004");
        }
    }
}

// Values that would end their item early or run into the next one are
// braced: a plain value reads back exactly, a list keeps the braces the
// agent takes off again; neither reaches into the next item.
TEST_F(Connecting, ComposedValuesReadBackAsOneItem)
{
    // In a plain value such as PWD, closing braces are doubled inside the outer pair: "}" is
    // written "{}}}". A list such as URL is not doubled; missing partners are added until the
    // braces balance and the result is wrapped: "}" becomes "{}" and then "{{}}". The list is read
    // back with those braces still on it.
    const struct {
        const char* key;
        const char* value;
        const char* written;
        const char* readBack;
    } cases[] = {
        {"PWD", "plain", "plain", "plain"},
        {"PWD", "", "", "default-pwd"},   // as though not given: the source's
        {"PWD", "{a;b}", "{{a;b}}}", "{a;b}"},
        {"PWD", "a;INITSQL=evil", "{a;INITSQL=evil}", "a;INITSQL=evil"},
        {"PWD", "x};INITSQL=evil;{", "{x}};INITSQL=evil;{}", "x};INITSQL=evil;{"},
        {"PWD", "a{;URL=jdbc:evil", "{a{;URL=jdbc:evil}", "a{;URL=jdbc:evil"},
        {"PWD", "}", "{}}}", "}"},
        {"PWD", "{", "{{}", "{"},
        {"PWD", "}}{{;", "{}}}}{{;}", "}}{{;"},
        {"URL", "{a;b}", "{a;b}", "{a;b}"},   // already one item: unchanged
        {"URL", "a;INITSQL=evil", "{a;INITSQL=evil}", "{a;INITSQL=evil}"},
        {"URL", "x};INITSQL=evil;{", "{{x};INITSQL=evil;{}}", "{{x};INITSQL=evil;{}}"},
        {"URL", "}", "{{}}", "{{}}"},
    };
    for (const auto& c : cases) {
        std::string text;
        ConnStrAppendItem(text, c.key, c.value);
        EXPECT_EQ(text, std::string(c.key) + "=" + c.written) << c.value;
        // Two known items follow the tested one. A value that runs on would swallow them, and one
        // that ends early would let its own INITSQL or URL through as an item.
        text += ";UID=after;FBS=12";
        // The parser is given a writable, terminated copy, which keeps the text itself intact for
        // the failure messages.
        std::vector<char> copy(text.begin(), text.end());
        copy.push_back('\0');
        // The text names no DSN, so items not given are filled from the Default section. That is
        // where "default-pwd" in the empty password row comes from.
        ConnKwParse(copy.data(), false);
        const int index = std::string(c.key) == "PWD" ? CK_PWD : CK_URL;
        EXPECT_STREQ(g_connKeywords[index].value, c.readBack) << text;
        EXPECT_STREQ(g_connKeywords[CK_UID].value, "after") << text;
        EXPECT_STREQ(g_connKeywords[CK_FBS].value, "12") << text;
        EXPECT_EQ(g_connKeywords[CK_INITSQL].supplied, 0) << text;
        // URL may count as supplied only in the URL rows. This catches the password that contains
        // ";URL=".
        EXPECT_EQ(g_connKeywords[CK_URL].supplied, index == CK_URL) << text;
        // The keyword table is global and outlives the case, so its values have to be checked
        // before this call.
        ConnKwParse(nullptr, false);
    }
}

TEST_F(Connecting, ConnectArgumentsAreTakenAsTheyAre)
{
    EnvConn h;
    // The password looks like a list of items, and the user name carries an FBS. Split up, they
    // would change the URL, the initial SQL, the read-only setting and the block size, each of
    // which is checked below.
    const char* pwd = "p;INITSQL=evil.sql;URL=jdbc:evil;READONLY=yes";
    ASSERT_EQ(zdx_test::Connect(h.dbc, "cn_plain", "u;FBS=3", pwd), SQL_SUCCESS)
        << DiagRec(SQL_HANDLE_DBC, h.dbc).text;
    const FakeConnectInfo rec = LastConnect();
    EXPECT_STREQ(rec.pwd, pwd);
    EXPECT_STREQ(rec.uid, "u;FBS=3");
    EXPECT_STREQ(rec.dbopts, "");
    EXPECT_EQ(rec.readonly, 0);
    EXPECT_EQ(g_connOptions.co_initialSql, nullptr);
    // Splitting the user name would have given 3 here.
    EXPECT_EQ(h.conn()->cn_options.co_fetchBlockSize, 60);
    EXPECT_STREQ(h.conn()->cn_pwd, pwd);

    // The same values in a connection string are split, as connection strings are.
    EnvConn s;
    // Here the semicolons do end the password, and the URL item after it reaches the agent as
    // dbopts.
    ASSERT_EQ(DriverConnect(s.dbc, std::string("DSN=cn_plain;PWD=") + pwd).rc, SQL_SUCCESS);
    EXPECT_STREQ(LastConnect().dbopts, "jdbc:evil");
}

TEST_F(Connecting, NegativeLengthsOtherThanNtsAreRefused)
{
    auto s = [](const char* t) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(t)); };
    EnvConn h;
    // One argument at a time is wrong, and the others are valid, so each HY090 belongs to that
    // argument. SQL_NTS is itself negative (-3), so a check for below zero alone would refuse
    // ordinary calls.
    EXPECT_EQ(SQLConnect(h.dbc, s("cn_plain"), -5, s("u"), SQL_NTS, s("p"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "HY090");
    // The data source and user name are good here: the last length has to be checked as well.
    EXPECT_EQ(SQLConnect(h.dbc, s("cn_plain"), SQL_NTS, s("u"), SQL_NTS, s("p"), -1), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "HY090");
    SQLCHAR out[64];
    SQLSMALLINT len;
    EXPECT_EQ(SQLDriverConnect(h.dbc, nullptr, s("DSN=cn_plain"), -2, out, sizeof out, &len, 0), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "HY090");
    // The size of the output buffer falls under the same rule as the input lengths.
    EXPECT_EQ(SQLDriverConnect(h.dbc, nullptr, s("DSN=cn_plain"), SQL_NTS, out, -1, &len, 0), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "HY090");

    std::u16string dsn = zdx_test::U16("cn_plain"), in = zdx_test::U16("DSN=cn_plain");
    EXPECT_EQ(SQLConnectW(h.dbc, zdx_test::W(dsn), -7, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "HY090");
    EXPECT_EQ(SQLDriverConnectW(h.dbc, nullptr, zdx_test::W(in), -4, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "HY090");
    // All the calls above were refused before anything reached the agent.
    EXPECT_EQ(zdx_test::ConnectCount(), 0);

    // A length that counts only part of the text.
    EXPECT_EQ(SQLDriverConnect(h.dbc, nullptr, s("DSN=cn_plainXXX"), 12, out, sizeof out, &len, 0), SQL_SUCCESS);
    // Twelve bytes are exactly "DSN=cn_plain", so the XXX behind them must not be read. The
    // connect also shows that the refused calls left the handle usable.
    EXPECT_STREQ(LastConnect().dsn, "cn_plain");
}

// A connection string, the completion argument, and whether that pair asks for the login dialog.
struct PromptCase {
    const char* in;
    SQLUSMALLINT completion;
    bool prompts;
};

TEST_F(Connecting, PromptDecisionWithoutTheDialogLibrary)
{
    // With the library present, the dialog would really open and wait for a user, and the
    // cancelled results expected below would not hold.
    if (void* lib = dlopen("libzdxset32w.so", RTLD_NOW | RTLD_LOCAL)) {
        dlclose(lib);
        GTEST_SKIP() << "a login dialog library is on the loader path";
    }
    // SQL_DRIVER_PROMPT asks even when user and password are given. The two COMPLETE forms ask
    // only if one of them is missing or starts with a blank: "PWD= " and "UID= u" both count as
    // not given. NoLoginBox, from the string or the data source, suppresses the dialog in each
    // case.
    const PromptCase cases[] = {
        {"DSN=cn_plain;UID=u;PWD=p", SQL_DRIVER_NOPROMPT, false},
        {"DSN=cn_plain;UID=;PWD=", SQL_DRIVER_NOPROMPT, false},
        {"DSN=cn_plain;UID=u;PWD=p", SQL_DRIVER_PROMPT, true},
        {"DSN=cn_plain;UID=u;PWD=p;NLB=yes", SQL_DRIVER_PROMPT, false},
        {"DSN=cn_plain;UID=u;PWD=p", SQL_DRIVER_COMPLETE, false},
        {"DSN=cn_plain;UID=u;PWD= ", SQL_DRIVER_COMPLETE, true},
        {"DSN=cn_plain;UID=u;PWD= ;NLB=yes", SQL_DRIVER_COMPLETE, false},
        {"DSN=cn_plain;UID=u", SQL_DRIVER_COMPLETE_REQUIRED, true},
        {"DSN=cn_plain;UID= u;PWD=p", SQL_DRIVER_COMPLETE_REQUIRED, true},
        {"DSN=cn_nlb;PWD=p", SQL_DRIVER_PROMPT, false},   // NoLoginBox from the data source
        {"DSN=cn_plain;UID=u;PWD=", 9, false},            // an unknown completion never prompts
    };
    for (const PromptCase& c : cases) {
        EnvConn h;
        // Taken before the call, because the rows that do not prompt add to the agent's count as
        // the loop goes on.
        const int connects = zdx_test::ConnectCount();
        const ConnectOut r = DriverConnect(h.dbc, c.in, c.completion);
        // SQL_NO_DATA is how ODBC reports a dialog the user cancelled; it is not an error.
        EXPECT_EQ(r.rc, c.prompts ? SQL_NO_DATA : SQL_SUCCESS) << c.in << " " << c.completion;
        if (!c.prompts) continue;
        // A cancelled prompt changes nothing and leaves no diagnostic.
        EXPECT_EQ(zdx_test::ConnectCount(), connects);
        EXPECT_EQ(h.conn()->cn_state, ConnState::Allocated);
        EXPECT_EQ(h.conn()->cn_dsn, nullptr);
        EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).rc, SQL_NO_DATA);
        // The keyword table is global, so a value left by a cancelled connect, a password for
        // example, would outlive it.
        for (const ConnKeyword& kw : g_connKeywords) EXPECT_EQ(kw.value, nullptr) << kw.key;
    }
}

TEST_F(Connecting, NoLoginBoxReadsTheUserNameAgain)
{
    // With NoLoginBox the name is read again from the section of the data source. For cn_plain
    // that is the empty UID, and for a File DSN, whose data source is Default, it is
    // "default-user" in place of "file-user".
    const struct {
        std::string in;
        const char* uid;
    } cases[] = {
        {"DSN=cn_nlb", "nlb-user"},
        {"DSN=cn_plain;NLB=1", ""},                                 // no LastUser fallback here
        {"DSN=cn_plain;NLB=1;UID=given", "given"},                  // a UID given stays
        {"FILEDSN=" + fileDsn_ + ";NLB=1", "default-user"},        // the File DSN's user is replaced
        {"NLB=1", "default-user"},
    };
    for (const auto& c : cases) {
        EnvConn h;
        ASSERT_EQ(DriverConnect(h.dbc, c.in).rc, SQL_SUCCESS) << c.in;
        EXPECT_STREQ(LastConnect().uid, c.uid) << c.in;
    }
    // Without NoLoginBox the File DSN's values hold.
    EnvConn h;
    // The same File DSN without NLB: user and password come from the file, although the data
    // source name is still Default.
    ASSERT_EQ(DriverConnect(h.dbc, "FILEDSN=" + fileDsn_).rc, SQL_SUCCESS);
    EXPECT_STREQ(LastConnect().uid, "file-user");
    EXPECT_STREQ(LastConnect().pwd, "file-pwd");
    EXPECT_STREQ(LastConnect().dsn, "Default");
}

TEST_F(Connecting, ConnectingTwiceAndDisconnecting)
{
    EnvConn h;
    EXPECT_EQ(SQLDisconnect(h.dbc), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "08003");

    ASSERT_EQ(zdx_test::Connect(h.dbc, "cn_plain", "u", "p"), SQL_SUCCESS);
    EXPECT_EQ(fake_agent_live_handles(0xBBBB), 1);
    // The refused connect brings other credentials on purpose. The stored user must still be "u",
    // so the check for an open connection has to come before any value is taken over.
    EXPECT_EQ(zdx_test::Connect(h.dbc, "cn_full", "v", "q"), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "08002");
    EXPECT_STREQ(h.conn()->cn_uid, "u");
    EXPECT_EQ(DriverConnect(h.dbc, "DSN=cn_full").rc, SQL_ERROR);
    // Neither refused attempt, through SQLConnect or SQLDriverConnect, got as far as the agent.
    EXPECT_EQ(zdx_test::ConnectCount(), 1);

    ASSERT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
    // Both kinds of agent handle must be given back and the connection's own handle cleared, or
    // connecting again would leave the old ones open.
    EXPECT_EQ(fake_agent_live_handles(0xBBBB), 0);
    EXPECT_EQ(fake_agent_live_handles(0xAAAA), 0);
    EXPECT_EQ(h.conn()->cn_hConn, 0);

    // Connecting again takes every value afresh.
    ASSERT_EQ(DriverConnect(h.dbc, "DSN=cn_full").rc, SQL_SUCCESS);
    // "alice" comes from cn_full; the "u" of the first connect must not linger on the reused
    // handle.
    EXPECT_STREQ(h.conn()->cn_uid, "alice");
    EXPECT_STREQ(LastConnect().dbopts, "{URL=jdbc:h2:mem:cn}");

    // Freeing the connection disconnects it.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, h.dbc), SQL_SUCCESS);
    // Checked at the agent, since the connection behind h.dbc no longer exists.
    EXPECT_EQ(fake_agent_live_handles(0xBBBB), 0);
}

TEST_F(Connecting, ARefusedDisconnectKeepsTheConnection)
{
    EnvConn h;
    ASSERT_EQ(zdx_test::Connect(h.dbc, "cn_plain", "u", "p"), SQL_SUCCESS);
    // The agent refuses the next disconnect, with a message of its own.
    fake_agent_script_error(SLOT_DRV_Disconnect, ER_GENERAL, "HY000", 7, "cannot close now");
    EXPECT_EQ(SQLDisconnect(h.dbc), SQL_ERROR);
    auto d = DiagRec(SQL_HANDLE_DBC, h.dbc);
    EXPECT_EQ(d.state, "HY000");
    // The agent's text is passed on behind the driver's prefix, and its state and native code are
    // unchanged.
    EXPECT_EQ(d.text, "[Zandorix][ODBC][Vantor Edition]cannot close now");
    EXPECT_EQ(d.native, 7);
    // The agent still holds the connection open, so the driver must not consider it closed, or it
    // could not be disconnected later.
    EXPECT_EQ(h.conn()->cn_state, ConnState::Connected);
    fake_agent_script_result(SLOT_DRV_Disconnect, ER_GENERAL, 1);
    // Freeing an open handle disconnects first, so a refusal there has to fail the free as well
    // and leave the handle valid.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, h.dbc), SQL_ERROR);
    ASSERT_NE(h.conn(), nullptr);
    // The scripted refusal was used up by the free, and the same handle now disconnects normally.
    EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
}

TEST_F(Connecting, AFailedConnectReportsTheAgentsMessages)
{
    // The server handle has already been opened when this connect fails, which is why the handle
    // count is checked at the end.
    fake_agent_script_error(SLOT_DRV_Connect, ER_AUTH, "28000", 18456, "Login failed for user 'u'.");
    EnvConn h;
    EXPECT_EQ(zdx_test::Connect(h.dbc, "cn_plain", "u", "p"), SQL_ERROR);
    auto d = DiagRec(SQL_HANDLE_DBC, h.dbc);
    EXPECT_EQ(d.state, "28000");
    EXPECT_EQ(d.text, "[Zandorix][ODBC][Vantor Edition]Login failed for user 'u'.");
    EXPECT_EQ(d.native, 18456);
    EXPECT_EQ(h.conn()->cn_state, ConnState::Allocated);
    EXPECT_EQ(fake_agent_live_handles(0xAAAA), 0);   // the server handle is closed again

    // The server handle refused: the driver's own message, without a state.
    fake_agent_script_result(SLOT_DRV_ServerOpen, ER_GENERAL, 1);
    // An ODBC 2 environment, where the general error state is S1000 instead of HY000.
    EnvConn o(2);
    EXPECT_EQ(zdx_test::Connect(o.dbc, "cn_plain", "u", "p"), SQL_ERROR);
    d = DiagRec(SQL_HANDLE_DBC, o.dbc);
    EXPECT_EQ(d.state, "S1000");
    // The prefix is shorter than on the agent's messages above, because this text is the driver's
    // own.
    EXPECT_EQ(d.text, "[Zandorix][ODBC]Unable to allocate server handle");
    // Exactly one record: the agent had no message to add.
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, o.dbc, 2).rc, SQL_NO_DATA);
}

TEST_F(Connecting, TheTraceNeverShowsAPassword)
{
    const std::string dir = zdx_test::make_temp_dir("zdx_conntrace_");
    // Runs in a child process, because the driver is shut down and started again with another
    // environment, which would disturb the other tests.
    auto r = zdx_test::run_in_child([&] {
        WEP(0);
        // The trace file is named between shutdown and start, so that the driver finds it when
        // LibMain runs.
        setenv("ZDX_DEBUGFILE", (dir + "/t.log").c_str(), 1);
        CHILD_CHECK(LibMain(nullptr) == 1);
        EnvConn h;
        // A password with a semicolon and an item-like tail: masking that stops at the first
        // semicolon would still hide Sekret1, but the text has to be handled as one value.
        CHILD_CHECK(zdx_test::Connect(h.dbc, "cn_full", "u", "Sekret1;PWD=x") == SQL_SUCCESS);
        CHILD_CHECK(SQLDisconnect(h.dbc) == SQL_SUCCESS);
        // Three more places for a password: braced with a semicolon inside, within the URL list,
        // and as a repeated item in lower case.
        const ConnectOut o = DriverConnect(
            h.dbc, "DRIVER={d};UID=u;PWD={Sekret2;x};URL={ServerName=h;password=Sekret3};pwd=Sekret4");
        // (The second password is ignored, with a warning.)
        CHILD_CHECK(o.rc == SQL_SUCCESS_WITH_INFO);
        // A DTC enlistment builds a text with the password too.
        SQLSetConnectAttr(h.dbc, SQL_ATTR_ENLIST_IN_DTC, reinterpret_cast<SQLPOINTER>(0x10), 0);
        // The driver is shut down before the parent reads the trace.
        WEP(0);
    });
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    const std::string trace = zdx_test::ReadFile(dir + "/t.log");
    // These finds come first because an empty trace would pass the two checks for absent passwords
    // without proving anything.
    EXPECT_NE(trace.find("ConnStr In ="), std::string::npos) << trace;
    EXPECT_NE(trace.find("cmd ("), std::string::npos) << trace;
    EXPECT_NE(trace.find("PWD=***"), std::string::npos) << trace;
    // The common stem covers all four passwords given above.
    EXPECT_EQ(trace.find("Sekret"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("secret"), std::string::npos) << trace;   // the data source's own password
    zdx_test::remove_tree(dir);
}

}  // namespace

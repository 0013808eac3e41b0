// Connection keywords: splitting the connection string, filling the other
// keywords from odbc.ini (through unixODBC's installer), a File DSN or the
// "Default" section, the value rules, and the options block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "harness/ini_suite.h"
#include "harness/odbc_ini.h"
#include "odbc/connect/connkw.h"

namespace {

const std::string kLongUid(300, 'u');
const std::string kLongUrl(600, 'r');
// 127 ASCII bytes and a two-byte character.
const std::string kSplitUid = std::string(127, 'a') + "\xC3\xA9";

class ConnKeywords : public zdx_test::IniSuite<> {
protected:
    static void SetUpTestSuite()
    {
        zdx_test::OdbcIni& ini = NewIni();
        // Every section is written once and the installer's memory dropped
        // afterwards: unixODBC keeps what it has read.
        ini.add_dsn("kw_lastuser", {{"UID", ""}, {"LastUser", "remembered"}, {"PWD", ""}, {"FetchBufferSize", ""}});
        ini.add_dsn("kw_full", {{"UID", "alice"},
                                {"PWD", "secret"},
                                {"JdbcDriver", "{org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}"},
                                {"URLString", "{URL=jdbc:h2:mem:kw}"},
                                {"ReadOnly", "yes"},
                                {"NoLoginBox", "1"},
                                {"LastUser", "not-used"}});
        ini.add_dsn("kw_long", {{"UID", kLongUid}, {"URLString", kLongUrl}, {"InitialSQL", kLongUrl}});
        // Lines longer than unixODBC reads (999 characters).
        ini.add_dsn("kw_cut", {{"SqlDbmsName", std::string(2500, 's')}, {"URLString", "{" + std::string(1100, 'r') + "}"},
                               {"PWD", std::string(1200, 'p')}, {"Description", "d"}});

        ini.add_dsn("kw_split", {{"UID", kSplitUid}});
        ini.add_dsn("kw_\xC3\xA9t\xC3\xA9", {{"UID", "J\xC3\xB6rg"}, {"PWD", "\xE2\x82\xAC"}});
        ini.set_section("Default", {{"UID", ""},
                                    {"LastUser", "default-last"},
                                    {"PWD", "default-pwd"},
                                    {"FetchBufferSize", "99"},
                                    {"SqlDbmsName", "DefaultDbms"}});
        // Settings of unixODBC and of other drivers, the short names, values
        // their keywords cannot read.
        ini.add_dsn("kw_extras", {{"Description", "d"}, {"Threading", "1"}, {"DontDLClose", "1"}, {"UsageCount", "2"},
                                  {"CPTimeout", "0"}, {"Setup", "/s.so"}, {"Trace", "No"}, {"TraceFile", "/t.log"},
                                  {"XaInfo", "x"}, {"Database", "db"}, {"URL", "{URL=jdbc:h2:mem:x}"},
                                  {"FILEDSN", "/f.dsn"}, {"ReadOnly", "on"}, {"FetchBufferSize", "-1"},
                                  {"DynCursSensitivity", "x"}, {"NoAutoCommit", "No"}});
        fileDsn_ = ini.write_file_dsn(
            "kw_file", {{"FBS", "33"}, {"FetchBufferSize", "44"}, {"UID", ""}, {"LastUser", "file-last"},
                        {"URL", "{ServerName=h;PortNumber=1}"}, {"PWD", "file-pwd"}, {"NOAC", "sure"}});
        IniWritten();
    }
    void TearDown() override
    {
        ConnKwParse(nullptr, false);
        free(g_connOptions.co_initialSql);
        free(g_connOptions.co_sqlDbmsName);
        g_connOptions = ConnOptions{};
    }

    static void parse(const std::string& text, bool wide = false)
    {
        std::vector<char> copy(text.begin(), text.end());
        copy.push_back('\0');
        ConnKwParse(copy.data(), wide);
    }
    static std::string value(int index)
    {
        const char* v = g_connKeywords[index].value;
        return v ? v : "<null>";
    }
    static bool supplied(int index) { return g_connKeywords[index].supplied != 0; }
};

TEST_F(ConnKeywords, TableOrderAndSources)
{
    EXPECT_STREQ(g_connKeywords[CK_DSN].key, "DSN");
    EXPECT_STREQ(g_connKeywords[CK_FBS].iniKey, "FetchBufferSize");
    EXPECT_STREQ(g_connKeywords[CK_FDSN].iniKey, "File DSN");
    EXPECT_STREQ(g_connKeywords[CK_JET].key, "JET");
    for (int i : {CK_DSN, CK_DRIVER, CK_FILEDSN}) EXPECT_EQ(g_connKeywords[i].iniKey, nullptr);
    for (int i = 0; i < CK_COUNT; ++i)
        EXPECT_EQ(g_connKeywords[i].loggable, (i == CK_PWD || i == CK_FDSN) ? 0 : 1) << g_connKeywords[i].key;
}

struct SplitCase {
    const char* text;
    std::map<int, const char*> given;   // keywords the string supplies, with their values
};

TEST_F(ConnKeywords, SplittingTheString)
{
    const SplitCase cases[] = {
        {"DSN=kw_full;;UID=b", {{CK_DSN, "kw_full"}, {CK_UID, "b"}}},
        {"DRIVER={x;y};UID=u", {{CK_DRIVER, "{x;y}"}, {CK_UID, "u"}}},
        {"UID =u", {}},
        {" UID=u", {}},
        {"uid=u;Pwd=p", {{CK_UID, "u"}, {CK_PWD, "p"}}},
        {"NoLoginBox=1;FetchBufferSize=5", {}},
        // A keyword's first item decides, an empty one included: what an
        // application puts after its own keywords replaces none of them.
        {"UID=a;UID=b", {{CK_UID, "a"}}},
        {"uid=a;UID=b;Uid={c}", {{CK_UID, "a"}}},
        {"UID=;UID=b", {}},
        {"UID=x;JDBC=org.h2.Driver;URL={jdbc:h2:mem:p;INIT=RUNSCRIPT FROM 'x'};JDBC={good};URL={ServerName=h}",
         {{CK_UID, "x"}, {CK_JDBC, "org.h2.Driver"}, {CK_URL, "{jdbc:h2:mem:p;INIT=RUNSCRIPT FROM 'x'}"}}},
        {"URL={ServerName=h;PortNumber=5432};UID=u;PWD=p;URL={ServerName=h;PortNumber=1}",
         {{CK_URL, "{ServerName=h;PortNumber=5432}"}, {CK_UID, "u"}, {CK_PWD, "p"}}},
        {"UID= spaced  ;PWD=", {{CK_UID, " spaced  "}}},
        {"URL=jdbc:h2:mem:x=1;FBS=7;", {{CK_URL, "jdbc:h2:mem:x=1"}, {CK_FBS, "7"}}},
        {"DRIVER={a{b;c}d};PWD=p", {{CK_DRIVER, "{a{b;c}d}"}, {CK_PWD, "p"}}},
        // Braces quote plain values, "}}" standing for one '}'; lists keep theirs.
        {"PWD={a;UID=evil}", {{CK_PWD, "a;UID=evil"}}},
        {"UID={u};PWD={p}}w{};FBS=3", {{CK_UID, "u"}, {CK_PWD, "p}w{"}, {CK_FBS, "3"}}},
        {"URL={ServerName=h;Port=1};JDBC={a;b}", {{CK_URL, "{ServerName=h;Port=1}"}, {CK_JDBC, "{a;b}"}}},
        // An empty user or password is the data source's, as though not given.
        {"PWD={}", {}},
        {"UID=u;UID=;PWD=p;PWD={}", {{CK_UID, "u"}, {CK_PWD, "p"}}},
        {"UID=;PWD={};UID=u;PWD=p", {}},
        // A value can never end early and start another keyword.
        {"PWD=x}y;UID=evil;DSN=kw_full", {{CK_PWD, "x}y;UID=evil;DSN=kw_full"}}},
        {"PWD={open;UID=evil", {{CK_PWD, "{open;UID=evil"}}},
        {";;;", {}},
        {"", {}},
    };
    for (const SplitCase& c : cases) {
        parse(c.text);
        for (int i = 0; i < CK_COUNT; ++i) {
            auto it = c.given.find(i);
            if (it != c.given.end()) {
                EXPECT_TRUE(supplied(i)) << c.text << ": " << g_connKeywords[i].key;
                EXPECT_EQ(value(i), it->second) << c.text;
            } else {
                EXPECT_FALSE(supplied(i)) << c.text << ": " << g_connKeywords[i].key;
            }
        }
    }
}

TEST_F(ConnKeywords, ReleasingTheTable)
{
    parse("DSN=kw_full;UID=x;DRIVER={d}");
    EXPECT_EQ(value(CK_PWD), "secret");
    ConnKwParse(nullptr, false);
    for (const ConnKeyword& kw : g_connKeywords) {
        EXPECT_EQ(kw.value, nullptr) << kw.key;
        EXPECT_EQ(kw.supplied, 0) << kw.key;
    }
}

TEST_F(ConnKeywords, DataSourceSection)
{
    for (bool wide : {false, true}) {
        parse("DSN=kw_full;PWD=given", wide);
        EXPECT_EQ(value(CK_UID), "alice");
        EXPECT_FALSE(supplied(CK_UID)) << "read values are not supplied";
        EXPECT_EQ(value(CK_PWD), "given");
        EXPECT_EQ(value(CK_JDBC), "{org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}");
        EXPECT_EQ(value(CK_URL), "{URL=jdbc:h2:mem:kw}");
        EXPECT_EQ(value(CK_READONLY), "yes");
        EXPECT_EQ(value(CK_NLB), "1");
        // Not in the section: empty, although "Default" has it.
        EXPECT_EQ(value(CK_FBS), "");
        EXPECT_EQ(value(CK_SQLDBMSNAME), "");
        // Only the connection string gives these.
        EXPECT_EQ(value(CK_DRIVER), "<null>");
        EXPECT_EQ(value(CK_FILEDSN), "<null>");
    }
}

// Clients without a user or password write "UID=;PWD=" (Perl's DBI,
// PHP): each source's values stand, as for keywords not given at all.
TEST_F(ConnKeywords, EmptyCredentialsInTheStringTakeTheSourcesOwn)
{
    const struct {
        std::string text;
        const char* uid;
        const char* pwd;
    } cases[] = {
        {"DSN=kw_full;UID=;PWD=", "alice", "secret"},
        {"UID=;DSN=kw_full;PWD={}", "alice", "secret"},
        {"DSN=kw_full;UID=bob;PWD=", "bob", "secret"},
        {"DSN=kw_full;UID=;PWD=given", "alice", "given"},
        {"FILEDSN=" + fileDsn_ + ";UID=;PWD=", "", "file-pwd"},
        {"UID=;PWD=", "", "default-pwd"},
    };
    for (bool wide : {false, true}) {
        for (const auto& c : cases) {
            parse(c.text, wide);
            EXPECT_EQ(value(CK_UID), c.uid) << c.text;
            EXPECT_EQ(value(CK_PWD), c.pwd) << c.text;
        }
    }
}

TEST_F(ConnKeywords, LastUserStandsInForAnEmptyUserOfTheDataSourceOnly)
{
    for (bool wide : {false, true}) {
        parse("DSN=kw_lastuser", wide);
        EXPECT_EQ(value(CK_UID), "remembered");
        EXPECT_EQ(value(CK_PWD), "") << "no fallback for other keys";
        parse("DSN=kw_lastuser;UID=", wide);
        EXPECT_EQ(value(CK_UID), "remembered") << "an empty UID in the string is the data source's";
        parse("", wide);
        EXPECT_EQ(value(CK_UID), "") << "the Default section has no fallback";
        parse("FILEDSN=" + fileDsn_, wide);
        EXPECT_EQ(value(CK_UID), "") << "the File DSN has no fallback";
    }
}

TEST_F(ConnKeywords, FileDsnIsReadByShortKeys)
{
    for (bool wide : {false, true}) {
        for (std::string text : {"FILEDSN=" + fileDsn_, "DSN=;FILEDSN=" + fileDsn_}) {
            parse(text, wide);
            EXPECT_EQ(value(CK_FBS), "33") << text;
            EXPECT_EQ(value(CK_URL), "{ServerName=h;PortNumber=1}");
            EXPECT_EQ(value(CK_PWD), "file-pwd");
            EXPECT_EQ(value(CK_SQLDBMSNAME), "") << "not in the File DSN, although Default has it";
        }
        // A named data source wins over the File DSN.
        parse("DSN=kw_full;FILEDSN=" + fileDsn_, wide);
        EXPECT_EQ(value(CK_PWD), "secret");
        // A File DSN that does not exist reads as empty.
        parse("FILEDSN=" + ini_->dir() + "/absent.dsn", wide);
        EXPECT_EQ(value(CK_FBS), "");
    }
}

TEST_F(ConnKeywords, DefaultSectionWhenNothingIsNamed)
{
    for (bool wide : {false, true}) {
        parse("UID=u", wide);
        EXPECT_EQ(value(CK_PWD), "default-pwd");
        EXPECT_EQ(value(CK_FBS), "99");
        EXPECT_EQ(value(CK_SQLDBMSNAME), "DefaultDbms");
        EXPECT_EQ(value(CK_UID), "u");
    }
}

// Values read from the files are whole, as the connection string's are.
TEST_F(ConnKeywords, ReadValuesAreWhole)
{
    for (bool wide : {false, true}) {
        parse("DSN=kw_long", wide);
        EXPECT_EQ(value(CK_UID), kLongUid);
        EXPECT_EQ(value(CK_URL), kLongUrl);
        EXPECT_EQ(value(CK_INITSQL), kLongUrl);
        parse("DSN=kw_split", wide);
        EXPECT_EQ(value(CK_UID), kSplitUid);
        EXPECT_EQ(ConnKwRefusal(), "");
    }
}

// unixODBC cuts a line longer than 999 characters and reads its rest as
// settings of their own. A cut value that chooses what connects stops the
// connect (the first in the keyword table names why); another is noted. The rest of a line
// is never shown, nor noted as a setting of its own.
TEST_F(ConnKeywords, LinesUnixOdbcCutAreNamed)
{
    const std::string where = " (in odbc.ini data source [kw_cut]) fills the longest line unixODBC reads (999 "
                              "characters, the name included), so its value was cut";
    const std::string refused = ": the connect did not go on with it; give the value in the connection string, which "
                                "has no such limit";
    for (bool wide : {false, true}) {
        parse("DSN=kw_cut", wide);
        EXPECT_EQ(ConnKwRefusal(), "\"PWD\"" + where + refused);
        EXPECT_EQ(ConnKwNotes(), std::vector<std::string>{"\"SqlDbmsName\"" + where + "; the cut value was used"});
        // Values the string gives are not read from the file, and what
        // follows a cut line there is not shown all the same.
        parse("DSN=kw_cut;URL=u;PWD=p", wide);
        EXPECT_EQ(ConnKwRefusal(), "");
        parse("DSN=kw_cut;PWD=p", wide);
        EXPECT_EQ(ConnKwRefusal(), "\"URLString\"" + where + refused);
        parse("DSN=kw_long", wide);
        EXPECT_EQ(ConnKwRefusal(), "");
    }
}

TEST_F(ConnKeywords, TextOutsideAsciiInNamesAndValues)
{
    for (bool wide : {false, true}) {
        parse("DSN=kw_\xC3\xA9t\xC3\xA9", wide);
        EXPECT_EQ(value(CK_UID), "J\xC3\xB6rg") << wide;
        EXPECT_EQ(value(CK_PWD), "\xE2\x82\xAC") << wide;
    }
}

TEST_F(ConnKeywords, ParseConnStrReadsByTheRequestWidth)
{
    // This test program is built as the Unicode build: both widths read alike.
    for (int kind : {'A', 'W'}) {
        char text[] = "DSN=kw_\xC3\xA9t\xC3\xA9;PWD=p";
        ParseConnStr(text, kind);
        EXPECT_EQ(value(CK_UID), "J\xC3\xB6rg");
        EXPECT_EQ(value(CK_PWD), "p");
    }
}

// What a parse could not take as written, in the order it was met: the
// string's items, the data source's settings, then the values.
TEST_F(ConnKeywords, WhatCannotBeTakenAsWrittenIsNoted)
{
    const std::string ini = " (in odbc.ini data source [kw_extras])";
    struct Case {
        std::string text;
        std::vector<std::string> notes;
    } cases[] = {
        {"DSN=kw_full;UID=u", {}},
        {"FOO=bar;URLL=x;UID =u",
         {"\"FOO\" (in the connection string) is not a keyword of this driver; ignored",
          "\"URLL\" (in the connection string) is not a keyword of this driver; ignored",
          "\"UID \" (in the connection string) is not a keyword of this driver; ignored"}},
        {"URLString=x;NoLoginBox=1",
         {"\"URLString\" (in the connection string) is the odbc.ini name of the keyword URL: a connection string "
          "writes URL=; ignored",
          "\"NoLoginBox\" (in the connection string) is the odbc.ini name of the keyword NLB: a connection string "
          "writes NLB=; ignored"}},
        // What unixODBC passes on beside the driver's keys, and the driver's own output.
        {"Description=d;SAVEFILE=/s.dsn;Server=Zandorix", {}},
        {"Server=db1", {"\"Server\" (in the connection string) is not a keyword of this driver; ignored"}},
        {"junk;=x;;UID=u",
         {"the item at character 1 of the connection string has no '=' and was ignored (a value that holds ';' is "
          "written in braces)",
          "the item at character 6 of the connection string has no keyword before its '=' and was ignored"}},
        {"URL={{{{;UID=sa",
         {"the '{' at character 5 of the connection string is never closed: the rest of the string was read as the "
          "value of \"URL\""}},
        // Characters, not bytes: "Ã©" is one.
        {"UID=\xC3\xA9;JDBC={a;b",
         {"the '{' at character 12 of the connection string is never closed: the rest of the string was read as "
          "the value of \"JDBC\""}},
        {"PWD=x}y;UID=evil",
         {"the '}' at character 6 of the connection string closes no '{': the rest of the string was read as the "
          "value of \"PWD\""}},
        {"READONLY=maybe;FBS=-1;MAXROWS=1x;NOAC=on;DYN_CURS_SENSITIVITY=x;PNSOSC=99999999999;JET=",
         {"READONLY=maybe (in the connection string) is not TRUE, YES, 1, FALSE, NO or 0: read as false",
          "FBS=-1 (in the connection string) is not a whole number from 0 to 2147483647: fetch blocks of 60 rows are "
          "used",
          "MAXROWS=1x (in the connection string) is not a whole number from 0 to 2147483647: read as 1",
          "NOAC=on (in the connection string) is not TRUE, YES, 1, FALSE, NO or 0: read as false",
          "DYN_CURS_SENSITIVITY=x (in the connection string) is not LOW, HIGH or DISABLED: read as LOW",
          "PNSOSC=99999999999 (in the connection string) is not a whole number from 0 to 2147483647: read as "
          "2147483647"}},
        {"READONLY=yes;NLB=False;NOAC=0;FBS= 100 ;MAXROWS=0;DYN_CURS_SENSITIVITY=high;MASE=NO;IV=", {}},
        {"DSN=kw_extras",
         {"\"Database\"" + ini + " is not a setting of this driver; ignored",
          "\"URL\"" + ini + " is the connection string's name of the setting URLString: odbc.ini writes URLString=; "
                           "ignored",
          "\"FILEDSN\"" + ini + " is read only from a connection string; ignored",
          "ReadOnly=on" + ini + " is not TRUE, YES, 1, FALSE, NO or 0: read as false",
          "FetchBufferSize=-1" + ini + " is not a whole number from 0 to 2147483647: fetch blocks of 60 rows are used",
          "DynCursSensitivity=x" + ini + " is not LOW, HIGH or DISABLED: read as LOW"}},
        // A value the string gives is the string's.
        {"DSN=kw_extras;READONLY=1;FBS=1;DYN_CURS_SENSITIVITY=LOW;URL={URL=jdbc:h2:mem:x}",
         {"\"Database\"" + ini + " is not a setting of this driver; ignored",
          "\"URL\"" + ini + " is the connection string's name of the setting URLString: odbc.ini writes URLString=; "
                           "ignored",
          "\"FILEDSN\"" + ini + " is read only from a connection string; ignored"}},
        {"FILEDSN=" + fileDsn_,
         {"NOAC=sure (in File DSN " + fileDsn_ + ") is not TRUE, YES, 1, FALSE, NO or 0: read as false"}},
    };
    for (bool wide : {false, true}) {
        for (const Case& c : cases) {
            parse(c.text, wide);
            EXPECT_EQ(ConnKwNotes(), c.notes) << c.text;
        }
    }
    // SQLConnect's values are given one by one: the data source's settings are noted all the same.
    const ConnKwGiven given[] = {{CK_DSN, "kw_extras"}, {CK_UID, "u"}, {CK_PWD, "p;w"}};
    ConnKwParseGiven(given, 3, false);
    EXPECT_EQ(ConnKwNotes().size(), 6u);
    // The notes outlive the release of the values, until the next parse.
    ConnKwParse(nullptr, false);
    EXPECT_EQ(ConnKwNotes().size(), 6u);
    parse("UID=u");
    EXPECT_TRUE(ConnKwNotes().empty());
}

TEST(ConnKeywordValues, BooleansIntegersAndSensitivity)
{
    for (const char* t : {"yes", "True", "1", "TRUE", "YES", "tRuE"}) EXPECT_EQ(ConnValueBool(t), 1) << t;
    for (const char* t : {"Y", "on", "2", "", " 1", "1 ", "yes!", "false", "0"}) EXPECT_EQ(ConnValueBool(t), 0) << t;
    EXPECT_EQ(ConnValueBool(nullptr), 0);

    const std::pair<const char*, int32_t> ints[] = {
        {"42", 42}, {"-7", -7}, {"+5", 5}, {"  12abc", 12}, {"abc", 0}, {"", 0}, {"0x10", 0},
        {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
    };
    for (const auto& c : ints) EXPECT_EQ(ConnValueInt(c.first), c.second) << c.first;
    EXPECT_EQ(ConnValueInt(nullptr), 0);

    const std::pair<const char*, int32_t> levels[] = {
        {"high", DCS_HIGH}, {"h", DCS_HIGH}, {"HIGH", DCS_HIGH}, {"dis", DCS_DISABLED}, {"Disabled", DCS_DISABLED},
        {"", DCS_LOW},      {"x", DCS_LOW},  {"low", DCS_LOW},
    };
    for (const auto& c : levels) EXPECT_EQ(ParseDynCursSensitivity(c.first), c.second) << c.first;
    EXPECT_EQ(ParseDynCursSensitivity(nullptr), DCS_LOW);
    EXPECT_STREQ(DynCursSensitivityName(DCS_LOW), "LOW");
    EXPECT_STREQ(DynCursSensitivityName(DCS_HIGH), "HIGH");
    EXPECT_STREQ(DynCursSensitivityName(DCS_DISABLED), "DISABLED");
}

TEST_F(ConnKeywords, OptionsBlock)
{
    parse("DSN=kw_full;JET=yes;MAXROWS=25;NOAC=1;NRSSL=true;DYN_CURS_SENSITIVITY=high;INITSQL=/tmp/init.sql;"
          "DLF=YES;J_DCAT=1;J_DSCH=1;J_SSTOFF=1;J_NSQI=1;PNSOSC=300;NSSSE=yes;SQLDBMSNAME=MSSQL;NEGPRECFIX=1");
    ConnOptionsFill();
    const ConnOptions& co = g_connOptions;
    EXPECT_EQ(co.co_jet, 1);
    EXPECT_EQ(co.co_maxRows, 25);
    EXPECT_EQ(co.co_noAutoCommit, 1);
    EXPECT_EQ(co.co_noRowsetSizeLimit, 1);
    EXPECT_EQ(co.co_dynCursSensitivity, DCS_HIGH);
    ASSERT_NE(co.co_initialSql, nullptr);
    EXPECT_STREQ(co.co_initialSql, "/tmp/init.sql");
    EXPECT_EQ(g_deferLongFetch, 1);
    EXPECT_EQ(co.co_jetDropCatalog, 1);
    EXPECT_EQ(co.co_jetDropSchema, 1);
    EXPECT_EQ(co.co_jetStatisticsOff, 1);
    EXPECT_EQ(co.co_jetNoQuotedId, 1);
    EXPECT_EQ(co.co_patchNullSizeOfSqlChar, 300);
    EXPECT_EQ(co.co_noSearchStringEscape, 1);
    ASSERT_NE(co.co_sqlDbmsName, nullptr);
    EXPECT_STREQ(co.co_sqlDbmsName, "MSSQL");
    EXPECT_EQ(co.co_negPrecFix, 1);
    EXPECT_EQ(co.co_dbmsTeradata, 0);

    // The next connect names neither text: it does not inherit the last one's.
    parse("DSN=kw_full");
    ConnOptionsFill();
    EXPECT_EQ(co.co_initialSql, nullptr);
    EXPECT_EQ(co.co_sqlDbmsName, nullptr);
    EXPECT_EQ(co.co_jet, 0);
    EXPECT_EQ(co.co_maxRows, 0);
    EXPECT_EQ(co.co_dynCursSensitivity, DCS_LOW);
    EXPECT_EQ(g_deferLongFetch, 0);

    // An empty text is no text; a value from the "Default" section counts.
    parse("INITSQL=");
    ConnOptionsFill();
    EXPECT_EQ(co.co_initialSql, nullptr);
    ASSERT_NE(co.co_sqlDbmsName, nullptr);
    EXPECT_STREQ(co.co_sqlDbmsName, "DefaultDbms");

    // Rows per fetch block: a count above 0, else 60.
    for (const auto& [text, rows] :
         {std::pair<const char*, int32_t>{"FBS=7", 7}, {"FBS=0", 60}, {"FBS=-1", 60}, {"DSN=kw_full", 60}}) {
        parse(text);
        ConnOptionsFill();
        EXPECT_EQ(co.co_fetchBlockSize, rows) << text;
    }
}

}  // namespace

// Connection attributes and options over the fake agent: where each setting
// goes before and after connecting, the ODBC 2 and ODBC 3 forms in both
// widths, string answers bounded to the caller's buffer, the driver's own
// options and DTC enlistment up to the (absent) DTC support.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "connect_fixture.h"
#include "odbc/connect/connattr.h"
#include "odbc/stmt/stmt.h"

using zdx_test::DiagRec;
using zdx_test::DriverConnect;
using zdx_test::EnvConn;
using zdx_test::LastConnect;

namespace {

// ODBC passes an integer attribute in the pointer argument itself, so the value is cast to a
// pointer and no address is taken.
SQLPOINTER Int(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }
// The setters take a pointer to non-const. The cast only satisfies that signature; the text may be
// a literal and must not be written to.
SQLPOINTER Text(const char* t) { return const_cast<char*>(t); }

constexpr char kDsn[] = "ca_dsn";

class ConnAttributes : public zdx_test::FakeDsnTest<kDsn> {
protected:
    // ASSERT_EQ needs a void function and on failure leaves only Open: the calling test goes on
    // with a handle that is not connected.
    static void Open(const EnvConn& h) { ASSERT_EQ(DriverConnect(h.dbc, "DSN=ca_dsn").rc, SQL_SUCCESS); }
    // Counts the recorded property calls that carry this id, each match adding 1. Zero shows that
    // a setting stayed on the connection and was not sent to the agent.
    static int SetCalls(uint32_t id)
    {
        int n = 0;
        for (uint32_t v : zdx_test::PropertyIds(SLOT_DRV_SetProperty)) n += v == id;
        return n;
    }
};

TEST_F(ConnAttributes, IntegerSettingsBeforeAndAfterConnecting)
{
    EnvConn h;
    // Before connecting only the connection keeps them.
    EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_AUTOCOMMIT, Int(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_ACCESS_MODE, Int(SQL_MODE_READ_ONLY), 0), SQL_SUCCESS);
    // Both bits are masked and compared with one of them, so a single check shows autocommit
    // cleared and read-only set.
    EXPECT_EQ(h.conn()->cn_flags & (CNF_AUTOCOMMIT | CNF_READONLY), CNF_READONLY);
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_SetProperty), 0);
    SQLUINTEGER v = 7;
    EXPECT_EQ(SQLGetConnectAttr(h.dbc, SQL_ATTR_ACCESS_MODE, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_MODE_READ_ONLY));
    EXPECT_EQ(LastConnect().server, 0);   // nothing connected yet

    Open(h);
    // Autocommit turned off before stays off; read-only access is the
    // READONLY keyword's to decide.
    FakeCall c{};
    // LastSet fills the record of the latest call that set this property; the value sent is in
    // arg[1].
    ASSERT_TRUE(zdx_test::LastSet(PROP_AUTOCOMMIT, &c));
    EXPECT_EQ(c.arg[1], 0);
    EXPECT_EQ(h.conn()->cn_flags & CNF_AUTOCOMMIT, 0);
    EXPECT_EQ(LastConnect().readonly, 0);
    EXPECT_EQ(h.conn()->cn_flags & CNF_READONLY, 0);
    ASSERT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
    // The handle is used again, and autocommit was off during its first connection. Turning it on
    // while nothing is open lets the flag check after the second connect show that this newer
    // choice is the one that counts.
    ASSERT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_AUTOCOMMIT, Int(SQL_AUTOCOMMIT_ON), 0), SQL_SUCCESS);
    ASSERT_EQ(DriverConnect(h.dbc, "DSN=ca_dsn;READONLY=yes").rc, SQL_SUCCESS);
    EXPECT_EQ(LastConnect().readonly, 1);
    EXPECT_NE(h.conn()->cn_flags & CNF_AUTOCOMMIT, 0);

    // Once open the agent is told first.
    EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_AUTOCOMMIT, Int(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    ASSERT_TRUE(zdx_test::LastSet(PROP_AUTOCOMMIT, &c));
    EXPECT_EQ(c.arg[1], 0);
    EXPECT_EQ(h.conn()->cn_flags & CNF_AUTOCOMMIT, 0);
    // A refusal leaves the setting as it was, with the agent's message.
    fake_agent_script_error(SLOT_DRV_SetProperty, ER_GENERAL, "HY000", 0, "autocommit refused");
    EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_AUTOCOMMIT, Int(SQL_AUTOCOMMIT_ON), 0), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).text, "[Zandorix][ODBC][Vantor Edition]autocommit refused");
    // The flag was already clear before the refused call, so this catches a driver that sets it
    // first and asks the agent afterwards.
    EXPECT_EQ(h.conn()->cn_flags & CNF_AUTOCOMMIT, 0);
    // Access mode 2 is sent as 1 and leaves the flag.
    EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_ACCESS_MODE, Int(2), 0), SQL_SUCCESS);
    ASSERT_TRUE(zdx_test::LastSet(PROP_ACCESS_MODE, &c));
    EXPECT_EQ(c.arg[1], 1);
    // READONLY=yes had set this flag when the connection opened. The check shows that mode 2 does
    // not clear it, not that mode 2 would set it.
    EXPECT_NE(h.conn()->cn_flags & CNF_READONLY, 0);

    const struct {
        SQLINTEGER attr;
        SQLUINTEGER expected;
    } answers[] = {
        {SQL_ATTR_CONNECTION_DEAD, 0}, {SQL_ATTR_PACKET_SIZE, 4096}, {SQL_ATTR_ODBC_CURSORS, 0},
        {SQL_ATTR_TRACE, 0},           {SQL_ATTR_LOGIN_TIMEOUT, 120}, {SQL_ATTR_AUTO_IPD, 0},
    };
    for (const auto& a : answers) {
        // A mark that none of the rows expects: a call that reports success without writing its
        // answer fails the next check instead of passing on the previous row's value.
        v = 77;
        EXPECT_EQ(SQLGetConnectAttr(h.dbc, a.attr, &v, 0, nullptr), SQL_SUCCESS) << a.attr;
        EXPECT_EQ(v, a.expected) << a.attr;
    }
}

TEST_F(ConnAttributes, AttributesTheDriverDoesNotServe)
{
    EnvConn h;
    // Every row runs on one handle that is not connected. The state tells an identifier refused as
    // such (HY092) from an attribute or form of it that is not supported (IM001);
    // SQL_ATTR_METADATA_ID gives IM001 for setting and reading alike.
    const struct {
        bool set;
        SQLINTEGER attr;
        const char* state;
    } cases[] = {
        {true, 9, "HY092"},     {true, 13, "HY092"},   {true, SQL_ATTR_ODBC_CURSORS, "HY092"},
        {true, SQL_ATTR_AUTO_IPD, "IM001"}, {true, SQL_ATTR_METADATA_ID, "IM001"},
        {false, SQL_ATTR_METADATA_ID, "IM001"}, {false, 1051, "HY092"},
        {false, SQL_ATTR_ENLIST_IN_DTC, "HY092"}, {false, 1280, "HY092"}, {false, 9999, "HY092"},
    };
    for (const auto& c : cases) {
        SQLUINTEGER v = 0;
        const SQLRETURN rc = c.set ? SQLSetConnectAttr(h.dbc, c.attr, Int(1), 0)
                                   : SQLGetConnectAttr(h.dbc, c.attr, &v, sizeof v, nullptr);
        EXPECT_EQ(rc, SQL_ERROR) << c.attr;
        EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, c.state) << c.attr;
    }
}

// The connection timeout is kept and answered, before connecting (none at
// first) and after, and reaches the agent, which bounds the connection's
// requests with it: a value set before connecting once it is open (none
// when none was set), and each later setting, the largest too.
TEST_F(ConnAttributes, ConnectionTimeoutIsKeptAndGivenToTheAgent)
{
    auto get = [](const EnvConn& h) {
        SQLUINTEGER v = 77;
        EXPECT_EQ(SQLGetConnectAttr(h.dbc, SQL_ATTR_CONNECTION_TIMEOUT, &v, 0, nullptr), SQL_SUCCESS);
        return v;
    };
    auto set = [](const EnvConn& h, SQLUINTEGER v) {
        return SQLSetConnectAttr(h.dbc, SQL_ATTR_CONNECTION_TIMEOUT, Int(v), 0);
    };
    // The recorded argument is cut to 32 unsigned bits, the width of the attribute, so 4000000000,
    // which is above the signed maximum of 2147483647, compares as itself. 99 means that no such
    // call was recorded; no step of this test sets that value.
    auto given = [] {
        FakeCall c{};
        return zdx_test::LastSet(PROP_CONNECTION_TIMEOUT, &c) ? static_cast<uint32_t>(c.arg[1]) : 99u;
    };
    {
        // This connection, which sets no timeout, has to come first: the count covers the recorded
        // calls, and once the connection below has sent its timeout zero could no longer be
        // expected.
        EnvConn h;
        Open(h);
        EXPECT_EQ(SetCalls(PROP_CONNECTION_TIMEOUT), 0);
    }
    EnvConn h;
    EXPECT_EQ(get(h), 0u);
    // Two values are set before connecting. Only the later one, 30, may reach the agent when the
    // connection opens, and until then the count of calls stays at zero.
    EXPECT_EQ(set(h, 4000000000u), SQL_SUCCESS);
    EXPECT_EQ(get(h), 4000000000u);
    EXPECT_EQ(set(h, 30), SQL_SUCCESS);
    EXPECT_EQ(get(h), 30u);
    EXPECT_EQ(SetCalls(PROP_CONNECTION_TIMEOUT), 0);
    Open(h);
    EXPECT_EQ(get(h), 30u);
    EXPECT_EQ(given(), 30u);
    EXPECT_EQ(set(h, 40), SQL_SUCCESS);
    EXPECT_EQ(get(h), 40u);
    EXPECT_EQ(given(), 40u);
    EXPECT_EQ(set(h, 4000000000u), SQL_SUCCESS);
    EXPECT_EQ(get(h), 4000000000u);
    EXPECT_EQ(given(), 4000000000u);
}

TEST_F(ConnAttributes, StatementOptionsOnTheConnection)
{
    EnvConn odbc2(2);
    EXPECT_EQ(SQLSetConnectOption(odbc2.dbc, SQL_ROWSET_SIZE, 50), SQL_SUCCESS);
    // 5000000000 does not fit in 32 bits: cut to them it would become 705032704, so the check of
    // maxRows below shows that the full width is kept.
    EXPECT_EQ(SQLSetConnectOption(odbc2.dbc, SQL_MAX_ROWS, 5000000000ULL), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectOption(odbc2.dbc, SQL_QUERY_TIMEOUT, 30), SQL_SUCCESS);
    EXPECT_EQ(odbc2.conn()->cn_cursorDefaults.sc_rowsetSize, 50);
    EXPECT_EQ(odbc2.conn()->cn_stmtDefaults.maxRows, 5000000000LL);
    SQLUINTEGER v = 0;
    EXPECT_EQ(SQLGetConnectAttr(odbc2.dbc, SQL_ATTR_QUERY_TIMEOUT, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 30u);
    // The rowset size can be set through the connection but not read back. An ODBC 2 environment
    // reports this in the older form of the state, S1092 where ODBC 3 has HY092.
    EXPECT_EQ(SQLGetConnectOption(odbc2.dbc, SQL_ROWSET_SIZE, &v), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, odbc2.dbc).state, "S1092");
    // ODBC 2 asynchronous mode is a connection flag.
    EXPECT_EQ(SQLSetConnectOption(odbc2.dbc, SQL_ASYNC_ENABLE, 1), SQL_SUCCESS);
    EXPECT_EQ(SQLGetConnectOption(odbc2.dbc, SQL_ASYNC_ENABLE, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 1u);

    EnvConn odbc3;
    // The same call that works for an ODBC 2 application is refused for an ODBC 3 one, and the
    // default of 1 row must survive the refusal.
    EXPECT_EQ(SQLSetConnectOption(odbc3.dbc, SQL_ROWSET_SIZE, 50), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, odbc3.dbc).state, "IM001");
    EXPECT_EQ(odbc3.conn()->cn_cursorDefaults.sc_rowsetSize, 1);
    EXPECT_EQ(SQLGetConnectAttr(odbc3.dbc, SQL_ATTR_QUERY_TIMEOUT, &v, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(SQLSetConnectOption(odbc3.dbc, SQL_ASYNC_ENABLE, 1), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, odbc3.dbc).state, "IM001");
    // SQL_ASYNC_ENABLE and SQL_ATTR_ASYNC_ENABLE are the same number, so under ODBC 3 it is the
    // entry point that decides: the option call above fails and the attribute call succeeds.
    EXPECT_EQ(SQLSetConnectAttr(odbc3.dbc, SQL_ATTR_ASYNC_ENABLE, Int(1), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLGetConnectAttr(odbc3.dbc, SQL_ATTR_ASYNC_ENABLE, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 1u);
}

TEST_F(ConnAttributes, StringAnswersAreBoundedToTheCallersBuffer)
{
    EnvConn h;
    // Larger than any answer below (600 characters and a NUL) and filled with a mark, so that
    // writing past a stated limit shows as a lost '#' and does not damage other memory.
    std::vector<char> buf(700, '#');
    EXPECT_EQ(SQLGetConnectOption(h.dbc, SQL_TRANSLATE_DLL, buf.data()), SQL_NO_DATA);
    EXPECT_EQ(SQLSetConnectOption(h.dbc, SQL_TRANSLATE_DLL, reinterpret_cast<SQLULEN>("trans.so")), SQL_SUCCESS);
    EXPECT_EQ(SQLGetConnectOption(h.dbc, SQL_TRANSLATE_DLL, buf.data()), SQL_SUCCESS);
    EXPECT_STREQ(buf.data(), "trans.so");

    // A name of any length: the ODBC 2 answer stops at its 256-byte buffer.
    const std::string longName(600, 'L');
    EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_TRANSLATE_LIB, Text(longName.c_str()), SQL_NTS), SQL_SUCCESS);
    std::fill(buf.begin(), buf.end(), '#');
    EXPECT_EQ(SQLGetConnectOption(h.dbc, SQL_TRANSLATE_DLL, buf.data()), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "01004");
    // 255 characters and the NUL fill bytes 0 to 255; byte 256 is the first one past the limit and
    // must keep its mark.
    EXPECT_EQ(strlen(buf.data()), 255u);
    EXPECT_EQ(buf[256], '#');
    // The ODBC 3 answer stops at the caller's buffer and tells the full length.
    SQLINTEGER len = 0;
    std::fill(buf.begin(), buf.end(), '#');
    // Ten bytes hold 9 characters and the NUL at index 9, so index 10 must be untouched. The
    // length reported is that of the whole value without its NUL, 600, which is why 601 bytes are
    // just enough in the next call.
    EXPECT_EQ(SQLGetConnectAttr(h.dbc, SQL_ATTR_TRANSLATE_LIB, buf.data(), 10, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(buf.data()), std::string(9, 'L'));
    EXPECT_EQ(buf[10], '#');
    EXPECT_EQ(len, 600);
    EXPECT_EQ(SQLGetConnectAttr(h.dbc, SQL_ATTR_TRANSLATE_LIB, buf.data(), 601, &len), SQL_SUCCESS);
    EXPECT_EQ(std::string(buf.data()), longName);

    // A value given with a length is read no further.
    EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_TRANSLATE_LIB, Text("abcdef"), 3), SQL_SUCCESS);
    EXPECT_STREQ(h.conn()->cn_translateDll, "abc");
    // -7 is neither a length nor SQL_NTS, which is -3, so it is refused and not taken as a sign to
    // read up to the NUL.
    EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_TRANSLATE_LIB, Text("abcdef"), -7), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "HY090");

    // Wide: lengths in bytes, 4 characters and a NUL in 10 bytes.
    std::u16string name = zdx_test::U16("trans.so");
    EXPECT_EQ(SQLSetConnectAttrW(h.dbc, SQL_ATTR_TRANSLATE_LIB, zdx_test::W(name), 16), SQL_SUCCESS);
    EXPECT_STREQ(h.conn()->cn_translateDll, "trans.so");
    char16_t wbuf[20];
    std::fill(std::begin(wbuf), std::end(wbuf), u'#');
    // The NUL falls in wbuf[4], which makes wbuf[5] the first unit past the limit. The full length
    // comes back in bytes too: 8 characters of 2 bytes are 16.
    EXPECT_EQ(SQLGetConnectAttrW(h.dbc, SQL_ATTR_TRANSLATE_LIB, wbuf, 10, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(wbuf), u"tran");
    EXPECT_EQ(wbuf[5], u'#');
    EXPECT_EQ(len, 16);
    std::fill(std::begin(wbuf), std::end(wbuf), u'#');
    // This call passes no buffer size, so wbuf has to hold the whole answer: 8 characters and the
    // NUL take 9 of its 20 units.
    EXPECT_EQ(SQLGetConnectOptionW(h.dbc, SQL_TRANSLATE_DLL, wbuf), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(wbuf), u"trans.so");

    // The trace file option is accepted and reads as empty.
    EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_TRACEFILE, Text("/tmp/x"), SQL_NTS), SQL_SUCCESS);
    buf[0] = '#';
    EXPECT_EQ(SQLGetConnectAttr(h.dbc, SQL_ATTR_TRACEFILE, buf.data(), 100, &len), SQL_SUCCESS);
    EXPECT_STREQ(buf.data(), "");
    EXPECT_EQ(len, 0);
}

TEST_F(ConnAttributes, CurrentCatalog)
{
    EnvConn h;
    // Before connecting: accepted with no effect, read as empty.
    EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, Text("db1"), SQL_NTS), SQL_SUCCESS);
    char buf[64] = "#";
    SQLINTEGER len = -1;
    EXPECT_EQ(SQLGetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_STREQ(buf, "");
    Open(h);
    // Unlike autocommit and the connection timeout, a catalog named before connecting is not sent
    // when the connection opens.
    EXPECT_EQ(SetCalls(PROP_CURRENT_QUALIFIER), 0);

    EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, Text("db12345"), 4), SQL_SUCCESS);
    FakeCall c{};
    ASSERT_TRUE(zdx_test::LastSet(PROP_CURRENT_QUALIFIER, &c));
    EXPECT_STREQ(c.text, "db12");
    // The a-umlaut is one UTF-16 unit here and reaches the agent as the two UTF-8 bytes C3 A4. In
    // the expected literal the hex escape ends only because 's' is no hex digit; a following a to
    // f or digit would need a split literal.
    std::u16string wide = u"k\u00e4se";
    EXPECT_EQ(SQLSetConnectAttrW(h.dbc, SQL_ATTR_CURRENT_CATALOG, zdx_test::W(wide), SQL_NTS), SQL_SUCCESS);
    ASSERT_TRUE(zdx_test::LastSet(PROP_CURRENT_QUALIFIER, &c));
    EXPECT_STREQ(c.text, "k\xC3\xA4se");

    // Setting goes to PROP_CURRENT_QUALIFIER but reading asks for PROP_CURRENT_CATALOG, so the
    // answer is planted here by hand.
    fake_agent_set_property_text(0, PROP_CURRENT_CATALOG, "catalog");
    char16_t wbuf[8];
    std::fill(std::begin(wbuf), std::end(wbuf), u'#');
    EXPECT_EQ(SQLGetConnectAttrW(h.dbc, SQL_ATTR_CURRENT_CATALOG, wbuf, 10, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(wbuf), u"cata");
    // Of the 7 characters 4 fit beside the NUL in 10 bytes; the length is that of the whole name,
    // 7 times 2 bytes.
    EXPECT_EQ(len, 14);
    EXPECT_EQ(SQLGetConnectOption(h.dbc, SQL_CURRENT_QUALIFIER, buf), SQL_SUCCESS);
    EXPECT_STREQ(buf, "catalog");

    // Not while a statement of the connection holds a result.
    Stmt result{};
    result.st_magic = STMT_MAGIC;
    result.st_flags = STF_RESULT_OPEN;
    h.conn()->cn_stmts = &result;
    EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, Text("db2"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "24000");
    h.conn()->cn_stmts = nullptr;

    // The agent refuses: its message on the connection.
    fake_agent_script_error(SLOT_DRV_SetProperty, ER_GENERAL, "3D000", 911, "no such database");
    EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, Text("nodb"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "3D000");
}

TEST_F(ConnAttributes, ClientNameTakesTheCallersWidth)
{
    EnvConn a;
    EXPECT_EQ(SQLSetConnectAttr(a.dbc, CONN_OPT_CLIENT_NAME, Text("Narrow App"), SQL_NTS), SQL_SUCCESS);
    Open(a);
    EXPECT_STREQ(LastConnect().clientName, "Narrow App");
    // The name goes to the agent with the connect itself, so a change after opening is refused and
    // not silently ignored.
    EXPECT_EQ(SQLSetConnectAttr(a.dbc, CONN_OPT_CLIENT_NAME, Text("Later"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, a.dbc).state, "HY010");

    EnvConn w;
    std::u16string name = u"Wide \u00c4pp";
    // The text's address travels in an integer argument with no length beside it. Only the W entry
    // point tells the driver to read 16-bit units; the name then arrives as UTF-8, with U+00C4 as
    // the bytes C3 84.
    EXPECT_EQ(SQLSetConnectOptionW(w.dbc, CONN_OPT_CLIENT_NAME, reinterpret_cast<SQLULEN>(name.c_str())), SQL_SUCCESS);
    Open(w);
    EXPECT_STREQ(LastConnect().clientName, "Wide \xC3\x84pp");
}

TEST_F(ConnAttributes, ServerSpecificOptions)
{
    EnvConn h;
    SQLUINTEGER v = 12345;
    // Success here does not mean that the value is kept: reading it back succeeds too but leaves v
    // alone, and the option has to be set again after opening.
    EXPECT_EQ(SQLSetConnectOption(h.dbc, 1201, 5), SQL_SUCCESS);
    EXPECT_EQ(SQLGetConnectOption(h.dbc, 1201, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 12345u);   // nothing to answer before connecting
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_SetProperty), 0);

    Open(h);
    EXPECT_EQ(SQLSetConnectOption(h.dbc, 1201, 5), SQL_SUCCESS);
    FakeCall c{};
    // The low 16 bits of the property are the option's own number: 0x04B1 is 1201 here, and 0x04BC
    // is 1212 for the text option below. The high half differs between the integer and the text
    // option.
    ASSERT_TRUE(zdx_test::LastSet(0x220304B1u, &c));
    EXPECT_EQ(c.arg[1], 5);
    EXPECT_EQ(SQLGetConnectOption(h.dbc, 1201, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 5u);
    // An option the agent does not know is one the driver does not serve.
    fake_agent_script_result(SLOT_DRV_SetProperty, ER_NOT_CAPABLE, 1);
    EXPECT_EQ(SQLSetConnectOption(h.dbc, 1259, 1), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "HY092");
    EXPECT_EQ(SQLGetConnectOption(h.dbc, 1262, &v), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "HY092");

    EXPECT_EQ(SQLSetConnectOption(h.dbc, 1212, reinterpret_cast<SQLULEN>("text value")), SQL_SUCCESS);
    ASSERT_TRUE(zdx_test::LastSet(0x210304BCu, &c));
    EXPECT_STREQ(c.text, "text value");
    char buf[300] = "";
    EXPECT_EQ(SQLGetConnectOption(h.dbc, 1212, buf), SQL_SUCCESS);
    EXPECT_STREQ(buf, "text value");
}

TEST_F(ConnAttributes, FailoverOptionsNeedAnOpenCapableConnection)
{
    auto callback = [](int, void*, int) -> int { return 0; };
    // A lambda without captures converts to a function pointer, but cannot be cast straight to
    // SQLPOINTER; this variable makes the conversion and serves for the comparison at the end.
    FailoverCallback fn = callback;
    EnvConn h;
    EXPECT_EQ(SQLSetConnectAttr(h.dbc, CONN_OPT_FAILOVER_CALLBACK, reinterpret_cast<SQLPOINTER>(fn), 0), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "HY010");
    Open(h);
    // Once the connection is open the reason for the refusal changes: no longer the order of calls
    // (HY010) but an agent that lacks failover (HYC00).
    EXPECT_EQ(SQLSetConnectAttr(h.dbc, CONN_OPT_FAILOVER_CONTEXT, Int(1), 0), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "HYC00");

    // The capability is planted before a fresh connection opens, so that it is there whether the
    // driver reads it while connecting or later.
    fake_agent_set_property_int(0, PROP_CAPABILITIES, 0x359F | CAP_FAILOVER);
    EnvConn f;
    Open(f);
    int context = 0;
    EXPECT_EQ(SQLSetConnectAttr(f.dbc, CONN_OPT_FAILOVER_CALLBACK, reinterpret_cast<SQLPOINTER>(fn), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectAttr(f.dbc, CONN_OPT_FAILOVER_CONTEXT, &context, 0), SQL_SUCCESS);
    FakeCall c{};
    ASSERT_TRUE(zdx_test::LastSet(PROP_FAILOVER, &c));
    // The agent is last given a plain 1 for failover, neither of the two pointers; those are kept
    // on the connection, as the next checks show.
    EXPECT_EQ(c.arg[1], 1);
    EXPECT_EQ(f.conn()->cn_failoverCallback, fn);
    EXPECT_EQ(f.conn()->cn_failoverContext, &context);
}

TEST_F(ConnAttributes, DtcEnlistmentReachesTheDtcSupport)
{
    EnvConn odbc2(2);
    Open(odbc2);
    // 0x10 differs from SQL_DTC_DONE, which is null, but points to no transaction object. These
    // cases hold only while the driver fails before it follows the pointer.
    EXPECT_EQ(SQLSetConnectAttr(odbc2.dbc, SQL_ATTR_ENLIST_IN_DTC, Int(0x10), 0), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, odbc2.dbc).state, "IM001");

    EnvConn h;
    Open(h);
    // SQL_DTC_DONE ends an enlistment; with none made there is nothing to end, and the state is
    // 25000.
    EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_ENLIST_IN_DTC, Int(SQL_DTC_DONE), 0), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "25000");
    // MS DTC is not there: its set-up fails.
    EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_ENLIST_IN_DTC, Int(0x10), 0), SQL_ERROR);
    auto d = DiagRec(SQL_HANDLE_DBC, h.dbc);
    EXPECT_EQ(d.state, "IM932");
    EXPECT_EQ(d.text, "[Zandorix][ODBC][Driver]Enlistment in DTC transaction failed ");
    // A failed set-up must leave neither a DTC object nor the enlisted mark behind, and the
    // connection must still disconnect normally.
    EXPECT_EQ(h.conn()->cn_dtc, nullptr);
    EXPECT_EQ(h.conn()->cn_dtcEnlisted, 0);
    ASSERT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_ENLIST_IN_DTC, Int(0x10), 0), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "08003");

    // An agent without the capability.
    fake_agent_set_property_int(0, PROP_CAPABILITIES, 0x159F);
    EnvConn n;
    Open(n);
    EXPECT_EQ(SQLSetConnectAttr(n.dbc, SQL_ATTR_ENLIST_IN_DTC, Int(0x10), 0), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, n.dbc).state, "IM001");
}

TEST_F(ConnAttributes, QuietModeOwnsTheMessageBoxes)
{
    EnvConn h;
    // The window handle is a global of the process and not a field of the connection, so setting
    // it here would carry over into later tests. It is saved first and put back at the end, which
    // the EXPECT checks, unlike ASSERT, always reach.
    const intptr_t saved = g_quietMode;
    // The answer is as wide as a pointer, so it needs an SQLULEN; the SQLUINTEGER used for other
    // attributes would be overrun on a 64-bit platform.
    SQLULEN window = 99;
    EXPECT_EQ(SQLGetConnectOption(h.dbc, SQL_QUIET_MODE, &window), SQL_SUCCESS);
    EXPECT_EQ(window, 0u);   // never set
    EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_QUIET_MODE, Int(0x4242), 0), SQL_SUCCESS);
    EXPECT_EQ(g_quietMode, 0x4242);
    EXPECT_EQ(SQLGetConnectAttr(h.dbc, SQL_ATTR_QUIET_MODE, &window, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(window, 0x4242u);
    g_quietMode = saved;
}

}  // namespace

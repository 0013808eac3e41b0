// The Java method wrappers: argument forms, result forms and failure codes,
// against recording stand-ins of the JDBC interfaces and against H2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_jdbc/conn/j-datasource.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/stmt/j-stmtcalls.h"
#include "jvm_env.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

using namespace zdx_jt;

namespace {

// Checks the wrappers that turn C arguments into Java calls, and Java results or exceptions into C
// outputs and ER_ codes. A test either scripts a Recorder, a proxy of a JDBC interface that gives
// set answers or throws set exceptions and logs its calls, or runs against an in-memory H2
// database. The fixture puts a statement on the base fixture's connection; c() and s() hand out
// the two records, and the one passed to a wrapper is the one whose error list takes the message.
// Messages stay in that list, so a test that expects it empty after a posted failure clears it
// first.
class Wrappers : public ServerTest<512> {
protected:
    // The base class must run first, because the statement is built on the connection it provides.
    void SetUp() override
    {
        ServerTest::SetUp();
        ts_ = std::make_unique<TestStmt>(*tc_);
    }
    // Takes the steps of SetUp in reverse: the statement refers to the connection and has to go
    // before it.
    void TearDown() override
    {
        ts_.reset();
        ServerTest::TearDown();
    }
    JdbcConn* c() { return &tc_->c; }
    JdbcStmt* s() { return &ts_->s; }
    // Builds the exception from reason, SQLSTATE and vendor code, in that order. The tests find
    // the state and the code again as the state and native fields of a posted error.
    jobject sqlex(const char* msg, const char* state, int code)
    {
        return jNewObject(e_, "java/sql/SQLException", "(Ljava/lang/String;Ljava/lang/String;I)V", jstr(msg),
                          jstr(state), static_cast<jint>(code));
    }
    // Works for classes whose static valueOf takes a String and returns the class itself. For
    // java/sql/Date the signature becomes (Ljava/lang/String;)Ljava/sql/Date;.
    jobject value_of(const char* cls, const char* text)
    {
        std::string sig = std::string("(Ljava/lang/String;)L") + cls + ";";
        return call_static(cls, "valueOf", sig.c_str(), jstr(text));
    }
    // The length is passed separately so that zero bytes count as data. A length of 0 gives an
    // empty array, which is not the same as a null answer.
    jbyteArray bytes(const char* data, int n)
    {
        jbyteArray a = e_->NewByteArray(n);
        e_->SetByteArrayRegion(a, 0, n, reinterpret_cast<const jbyte*>(data));
        return a;
    }
    // An H2 connection of its own for the data tests.
    jobject h2()
    {
        jobject conn = nullptr;
        // H2 drops a named in-memory database when its last connection closes, so a test that
        // closes this connection leaves no tables to the next one.
        EXPECT_EQ(_getConnection(c(), &conn, "org.h2.Driver", "jdbc:h2:mem:wrap", "sa", "", nullptr), 0);
        return conn;
    }
    // Executes sql on a new statement of conn and leaves the result set on
    // its first row.
    jobject first_row(jobject conn, const char* sql)
    {
        // The statement is left open on purpose of the result set: in JDBC, closing a statement
        // closes its current result set too.
        jobject st = nullptr;
        EXPECT_EQ(jCall<JM_Connection_createStatement>(c(), conn, &st), 0);
        jboolean isResult = 0;
        EXPECT_EQ(jCall<JM_Statement_execute>(s(), st, &isResult, sql), 0) << sql;
        jobject rs = nullptr;
        EXPECT_EQ(jCall<JM_Statement_getResultSet>(s(), st, &rs), 0);
        jboolean more = 0;
        // A new result set stands before its first row, so one next is needed before a getter may
        // be called.
        EXPECT_EQ(jCall<JM_ResultSet_next>(s(), rs, &more), 0);
        EXPECT_TRUE(more);
        return rs;
    }

    std::unique_ptr<TestStmt> ts_;
};

// ---- Connection and Statement ------------------------------------------------------

TEST_F(Wrappers, CatalogIntoBuffersOfEverySize)
{
    Recorder r("java.sql.Connection");
    r.answer("getCatalog", jstr("master_catalog"));
    char buf[32];
    strcpy(buf, "junk");
    // With room for one byte only the terminator fits, and the old "junk" must be gone. The call
    // still reports success.
    ASSERT_EQ(jCall<JM_Connection_getCatalog>(c(), r.proxy, JText{buf, 1, nullptr, c()->jc_wide}), 0);
    EXPECT_STREQ(buf, "");
    // Seven bytes hold the six characters of "master" and the terminator; the cut is not reported
    // as an error.
    ASSERT_EQ(jCall<JM_Connection_getCatalog>(c(), r.proxy, JText{buf, 7, nullptr, c()->jc_wide}), 0);
    EXPECT_STREQ(buf, "master");
    ASSERT_EQ(jCall<JM_Connection_getCatalog>(c(), r.proxy, JText{buf, sizeof buf, nullptr, c()->jc_wide}), 0);
    EXPECT_STREQ(buf, "master_catalog");
    // A null catalog reads as an empty text, so the buffer never keeps the name from the call
    // before.
    r.answer("getCatalog", nullptr);
    ASSERT_EQ(jCall<JM_Connection_getCatalog>(c(), r.proxy, JText{buf, sizeof buf, nullptr, c()->jc_wide}), 0);
    EXPECT_STREQ(buf, "");
}

TEST_F(Wrappers, ConnectionArguments)
{
    Recorder r("java.sql.Connection");
    // A Java boolean takes the low byte of the int: 256 is 0x100, whose low byte is 0, hence
    // false. 0x101 below has the low byte 1, hence true.
    EXPECT_EQ(jCall<JM_Connection_setAutoCommit>(c(), r.proxy, 256), 0);
    EXPECT_EQ(jCall<JM_Connection_setAutoCommit>(c(), r.proxy, 1), 0);
    EXPECT_EQ(jCall<JM_Connection_setReadOnly>(c(), r.proxy, 0x101), 0);
    // A null name reaches Java as an empty string, not as null.
    EXPECT_EQ(jCall<JM_Connection_setCatalog>(c(), r.proxy, static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(jCall<JM_Connection_setTransactionIsolation>(c(), r.proxy, 8), 0);
    EXPECT_EQ(jCall<JM_Connection_commit>(c(), r.proxy), 0);
    EXPECT_EQ(r.log(),
              "setAutoCommit(Boolean:false)\nsetAutoCommit(Boolean:true)\nsetReadOnly(Boolean:true)\n"
              "setCatalog('')\nsetTransactionIsolation(Integer:8)\ncommit()\n");
}

TEST_F(Wrappers, NativeSqlHandsOutANewString)
{
    Recorder r("java.sql.Connection");
    char* out = nullptr;
    // A null answer still yields an allocated empty text, so the caller can read and free the
    // result in the same way in both cases.
    r.answer("nativeSQL", nullptr);
    ASSERT_EQ(jCall<JM_Connection_nativeSQL>(c(), r.proxy, JNewText{&out}, "select 1"), 0);
    EXPECT_STREQ(out, "");
    free(out);
    r.answer("nativeSQL", jstr("SELECT 1"));
    // The null statement text is sent as an empty string, which the second line of the log shows.
    ASSERT_EQ(jCall<JM_Connection_nativeSQL>(c(), r.proxy, JNewText{&out}, static_cast<const char*>(nullptr)), 0);
    EXPECT_STREQ(out, "SELECT 1");
    free(out);
    EXPECT_EQ(r.log(), "nativeSQL('select 1')\nnativeSQL('')\n");
}

TEST_F(Wrappers, StatementCreationFailures)
{
    Recorder r("java.sql.Connection");
    r.fail("prepareStatement", sqlex("Incorrect syntax near 'FORM'", "42000", 102));
    // JStatementOf puts the new Java statement into js_jstmt of the record passed in, which is why
    // the call takes s() and not c(). On failure the field stays null. State 42000 comes back as
    // ER_SYNTAX, and the vendor code 102 is kept in the posted error.
    EXPECT_EQ(jCall<JM_Connection_prepareStatement>(s(), r.proxy, JStatementOf{}, static_cast<const char*>(nullptr)), ER_SYNTAX);
    EXPECT_EQ(s()->js_jstmt, nullptr);
    std::vector<Err> got = errors(&s()->js_errors);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].state, "42000");
    EXPECT_EQ(got[0].native, 102);
    EXPECT_EQ(r.log(), "prepareStatement('')\n");

    r.fail("createStatement", sqlex("link", "08S01", 0));
    // The SQLSTATE chooses the code: 08S01 gives ER_LINK_FAILURE here, while S0002 below gives the
    // same ER_SYNTAX as 42000 above.
    EXPECT_EQ(jCall<JM_Connection_createStatement>(s(), r.proxy, JStatementOf{}), ER_LINK_FAILURE);
    EXPECT_EQ(s()->js_jstmt, nullptr);

    r.fail("prepareCall", sqlex("no proc", "S0002", 2812));
    EXPECT_EQ(jCall<JM_Connection_prepareCall>(s(), r.proxy, JStatementOf{}, "{call p}"), ER_SYNTAX);

    // A second recorder is used because r is still set to fail its prepareStatement.
    Recorder ok("java.sql.Connection");
    Recorder stmt("java.sql.PreparedStatement");
    ok.answer("prepareStatement", stmt.proxy);
    EXPECT_EQ(jCall<JM_Connection_prepareStatement>(s(), ok.proxy, JStatementOf{}, "SELECT ?"), 0);
    EXPECT_NE(s()->js_jstmt, nullptr);
    // References to one object may differ in value, so identity has to be asked of the VM rather
    // than compared with ==.
    EXPECT_TRUE(e_->IsSameObject(s()->js_jstmt, stmt.proxy));
}

TEST_F(Wrappers, CommitFailureCarriesTheJavaState)
{
    Recorder r("java.sql.Connection");
    r.fail("rollback", sqlex("deadlock victim", "40001", 1205));
    // The state 40001 decides the result, ER_SERIALIZATION. The vendor code plays no part in the
    // return value but is kept as the native code.
    EXPECT_EQ(jCall<JM_Connection_rollback>(c(), r.proxy), ER_SERIALIZATION);
    std::vector<Err> got = errors(&c()->jc_errors);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].native, 1205);
    r.fail("setReadOnly", throwable(5));   // a warning is no failure
    EXPECT_EQ(jCall<JM_Connection_setReadOnly>(c(), r.proxy, 1), 0);
}

TEST_F(Wrappers, CloseAcceptsAnXAConnection)
{
    // The proxy implements XAConnection, which does not extend java.sql.Connection, although the
    // wrapper is named for Connection. The log shows that the object's own close was reached.
    Recorder xa("javax.sql.XAConnection");
    EXPECT_EQ(jCall<JM_Connection_close>(c(), xa.proxy), 0);
    EXPECT_EQ(xa.log(), "close()\n");
}

TEST_F(Wrappers, StatementExecuteAndSerial)
{
    Recorder r("java.sql.Statement");
    r.fail("execute", sqlex("bad", "42S02", 208));
    // Starts as 1 although the call is going to fail; only the return code and the posted state
    // are checked.
    jboolean isResult = 1;
    EXPECT_EQ(jCall<JM_Statement_execute>(s(), r.proxy, &isResult, "SELECT * FROM nowhere"), ER_SYNTAX);
    EXPECT_EQ(errors(&s()->js_errors)[0].state, "42S02");
    // Both the result flag and the SQL may be null. The failure set above still applies, and the
    // message goes to the connection's list this time because c() is passed.
    EXPECT_EQ(jCall<JM_Statement_execute>(c(), r.proxy, nullptr, static_cast<const char*>(nullptr)), ER_SYNTAX);
    // Clears the message of the first execute, so that the empty list checked below speaks for
    // getSerial alone.
    AgentErrClear(&s()->js_errors);
    jint serial = 5;
    // The plain Statement proxy has no serial to give. The wrapper answers ER_GENERAL, posts no
    // message and leaves no Java exception pending, so a caller can treat the lack of a serial as
    // normal.
    EXPECT_EQ(jStatement_getSerial(s(), r.proxy, &serial), ER_GENERAL);
    EXPECT_EQ(s()->js_errors.head, nullptr);
    EXPECT_FALSE(e_->ExceptionCheck());
    EXPECT_EQ(jCall<JM_Statement_setMaxRows>(s(), r.proxy, 10), 0);
    EXPECT_EQ(jCall<JM_Statement_setQueryTimeout>(s(), r.proxy, 30), 0);
    EXPECT_EQ(jCall<JM_Statement_setCursorName>(s(), r.proxy, "C1"), 0);
    // Searched for rather than compared as a whole, because the log also holds the earlier calls.
    EXPECT_NE(r.log().find("setMaxRows(Integer:10)\nsetQueryTimeout(Integer:30)\nsetCursorName('C1')\n"),
              std::string::npos);
}

// ---- PreparedStatement -------------------------------------------------------------

TEST_F(Wrappers, ScalarSettersPassTheLowBits)
{
    Recorder r("java.sql.PreparedStatement");
    // The narrow setters keep the low bits of the int: 300 - 256 = 44 as a byte, 70000 - 65536 =
    // 4464 as a short, and 256 has a low byte of 0, so the boolean is false.
    EXPECT_EQ(jCall<JM_PreparedStatement_setByte>(s(), r.proxy, 1, 300), 0);
    EXPECT_EQ(jCall<JM_PreparedStatement_setShort>(s(), r.proxy, 2, 70000), 0);
    EXPECT_EQ(jCall<JM_PreparedStatement_setBoolean>(s(), r.proxy, 3, 256), 0);
    EXPECT_EQ(jCall<JM_PreparedStatement_setInt>(s(), r.proxy, 4, -7), 0);
    EXPECT_EQ(jCall<JM_PreparedStatement_setLong>(s(), r.proxy, 5, INT64_MIN), 0);
    EXPECT_EQ(jCall<JM_PreparedStatement_setFloat>(s(), r.proxy, 6, 1.5f), 0);
    EXPECT_EQ(jCall<JM_PreparedStatement_setDouble>(s(), r.proxy, 7, -2.25), 0);
    EXPECT_EQ(jCall<JM_PreparedStatement_setNull>(s(), r.proxy, 8, 12), 0);
    // The length rules, not the terminator: 3 of the 6 characters are sent.
    EXPECT_EQ(jCall<JM_PreparedStatement_setString>(s(), r.proxy, 9, JValueText{"abcdef", 3, 0}), 0);
    // The middle byte is zero, so the array must be built from the length 3 and can't be read as a
    // C string.
    EXPECT_EQ(jCall<JM_PreparedStatement_setBytes>(s(), r.proxy, 10, JByteArray{"\x01\x00\xff", 3}), 0);
    EXPECT_EQ(r.log(),
              "setByte(Integer:1,Byte:44)\nsetShort(Integer:2,Short:4464)\nsetBoolean(Integer:3,Boolean:false)\n"
              "setInt(Integer:4,Integer:-7)\nsetLong(Integer:5,Long:-9223372036854775808)\n"
              "setFloat(Integer:6,Float:1.5)\nsetDouble(Integer:7,Double:-2.25)\nsetNull(Integer:8,Integer:12)\n"
              "setString(Integer:9,'abc')\nsetBytes(Integer:10,bytes:0100ff)\n");
}

// Dates and times go as java.time values: their calendar is the one the
// fetch reads them back with.
TEST_F(Wrappers, DateSettersPassJavaTimeValues)
{
    Recorder r("java.sql.PreparedStatement");
    // The fields are year, month, day, hour, minute, second and fraction, the last in nanoseconds:
    // 500000000 is shown as .500 in the log.
    SQL_TIMESTAMP_STRUCT d{2024, 2, 29, 0, 0, 0, 0};
    SQL_TIMESTAMP_STRUCT t{0, 0, 0, 13, 45, 30, 0};
    SQL_TIMESTAMP_STRUCT ts{2015, 6, 30, 23, 59, 59, 500000000};
    EXPECT_EQ(jPreparedStatement_setTemporal(s(), r.proxy, 1, JTemporal::Date, &d), 0);
    // The date fields are all 0, which is no valid date; a Time takes only the hour, minute and
    // second.
    EXPECT_EQ(jPreparedStatement_setTemporal(s(), r.proxy, 2, JTemporal::Time, &t), 0);
    EXPECT_EQ(jPreparedStatement_setTemporal(s(), r.proxy, 3, JTemporal::Timestamp, &ts), 0);
    EXPECT_EQ(r.log(),
              "setObject(Integer:1,LocalDate:2024-02-29)\nsetObject(Integer:2,LocalTime:13:45:30)\n"
              "setObject(Integer:3,LocalDateTime:2015-06-30T23:59:59.500)\n");
}

TEST_F(Wrappers, DecimalTextMustBeANumber)
{
    Recorder r("java.sql.PreparedStatement");
    // Only the first 5 characters are parsed, so the trailing xyz does no harm. The final zero
    // survives, as BigDecimal keeps the scale of its text.
    EXPECT_EQ(jCall<JM_PreparedStatement_setBigDecimal>(s(), r.proxy, 1, JDecimalText{{"12.50xyz", 5, 0}}), 0);
    EXPECT_EQ(r.log(), "setBigDecimal(Integer:1,BigDecimal:12.50)\n");
    // Text that is no number fails while the BigDecimal is made. The Java exception is posted with
    // its class name and the wrapper returns ER_GENERAL.
    EXPECT_EQ(jCall<JM_PreparedStatement_setBigDecimal>(s(), r.proxy, 2, JDecimalText{{"abc", 3, 0}}), ER_GENERAL);
    std::vector<Err> got = errors(&s()->js_errors);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].message.find("NumberFormatException"), std::string::npos) << got[0].message;
}

TEST_F(Wrappers, LongTextKeepsEveryCharacter)
{
    Recorder r("java.sql.PreparedStatement");
    // The literal is split after \x9f because the e that follows is a hex digit and would be taken
    // into the escape. These are 10 characters in 15 bytes; the loop adds 200 characters of 3
    // bytes each.
    std::string text = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xce\xa9 ";
    for (int i = 0; i < 200; i++) text += "\xe6\x97\xa5";
    EXPECT_EQ(jPreparedStatement_setCharacterStream(s(), r.proxy, 1, text.data(), static_cast<int>(text.size()), 0),
              0);
    std::string log = r.log();
    // The length given to Java counts characters, 10 + 200 = 210, while the wrapper was given the
    // 615 bytes of the UTF-8 text.
    EXPECT_EQ(log, "setCharacterStream(Integer:1,reader:" + text + ",Integer:210)\n");
    // The flag stays 1 after a stream was accepted; the next test shows a refusal setting it to 0.
    EXPECT_EQ(c()->jc_asciiStreams, 1);
}

TEST_F(Wrappers, RefusedStreamsFallBackForTheConnection)
{
    Recorder r("java.sql.PreparedStatement");
    r.fail("setCharacterStream", sqlex("streams unsupported", "HYC00", 0));
    r.fail("setBinaryStream", sqlex("streams unsupported", "HYC00", 0));
    // The first refusal is answered by sending the same value again with setString, and the flag
    // on the connection is cleared. The second call then goes straight to setString without trying
    // the stream.
    EXPECT_EQ(jPreparedStatement_setCharacterStream(s(), r.proxy, 1, "abc", 3, 0), 0);
    EXPECT_EQ(jPreparedStatement_setCharacterStream(s(), r.proxy, 2, "de", 2, 0), 0);
    // Binary streams have a flag of their own and go through the same two steps, with setBytes as
    // the fallback.
    EXPECT_EQ(jPreparedStatement_setBinaryStream(s(), r.proxy, 3, "\x01\x02", 2), 0);
    EXPECT_EQ(jPreparedStatement_setBinaryStream(s(), r.proxy, 4, "\x03", 1), 0);
    EXPECT_EQ(r.log(),
              "setCharacterStream(Integer:1,reader:abc,Integer:3)\nsetString(Integer:1,'abc')\n"
              "setString(Integer:2,'de')\n"
              "setBinaryStream(Integer:3,stream:0102,Integer:2)\nsetBytes(Integer:3,bytes:0102)\n"
              "setBytes(Integer:4,bytes:03)\n");
    EXPECT_EQ(c()->jc_asciiStreams, 0);
    EXPECT_EQ(c()->jc_binaryStreams, 0);
    // A refusal that the fallback makes good must not leave a message, or the caller would find an
    // error after a successful call.
    EXPECT_EQ(s()->js_errors.head, nullptr);
}

TEST_F(Wrappers, FailuresThatAreNotPosted)
{
    Recorder r("java.sql.PreparedStatement");
    r.fail("clearParameters", sqlex("closed", "HY010", 0));
    r.fail("getMetaData", sqlex("no metadata", "HYC00", 0));
    // A failing clearParameters counts as success, so its exception is dropped without a message.
    EXPECT_EQ(jCall<JM_PreparedStatement_clearParameters>(s(), r.proxy), 0);
    jobject md = nullptr;
    // Here the failure does show in the return code, but it is not posted either. In both cases
    // the pending Java exception has to be cleared, since most JNI calls are not allowed while one
    // is pending.
    EXPECT_EQ(jCall<JM_PreparedStatement_getMetaData>(s(), r.proxy, &md), ER_GENERAL);
    EXPECT_EQ(s()->js_errors.head, nullptr);
    EXPECT_FALSE(e_->ExceptionCheck());
    r.fail("setInt", sqlex("index out of range", "07009", 0));
    // A setter's failure is posted as usual, and state 07009 gives ER_BAD_DESC_INDEX.
    EXPECT_EQ(jCall<JM_PreparedStatement_setInt>(s(), r.proxy, 9, 1), ER_BAD_DESC_INDEX);
    EXPECT_EQ(errors(&s()->js_errors)[0].state, "07009");
}

// ---- CallableStatement ---------------------------------------------------------------

TEST_F(Wrappers, CallableOutputs)
{
    Recorder r("java.sql.CallableStatement");
    // The parts start as 1 so that the sum below proves they were written. The recorder has no
    // answer for getTimestamp yet and so returns null, which must set each part to 0.
    SQLSMALLINT y = 1;
    SQLUSMALLINT mo = 1, d = 1, h = 1, mi = 1, se = 1;
    SQLUINTEGER frac = 1;
    EXPECT_EQ(jCall<JM_CallableStatement_getTimestamp>(s(), r.proxy, JDateParts{&y, &mo, &d, &h, &mi, &se, &frac}, 1), 0);
    EXPECT_EQ(y + mo + d + h + mi + se + static_cast<int>(frac), 0);
    r.answer("wasNull", call_static("java/lang/Boolean", "valueOf", "(Z)Ljava/lang/Boolean;", JNI_TRUE));
    jboolean wasNull = 0;
    EXPECT_EQ(jCall<JM_CallableStatement_wasNull>(s(), r.proxy, &wasNull), 0);
    EXPECT_TRUE(wasNull);

    r.answer("getDate", value_of("java/sql/Date", "1899-12-31"));
    // Parts that are not wanted are passed as null pointers and skipped. The date lies before
    // 1970, so its time value in Java is negative.
    EXPECT_EQ(jCall<JM_CallableStatement_getDate>(s(), r.proxy, JDateParts{&y, &mo, &d, nullptr, nullptr, nullptr, nullptr}, 2), 0);
    EXPECT_EQ(y, 1899);
    EXPECT_EQ(mo, 12);
    EXPECT_EQ(d, 31);

    char buf[10];
    strcpy(buf, "xxxxxxxxx");
    int len = -1;
    r.answer("getString", jstr("abcdefghijklmnopqrst"));
    // Ten bytes take 9 characters and the terminator. The length reported is the 9 copied, not the
    // 20 of the value, and the cut returns 0.
    EXPECT_EQ(jCall<JM_CallableStatement_getString>(s(), r.proxy, JText{buf, sizeof buf, &len, 0}, 3), 0);
    EXPECT_STREQ(buf, "abcdefghi");
    EXPECT_EQ(len, 9);

    unsigned char b[4];
    r.answer("getBytes", bytes("\x01\x02\x03\x04\x05\x06", 6));
    // Bytes get no terminator, so all 4 places hold data; the length is again what was copied, 4
    // of 6.
    EXPECT_EQ(jCall<JM_CallableStatement_getBytes>(s(), r.proxy, JBytes{b, sizeof b, &len}, 4), 0);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(memcmp(b, "\x01\x02\x03\x04", 4), 0);
}

TEST_F(Wrappers, CallableLongValuesReplaceTheInputCopy)
{
    Recorder r("java.sql.CallableStatement");
    LongDataCell cell{};
    // The input copy is on the heap, as the wrapper replaces the cell's data and the test releases
    // what is there at the end with free.
    cell.ld_data = strdup("input value");
    cell.ld_length = 11;
    r.answer("getString", jstr("out"));
    EXPECT_EQ(jCall<JM_CallableStatement_getString>(s(), r.proxy, JLongValue{BT_LONGCHAR, &cell}, 1), 0);
    EXPECT_EQ(cell.ld_length, 3u);
    EXPECT_STREQ(static_cast<char*>(cell.ld_data), "out");
    r.answer("getString", nullptr);
    // A null value sets the length to 0 but leaves the buffer in place, so the length and not the
    // pointer tells that there is no data.
    void* kept = cell.ld_data;
    EXPECT_EQ(jCall<JM_CallableStatement_getString>(s(), r.proxy, JLongValue{BT_LONGCHAR, &cell}, 1), 0);
    EXPECT_EQ(cell.ld_length, 0u);
    EXPECT_EQ(cell.ld_data, kept);
    // An empty array differs from null in Java, yet the cell shows length 0 for both; its data
    // pointer must not be null here.
    r.answer("getBytes", bytes("", 0));
    EXPECT_EQ(jCall<JM_CallableStatement_getBytes>(s(), r.proxy, JLongValue{BT_LONGBINARY, &cell}, 2), 0);
    EXPECT_EQ(cell.ld_length, 0u);
    EXPECT_NE(cell.ld_data, nullptr);
    r.answer("getString", jstr("\xc3\xa9t\xc3\xa9"));
    EXPECT_EQ(jCall<JM_CallableStatement_getString>(s(), r.proxy, JLongValue{BT_LONGWCHAR, &cell}, 3), 0);
    // For wide text the length counts UTF-16 units: the 5 bytes of UTF-8 become 3 units, followed
    // by a zero unit at index 3 that the length leaves out.
    EXPECT_EQ(cell.ld_length, 3u);
    EXPECT_EQ(static_cast<char16_t*>(cell.ld_data)[0], u'\u00e9');
    EXPECT_EQ(static_cast<char16_t*>(cell.ld_data)[3], 0);
    free(cell.ld_data);
}

// ---- ResultSet -----------------------------------------------------------------------

TEST_F(Wrappers, CursorNameIsCutToTheBuffer)
{
    Recorder r("java.sql.ResultSet");
    r.answer("getCursorName", jstr("C12345"));
    char buf[16];
    uint16_t len = 0;
    // Five bytes hold "C123" and the terminator. Unlike the getString wrapper, this one reports
    // the cut as ER_TRUNCATED, and the length is the 4 characters that were copied.
    EXPECT_EQ(jResultSet_getCursorName(s(), r.proxy, buf, 5, &len), ER_TRUNCATED);
    EXPECT_STREQ(buf, "C123");
    EXPECT_EQ(len, 4);
    EXPECT_EQ(jResultSet_getCursorName(s(), r.proxy, buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "C12345");
    r.answer("getCursorName", nullptr);
    EXPECT_EQ(jResultSet_getCursorName(s(), r.proxy, buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "");
    // The truncation is told by the return code alone; no message was posted for it.
    EXPECT_EQ(s()->js_errors.head, nullptr);
}

TEST_F(Wrappers, LabelsAreNewTexts)
{
    Recorder r("java.sql.ResultSetMetaData");
    char* label = nullptr;
    // The recorder has no label to give and returns null, which becomes a new empty text that the
    // caller frees.
    EXPECT_EQ(jCall<JM_RSMD_getColumnLabel>(s(), r.proxy, JNewText{&label}, 1), 0);
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label, "");
    free(label);
    // The label has 42 characters, two more than the buffer function copies.
    r.answer("getColumnLabel", jstr("0123456789012345678901234567890123456789AB"));
    char buf[41];
    // Filling with z shows how far the function writes: a label of 40 characters or more fills the
    // first 40 bytes and gets no terminator, so byte 40 keeps its z. The result must be read with
    // a length.
    memset(buf, 'z', sizeof buf);
    EXPECT_EQ(jResultSetMetaData_getColumnLabelBuf(s(), r.proxy, 1, buf), 0);
    EXPECT_EQ(std::string(buf, 40), "0123456789012345678901234567890123456789");
    EXPECT_EQ(buf[40], 'z');
}

// A result's description, read in one call, answers failing metadata as a
// call per fact did: a failing getScale or getPrecision counts as 0 and
// leaves no message; a failing isAutoIncrement or isCaseSensitive leaves the
// two to be asked again when the attributes are wanted; any other failing
// call fails the describe with its own message and leaves no description.
TEST_F(Wrappers, DescribeAnswersFailingMetadata)
{
    const struct {
        const char* failing;   // null: none
        bool describeFails;
        int32_t precision;
        int32_t attrFlags;
    } cases[] = {
        {nullptr, false, 9, 0},
        {"getScale", false, 9, 0},
        {"getPrecision", false, 10, 0},   // a DECIMAL then takes its display size, less sign and point
        {"isAutoIncrement", false, 9, CDF_ATTRS_UNREAD},
        {"isCaseSensitive", false, 9, CDF_ATTRS_UNREAD},
        {"getColumnCount", true, 0, 0},
        {"getColumnType", true, 0, 0},
        {"getColumnDisplaySize", true, 0, 0},
        {"isNullable", true, 0, 0},
        {"isReadOnly", true, 0, 0},
        {"isWritable", true, 0, 0},
        {"getColumnLabel", true, 0, 0},
    };
    // Inside the loop, c is the table row and hides the fixture's c().
    for (const auto& c : cases) {
        const std::string name = c.failing ? c.failing : "none";
        Recorder md("java.sql.ResultSetMetaData");
        md.answer_int("getColumnCount", 1);
        md.answer_int("getColumnType", 3);   // DECIMAL
        md.answer_int("getColumnDisplaySize", 12);
        md.answer_int("getPrecision", 9);
        md.answer_int("getScale", 2);
        md.answer_int("isNullable", 0);
        md.answer("isWritable", call_static("java/lang/Boolean", "valueOf", "(Z)Ljava/lang/Boolean;", JNI_TRUE));
        md.answer("isAutoIncrement",
                  call_static("java/lang/Boolean", "valueOf", "(Z)Ljava/lang/Boolean;", JNI_TRUE));
        md.answer("getColumnLabel", jstr("amount"));
        // Set after the answers, so that the failure takes the place of the answer for the same
        // method. The other methods keep theirs, and each case differs from the first in one call
        // only.
        if (c.failing) md.fail(c.failing, sqlex("metadata refused", "HY000", 17));
        Recorder ps("java.sql.PreparedStatement");
        ps.answer("getMetaData", md.proxy);
        // js_jstmt holds a global reference, which the VM does not release by itself. The one from
        // the case before must be deleted before the field is overwritten.
        if (s()->js_jstmt) e_->DeleteGlobalRef(s()->js_jstmt);
        s()->js_jstmt = e_->NewGlobalRef(ps.proxy);
        // Each case looks at the whole list or at its head, so messages from a failing case before
        // it must be gone.
        AgentErrClear(&s()->js_errors);

        const int rc = JdbcDescribeResult(s(), 'L');
        if (c.describeFails) {
            EXPECT_NE(rc, 0) << name;
            ASSERT_NE(s()->js_errors.head, nullptr) << name;
            EXPECT_NE(strstr(s()->js_errors.head->message, "metadata refused"), nullptr)
                << name << ": " << s()->js_errors.head->message;
            // No half-built description may remain: the column count is 0 after a failure, even
            // where columns had been counted.
            EXPECT_EQ(s()->js_nCols, 0) << name;
            continue;
        }
        ASSERT_EQ(rc, 0) << name;
        EXPECT_EQ(s()->js_errors.head, nullptr) << name;
        ASSERT_EQ(s()->js_nCols, 1) << name;
        const COLDESC& cd = s()->js_cols[0];
        EXPECT_STREQ(cd.cd_label, "amount") << name;
        // With getPrecision failing, the display size of 12 less one place each for sign and point
        // gives 10; otherwise the answer 9 is kept.
        EXPECT_EQ(cd.cd_precision, c.precision) << name;
        EXPECT_EQ(cd.cd_scale, c.failing && !strcmp(c.failing, "getScale") ? 0 : 2) << name;
        EXPECT_EQ(cd.cd_flags & CDF_NULLABILITY_MASK, 0) << name;
        // The updatability is held in the flags from bit 4 up, hence the shift before the
        // comparison.
        EXPECT_EQ((cd.cd_flags & CDF_UPDATABLE_MASK) >> 4, 2) << name;   // writable
        EXPECT_EQ(cd.cd_flags & CDF_ATTRS_UNREAD, c.attrFlags) << name;
        // Read with the description unless it could not be.
        EXPECT_EQ((cd.cd_flags & CDF_AUTO_INCREMENT) != 0, c.attrFlags == 0) << name;
    }
    ColDescFree(s()->js_cols, s()->js_nCols);
    // Pointer and count are reset together, so that the statement does not keep a freed array.
    s()->js_cols = nullptr;
    s()->js_nCols = 0;
}

TEST_F(Wrappers, H2ValuesThroughTheGetters)
{
    jobject conn = h2();
    ASSERT_NE(conn, nullptr);
    // One row holds the awkward values: a decimal written with an exponent, a kept trailing zero,
    // the largest BIGINT, nulls, nanoseconds, an old date, empty binary data and a character
    // beyond ASCII.
    jobject rs = first_row(conn,
                           "SELECT CAST(1E+3 AS DECIMAL(10,0)), CAST(12.50 AS DECIMAL(6,2)), "
                           "CAST(9223372036854775807 AS BIGINT), 'abc', CAST(NULL AS DECIMAL(5,1)), "
                           "TIME '13:45:30', TIMESTAMP '2015-06-30 23:59:59.123456789', DATE '1899-12-31', "
                           "X'', CAST(NULL AS TIME), 'caf\xc3\xa9'");
    char buf[64];
    int len = 0;
    // The first decimal must read as 1000 and not in exponent form. The fifth column is NULL and
    // gives an empty text of length 0.
    const char* expected[] = {"1000", "12.50", "9223372036854775807", "abc", ""};
    for (int col = 1; col <= 5; col++) {
        ASSERT_EQ(jResultSet_getString_5(s(), rs, col, buf, &len, sizeof buf), 0) << col;
        EXPECT_STREQ(buf, expected[col - 1]) << col;
        EXPECT_EQ(len, static_cast<int>(strlen(expected[col - 1])));
    }
    jboolean wasNull = 0;
    // wasNull speaks of the column read last, here column 5, so no other getter may come between
    // the loop and this call.
    EXPECT_EQ(jCall<JM_ResultSet_wasNull>(s(), rs, &wasNull), 0);
    EXPECT_TRUE(wasNull);

    SQLUSMALLINT h = 0, mi = 0, se = 0, mo = 0, d = 0;
    SQLSMALLINT y = 0;
    SQLUINTEGER frac = 0;
    EXPECT_EQ(jCall<JM_ResultSet_getTime>(s(), rs, JDateParts{nullptr, nullptr, nullptr, &h, &mi, &se, nullptr}, 6), 0);
    // The parts are folded into one number for the comparison: 13 * 10000 + 45 * 100 + 30 =
    // 134530.
    EXPECT_EQ(h * 10000 + mi * 100 + se, 134530);
    EXPECT_EQ(jCall<JM_ResultSet_getTimestamp>(s(), rs, JDateParts{&y, &mo, &d, &h, &mi, &se, &frac}, 7), 0);
    EXPECT_EQ(y, 2015);
    EXPECT_EQ(mo * 100 + d, 630);
    EXPECT_EQ(h * 10000 + mi * 100 + se, 235959);
    // The fraction keeps all nine digits, so the value can't have passed through milliseconds.
    EXPECT_EQ(frac, 123456789u);
    EXPECT_EQ(jCall<JM_ResultSet_getDate>(s(), rs, JDateParts{&y, &mo, &d, nullptr, nullptr, nullptr, nullptr}, 8), 0);
    EXPECT_EQ(y * 10000 + mo * 100 + d, 18991231);

    LongDataCell cell{};
    EXPECT_EQ(jCall<JM_ResultSet_getBytes>(s(), rs, JLongValue{BT_LONGBINARY, &cell}, 9), 0);
    // An empty binary value has length 0. The cell's data is released without looking at it, since
    // free accepts a null pointer.
    EXPECT_EQ(cell.ld_length, 0u);
    free(cell.ld_data);
    // The parts are set to 9 first, so that the sum of 0 shows that a NULL time overwrites them.
    h = mi = se = 9;
    EXPECT_EQ(jCall<JM_ResultSet_getTime>(s(), rs, JDateParts{nullptr, nullptr, nullptr, &h, &mi, &se, nullptr}, 10), 0);
    EXPECT_EQ(h + mi + se, 0);

    char16_t w[8];
    // The size is in char16_t units, not bytes: the word has 4 units and leaves room for the
    // terminator at index 4.
    EXPECT_EQ(jCall<JM_ResultSet_getString>(s(), rs, JTextW{w, 8, &len}, 11), 0);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(w[3], u'\u00e9');
    EXPECT_EQ(w[4], 0);
    // Room for 3 units gives 2 and the terminator, and the call still returns 0.
    EXPECT_EQ(jCall<JM_ResultSet_getString>(s(), rs, JTextW{w, 3, &len}, 11), 0);
    EXPECT_EQ(len, 2);
    // The old data was freed above, so the cell is emptied before it is used again.
    cell = LongDataCell{};
    EXPECT_EQ(jCall<JM_ResultSet_getString>(s(), rs, JLongValue{BT_LONGCHAR, &cell}, 11), 0);
    // The same word that had 4 UTF-16 units has 5 bytes here, as its last letter takes 2 in UTF-8.
    EXPECT_EQ(cell.ld_length, 5u);
    EXPECT_STREQ(static_cast<char*>(cell.ld_data), "caf\xc3\xa9");
    free(cell.ld_data);

    jobject md = nullptr;
    EXPECT_EQ(jCall<JM_ResultSet_getMetaData>(s(), rs, &md), 0);
    jint count = 0, type = 0, precision = 0, scale = 0;
    EXPECT_EQ(jCall<JM_RSMD_getColumnCount>(s(), md, &count), 0);
    EXPECT_EQ(count, 11);
    EXPECT_EQ(jCall<JM_RSMD_getColumnType>(s(), md, &type, 2), 0);
    EXPECT_EQ(type, 3);   // DECIMAL
    EXPECT_EQ(jCall<JM_RSMD_getPrecision>(s(), md, &precision, 2), 0);
    EXPECT_EQ(jCall<JM_RSMD_getScale>(s(), md, &scale, 2), 0);
    // Precision 6 and scale 2 of the second column, put into one number: 6 * 100 + 2 = 602.
    EXPECT_EQ(precision * 100 + scale, 602);
    EXPECT_EQ(jCall<JM_ResultSet_close>(s(), rs), 0);
    EXPECT_EQ(jCall<JM_Connection_close>(c(), conn), 0);
}

TEST_F(Wrappers, H2ParametersRoundTrip)
{
    jobject conn = h2();
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(jCall<JM_Statement_execute>(c(), nullptr, nullptr, "x"), ER_SYNTAX);   // no statement: reported, not crashed
    AgentErrClear(&c()->jc_errors);
    jobject st = nullptr;
    ASSERT_EQ(jCall<JM_Connection_createStatement>(c(), conn, &st), 0);
    ASSERT_EQ(jCall<JM_Statement_execute>(c(), st, nullptr, "CREATE TABLE p(t CLOB, d DATE, ts TIMESTAMP(9), n DECIMAL(8,2), b BLOB)"), 0);
    ASSERT_EQ(jCall<JM_Connection_prepareStatement>(s(), conn, JStatementOf{}, "INSERT INTO p VALUES(?,?,?,?,?)"), 0);
    std::string text;
    // Every third character takes 2 bytes and the others 3: 1667 * 2 + 3333 * 3 = 13333 bytes.
    for (int i = 0; i < 5000; i++) text += (i % 3) ? "\xe2\x82\xac" : "\xc3\xa4";
    // This character lies outside the basic plane: 4 bytes in UTF-8 but a pair of surrogates in
    // Java, so a count of characters and one of UTF-16 units differ by one.
    text += "\xf0\x9f\x98\x80";
    EXPECT_EQ(jPreparedStatement_setCharacterStream(s(), s()->js_jstmt, 1, text.data(),
                                                   static_cast<int>(text.size()), 0),
              0);
    SQL_TIMESTAMP_STRUCT d{2024, 2, 29, 0, 0, 0, 0};
    SQL_TIMESTAMP_STRUCT ts{2015, 6, 30, 23, 59, 59, 500000000};
    EXPECT_EQ(jPreparedStatement_setTemporal(s(), s()->js_jstmt, 2, JTemporal::Date, &d), 0);
    EXPECT_EQ(jPreparedStatement_setTemporal(s(), s()->js_jstmt, 3, JTemporal::Timestamp, &ts), 0);
    EXPECT_EQ(jCall<JM_PreparedStatement_setBigDecimal>(s(), s()->js_jstmt, 4, JDecimalText{{"12.50", 5, 0}}), 0);
    EXPECT_EQ(jPreparedStatement_setBinaryStream(s(), s()->js_jstmt, 5, "\x00\x01\x02", 3), 0);
    // Starts as 1 so that the check below proves it was set: an INSERT gives no result set.
    jboolean isResult = 1;
    ASSERT_EQ(jCall<JM_PreparedStatement_execute>(s(), s()->js_jstmt, &isResult), 0)
        << errors(&s()->js_errors)[0].message;
    EXPECT_FALSE(isResult);

    // A second statement record is needed because s() still holds the INSERT in its js_jstmt.
    TestStmt q(*tc_);
    jobject rs = nullptr;
    jboolean more = 0;
    ASSERT_EQ(jCall<JM_Connection_prepareStatement>(&q.s, conn, JStatementOf{}, "SELECT t, d, ts, n, b FROM p"), 0);
    ASSERT_EQ(jCall<JM_PreparedStatement_execute>(&q.s, q.s.js_jstmt, &isResult), 0);
    ASSERT_EQ(jCall<JM_Statement_getResultSet>(&q.s, q.s.js_jstmt, &rs), 0);
    ASSERT_EQ(jCall<JM_ResultSet_next>(&q.s, rs, &more), 0);
    LongDataCell cell{};
    ASSERT_EQ(jCall<JM_ResultSet_getString>(&q.s, rs, JLongValue{BT_LONGCHAR, &cell}, 1), 0);
    // Built from the pointer and the length, so a wrong length shows as well as a wrong character.
    EXPECT_EQ(std::string(static_cast<char*>(cell.ld_data), cell.ld_length), text);
    free(cell.ld_data);
    SQLSMALLINT y;
    SQLUSMALLINT mo, dd, h, mi, se;
    SQLUINTEGER frac;
    EXPECT_EQ(jCall<JM_ResultSet_getDate>(&q.s, rs, JDateParts{&y, &mo, &dd, nullptr, nullptr, nullptr, nullptr}, 2), 0);
    EXPECT_EQ(y * 10000 + mo * 100 + dd, 20240229);
    EXPECT_EQ(jCall<JM_ResultSet_getTimestamp>(&q.s, rs, JDateParts{&y, &mo, &dd, &h, &mi, &se, &frac}, 3), 0);
    EXPECT_EQ(frac, 500000000u);
    char buf[32];
    int len;
    EXPECT_EQ(jResultSet_getString_5(&q.s, rs, 4, buf, &len, sizeof buf), 0);
    EXPECT_STREQ(buf, "12.50");
    unsigned char b[8];
    EXPECT_EQ(jCall<JM_ResultSet_getBytes>(&q.s, rs, JBytes{b, sizeof b, &len}, 5), 0);
    EXPECT_EQ(len, 3);
    // The buffer is not initialised, so comparing all 8 bytes also shows that the 5 places after
    // the data were filled with zeros.
    EXPECT_EQ(memcmp(b, "\x00\x01\x02\x00\x00\x00\x00\x00", 8), 0);
    EXPECT_EQ(jCall<JM_Connection_close>(c(), conn), 0);
}

// ---- DatabaseMetaData ----------------------------------------------------------------

TEST_F(Wrappers, CatalogArgumentsBecomeNullsOrEmptyStrings)
{
    Recorder r("java.sql.DatabaseMetaData");
    jobject out = nullptr;
    // An array and not a literal pointer, because getTables takes the list as writable text.
    char types[] = "'TABLE','VIEW'";
    // Empty and null are not treated alike in each place: the empty catalog becomes null, while
    // the empty schema stays an empty string and only a null schema stays null.
    EXPECT_EQ(jDatabaseMetaData_getTables(s(), r.proxy, "", "", nullptr, nullptr, &out), 0);
    EXPECT_EQ(jDatabaseMetaData_getTables(s(), r.proxy, "db", nullptr, "t%", types, &out), 0);
    // Null and empty arguments give the same call here: null for the catalog and empty strings for
    // the other three.
    EXPECT_EQ(jCatalogQuery<JM_DBMD_getColumns>(s(), r.proxy, &out, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(jCatalogQuery<JM_DBMD_getColumns>(s(), r.proxy, &out, "", "", "", ""), 0);
    EXPECT_EQ(jCatalogQuery<JM_DBMD_getProcedures>(s(), r.proxy, &out, nullptr, "", nullptr), 0);
    EXPECT_EQ(jCatalogQuery<JM_DBMD_getColumnPrivileges>(s(), r.proxy, &out, "", "", "", nullptr), 0);
    EXPECT_EQ(jCatalogQuery<JM_DBMD_getPrimaryKeys>(s(), r.proxy, &out, "", "", ""), 0);
    // The two flags follow the low byte rule again: 256 is false and 1 is true. The 0x100 in the
    // next call is false for the same reason.
    EXPECT_EQ(jCatalogQuery<JM_DBMD_getIndexInfo>(s(), r.proxy, &out, "c", "s", "t", 256, 1), 0);
    EXPECT_EQ(jCatalogQuery<JM_DBMD_getBestRowIdentifier>(s(), r.proxy, &out, nullptr, nullptr, "t", 2, 0x100), 0);
    EXPECT_EQ(jCatalogQuery<JM_DBMD_getBestRowIdentifier>(s(), r.proxy, &out, "", "", "t", 2, 0), 0);
    // Both tables' catalogs and the first schema are empty and become null, while the names that
    // are given pass unchanged.
    EXPECT_EQ(jCatalogQuery<JM_DBMD_getCrossReference>(s(), r.proxy, &out, "", "", "p", "", "s", "f"), 0);
    EXPECT_EQ(r.log(),
              "getTables(null,'',null,null)\n"
              "getTables('db',null,'t%',['TABLE';'VIEW';])\n"
              "getColumns(null,'','','')\n"
              "getColumns(null,'','','')\n"
              "getProcedures(null,null,'')\n"
              // A table is a name: an empty one is no table, never all of them.
              "getColumnPrivileges(null,null,'','')\n"
              "getPrimaryKeys(null,null,'')\n"
              "getIndexInfo('c','s','t',Boolean:false,Boolean:true)\n"
              "getBestRowIdentifier(null,null,'t',Integer:2,Boolean:false)\n"
              // Its result names no table: JDBC's empty catalog and schema.
              "getBestRowIdentifier('','','t',Integer:2,Boolean:false)\n"
              "getCrossReference(null,null,'p',null,'s','f')\n");
}

TEST_F(Wrappers, TableTypeArrays)
{
    // The shown form puts each element in quotes and ends it with a semicolon. Quotes around a
    // type are removed and an empty element between two commas is kept. After a comma and a space
    // the element starts with the space, so its opening quote stays and only the closing one goes.
    // An empty list gives a null array, which JDBC's getTables reads as all types.
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"'TABLE','VIEW'", "['TABLE';'VIEW';]"},
        {"TABLE,VIEW", "['TABLE';'VIEW';]"},
        {"TABLE,,VIEW", "['TABLE';'';'VIEW';]"},
        {"'TABLE', 'VIEW'", "['TABLE';' 'VIEW';]"},
        {"\"SYSTEM TABLE\"", "['SYSTEM TABLE';]"},
        {"", "null"},
    };
    for (const Case& c : cases) {
        // Each case gets a copy of its own, since the function takes writable text and the
        // literals must not be changed.
        std::string text = c.text;
        jobjectArray arr = nullptr;
        ASSERT_EQ(jNewStringArray(s(), text.data(), &arr), 0) << c.text;
        jobject shown = call_static("zandorix/test/Recorder", "show", "(Ljava/lang/Object;)Ljava/lang/String;", arr);
        EXPECT_EQ(str(shown), c.shown) << c.text;
    }
}

TEST_F(Wrappers, QuestionsByName)
{
    Recorder r("java.sql.DatabaseMetaData");
    char buf[4096];
    strcpy(buf, "junk");
    // The method is found by its name at run time. The recorder's null answer must overwrite the
    // "junk" with an empty text.
    EXPECT_EQ(jDatabaseMetaData_callString(c(), r.proxy, "getDatabaseProductName", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    r.answer_int("getMaxColumnNameLength", 128);
    jint v = 0;
    EXPECT_EQ(jDatabaseMetaData_callInt(c(), r.proxy, "getMaxColumnNameLength", &v), 0);
    EXPECT_EQ(v, 128);
    jboolean yes = 1;
    EXPECT_EQ(jCall<JM_DBMD_supportsConvert>(c(), r.proxy, &yes, 4, 12), 0);
    EXPECT_EQ(jCall<JM_DBMD_supportsTransactionIsolationLevel>(c(), r.proxy, &yes, 8), 0);
    EXPECT_NE(r.log().find("supportsConvert(Integer:4,Integer:12)\nsupportsTransactionIsolationLevel(Integer:8)\n"),
              std::string::npos);
    // A name the interface does not have makes the lookup fail with a Java error, which is posted
    // like an exception and returned as ER_GENERAL.
    EXPECT_EQ(jDatabaseMetaData_callBoolean(c(), r.proxy, "noSuchQuestion", &yes), ER_GENERAL);
    EXPECT_NE(errors(&c()->jc_errors)[0].message.find("NoSuchMethodError"), std::string::npos);

    // The same question is then put to a real driver, whose metadata object is no proxy of the
    // interface.
    jobject conn = h2();
    jobject md = nullptr;
    ASSERT_EQ(jCall<JM_Connection_getMetaData>(c(), conn, &md), 0);
    EXPECT_EQ(jDatabaseMetaData_callString(c(), md, "getDatabaseProductName", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "H2");
    jobject rs = nullptr;
    // The metadata came through the connection's record, but the result set it opens is read
    // through the statement's.
    EXPECT_EQ(jCall<JM_DBMD_getTypeInfo>(s(), md, &rs), 0);
    jboolean more = 0;
    EXPECT_EQ(jCall<JM_ResultSet_next>(s(), rs, &more), 0);
    EXPECT_TRUE(more);
    jCall<JM_Connection_close>(c(), conn);
}

}  // namespace

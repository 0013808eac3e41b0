// Diagnostics through SQLError, SQLGetDiagRec and SQLGetDiagField: agent
// texts and the driver's own codes, ODBC 2 and 3 states, truncation, and the
// wide forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "agent/errcodes.h"
#include "odbc/handles/diag.h"
#include "odbc_lib.h"
#include "util/utf8.h"

using zdx_test::DiagRec;
using zdx_test::EnvConn;

namespace {

// This prefix heads the texts the driver words itself. Agent texts get only "[Zandorix][ODBC]",
// whose 16 characters are the 16 in the length checks below.
const std::string kDrv = "[Zandorix][ODBC][Driver]";

// utf8_dup_wcs hands back a heap copy that must be freed here, after its bytes are in the returned
// string. A null result becomes an empty string, and free accepts null. The input has to be
// terminated, so a buffer whose terminator is missing would be read past its end.
std::string Narrow(const SQLWCHAR* w)
{
    char* s = utf8_dup_wcs(reinterpret_cast<const char16_t*>(w));
    std::string r = s ? s : "";
    free(s);
    return r;
}

TEST(Diagnostics, AgentTextCarriesItsState)
{
    EnvConn h;
    // The trailing "[SQLSTATE:28000]" is taken off the text and becomes the state, while the
    // agent's own bracketed name stays behind the added prefix. The native code comes from the
    // separate argument, not from the text.
    ConnAddMessage(h.conn(), "[Vantor Edition]Login failed[SQLSTATE:28000]", 18456);
    auto d = DiagRec(SQL_HANDLE_DBC, h.dbc);
    EXPECT_EQ(d.rc, SQL_SUCCESS);
    EXPECT_EQ(d.state, "28000");
    EXPECT_EQ(d.text, "[Zandorix][ODBC][Vantor Edition]Login failed");
    EXPECT_EQ(d.native, 18456);
}

TEST(Diagnostics, TextWithoutStateIsGeneralErrorInTheEnvironmentsVersion)
{
    // The same message is read under both environment versions, since a text without a state
    // suffix gets its general error state from the version: S1000 for 2, HY000 for 3.
    for (int version : {2, 3}) {
        EnvConn h(version);
        ConnAddMessage(h.conn(), "  something broke", 0);
        auto d = DiagRec(SQL_HANDLE_DBC, h.dbc);
        EXPECT_EQ(d.state, version == 3 ? "HY000" : "S1000");
        EXPECT_EQ(d.text, "[Zandorix][ODBC]something broke");   // leading blanks skipped
    }
}

TEST(Diagnostics, PendingCodeReadsItsRow)
{
    for (int version : {2, 3}) {
        EnvConn h(version);
        // Setting cn_error with no message queued makes the record come from the code alone. The
        // native code is then 0, not the value of cn_error.
        h.conn()->cn_error = ER_SEQUENCE;
        auto d = DiagRec(SQL_HANDLE_DBC, h.dbc);
        EXPECT_EQ(d.rc, SQL_SUCCESS);
        EXPECT_EQ(d.state, version == 3 ? "HY010" : "S1010");
        EXPECT_EQ(d.text, kDrv + "Function sequence error");
        EXPECT_EQ(d.native, 0);
    }
}

TEST(Diagnostics, UndefinedCodeAsksForANewerClient)
{
    EnvConn h(2);
    // One connection can serve both codes because reading a diagnostic leaves it in place and the
    // second assignment simply replaces the first. The number in the expected text is the code
    // itself, for instance "Undefined errorcode (200)."
    for (int code : {200, 78}) {
        h.conn()->cn_error = code;
        auto d = DiagRec(SQL_HANDLE_DBC, h.dbc);
        EXPECT_EQ(d.state, "S1000");
        EXPECT_EQ(d.text, kDrv + "Undefined errorcode (" + std::to_string(code) + ").\nPlease install a newer client.");
    }
}

TEST(Diagnostics, SqlErrorConsumesMessagesThenThePendingCode)
{
    EnvConn h;
    Conn* c = h.conn();
    ConnAddMessage(c, "first[SQLSTATE:42000]", 1);
    ConnAddMessage(c, "second[SQLSTATE:01000]", 2);
    // Two messages and a code are pending together. SQLError is to return the messages in the
    // order they were added, and the code must not show up as a third record.
    c->cn_error = ER_GENERAL;
    SQLCHAR state[6], text[100];
    SQLINTEGER native;
    SQLSMALLINT len;
    // With the environment and statement null, the connection handle selects whose diagnostics are
    // read. Each successful call removes the record it returns, so the same call repeated yields
    // the next message.
    ASSERT_EQ(SQLError(nullptr, h.dbc, nullptr, state, &native, text, sizeof text, &len), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "[Zandorix][ODBC]first");
    EXPECT_EQ(native, 1);
    ASSERT_EQ(SQLError(nullptr, h.dbc, nullptr, state, &native, text, sizeof text, &len), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "[Zandorix][ODBC]second");
    EXPECT_STREQ(reinterpret_cast<char*>(state), "01000");
    // The first call cleared the pending code, so nothing is left.
    EXPECT_EQ(SQLError(nullptr, h.dbc, nullptr, state, &native, text, sizeof text, &len), SQL_NO_DATA);
    // Running out of records still writes the outputs: the state becomes "00000" and the length 0,
    // so a caller never sees values left from the call before.
    EXPECT_STREQ(reinterpret_cast<char*>(state), "00000");
    EXPECT_EQ(len, 0);
    // With all three handles null there is nothing to read from, which is reported as an invalid
    // handle and not as the end of the records.
    EXPECT_EQ(SQLError(nullptr, nullptr, nullptr, state, &native, text, sizeof text, &len), SQL_INVALID_HANDLE);
}

TEST(Diagnostics, GetDiagRecCountsMessagesOrThePendingCode)
{
    EnvConn h;
    // Without messages, the pending code counts as exactly one record: 1 finds it and 2 is past
    // the end. The code stays set for the rest of the test, which the message checks further down
    // depend on.
    h.conn()->cn_error = ER_BAD_ARGUMENT;
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc, 1).state, "HY009");
    auto d = DiagRec(SQL_HANDLE_DBC, h.dbc, 2);
    EXPECT_EQ(d.rc, SQL_NO_DATA);
    EXPECT_EQ(d.state, "00000");
    // Reading does not consume: the record is still there, also for record 0.
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc, 0).state, "HY009");

    ConnAddMessage(h.conn(), "a[SQLSTATE:22012]", 0);
    ConnAddMessage(h.conn(), "b[SQLSTATE:22003]", 0);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc, 2).state, "22003");   // the same in ODBC 3
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc, 3).rc, SQL_NO_DATA);   // the pending code is hidden behind messages

    SQLCHAR text[10];
    SQLSMALLINT len;
    // A negative buffer length is an error even though record 1 exists, and 7 is not a valid
    // handle type.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, h.dbc, 1, nullptr, nullptr, text, -1, &len), SQL_ERROR);
    EXPECT_EQ(SQLGetDiagRec(7, h.dbc, 1, nullptr, nullptr, text, sizeof text, &len), SQL_INVALID_HANDLE);
}

TEST(Diagnostics, CutTextsAreTerminatedAndReportTheirFullLength)
{
    EnvConn h;
    const std::string body(40, 'm');
    ConnAddMessage(h.conn(), body.c_str(), 0);
    SQLCHAR text[10];
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, h.dbc, 1, nullptr, nullptr, text, sizeof text, &len),
              SQL_SUCCESS_WITH_INFO);
    // Ten bytes hold nine characters and the terminator, hence the missing bracket. The reported
    // length is that of the uncut text, 16 for the prefix plus 40 for the body.
    EXPECT_STREQ(reinterpret_cast<char*>(text), "[Zandorix");
    EXPECT_EQ(len, 40 + 16);

    // The driver's own texts are cut the same way, never left stale.
    EnvConn h2;
    h2.conn()->cn_error = ER_NOT_SUPPORTED;
    SQLCHAR small[12];
    // Filling the buffer first makes an untouched or unterminated result fail the comparison.
    memset(small, 'X', sizeof small);
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, h2.dbc, 1, nullptr, nullptr, small, sizeof small, &len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char*>(small), "[Zandorix][");
    // The prefix has 24 characters and the sentence 37, so 61 is reported although only 11 fit
    // beside the terminator.
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(kDrv.size() + strlen("Driver does not support this function")));
}

TEST(Diagnostics, NextDispatchedCallClearsTheDiagnostics)
{
    EnvConn h;
    ConnAddMessage(h.conn(), "old", 0);
    // Both a message and a code are set, because a record left from either one would keep the
    // final read from returning SQL_NO_DATA.
    h.conn()->cn_error = ER_GENERAL;
    DiagRec(SQL_HANDLE_DBC, h.dbc);   // reading keeps them
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).rc, SQL_SUCCESS);
    SQLUSMALLINT exists;
    // SQLGetFunctions merely stands for an ordinary call on the connection; its answer in exists
    // is not looked at.
    ASSERT_EQ(SQLGetFunctions(h.dbc, SQL_API_SQLFETCH, &exists), SQL_SUCCESS);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).rc, SQL_NO_DATA);
}

TEST(Diagnostics, GetDiagFieldHeaderAndRecordFields)
{
    EnvConn h;
    SQLINTEGER n = 0;
    SQLSMALLINT len;
    // With nothing recorded the header count is still expected to be 1, although asking for record
    // 1 itself returns SQL_NO_DATA.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, h.dbc, 0, SQL_DIAG_NUMBER, &n, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, h.dbc, 0, SQL_DIAG_RETURNCODE, &n, 0, &len), SQL_SUCCESS);
    // Row count and dynamic function are header fields of statements, so a connection handle gets
    // SQL_ERROR for them.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, h.dbc, 0, SQL_DIAG_ROW_COUNT, &n, 0, &len), SQL_ERROR);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, h.dbc, 0, SQL_DIAG_DYNAMIC_FUNCTION, &n, 0, &len), SQL_ERROR);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_MESSAGE_TEXT, &n, 0, &len), SQL_NO_DATA);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, h.dbc, 2, SQL_DIAG_SQLSTATE, &n, 0, &len), SQL_NO_DATA);

    Conn* c = h.conn();
    c->cn_dsn = strdup("mydsn");
    // The two states are chosen for their origins: class IM is defined by ODBC and class 22 by ISO
    // 9075, which the origin fields below must tell apart.
    ConnAddMessage(c, "x[SQLSTATE:IM002]", 5);
    ConnAddMessage(c, "y[SQLSTATE:22003]", 6);
    SQLCHAR buf[64];
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, h.dbc, 0, SQL_DIAG_NUMBER, &n, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, h.dbc, 2, SQL_DIAG_SQLSTATE, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "22003");
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, h.dbc, 2, SQL_DIAG_NATIVE, &n, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_CLASS_ORIGIN, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "ODBC 3.0");
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, h.dbc, 2, SQL_DIAG_SUBCLASS_ORIGIN, buf, sizeof buf, &len),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "ISO 9075");
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_CONNECTION_NAME, buf, sizeof buf, &len),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "mydsn");
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_MESSAGE_TEXT, buf, 8, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "[Zandor");
    // Seven characters fit in the 8 bytes, but the length is that of "[Zandorix][ODBC]x", 16 + 1.
    EXPECT_EQ(len, 17);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_ROW_NUMBER, buf, 0, &len), SQL_ERROR);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, h.dbc, 1, 12345, buf, 0, &len), SQL_SUCCESS);

    // Environments have no data source.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_ENV, h.env, 1, SQL_DIAG_SERVER_NAME, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "");
}

TEST(Diagnostics, WideFormsConvertStateAndText)
{
    EnvConn h;
    // The accented letter is two bytes in UTF-8 but one wide character, so a byte count of 28
    // would show up against the expected 27. The space after \xA9 also ends the hex escape, which
    // would otherwise take in a following "c" as a digit.
    ConnAddMessage(h.conn(), "caf\xC3\xA9 closed[SQLSTATE:08S01]", 0);
    SQLWCHAR state[6], text[64];
    SQLINTEGER native;
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, h.dbc, 1, state, &native, text, 64, &len), SQL_SUCCESS);
    EXPECT_EQ(Narrow(state), "08S01");
    EXPECT_EQ(Narrow(text), "[Zandorix][ODBC]caf\xC3\xA9 closed");
    EXPECT_EQ(len, 16 + 11);   // characters, not bytes

    // Cut or not asked for, the text's full length in characters.
    SQLWCHAR small[5];
    // The buffer size is given in characters here: 5 leaves room for four and the terminator.
    ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, h.dbc, 1, state, &native, small, 5, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Narrow(small), "[Zan");
    EXPECT_EQ(len, 27);
    len = 0;
    // A null buffer asks only for the length and succeeds, whereas a real buffer of size 0 counts
    // as cut and returns SQL_SUCCESS_WITH_INFO. Resetting len beforehand shows that this call sets
    // it.
    ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, h.dbc, 1, state, &native, nullptr, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 27);
    ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, h.dbc, 1, state, &native, small, 0, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 27);

    SQLWCHAR field[64];
    // Unlike SQLGetDiagRecW, this function measures both the buffer and the result in bytes, so
    // the five characters of the state come back as 10.
    ASSERT_EQ(SQLGetDiagFieldW(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_SQLSTATE, field, sizeof field, &len), SQL_SUCCESS);
    EXPECT_EQ(Narrow(field), "08S01");
    EXPECT_EQ(len, 10);   // bytes

    // SQLErrorW reports the full length in characters and consumes the record.
    ASSERT_EQ(SQLErrorW(nullptr, h.dbc, nullptr, state, &native, text, 64, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 27);
    ConnAddMessage(h.conn(), "plain text of 36 characters in total", 0);
    // A cut read consumes the record too: the rest of the text cannot be fetched by calling again,
    // and the next call finds no data.
    ASSERT_EQ(SQLErrorW(nullptr, h.dbc, nullptr, state, &native, small, 5, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Narrow(small), "[Zan");
    EXPECT_EQ(len, 16 + 36);
    EXPECT_EQ(SQLErrorW(nullptr, h.dbc, nullptr, state, &native, text, 64, &len), SQL_NO_DATA);
    EXPECT_EQ(Narrow(state), "00000");
}

// A message far longer than any fixed buffer: every form reports its whole
// length (characters for W, bytes for A) and cuts the text it writes.
TEST(Diagnostics, LongMessagesReportTheirWholeLength)
{
    EnvConn h;
    std::string body;
    for (int i = 0; i < 200; ++i) body += "\xC3\xA9t\xC3\xA9 ";   // 4 characters, 6 bytes
    ConnAddMessage(h.conn(), (body + "[SQLSTATE:42000]").c_str(), 0);
    // The prefix is plain ASCII and counts 16 either way. The body gives 200 * 4 = 800 characters
    // or 200 * 6 = 1200 bytes, and the state suffix is not counted.
    const int chars = 16 + 800, bytes = 16 + 1200;
    SQLWCHAR wbuf[10];
    SQLCHAR abuf[10];
    SQLSMALLINT len = 0;
    SQLINTEGER native;
    SQLCHAR state[6];
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, h.dbc, 1, state, &native, abuf, sizeof abuf, &len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, bytes);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_MESSAGE_TEXT, abuf, sizeof abuf, &len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, bytes);
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_MESSAGE_TEXT, wbuf, sizeof wbuf, &len),
              SQL_SUCCESS_WITH_INFO);
    // The field form reports bytes, two for each wide character: 2 * 816 = 1632.
    EXPECT_EQ(len, 2 * chars);
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, h.dbc, 1, nullptr, &native, wbuf, 10, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, chars);
    EXPECT_EQ(Narrow(wbuf), "[Zandorix");
    // SQLErrorW has to come last, since it removes the record that the calls above all read. A
    // null state pointer is accepted here as well.
    EXPECT_EQ(SQLErrorW(nullptr, h.dbc, nullptr, nullptr, &native, wbuf, 10, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, chars);
}

TEST(Diagnostics, MessageListKeepsOrder)
{
    DiagMsg* list = nullptr;
    // The list starts as a null head, and DiagAppend takes its address so that the first append
    // can set it.
    DiagAppend(&list, "one", 1);
    DiagAppend(&list, "two", 2);
    DiagAppend(&list, "three", 3);
    EXPECT_EQ(DiagCount(list), 3);
    int32_t native = 0;
    // Positions count from 1, with 0 also giving the first message. A position past the end, such
    // as 4 of 3, gives null.
    EXPECT_STREQ(DiagNthMessage(list, 0, &native), "one");
    EXPECT_STREQ(DiagNthMessage(list, 3, &native), "three");
    EXPECT_EQ(native, 3);
    EXPECT_EQ(DiagNthMessage(list, 4, &native), nullptr);
    // DiagPop unlinks the first message and passes its text to the caller, who must free it.
    // FreeMessageList then releases the two that remain and resets the head to null.
    char* first = DiagPop(&list, &native);
    EXPECT_STREQ(first, "one");
    free(first);
    FreeMessageList(&list);
    EXPECT_EQ(list, nullptr);
}

}  // namespace

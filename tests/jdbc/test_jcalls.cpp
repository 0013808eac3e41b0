// The JNI call layer: calling by name, strings both ways, and Java
// exceptions of every kind turned into agent errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_jdbc/j-errors.h"
#include "drv_jdbc/jni/j-common-conv.h"
#include "drv_jdbc/jni/j-common.h"
#include "jvm_env.h"
#include "plat/plat_codepage.h"
#include "rowset/dataset.h"
#include "util/utlog.h"

using namespace zdx_jt;

namespace {

class JniCalls : public ServerTest<> {
protected:
    jobject new_thrower()
    {
        return jNewObject(e_, "zandorix/test/Thrower", "()V");
    }
    std::u16string javaText(jstring s)
    {
        if (!s) return u"(null)";
        std::u16string out(static_cast<size_t>(e_->GetStringLength(s)), u'\0');
        e_->GetStringRegion(s, 0, static_cast<jsize>(out.size()), reinterpret_cast<jchar*>(out.data()));
        e_->DeleteLocalRef(s);
        return out;
    }

};

TEST_F(JniCalls, ExceptionKindsBecomeAgentErrors)
{
    std::string longMessage;
    for (int i = 0; i < 2047; i++) longMessage += static_cast<char>('a' + i % 26);
    struct Case {
        int kind;
        int code;                 // 0: dropped
        const char* state;
        int native;
        std::string message;      // empty: only a prefix check below
    } cases[] = {
        {0, ER_INTEGRITY, "23000", 2627, "Violation of PRIMARY KEY constraint"},
        {1, ER_GENERAL, "S1000", 7, "no state"},
        {2, ER_GENERAL, "HY000", 1, "generic"},
        {3, ER_LINK_FAILURE, "08S01", 0, "link down"},
        {4, ER_ACCESS, "42000", 229, "no access"},
        {5, 0, nullptr, 0, ""},
        {6, ER_GENERAL, "S1000", 0, "java.lang.IllegalStateException: not SQL"},
        {7, ER_GENERAL, "S1000", 3, longMessage},
        {8, 57, "22001", 8, "tab here line caf\xc3\xa9 \xc3\xbc" "ber"},
        {9, ER_GENERAL, "S1000", 0, "javax.transaction.xa.XAException"},
        {10, ER_GENERAL, "HY", 10, "short state"},
        {11, ER_SERIALIZATION, "40001", 11, ""},
        // A link that broke is the link failure; a connect refused stays so.
        {12, ER_LINK_FAILURE, "08S01", 0, "I/O error"},
        {13, ER_CANT_CONNECT, "08001", 0, "refused"},
        {14, ER_LINK_FAILURE, "08S01", 90121, "already closed"},
        // A failure is never reported with the state of a success.
        {15, ER_GENERAL, "S1000", 15, "state of a success"},
    };
    jobject thrower = new_thrower();
    ASSERT_NE(thrower, nullptr);
    tc_->c.jc_wide = 1;   // UTF-8 both ways, so the accented text is exact
    for (const Case& c : cases) {
        AgentErrList list{};
        EXPECT_EQ(CallVoidMethod(e_, thrower, nullptr, "raise", "(I)V", static_cast<jint>(c.kind)), ER_GENERAL);
        EXPECT_EQ(CheckException(e_, 1, &list), c.code) << "kind " << c.kind;
        EXPECT_FALSE(e_->ExceptionCheck());
        std::vector<Err> got = errors(&list);
        if (!c.state) {
            EXPECT_TRUE(got.empty()) << "kind " << c.kind;
        } else {
            ASSERT_EQ(got.size(), 1u) << "kind " << c.kind;
            EXPECT_EQ(got[0].state, c.state) << "kind " << c.kind;
            EXPECT_EQ(got[0].native, c.native) << "kind " << c.kind;
            EXPECT_EQ(got[0].message, c.message) << "kind " << c.kind;
        }
        AgentErrClear(&list);
    }
}

// A failure's causes follow its message, each once: its class and message,
// its class alone when the message already gives its text, nothing when the
// message gives it whole; a chain that loops ends; a long cause is cut
// before a character, and the message keeps within its room.
TEST_F(JniCalls, CausesFollowTheMessageOnce)
{
    std::string cut;
    for (int i = 0; i < 128; i++) cut += "\xc3\xa9";
    const struct {
        int kind;
        std::string message;
    } cases[] = {
        {16, "The connection attempt failed. Caused by: java.net.SocketTimeoutException: Read timed out"},
        {17, "Network error IOException: Connection refused Caused by: java.net.ConnectException"},
        {18, "java.lang.RuntimeException: java.io.IOException: disk full"},
        {19, "outer Caused by: java.lang.IllegalStateException: inner"},
        {20, "failed Caused by: java.lang.RuntimeException: " + cut.substr(0, 256 - 28) +
                 " Caused by: java.io.IOException: deepest"},
    };
    jobject thrower = new_thrower();
    ASSERT_NE(thrower, nullptr);
    for (const auto& c : cases) {
        AgentErrList list{};
        EXPECT_EQ(CallVoidMethod(e_, thrower, nullptr, "raise", "(I)V", static_cast<jint>(c.kind)), ER_GENERAL);
        CheckException(e_, 1, &list);
        EXPECT_FALSE(e_->ExceptionCheck());
        std::vector<Err> got = errors(&list);
        ASSERT_EQ(got.size(), 1u) << "kind " << c.kind;
        EXPECT_EQ(got[0].message, c.message) << "kind " << c.kind;
        AgentErrClear(&list);
    }
}

// A Java failure on a registered connection, collected as the ODBC layer
// collects it.
TEST_F(JniCalls, ErrorTextsReachDrvGetErrors)
{
    HandleId id = 0;
    ASSERT_EQ(HndlAlloc(&g_agentConnTable, &id, &tc_->c), 0);
    jobject thrower = new_thrower();
    CallVoidMethod(e_, thrower, nullptr, "raise", "(I)V", 0);
    EXPECT_EQ(CheckException(e_, 0, &tc_->c.jc_errors), ER_INTEGRITY);
    MSGLIST m{};
    ASSERT_EQ(DRV_GetErrors(static_cast<int32_t>(id), &m), 0);
    ASSERT_EQ(m.count, 1u);
    EXPECT_EQ(m.code, 2627u);
    EXPECT_STREQ(m.texts[0], "[Vantor Edition]Violation of PRIMARY KEY constraint[SQLSTATE:23000]");
    free(m.texts[0]);
    free(m.texts);
    ASSERT_EQ(DRV_GetErrors(static_cast<int32_t>(id), &m), 0);
    EXPECT_EQ(m.count, 0u);
    HndlFree(&g_agentConnTable, id);
}

TEST_F(JniCalls, MissingMethodIsANoSuchMethodError)
{
    jobject thrower = new_thrower();
    jint v = 0;
    EXPECT_EQ(CallIntMethod(e_, thrower, nullptr, "noSuchMethod", "()I", &v), ER_GENERAL);
    EXPECT_TRUE(e_->ExceptionCheck());   // left pending for the caller
    EXPECT_EQ(CheckException(e_, 0, &tc_->c.jc_errors), ER_GENERAL);
    std::vector<Err> got = errors(&tc_->c.jc_errors);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].state, "S1000");
    EXPECT_EQ(got[0].message.rfind("java.lang.NoSuchMethodError", 0), 0u) << got[0].message;
}

TEST_F(JniCalls, NullObjectIsReportedAsNullPointer)
{
    EXPECT_EQ(CallVoidMethod(e_, nullptr, nullptr, "close", "()V"), ER_GENERAL);
    EXPECT_EQ(CheckException(e_, 0, &tc_->c.jc_errors), ER_GENERAL);
    std::vector<Err> got = errors(&tc_->c.jc_errors);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message,
              "java.lang.NullPointerException: NullPointerException in 'obj'  for 'close' JAVA call");
}

TEST_F(JniCalls, TwoFailuresLeaveTheSecond)
{
    jobject thrower = new_thrower();
    CallVoidMethod(e_, thrower, nullptr, "raise", "(I)V", 0);
    CheckException(e_, 0, &tc_->c.jc_errors);
    CallVoidMethod(e_, thrower, nullptr, "raise", "(I)V", 3);
    CheckException(e_, 0, &tc_->c.jc_errors);
    std::vector<Err> got = errors(&tc_->c.jc_errors);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].state, "08S01");
}

TEST_F(JniCalls, StringsBothWays)
{
    // UTF-8 flag: modified UTF-8, a character beyond U+FFFF as six bytes.
    const char* cesu = "x\xed\xa0\xbd\xed\xb8\x80y";   // U+1F600 as two surrogates
    jstring s = jNewString(e_, cesu, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(e_->GetStringLength(s), 4);
    char* back = jStringDup(e_, s, 1);
    EXPECT_STREQ(back, cesu);
    free(back);

    // Platform character set (UTF-8 here): the same text as 4-byte UTF-8.
    back = jStringDup(e_, s, 0);
    EXPECT_STREQ(back, "x\xf0\x9f\x98\x80y");
    free(back);
    jstring p = jNewString(e_, "caf\xc3\xa9", 0);
    EXPECT_EQ(e_->GetStringLength(p), 4);
    JStrChars h;
    ASSERT_EQ(jStringGetChars(e_, p, &h, 0), 0);
    EXPECT_EQ(h.length, 5);
    EXPECT_EQ(memcmp(h.chars, "caf\xc3\xa9", 5), 0);
    jStringReleaseChars(e_, &h);

    // Length-bounded text stops at a NUL among its bytes.
    bool noMemory = true;
    jstring n = jNewStringN(e_, "ab\0cd", 5, 1, &noMemory);
    EXPECT_FALSE(noMemory);
    EXPECT_EQ(e_->GetStringLength(n), 2);
    n = jNewStringN(e_, "abcdef", 3, 1, &noMemory);
    EXPECT_EQ(e_->GetStringLength(n), 3);
    n = jNewStringN(e_, "abcdef", 3, 0, &noMemory);
    EXPECT_EQ(e_->GetStringLength(n), 3);

    EXPECT_EQ(jNewString(e_, nullptr, 0), nullptr);
    EXPECT_EQ(jStringDup(e_, nullptr, 0), nullptr);
    ASSERT_EQ(jStringGetChars(e_, nullptr, &h, 1), 0);
    EXPECT_EQ(h.length, 0);
    EXPECT_EQ(h.chars, nullptr);
}

// What Java receives, unit by unit, from the driver's text: the driver's
// UTF-8 with a character beyond U+FFFF in either form, bytes that start no
// sequence (the rest of the text still arrives), and 8-bit text through the
// code page's own table, also a page whose charset the VM leaves out of its
// default (windows-1255 falls back to UTF-8 there).
TEST_F(JniCalls, TextReachesJavaWhole)
{
    const char16_t smile[] = {u'x', 0xD83D, 0xDE00, u'y'};
    const struct {
        const char* page;
        std::string text;
        int utf8;
        std::u16string want;
    } cases[] = {
        {"UTF-8", "x\xF0\x9F\x98\x80y", 1, std::u16string(smile, 4)},
        {"UTF-8", "x\xED\xA0\xBD\xED\xB8\x80y", 1, std::u16string(smile, 4)},
        {"UTF-8", "a\x80z", 1, u"a\uFFFDz"},
        {"UTF-8", "x\xF0\x9F\x98\x80y", 0, std::u16string(smile, 4)},
        {"windows-1252", "caf\xE9 \x80", 0, u"caf\u00E9 \u20AC"},
        {"windows-1255", "\xE0\xF9", 0, u"\u05D0\u05E9"},
        {"windows-1252", std::string(3000, 'q'), 0, std::u16string(3000, u'q')},
        {"UTF-8", std::string(3000, 'q'), 1, std::u16string(3000, u'q')},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(plat_cp_select(c.page));
        for (int counted = 0; counted < 2; counted++) {
            bool noMemory = true;
            jstring s = counted ? jNewStringN(e_, c.text.data(), c.text.size(), c.utf8, &noMemory)
                                : jNewString(e_, c.text.c_str(), c.utf8);
            ASSERT_NE(s, nullptr) << c.text;
            EXPECT_EQ(javaText(s), c.want) << c.page << " " << c.text << (counted ? " counted" : "");
        }
    }
    plat_cp_select(nullptr);
    // Text longer than the stack buffer: the same, from the heap.
    std::string longText;
    std::u16string want;
    for (int i = 0; i < 3000; i++) {
        longText += i % 2 ? "\xE2\x82\xAC" : "\xF0\x9F\x98\x80";
        want += i % 2 ? std::u16string(u"\u20AC") : std::u16string(smile + 1, 2);
    }
    bool noMemory = true;
    const std::u16string got = javaText(jNewStringN(e_, longText.data(), longText.size(), 1, &noMemory));
    EXPECT_TRUE(got == want) << got.size() << " units";
    EXPECT_FALSE(noMemory);
}

// And back: a Java string's text in the driver's code page, from its own
// table, cut before a character that does not fit the buffer.
TEST_F(JniCalls, TextFromJavaInTheCodePage)
{
    const char16_t smile[] = {u'a', 0xD83D, 0xDE00};
    const struct {
        const char* page;
        std::u16string java;
        int size;
        std::string want;
    } cases[] = {
        {"UTF-8", u"caf\u00E9", 6, "caf\xC3\xA9"},
        {"UTF-8", u"caf\u00E9", 5, "caf"},
        {"UTF-8", std::u16string(smile, 3), 6, "a\xF0\x9F\x98\x80"},
        {"UTF-8", std::u16string(smile, 3), 5, "a"},
        {"windows-1252", u"\u20AC\u0416x", 8, "\x80?x"},
        {"windows-1255", u"\u05D0\u05E9", 8, "\xE0\xF9"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(plat_cp_select(c.page));
        jstring js = e_->NewString(reinterpret_cast<const jchar*>(c.java.data()), static_cast<jsize>(c.java.size()));
        char buf[16];
        int length = -1;
        ASSERT_EQ(jTextToBuffer(e_, js, 0, buf, c.size, &length), 0);
        EXPECT_EQ(std::string(buf), c.want) << c.page << " size " << c.size;
        EXPECT_EQ(length, static_cast<int>(c.want.size()));
        if (c.size < 8) continue;   // the whole text
        char* dup = jStringDup(e_, js, 0);
        EXPECT_STREQ(dup, c.want.c_str()) << c.page;
        free(dup);
        LongDataCell cell{};
        ASSERT_EQ(jValueToLongCell(e_, js, BT_LONGCHAR, &cell, &tc_->c.jc_errors), 0);
        EXPECT_EQ(std::string(static_cast<char*>(cell.ld_data), cell.ld_length), c.want) << c.page;
        free(cell.ld_data);
    }
    plat_cp_select(nullptr);
}

TEST_F(JniCalls, LoadClassThroughTheDriversLoader)
{
    jclass c = jLoadClass(&tc_->c, tc_->c.jc_loader, "net/sourceforge/jtds/jdbc/Driver");
    EXPECT_NE(c, nullptr);
    c = jLoadClass(&tc_->c, tc_->c.jc_loader, "no/such/Class");
    EXPECT_EQ(c, nullptr);
    EXPECT_TRUE(e_->ExceptionCheck());
    CheckException(e_, 0, &tc_->c.jc_errors);
    std::vector<Err> got = errors(&tc_->c.jc_errors);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].message.find("ClassNotFoundException: no.such.Class"), std::string::npos);
    // Without a loader: FindClass with the slashed name.
    EXPECT_NE(jLoadClass(&tc_->c, nullptr, "java/lang/String"), nullptr);
}

// With the trace switch on, the layer writes DEBUG lines; off, nothing.
TEST_F(JniCalls, TraceSwitch)
{
    static std::string seen;
    seen.clear();
    LOG_SINK* sink = log_open_cb([](LOG_SINK*, int, const char* text) { seen += text; }, nullptr, LOG_DEBUG, ~0u, 0);
    jobject thrower = new_thrower();
    jint v;
    CallIntMethod(e_, thrower, nullptr, "hashCode", "()I", &v);
    EXPECT_EQ(seen.find("CallIntMethod"), std::string::npos);
    g_jcallTrace = 1;
    CallIntMethod(e_, thrower, nullptr, "hashCode", "()I", &v);
    CallVoidMethod(e_, thrower, nullptr, "raise", "(I)V", 0);
    CheckException(e_, 0, &tc_->c.jc_errors);
    g_jcallTrace = 0;
    log_close(sink);
    free(sink);
    EXPECT_NE(seen.find("  CallIntMethod name=[hashCode] sig=[()I]"), std::string::npos) << seen;
    EXPECT_NE(seen.find("  Exception occured"), std::string::npos);
    EXPECT_NE(seen.find("CheckException return sts=[63]"), std::string::npos);
}

}  // namespace

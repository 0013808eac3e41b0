// The XA identifier class, the XID conversions and the XAResource wrappers
// against a recording resource.
#include <gtest/gtest.h>

#include <cstring>

#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/xa/j-xaresource.h"
#include "jvm_env.h"

using namespace zdx_jt;

namespace {

// Value-initialising x zeroes the unused tail of data, which the whole-struct memcmp checks below
// rely on. The branch bytes follow the global part with no gap: "abc" and "de" fill bytes 0 to 4.
// Nothing is checked here, so glen and blen must match the literals and fit in data together.
XID make_xid(long format, const char* gtrid, long glen, const char* bqual, long blen)
{
    XID x{};
    x.formatID = format;
    x.gtrid_length = glen;
    x.bqual_length = blen;
    memcpy(x.data, gtrid, static_cast<size_t>(glen));
    memcpy(x.data + glen, bqual, static_cast<size_t>(blen));
    return x;
}

class Xa : public ServerTest<> {
protected:
    // The byte arrays stay zero-filled, so ids built here differ only in format, lengths or a null
    // branch. When the constructor throws, NewObject returns null and leaves the exception
    // pending, and the caller has to clear it before further JNI work. With nullBqual set, blen is
    // ignored.
    jobject xaxid(jint format, int glen, int blen, bool nullBqual = false)
    {
        jbyteArray g = e_->NewByteArray(glen);
        jbyteArray b = nullBqual ? nullptr : e_->NewByteArray(blen);
        jmethodID ctor = e_->GetMethodID(tc_->c.jc_xidClass, "<init>", "(I[B[B)V");
        return e_->NewObject(tc_->c.jc_xidClass, ctor, format, g, b);
    }
};

TEST_F(Xa, IdClassRefusesLongParts)
{
    EXPECT_NE(xaxid(1, 64, 64), nullptr);
    EXPECT_FALSE(e_->ExceptionCheck());
    // One byte over in the global part alone: the total of 65 is far below the 128 bytes accepted
    // above, so the limit applies per part.
    EXPECT_EQ(xaxid(1, 65, 0), nullptr);
    ASSERT_TRUE(e_->ExceptionCheck());
    jthrowable ex = e_->ExceptionOccurred();
    // Cleared before FindClass, which must not be called while an exception is pending; ex still
    // refers to the object.
    e_->ExceptionClear();
    jclass xe = e_->FindClass("javax/transaction/xa/XAException");
    ASSERT_TRUE(e_->IsInstanceOf(ex, xe));
    // -5 is XAER_INVAL.
    EXPECT_EQ(e_->GetIntField(ex, e_->GetFieldID(xe, "errorCode", "I")), -5);
    EXPECT_EQ(xaxid(1, 3, 0, true), nullptr);   // a null part is refused too
    e_->ExceptionClear();
}

TEST_F(Xa, IdEqualityIgnoresANullBranch)
{
    jobject a = xaxid(7, 3, 2);
    jobject b = xaxid(7, 3, 0);
    // The constructor refuses a null part, so the field is set to null after construction.
    e_->SetObjectField(b, e_->GetFieldID(tc_->c.jc_xidClass, "bqual", "[B"), nullptr);
    jmethodID eq = e_->GetMethodID(tc_->c.jc_xidClass, "equals", "(Ljava/lang/Object;)Z");
    // Checked in both directions, because the null branch is once in the argument and once in the
    // receiver.
    EXPECT_TRUE(e_->CallBooleanMethod(a, eq, b));
    EXPECT_TRUE(e_->CallBooleanMethod(b, eq, a));
    EXPECT_FALSE(e_->CallBooleanMethod(a, eq, xaxid(8, 3, 2)));
    // Both global parts hold only zeros, so the length alone (3 against 4) makes them unequal.
    EXPECT_FALSE(e_->CallBooleanMethod(a, eq, xaxid(7, 4, 2)));
    EXPECT_FALSE(e_->CallBooleanMethod(a, eq, jstr("not an id")));
}

TEST_F(Xa, ConversionsRoundTrip)
{
    XID in = make_xid(4660, "abc", 3, "de", 2);
    jobject j = jNewXAXid(e_, tc_->c.jc_xidClass, &in);
    ASSERT_NE(j, nullptr);
    XID out;
    // Filled with a non-zero pattern so that any byte the conversion leaves unwritten shows up in
    // the memcmp, including the data tail after the five used bytes.
    memset(&out, 0x5a, sizeof out);
    ASSERT_EQ(jXidToXID(e_, j, &out), 0);
    EXPECT_EQ(memcmp(&in, &out, sizeof in), 0);
    // Three 8-byte longs plus 128 bytes of data: 24 + 128 = 152.
    EXPECT_EQ(sizeof(XID), 152u);

    XID bad = make_xid(1, "a", 1, "", 0);
    // The length is raised only after building, since make_xid would otherwise read 65 bytes from
    // a one-byte literal.
    bad.gtrid_length = 65;
    EXPECT_EQ(jNewXAXid(e_, tc_->c.jc_xidClass, &bad), nullptr);
    EXPECT_FALSE(e_->ExceptionCheck());
    EXPECT_EQ(jNewXAXid(e_, tc_->c.jc_xidClass, nullptr), nullptr);
    EXPECT_EQ(jXidToXID(e_, nullptr, &out), ER_GENERAL);
}

TEST_F(Xa, WrappersCallTheResource)
{
    Recorder r("javax.transaction.xa.XAResource");
    tc_->c.jc_xaResource = e_->NewGlobalRef(r.proxy);
    XID x = make_xid(4660, "abc", 3, "de", 2);
    EXPECT_EQ(jXaResourceCall(&tc_->c, XaVerb::Start, &x, 0), XA_OK);
    EXPECT_EQ(jXaResourceCall(&tc_->c, XaVerb::End, &x, 0x04000000L), XA_OK);
    // A non-zero answer shows that the resource's own prepare vote is returned, not flattened to
    // XA_OK.
    r.answer_int("prepare", XA_RDONLY);
    EXPECT_EQ(jXaResourceCall(&tc_->c, XaVerb::Prepare, &x, 0), XA_RDONLY);
    // The flag reaches Java as commit's boolean argument: TMONEPHASE gives true, 0 gives false.
    EXPECT_EQ(jXaResourceCall(&tc_->c, XaVerb::Commit, &x, static_cast<int>(TMONEPHASE)), XA_OK);
    EXPECT_EQ(jXaResourceCall(&tc_->c, XaVerb::Commit, &x, 0), XA_OK);
    EXPECT_EQ(jXaResourceCall(&tc_->c, XaVerb::Rollback, &x, 0), XA_OK);
    EXPECT_EQ(jXaResourceCall(&tc_->c, XaVerb::Forget, &x, 0), XA_OK);
    std::string log = r.log();
    EXPECT_NE(log.find("start(XAXid:"), std::string::npos) << log;
    // Each pattern spans the end of one call and the start of the next, so it checks the order as
    // well as the arguments. 67108864 below is 0x04000000 in decimal.
    EXPECT_NE(log.find(",Integer:0)\nend(XAXid:"), std::string::npos) << log;
    EXPECT_NE(log.find(",Integer:67108864)\nprepare("), std::string::npos) << log;
    EXPECT_NE(log.find(",Boolean:true)\ncommit("), std::string::npos) << log;
    EXPECT_NE(log.find(",Boolean:false)\nrollback("), std::string::npos) << log;
}

TEST_F(Xa, RefusedBeforeJava)
{
    Recorder r("javax.transaction.xa.XAResource");
    tc_->c.jc_xaResource = e_->NewGlobalRef(r.proxy);
    // A valid id; each copy below breaks one length only. longB totals 3 + 65 = 68 bytes, which
    // would fit in data, so it is the branch limit that refuses it.
    XID x = make_xid(1, "abc", 3, "", 0);
    XID longG = x;
    longG.gtrid_length = 65;
    XID noG = x;
    noG.gtrid_length = 0;
    XID longB = x;
    longB.bqual_length = 65;
    for (const XID* bad : {&longG, &noG, &longB}) {
        EXPECT_EQ(jXaResourceCall(&tc_->c, XaVerb::Start, bad, 0), XAER_INVAL);
        EXPECT_EQ(jXaResourceCall(&tc_->c, XaVerb::Prepare, bad, 0), XAER_INVAL);
        EXPECT_EQ(jXaResourceCall(&tc_->c, XaVerb::Commit, bad, 0), XAER_INVAL);
    }
    EXPECT_EQ(jXaResourceCall(&tc_->c, XaVerb::End, &x, TMASYNC), XAER_INVAL);
    // Bit 33 does not fit a 32-bit Java int; plain truncation would turn it into 0, a valid flag
    // value for start.
    EXPECT_EQ(jXaResourceCall(&tc_->c, XaVerb::Start, &x, 1L << 33), XAER_INVAL);
    EXPECT_EQ(jXaResourceCall(&tc_->c, XaVerb::Recover, nullptr, TMASYNC | TMSTARTRSCAN), XAER_INVAL);
    // An empty log proves that none of the calls above got as far as the resource.
    EXPECT_EQ(r.log(), "");
}

// A failure of the resource reports the outcome its XAException names, when
// the verb has it among its X/Open results; anything else is XAER_RMERR.
// The Java detail goes onto the connection's error list either way.
TEST_F(Xa, ResourceFailuresReportTheirOutcome)
{
    const int kNotXa = 1000;   // an exception that is no XAException
    // The same code can count differently per verb: XA_RETRY passes through for commit and start
    // but becomes XAER_RMERR for rollback. A thrown code of 0 also becomes XAER_RMERR, so an
    // exception from commit is not mistaken for XA_OK.
    const struct Case {
        const char* method;
        int thrown;
        int reported;
    } cases[] = {
        {"commit", XAER_RMFAIL, XAER_RMFAIL},   // still prepared: not a rollback
        {"commit", XAER_NOTA, XAER_NOTA},
        {"commit", XA_HEURHAZ, XA_HEURHAZ},
        {"commit", XA_HEURMIX, XA_HEURMIX},
        {"commit", XA_RETRY, XA_RETRY},
        {"commit", XA_RBDEADLOCK, XA_RBDEADLOCK},
        {"commit", XA_RDONLY, XAER_RMERR},
        {"commit", 0, XAER_RMERR},
        {"commit", 12345, XAER_RMERR},
        {"commit", kNotXa, XAER_RMERR},
        {"rollback", XA_HEURCOM, XA_HEURCOM},
        {"rollback", XA_RBTIMEOUT, XA_RBTIMEOUT},
        {"rollback", XAER_RMFAIL, XAER_RMFAIL},
        {"rollback", XA_RETRY, XAER_RMERR},
        {"prepare", XA_RBINTEGRITY, XA_RBINTEGRITY},
        {"prepare", XA_RDONLY, XA_RDONLY},
        {"prepare", XAER_NOTA, XAER_NOTA},
        {"prepare", XA_HEURRB, XAER_RMERR},
        {"start", XAER_DUPID, XAER_DUPID},
        {"start", XAER_OUTSIDE, XAER_OUTSIDE},
        {"start", XA_RETRY, XA_RETRY},
        {"end", XA_NOMIGRATE, XA_NOMIGRATE},
        {"end", XA_RBROLLBACK, XA_RBROLLBACK},
        {"end", XAER_OUTSIDE, XAER_RMERR},
        {"forget", XAER_NOTA, XAER_NOTA},
        {"forget", XA_HEURCOM, XAER_RMERR},
        {"recover", XAER_RMFAIL, XAER_RMFAIL},
        {"recover", XAER_NOTA, XAER_RMERR},
    };
    jclass xaException = e_->FindClass("javax/transaction/xa/XAException");
    jmethodID ctor = e_->GetMethodID(xaException, "<init>", "(I)V");
    XID x = make_xid(1, "abc", 3, "", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.thrown));
        // A new recorder per case keeps an earlier case's planned failure from leaking into this
        // one.
        Recorder r("javax.transaction.xa.XAResource");
        tc_->c.jc_xaResource = e_->NewGlobalRef(r.proxy);
        r.fail(c.method, c.thrown == kNotXa ? throwable(6) : e_->NewObject(xaException, ctor, c.thrown));
        const std::string m = c.method;
        const int rc = m == "commit"     ? jXaResourceCall(&tc_->c, XaVerb::Commit, &x, 0)
                       : m == "rollback" ? jXaResourceCall(&tc_->c, XaVerb::Rollback, &x, 0)
                       : m == "prepare"  ? jXaResourceCall(&tc_->c, XaVerb::Prepare, &x, 0)
                       : m == "start"    ? jXaResourceCall(&tc_->c, XaVerb::Start, &x, TMNOFLAGS)
                       : m == "end"      ? jXaResourceCall(&tc_->c, XaVerb::End, &x, 0x04000000L)
                       : m == "forget"   ? jXaResourceCall(&tc_->c, XaVerb::Forget, &x, 0)
                                         : jXaResourceCall(&tc_->c, XaVerb::Recover, nullptr, TMSTARTRSCAN);
        EXPECT_EQ(rc, c.reported);
        std::vector<Err> got = errors(&tc_->c.jc_errors);
        // Exactly one entry in every round, so errors must not pile up from case to case. The
        // assertion also guards the got[0] reads below.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].state, "S1000");
        EXPECT_NE(got[0].message.find(c.thrown == kNotXa ? "IllegalStateException" : "XAException"), std::string::npos)
            << got[0].message;
        // The wrapper has to clear the Java exception itself; one left pending would upset the JNI
        // calls of the next round.
        EXPECT_FALSE(e_->ExceptionCheck());
        e_->DeleteGlobalRef(tc_->c.jc_xaResource);
    }
}

TEST_F(Xa, RecoveryFillsTheCache)
{
    Recorder r("javax.transaction.xa.XAResource");
    tc_->c.jc_xaResource = e_->NewGlobalRef(r.proxy);
    // No answer is set yet, so the proxy returns null, which counts as nothing to recover and not
    // as a failure.
    EXPECT_EQ(jXaResourceCall(&tc_->c, XaVerb::Recover, nullptr, TMSTARTRSCAN | TMENDRSCAN), XA_OK);   // null array
    EXPECT_EQ(tc_->c.jc_xidCount, 0);
    XID a = make_xid(4660, "abc", 3, "de", 2);
    // An empty branch, so the two recovered ids differ in layout as well as content.
    XID b = make_xid(1, "gg", 2, "", 0);
    jclass xidIface = e_->FindClass("javax/transaction/xa/Xid");
    jobjectArray arr = e_->NewObjectArray(2, xidIface, nullptr);
    e_->SetObjectArrayElement(arr, 0, jNewXAXid(e_, tc_->c.jc_xidClass, &a));
    e_->SetObjectArrayElement(arr, 1, jNewXAXid(e_, tc_->c.jc_xidClass, &b));
    r.answer("recover", arr);
    EXPECT_EQ(jXaResourceCall(&tc_->c, XaVerb::Recover, nullptr, TMSTARTRSCAN), XA_OK);
    // Asserted, since the cache entries read next exist only if the count is right.
    ASSERT_EQ(tc_->c.jc_xidCount, 2);
    EXPECT_EQ(memcmp(&tc_->c.jc_xidCache[0], &a, sizeof a), 0);
    EXPECT_EQ(memcmp(&tc_->c.jc_xidCache[1], &b, sizeof b), 0);
    // 16777216 is TMSTARTRSCAN alone. The first call also carried TMENDRSCAN, so this text can
    // only come from the second.
    EXPECT_NE(r.log().find("recover(Integer:16777216)"), std::string::npos);
}

}  // namespace

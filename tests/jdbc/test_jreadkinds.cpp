// The kinds of value of the block reader: the Java class the driver loads
// numbers and lays them out as the list the fetch takes them from; money's
// text as servers write it in any monetary locale reads as its amount; every
// method and field the driver names in its embedded classes is there.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/jni/j-methods.h"
#include "jvm_env.h"
#include "rowset/readkind.h"

using namespace zdx_jt;

namespace {

using ReadKinds = ServerTest<>;

TEST_F(ReadKinds, JavaReaderAgreesWithTheFetch)
{
    jclass reader = jCachedClass(JC_RowBlockReader);
    ASSERT_NE(reader, nullptr);
    jclass kinds = e_->FindClass("zandorix/support/ReadKind");
    ASSERT_NE(kinds, nullptr) << "the reader's kinds are not loaded";
    jfieldID count = e_->GetStaticFieldID(kinds, "COUNT", "I");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(e_->GetStaticIntField(kinds, count), static_cast<jint>(RK_COUNT)) << "kinds the fetch does not know";
    jmethodID isHeld = e_->GetStaticMethodID(kinds, "isHeld", "(I)Z");
    jmethodID make = e_->GetMethodID(reader, "<init>", "(Ljava/sql/ResultSet;[ILjava/lang/String;JJI)V");
    jfieldID ints = e_->GetFieldID(reader, "intsPerRow", "I");
    jfieldID longs = e_->GetFieldID(reader, "longsPerRow", "I");
    ASSERT_TRUE(isHeld && make && ints && longs);
    JLocal<jstring> charset(e_, e_->NewStringUTF("UTF-8"));
    for (int k = 0; k < RK_COUNT; ++k) {
        const ReadKindInfo& kind = kReadKinds[k];
        SCOPED_TRACE(kind.name);
        jfieldID code = e_->GetStaticFieldID(kinds, kind.name, "I");
        if (!code) {
            e_->ExceptionClear();
            ADD_FAILURE() << "no such constant";
            continue;
        }
        EXPECT_EQ(e_->GetStaticIntField(kinds, code), k);
        EXPECT_EQ(e_->CallStaticBooleanMethod(kinds, isHeld, static_cast<jint>(k)) != JNI_FALSE, kind.held);
        // The slots a reader of one column of the kind gives its rows.
        JLocal<jintArray> one(e_, e_->NewIntArray(1));
        const jint value = k;
        e_->SetIntArrayRegion(one, 0, 1, &value);
        JLocal<jobject> r(e_,
                          e_->NewObject(reader, make, nullptr, one.get(), charset.get(), jlong{0}, jlong{0}, jint{0}));
        ASSERT_FALSE(e_->ExceptionCheck());
        ASSERT_TRUE(r);
        EXPECT_EQ(e_->GetIntField(r, ints), kind.ints);
        EXPECT_EQ(e_->GetIntField(r, longs), kind.longs);
    }
}

// What the reader makes of a money value's text: its amount, or the
// SQLSTATE and the reason of the refusal.
TEST_F(ReadKinds, MoneyTextReadsAsItsAmount)
{
    jclass reader = jCachedClass(JC_RowBlockReader);
    ASSERT_NE(reader, nullptr);
    jclass money = e_->FindClass("zandorix/support/MoneyText");
    ASSERT_NE(money, nullptr);
    jmethodID amount = e_->GetStaticMethodID(money, "amount", "(Ljava/lang/String;)Ljava/lang/String;");
    ASSERT_NE(amount, nullptr);
    jmethodID state = e_->GetMethodID(e_->FindClass("java/sql/SQLException"), "getSQLState", "()Ljava/lang/String;");
    auto text = [&](jstring s) {
        const char* chars = e_->GetStringUTFChars(s, nullptr);
        std::string out = chars;
        e_->ReleaseStringUTFChars(s, chars);
        return out;
    };
    const struct {
        const char* text;
        const char* amount;   // or the SQLSTATE of the refusal
    } cases[] = {
        {"$0.00", "0.00"},
        {"$1.00", "1.00"},
        {"-$1.00", "-1.00"},
        {"($1.00)", "-1.00"},
        {"$-1.00", "-1.00"},
        {"-$1,234.50", "-1234.50"},
        {"-$92,233,720,368,547,758.08", "-92233720368547758.08"},
        {"$92,233,720,368,547,758.07", "92233720368547758.07"},
        {"-1.234,50 \xE2\x82\xAC", "-1234.50"},                 // de_DE
        {"1\xE2\x80\xAF" "234\xE2\x80\xAF" "567,89 \xE2\x82\xAC", "1234567.89"},   // fr_FR's narrow spaces
        {"SFr. 1'234.50", "1234.50"},                            // de_CH
        {"kr. -1.234,50", "-1234.50"},                           // da_DK: a point in the symbol
        {"\xEF\xBF\xA5" "1,500,000", "1500000"},                  // ja_JP: no fraction
        {"\xEF\xBF\xA5" "999", "999"},
        {"0.500 KD", "0.500"},                                    // three fraction digits
        {"1,234.500 KD", "1234.500"},
        {"\xEF\xBF\xA5" "1,500", "22018"},                         // a thousand, or one and a half
        {"1.500 KD", "22018"},
        {"$1.2,3'4", "22018"},                                    // parted in three ways
        {"$", "22018"},
    };
    for (const auto& c : cases) {
        JLocal<jstring> in(e_, e_->NewStringUTF(c.text));
        JLocal<jstring> out(e_, static_cast<jstring>(e_->CallStaticObjectMethod(money, amount, in.get())));
        if (jthrowable ex = e_->ExceptionOccurred()) {
            e_->ExceptionClear();
            JLocal<jstring> st(e_, static_cast<jstring>(e_->CallObjectMethod(ex, state)));
            EXPECT_EQ(st ? text(st) : "none", c.amount) << c.text;
            e_->DeleteLocalRef(ex);
            continue;
        }
        ASSERT_TRUE(out) << c.text;
        EXPECT_EQ(text(out), c.amount) << c.text;
    }
}

// A row of the method table whose class or name is wrong is not cached, and
// some callers then take a fallback without a word: each row that names an
// embedded class must resolve.
TEST_F(ReadKinds, EveryRowOfTheEmbeddedClassesResolves)
{
    const auto embedded = [](JClassId c) {
        return kJClassNames[c] && std::strncmp(kJClassNames[c], "zandorix/support/", 17) == 0;
    };
    for (int i = 0; i < JC_COUNT; ++i) {
        const auto c = static_cast<JClassId>(i);
        if (embedded(c)) {
            EXPECT_NE(jCachedClass(c), nullptr) << kJClassNames[i];
        }
    }
    for (int i = 0; i < JM_COUNT; ++i) {
        const JMethodDef& m = kJMethods[i];
        if (embedded(m.cls)) {
            EXPECT_NE(jCachedMethod(static_cast<JMethodId>(i)), nullptr) << kJClassNames[m.cls] << "." << m.name;
        }
    }
    for (int i = 0; i < JF_COUNT; ++i) {
        const JFieldDef& f = kJFields[i];
        if (embedded(f.cls)) {
            EXPECT_NE(jCachedField(static_cast<JFieldId>(i)), nullptr) << kJClassNames[f.cls] << "." << f.name;
        }
    }
}

}  // namespace

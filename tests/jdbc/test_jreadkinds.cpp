// The kinds of value of the block reader: the Java class the driver loads
// numbers and lays them out as the list the fetch takes them from.
#include <gtest/gtest.h>

#include "drv_jdbc/j-common.h"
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
    jmethodID make = e_->GetMethodID(reader, "<init>", "(Ljava/sql/ResultSet;[ILjava/lang/String;)V");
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
        JLocal<jobject> r(e_, e_->NewObject(reader, make, nullptr, one.get(), charset.get()));
        ASSERT_FALSE(e_->ExceptionCheck());
        ASSERT_TRUE(r);
        EXPECT_EQ(e_->GetIntField(r, ints), kind.ints);
        EXPECT_EQ(e_->GetIntField(r, longs), kind.longs);
    }
}

}  // namespace

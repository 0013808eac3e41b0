// The table of JDBC types against the VM's java.sql.Types: every field of it
// has its row, under its name and code, and no code of another origin is
// one of Java's.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "drv_jdbc/info/j-jdbctypes.h"
#include "drv_jdbc/jni/j-common.h"
#include "jvm_env.h"

using namespace zdx_jt;

namespace {

using JdbcTypes = ServerTest<>;

// The characters are copied into a std::string before the release, since the JVM's buffer must not
// be used after it. If the JVM hands back null, the result is an empty string.
std::string javaText(JNIEnv* e, jstring s)
{
    const char* chars = e->GetStringUTFChars(s, nullptr);
    std::string out = chars ? chars : "";
    if (chars) e->ReleaseStringUTFChars(s, chars);
    return out;
}

// java.sql.Types' fields: name -> code, read by reflection.
std::map<std::string, int32_t> javaTypes(JNIEnv* e)
{
    std::map<std::string, int32_t> out;
    jclass types = e->FindClass("java/sql/Types");
    jclass classClass = e->FindClass("java/lang/Class");
    jclass fieldClass = e->FindClass("java/lang/reflect/Field");
    // A failed lookup, here or of the field array below, returns an empty map, which the size
    // check in the test turns into a failure.
    if (!types || !classClass || !fieldClass) return out;
    jmethodID getFields = e->GetMethodID(classClass, "getFields", "()[Ljava/lang/reflect/Field;");
    jmethodID getName = e->GetMethodID(fieldClass, "getName", "()Ljava/lang/String;");
    jmethodID getInt = e->GetMethodID(fieldClass, "getInt", "(Ljava/lang/Object;)I");
    // The jclass is itself a java.lang.Class object, so it serves as the receiver of getFields.
    JLocal<jobjectArray> fields(e, static_cast<jobjectArray>(e->CallObjectMethod(types, getFields)));
    if (!fields) return out;
    for (jsize i = 0; i < e->GetArrayLength(fields); ++i) {
        JLocal<jobject> f(e, e->GetObjectArrayElement(fields, i));
        JLocal<jstring> name(e, static_cast<jstring>(e->CallObjectMethod(f, getName)));
        // The fields are static, so getInt needs no object and takes null.
        const jint code = e->CallIntMethod(f, getInt, nullptr);
        // A field that can't be read as an int throws; the exception must be cleared before
        // further JNI calls, and the field is left out.
        if (e->ExceptionCheck()) {
            e->ExceptionClear();
            continue;
        }
        out[javaText(e, name)] = code;
    }
    return out;
}

TEST_F(JdbcTypes, EveryJavaTypeHasItsRow)
{
    const std::map<std::string, int32_t> java = javaTypes(e_);
    // Without this stop, an empty map would let the loop below pass having compared nothing.
    ASSERT_GE(java.size(), 39u) << "java.sql.Types not read";
    for (const auto& [name, code] : java) {
        const JdbcTypeEntry* r = JdbcTypeFind(code);
        if (!r) {
            ADD_FAILURE() << "no row for java.sql.Types." << name << " (" << code << ")";
            continue;
        }
        EXPECT_EQ(r->origin, JdbcOrigin::Java) << name;
        EXPECT_STREQ(r->name, name.c_str()) << code;
    }
    // The reverse direction goes through the rows themselves, so it also reaches rows that
    // JdbcTypeFind never returned above.
    for (const JdbcTypeEntry& r : kJdbcTypes) {
        const char* name = r.name ? r.name : "(vendor)";
        if (r.origin == JdbcOrigin::Java) {
            const auto it = java.find(r.name);
            // Fatal, because the next line dereferences the iterator.
            ASSERT_NE(it, java.end()) << name << " is no field of java.sql.Types";
            EXPECT_EQ(it->second, r.code) << name;
        } else {
            // The map is keyed by name, so a code is sought by scanning: a vendor row with code 12
            // would fail as Java's VARCHAR.
            for (const auto& [javaName, code] : java) EXPECT_NE(code, r.code) << name << " is Java's " << javaName;
        }
    }
}

}  // namespace

// Java strings made of the driver's text and read back into it (j-common-str.h).
#include "drv_jdbc/jni/j-common-str.h"

#include <cstdlib>
#include <cstring>

#include "drv_jdbc/jni/j-call-core.h"
#include "drv_jdbc/jni/j-common-impl.h"
#include "drv_jdbc/jni/j-common.h"
#include "plat/plat_codepage.h"
#include "util/acp.h"
#include "util/utf8.h"

namespace {

// How the VM makes a string fastest, as measured on HotSpot: short ASCII
// from its bytes (NewStringUTF), longer ASCII from a byte array read as
// Latin-1, other text from UTF-16 (NewString, which narrows it slowly, or,
// when long, a char array that the Java side narrows).
constexpr size_t kShortAscii = 512;
constexpr size_t kShortUnits = 2048;

jstring stringOfAscii(JNIEnv* env, const char* text, size_t n)
{
    const jsize len = static_cast<jsize>(n);
    JLocal<jbyteArray> bytes(env, env->NewByteArray(len));
    if (!bytes) return nullptr;
    env->SetByteArrayRegion(bytes, 0, len, reinterpret_cast<const jbyte*>(text));
    return static_cast<jstring>(jNew<JM_String_initLatin1>(env, bytes, 0));
}

jstring stringOfUnits(JNIEnv* env, const char16_t* units, size_t count)
{
    const jsize n = static_cast<jsize>(count);
    if (count <= kShortUnits) return env->NewString(reinterpret_cast<const jchar*>(units), n);
    JLocal<jcharArray> chars(env, env->NewCharArray(n));
    if (!chars) return nullptr;
    env->SetCharArrayRegion(chars, 0, n, reinterpret_cast<const jchar*>(units));
    return static_cast<jstring>(jNew<JM_String_initChars>(env, chars));
}

// n bytes of text as a Java string: ASCII reads the same in the driver's
// UTF-8, in its code page and in modified UTF-8, and goes as it stands;
// other text is decoded once into UTF-16 (neither decoder makes more units
// than it reads bytes) that the VM copies once. terminated: a NUL follows
// the n bytes.
jstring newStringOf(JNIEnv* env, const char* text, size_t n, bool terminated, int utf8, bool* noMemory)
{
    if (n > static_cast<size_t>(INT32_MAX)) {   // beyond what a Java string holds
        if (noMemory) *noMemory = true;
        return nullptr;
    }
    if (ascii_span(text, n) == n) {
        if (n > kShortAscii) return stringOfAscii(env, text, n);
        if (terminated) return env->NewStringUTF(text);
    }
    JUnits units(n);
    if (!units.data()) {
        if (noMemory) *noMemory = true;
        return nullptr;
    }
    const size_t count = utf8 ? wcs_from_utf8_whole(text, n, units.data()) : wcs_from_acp_whole(text, n, units.data());
    return stringOfUnits(env, units.data(), count);
}

}  // namespace

jstring jNewString(JNIEnv* env, const char* text, int utf8)
{
    if (!text || !env) return nullptr;
    return newStringOf(env, text, strlen(text), true, utf8, nullptr);
}

jstring jNewStringN(JNIEnv* env, const char* text, size_t length, int utf8, bool* noMemory)
{
    if (noMemory) *noMemory = false;
    if (!text || !env) return nullptr;
    const size_t n = strnlen(text, length);
    return newStringOf(env, text, n, n < length, utf8, noMemory);
}

int jStringGetChars(JNIEnv* env, jstring str, JStrChars* h, int utf8)
{
    h->source = nullptr;
    h->length = 0;
    h->chars = nullptr;
    h->utf8 = utf8 ? 1 : 0;
    if (!str) return 0;
    if (!env) return ER_GENERAL;
    if (utf8) {
        const char* c = env->GetStringUTFChars(str, nullptr);
        if (!c) return ER_GENERAL;
        h->source = str;
        h->chars = const_cast<char*>(c);
        h->length = static_cast<int32_t>(strlen(c));
        return 0;
    }
    size_t n = 0;
    char* text = jStringToPage(env, str, &n);
    if (!text || n > INT32_MAX) {
        free(text);
        return ER_GENERAL;
    }
    h->source = str;
    h->length = static_cast<int32_t>(n);
    h->chars = text;
    return 0;
}

void jStringReleaseChars(JNIEnv* env, JStrChars* h)
{
    if (!h || !h->source || !env) return;
    if (h->utf8) {
        env->ReleaseStringUTFChars(static_cast<jstring>(h->source), h->chars);
    } else {
        free(h->chars);
    }
    h->source = nullptr;
    h->chars = nullptr;
    h->length = 0;
}

char* jStringDup(JNIEnv* env, jstring str, int utf8)
{
    if (!str || !env) return nullptr;
    if (utf8) {
        const char* c = env->GetStringUTFChars(str, nullptr);
        if (!c) return nullptr;
        char* copy = strdup(c);
        env->ReleaseStringUTFChars(str, c);
        return copy;
    }
    return jStringToPage(env, str, nullptr);
}

char* jStringToPage(JNIEnv* env, jstring s, size_t* length)
{
    const jsize n = env->GetStringLength(s);
    JUnits units(static_cast<size_t>(n));
    if (!units.read(env, s, n)) return nullptr;
    const size_t bytes = plat_cp_from_utf16(units.data(), n, nullptr, 0);
    char* text = static_cast<char*>(malloc(bytes + 1));
    if (!text) return nullptr;
    plat_cp_from_utf16(units.data(), n, text, bytes);
    text[bytes] = '\0';
    if (length) *length = bytes;
    return text;
}

#include "drv_jdbc/jni/j-common.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/jni/j-call-core.h"
#include "drv_jdbc/jni/j-common-impl.h"
#include "plat/plat_codepage.h"
#include "util/acp.h"
#include "util/utf8.h"
#include "util/utlog.h"

const char kJCommonSrc[] = "libsrc/drv_jdbc/j-common";
const char kCausedBy[] = " Caused by: ";
int g_jcallTrace = 0;

#define JLOG(level, ...) log_printf(level, kJCommonSrc, __LINE__, __VA_ARGS__)

void jTraceLabel(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    log_vprintf(LOG_DEBUG, kJCommonSrc, __LINE__, 1, fmt, ap);
    va_end(ap);
}

JClassRef::JClassRef(JNIEnv* env, JClassId id) : env_(env)
{
    cls_ = jCachedClass(id);
    if (cls_ || !env_) return;
    cls_ = env_->FindClass(jClassName(id));
    if (!cls_ || env_->ExceptionCheck()) {
        env_->ExceptionClear();
        if (cls_) env_->DeleteLocalRef(cls_);
        cls_ = nullptr;
        return;
    }
    local_ = true;
}

bool jIsInstance(JNIEnv* env, jobject obj, JClassId id)
{
    JClassRef cls(env, id);
    return cls.get() && env->IsInstanceOf(obj, cls);
}

// ---- calling functions ----------------------------------------------------

int jThrowNullPointer(JNIEnv* env, const char* part, const char* method)
{
    char msg[160];
    snprintf(msg, sizeof msg, "NullPointerException in '%.10s'  for '%.80s' JAVA call",
             part ? part : "null", method ? method : "null");
    JLOG(LOG_ERROR, "%s", msg);
    if (env) {
        JClassRef npe(env, JC_NullPointerException);
        if (npe.get()) env->ThrowNew(npe, msg);
    }
    return ER_GENERAL;
}

namespace {

// Steps shared by the calling functions before the call itself: the trace,
// the null checks and the method lookup. 0 with *mid set, else 15.
int resolveByName(JNIEnv* env, jobject obj, jclass cls, const char* fn, const char* name, const char* sig,
                  jmethodID* mid)
{
    if (g_jcallTrace) JLOG(LOG_DEBUG, "  %s name=[%s] sig=[%s]", fn, name ? name : "", sig ? sig : "");
    if (!env) return jThrowNullPointer(nullptr, "env", name);
    if (!obj) return jThrowNullPointer(env, "obj", name);
    jclass own = nullptr;
    if (!cls) {
        own = env->GetObjectClass(obj);
        if (!own) return jThrowNullPointer(env, "class", name);
        cls = own;
    }
    *mid = env->GetMethodID(cls, name, sig);
    if (own) env->DeleteLocalRef(own);
    if (env->ExceptionCheck() || !*mid) return ER_GENERAL;
    return 0;
}

// The calling function a signature's result goes through, for the trace.
const char* callName(const char* sig)
{
    const char* r = strchr(sig, ')');
    switch (r ? r[1] : 'V') {
    case 'Z': return "CallBooleanMethod";
    case 'B': return "CallByteMethod";
    case 'C': return "CallCharMethod";
    case 'S': return "CallShortMethod";
    case 'I': return "CallIntMethod";
    case 'J': return "CallLongMethod";
    case 'F': return "CallFloatMethod";
    case 'D': return "CallDoubleMethod";
    case 'V': return "CallVoidMethod";
    default: return "CallObjectMethod";
    }
}

inline int afterCall(JNIEnv* env)
{
    return env->ExceptionCheck() ? ER_GENERAL : 0;
}

}  // namespace

int jResolve(JNIEnv* env, jobject obj, JMethodId m, jmethodID* mid)
{
    const JMethodDef& def = kJMethods[m];
    *mid = jCachedMethod(m);
    const char* fn = g_jcallTrace ? callName(def.sig) : nullptr;
    if (!*mid) return resolveByName(env, obj, nullptr, fn, def.name, def.sig, mid);
    if (g_jcallTrace) JLOG(LOG_DEBUG, "  %s name=[%s] sig=[%s]", fn, def.name, def.sig);
    if (!env) return jThrowNullPointer(nullptr, "env", def.name);
    if (!obj) return jThrowNullPointer(env, "obj", def.name);
    return 0;
}

void jTraceRowLabel(const char* label, const char* suffix, const int* ints)
{
    std::string text;
    int shown = 0;
    for (const char* p = label; *p; p++) {
        if (p[0] == '%' && p[1] == 'd') {
            text += std::to_string(ints[shown < 2 ? shown : 1]);
            shown++;
            p++;
        } else {
            text += *p;
        }
    }
    jTraceLabel("%s%s", text.c_str(), suffix);
}

#define ZDX_CALLFN(Type, jtype)                                                                   \
    int Call##Type##Method(JNIEnv* env, jobject obj, jclass cls, const char* name, const char* sig, \
                           jtype* result, ...)                                                    \
    {                                                                                             \
        jmethodID mid;                                                                            \
        int rc = resolveByName(env, obj, cls, "Call" #Type "Method", name, sig, &mid);            \
        if (rc) return rc;                                                                        \
        va_list ap;                                                                               \
        va_start(ap, result);                                                                     \
        jtype r = env->Call##Type##MethodV(obj, mid, ap);                                         \
        va_end(ap);                                                                               \
        if (result) *result = r;                                                                  \
        return afterCall(env);                                                                    \
    }

ZDX_CALLFN(Object, jobject)
ZDX_CALLFN(Boolean, jboolean)
ZDX_CALLFN(Int, jint)
#undef ZDX_CALLFN

int CallVoidMethod(JNIEnv* env, jobject obj, jclass cls, const char* name, const char* sig, ...)
{
    jmethodID mid;
    int rc = resolveByName(env, obj, cls, "CallVoidMethod", name, sig, &mid);
    if (rc) return rc;
    va_list ap;
    va_start(ap, sig);
    env->CallVoidMethodV(obj, mid, ap);
    va_end(ap);
    return afterCall(env);
}

// ---- objects ----------------------------------------------------------------

namespace {

// A new object of cls through ctor, the class a local reference of the
// caller's; null (an exception may be pending) when it fails.
template <class Make>
jobject newObject(JNIEnv* env, jclass cls, jmethodID ctor, Make make)
{
    if (!ctor) return nullptr;
    jobject obj = make(cls, ctor);
    if (env->ExceptionCheck()) {
        if (obj) env->DeleteLocalRef(obj);
        obj = nullptr;
    }
    return obj;
}

}  // namespace

jobject jNewObject(JNIEnv* env, const char* className, const char* sig, ...)
{
    if (!env) return nullptr;
    JLocal<jclass> cls(env, env->FindClass(className));
    if (!cls) return nullptr;
    va_list ap;
    va_start(ap, sig);
    jobject obj = newObject(env, cls, env->GetMethodID(cls, "<init>", sig),
                            [&](jclass c, jmethodID m) { return env->NewObjectV(c, m, ap); });
    va_end(ap);
    return obj;
}

jobject jNewA(JNIEnv* env, JMethodId ctor, const jvalue* args)
{
    if (!env) return nullptr;
    const JMethodDef& def = kJMethods[ctor];
    jclass cls = jCachedClass(def.cls);
    jmethodID mid = jCachedMethod(ctor);
    JLocal<jclass> local(env);
    if (!cls || !mid) {
        local.reset(env->FindClass(jClassName(def.cls)));
        if (!local) return nullptr;
        cls = local;
        mid = env->GetMethodID(cls, "<init>", def.sig);
    }
    return newObject(env, cls, mid, [&](jclass c, jmethodID m) { return env->NewObjectA(c, m, args); });
}

// ---- strings ----------------------------------------------------------------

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

// ---- classes ----------------------------------------------------------------

jclass jLoadClass(JdbcConn* conn, jobject loader, const char* name)
{
    JNIEnv* env = jCtxEnv(conn);
    if (!env || !name) return nullptr;
    if (!loader) return env->FindClass(name);
    char* dotted = strdup(name);
    if (!dotted) return nullptr;
    for (char* p = dotted; *p; p++) {
        if (*p == '/') *p = '.';
    }
    jstring jname = jNewString(env, dotted, 0);
    free(dotted);
    if (CheckException(env, jCtxWide(conn), jCtxErrors(conn)) || !jname) {
        if (jname) env->DeleteLocalRef(jname);
        return nullptr;
    }
    jobject cls = nullptr;
    if (jInvoke<JM_ClassLoader_loadClass>(env, loader, &cls, jname)) {
        if (cls) env->DeleteLocalRef(cls);
        cls = nullptr;
    }
    env->DeleteLocalRef(jname);
    return static_cast<jclass>(cls);
}

// ---- exceptions ---------------------------------------------------------------

namespace {

// Copies at most cap - 1 bytes of a Java string into out (NUL-terminated).
void copyJavaText(JNIEnv* env, jstring s, int utf8, char* out, size_t cap)
{
    char* text = jStringDup(env, s, utf8);
    if (!text) return;
    snprintf(out, cap, "%s", text);
    free(text);
}

// A failure that says the link to the database broke (or was closed under
// the connection): the connection classes of JDBC, but the refusals of a
// connect, which ODBC tells apart (08001, 08004).
bool lostLink(JNIEnv* env, jthrowable ex, const char* state)
{
    if (strncmp(state, "08001", 5) == 0 || strncmp(state, "08004", 5) == 0) return false;
    if (strncmp(state, "08", 2) == 0) return true;
    return jIsInstance(env, ex, JC_SQLNonTransientConnectionException) && strncmp(state, "28", 2) != 0;
}

// A method of Throwable: the cached id, else looked up by name.
jmethodID throwableMethod(JNIEnv* env, JMethodId m)
{
    if (jmethodID mid = jCachedMethod(m)) return mid;
    JClassRef throwable(env, JC_Throwable);
    if (!throwable.get()) return nullptr;
    const JMethodDef& def = jMethodDef(m);
    jmethodID mid = env->GetMethodID(throwable, def.name, def.sig);
    if (!mid) env->ExceptionClear();
    return mid;
}

// The text of a Throwable method's String result ("" for null, or when the
// call fails).
std::string throwableText(JNIEnv* env, jobject t, jmethodID mid, int utf8)
{
    JLocal<jstring> s(env, static_cast<jstring>(env->CallObjectMethod(t, mid)));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return {};
    }
    char* text = s ? jStringDup(env, s, utf8) : nullptr;
    std::string out = text ? text : "";
    free(text);
    return out;
}

// Cuts text to at most n bytes, before a UTF-8 sequence that would not fit.
void cutBeforeChar(std::string& text, size_t n)
{
    if (text.size() <= n) return;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
    text.resize(n);
}

// A failure's causes, after its own text: each named once with its class
// and message ("Caused by: java.net.SocketTimeoutException: Read timed
// out"), by its class alone when the text already holds its message, not at
// all when the text holds it whole (drivers often repeat a cause in their
// own message). The chain is followed a bounded number of steps (it may
// loop) and the text keeps within its room, cut before a character.
constexpr int kCauseSteps = 8;
constexpr size_t kCauseRoom = 256;
void appendCauses(JNIEnv* env, jthrowable ex, int utf8, char* message, size_t cap)
{
    const jmethodID getCause = throwableMethod(env, JM_Throwable_getCause);
    const jmethodID toString = throwableMethod(env, JM_Throwable_toString);
    const jmethodID getMessage = throwableMethod(env, JM_Throwable_getMessage);
    if (!getCause || !toString || !getMessage) return;
    std::string text = message;
    // The failures met so far: a chain that comes back to one of them ends.
    std::vector<jobject> met{ex};
    auto seen = [&](jobject t) {
        for (jobject m : met)
            if (env->IsSameObject(t, m)) return true;
        return false;
    };
    JLocal<jobject> cause(env, env->CallObjectMethod(ex, getCause));
    for (int step = 0; cause && !env->ExceptionCheck() && step < kCauseSteps && !seen(cause); step++) {
        std::string piece = throwableText(env, cause, toString, utf8);
        const std::string own = throwableText(env, cause, getMessage, utf8);
        // "class: message" whose message the text already gives: the class.
        const std::string tail = ": " + own;
        if (!own.empty() && text.find(own) != std::string::npos && piece.size() > tail.size() &&
            piece.compare(piece.size() - tail.size(), tail.size(), tail) == 0 && text.find(piece) == std::string::npos)
            piece.resize(piece.size() - tail.size());
        cutBeforeChar(piece, kCauseRoom);
        if (!piece.empty() && text.find(piece) == std::string::npos) text += kCausedBy + piece;
        // The reference stays in met until the walk ends.
        met.push_back(cause.get());
        jobject next = env->CallObjectMethod(cause, getCause);
        cause.release();
        cause.reset(next);
    }
    for (size_t i = 1; i < met.size(); i++) env->DeleteLocalRef(met[i]);
    env->ExceptionClear();
    cutBeforeChar(text, cap - 1);
    memcpy(message, text.data(), text.size());
    message[text.size()] = '\0';
}

// A failure for want of the VM's heap as the one that says so (the embedded
// class of heap shortages words it); any other as it is.
jthrowable sayHeapShortage(JNIEnv* env, jthrowable ex)
{
    jclass cls = jCachedClass(JC_HeapShortage);
    jmethodID mid = jCachedMethod(JM_HeapShortage_heapShortage);
    if (!cls || !mid) return ex;
    jvalue a[3];
    a[0].l = ex;
    a[1].j = 0;
    a[2].j = 0;
    auto said = static_cast<jthrowable>(env->CallStaticObjectMethodA(cls, mid, a));
    if (env->ExceptionCheck() || !said) {
        env->ExceptionClear();
        return ex;
    }
    if (env->IsSameObject(said, ex)) {
        env->DeleteLocalRef(said);
        return ex;
    }
    env->DeleteLocalRef(ex);
    return said;
}

}  // namespace

int CheckException(JNIEnv* env, int utf8, AgentErrList* list)
{
    if (!env) {
        JLOG(LOG_ERROR, "Environment is null in JAVA Calls");
        return ER_GENERAL;
    }
    if (!env->ExceptionCheck()) return 0;
    if (g_jcallTrace) JLOG(LOG_DEBUG, "  Exception occured");

    char state[8] = "S1000";
    char message[kAgentErrMessageSize] = "";
    int32_t native = 0;
    jthrowable ex = env->ExceptionOccurred();
    env->ExceptionClear();
    ex = sayHeapShortage(env, ex);

    // Each step that cannot be done ends the collection; its text becomes
    // the message. What was collected before it stays.
    auto fail = [&](const char* text) {
        JLOG(LOG_ERROR, "%s", text);
        snprintf(message, sizeof message, "%s", text);
        env->ExceptionClear();
    };

    do {
        JClassRef warning(env, JC_SQLWarning);
        if (!warning.get()) { fail("Can't find SQLWarning class"); break; }
        if (env->IsInstanceOf(ex, warning)) {
            if (g_jcallTrace) JLOG(LOG_DEBUG, "  === SQLWarning ===");
            env->ExceptionClear();
            env->DeleteLocalRef(ex);
            return 0;
        }
        JClassRef sqlex(env, JC_SQLException);
        if (!sqlex.get()) { fail("Can't find SQLException class"); break; }
        bool isSql = env->IsInstanceOf(ex, sqlex);
        if (isSql) {
            jmethodID getState = jCachedMethod(JM_SQLException_getSQLState);
            if (!getState) getState = env->GetMethodID(sqlex, "getSQLState", "()Ljava/lang/String;");
            if (!getState) { fail("Can't find getSQLState"); break; }
            jmethodID getCode = jCachedMethod(JM_SQLException_getErrorCode);
            if (!getCode) getCode = env->GetMethodID(sqlex, "getErrorCode", "()I");
            if (!getCode) { fail("Can't find getErrorCode"); break; }
            jstring s = static_cast<jstring>(env->CallObjectMethod(ex, getState));
            if (env->ExceptionCheck()) {
                if (s) env->DeleteLocalRef(s);
                fail("Exception in Exception.getSQLState");
                break;
            }
            if (s) {
                char* text = jStringDup(env, s, utf8);
                env->DeleteLocalRef(s);
                if (text) {
                    snprintf(state, sizeof state, "%.5s", text);
                    free(text);
                }
            }
            // A failure never reads as a success (class 00).
            if (strncmp(state, "00", 2) == 0) memcpy(state, "S1000", 6);
            jint code = env->CallIntMethod(ex, getCode);
            if (env->ExceptionCheck()) { fail("Exception in Exception.getErrorCode"); break; }
            native = code;
            if (lostLink(env, ex, state)) memcpy(state, "08S01", 6);
        }
        JClassRef exception(env, JC_Throwable);
        if (!exception.get()) { fail("Can't find Exception class"); break; }
        jmethodID getText = jCachedMethod(isSql ? JM_Throwable_getMessage : JM_Throwable_toString);
        if (!getText) {
            getText = env->GetMethodID(exception, isSql ? "getMessage" : "toString",
                                       "()Ljava/lang/String;");
        }
        if (!getText) { fail(isSql ? "Can't find getMessage " : "Can't find toString"); break; }
        jstring text = static_cast<jstring>(env->CallObjectMethod(ex, getText));
        if (env->ExceptionCheck()) {
            if (text) env->DeleteLocalRef(text);
            fail(isSql ? "Exception in Exception.getMessage" : "Exception in Exception.toString");
            break;
        }
        if (text) {
            copyJavaText(env, text, utf8, message, sizeof message);
            env->DeleteLocalRef(text);
        }
        appendCauses(env, ex, utf8, message, sizeof message);
    } while (false);

    env->DeleteLocalRef(ex);
    env->ExceptionClear();
    int code = 0;
    AgentErrPostSqlState(&code, state, message, native, list);
    if (code == 0) code = AgentErrStateCode(state);   // no list to post on: still a failure
    if (g_jcallTrace) JLOG(LOG_DEBUG, "CheckException return sts=[%d]", code);
    return code;
}

// ---- braces -------------------------------------------------------------------

char* StripBraces(char* text)
{
    if (!text) return nullptr;
    char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    if (*p != '{') return text;
    char* inner = p + 1;
    size_t n = strlen(inner);
    // Trailing white space goes, but never the first character after the brace.
    while (n > 1 && (inner[n - 1] == ' ' || (inner[n - 1] >= '\t' && inner[n - 1] <= '\r'))) n--;
    inner[n] = '\0';
    if (n > 0 && inner[n - 1] == '}') inner[n - 1] = '\0';
    return inner;
}

// Calling Java methods, making objects and loading classes (j-common.h).
#include "drv_jdbc/jni/j-common.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_jdbc/jni/j-call-core.h"
#include "util/utlog.h"

// Finds Java methods and classes through JNI, calls them, and turns the outcome into an ErrCode or
// a null reference. The by-name calling functions go through resolveByName, which traces, checks
// for nulls and looks the method up, then make the call and end in afterCall. jResolve prepares a
// call for a row of kJMethods and skips the lookup when the method ID is cached. Construction ends
// in newObject, which hands out no object while an exception is pending. StripBraces is plain text
// work without JNI.
const char kJCommonSrc[] = "libsrc/drv_jdbc/j-common";
int g_jcallTrace = 0;

// A macro, so that __LINE__ is the line of the logging statement itself.
#define JLOG(level, ...) log_printf(level, kJCommonSrc, __LINE__, __VA_ARGS__)

void jTraceLabel(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    log_vprintf(LOG_DEBUG, kJCommonSrc, __LINE__, 1, fmt, ap);
    va_end(ap);
}

// A cached class leaves local_ false, so the destructor does not delete the shared reference. Only
// a class found here by name is owned by this object.
JClassRef::JClassRef(JNIEnv* env, JClassId id) : env_(env)
{
    cls_ = jCachedClass(id);
    if (cls_ || !env_) return;
    cls_ = env_->FindClass(jClassName(id));
    if (!cls_ || env_->ExceptionCheck()) {
        // A failed FindClass leaves an exception pending. It is cleared here, so callers learn of
        // the failure from a null get() alone and may go on making JNI calls.
        env_->ExceptionClear();
        if (cls_) env_->DeleteLocalRef(cls_);
        cls_ = nullptr;
        return;
    }
    local_ = true;
}

bool jIsInstance(JNIEnv* env, jobject obj, JClassId id)
{
    // JNI counts a null reference as an instance of every class, so a null obj gives true once the
    // class is found.
    JClassRef cls(env, id);
    return cls.get() && env->IsInstanceOf(obj, cls);
}

// ---- calling functions ----------------------------------------------------

int jThrowNullPointer(JNIEnv* env, const char* part, const char* method)
{
    // The precisions bound the text: 54 fixed characters plus at most 10 and 80 make 134, which
    // fits with the NUL.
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
    // Traced before the null checks, so a call that is refused still shows up in the log.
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
    // The method ID does not depend on this reference; obj itself keeps its class loaded. Deleting
    // it here keeps repeated calls from filling the local reference table.
    if (own) env->DeleteLocalRef(own);
    if (env->ExceptionCheck() || !*mid) return ER_GENERAL;
    return 0;
}

// The calling function a signature's result goes through, for the trace.
const char* callName(const char* sig)
{
    // The result type follows the closing parenthesis: "(I)Z" gives 'Z' and so CallBooleanMethod.
    // Objects ('L') and arrays ('[') take the default; a signature without ')' counts as void.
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
    // Null while tracing is off; resolveByName reads fn only for its trace line, so that is
    // enough.
    const char* fn = g_jcallTrace ? callName(def.sig) : nullptr;
    // The lookup path does its own trace and null checks, so it returns before the ones below,
    // which serve a cached ID.
    if (!*mid) return resolveByName(env, obj, nullptr, fn, def.name, def.sig, mid);
    if (g_jcallTrace) JLOG(LOG_DEBUG, "  %s name=[%s] sig=[%s]", fn, def.name, def.sig);
    if (!env) return jThrowNullPointer(nullptr, "env", def.name);
    if (!obj) return jThrowNullPointer(env, "obj", def.name);
    return 0;
}

// Fills each %d of label from ints: the first takes ints[0], the second and later ones ints[1].
// With {3, 7}, "a%d b%d c%d" becomes "a3 b7 c7". Other percent sequences stay as they are.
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
    // The finished text is passed as an argument, not as the format, so a percent sign left in it
    // is not interpreted.
    jTraceLabel("%s%s", text.c_str(), suffix);
}

// One body for each result type. The argument list is started only after the lookup has succeeded,
// so the early return needs no va_end. result may be null; it is left alone when the lookup fails,
// but written before the exception check, so its value counts only when 0 is returned.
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
    // A failed GetMethodID gives null with its exception pending, and no constructor may be called
    // in that state.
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
    // The class reference is dropped on return; the new object keeps its own class alive.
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
    // Declared outside the branch so that a class found by name stays referenced until the
    // constructor has run.
    JLocal<jclass> local(env);
    // One missing cache entry is enough to look up both, so the class and the constructor ID come
    // from the same source.
    if (!cls || !mid) {
        local.reset(env->FindClass(jClassName(def.cls)));
        if (!local) return nullptr;
        cls = local;
        mid = env->GetMethodID(cls, "<init>", def.sig);
    }
    return newObject(env, cls, mid, [&](jclass c, jmethodID m) { return env->NewObjectA(c, m, args); });
}

// ---- classes ----------------------------------------------------------------

jclass jLoadClass(JdbcConn* conn, jobject loader, const char* name)
{
    JNIEnv* env = jCtxEnv(conn);
    if (!env || !name) return nullptr;
    if (!loader) return env->FindClass(name);
    // ClassLoader.loadClass wants dots where FindClass wants slashes: "java/sql/Driver" becomes
    // "java.sql.Driver". The change is made on a copy because name belongs to the caller.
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

// ---- braces -------------------------------------------------------------------

char* StripBraces(char* text)
{
    // The result points into text, past the brace, so the caller must free the original pointer
    // and not this one.
    if (!text) return nullptr;
    char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    if (*p != '{') return text;
    char* inner = p + 1;
    size_t n = strlen(inner);
    // Trailing white space goes, but never the first character after the brace.
    while (n > 1 && (inner[n - 1] == ' ' || (inner[n - 1] >= '\t' && inner[n - 1] <= '\r'))) n--;
    // For "  {abc}  " inner is "abc}  ": n falls from 6 to 4, the text is cut to "abc}", and the
    // next step removes the brace. Without a closing brace the trimmed text stays.
    inner[n] = '\0';
    if (n > 0 && inner[n - 1] == '}') inner[n - 1] = '\0';
    return inner;
}

/*
 * Builds the Java objects that calls take as arguments (strings, decimals, byte arrays, string
 * arrays) from C values, and copies a Java string out as C text. jValueTextArg chains the steps
 * for a parameter value: jValueString makes the string, and for a decimal jNewChecked constructs
 * the BigDecimal from it. Objects handed out are local references that pass to the caller;
 * intermediate ones sit in JLocal and go with the scope.
 */
#include "drv_jdbc/jni/j-forms.h"

#include <cstdlib>
#include <cstring>

#include "drv_jdbc/jni/j-common-impl.h"
#include "util/utlog.h"

int jTextArg(JNIEnv* env, int utf8, AgentErrList* list, const char* text, jobject* out)
{
    *out = jNewString(env, text ? text : "", utf8);
    if (*out) return 0;
    // The code from CheckException is dropped: the caller gets ER_GENERAL whatever the exception
    // was.
    CheckException(env, utf8, list);
    return ER_GENERAL;
}

int jValueString(JdbcStmt* s, const char* text, int length, int utf8, JLocal<jstring>& out)
{
    JNIEnv* env = jCtxEnv(s);
    bool noMemory = false;
    // A zero or negative length gives an empty string; it does not mean NUL-terminated text.
    out.reset(jNewStringN(env, text ? text : "", length > 0 ? static_cast<size_t>(length) : 0, utf8, &noMemory));
    if (noMemory) return ER_NO_MEMORY;
    if (!out) {
        jFail(s);
        return ER_GENERAL;
    }
    return 0;
}

int jNewChecked(JdbcStmt* s, JMethodId ctor, const char* noClass, const char* noCtor, const jvalue* args,
                JLocal<jobject>& out)
{
    JNIEnv* env = jCtxEnv(s);
    if (!env) return jFail(s);
    const JMethodDef& def = jMethodDef(ctor);
    JClassRef cls(env, def.cls);
    if (!cls.get()) {
        log_printf(LOG_ERROR, kJCommonSrc, __LINE__, "%s", noClass);
        AgentErrPostMsg(jCtxErrors(s), noClass, ER_GENERAL);
        return ER_GENERAL;
    }
    jmethodID mid = jCachedMethod(ctor);
    if (!mid) mid = env->GetMethodID(cls, "<init>", def.sig);
    if (!mid) {
        // GetMethodID left its own exception pending. It is cleared so that noCtor is the message
        // posted, and not Java's.
        env->ExceptionClear();
        log_printf(LOG_ERROR, kJCommonSrc, __LINE__, "%s", noCtor);
        AgentErrPostMsg(jCtxErrors(s), noCtor, ER_GENERAL);
        return ER_GENERAL;
    }
    out.reset(env->NewObjectA(cls, mid, args));
    if (env->ExceptionCheck()) {
        out.reset();
        jFail(s);
        return ER_GENERAL;
    }
    return out ? 0 : ER_GENERAL;
}

int jValueTextArg(JdbcStmt* s, const JValueText& v, bool decimal, jobject* out)
{
    JLocal<jstring> str(jCtxEnv(s));
    if (int rc = jValueString(s, v.text, v.length, v.utf8, str)) return rc;
    if (!decimal) {
        *out = str.release();
        return 0;
    }
    // The string is only the constructor's argument here; str deletes it on return, while the
    // BigDecimal goes to the caller.
    jvalue text;
    text.l = str.get();
    JLocal<jobject> value(jCtxEnv(s));
    if (int rc = jNewChecked(s, JM_BigDecimal_init, "Can't find BigDecimal class",
                             "Can't find <init> class in BigDecimal class", &text, value))
        return rc;
    *out = value.release();
    return 0;
}

int jByteArrayArg(JdbcStmt* s, const JByteArray& v, jobject* out)
{
    JNIEnv* env = jCtxEnv(s);
    if (!env) return jFail(s);
    // A negative length counts as 0 and gives an empty array, not a Java null.
    const jsize n = v.length > 0 ? v.length : 0;
    jbyteArray arr = env->NewByteArray(n);
    if (!arr) {
        env->ExceptionClear();
        return ER_NO_MEMORY;
    }
    *out = arr;
    if (n) env->SetByteArrayRegion(arr, 0, n, static_cast<const jbyte*>(v.bytes));
    return jFail(s) ? ER_GENERAL : 0;
}

int jNewTextOf(JNIEnv* env, int utf8, jstring value, char** out)
{
    // A Java null becomes an allocated "", so the caller can free the result in either case.
    char* copy = value ? jStringDup(env, value, utf8) : strdup("");
    *out = copy;
    if (copy) return 0;
    if (env) env->ExceptionClear();
    // The callers read the text without a test: no text is a failure.
    log_printf(LOG_ERROR, kJCommonSrc, __LINE__, "Memory allocation failure");
    return ER_NO_MEMORY;
}

int jNewStringArray(JdbcStmt* s, char* text, jobjectArray* out)
{
    *out = nullptr;
    JNIEnv* env = jCtxEnv(s);
    if (!env) return jFail(s);
    int count = 0;
    if (text && *text) {
        count = 1;
        // One piece more than there are commas: "'TABLE','VIEW'" gives 2. Empty pieces count too,
        // so a lone "," gives two empty strings.
        for (const char* p = text; *p; p++) count += *p == ',';
    }
    JClassRef stringClass(env, JC_String);
    if (!stringClass.get()) {
        log_printf(LOG_ERROR, kJCommonSrc, __LINE__, "Can't find java.lang.String");
        return ER_GENERAL;
    }
    // Success with *out still null, which reaches Java as a null array.
    if (count == 0) return 0;
    JLocal<jobjectArray> arr(env, env->NewObjectArray(count, stringClass, nullptr));
    if (!arr || env->ExceptionCheck()) {
        env->ExceptionClear();
        log_printf(LOG_ERROR, kJCommonSrc, __LINE__, "Can't create Array of java.lang.String");
        return ER_GENERAL;
    }
    auto isQuote = [](char c) { return c == '\'' || c == '"'; };
    char* p = text;
    for (int i = 0; i < count; i++) {
        char* start = p;
        char* comma = strchr(p, ',');
        if (comma) {
            *comma = '\0';
            // The comma > start test keeps an empty piece from looking at the character before it.
            if (comma > start && isQuote(comma[-1])) comma[-1] = '\0';
            p = comma + 1;
        } else {
            size_t n = strlen(start);
            if (n > 0 && isQuote(start[n - 1])) start[n - 1] = '\0';
        }
        // The closing quote is cut first, so a piece that is a single quote is already empty here
        // and start does not step past its NUL. In the example the pieces come out as TABLE and
        // VIEW.
        if (isQuote(*start)) start++;
        // Deleted at the end of each pass, since the array holds its own reference; a long list
        // does not pile up local references.
        JLocal<jstring> item(env, jNewString(env, start, jCtxWide(s)));
        if (!item) {
            jFail(s);
            return ER_GENERAL;
        }
        env->SetObjectArrayElement(arr, i, item);
        if (env->ExceptionCheck()) return jFail(s);
    }
    *out = arr.release();
    return 0;
}

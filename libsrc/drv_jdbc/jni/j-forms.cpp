#include "drv_jdbc/jni/j-forms.h"

#include <cstdlib>
#include <cstring>

#include "drv_jdbc/jni/j-common-impl.h"
#include "util/utlog.h"

int jTextArg(JNIEnv* env, int utf8, AgentErrList* list, const char* text, jobject* out)
{
    *out = jNewString(env, text ? text : "", utf8);
    if (*out) return 0;
    CheckException(env, utf8, list);
    return ER_GENERAL;
}

int jValueTextArg(JdbcStmt* s, const JValueText& v, bool decimal, jobject* out)
{
    JLocal<jstring> str(jCtxEnv(s));
    if (int rc = jValueString(s, v.text, v.length, v.utf8, str)) return rc;
    if (!decimal) {
        *out = str.release();
        return 0;
    }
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
    char* copy = value ? jStringDup(env, value, utf8) : strdup("");
    *out = copy;
    if (copy) return 0;
    if (env) env->ExceptionClear();
    // The callers read the text without a test: no text is a failure.
    log_printf(LOG_ERROR, kJCommonSrc, __LINE__, "Memory allocation failure");
    return ER_NO_MEMORY;
}

// The DatabaseMetaData calls that do more than call: questions by method
// name, and the table types of getTables.
#include <cstdlib>
#include <cstring>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "util/utlog.h"

// ---- questions by method name ----------------------------------------------------------

int jDatabaseMetaData_callString(JdbcConn* c, jobject md, const char* method, char* buf, int size)
{
    JTRACE("DatabaseMetaData.%s ", method ? method : "");
    JNIEnv* env = jCtxEnv(c);
    JLocal<jobject> str(env);
    if (CallObjectMethod(env, md, nullptr, method, "()Ljava/lang/String;", str.out())) return jFail(c);
    return jTextToBuffer(env, static_cast<jstring>(str.get()), c->jc_wide, buf, size, nullptr);
}

int jDatabaseMetaData_callBoolean(JdbcConn* c, jobject md, const char* method, jboolean* out)
{
    JTRACE("DatabaseMetaData.%s", method ? method : "");
    return CallBooleanMethod(jCtxEnv(c), md, nullptr, method, "()Z", out) ? jFail(c) : 0;
}

int jDatabaseMetaData_callInt(JdbcConn* c, jobject md, const char* method, jint* out)
{
    JTRACE("DatabaseMetaData.%s", method ? method : "");
    return CallIntMethod(jCtxEnv(c), md, nullptr, method, "()I", out) ? jFail(c) : 0;
}

// ---- catalog queries --------------------------------------------------------------------

int jNewStringArray(JdbcStmt* s, char* text, jobjectArray* out)
{
    *out = nullptr;
    JNIEnv* env = jCtxEnv(s);
    if (!env) return jFail(s);
    int count = 0;
    if (text && *text) {
        count = 1;
        for (const char* p = text; *p; p++) count += *p == ',';
    }
    JClassRef stringClass(env, JC_String);
    if (!stringClass.get()) {
        log_printf(LOG_ERROR, kJCommonSrc, __LINE__, "Can't find java.lang.String");
        return ER_GENERAL;
    }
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
            if (comma > start && isQuote(comma[-1])) comma[-1] = '\0';
            p = comma + 1;
        } else {
            size_t n = strlen(start);
            if (n > 0 && isQuote(start[n - 1])) start[n - 1] = '\0';
        }
        if (isQuote(*start)) start++;
        JLocal<jstring> item(env, jNewString(env, start, s->js_wide));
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

int jDatabaseMetaData_getTables(JdbcStmt* s, jobject md, const char* catalog, const char* schema, const char* table,
                                char* types, jobject* out)
{
    JTRACE("DatabaseMetaData.getTables [%s] [%s] [%s] [%s]", catalog ? catalog : "", schema ? schema : "",
           table ? table : "", types ? types : "");
    return jCatalogQuery<JM_DBMD_getTables>(s, md, out, catalog, schema, table, JTableTypes{types});
}

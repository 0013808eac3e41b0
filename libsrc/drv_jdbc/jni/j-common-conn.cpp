// The Connection and Statement calls that do more than call.
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-exec.h"

int jConnection_getSchema(JdbcConn* c, jobject conn, char* buf, int size)
{
    jTraceRow<JM_Connection_getSchema>();
    JNIEnv* env = jCtxEnv(c);
    if (!env) return ER_GENERAL;
    JLocal<jobject> name(env);
    if (jCallUntraced<JM_Connection_getSchema>(c, conn, name.out()) == 0)
        return jTextToBuffer(env, static_cast<jstring>(name.get()), c->jc_wide, buf, size, nullptr);
    if (!env->ExceptionCheck()) return jFail(c);
    // A driver that does not have the feature refuses it; anything else is
    // thrown again for the usual report.
    JLocal<jthrowable> ex(env, env->ExceptionOccurred());
    env->ExceptionClear();
    if (jIsInstance(env, ex, JC_SQLFeatureNotSupportedException) || jIsInstance(env, ex, JC_AbstractMethodError))
        return ER_NOT_CAPABLE;
    env->Throw(ex);
    return jFail(c);
}

int jStatement_getSerial(JdbcStmt* s, jobject stmt, jint* out)
{
    JTRACE("Statement.getSerial()");
    JNIEnv* env = jCtxEnv(s);
    JdbcConn* conn = s->js_conn;
    if (!env || !conn) return ER_GENERAL;
    // The class is loaded in this thread's environment, whatever thread the
    // connection last ran on.
    JNIEnv* saved = conn->jc_jniEnv;
    conn->jc_jniEnv = env;
    JLocal<jclass> cls(env, jLoadClass(conn, conn->jc_loader, "com/informix/jdbc/IfmxStatement"));
    conn->jc_jniEnv = saved;
    if (!cls) {
        env->ExceptionClear();
        return ER_GENERAL;
    }
    if (CallIntMethod(env, stmt, cls, "getSerial", "()I", out)) {
        jFail(s);
        return ER_SYNTAX;
    }
    return 0;
}

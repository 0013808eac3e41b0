// The Connection calls that do more than call.
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"

int jConnection_getSchema(JdbcConn* c, jobject conn, char* buf, int size)
{
    jTraceRow<JM_Connection_getSchema>();
    JNIEnv* env = jCtxEnv(c);
    if (!env) return ER_GENERAL;
    JLocal<jobject> name(env);
    if (jCallUntraced<JM_Connection_getSchema>(c, conn, name.out()) == 0)
        return jTextToBuffer(env, static_cast<jstring>(name.get()), jCtxWide(c), buf, size, nullptr);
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

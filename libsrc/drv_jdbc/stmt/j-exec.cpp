// The statement record as the JNI call layer reads it (jni/j-common.h).
#include "drv_jdbc/stmt/j-exec.h"

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-common.h"

JNIEnv* jCtxEnv(const JdbcStmt* s) { return s ? s->js_jniEnv : nullptr; }
int jCtxWide(const JdbcStmt* s) { return s ? s->js_wide : 0; }
AgentErrList* jCtxErrors(JdbcStmt* s) { return s ? &s->js_errors : nullptr; }

void jCtxLinkLost(JdbcStmt* s)
{
    if (s && s->js_conn) JdbcConnMarkDead(s->js_conn, JDBC_LINK_LOST);
}

// Wrappers of java.sql.Connection and java.sql.Statement.
#include <cstdlib>
#include <cstring>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-common-conv.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "util/utlog.h"

namespace {

// A Java string of a text argument (NULL is the empty text). No string:
// ER_GENERAL, with a pending exception posted on the context's list.
template <class Ctx>
int textArg(Ctx* ctx, const char* text, JLocal<jstring>& out)
{
    out.reset(jNewString(jCtxEnv(ctx), text ? text : "", jCtxWide(ctx)));
    if (!out) {
        jFail(ctx);
        return ER_GENERAL;
    }
    return 0;
}

template <class Ctx>
int voidCall(Ctx* ctx, jobject obj, JMethodId m)
{
    return jInvokeVoid(jCtxEnv(ctx), obj, m) ? jFail(ctx) : 0;
}

// One call with a text argument, such as setCatalog or setCursorName.
template <class Ctx>
int textCall(Ctx* ctx, jobject obj, JMethodId m, const char* text)
{
    JLocal<jstring> s(jCtxEnv(ctx));
    if (int rc = textArg(ctx, text, s)) return rc;
    return jInvokeVoid(jCtxEnv(ctx), obj, m, s.get()) ? jFail(ctx) : 0;
}

// createStatement, prepareStatement and prepareCall: the result goes into
// js_jstmt as a global reference, null when the call failed.
int makeStatement(JdbcStmt* s, jobject conn, JMethodId m, const char* sql, bool syntaxOnFailure)
{
    JNIEnv* env = jCtxEnv(s);
    JLocal<jstring> text(env);
    if (sql && textArg(s, sql, text)) return ER_GENERAL;
    JLocal<jobject> result(env);
    int rc = sql ? jInvokeObject(env, conn, m, result.out(), text.get())
                 : jInvokeObject(env, conn, m, result.out());
    if (rc) rc = jFail(s);
    JdbcStmtSetJava(s, (result && env) ? env->NewGlobalRef(result) : nullptr);
    if (rc && syntaxOnFailure) return ER_SYNTAX;
    return rc;
}

// With the Java exception of a failed call pending: a driver that does not
// have the feature refuses it (ER_NOT_CAPABLE, the exception cleared);
// anything else is thrown again for the usual report.
int refusedOrFailed(JdbcConn* c, JNIEnv* env)
{
    JLocal<jthrowable> ex(env, env->ExceptionOccurred());
    env->ExceptionClear();
    if (jIsInstance(env, ex, JC_SQLFeatureNotSupportedException) || jIsInstance(env, ex, JC_AbstractMethodError))
        return ER_NOT_CAPABLE;
    env->Throw(ex);
    return jFail(c);
}

}  // namespace

// ---- java.sql.Connection -----------------------------------------------------------

int jConnection_getMetaData(JdbcConn* c, jobject conn, jobject* out)
{
    JTRACE("Connection.getMetaData");
    return jInvokeObject(jCtxEnv(c), conn, JM_Connection_getMetaData, out) ? jFail(c) : 0;
}

int jConnection_getAutoCommit(JdbcConn* c, jobject conn, jboolean* out)
{
    JTRACE("Connection.getAutoCommit");
    return jInvokeBoolean(jCtxEnv(c), conn, JM_Connection_getAutoCommit, out) ? jFail(c) : 0;
}

bool jConnection_closedUnder(JdbcStmt* s, jobject conn)
{
    JTRACE("Connection.isClosed");
    JNIEnv* env = jCtxEnv(s);
    jboolean closed = JNI_FALSE;
    if (!env || !conn) return false;
    if (jInvokeBoolean(env, conn, JM_Connection_isClosed, &closed)) {
        env->ExceptionClear();
        return false;
    }
    return closed;
}

int jConnection_getTransactionIsolation(JdbcConn* c, jobject conn, jint* out)
{
    JTRACE("Connection.getTransactionIsolation");
    return jInvokeInt(jCtxEnv(c), conn, JM_Connection_getTransactionIsolation, out) ? jFail(c) : 0;
}

int jConnection_getCatalog(JdbcConn* c, jobject conn, char* buf, int size)
{
    JTRACE("Connection.getCatalog");
    JNIEnv* env = jCtxEnv(c);
    JLocal<jobject> name(env);
    if (jInvokeObject(env, conn, JM_Connection_getCatalog, name.out())) return jFail(c);
    return jTextToBuffer(env, static_cast<jstring>(name.get()), c->jc_wide, buf, size, nullptr);
}

int jConnection_getSchema(JdbcConn* c, jobject conn, char* buf, int size)
{
    JTRACE("Connection.getSchema");
    JNIEnv* env = jCtxEnv(c);
    if (!env) return ER_GENERAL;
    JLocal<jobject> name(env);
    if (jInvokeObject(env, conn, JM_Connection_getSchema, name.out()) == 0)
        return jTextToBuffer(env, static_cast<jstring>(name.get()), c->jc_wide, buf, size, nullptr);
    if (!env->ExceptionCheck()) return jFail(c);
    return refusedOrFailed(c, env);
}

int jConnection_createJStmt(JdbcConn* c, jobject conn, jobject* out)
{
    JTRACE("Connection.createStatement");
    return jInvokeObject(jCtxEnv(c), conn, JM_Connection_createStatement, out) ? jFail(c) : 0;
}

int jConnection_createStatement(JdbcStmt* s, jobject conn)
{
    JTRACE("Connection.createStatement");
    return makeStatement(s, conn, JM_Connection_createStatement, nullptr, false);
}

int jConnection_prepareStatement(JdbcStmt* s, jobject conn, const char* sql)
{
    JTRACE("Connection.prepareStatement");
    return makeStatement(s, conn, JM_Connection_prepareStatement, sql ? sql : "", true);
}

int jConnection_prepareCall(JdbcStmt* s, jobject conn, const char* sql)
{
    JTRACE("Connection.prepareCall");
    return makeStatement(s, conn, JM_Connection_prepareCall, sql ? sql : "", true);
}

int jConnection_close(JdbcConn* c, jobject conn)
{
    JTRACE("Connection.close");
    // Also given the XAConnection: close() is looked up on the object's class.
    return CallVoidMethod(jCtxEnv(c), conn, nullptr, "close", "()V") ? jFail(c) : 0;
}

int jConnection_commit(JdbcConn* c, jobject conn)
{
    JTRACE("Connection.commit");
    return voidCall(c, conn, JM_Connection_commit);
}

int jConnection_rollback(JdbcConn* c, jobject conn)
{
    JTRACE("Connection.rollback");
    return voidCall(c, conn, JM_Connection_rollback);
}

int jConnection_setAutoCommit(JdbcConn* c, jobject conn, int on)
{
    JTRACE("Connection.setAutoCommit");
    jboolean b = static_cast<jboolean>(on & 0xFF);
    return jInvokeVoid(jCtxEnv(c), conn, JM_Connection_setAutoCommit, b) ? jFail(c) : 0;
}

int jConnection_setReadOnly(JdbcConn* c, jobject conn, int on)
{
    JTRACE("Connection.setReadOnly");
    jboolean b = static_cast<jboolean>(on & 0xFF);
    return jInvokeVoid(jCtxEnv(c), conn, JM_Connection_setReadOnly, b) ? jFail(c) : 0;
}

int jConnection_setCatalog(JdbcConn* c, jobject conn, const char* catalog)
{
    JTRACE("Connection.setCatalog");
    return textCall(c, conn, JM_Connection_setCatalog, catalog);
}

int jConnection_setTransactionIsolation(JdbcConn* c, jobject conn, int level)
{
    JTRACE("Connection.setTransactionIsolation");
    return jInvokeVoid(jCtxEnv(c), conn, JM_Connection_setTransactionIsolation,
                       static_cast<jint>(level))
               ? jFail(c)
               : 0;
}

int jConnection_nativeSQL(JdbcConn* c, jobject conn, const char* sql, char** out)
{
    JTRACE("Connection.nativeSQL");
    JNIEnv* env = jCtxEnv(c);
    JLocal<jstring> text(env);
    if (int rc = textArg(c, sql, text)) return rc;
    JLocal<jobject> result(env);
    if (jInvokeObject(env, conn, JM_Connection_nativeSQL, result.out(), text.get())) return jFail(c);
    char* copy = result ? jStringDup(env, static_cast<jstring>(result.get()), c->jc_wide) : strdup("");
    *out = copy;
    if (!copy) {
        env->ExceptionClear();
        log_printf(LOG_ERROR, kJCommonSrc, __LINE__, "Memory allocation failure");
        return ER_NO_MEMORY;
    }
    return 0;
}

// ---- java.sql.Statement -------------------------------------------------------------

int jStatement_execute(JdbcStmt* s, jobject stmt, const char* sql, jboolean* out)
{
    JTRACE("Statement.execute");
    JLocal<jstring> text(jCtxEnv(s));
    if (int rc = textArg(s, sql, text)) return rc;
    if (jInvokeBoolean(jCtxEnv(s), stmt, JM_Statement_execute, out, text.get())) {
        jFail(s);
        return ER_SYNTAX;
    }
    return 0;
}

int jStmt_execute(JdbcConn* c, jobject stmt, const char* sql)
{
    JTRACE("Statement.execute");
    JLocal<jstring> text(jCtxEnv(c));
    if (int rc = textArg(c, sql, text)) return rc;
    jboolean ignored;
    if (jInvokeBoolean(jCtxEnv(c), stmt, JM_Statement_execute, &ignored, text.get())) {
        jFail(c);
        return ER_SYNTAX;
    }
    return 0;
}

int jStmt_close(JdbcConn* c, jobject stmt)
{
    JTRACE("Statement.close");
    return voidCall(c, stmt, JM_Statement_close);
}

int jStatement_close(JdbcStmt* s, jobject stmt)
{
    JTRACE("Statement.close");
    return voidCall(s, stmt, JM_Statement_close);
}

int jStatement_getMoreResults(JdbcStmt* s, jobject stmt, jboolean* out)
{
    JTRACE("Statement.getMoreResults");
    return jInvokeBoolean(jCtxEnv(s), stmt, JM_Statement_getMoreResults, out) ? jFail(s) : 0;
}

int jStatement_getUpdateCount(JdbcStmt* s, jobject stmt, jint* out)
{
    JTRACE("Statement.getUpdateCount");
    return jInvokeInt(jCtxEnv(s), stmt, JM_Statement_getUpdateCount, out) ? jFail(s) : 0;
}

int jStatement_setCursorName(JdbcStmt* s, jobject stmt, const char* name)
{
    JTRACE("Statement.setCursorName");
    return textCall(s, stmt, JM_Statement_setCursorName, name);
}

int jStatement_getQueryTimeout(JdbcStmt* s, jobject stmt, jint* out)
{
    JTRACE("Statement.getQueryTimeout");
    return jInvokeInt(jCtxEnv(s), stmt, JM_Statement_getQueryTimeout, out) ? jFail(s) : 0;
}

int jStatement_setQueryTimeout(JdbcStmt* s, jobject stmt, int seconds)
{
    JTRACE("Statement.setQueryTimeout");
    return jInvokeVoid(jCtxEnv(s), stmt, JM_Statement_setQueryTimeout, static_cast<jint>(seconds))
               ? jFail(s)
               : 0;
}

int jStatement_setMaxRows(JdbcStmt* s, jobject stmt, int rows)
{
    JTRACE("Statement.setMaxRows");
    return jInvokeVoid(jCtxEnv(s), stmt, JM_Statement_setMaxRows, static_cast<jint>(rows)) ? jFail(s)
                                                                                          : 0;
}

int jStatement_setFetchSize(JdbcStmt* s, jobject stmt, int rows)
{
    JTRACE("Statement.setFetchSize");
    return jInvokeVoid(jCtxEnv(s), stmt, JM_Statement_setFetchSize, static_cast<jint>(rows)) ? jFail(s) : 0;
}

int jResultSet_setFetchSize(JdbcStmt* s, jobject rs, int rows)
{
    JTRACE("ResultSet.setFetchSize");
    return jInvokeVoid(jCtxEnv(s), rs, JM_ResultSet_setFetchSize, static_cast<jint>(rows)) ? jFail(s) : 0;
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

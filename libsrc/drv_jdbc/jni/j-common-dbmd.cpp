// The DatabaseMetaData calls that do more than call: questions by method
// name, and getTables with its arguments traced.
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"

// ---- questions by method name ----------------------------------------------------------

int jDatabaseMetaData_callString(JdbcConn* c, jobject md, const char* method, char* buf, int size)
{
    JTRACE("DatabaseMetaData.%s ", method ? method : "");
    JNIEnv* env = jCtxEnv(c);
    JLocal<jobject> str(env);
    // The name must belong to a method without arguments that returns a String, as the signature
    // fixes both. A null result becomes the empty text, and a long one is cut to size - 1 bytes.
    if (CallObjectMethod(env, md, nullptr, method, "()Ljava/lang/String;", str.out())) return jFail(c);
    return jTextToBuffer(env, static_cast<jstring>(str.get()), jCtxWide(c), buf, size, nullptr);
}

int jDatabaseMetaData_callBoolean(JdbcConn* c, jobject md, const char* method, jboolean* out)
{
    JTRACE("DatabaseMetaData.%s", method ? method : "");
    // Here the signature demands a boolean result and no arguments.
    return CallBooleanMethod(jCtxEnv(c), md, nullptr, method, "()Z", out) ? jFail(c) : 0;
}

int jDatabaseMetaData_callInt(JdbcConn* c, jobject md, const char* method, jint* out)
{
    JTRACE("DatabaseMetaData.%s", method ? method : "");
    return CallIntMethod(jCtxEnv(c), md, nullptr, method, "()I", out) ? jFail(c) : 0;
}

// ---- catalog queries --------------------------------------------------------------------

int jDatabaseMetaData_getTables(JdbcStmt* s, jobject md, const char* catalog, const char* schema, const char* table,
                                char* types, jobject* out)
{
    // Null arguments are traced as empty ones, so the log does not tell them apart, although JDBC
    // does: a null catalog or schema is no filter, while "" asks for tables without one.
    JTRACE("DatabaseMetaData.getTables [%s] [%s] [%s] [%s]", catalog ? catalog : "", schema ? schema : "",
           table ? table : "", types ? types : "");
    return jCatalogQuery<JM_DBMD_getTables>(s, md, out, catalog, schema, table, JTableTypes{types});
}

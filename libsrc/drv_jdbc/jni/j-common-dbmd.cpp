// Wrappers of java.sql.DatabaseMetaData.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-common-conv.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "util/utlog.h"

namespace {

// How a catalog argument becomes a Java value.
enum ArgMark {
    NULL_OR_EMPTY_IS_NULL,   // N/E
    NULL_IS_NULL,            // N
    NULL_IS_EMPTY,           // E
};

struct CatArg {
    const char* text;
    ArgMark mark;
};

// The Java strings of a catalog call, deleted together when the call ends.
class CatStrings {
public:
    explicit CatStrings(JNIEnv* env) : env_(env) {}
    ~CatStrings()
    {
        for (int i = 0; i < n_; i++) {
            if (s_[i]) env_->DeleteLocalRef(s_[i]);
        }
    }
    CatStrings(const CatStrings&) = delete;
    CatStrings& operator=(const CatStrings&) = delete;

    // Converts in order; the first that gives no string ends with ER_GENERAL
    // (a pending exception is posted).
    int convert(JdbcStmt* s, std::initializer_list<CatArg> args)
    {
        for (const CatArg& a : args) {
            const char* text = a.text;
            bool javaNull = (a.mark == NULL_OR_EMPTY_IS_NULL && (!text || !*text)) ||
                            (a.mark == NULL_IS_NULL && !text);
            if (a.mark == NULL_IS_EMPTY && !text) text = "";
            jstring str = nullptr;
            if (!javaNull) {
                str = jNewString(env_, text, s->js_wide);
                if (!str) {
                    jFail(s);
                    return ER_GENERAL;
                }
            }
            s_[n_++] = str;
        }
        return 0;
    }
    jstring operator[](int i) const { return s_[i]; }

private:
    JNIEnv* env_;
    jstring s_[6] = {};
    int n_ = 0;
};

int resultCall(JdbcStmt* s, jobject md, JMethodId m, jobject* out)
{
    return jInvokeObject(jCtxEnv(s), md, m, out) ? jFail(s) : 0;
}

int threeStrings(JdbcStmt* s, jobject md, JMethodId m, std::initializer_list<CatArg> args, jobject* out)
{
    JNIEnv* env = jCtxEnv(s);
    if (!env) return jFail(s);
    CatStrings str(env);
    if (int rc = str.convert(s, args)) return rc;
    return jInvokeObject(env, md, m, out, str[0], str[1], str[2]) ? jFail(s) : 0;
}

int fourStrings(JdbcStmt* s, jobject md, JMethodId m, std::initializer_list<CatArg> args, jobject* out)
{
    JNIEnv* env = jCtxEnv(s);
    if (!env) return jFail(s);
    CatStrings str(env);
    if (int rc = str.convert(s, args)) return rc;
    return jInvokeObject(env, md, m, out, str[0], str[1], str[2], str[3]) ? jFail(s) : 0;
}

}  // namespace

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

int jDatabaseMetaData_supportsConvert(JdbcConn* c, jobject md, jboolean* out, int fromType,
                                      int toType)
{
    JTRACE("DatabaseMetaData.supportsConvert(%d, %d)", fromType, toType);
    return jInvokeBoolean(jCtxEnv(c), md, JM_DBMD_supportsConvert, out, static_cast<jint>(fromType),
                          static_cast<jint>(toType))
               ? jFail(c)
               : 0;
}

int jDatabaseMetaData_supportsTransactionIsolationLevel(JdbcConn* c, jobject md, jboolean* out,
                                                        int level)
{
    JTRACE("DatabaseMetaData.supportsTransactionIsolationLevel(%d)", level);
    return jInvokeBoolean(jCtxEnv(c), md, JM_DBMD_supportsTransactionIsolationLevel, out,
                          static_cast<jint>(level))
               ? jFail(c)
               : 0;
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

int jDatabaseMetaData_getTables(JdbcStmt* s, jobject md, const char* catalog, const char* schema,
                                const char* table, char* types, jobject* out)
{
    JTRACE("DatabaseMetaData.getTables [%s] [%s] [%s] [%s]", catalog ? catalog : "",
           schema ? schema : "", table ? table : "", types ? types : "");
    JNIEnv* env = jCtxEnv(s);
    if (!env) return jFail(s);
    CatStrings str(env);
    if (int rc = str.convert(s, {{catalog, NULL_OR_EMPTY_IS_NULL},
                                 {schema, NULL_IS_NULL},
                                 {table, NULL_IS_NULL}}))
        return rc;
    char empty[1] = "";
    JLocal<jobjectArray> typeArray(env);
    if (int rc = jNewStringArray(s, types ? types : empty, typeArray.out())) return rc;
    return jInvokeObject(env, md, JM_DBMD_getTables, out, str[0], str[1], str[2], typeArray.get())
               ? jFail(s)
               : 0;
}

int jDatabaseMetaData_getCatalogs(JdbcStmt* s, jobject md, jobject* out)
{
    JTRACE("DatabaseMetaData.getCatalogs");
    return resultCall(s, md, JM_DBMD_getCatalogs, out);
}

int jDatabaseMetaData_getSchemas(JdbcStmt* s, jobject md, jobject* out)
{
    JTRACE("DatabaseMetaData.getSchemas");
    return resultCall(s, md, JM_DBMD_getSchemas, out);
}

int jDatabaseMetaData_getTableTypes(JdbcStmt* s, jobject md, jobject* out)
{
    JTRACE("DatabaseMetaData.getTableTypes");
    return resultCall(s, md, JM_DBMD_getTableTypes, out);
}

int jDatabaseMetaData_getTypeInfo(JdbcStmt* s, jobject md, jobject* out)
{
    JTRACE("DatabaseMetaData.getTypeInfo");
    return resultCall(s, md, JM_DBMD_getTypeInfo, out);
}

int jDatabaseMetaData_getColumns(JdbcStmt* s, jobject md, const char* catalog, const char* schema,
                                 const char* table, const char* column, jobject* out)
{
    JTRACE("DatabaseMetaData.getColumns");
    return fourStrings(s, md, JM_DBMD_getColumns,
                       {{catalog, NULL_OR_EMPTY_IS_NULL},
                        {schema, NULL_IS_EMPTY},
                        {table, NULL_IS_EMPTY},
                        {column, NULL_IS_EMPTY}},
                       out);
}

int jDatabaseMetaData_getProcedureColumns(JdbcStmt* s, jobject md, const char* catalog,
                                          const char* schema, const char* procedure,
                                          const char* column, jobject* out)
{
    JTRACE("DatabaseMetaData.getProcedureColumns");
    return fourStrings(s, md, JM_DBMD_getProcedureColumns,
                       {{catalog, NULL_OR_EMPTY_IS_NULL},
                        {schema, NULL_OR_EMPTY_IS_NULL},
                        {procedure, NULL_IS_EMPTY},
                        {column, NULL_IS_EMPTY}},
                       out);
}

int jDatabaseMetaData_getProcedures(JdbcStmt* s, jobject md, const char* catalog,
                                    const char* schema, const char* procedure, jobject* out)
{
    JTRACE("DatabaseMetaData.getProcedures");
    return threeStrings(s, md, JM_DBMD_getProcedures,
                        {{catalog, NULL_OR_EMPTY_IS_NULL},
                         {schema, NULL_OR_EMPTY_IS_NULL},
                         {procedure, NULL_IS_EMPTY}},
                        out);
}

int jDatabaseMetaData_getTablePrivileges(JdbcStmt* s, jobject md, const char* catalog,
                                         const char* schema, const char* table, jobject* out)
{
    JTRACE("DatabaseMetaData.getTablePrivileges");
    return threeStrings(s, md, JM_DBMD_getTablePrivileges,
                        {{catalog, NULL_OR_EMPTY_IS_NULL},
                         {schema, NULL_OR_EMPTY_IS_NULL},
                         {table, NULL_IS_EMPTY}},
                        out);
}

int jDatabaseMetaData_getColumnPrivileges(JdbcStmt* s, jobject md, const char* catalog,
                                          const char* schema, const char* table,
                                          const char* column, jobject* out)
{
    JTRACE("DatabaseMetaData.getColumnPrivileges");
    // The table is a name, not a pattern: an empty one names no table (a
    // Java null would ask for every table, or be refused).
    return fourStrings(s, md, JM_DBMD_getColumnPrivileges,
                       {{catalog, NULL_OR_EMPTY_IS_NULL},
                        {schema, NULL_OR_EMPTY_IS_NULL},
                        {table, NULL_IS_NULL},
                        {column, NULL_IS_EMPTY}},
                       out);
}

int jDatabaseMetaData_getIndexInfo(JdbcStmt* s, jobject md, const char* catalog, const char* schema,
                                   const char* table, int unique, int approximate, jobject* out)
{
    JTRACE("DatabaseMetaData.getIndexInfo");
    JNIEnv* env = jCtxEnv(s);
    if (!env) return jFail(s);
    CatStrings str(env);
    if (int rc = str.convert(s, {{catalog, NULL_OR_EMPTY_IS_NULL},
                                 {schema, NULL_OR_EMPTY_IS_NULL},
                                 {table, NULL_IS_EMPTY}}))
        return rc;
    return jInvokeObject(env, md, JM_DBMD_getIndexInfo, out, str[0], str[1], str[2],
                         static_cast<jboolean>(unique & 0xFF), static_cast<jboolean>(approximate & 0xFF))
               ? jFail(s)
               : 0;
}

// The special columns' result names no table: an empty catalog or schema
// reaches Java as the empty string, JDBC's name for objects without one.
// The other results are kept to such objects by their rows (j-catalog).
#define ZDX_DBMD_KEYED(Name, Qualifier)                                                      \
    int jDatabaseMetaData_##Name(JdbcStmt* s, jobject md, const char* catalog,               \
                                 const char* schema, const char* table, jobject* out)        \
    {                                                                                        \
        JTRACE("DatabaseMetaData." #Name);                                                   \
        return threeStrings(s, md, JM_DBMD_##Name,                                           \
                            {{catalog, Qualifier}, {schema, Qualifier}, {table, NULL_IS_EMPTY}}, \
                            out);                                                            \
    }
ZDX_DBMD_KEYED(getPrimaryKeys, NULL_OR_EMPTY_IS_NULL)
ZDX_DBMD_KEYED(getVersionColumns, NULL_IS_NULL)
ZDX_DBMD_KEYED(getImportedKeys, NULL_OR_EMPTY_IS_NULL)
ZDX_DBMD_KEYED(getExportedKeys, NULL_OR_EMPTY_IS_NULL)
#undef ZDX_DBMD_KEYED

int jDatabaseMetaData_getBestRowIdentifier(JdbcStmt* s, jobject md, const char* catalog,
                                           const char* schema, const char* table, int scope,
                                           int nullable, jobject* out)
{
    JTRACE("DatabaseMetaData.getBestRowIdentifier");
    JNIEnv* env = jCtxEnv(s);
    if (!env) return jFail(s);
    CatStrings str(env);
    if (int rc = str.convert(s, {{catalog, NULL_IS_NULL}, {schema, NULL_IS_NULL}, {table, NULL_IS_EMPTY}}))
        return rc;
    return jInvokeObject(env, md, JM_DBMD_getBestRowIdentifier, out, str[0], str[1], str[2],
                         static_cast<jint>(scope), static_cast<jboolean>(nullable & 0xFF))
               ? jFail(s)
               : 0;
}

int jDatabaseMetaData_getCrossReference(JdbcStmt* s, jobject md, const char* parentCatalog,
                                        const char* parentSchema, const char* parentTable,
                                        const char* foreignCatalog, const char* foreignSchema,
                                        const char* foreignTable, jobject* out)
{
    JTRACE("DatabaseMetaData.getCrossReference");
    JNIEnv* env = jCtxEnv(s);
    if (!env) return jFail(s);
    CatStrings str(env);
    if (int rc = str.convert(s, {{parentCatalog, NULL_OR_EMPTY_IS_NULL},
                                 {parentSchema, NULL_OR_EMPTY_IS_NULL},
                                 {parentTable, NULL_IS_EMPTY},
                                 {foreignCatalog, NULL_OR_EMPTY_IS_NULL},
                                 {foreignSchema, NULL_OR_EMPTY_IS_NULL},
                                 {foreignTable, NULL_IS_EMPTY}}))
        return rc;
    return jInvokeObject(env, md, JM_DBMD_getCrossReference, out, str[0], str[1], str[2], str[3],
                         str[4], str[5])
               ? jFail(s)
               : 0;
}

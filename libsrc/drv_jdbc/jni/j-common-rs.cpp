// Wrappers of java.sql.ResultSet and java.sql.ResultSetMetaData.
#include <cstdlib>
#include <cstring>

#include "drv_jdbc/jni/j-common-conv.h"
#include "drv_jdbc/jni/j-common-impl.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "rowset/dataset.h"
#include "rowset/strcopy.h"
#include "util/utlog.h"

namespace {

int objectAt(JdbcStmt* s, jobject obj, JMethodId m, int index, JLocal<jobject>& out)
{
    return jInvokeObject(jCtxEnv(s), obj, m, out.out(), static_cast<jint>(index)) ? jFail(s) : 0;
}

// A new copy of a Java text with js_wide (a null string gives ""); null when
// no copy could be made.
char* newText(JdbcStmt* s, jstring str)
{
    JNIEnv* env = jCtxEnv(s);
    char* copy = str ? jStringDup(env, str, s->js_wide) : strdup("");
    if (!copy && env) env->ExceptionClear();
    return copy;
}

}  // namespace

// ---- java.sql.ResultSet -----------------------------------------------------------------

int jResultSet_getCursorName(JdbcStmt* s, jobject rs, char* buf, int size, uint16_t* length)
{
    JTRACE("ResultSet.getCursorName");
    JLocal<jobject> name(jCtxEnv(s));
    if (jInvokeObject(jCtxEnv(s), rs, JM_ResultSet_getCursorName, name.out())) return jFail(s);
    char* copy = newText(s, static_cast<jstring>(name.get()));
    // A copy that could not be made reads as a cut as well.
    int cut = StrCopyTrunc(copy, buf, static_cast<uint16_t>(size), length);
    free(copy);
    return cut ? ER_TRUNCATED : 0;
}

#define ZDX_RS_SCALAR(Name, Type, jtype)                                                     \
    int jResultSet_get##Name(JdbcStmt* s, jobject rs, int index, jtype* out)                 \
    {                                                                                        \
        JTRACE("ResultSet.get" #Name);                                                       \
        return jInvoke##Type(jCtxEnv(s), rs, JM_ResultSet_get##Name, out,                    \
                             static_cast<jint>(index))                                       \
                   ? jFail(s)                                                                \
                   : 0;                                                                      \
    }
ZDX_RS_SCALAR(Boolean, Boolean, jboolean)
ZDX_RS_SCALAR(Byte, Byte, jbyte)
ZDX_RS_SCALAR(Short, Short, jshort)
ZDX_RS_SCALAR(Int, Int, jint)
ZDX_RS_SCALAR(Float, Float, jfloat)
ZDX_RS_SCALAR(Double, Double, jdouble)
#undef ZDX_RS_SCALAR

int jResultSet_getString(JdbcStmt* s, jobject rs, int index, char* buf, int* length, int size)
{
    JTRACE("ResultSet.getString");
    JLocal<jobject> str(jCtxEnv(s));
    if (int rc = objectAt(s, rs, JM_ResultSet_getString, index, str)) return rc;
    return jTextToBuffer(jCtxEnv(s), static_cast<jstring>(str.get()), 0, buf, size, length);
}

int jResultSet_getString_5(JdbcStmt* s, jobject rs, int index, char* buf, int* length, int size)
{
    JTRACE("ResultSet.getString_5");
    JNIEnv* env = jCtxEnv(s);
    JLocal<jobject> obj(env);
    if (int rc = objectAt(s, rs, JM_ResultSet_getObject, index, obj)) return rc;
    JLocal<jobject> text(env);
    if (obj) {
        JClassRef decimal(env, JC_BigDecimal);
        if (!decimal.get() || !env->IsInstanceOf(obj, decimal)) {
            obj.reset();
            return jResultSet_getString(s, rs, index, buf, length, size);
        }
        // Plain text: a 64-bit integer or a decimal arrives without exponent.
        if (jInvokeObject(env, obj, JM_BigDecimal_toPlainString, text.out())) return jFail(s);
    }
    return jTextToBuffer(env, static_cast<jstring>(text.get()), 0, buf, size, length);
}

int jResultSet_getStringLong(JdbcStmt* s, jobject rs, int index, LongDataCell* cell)
{
    JTRACE("ResultSet.getStringLong");
    return jLongCellAt(s, rs, JM_ResultSet_getString, index, BT_LONGCHAR, cell);
}

int jResultSet_getStringW(JdbcStmt* s, jobject rs, int index, char16_t* buf, int* length, int size)
{
    JTRACE("ResultSet.getString");
    JLocal<jobject> str(jCtxEnv(s));
    if (int rc = objectAt(s, rs, JM_ResultSet_getString, index, str)) return rc;
    return jTextToUtf16(jCtxEnv(s), static_cast<jstring>(str.get()), buf, size, length);
}

int jResultSet_getStringLongW(JdbcStmt* s, jobject rs, int index, LongDataCell* cell)
{
    JTRACE("ResultSet.getStringLong");
    return jLongCellAt(s, rs, JM_ResultSet_getString, index, BT_LONGWCHAR, cell);
}

int jResultSet_getBytes(JdbcStmt* s, jobject rs, int index, void* buf, int* length, int size)
{
    JTRACE("ResultSet.getBytes");
    JLocal<jobject> arr(jCtxEnv(s));
    if (int rc = objectAt(s, rs, JM_ResultSet_getBytes, index, arr)) return rc;
    if (jBytesToBuffer(jCtxEnv(s), static_cast<jbyteArray>(arr.get()), buf, size, length))
        return jFail(s);
    return 0;
}

int jResultSet_getBytesLong(JdbcStmt* s, jobject rs, int index, LongDataCell* cell)
{
    JTRACE("ResultSet.getBytesLong");
    return jLongCellAt(s, rs, JM_ResultSet_getBytes, index, BT_LONGBINARY, cell);
}

int jResultSet_getDate(JdbcStmt* s, jobject rs, int index, SQLSMALLINT* year, SQLUSMALLINT* month,
                       SQLUSMALLINT* day)
{
    JTRACE("ResultSet.getDate");
    JLocal<jobject> d(jCtxEnv(s));
    if (int rc = objectAt(s, rs, JM_ResultSet_getDate, index, d)) return rc;
    if (jDateFields(jCtxEnv(s), d, year, month, day, nullptr, nullptr, nullptr, nullptr))
        return jFail(s);
    return 0;
}

int jResultSet_getTime(JdbcStmt* s, jobject rs, int index, SQLUSMALLINT* hour, SQLUSMALLINT* minute,
                       SQLUSMALLINT* second)
{
    JTRACE("ResultSet.getTime");
    JLocal<jobject> d(jCtxEnv(s));
    if (int rc = objectAt(s, rs, JM_ResultSet_getTime, index, d)) return rc;
    if (jDateFields(jCtxEnv(s), d, nullptr, nullptr, nullptr, hour, minute, second, nullptr))
        return jFail(s);
    return 0;
}

int jResultSet_getTimestamp(JdbcStmt* s, jobject rs, int index, SQLSMALLINT* year,
                            SQLUSMALLINT* month, SQLUSMALLINT* day, SQLUSMALLINT* hour,
                            SQLUSMALLINT* minute, SQLUSMALLINT* second, SQLUINTEGER* fraction)
{
    JTRACE("ResultSet.getTimestamp");
    JLocal<jobject> d(jCtxEnv(s));
    if (int rc = objectAt(s, rs, JM_ResultSet_getTimestamp, index, d)) return rc;
    if (jDateFields(jCtxEnv(s), d, year, month, day, hour, minute, second, fraction))
        return jFail(s);
    return 0;
}

int jResultSet_wasNull(JdbcStmt* s, jobject rs, jboolean* out)
{
    JTRACE("ResultSet.wasNull");
    return jInvokeBoolean(jCtxEnv(s), rs, JM_ResultSet_wasNull, out) ? jFail(s) : 0;
}

int jResultSet_getMetaData(JdbcStmt* s, jobject rs, jobject* out)
{
    JTRACE("ResultSet.getMetaData");
    return jInvokeObject(jCtxEnv(s), rs, JM_ResultSet_getMetaData, out) ? jFail(s) : 0;
}

int jResultSet_close(JdbcStmt* s, jobject rs)
{
    JTRACE("ResultSet.close");
    return jInvokeVoid(jCtxEnv(s), rs, JM_ResultSet_close) ? jFail(s) : 0;
}

int jResultSet_next(JdbcStmt* s, jobject rs, jboolean* out)
{
    JTRACE("ResultSet.next");
    return jInvokeBoolean(jCtxEnv(s), rs, JM_ResultSet_next, out) ? jFail(s) : 0;
}

// ---- java.sql.ResultSetMetaData ------------------------------------------------------------

int jResultSetMetaData_getColumnCount(JdbcStmt* s, jobject md, jint* out)
{
    JTRACE("ResultSetMetaData.getColumnCount");
    return jInvokeInt(jCtxEnv(s), md, JM_RSMD_getColumnCount, out) ? jFail(s) : 0;
}

#define ZDX_RSMD(Name, Type, jtype, Label)                                                   \
    int jResultSetMetaData_##Name(JdbcStmt* s, jobject md, int column, jtype* out)           \
    {                                                                                        \
        JTRACE("ResultSetMetaData." Label);                                                  \
        return jInvoke##Type(jCtxEnv(s), md, JM_RSMD_##Name, out, static_cast<jint>(column)) \
                   ? jFail(s)                                                                \
                   : 0;                                                                      \
    }
ZDX_RSMD(getColumnDisplaySize, Int, jint, "getColumnDisplaySize")
ZDX_RSMD(getColumnType, Int, jint, "getColumnType")
ZDX_RSMD(getPrecision, Int, jint, "getPrecision")
ZDX_RSMD(getScale, Int, jint, "getScale")
ZDX_RSMD(isNullable, Int, jint, "isNullable")
ZDX_RSMD(isCaseSensitive, Boolean, jboolean, "isCaseSensitive")
ZDX_RSMD(isAutoIncrement, Boolean, jboolean, "isAutoIncrement")
ZDX_RSMD(isReadOnly, Boolean, jboolean, "isReadOnly")
ZDX_RSMD(isWritable, Boolean, jboolean, "isWritable")
#undef ZDX_RSMD

namespace {

int labelText(JdbcStmt* s, jobject md, JMethodId m, int column, char** out)
{
    JLocal<jobject> str(jCtxEnv(s));
    if (int rc = objectAt(s, md, m, column, str)) return rc;
    char* copy = newText(s, static_cast<jstring>(str.get()));
    *out = copy;
    if (!copy) {
        // The callers read the text without a test: no text is a failure.
        log_printf(LOG_ERROR, kJCommonSrc, __LINE__, "Memory allocation failure");
        return ER_NO_MEMORY;
    }
    return 0;
}

}  // namespace

int jResultSetMetaData_getColumnLabel(JdbcStmt* s, jobject md, int column, char** out)
{
    JTRACE("ResultSetMetaData.getColumnLabel");
    return labelText(s, md, JM_RSMD_getColumnLabel, column, out);
}

int jResultSetMetaData_getColumnName(JdbcStmt* s, jobject md, int column, char** out)
{
    JTRACE("ResultSetMetaData.getColumnName");
    return labelText(s, md, JM_RSMD_getColumnName, column, out);
}

int jResultSetMetaData_getColumnTypeName(JdbcStmt* s, jobject md, int column, char** out)
{
    JTRACE("ResultSetMetaData.getColumnTypeName");
    return labelText(s, md, JM_RSMD_getColumnTypeName, column, out);
}

int jResultSetMetaData_getColumnLabelBuf(JdbcStmt* s, jobject md, int column, char* buf40)
{
    JTRACE("ResultSetMetaData.getColumnLabel");
    JLocal<jobject> str(jCtxEnv(s));
    if (int rc = objectAt(s, md, JM_RSMD_getColumnLabel, column, str)) return rc;
    char* copy = newText(s, static_cast<jstring>(str.get()));
    if (!copy) return ER_NO_MEMORY;
    strncpy(buf40, copy, 40);
    free(copy);
    return 0;
}

// The ResultSet, ResultSetMetaData and CallableStatement calls that do more
// than call.
#include <cstdlib>
#include <cstring>

#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "rowset/dataset.h"
#include "rowset/strcopy.h"

namespace {

// A new copy of a Java text of the statement's width (a null string gives ""); null when
// no copy could be made.
char* newText(JdbcStmt* s, jstring str)
{
    char* copy = nullptr;
    jNewTextOf(jCtxEnv(s), jCtxWide(s), str, &copy);
    return copy;
}

}  // namespace

int jResultSet_getCursorName(JdbcStmt* s, jobject rs, char* buf, int size, uint16_t* length)
{
    JLocal<jobject> name(jCtxEnv(s));
    if (int rc = jCall<JM_ResultSet_getCursorName>(s, rs, name.out())) return rc;
    char* copy = newText(s, static_cast<jstring>(name.get()));
    // A copy that could not be made reads as a cut as well.
    int cut = StrCopyTrunc(copy, buf, static_cast<uint16_t>(size), length);
    free(copy);
    return cut ? ER_TRUNCATED : 0;
}

int jResultSet_getString_5(JdbcStmt* s, jobject rs, int index, char* buf, int* length, int size)
{
    JTRACE("ResultSet.getString_5");
    JNIEnv* env = jCtxEnv(s);
    JLocal<jobject> obj(env);
    if (int rc = jCall<JM_ResultSet_getObject>(s, rs, obj.out(), index)) return rc;
    const JText text{buf, size, length, 0};
    if (!obj) return jTextToBuffer(env, nullptr, 0, buf, size, length);
    JClassRef decimal(env, JC_BigDecimal);
    if (!decimal.get() || !env->IsInstanceOf(obj, decimal)) {
        obj.reset();
        return jCall<JM_ResultSet_getString>(s, rs, text, index);
    }
    // Plain text: a 64-bit integer or a decimal arrives without exponent.
    return jCall<JM_BigDecimal_toPlainString>(s, obj, text);
}

int jResultSetMetaData_getColumnLabelBuf(JdbcStmt* s, jobject md, int column, char* buf40)
{
    JLocal<jobject> str(jCtxEnv(s));
    if (int rc = jCall<JM_RSMD_getColumnLabel>(s, md, str.out(), column)) return rc;
    char* copy = newText(s, static_cast<jstring>(str.get()));
    if (!copy) return ER_NO_MEMORY;
    strncpy(buf40, copy, 40);
    free(copy);
    return 0;
}

int jCallableStatement_getDecimalLong(JdbcStmt* s, jobject cs, int index, LongDataCell* cell)
{
    JNIEnv* env = jCtxEnv(s);
    JLocal<jobject> value(env);
    if (int rc = jCall<JM_CallableStatement_getBigDecimal>(s, cs, value.out(), index)) return rc;
    if (!value) return jValueToLongCell(env, nullptr, BT_LONGCHAR, cell, jCtxErrors(s));
    return jCall<JM_BigDecimal_toPlainString>(s, value, JLongValue{BT_LONGCHAR, cell});
}

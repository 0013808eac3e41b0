// Which SELECT texts read their results in binary (j-binresult.h).
#include "drv_jdbc/stmt/j-binresult.h"

#include <cstdint>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "rowset/coldesc.h"
#include "rowset/sqltypes.h"

namespace {

bool isSelectText(const JdbcStmt* s)
{
    return s->js_conn && s->js_sql && s->js_stmtKind == 1 && !(s->js_flags & JSF_CALL);
}

// Whether a column of the result comes otherwise in binary: text comes as
// the same bytes either way, and its describe would cost two round trips
// for nothing.
bool gainsFromBinary(const JdbcStmt* s)
{
    for (uint16_t i = 0; i < s->js_nCols; i++)
        if (!SqlTypeIsChar(s->js_cols[i].cd_type16)) return true;
    return false;
}

}  // namespace

void JdbcServerPrepared(JdbcStmt* s, int threshold)
{
    JNIEnv* env = s->js_jniEnv;
    if (!env || !s->js_jstmt) return;
    JLocal<jclass> cls(env, env->GetObjectClass(s->js_jstmt));
    jmethodID mid = cls ? env->GetMethodID(cls, "setPrepareThreshold", "(I)V") : nullptr;
    if (!mid) {
        env->ExceptionClear();
        return;
    }
    env->CallVoidMethod(s->js_jstmt, mid, static_cast<jint>(threshold));
    env->ExceptionClear();
}

void JdbcNoteResultLength(const JdbcStmt* s)
{
    // (A catalog result's statement is no longer prepared.)
    if (s->js_rowsFetched < kLongResultRows || !(s->js_flags & JSF_PREPARED) || !isSelectText(s) ||
        !gainsFromBinary(s))
        return;
    unsigned slot = 0;
    const uint64_t key = JdbcTextSlotKey(s, kLongTextSlots, &slot);
    s->js_conn->jc_longTexts[slot] = key;
}

void JdbcBinaryForLongText(JdbcStmt* s)
{
    if (!isSelectText(s) || !s->js_jstmt) return;
    unsigned slot = 0;
    const uint64_t key = JdbcTextSlotKey(s, kLongTextSlots, &slot);
    if (s->js_conn->jc_longTexts[slot] == key) JdbcServerPrepared(s, -1);
}

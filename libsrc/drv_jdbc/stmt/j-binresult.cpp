// Which SELECT texts read their results in binary (j-binresult.h).
#include "drv_jdbc/stmt/j-binresult.h"

#include <cstdint>
#include <functional>
#include <string_view>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-stmt.h"

namespace {

// The text's slot in the connection's table and the value kept there (never
// 0, which marks a free slot). Two texts in one slot take turns: one of
// them is then read as text again, as it would be without the table.
uint64_t textKey(const JdbcStmt* s, unsigned* slot)
{
    const uint64_t h = std::hash<std::string_view>{}(s->js_sql);
    *slot = static_cast<unsigned>(h % kLongTextSlots);
    return h | 1;
}

bool isSelectText(const JdbcStmt* s)
{
    return s->js_conn && s->js_sql && s->js_stmtKind == 1 && !(s->js_flags & JSF_CALL);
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
    if (s->js_rowsFetched < kLongResultRows || !(s->js_flags & JSF_PREPARED) || !isSelectText(s)) return;
    unsigned slot = 0;
    const uint64_t key = textKey(s, &slot);
    s->js_conn->jc_longTexts[slot] = key;
}

void JdbcBinaryForLongText(JdbcStmt* s)
{
    if (!isSelectText(s) || !s->js_jstmt) return;
    unsigned slot = 0;
    const uint64_t key = textKey(s, &slot);
    if (s->js_conn->jc_longTexts[slot] == key) JdbcServerPrepared(s, -1);
}

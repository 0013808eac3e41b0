#include "drv_jdbc/stmt/j-streampiece.h"

#include <sqlext.h>

#include <cstdlib>

#include "drv_jdbc/j-common-wrap.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

namespace {

// The storage type of a piece of a long column's value.
int32_t pieceType(uint32_t longType)
{
    switch (longType) {
    case BT_LONGWCHAR: return BT_WCHAR;
    case BT_LONGBINARY: return BT_BINARY;
    default: return BT_CHAR;
    }
}

int32_t clampLeft(jlong n) { return n >= 0 && n <= INT32_MAX ? static_cast<int32_t>(n) : SQL_NO_TOTAL; }

}  // namespace

int DRV_GetLongData(int32_t stmt, uint32_t column, uint32_t row, uint32_t maximum, void** data, int32_t* size,
                    int32_t* type, int32_t* left)
{
    if (!data || !size || !type || !left) return ER_BAD_ARGUMENT;
    const jlong taken = *size > 0 ? *size : 0;
    *data = nullptr;
    *size = 0;
    *left = 0;
    JStmtScope op(stmt, kStmtFrameSmall);
    if (op.status()) return op.status();
    JdbcStmt* s = op.stmt();
    const JdbcFetchPlan* plan = s->js_fetchPlan;
    if (!plan || plan->pieceRow == 0 || row != static_cast<uint32_t>(plan->pieceRow) || column == 0 ||
        column > s->js_nCols)
        return ER_NO_DATA;
    jint c = -1;
    for (size_t k = 0; k < plan->target.size(); k++)
        if (plan->target[k] == static_cast<int>(column) - 1) c = static_cast<jint>(k);
    if (c < 0) return ER_NO_DATA;
    JNIEnv* env = s->js_jniEnv;
    jlong before = 0;
    if (jInvokeLong(env, plan->reader, JM_RowBlockReader_left, &before, c, taken))
        return JdbcStmtFailure(s, jFail(s));
    if (before == -2) return ER_NO_DATA;
    *type = pieceType(static_cast<uint32_t>(s->js_cols[column - 1].cd_bindtype));
    const uint64_t unit = *type == BT_WCHAR ? 2 : 1;
    uint64_t room = static_cast<uint64_t>(maximum) * unit;
    if (before >= 0 && static_cast<uint64_t>(before) < room) room = static_cast<uint64_t>(before);
    if (room > static_cast<uint64_t>(INT32_MAX - 1)) room = static_cast<uint64_t>(INT32_MAX - 1) / unit * unit;
    if (room == 0) {
        *left = clampLeft(before);
        return 0;
    }
    void* piece = malloc(room);
    if (!piece) return ER_NO_MEMORY;
    JLocal<jobject> buffer(env, env->NewDirectByteBuffer(piece, static_cast<jlong>(room)));
    jint n = 0;
    jlong after = 0;
    int rc = buffer ? 0 : ER_NO_MEMORY;
    if (rc == 0 && (jInvokeInt(env, plan->reader, JM_RowBlockReader_piece, &n, c, buffer.get()) ||
                    jInvokeLong(env, plan->reader, JM_RowBlockReader_left, &after, c, taken + n)))
        rc = JdbcStmtFailure(s, jFail(s));
    if (rc || n <= 0) {
        if (env->ExceptionCheck()) env->ExceptionClear();
        free(piece);
        return rc;
    }
    *data = piece;
    *size = n;
    // An end not known before shows after the piece.
    *left = before >= 0 ? clampLeft(before) : after == 0 ? n : SQL_NO_TOTAL;
    return 0;
}

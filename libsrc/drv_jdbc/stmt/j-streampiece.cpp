/*
 * Hands long column values to the application piece by piece, or reads them whole into cells where
 * pieces are not taken. A piece comes either from the result's file or from the Java block reader,
 * which the statement's fetch plan holds together with its column mapping. The caller keeps the
 * count of bytes taken and passes it back on each call, so the native side stores no position. The
 * whole-value path rewinds the reader, drains it into one growing block, gives that block to the
 * row's cell and at the end tells the reader to forget what it held.
 */
#include "drv_jdbc/stmt/j-streampiece.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "agent/agent_err.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-blockstore.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

namespace {

// The storage type of a piece of a long column's value: a fixed-width cell
// of its family.
int32_t pieceType(uint32_t longType)
{
    // The fixed-width layout lets the callers count and cut in whole units; a family without such
    // a type is handed out as BT_CHAR.
    const uint32_t t = StorageTypeFor(StorageOf(longType).family, CellLayout::Padded);
    return static_cast<int32_t>(t == BT_NONE ? BT_CHAR : t);
}

// A negative count from the reader (length unknown) and one too large for 32 bits both become
// SQL_NO_TOTAL.
int32_t clampLeft(jlong n) { return n >= 0 && n <= INT32_MAX ? static_cast<int32_t>(n) : SQL_NO_TOTAL; }

// DRV_GetLongData of a value that lies in the result's file.
int filePiece(JdbcStmt* s, const JdbcFetchPlan::FilePiece& p, uint32_t maximum, jlong taken, void** data,
              int32_t* size, int32_t* type, int32_t* left)
{
    *type = pieceType(static_cast<uint32_t>(s->js_cols[p.column - 1].cd_bindtype));
    const uint64_t unit = StorageOf(static_cast<uint32_t>(*type)).unit;
    // Capping the taken count at the value's length keeps the subtraction below from wrapping.
    // With 10 bytes, 4 taken and a maximum of 4 one-byte units, before is 6 and the piece 4; the
    // next call has 2 left and gets a piece of 2, equal to *left, which marks the last.
    const uint64_t done = std::min<uint64_t>(static_cast<uint64_t>(taken), p.bytes);
    const uint64_t before = p.bytes - done;
    uint64_t room = std::min<uint64_t>(static_cast<uint64_t>(maximum) * unit, before);
    if (room > static_cast<uint64_t>(INT32_MAX - 1)) room = static_cast<uint64_t>(INT32_MAX - 1) / unit * unit;
    *left = clampLeft(static_cast<jlong>(before));
    // A maximum of 0 ends here too, with *left already set, so a caller can ask for the length
    // without taking data.
    if (room == 0) return 0;
    void* piece = malloc(room);
    if (!piece) return ER_NO_MEMORY;
    if (int rc = JdbcAheadFileRead(s->js_ahead, p.fileAt + static_cast<int64_t>(done), piece, room, &s->js_errors)) {
        free(piece);
        return rc;
    }
    *data = piece;
    *size = static_cast<int32_t>(room);
    return 0;
}

}  // namespace

int DRV_GetLongData(int32_t stmt, uint32_t column, uint32_t row, uint32_t maximum, void** data, int32_t* size,
                    int32_t* type, int32_t* left)
{
    if (!data || !size || !type || !left) return ER_BAD_ARGUMENT;
    // *size is both input and output: it must be read before the lines below zero it. A negative
    // count reads from the start.
    const jlong taken = *size > 0 ? *size : 0;
    *data = nullptr;
    *size = 0;
    *left = 0;
    JStmtScope op(stmt, kStmtFrameSmall);
    if (op.status()) return op.status();
    JdbcStmt* s = op.stmt();
    if (const JdbcFetchPlan::FilePiece* p = JdbcFilePieceAt(s, column, row); p && s->js_ahead)
        return filePiece(s, *p, maximum, taken, data, size, type, left);
    const JdbcFetchPlan* plan = s->js_fetchPlan;
    // The reader holds values for one row of the block, pieceRow, where 0 means none.
    if (!plan || plan->pieceRow == 0 || row != static_cast<uint32_t>(plan->pieceRow) || column == 0 ||
        column > s->js_nCols)
        return ER_NO_DATA;
    // The reader numbers columns by their place in the plan's target list, which holds zero-based
    // result columns; c becomes that place.
    jint c = -1;
    for (size_t k = 0; k < plan->target.size(); k++)
        if (plan->target[k] == static_cast<int>(column) - 1) c = static_cast<jint>(k);
    if (c < 0) return ER_NO_DATA;
    JNIEnv* env = s->js_jniEnv;
    jlong before = 0;
    if (jInvoke<JM_RowBlockReader_left>(env, plan->reader, &before, c, taken))
        return JdbcStmtFailure(s, jFail(s));
    // -2 means the reader holds no value for this column; any other negative result means a length
    // not yet known.
    if (before == -2) return ER_NO_DATA;
    *type = pieceType(static_cast<uint32_t>(s->js_cols[column - 1].cd_bindtype));
    const uint64_t unit = StorageOf(static_cast<uint32_t>(*type)).unit;
    uint64_t room = static_cast<uint64_t>(maximum) * unit;
    if (before >= 0 && static_cast<uint64_t>(before) < room) room = static_cast<uint64_t>(before);
    if (room > static_cast<uint64_t>(INT32_MAX - 1)) room = static_cast<uint64_t>(INT32_MAX - 1) / unit * unit;
    if (room == 0) {
        *left = clampLeft(before);
        return 0;
    }
    void* piece = malloc(room);
    if (!piece) return ER_NO_MEMORY;
    // The Java buffer is a view over piece, so the reader writes straight into native memory,
    // which stays ours to free or hand over.
    JLocal<jobject> buffer(env, env->NewDirectByteBuffer(piece, static_cast<jlong>(room)));
    jint n = 0;
    jlong after = 0;
    int rc = buffer ? 0 : ER_NO_MEMORY;
    // The second query matters when the length was unknown before: if nothing remains after a
    // piece of 100 bytes, *left becomes 100, equal to *size, and the caller sees the last piece.
    // Otherwise it reports SQL_NO_TOTAL.
    if (rc == 0 && (jInvoke<JM_RowBlockReader_piece>(env, plan->reader, &n, c, buffer.get()) ||
                    jInvoke<JM_RowBlockReader_left>(env, plan->reader, &after, c, taken + n)))
        rc = JdbcStmtFailure(s, jFail(s));
    // Without an error, n of 0 is the value's end: no piece, and *left still 0 from the start.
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

namespace {

// What one Java call fills at most when a held value is read whole.
constexpr size_t kWholeStep = size_t{16} << 20;
// The first buffer for a value whose length is not told before its end.
constexpr size_t kUnknownFirst = size_t{1} << 20;

}  // namespace

int JdbcReadHeldValue(JdbcStmt* s, jint c, size_t unit, uint8_t** block, size_t* bytes)
{
    JNIEnv* env = s->js_jniEnv;
    jobject reader = s->js_fetchPlan->reader;
    *block = nullptr;
    *bytes = 0;
    jlong left = 0;
    // Asking with 0 taken goes back to the value's start, whatever pieces were read before; the
    // calls in the loop then each continue where the last stopped.
    if (jInvoke<JM_RowBlockReader_left>(env, reader, &left, c, jlong{0})) return jFail(s);
    if (left == -2) {
        // The cell says the reader holds its value: nothing may stand in for it.
        AgentErrPostMsg(&s->js_errors, "A long value left with the JDBC driver is no longer there", ER_GENERAL);
        return ER_GENERAL;
    }
    if (left == 0) return 0;
    const bool known = left > 0;
    size_t cap = known ? static_cast<size_t>(left) : kUnknownFirst;
    size_t have = 0;
    // The extra unit is kept out of cap, so the terminator fits even when the value fills the
    // buffer.
    auto* buf = static_cast<uint8_t*>(malloc(cap + unit));
    if (!buf) return ER_NO_MEMORY;
    for (;;) {
        // A known length is complete here; an unknown one doubles the buffer, from 1 MiB to 2,
        // then 4.
        if (have == cap) {
            if (known) break;
            auto* grown = static_cast<uint8_t*>(realloc(buf, cap * 2 + unit));
            if (!grown) {
                free(buf);
                return ER_NO_MEMORY;
            }
            buf = grown;
            cap *= 2;
        }
        // Whole units only: a wide value comes in whole UTF-16 units.
        const size_t step = std::min(cap - have, kWholeStep) / unit * unit;
        JLocal<jobject> window(env, env->NewDirectByteBuffer(buf + have, static_cast<jlong>(step)));
        jint n = 0;
        if (!window || jInvoke<JM_RowBlockReader_piece>(env, reader, &n, c, window.get())) {
            const int rc = window ? jFail(s) : ER_NO_MEMORY;
            if (env->ExceptionCheck()) env->ExceptionClear();
            free(buf);
            return rc;
        }
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    memset(buf + have, 0, unit);
    *block = buf;
    *bytes = have;
    return 0;
}

void JdbcForgetHeld(JdbcStmt* s)
{
    // A failure to release is dropped, but its exception must be cleared before further JNI calls.
    if (jInvoke<JM_RowBlockReader_release>(s->js_jniEnv, s->js_fetchPlan->reader))
        s->js_jniEnv->ExceptionClear();
}

int JdbcTakeHeldWhole(JdbcStmt* s, DATASET* rows, int32_t row)
{
    const JdbcFetchPlan* plan = s->js_fetchPlan;
    if (!plan) return 0;
    for (size_t k = 0; k < plan->target.size(); k++) {
        DSCOL& col = rows->ds_cols[plan->target[k]];
        if (col.dc_ind[row] != IND_LONGDATA) continue;
        const size_t unit = StorageOf(col.dc_type).unit;
        uint8_t* block = nullptr;
        size_t bytes = 0;
        if (int rc = JdbcReadHeldValue(s, static_cast<jint>(k), unit, &block, &bytes)) return rc;
        // The limit counts units, not bytes, so a wide value may have twice the bytes of a narrow
        // one.
        if (bytes / unit > UINT32_MAX) {
            free(block);
            return ER_NO_MEMORY;
        }
        // An empty value still owns a block, as a value read whole does.
        if (!block && !(block = static_cast<uint8_t*>(calloc(unit, 1)))) return ER_NO_MEMORY;
        // Once adopted, the block belongs to the column; until then it is freed here.
        if (CellAdoptLong(&col, row, block, bytes) != ER_NONE) {
            free(block);
            return ER_GENERAL;
        }
        // Changed last, so a cell whose read failed keeps IND_LONGDATA.
        col.dc_ind[row] = IND_VALUE;
    }
    // Reached after every held cell was read; the early returns above skip it, leaving the unread
    // values in the reader.
    JdbcForgetHeld(s);
    return 0;
}

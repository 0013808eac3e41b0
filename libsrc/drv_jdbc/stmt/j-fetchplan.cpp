// The reader of a result and its plan: what the reader makes of each column
// and where its values lie in the reader's arrays.
#include "drv_jdbc/stmt/j-fetchparts.h"

#include <sqlext.h>

#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-fetchsize.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "odbc/entry/drv_ident.h"
#include "plat/plat_codepage.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/sqltypes.h"
#include "util/utlog.h"

using namespace jfetch;

namespace {

const char kSrc[] = "libsrc/drv_jdbc/stmt/j-fetchplan";

// A long column's kind: its value as the driver hands it out whole, or, for
// the SQL types of long data (CLOB, BLOB and the like), its stream; other
// types stored as long data (decimals, types of no known size) stay text.
int longKind(const StorageType& st, int16_t sqlType)
{
    const SqlTypeRow* row = SqlTypeRowOf(sqlType);
    const uint16_t flags = row ? row->flags : 0;
    const bool longType = (flags & SQLT_LONG) != 0;
    const bool character = (flags & (SQLT_LONG | SQLT_CHAR)) != 0;
    switch (st.family) {
    case CellFamily::Char:
        // A decimal without a bound precision: its plain digits all the same
        // (a JDBC driver's own text of a decimal it got in binary may have an
        // exponent).
        if (!character) return row && row->read == RK_PLAIN_TEXT ? RK_PLAIN_TEXT : RK_TEXT;
        return longType ? RK_STREAM_TEXT : RK_PIECE_TEXT;
    case CellFamily::Wide:
        if (!character) return RK_WIDE_TEXT;
        return longType ? RK_STREAM_WIDE : RK_PIECE_WIDE;
    default:
        return longType ? RK_STREAM_BYTES : RK_PIECE_BYTES;
    }
}

// The reader's kind for a column of the storage type (and, for text and
// long values, the SQL type it was described with); -1 for a type the fetch
// does not read into.
int kindOf(uint32_t type, int16_t sqlType)
{
    const StorageType& st = StorageOf(type);
    if (st.read == RK_NONE) return -1;
    // UTF-16 cells only in the Unicode build, whose reader hands out UTF-16.
    if (st.family == CellFamily::Wide && !drv_is_wide()) return -1;
    if (st.layout == CellLayout::Long) return longKind(st, sqlType);
    // A time with a fraction of a second, in a timestamp's cell.
    if (st.family == CellFamily::Timestamp && SqlTypeOdbc3(sqlType) == SQL_TYPE_TIME) return RK_TIME_FRACTION;
    if (st.family == CellFamily::Char && st.layout == CellLayout::Terminated) {
        // Character data is read as text, 64-bit integers as their digits,
        // as their rows say; anything else (decimals above all) as its plain text.
        const SqlTypeRow* row = SqlTypeRowOf(sqlType);
        return row && row->fetch == type ? row->read : RK_PLAIN_TEXT;
    }
    return st.read;
}

constexpr int kBeyondRows = -2;

// The fetch kind of read column j and the column of rows it goes to; -1
// for a column type without a getter, kBeyondRows for a column rows lacks.
int columnKind(const JdbcStmt* s, const DATASET* rows, int j, int* col)
{
    *col = s->redirectCol >= 0 ? s->redirectCol : j;
    if (*col >= rows->ds_ncols) return kBeyondRows;
    const int16_t sqlType = *col < s->js_nCols ? s->js_cols[*col].cd_type16 : 0;
    const int kind = kindOf(rows->ds_cols[*col].dc_type, sqlType);
    if (kind == RK_PLAIN_TEXT && *col < s->js_nCols && (s->js_cols[*col].cd_flags & CDF_MONEY_TEXT))
        return RK_MONEY_TEXT;
    return kind;
}

// Whether the last result's reader reads these columns the same way.
bool spareFits(const JdbcStmt* s, const JdbcFetchPlan* spare, const DATASET* rows, int readCols)
{
    if (!spare || spare->utf8 != (s->js_wide != 0) || spare->kinds.size() != static_cast<size_t>(readCols))
        return false;
    for (int j = 0; j < readCols; j++) {
        int col = 0;
        if (columnKind(s, rows, j, &col) != spare->kinds[j] || col != spare->target[j]) return false;
    }
    return true;
}

// What the rows of a round trip of the JDBC driver may take (0: its fetch
// size is left alone, as where the connection sets none).
jlong tripBytes(const JdbcStmt* s)
{
    return JdbcFetchSize(s) > 0 ? kTripBytes : 0;
}

}  // namespace

// Builds the plan and the Java reader over the current result set. 0 or an
// ErrCode (ER_GENERAL without a message for a column type without a getter).
int jfetch::makePlan(JdbcStmt* s, const DATASET* rows, int readCols, JdbcFetchPlan** out)
{
    JNIEnv* env = s->js_jniEnv;
    // The last result's reader, when it reads the same columns the same way:
    // pointed at this result, nothing built.
    if (JdbcFetchPlan* spare = s->js_sparePlan; spareFits(s, spare, rows, readCols)) {
        s->js_sparePlan = nullptr;
        if (jInvoke<JM_RowBlockReader_reset>(env, spare->reader, s->js_resultSet, tripBytes(s),
                                             JdbcRowBytes(0, readCols), s->js_jdbcFetchRows) == 0) {
            spare->onResult = true;
            *out = spare;
            return 0;
        }
        env->ExceptionClear();
        env->DeleteGlobalRef(spare->reader);
        delete spare;
    }
    auto plan = new JdbcFetchPlan;
    plan->kinds.reserve(static_cast<size_t>(readCols));
    plan->target.reserve(static_cast<size_t>(readCols));
    plan->intAt.reserve(static_cast<size_t>(readCols));
    plan->longAt.reserve(static_cast<size_t>(readCols));
    for (int j = 0; j < readCols; j++) {
        int col = 0;
        const int kind = columnKind(s, rows, j, &col);
        if (kind == kBeyondRows) {
            delete plan;
            log_printf(LOG_ERROR, kSrc, __LINE__, "More columns to read than the rows hold");
            return ER_GENERAL;
        }
        if (kind < 0) {
            delete plan;
            return ER_GENERAL;
        }
        plan->kinds.push_back(kind);
        plan->target.push_back(col);
        plan->intAt.push_back(plan->intsPerRow);
        plan->longAt.push_back(plan->longsPerRow);
        plan->intsPerRow += intSlots(kind);
        plan->longsPerRow += longSlots(kind);
    }
    plan->utf8 = s->js_wide != 0;
    JLocal<jintArray> kinds(env, env->NewIntArray(readCols));
    if (!kinds) {
        delete plan;
        jFail(s);
        return ER_NO_MEMORY;
    }
    env->SetIntArrayRegion(kinds, 0, readCols, plan->kinds.data());
    // Wide text comes as UTF-8; 8-bit text in the driver's code page.
    JLocal<jstring> charset(env, env->NewStringUTF(s->js_wide ? "UTF-8" : plat_cp_name()));
    JLocal<jobject> reader(env, charset ? jNew<JM_RowBlockReader_init>(env, s->js_resultSet, kinds.get(), charset.get(),
                                                                       tripBytes(s), JdbcRowBytes(0, readCols),
                                                                       static_cast<jint>(s->js_jdbcFetchRows))
                                        : nullptr);
    if (!reader) {
        delete plan;
        if (int rc = jFail(s)) return rc;
        log_printf(LOG_ERROR, kSrc, __LINE__, "Can't create the row block reader");
        return ER_GENERAL;
    }
    plan->reader = env->NewGlobalRef(reader);
    if (!plan->reader) {
        delete plan;
        return ER_NO_MEMORY;
    }
    *out = plan;
    return 0;
}

// The columns a fetch reads: every one, or the redirected one, unless the
// statement set its own count.
int jfetch::readColumns(const JdbcStmt* s)
{
    if (s->js_readCols >= 0) return s->js_readCols;
    return s->redirectCol == -1 ? s->js_nCols : 1;
}

#include "drv_jdbc/stmt/j-fetch.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "drv_jdbc/j-common-wrap.h"
#include "drv_jdbc/j-conn.h"
#include "drv_jdbc/stmt/j-build.h"
#include "drv_jdbc/stmt/j-proc.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"
#include "util/utlog.h"

// The reader of the current result, made at its first fetch: the Java
// object and, per Java column read, what the reader makes of the value and
// the dataset column it goes to.
struct JdbcFetchPlan {
    jobject reader = nullptr;   // global reference
    std::vector<int> kinds;
    std::vector<int> target;
    std::vector<int> intAt;
    std::vector<int> longAt;
    int intsPerRow = 0;
    int longsPerRow = 0;
};

namespace {

const char kExecSrc[] = "libsrc/drv_jdbc/j-exec";

// What the Java reader makes of a value (RowBlockReader's kinds).
enum ReadKind {
    RK_SKIP = 0, RK_BOOLEAN = 1, RK_BYTE = 2, RK_SHORT = 3, RK_INT = 4, RK_FLOAT = 5, RK_DOUBLE = 6,
    RK_TEXT = 7, RK_PLAIN_TEXT = 8, RK_WIDE_TEXT = 9, RK_BYTES = 10, RK_DATE = 11, RK_TIME = 12,
    RK_TIMESTAMP = 13,
};

int intSlots(int kind)
{
    switch (kind) {
    case RK_SKIP:
    case RK_DOUBLE: return 0;
    case RK_DATE:
    case RK_TIME: return 3;
    case RK_TIMESTAMP: return 7;
    default: return 1;
    }
}

// The reader's kind for a column's internal value type; -1 for a type the
// fetch has no getter for.
int kindOf(uint32_t type)
{
    const bool wide = JdbcWideBuild() != 0;
    switch (type) {
    case BT_BIT: return RK_BOOLEAN;
    case BT_TINYINT: return RK_BYTE;
    case BT_SMALLINT: return RK_SHORT;
    case BT_INTEGER: return RK_INT;
    case BT_REAL: return RK_FLOAT;
    case BT_DOUBLE: return RK_DOUBLE;
    case BT_CHAR:
    case BT_CHAR4:
    case BT_LONGCHAR: return RK_TEXT;
    case BT_CSTRING: return RK_PLAIN_TEXT;
    case BT_WCHAR:
    case BT_WSTRING:
    case BT_WCHAR4:
    case BT_LONGWCHAR: return wide ? RK_WIDE_TEXT : -1;
    case BT_BINARY:
    case BT_BINARY4:
    case BT_LONGBINARY: return RK_BYTES;
    case BT_DATE: return RK_DATE;
    case BT_TIME: return RK_TIME;
    case BT_TIMESTAMP: return RK_TIMESTAMP;
    default: return -1;
    }
}

// Builds the plan and the Java reader over the current result set. 0 or an
// ErrCode (ER_GENERAL without a message for a column type without a getter).
int makePlan(JdbcStmt* s, const DATASET* rows, int readCols, JdbcFetchPlan** out)
{
    JNIEnv* env = s->js_jniEnv;
    auto plan = new JdbcFetchPlan;
    for (int j = 0; j < readCols; j++) {
        const int col = s->redirectCol >= 0 ? s->redirectCol : j;
        if (col >= rows->ds_ncols) {
            delete plan;
            log_printf(LOG_ERROR, kExecSrc, __LINE__, "More columns to read than the rows hold");
            return ER_GENERAL;
        }
        const int kind = kindOf(rows->ds_cols[col].dc_type);
        if (kind < 0) {
            delete plan;
            return ER_GENERAL;
        }
        plan->kinds.push_back(kind);
        plan->target.push_back(col);
        plan->intAt.push_back(plan->intsPerRow);
        plan->longAt.push_back(plan->longsPerRow);
        plan->intsPerRow += intSlots(kind);
        plan->longsPerRow += kind == RK_DOUBLE ? 1 : 0;
    }
    JLocal<jintArray> kinds(env, env->NewIntArray(readCols));
    if (!kinds) {
        delete plan;
        jFail(s);
        return ER_NO_MEMORY;
    }
    env->SetIntArrayRegion(kinds, 0, readCols, plan->kinds.data());
    const bool filter = s->js_catalogKind == 1 && s->js_typeFilter != 0;
    JLocal<jobject> reader(env, jNewCached(env, JM_RowBlockReader_init, s->js_resultSet, kinds.get(),
                                           static_cast<jboolean>(s->js_wide ? JNI_TRUE : JNI_FALSE),
                                           static_cast<jint>(filter ? 2 : 0), static_cast<jint>(s->js_typeFilter)));
    if (!reader) {
        delete plan;
        if (int rc = jFail(s)) return rc;
        log_printf(LOG_ERROR, kExecSrc, __LINE__, "Can't create the row block reader");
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

// A Java array field of the reader, held while the block is copied.
class CriticalArray {
public:
    CriticalArray(JNIEnv* env, jobject reader, JFieldId field)
        : env_(env), array_(env, static_cast<jarray>(env->GetObjectField(reader, jCachedField(field))))
    {
        if (array_) data_ = env_->GetPrimitiveArrayCritical(array_, nullptr);
    }
    ~CriticalArray() { release(); }
    CriticalArray(const CriticalArray&) = delete;
    CriticalArray& operator=(const CriticalArray&) = delete;
    void release()
    {
        if (data_) env_->ReleasePrimitiveArrayCritical(array_, data_, JNI_ABORT);
        data_ = nullptr;
    }
    template <class T>
    const T* get() const
    {
        return static_cast<const T*>(data_);
    }
    bool ok() const { return data_ != nullptr; }

private:
    JNIEnv* env_;
    JLocal<jarray> array_;
    void* data_ = nullptr;
};

// Text of n bytes into a cell of capacity bytes: at most capacity - 1 of
// them (stopping at a zero byte) and a NUL. Returns the bytes kept.
uint32_t putText(uint8_t* cell, uint32_t capacity, const uint8_t* text, int32_t n)
{
    if (capacity == 0) return 0;
    uint32_t k = static_cast<uint32_t>(n) < capacity - 1 ? static_cast<uint32_t>(n) : capacity - 1;
    const void* nul = memchr(text, 0, k);
    if (nul) k = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - text);
    memcpy(cell, text, k);
    cell[k] = 0;
    return k;
}

uint32_t putWide(uint8_t* cell, uint32_t units, const jchar* text, int32_t n)
{
    if (units == 0) return 0;
    const uint32_t k = static_cast<uint32_t>(n) < units - 1 ? static_cast<uint32_t>(n) : units - 1;
    memcpy(cell, text, static_cast<size_t>(k) * 2);
    memset(cell + static_cast<size_t>(k) * 2, 0, 2);
    return k;
}

void putPrefix(uint8_t* cell, uint32_t n)
{
    memcpy(cell, &n, sizeof n);
}

// A long value: a new zero-filled block with room for a terminator.
bool putLong(uint8_t* cell, const void* data, size_t bytes, uint32_t length, size_t unit)
{
    void* block = calloc(bytes + unit, 1);
    if (!block) return false;
    memcpy(block, data, bytes);
    LongDataCell ld{length, block};
    memcpy(cell, &ld, sizeof ld);
    return true;
}

struct BlockArrays {
    const jint* ints;
    const jlong* longs;
    const jbyte* nulls;
    const uint8_t* bytes;
    const jchar* chars;
};

// Copies n rows of the block into rows from row first. Returns 0 or
// ER_NO_MEMORY (a long value's block; the rows before it stay).
int copyBlock(const JdbcFetchPlan& plan, const BlockArrays& a, int32_t n, DATASET* rows, int32_t first,
              int32_t* copied)
{
    const int cols = static_cast<int>(plan.kinds.size());
    size_t byteAt = 0, charAt = 0;
    for (int32_t r = 0; r < n; r++) {
        const jint* ri = a.ints + static_cast<size_t>(r) * plan.intsPerRow;
        const jlong* rl = a.longs + static_cast<size_t>(r) * plan.longsPerRow;
        for (int c = 0; c < cols; c++) {
            DSCOL* col = &rows->ds_cols[plan.target[c]];
            const int32_t row = first + r;
            uint8_t* cell = col->dc_data + static_cast<size_t>(row) * col->dc_width;
            const uint32_t w = col->dc_width;
            const jint* v = ri + plan.intAt[c];
            const bool isNull = a.nulls[static_cast<size_t>(r) * cols + c] != 0;
            col->dc_ind[row] = isNull ? IND_NULL : IND_VALUE;
            switch (plan.kinds[c]) {
            case RK_SKIP: break;
            case RK_BOOLEAN:
            case RK_BYTE: cell[0] = static_cast<uint8_t>(v[0]); break;
            case RK_SHORT: {
                const int16_t x = static_cast<int16_t>(v[0]);
                memcpy(cell, &x, sizeof x);
                break;
            }
            case RK_INT:
            case RK_FLOAT: memcpy(cell, v, 4); break;
            case RK_DOUBLE: memcpy(cell, rl + plan.longAt[c], 8); break;
            case RK_DATE:
            case RK_TIME: {
                const uint16_t f[3] = {static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]),
                                       static_cast<uint16_t>(v[2])};
                memcpy(cell, f, sizeof f);
                break;
            }
            case RK_TIMESTAMP: {
                SQL_TIMESTAMP_STRUCT ts{};
                ts.year = static_cast<SQLSMALLINT>(v[0]);
                ts.month = static_cast<SQLUSMALLINT>(v[1]);
                ts.day = static_cast<SQLUSMALLINT>(v[2]);
                ts.hour = static_cast<SQLUSMALLINT>(v[3]);
                ts.minute = static_cast<SQLUSMALLINT>(v[4]);
                ts.second = static_cast<SQLUSMALLINT>(v[5]);
                ts.fraction = static_cast<SQLUINTEGER>(v[6]);
                memcpy(cell, &ts, sizeof ts);
                break;
            }
            case RK_TEXT:
            case RK_PLAIN_TEXT:
            case RK_BYTES: {
                const int32_t len = v[0];
                if (len < 0) break;
                const uint8_t* src = a.bytes + byteAt;
                byteAt += static_cast<size_t>(len);
                switch (col->dc_type) {
                case BT_CHAR:
                case BT_CSTRING: putText(cell, w, src, len); break;
                case BT_CHAR4: putPrefix(cell, w > 4 ? putText(cell + 4, w - 4, src, len) : 0); break;
                case BT_BINARY: {
                    const uint32_t k = static_cast<uint32_t>(len) < w ? static_cast<uint32_t>(len) : w;
                    memcpy(cell, src, k);
                    break;
                }
                case BT_BINARY4: {
                    const uint32_t room = w > 4 ? w - 4 : 0;
                    const uint32_t k = static_cast<uint32_t>(len) < room ? static_cast<uint32_t>(len) : room;
                    memcpy(cell + 4, src, k);
                    putPrefix(cell, k);
                    break;
                }
                case BT_LONGCHAR:
                case BT_LONGBINARY:
                    if (!putLong(cell, src, static_cast<size_t>(len), static_cast<uint32_t>(len), 1)) {
                        *copied = r;
                        return ER_NO_MEMORY;
                    }
                    break;
                default: break;
                }
                break;
            }
            case RK_WIDE_TEXT: {
                const int32_t len = v[0];
                if (len < 0) break;
                const jchar* src = a.chars + charAt;
                charAt += static_cast<size_t>(len);
                switch (col->dc_type) {
                case BT_WCHAR:
                case BT_WSTRING: putWide(cell, w / 2, src, len); break;
                case BT_WCHAR4: putPrefix(cell, w > 4 ? putWide(cell + 4, (w - 4) / 2, src, len) : 0); break;
                case BT_LONGWCHAR:
                    if (!putLong(cell, src, static_cast<size_t>(len) * 2, static_cast<uint32_t>(len), 2)) {
                        *copied = r;
                        return ER_NO_MEMORY;
                    }
                    break;
                default: break;
                }
                break;
            }
            default: break;
            }
        }
    }
    *copied = n;
    return 0;
}

// Reads up to want rows with one Java call and copies them into rows from
// row first. *got the rows completed; 0 or the failure's code.
int readBlock(JdbcStmt* s, JdbcFetchPlan& plan, int32_t want, DATASET* rows, int32_t first, int32_t* got)
{
    JNIEnv* env = s->js_jniEnv;
    *got = 0;
    jint n = 0;
    if (jInvokeInt(env, plan.reader, JM_RowBlockReader_read, &n, static_cast<jint>(want))) return jFail(s);
    const bool atEnd = env->GetBooleanField(plan.reader, jCachedField(JF_RowBlockReader_atEnd)) != JNI_FALSE;
    JLocal<jthrowable> failure(env, static_cast<jthrowable>(
                                        env->GetObjectField(plan.reader, jCachedField(JF_RowBlockReader_failure))));
    int rc = 0;
    if (n > 0) {
        CriticalArray ints(env, plan.reader, JF_RowBlockReader_ints);
        CriticalArray longs(env, plan.reader, JF_RowBlockReader_longs);
        CriticalArray nulls(env, plan.reader, JF_RowBlockReader_nulls);
        CriticalArray bytes(env, plan.reader, JF_RowBlockReader_bytes);
        CriticalArray chars(env, plan.reader, JF_RowBlockReader_chars);
        if (!ints.ok() || !longs.ok() || !nulls.ok() || !bytes.ok() || !chars.ok()) {
            rc = ER_NO_MEMORY;
        } else {
            const BlockArrays a{ints.get<jint>(), longs.get<jlong>(), nulls.get<jbyte>(), bytes.get<uint8_t>(),
                                chars.get<jchar>()};
            rc = copyBlock(plan, a, n, rows, first, got);
        }
    }
    if (env->ExceptionCheck()) env->ExceptionClear();
    if (rc) return rc;
    if (failure) {
        env->Throw(failure);
        return jFail(s);
    }
    if (atEnd) s->js_flags |= JSF_END;
    return 0;
}

bool hasLongColumn(const JdbcStmt* s)
{
    for (uint16_t i = 0; i < s->js_nCols; i++) {
        // By the SQL type: a VARCHAR kept as long data fills the block.
        if (s->js_cols[i].cd_type16 == SQL_LONGVARCHAR || s->js_cols[i].cd_type16 == SQL_LONGVARBINARY) return true;
    }
    return false;
}

// The catalog settings that blank the catalog or schema of every row.
void blankCatalogColumns(const JdbcStmt* s, DATASET* rows, int32_t from, int32_t to)
{
    const int kind = s->js_catalogKind;
    if (kind != 3 && kind != 4 && kind != 6) return;
    const ConnOptions& o = s->js_conn->jc_options;
    for (int col : {o.co_jetDropCatalog ? 0 : -1, o.co_jetDropSchema ? 1 : -1}) {
        if (col < 0 || col >= rows->ds_ncols) continue;
        for (int32_t r = from; r < to; r++) rows->ds_cols[col].dc_ind[r] = IND_NULL;
    }
}

}  // namespace

void JdbcFetchPlanFree(JdbcStmt* s)
{
    JdbcFetchPlan* plan = s->js_fetchPlan;
    if (!plan) return;
    if (plan->reader && s->js_jniEnv) s->js_jniEnv->DeleteGlobalRef(plan->reader);
    delete plan;
    s->js_fetchPlan = nullptr;
}

int DRV_Fetch(int32_t stmt, uint16_t maxRows, DATASET* rows)
{
    JStmtScope op(stmt, kStmtFrameLarge);
    if (op.status()) return op.status();
    JdbcStmt* s = op.stmt();
    if (!rows) return ER_BAD_ARGUMENT;
    s->js_rowCount = 0;
    if (!(s->js_flags & JSF_EXECUTED)) return ER_SEQUENCE;
    JdbcStmtClearCancel(s);

    if ((s->js_flags & JSF_CALL) && maxRows == 0) {
        const int rc = fetchCallProc(s, rows);
        s->js_flags |= JSF_END;
        // Delivered: the statement has no further output values to announce.
        if (rc == 0) s->js_flags &= static_cast<uint16_t>(~JSF_OUT_PARAMS);
        return JdbcStmtFailure(s, rc);
    }
    uint32_t want = maxRows;
    if (s->js_maxRows != 0) {
        const uint32_t left = s->js_rowsFetched < s->js_maxRows ? s->js_maxRows - s->js_rowsFetched : 0;
        if (want > left) want = left;
    }
    if (want == 0 || (s->js_flags & JSF_END)) return DS_Init(rows, 0);
    if (want > 1 && hasLongColumn(s)) want = 1;
    if (int rc = DS_InitFromColDesc(s->js_cols, s->js_nCols, static_cast<int32_t>(want), rows)) return rc;
    if (s->redirectCol != -1 && s->redirectCol >= rows->ds_ncols) {
        log_printf(LOG_ERROR, kExecSrc, __LINE__, "The redirectCol is more than count of Columns");
        return ER_GENERAL;
    }
    int readCols = s->redirectCol == -1 ? rows->ds_ncols : 1;
    if (s->js_readCols >= 0) readCols = s->js_readCols;

    int rc = 0;
    if (!s->js_resultSet) {
        s->js_flags |= JSF_END;
    } else if (s->js_catalogKind == 4 && s->js_conn->jc_options.co_jetStatisticsOff) {
        s->js_flags |= JSF_END;
    } else {
        if (!s->js_fetchPlan) rc = makePlan(s, rows, readCols, &s->js_fetchPlan);
        int32_t got = 0;
        if (rc == 0) rc = readBlock(s, *s->js_fetchPlan, static_cast<int32_t>(want), rows, 0, &got);
        blankCatalogColumns(s, rows, 0, got);
        s->js_rowCount = got;
    }
    rows->ds_nrows = s->js_rowCount;
    s->js_rowsFetched += static_cast<uint32_t>(s->js_rowCount);
    if (rc == 0 && s->js_fetchHook) rc = s->js_fetchHook(s, rows, s->js_rowCount);
    return JdbcStmtFailure(s, rc);
}

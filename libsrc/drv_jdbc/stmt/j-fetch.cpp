#include "drv_jdbc/stmt/j-fetch.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "agent/agent_catalog.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-fetchsize.h"
#include "drv_jdbc/stmt/j-proc.h"
#include "drv_jdbc/stmt/j-shortres.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/stmt/j-stream.h"
#include "drv_jdbc/stmt/j-streampiece.h"
#include "odbc/entry/drv_ident.h"
#include "plat/plat_codepage.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"
#include "rowset/datefields.h"
#include "util/utlog.h"

namespace {

const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the digits of v (below 10^8) backwards before end: exactly eight
// (leading zeros) when full is set, else as many as it has.
char* digitsBackwards(uint32_t v, char* end, bool full)
{
    char* p = end;
    while (v >= 100) {
        const uint32_t pair = (v % 100) * 2;
        v /= 100;
        *--p = kDigitPairs[pair + 1];
        *--p = kDigitPairs[pair];
    }
    if (v >= 10) {
        *--p = kDigitPairs[v * 2 + 1];
        *--p = kDigitPairs[v * 2];
    } else if (v > 0 || full || p == end) {
        *--p = static_cast<char>('0' + v);
    }
    while (full && end - p < 8) *--p = '0';
    return p;
}

// Decimal digits of u (1 to 20): the estimate from its bit length is the
// count or one more.
uint32_t digitCount(uint64_t u)
{
    static const uint64_t kPowers[20] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL,
                                         10000000ULL, 100000000ULL, 1000000000ULL, 10000000000ULL,
                                         100000000000ULL, 1000000000000ULL, 10000000000000ULL,
                                         100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL,
                                         100000000000000000ULL, 1000000000000000000ULL,
                                         10000000000000000000ULL};
    const uint32_t t = ((64 - static_cast<uint32_t>(__builtin_clzll(u | 1))) * 1233) >> 12;
    return t - ((u | 1) < kPowers[t] ? 1 : 0) + 1;
}

}  // namespace

uint32_t JdbcDecimalText(int64_t v, char* out)
{
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    const uint32_t sign = v < 0 ? 1 : 0;
    const uint32_t n = sign + digitCount(u);
    char* p = out + n;
    while (u >= 100000000) {
        p = digitsBackwards(static_cast<uint32_t>(u % 100000000), p, true);
        u /= 100000000;
    }
    p = digitsBackwards(static_cast<uint32_t>(u), p, false);
    if (sign) *--p = '-';
    return n;
}

namespace {


const char kExecSrc[] = "libsrc/drv_jdbc/j-exec";
// Rows per Java call when a result is read ahead, and what the values of
// the rows of one Java call may take at most: the row that reaches it ends
// the block (a block keeps one row whatever it takes).
constexpr int32_t kAheadBlockRows = 1000;
constexpr size_t kAheadBlockBytes = size_t{1} << 20;
// The first Java call of a result reads no more rows than this: the reader
// takes its arrays for the rows asked for, and most results are short.
constexpr int32_t kFirstAheadRows = 64;

// The length a long value left in the reader has in the reader's arrays.
constexpr jint kLeftInReader = -2;

// Slots of a value of the kind in the reader's arrays.
int intSlots(int kind)
{
    return kReadKinds[kind].ints;
}

int longSlots(int kind)
{
    return kReadKinds[kind].longs;
}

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

// The reader packs the fields of a date and time into one number:
// year << 33 | month << 29 | day << 24 | hour << 16 | minute << 8 | second,
// a month of 0 standing for infinity (by the year's sign). The cell keeps
// the dates its structure cannot hold as rowset/datefields.h says.
void unpackDate(int64_t packed, SQLSMALLINT* year, SQLUSMALLINT* month, SQLUSMALLINT* day)
{
    StoredDate d;
    d.year = packed >> 33;
    d.month = static_cast<uint16_t>((packed >> 29) & 0xF);
    d.day = static_cast<uint16_t>((packed >> 24) & 0x1F);
    if (d.month == 0) d.infinity = static_cast<int8_t>(d.year < 0 ? -1 : 1);
    StoreDate(d, year, month, day);
}

void unpackTime(int64_t packed, SQLUSMALLINT* hour, SQLUSMALLINT* minute, SQLUSMALLINT* second)
{
    *hour = static_cast<SQLUSMALLINT>((packed >> 16) & 0xFF);
    *minute = static_cast<SQLUSMALLINT>((packed >> 8) & 0xFF);
    *second = static_cast<SQLUSMALLINT>(packed & 0xFF);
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

// Builds the plan and the Java reader over the current result set. 0 or an
// ErrCode (ER_GENERAL without a message for a column type without a getter).
int makePlan(JdbcStmt* s, const DATASET* rows, int readCols, JdbcFetchPlan** out)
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
            log_printf(LOG_ERROR, kExecSrc, __LINE__, "More columns to read than the rows hold");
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
        if (!array_) return;
        length_ = static_cast<size_t>(env_->GetArrayLength(array_));
        data_ = env_->GetPrimitiveArrayCritical(array_, nullptr);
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
    size_t length() const { return length_; }

private:
    JNIEnv* env_;
    JLocal<jarray> array_;
    size_t length_ = 0;
    void* data_ = nullptr;
};

// Up to 16 bytes of text into a fresh (zero-filled) cell wider than 16
// bytes: two fixed-size moves instead of a copy of variable length. The
// source must have 16 readable bytes; the bytes past the text are cleared.
void putShortText(uint8_t* cell, const uint8_t* text, uint32_t n)
{
    static const struct Masks {
        uint8_t m[17][16];
        Masks() : m{}
        {
            for (int k = 0; k <= 16; k++)
                for (int b = 0; b < k; b++) m[k][b] = 0xFF;
        }
    } masks;
    uint64_t v[2], m[2];
    memcpy(v, text, 16);
    memcpy(m, masks.m[n], 16);
    v[0] &= m[0];
    v[1] &= m[1];
    memcpy(cell, v, 16);
}

// Text of n bytes into a cell of capacity bytes: at most capacity - 1 of
// them and a NUL.
void putCString(uint8_t* cell, uint32_t capacity, const uint8_t* text, int32_t n)
{
    if (capacity == 0) return;
    const uint32_t k = static_cast<uint32_t>(n) < capacity - 1 ? static_cast<uint32_t>(n) : capacity - 1;
    memcpy(cell, text, k);
    cell[k] = 0;
}

// The same in UTF-16 units.
void putWide(uint8_t* cell, uint32_t units, const jchar* text, int32_t n)
{
    if (units == 0) return;
    const uint32_t k = static_cast<uint32_t>(n) < units - 1 ? static_cast<uint32_t>(n) : units - 1;
    memcpy(cell, text, static_cast<size_t>(k) * 2);
    memset(cell + static_cast<size_t>(k) * 2, 0, 2);
}

// A number from its int slot into a cell of Size bytes: the slot's low
// bytes, as a cast narrows it (a float's raw bits take all four).
template <size_t Size>
struct PutInt {
    static_assert(Size <= sizeof(jint), "a number of the int slot");
    bool operator()(uint8_t* cell, const jint* v, const jlong*) const
    {
        memcpy(cell, v, Size);
        return true;
    }
};

// Where a fetch puts the long values that lie in the result's file: left
// unread for DRV_GetLongData (pieces), else read whole into their cells.
struct InFileValues {
    const JdbcAhead* ahead;
    bool pieces;
    std::vector<JdbcFetchPlan::FilePiece>* out;
    AgentErrList* errors;
};

struct BlockArrays {
    const jint* ints;
    const jlong* longs;
    const jbyte* nulls;
    const uint8_t* bytes;
    size_t byteCapacity;   // the length of the byte buffer
    const jchar* chars;
    int32_t blockRows;   // the block the reader was asked for: the stride of its columns
    int32_t firstRow;    // the block's row the copy starts from
    // Long values read whole after the block (kTakenWhole), which the cells
    // take over.
    JdbcAheadBlock::Whole* whole;
    size_t byteCount;    // the bytes and chars the values take
    size_t charCount;
    const InFileValues* inFile = nullptr;   // for blocks read ahead
};

// A value of the result's file of `bytes` bytes and a zeroed terminator of
// `unit` bytes in a new block; null (errors posted) when it cannot be read.
uint8_t* readInFile(const InFileValues& f, const JdbcAheadBlock::Whole& w, size_t unit)
{
    auto* block = static_cast<uint8_t*>(malloc(w.bytes + unit));
    if (!block) {
        AgentErrPostCode(f.errors, ER_NO_MEMORY);
        return nullptr;
    }
    if (JdbcAheadFileRead(f.ahead, w.fileAt, block, w.bytes, f.errors)) {
        free(block);
        return nullptr;
    }
    memset(block + w.bytes, 0, unit);
    return block;
}

// One column of n rows of the block into rows from row first; false when a
// long value's block cannot be allocated (*copied then tells the rows done).
// The kind, and for text and bytes the cell's layout, are decided once per
// column: each has a loop of its own.
bool copyColumn(const JdbcFetchPlan& plan, int c, const BlockArrays& a, int32_t n, DATASET* rows, int32_t first,
                int32_t* copied)
{
    DSCOL* col = &rows->ds_cols[plan.target[c]];
    const StorageType& st = StorageOf(col->dc_type);
    const int kind = plan.kinds[c];
    const uint32_t w = col->dc_width;
    const int slots = intSlots(kind);
    const size_t from = static_cast<size_t>(a.firstRow);
    const jint* ints = a.ints + static_cast<size_t>(plan.intAt[c]) * a.blockRows + from * slots;
    const jlong* longs = a.longs + static_cast<size_t>(plan.longAt[c]) * a.blockRows + from;
    const jbyte* nulls = a.nulls + static_cast<size_t>(c) * a.blockRows + from;
    int16_t* ind = col->dc_ind + first;
    uint8_t* cells = CellAt(col, first);
    for (int32_t r = 0; r < n; r++) ind[r] = nulls[r] ? IND_NULL : IND_VALUE;
    if (kReadKinds[kind].held) {
        // A value left in the reader (or in the result's file, for a reader
        // that takes pieces): an empty long cell, read in pieces.
        const bool filePieces = a.inFile && a.inFile->pieces;
        for (int32_t r = 0; r < n; r++) {
            if (nulls[r]) continue;
            const jint length = ints[static_cast<size_t>(r) * slots + 1];
            if (length == kLeftInReader || (filePieces && length == kInFile)) ind[r] = IND_LONGDATA;
        }
    }
    // Runs put(cell, the row's ints, the row's long) for every row holding a
    // value; put returns false to stop at row r.
    auto rowsWithValues = [&](auto put) {
        for (int32_t r = 0; r < n; r++) {
            if (nulls[r]) continue;
            if (!put(cells + static_cast<size_t>(r) * w, ints + static_cast<size_t>(r) * slots, longs + r)) {
                *copied = r;
                return false;
            }
        }
        return true;
    };
    switch (kind) {
    case RK_BOOLEAN:
    case RK_BYTE:
    case RK_SHORT:
    case RK_INT:
    case RK_FLOAT:
        switch (st.size) {
        case 1: return rowsWithValues(PutInt<1>{});
        case 2: return rowsWithValues(PutInt<2>{});
        default: return rowsWithValues(PutInt<4>{});
        }
    case RK_DOUBLE:
        return rowsWithValues([](uint8_t* cell, const jint*, const jlong* l) {
            memcpy(cell, l, 8);
            return true;
        });
    case RK_LONG_TEXT:
        // Digits as Long.toString writes them, straight into a cell that
        // holds them (else through a buffer, cut to the cell).
        return rowsWithValues([w](uint8_t* cell, const jint*, const jlong* l) {
            char digits[24];
            char* text = w > 21 ? reinterpret_cast<char*>(cell) : digits;
            const uint32_t n = JdbcDecimalText(static_cast<int64_t>(*l), text);
            if (text == digits) {
                putCString(cell, w, reinterpret_cast<const uint8_t*>(digits), static_cast<int32_t>(n));
            } else {
                text[n] = '\0';
            }
            return true;
        });
    case RK_DATE:
        return rowsWithValues([](uint8_t* cell, const jint*, const jlong* l) {
            SQL_DATE_STRUCT d;
            unpackDate(*l, &d.year, &d.month, &d.day);
            memcpy(cell, &d, sizeof d);
            return true;
        });
    case RK_TIME:
        return rowsWithValues([](uint8_t* cell, const jint* v, const jlong*) {
            SQL_TIME_STRUCT t;
            unpackTime(v[0], &t.hour, &t.minute, &t.second);
            memcpy(cell, &t, sizeof t);
            return true;
        });
    case RK_TIME_FRACTION:
        // A timestamp of no date.
        return rowsWithValues([](uint8_t* cell, const jint* v, const jlong* l) {
            SQL_TIMESTAMP_STRUCT ts{};
            unpackTime(*l, &ts.hour, &ts.minute, &ts.second);
            ts.fraction = static_cast<SQLUINTEGER>(v[0]);
            memcpy(cell, &ts, sizeof ts);
            return true;
        });
    case RK_TIMESTAMP:
        return rowsWithValues([](uint8_t* cell, const jint* v, const jlong* l) {
            SQL_TIMESTAMP_STRUCT ts;
            unpackDate(*l, &ts.year, &ts.month, &ts.day);
            unpackTime(*l, &ts.hour, &ts.minute, &ts.second);
            ts.fraction = static_cast<SQLUINTEGER>(v[0]);
            memcpy(cell, &ts, sizeof ts);
            return true;
        });
    default: break;
    }
    // Text, UTF-16 text or bytes: an offset and a length in units, of the
    // byte buffer or (UTF-16) the char buffer, into a cell of its layout.
    const size_t unit = st.unit;
    const uint8_t* units = unit == 2 ? reinterpret_cast<const uint8_t*>(a.chars) : a.bytes;
    switch (st.layout) {
    case CellLayout::Terminated:
        if (unit == 2) {
            return rowsWithValues([w, &a](uint8_t* cell, const jint* v, const jlong*) {
                putWide(cell, w / 2, a.chars + v[0], v[1]);
                return true;
            });
        }
        return rowsWithValues([w, units, &a](uint8_t* cell, const jint* v, const jlong*) {
            // Most values are short: their copy needs no call.
            if (w > 16 && v[1] <= 16 && static_cast<size_t>(v[0]) + 16 <= a.byteCapacity) {
                putShortText(cell, units + v[0], static_cast<uint32_t>(v[1]));
            } else {
                putCString(cell, w, units + v[0], v[1]);
            }
            return true;
        });
    case CellLayout::Padded:
    case CellLayout::Prefixed: {
        // The units after the count (a padded cell has none), less one for
        // a text's 0 unit; the cell is fresh, so what follows the value
        // stays zero.
        const uint8_t prefix = st.prefix;
        const uint64_t counted = prefix == 4 || prefix == 0 ? UINT32_MAX : (uint64_t{1} << (8 * prefix)) - 1;
        uint64_t cellUnits = w > prefix ? (w - prefix) / unit : 0;
        if (st.family != CellFamily::Binary && cellUnits > 0) --cellUnits;
        const auto room = static_cast<uint32_t>(std::min(cellUnits, counted));
        return rowsWithValues([prefix, room, unit, units](uint8_t* cell, const jint* v, const jlong*) {
            const uint32_t k = std::min(static_cast<uint32_t>(v[1]), room);
            if (prefix) CellSetCount(cell, prefix, k);
            memcpy(cell + prefix, units + static_cast<size_t>(v[0]) * unit, static_cast<size_t>(k) * unit);
            return true;
        });
    }
    case CellLayout::Long: {
        const uint32_t type = col->dc_type;
        const CellKind valueKind = CellKindOf(type);
        const int32_t column = plan.target[c] + 1;
        int32_t r = -1;
        return rowsWithValues([&, type, w, unit, units, valueKind](uint8_t* cell, const jint* v, const jlong*) {
            r = static_cast<int32_t>((cell - cells) / w);
            // A value left in the reader: no block. One read whole after
            // the block: the cell takes its block over.
            if (v[1] == kLeftInReader) return CellAdoptLongAt(type, cell, w, nullptr, 0) == ER_NONE;
            if (v[1] == kTakenWhole) {
                JdbcAheadBlock::Whole& whole = a.whole[v[0]];
                if (CellAdoptLongAt(type, cell, w, whole.data, whole.bytes) != ER_NONE) return false;
                whole.data = nullptr;
                return true;
            }
            if (v[1] == kInFile) {
                const JdbcAheadBlock::Whole& whole = a.whole[v[0]];
                if (a.inFile->pieces) {
                    a.inFile->out->push_back({first + r + 1, column, whole.fileAt, whole.bytes});
                    return CellAdoptLongAt(type, cell, w, nullptr, 0) == ER_NONE;
                }
                uint8_t* block = readInFile(*a.inFile, whole, unit);
                if (!block) return false;
                if (CellAdoptLongAt(type, cell, w, block, whole.bytes) == ER_NONE) return true;
                free(block);
                return false;
            }
            const Cell value = Cell::Of(valueKind, units + static_cast<size_t>(v[0]) * unit,
                                        static_cast<uint64_t>(static_cast<uint32_t>(v[1])) * unit);
            return CellWriteAt(type, cell, w, value) == ER_NONE;
        });
    }
    default: return true;
    }
}

// Copies n rows of the block into rows from row first, a column at a time.
// Returns 0 or ER_NO_MEMORY (a long value's block; *copied then tells the
// rows every column holds).
int copyBlock(const JdbcFetchPlan& plan, const BlockArrays& a, int32_t n, DATASET* rows, int32_t first,
              int32_t* copied)
{
    *copied = n;
    for (size_t c = 0; c < plan.kinds.size(); c++) {
        int32_t done = n;
        if (!copyColumn(plan, static_cast<int>(c), a, n, rows, first, &done)) {
            *copied = done < *copied ? done : *copied;
            return ER_NO_MEMORY;
        }
    }
    return 0;
}

// Reads up to want rows with one Java call and hands the reader's arrays to
// take(arrays, n, *got), which copies the n rows read and tells how many it
// completed. 0 or the failure's code. deferAbove above 0 lets long values
// of more bytes stay in the reader (the block then ends with their row,
// which plan.pieceRow names, counted from first).
template <class Take>
int readRows(JdbcStmt* s, JdbcFetchPlan& plan, int32_t want, int32_t first, int32_t* got, int32_t deferAbove,
             Take take)
{
    JNIEnv* env = s->js_jniEnv;
    *got = 0;
    jint n = 0;
    if (jInvoke<JM_RowBlockReader_read>(env, plan.reader, &n, static_cast<jint>(want), static_cast<jint>(deferAbove),
                                        static_cast<jint>(kAheadBlockBytes)))
        return jFail(s);
    const bool atEnd = env->GetBooleanField(plan.reader, jCachedField(JF_RowBlockReader_atEnd)) != JNI_FALSE;
    if (deferAbove > 0 && n > 0 &&
        env->GetBooleanField(plan.reader, jCachedField(JF_RowBlockReader_deferred)) != JNI_FALSE)
        plan.pieceRow = first + n;
    JLocal<jthrowable> failure(env, static_cast<jthrowable>(
                                        env->GetObjectField(plan.reader, jCachedField(JF_RowBlockReader_failure))));
    int rc = 0;
    if (n > 0) {
        const jint byteCount = env->GetIntField(plan.reader, jCachedField(JF_RowBlockReader_byteCount));
        const jint charCount = env->GetIntField(plan.reader, jCachedField(JF_RowBlockReader_charCount));
        CriticalArray ints(env, plan.reader, JF_RowBlockReader_ints);
        CriticalArray longs(env, plan.reader, JF_RowBlockReader_longs);
        CriticalArray nulls(env, plan.reader, JF_RowBlockReader_nulls);
        CriticalArray bytes(env, plan.reader, JF_RowBlockReader_bytes);
        CriticalArray chars(env, plan.reader, JF_RowBlockReader_chars);
        if (!ints.ok() || !longs.ok() || !nulls.ok() || !bytes.ok() || !chars.ok()) {
            rc = ER_NO_MEMORY;
        } else {
            const BlockArrays a{ints.get<jint>(),
                                longs.get<jlong>(),
                                nulls.get<jbyte>(),
                                bytes.get<uint8_t>(),
                                bytes.length(),
                                chars.get<jchar>(),
                                want,
                                0,
                                nullptr,
                                static_cast<size_t>(byteCount),
                                static_cast<size_t>(charCount)};
            rc = take(a, n, got);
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

// Reads up to want rows with one Java call and copies them into rows from
// row first. *got the rows completed; 0 or the failure's code. deferAbove
// above 0 lets long values of more bytes stay in the reader (the block then
// ends with their row, which plan.pieceRow names).
int readBlock(JdbcStmt* s, JdbcFetchPlan& plan, int32_t want, DATASET* rows, int32_t first, int32_t* got,
              int32_t deferAbove = 0)
{
    return readRows(s, plan, want, first, got, deferAbove, [&](const BlockArrays& a, jint n, int32_t* done) {
        return copyBlock(plan, a, n, rows, first, done);
    });
}

// The n rows of the reader's arrays as a block of their own: each column's
// part of the arrays cut to the rows read, the text and bytes to what the
// values take.
void packBlock(const JdbcFetchPlan& plan, const BlockArrays& a, int32_t n, JdbcAheadBlock* b)
{
    const size_t rows = static_cast<size_t>(n);
    const size_t stride = static_cast<size_t>(a.blockRows);
    b->rows = n;
    b->ints.reserve(static_cast<size_t>(plan.intsPerRow) * rows);
    b->longs.reserve(static_cast<size_t>(plan.longsPerRow) * rows);
    b->nulls.reserve(plan.kinds.size() * rows);
    for (size_t c = 0; c < plan.kinds.size(); c++) {
        const size_t slots = static_cast<size_t>(intSlots(plan.kinds[c]));
        const jint* ints = a.ints + static_cast<size_t>(plan.intAt[c]) * stride;
        b->ints.insert(b->ints.end(), ints, ints + slots * rows);
        if (longSlots(plan.kinds[c])) {
            const jlong* longs = a.longs + static_cast<size_t>(plan.longAt[c]) * stride;
            b->longs.insert(b->longs.end(), longs, longs + rows);
        }
        const jbyte* nulls = a.nulls + c * stride;
        b->nulls.insert(b->nulls.end(), nulls, nulls + rows);
    }
    b->bytes.reserve(a.byteCount + kAheadSlack);
    b->bytes.assign(a.bytes, a.bytes + a.byteCount);
    b->bytes.resize(a.byteCount + kAheadSlack);
    b->chars.assign(a.chars, a.chars + a.charCount);
}

// Reads up to want rows with one Java call into a block of their own.
int readPacked(JdbcStmt* s, JdbcFetchPlan& plan, int32_t want, JdbcAheadBlock* b, int32_t* got, int32_t deferAbove)
{
    return readRows(s, plan, want, 0, got, deferAbove, [&](const BlockArrays& a, jint n, int32_t* done) {
        try {
            packBlock(plan, a, n, b);
        } catch (const std::bad_alloc&) {
            return static_cast<int>(ER_NO_MEMORY);
        }
        *done = n;
        return 0;
    });
}

// Hands out the next rows of a result read ahead into rows from row 0.
int serveHeld(JdbcStmt* s, int32_t want, DATASET* rows, int32_t* got)
{
    DATASET* held = s->js_heldRows;
    *got = 0;
    while (*got < want && s->js_heldNext < held->ds_nrows) {
        if (int rc = DS_CopyRow(rows, held, *got, s->js_heldNext, 1)) return rc;
        ++*got;
        ++s->js_heldNext;
    }
    if (s->js_heldNext >= held->ds_nrows) s->js_flags |= JSF_END;
    return 0;
}

// The rows the statement's row limit still allows (no limit: UINT32_MAX).
uint32_t rowsLeft(const JdbcStmt* s)
{
    if (s->js_maxRows == 0) return UINT32_MAX;
    return s->js_rowsFetched < s->js_maxRows ? s->js_maxRows - s->js_rowsFetched : 0;
}

// The rows of the result still to hand out when they all lie in the
// driver's memory (held, or read ahead to its end); 0 when more may come
// from Java.
uint64_t rowsInMemory(const JdbcStmt* s)
{
    if (s->js_heldRows) return static_cast<uint64_t>(std::max(s->js_heldRows->ds_nrows - s->js_heldNext, 0));
    const JdbcAhead* a = s->js_ahead;
    return a && a->whole && !a->held ? a->rows : 0;
}

// The columns a fetch reads: every one, or the redirected one, unless the
// statement set its own count.
int readColumns(const JdbcStmt* s)
{
    if (s->js_readCols >= 0) return s->js_readCols;
    return s->redirectCol == -1 ? s->js_nCols : 1;
}

// Rows of a block read ahead: at most kAheadBlockRows, and no more than
// kAheadBlockBytes take at their columns' widths (the reader also ends a
// block once its values take that much).
int32_t aheadBlockRows(const JdbcStmt* s)
{
    size_t perRow = 0;
    for (uint16_t i = 0; i < s->js_nCols; i++)
        perRow += DS_TypeWidth(s->js_cols[i].cd_bindtype, static_cast<uint32_t>(s->js_cols[i].cd_buflen)) +
                  sizeof(int16_t);
    const size_t rows = perRow ? kAheadBlockBytes / perRow : kAheadBlockRows;
    return static_cast<int32_t>(std::clamp<size_t>(rows, 1, kAheadBlockRows));
}

// Reads the long values the reader holds for the last row of a block read
// ahead whole into the block (kTakenWhole), then lets the reader forget
// them. 0 or the failure's code (a value read before it stays in the block).
int takeHeldIntoBlock(JdbcStmt* s, JdbcAhead& a, JdbcAheadBlock* b)
{
    const JdbcFetchPlan& plan = *s->js_fetchPlan;
    const size_t rows = static_cast<size_t>(b->rows);
    const size_t row = rows - 1;
    for (size_t k = 0; k < plan.kinds.size(); k++) {
        if (!kReadKinds[plan.kinds[k]].held || b->nulls[k * rows + row]) continue;
        jint* v = &b->ints[static_cast<size_t>(plan.intAt[k]) * rows + row * 2];
        if (v[1] != kLeftInReader) continue;
        const uint32_t type = static_cast<uint32_t>(s->js_cols[plan.target[k]].cd_bindtype);
        const size_t unit = StorageOf(type).unit;
        uint8_t* value = nullptr;
        size_t bytes = 0;
        if (int rc = JdbcReadHeldValue(s, static_cast<jint>(k), unit, &value, &bytes)) return rc;
        // An empty value still owns a block, as a value read whole does.
        if (bytes / unit > UINT32_MAX || (!value && !(value = static_cast<uint8_t*>(calloc(unit, 1))))) {
            free(value);
            return ER_NO_MEMORY;
        }
        try {
            b->whole.push_back({value, bytes});
        } catch (const std::bad_alloc&) {
            free(value);
            return ER_NO_MEMORY;
        }
        v[0] = static_cast<jint>(b->whole.size() - 1);
        v[1] = kTakenWhole;
        a.bytes += bytes;
        a.inMemory += bytes;
    }
    JdbcForgetHeld(s);
    return 0;
}

// What one Java call copies of a held value into the result's file.
constexpr size_t kSpillStep = size_t{1} << 20;

// Copies the value the reader holds for its column k into the result's
// file, a piece at a time from its start: *start where it lies, *bytes its
// length (an empty value lies nowhere: at the file's end). 0, ER_NO_DATA
// when the reader holds no value of that column, or the failure's code (the
// pieces copied before it stay in the file).
int spillValue(JdbcStmt* s, JdbcAhead& a, size_t k, std::vector<uint8_t>& piece, int64_t* start, uint64_t* bytes)
{
    const JdbcFetchPlan& plan = *s->js_fetchPlan;
    JNIEnv* env = s->js_jniEnv;
    try {
        piece.resize(kSpillStep);
    } catch (const std::bad_alloc&) {
        return ER_NO_MEMORY;
    }
    jlong left = 0;
    if (jInvoke<JM_RowBlockReader_left>(env, plan.reader, &left, static_cast<jint>(k), jlong{0})) {
        const int rc = jFail(s);
        if (env->ExceptionCheck()) env->ExceptionClear();
        return rc;
    }
    if (left == -2) return ER_NO_DATA;
    *start = -1;
    *bytes = 0;
    while (left != 0) {
        JLocal<jobject> window(env, env->NewDirectByteBuffer(piece.data(), static_cast<jlong>(piece.size())));
        jint n = 0;
        if (!window || jInvoke<JM_RowBlockReader_piece>(env, plan.reader, &n, static_cast<jint>(k), window.get())) {
            const int rc = window ? jFail(s) : ER_NO_MEMORY;
            if (env->ExceptionCheck()) env->ExceptionClear();
            return rc;
        }
        if (n <= 0) break;
        int64_t at = 0;
        if (int rc = JdbcAheadFileAppend(&a, piece.data(), static_cast<size_t>(n), &at, &s->js_errors)) return rc;
        if (*start < 0) *start = at;
        *bytes += static_cast<uint64_t>(n);
    }
    if (*start < 0) *start = a.fileEnd;
    a.bytes += *bytes;
    return 0;
}

// Copies the long values the reader holds for the last row of a block read
// ahead into the result's file (kInFile), then lets the reader forget them:
// none of them is ever whole in memory. 0 or the failure's code (a value
// copied before it stays in the file).
int spillHeldIntoFile(JdbcStmt* s, JdbcAhead& a, JdbcAheadBlock* b)
{
    const JdbcFetchPlan& plan = *s->js_fetchPlan;
    const size_t rows = static_cast<size_t>(b->rows);
    const size_t row = rows - 1;
    std::vector<uint8_t> piece;
    for (size_t k = 0; k < plan.kinds.size(); k++) {
        if (!kReadKinds[plan.kinds[k]].held || b->nulls[k * rows + row]) continue;
        jint* v = &b->ints[static_cast<size_t>(plan.intAt[k]) * rows + row * 2];
        if (v[1] != kLeftInReader) continue;
        int64_t start = 0;
        uint64_t bytes = 0;
        if (int rc = spillValue(s, a, k, piece, &start, &bytes)) return rc;
        try {
            b->whole.push_back({nullptr, static_cast<size_t>(bytes), start});
        } catch (const std::bad_alloc&) {
            return ER_NO_MEMORY;
        }
        v[0] = static_cast<jint>(b->whole.size() - 1);
        v[1] = kInFile;
    }
    JdbcForgetHeld(s);
    return 0;
}

// The values the last fetch left in the reader for the application to read
// in pieces (its row, plan.pieceRow) go to the result's file, from where
// they are read on (JdbcFilePieceAt), and the reader forgets them: a result
// set aside keeps none of its values in the Java heap. 0 or the failure's
// code (the values stay in the reader then).
int movePiecesIntoFile(JdbcStmt* s, JdbcAhead& a)
{
    JdbcFetchPlan& plan = *s->js_fetchPlan;
    std::vector<JdbcFetchPlan::FilePiece> moved;
    std::vector<uint8_t> piece;
    for (size_t k = 0; k < plan.kinds.size(); k++) {
        if (!kReadKinds[plan.kinds[k]].held) continue;
        int64_t start = 0;
        uint64_t bytes = 0;
        // (ER_NO_DATA: no value of that column left in the reader.)
        if (int rc = spillValue(s, a, k, piece, &start, &bytes)) {
            if (rc == ER_NO_DATA) continue;
            return rc;
        }
        try {
            moved.push_back({plan.pieceRow, plan.target[k] + 1, start, bytes});
        } catch (const std::bad_alloc&) {
            return ER_NO_MEMORY;
        }
    }
    try {
        plan.filePieces.insert(plan.filePieces.end(), moved.begin(), moved.end());
    } catch (const std::bad_alloc&) {
        return ER_NO_MEMORY;
    }
    plan.pieceRow = 0;
    JdbcForgetHeld(s);
    return 0;
}

// Copies up to want rows read ahead into rows from row 0 (*got), handing
// the blocks done back. A block that cannot be read back or copied (no
// memory) ends the result: its rows and those after it are dropped, the
// result's transaction ends, and the failure comes once the rows before
// them are out.
void serveRows(JdbcStmt* s, JdbcAhead& a, int32_t want, DATASET* rows, bool pieces, int32_t* got)
{
    JdbcFetchPlan& plan = *s->js_fetchPlan;
    const InFileValues inFile{&a, pieces, &plan.filePieces, &s->js_errors};
    *got = 0;
    while (*got < want && !a.blocks.empty()) {
        int rc = JdbcAheadLoadFirst(&a, &s->js_errors);
        JdbcAheadBlock& b = a.blocks.front();
        const int32_t n = std::min(want - *got, b.rows - a.next);
        if (rc == 0) {
            const BlockArrays arrays{b.ints.data(),  b.longs.data(), b.nulls.data(), b.bytes.data(),
                                     b.bytes.size(), b.chars.data(), b.rows,         a.next,
                                     b.whole.data(), b.bytes.size(), b.chars.size(), &inFile};
            int32_t copied = 0;
            if ((rc = copyBlock(plan, arrays, n, rows, *got, &copied))) AgentErrPostCode(&s->js_errors, rc);
        }
        if (rc) {
            JdbcAheadClear(&a);
            a.rows = 0;
            a.next = 0;
            a.held = false;
            JdbcAheadFail(s, rc);
            if (JdbcStreamEnd(s, false)) AgentErrClear(&s->js_errors);
            return;
        }
        *got += n;
        a.next += n;
        a.rows -= static_cast<uint64_t>(n);
        if (a.next >= b.rows) {
            JdbcAheadDropFirst(&a);
            a.next = 0;
        }
    }
}

// Hands out up to want rows read ahead into rows from row 0 (*got); the end
// is told once the last of them is out and nothing more is to be read. A
// held row ends the rows handed out to a reader that takes long values in
// pieces (*ends; the plan's pieceRow names it); for any other its values
// are read whole first. 0, or the failure of that reading (nothing handed
// out then: the rows stay ahead).
int serveAhead(JdbcStmt* s, int32_t want, DATASET* rows, bool pieces, int32_t* got, bool* ends)
{
    JdbcAhead& a = *s->js_ahead;
    *got = 0;
    *ends = false;
    if (a.held && !pieces && a.rows <= static_cast<uint64_t>(want)) {
        if (int rc = takeHeldIntoBlock(s, a, &a.blocks.back())) return rc;
        a.held = false;
    }
    serveRows(s, a, want, rows, pieces, got);
    if (a.held && a.blocks.empty()) {
        a.held = false;
        s->js_fetchPlan->pieceRow = *got;
        *ends = true;
    }
    if (a.blocks.empty() && a.whole) s->js_flags |= JSF_END;
    return 0;
}

// The catalog settings that blank the catalog or schema of every row.
void blankCatalogColumns(const JdbcStmt* s, DATASET* rows, int32_t from, int32_t to)
{
    const CatalogFacts* row = CatalogByKind(s->js_catalogKind);
    if (!row || row->jet == CatalogJet::None) return;
    const ConnOptions& o = s->js_conn->jc_options;
    for (int col : {o.co_jetDropCatalog ? 0 : -1, o.co_jetDropSchema ? 1 : -1}) {
        if (col < 0 || col >= rows->ds_ncols) continue;
        for (int32_t r = from; r < to; r++) rows->ds_cols[col].dc_ind[r] = IND_NULL;
    }
}

// The failure that ended a reading ahead, with its messages: it comes once
// the rows read before it are out.
int heldFailure(JdbcStmt* s)
{
    // What the result's transaction or savepoint held is undone.
    if (JdbcStreamEnd(s, false)) AgentErrClear(&s->js_errors);
    const int failed = s->js_heldFailure;
    s->js_heldFailure = 0;
    s->js_flags |= JSF_FAILED;
    if (s->js_ahead) AgentErrMove(&s->js_errors, &s->js_ahead->failure);
    return JdbcStmtFailure(s, failed);
}

// A fetch after the one that failed: rows past a failure may be lost, and a
// result is never given from its middle.
int failedBefore(JdbcStmt* s)
{
    AgentErrPostMsg(&s->js_errors,
                    "The result cannot be read on: reading it failed at an earlier fetch, and the rows after that "
                    "failure are lost",
                    ER_GENERAL);
    return ER_GENERAL;
}

// Reads rows ahead until the result ends or the blocks take `limit` bytes;
// deferAbove above 0 also stops at a row with a long value of more bytes,
// which stays in the reader (held). Without it a held row's values are read
// whole first: the result moves on from that row. A cancel of cancelOf
// (the statement itself in its execute, or the one the reading is for) ends
// the reading between two blocks: the JDBC driver's cancel reaches only a
// statement the server is running, not the fetches of a result. Another
// statement's cancel leaves the result where the reading stopped.
int readAhead(JdbcStmt* s, size_t limit, int32_t deferAbove, JdbcStmt* cancelOf, uint32_t rowCap = UINT32_MAX,
              bool spill = false)
{
    if (s->js_heldRows || !s->js_resultSet || (s->js_flags & JSF_END) || !(s->js_flags & JSF_EXECUTED)) return 0;
    if (!s->js_ahead) s->js_ahead = JdbcAheadTake(&s->js_spareAhead);
    JdbcAhead& a = *s->js_ahead;
    if (a.whole) return 0;
    if (a.held) {
        if (deferAbove > 0 && !spill) return 0;
        JdbcAheadBlock* last = &a.blocks.back();
        if (int rc = spill ? spillHeldIntoFile(s, a, last) : takeHeldIntoBlock(s, a, last)) return rc;
        a.held = false;
    }
    // Values the last fetch left for its reader's pieces: set aside, they go
    // to the result's file; else they are not deferred again, the reader
    // keeping them as the result moves on.
    if (s->js_fetchPlan && s->js_fetchPlan->pieceRow) {
        if (!spill || movePiecesIntoFile(s, a) != 0) deferAbove = 0;
    }
    uint32_t left = rowsLeft(s) - static_cast<uint32_t>(std::min<uint64_t>(rowsLeft(s), a.rows));
    // A cap below what the result may still give: reaching it is not the end.
    const bool capped = rowCap < left;
    if (capped) left = rowCap;
    const int32_t per = aheadBlockRows(s);
    int rc = 0;
    if (!s->js_fetchPlan) {
        DATASET layout{};
        rc = DS_InitFromColDesc(s->js_cols, s->js_nCols, 0, &layout);
        if (rc == 0) rc = makePlan(s, &layout, readColumns(s), &s->js_fetchPlan);
        DS_Free(&layout);
    }
    while (rc == 0 && left > 0 && !(s->js_flags & JSF_END) && a.bytes < limit) {
        if (cancelOf && JdbcStmtCancelled(cancelOf)) {
            AgentErrPostMsg(&cancelOf->js_errors, "Operation cancelled", ER_CANCELLED);
            if (cancelOf != s) return ER_CANCELLED;
            rc = ER_CANCELLED;
            break;
        }
        // The JDBC driver's own timeout bounds the execute's round trip
        // alone: the read of the rest at the execute is bounded here.
        if ((rc = JdbcStmtCheckDeadline(s)) != 0) break;
        // (Nothing read of the result yet: its first rows.)
        const int32_t most = a.bytes == 0 && a.rows == 0 ? std::min(per, kFirstAheadRows) : per;
        const int32_t want = left < static_cast<uint32_t>(most) ? static_cast<int32_t>(left) : most;
        JdbcAheadBlock block = JdbcAheadNewBlock(&a);
        int32_t got = 0;
        rc = readPacked(s, *s->js_fetchPlan, want, &block, &got, deferAbove);
        if (got == 0) break;
        left -= static_cast<uint32_t>(got);
        a.rows += static_cast<uint64_t>(got);
        // The block ends with a row whose values stay in the reader: the
        // result stays on it (and the block in memory, where they are
        // read into it).
        if (deferAbove > 0 && s->js_fetchPlan->pieceRow) {
            s->js_fetchPlan->pieceRow = 0;
            // Read whole, its values go to the file and the reading goes on.
            // (A value it could not copy stays in the reader, held.)
            if (!spill || rc || (rc = spillHeldIntoFile(s, a, &block))) a.held = true;
        }
        if (int kept = JdbcAheadKeep(&a, std::move(block), a.held, &s->js_errors)) {
            // The rows of that block are lost: the reading ends there.
            a.rows -= static_cast<uint64_t>(got);
            a.held = false;
            rc = kept;
        }
        if (rc || a.held) break;
    }
    // The end (or the row limit, or a failure) reached: nothing more comes
    // from Java, and the rows read are handed out before the end is told.
    if (rc || (left == 0 && !capped) || (s->js_flags & JSF_END)) a.whole = true;
    s->js_flags &= static_cast<uint16_t>(~JSF_END);
    return rc;
}

}  // namespace

void JdbcReleasePieces(JdbcStmt* s)
{
    JdbcFetchPlan* plan = s->js_fetchPlan;
    if (!plan) return;
    plan->filePieces.clear();
    if (plan->pieceRow == 0) return;
    plan->pieceRow = 0;
    if (s->js_jniEnv && jInvoke<JM_RowBlockReader_release>(s->js_jniEnv, plan->reader))
        s->js_jniEnv->ExceptionClear();
}

int JdbcReadAhead(JdbcStmt* s, size_t limit)
{
    return readAhead(s, limit, kLongValueInline, s);
}

int JdbcReadAheadRows(JdbcStmt* s, uint32_t rows)
{
    return readAhead(s, kReadAheadBytes, kLongValueInline, s, rows);
}

int JdbcHoldRest(JdbcStmt* s, JdbcStmt* by)
{
    return readAhead(s, SIZE_MAX, kLongValueInline, by, UINT32_MAX, true);
}

const JdbcFetchPlan::FilePiece* JdbcFilePieceAt(const JdbcStmt* s, uint32_t column, uint32_t row)
{
    if (!s->js_fetchPlan) return nullptr;
    for (const JdbcFetchPlan::FilePiece& p : s->js_fetchPlan->filePieces)
        if (p.column == static_cast<int32_t>(column) && p.row == static_cast<int32_t>(row)) return &p;
    return nullptr;
}

bool JdbcAheadHasRows(const JdbcStmt* s)
{
    return s->js_ahead && s->js_ahead->rows > 0;
}

void JdbcAheadFail(JdbcStmt* s, int rc)
{
    if (!s->js_ahead) s->js_ahead = JdbcAheadTake(&s->js_spareAhead);
    s->js_ahead->whole = true;
    s->js_heldFailure = rc;
    AgentErrMove(&s->js_ahead->failure, &s->js_errors);
}

void JdbcAheadFree(JdbcStmt* s)
{
    if (!s->js_ahead) return;
    JdbcAheadPutBack(s->js_ahead, &s->js_spareAhead);
    s->js_ahead = nullptr;
}

namespace {

// A result whose rows come plainly from its result set: not a procedure
// call's or a catalog's, no failure held for the application, not
// streaming in the driver's transaction.
bool plainResult(const JdbcStmt* s)
{
    return !(s->js_flags & JSF_CALL) && !s->js_fetchHook && !s->js_catalogKind && !s->js_heldFailure &&
           !(s->js_conn && s->js_conn->jc_streaming == s);
}

// Whether a fetch of the result enters no Java: its rows lie in the
// driver's memory and its Java side has ended.
bool servedWithoutJava(const JdbcStmt* s)
{
    return (s->js_flags & JSF_EXECUTED) && plainResult(s) && JdbcJavaResultEnded(s);
}

// DRV_Fetch on the statement's record; `java` tells that the operation runs
// in a statement scope (else nothing it does may enter Java).
int fetchRows(JdbcStmt* s, uint16_t maxRows, DATASET* rows, bool java)
{
    s->js_rowCount = 0;
    if (!(s->js_flags & JSF_EXECUTED)) return ER_SEQUENCE;
    if (s->js_flags & JSF_FAILED) return failedBefore(s);

    if ((s->js_flags & JSF_CALL) && maxRows == 0) {
        DS_Free(rows);
        const int rc = fetchCallProc(s, rows);
        s->js_flags |= JSF_END;
        // Delivered: the statement has no further output values to announce.
        if (rc == 0) s->js_flags &= static_cast<uint16_t>(~JSF_OUT_PARAMS);
        return JdbcStmtFailure(s, rc);
    }
    // Whether the caller takes long values of these rows in pieces (a
    // maximum length cuts values in the cursor library, which needs them
    // whole).
    const bool pieces = (rows->ds_flags & DSF_LONG_PIECES) != 0 && s->js_options.maxLength <= 0;
    // A caller that takes fewer rows than it asked for gets those of one
    // Java call, which ends once their values take kAheadBlockBytes; any
    // other gets every row it asked for (a rowset), however many calls that
    // takes.
    const bool fewer = (rows->ds_flags & (DSF_LONG_PIECES | DSF_FEWER_ROWS)) != 0;
    JdbcReleasePieces(s);
    uint32_t want = std::min<uint32_t>(maxRows, rowsLeft(s));
    // Rows that all lie in the driver's memory take a block of no more cells
    // than they fill: a short result's first fetch clears no room for a
    // whole fetch block.
    if (const uint64_t held = rowsInMemory(s); held > 0 && held < want) want = static_cast<uint32_t>(held);
    if (want == 0 || (s->js_flags & JSF_END)) {
        if (s->js_heldFailure) return heldFailure(s);
        // No more rows for the application: the result's transaction ends.
        DS_Free(rows);
        if (int rc = JdbcStreamEnd(s, true)) return JdbcStmtFailure(s, rc);
        return DS_Init(rows, 0);
    }
    // The block of the previous fetch is refilled where it fits.
    if (int rc = DS_ReuseFromColDesc(s->js_cols, s->js_nCols, static_cast<int32_t>(want), rows)) return rc;
    if (s->redirectCol != -1 && s->redirectCol >= rows->ds_ncols) {
        log_printf(LOG_ERROR, kExecSrc, __LINE__, "The redirectCol is more than count of Columns");
        return ER_GENERAL;
    }
    const int readCols = readColumns(s);

    int rc = 0;
    if (s->js_heldRows) {
        int32_t got = 0;
        rc = serveHeld(s, static_cast<int32_t>(want), rows, &got);
        s->js_rowCount = got;
    } else {
        // Rows read ahead first, then (when they are not the whole rest)
        // more from Java.
        int32_t ahead = 0;
        bool ends = false;
        if (s->js_ahead) rc = serveAhead(s, static_cast<int32_t>(want), rows, pieces, &ahead, &ends);
        const int32_t more = static_cast<int32_t>(want) - ahead;
        int32_t got = 0;
        const bool done = rc || ends || more == 0 || (s->js_flags & JSF_END);
        const CatalogFacts* row = CatalogByKind(s->js_catalogKind);
        const bool noStatistics = row && row->jet == CatalogJet::Stats && s->js_conn->jc_options.co_jetStatisticsOff;
        if (!done && (!s->js_resultSet || noStatistics)) {
            // No result, or a statistics result that has no rows.
            s->js_flags |= JSF_END;
        } else if (!done) {
            if (!s->js_fetchPlan) rc = makePlan(s, rows, readCols, &s->js_fetchPlan);
            const int32_t deferAbove = pieces ? kLongValueInline : 0;
            while (rc == 0) {
                int32_t n = 0;
                rc = readBlock(s, *s->js_fetchPlan, more - got, rows, ahead + got, &n, deferAbove);
                got += n;
                if (fewer || n == 0 || got >= more || (s->js_flags & JSF_END)) break;
            }
            blankCatalogColumns(s, rows, ahead, ahead + got);
            // The result's own transaction ends with it: read to the end, or
            // failed.
            if (rc || (s->js_flags & JSF_END)) {
                if (int ended = JdbcStreamEnd(s, rc == 0); ended && !rc) rc = ended;
            }
            if (rc) {
                // Nothing more of the result comes from Java: the rows read
                // before the failure come now (unless the application
                // cancelled the fetch), the failure with the next fetch, and
                // no row after it.
                if (ahead + got > 0 && !JdbcStmtCancelled(s)) {
                    JdbcAheadFail(s, rc);
                    rc = 0;
                } else {
                    s->js_flags |= JSF_FAILED;
                }
            }
        }
        s->js_rowCount = ahead + got;
    }
    // No row before the failure that ended the reading ahead: it comes now.
    if (rc == 0 && s->js_rowCount == 0 && s->js_heldFailure) return heldFailure(s);
    rows->ds_nrows = s->js_rowCount;
    s->js_rowsFetched += static_cast<uint32_t>(s->js_rowCount);
    if (rc == 0 && s->js_fetchHook) rc = s->js_fetchHook(s, rows, s->js_rowCount);
    if (!java) return rc;
    if (rc == 0 && !s->js_ahead && (s->js_flags & JSF_END)) JdbcNoteShortFetch(s);
    if (rc == 0) JdbcEndJavaResult(s);
    return JdbcStmtFailure(s, rc);
}

}  // namespace

bool JdbcJavaResultEnded(const JdbcStmt* s)
{
    const JdbcFetchPlan* plan = s->js_fetchPlan;
    return !s->js_resultSet && (!plan || (!plan->onResult && plan->pieceRow == 0)) &&
           !(s->js_conn && s->js_conn->jc_streaming == s);
}

void JdbcEndJavaResult(JdbcStmt* s)
{
    const JdbcAhead* a = s->js_ahead;
    const bool atEnd = a ? a->whole && !a->held : (s->js_flags & JSF_END) != 0;
    if (!atEnd || !plainResult(s)) return;
    JdbcCloseJavaResult(s);
}

void JdbcCloseJavaResult(JdbcStmt* s)
{
    JdbcFetchPlan* plan = s->js_fetchPlan;
    if (!s->js_resultSet || (plan && plan->pieceRow)) return;
    JNIEnv* env = s->js_jniEnv;
    // As at a close, a failure to close is of no consequence to the rows.
    // The reader closes the result set and lets go of its block buffers: a
    // statement kept open holds no block of Java rows.
    if (plan && plan->onResult && plan->reader) {
        jCall<JM_RowBlockReader_end, JOnFail::Clear>(s, plan->reader);
    } else {
        jCall<JM_ResultSet_close, JOnFail::Clear>(s, s->js_resultSet);
    }
    if (plan) plan->onResult = false;
    env->DeleteGlobalRef(s->js_resultSet);
    s->js_resultSet = nullptr;
}

int DRV_Fetch(int32_t stmt, uint16_t maxRows, DATASET* rows)
{
    if (JdbcStmt* s = JdbcStmtLookup(stmt); s && rows && servedWithoutJava(s))
        return fetchRows(s, maxRows, rows, false);
    JStmtScope op(stmt, kStmtFrameLarge);
    if (op.status()) return op.status();
    if (!rows) return ER_BAD_ARGUMENT;
    return fetchRows(op.stmt(), maxRows, rows, true);
}

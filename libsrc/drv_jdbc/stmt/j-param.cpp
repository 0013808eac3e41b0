#include "drv_jdbc/stmt/j-param.h"

#include <sqlext.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/info/j-jdbctypes.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-calltypes.h"
#include "drv_jdbc/stmt/j-exec-ops.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/stmt/j-stmtcalls.h"
#include "odbc/entry/drv_ident.h"
#include "odbc/stmt/stmt.h"
#include "plat/plat_number.h"
#include "rowset/cell.h"
#include "rowset/conv.h"
#include "rowset/dataset.h"
#include "util/utf8.h"
#include "util/utlog.h"

namespace {

const char kDescSrc[] = "libsrc/drv_jdbc/j-desc";
constexpr double kFloatMax = 3.4028234663852886e38;

// One parameter's value as the setters read it: its cell, and of UTF-16
// text the UTF-8 copy that the setters and the text parsers take.
struct Param {
    Cell cell;
    std::string utf8;   // up to a first NUL unit
    // A long value that goes as a stream: read from its cell's block (text
    // of the VM's character set, UTF-16, or bytes) with no copy as text.
    bool streamed = false;
    CellKind kind() const { return cell.kind; }
    // Text and bytes as the cell holds them, UTF-16 text as its UTF-8 copy.
    const char* text() const
    {
        if (cell.kind == CellKind::Wide) return utf8.c_str();
        return cell.p ? reinterpret_cast<const char*>(cell.p) : "";
    }
    size_t length() const { return cell.kind == CellKind::Wide ? utf8.size() : static_cast<size_t>(cell.len); }
};

bool isDateTime(CellKind k)
{
    return k == CellKind::Date || k == CellKind::Time || k == CellKind::Timestamp;
}

bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads the cell of one parameter. streamed: a long value goes to a stream
// type, which reads it from its cell's block.
int readCell(const DSCOL* col, int32_t row, Param* v, bool streamed)
{
    v->cell = CellRead(*col, row);
    v->streamed = streamed && StorageOf(col->dc_type).layout == CellLayout::Long;
    // A count claiming more than its cell holds is no value of that length.
    const int counted = v->cell.cut ? ER_LENGTH_MISMATCH : 0;
    switch (v->kind()) {
    case CellKind::None: break;
    case CellKind::Wide: {
        if (!drv_is_wide()) break;
        if (counted) return counted;
        if (v->streamed) return 0;
        // Copied to an aligned buffer first: a cell need not be aligned.
        const size_t count = static_cast<size_t>(v->cell.len / 2);
        std::u16string units(count, u'\0');
        if (count) memcpy(units.data(), v->cell.p, count * 2);
        const std::unique_ptr<char, decltype(&free)> utf8(utf8_dup_wcsn(units.c_str(), static_cast<int64_t>(count)),
                                                          free);
        if (!utf8) return ER_NO_MEMORY;
        v->utf8 = utf8.get();
        return 0;
    }
    default: return counted;
    }
    log_printf(LOG_WARNING, kDescSrc, __LINE__, "unknown bind type [%d] in parameters",
               static_cast<int>(col->dc_type));
    return ER_NOT_CAPABLE;
}

// The number a text or wide value holds, strictly.
int textNumber(const Param& v, double* d, int64_t* i, bool* integral)
{
    return ParseNumberText(v.text(), v.length(), d, i, integral);
}

// A whole number of the value for an integer type: *isUnsigned tells that
// it came from the unsigned form (the small types then take a wider range).
int wholeNumber(const Param& v, int64_t* out, bool* isUnsigned)
{
    *isUnsigned = false;
    switch (v.kind()) {
    case CellKind::Signed: *out = v.cell.i; return 0;
    case CellKind::Unsigned:
        *isUnsigned = true;
        *out = static_cast<int64_t>(v.cell.u);
        return 0;
    case CellKind::Floating:
        // Truncated toward 0; beyond 64 bits (or NaN) is out of every range.
        if (!(std::fabs(v.cell.d) < 9.2e18)) return ER_NUM_RANGE;
        *out = static_cast<int64_t>(v.cell.d);
        return 0;
    case CellKind::Text:
    case CellKind::Wide: {
        double d = 0;
        bool integral = false;
        if (int rc = textNumber(v, &d, out, &integral)) return rc;
        if (!integral) {
            if (!(std::fabs(d) < 9.2e18)) return ER_NUM_RANGE;
            *out = static_cast<int64_t>(d);
        }
        return 0;
    }
    default: return ER_NOT_CAPABLE;
    }
}

// The first n bytes of a byte value; shorter values are refused.
int firstBytes(const Param& v, size_t n, void* out)
{
    if (v.length() < n) return ER_LENGTH_MISMATCH;
    memcpy(out, v.text(), n);
    return 0;
}

int setNumberText(JdbcStmt* s, jobject ps, int idx, const char* text, bool stream)
{
    return stream ? jPreparedStatement_setCharacterStream(s, ps, idx, text, static_cast<int>(strlen(text)), 0)
                  : jCall<JM_PreparedStatement_setString>(s, ps, idx, JValueText{text, static_cast<int>(strlen(text)), 0});
}

bool isStream(JdbcSetter k)
{
    return k == JdbcSetter::CharacterStream || k == JdbcSetter::BinaryStream;
}

// A value for a character or binary type.
int bindCharacter(JdbcStmt* s, jobject ps, int idx, JdbcSetter k, const Param& v)
{
    const bool binaryType = k == JdbcSetter::Bytes || k == JdbcSetter::BinaryStream;
    const bool stream = isStream(k);
    const int len = static_cast<int>(v.length());
    switch (v.kind()) {
    case CellKind::Text:
    case CellKind::Wide: {
        const int utf8 = v.kind() == CellKind::Wide;
        if (stream && v.streamed && v.cell.p)
            return jPreparedStatement_setCharacterStreamAt(s, ps, idx, v.cell.p, v.cell.len,
                                                           utf8 ? "UTF-16LE" : nullptr);
        return stream ? jPreparedStatement_setCharacterStream(s, ps, idx, v.text(), len, utf8)
                      : jCall<JM_PreparedStatement_setString>(s, ps, idx, JValueText{v.text(), len, utf8});
    }
    case CellKind::Bytes:
        if (stream && v.streamed && v.cell.p)
            return jPreparedStatement_setBinaryStreamAt(s, ps, idx, v.cell.p, v.cell.len);
        return stream ? jPreparedStatement_setBinaryStream(s, ps, idx, v.text(), len)
                      : jCall<JM_PreparedStatement_setBytes>(s, ps, idx, JByteArray{v.text(), len});
    case CellKind::Signed:
    case CellKind::Unsigned:
    case CellKind::Floating: {
        if (binaryType) {
            // The number's own bytes, in the machine's order.
            unsigned char bytes[8];
            int n = 4;
            if (v.kind() == CellKind::Floating) {
                memcpy(bytes, &v.cell.d, 8);
                n = 8;
            } else {
                const uint32_t x = static_cast<uint32_t>(v.kind() == CellKind::Signed ? static_cast<uint64_t>(v.cell.i)
                                                                                      : v.cell.u);
                memcpy(bytes, &x, 4);
            }
            return stream ? jPreparedStatement_setBinaryStream(s, ps, idx, bytes, n)
                          : jCall<JM_PreparedStatement_setBytes>(s, ps, idx, JByteArray{bytes, n});
        }
        char text[40];
        if (v.kind() == CellKind::Signed) {
            plat_snprintf(text, sizeof text, "%lld", static_cast<long long>(v.cell.i));
        } else if (v.kind() == CellKind::Unsigned) {
            plat_snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v.cell.u));
        } else {
            plat_snprintf(text, sizeof text, "%.16g", v.cell.d);
        }
        return setNumberText(s, ps, idx, text, stream);
    }
    default: return ER_NOT_CAPABLE;
    }
}

int bindBit(JdbcStmt* s, jobject ps, int idx, const Param& v)
{
    bool on = false;
    switch (v.kind()) {
    case CellKind::Text: {
        const char first = v.length() > 0 ? v.text()[0] : '\0';
        on = first == 'T' || first == 't' || first == '1';
        break;
    }
    case CellKind::Wide: {
        // The first UTF-16 unit itself.
        char16_t first = 0;
        if (v.cell.len >= 2) memcpy(&first, v.cell.p, 2);
        on = first == u'T' || first == u't' || first == u'1';
        break;
    }
    case CellKind::Signed: on = v.cell.i != 0; break;
    case CellKind::Unsigned: on = v.cell.u != 0; break;
    case CellKind::Floating: on = v.cell.d != 0.0 || std::isnan(v.cell.d); break;
    case CellKind::Bytes: {
        unsigned char b = 0;
        if (int rc = firstBytes(v, 1, &b)) return rc;
        on = b != 0;
        break;
    }
    default: return ER_NOT_CAPABLE;
    }
    // PostgreSQL takes a boolean only where a boolean goes: a bit, as the
    // digit of no type, goes where a bit(1), a boolean or a number does.
    if (s->js_conn && s->js_conn->jc_postgres) {
        // Text of no type (java.sql.Types.OTHER), which PostgreSQL types from where it goes.
        return jCall<JM_PreparedStatement_setObjectTyped>(s, ps, idx, JValueText{on ? "1" : "0", 1, 0}, 1111);
    }
    return jCall<JM_PreparedStatement_setBoolean>(s, ps, idx, on ? 1 : 0);
}

// An integer for a setter of `bits` bits: within its signed range, or, from
// an unsigned C type, within its unsigned range through the setter one wider.
template <JMethodId Set, JMethodId SetWider>
int setNarrow(JdbcStmt* s, jobject ps, int idx, int64_t x, bool fromUnsigned, int bits, const char* what)
{
    const int64_t half = int64_t{1} << (bits - 1);
    if (fromUnsigned) {
        if (x > 2 * half - 1) return ER_NUM_RANGE;
        return jCall<SetWider>(s, ps, idx, static_cast<int>(x));
    }
    if (x < -half || x >= half) {
        log_printf(LOG_ERROR, kDescSrc, __LINE__, "%s value out of range [%lld]", what, static_cast<long long>(x));
        return ER_NUM_RANGE;
    }
    return jCall<Set>(s, ps, idx, static_cast<int>(x));
}

// The whole number of a value for an integer type of setter k: a byte
// value's first bytes as that type, anything else by wholeNumber.
int integerOf(JdbcSetter k, const Param& v, int64_t* x, bool* fromUnsigned)
{
    *fromUnsigned = false;
    if (v.kind() != CellKind::Bytes) return wholeNumber(v, x, fromUnsigned);
    switch (k) {
    case JdbcSetter::Byte: {
        int8_t b = 0;
        if (int rc = firstBytes(v, 1, &b)) return rc;
        *x = b;
        return 0;
    }
    case JdbcSetter::Short: {
        int16_t h = 0;
        if (int rc = firstBytes(v, 2, &h)) return rc;
        *x = h;
        return 0;
    }
    case JdbcSetter::Long: return firstBytes(v, 8, x);
    default: {
        int32_t w = 0;
        if (int rc = firstBytes(v, 4, &w)) return rc;
        *x = w;
        return 0;
    }
    }
}

int bindInteger(JdbcStmt* s, jobject ps, int idx, JdbcSetter k, const Param& v)
{
    int64_t x = 0;
    bool fromUnsigned = false;
    if (int rc = integerOf(k, v, &x, &fromUnsigned)) return rc;
    switch (k) {
    case JdbcSetter::Byte:
        return setNarrow<JM_PreparedStatement_setByte, JM_PreparedStatement_setShort>(s, ps, idx, x, fromUnsigned, 8,
                                                                                     "Byte");
    case JdbcSetter::Short:
        return setNarrow<JM_PreparedStatement_setShort, JM_PreparedStatement_setInt>(s, ps, idx, x, fromUnsigned, 16,
                                                                                    "Short");
    default:
        if (fromUnsigned) return jCall<JM_PreparedStatement_setLong>(s, ps, idx, x);
        if (x < INT32_MIN || x > INT32_MAX) {
            log_printf(LOG_ERROR, kDescSrc, __LINE__, "Int value out of range [%lld]", static_cast<long long>(x));
            return ER_NUM_RANGE;
        }
        return jCall<JM_PreparedStatement_setInt>(s, ps, idx, static_cast<int>(x));
    }
}

// Whether x lies in the range of the integer type of setter k (from an
// unsigned C type, in its unsigned range).
bool inIntegerRange(JdbcSetter k, int64_t x, bool fromUnsigned)
{
    const int bits = k == JdbcSetter::Byte ? 8 : k == JdbcSetter::Short ? 16 : k == JdbcSetter::Int ? 32 : 64;
    if (bits == 64) return !(fromUnsigned && x < 0);
    const int64_t half = int64_t{1} << (bits - 1);
    return fromUnsigned ? x >= 0 && x <= 2 * half - 1 : x >= -half && x < half;
}

// An integer parameter in a place the database types as boolean: 0 is false,
// every other value of the integer type true.
int bindIntegerAsBoolean(JdbcStmt* s, jobject ps, int idx, JdbcSetter k, const Param& v)
{
    int64_t x = 0;
    bool fromUnsigned = false;
    if (int rc = integerOf(k, v, &x, &fromUnsigned)) return rc;
    if (!inIntegerRange(k, x, fromUnsigned)) return ER_NUM_RANGE;
    return jCall<JM_PreparedStatement_setBoolean>(s, ps, idx, x != 0 ? 1 : 0);
}

// A 64-bit integer: typed as one, since a database that types its
// parameters strictly takes no text for a BIGINT column.
int bindBigint(JdbcStmt* s, jobject ps, int idx, const Param& v)
{
    int64_t x = 0;
    bool fromUnsigned = false;
    if (int rc = integerOf(JdbcSetter::Long, v, &x, &fromUnsigned)) return rc;
    if (fromUnsigned && x < 0) return ER_NUM_RANGE;
    return jCall<JM_PreparedStatement_setLong>(s, ps, idx, x);
}

int bindFloating(JdbcStmt* s, jobject ps, int idx, JdbcSetter k, const Param& v)
{
    const bool single = k == JdbcSetter::Float;
    double d = 0;
    switch (v.kind()) {
    case CellKind::Text:
    case CellKind::Wide: {
        int64_t i = 0;
        bool integral = false;
        if (int rc = textNumber(v, &d, &i, &integral)) return rc;
        break;
    }
    case CellKind::Signed: d = static_cast<double>(v.cell.i); break;
    case CellKind::Unsigned: d = static_cast<double>(v.cell.u); break;
    case CellKind::Floating: d = v.cell.d; break;
    case CellKind::Bytes:
        if (single) {
            float f = 0;
            if (int rc = firstBytes(v, 4, &f)) return rc;
            d = f;
        } else if (int rc = firstBytes(v, 8, &d)) {
            return rc;
        }
        break;
    default: return ER_NOT_CAPABLE;
    }
    if (!single) return jCall<JM_PreparedStatement_setDouble>(s, ps, idx, d);
    if (d < -kFloatMax || d > kFloatMax) {
        log_printf(LOG_ERROR, kDescSrc, __LINE__, "Float value out of range [%f]", d);
        return ER_NUM_RANGE;
    }
    return jCall<JM_PreparedStatement_setFloat>(s, ps, idx, static_cast<float>(d));
}

int bindDecimal(JdbcStmt* s, jobject ps, int idx, const Param& v)
{
    switch (v.kind()) {
    case CellKind::Text:
    case CellKind::Wide: {
        double d = 0;
        int64_t i = 0;
        bool integral = false;
        int rc = textNumber(v, &d, &i, &integral);
        // A decimal has no range of its own here: only the form counts.
        if (rc && rc != ER_NUM_RANGE) return rc;
        const char* b = v.text();
        const char* e = v.text() + v.length();
        while (b < e && isBlank(*b)) b++;
        while (e > b && isBlank(e[-1])) e--;
        return jCall<JM_PreparedStatement_setBigDecimal>(s, ps, idx, JDecimalText{{b, static_cast<int>(e - b), v.kind() == CellKind::Wide}});
    }
    case CellKind::Signed: return jCall<JM_PreparedStatement_setInt>(s, ps, idx, static_cast<int>(v.cell.i));
    case CellKind::Unsigned: return jCall<JM_PreparedStatement_setLong>(s, ps, idx, static_cast<int64_t>(v.cell.u));
    case CellKind::Floating: return jCall<JM_PreparedStatement_setDouble>(s, ps, idx, v.cell.d);
    case CellKind::Bytes: return jCall<JM_PreparedStatement_setBytes>(s, ps, idx, JByteArray{v.text(), static_cast<int>(v.length())});
    default: return ER_NOT_CAPABLE;
    }
}

int bindDateTime(JdbcStmt* s, jobject ps, int idx, JdbcSetter k, const Param& v)
{
    SQL_TIMESTAMP_STRUCT ts{};
    const bool timeOnly = k == JdbcSetter::Time;
    const int need = timeOnly ? DT_TIME : DT_DATE;
    switch (v.kind()) {
    case CellKind::Date:
    case CellKind::Time:
    case CellKind::Timestamp:
        ts = v.cell.ts;
        // A structure's fields are taken as they are: none may be out of range.
        if (!timeOnly &&
            (ts.year < 1 || ts.month < 1 || ts.month > 12 || ts.day < 1 ||
             ts.day > DaysInMonth(ts.year, ts.month)))
            return ER_DATETIME_FORMAT;
        if (ts.hour > 23 || ts.minute > 59 || ts.second > 59 || ts.fraction > 999999999) return ER_DATETIME_FORMAT;
        break;
    case CellKind::Text:
    case CellKind::Wide: {
        const std::string text(v.text(), v.length());
        if (!(ParseDateTimeText(text.c_str(), &ts) & need)) return ER_DATETIME_FORMAT;
        break;
    }
    default: return ER_NOT_CAPABLE;
    }
    if (k == JdbcSetter::Date) return jPreparedStatement_setTemporal(s, ps, idx, JTemporal::Date, &ts);
    if (timeOnly) return jPreparedStatement_setTemporal(s, ps, idx, JTemporal::Time, &ts);
    return jPreparedStatement_setTemporal(s, ps, idx, JTemporal::Timestamp, &ts);
}

int bindValue(JdbcStmt* s, jobject ps, int idx, JdbcSetter k, const Param& v)
{
    const bool dateTime = k == JdbcSetter::Date || k == JdbcSetter::Time || k == JdbcSetter::Timestamp;
    if (isDateTime(v.kind()) && !dateTime) return ER_NOT_CAPABLE;
    switch (k) {
    case JdbcSetter::None: return ER_NOT_CAPABLE;
    case JdbcSetter::String:
    case JdbcSetter::CharacterStream:
    case JdbcSetter::Bytes:
    case JdbcSetter::BinaryStream: return bindCharacter(s, ps, idx, k, v);
    case JdbcSetter::Boolean: return bindBit(s, ps, idx, v);
    case JdbcSetter::Byte:
    case JdbcSetter::Short:
    case JdbcSetter::Int: return bindInteger(s, ps, idx, k, v);
    case JdbcSetter::Long: return bindBigint(s, ps, idx, v);
    case JdbcSetter::Float:
    case JdbcSetter::Double: return bindFloating(s, ps, idx, k, v);
    case JdbcSetter::BigDecimal: return bindDecimal(s, ps, idx, v);
    case JdbcSetter::Date:
    case JdbcSetter::Time:
    case JdbcSetter::Timestamp: return bindDateTime(s, ps, idx, k, v);
    }
    return ER_NOT_CAPABLE;
}

// How a parameter bound as the SQL type is sent. The wide character types
// exist in the Unicode build only.
JdbcParamSend sendOf(int32_t sqlType)
{
    const JdbcTypeEntry* r = JdbcTypeSending(sqlType);
    if (!r) return {sqlType, JdbcSetter::None};
    const SqlTypeRow* t = SqlTypeRowOf(sqlType);
    const bool refused = t && (t->flags & SQLT_WIDE) && !drv_is_wide();
    return {r->code, refused ? JdbcSetter::None : r->setter};
}

// A parameter without a summary is sent as CHAR.
constexpr JdbcParamSend kUnsummed = {JdbcTypeSending(SQL_CHAR)->code, JdbcTypeSending(SQL_CHAR)->setter};

JdbcParamSend paramSend(const JdbcStmt* s, int i)
{
    if (i < 0 || i >= s->js_nParamSums || !s->js_paramSends) return kUnsummed;
    return s->js_paramSends[i];
}


bool isIntegerSetter(JdbcSetter k)
{
    return k == JdbcSetter::Byte || k == JdbcSetter::Short || k == JdbcSetter::Int || k == JdbcSetter::Long;
}

// Parameter i is an integer whose place the database types as boolean.
bool booleanTarget(const JdbcStmt* s, int i)
{
    return s->js_boolTargets && i < s->js_nParamSums && s->js_boolTargets[i];
}

// The database refused a value of one type where it takes another (a column
// assigned, an operator or function applied): PostgreSQL's datatype
// mismatch and undefined function.
bool typeRefused(const JdbcStmt* s)
{
    const AgentErr* head = s->js_errors.head;
    return head && head->sqlstate &&
           (strncmp(head->sqlstate, "42804", 5) == 0 || strncmp(head->sqlstate, "42883", 5) == 0);
}

constexpr int32_t kJavaBoolean = jtypes::javaCode("BOOLEAN");
constexpr int32_t kJavaBit = jtypes::javaCode("BIT");
constexpr int32_t kJavaOther = jtypes::javaCode("OTHER");

}  // namespace

int ParseNumberText(const char* text, size_t length, double* value, int64_t* asInt, bool* integral)
{
    *integral = false;
    // NULs after the number are a fixed-width cell's padding.
    size_t n = length;
    while (n > 0 && (isBlank(text[n - 1]) || text[n - 1] == '\0')) n--;
    DecimalText form;
    if (!ScanDecimalText(text, n, &form)) return ER_CAST_VALUE;
    const std::string literal(text + form.begin, text + form.end);
    *value = plat_strtod(literal.c_str(), nullptr);
    if (form.point || form.exponent) return 0;
    *integral = true;
    uint64_t bits = 0;
    int err = 0;
    // The form is whole digits: only the range can fail.
    if (CharToNumber64(literal.data(), literal.size(), uint64_t{1} << 63, INT64_MAX, &bits, &err) != SQL_SUCCESS)
        return ER_NUM_RANGE;
    *asInt = static_cast<int64_t>(bits);
    return 0;
}

int32_t JdbcJavaSqlType(int32_t sqlType)
{
    return sendOf(sqlType).javaType;
}

int16_t JdbcParamIoType(const JdbcStmt* s, int i)
{
    if (i < 0 || i >= s->js_nParamSums || !s->js_paramSums) return SQL_PARAM_INPUT;
    return s->js_paramSums[i].pb_ioType;
}

int32_t JdbcParamSqlType(const JdbcStmt* s, int i)
{
    if (i < 0 || i >= s->js_nParamSums || !s->js_paramSums) return SQL_CHAR;
    return s->js_paramSums[i].pb_sqlType;
}

int JdbcBindParamRow(JdbcStmt* s, int32_t row)
{
    jobject ps = s->js_jstmt;
    JNIEnv* env = s->js_jniEnv;
    // A statement made since the last row holds no values to clear.
    if (ps && s->js_valuesSet) {
        jCall<JM_PreparedStatement_clearParameters>(s, ps);
        s->js_valuesSet = 0;
    }
    DATASET* params = s->js_params;
    if (!params || !ps) return 0;
    if (params->ds_ncols > 0) s->js_valuesSet = 1;
    if (row < 0 || row >= params->ds_nrows) return ER_PARAM_COUNT;
    const bool call = (s->js_flags & JSF_CALL) != 0;
    std::vector<uint16_t> outputs;
    for (int i = 0; i < params->ds_ncols; i++) {
        JFrame frame(env, 16);
        const DSCOL* col = &params->ds_cols[i];
        const int idx = i + 1;
        const JdbcParamSend send = paramSend(s, i);
        const int16_t P = JdbcParamIoType(s, i);
        const bool outputOnly = call && (P == SQL_PARAM_OUTPUT || P == SQL_RETURN_VALUE);
        int rc;
        if (outputOnly) {
            // A value given for a pure output would make it an input of
            // the call, which then no longer matches the procedure.
            rc = 0;
        } else if (col->dc_ind[row] == IND_NULL) {
            // A NULL has no value to convert: typed as bound, a database
            // that types strictly refuses it for a column of another type.
            const int32_t type = booleanTarget(s, i) ? kJavaBoolean : send.javaType;
            rc = jCall<JM_PreparedStatement_setNull>(s, ps, idx, s->js_conn->jc_untypedNull ? kJdbcNullType : type);
        } else {
            // A long value for a long type goes as a stream from its cell,
            // which stays until the statement has run.
            Param v;
            rc = readCell(col, row, &v, isStream(send.setter));
            if (rc == 0) {
                rc = booleanTarget(s, i) ? bindIntegerAsBoolean(s, ps, idx, send.setter, v)
                                         : bindValue(s, ps, idx, send.setter, v);
            }
        }
        // A return value is an output like any other: without registering
        // it the call has nowhere to put it.
        if (rc == 0 && call &&
            (P == SQL_PARAM_INPUT_OUTPUT || P == SQL_PARAM_OUTPUT || P == SQL_RETURN_VALUE)) {
            int32_t javaType = send.javaType;
            int16_t sqlType = 0;
            JdbcCallOut(s, static_cast<int>(outputs.size()), &javaType, &sqlType);
            outputs.push_back(static_cast<uint16_t>(i));
            rc = jCall<JM_CallableStatement_registerOutParameter>(s, ps, idx, javaType);
            if (rc == 0) s->js_flags |= JSF_OUT_PARAMS;
        }
        if (rc) return rc;
    }
    // Outputs not yet described as these: described now, and registered
    // again as the database's types.
    if (!outputs.empty() && JdbcCallOutsWanted(s) &&
        !(s->js_callOuts && s->js_callOuts->markers == outputs && !s->js_callOuts->provisional)) {
        if (int rc = JdbcLearnCallOuts(s, outputs, false)) return rc;
        for (size_t k = 0; k < outputs.size(); k++) {
            int32_t javaType = 0;
            int16_t sqlType = 0;
            if (!JdbcCallOut(s, static_cast<int>(k), &javaType, &sqlType)) break;
            if (int rc = jCall<JM_CallableStatement_registerOutParameter>(s, ps, outputs[k] + 1, javaType)) return rc;
        }
    }
    s->js_flags &= static_cast<uint16_t>(~JSF_PARAMS_CHANGED);
    return 0;
}

void JdbcReleaseLongParams(JdbcStmt* s)
{
    const DATASET* params = s->js_params;
    if (!params || !s->js_jstmt || (s->js_flags & JSF_CALL)) return;
    for (int i = 0; i < params->ds_ncols; i++) {
        if (DS_IsLongType(params->ds_cols[i].dc_type)) {
            jCall<JM_PreparedStatement_clearParameters>(s, s->js_jstmt);
            s->js_valuesSet = 0;
            return;
        }
    }
}

bool JdbcLearnBooleanTargets(JdbcStmt* s, int32_t row)
{
    JdbcConn* c = s->js_conn;
    const DATASET* params = s->js_params;
    if (!c || !c->jc_postgres || !params || !s->js_jstmt || (s->js_flags & JSF_CALL) || JdbcUsesPlainStatement(s) ||
        !typeRefused(s))
        return false;
    std::vector<int> asked;
    for (int i = 0; i < params->ds_ncols && i < s->js_nParamSums; i++)
        if (isIntegerSetter(paramSend(s, i).setter) && !booleanTarget(s, i)) asked.push_back(i);
    if (asked.empty()) return false;
    if (!s->js_boolTargets) {
        s->js_boolTargets = static_cast<uint8_t*>(calloc(s->js_nParamSums, 1));
        if (!s->js_boolTargets) return false;
    }
    // The refusal is the answer unless a boolean place is found.
    AgentErrList refusal{};
    AgentErrMove(&refusal, &s->js_errors);
    bool learnt = false;
    {
        // The row as it was sent, its integers as values of no type (a NULL
        // of no type would keep the type set before): the database types
        // them by their places.
        JNIEnv* env = s->js_jniEnv;
        JFrame frame(env, 16);
        jobject ps = s->js_jstmt;
        int rc = JdbcBindParamRow(s, row);
        for (size_t k = 0; rc == 0 && k < asked.size(); k++)
            rc = jCall<JM_PreparedStatement_setObjectTyped>(s, ps, asked[k] + 1, JValueText{"0", 1, 0}, kJavaOther);
        JLocal<jobject> md(env);
        if (rc == 0) rc = jCall<JM_PreparedStatement_getParameterMetaData>(s, ps, md.out());
        for (size_t k = 0; rc == 0 && md && k < asked.size(); k++) {
            jint type = 0;
            rc = jCall<JM_PMD_getParameterType>(s, md.get(), &type, asked[k] + 1);
            if (rc == 0 && (type == kJavaBoolean || type == kJavaBit)) {
                s->js_boolTargets[asked[k]] = 1;
                learnt = true;
            }
        }
    }
    AgentErrClear(&s->js_errors);
    if (!learnt) AgentErrMove(&s->js_errors, &refusal);
    AgentErrClear(&refusal);
    return learnt;
}

void JdbcForgetBooleanTargets(JdbcStmt* s)
{
    free(s->js_boolTargets);
    s->js_boolTargets = nullptr;
}

int DRV_SetParamData(int32_t stmt, DATASET* rows)
{
    JdbcStmt* s = JdbcStmtLookup(stmt);
    if (!s) return ER_BAD_ARGUMENT;
    if (s->js_params && s->js_params != rows) {
        DS_Free(s->js_params);
        free(s->js_params);
    }
    s->js_params = rows;
    s->js_flags |= JSF_PARAMS_CHANGED;
    return 0;
}

int DRV_SetParamDescs(int32_t stmt, uint16_t count, const ParamSummary* summaries)
{
    JdbcStmt* s = JdbcStmtLookup(stmt);
    if (!s) return ER_BAD_ARGUMENT;
    if (count && !summaries) return ER_BAD_ARGUMENT;
    ParamSummary* copy = nullptr;
    JdbcParamSend* sends = nullptr;
    if (count) {
        copy = static_cast<ParamSummary*>(malloc(sizeof(ParamSummary) * count));
        sends = static_cast<JdbcParamSend*>(malloc(sizeof(JdbcParamSend) * count));
        if (!copy || !sends) {
            free(copy);
            free(sends);
            return ER_NO_MEMORY;
        }
        memcpy(copy, summaries, sizeof(ParamSummary) * count);
        // Looked up once here, per execute, not for every value of an array.
        for (uint16_t i = 0; i < count; i++) sends[i] = sendOf(copy[i].pb_sqlType);
    }
    bool same = count == s->js_nParamSums;
    for (uint16_t i = 0; same && i < count; i++)
        same = copy[i].pb_sqlType == s->js_paramSums[i].pb_sqlType && copy[i].pb_ioType == s->js_paramSums[i].pb_ioType;
    if (!same) {
        JdbcCallOutsRebound(s);
        JdbcForgetBooleanTargets(s);
    }
    JdbcFreeParamSums(s);
    s->js_paramSums = copy;
    s->js_paramSends = sends;
    s->js_nParamSums = count;
    s->js_flags |= JSF_PARAMS_CHANGED;
    return 0;
}

void JdbcFreeParamSums(JdbcStmt* s)
{
    JdbcForgetBooleanTargets(s);
    free(s->js_paramSums);
    free(s->js_paramSends);
    s->js_paramSums = nullptr;
    s->js_paramSends = nullptr;
    s->js_nParamSums = 0;
}

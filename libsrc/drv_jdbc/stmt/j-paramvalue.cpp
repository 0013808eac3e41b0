// One parameter's value set into the Java statement by the setter its SQL
// type sends it with, converted from the C type it was bound as.
#include "drv_jdbc/pgjdbc/pg-facts.h"
#include "drv_jdbc/stmt/j-paramvalue.h"

#include <sqlext.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/info/j-jdbctypes.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-param.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/stmt/j-stmtcalls.h"
#include "odbc/entry/drv_ident.h"
#include "plat/plat_number.h"
#include "rowset/conv.h"
#include "rowset/dataset.h"
#include "util/utf8.h"
#include "util/utlog.h"

using namespace jparam;

namespace {

const char kDescSrc[] = "libsrc/drv_jdbc/j-desc";
constexpr double kFloatMax = 3.4028234663852886e38;

bool isDateTime(CellKind k)
{
    return k == CellKind::Date || k == CellKind::Time || k == CellKind::Timestamp;
}

bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

// Reads the cell of one parameter. streamed: a long value goes to a stream
// type, which reads it from its cell's block.
int jparam::readCell(const DSCOL* col, int32_t row, Param* v, bool streamed)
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

namespace {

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

}  // namespace

bool jparam::isStream(JdbcSetter k)
{
    return k == JdbcSetter::CharacterStream || k == JdbcSetter::BinaryStream;
}

namespace {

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
    if (s->js_conn && JdbcTypesBooleansByPlace(s->js_conn)) {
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

}  // namespace

// An integer parameter in a place the database types as boolean: 0 is false,
// every other value of the integer type true.
int jparam::bindIntegerAsBoolean(JdbcStmt* s, jobject ps, int idx, JdbcSetter k, const Param& v)
{
    int64_t x = 0;
    bool fromUnsigned = false;
    if (int rc = integerOf(k, v, &x, &fromUnsigned)) return rc;
    if (!inIntegerRange(k, x, fromUnsigned)) return ER_NUM_RANGE;
    return jCall<JM_PreparedStatement_setBoolean>(s, ps, idx, x != 0 ? 1 : 0);
}

namespace {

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

}  // namespace

int jparam::bindValue(JdbcStmt* s, jobject ps, int idx, JdbcSetter k, const Param& v)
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

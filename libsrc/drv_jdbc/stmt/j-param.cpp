#include "drv_jdbc/stmt/j-param.h"

#include <sqlext.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "drv_jdbc/j-common-wrap.h"
#include "drv_jdbc/j-conn.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "odbc/entry/drv_ident.h"
#include "odbc/stmt/stmt.h"
#include "plat/plat_number.h"
#include "rowset/dataset.h"
#include "util/utf8.h"
#include "util/utlog.h"

namespace {

const char kDescSrc[] = "libsrc/drv_jdbc/j-desc";
constexpr double kFloatMax = 3.4028234663852886e38;

// java.sql.Types values that ODBC numbers differently.
constexpr int32_t kJavaDate = 91, kJavaTime = 92, kJavaTimestamp = 93;

enum class Form { Text, Wide, Signed, Unsigned, Floating, DateTime, Bytes };

// One parameter value as the setters read it.
struct Value {
    Form form = Form::Text;
    const char* text = nullptr;   // Text, Wide (its UTF-8 copy) and Bytes
    size_t length = 0;            // bytes
    bool anyUnit = false;         // Wide: the value has a first unit
    char16_t firstUnit = 0;
    std::unique_ptr<char, decltype(&free)> utf8{nullptr, free};
    // A long value that goes as a stream: the cell's own block (text of the
    // VM's character set, UTF-16 for Wide, or bytes) and its bytes.
    const void* block = nullptr;
    size_t blockBytes = 0;
    int64_t i = 0;                // Signed
    uint64_t u = 0;               // Unsigned
    double d = 0;                 // Floating
    SQL_TIMESTAMP_STRUCT ts{};    // DateTime
};

bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

template <class T>
T readAs(const uint8_t* p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// The length a prefixed cell claims, checked against what the cell holds.
int prefixed(const uint8_t* cell, uint32_t width, int prefix, size_t unit, size_t* length)
{
    uint64_t n = prefix == 1 ? cell[0] : prefix == 2 ? readAs<uint16_t>(cell) : readAs<uint32_t>(cell);
    if (width < static_cast<uint32_t>(prefix) || n * unit > width - static_cast<uint32_t>(prefix))
        return ER_LENGTH_MISMATCH;
    *length = static_cast<size_t>(n);
    return 0;
}

// Reads the cell of one parameter into its form. streamed: a long value
// goes to a stream type, which reads it from its cell's block.
int readCell(const DSCOL* col, int32_t row, Value* v, bool streamed)
{
    const uint8_t* cell = col->dc_data + static_cast<size_t>(row) * col->dc_width;
    const uint32_t w = col->dc_width;
    const uint32_t type = col->dc_type;
    const bool wideBuild = drv_is_wide() != 0;
    switch (type) {
    case BT_CHAR:
        v->form = Form::Text;
        v->text = reinterpret_cast<const char*>(cell);
        v->length = w;
        return 0;
    case BT_CSTRING:
        v->form = Form::Text;
        v->text = reinterpret_cast<const char*>(cell);
        v->length = strnlen(v->text, w);
        return 0;
    case BT_CHAR1:
    case BT_CHAR2:
    case BT_CHAR4:
    case BT_BINARY1:
    case BT_BINARY2:
    case BT_BINARY4: {
        const int prefix = (type == BT_CHAR1 || type == BT_BINARY1) ? 1 : (type == BT_CHAR2 || type == BT_BINARY2) ? 2 : 4;
        v->form = type <= BT_CHAR4 ? Form::Text : Form::Bytes;
        v->text = reinterpret_cast<const char*>(cell + prefix);
        return prefixed(cell, w, prefix, 1, &v->length);
    }
    case BT_LONGCHAR:
    case BT_LONGBINARY: {
        const LongDataCell ld = readAs<LongDataCell>(cell);
        v->form = type == BT_LONGCHAR ? Form::Text : Form::Bytes;
        v->text = ld.ld_data ? static_cast<const char*>(ld.ld_data) : "";
        v->length = ld.ld_data ? ld.ld_length : 0;
        if (streamed) {
            v->block = v->text;
            v->blockBytes = v->length;
        }
        return 0;
    }
    case BT_BINARY:
        v->form = Form::Bytes;
        v->text = reinterpret_cast<const char*>(cell);
        v->length = w;
        return 0;
    case BT_TINYINT: v->form = Form::Signed; v->i = readAs<int8_t>(cell); return 0;
    case BT_SMALLINT: v->form = Form::Signed; v->i = readAs<int16_t>(cell); return 0;
    case BT_INTEGER: v->form = Form::Signed; v->i = readAs<int32_t>(cell); return 0;
    case BT_BIT:
    case BT_UTINYINT: v->form = Form::Unsigned; v->u = cell[0]; return 0;
    case BT_USMALLINT: v->form = Form::Unsigned; v->u = readAs<uint16_t>(cell); return 0;
    case BT_UINTEGER: v->form = Form::Unsigned; v->u = readAs<uint32_t>(cell); return 0;
    case BT_REAL: v->form = Form::Floating; v->d = readAs<float>(cell); return 0;
    case BT_DOUBLE: v->form = Form::Floating; v->d = readAs<double>(cell); return 0;
    case BT_DATE: {
        const SQL_DATE_STRUCT d = readAs<SQL_DATE_STRUCT>(cell);
        v->form = Form::DateTime;
        v->ts.year = d.year;
        v->ts.month = d.month;
        v->ts.day = d.day;
        return 0;
    }
    case BT_TIME: {
        const SQL_TIME_STRUCT t = readAs<SQL_TIME_STRUCT>(cell);
        v->form = Form::DateTime;
        v->ts.hour = t.hour;
        v->ts.minute = t.minute;
        v->ts.second = t.second;
        return 0;
    }
    case BT_TIMESTAMP:
        v->form = Form::DateTime;
        v->ts = readAs<SQL_TIMESTAMP_STRUCT>(cell);
        return 0;
    case BT_WCHAR:
    case BT_WSTRING:
    case BT_WCHAR4:
    case BT_LONGWCHAR: {
        if (!wideBuild) break;
        v->form = Form::Wide;
        const uint8_t* units = cell;
        size_t count = 0;
        if (type == BT_LONGWCHAR) {
            const LongDataCell ld = readAs<LongDataCell>(cell);
            units = static_cast<const uint8_t*>(ld.ld_data);
            count = ld.ld_data ? ld.ld_length : 0;
            if (streamed) {
                // Read as UTF-16 by the stream: no copy as text.
                v->block = units;
                v->blockBytes = 2 * count;
                v->text = "";
                return 0;
            }
        } else if (type == BT_WCHAR4) {
            if (int rc = prefixed(cell, w, 4, 2, &count)) return rc;
            units = cell + 4;
        } else {
            count = w / 2;
            if (type == BT_WSTRING) {
                size_t n = 0;
                while (n < count && readAs<char16_t>(cell + 2 * n) != 0) n++;
                count = n;
            }
        }
        // Copied to an aligned buffer first: a cell need not be aligned.
        std::u16string text(count, u'\0');
        if (count) memcpy(text.data(), units, count * 2);
        v->utf8.reset(utf8_dup_wcsn(text.c_str(), static_cast<int64_t>(count)));
        if (!v->utf8) return ER_NO_MEMORY;
        v->text = v->utf8.get();
        v->length = strlen(v->text);
        v->anyUnit = count > 0;
        v->firstUnit = count ? text[0] : 0;
        return 0;
    }
    default: break;
    }
    log_printf(LOG_WARNING, kDescSrc, __LINE__, "unknown bind type [%d] in parameters", static_cast<int>(type));
    return ER_NOT_CAPABLE;
}

bool isCharType(int32_t S, bool wideBuild)
{
    switch (S) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_BIGINT: return true;
    case SQL_WCHAR:
    case SQL_WVARCHAR: return wideBuild;
    default: return false;
    }
}

// The number a text or wide value holds, strictly.
int textNumber(const Value& v, double* d, int64_t* i, bool* integral)
{
    return ParseNumberText(v.text, v.length, d, i, integral);
}

// A whole number of the value for an integer type: *isUnsigned tells that
// it came from the unsigned form (the small types then take a wider range).
int wholeNumber(const Value& v, int64_t* out, bool* isUnsigned)
{
    *isUnsigned = false;
    switch (v.form) {
    case Form::Signed: *out = v.i; return 0;
    case Form::Unsigned:
        *isUnsigned = true;
        *out = static_cast<int64_t>(v.u);
        return 0;
    case Form::Floating:
        // Truncated toward 0; beyond 64 bits (or NaN) is out of every range.
        if (!(std::fabs(v.d) < 9.2e18)) return ER_NUM_RANGE;
        *out = static_cast<int64_t>(v.d);
        return 0;
    case Form::Text:
    case Form::Wide: {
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
int firstBytes(const Value& v, size_t n, void* out)
{
    if (v.length < n) return ER_LENGTH_MISMATCH;
    memcpy(out, v.text, n);
    return 0;
}

int setNumberText(JdbcStmt* s, jobject ps, int idx, const char* text, bool stream)
{
    return stream ? jPreparedStatement_setCharacterStream(s, ps, idx, text, static_cast<int>(strlen(text)), 0)
                  : jPreparedStatement_setString(s, ps, idx, text, static_cast<int>(strlen(text)), 0);
}

// A value for a character or binary SQL type.
int bindCharacter(JdbcStmt* s, jobject ps, int idx, int32_t S, const Value& v)
{
    const bool binaryType = S == SQL_BINARY || S == SQL_VARBINARY || S == SQL_LONGVARBINARY;
    const bool stream = S == SQL_LONGVARCHAR || S == SQL_WLONGVARCHAR || S == SQL_LONGVARBINARY;
    const int len = static_cast<int>(v.length);
    switch (v.form) {
    case Form::Text:
    case Form::Wide: {
        const int utf8 = v.form == Form::Wide;
        if (stream && v.block)
            return jPreparedStatement_setCharacterStreamAt(s, ps, idx, v.block, v.blockBytes,
                                                           v.form == Form::Wide ? "UTF-16LE" : nullptr);
        return stream ? jPreparedStatement_setCharacterStream(s, ps, idx, v.text, len, utf8)
                      : jPreparedStatement_setString(s, ps, idx, v.text, len, utf8);
    }
    case Form::Bytes:
        if (stream && v.block) return jPreparedStatement_setBinaryStreamAt(s, ps, idx, v.block, v.blockBytes);
        return stream ? jPreparedStatement_setBinaryStream(s, ps, idx, v.text, len)
                      : jPreparedStatement_setBytes(s, ps, idx, v.text, len);
    case Form::Signed:
    case Form::Unsigned:
    case Form::Floating: {
        if (binaryType) {
            // The number's own bytes, in the machine's order.
            unsigned char bytes[8];
            int n = 4;
            if (v.form == Form::Floating) {
                memcpy(bytes, &v.d, 8);
                n = 8;
            } else {
                const uint32_t x = v.form == Form::Signed ? static_cast<uint32_t>(v.i) : static_cast<uint32_t>(v.u);
                memcpy(bytes, &x, 4);
            }
            return stream ? jPreparedStatement_setBinaryStream(s, ps, idx, bytes, n)
                          : jPreparedStatement_setBytes(s, ps, idx, bytes, n);
        }
        char text[40];
        if (v.form == Form::Signed) {
            plat_snprintf(text, sizeof text, "%lld", static_cast<long long>(v.i));
        } else if (v.form == Form::Unsigned) {
            plat_snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v.u));
        } else {
            plat_snprintf(text, sizeof text, "%.16g", v.d);
        }
        return setNumberText(s, ps, idx, text, stream);
    }
    default: return ER_NOT_CAPABLE;
    }
}

int bindBit(JdbcStmt* s, jobject ps, int idx, const Value& v)
{
    bool on = false;
    switch (v.form) {
    case Form::Text: on = v.length > 0 && (v.text[0] == 'T' || v.text[0] == 't' || v.text[0] == '1'); break;
    case Form::Wide:
        on = v.anyUnit && (v.firstUnit == u'T' || v.firstUnit == u't' || v.firstUnit == u'1');
        break;
    case Form::Signed: on = v.i != 0; break;
    case Form::Unsigned: on = v.u != 0; break;
    case Form::Floating: on = v.d != 0.0 || std::isnan(v.d); break;
    case Form::Bytes: {
        unsigned char b = 0;
        if (int rc = firstBytes(v, 1, &b)) return rc;
        on = b != 0;
        break;
    }
    default: return ER_NOT_CAPABLE;
    }
    return jPreparedStatement_setBoolean(s, ps, idx, on ? 1 : 0);
}

int bindInteger(JdbcStmt* s, jobject ps, int idx, int32_t S, const Value& v)
{
    int64_t x = 0;
    bool fromUnsigned = false;
    if (v.form == Form::Bytes) {
        if (S == SQL_TINYINT) {
            int8_t b = 0;
            if (int rc = firstBytes(v, 1, &b)) return rc;
            x = b;
        } else if (S == SQL_SMALLINT) {
            int16_t h = 0;
            if (int rc = firstBytes(v, 2, &h)) return rc;
            x = h;
        } else {
            int32_t w = 0;
            if (int rc = firstBytes(v, 4, &w)) return rc;
            x = w;
        }
    } else if (int rc = wholeNumber(v, &x, &fromUnsigned)) {
        return rc;
    }
    switch (S) {
    case SQL_TINYINT:
        if (fromUnsigned) {
            if (x > 255) return ER_NUM_RANGE;
            return jPreparedStatement_setShort(s, ps, idx, static_cast<int>(x));
        }
        if (x < -128 || x > 127) {
            log_printf(LOG_ERROR, kDescSrc, __LINE__, "Byte value out of range [%lld]", static_cast<long long>(x));
            return ER_NUM_RANGE;
        }
        return jPreparedStatement_setByte(s, ps, idx, static_cast<int>(x));
    case SQL_SMALLINT:
        if (fromUnsigned) {
            if (x > 65535) return ER_NUM_RANGE;
            return jPreparedStatement_setInt(s, ps, idx, static_cast<int>(x));
        }
        if (x < -32768 || x > 32767) {
            log_printf(LOG_ERROR, kDescSrc, __LINE__, "Short value out of range [%lld]", static_cast<long long>(x));
            return ER_NUM_RANGE;
        }
        return jPreparedStatement_setShort(s, ps, idx, static_cast<int>(x));
    default:
        if (fromUnsigned) return jPreparedStatement_setLong(s, ps, idx, x);
        if (x < INT32_MIN || x > INT32_MAX) {
            log_printf(LOG_ERROR, kDescSrc, __LINE__, "Int value out of range [%lld]", static_cast<long long>(x));
            return ER_NUM_RANGE;
        }
        return jPreparedStatement_setInt(s, ps, idx, static_cast<int>(x));
    }
}

// A 64-bit integer: typed as one, since a database that types its
// parameters strictly takes no text for a BIGINT column.
int bindBigint(JdbcStmt* s, jobject ps, int idx, const Value& v)
{
    int64_t x = 0;
    bool fromUnsigned = false;
    if (v.form == Form::Bytes) {
        if (int rc = firstBytes(v, 8, &x)) return rc;
    } else if (int rc = wholeNumber(v, &x, &fromUnsigned)) {
        return rc;
    }
    if (fromUnsigned && x < 0) return ER_NUM_RANGE;
    return jPreparedStatement_setLong(s, ps, idx, x);
}

int bindFloating(JdbcStmt* s, jobject ps, int idx, int32_t S, const Value& v)
{
    // FLOAT is double precision in ODBC; REAL is the 32-bit type.
    const bool single = S == SQL_REAL;
    double d = 0;
    switch (v.form) {
    case Form::Text:
    case Form::Wide: {
        int64_t i = 0;
        bool integral = false;
        if (int rc = textNumber(v, &d, &i, &integral)) return rc;
        break;
    }
    case Form::Signed: d = static_cast<double>(v.i); break;
    case Form::Unsigned: d = static_cast<double>(v.u); break;
    case Form::Floating: d = v.d; break;
    case Form::Bytes:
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
    if (!single) return jPreparedStatement_setDouble(s, ps, idx, d);
    if (d < -kFloatMax || d > kFloatMax) {
        log_printf(LOG_ERROR, kDescSrc, __LINE__, "Float value out of range [%f]", d);
        return ER_NUM_RANGE;
    }
    return jPreparedStatement_setFloat(s, ps, idx, static_cast<float>(d));
}

int bindDecimal(JdbcStmt* s, jobject ps, int idx, const Value& v)
{
    switch (v.form) {
    case Form::Text:
    case Form::Wide: {
        double d = 0;
        int64_t i = 0;
        bool integral = false;
        int rc = textNumber(v, &d, &i, &integral);
        // A decimal has no range of its own here: only the form counts.
        if (rc && rc != ER_NUM_RANGE) return rc;
        const char* b = v.text;
        const char* e = v.text + v.length;
        while (b < e && isBlank(*b)) b++;
        while (e > b && isBlank(e[-1])) e--;
        return jPreparedStatement_setBigDecimal(s, ps, idx, b, static_cast<int>(e - b), v.form == Form::Wide);
    }
    case Form::Signed: return jPreparedStatement_setInt(s, ps, idx, static_cast<int>(v.i));
    case Form::Unsigned: return jPreparedStatement_setLong(s, ps, idx, static_cast<int64_t>(v.u));
    case Form::Floating: return jPreparedStatement_setDouble(s, ps, idx, v.d);
    case Form::Bytes: return jPreparedStatement_setBytes(s, ps, idx, v.text, static_cast<int>(v.length));
    default: return ER_NOT_CAPABLE;
    }
}

// Days of a month of the proleptic Gregorian calendar.
int daysIn(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return days[month - 1];
}

int bindDateTime(JdbcStmt* s, jobject ps, int idx, int32_t S, const Value& v)
{
    SQL_TIMESTAMP_STRUCT ts{};
    const int need = (S == SQL_TIME || S == SQL_TYPE_TIME) ? DT_TIME : DT_DATE;
    switch (v.form) {
    case Form::DateTime:
        ts = v.ts;
        // A structure's fields are taken as they are: none may be out of range.
        if (S != SQL_TIME && S != SQL_TYPE_TIME &&
            (ts.year < 1 || ts.month < 1 || ts.month > 12 || ts.day < 1 || ts.day > daysIn(ts.year, ts.month)))
            return ER_DATETIME_FORMAT;
        if (ts.hour > 23 || ts.minute > 59 || ts.second > 59 || ts.fraction > 999999999) return ER_DATETIME_FORMAT;
        break;
    case Form::Text:
    case Form::Wide: {
        const std::string text(v.text, v.length);
        if (!(ParseDateTimeText(text.c_str(), &ts) & need)) return ER_DATETIME_FORMAT;
        break;
    }
    default: return ER_NOT_CAPABLE;
    }
    switch (S) {
    case SQL_DATE:
    case SQL_TYPE_DATE: return jPreparedStatement_setDate(s, ps, idx, &ts);
    case SQL_TIME:
    case SQL_TYPE_TIME: return jPreparedStatement_setTime(s, ps, idx, &ts);
    default: return jPreparedStatement_setTimestamp(s, ps, idx, &ts);
    }
}

int bindValue(JdbcStmt* s, jobject ps, int idx, int32_t S, const Value& v)
{
    const bool wideBuild = drv_is_wide() != 0;
    if (v.form == Form::DateTime && !(S == SQL_DATE || S == SQL_TIME || S == SQL_TIMESTAMP ||
                                      S == SQL_TYPE_DATE || S == SQL_TYPE_TIME || S == SQL_TYPE_TIMESTAMP))
        return ER_NOT_CAPABLE;
    switch (S) {
    case SQL_BIGINT: return bindBigint(s, ps, idx, v);
    case SQL_GUID:
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        if (S != SQL_GUID && !isCharType(S, wideBuild)) return ER_NOT_CAPABLE;
        return bindCharacter(s, ps, idx, S, v);
    case SQL_WLONGVARCHAR:
        if (!wideBuild) return ER_NOT_CAPABLE;
        return bindCharacter(s, ps, idx, S, v);
    case SQL_LONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return bindCharacter(s, ps, idx, S, v);
    case SQL_BIT: return bindBit(s, ps, idx, v);
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER: return bindInteger(s, ps, idx, S, v);
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE: return bindFloating(s, ps, idx, S, v);
    case SQL_NUMERIC:
    case SQL_DECIMAL: return bindDecimal(s, ps, idx, v);
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP: return bindDateTime(s, ps, idx, S, v);
    default: return ER_NOT_CAPABLE;
    }
}


// Reads 1 to max digits at p into *v; the position after them, or null.
const char* digits(const char* p, int min, int max, int* v, int* count = nullptr)
{
    int n = 0, x = 0;
    while (n < max && p[n] >= '0' && p[n] <= '9') x = x * 10 + (p[n++] - '0');
    if (n < min) return nullptr;
    *v = x;
    if (count) *count = n;
    return p + n;
}

const char* parseDate(const char* p, SQL_TIMESTAMP_STRUCT* ts)
{
    int a = 0, b = 0, c = 0;
    if (p[0] && p[1] && p[2] && p[3] && p[4] == '-') {
        const char* q = digits(p, 4, 4, &a);
        if (!q || *q != '-' || !(q = digits(q + 1, 1, 2, &b)) || *q != '-' || !(q = digits(q + 1, 1, 2, &c)))
            return nullptr;
        ts->year = static_cast<SQLSMALLINT>(a);
        ts->month = static_cast<SQLUSMALLINT>(b);
        ts->day = static_cast<SQLUSMALLINT>(c);
        return q;
    }
    const char* q = digits(p, 1, 2, &a);
    if (!q || *q != '.' || !(q = digits(q + 1, 1, 2, &b)) || *q != '.' || !(q = digits(q + 1, 4, 4, &c)))
        return nullptr;
    ts->day = static_cast<SQLUSMALLINT>(a);
    ts->month = static_cast<SQLUSMALLINT>(b);
    ts->year = static_cast<SQLSMALLINT>(c);
    return q;
}

const char* parseTime(const char* p, SQL_TIMESTAMP_STRUCT* ts)
{
    int h = 0, m = 0, sec = 0;
    const char* q = digits(p, 1, 2, &h);
    if (!q || *q != ':' || !(q = digits(q + 1, 1, 2, &m))) return nullptr;
    if (*q == ':') {
        if (!(q = digits(q + 1, 1, 2, &sec))) return nullptr;
        if (*q == '.') {
            int f = 0, n = 0;
            if (!(q = digits(q + 1, 1, 9, &f, &n))) return nullptr;
            uint32_t nanos = static_cast<uint32_t>(f);
            for (int k = n; k < 9; k++) nanos *= 10;
            ts->fraction = nanos;
        }
    }
    ts->hour = static_cast<SQLUSMALLINT>(h);
    ts->minute = static_cast<SQLUSMALLINT>(m);
    ts->second = static_cast<SQLUSMALLINT>(sec);
    return q;
}

}  // namespace

int ParseNumberText(const char* text, size_t length, double* value, int64_t* asInt, bool* integral)
{
    *integral = false;
    const char* b = text;
    const char* e = text + length;
    while (b < e && isBlank(*b)) b++;
    while (e > b && (isBlank(e[-1]) || e[-1] == '\0')) e--;
    const char* p = b;
    if (p < e && (*p == '+' || *p == '-')) p++;
    const char* intStart = p;
    while (p < e && *p >= '0' && *p <= '9') p++;
    size_t nDigits = static_cast<size_t>(p - intStart);
    bool fraction = false, exponent = false;
    if (p < e && *p == '.') {
        fraction = true;
        const char* f = ++p;
        while (p < e && *p >= '0' && *p <= '9') p++;
        nDigits += static_cast<size_t>(p - f);
    }
    if (nDigits == 0) return ER_CAST_VALUE;
    if (p < e && (*p == 'e' || *p == 'E')) {
        exponent = true;
        p++;
        if (p < e && (*p == '+' || *p == '-')) p++;
        const char* x = p;
        while (p < e && *p >= '0' && *p <= '9') p++;
        if (p == x) return ER_CAST_VALUE;
    }
    if (p != e) return ER_CAST_VALUE;
    const std::string literal(b, e);
    *value = plat_strtod(literal.c_str(), nullptr);
    if (fraction || exponent) return 0;
    *integral = true;
    const char* start = literal.c_str() + (literal[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(start, literal.c_str() + literal.size(), *asInt);
    if (r.ec == std::errc::result_out_of_range) return ER_NUM_RANGE;
    return r.ec == std::errc() ? 0 : ER_CAST_VALUE;
}

int ParseDateTimeText(const char* text, SQL_TIMESTAMP_STRUCT* value)
{
    *value = SQL_TIMESTAMP_STRUCT{};
    SQL_TIMESTAMP_STRUCT ts{};
    const char* p = text ? text : "";
    while (isBlank(*p)) p++;
    int parts = 0;
    if (const char* q = parseDate(p, &ts)) {
        parts = DT_DATE;
        p = q;
        if (*p == ' ' || *p == 'T') {
            const char* t = p + 1;
            while (*t == ' ') t++;
            if ((q = parseTime(t, &ts))) {
                parts |= DT_TIME;
                p = q;
            }
        }
    } else if (const char* t = parseTime(p, &ts)) {
        parts = DT_TIME;
        p = t;
    }
    while (isBlank(*p)) p++;
    if (!parts || *p) return 0;
    if ((parts & DT_DATE) && (ts.year < 1 || ts.month < 1 || ts.month > 12 || ts.day < 1 ||
                              ts.day > daysIn(ts.year, ts.month)))
        return 0;
    if ((parts & DT_TIME) && (ts.hour > 23 || ts.minute > 59 || ts.second > 59)) return 0;
    *value = ts;
    return parts;
}

int32_t JdbcJavaSqlType(int32_t sqlType)
{
    switch (sqlType) {
    case SQL_DATE: return kJavaDate;
    case SQL_TIME: return kJavaTime;
    case SQL_TIMESTAMP: return kJavaTimestamp;
    // Java numbers these otherwise (ROWID, REF_CURSOR): the narrow types
    // stand for them.
    case SQL_WCHAR: return SQL_CHAR;
    case SQL_WVARCHAR: return SQL_VARCHAR;
    case SQL_WLONGVARCHAR: return SQL_LONGVARCHAR;
    default: return sqlType;
    }
}

int16_t JdbcParamIoType(const JdbcStmt* s, int i)
{
    if (i < 0 || i >= s->js_nParamSums || !s->js_paramSums) return SQL_PARAM_INPUT;
    return s->js_paramSums[i].pb_ioType;
}

int JdbcBindParamRow(JdbcStmt* s, int32_t row)
{
    jobject ps = s->js_jstmt;
    JNIEnv* env = s->js_jniEnv;
    if (ps) jPreparedStatement_clearParameters(s, ps);
    DATASET* params = s->js_params;
    if (!params || !ps) return 0;
    if (row < 0 || row >= params->ds_nrows) return ER_PARAM_COUNT;
    const bool call = (s->js_flags & JSF_CALL) != 0;
    for (int i = 0; i < params->ds_ncols; i++) {
        JFrame frame(env, 16);
        const DSCOL* col = &params->ds_cols[i];
        const int idx = i + 1;
        const bool summarised = i < s->js_nParamSums && s->js_paramSums;
        const int32_t S = summarised ? s->js_paramSums[i].pb_sqlType : SQL_CHAR;
        const int16_t P = JdbcParamIoType(s, i);
        const bool outputOnly = call && (P == SQL_PARAM_OUTPUT || P == SQL_RETURN_VALUE);
        int rc;
        if (outputOnly) {
            // A value given for a pure output would make it an input of
            // the call, which then no longer matches the procedure.
            rc = 0;
        } else if (col->dc_ind[row] == IND_NULL) {
            rc = jPreparedStatement_setNull(s, ps, idx, JdbcJavaSqlType(S));
        } else {
            // A long value for a long type goes as a stream from its cell,
            // which stays until the statement has run.
            const bool streamed = S == SQL_LONGVARCHAR || S == SQL_WLONGVARCHAR || S == SQL_LONGVARBINARY;
            Value v;
            rc = readCell(col, row, &v, streamed);
            if (rc == 0) rc = bindValue(s, ps, idx, S, v);
        }
        // A return value is an output like any other: without registering
        // it the call has nowhere to put it.
        if (rc == 0 && call &&
            (P == SQL_PARAM_INPUT_OUTPUT || P == SQL_PARAM_OUTPUT || P == SQL_RETURN_VALUE)) {
            rc = jCallableStatement_registerOutParameter(s, ps, idx, JdbcJavaSqlType(S));
            if (rc == 0) s->js_flags |= JSF_OUT_PARAMS;
        }
        if (rc) return rc;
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
            jPreparedStatement_clearParameters(s, s->js_jstmt);
            return;
        }
    }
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
    if (count) {
        copy = static_cast<ParamSummary*>(malloc(sizeof(ParamSummary) * count));
        if (!copy) return ER_NO_MEMORY;
        memcpy(copy, summaries, sizeof(ParamSummary) * count);
    }
    free(s->js_paramSums);
    s->js_paramSums = copy;
    s->js_nParamSums = count;
    s->js_flags |= JSF_PARAMS_CHANGED;
    return 0;
}

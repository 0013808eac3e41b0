// Application values into stored values: date/time escapes, NUMERIC
// structures, GUIDs and hexadecimal text.
#include <algorithm>
#include <cstring>
#include <string>

#include "agent/errcodes.h"
#include "rowset/cell.h"
#include "rowset/conv.h"
#include "rowset/dataset.h"
#include "util/utf8.h"

namespace {

constexpr uint64_t kEscapeChars = 49;  // characters after the '{' that are examined

// The fields of a date/time escape.
struct Escape {
    uint32_t kind = BT_NONE;  // BT_DATE, BT_TIME, BT_TIMESTAMP or BT_NONE
    int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    uint32_t fraction = 0;
};

// The test of c is needed because strchr also finds the terminating 0, which would make a 0
// character a separator.
bool IsSep(char c, const char* seps) { return c && strchr(seps, c) != nullptr; }

// strtok over a bounded text: skips a run of separators, takes the token up
// to the next separator and consumes that one separator.
class Tokens {
public:
    Tokens(const char* s, size_t n) : s_(s), n_(n) {}
    // False once only separators or nothing remain. Empty fields vanish, because the whole run
    // before a token is skipped: 2024--05 gives 2024 and then 05.
    bool Next(const char* seps, const char** tok, size_t* len)
    {
        while (pos_ < n_ && IsSep(s_[pos_], seps)) ++pos_;
        if (pos_ >= n_) return false;
        const size_t start = pos_;
        while (pos_ < n_ && !IsSep(s_[pos_], seps)) ++pos_;
        *tok = s_ + start;
        *len = pos_ - start;
        if (pos_ < n_) ++pos_;
        return true;
    }

private:
    const char* s_;
    size_t n_;
    size_t pos_ = 0;
};

// atoi that cannot overflow: blanks, a sign, then digits; anything else ends
// the number. Large values saturate (and then fail the field check).
int64_t ReadInt(const char* t, size_t n)
{
    size_t i = 0;
    while (i < n && (t[i] == ' ' || t[i] == '\t')) ++i;
    bool neg = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    int64_t v = 0;
    // Once v reaches 100000000 further digits are passed over but not added, so v stays at or
    // below 999999999, far from overflow yet beyond the range of every field.
    for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i)
        if (v < 100000000) v = v * 10 + (t[i] - '0');
    return neg ? -v : v;
}

// Leading digits as a fraction of a second in billionths.
uint32_t ReadFraction(const char* t, size_t n)
{
    uint32_t v = 0;
    size_t k = 0;
    // At most nine digits are taken and the rest filled with zeros: 5 becomes 500000000 and 25
    // becomes 250000000. Nine digits fit 32 bits, and digits after the ninth are dropped.
    for (; k < n && k < 9 && t[k] >= '0' && t[k] <= '9'; ++k) v = v * 10 + static_cast<uint32_t>(t[k] - '0');
    for (; k < 9; ++k) v *= 10;
    return v;
}

// Recognises "{d '", "{t '" and "{ts '" and reads the fields.
Escape ParseEscape(const char* text, uint64_t len)
{
    Escape e;
    if (!text || len < 2 || text[0] != '{') return e;
    const char* c = text + 1;
    // n counts the characters after the brace, so an escape is read from at most 50 characters in
    // all.
    const size_t n = static_cast<size_t>(len - 1 < kEscapeChars ? len - 1 : kEscapeChars);
    size_t start;
    if (n >= 3 && c[0] == 'd' && c[1] == ' ') {
        e.kind = BT_DATE;
        start = 3;
    } else if (n >= 3 && c[0] == 't' && c[1] == ' ') {
        e.kind = BT_TIME;
        start = 3;
    } else if (n >= 4 && c[0] == 't' && c[1] == 's' && c[2] == ' ') {
        e.kind = BT_TIMESTAMP;
        start = 4;
    } else {
        return e;
    }
    // Reading starts behind the letters, the blank and the quote's place. Fields that the text
    // does not reach keep their 0.
    Tokens tok(c + start, n - start);
    const char* t;
    size_t tl;
    if (e.kind != BT_TIME) {
        if (tok.Next("-/", &t, &tl)) e.year = ReadInt(t, tl);
        if (tok.Next("-/", &t, &tl)) e.month = ReadInt(t, tl);
        // The blank also ends the day, which leaves the time for the next tokens. In {ts
        // '2024-05-17 10:20:30.5'} the day is 17, the hour 10, the second 30 and the fraction
        // token 5'}, which reads as 500000000 since digits stop at the quote.
        if (tok.Next("-/ ", &t, &tl)) e.day = ReadInt(t, tl);
    }
    if (e.kind != BT_DATE) {
        if (tok.Next(":", &t, &tl)) e.hour = ReadInt(t, tl);
        if (tok.Next(":", &t, &tl)) e.minute = ReadInt(t, tl);
        if (tok.Next(":.", &t, &tl)) e.second = ReadInt(t, tl);
    }
    if (e.kind == BT_TIMESTAMP && tok.Next(":.", &t, &tl)) e.fraction = ReadFraction(t, tl);
    return e;
}

bool IsDateTimeStorage(uint32_t type)
{
    const CellFamily f = StorageOf(type).family;
    return f == CellFamily::Date || f == CellFamily::Time || f == CellFamily::Timestamp;
}

// A date or time type's parameter takes its own structure, whatever the
// escape's kind; no SQL type, the escape's.
uint32_t TypeFor(uint32_t escapeKind, int32_t sqlType)
{
    // BT_NONE tells the caller that the text is not to be treated as an escape, either because it
    // is none or because the SQL type does not store as a date or time.
    if (escapeKind == BT_NONE) return BT_NONE;
    if (sqlType == SQL_UNKNOWN_TYPE) return escapeKind;
    const SqlTypeRow* row = SqlTypeRowOf(sqlType);
    if (!row || !IsDateTimeStorage(row->param)) return BT_NONE;
    return row->param;
}

bool IsDateTimeColumn(const DSCOL* column)
{
    return column && IsDateTimeStorage(column->dc_type);
}

bool Fits(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// Stores the escape as the column's structure; the fields must fit it.
int StoreEscape(void* cell, const Escape& e, uint32_t type)
{
    if (e.kind == BT_NONE) return ER_DATETIME_FORMAT;
    const CellKind kind = CellKindOf(type);
    // These are the limits of the structure's integers, not of the calendar: month 12 and month 13
    // both pass, while month 70000 or hour -5 does not.
    const bool dateOk = Fits(e.year, -32768, 32767) && Fits(e.month, 0, 65535) && Fits(e.day, 0, 65535);
    const bool timeOk = Fits(e.hour, 0, 65535) && Fits(e.minute, 0, 65535) && Fits(e.second, 0, 65535);
    // What is checked and stored follows the column's kind, not the escape's. A date escape in a
    // timestamp column is stored with a time of 0:00:00, and in a time column its date fields are
    // ignored.
    if (kind != CellKind::Time && !dateOk) return ER_DATETIME_FORMAT;
    if (kind != CellKind::Date && !timeOk) return ER_DATETIME_FORMAT;
    Cell v;
    v.kind = kind;
    if (kind != CellKind::Time) {
        v.ts.year = static_cast<SQLSMALLINT>(e.year);
        v.ts.month = static_cast<SQLUSMALLINT>(e.month);
        v.ts.day = static_cast<SQLUSMALLINT>(e.day);
    }
    if (kind != CellKind::Date) {
        v.ts.hour = static_cast<SQLUSMALLINT>(e.hour);
        v.ts.minute = static_cast<SQLUSMALLINT>(e.minute);
        v.ts.second = static_cast<SQLUSMALLINT>(e.second);
    }
    if (kind == CellKind::Timestamp) v.ts.fraction = e.fraction;
    // Date and time types are scalar, so their width does not depend on the length given here as
    // 0.
    return CellWriteAt(type, static_cast<uint8_t*>(cell), DS_TypeWidth(type, 0), v);
}

// The first characters of a UTF-16 value as UTF-8, enough to recognise and
// read an escape.
struct EscapeText {
    // A UTF-16 unit needs at most 3 bytes of UTF-8 (a surrogate pair takes 4 for two units), so
    // the 50 units fit in 150 bytes, with one more for the closing 0.
    char buf[3 * (kEscapeChars + 1) + 1];
    uint64_t len = 0;
    EscapeText(const char16_t* text, uint64_t lenBytes)
    {
        char16_t units[kEscapeChars + 1];
        // The cut at 50 units matches what ParseEscape examines, the brace and 49 characters, so a
        // long value costs no more than a short one.
        const uint64_t n = text ? std::min<uint64_t>(lenBytes / 2, kEscapeChars + 1) : 0;
        if (n) memcpy(units, text, n * 2);  // the application's buffer may be unaligned
        len = n ? static_cast<uint64_t>(utf8_from_wcsn(units, buf, static_cast<int64_t>(n), sizeof buf - 1, nullptr))
                : 0;
        buf[len] = 0;
    }
};

}  // namespace

uint32_t DateTimeLiteralType(const char* text, uint64_t len, int32_t sqlType)
{
    return TypeFor(ParseEscape(text, len).kind, sqlType);
}

uint32_t WDateTimeLiteralType(const char16_t* text, uint64_t lenBytes, int32_t sqlType)
{
    const EscapeText t(text, lenBytes);
    return DateTimeLiteralType(t.buf, t.len, sqlType);
}

int ParseDateTimeLiteral(void* cell, const char* text, uint64_t len, DSCOL* column, int32_t /*sqlType*/)
{
    if (!cell) return ER_GENERAL;
    // A value for any other column, or for none, is copied as it stands, without a terminator. The
    // cell must have room for len bytes, as no width is checked here.
    if (!IsDateTimeColumn(column)) {
        if (len && text) memcpy(cell, text, len);
        return ER_NONE;
    }
    return StoreEscape(cell, ParseEscape(text, len), column->dc_type);
}

// len counts bytes, not UTF-16 units, both for the plain copy and for the escape.
int WParseDateTimeLiteral(void* cell, const char16_t* text, uint64_t len, DSCOL* column, int32_t /*sqlType*/)
{
    if (!cell) return ER_GENERAL;
    if (!IsDateTimeColumn(column)) {
        if (len && text) memcpy(cell, text, len);
        return ER_NONE;
    }
    const EscapeText t(text, len);
    return StoreEscape(cell, ParseEscape(t.buf, t.len), column->dc_type);
}

void NumericToDouble(void* cell, const SQL_NUMERIC_STRUCT* value, uint64_t /*len*/, DSCOL* /*column*/,
                     int32_t /*sqlType*/)
{
    double v = 0.0;
    // val is a base 256 number with its lowest byte first. Bytes 57 and 48 give 57 + 48 * 256 =
    // 12345, and a scale of 2 then makes it 123.45. Large values are rounded to what a double
    // holds.
    for (int i = 0; i < 16; ++i)
        if (value->val[i]) v += value->val[i] * PowInt(256.0, i);
    v /= PowInt(10.0, static_cast<SQLSCHAR>(value->scale));
    // In this structure a sign of 0 means negative and 1 positive.
    if (value->sign == 0) v = -v;
    memcpy(cell, &v, sizeof v);
}

// Writes exactly 36 characters, without braces and without a terminating 0, so the cell needs 36
// bytes and the reader must know the length.
void GUIDToChar(void* cell, const SQLGUID* value)
{
    static const char hex[] = "0123456789ABCDEF";
    char out[36];
    char* p = out;
    auto put = [&](uint32_t v, int digits) {
        // Highest digit first, with leading zeros kept: 0x1F in 4 digits gives 001F.
        for (int k = digits - 1; k >= 0; --k) *p++ = hex[(v >> (4 * k)) & 15];
    };
    put(value->Data1, 8);
    *p++ = '-';
    put(value->Data2, 4);
    *p++ = '-';
    put(value->Data3, 4);
    *p++ = '-';
    put(value->Data4[0], 2);
    put(value->Data4[1], 2);
    *p++ = '-';
    for (int k = 2; k < 8; ++k) put(value->Data4[k], 2);
    memcpy(cell, out, sizeof out);
}

void HexToBinary(void* dst, const char* text, uint64_t len)
{
    auto* out = static_cast<unsigned char*>(dst);
    // Each pair of characters makes one byte, 4F giving 16 * 4 + 15 = 79. An odd last character is
    // left out, and dst needs len / 2 bytes.
    for (uint64_t i = 0; i < len / 2; ++i)
        out[i] = static_cast<unsigned char>(16 * HexDigit(text[2 * i]) + HexDigit(text[2 * i + 1]));
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Other characters count as 0 and are not reported, so a caller that must refuse them has to
    // ask IsHexDigit first.
    return 0;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string NumericToText(const SQL_NUMERIC_STRUCT* n)
{
    uint8_t digits[16];
    memcpy(digits, n->val, 16);
    std::string rev;
    // Starts true so that a value of 0 still yields its one digit.
    bool any = true;
    while (any) {
        unsigned rem = 0;
        any = false;
        // One long division of the 128-bit number by 10, from the highest byte down; the remainder
        // is the next decimal digit, lowest first. For 300 (bytes 44 and 1) the first pass leaves
        // 30 and gives digit 0. The quotient fits a byte, since cur is at most 9 * 256 + 255 =
        // 2559.
        for (int i = 15; i >= 0; --i) {
            const unsigned cur = (rem << 8) | digits[i];
            digits[i] = static_cast<uint8_t>(cur / 10);
            rem = cur % 10;
            if (digits[i]) any = true;
        }
        rev.push_back(static_cast<char>('0' + rem));
    }
    // Zeros are added until a digit stands before the point: 5 with scale 2 becomes 005 and prints
    // as 0.05.
    const int scale = n->scale;
    while (static_cast<int>(rev.size()) <= scale) rev.push_back('0');
    std::string out;
    if (n->sign == 0) out.push_back('-');
    for (size_t i = rev.size(); i-- > 0;) {
        out.push_back(rev[i]);
        if (scale > 0 && i == static_cast<size_t>(scale)) out.push_back('.');
    }
    // A negative scale multiplies: 12 with scale -3 prints as 12000.
    if (scale < 0) out.append(static_cast<size_t>(-scale), '0');
    return out;
}

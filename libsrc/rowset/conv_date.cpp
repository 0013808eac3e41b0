// Stored DATE, TIME and TIMESTAMP values into application buffers, and dates
// and times read from text.
#include <cstring>

#include "agent/errcodes.h"
#include "rowset/conv.h"
#include "rowset/datefields.h"
#include "rowset/rstrace.h"
#include "rowset/strcopy.h"

namespace {

bool IsTimestampType(int32_t c) { return c == SQL_C_TIMESTAMP || c == SQL_C_TYPE_TIMESTAMP; }
bool IsDateType(int32_t c) { return c == SQL_C_DATE || c == SQL_C_TYPE_DATE; }
bool IsTimeType(int32_t c) { return c == SQL_C_TIME || c == SQL_C_TYPE_TIME; }

// Text fields: the year with all its digits, other fields up to 99,
// zero-padded to `width` digits. Written by hand: no locale, no printf.
char* PutField(char* p, uint64_t v, int width)
{
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n < width) tmp[n++] = '0';
    while (n) *p++ = tmp[--n];
    return p;
}

unsigned Small(unsigned v) { return v > 99 ? 99 : v; }

// A date's text as its database writes it: the year of its era (a year
// before the Common Era is followed by " BC"), "infinity" and "-infinity".
// *bc tells whether the era is to follow.
char* PutDate(char* p, const StoredDate& d, bool* bc)
{
    *bc = false;
    if (d.infinity) {
        const char* word = d.infinity > 0 ? "infinity" : "-infinity";
        const size_t n = strlen(word);
        memcpy(p, word, n);
        return p + n;
    }
    *bc = d.year < 1;
    p = PutField(p, static_cast<uint64_t>(*bc ? 1 - d.year : d.year), 4);
    *p++ = '-';
    p = PutField(p, Small(d.month), 2);
    *p++ = '-';
    return PutField(p, Small(d.day), 2);
}

char* PutEra(char* p, bool bc)
{
    if (!bc) return p;
    memcpy(p, " BC", 3);
    return p + 3;
}

char* PutTime(char* p, unsigned hour, unsigned minute, unsigned second)
{
    p = PutField(p, Small(hour), 2);
    *p++ = ':';
    p = PutField(p, Small(minute), 2);
    *p++ = ':';
    return PutField(p, Small(second), 2);
}

// The fraction of a second of a column of fractionDigits digits (none
// without them): nine digits (more for a fraction beyond a second), then
// the trailing zeros beyond the declared digits dropped.
char* PutFraction(char* p, uint32_t fraction, uint16_t fractionDigits)
{
    if (!fractionDigits) return p;
    char frac[12];
    char* f = PutField(frac, fraction, 9);
    while (f - frac > fractionDigits && f[-1] == '0') --f;
    *p++ = '.';
    memcpy(p, frac, static_cast<size_t>(f - frac));
    return p + (f - frac);
}

// Text to a character or wide target; truncOK decides between a cut and a
// refusal for a buffer that cannot hold the text and its terminator.
SQLRETURN PutText(const char* text, uint64_t len, int32_t cType, void* target, int64_t bufLen, int64_t* lenPtr,
                  int* err, int truncOK)
{
    if (bufLen < 0) return CopyFail(err, ER_BAD_LENGTH);
    const auto cap = static_cast<uint64_t>(bufLen);
    if (cType == SQL_C_WCHAR) return CopyOutAToW(text, len, len, 0, 1, truncOK, target, cap, lenPtr, err);
    return CopyOutData(text, len, len, 0, 1, truncOK, target, cap, lenPtr, err);
}

SQLRETURN PutBinary(const void* v, uint64_t size, void* target, int64_t bufLen, int64_t* lenPtr, int* err)
{
    if (bufLen < 0) return CopyFail(err, ER_BAD_LENGTH);
    return CopyOutData(v, size, size, 0, 0, 1, target, static_cast<uint64_t>(bufLen), lenPtr, err);
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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

// yyyy-mm-dd, or dd.mm.yyyy.
const char* parseDate(const char* p, SQL_TIMESTAMP_STRUCT* ts)
{
    const bool yearFirst = p[0] && p[1] && p[2] && p[3] && p[4] == '-';
    const char sep = yearFirst ? '-' : '.';
    // The year has four digits, the day and the month one or two.
    const int firstMin = yearFirst ? 4 : 1, firstMax = yearFirst ? 4 : 2;
    const int lastMin = yearFirst ? 1 : 4, lastMax = yearFirst ? 2 : 4;
    int a = 0, b = 0, c = 0;
    const char* q = digits(p, firstMin, firstMax, &a);
    if (!q || *q != sep || !(q = digits(q + 1, 1, 2, &b)) || *q != sep || !(q = digits(q + 1, lastMin, lastMax, &c)))
        return nullptr;
    ts->year = static_cast<SQLSMALLINT>(yearFirst ? a : c);
    ts->month = static_cast<SQLUSMALLINT>(b);
    ts->day = static_cast<SQLUSMALLINT>(yearFirst ? c : a);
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

SQLRETURN ConvertDATE(const SQL_DATE_STRUCT* value, int32_t cType, void* target, int64_t bufLen, int64_t* lenPtr,
                      int* err)
{
    RS_TRACE("ConvertDATE: retBufferLength(%ld) to %s", static_cast<long>(bufLen), CTypeName(cType));
    const SQL_DATE_STRUCT d = *value;
    if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR) {
        char text[40];
        bool bc = false;
        char* end = PutDate(text, StoredDateOf(d.year, d.month, d.day), &bc);
        end = PutEra(end, bc);
        return PutText(text, static_cast<uint64_t>(end - text), cType, target, bufLen, lenPtr, err, 0);
    }
    // A date before the Common Era, beyond the year's 16 bits or infinite
    // is no structure's: the value is not another date.
    if ((IsDateType(cType) || IsTimestampType(cType)) && !DateFitsStruct(d.year, d.month))
        return CopyFail(err, ER_DATE_OVERFLOW);
    if (IsDateType(cType)) return CopyOutFixed(&d, sizeof d, target, lenPtr, err);
    if (IsTimestampType(cType)) {
        SQL_TIMESTAMP_STRUCT ts{};
        ts.year = d.year;
        ts.month = d.month;
        ts.day = d.day;
        return CopyOutFixed(&ts, sizeof ts, target, lenPtr, err);
    }
    if (cType == SQL_C_BINARY) return PutBinary(&d, sizeof d, target, bufLen, lenPtr, err);
    return CopyFail(err, ER_RESTRICTED_TYPE);
}

SQLRETURN ConvertTIME(const SQL_TIME_STRUCT* value, int32_t cType, void* target, int64_t bufLen, int64_t* lenPtr,
                      int* err, uint32_t fraction, uint16_t fractionDigits)
{
    RS_TRACE("ConvertTIME: retBufferLength(%ld) to %s", static_cast<long>(bufLen), CTypeName(cType));
    const SQL_TIME_STRUCT t = *value;
    if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR) {
        char text[32];
        char* end = PutTime(text, t.hour, t.minute, t.second);
        end = PutFraction(end, fraction, fractionDigits);
        return PutText(text, static_cast<uint64_t>(end - text), cType, target, bufLen, lenPtr, err, 0);
    }
    // The end of a day (24:00:00) is no time of ODBC's structures.
    if ((IsTimeType(cType) || IsTimestampType(cType)) && t.hour > 23) return CopyFail(err, ER_DATE_OVERFLOW);
    if (IsTimeType(cType)) {
        // The structure has no fraction of a second: one the value has is lost, and said so.
        const SQLRETURN rc = CopyOutFixed(&t, sizeof t, target, lenPtr, err);
        if (rc != SQL_SUCCESS || fraction == 0) return rc;
        *err = ER_FRACTION_TRUNC;
        return SQL_SUCCESS_WITH_INFO;
    }
    if (IsTimestampType(cType)) {
        SQL_TIMESTAMP_STRUCT ts{};
        ts.hour = t.hour;
        ts.minute = t.minute;
        ts.second = t.second;
        ts.fraction = fraction;
        return CopyOutFixed(&ts, sizeof ts, target, lenPtr, err);
    }
    if (cType == SQL_C_BINARY) return PutBinary(&t, sizeof t, target, bufLen, lenPtr, err);
    return CopyFail(err, ER_RESTRICTED_TYPE);
}

SQLRETURN ConvertTIMESTAMP(const SQL_TIMESTAMP_STRUCT* value, int32_t cType, void* target, int64_t bufLen,
                           int64_t* lenPtr, uint16_t fractionDigits, int* err)
{
    RS_TRACE("ConvertTIMESTAMP: precision,scale (%ld,%ld) to %s", static_cast<long>(bufLen),
             static_cast<long>(fractionDigits), CTypeName(cType));
    const SQL_TIMESTAMP_STRUCT ts = *value;
    if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR) {
        RS_TRACE("ConvertTIMESTAMP temBuf string = %s",
                 fractionDigits ? "%04d-%02u-%02u %02u:%02u:%02u.%s" : "%04d-%02u-%02u %02u:%02u:%02u");
        char text[72];
        const StoredDate d = StoredDateOf(ts.year, ts.month, ts.day);
        bool bc = false;
        char* p = PutDate(text, d, &bc);
        if (d.infinity) return PutText(text, static_cast<uint64_t>(p - text), cType, target, bufLen, lenPtr, err, 1);
        *p++ = ' ';
        p = PutTime(p, ts.hour, ts.minute, ts.second);
        p = PutFraction(p, ts.fraction, fractionDigits);
        p = PutEra(p, bc);
        return PutText(text, static_cast<uint64_t>(p - text), cType, target, bufLen, lenPtr, err, 1);
    }
    if ((IsDateType(cType) || IsTimeType(cType) || IsTimestampType(cType)) && !DateFitsStruct(ts.year, ts.month))
        return CopyFail(err, ER_DATE_OVERFLOW);
    if (IsDateType(cType)) {
        const SQL_DATE_STRUCT d{ts.year, ts.month, ts.day};
        return CopyOutFixed(&d, sizeof d, target, lenPtr, err);
    }
    if (IsTimeType(cType)) {
        const SQL_TIME_STRUCT t{ts.hour, ts.minute, ts.second};
        return CopyOutFixed(&t, sizeof t, target, lenPtr, err);
    }
    if (IsTimestampType(cType)) return CopyOutFixed(&ts, sizeof ts, target, lenPtr, err);
    if (cType == SQL_C_BINARY) return PutBinary(&ts, sizeof ts, target, bufLen, lenPtr, err);
    return CopyFail(err, ER_RESTRICTED_TYPE);
}

// ---- Date and time text --------------------------------------------------

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return days[month - 1];
}

int ParseDateTimeText(const char* text, SQL_TIMESTAMP_STRUCT* value)
{
    *value = SQL_TIMESTAMP_STRUCT{};
    SQL_TIMESTAMP_STRUCT ts{};
    const char* p = text ? text : "";
    while (IsBlank(*p)) p++;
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
    while (IsBlank(*p)) p++;
    if (!parts || *p) return 0;
    if ((parts & DT_DATE) && (ts.year < 1 || ts.month < 1 || ts.month > 12 || ts.day < 1 ||
                              ts.day > DaysInMonth(ts.year, ts.month)))
        return 0;
    if ((parts & DT_TIME) && (ts.hour > 23 || ts.minute > 59 || ts.second > 59)) return 0;
    *value = ts;
    return parts;
}

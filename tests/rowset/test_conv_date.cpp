// Stored DATE, TIME and TIMESTAMP values into application buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sqlext.h>

#include "agent/errcodes.h"
#include "rowset/conv.h"
#include "rowset/datefields.h"

namespace {

// One conversion's outcome. The 48 bytes just hold the longest wide text read here, a timestamp
// with three fraction digits: 23 units and a terminator.
struct Out {
    SQLRETURN rc;
    int err;
    int64_t len;
    unsigned char buf[48];
    // Reads up to the first zero byte, so it suits only a conversion that wrote terminated text;
    // the 0xCC fill contains no zero.
    std::string Text() const { return reinterpret_cast<const char*>(buf); }
    // Keeps the low byte of each two-byte unit, which is enough for the ASCII characters of dates
    // and times.
    std::string Wide() const
    {
        std::string s;
        for (size_t i = 0; i + 1 < sizeof buf && buf[i]; i += 2) s += static_cast<char>(buf[i]);
        return s;
    }
};

Out Date(SQL_DATE_STRUCT d, int32_t cType, int64_t bufLen = 48)
{
    Out o{};
    memset(o.buf, 0xCC, sizeof o.buf);
    o.rc = ConvertDATE(&d, cType, o.buf, bufLen, &o.len, &o.err);
    return o;
}

Out Time(SQL_TIME_STRUCT t, int32_t cType, int64_t bufLen = 48)
{
    Out o{};
    memset(o.buf, 0xCC, sizeof o.buf);
    o.rc = ConvertTIME(&t, cType, o.buf, bufLen, &o.len, &o.err);
    return o;
}

// Passes the fraction and the column's digit count, which Time leaves to the defaults of
// ConvertTIME.
Out TimeOf(SQL_TIME_STRUCT t, uint32_t fraction, uint16_t digits, int32_t cType)
{
    Out o{};
    memset(o.buf, 0xCC, sizeof o.buf);
    o.rc = ConvertTIME(&t, cType, o.buf, 48, &o.len, &o.err, fraction, digits);
    return o;
}

Out Stamp(SQL_TIMESTAMP_STRUCT ts, int32_t cType, uint16_t digits, int64_t bufLen = 48)
{
    Out o{};
    memset(o.buf, 0xCC, sizeof o.buf);
    o.rc = ConvertTIMESTAMP(&ts, cType, o.buf, bufLen, &o.len, digits, &o.err);
    return o;
}

// A date as text needs room for its ten characters and the terminator: 11 bytes, or 22 when wide.
// Anything shorter is an error and writes nothing, since a cut date would read as a different one.
TEST(ConvertDATE, TextAndStructures)
{
    const SQL_DATE_STRUCT d{2024, 3, 5};
    Out o = Date(d, SQL_C_CHAR, 11);
    EXPECT_EQ(o.rc, SQL_SUCCESS);
    EXPECT_EQ(o.Text(), "2024-03-05");
    EXPECT_EQ(o.len, 10);
    o = Date(d, SQL_C_CHAR, 10);  // no room for the terminator: never cut
    EXPECT_EQ(o.rc, SQL_ERROR);
    EXPECT_EQ(o.err, ER_NUM_RANGE);
    EXPECT_EQ(o.buf[0], 0xCC);
    // Zero room is not treated as too short: the call reports the length needed and succeeds with
    // information.
    o = Date(d, SQL_C_CHAR, 0);
    EXPECT_EQ(o.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(o.len, 10);
    EXPECT_EQ(Date(d, SQL_C_WCHAR, 21).err, ER_NUM_RANGE);
    o = Date(d, SQL_C_WCHAR, 22);
    EXPECT_EQ(o.rc, SQL_SUCCESS);
    EXPECT_EQ(o.len, 20);
    EXPECT_EQ(o.Wide(), "2024-03-05");

    // Years counted as ISO 8601 does (-43 is 44 BC), with all their digits.
    EXPECT_EQ(Date({-43, 3, 15}, SQL_C_CHAR).Text(), "0044-03-15 BC");
    // The month has two places, so 100 is shown as 99, while the year keeps all five digits.
    EXPECT_EQ(Date({12345, 100, 1}, SQL_C_CHAR).Text(), "12345-99-01");

    o = Date(d, SQL_C_TYPE_TIMESTAMP);
    SQL_TIMESTAMP_STRUCT ts;
    memcpy(&ts, o.buf, sizeof ts);
    EXPECT_EQ(o.len, 16);
    EXPECT_EQ(ts.year, 2024);
    EXPECT_EQ(ts.day, 5);
    EXPECT_EQ(ts.hour + ts.minute + ts.second + ts.fraction, 0u);
    o = Date(d, SQL_C_DATE);
    EXPECT_EQ(o.len, 6);
    EXPECT_EQ(memcmp(o.buf, &d, 6), 0);
    o = Date(d, SQL_C_BINARY, 4);  // the stored bytes, cut to the buffer
    EXPECT_EQ(o.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(o.len, 6);
    EXPECT_EQ(o.buf[4], 0xCC);
    EXPECT_EQ(Date(d, SQL_C_TYPE_TIME).err, ER_RESTRICTED_TYPE);
    EXPECT_EQ(Date(d, SQL_C_LONG).err, ER_RESTRICTED_TYPE);
}

// Text shows the fields as stored, even 25:61:61, with values above 99 held at 99. A timestamp
// made from a time has a zero date, not the current day.
TEST(ConvertTIME, TextAndStructures)
{
    EXPECT_EQ(Time({25, 61, 61}, SQL_C_CHAR).Text(), "25:61:61");
    EXPECT_EQ(Time({1, 100, 2}, SQL_C_CHAR).Text(), "01:99:02");
    EXPECT_EQ(Time({1, 2, 3}, SQL_C_CHAR, 8).err, ER_NUM_RANGE);
    EXPECT_EQ(Time({1, 2, 3}, SQL_C_WCHAR, 18).len, 16);
    const Out o = Time({10, 20, 30}, SQL_C_TIMESTAMP);
    SQL_TIMESTAMP_STRUCT ts;
    memcpy(&ts, o.buf, sizeof ts);
    EXPECT_EQ(ts.year + ts.month + ts.day, 0);
    EXPECT_EQ(ts.hour, 10);
    EXPECT_EQ(ts.second, 30);
    EXPECT_EQ(Time({1, 2, 3}, SQL_C_TYPE_TIME).len, 6);
    EXPECT_EQ(Time({1, 2, 3}, SQL_C_DATE).err, ER_RESTRICTED_TYPE);
}

// A time's fraction: as text in its column's digits (more where the value
// has more), kept by a timestamp, lost by a time structure with 01S07.
TEST(ConvertTIME, FractionOfASecond)
{
    // The column's digits are a minimum: .345 is padded to .345000 for six digits, and a fraction
    // of 5 nanoseconds in a three-digit column runs to nine places so as not to be lost.
    struct Case {
        uint32_t fraction;
        uint16_t digits;
        const char* text;
    } cases[] = {
        {345000000, 3, "10:20:30.345"}, {345000000, 6, "10:20:30.345000"}, {0, 6, "10:20:30.000000"},
        {0, 0, "10:20:30"},             {5, 3, "10:20:30.000000005"},
    };
    for (const Case& c : cases) {
        for (int32_t cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
            const Out o = TimeOf({10, 20, 30}, c.fraction, c.digits, cType);
            EXPECT_EQ(o.rc, SQL_SUCCESS);
            EXPECT_EQ(cType == SQL_C_CHAR ? o.Text() : o.Wide(), c.text);
        }
    }
    Out o = TimeOf({10, 20, 30}, 345000000, 3, SQL_C_TYPE_TIMESTAMP);
    SQL_TIMESTAMP_STRUCT ts;
    memcpy(&ts, o.buf, sizeof ts);
    EXPECT_EQ(o.rc, SQL_SUCCESS);
    EXPECT_EQ(ts.second, 30);
    EXPECT_EQ(ts.fraction, 345000000u);
    o = TimeOf({10, 20, 30}, 345000000, 3, SQL_C_TYPE_TIME);
    EXPECT_EQ(o.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(o.err, ER_FRACTION_TRUNC);
    EXPECT_EQ(o.len, 6);
    // With a zero fraction the structure loses nothing, so the same conversion is a plain success.
    o = TimeOf({10, 20, 30}, 0, 3, SQL_C_TYPE_TIME);
    EXPECT_EQ(o.rc, SQL_SUCCESS);
}

TEST(ConvertTIMESTAMP, FractionDigitsAndCuts)
{
    SQL_TIMESTAMP_STRUCT ts{2024, 3, 5, 10, 20, 30, 123000000};
    // Zero digits drop the fraction altogether, whereas three digits with a value of 5 nanoseconds
    // extend to nine places. A digit count above nine, such as 12, still gives nine.
    struct Case {
        uint32_t fraction;
        uint16_t digits;
        const char* text;
    } cases[] = {
        {123000000, 3, "2024-03-05 10:20:30.123"},
        {123000000, 0, "2024-03-05 10:20:30"},
        {123000000, 5, "2024-03-05 10:20:30.12300"},
        {5, 3, "2024-03-05 10:20:30.000000005"},
        {0, 3, "2024-03-05 10:20:30.000"},
        {999999999, 12, "2024-03-05 10:20:30.999999999"},
    };
    for (const Case& c : cases) {
        ts.fraction = c.fraction;
        const Out o = Stamp(ts, SQL_C_CHAR, c.digits);
        EXPECT_EQ(o.Text(), c.text);
        EXPECT_EQ(o.len, static_cast<int64_t>(strlen(c.text)));
    }
    // The loop left 999999999 in the structure, and the checks below expect .123 again.
    ts.fraction = 123000000;
    // Unlike a date, a timestamp may be cut: 11 bytes keep the ten characters of the date, and len
    // still reports all 23.
    Out o = Stamp(ts, SQL_C_CHAR, 3, 11);
    EXPECT_EQ(o.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(o.err, ER_TRUNCATED);
    EXPECT_EQ(o.Text(), "2024-03-05");
    EXPECT_EQ(o.len, 23);
    o = Stamp(ts, SQL_C_WCHAR, 3, 48);
    EXPECT_EQ(o.len, 46);
    EXPECT_EQ(o.Wide(), "2024-03-05 10:20:30.123");

    o = Stamp(ts, SQL_C_BINARY, 0, 16);
    EXPECT_EQ(o.rc, SQL_SUCCESS);
    EXPECT_EQ(o.len, 16);
    EXPECT_EQ(memcmp(o.buf, &ts, 16), 0);
    o = Stamp(ts, SQL_C_TYPE_DATE, 0);
    EXPECT_EQ(o.len, 6);
    SQL_DATE_STRUCT d;
    memcpy(&d, o.buf, 6);
    EXPECT_EQ(d.month, 3);
    o = Stamp(ts, SQL_C_TIME, 0);
    SQL_TIME_STRUCT t;
    memcpy(&t, o.buf, 6);
    EXPECT_EQ(t.minute, 20);
    EXPECT_EQ(Stamp(ts, SQL_C_DOUBLE, 0).err, ER_RESTRICTED_TYPE);
}

// Dates as a cell keeps them, the years a 16-bit field cannot hold and the
// infinities among them: their text, alone and at noon, and 22008 for
// every structure.
TEST(ConvertDATE, DatesBeyondTheStructure)
{
    // A year of 0 or less is counted back from 1 BC, so the text shows 1 minus the year: -43
    // becomes 44 BC. Such years do not fit even where 16 bits could hold them. BC follows the
    // time, and the infinities show no time at all.
    struct Case {
        StoredDate date;
        const char* text;
        const char* noon;
        bool fits;
    } cases[] = {
        {{2024, 3, 5, 0}, "2024-03-05", "2024-03-05 12:00:00", true},
        {{32767, 12, 31, 0}, "32767-12-31", "32767-12-31 12:00:00", true},
        {{32768, 1, 1, 0}, "32768-01-01", "32768-01-01 12:00:00", false},
        {{65536, 2, 29, 0}, "65536-02-29", "65536-02-29 12:00:00", false},
        {{999999999, 12, 31, 0}, "999999999-12-31", "999999999-12-31 12:00:00", false},
        {{0, 12, 31, 0}, "0001-12-31 BC", "0001-12-31 12:00:00 BC", false},
        {{-43, 3, 15, 0}, "0044-03-15 BC", "0044-03-15 12:00:00 BC", false},
        {{-32768, 1, 1, 0}, "32769-01-01 BC", "32769-01-01 12:00:00 BC", false},
        {{-32769, 1, 1, 0}, "32770-01-01 BC", "32770-01-01 12:00:00 BC", false},
        {{-65536, 6, 30, 0}, "65537-06-30 BC", "65537-06-30 12:00:00 BC", false},
        {{-999999999, 1, 1, 0}, "1000000000-01-01 BC", "1000000000-01-01 12:00:00 BC", false},
        {{0, 0, 0, 1}, "infinity", "infinity", false},
        {{0, 0, 0, -1}, "-infinity", "-infinity", false},
    };
    for (const Case& c : cases) {
        SQL_TIMESTAMP_STRUCT ts{};
        // StoreDate puts the date into the three 16-bit fields of a structure, including years too
        // large for one field. The date and the timestamp take the same three fields, so both
        // conversions must read that form back.
        StoreDate(c.date, &ts.year, &ts.month, &ts.day);
        ts.hour = 12;
        const SQL_DATE_STRUCT d{ts.year, ts.month, ts.day};
        EXPECT_EQ(Date(d, SQL_C_CHAR).Text(), c.text);
        EXPECT_EQ(Stamp(ts, SQL_C_CHAR, 0).Text(), c.noon);
        const SQLRETURN rc = c.fits ? SQL_SUCCESS : SQL_ERROR;
        for (int32_t cType : {SQL_C_TYPE_DATE, SQL_C_TYPE_TIMESTAMP}) {
            EXPECT_EQ(Date(d, cType).rc, rc) << c.text << " to " << cType;
            EXPECT_EQ(Stamp(ts, cType, 0).rc, rc) << c.noon << " to " << cType;
        }
        // The time of day is refused along with the date, though noon itself would fit the
        // structure.
        EXPECT_EQ(Stamp(ts, SQL_C_TYPE_TIME, 0).rc, rc) << c.noon;
        if (!c.fits) {
            EXPECT_EQ(Date(d, SQL_C_TYPE_DATE).err, ER_DATE_OVERFLOW);
        }
    }
    // The end of a day is no time of the structures; its text is the database's.
    EXPECT_EQ(Time({24, 0, 0}, SQL_C_CHAR).Text(), "24:00:00");
    EXPECT_EQ(Time({24, 0, 0}, SQL_C_TYPE_TIME).err, ER_DATE_OVERFLOW);
    EXPECT_EQ(Time({24, 0, 0}, SQL_C_TYPE_TIMESTAMP).err, ER_DATE_OVERFLOW);
}

}  // namespace

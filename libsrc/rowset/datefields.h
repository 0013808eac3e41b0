// The date part of a stored DATE or TIMESTAMP cell. The cell is ODBC's
// structure, whose year has 16 bits; a database may hold years beyond
// them (PostgreSQL's dates reach the year 5874897, H2's 999999999) and
// dates that are no day at all (PostgreSQL's infinity and -infinity). The
// cell keeps such a date all the same, in fields no date of the
// structure's own range uses: the month's top bit marks it; the year's
// bits above the structure's (what remains once the year field, read as
// signed, is taken away) fill the month's bits 4 to 14 and the day's bits
// 5 to 15; a month of 0 there stands for infinity, future or past by the
// year field's sign. Dates of years -32768 to 32767 are the plain fields,
// the year counted as ISO 8601 does (0 is 1 BC, -1 is 2 BC).
#pragma once
#include <sqltypes.h>

#include <cstdint>

struct StoredDate {
    int64_t year = 0;      // ISO 8601's: 0 is 1 BC
    uint16_t month = 0;    // 1 to 12
    uint16_t day = 0;      // 1 to 31
    int8_t infinity = 0;   // +1, -1: the database's infinity (no fields)
};

constexpr SQLUSMALLINT kDateBeyondStruct = 0x8000;

// The structure's fields of a date.
inline void StoreDate(const StoredDate& d, SQLSMALLINT* year, SQLUSMALLINT* month, SQLUSMALLINT* day)
{
    if (d.infinity) {
        *year = static_cast<SQLSMALLINT>(d.infinity > 0 ? 1 : -1);
        *month = kDateBeyondStruct;
        *day = 0;
        return;
    }
    const auto low = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(d.year)));
    const int64_t high = (d.year - low) / 65536;
    *year = low;
    if (high == 0) {
        *month = d.month;
        *day = d.day;
        return;
    }
    const auto bits = static_cast<uint32_t>(high) & 0x3FFFFF;
    *month = static_cast<SQLUSMALLINT>(kDateBeyondStruct | (bits & 0x7FF) << 4 | (d.month & 0xF));
    *day = static_cast<SQLUSMALLINT>((bits >> 11) << 5 | (d.day & 0x1F));
}

// The date the structure's fields keep.
inline StoredDate StoredDateOf(SQLSMALLINT year, SQLUSMALLINT month, SQLUSMALLINT day)
{
    StoredDate d;
    if (!(month & kDateBeyondStruct)) {
        d.year = year;
        d.month = month;
        d.day = day;
        return d;
    }
    if ((month & 0xF) == 0) {
        d.infinity = static_cast<int8_t>(year < 0 ? -1 : 1);
        return d;
    }
    const uint32_t bits = (month >> 4 & 0x7FFu) | static_cast<uint32_t>(day >> 5) << 11;
    const int64_t high = (bits & 0x200000) ? static_cast<int64_t>(bits) - 0x400000 : bits;
    d.year = high * 65536 + year;
    d.month = month & 0xF;
    d.day = day & 0x1F;
    return d;
}

// Whether an application's date or timestamp structure takes the date as
// the cell holds it: a year of the Common Era that its 16 bits hold.
inline bool DateFitsStruct(SQLSMALLINT year, SQLUSMALLINT month)
{
    return year >= 1 && !(month & kDateBeyondStruct);
}

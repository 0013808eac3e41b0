// Writers of one value into one cell, for the block copy's loops: inline,
// as they run for every value of a column.
#pragma once
#include <jni.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rowset/datefields.h"

namespace jfetch {

// The reader packs the fields of a date and time into one number:
// year << 33 | month << 29 | day << 24 | hour << 16 | minute << 8 | second,
// a month of 0 standing for infinity (by the year's sign). The cell keeps
// the dates its structure cannot hold as rowset/datefields.h says.
inline void unpackDate(int64_t packed, SQLSMALLINT* year, SQLUSMALLINT* month, SQLUSMALLINT* day)
{
    StoredDate d;
    d.year = packed >> 33;
    d.month = static_cast<uint16_t>((packed >> 29) & 0xF);
    d.day = static_cast<uint16_t>((packed >> 24) & 0x1F);
    if (d.month == 0) d.infinity = static_cast<int8_t>(d.year < 0 ? -1 : 1);
    StoreDate(d, year, month, day);
}

inline void unpackTime(int64_t packed, SQLUSMALLINT* hour, SQLUSMALLINT* minute, SQLUSMALLINT* second)
{
    *hour = static_cast<SQLUSMALLINT>((packed >> 16) & 0xFF);
    *minute = static_cast<SQLUSMALLINT>((packed >> 8) & 0xFF);
    *second = static_cast<SQLUSMALLINT>(packed & 0xFF);
}

// Up to 16 bytes of text into a fresh (zero-filled) cell wider than 16
// bytes: two fixed-size moves instead of a copy of variable length. The
// source must have 16 readable bytes; the bytes past the text are cleared.
inline void putShortText(uint8_t* cell, const uint8_t* text, uint32_t n)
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
inline void putCString(uint8_t* cell, uint32_t capacity, const uint8_t* text, int32_t n)
{
    if (capacity == 0) return;
    const uint32_t k = static_cast<uint32_t>(n) < capacity - 1 ? static_cast<uint32_t>(n) : capacity - 1;
    memcpy(cell, text, k);
    cell[k] = 0;
}

// The same in UTF-16 units.
inline void putWide(uint8_t* cell, uint32_t units, const jchar* text, int32_t n)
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

}  // namespace jfetch

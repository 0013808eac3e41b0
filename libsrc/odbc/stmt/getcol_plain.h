// The copy road of GetColumn. Most bound columns take their values as the
// storage holds them: an integer into an integer of its size, a date into
// its structure, a text that fits the buffer. Their conversion is a copy; it
// is decided per cell, before the general road with its description, C type
// and conversion lookups. Inline, as GetColumn takes it for every cell
// (what a column takes, and the loops over a rowset bound column-wise, are
// in getcol_plain.cpp).
#pragma once
#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "odbc/stmt/ctypes.h"
#include "odbc/stmt/stmt.h"
#include "rowset/cell.h"
#include "rowset/dataset.h"
#include "rowset/datefields.h"

namespace getcol {

// Date and Time are fixed copies of the dates and times a structure holds;
// DateToStamp a date into a timestamp's structure (as pyodbc reads dates),
// Bit a bit of 0 or 1, TextToWide 8-bit text of ASCII alone into UTF-16 (as
// pyodbc reads a numeric's digits); LongText and LongWide a long value held
// whole (an unbounded text column) into text of its own width.
enum class Plain : uint8_t {
    None, Fixed, Date, Time, Text, WideToText, Wide, Digits, DateToStamp, Bit, TextToWide, LongText, LongWide
};

struct PlainWay {
    Plain kind = Plain::None;
    uint32_t size = 0;   // Fixed: the bytes of the value
};

// Calls f with the kind as a compile-time constant (std::integral_constant),
// so that each kind gets its own inlined code; Plain::None reaches f too.
template <class F>
[[gnu::always_inline]] inline decltype(auto) VisitPlain(Plain kind, F&& f)
{
    switch (kind) {
    case Plain::Fixed: return f(std::integral_constant<Plain, Plain::Fixed>{});
    case Plain::Date: return f(std::integral_constant<Plain, Plain::Date>{});
    case Plain::Time: return f(std::integral_constant<Plain, Plain::Time>{});
    case Plain::Text: return f(std::integral_constant<Plain, Plain::Text>{});
    case Plain::WideToText: return f(std::integral_constant<Plain, Plain::WideToText>{});
    case Plain::Wide: return f(std::integral_constant<Plain, Plain::Wide>{});
    case Plain::Digits: return f(std::integral_constant<Plain, Plain::Digits>{});
    case Plain::DateToStamp: return f(std::integral_constant<Plain, Plain::DateToStamp>{});
    case Plain::Bit: return f(std::integral_constant<Plain, Plain::Bit>{});
    case Plain::TextToWide: return f(std::integral_constant<Plain, Plain::TextToWide>{});
    case Plain::LongText: return f(std::integral_constant<Plain, Plain::LongText>{});
    case Plain::LongWide: return f(std::integral_constant<Plain, Plain::LongWide>{});
    default: return f(std::integral_constant<Plain, Plain::None>{});
    }
}

// The copy a cell of the column takes into the C type; Plain::None when its
// conversion is no copy.
PlainWay PlainWayOf(const DSCOL& col, int32_t cType);

// SetNullTarget (getcol.h), inline for the loops that zero a target per cell.
[[gnu::always_inline]] inline void ZeroNullTarget(ColBinding* b, int32_t cType)
{
    if (!b || !b->cb_data) return;
    int64_t n;
    switch (cType) {
    case SQL_C_GUID: n = 16; break;  // fixed size: its buffer length means nothing
    default: n = CTypeSize(cType); break;
    }
    if (n == 0) n = b->cb_bufLen > 0 ? b->cb_bufLen : 0;
    if (n) memset(b->cb_data, 0, static_cast<size_t>(n));
}

// What a cell converted by a copy gives: NULL, or the length the target
// gets (and a 64-bit integer's value).
struct PlainCell {
    bool null;
    int64_t len;
    int64_t value;
};

// Measures a cell whose conversion is a copy: false for a cell that is not
// one after all (a long or piecewise value, a text that would be cut, a
// wide text beyond ASCII, a NULL without an indicator to say so).
template <Plain K>
inline bool MeasureAs(uint32_t size, const DSCOL& col, uint32_t row, const ColBinding& b, PlainCell* out)
{
    if constexpr (K == Plain::None) return false;
    const int16_t ind = col.dc_ind[row];
    if (ind == IND_NULL) {
        out->null = true;
        return b.cb_indPtr != nullptr;
    }
    out->null = false;
    if (ind != IND_VALUE || !b.cb_data) return false;
    const uint8_t* cell = CellAt(col, static_cast<int32_t>(row));
    switch (K) {
    case Plain::Fixed:
        out->len = size;
        return true;
    case Plain::Date:
    case Plain::DateToStamp: {
        // (A timestamp's structure starts as a date's does.)
        SQL_DATE_STRUCT d;
        memcpy(&d, cell, sizeof d);
        out->len = size;
        return DateFitsStruct(d.year, d.month);
    }
    case Plain::Time: {
        SQL_TIME_STRUCT t;
        memcpy(&t, cell, sizeof t);
        out->len = size;
        return t.hour <= 23;
    }
    case Plain::Text: {
        const size_t n = strnlen(reinterpret_cast<const char*>(cell), col.dc_width);
        out->len = static_cast<int64_t>(n);
        return b.cb_bufLen > out->len;
    }
    case Plain::TextToWide: {
        // ASCII is the same characters in every code page the driver takes.
        const size_t n = strnlen(reinterpret_cast<const char*>(cell), col.dc_width);
        uint8_t any = 0;
        for (size_t k = 0; k < n; ++k) any |= cell[k];
        out->len = 2 * static_cast<int64_t>(n);
        return any < 0x80 && b.cb_bufLen >= out->len + 2;
    }
    case Plain::Bit:
        out->len = 1;
        return cell[0] <= 1;
    case Plain::LongText:
    case Plain::LongWide: {
        // Whole, with room for its end, and no 0 unit inside (which the
        // conversion would end the text at).
        const Cell v = CellRead(col, static_cast<int32_t>(row));
        const uint32_t unit = K == Plain::LongWide ? 2 : 1;
        if (!v.p || v.len % unit) return false;
        const uint64_t units = v.len / unit;
        out->len = static_cast<int64_t>(v.len);
        return TerminatedUnits(v.p, units, static_cast<uint8_t>(unit)) == units && b.cb_bufLen >= out->len + unit;
    }
    case Plain::WideToText:
    case Plain::Wide: {
        // The units up to the terminator; as text, ASCII alone is a copy in
        // every code page the driver takes.
        uint16_t any = 0;
        const auto n = static_cast<uint32_t>(TerminatedWideUnits(cell, col.dc_width / 2, &any));
        if (K == Plain::Wide) {
            out->len = 2 * static_cast<int64_t>(n);
            return b.cb_bufLen >= out->len + 2;
        }
        out->len = n;
        return any < 0x80 && b.cb_bufLen > out->len;
    }
    case Plain::Digits: {
        // An optional minus and at most 18 digits: no parse can read them
        // otherwise, nor overflow.
        const char* p = reinterpret_cast<const char*>(cell);
        const char* end = p + strnlen(p, col.dc_width);
        const bool negative = p < end && *p == '-';
        if (negative) ++p;
        if (p == end || end - p > 18) return false;
        int64_t v = 0;
        for (; p < end; ++p) {
            if (*p < '0' || *p > '9') return false;
            v = v * 10 + (*p - '0');
        }
        out->value = negative ? -v : v;
        out->len = 8;
        return true;
    }
    default: return false;
    }
}

// The value of a measured cell that is not NULL, into its target.
template <Plain K>
inline void PutValueAs(uint8_t* out, const uint8_t* cell, const PlainCell& c)
{
    const auto n = static_cast<size_t>(c.len);
    if constexpr (K == Plain::Fixed || K == Plain::Date || K == Plain::Time || K == Plain::Bit) {
        memcpy(out, cell, n);
    } else if constexpr (K == Plain::DateToStamp) {
        SQL_TIMESTAMP_STRUCT ts{};
        memcpy(&ts, cell, sizeof(SQL_DATE_STRUCT));
        memcpy(out, &ts, sizeof ts);
    } else if constexpr (K == Plain::LongText || K == Plain::LongWide) {
        memcpy(out, CellLong(cell).ld_data, n);
        out[n] = 0;
        if constexpr (K == Plain::LongWide) out[n + 1] = 0;
    } else if constexpr (K == Plain::TextToWide) {
        for (size_t k = 0; k < n / 2; ++k) {
            out[2 * k] = cell[k];
            out[2 * k + 1] = 0;
        }
        out[n] = out[n + 1] = 0;
    } else if constexpr (K == Plain::Text) {
        memcpy(out, cell, n);
        out[n] = 0;
    } else if constexpr (K == Plain::WideToText) {
        for (size_t k = 0; k < n; ++k) out[k] = cell[2 * k];
        out[n] = 0;
    } else if constexpr (K == Plain::Wide) {
        memcpy(out, cell, n);
        out[n] = out[n + 1] = 0;
    } else if constexpr (K == Plain::Digits) {
        memcpy(out, &c.value, 8);
    }
}

// Writes a measured cell as the general road would.
template <Plain K>
[[gnu::always_inline]] inline void WriteAs(const DSCOL& col, uint32_t row, const PlainCell& c, ColBinding* b)
{
    if (c.null) {
        *b->cb_indPtr = SQL_NULL_DATA;
        ZeroNullTarget(b, b->cb_cType);
        return;
    }
    if constexpr (K != Plain::None) {
        PutValueAs<K>(static_cast<uint8_t*>(b->cb_data), CellAt(col, static_cast<int32_t>(row)), c);
        if (b->cb_indPtr) *b->cb_indPtr = 0;
        if (b->cb_lenPtr) *b->cb_lenPtr = c.len;
    }
}

// Writes a cell whose conversion is a copy that fits, as the general road
// would: true; false, with nothing written, for any other cell. The kind is
// decided once for the measure and the write.
[[gnu::always_inline]] inline bool PutPlain(const PlainWay& way, const DSCOL& col, uint32_t row, ColBinding* b)
{
    return VisitPlain(way.kind, [&](auto k) {
        constexpr Plain K = decltype(k)::value;
        PlainCell c{};
        if (!MeasureAs<K>(way.size, col, row, *b, &c)) return false;
        WriteAs<K>(col, row, c, b);
        return true;
    });
}

}  // namespace getcol

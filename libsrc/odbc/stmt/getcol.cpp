// GetColumn: one dataset cell into one application buffer, with the
// statement's piecewise SQLGetData state.
#include "odbc/stmt/getcol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include <sqlext.h>

#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/envr.h"
#include "odbc/stmt/ctypes.h"
#include "odbc/stmt/cursor_services.h"
#include "odbc/stmt/stmt.h"
#include "plat/plat_codepage.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/conv.h"
#include "rowset/dataset.h"
#include "rowset/datefields.h"
#include "rowset/rowstatus.h"
#include "rowset/rstrace.h"
#include "rowset/strcopy.h"

namespace {

void ReleasePiece(GETDATA_STATE& gd)
{
    if (gd.gd_ownsPiece) free(gd.gd_piece);
    gd.gd_piece = nullptr;
    gd.gd_ownsPiece = 0;
}

int32_t OdbcVersion(const Stmt* stmt)
{
    const Conn* cn = stmt->st_conn;
    return cn && cn->cn_env ? cn->cn_env->en_odbcVersion : SQL_OV_ODBC3;
}

// Bytes of a long value served in pieces to have at hand so that a call of
// the C type fills a buffer of bufLen bytes whatever the characters take
// (an 8-bit character of UTF-8 may give one UTF-16 unit for up to three
// bytes, a UTF-16 unit as little as one byte); UINT64_MAX for the C types
// that convert the whole value.
uint64_t PieceNeed(int32_t cType, int64_t bufLen, CellKind kind)
{
    if (!TextCType(cType)) return kind == CellKind::Bytes ? 0 : UINT64_MAX;
    if (bufLen <= 0) return 0;
    const auto L = static_cast<uint64_t>(bufLen);
    if (cType == SQL_C_BINARY) return L;
    const uint64_t wideUnits = L >= 2 ? (L - 2) / 2 : 0;
    switch (kind) {
    case CellKind::Bytes: return cType == SQL_C_CHAR ? (L - 1) / 2 : (L >= 2 ? (L - 2) / 4 : 0);
    case CellKind::Wide: return cType == SQL_C_WCHAR ? 2 * wideUnits : 2 * L;
    default:
        if (cType == SQL_C_CHAR) return L - 1;
        return plat_cp_is_utf8() ? 3 * wideUnits + 3 : wideUnits;
    }
}

// The pieces asked for, one after the other, for a value converted whole.
constexpr uint64_t kWholeChunk = 1 << 24;

// The part of pieces at hand that converts on its own while more follows:
// a character cut between two pieces waits for the rest of its bytes (a
// surrogate pair for its second unit).
uint64_t WholeCharacters(const Cell& v, int32_t cType)
{
    uint64_t n = v.len;
    if (v.kind == CellKind::Text && cType == SQL_C_WCHAR && plat_cp_is_utf8()) {
        // Back to the start of the last character: whole when its lead
        // byte announces no more bytes than there are.
        uint64_t i = n;
        while (i > 0 && n - i < 3 && (v.p[i - 1] & 0xC0) == 0x80) --i;
        if (i > 0) {
            const uint8_t lead = v.p[i - 1];
            const uint64_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (n - (i - 1) < size) n = i - 1;
        }
    } else if (v.kind == CellKind::Wide && cType == SQL_C_CHAR) {
        n &= ~uint64_t{1};
        if (n >= 2) {
            uint16_t last;
            memcpy(&last, v.p + n - 2, 2);
            if (last >= 0xD800 && last <= 0xDBFF) n -= 2;
        }
    }
    return n;
}

// The character, wide and binary converters, with the piecewise progress.
SQLRETURN ConvertText(const Cell& v, uint64_t total, int32_t cType, ColBinding* b, int* err, int32_t scale,
                      int32_t precision, CopyProgress* progress)
{
    switch (v.kind) {
    case CellKind::Bytes:
        return ConvertBINARY(v.p, v.len, total, cType, b->cb_data, b->cb_bufLen, b->cb_lenPtr, err, progress);
    case CellKind::Wide:
        return ConvertWCHAR(v.p, v.len, total, cType, b->cb_data, b->cb_bufLen, b->cb_lenPtr, err, scale, precision,
                            progress);
    default:
        return ConvertCHAR(reinterpret_cast<const char*>(v.p), v.len, total, cType, b->cb_data, b->cb_bufLen,
                           b->cb_lenPtr, err, scale, precision, progress);
    }
}

bool WholeNumberCType(int32_t c)
{
    switch (c) {
    case SQL_C_BIT: case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT: case SQL_C_SHORT:
    case SQL_C_SSHORT: case SQL_C_USHORT: case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG:
    case SQL_C_SBIGINT: case SQL_C_UBIGINT:
        return true;
    default:
        return false;
    }
}

// The text of a NUMERIC or DECIMAL column into a whole-number target: the
// fraction is dropped, with 01S07 when it held a digit other than 0, as a
// number column converts in ODBC (the text parsers take whole numbers only).
SQLRETURN ConvertDecimalToWhole(const Cell& v, int32_t cType, ColBinding* b, int* err)
{
    const auto* text = reinterpret_cast<const char*>(v.p);
    const uint64_t n = strnlen(text, v.len);
    const auto* dot = static_cast<const char*>(memchr(text, '.', n));
    if (!dot) return ConvertText(v, n, cType, b, err, 0, 0, nullptr);
    bool dropped = false;
    for (const char* p = dot + 1; p < text + n; ++p) {
        if (*p < '0' || *p > '9') return ConvertText(v, n, cType, b, err, 0, 0, nullptr);
        dropped = dropped || *p != '0';
    }
    Cell whole = v;
    whole.len = static_cast<uint64_t>(dot - text);
    const SQLRETURN rc = ConvertText(whole, whole.len, cType, b, err, 0, 0, nullptr);
    if (rc != SQL_SUCCESS || !dropped) return rc;
    *err = ER_FRACTION_TRUNC;
    return SQL_SUCCESS_WITH_INFO;
}

// After a character, wide or binary conversion: a truncated value keeps its
// rest (and the converted length of the rest, so that a long value is not
// measured again for every piece) for the next call on the same cell; any
// other outcome leaves none.
void RecordRest(GETDATA_STATE& gd, SQLRETURN rc, int32_t cType, const Cell& v, const CopyProgress& progress)
{
    if (rc == SQL_SUCCESS_WITH_INFO && TextCType(cType)) {
        gd.gd_prevCType = static_cast<uint32_t>(cType);
        const uint64_t consumed = std::min(progress.consumed, v.len);
        gd.gd_rest = v.p + consumed;
        gd.gd_remaining = static_cast<uint32_t>(v.len - consumed);
        gd.gd_convLeft = progress.convertedLeft;
        gd.gd_split = progress.splitOut;
        return;
    }
    gd.gd_rest = v.p;
    gd.gd_remaining = 0;
    gd.gd_beyond = 0;
}

// A NULL value: the indicator says so and the target is zeroed.
SQLRETURN NullValue(ColBinding* b, int32_t cType, int* err)
{
    if (!b->cb_indPtr) return CopyFail(err, ER_NEED_INDICATOR);
    *b->cb_indPtr = SQL_NULL_DATA;
    SetNullTarget(b, cType);
    return SQL_SUCCESS;
}

SQLRETURN ReadBookmark(Stmt* stmt, uint32_t row, ColBinding* b, int* err)
{
    const int32_t cType = b->cb_cType;
    if (cType != SQL_C_BINARY && cType != SQL_C_UBIGINT) return CopyFail(err, ER_BAD_C_TYPE);
    if (!b->cb_data) return CopyFail(err, ER_BAD_ARGUMENT);
    int32_t bookmark = 0;
    const int e = g_cursorServices.getBookmark(&stmt->st_cursor, static_cast<int32_t>(std::min<uint32_t>(row, INT32_MAX)),
                                  &bookmark);
    if (e) return CopyFail(err, e);
    const int64_t v = bookmark;
    // As SQL_C_BINARY (a variable bookmark) the buffer length holds: a
    // shorter buffer gets the first bytes and 01004.
    if (cType == SQL_C_BINARY && b->cb_bufLen < 8) {
        if (b->cb_bufLen < 0) return CopyFail(err, ER_BAD_LENGTH);
        memcpy(b->cb_data, &v, static_cast<size_t>(b->cb_bufLen));
        if (b->cb_indPtr) *b->cb_indPtr = 0;
        if (b->cb_lenPtr) *b->cb_lenPtr = 8;
        *err = ER_TRUNCATED;
        return SQL_SUCCESS_WITH_INFO;
    }
    memcpy(b->cb_data, &v, 8);
    if (b->cb_indPtr) *b->cb_indPtr = 0;
    if (b->cb_lenPtr) *b->cb_lenPtr = 8;
    return SQL_SUCCESS;
}

// A number, date or time into its target.
SQLRETURN ConvertScalar(const Cell& v, int32_t cType, void* target, int64_t bufLen, int64_t* lenPtr, int* err,
                        int32_t scale, int32_t precision, uint16_t fractionDigits)
{
    switch (v.kind) {
    case CellKind::Signed:
    case CellKind::Unsigned: {
        const int isSigned = v.kind == CellKind::Signed;
        const uint64_t bits = isSigned ? static_cast<uint64_t>(v.i) : v.u;
        if (v.size == 1)
            return ConvertBYTE(static_cast<uint8_t>(bits), isSigned, cType, target, bufLen, lenPtr, err, scale,
                               precision);
        if (v.size == 2)
            return ConvertSHORT(static_cast<uint16_t>(bits), isSigned, cType, target, bufLen, lenPtr, err, scale,
                                precision);
        return ConvertLONG(static_cast<uint32_t>(bits), isSigned, cType, target, bufLen, lenPtr, err, scale,
                           precision);
    }
    case CellKind::Floating:
        if (v.size == 4)
            return ConvertFLOAT(static_cast<float>(v.d), cType, target, bufLen, lenPtr, err, scale, precision);
        return ConvertDOUBLE(v.d, cType, target, bufLen, lenPtr, err, scale, precision);
    case CellKind::Date: {
        const SQL_DATE_STRUCT d{v.ts.year, v.ts.month, v.ts.day};
        return ConvertDATE(&d, cType, target, bufLen, lenPtr, err);
    }
    case CellKind::Time: {
        const SQL_TIME_STRUCT t{v.ts.hour, v.ts.minute, v.ts.second};
        return ConvertTIME(&t, cType, target, bufLen, lenPtr, err, v.ts.fraction, fractionDigits);
    }
    case CellKind::Timestamp: return ConvertTIMESTAMP(&v.ts, cType, target, bufLen, lenPtr, fractionDigits, err);
    default: return CopyFail(err, ER_RESTRICTED_TYPE);
    }
}

// A call on a long value the agent serves in pieces: the pieces at hand are
// topped up until they fill the buffer (or the value ends), converted, and
// what the buffer did not take stays at hand for the next call. `first`
// starts the value (a NULL then needs nullType's target zeroed).
SQLRETURN ReadPieces(Stmt* stmt, ColBinding* b, int32_t cType, uint32_t columnType, bool first, int32_t nullType,
                     int32_t scale, int32_t precision)
{
    GETDATA_STATE& gd = stmt->st_getData;
    int* err = &stmt->st_error;
    if (first) {
        gd.gd_taken = 0;
        gd.gd_total = 0;
        gd.gd_beyond = SQL_NO_TOTAL;
        gd.gd_remaining = 0;
        gd.gd_split = 0;
    } else if (gd.gd_remaining == 0 && gd.gd_beyond == 0) {
        return SQL_NO_DATA;
    }
    const CellKind kind = CellKindOf(gd.gd_taken ? gd.gd_bindType : columnType);
    const uint64_t need = PieceNeed(cType, b->cb_bufLen, kind);
    // The first call asks at least once: whether the value is NULL, and its length.
    for (bool ask = first; ask || (gd.gd_remaining < need && gd.gd_beyond != 0); ask = false) {
        // (A value converted whole comes in pieces of kWholeChunk bytes.)
        const uint64_t want = need == UINT64_MAX ? kWholeChunk : need - std::min<uint64_t>(need, gd.gd_remaining);
        const int64_t before = gd.gd_taken;
        const int e = GetDataPiece(stmt, kind == CellKind::Wide ? (want + 1) / 2 : want, cType);
        if (e == ER_NO_DATA && first && gd.gd_total == -1) return NullValue(b, nullType, err);
        if (e == ER_NO_DATA) {
            if (gd.gd_remaining == 0 && !first) return SQL_NO_DATA;
            gd.gd_beyond = 0;
            break;
        }
        if (e) return CopyFail(err, e);
        // An agent that gives nothing although it said more follows ends the value.
        if (gd.gd_taken == before && want > 0) {
            gd.gd_beyond = 0;
            break;
        }
    }
    if (!b->cb_data) return CopyFail(err, ER_BAD_ARGUMENT);

    const Cell v = Cell::Of(CellKindOf(gd.gd_bindType), gd.gd_rest, gd.gd_remaining);
    const bool more = gd.gd_beyond != 0;
    Cell whole = v;
    if (more) whole.len = WholeCharacters(v, cType);
    // The length returned: exact where the copy is byte for byte or the
    // rest of the value is at hand; else not known.
    const bool sameUnits = cType == SQL_C_BINARY || (cType == SQL_C_CHAR && v.kind != CellKind::Wide) ||
                           (cType == SQL_C_WCHAR && v.kind == CellKind::Wide);
    uint64_t total = v.len;
    if (more) {
        total = sameUnits && gd.gd_beyond > 0 ? v.len + static_cast<uint64_t>(gd.gd_beyond)
                                              : static_cast<uint64_t>(static_cast<int64_t>(SQL_NO_TOTAL));
    }
    CopyProgress progress;
    progress.splitIn = gd.gd_split;
    SQLRETURN rc = ConvertText(whole, total, cType, b, err, scale, precision, &progress);
    if (rc == SQL_SUCCESS && TextCType(cType) && (more || progress.consumed < v.len)) {
        *err = ER_TRUNCATED;
        rc = SQL_SUCCESS_WITH_INFO;
    }
    RecordRest(gd, rc, cType, v, progress);
    return rc;
}

// A further call on the cell of the previous call. Returns false when the
// state does not describe this cell's value any more (the rows were
// replaced under it): the call then reads the cell afresh.
bool Continue(Stmt* stmt, ColBinding* b, const DSCOL& col, uint32_t row, SQLRETURN* rc)
{
    GETDATA_STATE& gd = stmt->st_getData;
    int* err = &stmt->st_error;
    const bool piece = col.dc_ind[row] == IND_LONGDATA;
    if (piece) {
        if (gd.gd_remaining == 0 && gd.gd_beyond == 0) {
            *rc = SQL_NO_DATA;
            return true;
        }
    } else {
        // The rest must still lie in this cell's storage: the cell itself, or
        // the block of a long value (checked without measuring the value).
        const auto r = static_cast<int32_t>(row);
        const bool block = col.dc_ind[row] != IND_NULL && DS_IsLongType(col.dc_type) &&
                           col.dc_width >= sizeof(LongDataCell);
        const Cell extent = block ? CellRead(col, r) : Cell::Of(CellKind::None, CellAt(col, r), col.dc_width);
        const auto rest = reinterpret_cast<uintptr_t>(gd.gd_rest);
        const auto start = reinterpret_cast<uintptr_t>(extent.p), end = start + extent.len;
        if (gd.gd_ownsPiece || gd.gd_bindType != col.dc_type || rest < start || rest > end ||
            gd.gd_remaining > end - rest)
            return false;
        if (gd.gd_remaining == 0) {
            *rc = SQL_NO_DATA;
            return true;
        }
    }
    if (b->cb_cType != static_cast<int32_t>(gd.gd_prevCType) && b->cb_cType != SQL_C_DEFAULT) {
        *rc = SQL_NO_DATA;
        return true;
    }
    const auto cType = static_cast<int32_t>(gd.gd_prevCType);
    if (piece) {
        *rc = ReadPieces(stmt, b, cType, col.dc_type, false, cType, 0, 0);
        return true;
    }
    if (!b->cb_data) {
        *rc = CopyFail(err, ER_BAD_ARGUMENT);
        return true;
    }
    const Cell v = Cell::Of(CellKindOf(gd.gd_bindType), gd.gd_rest, gd.gd_remaining);
    CopyProgress progress;
    progress.convertedIn = gd.gd_convLeft;
    progress.splitIn = gd.gd_split;
    *rc = ConvertText(v, v.len, cType, b, err, 0, 0, &progress);
    RecordRest(gd, *rc, cType, v, progress);
    return true;
}

SQLRETURN ReadNewCell(Stmt* stmt, uint32_t row, ColBinding* b, const DSCOL& col, const COLDESC& cd, int32_t cType,
                      bool bigintAsBinary, bool outMode);

// ---- Plain cells ----------------------------------------------------------------
//
// Most bound columns take their values as the storage holds them: an integer
// into an integer of its size, a date into its structure, a text that fits
// the buffer. Their conversion is a copy; it is decided here per cell, before
// the general road with its description, C type and conversion lookups.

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
inline decltype(auto) VisitPlain(Plain kind, F&& f)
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

PlainWay PlainWayOf(const DSCOL& col, int32_t cType)
{
    const StorageType& st = StorageOf(col.dc_type);
    PlainWay w;
    switch (st.layout) {
    case CellLayout::Scalar:
        if (col.dc_width < st.size) break;
        if (st.family == CellFamily::Bit) {
            // Its C type takes 0 and 1 alone: the others convert.
            if (cType == SQL_C_BIT) w = {Plain::Bit, 1};
            break;
        }
        if (st.family == CellFamily::Date && (cType == SQL_C_TYPE_TIMESTAMP || cType == SQL_C_TIMESTAMP)) {
            w = {Plain::DateToStamp, sizeof(SQL_TIMESTAMP_STRUCT)};
            break;
        }
        // A number, date or time into the C type whose buffer is a cell of
        // its storage type.
        if (FixedCBindType(cType) != col.dc_type) break;
        w.size = st.size;
        // (A timestamp's structure starts as a date's does.)
        w.kind = st.family == CellFamily::Date || st.family == CellFamily::Timestamp ? Plain::Date
                 : st.family == CellFamily::Time                                    ? Plain::Time
                                                                                     : Plain::Fixed;
        break;
    case CellLayout::Terminated:
        if (st.family == CellFamily::Char) {
            // (A 64-bit integer column keeps its value as decimal text.)
            if (cType == SQL_C_CHAR) w.kind = Plain::Text;
            if (cType == SQL_C_WCHAR) w.kind = Plain::TextToWide;
            if (cType == SQL_C_SBIGINT) w.kind = Plain::Digits;
        } else {
            if (cType == SQL_C_CHAR) w.kind = Plain::WideToText;
            if (cType == SQL_C_WCHAR) w.kind = Plain::Wide;
        }
        break;
    case CellLayout::Long:
        if (col.dc_width < sizeof(LongDataCell)) break;
        if (st.family == CellFamily::Char && cType == SQL_C_CHAR) w.kind = Plain::LongText;
        if (st.family == CellFamily::Wide && cType == SQL_C_WCHAR) w.kind = Plain::LongWide;
        break;
    default: break;
    }
    return w;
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

bool MeasurePlain(const PlainWay& way, const DSCOL& col, uint32_t row, const ColBinding& b, PlainCell* out)
{
    return VisitPlain(way.kind,
                      [&](auto k) { return MeasureAs<decltype(k)::value>(way.size, col, row, b, out); });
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
void WritePlain(const PlainWay& way, const DSCOL& col, uint32_t row, const PlainCell& c, ColBinding* b)
{
    if (c.null) {
        *b->cb_indPtr = SQL_NULL_DATA;
        SetNullTarget(b, b->cb_cType);
        return;
    }
    const uint8_t* cell = CellAt(col, static_cast<int32_t>(row));
    auto* out = static_cast<uint8_t*>(b->cb_data);
    VisitPlain(way.kind, [&](auto k) {
        if constexpr (decltype(k)::value != Plain::None) {
            PutValueAs<decltype(k)::value>(out, cell, c);
            if (b->cb_indPtr) *b->cb_indPtr = 0;
            if (b->cb_lenPtr) *b->cb_lenPtr = c.len;
        }
    });
}

// A column of a column-wise rowset, rows [from, end): measured, up to the
// first cell that is not a copy (returned), then written as WritePlain
// writes each cell. One loop per kind, so that the kind is decided once per
// column.
template <Plain K>
int32_t MeasureColumnAs(uint32_t size, const DSCOL& col, const ColBinding& b, int32_t from, int32_t end,
                        PlainCell* m)
{
    if constexpr (K == Plain::None) return from;
    for (int32_t k = from; k < end; ++k)
        if (!MeasureAs<K>(size, col, static_cast<uint32_t>(k), b, &m[k - from])) return k;
    return end;
}

template <Plain K>
void WriteColumnAs(const ColBinding& b, int64_t stride, const DSCOL& col, int32_t from, int32_t end,
                   const PlainCell* m)
{
    if constexpr (K == Plain::None) return;
    auto* base = static_cast<uint8_t*>(b.cb_data);
    for (int32_t k = from; k < end; ++k) {
        const PlainCell& c = m[k - from];
        int64_t* ind = b.cb_indPtr ? b.cb_indPtr + k : nullptr;
        int64_t* len = b.cb_lenPtr ? b.cb_lenPtr + k : nullptr;
        if (c.null) {
            ColBinding r = b;
            r.cb_data = base ? base + k * stride : nullptr;
            r.cb_indPtr = ind;
            r.cb_lenPtr = len;
            *ind = SQL_NULL_DATA;
            SetNullTarget(&r, b.cb_cType);
            continue;
        }
        PutValueAs<K>(base + k * stride, CellAt(col, k), c);
        if (ind) *ind = 0;
        if (len) *len = c.len;
    }
}

int32_t MeasureColumn(const PlainWay& way, const DSCOL& col, const ColBinding& b, int32_t from, int32_t end,
                      PlainCell* m)
{
    return VisitPlain(way.kind, [&](auto k) {
        return MeasureColumnAs<decltype(k)::value>(way.size, col, b, from, end, m);
    });
}

void WriteColumn(const PlainWay& way, const ColBinding& b, int64_t stride, const DSCOL& col, int32_t from,
                 int32_t end, const PlainCell* m)
{
    VisitPlain(way.kind, [&](auto k) { WriteColumnAs<decltype(k)::value>(b, stride, col, from, end, m); });
}

// Writes a cell whose conversion is a copy that fits, as the general road
// would: true; false, with nothing written, for any other cell.
bool PutPlain(const PlainWay& way, const DSCOL& col, uint32_t row, ColBinding* b)
{
    PlainCell c{};
    if (!MeasurePlain(way, col, row, *b, &c)) return false;
    WritePlain(way, col, row, c, b);
    return true;
}

}  // namespace

SQLRETURN GetColumn(Stmt* stmt, uint32_t row, ColBinding* b, DATASET* rows)
{
    if (!stmt) return SQL_ERROR;
    int* err = &stmt->st_error;
    const bool outMode = *err == ER_OUT_PARAMS;
    if (outMode) *err = ER_NONE;
    if (!b || !rows) return CopyFail(err, ER_BAD_ARGUMENT);

    const uint16_t column = b->cb_column;
    if ((column == 0 && !stmt->st_cursor.sc_useBookmarks) || column > rows->ds_ncols || !rows->ds_cols) {
        RS_TRACE("GetColumn: col out of range (%d,%d)", column, rows->ds_ncols);
        return CopyFail(err, ER_BAD_COLUMN_NUMBER);
    }
    if (column == 0) return ReadBookmark(stmt, row, b, err);

    const DSCOL& col = rows->ds_cols[column - 1];
    const uint32_t nrows = rows->ds_nrows > 0 ? static_cast<uint32_t>(rows->ds_nrows) : 0;
    GETDATA_STATE& gd = stmt->st_getData;
    if (gd.gd_column == column && static_cast<uint64_t>(gd.gd_row) == static_cast<uint64_t>(row) + 1 &&
        row < nrows && col.dc_data && col.dc_ind) {
        SQLRETURN rc;
        if (Continue(stmt, b, col, row, &rc)) return rc;
    }

    // A new cell.
    if (b->cb_indPtr) *b->cb_indPtr = 0;
    if (row >= nrows || !col.dc_data || !col.dc_ind) {
        RS_TRACE("GetColumn: row out of range (%d,%d)", static_cast<int>(row), static_cast<int>(nrows));
        return CopyFail(err, ER_CURSOR_STATE);
    }
    // An output parameter is described by its binding, not by a result
    // (filled only then: this runs for every cell a fetch delivers).
    COLDESC outDesc;
    const COLDESC* descs = nullptr;
    if (outMode) {
        outDesc = COLDESC{};
        outDesc.cd_type16 = b->cb_sqlType;
        outDesc.cd_sqltype = b->cb_sqlType;
        outDesc.cd_scale = b->cb_scale > 0 ? b->cb_scale : 0;
    } else if (!(descs = StmtDescribeResult(stmt))) {
        return SQL_ERROR;
    }
    // A copy leaves the state a converted cell leaves. (The trace shows
    // every conversion step: the general road then.)
    if (!g_rsTraceOn) {
        const PlainWay way = PlainWayOf(col, b->cb_cType);
        if (way.kind != Plain::None && PutPlain(way, col, row, b)) {
            GetDataReset(&gd);
            gd.gd_column = column;
            gd.gd_row = row + 1;
            // (A long value's rest lies in its block, as a conversion leaves it.)
            const bool longValue =
                (way.kind == Plain::LongText || way.kind == Plain::LongWide) && col.dc_ind[row] == IND_VALUE;
            gd.gd_rest = longValue ? CellRead(col, static_cast<int32_t>(row)).p : CellAt(col, static_cast<int32_t>(row));
            gd.gd_bindType = col.dc_type;
            return SQL_SUCCESS;
        }
    }
    static const COLDESC kNoDesc{};
    const COLDESC& cd = outMode ? outDesc : column <= stmt->st_ncols ? descs[column - 1] : kNoDesc;

    // The C type: SQL_C_DEFAULT by the column's SQL type, a BIGINT bound as
    // binary receives its 8-byte integer. bufferType is what the application's
    // buffer holds (it decides how a NULL zeroes it).
    int32_t cType = b->cb_cType;
    bool bigintAsBinary = false;
    if (cType == SQL_C_DEFAULT) {
        cType = AppDefaultCType(cd.cd_sqltype, OdbcVersion(stmt));
        if (b->cb_bufLen == 0) b->cb_bufLen = CTypeSize(cType);
    } else if (cType == SQL_C_BINARY && cd.cd_sqltype == SQL_BIGINT) {
        cType = SQL_C_SBIGINT;
        bigintAsBinary = true;
    }

    GetDataReset(&gd);
    gd.gd_column = column;
    gd.gd_row = row + 1;
    const SQLRETURN rc = ReadNewCell(stmt, row, b, col, cd, cType, bigintAsBinary, outMode);
    // A cell that could not be delivered (a type it does not convert to, no
    // indicator for its NULL, no buffer) stays unread: the next call reads
    // it afresh. A long value served in pieces cannot be read again.
    if (rc == SQL_ERROR && col.dc_ind[row] != IND_LONGDATA) GetDataReset(&gd);
    return rc;
}

namespace {

SQLRETURN ReadNewCell(Stmt* stmt, uint32_t row, ColBinding* b, const DSCOL& col, const COLDESC& cd, int32_t cType,
                      bool bigintAsBinary, bool outMode)
{
    int* err = &stmt->st_error;
    GETDATA_STATE& gd = stmt->st_getData;
    const uint16_t column = b->cb_column;
    int32_t precision = 0, scale = 0;
    if (cType == SQL_ARD_TYPE || cType == SQL_C_NUMERIC) {
        const DescRec* rec = DescGetRec(outMode ? stmt->st_APD : stmt->st_ARD, column);
        if (rec) {
            if (cType == SQL_ARD_TYPE) cType = rec->dr_conciseType;
            if (cType == SQL_C_NUMERIC) {
                precision = rec->dr_precision;
                scale = rec->dr_scale;
            }
        } else if (cType == SQL_ARD_TYPE) {
            return CopyFail(err, ER_BAD_C_TYPE);
        }
    }
    const int32_t bufferType = bigintAsBinary ? SQL_C_BINARY : cType;

    gd.gd_rest = CellAt(col, static_cast<int32_t>(row));
    gd.gd_bindType = col.dc_type;
    const int16_t ind = col.dc_ind[row];
    if (ind == IND_NULL) return NullValue(b, bufferType, err);

    if (ind == IND_LONGDATA) return ReadPieces(stmt, b, cType, col.dc_type, true, bufferType, scale, precision);
    if (!b->cb_data) return CopyFail(err, ER_BAD_ARGUMENT);

    const StorageType& st = StorageOf(col.dc_type);
    const bool fixed = st.layout == CellLayout::None || st.layout == CellLayout::Scalar;
    if (fixed) {
        if (st.layout == CellLayout::None) return CopyFail(err, ER_RESTRICTED_TYPE);
        if (col.dc_width < st.size) return CopyFail(err, ER_GENERAL);
    }
    Cell v = CellRead(col, static_cast<int32_t>(row));
    // A time with a fraction of a second is held in a timestamp's cell.
    if (v.kind == CellKind::Timestamp && SqlTypeOdbc3(cd.cd_type16) == SQL_TYPE_TIME) v.kind = CellKind::Time;
    const uint64_t total = v.len;
    if (!fixed) gd.gd_rest = v.p;
    const auto fractionDigits = static_cast<uint16_t>(cd.cd_scale);
    auto convert = [&](ColBinding* to, int32_t ct, CopyProgress* progress) {
        if (fixed)
            return ConvertScalar(v, ct, to->cb_data, to->cb_bufLen, to->cb_lenPtr, err, scale, precision,
                                 fractionDigits);
        if (v.kind == CellKind::Text && WholeNumberCType(ct) &&
            (cd.cd_type16 == SQL_NUMERIC || cd.cd_type16 == SQL_DECIMAL))
            return ConvertDecimalToWhole(v, ct, to, err);
        return ConvertText(v, total, ct, to, err, scale, precision, progress);
    };

    if (bigintAsBinary) {
        // The 8-byte integer, into a binary buffer that must hold it.
        int64_t n = 0;
        ColBinding tmp{};
        tmp.cb_data = &n;
        tmp.cb_bufLen = 8;
        const SQLRETURN rc = convert(&tmp, SQL_C_SBIGINT, nullptr);
        if (rc == SQL_ERROR) return rc;
        if (b->cb_bufLen < 0) return CopyFail(err, ER_BAD_LENGTH);
        return CopyOutData(&n, 8, 8, 0, 0, 0, b->cb_data, static_cast<uint64_t>(b->cb_bufLen), b->cb_lenPtr, err);
    }
    if (fixed) return convert(b, cType, nullptr);

    CopyProgress progress;
    const SQLRETURN rc = convert(b, cType, &progress);
    RecordRest(gd, rc, cType, v, progress);
    return rc;
}

}  // namespace

int32_t GetColumnsPlain(Stmt* stmt, const ROWSTATUS* rs, DATASET* rows, int32_t from, int32_t to,
                        const int64_t* strides)
{
    if (g_rsTraceOn || !stmt || !rs || !rows || !rows->ds_cols || stmt->st_cursor.sc_retrieveData == SQL_RD_OFF ||
        !StmtDescribeResult(stmt))
        return from;
    // The rows GetColumn would be called for end with the last one whose
    // status is neither SQL_ROW_NOROW nor SQL_ROW_ERROR; that one is left to
    // it. Before it, the rows in a run of SQL_ROW_SUCCESS from the first.
    const int32_t n = std::min({to, rs->rs_count, rows->ds_nrows});
    int32_t last = from - 1;
    for (int32_t k = from; k < n; ++k) {
        const int16_t st = RowStatusGet(rs, k + 1);
        if (st != SQL_ROW_NOROW && st != SQL_ROW_ERROR) last = k;
    }
    int32_t end = from;
    while (end < last && RowStatusGet(rs, end + 1) == SQL_ROW_SUCCESS) ++end;
    if (end == from) return from;
    // Every bound cell of those rows must be a copy: a cell that is not cuts
    // the run there, so that the rows from it on take the general road in
    // their order (and one that fails stops it as it would).
    struct Column {
        const ColBinding* b;
        const DSCOL* col;
        PlainWay way;
        int64_t stride;
    };
    std::vector<Column> cols;
    size_t nth = 0;
    for (const ColBindNode* node = stmt->st_boundCols; node; node = node->next, ++nth) {
        const ColBinding& b = node->cb;
        if (!b.cb_data && !b.cb_lenPtr && !b.cb_indPtr) continue;
        if (b.cb_column == 0) return from;
        if (b.cb_column > rows->ds_ncols) continue;
        const DSCOL& col = rows->ds_cols[b.cb_column - 1];
        const PlainWay way = PlainWayOf(col, b.cb_cType);
        if (way.kind == Plain::None || !col.dc_data || !col.dc_ind) return from;
        cols.push_back(Column{&b, &col, way, strides[nth]});
    }
    // Column-wise: each buffer steps by its stride, each length by 8 bytes.
    // Measured first, every column, then written.
    const auto span = static_cast<size_t>(end - from);
    std::vector<PlainCell> measured(cols.size() * span);
    for (size_t i = 0; i < cols.size(); ++i)
        end = MeasureColumn(cols[i].way, *cols[i].col, *cols[i].b, from, end, &measured[i * span]);
    for (size_t i = 0; i < cols.size(); ++i)
        WriteColumn(cols[i].way, *cols[i].b, cols[i].stride, *cols[i].col, from, end, &measured[i * span]);
    return end;
}

int GetDataPiece(Stmt* stmt, uint64_t maxBytes, int32_t /*cType*/)
{
    GETDATA_STATE& gd = stmt->st_getData;
    void* piece = nullptr;
    int32_t size = static_cast<int32_t>(std::min<int64_t>(gd.gd_taken, INT32_MAX)), type = BT_NONE, left = 0;
    const int e = rs_get_long_data(stmt, gd.gd_column, gd.gd_row, maxBytes, &piece, &size, &type, &left);
    if (e) {
        free(piece);
        if (e == ER_NO_DATA && left == -1) gd.gd_total = -1;
        return e;
    }
    gd.gd_total = left;
    // A piece handed over as a long cell: its block.
    const StorageType& st = StorageOf(static_cast<uint32_t>(type));
    if (piece && st.layout == CellLayout::Long) {
        const LongDataCell ld = CellLong(static_cast<const uint8_t*>(piece));
        free(piece);
        piece = ld.ld_data;
        size = static_cast<int32_t>(LongBytes(st.type, ld.ld_length));
        type = static_cast<int32_t>(StorageTypeFor(st.family, CellLayout::Padded));
    }
    if (size < 0 || !piece) size = 0;
    gd.gd_taken += size;
    gd.gd_beyond = left == SQL_NO_TOTAL ? SQL_NO_TOTAL : std::max<int64_t>(0, static_cast<int64_t>(left) - size);
    if (type != BT_NONE) gd.gd_bindType = static_cast<uint32_t>(type);
    if (size == 0) {
        free(piece);
        return ER_NONE;
    }
    // After the bytes at hand, which the buffer did not take yet.
    if (gd.gd_remaining > 0) {
        auto* both = static_cast<uint8_t*>(malloc(static_cast<size_t>(gd.gd_remaining) + static_cast<size_t>(size)));
        if (!both) {
            free(piece);
            return ER_NO_MEMORY;
        }
        memcpy(both, gd.gd_rest, gd.gd_remaining);
        memcpy(both + gd.gd_remaining, piece, static_cast<size_t>(size));
        free(piece);
        piece = both;
        size += static_cast<int32_t>(gd.gd_remaining);
    }
    ReleasePiece(gd);
    gd.gd_piece = piece;
    gd.gd_ownsPiece = 1;
    gd.gd_rest = piece;
    gd.gd_remaining = static_cast<uint32_t>(size);
    return ER_NONE;
}

void GetDataReset(GETDATA_STATE* state)
{
    if (!state) return;
    ReleasePiece(*state);
    *state = GETDATA_STATE{};
    state->gd_convLeft = -1;
}

void SetNullTarget(ColBinding* b, int32_t cType)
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

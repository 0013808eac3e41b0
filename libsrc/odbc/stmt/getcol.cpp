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
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/conv.h"
#include "rowset/dataset.h"
#include "rowset/rowstatus.h"
#include "rowset/rstrace.h"
#include "rowset/strcopy.h"

namespace {

SQLRETURN Fail(int* err, int code)
{
    *err = code;
    return SQL_ERROR;
}

// A piece served by the agent: a long cell record, or the bytes themselves.
Cell PieceValue(const GETDATA_STATE& gd)
{
    if (DS_IsLongType(gd.gd_bindType) && gd.gd_rest)
        return CellReadAt(gd.gd_bindType, static_cast<const uint8_t*>(gd.gd_rest), sizeof(LongDataCell));
    return Cell::Of(CellKindOf(gd.gd_bindType), gd.gd_rest, gd.gd_rest ? gd.gd_remaining : 0);
}

void ReleasePiece(GETDATA_STATE& gd)
{
    if (gd.gd_ownsPiece && gd.gd_rest) {
        void* piece = const_cast<void*>(gd.gd_rest);
        if (DS_IsLongType(gd.gd_bindType)) {
            LongDataCell ld;
            memcpy(&ld, piece, sizeof ld);
            free(ld.ld_data);
        }
        free(piece);
        gd.gd_rest = nullptr;
    }
    gd.gd_ownsPiece = 0;
}

int32_t OdbcVersion(const Stmt* stmt)
{
    const Conn* cn = stmt->st_conn;
    return cn && cn->cn_env ? cn->cn_env->en_odbcVersion : SQL_OV_ODBC3;
}

// Bytes of a long value to ask for so that the piece fits the buffer with
// its terminator.
uint64_t PieceSize(int32_t cType, int64_t bufLen, int32_t columnType)
{
    if (bufLen <= 0) return 0;
    const auto L = static_cast<uint64_t>(bufLen);
    switch (cType) {
    case SQL_C_CHAR: return L - 1;
    case SQL_C_WCHAR: return (L - 1) / 2;
    case SQL_C_BINARY: return StorageOf(static_cast<uint32_t>(columnType)).family == CellFamily::Wide ? L / 2 : L;
    default: return L;
    }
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
void RecordRest(GETDATA_STATE& gd, SQLRETURN rc, int32_t cType, const Cell& v, const CopyProgress& progress,
                bool piece)
{
    if (rc == SQL_SUCCESS_WITH_INFO && TextCType(cType)) {
        gd.gd_prevCType = static_cast<uint32_t>(cType);
        if (!piece) {
            const uint64_t consumed = std::min(progress.consumed, v.len);
            gd.gd_rest = v.p + consumed;
            gd.gd_remaining = static_cast<uint32_t>(v.len - consumed);
            gd.gd_convLeft = progress.convertedLeft;
        }
        return;
    }
    if (!piece) gd.gd_rest = v.p;
    gd.gd_remaining = 0;
}

// A NULL value: the indicator says so and the target is zeroed.
SQLRETURN NullValue(ColBinding* b, int32_t cType, int* err)
{
    if (!b->cb_indPtr) return Fail(err, ER_NEED_INDICATOR);
    *b->cb_indPtr = SQL_NULL_DATA;
    SetNullTarget(b, cType);
    return SQL_SUCCESS;
}

SQLRETURN ReadBookmark(Stmt* stmt, uint32_t row, ColBinding* b, int* err)
{
    const int32_t cType = b->cb_cType;
    if (cType != SQL_C_BINARY && cType != SQL_C_UBIGINT) return Fail(err, ER_BAD_C_TYPE);
    if (!b->cb_data) return Fail(err, ER_BAD_ARGUMENT);
    int32_t bookmark = 0;
    const int e = g_cursorServices.getBookmark(&stmt->st_cursor, static_cast<int32_t>(std::min<uint32_t>(row, INT32_MAX)),
                                  &bookmark);
    if (e) return Fail(err, e);
    const int64_t v = bookmark;
    // As SQL_C_BINARY (a variable bookmark) the buffer length holds: a
    // shorter buffer gets the first bytes and 01004.
    if (cType == SQL_C_BINARY && b->cb_bufLen < 8) {
        if (b->cb_bufLen < 0) return Fail(err, ER_BAD_LENGTH);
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
        return ConvertTIME(&t, cType, target, bufLen, lenPtr, err);
    }
    case CellKind::Timestamp: return ConvertTIMESTAMP(&v.ts, cType, target, bufLen, lenPtr, fractionDigits, err);
    default: return Fail(err, ER_RESTRICTED_TYPE);
    }
}

// A further call on the cell of the previous call. Returns false when the
// state does not describe this cell's value any more (the rows were
// replaced under it): the call then reads the cell afresh.
bool Continue(Stmt* stmt, ColBinding* b, const DSCOL& col, uint32_t row, SQLRETURN* rc)
{
    GETDATA_STATE& gd = stmt->st_getData;
    int* err = &stmt->st_error;
    const bool piece = col.dc_ind[row] == IND_LONGDATA;
    Cell v;
    uint64_t total;
    if (!piece) {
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
        const int e = GetDataPiece(stmt, PieceSize(cType, b->cb_bufLen, static_cast<int32_t>(col.dc_type)), cType);
        if (e) {
            *rc = e == ER_NO_DATA ? SQL_NO_DATA : Fail(err, e);
            return true;
        }
        v = PieceValue(gd);
        total = gd.gd_total < 0 ? v.len : static_cast<uint64_t>(gd.gd_total);
    } else {
        v = Cell::Of(CellKindOf(gd.gd_bindType), gd.gd_rest, gd.gd_remaining);
        total = v.len;
    }
    if (!b->cb_data) {
        *rc = Fail(err, ER_BAD_ARGUMENT);
        return true;
    }
    CopyProgress progress;
    if (!piece) progress.convertedIn = gd.gd_convLeft;
    *rc = ConvertText(v, total, cType, b, err, 0, 0, &progress);
    RecordRest(gd, *rc, cType, v, progress, piece);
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

enum class Plain : uint8_t { None, Fixed, Text, WideToText, Wide, Digits };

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
    case Plain::Text: return f(std::integral_constant<Plain, Plain::Text>{});
    case Plain::WideToText: return f(std::integral_constant<Plain, Plain::WideToText>{});
    case Plain::Wide: return f(std::integral_constant<Plain, Plain::Wide>{});
    case Plain::Digits: return f(std::integral_constant<Plain, Plain::Digits>{});
    default: return f(std::integral_constant<Plain, Plain::None>{});
    }
}

PlainWay PlainWayOf(const DSCOL& col, int32_t cType)
{
    PlainWay w;
    auto fixed = [&](bool match) {
        const uint32_t size = StorageOf(col.dc_type).size;
        if (match && col.dc_width >= size) w = PlainWay{Plain::Fixed, size};
    };
    switch (col.dc_type) {
    case BT_SMALLINT: fixed(cType == SQL_C_SHORT || cType == SQL_C_SSHORT); break;
    case BT_INTEGER: fixed(cType == SQL_C_LONG || cType == SQL_C_SLONG); break;
    case BT_REAL: fixed(cType == SQL_C_FLOAT); break;
    case BT_DOUBLE: fixed(cType == SQL_C_DOUBLE); break;
    case BT_DATE: fixed(cType == SQL_C_DATE || cType == SQL_C_TYPE_DATE); break;
    case BT_TIME: fixed(cType == SQL_C_TIME || cType == SQL_C_TYPE_TIME); break;
    case BT_TIMESTAMP: fixed(cType == SQL_C_TIMESTAMP || cType == SQL_C_TYPE_TIMESTAMP); break;
    case BT_CSTRING:
        // (A 64-bit integer column keeps its value as decimal text.)
        if (cType == SQL_C_CHAR) w.kind = Plain::Text;
        if (cType == SQL_C_SBIGINT) w.kind = Plain::Digits;
        break;
    case BT_WSTRING:
        if (cType == SQL_C_CHAR) w.kind = Plain::WideToText;
        if (cType == SQL_C_WCHAR) w.kind = Plain::Wide;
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
    const uint8_t* cell = col.dc_data + static_cast<uint64_t>(row) * col.dc_width;
    switch (K) {
    case Plain::Fixed:
        out->len = size;
        return true;
    case Plain::Text: {
        const size_t n = strnlen(reinterpret_cast<const char*>(cell), col.dc_width);
        out->len = static_cast<int64_t>(n);
        return b.cb_bufLen > out->len;
    }
    case Plain::WideToText:
    case Plain::Wide: {
        // The units up to the terminator; as text, ASCII alone is a copy in
        // every code page the driver takes.
        const uint32_t most = col.dc_width / 2;
        uint32_t n = 0;
        uint16_t any = 0;
        for (; n < most; ++n) {
            uint16_t u;
            memcpy(&u, cell + 2 * n, 2);
            if (u == 0) break;
            any |= u;
        }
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
    if constexpr (K == Plain::Fixed) {
        memcpy(out, cell, n);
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
    const uint8_t* cell = col.dc_data + static_cast<uint64_t>(row) * col.dc_width;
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
        PutValueAs<K>(base + k * stride, col.dc_data + static_cast<uint64_t>(k) * col.dc_width, c);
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
    if (!b || !rows) return Fail(err, ER_BAD_ARGUMENT);

    const uint16_t column = b->cb_column;
    if ((column == 0 && !stmt->st_cursor.sc_useBookmarks) || column > rows->ds_ncols || !rows->ds_cols) {
        RS_TRACE("GetColumn: col out of range (%d,%d)", column, rows->ds_ncols);
        return Fail(err, ER_BAD_COLUMN_NUMBER);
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
        return Fail(err, ER_CURSOR_STATE);
    }
    const COLDESC* descs = StmtDescribeResult(stmt);
    if (!descs) return SQL_ERROR;
    // A copy leaves the state a converted cell leaves. (The trace shows
    // every conversion step: the general road then.)
    if (!g_rsTraceOn) {
        const PlainWay way = PlainWayOf(col, b->cb_cType);
        if (way.kind != Plain::None && PutPlain(way, col, row, b)) {
            GetDataReset(&gd);
            gd.gd_column = column;
            gd.gd_row = row + 1;
            gd.gd_rest = col.dc_data + static_cast<uint64_t>(row) * col.dc_width;
            gd.gd_bindType = col.dc_type;
            return SQL_SUCCESS;
        }
    }
    static const COLDESC kNoDesc{};
    const COLDESC& cd = column <= stmt->st_ncols ? descs[column - 1] : kNoDesc;

    // The C type: SQL_C_DEFAULT by the column's SQL type, a BIGINT bound as
    // binary receives its 8-byte integer. bufferType is what the application's
    // buffer holds (it decides how a NULL zeroes it).
    int32_t cType = b->cb_cType;
    bool bigintAsBinary = false;
    if (cType == SQL_C_DEFAULT) {
        const int32_t version = OdbcVersion(stmt);
        const int32_t sqlType = cd.cd_sqltype;
        const bool wideSql = sqlType == SQL_WCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR;
        cType = version == SQL_OV_ODBC2 && wideSql ? SQL_C_CHAR : DefaultCType(sqlType, version);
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
            return Fail(err, ER_BAD_C_TYPE);
        }
    }
    const int32_t bufferType = bigintAsBinary ? SQL_C_BINARY : cType;

    const uint8_t* cell = CellAt(col, static_cast<int32_t>(row));
    gd.gd_rest = cell;
    gd.gd_bindType = col.dc_type;
    const int16_t ind = col.dc_ind[row];
    if (ind == IND_NULL) return NullValue(b, bufferType, err);

    Cell v;
    uint64_t total = 0;
    const bool piece = ind == IND_LONGDATA;
    if (piece) {
        const int e = GetDataPiece(stmt, PieceSize(cType, b->cb_bufLen, cd.cd_bindtype), cType);
        if (e == ER_NO_DATA && gd.gd_total == -1) return NullValue(b, bufferType, err);
        if (e == ER_NO_DATA) return SQL_NO_DATA;
        if (e) return Fail(err, e);
        v = PieceValue(gd);
        total = gd.gd_total < 0 ? v.len : static_cast<uint64_t>(gd.gd_total);
    }
    if (!b->cb_data) return Fail(err, ER_BAD_ARGUMENT);

    const StorageType& st = StorageOf(col.dc_type);
    const bool fixed = !piece && (st.layout == CellLayout::None || st.layout == CellLayout::Scalar);
    if (fixed) {
        if (st.layout == CellLayout::None) return Fail(err, ER_RESTRICTED_TYPE);
        if (col.dc_width < st.size) return Fail(err, ER_GENERAL);
    }
    if (!piece) {
        v = CellRead(col, static_cast<int32_t>(row));
        total = v.len;
        if (!fixed) gd.gd_rest = v.p;
    }
    const auto fractionDigits = static_cast<uint16_t>(cd.cd_scale);
    auto convert = [&](ColBinding* to, int32_t ct, CopyProgress* progress) {
        if (fixed)
            return ConvertScalar(v, ct, to->cb_data, to->cb_bufLen, to->cb_lenPtr, err, scale, precision,
                                 fractionDigits);
        if (!piece && v.kind == CellKind::Text && WholeNumberCType(ct) &&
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
        if (b->cb_bufLen < 0) return Fail(err, ER_BAD_LENGTH);
        return CopyOutData(&n, 8, 8, 0, 0, 0, b->cb_data, static_cast<uint64_t>(b->cb_bufLen), b->cb_lenPtr, err);
    }
    if (fixed) return convert(b, cType, nullptr);

    CopyProgress progress;
    const SQLRETURN rc = convert(b, cType, &progress);
    RecordRest(gd, rc, cType, v, progress, piece);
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
    ReleasePiece(gd);
    const void* piece = nullptr;
    uint32_t size = 0, type = BT_NONE;
    int32_t total = 0;
    const int e = rs_get_long_data(stmt, gd.gd_column, gd.gd_row, maxBytes, &piece, &size, &type, &total);
    gd.gd_rest = piece;
    gd.gd_remaining = size;
    gd.gd_bindType = type;
    gd.gd_total = total;
    if (piece) gd.gd_ownsPiece = 1;
    if (e) return e;
    if (piece && size) return ER_NONE;
    return total != 0 && maxBytes == 0 ? ER_NONE : ER_NO_DATA;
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

// GetColumn: one dataset cell into one application buffer, with the
// statement's piecewise SQLGetData state. A cell whose conversion is a copy
// takes the copy road (getcol_plain.h); a long value the agent serves in
// pieces is read in getcol_pieces.cpp.
#include "odbc/stmt/getcol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sqlext.h>

#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/envr.h"
#include "odbc/stmt/ctypes.h"
#include "odbc/stmt/cursor_services.h"
#include "odbc/stmt/getcol_parts.h"
#include "odbc/stmt/getcol_plain.h"
#include "odbc/stmt/stmt.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/conv.h"
#include "rowset/dataset.h"
#include "rowset/rstrace.h"
#include "rowset/strcopy.h"

namespace getcol {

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

}  // namespace getcol

using namespace getcol;

namespace {

int32_t OdbcVersion(const Stmt* stmt)
{
    const Conn* cn = stmt->st_conn;
    return cn && cn->cn_env ? cn->cn_env->en_odbcVersion : SQL_OV_ODBC3;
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

void GetDataReset(GETDATA_STATE* state)
{
    if (!state) return;
    ReleasePiece(*state);
    *state = GETDATA_STATE{};
    state->gd_convLeft = -1;
}

void SetNullTarget(ColBinding* b, int32_t cType) { ZeroNullTarget(b, cType); }

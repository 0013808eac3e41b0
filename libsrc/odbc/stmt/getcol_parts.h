// What the files of GetColumn share (not for other files): the steps the
// reading of a cell (getcol.cpp) and of a long value in pieces
// (getcol_pieces.cpp) take from each other.
#pragma once
#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "agent/errcodes.h"
#include "odbc/stmt/ctypes.h"
#include "odbc/stmt/getcol.h"
#include "odbc/stmt/stmt.h"
#include "rowset/cell.h"
#include "rowset/getdata.h"
#include "rowset/strcopy.h"

namespace getcol {

// Frees a piece the state owns.
inline void ReleasePiece(GETDATA_STATE& gd)
{
    if (gd.gd_ownsPiece) free(gd.gd_piece);
    gd.gd_piece = nullptr;
    gd.gd_ownsPiece = 0;
}

// The character, wide and binary converters, with the piecewise progress.
SQLRETURN ConvertText(const Cell& v, uint64_t total, int32_t cType, ColBinding* b, int* err, int32_t scale,
                      int32_t precision, CopyProgress* progress);

// After a character, wide or binary conversion: a truncated value keeps its
// rest (and the converted length of the rest, so that a long value is not
// measured again for every piece) for the next call on the same cell; any
// other outcome leaves none.
inline void RecordRest(GETDATA_STATE& gd, SQLRETURN rc, int32_t cType, const Cell& v, const CopyProgress& progress)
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
inline SQLRETURN NullValue(ColBinding* b, int32_t cType, int* err)
{
    if (!b->cb_indPtr) return CopyFail(err, ER_NEED_INDICATOR);
    *b->cb_indPtr = SQL_NULL_DATA;
    SetNullTarget(b, cType);
    return SQL_SUCCESS;
}

// A call on a long value the agent serves in pieces: the pieces at hand are
// topped up until they fill the buffer (or the value ends), converted, and
// what the buffer did not take stays at hand for the next call. `first`
// starts the value (a NULL then needs nullType's target zeroed).
SQLRETURN ReadPieces(Stmt* stmt, ColBinding* b, int32_t cType, uint32_t columnType, bool first, int32_t nullType,
                     int32_t scale, int32_t precision);

}  // namespace getcol

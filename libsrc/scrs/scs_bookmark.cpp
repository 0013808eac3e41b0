#include <sqlext.h>

#include "agent/errcodes.h"
#include "rowset/rowstatus.h"
#include "scrs/scs.h"

namespace {

// A rowset is current unless the cursor stands before the first row (0) or
// after the last (-3); -2 is every row of the current rowset (SQLSetPos
// row 0), whose bookmarks a refresh delivers.
bool Positioned(const SCCTX* sc) { return sc->sc_rowPos > 0 || sc->sc_rowPos == -2; }

bool RowInError(const SCCTX* sc, int32_t row)
{
    const ROWSTATUS* rs = sc->sc_rowStatus;
    return rs && rs->rs_status && row < rs->rs_count && rs->rs_status[row] == SQL_ROW_ERROR;
}

// sc_firstRow + row; false when that is no 32-bit row number.
bool RowNumber(const SCCTX* sc, int32_t row, int32_t* out)
{
    const int64_t n = static_cast<int64_t>(sc->sc_firstRow) + row;
    if (n > INT32_MAX) return false;
    *out = static_cast<int32_t>(n);
    return true;
}

}  // namespace

int SCS_GetBookmark(SCCTX* sc, int32_t row, int32_t* bookmark)
{
    if (!sc || !bookmark || row < 0 || row >= sc->sc_rowsetSize) return ER_BAD_ARGUMENT;
    *bookmark = 0;
    if (!Positioned(sc)) return ER_CURSOR_STATE;
    if (!ScKindNumbered(SCS_Kind(sc))) return ER_NOT_CAPABLE;
    int32_t n;
    if (!RowNumber(sc, row, &n) || RowInError(sc, row)) return ER_BAD_CURSOR_POS;
    *bookmark = n;
    return ER_NONE;
}

int SCS_RowBookmark(SCCTX* sc, int32_t row, int32_t* rowNumber)
{
    if (!sc || !rowNumber) return ER_BAD_ARGUMENT;
    if (!ScKindNumbered(SCS_Kind(sc))) {
        *rowNumber = 0;
        return ER_NONE;
    }
    if (row < 0 || row >= sc->sc_rowsetSize) return ER_BAD_ARGUMENT;
    if (!Positioned(sc)) return ER_CURSOR_STATE;
    int32_t n;
    if (!RowNumber(sc, row, &n) || RowInError(sc, row)) return ER_BAD_CURSOR_POS;
    *rowNumber = n;
    return ER_NONE;
}

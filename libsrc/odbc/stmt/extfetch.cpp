#include "odbc/stmt/extfetch.h"

#include <sqlext.h>

#include <cstring>
#include <vector>

#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/conn.h"
#include "odbc/stmt/bind.h"
#include "odbc/stmt/cursor_services.h"
#include "odbc/stmt/fetch.h"
#include "odbc/stmt/getcol.h"
#include "odbc/stmt/stmt.h"
#include "rowset/rowstatus.h"

namespace {

SQLRETURN fail(Stmt* s, int code)
{
    s->st_error = code;
    return SQL_ERROR;
}

}  // namespace

bool StmtUsesRowsets(const Stmt* s)
{
    return g_cursorServices.kind(&s->st_cursor) != ScKind::ForwardOnly || s->st_cursor.sc_rowsetSize != 1;
}

int32_t StmtRowsetRow(const Stmt* s)
{
    const SCCTX& c = s->st_cursor;
    if (!c.sc_rowStatus || c.sc_rowPos < 1) return -1;
    return c.sc_rowPos - 1;
}

namespace {

// The rowset fetch; copyRow 0 copies the whole rowset into the buffers,
// else only that row (1-based).
SQLRETURN scroll_and_copy(Stmt* s, uint16_t fetchType, int64_t row, uint64_t* rowsFetched, uint16_t* statusArray,
                          uint32_t copyRow)
{
    SCCTX& c = s->st_cursor;
    if (!s->st_conn->cn_hasScrlCurs) return fail(s, ER_NOT_SUPPORTED);
    StmtApplyBindOffset(s);
    c.sc_appRowStatus = statusArray;
    const ScKind kind = g_cursorServices.kind(&c);
    const bool scrolls = kind != ScKind::ForwardOnly;
    if (s->st_paramsetSize > 1 && fetchType != SQL_FETCH_NEXT && scrolls) return fail(s, ER_PARAM_ARRAY_POSITIONED);
    if (int e = g_cursorServices.takes(&c, fetchType)) return fail(s, e);
    if (kind == ScKind::Mixed && c.sc_keysetSize < c.sc_rowsetSize) return fail(s, ER_BAD_ROW_VALUE);
    if (!StmtResultOpen(s)) return fail(s, ER_CURSOR_STATE);
    if (!StmtDescribeResult(s)) return SQL_ERROR;
    StmtFreeRows(s);
    // Offsets beyond 32 bits cannot name a row: they are clamped, which
    // lands before or after the result.
    const int32_t row32 = row > INT32_MAX ? INT32_MAX : row < -INT32_MAX ? -INT32_MAX : static_cast<int32_t>(row);
    uint32_t rows = 0;
    const int rc = g_cursorServices.scroll(&c, fetchType, row32, &rows);
    if (rowsFetched) *rowsFetched = rows;
    if (rc == ER_NO_DATA) {
        if (statusArray)
            for (int32_t i = 0; i < c.sc_rowsetSize; ++i) statusArray[i] = SQL_ROW_NOROW;
        return SQL_NO_DATA;
    }
    if (rc && rc != ER_FETCH_BEFORE_FIRST) return fail(s, rc);
    if (!scrolls) s->st_rowNumber += rows;
    const SQLRETURN copied = CopyRowset(s, statusArray, copyRow, -1);
    if (rc == 0 || copied == SQL_ERROR) return copied;
    // The first rowset in place of one that began before it.
    if (copied == SQL_SUCCESS) s->st_error = ER_FETCH_BEFORE_FIRST;
    return SQL_SUCCESS_WITH_INFO;
}

}  // namespace

SQLRETURN ExtendedFetchCore(Stmt* s, uint16_t fetchType, int64_t row, uint64_t* rowsFetched, uint16_t* statusArray)
{
    return scroll_and_copy(s, fetchType, row, rowsFetched, statusArray, 0);
}

SQLRETURN FetchNextRowV2(Stmt* s)
{
    // ODBC 2's SQLFetch moves one row and fills row 1 of the buffers, which
    // may be bound for one row only: the rowset starts one row further on
    // and only its first row is copied.
    const SCCTX& c = s->st_cursor;
    const bool started = c.sc_rowPos != 0 && c.sc_rowStatus;
    if (c.sc_rowsetSize <= 1 || !started) return scroll_and_copy(s, SQL_FETCH_NEXT, 1, nullptr, nullptr, 1);
    return scroll_and_copy(s, SQL_FETCH_RELATIVE, 1, nullptr, nullptr, 1);
}

SQLRETURN CopyRowset(Stmt* s, uint16_t* statusArray, uint32_t row, int32_t operation)
{
    SCCTX& c = s->st_cursor;
    ROWSTATUS* rs = c.sc_rowStatus;
    DATASET* rows = rs ? rs->rs_rows : nullptr;
    // Each bound column's element distances, once per call.
    std::vector<int64_t> strides;
    for (ColBindNode* n = s->st_boundCols; n; n = n->next) strides.push_back(BoundDataStride(s, n->cb));
    const int64_t lenStride = BoundLenStride(s);
    const uint16_t* ops = s->st_ARD ? s->st_ARD->de_arrayStatusPtr : nullptr;
    const int32_t R = static_cast<uint16_t>(c.sc_rowsetSize);
    const int32_t from = row == 0 ? 0 : static_cast<int32_t>(row) - 1;
    const int32_t to = row == 0 ? R : static_cast<int32_t>(row);
    SQLRETURN result = SQL_SUCCESS;
    int counted = 0, errors = 0;
    // Rows whose every bound cell is a plain copy go a column at a time.
    const int32_t copied =
        BoundRowSize(s) == 0 && operation == -1 ? GetColumnsPlain(s, rs, rows, from, to, strides.data()) : from;
    for (int32_t k = from; k < to; ++k) {
        if (operation != -1 && ops && ops[k] == SQL_ROW_IGNORE) continue;
        s->st_getData.gd_column = 0;
        s->st_getData.gd_row = 0;
        int16_t st = RowStatusGet(rs, k + 1);
        if (k >= rs->rs_count) st = SQL_ROW_NOROW;
        if (statusArray) statusArray[k] = static_cast<uint16_t>(st);
        if (st == SQL_ROW_NOROW) continue;
        ++counted;
        if (st == SQL_ROW_ERROR) {
            ++errors;
            s->st_error = ER_GENERAL;
            result = SQL_SUCCESS_WITH_INFO;
            continue;
        }
        SQLRETURN rowResult = SQL_SUCCESS;
        size_t col = 0;
        for (ColBindNode* n = s->st_boundCols; n && k >= copied; n = n->next, ++col) {
            ColBinding b = n->cb;
            const bool onlyBookmark = st == SQL_ROW_DELETED || c.sc_retrieveData == SQL_RD_OFF;
            if (onlyBookmark && b.cb_column != 0) continue;
            if (!b.cb_data && !b.cb_lenPtr && !b.cb_indPtr) continue;
            if (b.cb_data) b.cb_data = static_cast<uint8_t*>(b.cb_data) + k * strides[col];
            // SQL_COLUMN_IGNORE in the length is an input of changes only:
            // rows delivered into the buffers fill every bound column.
            if (b.cb_lenPtr)
                b.cb_lenPtr = reinterpret_cast<int64_t*>(reinterpret_cast<uint8_t*>(b.cb_lenPtr) + k * lenStride);
            if (b.cb_indPtr)
                b.cb_indPtr = reinterpret_cast<int64_t*>(reinterpret_cast<uint8_t*>(b.cb_indPtr) + k * lenStride);
            if (!rows || (b.cb_column > 0 && (k >= rows->ds_nrows || b.cb_column > rows->ds_ncols))) continue;
            const SQLRETURN r = GetColumn(s, static_cast<uint32_t>(k), &b, rows);
            if (r != SQL_SUCCESS) rowResult = r;
        }
        if (operation == SQL_REFRESH && statusArray && (st == SQL_ROW_UPDATED || st == SQL_ROW_ADDED))
            statusArray[k] = SQL_ROW_SUCCESS;
        if (rowResult != SQL_SUCCESS) result = rowResult;
        if (rowResult == SQL_ERROR) break;
    }
    if (result == SQL_SUCCESS_WITH_INFO && counted > 0 && errors == counted) result = SQL_ERROR;
    return result;
}

SQLRETURN FetchScrollCore(Stmt* s, uint16_t orientation, int64_t offset)
{
    uint16_t* status = s->st_IRD ? s->st_IRD->de_arrayStatusPtr : nullptr;
    if (orientation == SQL_FETCH_BOOKMARK) {
        if (!s->st_bookmarkPtr) return fail(s, ER_BAD_FETCH_TYPE);
        int32_t bookmark = 0;
        memcpy(&bookmark, s->st_bookmarkPtr, sizeof bookmark);
        // Rows counted from the bookmarked one: the positioning rules say
        // where that lands.
        offset += bookmark;
    }
    return ExtendedFetchCore(s, orientation, offset, s->st_rowsFetchedPtr, status);
}

SQLRETURN ExtendedFetchImpl(Stmt* s, SQLUSMALLINT type, SQLLEN row, SQLULEN* rowsFetched, SQLUSMALLINT* status)
{
    return ExtendedFetchCore(s, type, row, rowsFetched, status);
}

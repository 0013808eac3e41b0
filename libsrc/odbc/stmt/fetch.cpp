// The forward road of a result: the agent fills a row block many rows at a
// time, and SQLFetch hands it out one row per call into the bound buffers;
// SQLGetData reads the row last handed out.
#include "odbc/stmt/fetch.h"

#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/envr.h"
#include "odbc/stmt/cursor_services.h"
#include "odbc/stmt/extfetch.h"
#include "odbc/stmt/getcol.h"
#include "odbc/stmt/stmt.h"
#include "rowset/dataset.h"
#include "rowset/rowstatus.h"

namespace {

SQLRETURN fail(Stmt* s, int code)
{
    s->st_error = code;
    return SQL_ERROR;
}

}  // namespace

// Recomputes the bound pointers from the ARD's records and bind offset.
void StmtApplyBindOffset(Stmt* s)
{
    Desc* ard = s->st_ARD;
    if (!ard || !ard->de_bindOffsetPtr) return;
    const int64_t off = *ard->de_bindOffsetPtr;
    const int n = DescRecCount(ard);
    for (int i = 0; i <= n; ++i) {
        ColBinding* cb = StmtFindBoundCol(i, s);
        const DescRec* r = cb ? DescGetRec(ard, i) : nullptr;
        if (!r) continue;
        if (r->dr_dataPtr) cb->cb_data = static_cast<uint8_t*>(r->dr_dataPtr) + off;
        if (r->dr_indicatorPtr) cb->cb_indPtr = reinterpret_cast<int64_t*>(reinterpret_cast<uint8_t*>(r->dr_indicatorPtr) + off);
        if (r->dr_octetLengthPtr) cb->cb_lenPtr = reinterpret_cast<int64_t*>(reinterpret_cast<uint8_t*>(r->dr_octetLengthPtr) + off);
    }
}

namespace {

bool block_used_up(const Stmt* s)
{
    return s->st_rowBlock.ds_nrows <= 0 || s->st_rowIndex >= static_cast<uint32_t>(s->st_rowBlock.ds_nrows);
}

// Refills the row block; SQL_ERROR with the agent's messages moved. The
// agent refills the block's buffers where they fit; none of its old rows
// can be handed out again, whatever the agent does.
SQLRETURN fetch_block(Stmt* s)
{
    if (!StmtDescribeResult(s)) return SQL_ERROR;
    StmtEmptyRows(s);
    const uint16_t rows = s->st_rowsPerBlock ? s->st_rowsPerBlock : 1;
    // Rows handed out one at a time: a long value may stay with the agent,
    // which hands it out in pieces as SQLGetData (or a bound buffer) reads it.
    s->st_rowBlock.ds_flags |= DSF_LONG_PIECES;
    if (int rc = AgentCall(s->st_agent->ops->DRV_Fetch, s->st_hStmt, rows, &s->st_rowBlock)) {
        DS_Free(&s->st_rowBlock);
        return StmtAgentFail(s, rc);
    }
    return SQL_SUCCESS;
}

// Moves the next row into the bindings.
SQLRETURN fetch_one(Stmt* s, bool odbc3)
{
    StmtApplyBindOffset(s);
    uint16_t* status = odbc3 && s->st_IRD ? s->st_IRD->de_arrayStatusPtr : nullptr;
    uint64_t* fetched = odbc3 ? s->st_rowsFetchedPtr : nullptr;
    if (status) status[0] = SQL_ROW_NOROW;
    if (fetched) *fetched = 0;
    if (block_used_up(s)) {
        if (fetch_block(s) != SQL_SUCCESS) return SQL_ERROR;
        if (block_used_up(s)) return SQL_NO_DATA;
    }
    GetDataReset(&s->st_getData);
    s->st_getData.gd_column = 0;
    s->st_getData.gd_row = 0;
    if (odbc3) {
        if (fetched) *fetched = 1;
        ++s->st_rowNumber;
    }
    SQLRETURN result = SQL_SUCCESS;
    const bool retrieve = !odbc3 || s->st_cursor.sc_retrieveData != SQL_RD_OFF;
    for (ColBindNode* n = s->st_boundCols; n && retrieve; n = n->next) {
        ColBinding& b = n->cb;
        // SQL_COLUMN_IGNORE left in an indicator is for SetPos and bulk
        // operations: a fetch writes the column all the same.
        if (odbc3 && b.cb_column == 0) continue;
        if (!b.cb_data) continue;
        // A column this result does not have (the application bound it for
        // another result): nothing to write, as on the rowset road.
        if (b.cb_column > s->st_rowBlock.ds_ncols) continue;
        const SQLRETURN rc = GetColumn(s, s->st_rowIndex, &b, &s->st_rowBlock);
        if (rc != SQL_SUCCESS) result = rc;
        if (rc == SQL_ERROR) break;
    }
    if (status) status[0] = result == SQL_ERROR ? SQL_ROW_ERROR : result == SQL_SUCCESS_WITH_INFO ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS;
    ++s->st_rowIndex;
    // The conversion's warnings stay; the row itself was fetched.
    return result;
}

SQLRETURN fetch_scroll(Stmt* s, int16_t orientation)
{
    if (!StmtResultOpen(s)) return fail(s, ER_SEQUENCE);
    if (int e = g_cursorServices.takes(&s->st_cursor, static_cast<uint16_t>(orientation))) return fail(s, e);
    return fetch_one(s, true);
}

}  // namespace

SQLRETURN FetchImpl(Stmt* s)
{
    if (s->st_conn->cn_env->en_odbcVersion == SQL_OV_ODBC2) {
        if (!StmtResultOpen(s)) return fail(s, ER_SEQUENCE);
        // One row per call into row 1, whatever the rowset size.
        if (g_cursorServices.kind(&s->st_cursor) != ScKind::ForwardOnly) return FetchNextRowV2(s);
        return fetch_one(s, false);
    }
    if (StmtUsesRowsets(s)) {
        if (!StmtResultOpen(s)) return fail(s, ER_SEQUENCE);
        return FetchScrollCore(s, SQL_FETCH_NEXT, 0);
    }
    return fetch_scroll(s, SQL_FETCH_NEXT);
}

SQLRETURN FetchScrollImpl(Stmt* s, SQLSMALLINT orientation, SQLLEN offset)
{
    if (StmtUsesRowsets(s)) {
        if (!StmtResultOpen(s)) return fail(s, ER_SEQUENCE);
        return FetchScrollCore(s, static_cast<uint16_t>(orientation), offset);
    }
    return fetch_scroll(s, orientation);
}

SQLRETURN FetchV2(Stmt* s) { return fetch_one(s, false); }

SQLRETURN GetDataCore(Stmt* s, uint16_t column, int16_t cType, void* buffer, int64_t bufLen, int64_t* lenInd)
{
    ColBinding b{};
    b.cb_column = column;
    b.cb_cType = cType;
    b.cb_data = buffer;
    b.cb_bufLen = bufLen;
    b.cb_lenPtr = b.cb_indPtr = lenInd;
    if (!StmtResultOpen(s)) return fail(s, ER_SEQUENCE);
    if (b.cb_bufLen < 0) return fail(s, ER_BAD_LENGTH);
    const int32_t rowsetRow = StmtRowsetRow(s);
    if (rowsetRow >= 0) {
        // After a rowset fetch: the row SQLSetPos positioned on (else the
        // first). A deleted row has no values, nor has a row in error.
        const int16_t status = RowStatusGet(s->st_cursor.sc_rowStatus, rowsetRow + 1);
        if ((status == SQL_ROW_DELETED || status == SQL_ROW_ERROR) && b.cb_column != 0)
            return fail(s, ER_BAD_CURSOR_POS);
        return GetColumn(s, static_cast<uint32_t>(rowsetRow), &b, s->st_cursor.sc_rowStatus->rs_rows);
    }
    if (s->st_rowIndex == 0) return fail(s, ER_CURSOR_STATE);
    return GetColumn(s, s->st_rowIndex - 1, &b, &s->st_rowBlock);
}

SQLRETURN GetDataImpl(Stmt* s, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN bufLen,
                      SQLLEN* lenInd)
{
    return GetDataCore(s, column, cType, buffer, bufLen, lenInd);
}

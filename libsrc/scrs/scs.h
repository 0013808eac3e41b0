// Cursor-context services of the scrollable-cursor library that the rowset
// and statement code call.
#pragma once
#include <cstdint>

#include "agent/scctx.h"
#include "rowset/rowstatus.h"

// The cursor's kind, from its type and keyset size: the one place that
// works it out. A type no cursor has counts as forward-only.
ScKind SCS_Kind(const SCCTX* ctx);

// Bookmark of 0-based rowset row `row`: sc_firstRow + row. ER_BAD_ARGUMENT
// for a null result or a row outside the rowset; otherwise *bookmark is first
// set to 0, then ER_CURSOR_STATE when the cursor is not positioned on a
// rowset, ER_NOT_CAPABLE unless the cursor is static or keyset-driven with
// keyset size 0, ER_BAD_CURSOR_POS when the row's status is SQL_ROW_ERROR.
int SCS_GetBookmark(SCCTX* sc, int32_t row, int32_t* bookmark);

// Absolute row number of 0-based rowset row `row` (0 for forward-only,
// dynamic and mixed cursors, decided first); 0, ER_BAD_ARGUMENT for a row
// outside the rowset, ER_CURSOR_STATE when not positioned, ER_BAD_CURSOR_POS
// when the row's status is SQL_ROW_ERROR.
int SCS_RowBookmark(SCCTX* sc, int32_t row, int32_t* rowNumber);

struct AgentBinding;
struct COLATTR;
struct COLDESC;

// Puts the cursor library's table over the binding's table.
void SCS_InstallOps(AgentBinding* binding);

// Cursor defaults: rowset size 1, keyset size 0, row count unknown,
// forward-only, read-only, no simulation, bookmarks off, retrieve data on,
// positioned before the result.
void SCS_CtxInit(SCCTX* ctx, int32_t hStmt, int32_t hConn, AgentBinding* binding, void* stmt);
// As SCS_CtxInit, then the cursor attributes of the statement's connection
// defaults. Returns 0 or an ErrCode that fails the statement's creation.
int SCS_CtxInitFromConn(SCCTX* ctx, int32_t hStmt, int32_t hConn, AgentBinding* binding, void* stmt);
// Row count unknown, positioned before the first row.
void SCS_ResetPos(SCCTX* ctx);
// Frees the context's row-status set.
void SCS_FreeRowStatus(SCCTX* ctx);
// Sets the current row; returns 0 or ER_BAD_ROW_VALUE.
int SCS_SetRowPos(SCCTX* ctx, int32_t pos);
// Information types the cursor negotiation asks the agent for; returns an ErrCode.
int SCS_GetInfo(AgentBinding* binding, int32_t hConn, uint16_t infoType, void* buf, int16_t bufLen, int16_t* outLen);
// Column attributes of a rewritten select list; always 0. The agent's
// DRV_DescribeColsEx calls it for a statement marked SCF_SELLIST_REWRITTEN;
// no select list is rewritten here, so the agent's own attributes stand.
int SCS_GetColAttributes(SCCTX* ctx, uint16_t column, COLDESC* desc, uint32_t flags, int32_t stride, int32_t count,
                         COLATTR* rows);

struct ROWSTATUS;
// Positions the cursor for a fetch of the given type and row (a bookmark
// for SQL_FETCH_BOOKMARK) and fetches that rowset into sc_rowStatus through
// the agent table; *rowsOut gets the rows of the new rowset. ER_NO_DATA
// when no rowset is there (the position is then before or after the
// result), ER_BAD_FETCH_TYPE, or the agent's failure. ER_FETCH_BEFORE_FIRST
// is a success: the first rowset came in place of one that began before
// the first row. The agent's DRV_FetchScroll may answer it the same way.
int SCS_Scroll(SCCTX* ctx, uint16_t type, int32_t row, uint32_t* rowsOut);
// 0, or ER_BAD_FETCH_TYPE for a fetch type the cursor's kind does not take
// (the first refusal of SCS_Scroll, which the ODBC layer asks before its
// own checks).
int SCS_Takes(const SCCTX* ctx, uint16_t type);

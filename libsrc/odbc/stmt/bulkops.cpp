// SQLBulkOperations: SQL_ADD through the SQLSetPos machinery; updates,
// deletes and fetches by bookmark through the cursor library.
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/stmt/bind.h"
#include "odbc/stmt/cursor_services.h"
#include "odbc/stmt/extfetch.h"
#include "odbc/stmt/fetch.h"
#include "odbc/stmt/setpos.h"
#include "odbc/stmt/setpos_rows.h"
#include "odbc/stmt/stmt.h"
#include "rowset/dataset.h"
#include "rowset/rowstatus.h"

namespace {

SQLRETURN fail(Stmt* s, int code)
{
    s->st_error = code;
    return SQL_ERROR;
}

void clean_up(Stmt* s)
{
    // Freeing null does nothing and the pointers are nulled afterwards, so this may run when no
    // lists were built, or run twice. With sc_firstRow at -1, get_bookmarks refuses each row until
    // something sets a position of 1 or more again.
    free(s->st_colList);
    free(s->st_bookmarks);
    s->st_colList = nullptr;
    s->st_bookmarks = nullptr;
    s->st_colListCount = 0;
    // After a bulk operation the rowset's place in the result is unknown.
    s->st_cursor.sc_firstRow = -1;
}

// For failures once the operation has begun to build its lists. The checks before that use plain
// fail, which leaves the rowset's position as it was.
SQLRETURN fail_clean(Stmt* s, int code)
{
    clean_up(s);
    return fail(s, code);
}

// The bookmarks of the bound bookmark column, one per row of the array.
// They are 64-bit values; every one must name a row of the current rowset.
int get_bookmarks(Stmt* s, int32_t n)
{
    ColBinding* b = StmtFindBoundCol(0, s);
    if (!b || !b->cb_data) return ER_GENERAL;
    // One element is asked for when n is 0, because calloc of nothing may return null and would
    // then be taken for lack of memory.
    auto* marks = static_cast<int32_t*>(calloc(static_cast<size_t>(n ? n : 1), sizeof(int32_t)));
    if (!marks) return ER_NO_MEMORY;
    // The old array goes once the new one exists. From here the statement owns marks, so a
    // bookmark refused in the loop leaks nothing: the caller's fail_clean frees it.
    free(s->st_bookmarks);
    s->st_bookmarks = marks;
    // Read back where the fetch wrote them: a variable-length bookmark's
    // elements lie its buffer length apart.
    const int64_t stride = BoundDataStride(s, *b);
    // A buffer length of 1 to 7 limits the bytes read, and the rest of v stays zero; any other
    // length reads the full 8. With a length of 4, four bytes are copied for each row.
    const size_t width = b->cb_bufLen > 0 && b->cb_bufLen < 8 ? static_cast<size_t>(b->cb_bufLen) : 8;
    const int32_t first = s->st_cursor.sc_firstRow;
    const int32_t R = s->st_cursor.sc_rowsetSize;
    for (int32_t i = 0; i < n; ++i) {
        int64_t v = 0;
        memcpy(&v, static_cast<uint8_t*>(b->cb_data) + i * stride, width);
        // The sum is made in 64 bits so that it cannot overflow. With first 11 and R 10, bookmarks
        // 11 to 20 pass and 21 is refused. The range check also makes the narrowing to 32 bits
        // below lossless.
        if (first < 1 || v < first || v > static_cast<int64_t>(first) + R - 1) return ER_BOOKMARK_OUTSIDE;
        marks[i] = static_cast<int32_t>(v);
    }
    return 0;
}

}  // namespace

// Runs in one or two calls. A first call checks the cursor, builds the column list and bookmarks,
// and may stop with SQL_NEED_DATA. A call made in state DAE_BULK_READY skips all that and goes to
// the agent with the lists the first call left in the statement, so nothing may free them in
// between.
SQLRETURN BulkOperationsCore(Stmt* s, uint16_t op)
{
    SCCTX& c = s->st_cursor;
    s->st_bulkOp = op;
    const int64_t arraySize = s->st_ARD ? s->st_ARD->de_arraySize : 1;
    const auto size = static_cast<uint16_t>(arraySize);
    const bool resumed = s->st_daeState == DAE_BULK_READY;
    if (!resumed) {
        // Every scrollable cursor adds rows (as SQLSetPos does); the
        // operations by bookmark want one that numbers its rows.
        const ScKind kind = g_cursorServices.kind(&c);
        if (op == SQL_ADD ? kind == ScKind::ForwardOnly : !ScKindNumbered(kind)) return fail(s, ER_NO_BULK);
        if (!StmtIsPrepared(s)) return fail(s, ER_CURSOR_STATE);
        const bool changes = op == SQL_ADD || op == SQL_UPDATE_BY_BOOKMARK || op == SQL_DELETE_BY_BOOKMARK;
        // A fetch by bookmark changes nothing, so it is allowed on a read-only cursor.
        if (changes && c.sc_concurrency == SQL_CONCUR_READ_ONLY) return fail(s, ER_CONCUR_READ_ONLY);
        // Tested after the cursor checks, so an empty array on an unsuitable cursor still fails.
        if (size == 0) return SQL_SUCCESS;
        if (op != SQL_ADD) {
            const ColBinding* b = StmtFindBoundCol(0, s);
            if (!c.sc_useBookmarks || !b || !b->cb_data) return fail(s, ER_BAD_OPTION);
        }
        switch (op) {
        case SQL_ADD: {
            const SQLRETURN rc = StmtSetPos(s, 0, SQL_ADD, SQL_LOCK_NO_CHANGE);
            // The add is unfinished while data is awaited, so neither the counts nor the
            // statement's lists are touched yet.
            if (rc == SQL_NEED_DATA) return rc;
            // The rows added are the array's: the processed counts say so.
            if (s->st_IRD && s->st_IRD->de_rowsProcessedPtr) *s->st_IRD->de_rowsProcessedPtr = size;
            if (s->st_rowsFetchedPtr) *s->st_rowsFetchedPtr = size;
            clean_up(s);
            return rc;
        }
        case SQL_UPDATE_BY_BOOKMARK:
        case SQL_DELETE_BY_BOOKMARK:
        case SQL_FETCH_BY_BOOKMARK: break;
        default: return fail(s, ER_BAD_OPTION);
        }
        if (op == SQL_UPDATE_BY_BOOKMARK) {
            std::vector<uint16_t> cols;
            if (int e = BulkUpdatableCols(s, &cols)) return fail_clean(s, e);
            if (cols.empty()) return fail_clean(s, ER_DERIVED_DEGREE);
            free(s->st_colList);
            // The list is kept in the statement rather than in the local vector because it must
            // outlive this call when column data is still awaited.
            s->st_colList = static_cast<uint16_t*>(malloc(cols.size() * sizeof(uint16_t)));
            if (!s->st_colList) return fail_clean(s, ER_NO_MEMORY);
            memcpy(s->st_colList, cols.data(), cols.size() * sizeof(uint16_t));
            s->st_colListCount = static_cast<uint16_t>(cols.size());
        }
        if (int e = get_bookmarks(s, size)) return fail_clean(s, e);
        if (op == SQL_UPDATE_BY_BOOKMARK) {
            StmtApplyBindOffset(s);
            const SQLRETURN dae = ColumnCheckDAE(s, 0, size, s->st_colList, s->st_colListCount, DAE_BULK_PENDING);
            // Returns without clean_up: the resumed call needs both st_colList and st_bookmarks.
            if (dae == SQL_NEED_DATA) return dae;
            if (dae == SQL_ERROR) {
                clean_up(s);
                return dae;
            }
        }
    }
    // Cleared before the work starts, so that a failure below does not leave the statement looking
    // ready to resume. The value on entry is already held in resumed.
    s->st_daeState = DAE_NONE;
    const AgentOps* ops = s->st_agent->ops;
    DATASET* values = nullptr;
    uint16_t* columns = nullptr;
    uint16_t ncols = 0;
    ROWSTATUS* fetched = nullptr;
    if (op == SQL_UPDATE_BY_BOOKMARK) {
        // Needed here as well as above, since a resumed call skips the first block.
        StmtApplyBindOffset(s);
        std::vector<uint16_t> only(s->st_colList, s->st_colList + s->st_colListCount);
        values = static_cast<DATASET*>(calloc(1, sizeof(DATASET)));
        if (!values) return fail_clean(s, ER_NO_MEMORY);
        std::vector<uint16_t> built;
        // The agent gets the columns reported in built, not the requested list, so that the column
        // numbers match the values sent.
        int e = BuildValueRowset(s, BoundRows{0, size, false}, &only, values, &built);
        if (!e && s->st_conn->cn_narrowWide) e = DS_WideToAnsi(values);
        if (e) {
            DS_Delete(values);
            return fail_clean(s, e);
        }
        // Allocated with malloc, not passed from the vector, because the agent may keep the array
        // and free it itself.
        columns = static_cast<uint16_t*>(malloc(built.size() * sizeof(uint16_t)));
        if (!columns) {
            DS_Delete(values);
            return fail_clean(s, ER_NO_MEMORY);
        }
        memcpy(columns, built.data(), built.size() * sizeof(uint16_t));
        ncols = static_cast<uint16_t>(built.size());
    }
    int16_t* status = nullptr;
    int16_t count = 0;
    const int rc = AgentCall(ops->DRV_BulkOperations, c.sc_hstmt, op, s->st_bookmarks, size, values, columns, ncols,
                             &status, &count, op == SQL_FETCH_BY_BOOKMARK ? &fetched : nullptr);
    // With this flag the caller still owns the values and the column numbers after the call;
    // without it they are the agent's, and freeing them here would free them twice.
    if (s->st_agent->flags & AGENT_FLAG_CALLERFREESPARAMS) {
        DS_Delete(values);
        free(columns);
    }
    SQLRETURN result = SQL_SUCCESS;
    if (rc) {
        if (!StmtCollectErrors(s)) s->st_error = rc;
        // These two codes are warnings about an operation that was carried out; any other nonzero
        // code is an error.
        result = rc == ER_MANY_ROWS_AFFECTED || rc == ER_CURSOR_CONFLICT ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
    }
    // Rows the agent gives no status for count as failed. With 5 rows and 3 statuses returned, the
    // last two stay SQL_ROW_ERROR.
    std::vector<uint16_t> statuses(size, SQL_ROW_ERROR);
    for (int16_t i = 0; status && i < count && i < size; ++i) statuses[i] = static_cast<uint16_t>(status[i]);
    if (op == SQL_FETCH_BY_BOOKMARK) {
        // The old rowset is dropped even when the agent returned no rows, so sc_rowStatus may be
        // null afterwards.
        StmtFreeRows(s);
        g_cursorServices.freeRowStatus(&c);
        c.sc_rowStatus = fetched;
        if (fetched) {
            // The fetched rows are the rowset now, in the bookmarks' order.
            std::vector<uint16_t> copied(static_cast<size_t>(c.sc_rowsetSize > size ? c.sc_rowsetSize : size));
            const SQLRETURN r = CopyRowset(s, copied.data(), 0, -1);
            // An error or warning from the agent outranks the result of copying the rows.
            if (!rc) result = r;
            for (uint16_t i = 0; i < size; ++i) statuses[i] = copied[i];
            c.sc_rowPos = 1;
        }
    }
    if (uint16_t* irdStatus = s->st_IRD ? s->st_IRD->de_arrayStatusPtr : nullptr)
        memcpy(irdStatus, statuses.data(), size * sizeof(uint16_t));
    if (s->st_IRD && s->st_IRD->de_rowsProcessedPtr) *s->st_IRD->de_rowsProcessedPtr = size;
    if (s->st_rowsFetchedPtr) *s->st_rowsFetchedPtr = size;
    free(status);
    clean_up(s);
    return result;
}

SQLRETURN BulkOperationsImpl(Stmt* s, SQLSMALLINT opArg)
{
    // A negative operation becomes a large unsigned value, for example -1 becomes 65535, which
    // matches no case in the switch.
    const auto op = static_cast<uint16_t>(opArg);
    return BulkOperationsCore(s, op);
}

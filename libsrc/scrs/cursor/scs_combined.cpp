// Operations of the layer that combine several steps in one call, and the
// rowset fetch that moves long values aside to be read in pieces. They are
// built from the layer's statement operations and the agent's own slots.
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "agent/agent_access.h"
#include "agent/agent_err.h"
#include "agent/agent_items.h"
#include "agent/agent_ops.h"
#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/rowstatus.h"
#include "scrs/cursor/scs_combined.h"
#include "scrs/cursor/scs_cursor.h"
#include "scrs/scs.h"

namespace {

// Long values longer than this are delivered in pieces.
constexpr uint32_t kPieceThreshold = 60000;

// Strips the names off, keeping only the summary in each entry's ps. A null array gives an empty
// vector whatever the count.
std::vector<ParamSummary> plain(uint16_t count, const ParamSummaryNamed* named)
{
    std::vector<ParamSummary> out;
    for (uint16_t i = 0; named && i < count; ++i) out.push_back(named[i].ps);
    return out;
}

// The plain summaries are stored on the cursor first, whichever agent slot then takes the
// descriptions, so the layer's own copy exists in both cases.
int scs_SetParamDescsNamed(int32_t stmt, uint16_t count, const ParamSummaryNamed* descs)
{
    ScsCursor* c = ScsLookup(stmt);
    if (!c) return ER_BAD_ARGUMENT;
    const std::vector<ParamSummary> ps = plain(count, descs);
    c->userParamDescs = ps;
    if (auto below = ScsLower()->DRV_SetParamDescsNamed) return below(stmt, count, descs);
    // An agent without named descriptions takes them as plain ones.
    return ScsLower()->DRV_SetParamDescs(stmt, count, ps.data());
}

// Runs prepare, parameter data, descriptions and execution in that order and stops at the first
// error. A null sql keeps the text prepared earlier; null params and a zero count likewise leave
// what the statement already has.
int scs_Execute2Named(int32_t stmt, const char* sql, DATASET* params, uint16_t count, const ParamSummaryNamed* descs)
{
    const AgentOps* layer = ScsLayer();
    if (!ScsLookup(stmt)) {
        // A statement the layer holds no cursor for is the agent's own.
        auto below = ScsLower()->DRV_Execute2Named;
        return below ? below(stmt, sql, params, count, descs) : ER_NOT_SUPPORTED;
    }
    if (sql) {
        if (int rc = layer->DRV_Prepare(stmt, sql)) return rc;
    }
    if (params) {
        if (int rc = layer->DRV_SetParamData(stmt, params)) return rc;
    }
    if (count) {
        if (int rc = scs_SetParamDescsNamed(stmt, count, descs)) return rc;
    }
    return layer->DRV_Execute(stmt);
}

// Gives back a statement in *out only on success: each failure after the allocation goes through
// drop, which frees the statement and sets *out to 0. The properties are set before the prepare,
// so the text is prepared with them in place.
int scs_AllocPrepare(int32_t conn, const char* sql, int concurrency, int cursorType, int32_t* out)
{
    const AgentOps* layer = ScsLayer();
    if (int rc = layer->DRV_AllocStmt(conn, out)) return rc;
    const int32_t stmt = *out;
    auto drop = [&](int rc) {
        layer->DRV_FreeStmt(stmt);
        *out = 0;
        return rc;
    };
    // A cursor type of 0 sets neither property, so the concurrency argument counts only together
    // with a non-zero type.
    if (cursorType != 0) {
        const int32_t type = cursorType, conc = concurrency;
        if (int rc = ScsLower()->DRV_SetProperty(stmt, PROP_CURSOR_TYPE, &type)) return drop(rc);
        if (int rc = ScsLower()->DRV_SetProperty(stmt, PROP_CONCURRENCY, &conc)) return drop(rc);
    }
    if (sql) {
        if (int rc = layer->DRV_Prepare(stmt, sql)) {
            // The statement goes: its messages stay, on the connection.
            AgentErrList* from = g_agentAccess.errors(stmt);
            // The move has to come before drop, because freeing the statement would take its error
            // list along. Nothing is moved when the statement has no list.
            if (AgentErrList* to = from ? g_agentAccess.errors(conn) : nullptr) AgentErrMove(to, from);
            return drop(rc);
        }
    }
    return 0;
}

// Ends any reading in pieces. Columns and rows count from 1, so position 0 matches no request and
// the next piece read starts its value afresh. It has to run before longData is filled again, or
// the previous side dataset would not be released.
void forgetPieces(ScsCursor* c)
{
    c->pieceCol = c->pieceRow = 0;
    if (c->longData.ds_ncols > 0) DS_Free(&c->longData);
}

// Common body of the two describing executions; null nattrs or attrs selects the plain column
// description. Rowset size, prepare, data and descriptions all precede the execution, and the
// results are described only after it.
int execDescribe(int32_t stmt, const char* sql, DATASET* params, uint16_t ndescs, const ParamSummary* descs,
                 int32_t* rowsetSize, uint16_t* ncols, COLDESC** cols, uint16_t* nparams, COLDESC** paramDescs,
                 int16_t* nattrs, COLATTR** attrs, int32_t* rowCount)
{
    ScsCursor* c = ScsLookup(stmt);
    if (!c) return ER_BAD_ARGUMENT;
    const AgentOps* layer = ScsLayer();
    const AgentOps* lower = ScsLower();
    if (ScsScrollable(c->sc) && rowsetSize) {
        // The size goes straight to the agent's slot. If the agent answers that it changed the
        // value, the size in force is read back into the caller's variable, which is therefore
        // both input and output.
        const int rc = lower->DRV_SetProperty(stmt, PROP_ROWSET_SIZE, rowsetSize);
        if (rc == ER_OPTION_CHANGED) {
            uint16_t len = 0;
            layer->DRV_GetProperty(stmt, PROP_ROWSET_SIZE, rowsetSize, sizeof *rowsetSize, &len);
        } else if (rc) {
            return rc;
        }
    }
    if (sql) {
        if (int rc = layer->DRV_Prepare(stmt, sql)) return rc;
    }
    if (params) {
        if (int rc = layer->DRV_SetParamData(stmt, params)) return rc;
    }
    if (ndescs) {
        if (int rc = layer->DRV_SetParamDescs(stmt, ndescs, descs)) return rc;
    }
    forgetPieces(c);
    int rc = layer->DRV_Execute(stmt);
    // Output parameters are a kind of success: the descriptions and the row count are still
    // gathered, and the code is returned at the end so that the caller learns of them.
    const bool outParams = rc == ER_OUT_PARAMS;
    if (rc && !outParams) return rc;
    rc = nattrs && attrs ? lower->DRV_DescribeColsEx(stmt, ncols, nattrs, cols, attrs)
                         : lower->DRV_DescribeCols(stmt, ncols, cols);
    if (rc) return rc;
    if ((rc = lower->DRV_DescribeParams(stmt, nparams, paramDescs))) return rc;
    if (rowCount) {
        int32_t n = 0;
        uint16_t len = 0;
        // A negative count is reported as 0. A count that cannot be read leaves *rowCount
        // untouched and does not fail the call.
        if (layer->DRV_GetProperty(stmt, PROP_ROW_COUNT, &n, sizeof n, &len) == 0) *rowCount = n < 0 ? 0 : n;
    }
    return outParams ? ER_OUT_PARAMS : 0;
}

int scs_ExecDescribe(int32_t stmt, const char* sql, DATASET* params, uint16_t ndescs, const ParamSummary* descs,
                     int32_t* rowsetSize, uint16_t* ncols, COLDESC** cols, uint16_t* nparams, COLDESC** paramDescs,
                     int32_t* rowCount)
{
    return execDescribe(stmt, sql, params, ndescs, descs, rowsetSize, ncols, cols, nparams, paramDescs, nullptr,
                        nullptr, rowCount);
}

int scs_ExecDescribeEx(int32_t stmt, const char* sql, DATASET* params, uint16_t ndescs, const ParamSummary* descs,
                       int32_t* rowsetSize, uint16_t* ncols, COLDESC** cols, uint16_t* nparams, COLDESC** paramDescs,
                       int16_t* nattrs, COLATTR** attrs, int32_t* rowCount)
{
    return execDescribe(stmt, sql, params, ndescs, descs, rowsetSize, ncols, cols, nparams, paramDescs, nattrs, attrs,
                        rowCount);
}

// Describes the result through an empty rowset: a fetch of 0 rows lays the columns out in layout,
// and the descriptions are derived from its storage types and widths. With null descs only the
// layout and the count are delivered.
int scs_DescribeByFetch(int32_t stmt, uint16_t* count, COLDESC** descs, DATASET* layout)
{
    if (!ScsLookup(stmt)) return ER_BAD_ARGUMENT;
    if (int rc = ScsLower()->DRV_Fetch(stmt, 0, layout)) return rc;
    if (layout->ds_ncols == 0) {
        // An agent that lays no empty rowset out: the result's description does.
        uint16_t n = 0;
        COLDESC* d = nullptr;
        if (int rc = ScsLower()->DRV_DescribeCols(stmt, &n, &d)) return rc;
        DS_Free(layout);
        const int rc = DS_InitFromColDesc(d, n, 0, layout);
        // The descriptions are freed before rc is tested, so they are released on both outcomes.
        ColDescFree(d, n);
        if (rc) return rc;
    }
    if (count) *count = layout->ds_ncols;
    if (!descs || layout->ds_ncols == 0) return 0;
    COLDESC* d = ColDescAlloc(layout->ds_ncols);
    if (!d) return ER_NO_MEMORY;
    for (uint16_t i = 0; i < layout->ds_ncols; ++i) {
        const DSCOL& col = layout->ds_cols[i];
        d[i].cd_bindtype = static_cast<int32_t>(col.dc_type);
        // UTF-16 cells declare their units (a long cell its record's width).
        const StorageType& st = StorageOf(col.dc_type);
        uint32_t len = col.dc_width;
        // The width is in bytes and includes the prefix, while the length wanted is in units. With
        // a prefix of 2 and a width of 42, the length is (42 - 2) / 2 = 20.
        if (st.unit == 2 && st.layout != CellLayout::Long) len = (col.dc_width - st.prefix) / 2;
        d[i].cd_buflen = static_cast<int32_t>(len);
    }
    *descs = d;
    return 0;
}

// Long values above the threshold move from the rowset into the side
// dataset (laid out like the rowset); the rowset's cell says so.
int splitLongValues(ScsCursor* c, DATASET* rows)
{
    // Without rows or long columns no side dataset is made, and longData keeps the zero columns
    // that a piece read answers with ER_NO_DATA.
    bool any = false;
    for (uint16_t col = 0; col < rows->ds_ncols; ++col) any = any || DS_IsLongType(rows->ds_cols[col].dc_type);
    if (rows->ds_nrows == 0 || !any) return 0;
    DATASET& side = c->longData;
    if (DS_Init(&side, rows->ds_ncols)) return ER_NO_MEMORY;
    side.ds_ncols = rows->ds_ncols;
    for (uint16_t col = 0; col < rows->ds_ncols; ++col) {
        side.ds_cols[col].dc_type = rows->ds_cols[col].dc_type;
        // Width 0 marks a column that is not long; scs_GetLongDataPiece relies on it to refuse
        // such columns. The column keeps its place, so column numbers are the same in both
        // datasets.
        side.ds_cols[col].dc_width = DS_IsLongType(rows->ds_cols[col].dc_type) ? rows->ds_cols[col].dc_width : 0;
    }
    if (DS_AllocRows(&side, rows->ds_nrows)) {
        DS_Free(&side);
        return ER_NO_MEMORY;
    }
    side.ds_nrows = rows->ds_nrows;
    for (uint16_t col = 0; col < rows->ds_ncols; ++col) {
        DSCOL& from = rows->ds_cols[col];
        if (!DS_IsLongType(from.dc_type)) continue;
        DSCOL& to = side.ds_cols[col];
        for (int32_t r = 0; r < rows->ds_nrows; ++r) {
            if (from.dc_ind[r] != IND_VALUE) continue;
            uint8_t* cell = CellAt(&from, r);
            const LongDataCell ld = CellLong(cell);
            // A value of exactly 60000 stays in the rowset, one of 60001 moves.
            if (ld.ld_length <= kPieceThreshold) continue;
            CellSetLong(CellAt(&to, r), ld);
            to.dc_ind[r] = IND_VALUE;
            // The data pointer changes hands rather than being copied. Emptying the rowset's cell
            // leaves the side dataset as the one holder, so that the two do not both refer to the
            // same memory.
            CellSetLong(cell, LongDataCell{0, nullptr});
            from.dc_ind[r] = IND_LONGDATA;
        }
    }
    return 0;
}

// The pieces of the previous rowset are dropped before the fetch, so even a failed fetch leaves
// none readable.
int scs_FetchScrollLong(int32_t stmt, ROWSTATUS** rows, int32_t row, int32_t* count, int32_t* resultRows,
                        uint16_t orientation)
{
    ScsCursor* c = ScsLookup(stmt);
    if (!c) return ER_BAD_ARGUMENT;
    forgetPieces(c);
    if (int rc = ScsLayer()->DRV_FetchScroll(stmt, rows, row, count, resultRows, orientation)) return rc;
    return splitLongValues(c, (*rows)->rs_rows);
}

// Delivers the next piece of one value that splitLongValues set aside. The position is kept on the
// cursor, so repeated calls for the same cell continue, and a call for another cell starts that
// one from its beginning. Forward-only cursors have the agent read the piece instead.
int scs_GetLongDataPiece(int32_t stmt, uint32_t column, uint32_t row, uint32_t maxBytes, void** piece, int32_t* size,
                         int32_t* type, int32_t* left)
{
    ScsCursor* c = ScsLookup(stmt);
    if (!c) return ER_BAD_ARGUMENT;
    if (SCS_Kind(c->sc) == ScKind::ForwardOnly) {
        auto below = ScsLower()->DRV_GetLongData;
        return below ? below(stmt, column, row, maxBytes, piece, size, type, left) : ER_NOT_SUPPORTED;
    }
    *piece = nullptr;
    *size = 0;
    *left = SQL_NO_TOTAL;
    const DATASET& side = c->longData;
    if (side.ds_ncols == 0) return ER_NO_DATA;
    if (column < 1 || column > side.ds_ncols || row < 1 || row > static_cast<uint32_t>(side.ds_nrows))
        return ER_BAD_ARGUMENT;
    const DSCOL& col = side.ds_cols[column - 1];
    // Either the column is not long, or this value is null or short enough to have stayed in the
    // rowset.
    if (col.dc_width == 0 || col.dc_ind[row - 1] != IND_VALUE) return ER_NO_DATA;
    const LongDataCell ld = CellLong(CellAt(col, static_cast<int32_t>(row - 1)));
    const StorageType& st = StorageOf(col.dc_type);
    // Only one cell's progress is remembered: going from one cell to another and back starts the
    // first again at offset 0.
    if (column != c->pieceCol || row != c->pieceRow) {
        c->pieceCol = static_cast<uint16_t>(column);
        c->pieceRow = static_cast<uint16_t>(row);
        c->pieceOffset = 0;
        c->pieceLeft = static_cast<uint32_t>(LongBytes(col.dc_type, ld.ld_length));
    }
    // A piece is the bytes themselves: the fixed-width type of the family.
    *type = static_cast<int32_t>(StorageTypeFor(st.family, CellLayout::Padded));
    *left = static_cast<int32_t>(c->pieceLeft);
    // At the end of the value the call succeeds with a null piece and size 0.
    if (c->pieceLeft == 0) return 0;
    const uint64_t most = static_cast<uint64_t>(maxBytes) * st.unit;
    // The limit is multiplied by the unit size, in 64 bits so that the product cannot overflow.
    // With 150000 bytes left, a limit of 60000 and a unit of 1, the pieces are 60000, 60000 and
    // 30000 and *left reads 150000, 90000 and 30000; with a unit of 2, they are 120000 and 30000.
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(c->pieceLeft, most));
    // The piece is a fresh malloc block that the cursor keeps no pointer to; the caller takes it
    // over.
    void* out = malloc(n ? n : 1);
    if (!out) return ER_NO_MEMORY;
    memcpy(out, static_cast<const uint8_t*>(ld.ld_data) + c->pieceOffset, n);
    c->pieceOffset += n;
    c->pieceLeft -= n;
    *piece = out;
    *size = static_cast<int32_t>(n);
    return 0;
}

// The first word of a text, up to one of the ending characters.
bool firstWordIs(const std::string& text, const char* word, const char* enders)
{
    // Leading blanks are skipped and case is ignored. The word must end the text or be followed by
    // an ender: for SELECT, "select(1)" matches and "SELECTED" does not.
    size_t i = text.find_first_not_of(" \t\r\n\f");
    if (i == std::string::npos) return false;
    const size_t n = strlen(word);
    if (text.size() - i < n || strncasecmp(text.c_str() + i, word, n) != 0) return false;
    return i + n == text.size() || strchr(enders, text[i + n]) != nullptr;
}

// Executes the items in order and stops at the first that fails or is refused. Once the counts are
// allocated, they are handed over even with an error, and the caller then owns the array.
int scs_ExecBatch(int32_t stmt, uint16_t count, AgentBatchItem* items, int16_t* done, int32_t** rowCounts)
{
    ScsCursor* c = ScsLookup(stmt);
    if (!c) return ER_BAD_ARGUMENT;
    auto* counts = static_cast<int32_t*>(calloc(count ? count : 1, sizeof(int32_t)));
    if (!counts) return ER_NO_MEMORY;
    const AgentOps* layer = ScsLayer();
    int rc = 0;
    uint16_t i = 0;
    for (; i < count && rc == 0; ++i) {
        const AgentBatchItem& item = items[i];
        std::string text;
        if (item.text) text = item.text;
        else if (const char* prepared = i == 0 ? ScsFacts(c).sql : nullptr) text = prepared;
        if (firstWordIs(text, "SELECT", " \t\r\n\f(")) {
            rc = ER_DDL_DML_ONLY;
            break;
        }
        const bool call = firstWordIs(text, "CALL", " {?=\t\r\n\f");
        if ((rc = layer->DRV_Execute2(stmt, item.text, item.values, item.count, item.descs))) break;
        int32_t n = 0;
        uint16_t len = 0;
        // -2 marks a count that could not be read; other negative counts become 0.
        counts[i] = layer->DRV_GetProperty(stmt, PROP_ROW_COUNT, &n, sizeof n, &len) ? -2 : (n < 0 ? 0 : n);
        if (call) {
            // A procedure that answered with a result set is no DML.
            uint16_t ncols = 0;
            COLDESC* d = nullptr;
            if ((rc = ScsLower()->DRV_DescribeCols(stmt, &ncols, &d))) break;
            // Whether a call returns rows shows only after it has run. A first column named with
            // "*" followed by I, O, B or U does not count as a result set.
            if (ncols > 0 && !(d[0].cd_name[0] == '*' && strchr("IOBU", d[0].cd_name[1]))) rc = ER_DDL_DML_ONLY;
            ColDescFree(d, ncols);
            if (rc) break;
        }
    }
    // A break skips the increment, so i is the number of items completed before the failing one:
    // an error in the third item gives 2.
    if (done) *done = static_cast<int16_t>(i);
    if (rowCounts) *rowCounts = counts;
    else free(counts);
    return rc;
}

}  // namespace

// Fills the slots of these operations and leaves the table's others as they are.
void ScsInstallCombinedOps(AgentOps* o)
{
    o->DRV_SetParamDescsNamed = scs_SetParamDescsNamed;
    o->DRV_Execute2Named = scs_Execute2Named;
    o->DRV_AllocPrepare = scs_AllocPrepare;
    o->DRV_ExecDescribe = scs_ExecDescribe;
    o->DRV_ExecDescribeEx = scs_ExecDescribeEx;
    o->DRV_DescribeByFetch = scs_DescribeByFetch;
    o->DRV_FetchScrollLong = scs_FetchScrollLong;
    o->DRV_GetLongDataPiece = scs_GetLongDataPiece;
    o->DRV_ExecBatch = scs_ExecBatch;
}

/*
 * Turns the application's bound column buffers into the rowsets that SQLSetPos and bulk operations
 * send, and collects the values that arrive at execution. BuildValueRowset picks the columns and
 * makes a Plan for each from a first reading of its values; fill then reads them again through
 * value_at and writes the cells. For data at execution, ColumnCheckDAE finds the first waiting
 * cell, ColumnParamData hands out tokens and ColumnPutData gathers the pieces in the bindings,
 * where value_at later finds them. The walk keeps its place in the statement as list positions, so
 * the bindings must stay unchanged until it ends.
 */
#include "odbc/stmt/setpos_rows.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>

#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/desc/desc_types.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/envr.h"
#include "odbc/stmt/bind.h"
#include "odbc/stmt/ctypes.h"
#include "odbc/stmt/dae_scan.h"
#include "odbc/stmt/input_cell.h"
#include "odbc/stmt/stmt.h"
#include "rowset/coldesc.h"
#include "rowset/conv.h"
#include "rowset/dataset.h"

namespace {

// What SQLPutData(SQL_NULL_DATA) leaves in a cell's piece length.
constexpr int64_t kPutNull = -1;

template <class T>
T* at(void* base, int32_t row, int64_t stride)
{
    // The stride is in bytes and the product is 64-bit: row 3 with a stride of 8 lies 24 bytes
    // past the base.
    return reinterpret_cast<T*>(static_cast<uint8_t*>(base) + static_cast<int64_t>(row) * stride);
}

// Row k of the application's buffers; its pieces given at execution are
// at `piece` of the operation's rows.
int value_at(const Stmt* s, const ColBinding& cb, int32_t cType, int32_t k, int32_t piece, InputValue* v,
             bool agentDae = false)
{
    const int64_t lenStride = BoundLenStride(s);
    const int64_t fixed = CTypeSize(cType);
    *v = InputValue{};
    // Without a length pointer, text counts as null-terminated, a fixed-size type has its own size
    // and binary data fills the whole buffer.
    int64_t len = SQL_NTS;
    if (cb.cb_lenPtr) len = *at<int64_t>(cb.cb_lenPtr, k, lenStride);
    else if (!TextCType(cType)) len = fixed;
    else if (cType == SQL_C_BINARY) len = cb.cb_bufLen;
    // The indicator is read apart from the length because the two pointers may be bound to
    // different arrays; either one can mark the value ignored or NULL.
    const int64_t ind = cb.cb_indPtr ? *at<int64_t>(cb.cb_indPtr, k, lenStride) : 0;
    if (len == SQL_COLUMN_IGNORE || ind == SQL_COLUMN_IGNORE) {
        v->ignore = true;
        return 0;
    }
    if (ind == SQL_NULL_DATA || len == SQL_NULL_DATA) {
        v->null = true;
        return 0;
    }
    // The agent will ask for this value itself, so the piece buffers are not looked at.
    if (LenAtExec(len) && agentDae) {
        v->dae = true;
        return 0;
    }
    if (LenAtExec(len)) {
        const bool held = cb.cb_daeBufs && piece >= 0 && static_cast<uint32_t>(piece) < cb.cb_daeCount;
        void* buf = held ? cb.cb_daeBufs[piece] : nullptr;
        // Tested before the null buffer below: an explicit NULL also leaves no buffer, and would
        // otherwise pass for a value never put.
        if (held && cb.cb_daeLens[piece] == kPutNull) {
            v->null = true;
            return 0;
        }
        if (!buf) {
            // Nothing was put: an empty value for a length that asked for
            // none, NULL otherwise.
            v->null = !(len == SQL_DATA_AT_EXEC || len == SQL_LEN_DATA_AT_EXEC_OFFSET);
            v->data = reinterpret_cast<const uint8_t*>("");
            return 0;
        }
        v->data = static_cast<const uint8_t*>(buf);
        v->len = static_cast<uint64_t>(cb.cb_daeLens[piece]);
        // A fixed-size value is later copied whole, so fewer bytes than its C type needs are an
        // error.
        if (!TextCType(cType) && fixed > 0 && v->len < static_cast<uint64_t>(fixed)) return ER_BAD_LENGTH;
        return 0;
    }
    if (!cb.cb_data) {
        v->null = true;
        return 0;
    }
    v->data = at<const uint8_t>(cb.cb_data, k, BoundDataStrideOf(s, cType, cb.cb_bufLen));
    if (!TextCType(cType)) {
        v->len = static_cast<uint64_t>(fixed);
        return 0;
    }
    // A length beyond the buffer would read the next row's value: the
    // buffer bounds every value.
    const uint64_t cap = cb.cb_bufLen > 0 ? static_cast<uint64_t>(cb.cb_bufLen) : UINT64_MAX;
    if (len == SQL_NTS) {
        // n counts 16-bit units for wide text, and both bytes of a unit must lie inside the
        // buffer: a cap of 7 bytes allows at most 3 units, 6 bytes.
        uint64_t n = 0;
        if (cType == SQL_C_WCHAR) {
            while (2 * n + 1 < cap && (v->data[2 * n] || v->data[2 * n + 1])) ++n;
            v->len = 2 * n;
        } else {
            while (n < cap && v->data[n]) ++n;
            v->len = n;
        }
        return 0;
    }
    // The negative lengths with a meaning are handled by now; another negative one takes the whole
    // buffer.
    if (len < 0) len = cb.cb_bufLen;
    v->len = static_cast<uint64_t>(len) < cap ? static_cast<uint64_t>(len) : cap;
    // Half a wide character is dropped: 7 bytes become 6.
    if (cType == SQL_C_WCHAR) v->len &= ~uint64_t{1};
    return 0;
}

bool row_ignored(const Stmt* s, const BoundRows& r, int32_t l)
{
    // The row operation array counts only when the request sets rowMarks; without it, or without
    // the array, no row is skipped.
    const uint16_t* ops = s->st_ARD ? s->st_ARD->de_arrayStatusPtr : nullptr;
    return r.rowMarks && ops && ops[l] == SQL_ROW_IGNORE;
}

// One column of the rowset: its binding, storage type and width, and how
// its values go in.
struct Plan {
    // Points into the statement's binding list, so a plan is valid only while that list stands.
    const ColBinding* cb;
    int32_t cType;
    uint32_t type;
    uint32_t width;
    InputFill fill;
};

int plan_column(Stmt* s, const ColBinding& cb, const BoundRows& r, Plan* p)
{
    p->cb = &cb;
    p->cType = BoundColCType(s, cb);
    const int32_t c = p->cType;
    // A nonzero type means the C type has a fixed-size storage type of its own, so the values need
    // not be read to find a width.
    if (const uint32_t t = FixedCBindType(c)) {
        p->type = t;
        p->width = DS_TypeWidth(t, 0);
        p->fill = InputFill::Copy;
        return 0;
    }
    if (InputAsText(c)) {
        p->type = BT_CHAR4;
        // One width serves the exact texts: a 64-bit integer needs at most 20 characters and a
        // GUID 36. A longer NUMERIC text fails later in PutInputCell.
        p->width = DS_TypeWidth(BT_CHAR4, 48);
        p->fill = InputFill::Text;
        return 0;
    }
    if (!TextCType(c)) return ER_BAD_C_TYPE;
    // Text is the column's value as it stands; only a date or time column
    // reads a date/time escape in it, as a parameter of such a type does.
    const COLDESC* d = StmtGetColDesc(s, cb.cb_column);
    uint64_t longest = 0;
    uint32_t literal = BT_NONE;
    bool allLiteral = c != SQL_C_BINARY && !r.agentDae && d && TypeIsDatetime(d->cd_sqltype), any = false;
    // All rows are read before a type is settled, because the column has one type and one width
    // for the whole rowset: lengths 3, 12 and 7 give 12. Values the agent will ask for have no
    // length yet and do not count.
    for (int32_t l = 0; l < r.count; ++l) {
        InputValue v;
        if (int e = value_at(s, cb, c, r.first + l, l, &v, r.agentDae)) return e;
        if (v.ignore || v.null || v.dae || row_ignored(s, r, l)) continue;
        any = true;
        if (v.len > longest) longest = v.len;
        if (!allLiteral) continue;
        // Text that opens with "{" may be a date/time escape: the values go
        // as dates or times when every one is an escape of one kind.
        const uint32_t t = c == SQL_C_CHAR
                               ? DateTimeLiteralType(reinterpret_cast<const char*>(v.data), v.len, 0)
                               : WDateTimeLiteralType(reinterpret_cast<const char16_t*>(v.data), v.len, 0);
        // One plain text, or a date escape next to a timestamp escape, sends the whole column as
        // text. The loop still runs on, since the longest length is then needed.
        if (t == BT_NONE || (literal != BT_NONE && t != literal)) allLiteral = false;
        literal = t;
    }
    if (longest > 0x7FFFFFF0u) return ER_BAD_LENGTH;
    // With only NULL or ignored rows allLiteral is still true but literal is BT_NONE; testing any
    // sends such a column to the text branch with length 0.
    if (any && allLiteral) {
        p->type = literal;
        p->width = DS_TypeWidth(literal, 0);
        p->fill = InputFill::Literal;
        return 0;
    }
    const auto L = static_cast<uint32_t>(longest);
    p->fill = InputFill::Counted;
    if (c == SQL_C_BINARY) {
        p->type = BT_BINARY4;
        p->width = DS_TypeWidth(BT_BINARY4, L);
    } else if (c == SQL_C_WCHAR) {
        p->type = BT_WCHAR4;
        // Lengths are in bytes but this width is asked for in 16-bit units: 20 bytes give 10.
        p->width = DS_TypeWidth(BT_WCHAR4, L / 2);
    } else {
        p->type = BT_CHAR4;
        p->width = DS_TypeWidth(BT_CHAR4, L);
    }
    return 0;
}

int fill_cell(Stmt* s, const Plan& p, int32_t k, DSCOL* dc, int32_t row, bool agentDae)
{
    // k is the row in the application's buffers, row the one in the rowset and also the piece
    // index. An update of row 5 alone reads buffer row 4 and fills cell 0. plan_column does not
    // choose Hex or name an SQL type, hence the 0.
    InputValue v;
    if (int e = value_at(s, *p.cb, p.cType, k, row, &v, agentDae)) return e;
    return PutInputCell(dc, row, v, p.fill, p.cType, 0);
}

// Whether a column may be written: a result column the description does
// not call read-only.
int writable(Stmt* s, uint16_t column, bool* out)
{
    const COLDESC* d = StmtGetColDesc(s, column);
    // A missing description is an error, not a read-only column, so callers stop instead of
    // passing over it.
    if (!d) return ER_GENERAL;
    *out = ((d->cd_flags & CDF_UPDATABLE_MASK) >> 4) != 1;
    return 0;
}

int fill(Stmt* s, const std::vector<Plan>& plans, const BoundRows& r, DATASET* out)
{
    if (DS_Init(out, static_cast<int>(plans.size()))) return ER_NO_MEMORY;
    out->ds_ncols = static_cast<uint16_t>(plans.size());
    // Types and widths go in before DS_AllocRows, which is given nothing else to size the cells
    // by.
    for (size_t j = 0; j < plans.size(); ++j) {
        out->ds_cols[j].dc_type = plans[j].type;
        out->ds_cols[j].dc_width = plans[j].width;
    }
    if (DS_AllocRows(out, r.count)) {
        DS_Free(out);
        return ER_NO_MEMORY;
    }
    out->ds_nrows = r.count;
    for (int32_t l = 0; l < r.count; ++l) {
        const bool skip = row_ignored(s, r, l);
        for (size_t j = 0; j < plans.size(); ++j) {
            if (skip) {
                // Marks the whole row as skipped in each column; a single value left alone gets
                // IND_COLUMN_IGNORED instead.
                out->ds_cols[j].dc_ind[l] = IND_IGNORE;
                continue;
            }
            if (int e = fill_cell(s, plans[j], r.first + l, &out->ds_cols[j], l, r.agentDae)) {
                // Releases the contents only; the DATASET itself stays the caller's to free.
                DS_Free(out);
                return e;
            }
        }
    }
    return 0;
}

}  // namespace

// On success columns[j] is the column number of out->ds_cols[j], in binding order. On failure the
// list may be partly filled and must not be used; out is untouched until fill runs.
int BuildValueRowset(Stmt* s, const BoundRows& r, const std::vector<uint16_t>* only, DATASET* out,
                     std::vector<uint16_t>* columns)
{
    std::vector<Plan> plans;
    columns->clear();
    for (ColBindNode* n = s->st_boundCols; n; n = n->next) {
        const ColBinding& cb = n->cb;
        // Column 0 is the bookmark, which is not a value to write.
        if (cb.cb_column == 0) continue;
        // An explicit list is taken as it is: neither the read-only test nor the test for rows
        // that all ignore the column is made.
        if (only) {
            bool listed = false;
            for (uint16_t c : *only) listed = listed || c == cb.cb_column;
            if (!listed) continue;
        } else {
            bool ok = false;
            if (int e = writable(s, cb.cb_column, &ok)) return e;
            if (!ok) continue;
            // A column every row leaves alone is not written at all.
            bool wanted = false;
            for (int32_t l = 0; l < r.count && !wanted; ++l) {
                if (row_ignored(s, r, l)) continue;
                InputValue v;
                if (int e = value_at(s, cb, BoundColCType(s, cb), r.first + l, l, &v, r.agentDae)) return e;
                // One row with a value or a NULL is enough to keep the column; its other rows can
                // still be marked ignored one by one.
                wanted = !v.ignore;
            }
            if (!wanted) continue;
        }
        Plan p{};
        if (int e = plan_column(s, cb, r, &p)) return e;
        plans.push_back(p);
        columns->push_back(cb.cb_column);
    }
    if (plans.empty()) return ER_DERIVED_DEGREE;
    return fill(s, plans, r, out);
}

int SetPosBuildRowsetV2(Stmt* s, BoundRows r, DATASET* out, std::vector<uint16_t>* columns)
{
    // r is a copy, so the caller's request keeps its own setting. Cells waiting for data become
    // IND_DAE.
    r.agentDae = true;
    return BuildValueRowset(s, r, nullptr, out, columns);
}

int BuildRowMarks(Stmt* s, const BoundRows& r, DATASET* out)
{
    if (DS_Init(out, 1)) return ER_NO_MEMORY;
    out->ds_ncols = 1;
    out->ds_cols[0].dc_type = BT_BIT;
    out->ds_cols[0].dc_width = 1;
    if (DS_AllocRows(out, r.count)) {
        DS_Free(out);
        return ER_NO_MEMORY;
    }
    out->ds_nrows = r.count;
    // The indicators are the whole message, as no value is written: three rows with the middle one
    // ignored give IND_NULL, IND_IGNORE, IND_NULL.
    for (int32_t l = 0; l < r.count; ++l) out->ds_cols[0].dc_ind[l] = row_ignored(s, r, l) ? IND_IGNORE : IND_NULL;
    return 0;
}

int BulkUpdatableCols(Stmt* s, std::vector<uint16_t>* columns)
{
    columns->clear();
    if (!s->st_ARD || DescRecCount(s->st_ARD) == 0) return ER_GENERAL;
    for (ColBindNode* n = s->st_boundCols; n; n = n->next) {
        const ColBinding& cb = n->cb;
        if (cb.cb_column == 0) continue;
        InputValue v;
        // The first buffer row speaks for the column here. A length that asks for data at
        // execution does not count as ignored.
        if (int e = value_at(s, cb, BoundColCType(s, cb), 0, 0, &v)) return e;
        if (v.ignore) continue;
        bool ok = false;
        if (int e = writable(s, cb.cb_column, &ok)) return e;
        if (ok) columns->push_back(cb.cb_column);
    }
    // Success with an empty list is possible, when nothing bound can be written.
    return 0;
}

// ---- data at execution over bound columns ---------------------------------------

namespace {

bool listed(const uint16_t* filter, int n, uint16_t column)
{
    // No filter admits every column, while a filter of zero entries admits none.
    if (!filter) return true;
    for (int i = 0; i < n; ++i)
        if (filter[i] == column) return true;
    return false;
}

// The rows the running walk covers, [first, end) of the application's
// buffers, and the columns it serves. The pieces of row first + i are at
// i: an add from a row far beyond the rowset keeps one row of them.
struct Walk {
    int32_t first;
    int32_t end;
    const uint16_t* filter;
    int nfilter;
};

Walk walk_of(const Stmt* s)
{
    // The READY state belongs here too: it is set as the last token goes out, and the pieces of
    // that last cell still need the same first row.
    if (s->st_daeState == DAE_BULK_PENDING || s->st_daeState == DAE_BULK_READY) {
        const int64_t n = s->st_ARD ? s->st_ARD->de_arraySize : 1;
        return {0, static_cast<int32_t>(n), s->st_colList, s->st_colListCount};
    }
    const int32_t row = s->st_cursor.sc_setPosRow;
    // Row 7 gives the range 6 to 7, so its pieces are at index 0; row 0 gives the whole rowset.
    return {row == 0 ? 0 : row - 1, row == 0 ? s->st_cursor.sc_rowsetSize : row, nullptr, 0};
}

// Moves st_daeNext/st_daeScanRow onto the next waiting cell; false at the end.
bool next_cell(Stmt* s, const Walk& w)
{
    const int64_t stride = BoundLenStride(s);
    return DaeScanNext(s, static_cast<uint64_t>(w.end > 0 ? w.end : 0), [&](uint64_t row, int from) {
        // Positions count every binding, even those passed over, so that node_at finds the same
        // one again.
        int pos = 0;
        for (ColBindNode* n = s->st_boundCols; n; n = n->next, ++pos) {
            if (pos < from) continue;
            const ColBinding& cb = n->cb;
            if (cb.cb_column == 0 || !cb.cb_lenPtr || !listed(w.filter, w.nfilter, cb.cb_column)) continue;
            if (LenAtExec(*at<int64_t>(cb.cb_lenPtr, static_cast<int32_t>(row), stride))) return pos;
        }
        return -1;
    });
}

ColBinding* node_at(Stmt* s, int pos)
{
    ColBindNode* n = s->st_boundCols;
    while (n && pos-- > 0) n = n->next;
    return n ? &n->cb : nullptr;
}

// Piece buffers for `rows` rows of every bound column.
int alloc_pieces(Stmt* s, int32_t rows)
{
    // Pieces left from an earlier operation are freed using the old count, before that count is
    // replaced.
    for (ColBindNode* n = s->st_boundCols; n; n = n->next) {
        ColBinding& cb = n->cb;
        if (cb.cb_daeBufs)
            for (uint32_t i = 0; i < cb.cb_daeCount; ++i) free(cb.cb_daeBufs[i]);
        free(cb.cb_daeBufs);
        free(cb.cb_daeLens);
        cb.cb_daeBufs = static_cast<void**>(calloc(static_cast<size_t>(rows), sizeof(void*)));
        cb.cb_daeLens = static_cast<int64_t*>(calloc(static_cast<size_t>(rows), sizeof(int64_t)));
        // If either array is missing the count is 0, which keeps readers that check it from
        // indexing the other.
        cb.cb_daeCount = cb.cb_daeBufs && cb.cb_daeLens ? static_cast<uint32_t>(rows) : 0;
        if (!cb.cb_daeCount) return ER_NO_MEMORY;
    }
    return 0;
}

}  // namespace

bool ColumnDaeState(uint16_t st)
{
    // READY counts as well as PENDING, because the last cell can still receive data then.
    return st == DAE_SETPOS_PENDING || st == DAE_SETPOS_READY || st == DAE_BULK_PENDING || st == DAE_BULK_READY;
}

SQLRETURN ColumnCheckDAE(Stmt* s, int32_t first, int32_t count, const uint16_t* filter, int nfilter,
                         uint16_t pendingState)
{
    if (s->st_daeState != DAE_NONE) return s->st_error = ER_SEQUENCE, SQL_ERROR;
    if (int e = alloc_pieces(s, count)) return s->st_error = e, SQL_ERROR;
    s->st_daeNext = 0;
    s->st_daeScanRow = static_cast<uint32_t>(first);
    s->st_daeRow = 0;
    // The range comes from the arguments because walk_of depends on st_daeState, not yet set. A
    // result of 0 is SQL_SUCCESS: nothing waits, and the caller goes on with the operation.
    if (!next_cell(s, Walk{first, first + count, filter, nfilter})) return 0;
    s->st_daeState = pendingState;
    return SQL_NEED_DATA;
}

SQLRETURN ColumnParamData(Stmt* s, void** token)
{
    // Kept apart from the scan row, which next_cell moves on below, so that ColumnPutData still
    // finds the cell whose token was just given.
    s->st_daeRow = s->st_daeScanRow;
    const Walk w = walk_of(s);
    ColBinding* cb = node_at(s, s->st_daeNext);
    if (!cb) return s->st_error = ER_SEQUENCE, SQL_ERROR;
    s->st_daeCur = static_cast<uint16_t>(s->st_daeNext);
    ++s->st_daeNext;
    const uint32_t row = s->st_daeRow;
    const uint32_t piece = row - static_cast<uint32_t>(w.first);
    // The cell starts empty; if nothing is put, value_at sees a null buffer with length 0.
    if (piece < cb->cb_daeCount) {
        free(cb->cb_daeBufs[piece]);
        cb->cb_daeBufs[piece] = nullptr;
        cb->cb_daeLens[piece] = 0;
    }
    if (token) *token = at<uint8_t>(cb->cb_data, static_cast<int32_t>(row), BoundDataStride(s, *cb));
    // Looks one cell ahead. With two waiting cells the first call leaves the state pending, the
    // second hands out the last token and sets READY, and the third SQLParamData runs the saved
    // operation.
    if (!next_cell(s, w)) s->st_daeState = s->st_daeState == DAE_BULK_PENDING ? DAE_BULK_READY : DAE_SETPOS_READY;
    return SQL_NEED_DATA;
}

SQLRETURN ColumnPutData(Stmt* s, const void* data, int64_t len)
{
    ColBinding* cb = node_at(s, s->st_daeCur);
    const uint32_t piece = s->st_daeRow - static_cast<uint32_t>(walk_of(s).first);
    if (!cb || piece >= cb->cb_daeCount) return s->st_error = ER_SEQUENCE, SQL_ERROR;
    void*& buf = cb->cb_daeBufs[piece];
    int64_t& held = cb->cb_daeLens[piece];
    if (len == SQL_NULL_DATA) {
        // A NULL discards the pieces put so far. A later piece starts again at offset 0, since the
        // held length is then negative.
        free(buf);
        buf = nullptr;
        held = kPutNull;
        return SQL_SUCCESS;
    }
    const int32_t cType = BoundColCType(s, *cb);
    // A piece of no bytes needs no buffer.
    if (!data && !(len == 0 && TextCType(cType))) return s->st_error = ER_BAD_ARGUMENT, SQL_ERROR;
    if (len < 0 && len != SQL_NTS) return s->st_error = ER_BAD_ARGUMENT, SQL_ERROR;
    if (len == SQL_NTS) len = NtsBytes(cType, data);
    // The caller's length does not matter for a fixed-size type: a SQL_C_SLONG takes 4 bytes
    // whatever was passed.
    if (!TextCType(cType)) len = CTypeSize(cType);
    // A fixed-size value is replaced, not extended, by a later piece.
    const int64_t offset = TextCType(cType) && held > 0 ? held : 0;
    // The extra byte keeps the size above zero, so an empty piece still gets a buffer and value_at
    // can tell it from nothing put. Pieces of 5 and 3 bytes ask for 6, then 9, and leave a held
    // length of 8.
    void* grown = realloc(buf, static_cast<size_t>(offset + len + 1));
    // A failed realloc leaves the old block in place, still owned by the binding with its earlier
    // pieces.
    if (!grown) return s->st_error = ER_NO_MEMORY, SQL_ERROR;
    if (len) memcpy(static_cast<uint8_t*>(grown) + offset, data, static_cast<size_t>(len));
    buf = grown;
    held = offset + len;
    return SQL_SUCCESS;
}

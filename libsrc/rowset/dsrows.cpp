// Row operations: insert, compare, copy, append, reverse, read one cell.
#include <cstdlib>
#include <cstring>

#include "rowset/dataset.h"
#include "rowset/dscell.h"

using namespace dsint;

ErrCode DS_InsertRow(DATASET* ds, int32_t a)
{
    if (!valid(ds) || ds->ds_ncols == 0 || ds->ds_nrows >= ds->ds_capacity)
        return ER_GENERAL;
    const int32_t nrows = ds->ds_nrows;
    if (a < 0 || a > nrows)
        return ER_GENERAL;
    for (int i = 0; i < ds->ds_ncols; ++i) {
        DSCOL* c = &ds->ds_cols[i];
        const size_t w = c->dc_width;
        if (a < nrows) {
            // The cell past the rows in use is about to be overwritten: a
            // block left there would have no owner afterwards.
            free_long_values(c, nrows, nrows + 1);
            std::memmove(cell(c, a + 1), cell(c, a), (nrows - a) * w);
            std::memmove(c->dc_ind + a + 1, c->dc_ind + a, (nrows - a) * sizeof(int16_t));
            std::memset(cell(c, a), 0, w);
        }
        c->dc_ind[a] = IND_NULL;
    }
    ds->ds_nrows = nrows + 1;
    return ER_NONE;
}

static bool long_equal(const DSCOL* ca, int32_t a, const DSCOL* cb, int32_t b)
{
    LongDataCell la = get_long(ca, a);
    LongDataCell lb = get_long(cb, b);
    if (la.ld_length != lb.ld_length)
        return false;
    if (la.ld_length == 0)
        return true;
    // A cell whose value moved away keeps its length without a block.
    if (!la.ld_data || !lb.ld_data)
        return la.ld_data == lb.ld_data;
    return std::memcmp(la.ld_data, lb.ld_data, long_bytes(ca->dc_type, la.ld_length)) == 0;
}

ErrCode DS_CompareRows(const DATASET* A, int32_t a, const DATASET* B, int32_t b, int* equal)
{
    if (!valid(A) || !valid(B) || !equal)
        return ER_GENERAL;
    if (A->ds_nrows == 0 || B->ds_nrows == 0 || a < 0 || a >= A->ds_nrows || b < 0 ||
        b >= B->ds_nrows || A->ds_ncols != B->ds_ncols)
        return ER_GENERAL;
    int same = 1;
    for (int i = 0; i < A->ds_ncols && same; ++i) {
        const DSCOL* ca = &A->ds_cols[i];
        const DSCOL* cb = &B->ds_cols[i];
        if (ca->dc_type != cb->dc_type || ca->dc_width != cb->dc_width)
            return ER_GENERAL;
        if (is_long(ca))
            same = long_equal(ca, a, cb, b);
        else
            same = std::memcmp(cell(ca, a), cell(cb, b), ca->dc_width) == 0;
    }
    *equal = same;
    return ER_NONE;
}

static bool same_layout(const DATASET* x, const DATASET* y)
{
    if (x->ds_ncols != y->ds_ncols)
        return false;
    for (int i = 0; i < x->ds_ncols; ++i)
        if (x->ds_cols[i].dc_type != y->ds_cols[i].dc_type ||
            x->ds_cols[i].dc_width != y->ds_cols[i].dc_width)
            return false;
    return true;
}

ErrCode DS_CopyRow(DATASET* to, DATASET* from, int32_t a, int32_t b, int move)
{
    if (!valid(to) || !valid(from) || to->ds_ncols != from->ds_ncols)
        return ER_GENERAL;
    if (from->ds_nrows == 0 || b < 0 || b >= from->ds_nrows || a < 0)
        return ER_GENERAL;
    const bool append = a >= to->ds_nrows;
    if (append) {
        if (to->ds_capacity <= 0 || a >= to->ds_capacity)
            return ER_GENERAL;
        a = to->ds_nrows;
    }
    // Every column is checked before any is written, so that a mismatch
    // leaves no half-copied row behind.
    if (!same_layout(to, from))
        return ER_GENERAL;
    if (to == from && a == b)
        return ER_NONE;
    for (int i = 0; i < to->ds_ncols; ++i) {
        DSCOL* tc = &to->ds_cols[i];
        DSCOL* sc = &from->ds_cols[i];
        if (!is_long(tc)) {
            std::memcpy(cell(tc, a), cell(sc, b), tc->dc_width);
            tc->dc_ind[a] = sc->dc_ind[b];
            continue;
        }
        LongDataCell src = get_long(sc, b);
        void* value = nullptr;
        if (move) {
            value = src.ld_data;
        } else {
            bool failed;
            value = dup_long_value(sc, b, &failed);
            if (failed)
                return ER_NO_MEMORY;
        }
        // The target cell owns its old block whatever its indicator says.
        LongDataCell old = get_long(tc, a);
        std::free(old.ld_data);
        std::memcpy(cell(tc, a), cell(sc, b), tc->dc_width);
        set_long_data(tc, a, value);
        tc->dc_ind[a] = sc->dc_ind[b];
        if (move)
            set_long_data(sc, b, nullptr);
    }
    if (append)
        ++to->ds_nrows;
    return ER_NONE;
}

// Grows a column's buffers from `had` to `cap` rows; the new cells are
// fresh (zeroed, IND_NULL). On failure the column keeps buffers that still
// hold at least `had` rows, unchanged in content.
static bool grow_column(DSCOL* c, int32_t had, int32_t cap)
{
    const size_t w = c->dc_width;
    auto* data = static_cast<uint8_t*>(std::realloc(c->dc_data, static_cast<size_t>(cap) * w + 1));
    if (!data)
        return false;
    c->dc_data = data;
    auto* ind = static_cast<int16_t*>(std::realloc(c->dc_ind, static_cast<size_t>(cap) * sizeof(int16_t)));
    if (!ind)
        return false;
    c->dc_ind = ind;
    DS_ResetCells(c, had, cap);
    return true;
}

ErrCode DS_AppendRows(DATASET* to, DATASET* from)
{
    if (!valid(to) || !valid(from))
        return ER_GENERAL;
    if (from->ds_nrows == 0)
        return ER_NONE;
    if (to == from || !same_layout(to, from))
        return ER_GENERAL;
    const int64_t sum = static_cast<int64_t>(to->ds_nrows) + from->ds_nrows;
    if (sum > INT32_MAX)
        return ER_NO_MEMORY;
    const int32_t total = static_cast<int32_t>(sum);
    const int ncols = to->ds_ncols;
    // The capacity at least doubles when it grows, so that a dataset built
    // by many appends is copied a bounded number of times per row. Every
    // column is grown before any row moves: on failure nothing has changed
    // but the size of some buffers, which the capacity does not count.
    if (total > to->ds_capacity) {
        const int64_t doubled = 2 * static_cast<int64_t>(to->ds_capacity);
        const int32_t cap = doubled > total ? static_cast<int32_t>(doubled < INT32_MAX ? doubled : INT32_MAX) : total;
        for (int i = 0; i < ncols; ++i) {
            DSCOL* c = &to->ds_cols[i];
            if (!grow_column(c, to->ds_capacity, cap))
                return ER_NO_MEMORY;
        }
        to->ds_capacity = cap;
    }
    const int32_t tn = to->ds_nrows;
    const int32_t sn = from->ds_nrows;
    for (int i = 0; i < ncols; ++i) {
        DSCOL* tc = &to->ds_cols[i];
        DSCOL* sc = &from->ds_cols[i];
        const size_t w = tc->dc_width;
        // A spare cell may still own a block from an earlier use.
        free_long_values(tc, tn, total);
        std::memcpy(cell(tc, tn), sc->dc_data, sn * w);
        std::memcpy(tc->dc_ind + tn, sc->dc_ind, sn * sizeof(int16_t));
        // The long values now belong to the target's cells.
        if (is_long(tc))
            for (int32_t r = 0; r < sn; ++r)
                set_long_data(sc, r, nullptr);
    }
    to->ds_nrows = total;
    return ER_NONE;
}

ErrCode DS_ReverseRows(DATASET** p)
{
    if (!p || !valid(*p))
        return ER_GENERAL;
    DATASET* old = *p;
    auto* rev = static_cast<DATASET*>(std::calloc(1, sizeof(DATASET)));
    if (!rev)
        return ER_NO_MEMORY;
    ErrCode rc = DS_Init(rev, old->ds_nslots);
    if (rc == ER_NONE) {
        for (int i = 0; i < old->ds_ncols; ++i) {
            rev->ds_cols[i].dc_type = old->ds_cols[i].dc_type;
            rev->ds_cols[i].dc_width = old->ds_cols[i].dc_width;
        }
        rev->ds_ncols = old->ds_ncols;
        rc = DS_AllocRows(rev, old->ds_capacity);
    }
    if (rc != ER_NONE) {
        DS_Free(rev);
        std::free(rev);
        return rc;
    }
    // Nothing can fail from here on, so the long values simply change owner.
    const int32_t n = old->ds_nrows;
    for (int i = 0; i < old->ds_ncols; ++i) {
        DSCOL* oc = &old->ds_cols[i];
        DSCOL* nc = &rev->ds_cols[i];
        for (int32_t r = 0; r < n; ++r) {
            std::memcpy(cell(nc, n - 1 - r), cell(oc, r), oc->dc_width);
            nc->dc_ind[n - 1 - r] = oc->dc_ind[r];
            if (is_long(oc))
                set_long_data(oc, r, nullptr);
        }
    }
    rev->ds_nrows = n;
    DS_Free(old);
    std::free(old);
    *p = rev;
    return ER_NONE;
}

ErrCode DS_GetCell(const DATASET* ds, int32_t row, int col, void* buf, uint32_t* len)
{
    if (!valid(ds) || !buf || !len || !col_in_use(ds, col) || row < 0 || row >= ds->ds_nrows)
        return ER_GENERAL;
    if (*len == 0)
        return ER_NONE;
    const DSCOL* c = &ds->ds_cols[col];
    if (c->dc_ind[row] == IND_NULL) {
        *len = 0;
        return ER_NONE;
    }
    // A value with an extent of its own gives its bytes; any other cell
    // (numbers, dates, the fixed-width types) is its value whole.
    const void* src = cell(c, row);
    size_t n = c->dc_width;
    switch (StorageOf(c->dc_type).layout) {
    case CellLayout::Terminated:
    case CellLayout::Prefixed:
    case CellLayout::Long: {
        const Cell v = CellRead(*c, row);
        src = v.p;
        n = static_cast<size_t>(v.len);
        break;
    }
    default:
        break;
    }
    if (n > *len)
        n = *len;
    if (n)
        std::memcpy(buf, src, n);
    *len = static_cast<uint32_t>(n);
    return ER_NONE;
}

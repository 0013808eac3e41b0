// Column operations: type query, insert, delete, prepend, copy.
#include <cstdlib>
#include <cstring>

#include "rowset/dataset.h"
#include "rowset/dscell.h"

using namespace dsint;

// Reads and reshapes the columns of a DATASET: an array of DSCOL descriptors, each pointing to a
// cell buffer and an indicator buffer that cover ds_capacity rows. Each public operation checks
// its arguments with valid() before touching anything. Insert, prepend and copy make their
// allocations before they change a dataset, so running out of memory leaves it as it was. Moving a
// descriptor hands over its buffers, so the pointers left in the old place are cleared or their
// array is freed.
ErrCode DS_GetColumnType(const DATASET* ds, int col, uint32_t* type, uint32_t* width)
{
    if (!valid(ds) || !type || !width || !col_in_use(ds, col))
        return ER_GENERAL;
    *type = ds->ds_cols[col].dc_type;
    *width = ds->ds_cols[col].dc_width;
    return ER_NONE;
}

// Adds a column before position index; index equal to the column count appends. The column gets
// buffers for the full capacity, like its neighbours, and a larger descriptor array replaces the
// old one.
ErrCode DS_InsertColumn(DATASET* ds, int index, uint32_t type, uint32_t width)
{
    if (!valid(ds) || index < 0 || index > ds->ds_ncols)
        return ER_GENERAL;
    // ds_nslots is 16 bits wide: one more column than it can count is refused.
    if (ds->ds_ncols >= UINT16_MAX)
        return ER_GENERAL;
    const int ncols = ds->ds_ncols;
    DSCOL added{type, width, nullptr, nullptr};
    ErrCode rc = DS_AllocColumn(&added, ds->ds_capacity);
    if (rc != ER_NONE)
        return rc;
    auto* cols = static_cast<DSCOL*>(std::calloc(static_cast<size_t>(ncols) + 1, sizeof(DSCOL)));
    if (!cols) {
        DS_FreeColumn(&added, ds->ds_capacity);
        return ER_NO_MEMORY;
    }
    // A dataset without columns may have a null array, which must not reach memcpy. With 3 columns
    // and index 1, slot 0 stays in place and slots 1 and 2 land in 2 and 3, leaving slot 1 for the
    // new column.
    if (ncols) {
        std::memcpy(cols, ds->ds_cols, index * sizeof(DSCOL));
        std::memcpy(cols + index + 1, ds->ds_cols + index, (ncols - index) * sizeof(DSCOL));
    }
    cols[index] = added;
    // Slots past the columns in use hold nothing; release whatever a caller
    // may have left there before the array goes.
    for (int i = ncols; i < ds->ds_nslots; ++i)
        DS_FreeColumn(&ds->ds_cols[i], ds->ds_capacity);
    // Only the descriptor array goes; the cell buffers live on through the copied pointers.
    std::free(ds->ds_cols);
    ds->ds_cols = cols;
    ds->ds_ncols = static_cast<uint16_t>(ncols + 1);
    ds->ds_nslots = ds->ds_ncols;
    return ER_NONE;
}

// Closes the gap within the existing array, so ds_nslots stays and one more slot becomes spare.
ErrCode DS_DeleteColumn(DATASET* ds, int col)
{
    if (!valid(ds) || !col_in_use(ds, col))
        return ER_GENERAL;
    DS_FreeColumn(&ds->ds_cols[col], ds->ds_capacity);
    const int ncols = ds->ds_ncols;
    std::memmove(ds->ds_cols + col, ds->ds_cols + col + 1, (ncols - col - 1) * sizeof(DSCOL));
    // After the shift the last slot still points to the buffers of the column now before it.
    // Deleting column 1 of 4 moves slots 2 and 3 down, and slot 3 would share its buffers with
    // slot 2. DS_InsertColumn releases spare slots, so a pointer left here would free a live
    // column.
    DSCOL* last = &ds->ds_cols[ncols - 1];
    last->dc_data = nullptr;
    last->dc_ind = nullptr;
    ds->ds_ncols = static_cast<uint16_t>(ncols - 1);
    return ER_NONE;
}

// Puts the source's columns in front of the target's by taking over their buffers, without copying
// cells. Both must have the same number of rows.
ErrCode DS_PrependColumns(DATASET* target, DATASET* source)
{
    if (!valid(target) || !valid(source) || target == source)
        return ER_GENERAL;
    if (!target->ds_cols || !source->ds_cols || target->ds_nrows != source->ds_nrows)
        return ER_GENERAL;
    // The taken-over buffers must hold every row the target can hold.
    if (source->ds_ncols && source->ds_capacity < target->ds_capacity)
        return ER_GENERAL;
    const int ns = source->ds_ncols;
    const int nt = target->ds_ncols;
    if (ns + nt > UINT16_MAX)
        return ER_GENERAL;
    DSCOL* cols = nullptr;
    if (ns + nt > 0) {
        cols = static_cast<DSCOL*>(std::calloc(static_cast<size_t>(ns + nt), sizeof(DSCOL)));
        if (!cols)
            return ER_NO_MEMORY;
        // With 2 source and 3 target columns, the source's take slots 0 and 1 and the target's
        // slots 2 to 4.
        std::memcpy(cols, source->ds_cols, ns * sizeof(DSCOL));
        std::memcpy(cols + ns, target->ds_cols, nt * sizeof(DSCOL));
    }
    // The target's new array now owns these buffers; clearing the source's pointers keeps one
    // owner for each.
    for (int i = 0; i < ns; ++i) {
        source->ds_cols[i].dc_data = nullptr;
        source->ds_cols[i].dc_ind = nullptr;
    }
    for (int i = nt; i < target->ds_nslots; ++i)
        DS_FreeColumn(&target->ds_cols[i], target->ds_capacity);
    std::free(target->ds_cols);
    target->ds_cols = cols;
    target->ds_ncols = static_cast<uint16_t>(ns + nt);
    target->ds_nslots = target->ds_ncols;
    // The emptied source keeps its layout but no longer holds rows.
    source->ds_capacity = 0;
    source->ds_nrows = 0;
    return ER_NONE;
}

// Buffers of one column holding rows [0, n) of a source column, long values
// duplicated, allocated for `capacity` rows.
static ErrCode copy_column(DSCOL* out, const DSCOL* sc, int32_t n, int32_t capacity)
{
    out->dc_type = sc->dc_type;
    out->dc_width = sc->dc_width;
    ErrCode rc = DS_AllocColumn(out, capacity);
    if (rc != ER_NONE)
        return rc;
    std::memcpy(out->dc_data, sc->dc_data, static_cast<size_t>(n) * sc->dc_width);
    std::memcpy(out->dc_ind, sc->dc_ind, static_cast<size_t>(n) * sizeof(int16_t));
    if (!is_long(sc))
        return ER_NONE;
    // The copied cells still hold the source's block pointers. All are cleared before the first
    // duplication, so that freeing a half-finished column cannot release blocks the source owns.
    for (int32_t r = 0; r < n; ++r)
        set_long_data(out, r, nullptr);
    for (int32_t r = 0; r < n; ++r) {
        bool failed;
        set_long_data(out, r, dup_long_value(sc, r, &failed));
        if (failed) {
            DS_FreeColumn(out, capacity);
            return ER_NO_MEMORY;
        }
    }
    return ER_NONE;
}

// Replaces the contents of one column with a deep copy of another of the same type and width,
// possibly from the same dataset. A target with rows needs the same row count; an empty one takes
// the source's.
ErrCode DS_CopyColumn(DATASET* target, const DATASET* source, int tcol, int scol)
{
    if (!valid(target) || !valid(source))
        return ER_GENERAL;
    if (target == source && tcol == scol)
        return ER_GENERAL;
    if (!col_in_use(target, tcol) || !col_in_use(source, scol))
        return ER_GENERAL;
    if (target->ds_nrows && target->ds_nrows != source->ds_nrows)
        return ER_GENERAL;
    const DSCOL* sc = &source->ds_cols[scol];
    DSCOL* tc = &target->ds_cols[tcol];
    if (tc->dc_type != sc->dc_type || tc->dc_width != sc->dc_width)
        return ER_GENERAL;
    const int32_t n = source->ds_nrows;
    if (n == 0)
        return ER_NONE;
    // With rows in use the column keeps the target's capacity, like its
    // neighbours. An empty target takes the source's row count as its
    // capacity, and then every column is given buffers of that size so that
    // each one still holds the whole capacity.
    const int32_t capacity = target->ds_nrows == n ? target->ds_capacity : n;
    const bool resize = capacity != target->ds_capacity;
    // Built aside, so a failure leaves the target column intact.
    DSCOL copy{};
    ErrCode rc = copy_column(&copy, sc, n, capacity);
    if (rc != ER_NONE)
        return rc;
    const int ncols = target->ds_ncols;
    DSCOL* fresh = nullptr;
    if (resize && ncols > 1) {
        fresh = static_cast<DSCOL*>(std::calloc(static_cast<size_t>(ncols), sizeof(DSCOL)));
        bool failed = !fresh;
        for (int i = 0; i < ncols && !failed; ++i) {
            // The replaced column gets its buffers from copy; its entry here stays zeroed.
            if (i == tcol)
                continue;
            fresh[i].dc_type = target->ds_cols[i].dc_type;
            fresh[i].dc_width = target->ds_cols[i].dc_width;
            failed = DS_AllocColumn(&fresh[i], capacity) != ER_NONE;
        }
        if (failed) {
            for (int i = 0; fresh && i < ncols; ++i)
                DS_FreeColumn(&fresh[i], capacity);
            std::free(fresh);
            DS_FreeColumn(&copy, capacity);
            return ER_NO_MEMORY;
        }
    }
    // Nothing can fail from here on. The old buffers are released with the old capacity they were
    // allocated for, so ds_capacity changes only after the loop.
    for (int i = 0; i < ncols; ++i) {
        DSCOL* c = &target->ds_cols[i];
        if (i == tcol) {
            DS_FreeColumn(c, target->ds_capacity);
            c->dc_data = copy.dc_data;
            c->dc_ind = copy.dc_ind;
        } else if (fresh) {
            DS_FreeColumn(c, target->ds_capacity);
            c->dc_data = fresh[i].dc_data;
            c->dc_ind = fresh[i].dc_ind;
        }
    }
    std::free(fresh);
    target->ds_capacity = capacity;
    target->ds_nrows = n;
    return ER_NONE;
}

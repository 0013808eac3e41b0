// Column and parameter description arrays, and datasets laid out from them.
#include "rowset/coldesc.h"

#include <cstdlib>
#include <cstring>

#include "rowset/dataset.h"

COLDESC* ColDescAlloc(int n)
{
    if (n < 0 || n > UINT16_MAX)
        return nullptr;
    // A count of 0 still allocates one record, so a null result always means failure and never an
    // empty description.
    return static_cast<COLDESC*>(std::calloc(n ? static_cast<size_t>(n) : 1, sizeof(COLDESC)));
}

COLDESC* ColDescDup(const COLDESC* src, int n)
{
    COLDESC* out = ColDescAlloc(n);
    if (!out) return nullptr;
    for (int i = 0; i < n; i++) {
        out[i] = src[i];
        // The struct copy brought over src's text pointers; they are nulled before any strdup so
        // that the cleanup below frees only copies made here.
        out[i].cd_catalog = out[i].cd_schema = out[i].cd_table = out[i].cd_label = nullptr;
        char* COLDESC::*texts[] = {&COLDESC::cd_catalog, &COLDESC::cd_schema, &COLDESC::cd_table,
                                   &COLDESC::cd_label};
        for (auto t : texts) {
            if (!(src[i].*t)) continue;
            out[i].*t = strdup(src[i].*t);
            if (!(out[i].*t)) {
                // Passing i + 1 includes the half-filled record: a failure in record 2 frees the
                // texts of records 0 to 2, and texts not yet duplicated are null, which free
                // ignores.
                ColDescFree(out, i + 1);
                return nullptr;
            }
        }
    }
    return out;
}

void ColDescFree(COLDESC* cols, int n)
{
    if (!cols)
        return;
    for (int i = 0; i < n; ++i) {
        std::free(cols[i].cd_catalog);
        std::free(cols[i].cd_schema);
        std::free(cols[i].cd_table);
        std::free(cols[i].cd_label);
    }
    std::free(cols);
}

ErrCode DS_InitFromColDesc(const COLDESC* cols, int n, int32_t rows, DATASET* ds)
{
    if (!ds || n < 0 || n > UINT16_MAX || (n > 0 && !cols) || rows < 0)
        return ER_GENERAL;
    if (DS_Init(ds, n) != ER_NONE)
        return ER_NO_MEMORY;
    // Types and widths are set for all columns before DS_AllocRows runs at the end, which is also
    // why a call with 0 rows still leaves a layout.
    for (int i = 0; i < n; ++i) {
        const uint32_t type = static_cast<uint32_t>(cols[i].cd_bindtype);
        ds->ds_cols[i].dc_type = type;
        ds->ds_cols[i].dc_width = DS_TypeWidth(type, static_cast<uint32_t>(cols[i].cd_buflen));
    }
    ds->ds_ncols = static_cast<uint16_t>(n);
    return DS_AllocRows(ds, rows);
}

ErrCode DS_ReuseFromColDesc(const COLDESC* cols, int n, int32_t rows, DATASET* ds)
{
    if (!ds || n < 0 || n > UINT16_MAX || (n > 0 && !cols) || rows < 0)
        return ER_GENERAL;
    // The capacity must match exactly, so a block of 100 rows is not reused for 50. With no
    // columns or no rows the dataset is always rebuilt.
    bool same = n > 0 && rows > 0 && ds->ds_ncols == n && ds->ds_capacity == rows && ds->ds_cols;
    for (int i = 0; same && i < n; ++i) {
        const DSCOL& c = ds->ds_cols[i];
        const auto type = static_cast<uint32_t>(cols[i].cd_bindtype);
        // The width is derived by the same DS_TypeWidth call as in DS_InitFromColDesc; if the two
        // differed, matching layouts would never be recognised.
        same = c.dc_type == type && !DS_IsLongType(type) && c.dc_data && c.dc_ind &&
               c.dc_width == DS_TypeWidth(type, static_cast<uint32_t>(cols[i].cd_buflen));
    }
    if (!same) {
        // The old block is released first because DS_InitFromColDesc sets the dataset up from
        // scratch.
        DS_Free(ds);
        return DS_InitFromColDesc(cols, n, rows, ds);
    }
    // The cells as DS_AllocColumn makes them: readers compare and store
    // whole cells, so nothing of the previous block may stay behind.
    for (int i = 0; i < n; ++i)
        DS_ResetCells(&ds->ds_cols[i], 0, rows);
    ds->ds_nrows = 0;
    return ER_NONE;
}

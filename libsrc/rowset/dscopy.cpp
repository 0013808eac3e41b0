// Whole-dataset copies: deep duplicates and empty datasets of a model's layout.
#include <cstdlib>
#include <cstring>

#include "rowset/dataset.h"
#include "rowset/dscell.h"

using namespace dsint;

// Lays `ds` (no arrays held) out with the model's slots and columns, allocated
// for `capacity` rows.
static ErrCode layout_like(DATASET* ds, const DATASET* model, int32_t capacity)
{
    ErrCode rc = DS_Init(ds, model->ds_nslots);
    if (rc != ER_NONE)
        return rc;
    for (int i = 0; i < model->ds_ncols; ++i) {
        ds->ds_cols[i].dc_type = model->ds_cols[i].dc_type;
        ds->ds_cols[i].dc_width = model->ds_cols[i].dc_width;
    }
    ds->ds_ncols = model->ds_ncols;
    return DS_AllocRows(ds, capacity);
}

ErrCode DS_Dup(DATASET** out, const DATASET* src)
{
    if (!out || !valid(src))
        return ER_GENERAL;
    auto* ds = static_cast<DATASET*>(std::calloc(1, sizeof(DATASET)));
    if (!ds)
        return ER_NO_MEMORY;
    // A source without rows still passes on its columns, so that a copy of
    // an empty result can be described and filled like the original.
    const int32_t n = src->ds_nrows;
    ErrCode rc = layout_like(ds, src, n > 0 ? src->ds_capacity : 0);
    for (int i = 0; rc == ER_NONE && i < src->ds_ncols && n > 0; ++i) {
        const DSCOL* sc = &src->ds_cols[i];
        DSCOL* dc = &ds->ds_cols[i];
        std::memcpy(dc->dc_data, sc->dc_data, static_cast<size_t>(n) * sc->dc_width);
        std::memcpy(dc->dc_ind, sc->dc_ind, static_cast<size_t>(n) * sizeof(int16_t));
        if (!is_long(sc))
            continue;
        for (int32_t r = 0; r < n; ++r) {
            bool failed;
            set_long_data(dc, r, dup_long_value(sc, r, &failed));
            if (failed) {
                rc = ER_NO_MEMORY;
                // The copy owns only the values duplicated so far.
                for (int32_t k = r + 1; k < n; ++k)
                    set_long_data(dc, k, nullptr);
                break;
            }
        }
    }
    if (rc != ER_NONE) {
        DS_Free(ds);
        std::free(ds);
        return rc;
    }
    ds->ds_nrows = n;
    *out = ds;
    return ER_NONE;
}

ErrCode DS_InitLike(DATASET** p, const DATASET* model, int32_t capacity)
{
    if (!p || !valid(model) || capacity < 0)
        return ER_GENERAL;
    // Built aside first: *p may be the model itself, and a failure then
    // leaves *p as it was.
    DATASET fresh{};
    ErrCode rc = layout_like(&fresh, model, capacity);
    if (rc != ER_NONE) {
        DS_Free(&fresh);
        return rc;
    }
    if (*p) {
        DS_Free(*p);
        **p = fresh;
        return ER_NONE;
    }
    auto* ds = static_cast<DATASET*>(std::malloc(sizeof(DATASET)));
    if (!ds) {
        DS_Free(&fresh);
        return ER_NO_MEMORY;
    }
    *ds = fresh;
    *p = ds;
    return ER_NONE;
}

// Column and parameter description arrays, and datasets laid out from them.
#include "rowset/coldesc.h"

#include <cstdlib>

#include "rowset/dataset.h"

COLDESC* ColDescAlloc(int n)
{
    if (n < 0 || n > UINT16_MAX)
        return nullptr;
    return static_cast<COLDESC*>(std::calloc(n ? static_cast<size_t>(n) : 1, sizeof(COLDESC)));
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
    for (int i = 0; i < n; ++i) {
        const uint32_t type = static_cast<uint32_t>(cols[i].cd_bindtype);
        ds->ds_cols[i].dc_type = type;
        ds->ds_cols[i].dc_width = DS_TypeWidth(type, static_cast<uint32_t>(cols[i].cd_buflen));
    }
    ds->ds_ncols = static_cast<uint16_t>(n);
    return DS_AllocRows(ds, rows);
}

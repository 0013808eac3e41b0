// Row-status set of a statement's rowset: one ODBC row status per row and a
// dataset holding the rowset's rows. The cursor library keeps one per
// statement and reads single statuses through its own accessors.
#pragma once
#include <cstdint>

#include "agent/errcodes.h"

struct DATASET;

// A heap record owning both arrays.
struct ROWSTATUS {
    int16_t* rs_status;  // rs_count SQL_ROW_* values, all SQL_ROW_NOROW when made
    DATASET* rs_rows;    // heap dataset, empty (no slots) when made
    int32_t rs_count;    // rows the set covers; 0 while it holds nothing
};

// Allocates a set for n rows and stores it in *out only on success.
// ER_GENERAL for a null out or n <= 0, ER_NO_MEMORY.
ErrCode RowStatusCreate(ROWSTATUS** out, int32_t n);
// Releases what the set held, then gives it n statuses of SQL_ROW_NOROW and a
// new empty dataset. On ER_NO_MEMORY the set holds nothing.
ErrCode RowStatusReset(ROWSTATUS* rs, int32_t n);
// Frees the dataset and the statuses; the record stays, holding nothing.
void RowStatusClear(ROWSTATUS* rs);
// Clears and frees the set when there is one, and nulls *p in every case.
void RowStatusFree(ROWSTATUS** p);
// Status of rowset row n (1-based); SQL_ROW_ERROR without a set or row.
int16_t RowStatusGet(const ROWSTATUS* rs, int32_t row);
void RowStatusSet(ROWSTATUS* rs, int32_t row, int16_t status);

// The driver's own collection of data at execution (parameters of an
// execute, columns of SQLSetPos and SQLBulkOperations): which length marks a
// cell as waiting, and the walk over rows and items that finds the next one.
#pragma once
#include <cstdint>

#include <sqlext.h>

#include "odbc/stmt/stmt.h"

inline bool LenAtExec(int64_t len) { return len == SQL_DATA_AT_EXEC || len <= SQL_LEN_DATA_AT_EXEC_OFFSET; }

// Moves st_daeScanRow and st_daeNext on to the next waiting cell of the rows
// below end: waiting(row, from) gives the position of the first waiting item
// of row at or after from, or -1. False at the end, the walk then starting
// over.
template <class Waiting>
bool DaeScanNext(Stmt* s, uint64_t end, Waiting waiting)
{
    for (uint64_t row = s->st_daeScanRow; row < end; ++row) {
        const int pos = waiting(row, static_cast<int>(s->st_daeNext));
        if (pos >= 0) {
            s->st_daeScanRow = static_cast<uint32_t>(row);
            s->st_daeNext = static_cast<int16_t>(pos);
            return true;
        }
        s->st_daeNext = 0;
    }
    s->st_daeNext = 0;
    s->st_daeScanRow = 0;
    return false;
}

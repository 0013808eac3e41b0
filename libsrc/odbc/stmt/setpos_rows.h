// The rowsets SQLSetPos and SQLBulkOperations hand to the cursor library:
// the values of the application's bound columns, row by row, and the row
// marks of a delete; and the data-at-execution walk over bound columns.
#pragma once
#include <cstdint>
#include <vector>

#include "odbc/handles/dispatch.h"

struct ColBinding;
struct DATASET;
struct Stmt;

// Rows [first, first + count) of the application's buffers (0-based).
struct BoundRows {
    int32_t first;
    int32_t count;
    // The row operation array (SQL_ATTR_ROW_OPERATION_PTR) is read by
    // position within the rows: a row it marks SQL_ROW_IGNORE gets
    // IND_IGNORE in every cell.
    bool rowMarks;
    // The agent asks for data-at-execution values itself: such a cell is
    // IND_DAE with no value (and no date/time escape is read).
    bool agentDae = false;
};

// The values of the bound columns to write: every bound column but the
// bookmark and read-only ones that some row does not mark SQL_COLUMN_IGNORE
// (a row that marks it gets IND_COLUMN_IGNORED in that cell), or, when
// `only` is given, exactly those columns. One row per application row. The
// dataset is filled, *columns gets the result column of each of its
// columns. 0 or an ErrCode (nothing kept then).
int BuildValueRowset(Stmt* stmt, const BoundRows& rows, const std::vector<uint16_t>* only, DATASET* out,
                     std::vector<uint16_t>* columns);
// BuildValueRowset for an agent that asks for data at execution itself: the
// columns a positioned update or add writes, data-at-execution cells IND_DAE.
int SetPosBuildRowsetV2(Stmt* stmt, BoundRows rows, DATASET* out, std::vector<uint16_t>* columns);
// One BT_BIT column with a row per application row: IND_IGNORE where the
// row operation array marks the row SQL_ROW_IGNORE, else NULL.
int BuildRowMarks(Stmt* stmt, const BoundRows& rows, DATASET* out);

// The bound columns a bulk update writes: every bound column but the
// bookmark, those whose first length is SQL_COLUMN_IGNORE and read-only ones.
int BulkUpdatableCols(Stmt* stmt, std::vector<uint16_t>* columns);

// Starts the data-at-execution walk over rows [first, first + count) of the
// bound columns (only the listed ones when a filter is given): 0 when no
// cell waits, SQL_NEED_DATA with st_daeState at `pendingState`, or
// SQL_ERROR with st_error set.
SQLRETURN ColumnCheckDAE(Stmt* stmt, int32_t first, int32_t count, const uint16_t* filter, int nfilter,
                         uint16_t pendingState);
// True in the states of a walk over bound columns.
bool ColumnDaeState(uint16_t state);
// SQLParamData and SQLPutData while a walk over bound columns runs.
SQLRETURN ColumnParamData(Stmt* stmt, void** token);
SQLRETURN ColumnPutData(Stmt* stmt, const void* data, int64_t length);

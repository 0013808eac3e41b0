// GetColumn: the one road from a dataset cell into an application buffer,
// with the statement's piecewise SQLGetData state.
#pragma once
#include <cstdint>

#include <sqltypes.h>

#include "rowset/getdata.h"
#include "rowset/rstrace.h"

struct ColBinding;
struct DATASET;
struct ROWSTATUS;
struct Stmt;

// Moves cell (binding->cb_column, row) of rows into the binding's buffer as
// the C type the binding asks for, with its length and indicator. Column 0
// is the bookmark. A truncated character, wide or binary value leaves its
// rest in st_getData, so the next call on the same cell continues; a value
// read to its end makes the next such call SQL_NO_DATA. Errors and warnings
// go into st_error. A caller reading output parameters stores ER_OUT_PARAMS
// in st_error before the call (the APD then supplies NUMERIC precision and
// scale).
SQLRETURN GetColumn(Stmt* stmt, uint32_t row, ColBinding* binding, DATASET* rows);

// For a rowset bound column-wise: converts, column by column, the rows from
// `from` (below `to`) that GetColumn would convert one cell at a time with a
// plain copy: a run of rows whose statuses are SQL_ROW_SUCCESS and whose
// every bound cell converts by a copy, ending before the last row whose
// cells GetColumn is called for (so that the piecewise state stays the one
// it leaves). `strides` holds each bound column's element distance, in the
// order of the bound-column list. Returns the first row not converted
// (`from` when none was).
int32_t GetColumnsPlain(Stmt* stmt, const ROWSTATUS* rs, DATASET* rows, int32_t from, int32_t to,
                        const int64_t* strides);

// Fetches the next piece of a long value that the agent serves in pieces
// (maxBytes counts UTF-16 units for a wide value) and adds it to the bytes
// at hand in st_getData: 0 (also when the value has no more), ER_NO_DATA
// for a NULL value (gd_total -1) or a cell the agent does not serve, or the
// agent's error.
int GetDataPiece(Stmt* stmt, uint64_t maxBytes, int32_t cType);

// Forgets the cell being read: frees a piece the state owns and clears the
// cell, its rest and the ownership. Every path that frees or replaces the
// rows a statement reads from must call it, as must a fetch that moves on.
void GetDataReset(GETDATA_STATE* state);

// Zero-fills the binding's target for a NULL value: the C type's own size
// for fixed-size types, else bufLen bytes when above 0. A null target: nothing.
void SetNullTarget(ColBinding* binding, int32_t cType);


// The agent's DRV_GetLongData for the statement, through its operation
// table: the piece (allocated by the agent), its size (in: the bytes of the
// value taken so far, 0 from its start), its storage type and the bytes of
// the value left before it (SQL_NO_TOTAL when not known, -1 for NULL). On a
// failure other than ER_NO_DATA the agent's messages move onto the
// statement; an agent without the operation answers ER_NOT_CAPABLE.
int rs_get_long_data(Stmt* stmt, uint16_t column, uint32_t row, uint64_t maxBytes, void** piece, int32_t* size,
                     int32_t* bindType, int32_t* left);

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
// into st_getData: 0, ER_NO_DATA when nothing came, or the agent's error.
int GetDataPiece(Stmt* stmt, uint64_t maxBytes, int32_t cType);

// Forgets the cell being read: frees a piece the state owns and clears the
// cell, its rest and the ownership. Every path that frees or replaces the
// rows a statement reads from must call it, as must a fetch that moves on.
void GetDataReset(GETDATA_STATE* state);

// Zero-fills the binding's target for a NULL value: the C type's own size
// for fixed-size types, else bufLen bytes when above 0. A null target: nothing.
void SetNullTarget(ColBinding* binding, int32_t cType);


// Supplied by the ODBC core with the agent table: the agent's DRV_GetLongData
// for the statement (piece allocated by the agent, its size, type and the
// value's total, -1 for NULL), with the agent's messages moved onto the
// statement on failure. The built-in default answers ER_NOT_CAPABLE.
int rs_get_long_data(Stmt* stmt, uint16_t column, uint32_t row, uint64_t maxBytes, const void** piece,
                     uint32_t* size, uint32_t* bindType, int32_t* total);

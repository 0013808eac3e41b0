// Long values of a result read in pieces as the application reads them: the
// values a fetch left in the block reader (DRV_Fetch with PROP_LONG_PIECES).
#pragma once
#include <jni.h>

#include <cstddef>
#include <cstdint>

struct DATASET;
struct JdbcStmt;

// Agent slot 40. Hands out the next piece of the value of column `column`
// (from 1) in row `row` (from 1) of the rows the last fetch gave, when the
// fetch left that value unread (IND_LONGDATA). maximum counts bytes, UTF-16
// units for a wide value. In: *size holds the bytes of the value the caller
// has taken so far; 0 reads the value from its start (again). Out: *data a
// piece the caller frees (null for none), *size its bytes, *type its storage
// type (BT_CHAR, BT_WCHAR or BT_BINARY), *left the bytes of the value left
// before this piece, or SQL_NO_TOTAL when not known, in which case more
// follow this piece. A piece of the same size as *left is the last; a piece
// may end inside a character. 0 (no piece and *left 0 at the value's end),
// ER_NO_DATA for a cell the fetch did not leave unread, or a Java failure's
// code (the value can no longer be read from its start once the result has
// moved on, for instance).
int DRV_GetLongData(int32_t stmt, uint32_t column, uint32_t row, uint32_t maximum, void** data, int32_t* size,
                    int32_t* type, int32_t* left);

// For rows whose reader does not take pieces: reads the values that the
// block reader holds for row `row` of rows (its IND_LONGDATA cells) whole
// into their cells, then lets the reader forget them. 0 or the failure's
// code, its messages on the statement; the reader then still holds the
// values not yet read (a cell read before the failure keeps its value).
int JdbcTakeHeldWhole(JdbcStmt* s, DATASET* rows, int32_t row);

// Reads the value the block reader holds for its column c whole from its
// start into a new block (*block, null for an empty value) with room for a
// terminator of `unit` bytes, zeroed; *bytes its length. 0 or the failure's
// code, its messages on the statement.
int JdbcReadHeldValue(JdbcStmt* s, jint c, size_t unit, uint8_t** block, size_t* bytes);
// Lets the block reader forget the values it holds.
void JdbcForgetHeld(JdbcStmt* s);

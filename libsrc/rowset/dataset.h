// The driver's row buffer: a block of rows stored column by column. Every
// value between the agent and the ODBC layer travels in one, and the cursor
// library builds its rowsets, keysets and snapshots from them.
//
// Each column holds values of one internal type (BindType) in cells of one
// fixed width, with a 16-bit indicator per cell. Row r's cell lies at byte
// r x dc_width of dc_data, whatever its indicator says. The long types keep
// their values in heap blocks that the cell owns (LongDataCell).
//
// Results are ErrCode values: 0, ER_GENERAL for a missing argument, an index
// out of range or datasets that do not match, ER_NO_MEMORY when an
// allocation fails. Row indices and counts are signed 32-bit; negative ones
// are refused. Column indices are checked against the columns in use. None of
// these functions logs or ends the process; blocks are malloc'ed and freed
// with free(), so the heap values of long cells must come from malloc too.
#pragma once
#include <cstdint>

#include "agent/errcodes.h"

// Internal value types. The codes are written into the cursor library's
// cache files: never renumber them.
enum BindType : uint32_t {
    BT_NONE = 0,
    BT_CHAR = 1,         // n bytes of text, fixed width, no terminator
    BT_BIT = 2,          // one byte, 0 or 1
    BT_TINYINT = 3,
    BT_SMALLINT = 4,
    BT_INTEGER = 5,
    BT_UTINYINT = 6,
    BT_USMALLINT = 7,
    BT_UINTEGER = 8,
    BT_REAL = 9,
    BT_DOUBLE = 10,
    BT_DATE = 11,        // SQL_DATE_STRUCT, 6 bytes
    BT_TIME = 12,        // SQL_TIME_STRUCT, 6 bytes
    BT_TIMESTAMP = 13,   // SQL_TIMESTAMP_STRUCT, 16 bytes, fraction in ns
    BT_BINARY = 14,      // n bytes, fixed width
    BT_LONGCHAR = 15,    // LongDataCell, length in bytes
    BT_LONGBINARY = 16,  // LongDataCell, length in bytes
    BT_CSTRING = 17,     // NUL-terminated text, n + 1
    BT_CHAR1 = 18,       // u8 byte count, then the text
    BT_CHAR2 = 19,       // u16 byte count, then the text
    BT_CHAR4 = 20,       // u32 byte count, then the text
    BT_BINARY1 = 21,     // u8 byte count, then the bytes
    BT_BINARY2 = 22,     // u16 byte count, then the bytes
    BT_BINARY4 = 23,     // u32 byte count, then the bytes
    BT_WCHAR = 24,       // n UTF-16 units, fixed width, no terminator
    BT_WSTRING = 25,     // UTF-16 text ended by a 0 unit
    BT_LONGWCHAR = 26,   // LongDataCell, length in UTF-16 units
    BT_WCHAR4 = 27,      // u32 unit count, then the units
};

constexpr uint32_t BT_COUNT = 28;

// Cell indicators (dc_ind). The dataset operations set only IND_NULL
// themselves and otherwise copy indicators as they find them.
constexpr int16_t IND_VALUE = 0;
constexpr int16_t IND_NULL = -1;       // every new cell starts so
constexpr int16_t IND_DAE = -2;        // supplied at execution time
constexpr int16_t IND_LONGDATA = -3;   // long value not yet read, fetched in pieces
constexpr int16_t IND_IGNORE = -4;     // row skipped by a bulk or positioned operation
constexpr int16_t IND_COLUMN_IGNORED = -6;   // column left out of this row of a positioned operation

// The 16-byte cell of BT_LONGCHAR, BT_LONGBINARY and BT_LONGWCHAR. The value's
// extent is ld_length alone (bytes, or UTF-16 units for BT_LONGWCHAR); the
// block may or may not carry a terminator after it. A NULL cell has length 0
// and normally no block; readers never look at the block of a NULL cell.
struct LongDataCell {
    uint32_t ld_length;
    void* ld_data;       // malloc'ed, owned by the cell
};
static_assert(sizeof(LongDataCell) == 16, "long cells are 16 bytes wide");

// One column.
struct DSCOL {
    uint32_t dc_type;    // BindType
    uint32_t dc_width;   // element width in bytes (DS_TypeWidth)
    int16_t* dc_ind;     // one indicator per row of the capacity
    uint8_t* dc_data;    // capacity x width + 1 bytes, zero-filled when allocated
};

// The record belongs to its container; the column array, the buffers and the
// long values belong to the dataset and are released by DS_Free.
// Every column in use has both buffers allocated for ds_capacity rows (both
// null while the capacity is 0); slots from ds_ncols on hold nothing.
struct DATASET {
    uint16_t ds_nslots;  // length of ds_cols
    int32_t ds_capacity; // rows allocated in each column in use
    uint16_t ds_ncols;   // columns in use, at most ds_nslots
    int32_t ds_nrows;    // rows in use, at most ds_capacity
    DSCOL* ds_cols;      // zero-filled when made; null when there are no slots
    uint16_t ds_flags;   // DSF_*: how its owner uses the rows (kept by DS_Init and DS_Free)
};

// The owner reads the rows' long values with SQLGetData, a piece at a time:
// a fetch into them may leave a long value with the agent (IND_LONGDATA),
// which hands it out in pieces, and end the rows with that value's row.
constexpr uint16_t DSF_LONG_PIECES = 0x1;
// The owner takes fewer rows than it asked for (it fetches again until a
// fetch gives none): a fetch into it may end its rows early, once their
// values take a bounded number of bytes, so that rows of large values are
// not held many at a time.
constexpr uint16_t DSF_FEWER_ROWS = 0x2;

// True for the three types whose cells are LongDataCell records.
inline bool DS_IsLongType(uint32_t type)
{
    return type == BT_LONGCHAR || type == BT_LONGBINARY || type == BT_LONGWCHAR;
}

// ---- Making, sizing and freeing -------------------------------------------

// Makes a zero-filled array of nslots column slots (none for 0) and sets the
// other counts to 0. The dataset must hold no arrays (new, or emptied by
// DS_Free). ER_GENERAL for a null dataset or a count outside 0..65535.
ErrCode DS_Init(DATASET* ds, int nslots);
// Allocates every column in use for n rows (fresh cells: zeroed, IND_NULL)
// and sets ds_capacity to n (0: nothing allocated); buffers a column already
// had are released. ds_nrows stays, cut to n. ER_NO_MEMORY when ds_ncols
// exceeds ds_nslots or an allocation fails (then nothing has changed);
// ER_GENERAL for a negative n or a column DS_AllocColumn refuses.
ErrCode DS_AllocRows(DATASET* ds, int32_t n);
// Frees every slot's buffers and long values and the column array, zeroes
// the counts. The record itself stays. Returns ds.
DATASET* DS_Free(DATASET* ds);
// DS_Free, then the record itself, for a dataset allocated with malloc or
// calloc. A null dataset: nothing.
void DS_Delete(DATASET* ds);
// Allocates a column for n rows: data n x width + 1 bytes zero-filled,
// indicators all IND_NULL; n = 0 sets both pointers to null. On failure
// nothing stays allocated and the pointers are unchanged. ER_GENERAL for a
// null column, a negative n, or a long type narrower than its cell record.
ErrCode DS_AllocColumn(DSCOL* col, int32_t n);
// Frees the long values of the first n cells, then both buffers, and nulls
// the pointers. A null column: nothing.
void DS_FreeColumn(DSCOL* col, int32_t n);
// Makes rows [from, to) of an allocated column fresh cells (zeroed, IND_NULL),
// the byte past the last row zeroed as well. Long values are not freed.
void DS_ResetCells(DSCOL* col, int32_t from, int32_t to);
// Element width of a type for a declared length n (units for the wide types,
// bytes otherwise), by the type's layout (rowset/cell.h); a code outside
// 0..27 gives n. Saturates at UINT32_MAX instead of wrapping.
uint32_t DS_TypeWidth(uint32_t type, uint32_t n);

// ---- Rows -----------------------------------------------------------------

// Inserts an empty row (zeroed, IND_NULL) at a, 0 <= a <= ds_nrows, moving
// the later rows down. ER_GENERAL when full or without columns.
ErrCode DS_InsertRow(DATASET* ds, int32_t a);
// *equal = 1 when row a of A and row b of B hold the same values (long
// values by length and bytes, other cells over the whole width; indicators
// are not compared), else 0. ER_GENERAL for missing arguments, rows out of
// range, different column counts, or a differing column type or width met.
ErrCode DS_CompareRows(const DATASET* A, int32_t a, const DATASET* B, int32_t b, int* equal);
// Copies source row b into target row a; a at or beyond the target's ds_nrows
// appends (a must be below the capacity). All columns must match in type and
// width, else nothing is written. The target cell's old block is freed.
// With move set the long values change owner (the source cell's ld_data is
// cleared, its length and indicator stay); else they are duplicated.
ErrCode DS_CopyRow(DATASET* to, DATASET* from, int32_t a, int32_t b, int move);
// Appends all rows of another dataset of the same layout; the source's long
// values move to the target (its cells keep lengths and indicators). A
// target without room grows to at least twice its capacity (at least the
// sum), so that many appends cost linear time; room it has is kept. A source
// without rows changes nothing. On ER_NO_MEMORY nothing has changed.
ErrCode DS_AppendRows(DATASET* to, DATASET* from);
// Replaces *p by a new heap dataset of the same layout and capacity with the
// rows in reverse order; the old one is emptied and freed. On failure *p is
// unchanged.
ErrCode DS_ReverseRows(DATASET** p);
// What rows [from, to) take in memory: their cells, and the blocks of the
// long values they hold.
uint64_t DS_RowBytes(const DATASET* ds, int32_t from, int32_t to);
// Copies the raw bytes of one value, at most *len of them, and stores the
// number copied in *len (0 for a NULL cell). An in-length of 0 copies nothing.
ErrCode DS_GetCell(const DATASET* ds, int32_t row, int col, void* buf, uint32_t* len);

// ---- Whole datasets -------------------------------------------------------

// *out = a new heap deep copy of src (same slots, columns, types, widths,
// capacity, rows; long values duplicated). A source without rows gives a copy
// with the same columns laid out and no capacity. Nothing is stored on failure.
ErrCode DS_Dup(DATASET** out, const DATASET* src);
// Makes *p an empty dataset with the model's slots, columns, types and widths,
// allocated for capacity rows; an existing *p is emptied and reused, else a
// new one is allocated and stored on success.
ErrCode DS_InitLike(DATASET** p, const DATASET* model, int32_t capacity);
// Converts the UTF-16 columns in place to the driver's 8-bit code page:
// BT_WCHAR and BT_WSTRING become BT_CSTRING, BT_LONGWCHAR BT_LONGCHAR,
// BT_WCHAR4 BT_CHAR4; widths stay, NULL cells are left alone. A fixed-width
// cell keeps the whole characters that fit; a long value gets a block of its
// converted length.
ErrCode DS_WideToAnsi(DATASET* ds);
// Cuts every character, binary and wide value of the rows in use to at most n
// bytes (units for the wide types), widening fixed-width columns first.
ErrCode DS_TruncateCells(DATASET* ds, int32_t n);

// ---- Columns --------------------------------------------------------------

ErrCode DS_GetColumnType(const DATASET* ds, int col, uint32_t* type, uint32_t* width);
// A new column at index (0..ds_ncols) allocated for ds_capacity rows, all
// IND_NULL; the column array grows by one slot (ds_nslots = ds_ncols).
ErrCode DS_InsertColumn(DATASET* ds, int index, uint32_t type, uint32_t width);
// Frees a column in use and moves the later ones down; ds_nslots stays.
ErrCode DS_DeleteColumn(DATASET* ds, int col);
// Puts the source's columns in use in front of the target's, taking over their
// buffers. Both need a column array and the same ds_nrows, and the source's
// capacity must be at least the target's. The source keeps its layout with
// null buffers and no rows (capacity 0); the caller then frees it.
ErrCode DS_PrependColumns(DATASET* target, DATASET* source);
// Replaces target column tcol by a copy of source column scol of the same type
// and width (long values duplicated). A target with rows must have the
// source's row count and keeps its capacity; a target without rows takes the
// source's row count as its ds_nrows and ds_capacity, its other columns
// getting fresh NULL cells for it. A source without rows changes nothing.
ErrCode DS_CopyColumn(DATASET* target, const DATASET* source, int tcol, int scol);
// Makes a column able to hold values of size bytes (units for the wide types):
// BT_CHAR/BT_BINARY/BT_WCHAR become the 32-bit prefixed types, the string and
// prefixed types get a wider cell, long values get blocks of at least size
// bytes. With measure set a BT_CHAR/BT_WCHAR cell's count is its text up to
// the first NUL, else the full width.
ErrCode DS_WidenColumn(DATASET* ds, int col, uint32_t size, int measure);

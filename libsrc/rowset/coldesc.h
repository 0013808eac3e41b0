// Descriptions of result columns and parameters, and the column-attribute
// lists of the extended describe.
//
// A description array is one heap block of n COLDESC records; the four text
// pointers of each record belong to the array. Column attributes come as a
// raw list ordered by attribute (per attribute the column-0 row, the default
// for every column, then one row per column); a packed list keeps that order
// and drops the rows the default already answers. The statement keeps the
// packed rows in a HASHTAB of 4-byte keys (ColAttrKey), one heap COLATTR per
// entry, released with hash_walk(tab, ColAttrFree, nullptr).
#pragma once
#include <cstdint>

#include "agent/errcodes.h"
#include "util/uthash.h"

struct DATASET;

// cd_flags: bits 0-3 nullability, bits 4-7 updatability, bit 8 how values
// are read, bits 9-12 column attributes read with the description.
constexpr int32_t CDF_NULLABILITY_MASK = 0x0F;  // SQL_NO_NULLS 0, SQL_NULLABLE 1, SQL_NULLABLE_UNKNOWN 2
constexpr int32_t CDF_UPDATABLE_MASK = 0xF0;    // (1 read-only, 2 writable, 3 unknown) << 4
// The values come as text of an amount of money (a currency symbol, group
// separators), read as the number.
constexpr int32_t CDF_MONEY_TEXT = 0x100;
// The metadata says the column is writable (also where it says read-only),
// auto-increment, case-sensitive; or it could not say the last two, which
// are then asked again when the attributes are wanted.
constexpr int32_t CDF_WRITABLE = 0x200;
constexpr int32_t CDF_AUTO_INCREMENT = 0x400;
constexpr int32_t CDF_CASE_SENSITIVE = 0x800;
constexpr int32_t CDF_ATTRS_UNREAD = 0x1000;

struct COLDESC {
    char cd_name[48];      // NUL-terminated column or parameter name
    char* cd_catalog;      // owned, or null
    char* cd_schema;       // owned, or null
    char* cd_table;        // owned, or null
    char* cd_label;        // owned, or null
    int16_t cd_type16;     // SQL type as first described
    int32_t cd_sqltype;    // SQL type reported to the application
    int32_t cd_flags;      // CDF_* bits
    int32_t cd_precision;  // column size
    int16_t cd_scale;      // decimal digits
    int32_t cd_dispsize;   // display size
    int32_t cd_bindtype;   // BindType of the column's cells
    int32_t cd_buflen;     // declared length the cell width derives from
};

// ca_kind values
constexpr int16_t CA_KIND_STRING = 0;   // ca_value.str, owned, NUL-terminated
constexpr int16_t CA_KIND_INT = 1;      // ca_value.ival
constexpr int16_t CA_KIND_INT2 = 2;     // ca_value.ival, treated as CA_KIND_INT
constexpr int16_t CA_KIND_DOUBLE = 3;   // ca_value.dval

// One column-attribute value.
struct COLATTR {
    int16_t ca_col;        // column number; 0 = default for all columns
    int16_t ca_attr;       // ODBC column attribute id; negative = not available
    int16_t ca_kind;       // CA_KIND_*
    union {
        char* str;
        int32_t ival;
        double dval;
    } ca_value;
};

// ColAttrCopy / ColAttrCompact / ColAttrPack copy mode that duplicates strings.
constexpr int CA_COPY_DUP = 2;

// Hash key of a statement's attribute table: (attribute << 16) | column, both
// taken as unsigned 16-bit, stored in 4 bytes of machine order.
inline uint32_t ColAttrKey(int attr, int col)
{
    return (static_cast<uint32_t>(static_cast<uint16_t>(attr)) << 16) | static_cast<uint16_t>(col);
}

// ---- Column descriptions --------------------------------------------------

// Zero-filled array of n records (one record for 0); null when memory runs
// out or n is outside 0..65535.
COLDESC* ColDescAlloc(int n);
// Copies of n descriptions with texts of their own; null without memory.
COLDESC* ColDescDup(const COLDESC* src, int n);
// Frees the owned texts of the first n records, then the array. Null: nothing.
void ColDescFree(COLDESC* cols, int n);
// Lays a dataset out from n descriptions (cd_bindtype, DS_TypeWidth of
// cd_bindtype and cd_buflen) and allocates it for rows rows. With 0 rows the
// columns are still laid out. ER_NO_MEMORY, or ER_GENERAL for a null dataset,
// a null array with n > 0, or counts out of range.
ErrCode DS_InitFromColDesc(const COLDESC* cols, int n, int32_t rows, DATASET* ds);
// As DS_InitFromColDesc for a dataset that may hold a block already (empty,
// or laid out and filled by an earlier call): one with exactly this layout,
// no long column and a capacity of rows keeps its buffers, its cells made
// as new ones (zeroed, IND_NULL) and no rows in use; anything else it holds
// is freed and it is laid out anew.
ErrCode DS_ReuseFromColDesc(const COLDESC* cols, int n, int32_t rows, DATASET* ds);

// ---- Column attributes ----------------------------------------------------

// 1 when the table holds the attribute for the column, or else its column-0
// default, with a non-negative id and the caller gave the out pointer of its
// kind: the integer, the string pointer (still owned by the table) or the
// double is stored. Otherwise 0 (also for a null table).
int ColAttrGet(HASHTAB* tab, int attr, int col, int32_t* intOut, char** strOut, double* dblOut);
// Packs n raw rows into a new array (*packed, *count); both outs are set to
// 0/null first, and stay so when nothing is packed. ER_NO_MEMORY when an
// allocation fails (nothing is handed over then), ER_GENERAL for a null out
// pointer. With a mode other than
// CA_COPY_DUP the packed rows take over the strings of the rows they copy.
ErrCode ColAttrPack(int32_t n, COLATTR* raw, int32_t* count, COLATTR** packed, int mode);
// Packs n raw rows into out (capacity cap) and returns the rows packed; with
// a null out only counts. n or cap of 0 or less, or null rows, give 0. With
// CA_COPY_DUP the walk stops at a string it cannot duplicate.
int32_t ColAttrCompact(int32_t n, COLATTR* raw, int32_t cap, COLATTR* out, int mode);
// Copies source into target and returns target; with CA_COPY_DUP a string is
// duplicated (null returned when that fails, the target's string then null),
// otherwise its ownership passes to the target. Null target or source: null.
COLATTR* ColAttrCopy(COLATTR* target, const COLATTR* source, int mode);
// 1 when both rows have the same kind and equal values (strings compared by
// address, doubles equal and not NaN), else 0.
int ColAttrEqual(const COLATTR* a, const COLATTR* b);
// Frees the string of a string row and nulls it.
void ColAttrClear(COLATTR* row);
// hash_walk callback: value is a heap COLATTR* (or 0); clears and frees it.
// Returns 0.
int ColAttrFree(uint64_t value, const void* key, void* user);

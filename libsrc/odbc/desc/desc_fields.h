// The descriptor fields: one row per field identifier saying whether it is
// a header or a record field (or only a column attribute), which kinds of
// descriptor answer it, take a write of it and give it to a copy, the width
// of its value and the member that keeps it. SQLGetDescField,
// SQLSetDescField, SQLColAttribute(s) and SQLCopyDesc all read it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct Desc;

// Descriptor kinds, as bits of the masks.
constexpr uint8_t DK_IRD = 0x1;
constexpr uint8_t DK_IPD = 0x2;
constexpr uint8_t DK_ARD = 0x4;
constexpr uint8_t DK_APD = 0x8;
constexpr uint8_t DK_EXPLICIT = 0x10;
constexpr uint8_t DK_IMPL = DK_IRD | DK_IPD;
constexpr uint8_t DK_APP = DK_ARD | DK_APD | DK_EXPLICIT;
constexpr uint8_t DK_ALL = DK_IMPL | DK_APP;

// The driver's own column attribute: the column is a key column.
constexpr int16_t kDescKeyColumn = 1053;

// The width a value is answered in.
enum class FieldKind { Int16, Int32, Int64, Pointer, Text };

struct FieldValue {
    FieldKind kind = FieldKind::Int32;
    int64_t num = 0;
    const void* ptr = nullptr;
    std::string text;
};

// Header and record fields are descriptor fields; a column field is an
// ODBC 2 attribute only SQLColAttributes answers.
enum class FieldScope : uint8_t { Header, Record, Column };

// The member that keeps a field: none (the field is answered, never kept),
// 16, 32 or 64 bits, 64 bits written from the value's low 32, a pointer, an
// owned text.
enum class FieldStore : uint8_t { None, I16, I32, I64, U64, Ptr, Text };

// DF_* flags.
constexpr uint8_t DF_COLUMN = 0x1;     // a column attribute: the IRD and SQLColAttribute answer it from the column
constexpr uint8_t DF_READONLY = 0x2;   // a write is refused before anything else
constexpr uint8_t DF_KEEP0 = 0x4;      // a write of 0 leaves the member as it is
constexpr uint8_t DF_ZERO_NOOP = 0x8;  // a write of 0 does nothing at all, on any kind
constexpr uint8_t DF_QUIET = 0x10;     // on a kind that does not take it, a write succeeds and does nothing

struct DescField {
    int16_t id;
    FieldScope scope;
    FieldKind kind;
    uint8_t read;      // kinds that answer it (DK_*)
    uint8_t write;     // kinds that take a write; 0: no write is handled
    uint8_t copy;      // kinds SQLCopyDesc reads it from (to the kinds that take it); 0: not copied
    uint8_t flags;     // DF_*
    FieldStore store;
    uint16_t offset;   // of the member, in Desc (header) or DescRec (record)
};

// The row of a field identifier, or null.
const DescField* DescFieldOf(int id);
// Every row: the copied header fields, then the copied record fields, each
// in the order a copy takes them, then the others.
const DescField* DescFieldRows(size_t* count);
// The kind bit of a descriptor.
uint8_t DescKindOf(const Desc* d);
// The field's member in base (a Desc or a DescRec), as an answer.
FieldValue DescMemberLoad(const DescField& f, const void* base);
// Writes the value into the field's member at its width; a field that
// keeps 0 leaves the member for 0. Text and fields with no member are the
// caller's.
void DescMemberStore(const DescField& f, void* base, uint64_t value);
// A number answered at the field's width.
FieldValue DescNumber(const DescField& f, int64_t v);

/*
 * Keeps the rules for descriptor fields in one table: which kinds of descriptor may read, write
 * and copy a field, which type the caller sees and which member stores it. DescFieldOf finds a row
 * by id through an index built at compile time, DescFieldRows hands out the whole table, and
 * DescKindOf gives the bit to test against a row's masks. DescMemberLoad and DescMemberStore then
 * reach the member at the row's offset, so their base must be a Desc for a header row and a
 * DescRec for a record row. Row order matters, because copies follow it.
 */
#include "odbc/desc/desc_fields.h"

#include <sqlext.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "odbc/desc/desc.h"

namespace {

constexpr FieldScope HDR = FieldScope::Header, REC = FieldScope::Record, ATT = FieldScope::Column;
constexpr FieldKind I16 = FieldKind::Int16, I32 = FieldKind::Int32, I64 = FieldKind::Int64, PTR = FieldKind::Pointer,
                    TXT = FieldKind::Text;
// Masks for the read, write and copy columns; 0 there means no kind at all. COUNT, for example, is
// readable on ALL but writable on IPD | APP, so an IRD shows its count without accepting a new
// one.
constexpr uint8_t IRD = DK_IRD, IPD = DK_IPD, IMPL = DK_IMPL, APP = DK_APP, ALL = DK_ALL;
// RO already includes DF_COLUMN, so such rows need no COL. ALLOC_TYPE uses the bare DF_READONLY
// instead.
constexpr uint8_t COL = DF_COLUMN, RO = DF_READONLY | DF_COLUMN, KEEP0 = DF_KEEP0;

// How the member is laid out, which can differ from the type the caller sees: LENGTH is I32
// outside but a 64-bit unsigned dr_length inside. S0 rows have no member behind them and their
// offset means nothing. COUNT is one of them, so DescMemberStore never changes de_count.
constexpr FieldStore S0 = FieldStore::None, S16 = FieldStore::I16, S32 = FieldStore::I32, S64 = FieldStore::I64,
                     SU64 = FieldStore::U64, SPTR = FieldStore::Ptr, STXT = FieldStore::Text;
#define AT_D(m) static_cast<uint16_t>(offsetof(Desc, m))
// Offsets count from the DescRec, not from the list node around it, which matches the pointer
// DescGetRec returns.
#define AT_R(m) static_cast<uint16_t>(offsetof(DescRec, m))

// clang-format off
constexpr DescField kFields[] = {
//   id                                    part kind read  write      copy  flags                    store member
    {SQL_DESC_ARRAY_SIZE,                  HDR, I64, APP,  APP,       APP,  KEEP0,                   S64,  AT_D(de_arraySize)},
    {SQL_DESC_ARRAY_STATUS_PTR,            HDR, PTR, ALL,  ALL,       ALL,  0,                       SPTR, AT_D(de_arrayStatusPtr)},
    {SQL_DESC_BIND_OFFSET_PTR,             HDR, PTR, APP,  APP,       APP,  0,                       SPTR, AT_D(de_bindOffsetPtr)},
    {SQL_DESC_BIND_TYPE,                   HDR, I32, APP,  APP,       APP,  0,                       S32,  AT_D(de_bindType)},
    {SQL_DESC_COUNT,                       HDR, I16, ALL,  IPD | APP, ALL,  COL,                     S0,   0},
    {SQL_DESC_ROWS_PROCESSED_PTR,          HDR, PTR, IMPL, IMPL,      IMPL, 0,                       SPTR, AT_D(de_rowsProcessedPtr)},
    {SQL_DESC_ALLOC_TYPE,                  HDR, I16, ALL,  0,         0,    DF_READONLY,             S16,  AT_D(de_allocType)},
    // A copy writes TYPE before CONCISE_TYPE and DATA_PTR last, which binds.
    {SQL_DESC_TYPE,                        REC, I16, ALL,  IPD | APP, ALL,  COL | DF_ZERO_NOOP,      S16,  AT_R(dr_type)},
    {SQL_DESC_CONCISE_TYPE,                REC, I16, ALL,  IPD | APP, ALL,  COL | KEEP0,             S16,  AT_R(dr_conciseType)},
    {SQL_DESC_DATETIME_INTERVAL_CODE,      REC, I16, ALL,  IPD | APP, ALL,  COL | KEEP0,             S16,  AT_R(dr_datetimeIntervalCode)},
    {SQL_DESC_DATETIME_INTERVAL_PRECISION, REC, I32, ALL,  IPD | APP, ALL,  COL | KEEP0,             S32,  AT_R(dr_datetimeIntervalPrecision)},
    {SQL_DESC_INDICATOR_PTR,               REC, PTR, APP,  APP,       APP,  KEEP0,                   SPTR, AT_R(dr_indicatorPtr)},
    {SQL_DESC_LENGTH,                      REC, I32, ALL,  IPD | APP, ALL,  COL | KEEP0,             SU64, AT_R(dr_length)},
    {SQL_DESC_NAME,                        REC, TXT, IMPL, IPD,       IMPL, COL,                     STXT, AT_R(dr_name)},
    {SQL_DESC_NUM_PREC_RADIX,              REC, I32, ALL,  IPD | APP, ALL,  COL | KEEP0,             S32,  AT_R(dr_numPrecRadix)},
    {SQL_DESC_OCTET_LENGTH,                REC, I32, ALL,  IPD | APP, ALL,  COL | KEEP0,             S32,  AT_R(dr_octetLength)},
    {SQL_DESC_OCTET_LENGTH_PTR,            REC, PTR, APP,  APP,       APP,  0,                       SPTR, AT_R(dr_octetLengthPtr)},
    {SQL_DESC_PARAMETER_TYPE,              REC, I16, IPD,  IPD,       IPD,  KEEP0,                   S16,  AT_R(dr_parameterType)},
    {SQL_DESC_PRECISION,                   REC, I16, ALL,  IPD | APP, ALL,  COL | KEEP0,             S16,  AT_R(dr_precision)},
    {SQL_DESC_SCALE,                       REC, I16, ALL,  IPD | APP, ALL,  COL | KEEP0,             S16,  AT_R(dr_scale)},
    {SQL_DESC_UNNAMED,                     REC, I16, IMPL, IPD,       IPD,  COL | DF_ZERO_NOOP,      S16,  AT_R(dr_unnamed)},
    {SQL_DESC_DATA_PTR,                    REC, PTR, APP,  APP,       APP,  DF_ZERO_NOOP | DF_QUIET, SPTR, AT_R(dr_dataPtr)},
    // Answered from the column or parameter descriptions only.
    {SQL_DESC_DISPLAY_SIZE,                REC, I32, IRD,  0,         0,    RO,                      S0,   0},
    {SQL_DESC_UNSIGNED,                    REC, I16, IMPL, 0,         0,    RO,                      S0,   0},
    {SQL_DESC_FIXED_PREC_SCALE,            REC, I16, IMPL, 0,         0,    RO,                      S16,  AT_R(dr_fixedPrecScale)},
    {SQL_DESC_UPDATABLE,                   REC, I16, IRD,  0,         0,    RO,                      S0,   0},
    {SQL_DESC_AUTO_UNIQUE_VALUE,           REC, I32, IRD,  0,         0,    RO,                      S0,   0},
    {SQL_DESC_CASE_SENSITIVE,              REC, I32, IMPL, 0,         0,    RO,                      S0,   0},
    {SQL_DESC_SEARCHABLE,                  REC, I16, IRD,  0,         0,    RO,                      S0,   0},
    {SQL_DESC_TYPE_NAME,                   REC, TXT, IMPL, 0,         0,    RO,                      S0,   0},
    {SQL_DESC_TABLE_NAME,                  REC, TXT, IRD,  0,         0,    RO,                      S0,   0},
    {SQL_DESC_SCHEMA_NAME,                 REC, TXT, IRD,  0,         0,    RO,                      S0,   0},
    {SQL_DESC_CATALOG_NAME,                REC, TXT, IRD,  0,         0,    RO,                      S0,   0},
    {SQL_DESC_LABEL,                       REC, TXT, IRD,  0,         0,    RO,                      S0,   0},
    {SQL_DESC_BASE_COLUMN_NAME,            REC, TXT, IRD,  0,         0,    RO,                      S0,   0},
    {SQL_DESC_BASE_TABLE_NAME,             REC, TXT, IRD,  0,         0,    RO,                      S0,   0},
    {SQL_DESC_LITERAL_PREFIX,              REC, TXT, IRD,  0,         0,    RO,                      S0,   0},
    {SQL_DESC_LITERAL_SUFFIX,              REC, TXT, IRD,  0,         0,    RO,                      S0,   0},
    {SQL_DESC_LOCAL_TYPE_NAME,             REC, TXT, IMPL, 0,         0,    RO,                      S0,   0},
    {SQL_DESC_NULLABLE,                    REC, I16, IMPL, 0,         0,    RO,                      S0,   0},
    // Not written, but the write is not refused at once: it is handled as
    // that of a field the driver does not know.
    {SQL_DESC_ROWVER,                      REC, I16, IRD,  0,         0,    COL,                     S0,   0},
    {kDescKeyColumn,                       REC, I16, IRD,  0,         0,    COL,                     S0,   0},
    // The ODBC 2 attributes of SQLColAttributes that differ from their
    // ODBC 3 namesakes.
    {SQL_COLUMN_COUNT,                     ATT, I16, 0,    0,         0,    COL,                     S0,   0},
    {SQL_COLUMN_NAME,                      ATT, TXT, 0,    0,         0,    COL,                     S0,   0},
    {SQL_COLUMN_LENGTH,                    ATT, I32, 0,    0,         0,    COL,                     S0,   0},
    {SQL_COLUMN_PRECISION,                 ATT, I32, 0,    0,         0,    COL,                     S0,   0},
    {SQL_COLUMN_SCALE,                     ATT, I16, 0,    0,         0,    COL,                     S0,   0},
    {SQL_COLUMN_NULLABLE,                  ATT, I16, 0,    0,         0,    COL,                     S0,   0},
};
// clang-format on

#undef AT_D
#undef AT_R

// Identifiers run from 0 to 1099: one slot each, the row's position plus one.
constexpr int kHighest = SQL_DESC_ALLOC_TYPE;
// Slot 0 has to mean "no such field", so positions are stored plus one: ARRAY_SIZE, the first row,
// is stored as 1. The uint8_t slots limit the table to 255 rows. Two rows with one id would leave
// only the later one reachable, and an id outside the array fails to compile, since the index is a
// constant expression.
constexpr auto kIndex = [] {
    std::array<uint8_t, kHighest + 1> index{};
    for (size_t i = 0; i < std::size(kFields); ++i)
        index[static_cast<size_t>(kFields[i].id)] = static_cast<uint8_t>(i + 1);
    return index;
}();

// T must be the member's exact type, because sizeof(T) bytes are read from the offset whatever is
// declared there.
template <class T>
T load(const void* base, uint16_t offset)
{
    T v;
    memcpy(&v, static_cast<const char*>(base) + offset, sizeof v);
    return v;
}

// The same rule matters more here: a 4-byte put on an int16_t member would also overwrite the
// bytes after it. The store column of the table therefore has to match the struct declarations.
template <class T>
void put(void* base, uint16_t offset, T v)
{
    memcpy(static_cast<char*>(base) + offset, &v, sizeof v);
}

}  // namespace

const DescField* DescFieldOf(int id)
{
    // Checked before indexing, so any int may be passed in; a negative id or one above kHighest
    // gives null, as does a gap in the table.
    if (id < 0 || id > kHighest) return nullptr;
    const uint8_t i = kIndex[static_cast<size_t>(id)];
    return i ? &kFields[i - 1] : nullptr;
}

// The rows are static and are not freed by the caller. CopyDescImpl walks them in this order, so
// moving a row changes the order in which fields are written to the target.
const DescField* DescFieldRows(size_t* count)
{
    *count = std::size(kFields);
    return kFields;
}

uint8_t DescKindOf(const Desc* d)
{
    // The allocation type is tested first because an explicit descriptor has de_type
    // DESC_TYPE_EXPLICIT, which the switch would otherwise take for an APD.
    if (d->de_allocType == 2) return DK_EXPLICIT;
    switch (d->de_type) {
    case DESC_TYPE_IRD: return DK_IRD;
    case DESC_TYPE_IPD: return DK_IPD;
    case DESC_TYPE_ARD: return DK_ARD;
    default: return DK_APD;
    }
}

// Wraps a number that does not come from a member. The kind is taken from the row, and v is not
// narrowed to it here.
FieldValue DescNumber(const DescField& f, int64_t v)
{
    FieldValue out;
    out.kind = f.kind;
    out.num = v;
    return out;
}

// Widens the stored member into num, or fills ptr or text, according to the row's store. For a row
// without a member only the kind is set, so the caller has to get the answer elsewhere.
FieldValue DescMemberLoad(const DescField& f, const void* base)
{
    FieldValue v;
    v.kind = f.kind;
    switch (f.store) {
    case FieldStore::I16: v.num = load<int16_t>(base, f.offset); break;
    case FieldStore::I32: v.num = load<int32_t>(base, f.offset); break;
    case FieldStore::I64: v.num = load<int64_t>(base, f.offset); break;
    case FieldStore::U64: v.num = static_cast<int64_t>(load<uint64_t>(base, f.offset)); break;
    case FieldStore::Ptr: v.ptr = load<void*>(base, f.offset); break;
    case FieldStore::Text: {
        const char* t = load<const char*>(base, f.offset);
        // A name that was never set reads as empty text, not as a null pointer.
        v.text = t ? t : "";
        break;
    }
    default: break;
    }
    return v;
}

// Narrows the 64-bit value to the member's width, so all ones becomes -1 in a signed member. Text
// falls to the default case and is not stored, because dr_name is an owned string and its old
// value would have to be freed.
void DescMemberStore(const DescField& f, void* base, uint64_t value)
{
    // For KEEP0 fields a zero leaves the old value in place: writing 0 to ARRAY_SIZE on a new
    // descriptor keeps the 1 that DescAlloc set.
    if (value == 0 && (f.flags & DF_KEEP0)) return;
    switch (f.store) {
    case FieldStore::I16: put(base, f.offset, static_cast<int16_t>(value)); break;
    case FieldStore::I32: put(base, f.offset, static_cast<int32_t>(value)); break;
    case FieldStore::I64: put(base, f.offset, static_cast<int64_t>(value)); break;
    // Only the low 32 bits are kept, matching the I32 the caller sees for LENGTH: a sign-extended
    // -1 is stored as 4294967295, not as the largest 64-bit value.
    case FieldStore::U64: put(base, f.offset, static_cast<uint64_t>(static_cast<uint32_t>(value))); break;
    case FieldStore::Ptr: put(base, f.offset, reinterpret_cast<void*>(value)); break;
    default: break;
    }
}

#include "rowset/sqltypes.h"

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "rowset/cell.h"

namespace {

using sqlt::Rule;

// A row's storage holds every value of the type as the database holds it,
// in a cell of the type's kind: text, UTF-16 for the wide types, bytes,
// the type's own structure; long storage for long data and none for a type
// of a fixed size. The type's values are read as what its cells take.
constexpr Rule storageBroken(const SqlTypeRow& r)
{
    const StorageType& fetch = StorageOf(r.fetch);
    const StorageType& param = StorageOf(r.param);
    const CellFamily kind = (r.flags & SQLT_WIDE)     ? CellFamily::Wide
                            : (r.flags & SQLT_CHAR)   ? CellFamily::Char
                            : (r.flags & SQLT_BINARY) ? CellFamily::Binary
                                                      : fetch.family;
    for (const StorageType* st : {&fetch, &param, &StorageOf(r.fetchLong)}) {
        if (st->type == BT_NONE) continue;
        if (st->family != kind) return Rule::StorageOfItsKind;
        if ((st->holds & r.holds) != r.holds) return Rule::StorageHoldsItsGroup;
        if (st->read == RK_NONE) return Rule::StorageIsRead;
    }
    const bool wholeLong = r.sizing == SqlSizing::Long || r.sizing == SqlSizing::Unsized;
    if (wholeLong != (fetch.layout == CellLayout::Long)) return Rule::WholeLongDataInLongCells;
    if ((r.fetchLong == BT_NONE) != (r.sizing == SqlSizing::Scalar || r.sizing == SqlSizing::Digits))
        return Rule::LongFetchOnlyWithBound;
    if (r.fetchLong != BT_NONE && StorageOf(r.fetchLong).layout != CellLayout::Long) return Rule::LongFetchIsLong;
    if (param.layout != CellLayout::Long && param.layout != CellLayout::Scalar) return Rule::ParamStorageLongOrScalar;
    if ((r.sizing == SqlSizing::Scalar) != (fetch.layout == CellLayout::Scalar)) return Rule::ScalarFamilyInScalarCells;
    if (fetch.layout == CellLayout::Scalar && (r.param != r.fetch || r.read != fetch.read))
        return Rule::ScalarReadAsItsCell;
    const bool text = r.read == RK_TEXT || r.read == RK_PLAIN_TEXT || r.read == RK_LONG_TEXT;
    if ((kind == CellFamily::Char && !text) || (kind == CellFamily::Wide && r.read != RK_WIDE_TEXT) ||
        (kind == CellFamily::Binary && r.read != RK_BYTES))
        return Rule::ReadAsItsKind;
    // A standard name names one type.
    for (const SqlTypeRow& o : kSqlTypes)
        if (&o != &r && o.name && r.name && std::string_view(o.name) == r.name) return Rule::NamesDistinct;
    return Rule::Kept;
}

constexpr sqlt::Broken firstStorageBroken()
{
    for (const SqlTypeRow& r : kSqlTypes)
        if (const Rule rule = storageBroken(r); rule != Rule::Kept) return {sqlt::RowName(r.odbcName), r.type, rule};
    return sqlt::kKept;
}
constexpr sqlt::Broken kStorageBroken = firstStorageBroken();
static_assert(TableRowKeeps<kStorageBroken.row, kStorageBroken.code, kStorageBroken.rule>::kept);

// ODBC's names are ASCII: a byte of another text matches none of them.
bool sameNoCase(const char* a, const char* b, size_t n)
{
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (size_t i = 0; i < n; ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

}  // namespace

const SqlTypeRow* SqlTypeNamed(const char* name, size_t length)
{
    if (!name) return nullptr;
    for (const SqlTypeRow& r : kSqlTypes)
        if (strlen(r.odbcName) == length && sameNoCase(r.odbcName, name, length)) return &r;
    return nullptr;
}

const SqlTypeRow* SqlTypeOfConvertItem(int item)
{
    for (const SqlTypeRow& r : kSqlTypes)
        if (item != 0 && r.convertItem == item) return &r;
    return nullptr;
}

#include "rowset/sqltypes.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "rowset/cell.h"

namespace {

// A row's storage holds every value of the type as the database holds it,
// in a cell of the type's kind: text, UTF-16 for the wide types, bytes,
// the type's own structure; long storage for long data and none for a type
// of a fixed size. The type's values are read as what its cells take.
constexpr bool storageAgrees()
{
    for (const SqlTypeRow& r : kSqlTypes) {
        const StorageType& fetch = StorageOf(r.fetch);
        const StorageType& param = StorageOf(r.param);
        const CellFamily kind = (r.flags & SQLT_WIDE)     ? CellFamily::Wide
                                : (r.flags & SQLT_CHAR)   ? CellFamily::Char
                                : (r.flags & SQLT_BINARY) ? CellFamily::Binary
                                                          : fetch.family;
        for (const StorageType* st : {&fetch, &param, &StorageOf(r.fetchLong)}) {
            if (st->type == BT_NONE) continue;
            if (st->family != kind || (st->holds & r.holds) != r.holds || st->read == RK_NONE) return false;
        }
        const bool wholeLong = r.sizing == SqlSizing::Long || r.sizing == SqlSizing::Unsized;
        if (wholeLong != (fetch.layout == CellLayout::Long)) return false;
        if ((r.fetchLong == BT_NONE) != (r.sizing == SqlSizing::Scalar || r.sizing == SqlSizing::Digits)) return false;
        if (r.fetchLong != BT_NONE && StorageOf(r.fetchLong).layout != CellLayout::Long) return false;
        if (param.layout != CellLayout::Long && param.layout != CellLayout::Scalar) return false;
        if ((r.sizing == SqlSizing::Scalar) != (fetch.layout == CellLayout::Scalar)) return false;
        if (fetch.layout == CellLayout::Scalar && (r.param != r.fetch || r.read != fetch.read)) return false;
        const bool text = r.read == RK_TEXT || r.read == RK_PLAIN_TEXT || r.read == RK_LONG_TEXT;
        if (kind == CellFamily::Char && !text) return false;
        if (kind == CellFamily::Wide && r.read != RK_WIDE_TEXT) return false;
        if (kind == CellFamily::Binary && r.read != RK_BYTES) return false;
    }
    return true;
}
static_assert(storageAgrees(), "a type's storage and reading agree with its flags");

// A standard name names one type.
constexpr bool namesDistinct()
{
    for (const SqlTypeRow& a : kSqlTypes)
        for (const SqlTypeRow& b : kSqlTypes)
            if (&a != &b && a.name && b.name && std::string_view(a.name) == b.name) return false;
    return true;
}
static_assert(namesDistinct(), "one type per standard name");

// One slot for each code from the lowest to the highest, the row's position plus one.
constexpr int kLowest = [] {
    int t = kSqlTypes[0].type;
    for (const SqlTypeRow& r : kSqlTypes) t = std::min<int>(t, r.type);
    return t;
}();
constexpr int kHighest = [] {
    int t = kSqlTypes[0].type;
    for (const SqlTypeRow& r : kSqlTypes) t = std::max<int>(t, r.type);
    return t;
}();
constexpr auto kIndex = [] {
    std::array<uint8_t, kHighest - kLowest + 1> index{};
    for (size_t i = 0; i < std::size(kSqlTypes); ++i)
        index[static_cast<size_t>(kSqlTypes[i].type - kLowest)] = static_cast<uint8_t>(i + 1);
    return index;
}();

}  // namespace

const SqlTypeRow* SqlTypeRowOf(int t)
{
    if (t < kLowest || t > kHighest) return nullptr;
    const uint8_t i = kIndex[static_cast<size_t>(t - kLowest)];
    return i ? &kSqlTypes[i - 1] : nullptr;
}

#include "rowset/sqltypes.h"

#include <array>
#include <iterator>

namespace {

// Codes run from -11 to 113: one slot each, the row's position plus one.
constexpr int kLowest = SQL_GUID, kHighest = SQL_INTERVAL_MINUTE_TO_SECOND;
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

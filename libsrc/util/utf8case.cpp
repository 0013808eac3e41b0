#include <algorithm>
#include <cstddef>

#include "util/utf8.h"
#include "util/utf8case.h"

namespace {

#include "utf8_casetables.inc"

template <size_t N>
char16_t map_unit(const UcCaseEntry (&table)[N], char16_t c)
{
    const auto* end = table + N;
    const auto* it = std::lower_bound(table, end, static_cast<uint32_t>(c),
                                      [](const UcCaseEntry& e, uint32_t cp) { return e.cp < cp; });
    if (it == end || it->cp != c) return c;
    return static_cast<char16_t>(static_cast<int32_t>(c) + it->diff);
}

}  // namespace

char16_t wc_upper(char16_t c) { return map_unit(kUcUpper, c); }

char16_t wc_lower(char16_t c) { return map_unit(kUcLower, c); }

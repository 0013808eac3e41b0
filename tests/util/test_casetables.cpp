#include <gtest/gtest.h>

#include <cstddef>

#include "util/utf8.h"
#include "util/utf8case.h"

namespace {

#include "utf8_casetables.inc"

template <size_t N>
size_t above_bmp(const UcCaseEntry (&t)[N])
{
    size_t n = 0;
    for (const auto& e : t) n += e.cp > 0xFFFF;
    return n;
}

// Binary search needs strictly ascending code points; a zero difference would
// be an entry that maps nothing.
template <size_t N>
void expect_well_formed(const UcCaseEntry (&t)[N])
{
    for (size_t i = 0; i < N; ++i) {
        EXPECT_NE(t[i].diff, 0) << i;
        if (i) {
            EXPECT_LT(t[i - 1].cp, t[i].cp) << i;
        }
    }
}

TEST(CaseTables, Unicode32Counts)
{
    EXPECT_EQ(std::size(kUcUpper), 759u);
    EXPECT_EQ(std::size(kUcLower), 749u);
    EXPECT_EQ(above_bmp(kUcUpper), 38u);
    EXPECT_EQ(above_bmp(kUcLower), 38u);
    expect_well_formed(kUcUpper);
    expect_well_formed(kUcLower);
}

// The lookup agrees with the table for every unit: exactly the BMP entries
// map, everything else comes back unchanged.
TEST(CaseTables, LookupMatchesTableForEveryUnit)
{
    auto linear = [](const UcCaseEntry* t, size_t n, uint32_t c) {
        for (size_t i = 0; i < n; ++i)
            if (t[i].cp == c) return static_cast<char16_t>(static_cast<int32_t>(c) + t[i].diff);
        return static_cast<char16_t>(c);
    };
    size_t upper = 0, lower = 0;
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        const auto u = static_cast<char16_t>(c);
        ASSERT_EQ(wc_upper(u), linear(kUcUpper, std::size(kUcUpper), c)) << std::hex << c;
        ASSERT_EQ(wc_lower(u), linear(kUcLower, std::size(kUcLower), c)) << std::hex << c;
        upper += wc_upper(u) != u;
        lower += wc_lower(u) != u;
    }
    EXPECT_EQ(upper, 759u - 38u);
    EXPECT_EQ(lower, 749u - 38u);
}

TEST(CaseTables, Unicode32Behaviour)
{
    const struct { char16_t in, upper, lower; } cases[] = {
        {u'a', u'A', u'a'},
        {u'Z', u'Z', u'z'},
        {u'1', u'1', u'1'},
        {0x03F2, 0x03A3, 0x03F2},  // lunate sigma: upper-cases as 3.2 did, not to U+03F9
        {0x0130, 0x0130, 0x0069},  // capital I with dot lower-cases to plain i
        {0x0180, 0x0180, 0x0180},  // mapping added after 3.2
        {0x1E9E, 0x1E9E, 0x1E9E},  // character added after 3.2
        {0x10D0, 0x10D0, 0x10D0},  // Georgian Mkhedruli got capitals after 3.2
        {0x10A0, 0x10A0, 0x10A0},
        {0x0131, 0x0049, 0x0131},  // dotless i
        {0x017F, 0x0053, 0x017F},  // long s
        {0x212A, 0x212A, 0x006B},  // Kelvin sign
        {0x212B, 0x212B, 0x00E5},  // Angstrom sign
        {0x00DF, 0x00DF, 0x00DF},  // sharp s has no simple uppercase
        {0x03C2, 0x03A3, 0x03C2},  // final sigma
        {0x01C5, 0x01C4, 0x01C6},  // title-case digraph
        {0x00FF, 0x0178, 0x00FF},
        {0xFF41, 0xFF21, 0xFF41},  // fullwidth a
        {0xD801, 0xD801, 0xD801},  // surrogates never map (Deseret lies above U+FFFF)
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wc_upper(c.in), c.upper) << std::hex << unsigned(c.in);
        EXPECT_EQ(wc_lower(c.in), c.lower) << std::hex << unsigned(c.in);
    }
}

}  // namespace

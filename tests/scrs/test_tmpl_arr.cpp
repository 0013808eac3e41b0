// Template expansion, its two tests, and the growable array.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scrs/parser/arr.h"
#include "scrs/parser/ptree.h"

namespace {

// Template bytes written readably: $n is argument n, [if c t n], [elif c t n],
// [else c] and [end c] the section markers, [xx] a byte in hex.
std::string tmpl(const std::string& readable)
{
    std::string out;
    for (size_t i = 0; i < readable.size(); ++i) {
        const char ch = readable[i];
        // The digit becomes the raw argument byte, so $2 turns into FF 01 02. Only one digit is
        // read, and $0 would end the C string that expand passes on.
        if (ch == '$') {
            out += "\xFF\x01";
            out += static_cast<char>(readable[++i] - '0');
            continue;
        }
        if (ch != '[') {
            out += ch;
            continue;
        }
        // A bracket must be closed; moving i to the closing one lets the loop resume just after
        // it.
        const size_t close = readable.find(']', i);
        std::string word = readable.substr(i + 1, close - i - 1);
        i = close;
        std::vector<int> nums;
        std::string name = word.substr(0, word.find(' '));
        // stoi stops at the next space, so "if 1 3 1" yields 1, 3, 1, and a word without spaces
        // yields no numbers.
        for (size_t p = word.find(' '); p != std::string::npos; p = word.find(' ', p + 1))
            nums.push_back(std::stoi(word.substr(p + 1)));
        const std::pair<const char*, unsigned char> codes[] = {
            {"if", TMPL_IF}, {"elif", TMPL_ELSEIF}, {"else", TMPL_ELSE}, {"end", TMPL_END}};
        bool marker = false;
        for (const auto& [n, code] : codes) {
            if (name != n) continue;
            out += static_cast<char>(TMPL_MARKER);
            out += static_cast<char>(code);
            for (int v : nums) out += static_cast<char>(v);
            marker = true;
        }
        // A word that names no marker is read as one hex byte: [ff][09] gives FF 09.
        if (!marker) out += static_cast<char>(std::stoi(name, nullptr, 16));
    }
    return out;
}

std::string expand(const std::string& t, std::vector<const char*> args)
{
    // Expansion may rewrite an argument, as the escaped wildcard case expects, and string literals
    // must not be written to. The copies must outlive tmpl_expand, since ptrs points into them.
    std::vector<std::string> copies;
    std::vector<char*> ptrs;
    copies.reserve(args.size());
    for (const char* a : args) copies.emplace_back(a ? a : "");
    // Null stays null, so the cases can tell a null argument, which expands to nothing, from one
    // past the count, which expands to NULL.
    for (size_t i = 0; i < args.size(); ++i) ptrs.push_back(args[i] ? copies[i].data() : nullptr);
    MPL pool;
    mpl_init(&pool);
    tmpl_expand(&pool, t.c_str(), ptrs.data(), static_cast<int>(ptrs.size()));
    std::string result = mpl_finish(&pool);
    mpl_free(&pool);
    return result;
}

TEST(Template, Expansion)
{
    struct Case {
        const char* tmpl;
        std::vector<const char*> args;
        const char* want;
    };
    // An if and its elif, else and end share their first number; a nested section takes another.
    // With x and an empty second argument, the nested template emits a, skips b, then emits c and
    // d.
    const std::vector<Case> cases = {
        {"$1, $2", {"a"}, "a, NULL"},
        {"$1, $2", {nullptr, "b"}, ", b"},
        {"$1 $1 $3", {"a", "b"}, "a a NULL"},
        {"no markers", {}, "no markers"},
        {"[if 1 1 1]empty[else 1]full $1[end 1]!", {""}, "empty!"},
        {"[if 1 1 1]empty[else 1]full $1[end 1]!", {"x"}, "full x!"},
        {"[if 1 1 1]empty[elif 1 3 1]like $1[else 1]eq $1[end 1]", {"a%"}, "like a%"},
        {"[if 1 1 1]empty[elif 1 3 1]like $1[else 1]eq $1[end 1]", {"a"}, "eq a"},
        // Test 3 drops the backslashes of escaped wildcards from the argument.
        {"[if 1 4 1]eq $1[end 1]", {"a\\_b"}, "eq a_b"},
        {"[if 1 2 1]a[if 2 2 2]b[end 2]c[end 1]d", {"x", ""}, "acd"},
        {"[if 1 2 1]a[if 2 2 2]b[end 2]c[end 1]d", {"", "y"}, "d"},
        {"[if 1 9 1]never[end 1]after", {"x"}, "after"},
        {"[if 1 1 5]no such argument is empty[end 1]", {"x"}, "no such argument is empty"},
        {"a[ff][09]b", {}, "ab"},  // an unknown marker is dropped
    };
    for (const Case& c : cases) EXPECT_EQ(expand(tmpl(c.tmpl), c.args), c.want) << c.tmpl;
}

TEST(Template, EmptyTest)
{
    EXPECT_EQ(tmpl_is_empty(nullptr), 1);
    EXPECT_EQ(tmpl_is_empty(""), 1);
    EXPECT_EQ(tmpl_is_empty("   "), 1);
    EXPECT_EQ(tmpl_is_empty("%"), 1);
    EXPECT_EQ(tmpl_is_empty("%%"), 0);
    EXPECT_EQ(tmpl_is_empty(" a"), 0);
    EXPECT_EQ(tmpl_is_empty("\t"), 0);  // only the space counts as blank
}

TEST(Template, WildcardTest)
{
    struct Case {
        const char* text;
        int want;
        const char* after;
    };
    // A backslash goes only when a wildcard follows it: of the three in one case, the one before x
    // stays.
    const Case cases[] = {
        {"a\\_b", 0, "a_b"},
        {"a_b", 1, "a_b"},
        {"a\\_b_", 1, "a\\_b_"},  // one bare wildcard: nothing is rewritten
        {"a\\b", 0, "a\\b"},
        {"_x", 1, "_x"},
        {"%", 1, "%"},
        {"\\%\\_\\x", 0, "%_\\x"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(tmpl_has_wildcards(text.data()), c.want) << c.text;
        // The call shortens the text in place but the string keeps its old size, 4 for a\_b, so
        // c_str is used to stop at the new terminator after 3.
        EXPECT_EQ(std::string(text.c_str()), c.after) << c.text;
    }
    EXPECT_EQ(tmpl_has_wildcards(nullptr), 0);
}

TEST(Arr, GrowsAndKeepsItsElements)
{
    EXPECT_EQ(arr_new(0), nullptr);
    ARR* a = arr_new(sizeof(int));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ar_capacity, 10u);
    // Eleven elements are one more than the first capacity holds, which forces a growth.
    for (int i = 0; i < 11; ++i) ASSERT_EQ(arr_append(a, &i), 1);
    EXPECT_EQ(a->ar_capacity, 20u);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(*static_cast<int*>(arr_at(a, static_cast<uint32_t>(i))), i);
    EXPECT_EQ(arr_append(a, nullptr), 0);
    EXPECT_EQ(arr_append(nullptr, &a), 0);

    // Appending an array to itself, across a growth.
    ASSERT_EQ(arr_append_all(a, a), 1);
    // 11 + 11 passes the capacity of 20, and index 21 holds the copy of element 10.
    EXPECT_EQ(a->ar_count, 22u);
    EXPECT_EQ(*static_cast<int*>(arr_at(a, 21)), 10);
    ARR* other = arr_new(sizeof(char));
    EXPECT_EQ(arr_append_all(a, other), 0);  // element sizes differ
    arr_free(&other, nullptr);
    arr_free(&a, nullptr);
    EXPECT_EQ(a, nullptr);
}

// The callback receives only the element, so it records into a global that a test must clear
// first.
std::vector<int> g_seen;
void note(void* elem)
{
    g_seen.push_back(*static_cast<int*>(elem));
}

TEST(Arr, RemoveAndFreeCallTheCallback)
{
    ARR* a = arr_new(sizeof(int));
    for (int i = 0; i < 5; ++i) arr_append(a, &i);
    g_seen.clear();
    EXPECT_EQ(arr_remove(a, 1, note), 1);
    // Index 4 was valid until the removal left four elements.
    EXPECT_EQ(arr_remove(a, 4, note), 0);  // out of range
    EXPECT_EQ(a->ar_count, 4u);
    EXPECT_EQ(*static_cast<int*>(arr_at(a, 1)), 2);
    arr_free(&a, note);
    // The 1 comes from arr_remove and the rest from arr_free in index order; the refused removal
    // adds nothing.
    EXPECT_EQ(g_seen, (std::vector<int>{1, 0, 2, 3, 4}));
}

}  // namespace

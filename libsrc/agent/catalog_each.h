// The lengths the lists of a row of catalog_rows.inc may have, checked here
// before any list is walked, and the preprocessor's walk over a list. A row
// past a limit fails to compile with one message, which names the row and
// the limit; its list is walked no further than the limit, so that nothing
// else fails after it.
#pragma once

// What a row's lists hold at most: its function's arguments, those the
// agent's argument record carries (CatalogArgs: six names, three values);
// its result's columns, those CatalogFacts keeps (and CATALOG_EACH walks:
// CATALOG_EACH_32 below); the numbers its Keys(...) names, the values of
// the argument record.
constexpr int kCatalogMaxArgs = 9;
constexpr int kCatalogMaxColumns = 32;
constexpr int kCatalogMaxKeys = 3;

namespace catalogeach {

// The items of a list as a row writes it, from the text of the list:
// "COLS(Col(A, T128, N), Col(B, S, NN))" has 2, "Keys()" and "None" none.
constexpr int Items(const char* list)
{
    int depth = 0, commas = 0;
    bool empty = true;
    for (const char* p = list; *p; ++p) {
        if (*p == ')') --depth;
        if (depth >= 1 && *p != ' ') empty = false;
        if (*p == ',' && depth == 1) ++commas;
        if (*p == '(') ++depth;
    }
    return empty ? 0 : commas + 1;
}

}  // namespace catalogeach

// CATALOG_EACH(m, a, b, c) is m(0, a) m(1, b) m(2, c): a row's arguments or
// columns, each with its place (a number, which m may paste). A list longer
// than kCatalogMaxColumns walks its first kCatalogMaxColumns (up to twice as
// long; a longer one does not walk), which the checks above refuse.
#define CATALOG_EACH(m, ...)                                                                                     \
    CATALOG_EACH_PICK(__VA_ARGS__, OVER, OVER, OVER, OVER, OVER, OVER, OVER, OVER, OVER, OVER, OVER, OVER, OVER, \
                      OVER, OVER, OVER, OVER, OVER, OVER, OVER, OVER, OVER, OVER, OVER, OVER, OVER, OVER, OVER,  \
                      OVER, OVER, OVER, OVER, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,    \
                      16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1)(m, 0, __VA_ARGS__)
#define CATALOG_EACH_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, \
                          _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, _34, _35, _36, _37, _38,  \
                          _39, _40, _41, _42, _43, _44, _45, _46, _47, _48, _49, _50, _51, _52, _53, _54, _55, _56,  \
                          _57, _58, _59, _60, _61, _62, _63, _64, n, ...)                                            \
    CATALOG_EACH_##n
#define CATALOG_EACH_OVER CATALOG_EACH_32
#define CATALOG_EACH_NEXT(i) CATALOG_EACH_NEXT_##i
#define CATALOG_EACH_NEXT_0 1
#define CATALOG_EACH_NEXT_1 2
#define CATALOG_EACH_NEXT_2 3
#define CATALOG_EACH_NEXT_3 4
#define CATALOG_EACH_NEXT_4 5
#define CATALOG_EACH_NEXT_5 6
#define CATALOG_EACH_NEXT_6 7
#define CATALOG_EACH_NEXT_7 8
#define CATALOG_EACH_NEXT_8 9
#define CATALOG_EACH_NEXT_9 10
#define CATALOG_EACH_NEXT_10 11
#define CATALOG_EACH_NEXT_11 12
#define CATALOG_EACH_NEXT_12 13
#define CATALOG_EACH_NEXT_13 14
#define CATALOG_EACH_NEXT_14 15
#define CATALOG_EACH_NEXT_15 16
#define CATALOG_EACH_NEXT_16 17
#define CATALOG_EACH_NEXT_17 18
#define CATALOG_EACH_NEXT_18 19
#define CATALOG_EACH_NEXT_19 20
#define CATALOG_EACH_NEXT_20 21
#define CATALOG_EACH_NEXT_21 22
#define CATALOG_EACH_NEXT_22 23
#define CATALOG_EACH_NEXT_23 24
#define CATALOG_EACH_NEXT_24 25
#define CATALOG_EACH_NEXT_25 26
#define CATALOG_EACH_NEXT_26 27
#define CATALOG_EACH_NEXT_27 28
#define CATALOG_EACH_NEXT_28 29
#define CATALOG_EACH_NEXT_29 30
#define CATALOG_EACH_NEXT_30 31
#define CATALOG_EACH_NEXT_31 32
#define CATALOG_EACH_1(m, i, a, ...) m(i, a)
#define CATALOG_EACH_2(m, i, a, ...) m(i, a) CATALOG_EACH_1(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_3(m, i, a, ...) m(i, a) CATALOG_EACH_2(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_4(m, i, a, ...) m(i, a) CATALOG_EACH_3(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_5(m, i, a, ...) m(i, a) CATALOG_EACH_4(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_6(m, i, a, ...) m(i, a) CATALOG_EACH_5(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_7(m, i, a, ...) m(i, a) CATALOG_EACH_6(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_8(m, i, a, ...) m(i, a) CATALOG_EACH_7(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_9(m, i, a, ...) m(i, a) CATALOG_EACH_8(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_10(m, i, a, ...) m(i, a) CATALOG_EACH_9(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_11(m, i, a, ...) m(i, a) CATALOG_EACH_10(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_12(m, i, a, ...) m(i, a) CATALOG_EACH_11(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_13(m, i, a, ...) m(i, a) CATALOG_EACH_12(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_14(m, i, a, ...) m(i, a) CATALOG_EACH_13(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_15(m, i, a, ...) m(i, a) CATALOG_EACH_14(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_16(m, i, a, ...) m(i, a) CATALOG_EACH_15(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_17(m, i, a, ...) m(i, a) CATALOG_EACH_16(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_18(m, i, a, ...) m(i, a) CATALOG_EACH_17(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_19(m, i, a, ...) m(i, a) CATALOG_EACH_18(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_20(m, i, a, ...) m(i, a) CATALOG_EACH_19(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_21(m, i, a, ...) m(i, a) CATALOG_EACH_20(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_22(m, i, a, ...) m(i, a) CATALOG_EACH_21(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_23(m, i, a, ...) m(i, a) CATALOG_EACH_22(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_24(m, i, a, ...) m(i, a) CATALOG_EACH_23(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_25(m, i, a, ...) m(i, a) CATALOG_EACH_24(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_26(m, i, a, ...) m(i, a) CATALOG_EACH_25(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_27(m, i, a, ...) m(i, a) CATALOG_EACH_26(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_28(m, i, a, ...) m(i, a) CATALOG_EACH_27(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_29(m, i, a, ...) m(i, a) CATALOG_EACH_28(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_30(m, i, a, ...) m(i, a) CATALOG_EACH_29(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_31(m, i, a, ...) m(i, a) CATALOG_EACH_30(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)
#define CATALOG_EACH_32(m, i, a, ...) m(i, a) CATALOG_EACH_31(m, CATALOG_EACH_NEXT(i), __VA_ARGS__)

// Every row's lists, checked before any is walked elsewhere (a list whose
// walk falls short of kCatalogMaxColumns would lose its last items
// unnoticed: the walk is checked against the list too).
#define CATALOG(name, odbc, api, kind, args, format, trace, method, javaCols, fix, jet, cursor, own, cols)       \
    static_assert(catalogeach::Items(#args) <= kCatalogMaxArgs,                                                  \
                  "the catalog row " #name " has more arguments than kCatalogMaxArgs (agent/catalog_each.h): "   \
                  "the agent's argument record CatalogArgs holds six names and three values");                   \
    static_assert(catalogeach::Items(#cursor) <= kCatalogMaxKeys,                                                \
                  "the catalog row " #name " names more Keys(...) than kCatalogMaxKeys (agent/catalog_each.h)"); \
    CATALOG_PART(name, kind, method, cols)
#define CATALOG_PART(name, kind, method, cols)                                                                  \
    static_assert(catalogeach::Items(#cols) <= kCatalogMaxColumns,                                              \
                  "the catalog row " #name " has more columns than kCatalogMaxColumns (agent/catalog_each.h): " \
                  "raise it, and the walk of CATALOG_EACH with it");                                            \
    static_assert(catalogeach::Items(#cols) > kCatalogMaxColumns ||                                             \
                      CATALOG_EACH_COUNT_##cols == catalogeach::Items(#cols),                                   \
                  "CATALOG_EACH (agent/catalog_each.h) walks fewer items than kCatalogMaxColumns: extend it");
#define CATALOG_EACH_COUNT_COLS(...) (0 CATALOG_EACH(CATALOG_EACH_ONE, __VA_ARGS__))
#define CATALOG_EACH_ONE(i, x) +1
#include "agent/catalog_rows.inc"
#undef CATALOG
#undef CATALOG_PART
#undef CATALOG_EACH_COUNT_COLS
#undef CATALOG_EACH_ONE

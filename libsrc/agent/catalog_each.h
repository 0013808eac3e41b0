// The preprocessor's walk over a row's list of catalog_rows.inc.
#pragma once

// CATALOG_EACH(m, a, b, c) is m(0, a) m(1, b) m(2, c): a row's arguments or
// columns, each with its place (at most 20).
#define CATALOG_EACH(m, ...) \
    CATALOG_EACH_N(__VA_ARGS__, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1)(m, __VA_ARGS__)
#define CATALOG_EACH_N(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, n, \
                       ...)                                                                                         \
    CATALOG_EACH_##n
#define CATALOG_EACH_1(m, a) m(0, a)
#define CATALOG_EACH_2(m, a, b) CATALOG_EACH_1(m, a) m(1, b)
#define CATALOG_EACH_3(m, a, b, c) CATALOG_EACH_2(m, a, b) m(2, c)
#define CATALOG_EACH_4(m, a, b, c, d) CATALOG_EACH_3(m, a, b, c) m(3, d)
#define CATALOG_EACH_5(m, a, b, c, d, e) CATALOG_EACH_4(m, a, b, c, d) m(4, e)
#define CATALOG_EACH_6(m, a, b, c, d, e, f) CATALOG_EACH_5(m, a, b, c, d, e) m(5, f)
#define CATALOG_EACH_7(m, a, b, c, d, e, f, g) CATALOG_EACH_6(m, a, b, c, d, e, f) m(6, g)
#define CATALOG_EACH_8(m, a, b, c, d, e, f, g, h) CATALOG_EACH_7(m, a, b, c, d, e, f, g) m(7, h)
#define CATALOG_EACH_9(m, a, b, c, d, e, f, g, h, i) CATALOG_EACH_8(m, a, b, c, d, e, f, g, h) m(8, i)
#define CATALOG_EACH_10(m, a, b, c, d, e, f, g, h, i, j) CATALOG_EACH_9(m, a, b, c, d, e, f, g, h, i) m(9, j)
#define CATALOG_EACH_11(m, a, b, c, d, e, f, g, h, i, j, k) CATALOG_EACH_10(m, a, b, c, d, e, f, g, h, i, j) m(10, k)
#define CATALOG_EACH_12(m, a, b, c, d, e, f, g, h, i, j, k, l) \
    CATALOG_EACH_11(m, a, b, c, d, e, f, g, h, i, j, k) m(11, l)
#define CATALOG_EACH_13(m, a, b, c, d, e, f, g, h, i, j, k, l, n) \
    CATALOG_EACH_12(m, a, b, c, d, e, f, g, h, i, j, k, l) m(12, n)
#define CATALOG_EACH_14(m, a, b, c, d, e, f, g, h, i, j, k, l, n, o) \
    CATALOG_EACH_13(m, a, b, c, d, e, f, g, h, i, j, k, l, n) m(13, o)
#define CATALOG_EACH_15(m, a, b, c, d, e, f, g, h, i, j, k, l, n, o, p) \
    CATALOG_EACH_14(m, a, b, c, d, e, f, g, h, i, j, k, l, n, o) m(14, p)
#define CATALOG_EACH_16(m, a, b, c, d, e, f, g, h, i, j, k, l, n, o, p, q) \
    CATALOG_EACH_15(m, a, b, c, d, e, f, g, h, i, j, k, l, n, o, p) m(15, q)
#define CATALOG_EACH_17(m, a, b, c, d, e, f, g, h, i, j, k, l, n, o, p, q, r) \
    CATALOG_EACH_16(m, a, b, c, d, e, f, g, h, i, j, k, l, n, o, p, q) m(16, r)
#define CATALOG_EACH_18(m, a, b, c, d, e, f, g, h, i, j, k, l, n, o, p, q, r, s) \
    CATALOG_EACH_17(m, a, b, c, d, e, f, g, h, i, j, k, l, n, o, p, q, r) m(17, s)
#define CATALOG_EACH_19(m, a, b, c, d, e, f, g, h, i, j, k, l, n, o, p, q, r, s, t) \
    CATALOG_EACH_18(m, a, b, c, d, e, f, g, h, i, j, k, l, n, o, p, q, r, s) m(18, t)
#define CATALOG_EACH_20(m, a, b, c, d, e, f, g, h, i, j, k, l, n, o, p, q, r, s, t, u) \
    CATALOG_EACH_19(m, a, b, c, d, e, f, g, h, i, j, k, l, n, o, p, q, r, s, t) m(19, u)

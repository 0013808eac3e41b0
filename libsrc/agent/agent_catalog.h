// The catalog functions of catalog_rows.inc: the facts of each row as
// constants every layer reads, the argument record of the agent's catalog
// operations, and the rules the rows keep, checked when this compiles (a
// row that breaks one does not compile, the compiler naming the row and the
// rule; the lengths of a row's lists are checked before, in catalog_each.h).
#pragma once
#include <sqlext.h>

#include <array>
#include <cstdint>
#include <initializer_list>

#include "agent/agent_ops.h"
#include "agent/catalog_each.h"
#include "agent/row_rules.h"

// The argument record of the agent's catalog operations (slots 25 to 34):
// strings in the order of the row's texts (NUL-terminated 8-bit text, UTF-8
// on wide connections; any may be null but the two table names of the
// foreign-key slot), then the row's 16-bit values in their order. The caller
// owns the record; DRV_DDTables upper-cases the table-types string (the
// fourth) in place.
//
// ca_whereFound marks catalog and schema names (bit i for ca_str[i]) that,
// given empty, stand for the catalog or schema where the connection finds
// the object the call names (its own catalog; the schema its search for an
// unqualified name of the table finds it in), not for objects without one:
// on a database where every table has them an empty name matches nothing,
// and an application that passes one means that. Unmarked, an empty name
// matches only objects without one.
struct CatalogArgs {
    char* ca_str[6];
    int16_t ca_num[3];
    uint8_t ca_whereFound;
};

// The rows: the ODBC functions first, then the parts.
enum CatalogRow : int {
#define CATALOG(name, ...) CAT_##name,
#define CATALOG_PART(name, ...) CAT_##name,
#include "agent/catalog_rows.inc"
#undef CATALOG
#undef CATALOG_PART
    CAT_COUNT
};
constexpr int CAT_FUNCTIONS = 0
#define CATALOG(...) +1
#define CATALOG_PART(...)
#include "agent/catalog_rows.inc"
#undef CATALOG
#undef CATALOG_PART
    ;

enum class CatalogReading : uint8_t { Name, Pattern, Types };
enum class CatalogRule : uint8_t { Optional, Required, Object, Found, KeyTable };
enum class CatalogJava : uint8_t { None, NE, N, E };
enum class CatalogShape : uint8_t { T128, T254, C1, S, SB, I };
enum class CatalogJet : uint8_t { None, Names, Stats };
enum class CatalogCursor : uint8_t { None, Keys, Names, Columns };

// One argument: a name with its length, or a 16-bit value.
struct CatalogArg {
    bool text;
    CatalogReading reading;
    CatalogRule rule;
    CatalogJava java;
    const char* column;   // the result column an empty name is kept to, "None"
};

struct CatalogColumn {
    const char* name;
    CatalogShape shape;
    int16_t nullable;   // SQL_NO_NULLS, SQL_NULLABLE or SQL_NULLABLE_UNKNOWN
};

struct CatalogFacts {
    const char* name;      // "Columns"
    const char* odbc;      // "SQLColumns"; null for a part
    int16_t api;           // its SQL_API_ number; 0 for a part
    int32_t kind;
    int slot;              // its AgentSlot; -1 for a part
    std::array<CatalogArg, kCatalogMaxArgs> args;
    const char* format;
    const char* trace;
    const char* method;    // the Java method's row
    int32_t javaCols;      // -1: every column of the row
    bool fix;
    CatalogJet jet;
    CatalogCursor cursor;
    std::array<int16_t, kCatalogMaxKeys> cursorNums;
    int8_t cursorCount;
    bool plain;
    CatalogColumn cols[kCatalogMaxColumns];
    // Derived by CatalogFill.
    int nargs;
    int texts;
    int nums;
    int ncols;
    int8_t argColumn[kCatalogMaxArgs];   // the column index of each text's column; -1 none
    int8_t textAt[6];                    // the argument of each text
    int8_t numAt[3];                     // the argument of each value
};

namespace catalogrow {

constexpr bool same(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

constexpr int columnOf(const CatalogFacts& f, const char* name)
{
    for (int c = 0; c < f.ncols; ++c)
        if (same(f.cols[c].name, name)) return c;
    return -1;
}

// The first N items of a row's list (catalog_each.h refuses a longer one
// before this is read).
template <class T, int N>
constexpr std::array<T, N> firstOf(std::initializer_list<T> list)
{
    std::array<T, N> a{};
    int i = 0;
    for (const T& x : list)
        if (i < N) a[i++] = x;
    return a;
}

constexpr CatalogFacts fill(CatalogFacts f)
{
    while (f.nargs < kCatalogMaxArgs && f.args[f.nargs].column) ++f.nargs;
    while (f.ncols < kCatalogMaxColumns && f.cols[f.ncols].name) ++f.ncols;
    for (int i = 0; i < f.nargs; ++i) {
        const CatalogArg& a = f.args[i];
        f.argColumn[i] = static_cast<int8_t>(a.text ? columnOf(f, a.column) : -1);
        if (a.text && f.texts < 6) f.textAt[f.texts] = static_cast<int8_t>(i);
        if (!a.text && f.nums < 3) f.numAt[f.nums] = static_cast<int8_t>(i);
        ++(a.text ? f.texts : f.nums);
    }
    return f;
}

}  // namespace catalogrow

#define CATALOG_FACT_ARGS(...) \
    catalogrow::firstOf<CatalogArg, kCatalogMaxArgs>({CATALOG_EACH(CATALOG_FACT_ARG, __VA_ARGS__)})
#define CATALOG_FACT_ARG(i, x) CATALOG_FACT_##x,
#define CATALOG_FACT_Text(reading, rule, java, column) \
    CatalogArg{true, CatalogReading::reading, CatalogRule::rule, CatalogJava::java, #column}
#define CATALOG_FACT_Num(type) \
    CatalogArg{false, CatalogReading::Name, CatalogRule::Required, CatalogJava::None, "None"}
#define CATALOG_FACT_COLS(...) {CATALOG_EACH(CATALOG_FACT_COL, __VA_ARGS__)}
#define CATALOG_FACT_COL(i, x) CATALOG_FACT_##x,
#define CATALOG_FACT_Col(name, shape, null) CatalogColumn{#name, CatalogShape::shape, CATALOG_NULL_##null}
#define CATALOG_NULL_NN SQL_NO_NULLS
#define CATALOG_NULL_N SQL_NULLABLE
#define CATALOG_NULL_U SQL_NULLABLE_UNKNOWN
#define CATALOG_CURSOR_None CatalogCursor::None, {}, 0
#define CATALOG_CURSOR_Names CatalogCursor::Names, {}, 0
#define CATALOG_CURSOR_Columns CatalogCursor::Columns, {}, 0
#define CATALOG_CURSOR_Keys(...)                                                       \
    CatalogCursor::Keys, catalogrow::firstOf<int16_t, kCatalogMaxKeys>({__VA_ARGS__}), \
        static_cast<int8_t>(std::initializer_list<int16_t>{__VA_ARGS__}.size())
#define CATALOG_JAVA_COLS(n)                         \
    [] {                                             \
        [[maybe_unused]] constexpr int32_t All = -1; \
        return static_cast<int32_t>(n);              \
    }()
inline constexpr CatalogFacts kCatalogRows[CAT_COUNT] = {
#define CATALOG(name, odbc, api, kind, args, format, trace, method, javaCols, fix, jet, cursor, own, cols)         \
    catalogrow::fill({#name, "SQL" #odbc, api, kind, SLOT_DRV_DD##name, CATALOG_FACT_##args, format, trace,      \
                      #method, CATALOG_JAVA_COLS(javaCols), !catalogrow::same(#fix, "None"), CatalogJet::jet,    \
                      CATALOG_CURSOR_##cursor, catalogrow::same(#own, "Plain"), CATALOG_FACT_##cols, 0, 0, 0, 0, \
                      {}, {}, {}}),
#define CATALOG_PART(name, kind, method, cols)                                                                  \
    catalogrow::fill({#name, nullptr, 0, kind, -1, {}, nullptr, nullptr, #method, -1, false, CatalogJet::None,  \
                      CatalogCursor::None, {}, 0, false, CATALOG_FACT_##cols, 0, 0, 0, 0, {}, {}, {}}),
#include "agent/catalog_rows.inc"
#undef CATALOG
#undef CATALOG_PART
};
#undef CATALOG_FACT_ARGS
#undef CATALOG_FACT_ARG
#undef CATALOG_FACT_Text
#undef CATALOG_FACT_Num
#undef CATALOG_FACT_COLS
#undef CATALOG_FACT_COL
#undef CATALOG_FACT_Col
#undef CATALOG_NULL_NN
#undef CATALOG_NULL_N
#undef CATALOG_NULL_U
#undef CATALOG_CURSOR_None
#undef CATALOG_CURSOR_Names
#undef CATALOG_CURSOR_Columns
#undef CATALOG_CURSOR_Keys
#undef CATALOG_JAVA_COLS

// ---- lookups ----------------------------------------------------------------------------------

// The row of a result kind, or null.
constexpr const CatalogFacts* CatalogByKind(int32_t kind)
{
    for (const CatalogFacts& r : kCatalogRows)
        if (r.kind == kind) return &r;
    return nullptr;
}

// The place of a column in a row's result (0-based); -1 when it has none of
// the name.
constexpr int CatalogColumnAt(CatalogRow row, const char* name)
{
    return catalogrow::columnOf(kCatalogRows[row], name);
}

// ---- the rules the rows keep ------------------------------------------------------------------

namespace catalogrow {

enum class Rule : uint8_t {
    Kept,
    OneRowPerKind,
    OneRowPerFunction,           // its SQL_API_ number
    FunctionsBeforeParts,        // CATALOG rows, then CATALOG_PART rows
    SlotsInTheOrderOfTheRows,    // each function's operation, from slot 25 on
    AColumnOfTheRow,             // an argument's column is one of its result's
    ColumnsNamedOnce,
    AtMostSixNamesThreeValues,   // what CatalogArgs holds
    APatternMayBeMissing,        // a missing pattern is "%": Optional or Object
    FoundIsAName,                // a catalog or schema: an ordinary name
    TextsReachJava,              // every name but the table types has its Java form
    OneListOfTableTypes,         // the fourth text, handed to Java apart
    KeysAskWithTheValues,        // the cursor library gives each value the function takes
};

constexpr Rule check(int i)
{
    const CatalogFacts& r = kCatalogRows[i];
    for (int k = 0; k < i; ++k) {
        if (kCatalogRows[k].kind == r.kind) return Rule::OneRowPerKind;
        if (r.api && kCatalogRows[k].api == r.api) return Rule::OneRowPerFunction;
    }
    if ((i < CAT_FUNCTIONS) != (r.odbc != nullptr)) return Rule::FunctionsBeforeParts;
    if (i < CAT_FUNCTIONS && r.slot != SLOT_DRV_MoreResults + 1 + i) return Rule::SlotsInTheOrderOfTheRows;
    for (int c = 0; c < r.ncols; ++c)
        for (int k = 0; k < c; ++k)
            if (same(r.cols[k].name, r.cols[c].name)) return Rule::ColumnsNamedOnce;
    if (r.texts > 6 || r.nums > 3) return Rule::AtMostSixNamesThreeValues;
    for (int a = 0; a < r.nargs; ++a) {
        const CatalogArg& x = r.args[a];
        if (!x.text) continue;
        if (!same(x.column, "None") && r.argColumn[a] < 0) return Rule::AColumnOfTheRow;
        const bool missingOk = x.rule == CatalogRule::Optional || x.rule == CatalogRule::Object;
        if (x.reading == CatalogReading::Pattern && !missingOk) return Rule::APatternMayBeMissing;
        if (x.rule == CatalogRule::Found && x.reading != CatalogReading::Name) return Rule::FoundIsAName;
        const bool types = x.reading == CatalogReading::Types;
        if (types != (x.java == CatalogJava::None)) return Rule::TextsReachJava;
        if (types && r.textAt[3] != a) return Rule::OneListOfTableTypes;
    }
    if (r.cursor == CatalogCursor::Keys && r.cursorCount != r.nums) return Rule::KeysAskWithTheValues;
    return Rule::Kept;
}

}  // namespace catalogrow

inline constexpr RowBroken<catalogrow::Rule> kCatalogBroken =
    FirstBrokenRow<catalogrow::Rule>(CAT_COUNT, catalogrow::check);
static_assert(RowKeeps<static_cast<CatalogRow>(kCatalogBroken.row), kCatalogBroken.rule>::kept);

// The statement options and connection attributes of attr_rows.inc: the
// facts of each row as constants both sides read, the record of a
// statement's option values, the lookups by ODBC number and by property id,
// and the rules the rows keep, checked when this compiles (a row that breaks
// one does not compile, the compiler naming the row and the rule).
#pragma once
#include <sqlext.h>

#include <cstdint>

#include "agent/agent_prop.h"
#include "agent/row_rules.h"
#include "agent/scctx.h"

enum class AttrHandle : uint8_t { Stmt, Conn };
// The calls that serve a row: both families, the ODBC 2 option calls alone,
// or the ODBC 3 attribute calls alone.
enum class AttrApi : uint8_t { Both, V2, V3 };
enum class AttrForm : uint8_t { Int, Len, Flag, Text };
enum class AttrKeep : uint8_t { None, Options, Cursor, Conn };

enum AttrRow : int {
#define ATTR(name, handle, odbc, api, form, item, keep, def, inherit, replay, setter, getter, own) ATTR_##name,
#include "agent/attr_rows.inc"
    ATTR_COUNT
};

// A statement's option values kept in Options(field) (every form fits 64
// bits): the statement's own (st_options), its connection's defaults for
// new statements (cn_stmtDefaults) and the agent statement's (js_options).
struct StmtOptions {
#define ATTR_FIELD_Options(field) int64_t field;
#define ATTR_FIELD_Cursor(field)
#define ATTR_FIELD_Conn(field)
#define ATTR_FIELD_None
#define ATTR(name, handle, odbc, api, form, item, keep, def, inherit, replay, setter, getter, own) ATTR_FIELD_##keep
#include "agent/attr_rows.inc"
#undef ATTR_FIELD_Options
#undef ATTR_FIELD_Cursor
#undef ATTR_FIELD_Conn
#undef ATTR_FIELD_None
};

// The rows' defaults of the values kept in StmtOptions, and in a cursor
// context.
#define ATTR_DEFAULT_Options(field) o.field =
#define ATTR_DEFAULT_Cursor(field) (void)
#define ATTR_DEFAULT_Conn(field) (void)
#define ATTR_DEFAULT_None (void)
constexpr StmtOptions StmtOptionsDefault()
{
    StmtOptions o{};
#define ATTR(name, handle, odbc, api, form, item, keep, def, inherit, replay, setter, getter, own) \
    ATTR_DEFAULT_##keep def;
#include "agent/attr_rows.inc"
    return o;
}
#undef ATTR_DEFAULT_Options
#undef ATTR_DEFAULT_Cursor

#define ATTR_DEFAULT_Options(field) (void)
#define ATTR_DEFAULT_Cursor(field) c->field =
inline void AttrCursorDefaults(SCCTX* c)
{
#define ATTR(name, handle, odbc, api, form, item, keep, def, inherit, replay, setter, getter, own) \
    ATTR_DEFAULT_##keep def;
#include "agent/attr_rows.inc"
}
#undef ATTR_DEFAULT_Options
#undef ATTR_DEFAULT_Cursor
#undef ATTR_DEFAULT_Conn
#undef ATTR_DEFAULT_None

// Gives a new statement's cursor context the connection's defaults of the
// inherited rows kept there.
#define ATTR_COPY_Options(field)
#define ATTR_COPY_Cursor(field) to->field = from.field;
#define ATTR_COPY_Conn(field)
#define ATTR_COPY_None
#define ATTR_INHERIT_Inherit(copy) copy
#define ATTR_INHERIT_NoInherit(copy)
inline void AttrCursorInherit(SCCTX* to, const SCCTX& from)
{
#define ATTR(name, handle, odbc, api, form, item, keep, def, inherit, replay, setter, getter, own) \
    ATTR_INHERIT_##inherit(ATTR_COPY_##keep)
#include "agent/attr_rows.inc"
}
#undef ATTR_COPY_Options
#undef ATTR_COPY_Cursor
#undef ATTR_COPY_Conn
#undef ATTR_COPY_None
#undef ATTR_INHERIT_Inherit
#undef ATTR_INHERIT_NoInherit

struct AttrFacts {
    const char* name;
    AttrHandle handle;
    int32_t odbc;
    AttrApi api;
    AttrForm form;
    int32_t item;         // -1: the agent never sees it
    AgentPropId id;       // its property id (0 without an item)
    AttrKeep keep;
    int64_t def;
    bool inherit;
    bool replay;
    bool setter;          // names a Java setter
    bool getter;          // names a Java getter
    bool plain;           // own is Plain
};

namespace attrrow {
constexpr bool same(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}
constexpr bool named(const char* token) { return !same(token, "None"); }
}  // namespace attrrow

#define ATTR_KEEP_Options(field) AttrKeep::Options
#define ATTR_KEEP_Cursor(field) AttrKeep::Cursor
#define ATTR_KEEP_Conn(field) AttrKeep::Conn
#define ATTR_KEEP_None AttrKeep::None
inline constexpr AttrFacts kAttrRows[ATTR_COUNT] = {
#define ATTR(name, handle, odbc, api, form, item, keep, def, inherit, replay, setter, getter, own)                  \
    {#name, AttrHandle::handle, odbc, AttrApi::api, AttrForm::form, item, PROP_##name, ATTR_KEEP_##keep, def,      \
     attrrow::same(#inherit, "Inherit"), attrrow::same(#replay, "Replay"), attrrow::named(#setter),               \
     attrrow::named(#getter), attrrow::same(#own, "Plain")},
#include "agent/attr_rows.inc"
};
#undef ATTR_KEEP_Options
#undef ATTR_KEEP_Cursor
#undef ATTR_KEEP_Conn
#undef ATTR_KEEP_None

// ---- lookups ----------------------------------------------------------------------------------

// The row of an ODBC number on a handle kind, or null.
constexpr const AttrFacts* AttrByOdbc(AttrHandle handle, int32_t odbc)
{
    for (const AttrFacts& r : kAttrRows)
        if (r.handle == handle && r.odbc == odbc) return &r;
    return nullptr;
}

// The row of a handle kind whose property id is id in any value type, or null.
constexpr const AttrFacts* AttrById(AttrHandle handle, AgentPropId id)
{
    const AgentPropId key = id & ~PROP_TYPE_MASK;
    for (const AttrFacts& r : kAttrRows)
        if (r.handle == handle && r.item >= 0 && (r.id & ~PROP_TYPE_MASK) == key) return &r;
    return nullptr;
}

constexpr AttrRow AttrIndex(const AttrFacts& row) { return static_cast<AttrRow>(&row - kAttrRows); }

// Whether the option calls (attributeCall false) or the attribute calls serve the row.
constexpr bool AttrServed(const AttrFacts& row, bool attributeCall)
{
    return row.api == AttrApi::Both || row.api == (attributeCall ? AttrApi::V3 : AttrApi::V2);
}

// A row kept nowhere that the agent never sees and that handles nothing of
// its own: taken, and changing nothing.
constexpr bool AttrIgnored(const AttrFacts& row)
{
    return row.plain && row.keep == AttrKeep::None && row.item < 0;
}

// The property id of a row in the integer form, which a text row is read in
// by the option calls.
constexpr AgentPropId AttrIntId(const AttrFacts& row) { return (row.id & ~PROP_TYPE_MASK) | PROP_TYPE_INT; }

// ---- the rules the rows keep ------------------------------------------------------------------

namespace attrrow {

enum class Rule : uint8_t {
    Kept,
    OneRowPerOdbcNumber,       // per handle kind
    OneRowPerItem,             // per handle kind
    ReplayedRowNamesASetter,   // and is a statement's, kept where its value can be given again
    InheritedRowKeepsADefault, // a statement's, kept in Options or Cursor
    JavaNeedsAnItem,           // a row with a setter or getter reaches the agent
    KeptWhereItsHandleKeeps,   // a statement's in Options or Cursor, a connection's in Conn
    TextIsNotKept,             // the records hold numbers
    FlagDefaultIsZeroOrOne,
};

constexpr Rule check(int i)
{
    const AttrFacts& r = kAttrRows[i];
    for (int k = 0; k < i; ++k) {
        const AttrFacts& o = kAttrRows[k];
        if (o.handle != r.handle) continue;
        if (o.odbc == r.odbc) return Rule::OneRowPerOdbcNumber;
        if (r.item >= 0 && o.item == r.item) return Rule::OneRowPerItem;
    }
    const bool stmt = r.handle == AttrHandle::Stmt;
    if (r.replay && (!r.setter || !stmt || r.keep == AttrKeep::None)) return Rule::ReplayedRowNamesASetter;
    if (r.inherit && (!stmt || (r.keep != AttrKeep::Options && r.keep != AttrKeep::Cursor)))
        return Rule::InheritedRowKeepsADefault;
    if ((r.setter || r.getter) && r.item < 0) return Rule::JavaNeedsAnItem;
    if (r.keep != AttrKeep::None && (stmt ? r.keep == AttrKeep::Conn : r.keep != AttrKeep::Conn))
        return Rule::KeptWhereItsHandleKeeps;
    if (r.form == AttrForm::Text && r.keep != AttrKeep::None) return Rule::TextIsNotKept;
    if (r.form == AttrForm::Flag && r.def != 0 && r.def != 1) return Rule::FlagDefaultIsZeroOrOne;
    return Rule::Kept;
}

}  // namespace attrrow

inline constexpr RowBroken<attrrow::Rule> kAttrBroken = FirstBrokenRow<attrrow::Rule>(ATTR_COUNT, attrrow::check);
static_assert(RowKeeps<static_cast<AttrRow>(kAttrBroken.row), kAttrBroken.rule>::kept);

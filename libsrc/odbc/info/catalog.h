// The catalog functions, one worker for every row of agent/catalog_rows.inc:
// each checks and copies its names as its row reads them and leaves the
// statement with the agent's catalog result open.
#pragma once
#include <cstdint>

#include "agent/agent_catalog.h"
#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

// A catalog call's arguments: its names with their lengths, and its 16-bit
// values, each in the order the function gives them.
struct CatalogCall {
    const SQLCHAR* text[6] = {};
    int16_t len[6] = {};
    int16_t nums[3] = {};
    int texts = 0;
    int values = 0;
};

SQLRETURN CatalogRun(Stmt* s, CatalogRow row, const CatalogCall& call);

namespace catalogcall {
inline void put(CatalogCall&) {}
template <class... R>
void put(CatalogCall& c, SQLCHAR* text, SQLSMALLINT len, R... rest);
template <class V, class... R>
void put(CatalogCall& c, V value, R... rest);

template <class... R>
void put(CatalogCall& c, SQLCHAR* text, SQLSMALLINT len, R... rest)
{
    c.text[c.texts] = text;
    c.len[c.texts++] = len;
    put(c, rest...);
}
template <class V, class... R>
void put(CatalogCall& c, V value, R... rest)
{
    static_assert(sizeof(V) == 2, "a catalog function's value is a 16-bit number");
    c.nums[c.values++] = static_cast<int16_t>(value);
    put(c, rest...);
}
}  // namespace catalogcall

// The worker of row R: the arguments of its function after the statement
// handle, in the order of its prototype (catalog_rows.inc's args).
template <CatalogRow R, class... P>
SQLRETURN CatalogImpl(Stmt* s, P... args)
{
    CatalogCall c;
    catalogcall::put(c, args...);
    return CatalogRun(s, R, c);
}

// Its parameters' types after the row: a name's text and length, a value's type.
#define CATALOG_PARAM_TYPES_ARGS(...) CATALOG_EACH(CATALOG_PARAM_TYPE, __VA_ARGS__)
#define CATALOG_PARAM_TYPE(i, x) CATALOG_PARAM_TYPE_##x
#define CATALOG_PARAM_TYPE_Text(...) , SQLCHAR*, SQLSMALLINT
#define CATALOG_PARAM_TYPE_Num(type) , type

// The entry points of the functions that come in two widths, in both: the
// narrow ones (SQLConnect ...) over SQLCHAR, the wide ones (SQLConnectW ...)
// over SQLWCHAR. Those of entry_text.inc are written once; the catalog
// functions' are made from their rows (agent/catalog_rows.inc), each handing
// its statement handle, names (as TextIn gives them) and values to its row.
// Both libraries hold both; each exports the ones of its build.
#include "odbc/entry/entry_text.h"

#define CATALOG_ENTRY_PARAMS_ARGS(...) CATALOG_EACH(CATALOG_ENTRY_PARAM, __VA_ARGS__)
#define CATALOG_ENTRY_PARAM(i, x) CATALOG_ENTRY_PARAM_##x(i)
#define CATALOG_ENTRY_PARAM_Text(...) CATALOG_ENTRY_TEXT
#define CATALOG_ENTRY_TEXT(i) , Ch* text##i, SQLSMALLINT len##i
#define CATALOG_ENTRY_PARAM_Num(type) CATALOG_ENTRY_NUM_OF(type)
#define CATALOG_ENTRY_NUM_OF(type) CATALOG_ENTRY_NUM_##type
#define CATALOG_ENTRY_NUM_SQLSMALLINT(i) , SQLSMALLINT value##i
#define CATALOG_ENTRY_NUM_SQLUSMALLINT(i) , SQLUSMALLINT value##i

#define CATALOG_ENTRY_TEXTS_ARGS(...) CATALOG_EACH(CATALOG_ENTRY_IN, __VA_ARGS__)
#define CATALOG_ENTRY_IN(i, x) CATALOG_ENTRY_IN_##x(i)
#define CATALOG_ENTRY_IN_Text(...) CATALOG_ENTRY_IN_TEXT
#define CATALOG_ENTRY_IN_TEXT(i)           \
    TextIn<Ch> in##i(text##i, len##i);     \
    if (in##i.failed()) return SQL_ERROR;
#define CATALOG_ENTRY_IN_Num(type) CATALOG_ENTRY_NONE
#define CATALOG_ENTRY_NONE(i)

#define CATALOG_ENTRY_ARGS_ARGS(...) CATALOG_EACH(CATALOG_ENTRY_ARG, __VA_ARGS__)
#define CATALOG_ENTRY_ARG(i, x) CATALOG_ENTRY_ARG_##x(i)
#define CATALOG_ENTRY_ARG_Text(...) CATALOG_ENTRY_ARG_TEXT
#define CATALOG_ENTRY_ARG_TEXT(i) , in##i.str(), in##i.len(len##i)
#define CATALOG_ENTRY_ARG_Num(type) CATALOG_ENTRY_ARG_NUM
#define CATALOG_ENTRY_ARG_NUM(i) , value##i

#define CATALOG(name, odbc, api, kind, args, ...)                                            \
    ZDX_EXPORT SQLRETURN ZDX_ENTRY(SQL##odbc)(SQLHSTMT stmt CATALOG_ENTRY_PARAMS_##args)   \
    {                                                                                          \
        CATALOG_ENTRY_TEXTS_##args                                                             \
        return CallAs<Ch, CD_##odbc>(stmt CATALOG_ENTRY_ARGS_##args);                          \
    }
#define CATALOG_PART(...)

namespace entry_narrow {
using Ch = SQLCHAR;
#define ZDX_ENTRY(name) name
#include "odbc/entry/entry_text.inc"
#include "agent/catalog_rows.inc"
#undef ZDX_ENTRY
}  // namespace entry_narrow

namespace entry_wide {
using Ch = SQLWCHAR;
#define ZDX_ENTRY(name) name##W
#include "odbc/entry/entry_text.inc"
#include "agent/catalog_rows.inc"
#undef ZDX_ENTRY
}  // namespace entry_wide

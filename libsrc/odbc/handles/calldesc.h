// The call table: its rows (call_rows.inc, and the catalog functions' of
// agent/catalog_rows.inc) as ids, descriptors and the workers they run. The
// entry points reach a row by its id (Call<CD_...> in odbc/entry/entry.h),
// and the compiler checks their arguments against that worker's parameters.
#pragma once
#include <array>
#include <cstddef>
#include <tuple>

#include "odbc/connect/connattr.h"
#include "odbc/connect/connect.h"
#include "odbc/desc/desc_entry.h"
#include "odbc/entry/getfunctions.h"
#include "odbc/handles/alloc.h"
#include "odbc/handles/call_thunk.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/diag.h"
#include "odbc/handles/dispatch.h"
#include "odbc/handles/transact.h"
#include "odbc/info/catalog.h"
#include "odbc/info/getinfo.h"
#include "odbc/stmt/bind.h"
#include "odbc/stmt/describe.h"
#include "odbc/stmt/execute.h"
#include "odbc/stmt/extfetch.h"
#include "odbc/stmt/fetch.h"
#include "odbc/stmt/setpos.h"
#include "odbc/stmt/stmt_attr.h"
#include "odbc/stmt/stmt_entry.h"

enum CallDescId : int {
#define CALL_ROW(id, ...) CD_##id,
#include "odbc/handles/call_passes.inc"
#undef CALL_ROW
    CD_COUNT
};

// One row: the descriptor's fields by name (ODBCCallDesc), its id, and the
// worker whose signature its thunk unpacks the slots into.
template <auto Worker>
struct CallRow {
    static constexpr auto worker = Worker;
    CallDescId id;
    const char* name;
    const char* argFormat;
    int32_t asyncCapable;
    int32_t resetDiag;
    HandleKind handleKind;
};

// In the order of CallDescId (checked where the descriptors are built).
inline constexpr std::tuple kCallRows{
#define CALL_ROW(id, name, worker, handle, async, reset, format) \
    CallRow<worker>{CD_##id, name, format, async, reset, HK_##handle},
#include "odbc/handles/call_passes.inc"
#undef CALL_ROW
};

// The wide twin of a narrow row of a function of two widths (the row itself
// for any other).
constexpr CallDescId CallWideTwin(CallDescId id)
{
    switch (id) {
#define CALL(...)
#define CALL_TYPED(...)
#define CALL_W(name, ...) case CD_##name: return CD_##name##W;
#define CALL_W_TYPED(name, type, ...) case CD_##name##type: return CD_##name##W##type;
#define CALL_W_OWN_FORMAT(name, ...) case CD_##name: return CD_##name##W;
#define CATALOG(name, odbc, ...) case CD_##odbc: return CD_##odbc##W;
#define CATALOG_PART(...)
#include "odbc/handles/call_rows.inc"
#include "agent/catalog_rows.inc"
#undef CALL
#undef CALL_TYPED
#undef CALL_W
#undef CALL_W_TYPED
#undef CALL_W_OWN_FORMAT
#undef CATALOG
#undef CATALOG_PART
    default: return id;
    }
}

// The row of an id, with its worker's type.
template <CallDescId Id>
using CallRowOf = std::tuple_element_t<Id, std::remove_const_t<decltype(kCallRows)>>;

// The descriptors CallODBC works from, built from the rows.
extern const std::array<ODBCCallDesc, CD_COUNT> g_callDescs;

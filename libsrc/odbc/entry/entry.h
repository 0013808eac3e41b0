// Helpers of the exported entry points: every dispatched entry point hands
// its arguments to the row of its own id, whose worker's signature they must
// match.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "odbc/entry/odbc_api.h"
#include "odbc/handles/call_thunk.h"
#include "odbc/handles/calldesc.h"
#include "odbc/handles/dispatch.h"

#define ZDX_EXPORT extern "C" __attribute__((visibility("default")))

// A call on the application's handle through the row Id.
template <CallDescId Id, class... A>
inline SQLRETURN Call(const void* handle, A... args)
{
    static_assert(WorkerSigOf<CallRowOf<Id>::worker>::handleKind != 0,
                  "this row's worker takes no handle: CallWithoutHandle");
    return DispatchTo<CallRowOf<Id>::worker>(g_callDescs[Id], HandleIdOf(handle), args...);
}

// A call through a row without a handle (the environment's allocation).
template <CallDescId Id, class... A>
inline SQLRETURN CallWithoutHandle(A... args)
{
    static_assert(WorkerSigOf<CallRowOf<Id>::worker>::handleKind == 0, "this row's worker takes a handle: Call");
    return DispatchTo<CallRowOf<Id>::worker>(g_callDescs[Id], 0, args...);
}

inline bool IsHandleType(SQLSMALLINT type) { return type >= SQL_HANDLE_ENV && type <= SQL_HANDLE_DESC; }

// A function with one row per handle type (1 to 4), EnvRow first: the row
// of the type, or SQL_INVALID_HANDLE for any other type.
template <CallDescId EnvRow, class... A>
inline SQLRETURN CallByHandleType(SQLSMALLINT type, const void* handle, A... args)
{
    static_assert(std::get<EnvRow>(kCallRows).handleKind == HK_ENV &&
                      std::get<EnvRow + 1>(kCallRows).handleKind == HK_DBC &&
                      std::get<EnvRow + 2>(kCallRows).handleKind == HK_STMT &&
                      std::get<EnvRow + 3>(kCallRows).handleKind == HK_DESC,
                  "the rows of the four handle types, in their order");
    switch (type) {
    case SQL_HANDLE_ENV: return Call<EnvRow>(handle, args...);
    case SQL_HANDLE_DBC: return Call<static_cast<CallDescId>(EnvRow + 1)>(handle, args...);
    case SQL_HANDLE_STMT: return Call<static_cast<CallDescId>(EnvRow + 2)>(handle, args...);
    case SQL_HANDLE_DESC: return Call<static_cast<CallDescId>(EnvRow + 3)>(handle, args...);
    default: return SQL_INVALID_HANDLE;
    }
}

inline bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Helpers of the exported entry points: every dispatched entry point widens
// its arguments into slots and calls CallODBC with its own descriptor.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "odbc/entry/odbc_api.h"
#include "odbc/handles/calldesc.h"
#include "odbc/handles/dispatch.h"

#define ZDX_EXPORT extern "C" __attribute__((visibility("default")))

// charKind: string values passed in or out are 8-bit ('A') or UTF-16 ('W').
constexpr int32_t CHARKIND_A = 'A';
constexpr int32_t CHARKIND_W = 'W';

template <class... A>
inline SQLRETURN Call(CallDescId cd, const void* handle, A... args)
{
    return Dispatch(g_callDescs[cd], HandleIdOf(handle), args...);
}

// Descriptor of a function that has one record per handle type (1 to 4),
// or CD_COUNT for any other type.
inline CallDescId ByHandleType(SQLSMALLINT type, CallDescId envRecord)
{
    return type >= SQL_HANDLE_ENV && type <= SQL_HANDLE_DESC ? static_cast<CallDescId>(envRecord + type - 1)
                                                              : CD_COUNT;
}

inline bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// SQLGetFunctions: which ODBC functions the driver serves.
#pragma once
#include <cstdint>

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

// 1 when the function id is served, else 0 (ids beyond the ODBC 3 bitmap too).
int FunctionSupported(uint32_t id);

SQLRETURN GetFunctionsImpl(Conn* conn, SQLUSMALLINT id, SQLUSMALLINT* supported);

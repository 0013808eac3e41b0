// The catalog functions and SQLGetTypeInfo: each checks and copies its
// names and leaves the statement with the agent's catalog result open.
#pragma once
#include "odbc/handles/dispatch.h"

SQLRETURN ColumnPrivilegesImpl(void* handle, CallArgs& args);
SQLRETURN ColumnsImpl(void* handle, CallArgs& args);
SQLRETURN ForeignKeysImpl(void* handle, CallArgs& args);
SQLRETURN PrimaryKeysImpl(void* handle, CallArgs& args);
SQLRETURN ProcedureColumnsImpl(void* handle, CallArgs& args);
SQLRETURN ProceduresImpl(void* handle, CallArgs& args);
SQLRETURN SpecialColumnsImpl(void* handle, CallArgs& args);
SQLRETURN StatisticsImpl(void* handle, CallArgs& args);
SQLRETURN TablePrivilegesImpl(void* handle, CallArgs& args);
SQLRETURN TablesImpl(void* handle, CallArgs& args);
SQLRETURN GetTypeInfoImpl(void* handle, CallArgs& args);

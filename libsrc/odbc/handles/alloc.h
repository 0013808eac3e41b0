// Dispatched implementations of handle allocation and release and of the
// environment attributes.
#pragma once

#include "odbc/handles/dispatch.h"

SQLRETURN AllocHandleEnvImpl(void* handle, CallArgs& args);
SQLRETURN AllocEnvImpl(void* handle, CallArgs& args);
SQLRETURN AllocConnectImpl(void* handle, CallArgs& args);
SQLRETURN FreeEnvImpl(void* handle, CallArgs& args);
SQLRETURN FreeConnectImpl(void* handle, CallArgs& args);
SQLRETURN SetEnvAttrImpl(void* handle, CallArgs& args);
SQLRETURN GetEnvAttrImpl(void* handle, CallArgs& args);

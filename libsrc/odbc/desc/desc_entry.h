// Descriptor workers of the dispatcher.
#pragma once

#include "odbc/handles/dispatch.h"

SQLRETURN GetDescFieldImpl(void* handle, CallArgs& args);
SQLRETURN SetDescFieldImpl(void* handle, CallArgs& args);
SQLRETURN GetDescRecImpl(void* handle, CallArgs& args);
SQLRETURN SetDescRecImpl(void* handle, CallArgs& args);
SQLRETURN CopyDescImpl(void* handle, CallArgs& args);
SQLRETURN AllocDescImpl(void* handle, CallArgs& args);
SQLRETURN FreeHandleDescImpl(void* handle, CallArgs& args);

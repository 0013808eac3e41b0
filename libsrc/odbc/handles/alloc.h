// Dispatched implementations of handle allocation and release and of the
// environment attributes.
#pragma once

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

SQLRETURN AllocHandleEnvImpl(SQLHANDLE* out);
SQLRETURN AllocEnvImpl(SQLHENV* out);
SQLRETURN AllocConnectImpl(Envr* env, SQLHDBC* out);
SQLRETURN FreeEnvImpl(Envr* env);
SQLRETURN FreeConnectImpl(Conn* conn);
SQLRETURN SetEnvAttrImpl(Envr* env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length);
SQLRETURN GetEnvAttrImpl(Envr* env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen, SQLINTEGER* lenPtr);

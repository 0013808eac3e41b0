// Descriptor workers of the dispatcher.
#pragma once

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

SQLRETURN GetDescFieldImpl(Desc* d, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufLen,
                           SQLINTEGER* lenPtr, CharKind charKind);
SQLRETURN SetDescFieldImpl(Desc* d, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER length,
                           CharKind charKind);
// For application descriptors nullable, name and nameLen are not written.
SQLRETURN GetDescRecImpl(Desc* d, SQLSMALLINT rec, SQLPOINTER name, SQLSMALLINT bufLen, SQLSMALLINT* nameLen,
                         SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                         SQLSMALLINT* scale, SQLSMALLINT* nullable, CharKind charKind);
// lenPtr and ind are used for application descriptors only.
SQLRETURN SetDescRecImpl(Desc* d, SQLSMALLINT rec, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
                         SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* lenPtr, SQLLEN* ind);
// The target comes as an id because the worker looks it up itself, under the handle lock; an
// unknown id gives SQL_INVALID_HANDLE.
SQLRETURN CopyDescImpl(Desc* src, HandleId targetId);
// *out is null after any failure, provided out itself is not null.
SQLRETURN AllocDescImpl(Conn* conn, SQLHDESC* out);
SQLRETURN FreeHandleDescImpl(Desc* d);

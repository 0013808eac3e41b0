// SQLGetInfo: a few answers of the ODBC layer's own, the rest asked of the
// agent once per connection and kept in the connection's information cache.
#pragma once
#include <cstdint>
#include <string>

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

// SQLGetInfo and SQLGetInfoW (dispatched, connection; charKind last).
SQLRETURN GetInfoImpl(Conn* conn, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufLen, SQLSMALLINT* lenPtr,
                      CharKind charKind);

// A text answer of an open connection through the cache, as the driver's
// 8-bit text; 0 or the agent's code (its messages on the connection).
int ConnInfoText(Conn* conn, uint16_t type, std::string* out);
// A 16-bit answer the same way.
int ConnInfoShort(Conn* conn, uint16_t type, int16_t* out);

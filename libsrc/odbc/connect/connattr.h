// Connection attributes and options: SQLSetConnectOption and
// SQLGetConnectOption (ODBC 2), SQLSetConnectAttr and SQLGetConnectAttr
// (ODBC 3), narrow and wide. A setting lives in the connection, in the agent
// (as a property of the option group, only while the connection is open), or
// in both. With charKind 'W' every string value in or out is UTF-16.
#pragma once
#include <cstdint>

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

struct Conn;

// Options of the driver's own.
constexpr int CONN_OPT_CLIENT_NAME = 1051;
constexpr int CONN_OPT_FAILOVER_CALLBACK = 1280;
constexpr int CONN_OPT_FAILOVER_CONTEXT = 1281;

// String answers of SQLGetConnectOption fit the ODBC 2 option buffer:
// this many characters of the caller's width, the NUL included.
constexpr int kOptionStringChars = 256;

// An ODBC 2 statement option set on the connection: stored as the default
// of new statements. Returns an ODBC return code.
SQLRETURN ConnSetStmtOption(Conn* conn, int option, uint64_t value);

// Dispatched implementations (connection), arguments as the entry points pass them.
SQLRETURN SetConnectOptionImpl(Conn* conn, SQLUSMALLINT option, SQLULEN value, CharKind charKind);
SQLRETURN GetConnectOptionImpl(Conn* conn, SQLUSMALLINT option, SQLPOINTER value, CharKind charKind);
SQLRETURN SetConnectAttrImpl(Conn* conn, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length, CharKind charKind);
SQLRETURN GetConnectAttrImpl(Conn* conn, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen, SQLINTEGER* lenPtr,
                             CharKind charKind);

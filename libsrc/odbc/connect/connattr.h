// Connection attributes and options: SQLSetConnectOption and
// SQLGetConnectOption (ODBC 2), SQLSetConnectAttr and SQLGetConnectAttr
// (ODBC 3), narrow and wide. Each is a row of agent/attr_rows.inc: a setting
// lives in the connection, in the agent (as a property of the option group,
// only while the connection is open), or in both. With charKind 'W' every
// string value in or out is UTF-16.
#pragma once
#include <cstdint>

#include "agent/agent_attr.h"

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

struct Conn;

// Options of the driver's own.
constexpr int CONN_OPT_CLIENT_NAME = kAttrRows[ATTR_CLIENT_NAME].odbc;
constexpr int CONN_OPT_FAILOVER_CALLBACK = kAttrRows[ATTR_FAILOVER].odbc;
constexpr int CONN_OPT_FAILOVER_CONTEXT = kAttrRows[ATTR_FAILOVER_CONTEXT].odbc;

// String answers of SQLGetConnectOption fit the ODBC 2 option buffer:
// this many characters of the caller's width, the NUL included.
constexpr int kOptionStringChars = 256;

// A new connection's attributes kept in it, as their rows' defaults.
void ConnAttrDefaults(Conn* conn);

// An ODBC 2 statement option set on the connection: stored as the default
// of new statements and given to its statements. Returns an ODBC return code.
SQLRETURN ConnSetStmtOption(Conn* conn, int option, uint64_t value);

// Dispatched implementations (connection), arguments as the entry points pass them.
SQLRETURN SetConnectOptionImpl(Conn* conn, SQLUSMALLINT option, SQLULEN value, CharKind charKind);
SQLRETURN GetConnectOptionImpl(Conn* conn, SQLUSMALLINT option, SQLPOINTER value, CharKind charKind);
SQLRETURN SetConnectAttrImpl(Conn* conn, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length, CharKind charKind);
SQLRETURN GetConnectAttrImpl(Conn* conn, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen, SQLINTEGER* lenPtr,
                             CharKind charKind);

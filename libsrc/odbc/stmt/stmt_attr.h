// Statement attributes and options: SQLSetStmtOption and SQLGetStmtOption
// (ODBC 2), SQLSetStmtAttr and SQLGetStmtAttr (ODBC 3). An option is a row
// of agent/attr_rows.inc: it lives in the agent statement (a property of the
// option group), in the statement's copy, or in both, as its row says; the
// attributes that live in descriptors go through DescSetField.
#pragma once
#include <cstdint>

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

struct Conn;
struct Stmt;

SQLRETURN StmtSetOption(Stmt* stmt, int option, uint64_t value);
SQLRETURN StmtGetOption(Stmt* stmt, int option, void* value);
// Gives a new statement the statement options set on its connection (ODBC 2)
// that differ from their defaults; what the agent refuses or changes stays
// as the agent has it.
void StmtApplyConnDefaults(Stmt* stmt);
// Whether the option, set on a connection, is the default of its statements.
bool StmtOptionInherited(int option);
// Keeps the value as the connection's default for new statements (nothing
// for an option that is not inherited).
void StmtSetDefault(Conn* conn, int option, uint64_t value);
SQLRETURN StmtSetAttr(Stmt* stmt, int32_t attr, uint64_t value, int32_t length, int charKind);

SQLRETURN SetStmtOptionImpl(Stmt* s, SQLUSMALLINT option, SQLULEN value);
SQLRETURN GetStmtOptionImpl(Stmt* s, SQLUSMALLINT option, SQLPOINTER value);
SQLRETURN SetStmtAttrImpl(Stmt* s, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length, CharKind charKind);
SQLRETURN GetStmtAttrImpl(Stmt* s, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen, SQLINTEGER* lenPtr);

// Statement attributes and options: SQLSetStmtOption and SQLGetStmtOption
// (ODBC 2), SQLSetStmtAttr and SQLGetStmtAttr (ODBC 3). An option lives in
// the agent statement (a property of the option group) and in the
// statement's copy; the attributes that live in descriptors go through
// DescSetField.
#pragma once
#include <cstdint>

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

struct Stmt;

SQLRETURN StmtSetOption(Stmt* stmt, int option, uint64_t value);
SQLRETURN StmtGetOption(Stmt* stmt, int option, void* value);
// Gives a new statement's agent statement the statement options set on its
// connection (ODBC 2) that differ from an agent statement's own; what the
// agent refuses or changes stays as the agent has it.
void StmtApplyConnDefaults(Stmt* stmt);
SQLRETURN StmtSetAttr(Stmt* stmt, int32_t attr, uint64_t value, int32_t length, int charKind);

SQLRETURN SetStmtOptionImpl(Stmt* s, SQLUSMALLINT option, SQLULEN value);
SQLRETURN GetStmtOptionImpl(Stmt* s, SQLUSMALLINT option, SQLPOINTER value);
SQLRETURN SetStmtAttrImpl(Stmt* s, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length, CharKind charKind);
SQLRETURN GetStmtAttrImpl(Stmt* s, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen, SQLINTEGER* lenPtr);

// Statement attributes and options: SQLSetStmtOption and SQLGetStmtOption
// (ODBC 2), SQLSetStmtAttr and SQLGetStmtAttr (ODBC 3). An option lives in
// the agent statement (a property of the option group) and in the
// statement's copy; the attributes that live in descriptors go through
// DescSetField.
#pragma once
#include <cstdint>

#include "odbc/handles/dispatch.h"

struct Stmt;

SQLRETURN StmtSetOption(Stmt* stmt, int option, uint64_t value);
SQLRETURN StmtGetOption(Stmt* stmt, int option, void* value);
// Gives a new statement's agent statement the statement options set on its
// connection (ODBC 2) that differ from an agent statement's own; what the
// agent refuses or changes stays as the agent has it.
void StmtApplyConnDefaults(Stmt* stmt);
SQLRETURN StmtSetAttr(Stmt* stmt, int32_t attr, uint64_t value, int32_t length, int charKind);

SQLRETURN SetStmtOptionImpl(void* handle, CallArgs& args);
SQLRETURN GetStmtOptionImpl(void* handle, CallArgs& args);
SQLRETURN SetStmtAttrImpl(void* handle, CallArgs& args);
SQLRETURN GetStmtAttrImpl(void* handle, CallArgs& args);

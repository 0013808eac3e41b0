// Statement attributes and options: SQLSetStmtOption and SQLGetStmtOption
// (ODBC 2), SQLSetStmtAttr and SQLGetStmtAttr (ODBC 3). The options are
// stmt_option.h's; the attributes that live in descriptors go through
// DescSetField.
#pragma once
#include <cstdint>

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

struct Stmt;

SQLRETURN StmtSetAttr(Stmt* stmt, int32_t attr, uint64_t value, int32_t length, int charKind);

SQLRETURN SetStmtOptionImpl(Stmt* s, SQLUSMALLINT option, SQLULEN value);
SQLRETURN GetStmtOptionImpl(Stmt* s, SQLUSMALLINT option, SQLPOINTER value);
SQLRETURN SetStmtAttrImpl(Stmt* s, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length, CharKind charKind);
SQLRETURN GetStmtAttrImpl(Stmt* s, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen, SQLINTEGER* lenPtr);

// The statement options: the statement rows of agent/attr_rows.inc, served
// by SQLSetStmtOption and SQLGetStmtOption (ODBC 2) and, where their rows
// say so, by SQLSetStmtAttr and SQLGetStmtAttr. An option lives in the
// agent statement (a property of the option group), in the statement's copy
// (st_options, st_cursor), or in both, as its row says. Failures leave their
// code in st_error.
#pragma once
#include <sql.h>

#include <cstdint>

struct Conn;
struct Stmt;

SQLRETURN StmtSetOption(Stmt* stmt, int option, uint64_t value);
// Writes the value in the width the option calls give it (64 bits for a Len row).
SQLRETURN StmtGetOption(Stmt* stmt, int option, void* value);
// Whether the option calls (attributeCall false), or the attribute calls, serve it.
bool StmtOptionServed(int option, bool attributeCall);
// The option's value; 0 or an ErrCode.
int StmtOptionValue(Stmt* stmt, int option, int64_t* value);

// Gives a new statement the statement options set on its connection (ODBC 2)
// that differ from their defaults; what the agent refuses or changes stays
// as the agent has it.
void StmtApplyConnDefaults(Stmt* stmt);
// Whether the option, set on a connection, is the default of its statements.
bool StmtOptionInherited(int option);
// Keeps the value as the connection's default for new statements (nothing
// for an option that is not inherited).
void StmtSetDefault(Conn* conn, int option, uint64_t value);

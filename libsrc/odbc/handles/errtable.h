// The driver's SQLSTATE table: one row per internal error code, with the
// ODBC 2 SQLSTATE and the message text.
#pragma once
#include <string>

#include "agent/errcodes.h"

struct ErrRow {
    const char* state;   // five characters, ODBC 2 form; null for a code never produced
    const char* text;
};

// ER_TABLE_SIZE rows, indexed by ErrCode.
extern const ErrRow* const g_errTable;

// Prefix of every diagnostic text the driver reports.
extern const char g_msgPrefix[];

// Rewrites a five-character ODBC 2 SQLSTATE in place into its ODBC 3 form.
void MapSqlState3(char* state);

// A text of the driver's own for a handle's message list, carrying its
// SQLSTATE as agent texts do: the code's row and, after a colon, what the
// driver knows of the cause. It reads "[Zandorix][ODBC][Driver]" and the
// row's text, as the code alone would, with the cause added.
std::string DiagDriverText(int code, const std::string& cause);

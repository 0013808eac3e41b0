// The driver's SQLSTATE table: one row per internal error code, with the
// ODBC 2 SQLSTATE and the message text.
#pragma once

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

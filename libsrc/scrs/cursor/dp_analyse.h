// Parameter description by parsing: the queries that describe a statement's
// parameter markers as result columns.
#pragma once

#include "agent/dpinfo.h"

// Empties the record and keeps the null text. A null record: nothing.
void DP_Init(DPINFO* info, const char* nullText);
// 0, or ER_SYNTAX when the statement does not parse; fills the queries.
int DP_Analyse(DPINFO* info, const char* statement);
// Frees what the record holds; the null text stays. A null record: nothing.
void DP_Free(DPINFO* info);

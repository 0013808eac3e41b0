// The catalog readings the cursor library makes itself through the agent
// below: those of a row of agent/catalog_rows.inc whose cursor use names one.
#pragma once
#include <cstdint>

#include "agent/agent_catalog.h"

// The row's function on one table, its result becoming the statement's: a
// reading of the table's key columns (Keys), asked with the row's numbers;
// its search for the table (Names, every table type, the names read as
// patterns); its description of the table's columns (Columns, every one for
// a null column). 0 or the agent's ErrCode (ER_NOT_SUPPORTED when the agent
// has no such operation).
int ScsCatalogRead(int32_t stmt, CatalogRow row, const char* catalog, const char* schema, const char* table,
                   const char* column = nullptr);

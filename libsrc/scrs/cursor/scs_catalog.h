// The catalog readings key-column discovery makes through the agent below.
#pragma once
#include <cstdint>

// SQLSpecialColumns for the best row identifier (current row scope, no
// nullable columns), SQLStatistics for unique indexes, SQLPrimaryKeys; the
// result becomes the statement's. 0 or the agent's ErrCode
// (ER_NOT_SUPPORTED when the agent has no such operation).
int ScsCatalogSpecialColumns(int32_t stmt, const char* catalog, const char* schema, const char* table);
int ScsCatalogStatistics(int32_t stmt, const char* catalog, const char* schema, const char* table);
int ScsCatalogPrimaryKeys(int32_t stmt, const char* catalog, const char* schema, const char* table);
// SQLTables of every type for one table name (the names are patterns).
int ScsCatalogTables(int32_t stmt, const char* catalog, const char* schema, const char* table);
// SQLColumns of the table's columns (every one for a null column).
int ScsCatalogColumns(int32_t stmt, const char* catalog, const char* schema, const char* table,
                      const char* column = nullptr);

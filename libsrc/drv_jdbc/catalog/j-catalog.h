// The agent's catalog operations (slots 25 to 35): each leaves the statement
// with an open result from the connection's DatabaseMetaData, described by
// the kind's fixed column set and read by DRV_Fetch like any result.
#pragma once
#include <cstdint>

struct CatalogArgs;
struct HASHTAB;
struct JdbcConn;

// 0, ER_BAD_ARGUMENT (unknown handle), ER_GENERAL (no Java environment) or
// the failing Java call's code (its message on the statement).
int DRV_DDColumnPrivileges(int32_t stmt, const CatalogArgs* args);
int DRV_DDColumns(int32_t stmt, const CatalogArgs* args);
int DRV_DDForeignKeys(int32_t stmt, const CatalogArgs* args);
int DRV_DDPrimaryKeys(int32_t stmt, const CatalogArgs* args);
int DRV_DDProcedureColumns(int32_t stmt, const CatalogArgs* args);
int DRV_DDProcedures(int32_t stmt, const CatalogArgs* args);
int DRV_DDSpecialColumns(int32_t stmt, const CatalogArgs* args);
int DRV_DDStatistics(int32_t stmt, const CatalogArgs* args);
int DRV_DDTablePrivileges(int32_t stmt, const CatalogArgs* args);
int DRV_DDTables(int32_t stmt, const CatalogArgs* args);
// sqlType 0: every type; 91 to 93 ask for the same rows as 9 to 11.
int DRV_DDTypeInfo(int32_t stmt, int sqlType);

// The agent's catalog operations (slots 25 to 35), one per row of
// agent/catalog_rows.inc: each leaves the statement with an open result from
// the connection's DatabaseMetaData, described by the row's columns and read
// by DRV_Fetch like any result. A plain row's operation is made from its
// row; a row that names its own handling has it here (DRV_DD<own>).
#pragma once
#include <cstdint>

#include "agent/agent_catalog.h"

struct HASHTAB;
struct JdbcConn;

// 0, ER_BAD_ARGUMENT (unknown handle), ER_GENERAL (no Java environment) or
// the failing Java call's code (its message on the statement).
int JdbcCatalogPlainRow(int32_t stmt, CatalogRow row, const CatalogArgs* args);
int DRV_DDForeignKeys(int32_t stmt, const CatalogArgs* args);
int DRV_DDProcedureColumns(int32_t stmt, const CatalogArgs* args);
int DRV_DDProcedures(int32_t stmt, const CatalogArgs* args);
int DRV_DDSpecialColumns(int32_t stmt, const CatalogArgs* args);
int DRV_DDStatistics(int32_t stmt, const CatalogArgs* args);
int DRV_DDTables(int32_t stmt, const CatalogArgs* args);
// sqlType 0: every type; 91 to 93 ask for the same rows as 9 to 11.
int DRV_DDTypeInfo(int32_t stmt, int sqlType);

template <CatalogRow R>
int JdbcCatalogPlainOp(int32_t stmt, const CatalogArgs* args)
{
    return JdbcCatalogPlainRow(stmt, R, args);
}

// The operation of row R: DRV_DDPlain (a plain row) makes it from the row;
// else it is the row's own.
struct JdbcCatalogPlainTag {};
inline constexpr JdbcCatalogPlainTag DRV_DDPlain{};
template <CatalogRow R>
constexpr auto JdbcCatalogOp(JdbcCatalogPlainTag)
{
    static_assert(kCatalogRows[R].plain, "a row with its own handling names it");
    return &JdbcCatalogPlainOp<R>;
}
template <CatalogRow R, class Own>
constexpr Own JdbcCatalogOp(Own own)
{
    static_assert(!kCatalogRows[R].plain, "a plain row's operation is made from the row");
    return own;
}

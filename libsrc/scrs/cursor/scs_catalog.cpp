#include "scrs/cursor/scs_catalog.h"

#include <sqlext.h>

#include "agent/agent_catalog.h"
#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "scrs/cursor/scs_cursor.h"

namespace {

CatalogArgs args(const char* catalog, const char* schema, const char* table)
{
    CatalogArgs a{};
    a.ca_str[0] = const_cast<char*>(catalog);
    a.ca_str[1] = const_cast<char*>(schema);
    a.ca_str[2] = const_cast<char*>(table);
    return a;
}

}  // namespace

int ScsCatalogSpecialColumns(int32_t stmt, const char* catalog, const char* schema, const char* table)
{
    auto fn = ScsLower()->DRV_DDSpecialColumns;
    if (!fn) return ER_NOT_SUPPORTED;
    CatalogArgs a = args(catalog, schema, table);
    a.ca_num[0] = SQL_BEST_ROWID;
    a.ca_num[1] = SQL_SCOPE_CURROW;
    a.ca_num[2] = SQL_NO_NULLS;
    return fn(stmt, &a);
}

int ScsCatalogStatistics(int32_t stmt, const char* catalog, const char* schema, const char* table)
{
    auto fn = ScsLower()->DRV_DDStatistics;
    if (!fn) return ER_NOT_SUPPORTED;
    CatalogArgs a = args(catalog, schema, table);
    a.ca_num[0] = SQL_INDEX_UNIQUE;
    a.ca_num[1] = SQL_ENSURE;
    return fn(stmt, &a);
}

int ScsCatalogPrimaryKeys(int32_t stmt, const char* catalog, const char* schema, const char* table)
{
    auto fn = ScsLower()->DRV_DDPrimaryKeys;
    if (!fn) return ER_NOT_SUPPORTED;
    CatalogArgs a = args(catalog, schema, table);
    return fn(stmt, &a);
}

int ScsCatalogTables(int32_t stmt, const char* catalog, const char* schema, const char* table)
{
    auto fn = ScsLower()->DRV_DDTables;
    if (!fn) return ER_NOT_SUPPORTED;
    CatalogArgs a = args(catalog, schema, table);
    static char everyType[] = "";
    a.ca_str[3] = everyType;
    return fn(stmt, &a);
}

int ScsCatalogColumns(int32_t stmt, const char* catalog, const char* schema, const char* table, const char* column)
{
    auto fn = ScsLower()->DRV_DDColumns;
    if (!fn) return ER_NOT_SUPPORTED;
    CatalogArgs a = args(catalog, schema, table);
    static char all[] = "%";
    a.ca_str[3] = column ? const_cast<char*>(column) : all;
    return fn(stmt, &a);
}

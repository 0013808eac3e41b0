#include "scrs/cursor/scs_catalog.h"

#include <sqlext.h>

#include "drv_jdbc/agent_catalog.h"
#include "drv_jdbc/agent_ops.h"
#include "odbc/errcodes.h"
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

#include "scrs/cursor/scs_catalog.h"

#include <sqlext.h>

#include <initializer_list>

#include "agent/agent_catalog.h"
#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "scrs/cursor/scs_cursor.h"

namespace {

using CatalogFn = int (*)(int32_t, const CatalogArgs*);

// A catalog function of the layer below on one table: a fourth text where the
// function takes one, and its numbers. ER_NOT_SUPPORTED where that layer has
// none.
int run(CatalogFn fn, int32_t stmt, const char* catalog, const char* schema, const char* table,
        const char* fourth = nullptr, std::initializer_list<int16_t> nums = {})
{
    if (!fn) return ER_NOT_SUPPORTED;
    CatalogArgs a{};
    a.ca_str[0] = const_cast<char*>(catalog);
    a.ca_str[1] = const_cast<char*>(schema);
    a.ca_str[2] = const_cast<char*>(table);
    a.ca_str[3] = const_cast<char*>(fourth);
    int k = 0;
    for (int16_t n : nums) a.ca_num[k++] = n;
    return fn(stmt, &a);
}

}  // namespace

int ScsCatalogSpecialColumns(int32_t stmt, const char* catalog, const char* schema, const char* table)
{
    return run(ScsLower()->DRV_DDSpecialColumns, stmt, catalog, schema, table, nullptr,
               {SQL_BEST_ROWID, SQL_SCOPE_CURROW, SQL_NO_NULLS});
}

int ScsCatalogStatistics(int32_t stmt, const char* catalog, const char* schema, const char* table)
{
    return run(ScsLower()->DRV_DDStatistics, stmt, catalog, schema, table, nullptr, {SQL_INDEX_UNIQUE, SQL_ENSURE});
}

int ScsCatalogPrimaryKeys(int32_t stmt, const char* catalog, const char* schema, const char* table)
{
    return run(ScsLower()->DRV_DDPrimaryKeys, stmt, catalog, schema, table);
}

int ScsCatalogTables(int32_t stmt, const char* catalog, const char* schema, const char* table)
{
    return run(ScsLower()->DRV_DDTables, stmt, catalog, schema, table, "");  // every table type
}

int ScsCatalogColumns(int32_t stmt, const char* catalog, const char* schema, const char* table, const char* column)
{
    return run(ScsLower()->DRV_DDColumns, stmt, catalog, schema, table, column ? column : "%");
}

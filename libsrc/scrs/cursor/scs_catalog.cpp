#include "scrs/cursor/scs_catalog.h"

#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "scrs/cursor/scs_cursor.h"

int ScsCatalogRead(int32_t stmt, CatalogRow row, const char* catalog, const char* schema, const char* table,
                   const char* column)
{
    const CatalogFacts& f = kCatalogRows[row];
    const auto fn = reinterpret_cast<int (*)(int32_t, const CatalogArgs*)>(AgentOpsSlot(ScsLower(), f.slot));
    if (!fn) return ER_NOT_SUPPORTED;
    CatalogArgs a{};
    a.ca_str[0] = const_cast<char*>(catalog);
    a.ca_str[1] = const_cast<char*>(schema);
    a.ca_str[2] = const_cast<char*>(table);
    if (f.cursor == CatalogCursor::Names) a.ca_str[3] = const_cast<char*>("");   // every table type
    if (f.cursor == CatalogCursor::Columns) a.ca_str[3] = const_cast<char*>(column ? column : "%");
    for (int k = 0; k < f.cursorCount; k++) a.ca_num[k] = f.cursorNums[k];
    return fn(stmt, &a);
}

// Columns of the cursor's table from the catalog.
#pragma once
#include <vector>

#include "scrs/cursor/scs_cursor.h"

// Appends every column of the cursor's table n (name as written into SQL,
// SQL type, size and digits) as SQLColumns gives them.
int ScsTableColumns(ScsCursor* c, size_t table, std::vector<SCCOL>* out);
// The same columns, asked of the catalog once per analysis
// (ScsCursor::tableCols); a failed reading is not kept.
int ScsCachedTableColumns(ScsCursor* c, size_t table, const std::vector<SCCOL>** out);
// The columns optimistic concurrency by values compares: the table's
// columns, or with statement option 1050 set to 2 the select list's; never
// those of a type that is long data whatever its length (text described as
// long data for its length alone is compared).
int ScsValueColumns(ScsCursor* c);
// The column as written where it is compared with a value of its SQL type.
std::string ScsComparedText(const SCCOL& col);
// Which table column each result column writes (ScsCursor::writeCols):
// plain columns of the cursor's one table, each once. *any tells whether
// there is one at all.
int ScsWritableColumns(ScsCursor* c, bool* any);

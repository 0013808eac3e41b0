// Catalog results read whole before DRV_Fetch hands them out: every row as
// Java gives it, and the rows kept when a name argument was of zero length.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DATASET;
struct DSCOL;
struct JdbcStmt;

// The text of a name cell of either width as the connection's text (UTF-8
// for a wide cell); "" for NULL or a cell of another type.
std::string CatalogCellText(const DSCOL& col, int32_t row);

// Every row of the result of the statement of that handle (*stmt) as Java
// gives it: without the row fix-up and whatever row limit the statement
// has. The statement is left at the end of its result, ready to hand out
// held rows. 0; ER_BAD_ARGUMENT for no such statement; or the failing
// fetch's code, all then empty.
int JdbcCatalogReadAll(int32_t handle, JdbcStmt** stmt, DATASET* all);

// Keeps the rows of all at the positions order gives, in that order, as the
// statement's held rows; all is freed. 0 or ER_NO_MEMORY.
int JdbcHoldRows(JdbcStmt* stmt, DATASET* all, const std::vector<int32_t>& order);

// On a statement just set up with a catalog result: keeps as its held rows
// only those whose columns cols (0-based) are all NULL or empty. A
// zero-length search pattern matches only the empty string, and an empty
// catalog or schema name stands for objects without one; Java may take
// either for no restriction at all. The row fix-up still runs as the rows
// are handed out. 0, ER_NO_MEMORY or the failing fetch's code.
int JdbcHoldEmptyNameRows(int32_t stmt, const std::vector<int>& cols);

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

// Whether name matches the search pattern as a catalog function reads it:
// '%' any run of characters, '_' one character (a whole UTF-8 sequence),
// the escape (when not empty) taking the character after it literally.
// Letters compare exactly.
bool CatalogNameMatches(const std::string& name, const std::string& pattern, const std::string& escape);

// On a statement just set up with a catalog result: keeps as its held rows
// those whose column patternCol matches pattern (CatalogNameMatches) and
// whose columns emptyCols are all NULL or empty, for a JDBC driver that
// does not apply a pattern itself. The row fix-up runs over every row
// first, as the rows come (a procedure's parameters are numbered among all
// of them). 0, ER_NO_MEMORY or the failing fetch's code.
int JdbcHoldMatchingRows(int32_t stmt, int patternCol, const std::string& pattern, const std::string& escape,
                         const std::vector<int>& emptyCols);

// On a statement whose procedures (CAT_ProceduresNamed) were read whole into
// procs and whose result is now the functions (CAT_Functions) of a JDBC
// driver that lists the two apart: keeps both as its held procedures rows
// (CAT_Procedures), each with its PROCEDURE_TYPE (a routine that both lists
// hold once, as a function), a function's catalog named as the procedures
// name theirs (none), those whose columns emptyCols are all NULL or empty,
// ordered by catalog, schema and name. procs is freed. 0, ER_NO_MEMORY or
// the failing fetch's code.
int JdbcHoldRoutines(int32_t stmt, DATASET* procs, const std::vector<int>& emptyCols);

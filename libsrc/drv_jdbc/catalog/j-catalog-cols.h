// The fixed column sets that describe the agent's catalog results.
#pragma once
#include <cstdint>

struct JdbcStmt;

// Catalog kinds (js_catalogKind).
enum CatalogKind : int32_t {
    CK_TYPE_INFO = 1,
    CK_PROCEDURE_COLUMNS = 2,
    CK_TABLES = 3,
    CK_STATISTICS = 4,
    CK_PROCEDURES = 5,
    CK_COLUMNS = 6,
    CK_SPECIAL_COLUMNS = 7,
    CK_PRIMARY_KEYS = 8,
    CK_FOREIGN_KEYS = 9,
    CK_TABLE_PRIVILEGES = 10,
    CK_COLUMN_PRIVILEGES = 11,
    // Read whole, never handed out as they come: the procedures with their
    // specific names, and the functions, that make one procedures result.
    CK_PROCEDURES_NAMED = 12,
    CK_FUNCTIONS = 13,
};

// Builds the kind's column set into js_nCols and js_cols (replacing what was
// there) and marks the statement described. javaCols is the Java result's
// column count: a yes/no column is stored as a bit only when the Java
// column at its position is reported as something other than SMALLINT.
void JdbcCatalogColumns(JdbcStmt* stmt, int kind, int javaCols);

// The column sets that describe the agent's catalog results: a row's
// columns (agent/catalog_rows.inc) as its result's descriptions.
#pragma once

#include "agent/agent_catalog.h"

struct JdbcStmt;

// Builds the row's column set into js_nCols and js_cols (replacing what was
// there) and marks the statement described. javaCols is the Java result's
// column count: a yes/no column is stored as a bit only when the Java
// column at its position is reported as something other than SMALLINT.
void JdbcCatalogColumns(JdbcStmt* stmt, CatalogRow row, int javaCols);

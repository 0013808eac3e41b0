// Fetching rows of an agent statement's result into a DATASET, a block of
// rows per Java call.
#pragma once
#include <cstdint>

struct DATASET;
struct JdbcStmt;

// Agent slot 19: lays rows out from the column descriptions and fills up to
// maxRows rows (one row when the result has a LONGVARCHAR or LONGVARBINARY
// column); 0 rows with result 0 at the end. A procedure call fetched with
// maxRows 0 answers its output parameters instead.
int DRV_Fetch(int32_t stmt, uint16_t maxRows, DATASET* rows);

// Drops the block reader of the current result (uses js_jniEnv).
void JdbcFetchPlanFree(JdbcStmt* stmt);

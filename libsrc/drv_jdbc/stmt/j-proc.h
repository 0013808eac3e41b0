// Output parameters of procedure calls.
#pragma once
#include <cstdint>

struct DATASET;
struct JdbcStmt;

// The answer of a fetch of 0 rows on a procedure call: a copy of the
// parameter rows with the output values in them. 0, ER_NO_MEMORY,
// ER_GENERAL or a Java failure's code.
int fetchCallProc(JdbcStmt* stmt, DATASET* rows);
// Reads the output parameters of the call just executed into row row of
// into (a dataset of the parameters' layout). 0 or an ErrCode.
int JdbcReadOutputs(JdbcStmt* stmt, DATASET* into, int32_t row);
// Fills copy (an empty record) with a deep copy of params (none: an empty
// dataset). 0 or ER_NO_MEMORY.
int ParamDataCopy(DATASET* copy, const DATASET* params);

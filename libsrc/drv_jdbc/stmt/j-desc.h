// Column and parameter descriptions of agent statements: each result
// column from its Java metadata, the default parameter descriptions, and
// the describe slots.
#pragma once
#include <jni.h>

#include <cstdint>
#include <vector>

#include "drv_jdbc/stmt/j-coltype.h"

struct COLATTR;
struct COLDESC;
struct HASHTAB;
struct JdbcStmt;

// Agent slot 15: *count the result columns; *descs (when the pointer is
// given) a new array of copies that the caller frees with ColDescFree. 0,
// ER_BAD_ARGUMENT or ER_NO_MEMORY.
int DRV_DescribeCols(int32_t stmt, uint16_t* count, COLDESC** descs);
// Agent slot 16: the same for the parameters.
int DRV_DescribeParams(int32_t stmt, uint16_t* count, COLDESC** descs);
// Agent slot 51: the descriptions with ten column attributes per column,
// packed (the caller frees the array and its texts). 0, ER_BAD_ARGUMENT,
// ER_NO_MEMORY, ER_NOT_CAPABLE (a result too wide for 16-bit attribute
// counts) or a Java failure code.
int DRV_DescribeColsEx(int32_t stmt, uint16_t* ncols, int16_t* nattrs, COLDESC** descs, COLATTR** attrs);

// Describes the prepared statement ('P': left for later, see
// js_describeLater), the current result ('E'), a prepared SELECT whose
// description was left for later ('L') or a prepared statement not yet run
// ('D', the prepare's own describe, asked for later) into js_cols. 0 or an
// ErrCode; a describe of 'D' that the driver cannot answer is no failure.
int JdbcDescribeResult(JdbcStmt* stmt, char mode);
// The execute of a SELECT whose result is never read (js_describeOnly): its
// columns from the prepared statement, with the first parameter row's
// values bound, and nothing run. ER_NOT_CAPABLE where the JDBC driver gives
// no such description (the caller runs the statement), else 0 or an ErrCode.
int JdbcDescribeUnrun(JdbcStmt* stmt);
// The columns a result's Java metadata describes: *cols a new array of *n
// (the caller frees it with ColDescFree; none for no columns), and each
// column's java.sql.Types code appended to javaTypes when given. 0 or an
// ErrCode.
int JdbcDescribeMetaData(JdbcStmt* stmt, jobject md, COLDESC** cols, uint16_t* n,
                         std::vector<int32_t>* javaTypes);
// js_nParams = js_markerCount VARCHAR(255) descriptions. 0 or ER_NO_MEMORY.
int JdbcDefaultParamDescs(JdbcStmt* stmt);

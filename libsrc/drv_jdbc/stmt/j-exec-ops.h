// Preparing and running agent statements and moving between their results.
#pragma once
#include <cstdint>

struct DATASET;
struct JdbcStmt;
struct ParamSummary;

// Agent slot 11: analyses the text and makes the Java statement. 0,
// ER_BAD_ARGUMENT, ER_GENERAL, ER_SYNTAX, ER_READ_ONLY, ER_NO_MEMORY,
// ER_NOT_CAPABLE or a Java failure's code.
int DRV_Prepare(int32_t stmt, const char* sql);
// Agent slot 17: the driver's native form of a text. 0, ER_TRUNCATED,
// ER_BAD_ARGUMENT, ER_GENERAL or a Java failure's code.
int DRV_NativeSql(int32_t conn, const char* sql, char* out, uint16_t outsize, uint16_t* outlen);
// Agent slot 13: runs the prepared statement once per parameter row (a
// SELECT for its first row only). 0, ER_OUT_PARAMS, ER_SEQUENCE,
// ER_PARAM_COUNT, ER_CANCELLED, ER_TIMEOUT or the failing step's code; after
// a failure the row count tells the rows completed.
int DRV_Execute(int32_t stmt);
// Agent slot 24: the next result, or the next parameter row of a SELECT.
// 0, ER_NO_MORE_RESULTS, ER_OUT_PARAMS or a failure code.
int DRV_MoreResults(int32_t stmt);
// Agent slot 43: prepare (sql given), parameters, summaries, execute.
int DRV_Execute2(int32_t stmt, const char* sql, DATASET* params, uint16_t ndescs, const ParamSummary* descs);
// Agent slot 53: cancels what runs on the statement from another thread.
// 0, ER_BAD_ARGUMENT or ER_GENERAL.
int DRV_Cancel(int32_t stmt, uint64_t call);
// Agent slot 14: ER_NOT_CAPABLE (ER_BAD_ARGUMENT for an unknown handle).
int DRV_Reserved14(int32_t stmt, uint16_t a, uint16_t b, void* c);
// Called by the cursor library's SQLSetPos (scs_SetPos) before each
// positioned operation, which ends with any other code; the JDBC agent
// needs no preparation and answers 0.
int AgentSetPosHook(int32_t stmt);

// Executes a SELECT for one parameter row and describes its result; what
// the connection learnt of its catalog is then checked (j-rowbound.h).
int JdbcExecSelectRow(JdbcStmt* stmt, int32_t row);
// True for a statement that runs through a plain java.sql.Statement.
bool JdbcUsesPlainStatement(const JdbcStmt* stmt);

// The JDBC agent's statement record.
#pragma once
#include <jni.h>

#include <cstdint>

#include "agent/agent_attr.h"
#include "agent/agent_err.h"
#include "agent/scctx.h"

struct JdbcAhead;
struct JdbcCallOuts;
struct JdbcConn;
struct JdbcFetchPlan;
struct DATASET;
struct COLDESC;
struct ParamSummary;
struct JdbcParamSend;
struct JdbcStmt;

// js_flags
constexpr uint16_t JSF_PREPARED = 0x1;
constexpr uint16_t JSF_EXECUTED = 0x2;
constexpr uint16_t JSF_END = 0x4;
constexpr uint16_t JSF_RESULT = 0x8;
constexpr uint16_t JSF_PARAMS_CHANGED = 0x10;
constexpr uint16_t JSF_CALL = 0x40;
constexpr uint16_t JSF_DESCRIBED = 0x80;
constexpr uint16_t JSF_EXEC_AT_PREPARE = 0x100;
constexpr uint16_t JSF_OUT_PARAMS = 0x200;
constexpr uint16_t JSF_LATER = 0x400;   // the current result was reached by DRV_MoreResults
// The execution gave an update count, which js_rowCount holds (after a
// failure: the parameter rows done before it).
constexpr uint16_t JSF_COUNT = 0x800;
// Reading the current result failed: rows past the failure may be lost, so
// none of its later rows is given (every later fetch fails).
constexpr uint16_t JSF_FAILED = 0x1000;
// js_describeLater of a statement the prepare left undescribed.
constexpr int32_t kDescribeAsPrepared = 2;

// js_textFlags
constexpr uint16_t JST_MARKERS = 0x2;
constexpr uint16_t JST_CALL = 0x4;
constexpr uint16_t JST_STATEMENTS = 0x8;   // several statements, separated by ';'
// A statement after the first works with savepoints (SAVEPOINT, RELEASE,
// ROLLBACK, ABORT) or ends the transaction (COMMIT, END, PREPARE TRANSACTION).
constexpr uint16_t JST_TXN_LATER = 0x10;

using JdbcFetchHook = int (*)(JdbcStmt* stmt, DATASET* rows, int32_t rowCount);

struct JdbcStmt {
    JdbcConn* js_conn;
    AgentErrList js_errors;
    uint16_t js_flags;             // JSF_*
    char* js_sql;
    char* js_sqlScanned;
    uint16_t js_markerCount;
    uint16_t js_stmtKind;          // 1 SELECT, 2 INSERT/UPDATE/DELETE, 3 other
    uint16_t js_textFlags;         // JST_*
    int32_t js_posMark;
    SCCTX js_cursor;
    int32_t js_wide;               // copy of the connection's jc_wide
    jobject* js_connRef;           // address of the connection's jc_connection
    jobject js_jstmt;              // global reference: Statement / PreparedStatement / CallableStatement
    jobject js_rsmd;               // global reference
    jobject js_resultSet;          // global reference
    JNIEnv* js_jniEnv;
    DATASET* js_params;
    uint16_t js_nCols;
    COLDESC* js_cols;
    uint16_t js_nParams;
    COLDESC* js_paramDescs;
    uint16_t js_execCount;
    int32_t js_rowCount;
    int32_t js_laterCount;         // with JSF_LATER: the result's update count, -1 for a result set
    uint32_t js_rowsFetched;
    uint32_t js_maxRows;
    StmtOptions js_options;        // the options it keeps (attr_rows.inc); the maximum rows in js_maxRows
    ParamSummary* js_paramSums;
    JdbcParamSend* js_paramSends;  // owned: how each parameter of js_paramSums is sent
    // owned, null for none: per parameter of js_paramSums, 1 for an integer
    // whose place the database types as boolean (JdbcLearnBooleanTargets)
    uint8_t* js_boolTargets;
    uint16_t js_nParamSums;
    int32_t redirectCol;
    int32_t js_catalogKind;
    JdbcFetchHook js_fetchHook;
    int16_t js_typeFilter;
    int32_t js_readCols;
    char* js_fixText;
    int32_t js_fixCount;
    int32_t js_paramsDescribed;
    // Kept for the Java statement of every later prepare: a cursor name
    // (owned, or null).
    char* js_cursorName;
    int64_t js_deadline;           // while a run is bounded by its query timeout (j-stmt.h); else 0
    // The application's call whose query timeout ran out (its cancel was
    // sent), 0 for none: its failure is the timeout's (JdbcStmtFailure).
    uint64_t js_timedOutCall;
    // The application's call an operation of the statement runs for now
    // (JStmtScope), 0 between them: what a cancel's grace looks at from the
    // watch's thread. Read and written atomically.
    uint64_t js_opCall;
    int32_t js_handle;             // the record's own handle (0 until it has one)
    // The application's call DRV_Cancel stopped (AgentCallNumber), 0 for
    // none: a cancel holds for every operation of that call, and for no
    // later one. Read and written atomically.
    uint64_t js_cancelCall;
    JdbcFetchPlan* js_fetchPlan;   // owned: the block reader of the current result
    JdbcFetchPlan* js_sparePlan;   // owned: the last result's, kept for a next result of its columns
    DATASET* js_outRows;           // owned: outputs read after each row of a call
    // owned: a result read whole ahead of the fetch (the type information,
    // which must be reordered), and the next of its rows to hand out
    DATASET* js_heldRows;
    int32_t js_heldNext;
    // Set by the cursor library for its keyed changes: an UPDATE or DELETE
    // of one parameter row that would change more than one row changes none.
    int32_t js_singleRow;
    // The failure that ended the reading of held rows early: returned by
    // the fetch after the last of them.
    int32_t js_heldFailure;
    JdbcAhead* js_ahead;           // owned: rows of the current result read ahead of the fetches
    JdbcAhead* js_spareAhead;      // owned: the last result's, emptied, kept for the next
    // A prepared statement whose columns are described when they are first
    // asked for: a SELECT that does not run at its prepare (1), or any other
    // the prepare left undescribed (kDescribeAsPrepared).
    int32_t js_describeLater;
    // Set by the cursor library for the statements it reads whole: the rows
    // of their results' first round trip where their width is not known (0:
    // the driver's own count, j-fetchsize.h), and whether the results of one
    // prepared text keep the columns of the first, so that each later run
    // is not described again.
    int32_t js_fetchRows;
    int32_t js_jdbcFetchRows;      // the fetch size the Java statement was given (j-fetchsize.h; 0: none)
    int32_t js_sameResult;
    int32_t js_boundedRows;        // the most rows a result gives (0: not known)
    int32_t js_plainRead;          // its SELECT reads only columns (PROP_PLAIN_READ)
    // Set by the cursor library for a SELECT whose result it never reads:
    // the statement is described, not run, where the JDBC driver can.
    int32_t js_describeOnly;
    int32_t js_resultDescribed;    // a result of the current prepare was described
    uint64_t js_formKey;           // the form of its SELECT text (j-shortres.h; 0: none taken)
    int32_t js_shortRun;           // 1 while it runs as a short form, without the driver's transaction
    // global reference while its result holds a savepoint of the driver's
    // own inside the application's transaction (j-stream.h)
    jobject js_savepoint;
    // 1 while its result streams in the application's transaction without a
    // savepoint (the JDBC driver sets none): read aside before anything else
    int32_t js_streamPlain;
    // 1 while its result's savepoint is the JDBC driver's own around its
    // statement, kept by the guard of the connection's round trips
    // (j-stream.h): asked for before the statement runs (2), found after
    int32_t js_autosaveKept;
    // The most rows its SELECT text gives by the text and the catalog (-1:
    // not known), once js_rowBoundKnown (j-rowbound.h).
    int64_t js_rowBound;
    int32_t js_rowBoundKnown;
    uint32_t js_rowBoundAge;       // the connection's jc_rowFactsAge it was taken at
    uint32_t js_colsAge;           // the connection's jc_rowFactsAge its columns were described at
    int32_t js_rowBoundByKey;      // 1: the bound stands on a table's key
    int32_t js_valuesSet;          // parameter values were set on the Java statement since it was made or cleared
    JdbcCallOuts* js_callOuts;     // owned: a call's outputs as the database describes them (j-calltypes.h)
};

// Frees the agent statement's js_sql and js_sqlScanned and nulls them.
JdbcStmt* StmtTextFree(JdbcStmt* stmt);

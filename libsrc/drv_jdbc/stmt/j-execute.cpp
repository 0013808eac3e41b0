// Running prepared agent statements and moving between their results.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agent/agent_steps.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/pgjdbc/pg-refused.h"
#include "drv_jdbc/pgjdbc/pg-txnstate.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-binresult.h"
#include "drv_jdbc/stmt/j-blockstore.h"
#include "drv_jdbc/stmt/j-deadline.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/stmt/j-exec-ops.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/stmt/j-fetchsize.h"
#include "drv_jdbc/stmt/j-param.h"
#include "drv_jdbc/stmt/j-proc.h"
#include "drv_jdbc/stmt/j-rowbound.h"
#include "drv_jdbc/stmt/j-shortres.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/stmt/j-stream.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"
#include "util/utlog.h"

namespace {

const char kExecSrc[] = "libsrc/drv_jdbc/j-exec";

// The statement run on its connection by the embedded class of changes under
// a savepoint (executeBatch, executeSingleRow), which answers the rows it changed (-2: as the method
// says).
template <JMethodId Run>
int readerRun(JdbcStmt* s, int64_t* changed)
{
    const jobject conn = *s->js_connRef;
    if (!conn || !s->js_jstmt) {
        jTraceRow<Run>();
        return ER_GENERAL;
    }
    return jCallStatic<Run>(s, changed, conn, s->js_jstmt);
}

// Parameter rows of an execution: those handed over when the statement has
// parameters, else one.
int32_t rowsToRun(const JdbcStmt* s)
{
    if (s->js_nParams == 0) return 1;
    return s->js_params ? s->js_params->ds_nrows : 0;
}

// Keeps a result set as the statement's current one (null: none); what was
// read of the one before goes.
void keepResult(JdbcStmt* s, jobject rs)
{
    JNIEnv* env = s->js_jniEnv;
    JdbcFetchPlanFree(s);
    JdbcAheadFree(s);
    s->js_heldFailure = 0;
    s->js_flags &= static_cast<uint16_t>(~JSF_FAILED);
    if (s->js_resultSet) env->DeleteGlobalRef(s->js_resultSet);
    s->js_resultSet = rs ? env->NewGlobalRef(rs) : nullptr;
}

void dropDescriptions(JdbcStmt* s)
{
    ColDescFree(s->js_cols, s->js_nCols);
    s->js_cols = nullptr;
    s->js_nCols = 0;
    s->js_flags &= static_cast<uint16_t>(~JSF_DESCRIBED);
}

// Sets the parameters of one row, runs the Java statement and keeps what it
// gave as the current result (none for an update count). A failure leaves
// the row count at the rows done before this one.
int runRow(JdbcStmt* s, int32_t row, JLocal<jobject>& rs)
{
    int rc = s->js_nParams ? JdbcBindParamRow(s, row) : 0;
    jboolean isResult = JNI_FALSE;
    if (rc == 0) {
        rc = JdbcUsesPlainStatement(s) ? jCall<JM_Statement_execute>(s, s->js_jstmt, &isResult, s->js_sql)
                                       : jCall<JM_PreparedStatement_execute>(s, s->js_jstmt, &isResult);
        if (rc) JdbcEndRefusedSavepoint(s->js_conn, s->js_jniEnv);
    }
    // An update count (or no result) first has no result set to ask for.
    if (rc == 0 && isResult) rc = jCall<JM_Statement_getResultSet>(s, s->js_jstmt, rs.out());
    if (rc) {
        s->js_rowCount = row;
        s->js_flags |= JSF_COUNT;
        return rc;
    }
    keepResult(s, rs);
    return 0;
}

bool hasOutputs(const JdbcStmt* s)
{
    return (s->js_flags & JSF_CALL) && (s->js_flags & JSF_OUT_PARAMS);
}

// The outputs of row i of a call run with several rows, read before the
// next row replaces them.
int keepOutputs(JdbcStmt* s, int32_t i)
{
    if (!s->js_outRows) {
        s->js_outRows = static_cast<DATASET*>(calloc(1, sizeof(DATASET)));
        if (!s->js_outRows) return ER_NO_MEMORY;
        if (int rc = ParamDataCopy(s->js_outRows, s->js_params)) {
            free(s->js_outRows);
            s->js_outRows = nullptr;
            return rc;
        }
    }
    return JdbcReadOutputs(s, s->js_outRows, i);
}

// Whether the statement's text works with savepoints itself or ends the
// transaction, in any of its statements: it runs without the JDBC driver's
// savepoint, whose release would fall after it (in a chained transaction,
// or in none).
bool savepointsOrEnds(const JdbcStmt* s)
{
    return JdbcSavepointText(s->js_sql) || JdbcCommitText(s->js_sql) || (s->js_textFlags & JST_TXN_LATER);
}

// Several parameter rows of an INSERT, UPDATE or DELETE go to the database
// as one JDBC batch.
bool batchable(const JdbcStmt* s, int32_t rows)
{
    return rows > 1 && s->js_stmtKind == 2 && !(s->js_flags & JSF_CALL) && s->js_jstmt && !JdbcUsesPlainStatement(s);
}

// Runs the rows as one batch that commits (or, inside a transaction, keeps)
// all of them or none. *ran is false when the batch changed nothing and the
// rows are to run one at a time: a row the driver refuses, or a batch that
// failed somewhere, then gets its own error after the rows before it.
int executeAsBatch(JdbcStmt* s, int32_t rows, bool* ran)
{
    *ran = false;
    JNIEnv* env = s->js_jniEnv;
    // A batch runs its text many times. PostgreSQL's JDBC driver makes a
    // text a prepared statement of the server's only from its fifth execute
    // (a batch counting once), and here shares none between statements
    // (j-common-ds): a statement run as a batch is made one at once, as a
    // batch of a text the driver knew from earlier statements would be.
    JdbcServerPrepared(s, 1);
    bool refused = false;
    for (int32_t i = 0; i < rows && !refused; i++) {
        JFrame frame(env, 32);
        refused = JdbcBindParamRow(s, i) != 0 || jCall<JM_PreparedStatement_addBatch>(s, s->js_jstmt) != 0;
    }
    int64_t changed = -2;
    if (refused) {
        if (s->js_jniEnv) jCall<JM_Statement_clearBatch>(s, s->js_jstmt);
    } else {
        // The batch's own savepoint would go with the JDBC driver's.
        JdbcAutosavePause pause(s->js_conn, env, *s->js_connRef);
        if (int rc = readerRun<JM_SavepointChanges_executeBatch>(s, &changed)) return rc;
    }
    AgentErrClear(&s->js_errors);
    if (changed == -2) {
        // Cancelled: the rows are not run again.
        return JdbcStmtCancelled(s) ? ER_GENERAL : 0;
    }
    s->js_rowCount = changed < 0 ? -1 : changed > INT32_MAX ? INT32_MAX : static_cast<int32_t>(changed);
    s->js_flags |= JSF_EXECUTED | JSF_END | JSF_COUNT;
    *ran = true;
    return 0;
}

// An UPDATE or DELETE the cursor library means to change one row: one that
// would change more keeps nothing and fails.
int executeSingleRow(JdbcStmt* s)
{
    if (int rc = s->js_nParams ? JdbcBindParamRow(s, 0) : 0) return rc;
    int64_t changed = 0;
    {
        // The change's own savepoint would go with the JDBC driver's.
        JdbcAutosavePause pause(s->js_conn, s->js_jniEnv, *s->js_connRef);
        if (int rc = readerRun<JM_SavepointChanges_executeSingleRow>(s, &changed)) return rc;
    }
    // No savepoint to be had: the caller decides how to go on.
    if (changed == -2) return ER_NOT_CAPABLE;
    if (changed > 1) {
        char message[160];
        snprintf(message, sizeof message,
                 "The row's key named %lld rows: the change was undone, nothing was changed",
                 static_cast<long long>(changed));
        AgentErrPostMsg(&s->js_errors, message, ER_MANY_ROWS_AFFECTED);
        return ER_MANY_ROWS_AFFECTED;
    }
    s->js_rowCount = changed > 0 ? static_cast<int32_t>(changed) : 0;
    s->js_flags |= JSF_EXECUTED | JSF_END | JSF_COUNT;
    return 0;
}

// The parameter rows of anything but a SELECT, one after the other.
int executeRows(JdbcStmt* s, int32_t rows)
{
    // The database answers the COMMIT of a transaction it failed with a
    // rollback, and no error: the application hears that it was rolled back.
    if (s->js_stmtKind == 3 && JdbcCommitText(s->js_sql)) {
        s->js_conn->jc_jniEnv = s->js_jniEnv;
        if (int rc = JdbcCommitFailedTransaction(s->js_conn, &s->js_errors)) return rc;
    }
    if (s->js_singleRow && rows == 1 && s->js_stmtKind == 2 && !(s->js_flags & JSF_CALL) && s->js_jstmt &&
        !JdbcUsesPlainStatement(s))
        return executeSingleRow(s);
    if (batchable(s, rows)) {
        bool ran = false;
        if (int rc = executeAsBatch(s, rows, &ran)) return rc;
        if (ran) return 0;
        s->js_rowCount = 0;
    }
    JNIEnv* env = s->js_jniEnv;
    JdbcAutosavePause pause(s->js_conn, env, *s->js_connRef, savepointsOrEnds(s));
    for (int32_t i = 0; i < rows; i++) {
        JFrame frame(env, 32);
        JLocal<jobject> rs(env);
        int rc = runRow(s, i, rs);
        if (rc && JdbcLearnBooleanTargets(s, i)) rc = runRow(s, i, rs);
        if (rc) return rc;
        if (rs) {
            if (!(s->js_flags & JSF_DESCRIBED)) {
                if (int d = JdbcDescribeResult(s, 'E')) return d;
            }
            s->js_flags |= JSF_EXECUTED | JSF_RESULT;
        } else {
            jint count = 0;
            if (int u = jCall<JM_Statement_getUpdateCount>(s, s->js_jstmt, &count)) return u;
            // (-1: the driver counted nothing.)
            if (count >= 0) {
                s->js_rowCount += count;
                s->js_flags |= JSF_COUNT;
            }
            s->js_flags |= JSF_EXECUTED | JSF_END;
        }
        if (rows > 1 && hasOutputs(s)) {
            if (int o = keepOutputs(s, i)) return o;
        }
    }
    return 0;
}

// The failure of a statement the server had prepared before and now finds
// dropped or planned for a result of other types (its tables changed
// under it). PostgreSQL's JDBC driver then prepares the text again at the
// next execute, and runs it again itself at once outside a transaction.
bool replanned(const JdbcStmt* s)
{
    const AgentErr* head = s->js_errors.head;
    if (!head || !head->sqlstate) return false;
    return strncmp(head->sqlstate, "0A000", 5) == 0 || strncmp(head->sqlstate, "26000", 5) == 0;
}

// Whether the SELECT runs without the JDBC driver's savepoint around it:
// the cursor library's re-reads by key and windows run once or twice per
// rowset, and the savepoint and its release are two statements more of the
// server's each time. Only one of a bounded result that reads plain
// columns: nothing in it fails on the data.
bool boundedWithoutSavepoint(const JdbcStmt* s)
{
    return s->js_boundedRows > 0 && s->js_plainRead && s->js_connRef;
}

// Runs a SELECT's row, in the driver's own transaction or under its own
// savepoint where it streams. Either holds nothing but this statement, so a
// statement the server no longer takes as prepared runs once more in a new
// one, as it would without them.
int runSelectRow(JdbcStmt* s, int32_t row, JLocal<jobject>& rs)
{
    for (int attempt = 0;; attempt++) {
        JdbcFitFirstFetch(s);
        JdbcStreamBegin(s);
        const bool own = s->js_conn && s->js_conn->jc_streaming == s;
        int rc;
        {
            const bool bare = !own && (boundedWithoutSavepoint(s) || savepointsOrEnds(s));
            JdbcAutosavePause pause(s->js_conn, s->js_jniEnv, bare ? *s->js_connRef : nullptr, bare);
            // A key's bound holds only while the key does: the JDBC driver
            // reads no more than a row past it (its result keeps the limit).
            const int32_t limit = JdbcRowBoundLimit(s);
            if (limit) jCall<JM_Statement_setMaxRows>(s, s->js_jstmt, limit);
            rc = runRow(s, row, rs);
            if (limit) jCall<JM_Statement_setMaxRows, JOnFail::Clear>(s, s->js_jstmt, static_cast<jint>(s->js_maxRows));
        }
        JdbcStreamExecuted(s);
        if (rc == 0) return 0;
        const bool again = own && attempt == 0 && replanned(s);
        JdbcStreamEnd(s, false);
        if (!again && !(attempt == 0 && JdbcLearnBooleanTargets(s, row))) return rc;
        AgentErrClear(&s->js_errors);
        // A table under the text changed: what the connection knew of its
        // names and forms goes, and the first round trip is sized anew.
        JdbcRowFactsForget(s->js_conn);
    }
}

// Reads a result of the driver's own transaction whole, the rows past the
// bound of memory into the result's file, and ends the transaction: in
// autocommit mode the statement is complete when its execute returns. A
// failure of the reading (or a cancel) rolls the transaction back and fails
// the execute: the statement did nothing, as any failed statement in
// autocommit mode.
int readWholeInTransaction(JdbcStmt* s)
{
    if (!JdbcStreamingInOwnTxn(s)) return 0;
    int rc = JdbcHoldRest(s, s);
    // The COMMIT decides the answer: a cancel or the timeout seen before it
    // undoes the statement, one that comes while it runs or after it is too
    // late (the statement is kept, and succeeds).
    if (rc == 0 && JdbcStmtCancelled(s)) {
        AgentErrPostMsg(&s->js_errors, "Operation cancelled", ER_CANCELLED);
        rc = ER_CANCELLED;
    }
    if (rc == 0) rc = JdbcStmtCheckDeadline(s);
    if (rc == 0) rc = JdbcStreamTakeRest(s);
    if (rc == 0) JdbcNoteShortResult(s);
    const int ended = JdbcStreamEnd(s, rc == 0);
    return rc ? rc : ended;
}

// A result under the driver's savepoint that came whole at its execute ends
// it now: released, or rolled back to where the reading failed (the failure
// comes after the rows read before it).
int endWhenRead(JdbcStmt* s)
{
    if (!s->js_conn || s->js_conn->jc_streaming != s) return 0;
    const JdbcAhead* a = s->js_ahead;
    if (a ? !a->whole || a->held : s->js_resultSet != nullptr) return 0;
    return JdbcStreamEnd(s, s->js_heldFailure == 0);
}

// Runs a SELECT's parameter row and reads its result as far as the
// execute does.
int selectRowOnce(JdbcStmt* s, int32_t row)
{
    JLocal<jobject> rs(s->js_jniEnv);
    if (int rc = runSelectRow(s, row, rs)) {
        JdbcShortRunDone(s);
        return rc;
    }
    // Nothing to stream: the statement's work is committed at once, and
    // what it counted (SELECT ... INTO) is its count.
    if (!rs) {
        if (int rc = JdbcStreamEnd(s, true)) return rc;
        jint count = -1;
        if (int rc = jCall<JM_Statement_getUpdateCount>(s, s->js_jstmt, &count)) return rc;
        if (count >= 0) {
            s->js_rowCount = count;
            s->js_flags |= JSF_COUNT;
        }
    }
    if (rs) {
        // The same prepared text gives the same columns again.
        const bool same = s->js_sameResult && s->js_resultDescribed && (s->js_flags & JSF_DESCRIBED);
        if (!same) {
            if (s->js_flags & JSF_DESCRIBED) dropDescriptions(s);
            if (int d = JdbcDescribeResult(s, 'E')) {
                JdbcShortRunDone(s);
                JdbcStreamEnd(s, false);
                return d;
            }
            s->js_resultDescribed = 1;
        }
        s->js_flags |= JSF_EXECUTED | JSF_RESULT;
    } else {
        s->js_flags |= JSF_EXECUTED;
    }
    s->js_execCount++;
    if (s->js_shortRun) {
        if (int rc = JdbcShortRunEnd(s)) {
            JdbcStmtCloseResult(s);
            return rc;
        }
        JdbcEndJavaResult(s);
        return 0;
    }
    // A failed execute leaves no result: nothing of work undone can be fetched.
    int rc = readWholeInTransaction(s);
    if (rc == 0) rc = JdbcShortFormAhead(s);
    if (rc == 0) rc = endWhenRead(s);
    if (rc) {
        JdbcStreamEnd(s, false);
        JdbcStmtCloseResult(s);
        return rc;
    }
    JdbcEndJavaResult(s);
    return 0;
}

// A SELECT ran, and a cancel came that the JDBC driver did not see (before
// its statement ran, or as its first rows came): where the statement can
// still be undone (its savepoint) it is, and the answer is the cancel's;
// else it ran, what it did is kept, and the answer is success (a cancel may
// have no effect).
int undoIfCancelled(JdbcStmt* s)
{
    if (s->js_stmtKind != 1 || !JdbcStmtCancelled(s) || !JdbcStreamHasSavepoint(s) || !s->js_conn ||
        s->js_conn->jc_streaming != s)
        return 0;
    JdbcStreamEnd(s, false);
    JdbcStmtCloseResult(s);
    return JdbcStmtFailure(s, ER_CANCELLED);
}

}  // namespace

int JdbcExecSelectRow(JdbcStmt* s, int32_t row)
{
    // (Run at its prepare, a request of the connection, it is a run all the same.)
    JdbcRequestPause notTheRequests(s);
    JdbcRunDeadline deadline(s);
    int rc = selectRowOnce(s, row);
    // Past the bound a key gave (the key is gone): read only, the statement
    // runs again as any SELECT.
    if (rc == 0 && JdbcRowBoundBroken(s)) {
        JdbcStmtCloseResult(s);
        rc = selectRowOnce(s, row);
    }
    JdbcRowFactsAfter(s);
    return rc;
}

int DRV_Execute(int32_t stmt)
{
    JStmtScope op(stmt, kStmtFrameLarge);
    if (op.status()) return op.status();
    JdbcStmt* s = op.stmt();
    if (!(s->js_flags & JSF_PREPARED)) {
        log_printf(LOG_WARNING, kExecSrc, __LINE__, "execute without prior prepare");
        return ER_SEQUENCE;
    }
    // Run at its prepare: a cancel since then is answered as one that came
    // while it ran.
    if (s->js_flags & JSF_EXEC_AT_PREPARE) {
        s->js_flags &= static_cast<uint16_t>(~JSF_EXEC_AT_PREPARE);
        s->js_flags |= JSF_EXECUTED;
        return undoIfCancelled(s);
    }
    // Cancelled since the call began, before the JDBC driver had a statement
    // running to stop.
    if (JdbcStmtCancelled(s)) {
        JdbcStmtCloseResult(s);
        return JdbcStmtFailure(s, ER_CANCELLED);
    }
    // Described by its execution now.
    s->js_describeLater = 0;
    if (s->js_nParams && (!s->js_params || s->js_params->ds_nrows == 0)) {
        log_printf(LOG_WARNING, kExecSrc, __LINE__, "execute without prior parameters set");
        return ER_PARAM_COUNT;
    }
    JdbcStmtCloseResult(s);
    s->js_flags &= static_cast<uint16_t>(~(JSF_OUT_PARAMS | JSF_COUNT));
    s->js_execCount = 0;
    s->js_rowCount = 0;
    // Its columns are all that is wanted of it: the statement does not run.
    if (s->js_describeOnly) {
        const int rc = JdbcDescribeUnrun(s);
        if (rc != ER_NOT_CAPABLE) return JdbcStmtFailure(s, rc);
    }
    if (s->js_outRows) {
        DS_Free(s->js_outRows);
        free(s->js_outRows);
        s->js_outRows = nullptr;
    }
    const int32_t rows = rowsToRun(s);
    // A SELECT runs its first row here; each later row is a result of its own.
    int rc;
    if (s->js_stmtKind == 1) {
        rc = JdbcExecSelectRow(s, 0);
    } else {
        JdbcRunDeadline deadline(s);
        rc = executeRows(s, rows);
    }
    if (s->js_stmtKind != 1) {
        JdbcReleaseLongParams(s);
        JdbcRowFactsAfter(s);
    }
    if (rc) return JdbcStmtFailure(s, rc);
    if (int u = undoIfCancelled(s)) return u;
    // A count has no columns: those the prepare found were a later statement's.
    if (s->js_stmtKind != 1 && !s->js_resultSet && !(s->js_flags & JSF_CALL)) dropDescriptions(s);
    if (hasOutputs(s) && !s->js_resultSet) return ER_OUT_PARAMS;
    return 0;
}

int DRV_MoreResults(int32_t stmt)
{
    JStmtScope op(stmt, kStmtFrameLarge);
    if (op.status()) return op.status();
    JdbcStmt* s = op.stmt();
    if (!(s->js_flags & JSF_EXECUTED)) return ER_NO_MORE_RESULTS;
    s->js_flags &= static_cast<uint16_t>(~JSF_END);
    if (!s->js_jstmt) {
        s->js_flags |= JSF_END;
        return ER_NO_MORE_RESULTS;
    }
    const int32_t rows = rowsToRun(s);
    if (s->js_stmtKind == 1 && s->js_execCount > 0 && s->js_execCount < rows) {
        JdbcStmtCloseResult(s);
        return JdbcStmtFailure(s, JdbcExecSelectRow(s, s->js_execCount));
    }
    jboolean isResult = JNI_FALSE;
    jint count = -1;
    if (int rc = jCall<JM_Statement_getMoreResults>(s, s->js_jstmt, &isResult)) return JdbcStmtFailure(s, rc);
    if (int rc = jCall<JM_Statement_getUpdateCount>(s, s->js_jstmt, &count)) return JdbcStmtFailure(s, rc);
    if (!isResult && count == -1) {
        // Every result has been read; a call's output values come last.
        if (hasOutputs(s)) return ER_OUT_PARAMS;
        s->js_flags |= JSF_END;
        return ER_NO_MORE_RESULTS;
    }
    dropDescriptions(s);
    JNIEnv* env = s->js_jniEnv;
    if (s->js_rsmd) {
        env->DeleteGlobalRef(s->js_rsmd);
        s->js_rsmd = nullptr;
    }
    if (s->js_resultSet) jCall<JM_ResultSet_close>(s, s->js_resultSet);
    keepResult(s, nullptr);
    // Every result counts its rows against the maximum from the start.
    s->js_rowsFetched = 0;
    s->js_flags |= JSF_LATER;
    s->js_laterCount = isResult ? -1 : count;
    if (isResult) {
        JLocal<jobject> rs(env);
        if (int rc = jCall<JM_Statement_getResultSet>(s, s->js_jstmt, rs.out())) {
            s->js_rowCount = 0;
            return JdbcStmtFailure(s, rc);
        }
        keepResult(s, rs);
        s->js_flags |= JSF_RESULT;
    } else {
        s->js_rowCount = count;
        s->js_flags |= JSF_END;
    }
    return JdbcDescribeResult(s, 'E');
}

int DRV_Execute2(int32_t stmt, const char* sql, DATASET* params, uint16_t ndescs, const ParamSummary* descs)
{
    return AgentExecute2InSteps<DRV_Prepare, DRV_SetParamData, DRV_SetParamDescs, DRV_Execute>(stmt, sql, params,
                                                                                              ndescs, descs);
}

int DRV_Reserved14(int32_t stmt, uint16_t, uint16_t, void*)
{
    return JdbcStmtLookup(stmt) ? ER_NOT_CAPABLE : ER_BAD_ARGUMENT;
}

int AgentSetPosHook(int32_t)
{
    return 0;
}

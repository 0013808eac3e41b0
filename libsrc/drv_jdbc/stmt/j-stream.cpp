#include "drv_jdbc/stmt/j-stream.h"

#include "agent/agent_err.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/pgjdbc/pg-guard.h"
#include "drv_jdbc/pgjdbc/pg-refused.h"
#include "drv_jdbc/pgjdbc/pg-txnstate.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-blockstore.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/pgjdbc/pg-pump.h"
#include "drv_jdbc/stmt/j-rowbound.h"
#include "drv_jdbc/stmt/j-shortres.h"
#include "drv_jdbc/stmt/j-stmt.h"

namespace {

// What a SELECT of the statement needs of the connection for either: it
// may stream (not a call, not a result bounded to a few rows, which is read
// whole at once all the same). ownTxn: in the driver's own transaction.
bool mayStream(const JdbcStmt* s, bool ownTxn)
{
    const JdbcConn* c = s->js_conn;
    if (!c || !c->jc_streamsInTxn || c->jc_streaming || c->jc_xaConnection || !c->jc_connection) return false;
    if (c->jc_options.co_fetchBlockSize <= 0 || (s->js_flags & JSF_CALL)) return false;
    if (s->js_boundedRows > 0) return false;
    // The JDBC driver brings the first rows of each result of a text of
    // several statements in one round trip, and fetches the rest of a later
    // result from the server once the application reaches it. In the
    // driver's own transaction the guard of the round trips reads that
    // rest before the transaction ends (its portals with it); without the
    // guard, or in the application's transaction, such a text runs as the
    // application asked.
    if (s->js_textFlags & JST_STATEMENTS) return ownTxn && c->jc_guarded;
    return true;
}

// Whether the statement's SELECT may stream past its execute inside the
// application's transaction (opened by autocommit off or by its text), where
// the rest of its result must be read aside before anything else runs.
bool inAppTxnWanted(JdbcStmt* s)
{
    return mayStream(s, false) && JdbcInAppTxn(s->js_conn);
}

// Whether such a SELECT runs under a savepoint of the driver's own: where
// the JDBC driver sets one around each statement (else the application
// wants none).
bool savepointWanted(JdbcStmt* s)
{
    if (!s->js_conn->jc_autosaveOn) return false;
    // A result of one row comes whole in the execute's round trip, which the
    // JDBC driver's own savepoint covers.
    const int64_t bound = JdbcCatalogRowBound(s);
    return bound < 0 || bound > 1;
}

void beginSavepoint(JdbcStmt* s)
{
    JdbcConn* c = s->js_conn;
    JNIEnv* env = s->js_jniEnv;
    c->jc_jniEnv = env;
    // The JDBC driver's own, sent with the statement, would be released
    // after the first rows: where the guard of the round trips keeps it for
    // the rest, it is the result's, at no round trip of its own.
    if (JdbcGuardKeepAutosave(c)) {
        s->js_autosaveKept = 2;
        c->jc_streaming = s;
        return;
    }
    AgentErrClear(&c->jc_errors);
    JdbcAutosave(c, env, c->jc_connection, false);
    JLocal<jobject> sp(env);
    if (jCall<JM_Connection_setSavepoint>(c, c->jc_connection, sp.out()) || !sp ||
        !(s->js_savepoint = env->NewGlobalRef(sp))) {
        // Run as the JDBC driver runs any statement of a transaction.
        env->ExceptionClear();
        AgentErrClear(&c->jc_errors);
        JdbcAutosave(c, env, c->jc_connection, true);
        return;
    }
    c->jc_streaming = s;
}

// A savepoint of the statement's result ended with rc (0: done): the JDBC
// driver's savepoint around each statement is back, and a failure's
// messages go to the statement, those of the rollback's cause first.
int savepointEnded(JdbcStmt* s, bool release, int rc)
{
    JdbcConn* c = s->js_conn;
    JdbcAutosave(c, s->js_jniEnv, c->jc_connection, true);
    if (rc == 0) return 0;
    if (release) {
        AgentErrMove(&s->js_errors, &c->jc_errors);
    } else {
        AgentErrMoveAll(&s->js_errors, &c->jc_errors);
    }
    AgentErrClear(&c->jc_errors);
    return rc;
}

// Ends the JDBC driver's savepoint the guard keeps for the statement's
// result: released with the JDBC driver's next request, as it releases its
// own (where the guard cannot, by a round trip now), or rolled back to and
// released. 0 or the failure's code (as endSavepoint).
int endKeptSavepoint(JdbcStmt* s, bool release)
{
    JdbcConn* c = s->js_conn;
    JNIEnv* env = s->js_jniEnv;
    c->jc_jniEnv = env;
    s->js_autosaveKept = 0;
    int rc = 0;
    if (!JdbcGuardEndKept(c, release) || !release) {
        rc = release ? 0 : JdbcRunPausedText(c, env, kPgRollbackAutosave);
        if (int r = JdbcRunPausedText(c, env, kPgReleaseAutosave); r && !rc) rc = r;
    }
    return savepointEnded(s, release, rc);
}

int endSavepoint(JdbcStmt* s, bool release)
{
    JdbcConn* c = s->js_conn;
    JNIEnv* env = s->js_jniEnv;
    c->jc_jniEnv = env;
    int rc = 0;
    if (!release) rc = jCall<JM_Connection_rollbackTo>(c, c->jc_connection, s->js_savepoint);
    // (Kept after a rollback to it: released all the same.)
    if (int r = jCall<JM_Connection_releaseSavepoint>(c, c->jc_connection, s->js_savepoint); r && !rc) rc = r;
    env->DeleteGlobalRef(s->js_savepoint);
    s->js_savepoint = nullptr;
    return savepointEnded(s, release, rc);
}

}  // namespace

bool JdbcStreamWanted(JdbcStmt* s)
{
    if (!mayStream(s, true)) return false;
    JdbcConn* c = s->js_conn;
    c->jc_jniEnv = s->js_jniEnv;
    jboolean on = JNI_FALSE;
    if (jCall<JM_Connection_getAutoCommit>(c, c->jc_connection, &on) || !on) {
        AgentErrClear(&c->jc_errors);
        return false;
    }
    return true;
}

void JdbcStreamBegin(JdbcStmt* s)
{
    if (inAppTxnWanted(s)) {
        // Its rows come while the application works between fetches: what
        // the guard asks for ahead must not wait in the socket meanwhile.
        JdbcStartPump(s->js_conn);
        if (savepointWanted(s)) {
            beginSavepoint(s);
        } else if (!s->js_conn->jc_autosaveOn) {
            // No savepoint to be had: the result streams as the JDBC driver
            // streams it, but is still read aside before any other
            // statement (a COMMIT or ROLLBACK among them) would end it.
            s->js_streamPlain = 1;
            s->js_conn->jc_streaming = s;
        }
        return;
    }
    if (!JdbcStreamWanted(s)) return;
    if (JdbcShortRunBegin(s)) return;
    JdbcConn* c = s->js_conn;
    // Out of autocommit mode the JDBC driver sends its BEGIN with the
    // statement: no round trip of its own. (In autocommit mode it sets no
    // savepoint around the statement.)
    if (jCall<JM_Connection_setAutoCommit>(c, c->jc_connection, 0)) {
        // Not streamed then, but run as the application asked.
        AgentErrClear(&c->jc_errors);
        return;
    }
    c->jc_streaming = s;
}

int JdbcStreamEnd(JdbcStmt* s, bool commit)
{
    JdbcConn* c = s->js_conn;
    if (!c || c->jc_streaming != s) return 0;
    c->jc_streaming = nullptr;
    if (s->js_streamPlain) {
        s->js_streamPlain = 0;
        return 0;
    }
    if (!s->js_jniEnv) {
        // (Without an environment: only forgotten.)
        s->js_savepoint = nullptr;
        s->js_autosaveKept = 0;
        return 0;
    }
    if (JdbcStreamHasSavepoint(s) && commit) {
        // Closed before its failure in rows it never read (asked for
        // ahead, or cut): that failure is undone with the result, untold.
        c->jc_jniEnv = s->js_jniEnv;
        if (JdbcTxnFailed(c, s->js_jniEnv)) {
            const int rc = s->js_autosaveKept ? endKeptSavepoint(s, false) : endSavepoint(s, false);
            AgentErrClear(&s->js_errors);
            return rc;
        }
    }
    if (s->js_autosaveKept) return endKeptSavepoint(s, commit);
    if (s->js_savepoint) return endSavepoint(s, commit);
    c->jc_jniEnv = s->js_jniEnv;
    int rc = commit ? 0 : jCall<JM_Connection_rollback>(c, c->jc_connection);
    // Back in autocommit mode, which commits what is still open.
    if (int back = jCall<JM_Connection_setAutoCommit>(c, c->jc_connection, 1); back && !rc) rc = back;
    if (rc == 0) return 0;
    // The statement's operation reports it. A rollback follows a failure of
    // the statement's own, which says what happened (the server ending the
    // session, say): its messages come first.
    if (commit) {
        AgentErrMove(&s->js_errors, &c->jc_errors);
    } else {
        AgentErrMoveAll(&s->js_errors, &c->jc_errors);
    }
    // A refused commit (a deferred constraint, say) leaves the JDBC driver
    // out of autocommit mode, its transaction ended by the server: back to
    // autocommit all the same, or every later statement would run in a
    // transaction nobody commits.
    jCall<JM_Connection_rollback>(c, c->jc_connection);
    jCall<JM_Connection_setAutoCommit>(c, c->jc_connection, 1);
    AgentErrClear(&c->jc_errors);
    return rc;
}

int JdbcStreamTakeRest(JdbcStmt* s)
{
    JdbcConn* c = s->js_conn;
    if (!(s->js_textFlags & JST_STATEMENTS) || !c) return 0;
    c->jc_jniEnv = s->js_jniEnv;
    return JdbcGuardTakeRest(c, &s->js_errors);
}

bool JdbcStreaming(const JdbcConn* c)
{
    return c && c->jc_streaming;
}

bool JdbcStreamingInOwnTxn(const JdbcStmt* s)
{
    return s->js_conn && s->js_conn->jc_streaming == s && !JdbcStreamHasSavepoint(s) && !s->js_streamPlain;
}

bool JdbcStreamHasSavepoint(const JdbcStmt* s)
{
    return s->js_savepoint || s->js_autosaveKept;
}

void JdbcStreamExecuted(JdbcStmt* s)
{
    if (s->js_autosaveKept != 2) return;
    JdbcConn* c = s->js_conn;
    c->jc_jniEnv = s->js_jniEnv;
    if (JdbcGuardAutosaveKept(c)) {
        s->js_autosaveKept = 1;
        // What the JDBC driver runs for the result meanwhile (its columns'
        // facts) needs no savepoint of its own.
        JdbcAutosave(c, s->js_jniEnv, c->jc_connection, false);
        return;
    }
    // None kept (the JDBC driver set none): the result streams without one,
    // read aside all the same before anything else runs.
    s->js_autosaveKept = 0;
    if (c->jc_streaming == s) s->js_streamPlain = 1;
}

int JdbcStreamYield(JdbcConn* c, JNIEnv* env, JdbcStmt* by)
{
    JdbcStmt* owner = c ? c->jc_streaming : nullptr;
    if (!owner) return 0;
    owner->js_jniEnv = env;
    JFrame frame(env, kStmtFrameLarge);
    const int rc = JdbcHoldRest(owner, by);
    if (rc == ER_CANCELLED && by && JdbcStmtCancelled(by)) return rc;
    const int ended = JdbcStreamEnd(owner, rc == 0);
    // A failure without a savepoint to undo it failed the application's
    // transaction: its end must not answer success.
    if (rc) JdbcNoteFailedTransaction(c, env, owner->js_sql, owner->js_errors.head);
    // The failure comes to the application after the rows read before it.
    if (rc || ended) JdbcAheadFail(owner, rc ? rc : ended);
    // Nothing more comes from Java: a result left open keeps nothing of its
    // round trips in the Java heap.
    if (const JdbcAhead* a = owner->js_ahead; a && a->whole && !a->held) JdbcCloseJavaResult(owner);
    return 0;
}

void JdbcStreamForget(JdbcConn* c, JNIEnv* env, bool commit)
{
    JdbcStmt* owner = c ? c->jc_streaming : nullptr;
    if (!owner || !JdbcStreamHasSavepoint(owner)) {
        JdbcStreamYield(c, env);
        return;
    }
    c->jc_jniEnv = env;
    if (commit && JdbcGuardFailedUnread(c)) {
        JdbcStreamYield(c, env);
        return;
    }
    c->jc_streaming = nullptr;
    if (owner->js_autosaveKept) {
        owner->js_autosaveKept = 0;
        c->jc_jniEnv = env;
        JdbcGuardEndKept(c, false);
        JdbcAutosave(c, env, c->jc_connection, true);
        return;
    }
    env->DeleteGlobalRef(owner->js_savepoint);
    owner->js_savepoint = nullptr;
    c->jc_jniEnv = env;
    JdbcAutosave(c, env, c->jc_connection, true);
}

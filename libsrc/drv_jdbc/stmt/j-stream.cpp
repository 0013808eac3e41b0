#include "drv_jdbc/stmt/j-stream.h"

#include "agent/agent_err.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/conn/j-refused.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/stmt/j-shortres.h"
#include "drv_jdbc/stmt/j-stmt.h"

bool JdbcStreamWanted(JdbcStmt* s)
{
    JdbcConn* c = s->js_conn;
    if (!c || !c->jc_streamsInTxn || c->jc_streaming || c->jc_xaConnection || !c->jc_connection) return false;
    if (c->jc_options.co_fetchBlockSize <= 0 || (s->js_flags & JSF_CALL)) return false;
    // A result of a few rows is read whole at once all the same: no
    // transaction (and no COMMIT round trip at its end) for it.
    if (s->js_boundedRows > 0) return false;
    // The JDBC driver brings the first block of each result of a text of
    // several statements in one round trip, and fetches the rest of a later
    // result from the server once the application reaches it: after the
    // first result has ended the driver's transaction that is gone. Such a
    // text runs as the application asked, each result read whole.
    if (s->js_textFlags & JST_STATEMENTS) return false;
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
    if (!JdbcStreamWanted(s)) return;
    if (JdbcShortRunBegin(s)) return;
    JdbcConn* c = s->js_conn;
    if (jCall<JM_Connection_setAutoCommit>(c, c->jc_connection, 0)) {
        // Not streamed then, but run as the application asked.
        AgentErrClear(&c->jc_errors);
        return;
    }
    // The transaction holds this statement alone, and ends with it whatever
    // fails: no savepoint around it.
    JdbcAutosave(c, s->js_jniEnv, c->jc_connection, false);
    c->jc_streaming = s;
}

int JdbcStreamEnd(JdbcStmt* s, bool commit)
{
    JdbcConn* c = s->js_conn;
    if (!c || c->jc_streaming != s) return 0;
    c->jc_streaming = nullptr;
    if (!s->js_jniEnv) return 0;
    c->jc_jniEnv = s->js_jniEnv;
    JdbcAutosave(c, s->js_jniEnv, c->jc_connection, true);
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

bool JdbcStreaming(const JdbcConn* c)
{
    return c && c->jc_streaming;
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
    // The failure comes to the application after the rows read before it.
    if (rc || ended) JdbcAheadFail(owner, rc ? rc : ended);
    return 0;
}

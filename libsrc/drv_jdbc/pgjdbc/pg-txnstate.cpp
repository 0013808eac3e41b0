// The database's own transaction state (pg-txnstate.h).
#include "drv_jdbc/pgjdbc/pg-facts.h"
#include "drv_jdbc/pgjdbc/pg-txnstate.h"

#include <string>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/pgjdbc/pg-refused.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"

namespace {

const char kStateClassSig[] = "Lorg/postgresql/core/TransactionState;";

// The constant comes back as a global reference because JdbcServerTxn compares against it in later
// calls, after the local one is gone. Null means the field is missing or empty; the caller clears
// any exception.
jobject stateConstant(JNIEnv* env, jclass cls, const char* name)
{
    jfieldID fid = env->GetStaticFieldID(cls, name, kStateClassSig);
    if (!fid) return nullptr;
    JLocal<jobject> value(env, env->GetStaticObjectField(cls, fid));
    return value ? env->NewGlobalRef(value) : nullptr;
}

}  // namespace

void JdbcNoteTxnState(JdbcConn* c)
{
    JNIEnv* env = c->jc_jniEnv;
    if (!JdbcIsPgJdbc(c) || !env || !c->jc_connection) return;
    JLocal<jclass> connClass(env, env->GetObjectClass(c->jc_connection));
    const std::string sig = std::string("()") + kStateClassSig;
    jmethodID mid = connClass ? env->GetMethodID(connClass, "getTransactionState", sig.c_str()) : nullptr;
    if (!mid) {
        env->ExceptionClear();
        return;
    }
    JLocal<jobject> now(env, env->CallObjectMethod(c->jc_connection, mid));
    JLocal<jclass> stateClass(env, now ? env->GetObjectClass(now) : nullptr);
    if (env->ExceptionCheck() || !stateClass) {
        env->ExceptionClear();
        return;
    }
    c->jc_txnIdle = stateConstant(env, stateClass, "IDLE");
    c->jc_txnFailed = stateConstant(env, stateClass, "FAILED");
    env->ExceptionClear();
    // The method ID is stored last and only with both constants in hand, since a non-null
    // jc_txnStateOf is what the other functions take as leave to compare states. With one constant
    // missing, a failed transaction, say, would pass for an open one.
    if (c->jc_txnIdle && c->jc_txnFailed) {
        c->jc_txnStateOf = mid;
    } else {
        JdbcDropTxnState(c);
    }
}

JdbcTxnState JdbcServerTxn(JdbcConn* c, JNIEnv* env)
{
    if (!c || !c->jc_txnStateOf || !env || !c->jc_connection || c->jc_xaConnection) return JdbcTxnState::Unknown;
    JLocal<jobject> state(env, env->CallObjectMethod(c->jc_connection, c->jc_txnStateOf));
    if (env->ExceptionCheck() || !state) {
        env->ExceptionClear();
        return JdbcTxnState::Unknown;
    }
    // The states are told apart by object identity. Whatever is neither constant counts as Open,
    // so only two need keeping.
    if (env->IsSameObject(state, c->jc_txnIdle)) return JdbcTxnState::Idle;
    return env->IsSameObject(state, c->jc_txnFailed) ? JdbcTxnState::Failed : JdbcTxnState::Open;
}

void JdbcFollowTextTxn(JdbcConn* c, JNIEnv* env)
{
    // jc_autoCommit is the mode the application chose and stays set here while the Java
    // connection's own mode is switched; jc_textTxn records that switch.
    if (!c || !c->jc_autoCommit || !c->jc_txnStateOf || c->jc_xaConnection) return;
    const JdbcTxnState state = JdbcServerTxn(c, env);
    if (state == JdbcTxnState::Unknown) return;
    if (state == JdbcTxnState::Idle) {
        if (!c->jc_textTxn) return;
        // The application's text ended its transaction: the JDBC driver is
        // told without a round trip (it commits nothing while none is open).
        c->jc_jniEnv = env;
        c->jc_textTxn = 0;
        jCall<JM_Connection_setAutoCommit>(c, c->jc_connection, 1);
        JdbcAutosave(c, env, c->jc_connection, false);
        AgentErrClear(&c->jc_errors);
        JdbcForgetFailedTransaction(c);
        return;
    }
    // A transaction is open while no statement of the driver's own runs:
    // the application's. Out of autocommit mode the JDBC driver begins
    // nothing while it is open, streams, and sets its savepoint around each
    // statement.
    if (c->jc_textTxn || c->jc_streaming) return;
    c->jc_jniEnv = env;
    jboolean on = JNI_FALSE;
    // The flag is set only if this call itself took the Java connection out of autocommit. After a
    // BEGIN the state is Open, the mode goes from 1 to 0 and jc_textTxn becomes 1; after the
    // COMMIT the state is Idle and the branch above restores both. A Failed state comes through
    // here too.
    if (jCall<JM_Connection_getAutoCommit>(c, c->jc_connection, &on) == 0 && on &&
        jCall<JM_Connection_setAutoCommit>(c, c->jc_connection, 0) == 0) {
        c->jc_textTxn = 1;
        JdbcAutosave(c, env, c->jc_connection, true);
    }
    // A switch that failed leaves jc_textTxn at 0, so the next call tries again, and its error is
    // not reported.
    AgentErrClear(&c->jc_errors);
}

bool JdbcInTextTxn(const JdbcConn* c)
{
    return c && c->jc_textTxn;
}

bool JdbcInAppTxn(const JdbcConn* c)
{
    return c && (!c->jc_autoCommit || c->jc_textTxn);
}

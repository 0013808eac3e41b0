#include "drv_jdbc/stmt/j-stmt.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <strings.h>

#include "agent/agent_call.h"
#include "agent/agent_handshake.h"
#include "agent/agentrec.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/pgjdbc/pg-refused.h"
#include "drv_jdbc/pgjdbc/pg-txnstate.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-binresult.h"
#include "drv_jdbc/stmt/j-blockstore.h"
#include "drv_jdbc/stmt/j-calltypes.h"
#include "drv_jdbc/stmt/j-deadline.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/stmt/j-fetchsize.h"
#include "drv_jdbc/stmt/j-param.h"
#include "drv_jdbc/stmt/j-stmtprop.h"
#include "drv_jdbc/stmt/j-stream.h"
#include "drv_jdbc/vm/agent_srv.h"
#include "drv_jdbc/vm/j-serv.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"
#include "rowset/strcopy.h"
#include "util/utlog.h"

namespace {

void freeDataset(DATASET*& ds)
{
    if (!ds) return;
    DS_Free(ds);
    free(ds);
    ds = nullptr;
}

// The name a statement answers when none was set and its result has none.
std::string madeCursorName(int32_t handle)
{
    char name[24];
    snprintf(name, sizeof name, "SQL_CUR%08X", static_cast<uint32_t>(handle));
    return name;
}

}  // namespace

JdbcStmtTableLock::JdbcStmtTableLock() { HndlTableLock(&g_agentStmtTable); }

JdbcStmtTableLock::~JdbcStmtTableLock() { HndlTableUnlock(&g_agentStmtTable); }

JdbcStmt* JdbcStmtLookup(int32_t handle)
{
    return static_cast<JdbcStmt*>(HndlLookup(&g_agentStmtTable, static_cast<HandleId>(handle)));
}

int32_t JdbcStmtByCursorName(const JdbcStmt* stmt, const char* name)
{
    JdbcStmtTableLock lock;
    HandleTable* t = &g_agentStmtTable;
    for (uint32_t slot = 0; slot < t->capacity; ++slot) {
        const HandleId id = HndlIdAt(t, slot);
        if (!id) continue;
        const auto* s = static_cast<const JdbcStmt*>(t->entries[slot].object);
        if (!s || s == stmt || s->js_conn != stmt->js_conn) continue;
        const std::string own = s->js_cursorName ? s->js_cursorName : madeCursorName(static_cast<int32_t>(id));
        if (strcasecmp(own.c_str(), name) == 0) return static_cast<int32_t>(id);
    }
    return 0;
}

JStmtScope::JStmtScope(int32_t handle, jint frameCapacity, bool cancellable)
{
    JdbcStmt* s = JdbcStmtLookup(handle);
    if (!s) {
        status_ = ER_BAD_ARGUMENT;
        return;
    }
    s->js_jniEnv = jAttachThread(&s->js_errors);
    if (!s->js_jniEnv) {
        status_ = ER_GENERAL;
        return;
    }
    frame_.emplace(s->js_jniEnv, frameCapacity);
    if (!frame_->ok()) {
        status_ = ER_GENERAL;
        return;
    }
    if (cancellable) {
        outerCall_ = __atomic_load_n(&s->js_opCall, __ATOMIC_RELAXED);
        __atomic_store_n(&s->js_opCall, AgentCallNumber(), __ATOMIC_RELEASE);
        marked_ = s;
    }
    // Another statement's result streaming in the driver's own transaction
    // gives the connection back first; a cancel of this call stops that.
    if (s->js_conn && s->js_conn->jc_streaming && s->js_conn->jc_streaming != s &&
        !s->js_conn->jc_typeInfoBuilding) {
        status_ = JdbcStreamYield(s->js_conn, s->js_jniEnv, cancellable ? s : nullptr);
        if (status_) return;
    }
    JdbcFollowTextTxn(s->js_conn, s->js_jniEnv);
    stmt_ = s;
    conn_ = s->js_conn;
    env_ = s->js_jniEnv;
}

JStmtScope::~JStmtScope()
{
    // What the operation ran may have opened or ended the application's
    // text transaction: the Java connection follows before anything else
    // runs on it. (The operation may have freed the statement.)
    if (conn_) JdbcFollowTextTxn(conn_, env_);
    if (marked_) __atomic_store_n(&marked_->js_opCall, outerCall_, __ATOMIC_RELEASE);
}

namespace {

void deletePlan(JdbcStmt* s, JdbcFetchPlan* plan)
{
    if (plan && plan->reader && s->js_jniEnv) s->js_jniEnv->DeleteGlobalRef(plan->reader);
    delete plan;
}

}  // namespace

void JdbcFetchPlanFree(JdbcStmt* s)
{
    JdbcFetchPlan* plan = s->js_fetchPlan;
    if (!plan) return;
    JdbcReleasePieces(s);
    JdbcNoteRowWidth(s);
    s->js_fetchPlan = nullptr;
    // Kept for the next result of the same columns, whose reader it becomes.
    if (plan->reader && plan->pieceRow == 0 && (s->js_jniEnv || !s->js_sparePlan)) {
        deletePlan(s, s->js_sparePlan);
        // A reader left before its result's end holds a block's buffers:
        // the statement may stay open long after.
        if (JNIEnv* env = s->js_jniEnv; plan->onResult && env && !env->ExceptionCheck() &&
                                         jInvoke<JM_RowBlockReader_trim>(env, plan->reader))
            env->ExceptionClear();
        plan->onResult = false;
        s->js_sparePlan = plan;
        return;
    }
    deletePlan(s, plan);
}

void JdbcSparePlanFree(JdbcStmt* s)
{
    deletePlan(s, s->js_sparePlan);
    s->js_sparePlan = nullptr;
}

namespace {

void closeResult(JdbcStmt* s)
{
    JdbcNoteResultLength(s);
    s->js_rowsFetched = 0;
    s->redirectCol = -1;
    s->js_catalogKind = 0;
    s->js_fetchHook = nullptr;
    s->js_readCols = -1;
    free(s->js_fixText);
    s->js_fixText = nullptr;
    freeDataset(s->js_heldRows);
    s->js_heldNext = 0;
    s->js_heldFailure = 0;
    JdbcAheadFree(s);
    JNIEnv* env = s->js_jniEnv;
    JdbcFetchPlanFree(s);
    if (!env) {
        JdbcStreamEnd(s, true);   // (without an environment: only forgotten)
        return;
    }
    if (s->js_resultSet) {
        jCall<JM_ResultSet_close>(s, s->js_resultSet);
        env->DeleteGlobalRef(s->js_resultSet);
        s->js_resultSet = nullptr;
    }
    // Closed: the result's own transaction ends (a failure to commit a
    // read is left on the statement's list; the close itself goes on).
    JdbcStreamEnd(s, true);
    if (s->js_rsmd) {
        env->DeleteGlobalRef(s->js_rsmd);
        s->js_rsmd = nullptr;
    }
}

}  // namespace

void JdbcStmtCloseResult(JdbcStmt* s)
{
    if (!s) return;
    // A result the prepare produced is gone with it: the next execute runs
    // the statement again.
    s->js_flags &= static_cast<uint16_t>(
        ~(JSF_EXECUTED | JSF_END | JSF_RESULT | JSF_EXEC_AT_PREPARE | JSF_LATER | JSF_FAILED));
    closeResult(s);
}

void JdbcStmtReleaseResult(JdbcStmt* s)
{
    if (!s || !(s->js_flags & JSF_EXECUTED)) return;
    s->js_flags |= JSF_END;
    closeResult(s);
}

void JdbcStmtReset(JdbcStmt* s)
{
    if (!s) return;
    JdbcStmtCloseResult(s);
    s->js_flags &= static_cast<uint16_t>(~(JSF_PREPARED | JSF_CALL | JSF_DESCRIBED | JSF_EXEC_AT_PREPARE | JSF_COUNT));
    s->js_flags |= JSF_PARAMS_CHANGED;
    s->js_execCount = 0;
    s->js_resultDescribed = 0;
    s->js_describeLater = 0;
    s->js_rowBoundKnown = 0;
    ColDescFree(s->js_cols, s->js_nCols);
    s->js_cols = nullptr;
    s->js_nCols = 0;
    ColDescFree(s->js_paramDescs, s->js_nParams);
    s->js_paramDescs = nullptr;
    s->js_nParams = 0;
    s->js_paramsDescribed = 0;
    // A new text has places of its own.
    JdbcForgetBooleanTargets(s);
    freeDataset(s->js_outRows);
    JdbcCallOutsFree(s);
    jobject jstmt = nullptr;
    {
        // A cancel on another thread takes its own reference under the lock.
        JdbcStmtTableLock lock;
        jstmt = s->js_jstmt;
        s->js_jstmt = nullptr;
    }
    // (Closing the Java statement releases its parameter values too.)
    s->js_valuesSet = 0;
    if (JNIEnv* env = s->js_jniEnv; env && jstmt) {
        jCall<JM_Statement_close>(s, jstmt);
        env->DeleteGlobalRef(jstmt);
    }
    StmtTextFree(s);
}

void JdbcStmtSetJava(JdbcStmt* s, jobject jstmt)
{
    JdbcStmtTableLock lock;
    s->js_jstmt = jstmt;
}

void JdbcStmtDiscard(JdbcStmt* s, HandleId id)
{
    {
        // Unregistered first: a cancel that still finds the handle finds
        // the whole record.
        JdbcStmtTableLock lock;
        HndlFree(&g_agentStmtTable, id);
    }
    JdbcStmtReset(s);
    JdbcSparePlanFree(s);
    delete s->js_spareAhead;
    freeDataset(s->js_params);
    JdbcFreeParamSums(s);
    free(s->js_cursorName);
    AgentErrClear(&s->js_errors);
    free(s);
}

int32_t JdbcFetchSize(const JdbcStmt* s)
{
    const int32_t connRows = s->js_conn ? s->js_conn->jc_options.co_fetchBlockSize : 0;
    return s->js_fetchRows > connRows ? s->js_fetchRows : connRows;
}

uint64_t JdbcTextSlotKey(const JdbcStmt* s, unsigned slots, unsigned* slot)
{
    const uint64_t h = std::hash<std::string_view>{}(s->js_sql);
    *slot = static_cast<unsigned>(h % slots);
    return h | 1;
}

void JdbcStmtApplySettings(JdbcStmt* s)
{
    if (!s->js_jstmt) return;
    // Accepted when they were set: a driver that cannot take them now does
    // not fail the statement for it.
    if (s->js_cursorName) jCall<JM_Statement_setCursorName>(s, s->js_jstmt, s->js_cursorName);
    JdbcStmtReplayAttrs(s);
    // A SELECT's first round trip brings no more rows than their bytes
    // allow, where they are known (j-fetchsize.h); anything else a fetch
    // block's rows. A new Java statement has its driver's own fetch size.
    s->js_jdbcFetchRows = 0;
    JdbcFitFirstFetch(s);
    AgentErrClear(&s->js_errors);
}

bool JdbcStmtCancelled(const JdbcStmt* s)
{
    const uint64_t call = __atomic_load_n(&s->js_cancelCall, __ATOMIC_SEQ_CST);
    return call != 0 && call == AgentCallNumber();
}

namespace {

int64_t nowNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void JdbcStmtSetDeadline(JdbcStmt* s, bool running)
{
    const bool bounded = running && s->js_options.queryTimeout > 0;
    s->js_deadline = bounded ? nowNanos() + int64_t{s->js_options.queryTimeout} * 1000000000 : 0;
}

bool JdbcStmtTimedOut(const JdbcStmt* s)
{
    return (s->js_timedOutCall != 0 && s->js_timedOutCall == AgentCallNumber()) ||
           (s->js_deadline != 0 && nowNanos() >= s->js_deadline);
}

int JdbcStmtCheckDeadline(JdbcStmt* s)
{
    if (s->js_deadline == 0 || nowNanos() < s->js_deadline) return 0;
    AgentErrPostMsg(&s->js_errors, "Query timeout expired", ER_TIMEOUT);
    return ER_TIMEOUT;
}

namespace {

bool closedByDriver(const JdbcStmt* s)
{
    return s->js_conn && JdbcConnLinkState(s->js_conn) == JDBC_LINK_CLOSED;
}

// What a timeout's or a cancel's message adds where the connection was
// closed for it.
std::string closedNote(const JdbcStmt* s)
{
    if (!closedByDriver(s)) return {};
    return ": the server did not end the statement within " + std::to_string(JdbcCancelGraceSeconds()) +
           " seconds of its cancel, and the connection was closed";
}

// Whether the connection under a failed statement says it is closed; no
// answer counts as open.
bool closedUnder(JdbcStmt* s, jobject conn)
{
    jboolean closed = JNI_FALSE;
    return jCtxEnv(s) && conn && jCall<JM_Connection_isClosed>(s, conn, &closed) == 0 && closed;
}

}  // namespace

int JdbcStmtFailure(JdbcStmt* s, int rc)
{
    if (rc == 0) return 0;
    JdbcForgetRowWidth(s);
    if (JdbcConn* c = s->js_conn; c && c->jc_streaming != s && s->js_connRef)
        JdbcNoteFailedTransaction(c, s->js_jniEnv, s->js_sql, s->js_errors.head);
    const bool cancelled = JdbcStmtCancelled(s);
    const AgentErr* head = s->js_errors.head;
    if (cancelled) {
        // The driver's own state: whatever the database said, the operation
        // ended because the application cancelled it.
        std::string message = head && head->message[0] && !closedByDriver(s) ? head->message : "Operation cancelled";
        AgentErrPostMsg(&s->js_errors, (message + closedNote(s)).c_str(), ER_CANCELLED);
        return ER_CANCELLED;
    }
    // The timeout ran out while the call ran: its cancel (or the close of
    // the connection after it) is why it failed.
    const bool timedOut = JdbcStmtTimedOut(s);
    if (timedOut || (s->js_options.queryTimeout > 0 && head && head->sqlstate &&
                     strncmp(head->sqlstate, "57014", 5) == 0)) {
        std::string message = timedOut || !head ? "Query timeout expired" : head->message;
        AgentErrPostMsg(&s->js_errors, (message + closedNote(s)).c_str(), ER_TIMEOUT);
        return ER_TIMEOUT;
    }
    // The database ended the connection under the statement (a server shut
    // down, a session ended by an administrator, a network timeout):
    // whatever state it said that in, it is the link failure. (A timeout or a
    // cancel that closed it stays what it was.)
    if (rc != ER_LINK_FAILURE && rc != ER_TIMEOUT && rc != ER_CANCELLED && s->js_connRef &&
        closedUnder(s, *s->js_connRef)) {
        std::string message = head && head->message[0] ? head->message : "Communication link failure";
        AgentErrPostMsg(&s->js_errors, message.c_str(), ER_LINK_FAILURE);
        return ER_LINK_FAILURE;
    }
    return rc;
}

int DRV_AllocStmt(int32_t conn, int32_t* outStmt)
{
    if (outStmt) *outStmt = 0;
    auto* c = static_cast<JdbcConn*>(HndlLookup(&g_agentConnTable, static_cast<HandleId>(conn)));
    if (!c || !outStmt) return ER_BAD_ARGUMENT;
    if (g_agentHandshake == 0) {
        AgentErrPostCode(&c->jc_errors, ER_OLD_BROKER);
        return ER_OLD_BROKER;
    }
    c->jc_jniEnv = jAttachThread(&c->jc_errors);
    if (!c->jc_jniEnv) return ER_GENERAL;
    auto* s = static_cast<JdbcStmt*>(calloc(1, sizeof(JdbcStmt)));
    if (!s) return ER_NO_MEMORY;
    JFrame frame(c->jc_jniEnv, kStmtFrameSmall);
    s->js_conn = c;
    s->js_wide = c->jc_wide;
    s->js_connRef = &c->jc_connection;
    s->redirectCol = -1;
    s->js_catalogKind = 0;
    s->js_readCols = -1;
    s->js_jniEnv = c->jc_jniEnv;
    s->js_maxRows = static_cast<uint32_t>(c->jc_options.co_maxRows);
    s->js_options = StmtOptionsDefault();
    HandleId id = 0;
    if (int err = HndlAlloc(&g_agentStmtTable, &id, s)) {
        // A statement without a handle could never be reached or freed.
        free(s);
        AgentErrPostCode(&c->jc_errors, err);
        return err;
    }
    if (c->jc_mase) s->js_cursor.sc_forceStatic = 1;
    s->js_handle = static_cast<int32_t>(id);
    *outStmt = static_cast<int32_t>(id);
    return 0;
}

int DRV_FreeStmt(int32_t stmt)
{
    JStmtScope op(stmt, kStmtFrameSmall, false);
    if (op.status()) return op.status();
    JdbcStmtDiscard(op.stmt(), static_cast<HandleId>(stmt));
    return 0;
}

int DRV_CloseCursor(int32_t stmt)
{
    // A result whose Java side has ended leaves only references to let go.
    if (JdbcStmt* s = JdbcStmtLookup(stmt); s && JdbcJavaResultEnded(s)) {
        if (JNIEnv* env = jAttachedEnv()) {
            s->js_jniEnv = env;
            JdbcStmtCloseResult(s);
            return 0;
        }
    }
    JStmtScope op(stmt, kStmtFrameSmall, false);
    if (op.status()) return op.status();
    JdbcStmtCloseResult(op.stmt());
    return 0;
}

int DRV_GetCursorName(int32_t stmt, char* buf, uint16_t buflen, uint16_t* outlen)
{
    JStmtScope op(stmt, kStmtFrameSmall);
    if (op.status()) return op.status();
    JdbcStmt* s = op.stmt();
    std::string name;
    if (s->js_cursorName) {
        name = s->js_cursorName;
    } else if (s->js_resultSet) {
        char got[256] = "";
        uint16_t len = 0;
        int rc = jResultSet_getCursorName(s, s->js_resultSet, got, sizeof got, &len);
        if (rc && rc != ER_TRUNCATED) return rc;
        name = got;
    }
    // Every statement has a name, also before its first result.
    if (name.empty()) name = madeCursorName(stmt);
    return StrCopyTrunc(name.c_str(), buf, buflen, outlen) ? ER_TRUNCATED : 0;
}

int DRV_SetCursorName(int32_t stmt, const char* name)
{
    JStmtScope op(stmt, kStmtFrameSmall);
    if (op.status()) return op.status();
    JdbcStmt* s = op.stmt();
    // A name reaches one cursor only: another statement of the connection
    // that answers it (set, or made for it) keeps it, compared as a
    // positioned statement looks its cursor up.
    if (JdbcStmtByCursorName(s, name ? name : "")) return ER_DUP_CURSOR_NAME;
    char* copy = strdup(name ? name : "");
    if (!copy) return ER_NO_MEMORY;
    free(s->js_cursorName);
    s->js_cursorName = copy;
    return s->js_jstmt ? jCall<JM_Statement_setCursorName>(s, s->js_jstmt, copy) : 0;
}

int DRV_Cancel(int32_t stmt, uint64_t call)
{
    // Called on another thread than the statement's running operation: the
    // record's environment belongs to that operation.
    JNIEnv* env = jAttachThread(nullptr);
    if (!env) return ER_GENERAL;
    JFrame frame(env, 16);
    if (!frame.ok()) return ER_GENERAL;
    JLocal<jobject> target(env);
    {
        JdbcStmtTableLock lock;
        JdbcStmt* s = JdbcStmtLookup(stmt);
        if (!s) return ER_BAD_ARGUMENT;
        if (call) __atomic_store_n(&s->js_cancelCall, call, __ATOMIC_SEQ_CST);
        if (s->js_jstmt) target.reset(env->NewLocalRef(s->js_jstmt));
    }
    if (target && jInvoke<JM_Statement_cancel>(env, target)) {
        // The statement keeps running; the application learns of it when
        // the operation ends normally.
        env->ExceptionClear();
        log_printf(LOG_WARNING, "libsrc/drv_jdbc/j-exec", __LINE__, "Statement.cancel failed");
    }
    // A call the cancel does not end within its grace has its connection
    // closed under it.
    JdbcCancelGrace(stmt, call);
    return 0;
}

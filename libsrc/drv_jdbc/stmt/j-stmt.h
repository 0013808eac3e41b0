// Agent statements: the records behind the statement handles, their life
// (allocation, reset, close, free), the cursor name, and the frame every
// statement operation runs in.
#pragma once
#include <jni.h>

#include <cstdint>
#include <optional>

#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "odbc/handles/handle_id.h"

// Agent slot 7: 0, ER_BAD_ARGUMENT, ER_OLD_BROKER (posted on the
// connection), ER_GENERAL, ER_NO_MEMORY or ER_TOO_MANY_HANDLES; *outStmt is
// 0 unless the result is 0.
int DRV_AllocStmt(int32_t conn, int32_t* outStmt);
// Agent slot 8: frees everything the statement holds, then its handle.
int DRV_FreeStmt(int32_t stmt);
// Agent slot 20: closes the current result; the statement stays prepared.
int DRV_CloseCursor(int32_t stmt);
// Agent slot 9: the cursor name: the one set, else the result's, else one
// made from the handle. 0, ER_TRUNCATED (cut to the buffer), ER_BAD_ARGUMENT,
// ER_GENERAL or a Java failure code.
int DRV_GetCursorName(int32_t stmt, char* buf, uint16_t buflen, uint16_t* outlen);
// Agent slot 10: keeps the name for every Java statement of the record and
// gives it to the current one. 0, ER_BAD_ARGUMENT, ER_NO_MEMORY, ER_GENERAL
// or a Java failure code.
int DRV_SetCursorName(int32_t stmt, const char* name);

// The record behind a statement handle, or null.
JdbcStmt* JdbcStmtLookup(int32_t handle);
// Holds the table of statement handles: a record looked up meanwhile, and
// its Java objects, stay alive for a thread other than the one running the
// statement's operations (a cancel's, the watch of deadlines').
class JdbcStmtTableLock {
public:
    JdbcStmtTableLock();
    ~JdbcStmtTableLock();
    JdbcStmtTableLock(const JdbcStmtTableLock&) = delete;
    JdbcStmtTableLock& operator=(const JdbcStmtTableLock&) = delete;
};
// Another statement of the statement's connection whose cursor has the name
// (the one set, else the one made from its handle; in any case): its
// handle, or 0.
int32_t JdbcStmtByCursorName(const JdbcStmt* stmt, const char* name);

// Closes the current result: the fetch state goes, the Java result set is
// closed (a failure is ignored) and its references released. Uses the
// record's js_jniEnv.
void JdbcStmtCloseResult(JdbcStmt* stmt);
// Closes the current result as JdbcStmtCloseResult does, but the statement
// stays executed: DRV_MoreResults moves on to its later results.
void JdbcStmtReleaseResult(JdbcStmt* stmt);
// Drops the block reader of the current result (uses js_jniEnv); one that
// holds no long values is kept as the statement's spare, for its next result.
void JdbcFetchPlanFree(JdbcStmt* stmt);
// Frees the spare block reader (uses js_jniEnv).
void JdbcSparePlanFree(JdbcStmt* stmt);
// Returns the record to a statement that was never prepared: the result,
// descriptions, texts and the Java statement go; the parameter rows and
// summaries stay.
void JdbcStmtReset(JdbcStmt* stmt);
// Unregisters the handle, then frees everything the record holds and the
// record. Uses the record's js_jniEnv for its Java objects.
void JdbcStmtDiscard(JdbcStmt* stmt, HandleId id);
// Gives the record its Java statement (a global reference, or null) where
// DRV_Cancel, on another thread, reads it.
void JdbcStmtSetJava(JdbcStmt* stmt, jobject jstmt);
// Gives a Java statement just made for the record the cursor name, the
// options given again to each one (JdbcStmtReplayAttrs) and its fetch size;
// what the driver refuses is dropped.
void JdbcStmtApplySettings(JdbcStmt* stmt);
// The fetch size the Java statement is given: the statement's rows per
// fetch, never fewer than the connection's fetch block size; 0 for none.
int32_t JdbcFetchSize(const JdbcStmt* stmt);
// The statement's text as a key of one of the connection's tables of texts
// (`slots` slots): its slot, and the key kept there (never 0, which marks a
// free slot). Two texts in one slot take turns.
uint64_t JdbcTextSlotKey(const JdbcStmt* s, unsigned slots, unsigned* slot);
// Whether DRV_Cancel stopped the application's call the calling thread runs
// (from the moment it began, before any of its operations).
bool JdbcStmtCancelled(const JdbcStmt* stmt);
// The query timeout of a SELECT's execute bounds the whole execute, the
// read of its result at the execute included: the deadline is set as its run
// begins (nothing without a timeout) and cleared as it ends.
void JdbcStmtSetDeadline(JdbcStmt* stmt, bool running);
// Past the statement's deadline: ER_TIMEOUT, posted on the statement; else 0.
int JdbcStmtCheckDeadline(JdbcStmt* stmt);
// Whether the query timeout of the calling thread's call ran out (its
// cancel was sent, or is due).
bool JdbcStmtTimedOut(const JdbcStmt* stmt);
// The code of a failed Java call of an operation: ER_CANCELLED (with the
// driver's message in place of the Java one) when the statement was
// cancelled while it ran, ER_TIMEOUT when its query timeout ran out, else rc.
int JdbcStmtFailure(JdbcStmt* stmt, int rc);

// The frame of a statement operation: the record looked up, the calling
// thread's environment in js_jniEnv and a local frame popped on every way
// out. status() is 0, ER_BAD_ARGUMENT (unknown handle), ER_GENERAL (no
// environment or no frame) or, when cancellable, ER_CANCELLED (the call was
// cancelled while another statement's result was set aside for it). A
// cancellable operation is marked on the record as its call's while it runs
// (js_opCall); the others (a free, a close) are never cancelled.
class JStmtScope {
public:
    JStmtScope(int32_t handle, jint frameCapacity, bool cancellable = true);
    ~JStmtScope();
    JStmtScope(const JStmtScope&) = delete;
    JStmtScope& operator=(const JStmtScope&) = delete;
    int status() const { return status_; }
    JdbcStmt* stmt() const { return stmt_; }

private:
    JdbcStmt* stmt_ = nullptr;
    JdbcConn* conn_ = nullptr;
    JNIEnv* env_ = nullptr;
    int status_ = 0;
    // Whether the operation is marked as its call's on the record
    // (js_opCall), and the mark it found there.
    JdbcStmt* marked_ = nullptr;
    uint64_t outerCall_ = 0;
    std::optional<JFrame> frame_;
};

// Local frame capacities of the statement operations.
constexpr jint kStmtFrameSmall = 64;
constexpr jint kStmtFrameLarge = 256;

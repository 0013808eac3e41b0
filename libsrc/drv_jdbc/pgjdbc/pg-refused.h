// Statements the database refuses inside a transaction.
//
// PostgreSQL fails a whole transaction at the first statement it refuses in
// it: it then refuses every later statement and answers the COMMIT with a
// rollback, which its JDBC driver passes on as a success. Its JDBC driver's
// savepoint around each statement of a transaction (a connection default,
// j-common-ds: set with the statement and released after it, no round trip
// of its own) keeps a refused statement from failing the transaction. That
// release would also release any savepoint set by the statement itself, and
// fails once the statement released or rolled back to one of its own: a
// statement that works with savepoints (the application's SAVEPOINT, RELEASE
// or ROLLBACK, the driver's own around a batch or a single-row change) or
// ends the transaction (COMMIT, END, COMMIT AND CHAIN, PREPARE TRANSACTION:
// the release would fall in the next transaction, or in none) runs with the
// driver's savepoint paused.
// Where the transaction fails all the same (a fetch that fails part way, a
// user who turned the savepoints off), the first statement that failed it
// is noted, and an end of the transaction meant to commit it rolls it back
// and fails, naming that statement, instead of answering success with its
// work lost.
#pragma once
#include <jni.h>

// The JDBC driver's savepoint around each statement, by the name it gives it.
#define ZDX_PG_AUTOSAVE "PGJDBC_AUTOSAVE"
constexpr char kPgReleaseAutosave[] = "RELEASE SAVEPOINT " ZDX_PG_AUTOSAVE;
constexpr char kPgRollbackAutosave[] = "ROLLBACK TO SAVEPOINT " ZDX_PG_AUTOSAVE;

struct AgentErr;
struct AgentErrList;
struct JdbcConn;

// After a statement of the application failed on c (env: its thread's):
// when the database has failed the connection's transaction by it (and none
// was noted before), notes the statement's text and its first message (the
// head of its error list). Not for a statement streaming in the driver's own
// transaction, which ends with it.
void JdbcNoteFailedTransaction(JdbcConn* c, JNIEnv* env, const char* text, const AgentErr* head);
// Before the connection's transaction is committed (an end of transaction,
// a switch to autocommit mode, the application's COMMIT as text): when the
// database has failed it, rolls it back, posts on `to` (null: the
// connection) that it did so and which statement failed it, and returns
// ER_TRANS_ROLLED_BACK; else 0. Uses jc_jniEnv.
int JdbcCommitFailedTransaction(JdbcConn* c, AgentErrList* to = nullptr);
// Whether the database failed the connection's open transaction: as the
// JDBC driver last heard (PostgreSQL's only), or in an answer the guard of
// its round trips took and the JDBC driver has not read. Uses env.
bool JdbcTxnFailed(JdbcConn* c, JNIEnv* env);
// The connection's transaction ended: what was noted of it goes.
void JdbcForgetFailedTransaction(JdbcConn* c);

// After the connect: whether the JDBC driver sets a savepoint around each
// statement of a transaction (then kept in jc_autosaveOn / jc_autosaveOff,
// for a pause). Uses jc_jniEnv.
void JdbcNoteAutosave(JdbcConn* c);
// Whether a statement's text works with savepoints itself (SAVEPOINT,
// RELEASE, ROLLBACK, ABORT).
bool JdbcSavepointText(const char* sql);
// Whether a statement's text commits the open transaction (COMMIT, END,
// COMMIT AND CHAIN, PREPARE TRANSACTION): the database answers it with a
// rollback, and no error, when it had failed the transaction.
bool JdbcCommitText(const char* sql);

// Turns the savepoint around each statement off or back on, on the Java
// connection conn of c; nothing where there is none.
void JdbcAutosave(JdbcConn* c, JNIEnv* env, jobject conn, bool on);
// The JDBC driver's execute of a statement of c failed (env: its thread's).
// Where the driver ran it under its savepoint, it rolled back to that
// savepoint (or never reached the statement) and kept it: a savepoint of
// the driver's that outlived the statement, which an application's ROLLBACK
// TO or RELEASE of a savepoint of that name would reach instead of its own.
// While the transaction goes on it is released.
void JdbcEndRefusedSavepoint(JdbcConn* c, JNIEnv* env);

// Runs a text of the driver's own (a savepoint's end) on c's connection with
// the savepoint around each statement paused (env: the calling thread's). 0
// or the failure's code, its messages on c's list.
int JdbcRunPausedText(JdbcConn* c, JNIEnv* env, const char* sql);

// While it lives, the savepoint around each statement is paused on the Java
// connection conn (of c); nothing where there is none.
class JdbcAutosavePause {
public:
    JdbcAutosavePause(JdbcConn* c, JNIEnv* env, jobject conn, bool wanted = true);
    ~JdbcAutosavePause();
    JdbcAutosavePause(const JdbcAutosavePause&) = delete;
    JdbcAutosavePause& operator=(const JdbcAutosavePause&) = delete;

private:
    JdbcConn* c_ = nullptr;
    JNIEnv* env_ = nullptr;
    jobject conn_ = nullptr;
};

// What the driver wraps around a SELECT's result for the application's sake:
// a transaction of its own in autocommit mode, a savepoint of its own in the
// application's transaction.
//
// Some JDBC drivers (PostgreSQL's) read a result by the fetch size only
// inside a transaction; in autocommit mode they read the whole result into
// the Java heap at execute. So a SELECT run in autocommit mode on such a
// connection runs in a transaction of the driver's own, and its execute
// reads the whole result (what passes a bound of memory into the result's
// temporary file, j-blockstore.h): the transaction ends before the execute returns,
// so that in autocommit mode a statement is complete when its execute
// returns, whatever its result's size: its work is committed, no lock or
// snapshot of it outlives the call, and a failure while the rows are read
// fails the execute, with the statement undone. A SELECT whose text bounds
// its result to a short one runs without the transaction (j-shortres.h).
// A SELECT that would run so is not run at its prepare (j-desc: its columns
// are described when asked for).
//
// Inside the application's transaction the JDBC driver sets a savepoint
// around each statement (pg-refused.h), released once the execute has its
// first rows: a failure while the rest of a streamed result is read would
// then fail the whole transaction. So a SELECT whose result may stream past
// its execute keeps a savepoint until its result ends: on PostgreSQL the
// JDBC driver's own, sent with the statement, whose release the guard of
// the connection's round trips holds back until then (no round trip of its
// own), else one the driver sets before the statement. Read to its end or
// closed, the result releases it; a failure while the rows are read rolls
// back to it, undoing that SELECT alone, and the transaction goes on.
// Before any other statement of the connection runs (a rollback to the
// savepoint would undo that one too) the rest of the result is read, as
// below, and the savepoint ends. A transaction the application opened with
// SQL text is the application's as any (pg-txnstate.h). Where the JDBC driver sets no savepoint (a user turned
// them off) the result streams without one, but is read aside all the same
// before anything else runs: a COMMIT or ROLLBACK would end it.
//
// Whichever it has, a result gives the connection back before any other
// statement of it does anything, and before a change of the connection's
// settings: its remaining rows are read (what passes the bound of memory
// into its temporary file) and the transaction or savepoint ends.
#pragma once
#include <jni.h>

struct JdbcConn;
struct JdbcStmt;

// Whether a SELECT of the statement run now would run in the driver's own
// transaction: the connection is in autocommit mode and its driver streams
// only inside a transaction. Uses the statement's js_jniEnv.
bool JdbcStreamWanted(JdbcStmt* s);
// Before a SELECT of the statement runs: opens the driver's transaction, or
// sets its savepoint, when it is wanted.
void JdbcStreamBegin(JdbcStmt* s);
// Ends the statement's transaction or savepoint (when it has one): commits
// or releases, else rolls back, and returns the connection to what the
// application set. 0 or the failure's code, its errors posted on the
// statement.
int JdbcStreamEnd(JdbcStmt* s, bool commit);
// In the driver's own transaction of a text of several statements, before
// it ends: the rows the server still holds of the text's later results are
// read (into files the guard of the round trips keeps for their fetches), as
// the first result was. 0, or the failure's code, its message posted on the
// statement (the server's failure in those rows, or a file that cannot take
// them).
int JdbcStreamTakeRest(JdbcStmt* s);
// True while a statement's result has a transaction or savepoint of the
// driver's own, or streams in the application's transaction without one.
bool JdbcStreaming(const JdbcConn* c);
// True while that is the driver's own transaction (autocommit mode).
bool JdbcStreamingInOwnTxn(const JdbcStmt* s);
// True while the statement's result has a savepoint of its own.
bool JdbcStreamHasSavepoint(const JdbcStmt* s);
// After a SELECT of the statement executed: where it asked the guard to
// keep the JDBC driver's savepoint, whether it does (else the result
// streams without a savepoint). Uses js_jniEnv.
void JdbcStreamExecuted(JdbcStmt* s);
// Gives the connection back to everything else: the statement's remaining
// rows are read ahead (a failure is kept for its next fetch) and its
// transaction or savepoint ends. env: the calling thread's environment. A cancel of `by` (the statement that needs
// the connection, or null) stops the reading between two blocks:
// ER_CANCELLED, posted on `by`, and the result streams on from where it
// stopped; else 0.
int JdbcStreamYield(JdbcConn* c, JNIEnv* env, JdbcStmt* by = nullptr);
// The application ends its transaction: a savepoint of the driver's own
// goes with it, unreleased. Where the end commits and the server failed the
// streaming result in rows the application has not read (asked for ahead),
// the result gives the connection back first (JdbcStreamYield): undone
// alone, its failure kept for the fetch that reaches it, so that the commit
// keeps the transaction's other work.
void JdbcStreamForget(JdbcConn* c, JNIEnv* env, bool commit);

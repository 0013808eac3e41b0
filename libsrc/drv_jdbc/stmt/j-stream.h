// Results that stream while the application works in autocommit mode.
//
// Some JDBC drivers (PostgreSQL's) read a result by the fetch size only
// inside a transaction; in autocommit mode they read the whole result into
// the Java heap at execute. So a SELECT run in autocommit mode on such a
// connection runs in a transaction of the driver's own. Its execute reads
// the result ahead into the driver's memory up to a bound (kReadAheadBytes):
// a result within it is read whole and the transaction ends before the
// execute returns, so no transaction outlives the call that began it. Only
// a larger result streams inside the transaction, and so does one with a
// long value read in pieces (from its row on), the transaction ending with it:
// committed when the result has been read to its end or is closed, rolled
// back when reading it fails. Before any other statement of the connection
// does anything, and before a change of the connection's settings or an end
// of transaction, the rest of the result is read (what passes the bound of
// memory into a temporary file, j-ahead) and the transaction committed: every other statement runs with the autocommit
// semantics the application asked for, and an error of another statement
// cannot abort the transaction the result lives in. A SELECT that would run
// so is not run at its prepare (j-desc: its columns are described when
// asked for). A SELECT whose text bounds its result to a short one runs
// without the transaction (j-shortres.h).
#pragma once
#include <jni.h>

struct JdbcConn;
struct JdbcStmt;

// Whether a SELECT of the statement run now would run in the driver's own
// transaction: the connection is in autocommit mode and its driver streams
// only inside a transaction. Uses the statement's js_jniEnv.
bool JdbcStreamWanted(JdbcStmt* s);
// Before a SELECT of the statement runs: opens the driver's transaction
// when it is wanted.
void JdbcStreamBegin(JdbcStmt* s);
// Ends the statement's transaction (when it has one): commits, or rolls
// back, and returns the connection to autocommit mode. 0 or the failure's
// code, its errors posted on the statement.
int JdbcStreamEnd(JdbcStmt* s, bool commit);
// True while a statement's result streams in the driver's transaction.
bool JdbcStreaming(const JdbcConn* c);
// Gives the connection back to everything else: the streaming statement's
// remaining rows are read ahead (a failure is kept for its next fetch) and
// its transaction ends. env: the calling thread's environment. A cancel of
// `by` (the statement that needs the connection, or null) stops the reading
// between two blocks: ER_CANCELLED, posted on `by`, and the result streams
// on from where it stopped; else 0.
int JdbcStreamYield(JdbcConn* c, JNIEnv* env, JdbcStmt* by = nullptr);

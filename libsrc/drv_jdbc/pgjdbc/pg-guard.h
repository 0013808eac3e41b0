// What the driver knows of PostgreSQL's JDBC driver, and reaches of it.
//
// The guard of a connection's round trips (java/zandorix/support/Trip*.java,
// TripGuards.install says what it reaches) sits between the JDBC driver and
// its socket, on the plain side of any TLS: it bounds what a round trip
// brings into the Java heap by the heap's room, asks the server for rows
// ahead and takes them out of the socket as they come (a thread of the
// connection's, pg-pump.h), keeps the JDBC driver's savepoint for a result
// whose rows are still to come, reads the rest of a text of several
// statements' results aside before the driver's own transaction ends, and
// fails a connection on an answer the protocol does not allow there.
//
// The contract with the JDBC driver, by what each part of this folder
// reaches (tried with 42.5.5, Debian 12's, and the shapes of 42.7.4 to
// 42.7.13; tests/jdbc/guard holds fixtures of each shape):
//   - public: BaseConnection.getQueryExecutor(), the executor's
//     getAutoSave() and getPreferQueryMode(), the stream's getSocket() and
//     changeSocket(Socket) (which builds the driver's buffered streams anew
//     over the socket's, below its 42.7 PgBufferedOutputStream as below
//     42.5's BufferedOutputStream), isGssEncrypted(); Connection's
//     getAutosave()/setAutosave(AutoSave) (pg-refused.h) and the
//     transaction state (pg-txnstate.h); PGConnection.cancelQuery();
//   - private, read by reflection: QueryExecutorBase.pgStream,
//     PGStream.pgInput (that nothing was read ahead of the guard) and
//     QueryExecutorImpl.cleanupSavePoints (whether it releases its
//     savepoint after each statement);
//   - the wire: the protocol's messages (PostgreSQL's frontend/backend
//     protocol 3), and the savepoint the JDBC driver names PGJDBC_AUTOSAVE.
// Where the guard cannot be put in place (an unknown shape, a GSS-encrypted
// connection) it leaves the connection exactly as it was, and the connect
// warns (01000), naming the JDBC driver's version and what is lost.
#pragma once

struct AgentErrList;
struct JdbcConn;

// Right after a connect to PostgreSQL, before anything runs on it (uses
// jc_jniEnv): its JDBC driver's round trips are guarded, jc_guarded set; a
// warning of the connect (01000) goes on `notes` where it cannot be, and
// where the JDBC driver's query mode holds every result whole.
void JdbcGuardTrips(JdbcConn* c, AgentErrList* notes);
// Whether the server failed the transaction in an answer the JDBC driver
// has not read (the rest of a result's rows, asked for ahead or cut).
bool JdbcGuardFailedUnread(JdbcConn* c);
// Before a statement of a transaction runs under the JDBC driver's own
// savepoint: asks the guard to keep that savepoint for the rows of its
// result still to come. False where it cannot (no guard, or a JDBC driver
// that does not release its savepoint after each statement).
bool JdbcGuardKeepAutosave(JdbcConn* c);
// After that statement's execute: whether the guard keeps its savepoint.
bool JdbcGuardAutosaveKept(JdbcConn* c);
// Ends the savepoint the guard keeps: with `release` its release goes with
// the JDBC driver's next request (false where it cannot be now: the caller
// releases it); without, it is forgotten (rolled back to by the caller, or
// ended with its transaction).
bool JdbcGuardEndKept(JdbcConn* c, bool release);
// Before the driver's own transaction of a text of several statements
// ends: the rows the server still holds of its later results are read into
// files the guard answers their fetches from. 0, or ER_GENERAL with what
// failed (the server's failure in those rows, or a file that cannot take
// them) on `to`.
int JdbcGuardTakeRest(JdbcConn* c, AgentErrList* to);

// The database's own transaction state, and the transactions an application
// opens with SQL text while it works in autocommit mode.
//
// PostgreSQL's JDBC driver keeps the state the server reported last (idle,
// in a transaction, in a failed one) and tells it without a round trip.
// An application in autocommit mode may open a transaction with its own text
// (BEGIN, START TRANSACTION), which the JDBC driver does not take for one:
// its autocommit mode would let the driver's own transaction around a SELECT
// commit it. So while such a transaction is open the Java connection leaves
// autocommit mode (the JDBC driver then begins nothing, a transaction being
// open, and streams results as in any transaction), and the transaction is
// the application's as one opened with autocommit off is: a refused
// statement undoes itself alone (the JDBC driver's savepoint around each
// statement, the driver's own around a streaming result), the driver begins
// and ends nothing of its own, and once the application's text has ended
// the transaction the Java connection is back in autocommit mode before
// anything else runs. Only the end of transaction the application asks for
// (SQLEndTran) ends nothing: the transaction is the text's to end.
#pragma once
#include <jni.h>

struct JdbcConn;

enum class JdbcTxnState { Idle, Open, Failed, Unknown };

// After the connect (uses jc_jniEnv): keeps what reading the server's state
// needs, where the JDBC driver tells it.
void JdbcNoteTxnState(JdbcConn* c);
// The state the server reported last; Unknown where the driver cannot say.
JdbcTxnState JdbcServerTxn(JdbcConn* c, JNIEnv* env);

// Before and after an operation that may run statements on the connection:
// the Java connection follows the application's text transaction (out of
// autocommit mode while one is open, back in it once it ended). Nothing in
// the application's own transaction (autocommit off) or an XA connection.
void JdbcFollowTextTxn(JdbcConn* c, JNIEnv* env);
// Whether the connection works inside a transaction the application opened
// with SQL text (valid inside an operation, after JdbcFollowTextTxn).
bool JdbcInTextTxn(const JdbcConn* c);
// Whether the connection works inside a transaction of the application's,
// opened by turning autocommit off or with SQL text.
bool JdbcInAppTxn(const JdbcConn* c);

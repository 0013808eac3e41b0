// The most rows a SELECT can give, told by its text and the database's
// catalog without running it (PostgreSQL's).
//
// In autocommit mode a SELECT that may give a long result runs in a
// transaction of the driver's own, whose COMMIT is a round trip of its own
// (j-stream.h); one whose result is bounded to a row or a few is read whole
// at its execute by the JDBC driver all the same and needs none. The bound is
// taken only where it is certain:
// - VALUES of n rows: n;
// - a SELECT without FROM whose functions return no set (the catalog says so
//   of every function of each name it calls): one row;
// - a SELECT of aggregates without GROUP BY, calling no function that
//   returns a set: one row;
// - a SELECT of columns and values of one table (no function called, no
//   join) whose WHERE holds, among its conditions joined by AND, an equality
//   of each column of a primary key or unique index of that table (one of
//   plain columns, over the whole table, checked as each row changes; the
//   table not inherited from) with a value or parameter: one row.
// Anything else (a view, a join, a text the scan is not sure of) has no
// bound. Only functions of the database's own are trusted: one of the
// application's may be created anew returning a set. What the catalog says
// of a table's keys and a function's kind is asked once per connection and
// name, and asked again after any statement that may change what a name
// means (SET, RESET, DISCARD, CREATE, DROP, a transaction's end, set_config).
// Another connection may still drop a key: a SELECT bounded by a key (which
// only reads) runs with the JDBC driver told to stop one row past its bound,
// so that a result longer than the catalog said is never read whole into
// the Java heap nor streamed without the driver's savepoint; past the bound
// the statement runs again as any SELECT.
#pragma once
#include <cstdint>

struct JdbcConn;
struct JdbcStmt;

// The bound of the statement's SELECT text (uses js_jniEnv; the catalog's
// queries run on the statement's connection, their failures unseen):
// rows, or -1 for none. Kept with the prepared statement.
int64_t JdbcCatalogRowBound(JdbcStmt* s);
// Frees what the connection learnt of its catalog: for the bounds, and the
// type-information rows it keeps (conn/j-typerows.h).
void JdbcRowFactsFree(JdbcConn* c);
// What the connection learnt may no longer hold: it goes, and each
// statement's bound is taken anew; with `forms`, also what it remembers of
// its texts' forms (j-fetchsize.h, j-shortres.h), whose results may now be
// another table's.
void JdbcRowFactsForget(JdbcConn* c, bool forms = true);
// After a statement of the application ran (each SELECT row run, at its
// execute or its prepare, and any other statement): forgets what the
// connection learnt when the statement may have changed what a name means,
// and the type-information rows after any statement.
void JdbcRowFactsAfter(JdbcStmt* s);
// The row limit the Java statement runs the SELECT with (0: none): one past
// a bound that a key gave.
int32_t JdbcRowBoundLimit(JdbcStmt* s);
// After such a SELECT has its result: true when the result went past the
// bound (its rows read ahead tell it), the facts then forgotten and the
// statement's bound dropped: the caller closes the result and runs it again.
bool JdbcRowBoundBroken(JdbcStmt* s);

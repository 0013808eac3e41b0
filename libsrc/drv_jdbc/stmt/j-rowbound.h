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
// bound. What the catalog says of a table's keys and a function's kind is
// asked once per connection and name.
#pragma once
#include <cstdint>

struct JdbcConn;
struct JdbcStmt;

// The bound of the statement's SELECT text (uses js_jniEnv; the catalog's
// queries run on the statement's connection, their failures unseen):
// rows, or -1 for none. Kept with the prepared statement.
int64_t JdbcCatalogRowBound(JdbcStmt* s);
// Frees what the connection learnt of its catalog for the bounds.
void JdbcRowFactsFree(JdbcConn* c);

// SELECTs whose results are known to be short, run without the driver's
// own transaction.
//
// In autocommit mode a SELECT on a connection whose JDBC driver streams
// only inside a transaction runs in a transaction of the driver's own
// (j-stream.h), which costs a COMMIT round trip at its end: for a result of
// a row or two, that doubles what the statement takes. A plain JDBC program
// runs such a statement in autocommit mode, its result read whole at the
// execute. So the connection remembers the forms of SELECT text (the text
// with its numbers and quoted strings set aside) whose results came short;
// a text of such a form runs in autocommit mode, with the JDBC driver's row
// limit one above a short result, and is read ahead whole at its execute.
// A result that reaches the limit was not short after all: it is dropped
// unread, the form forgotten, and the statement runs again in the driver's
// transaction, which streams it. Only a text that calls no function (no
// parenthesis) and holds one statement (no ';') is taken, so that running it
// again changes nothing in the database.
// A SELECT whose rows come from Java as the application fetches them (any
// other connection, or inside the application's transaction) notes its
// form too when its result ended within the first fetch; a later text of
// that form has its first rows read at the execute, so that a short result
// is whole in the driver's memory once the execute returns, and its fetches
// and close enter no Java.
#pragma once
#include <cstdint>

struct JdbcStmt;

// The most rows of a short result.
constexpr int32_t kShortResultRows = 100;

// Before a SELECT runs where it would stream in the driver's transaction:
// when its form gave short results, sets the statement's row limit above a
// short result and returns true (the statement then runs without the
// transaction).
bool JdbcShortRunBegin(JdbcStmt* s);
// After the execute of a short run has its result (none, or one described):
// restores the statement's row limit and reads the result ahead. 0 when the
// result is short (read whole) or there is none; ER_TRUNCATED when it is
// not, the result then closed and the form forgotten, for the caller to run
// the statement again; or the reading's failure code.
int JdbcShortRunEnd(JdbcStmt* s);
// Restores the row limit of a short run that ends without its result (the
// execute failed); nothing for any other run.
void JdbcShortRunDone(JdbcStmt* s);
// After a result streamed in the driver's transaction was read ahead: its
// text's form gave a short result when the result came whole within
// kShortResultRows rows (none of them held for a long value).
void JdbcNoteShortResult(JdbcStmt* s);
// A SELECT's result read from Java at its fetches ended within the first
// kShortResultRows rows: its text's form gave a short result.
void JdbcNoteShortFetch(JdbcStmt* s);
// After a SELECT that reads its rows at its fetches has its result: when
// its text's form gave short results, the first kShortResultRows + 1 rows
// are read ahead now, within the execute's own call into Java (a failure
// is held for the first fetch). A result longer than that keeps the rest
// for its fetches, and the form is forgotten. 0, or ER_CANCELLED when the
// application cancelled the statement meanwhile.
int JdbcShortFormAhead(JdbcStmt* s);

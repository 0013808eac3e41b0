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

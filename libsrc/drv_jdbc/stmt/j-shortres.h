// SELECTs whose results are known to be short.
//
// In autocommit mode a SELECT on a connection whose JDBC driver streams
// only inside a transaction runs in a transaction of the driver's own
// (j-stream.h), which costs a COMMIT round trip at its end: for a result of
// a row or two, that doubles what the statement takes. A plain JDBC program
// runs such a statement in autocommit mode, its result read whole at the
// execute. The driver does so only where the result cannot grow past a
// short one: a text whose outermost query ends in a LIMIT (or FETCH FIRST
// ... ONLY) of at most kShortResultRows rows, and whose form gave a result
// of few bytes before (the JDBC driver holds such a result whole in its
// heap, so rows alone are no bound for large values). Any other SELECT may call
// functions that change the database, also where its text calls none
// (PostgreSQL's attribute notation, operators, views and rules call them),
// so it is never run a second time to stream what a first run in autocommit
// mode found longer: it streams in the driver's transaction from the start.
// A SELECT whose rows come from Java as the application fetches them (any
// other connection, or inside the application's transaction) notes its
// form (the text with its numbers and quoted strings set aside) when its
// result ended within the first fetch; a later text of that form has its
// first rows read at the execute, so that a short result is whole in the
// driver's memory once the execute returns, and its fetches and close enter
// no Java.
#pragma once
#include <cstdint>

struct JdbcStmt;

// The form of a SELECT text as far as its columns' types go: its quoted
// strings and its numbers outside parentheses set aside (a number inside
// them, a type's length say, may change a column's type). 0 for a text of
// several statements, or one the scan cannot be sure of.
uint64_t JdbcTypesFormKey(const char* sql);

// The most rows of a short result.
constexpr int32_t kShortResultRows = 100;

// Before a SELECT runs where it would stream in the driver's transaction:
// true when its text bounds its result to a short one and its form gave a
// short result before (the statement then runs without the transaction).
bool JdbcShortRunBegin(JdbcStmt* s);
// After the execute of a short run has its result (none, or one described):
// reads the result ahead. 0, or the reading's failure code when no row came
// before it (else the failure waits for the fetch after those rows).
int JdbcShortRunEnd(JdbcStmt* s);
// A short run ends without its result (the execute failed).
void JdbcShortRunDone(JdbcStmt* s);
// The most rows the text's outermost query gives by its own LIMIT or FETCH
// FIRST ... ONLY clause; -1 when the text sets none (or the scan cannot be
// sure of it).
int64_t JdbcTextRowBound(const char* sql);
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

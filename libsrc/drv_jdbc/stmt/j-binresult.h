// SELECT results in binary without statements shared on the server.
//
// PostgreSQL's JDBC driver gets a result in binary only for a statement it
// has made a prepared statement of the server's and described before the
// run. Here no such statement is handed from one statement to the next
// (j-common-ds), so a text run anew starts as a one-off statement whose
// results come as text. Converting text costs per value, which tells on a
// long result only: a SELECT whose result ran long, with a column that is
// not text, is remembered by its connection, and when its text is prepared
// again the new statement gets a server statement of its own, described at
// its first run (two round trips more), and reads its results in binary.
#pragma once

struct JdbcStmt;

// Rows a SELECT's result must hand out to be remembered as long: binary
// saves more on them than the describe's round trip costs.
constexpr unsigned kLongResultRows = 1000;

// Has the JDBC driver's statement made a prepared statement of the
// server's from its first execute (threshold 1), or also described before
// it so that its results come in binary (-1): PostgreSQL's
// setPrepareThreshold. A driver without it: nothing.
void JdbcServerPrepared(JdbcStmt* s, int threshold);
// As a statement's result closes: remembers its SELECT text when the
// result handed out kLongResultRows rows or more, of columns not all text.
void JdbcNoteResultLength(const JdbcStmt* s);
// After a SELECT's Java statement is prepared: one whose text ran long
// before reads its results in binary.
void JdbcBinaryForLongText(JdbcStmt* s);

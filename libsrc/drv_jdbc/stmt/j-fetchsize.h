// The rows the JDBC driver brings a round trip (its fetch size), bounded by
// bytes.
//
// A JDBC driver that streams a result (PostgreSQL's inside a transaction)
// holds the rows of a round trip whole in the Java heap, as they arrived
// (PostgreSQL's a bytea as text, twice its size), and the rows of the round
// trip before them while it reads: asked for rows by count, a result of
// large values fills the heap. So the block reader asks for no more rows a
// round trip than kFetchBytes of the widest row it read take, at most the
// statement's fetch size. Before the first row of a result nothing is known
// of its rows: a SELECT whose text gave no result on the connection before
// asks for kFirstFetchRows rows in its first round trip (a result of one
// row still comes whole in it), and so does one whose columns may hold long
// values: an earlier result's rows say nothing of the next one's. One whose
// text gave a result of other columns before asks for as many as the
// widest row those columns' types allow, and so does a statement run again.
// A text of several statements keeps the statement's fetch size for its
// first round trip.
#pragma once
#include <cstdint>

struct JdbcStmt;

// Bytes of values the rows of a round trip may take (the reader's
// FETCH_BYTES).
constexpr int64_t kFetchBytes = int64_t{8} << 20;
// Rows of the first round trip of a SELECT whose rows are not known.
constexpr int32_t kFirstFetchRows = 2;

// The fetch size a Java statement just made for the statement's text gets
// (0: none).
int32_t JdbcFirstFetchRows(const JdbcStmt* s);
// As the block reader of a SELECT's result goes: remembers for its text the
// widest row the reader read, and gives the Java statement, for its next
// run, the fetch size that row allows. Nothing when no row was read, or
// when the reading failed. Uses
// js_jniEnv; nothing of the statement's messages changes.
void JdbcNoteRowWidth(JdbcStmt* s);

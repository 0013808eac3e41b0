// The rows the JDBC driver brings a round trip (its fetch size), bounded by
// bytes, not by the rows of a fetch block.
//
// A JDBC driver that streams a result (PostgreSQL's inside a transaction)
// holds the rows of a round trip whole in the Java heap, as they arrived
// (PostgreSQL's a bytea as text, twice its size), and the rows of the round
// trip before them while it reads: asked for rows by count, a result of
// large values fills the heap; asked for a fetch block's rows, a result of
// small ones costs a round trip every few kB. So a round trip brings as
// many rows as the heap lets die young (the block reader's budget: half the
// young generation's survivor space, 512 kB with the driver's default heap,
// more with a larger one, at most kTripBytes) of rows like the widest it
// read, each with its objects in the JDBC driver's heap (JdbcRowBytes),
// however many rows a fetch block holds. Before the first row of a result
// nothing is known of its rows: a SELECT whose row width nothing tells asks
// for kFirstFetchRows rows in its first round trip (a result of one row
// still comes whole in it), and so does one whose columns may hold long
// values: an earlier result's rows say nothing of the next one's. One whose
// columns' types bound its row, known from its description (a statement
// described before it runs) or from an earlier result of a text of its
// form (JdbcTypesFormKey), asks for as many rows as kFirstTripBytes of that
// row take: by their types, text takes the most bytes its characters may,
// several times what most text takes. A text of several statements asks for
// kFirstFetchRows rows of each of its results: the first round trip brings
// those of all of them at once.
#pragma once
#include <cstdint>

struct AgentErrList;
struct JdbcConn;
struct JdbcStmt;


// What the rows of one round trip may take in the JDBC driver's heap at
// most, once rows of the result were read (the block reader bounds it by
// the heap), and in the result's first round trip.
constexpr int64_t kTripBytes = int64_t{8} << 20;
constexpr int64_t kFirstTripBytes = int64_t{1} << 20;
// Rows of the first round trip of a SELECT whose rows are not known.
constexpr int32_t kFirstFetchRows = 2;

// What a row of `columns` columns whose values take `values` bytes (text
// and bytes as delivered) takes in a JDBC driver's heap: its values and an
// object or two for the row and for each value.
int64_t JdbcRowBytes(int64_t values, int columns);
// The fetch size a Java statement of the statement's text gets before it
// runs (0: none): the rows of its result's first round trip.
int32_t JdbcFirstFetchRows(const JdbcStmt* s);
// Before a SELECT of the statement runs: gives its Java statement the fetch
// size of JdbcFirstFetchRows when it has another (a hint: a driver that
// refuses it reads as it would have). Uses js_jniEnv; nothing of the
// statement's messages changes.
void JdbcFitFirstFetch(JdbcStmt* s);
// As the block reader of a SELECT's result goes: remembers for its text's
// form the row its columns' types allow, or forgets it where a column may
// hold a long value.
void JdbcNoteRowWidth(JdbcStmt* s);
// A SELECT of the statement failed: its form's row is forgotten, so that
// a first round trip sized by it (its table since changed, say) is not
// asked for again.
void JdbcForgetRowWidth(JdbcStmt* s);

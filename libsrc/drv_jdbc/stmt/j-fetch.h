// Fetching rows of an agent statement's result into a DATASET, a block of
// rows per Java call.
#pragma once
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "agent/agent_err.h"
#include "drv_jdbc/stmt/j-blockstore.h"
#include "rowset/dataset.h"

struct JdbcStmt;

// The reader of the current result, made at its first fetch: the Java
// object and, per Java column read, what the reader makes of the value, the
// dataset column it goes to and where its values lie in the reader's arrays.
struct JdbcFetchPlan {
    jobject reader = nullptr;   // global reference
    std::vector<int> kinds;
    std::vector<int> target;
    std::vector<int> intAt;
    std::vector<int> longAt;
    int intsPerRow = 0;
    int longsPerRow = 0;
    // The row (from 1) of the last block fetched whose long values the
    // reader holds, to be read in pieces (DRV_GetLongData); 0 for none.
    int32_t pieceRow = 0;
    // Long values of the last fetch's rows that lie in the result's file,
    // left unread in their cells (IND_LONGDATA) for DRV_GetLongData: the
    // row and column (from 1), where the value lies and its bytes.
    struct FilePiece {
        int32_t row;
        int32_t column;
        int64_t fileAt;
        uint64_t bytes;
    };
    std::vector<FilePiece> filePieces;
    // The reader reads the current result (false once its end was read and
    // its result set closed); text comes as UTF-8 (else the code page's).
    bool onResult = true;
    bool utf8 = false;
};

// Long values of more bytes than this stay in the reader when a fetch may
// leave them unread.
constexpr int32_t kLongValueInline = 1 << 20;

// Agent slot 19: lays rows out from the column descriptions and fills up to
// maxRows rows; 0 rows with result 0 at the end. rows is empty or holds a
// block of an earlier fetch, whose buffers are refilled where they fit
// (anything else it holds is freed). A procedure call fetched with maxRows
// 0 answers its output parameters instead. Rows marked DSF_LONG_PIECES or
// DSF_FEWER_ROWS may come fewer than asked for, before the end: the rows of
// one call into Java, which ends once their values take about a MiB; any
// other caller gets every row it asked for. Into rows marked
// DSF_LONG_PIECES a long value of more than kLongValueInline bytes is left
// unread (IND_LONGDATA, an empty long cell) and the block ends with its row:
// DRV_GetLongData reads it in pieces.
int DRV_Fetch(int32_t stmt, uint16_t maxRows, DATASET* rows);

// Once every row of the current result is in the driver's memory (read
// ahead whole, or the last block fetched), nothing more is wanted of Java:
// its result set is closed and the reader let go now, inside the operation
// that read the end, so that fetching the rest and closing the result enter
// no Java. Nothing for a result still read from Java, a procedure call's,
// a catalog's, one streaming in the driver's transaction or one whose long
// values the reader holds.
void JdbcEndJavaResult(JdbcStmt* s);
// Closes the current result's result set and lets the reader go of its
// buffers, where no value of the last fetch waits in the reader: the rows
// still to be handed out all lie in the driver's memory and file (read
// ahead to the end, or past a failure that ended the result).
void JdbcCloseJavaResult(JdbcStmt* s);
// Whether the current result needs nothing more of Java (none, or one whose
// result set was closed, its reader holding no long values), and it does not
// stream in the driver's transaction: its close only lets go of references.
bool JdbcJavaResultEnded(const JdbcStmt* s);
// Forgets the long values the reader holds for the last block (uses the
// statement's js_jniEnv), and where the last fetch's values kept in the
// result's file lie.
void JdbcReleasePieces(JdbcStmt* s);
// A long value of the last fetch's rows that lies in the result's file:
// null for none.
const JdbcFetchPlan::FilePiece* JdbcFilePieceAt(const JdbcStmt* s, uint32_t column, uint32_t row);

// Reads rows of the current result ahead (up to the statement's row limit)
// until it ends, the blocks read take `limit` bytes or a row has a long
// value of more than kLongValueInline bytes, which stays in the reader
// (JdbcAhead::held): such a result is one that streams. A cancel of the
// statement stops the reading between two blocks with ER_CANCELLED. 0 or
// the failure's code; the rows read before a failure are kept all the same.
int JdbcReadAhead(JdbcStmt* s, size_t limit);
// JdbcReadAhead of at most `rows` rows: the result is whole when it ended
// within them.
int JdbcReadAheadRows(JdbcStmt* s, uint32_t rows);
// Reads the rest of the current result ahead, however large: what passes
// the bound of memory goes to the result's file, and so does every long
// value of more than kLongValueInline bytes (those of a held row too), in
// pieces, never whole in memory. A cancel of `by`, the statement it is read for,
// stops the reading between two blocks with ER_CANCELLED, posted on `by`:
// the result goes on from where it stopped.
int JdbcHoldRest(JdbcStmt* s, JdbcStmt* by);
// Whether rows read ahead are still to be handed out.
bool JdbcAheadHasRows(const JdbcStmt* s);
// Keeps the failure that ended a reading ahead, with the statement's
// messages, for the fetch after the last row read before it.
void JdbcAheadFail(JdbcStmt* s, int rc);
// Frees the rows read ahead (uses nothing of Java).
void JdbcAheadFree(JdbcStmt* s);

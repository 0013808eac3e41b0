// Fetching rows of an agent statement's result into a DATASET, a block of
// rows per Java call.
#pragma once
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "agent/agent_err.h"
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
};

// Agent slot 19: lays rows out from the column descriptions and fills up to
// maxRows rows (one row when the result has a LONGVARCHAR or LONGVARBINARY
// column); 0 rows with result 0 at the end. rows is empty or holds a block
// of an earlier fetch, whose buffers are refilled where they fit (anything
// else it holds is freed). A procedure call fetched with
// maxRows 0 answers its output parameters instead.
int DRV_Fetch(int32_t stmt, uint16_t maxRows, DATASET* rows);

// Rows of the current result read ahead of the fetches, in blocks laid out
// as the fetch lays out its rows; the fetches hand them out before they
// read more from Java.
struct JdbcAhead {
    std::deque<DATASET> blocks;
    int32_t next = 0;        // the next row of the first block
    bool whole = false;      // the blocks hold the rest of the result
    size_t bytes = 0;        // what the blocks read so far took
    AgentErrList failure{};  // the messages of the failure that ended the reading
};

// What a result may take in the driver's memory to be read whole at its
// execute: a result within it ends the driver's own transaction before the
// execute returns.
constexpr size_t kReadAheadBytes = size_t{16} << 20;

// Reads rows of the current result ahead (up to the statement's row limit)
// until it ends or the blocks read take `limit` bytes. 0 or the failure's
// code; the rows read before a failure are kept all the same.
int JdbcReadAhead(JdbcStmt* s, size_t limit);
// Reads the rest of the current result ahead, however large.
int JdbcHoldRest(JdbcStmt* s);
// Keeps the failure that ended a reading ahead, with the statement's
// messages, for the fetch after the last row read before it.
void JdbcAheadFail(JdbcStmt* s, int rc);
// Frees the rows read ahead (uses nothing of Java).
void JdbcAheadFree(JdbcStmt* s);

// The decimal text of v as Long.toString writes it, into out (room for 20
// characters; no terminator); returns its length.
uint32_t JdbcDecimalText(int64_t v, char* out);


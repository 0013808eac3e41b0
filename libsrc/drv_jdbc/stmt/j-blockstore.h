// The store of the blocks of rows a result has read ahead: each block as
// the block reader handed it over, its arrays cut to the rows read, so that
// a text or byte value takes its own length, not its column's declared
// width. It keeps at most kReadAheadBytes of a result's blocks in memory
// (and one block more); blocks past that (the rest of a result set aside
// for another statement) go to a temporary file of the result's own and
// come back one at a time. It calls nothing of Java and decides nothing of
// when rows are read ahead or handed out (j-readahead.cpp does).
#pragma once
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "agent/agent_err.h"
#include "rowset/dataset.h"

// What a result's rows read ahead may take in memory: a result within it is
// read whole at its execute, which then ends the driver's own transaction.
constexpr size_t kReadAheadBytes = size_t{16} << 20;

// Bytes of zeros past the last text value of a block: the fetch moves a
// short text with fixed-size copies of 16 bytes.
constexpr size_t kAheadSlack = 16;

// The length a long value has in a block's ints once it was read whole
// after the block (its offset slot then indexes `whole`).
constexpr jint kTakenWhole = -3;
// The same for a long value kept in the result's file, read from there as
// the application takes it (whole, or in pieces).
constexpr jint kInFile = -4;

// One block of rows in the reader's layout with the block's own row count
// as the stride: column c's values take ints from intAt[c] * rows (its int
// slots per row), longs from longAt[c] * rows and nulls from c * rows.
struct JdbcAheadBlock {
    int32_t rows = 0;
    std::vector<jint> ints;
    std::vector<jlong> longs;
    std::vector<jbyte> nulls;
    std::vector<uint8_t> bytes;   // the values' bytes and kAheadSlack zeros
    std::vector<jchar> chars;
    // Long values the reader held for the block's last row, read whole
    // afterwards (kTakenWhole): a heap block ended by a zero unit, which
    // goes to the cell that hands the value out (data then null).
    struct Whole {
        void* data;
        size_t bytes;
        int64_t fileAt = -1;   // kInFile: where the value lies in the result's file (data null)
    };
    std::vector<Whole> whole;
    // Blocks in the result's file, one after the other (the arrays then
    // empty, rows their rows): where the first lies, and how many there are.
    int64_t fileAt = -1;
    uint32_t fileBlocks = 0;
};

// Rows of the current result read ahead of the fetches; the fetches hand
// them out before they read more from Java.
struct JdbcAhead {
    std::deque<JdbcAheadBlock> blocks;
    int32_t next = 0;        // the next row of the first block
    uint64_t rows = 0;       // the rows not yet handed out
    bool whole = false;      // the blocks hold the rest of the result
    // The last row read holds long values left in the reader: the result
    // stays on that row, and nothing more is read ahead before they are
    // handed out in pieces or read whole.
    bool held = false;
    size_t bytes = 0;        // what the blocks read so far took
    size_t inMemory = 0;     // what the blocks in memory take now
    int file = -1;           // the result's temporary file, once it has one
    int64_t fileEnd = 0;
    uint64_t fileBound = 0;  // the most the file may take (plat_temp_bound when it was made)
    int64_t runEnd = -1;     // where the last run of blocks in the file ends
    AgentErrList failure{};  // the messages of the failure that ended the reading
    // A small block handed out, emptied, whose arrays the next block read
    // fills: a short result read anew takes no new arrays.
    JdbcAheadBlock spare;
};

// What a block takes in memory.
size_t JdbcAheadBlockBytes(const JdbcAheadBlock& b);
// Frees a block's arrays and the long values it still owns.
void JdbcAheadBlockFree(JdbcAheadBlock* b);
// Adds a block read to the rows read ahead (none of them read whole yet):
// in memory while they take less than kReadAheadBytes, or when inMemory is
// set (a block whose last row the reader holds), else in the result's file. 0, or ER_GENERAL / ER_NO_MEMORY with a message on errors (the file
// cannot be made or written), the block then freed.
int JdbcAheadKeep(JdbcAhead* a, JdbcAheadBlock&& b, bool inMemory, AgentErrList* errors);
// Brings the first block back into memory when it lies in the file (the
// blocks after it there stay). 0, or ER_GENERAL / ER_NO_MEMORY with a
// message on errors.
int JdbcAheadLoadFirst(JdbcAhead* a, AgentErrList* errors);
// Appends n bytes to the result's file (made at the first use); *at where
// they lie. 0, or ER_GENERAL with a message on errors.
int JdbcAheadFileAppend(JdbcAhead* a, const void* data, size_t n, int64_t* at, AgentErrList* errors);
// Reads n bytes of the result's file at `at`. 0, or ER_GENERAL with a
// message on errors.
int JdbcAheadFileRead(const JdbcAhead* a, int64_t at, void* data, size_t n, AgentErrList* errors);
// Frees the first block, which the fetches handed out.
void JdbcAheadDropFirst(JdbcAhead* a);
// Frees every block and closes the file (uses nothing of Java).
void JdbcAheadClear(JdbcAhead* a);
// An empty block for the next rows read, with the arrays of the spare.
JdbcAheadBlock JdbcAheadNewBlock(JdbcAhead* a);
// The rows read ahead of a result about to be read, empty: *spare (the
// last result's, emptied) or a new one.
JdbcAhead* JdbcAheadTake(JdbcAhead** spare);
// Empties a (nothing of Java used) and keeps it as *spare for the next
// result, or frees it when there is one.
void JdbcAheadPutBack(JdbcAhead* a, JdbcAhead** spare);

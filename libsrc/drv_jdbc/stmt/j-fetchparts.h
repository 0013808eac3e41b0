// What the files of the fetch share (not for other files): the layout of a
// block the reader hands over, and the steps one file takes from another.
#pragma once
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "agent/agent_err.h"
#include "drv_jdbc/stmt/j-blockstore.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "rowset/dataset.h"
#include "rowset/readkind.h"

struct JdbcStmt;

namespace jfetch {

// Rows per Java call when a result is read ahead, and what the values of
// the rows of one Java call may take at most: the row that reaches it ends
// the block (a block keeps one row whatever it takes).
constexpr int32_t kAheadBlockRows = 1000;
constexpr size_t kAheadBlockBytes = size_t{1} << 20;

// The length a long value left in the reader has in the reader's arrays.
constexpr jint kLeftInReader = -2;

// Slots of a value of the kind in the reader's arrays.
inline int intSlots(int kind)
{
    return kReadKinds[kind].ints;
}

inline int longSlots(int kind)
{
    return kReadKinds[kind].longs;
}

// Where a fetch puts the long values that lie in the result's file: left
// unread for DRV_GetLongData (pieces), else read whole into their cells.
struct InFileValues {
    const JdbcAhead* ahead;
    bool pieces;
    std::vector<JdbcFetchPlan::FilePiece>* out;
    AgentErrList* errors;
};

struct BlockArrays {
    const jint* ints;
    const jlong* longs;
    const jbyte* nulls;
    const uint8_t* bytes;
    size_t byteCapacity;   // the length of the byte buffer
    const jchar* chars;
    int32_t blockRows;   // the block the reader was asked for: the stride of its columns
    int32_t firstRow;    // the block's row the copy starts from
    // Long values read whole after the block (kTakenWhole), which the cells
    // take over.
    JdbcAheadBlock::Whole* whole;
    size_t byteCount;    // the bytes and chars the values take
    size_t charCount;
    const InFileValues* inFile = nullptr;   // for blocks read ahead
};

// j-fetchplan.cpp: the reader of the current result and its plan; the
// columns a fetch reads.
int makePlan(JdbcStmt* s, const DATASET* rows, int readCols, JdbcFetchPlan** out);
int readColumns(const JdbcStmt* s);

// j-blockread.cpp: a block read with one Java call, copied into rows or
// kept as a block of its own.
int readBlock(JdbcStmt* s, JdbcFetchPlan& plan, int32_t want, DATASET* rows, int32_t first, int32_t* got,
              int32_t deferAbove = 0);
int readPacked(JdbcStmt* s, JdbcFetchPlan& plan, int32_t want, JdbcAheadBlock* b, int32_t* got, int32_t deferAbove);

// j-blockcopy.cpp: the copy of a block's rows into a dataset's cells, and
// into a block of their own.
int copyBlock(const JdbcFetchPlan& plan, const BlockArrays& a, int32_t n, DATASET* rows, int32_t first,
              int32_t* copied);
void packBlock(const JdbcFetchPlan& plan, const BlockArrays& a, int32_t n, JdbcAheadBlock* b);

// j-readahead.cpp: when rows are read ahead, and their handing out.
uint32_t rowsLeft(const JdbcStmt* s);
int serveAhead(JdbcStmt* s, int32_t want, DATASET* rows, bool pieces, int32_t* got, bool* ends);

}  // namespace jfetch

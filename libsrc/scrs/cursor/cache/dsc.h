// The dataset cache: a copy of a cursor's rows (a static result, a keyset)
// that stays in memory up to a limit and beyond it lives in a pair of
// temporary cache files, of which only a window of rows is in memory.
// The static snapshot is a static cursor's use of one.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct AgentBinding;
struct DATASET;

constexpr int32_t DSC_STATE_MEMORY = 0;   // every row in memory
constexpr int32_t DSC_STATE_OPEN = 1;     // files open, nothing written yet
constexpr int32_t DSC_STATE_FILES = 2;    // every row in the files

constexpr int32_t kDscFetchRows = 200;     // rows per agent fetch (fewer where their values take more than a MiB)
constexpr int32_t kDscMemoryRows = 5000;   // beyond this the rows go to the files
constexpr uint64_t kDscMemoryBytes = uint64_t{16} << 20;   // and beyond what this many bytes hold
constexpr int32_t kDscScrollRows = 1000;   // rows read ahead for a move next to the rows held
constexpr uint64_t kDscScrollBytes = uint64_t{8} << 20;    // and no more than this many bytes of them hold

struct DSC {
    int32_t dsc_state;
    FILE* dsc_dataFile;
    FILE* dsc_indexFile;
    int32_t dsc_windowRows;   // rows read ahead from the files for NEXT and PRIOR
    int32_t dsc_rowCount;     // rows cached so far
    int32_t dsc_fetchRows;    // rows per agent fetch while filling (0: kDscFetchRows)
    int32_t dsc_errno;        // why the files could not be made or written (errno; 0: they could)
    uint64_t dsc_bytes;       // what the rows cached take in memory (DS_RowBytes), all of them
};

void dsc_Init(DSC* dsc);
// What a failure of the files (dsc_errno) tells the application: the
// folder and the system's reason.
std::string dsc_FailureText(const DSC* dsc);
// Closes (and so removes) both files; back to the memory state.
void DSC_Close(DSC* dsc);
// Reads the whole result of an agent statement into the cache, 200 rows per
// fetch (fewer where their values take more than a MiB); rows holds
// everything (memory) or nothing (files) afterwards: the rows stay in
// memory while they are at most kDscMemoryRows and take at most
// kDscMemoryBytes.
// *rowCount (when given) gets the rows read so far, also on failure.
int dsc_Fill(DSC* dsc, AgentBinding* binding, int32_t stmt, DATASET* rows, int32_t* rowCount);
// As dsc_Fill, stopping once the cache holds at least `upto` rows; *done
// tells whether the result's end was reached.
int dsc_FillTo(DSC* dsc, AgentBinding* binding, int32_t stmt, DATASET* rows, int32_t upto, int32_t* rowCount,
               bool* done);
// Adds rows already fetched: in memory up to the limit, then to the files.
// `more` keeps its buffers with no rows in use, for the next fetch to refill.
int dsc_Add(DSC* dsc, DATASET* rows, DATASET* more);
// Makes rows [first, first + count) present in rows, reading them from the
// files when needed: a move next to the rows held reads ahead in its
// direction (at least twice the count, and no more rows than
// kDscScrollBytes hold at the cache's mean row), any other request reads
// just its rows; *windowStart is the absolute row of rows' row 0 (-1: nothing
// loaded). Rows in memory: nothing to do.
int dsc_Window(DSC* dsc, int32_t first, int32_t count, int32_t* windowStart, DATASET* rows);

// Static snapshot.
struct SS {
    DATASET* ss_rows;         // all rows, or the current window of the files
    int32_t ss_windowStart;   // absolute row of ss_rows' first row; -1 none loaded
    int32_t ss_nextRead;      // next row read sequentially; -2 at the end
    DSC ss_cache;
};

int SS_New(SS** out);
void SS_Clear(SS* ss);
void SS_Free(SS** ss);
// Reads the whole result of an agent statement into the snapshot.
int SS_GetRsltSet(SS* ss, AgentBinding* binding, int32_t stmt, int32_t* rowCount);
// Reads on until the snapshot holds `upto` rows or the result ends (*done).
int SS_ReadTo(SS* ss, AgentBinding* binding, int32_t stmt, int32_t upto, int32_t* rowCount, bool* done);
// Copies up to count rows from start (-1: the next sequential row) into *out
// (allocated when null), long values duplicated.
int SS_GetRows(SS* ss, int32_t start, int32_t count, DATASET** out);

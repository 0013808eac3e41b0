/*
 * Holds a cursor's fetched rows in memory until they pass a row or byte limit, then moves them to
 * two temporary files, after which the DATASET holds only a window of them. dsc_FillTo pulls
 * blocks through the agent's DRV_Fetch and hands them to dsc_Add, which counts them and decides on
 * the move; dsc_Window later loads the range a reader needs. The SS functions join one such cache
 * to its rows, a sequential read position and the window's start, where -1 means that no window is
 * loaded.
 */
#include "scrs/cursor/cache/dsc.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "plat/plat_proc.h"
#include "rowset/dataset.h"
#include "scrs/cursor/cache/rowio.h"
#include "util/utalloc.h"
#include "util/utlog.h"

namespace {

// A temporary file: created exclusively, mode 0600 and unlinked at once, so
// that nothing is left behind whatever ends the process.
FILE* openTemp()
{
    const int fd = plat_temp_file("zdxtmp");
    if (fd < 0) return nullptr;
    FILE* fp = fdopen(fd, "wb+");
    // fdopen takes over the descriptor only when it succeeds; after a failure it is still ours to
    // close.
    if (!fp) ::close(fd);
    return fp;
}

// A failure of the files, with the system's reason kept for the message.
int filesFailed(DSC* dsc, int err)
{
    dsc->dsc_errno = err ? err : EIO;
    return ER_GENERAL;
}

int dscOpen(DSC* dsc)
{
    if (dsc->dsc_dataFile) return 0;
    dsc->dsc_dataFile = openTemp();
    dsc->dsc_indexFile = dsc->dsc_dataFile ? openTemp() : nullptr;
    // Also true when the data file itself failed, since the index file is then never tried. errno
    // is saved before fclose can change it.
    if (!dsc->dsc_indexFile) {
        const int err = errno;
        if (dsc->dsc_dataFile) fclose(dsc->dsc_dataFile);
        dsc->dsc_dataFile = nullptr;
        return filesFailed(dsc, err);
    }
    // The files exist but hold no rows yet; dsc_Add moves on to DSC_STATE_FILES only after the
    // rows are written.
    dsc->dsc_state = DSC_STATE_OPEN;
    log_debug("dsc_Open: Opened temporary files for pDSC=%p", static_cast<void*>(dsc));
    return 0;
}

void emptyRows(DATASET* ds)
{
    // Keeps the layout; the cells go.
    DS_AllocRows(ds, 0);
    ds->ds_nrows = 0;
}

// A block handed on: its buffers stay for the agent's next fetch, which
// refills them (or frees them when they do not fit).
void blockDone(DATASET* ds)
{
    ds->ds_nrows = 0;
}

}  // namespace

void dsc_Init(DSC* dsc)
{
    if (!dsc) return;
    *dsc = DSC{};
    dsc->dsc_state = DSC_STATE_MEMORY;
    dsc->dsc_windowRows = kDscScrollRows;
}

std::string dsc_FailureText(const DSC* dsc)
{
    return "The cursor's temporary cache files cannot be written in " + plat_temp_dir() + ": " +
           s_strerror(dsc->dsc_errno);
}

// Brings the cache back to empty and in memory, ready for another result. dsc_windowRows and
// dsc_fetchRows are left alone, so settings outlast a close.
void DSC_Close(DSC* dsc)
{
    if (!dsc) return;
    if (dsc->dsc_dataFile) {
        fclose(dsc->dsc_dataFile);
        log_debug("DSC_Close: Closed temporary files for pDSC=%p", static_cast<void*>(dsc));
    }
    if (dsc->dsc_indexFile) fclose(dsc->dsc_indexFile);
    dsc->dsc_dataFile = dsc->dsc_indexFile = nullptr;
    dsc->dsc_state = DSC_STATE_MEMORY;
    dsc->dsc_rowCount = 0;
    dsc->dsc_errno = 0;
    dsc->dsc_bytes = 0;
}

// Takes in one fetched block. A null more means the block was fetched into rows directly, and
// dsc_rowCount, not yet updated, then tells where the new rows begin.
int dsc_Add(DSC* dsc, DATASET* rows, DATASET* more)
{
    // Once the rows are in the files, `rows` only ever holds a window: new
    // rows go straight to the files.
    if (dsc->dsc_state == DSC_STATE_FILES) {
        if (!more || more->ds_nrows == 0) return 0;
        const uint64_t bytes = DS_RowBytes(more, 0, more->ds_nrows);
        // Cleared so that an old errno is not reported as the reason; a failure that sets none is
        // recorded as EIO. The counts grow only after the append has succeeded.
        errno = 0;
        if (!rowio_Append(dsc->dsc_dataFile, dsc->dsc_indexFile, more)) return filesFailed(dsc, errno);
        dsc->dsc_rowCount += more->ds_nrows;
        dsc->dsc_bytes += bytes;
        blockDone(more);
        return 0;
    }
    // The rows new in memory: fetched into `rows` itself, or appended from more.
    const int32_t before = more ? rows->ds_nrows : dsc->dsc_rowCount;
    if (more && more->ds_nrows > 0 && rows->ds_ncols == 0) {
        // The cells change owner here: more is reset afterwards, so the caller's DS_Free of it
        // cannot release what rows now holds.
        DS_Free(rows);
        *rows = *more;   // the first rows: taken over as they are
        *more = DATASET{};
    } else if (more && more->ds_nrows > 0) {
        if (int rc = DS_AppendRows(rows, more)) return rc;
    }
    if (more) blockDone(more);
    // Measures just the new rows: with 100 held and 50 appended, the range is 100 to 150, and
    // earlier rows are not counted twice.
    dsc->dsc_bytes += DS_RowBytes(rows, before, rows->ds_nrows);
    dsc->dsc_rowCount = rows->ds_nrows;
    if (rows->ds_nrows <= kDscMemoryRows && dsc->dsc_bytes <= kDscMemoryBytes) return 0;
    if (int rc = dscOpen(dsc)) return rc;
    errno = 0;
    // Writes out everything gathered so far. The state changes and rows is emptied only once this
    // succeeds; whoever keeps a window start must then set it to -1.
    if (!rowio_ReadRange(ROWIO_WRITE, dsc->dsc_dataFile, dsc->dsc_indexFile, rows, 0, 0))
        return filesFailed(dsc, errno);
    dsc->dsc_state = DSC_STATE_FILES;
    emptyRows(rows);
    return 0;
}

// Fetches until upto rows are cached or a fetch brings none. Only the latter sets *done: with upto
// 100 and blocks of 50, two fetches end the loop with *done false, even if no row is left.
// *rowCount is filled in on failure too.
int dsc_FillTo(DSC* dsc, AgentBinding* binding, int32_t stmt, DATASET* rows, int32_t upto, int32_t* rowCount,
               bool* done)
{
    if (!dsc || !binding || !rows) return ER_GENERAL;
    auto* fetch = binding->ops->DRV_Fetch;
    DATASET more{};
    int rc = 0;
    if (done) *done = false;
    // The second condition makes one fetch happen even for an upto of 0, so that rows can get its
    // column layout.
    while (dsc->dsc_rowCount < upto || (dsc->dsc_rowCount == 0 && rows->ds_ncols == 0)) {
        // The first block goes straight into rows, saving a copy; once rows has columns or the
        // files are in use, blocks pass through more.
        const bool direct = rows->ds_ncols == 0 && dsc->dsc_state != DSC_STATE_FILES;
        DATASET* into = direct ? rows : &more;
        // Rows of large values come a few at a time.
        into->ds_flags |= DSF_FEWER_ROWS;
        const int32_t before = into->ds_nrows;
        if ((rc = fetch(stmt, static_cast<uint16_t>(dsc->dsc_fetchRows > 0 ? dsc->dsc_fetchRows : kDscFetchRows),
                        into)))
            break;
        const int32_t got = into->ds_nrows - before;
        if (got > 0) rc = dsc_Add(dsc, rows, direct ? nullptr : &more);
        if (rc) break;
        if (got == 0) {
            if (done) *done = true;
            break;
        }
    }
    if (rowCount) *rowCount = dsc->dsc_rowCount;
    DS_Free(&more);
    return rc;
}

int dsc_Fill(DSC* dsc, AgentBinding* binding, int32_t stmt, DATASET* rows, int32_t* rowCount)
{
    return dsc_FillTo(dsc, binding, stmt, rows, INT32_MAX, rowCount, nullptr);
}

// Makes rows cover the range asked for where it can. While the cache is in memory rows already
// holds everything, so nothing is read and *windowStart stays as it is.
int dsc_Window(DSC* dsc, int32_t first, int32_t count, int32_t* windowStart, DATASET* rows)
{
    if (!dsc || !windowStart || !rows) return ER_GENERAL;
    if (dsc->dsc_state != DSC_STATE_FILES) return 0;
    if (count < 1) count = 1;
    const int64_t ws = *windowStart;
    const int64_t we = ws + rows->ds_nrows;
    if (ws != -1 && first >= ws && static_cast<int64_t>(first) + count <= we) return 0;
    // A move next to the rows held (NEXT, PRIOR) reads ahead in its
    // direction; a jump (ABSOLUTE, a bookmark, a key looked up) reads just
    // the rows asked for, so that it costs what it returns.
    int32_t start = first;
    int32_t n = count;
    // With rows 100 to 149 held and a count of 10, a first from 90 to 150 is next to them. For a
    // window of 100 small rows, first 150 reads on from 150, while first 90 starts at 90 + 10 -
    // 100 = 0, so the rows asked for come last.
    if (ws != -1 && first >= ws - count && first <= we) {
        const uint64_t mean = dsc->dsc_rowCount > 0 ? dsc->dsc_bytes / static_cast<uint64_t>(dsc->dsc_rowCount) : 0;
        const int32_t held = mean > 0 ? static_cast<int32_t>(std::min<uint64_t>(kDscScrollBytes / mean, INT32_MAX))
                                      : dsc->dsc_windowRows;
        // Large rows shrink the window to what fits in kDscScrollBytes, but never below twice the
        // count.
        n = std::max(2 * count, std::min(dsc->dsc_windowRows, held));
        if (first < ws) start = first + count - n;
    }
    if (start < 0) start = 0;
    // A start past the end falls back to the last row; SS_GetRows then finds nothing available at
    // first and returns an empty set.
    if (start >= dsc->dsc_rowCount) start = dsc->dsc_rowCount > 0 ? dsc->dsc_rowCount - 1 : 0;
    *windowStart = -1;
    // *windowStart is -1 during the read, so after a failure no later call takes the freed rows
    // for a loaded window.
    if (!rowio_ReadRange(ROWIO_READ, dsc->dsc_dataFile, dsc->dsc_indexFile, rows, start, n)) {
        DS_Free(rows);
        return ER_GENERAL;
    }
    *windowStart = start;
    return 0;
}

int SS_New(SS** out)
{
    if (!out) return ER_GENERAL;
    *out = nullptr;
    auto* ss = static_cast<SS*>(calloc(1, sizeof(SS)));
    DATASET* rows = static_cast<DATASET*>(calloc(1, sizeof(DATASET)));
    // Either allocation may have failed; free accepts null, so both are released alike.
    if (!ss || !rows) {
        free(ss);
        free(rows);
        return ER_NO_MEMORY;
    }
    ss->ss_rows = rows;
    dsc_Init(&ss->ss_cache);
    *out = ss;
    return 0;
}

// Zero is the right window start here, because rows held in memory begin at row 0.
void SS_Clear(SS* ss)
{
    if (!ss) return;
    DS_Free(ss->ss_rows);
    DSC_Close(&ss->ss_cache);
    ss->ss_nextRead = 0;
    ss->ss_windowStart = 0;
}

void SS_Free(SS** p)
{
    if (!p || !*p) return;
    SS_Clear(*p);
    free((*p)->ss_rows);
    free(*p);
    *p = nullptr;
}

int SS_GetRsltSet(SS* ss, AgentBinding* binding, int32_t stmt, int32_t* rowCount)
{
    if (!ss) return ER_GENERAL;
    SS_Clear(ss);
    const int rc = dsc_Fill(&ss->ss_cache, binding, stmt, ss->ss_rows, rowCount);
    if (rc) {
        log_error("SS_GetRsltSet: Could not fill dataset cache");
        return rc;
    }
    if (ss->ss_cache.dsc_state == DSC_STATE_FILES) ss->ss_windowStart = -1;
    return 0;
}

// Unlike SS_GetRsltSet this clears nothing first, so repeated calls carry on from the rows already
// cached.
int SS_ReadTo(SS* ss, AgentBinding* binding, int32_t stmt, int32_t upto, int32_t* rowCount, bool* done)
{
    if (!ss) return ER_GENERAL;
    const int32_t state = ss->ss_cache.dsc_state;
    const int rc = dsc_FillTo(&ss->ss_cache, binding, stmt, ss->ss_rows, upto, rowCount, done);
    // Only the move to the files empties ss_rows. Later blocks are appended to the files alone, so
    // a window loaded since then stays valid. The check comes before the error return because the
    // move may precede a failing fetch.
    if (state != DSC_STATE_FILES && ss->ss_cache.dsc_state == DSC_STATE_FILES) ss->ss_windowStart = -1;
    if (rc) log_error("SS_GetRsltSet: Could not fill dataset cache");
    return rc;
}

// Copies up to count rows into *out, allocating it if null. A start of -1 continues at
// ss_nextRead, and -2 there means the sequential read has ended, which yields an empty set.
int SS_GetRows(SS* ss, int32_t start, int32_t count, DATASET** out)
{
    if (!ss || !out) return ER_GENERAL;
    // Remembered so that a failed copy frees the structure only if it was made here; a caller's
    // own DATASET is just emptied.
    const bool allocated = *out == nullptr;
    auto emptyOut = [&]() -> int {
        if (!*out) *out = static_cast<DATASET*>(calloc(1, sizeof(DATASET)));
        if (!*out) return ER_NO_MEMORY;
        DS_Free(*out);
        return 0;
    };
    if (ss->ss_nextRead == -2 && start == -1) return emptyOut();
    if (count <= 0) return emptyOut();
    const int32_t first = start == -1 ? ss->ss_nextRead : start;
    int rc = dsc_Window(&ss->ss_cache, first, count, &ss->ss_windowStart, ss->ss_rows);
    if (rc) return rc;
    // With a window of 50 rows from row 100, first 140 and count 20, avail is 50 + 100 - 140 = 10,
    // so 10 rows are copied, from window row 40 on.
    const int64_t avail = static_cast<int64_t>(ss->ss_rows->ds_nrows) + ss->ss_windowStart - first;
    const int32_t n = static_cast<int32_t>(avail < count ? (avail < 0 ? 0 : avail) : count);
    if (n == 0 || ss->ss_rows->ds_ncols == 0) {
        if ((rc = emptyOut())) return rc;
    } else {
        rc = DS_InitLike(out, ss->ss_rows, n);
        for (int32_t i = 0; rc == 0 && i < n; ++i)
            rc = DS_CopyRow(*out, ss->ss_rows, i, first - ss->ss_windowStart + i, 0);
        if (rc) {
            DS_Free(*out);
            if (allocated) {
                free(*out);
                *out = nullptr;
            }
            return rc;
        }
    }
    // A short read ends the sequence; a full one that stops exactly at the last row does not, and
    // the next call returns the empty set. An explicit start is stored as it is, so a following -1
    // begins at that same row.
    if (start == -1) ss->ss_nextRead = n == count ? ss->ss_nextRead + count : -2;
    else ss->ss_nextRead = start;
    return 0;
}

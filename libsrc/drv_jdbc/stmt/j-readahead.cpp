// When a result's rows are read ahead of the fetches, and how many: up to
// a bound of bytes or rows (JdbcReadAhead, JdbcReadAheadRows), or the whole
// rest (JdbcHoldRest: at an execute in the driver's own transaction, or
// before another statement of the connection runs), the long values the
// reader holds for a block's last row read whole or moved in pieces into
// the result's file; and the rows read ahead handed out to the fetches.
// The blocks themselves are kept by j-blockstore.cpp.
#include "drv_jdbc/stmt/j-fetchparts.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/stmt/j-stream.h"
#include "drv_jdbc/stmt/j-streampiece.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"

using namespace jfetch;

namespace {

// The first Java call of a result reads no more rows than this: the reader
// takes its arrays for the rows asked for, and most results are short.
constexpr int32_t kFirstAheadRows = 64;

}  // namespace

// The rows the statement's row limit still allows (no limit: UINT32_MAX).
uint32_t jfetch::rowsLeft(const JdbcStmt* s)
{
    if (s->js_maxRows == 0) return UINT32_MAX;
    return s->js_rowsFetched < s->js_maxRows ? s->js_maxRows - s->js_rowsFetched : 0;
}

namespace {

// Rows of a block read ahead: at most kAheadBlockRows, and no more than
// kAheadBlockBytes take at their columns' widths (the reader also ends a
// block once its values take that much).
int32_t aheadBlockRows(const JdbcStmt* s)
{
    size_t perRow = 0;
    for (uint16_t i = 0; i < s->js_nCols; i++)
        perRow += DS_TypeWidth(s->js_cols[i].cd_bindtype, static_cast<uint32_t>(s->js_cols[i].cd_buflen)) +
                  sizeof(int16_t);
    const size_t rows = perRow ? kAheadBlockBytes / perRow : kAheadBlockRows;
    return static_cast<int32_t>(std::clamp<size_t>(rows, 1, kAheadBlockRows));
}

// Reads the long values the reader holds for the last row of a block read
// ahead whole into the block (kTakenWhole), then lets the reader forget
// them. 0 or the failure's code (a value read before it stays in the block).
int takeHeldIntoBlock(JdbcStmt* s, JdbcAhead& a, JdbcAheadBlock* b)
{
    const JdbcFetchPlan& plan = *s->js_fetchPlan;
    const size_t rows = static_cast<size_t>(b->rows);
    const size_t row = rows - 1;
    for (size_t k = 0; k < plan.kinds.size(); k++) {
        if (!kReadKinds[plan.kinds[k]].held || b->nulls[k * rows + row]) continue;
        jint* v = &b->ints[static_cast<size_t>(plan.intAt[k]) * rows + row * 2];
        if (v[1] != kLeftInReader) continue;
        const uint32_t type = static_cast<uint32_t>(s->js_cols[plan.target[k]].cd_bindtype);
        const size_t unit = StorageOf(type).unit;
        uint8_t* value = nullptr;
        size_t bytes = 0;
        if (int rc = JdbcReadHeldValue(s, static_cast<jint>(k), unit, &value, &bytes)) return rc;
        // An empty value still owns a block, as a value read whole does.
        if (bytes / unit > UINT32_MAX || (!value && !(value = static_cast<uint8_t*>(calloc(unit, 1))))) {
            free(value);
            return ER_NO_MEMORY;
        }
        try {
            b->whole.push_back({value, bytes});
        } catch (const std::bad_alloc&) {
            free(value);
            return ER_NO_MEMORY;
        }
        v[0] = static_cast<jint>(b->whole.size() - 1);
        v[1] = kTakenWhole;
        a.bytes += bytes;
        a.inMemory += bytes;
    }
    JdbcForgetHeld(s);
    return 0;
}

// What one Java call copies of a held value into the result's file.
constexpr size_t kSpillStep = size_t{1} << 20;

// Copies the value the reader holds for its column k into the result's
// file, a piece at a time from its start: *start where it lies, *bytes its
// length (an empty value lies nowhere: at the file's end). 0, ER_NO_DATA
// when the reader holds no value of that column, or the failure's code (the
// pieces copied before it stay in the file).
int spillValue(JdbcStmt* s, JdbcAhead& a, size_t k, std::vector<uint8_t>& piece, int64_t* start, uint64_t* bytes)
{
    const JdbcFetchPlan& plan = *s->js_fetchPlan;
    JNIEnv* env = s->js_jniEnv;
    try {
        piece.resize(kSpillStep);
    } catch (const std::bad_alloc&) {
        return ER_NO_MEMORY;
    }
    jlong left = 0;
    if (jInvoke<JM_RowBlockReader_left>(env, plan.reader, &left, static_cast<jint>(k), jlong{0})) {
        const int rc = jFail(s);
        if (env->ExceptionCheck()) env->ExceptionClear();
        return rc;
    }
    if (left == -2) return ER_NO_DATA;
    *start = -1;
    *bytes = 0;
    while (left != 0) {
        JLocal<jobject> window(env, env->NewDirectByteBuffer(piece.data(), static_cast<jlong>(piece.size())));
        jint n = 0;
        if (!window || jInvoke<JM_RowBlockReader_piece>(env, plan.reader, &n, static_cast<jint>(k), window.get())) {
            const int rc = window ? jFail(s) : ER_NO_MEMORY;
            if (env->ExceptionCheck()) env->ExceptionClear();
            return rc;
        }
        if (n <= 0) break;
        int64_t at = 0;
        if (int rc = JdbcAheadFileAppend(&a, piece.data(), static_cast<size_t>(n), &at, &s->js_errors)) return rc;
        if (*start < 0) *start = at;
        *bytes += static_cast<uint64_t>(n);
    }
    if (*start < 0) *start = a.fileEnd;
    a.bytes += *bytes;
    return 0;
}

// Copies the long values the reader holds for the last row of a block read
// ahead into the result's file (kInFile), then lets the reader forget them:
// none of them is ever whole in memory. 0 or the failure's code (a value
// copied before it stays in the file).
int spillHeldIntoFile(JdbcStmt* s, JdbcAhead& a, JdbcAheadBlock* b)
{
    const JdbcFetchPlan& plan = *s->js_fetchPlan;
    const size_t rows = static_cast<size_t>(b->rows);
    const size_t row = rows - 1;
    std::vector<uint8_t> piece;
    for (size_t k = 0; k < plan.kinds.size(); k++) {
        if (!kReadKinds[plan.kinds[k]].held || b->nulls[k * rows + row]) continue;
        jint* v = &b->ints[static_cast<size_t>(plan.intAt[k]) * rows + row * 2];
        if (v[1] != kLeftInReader) continue;
        int64_t start = 0;
        uint64_t bytes = 0;
        if (int rc = spillValue(s, a, k, piece, &start, &bytes)) return rc;
        try {
            b->whole.push_back({nullptr, static_cast<size_t>(bytes), start});
        } catch (const std::bad_alloc&) {
            return ER_NO_MEMORY;
        }
        v[0] = static_cast<jint>(b->whole.size() - 1);
        v[1] = kInFile;
    }
    JdbcForgetHeld(s);
    return 0;
}

// The values the last fetch left in the reader for the application to read
// in pieces (its row, plan.pieceRow) go to the result's file, from where
// they are read on (JdbcFilePieceAt), and the reader forgets them: a result
// set aside keeps none of its values in the Java heap. 0 or the failure's
// code (the values stay in the reader then).
int movePiecesIntoFile(JdbcStmt* s, JdbcAhead& a)
{
    JdbcFetchPlan& plan = *s->js_fetchPlan;
    std::vector<JdbcFetchPlan::FilePiece> moved;
    std::vector<uint8_t> piece;
    for (size_t k = 0; k < plan.kinds.size(); k++) {
        if (!kReadKinds[plan.kinds[k]].held) continue;
        int64_t start = 0;
        uint64_t bytes = 0;
        // (ER_NO_DATA: no value of that column left in the reader.)
        if (int rc = spillValue(s, a, k, piece, &start, &bytes)) {
            if (rc == ER_NO_DATA) continue;
            return rc;
        }
        try {
            moved.push_back({plan.pieceRow, plan.target[k] + 1, start, bytes});
        } catch (const std::bad_alloc&) {
            return ER_NO_MEMORY;
        }
    }
    try {
        plan.filePieces.insert(plan.filePieces.end(), moved.begin(), moved.end());
    } catch (const std::bad_alloc&) {
        return ER_NO_MEMORY;
    }
    plan.pieceRow = 0;
    JdbcForgetHeld(s);
    return 0;
}

// Copies up to want rows read ahead into rows from row 0 (*got), handing
// the blocks done back. A block that cannot be read back or copied (no
// memory) ends the result: its rows and those after it are dropped, the
// result's transaction ends, and the failure comes once the rows before
// them are out.
void serveRows(JdbcStmt* s, JdbcAhead& a, int32_t want, DATASET* rows, bool pieces, int32_t* got)
{
    JdbcFetchPlan& plan = *s->js_fetchPlan;
    const InFileValues inFile{&a, pieces, &plan.filePieces, &s->js_errors};
    *got = 0;
    while (*got < want && !a.blocks.empty()) {
        int rc = JdbcAheadLoadFirst(&a, &s->js_errors);
        JdbcAheadBlock& b = a.blocks.front();
        const int32_t n = std::min(want - *got, b.rows - a.next);
        if (rc == 0) {
            const BlockArrays arrays{b.ints.data(),  b.longs.data(), b.nulls.data(), b.bytes.data(),
                                     b.bytes.size(), b.chars.data(), b.rows,         a.next,
                                     b.whole.data(), b.bytes.size(), b.chars.size(), &inFile};
            int32_t copied = 0;
            if ((rc = copyBlock(plan, arrays, n, rows, *got, &copied))) AgentErrPostCode(&s->js_errors, rc);
        }
        if (rc) {
            JdbcAheadClear(&a);
            a.rows = 0;
            a.next = 0;
            a.held = false;
            JdbcAheadFail(s, rc);
            if (JdbcStreamEnd(s, false)) AgentErrClear(&s->js_errors);
            return;
        }
        *got += n;
        a.next += n;
        a.rows -= static_cast<uint64_t>(n);
        if (a.next >= b.rows) {
            JdbcAheadDropFirst(&a);
            a.next = 0;
        }
    }
}

}  // namespace

// Hands out up to want rows read ahead into rows from row 0 (*got); the end
// is told once the last of them is out and nothing more is to be read. A
// held row ends the rows handed out to a reader that takes long values in
// pieces (*ends; the plan's pieceRow names it); for any other its values
// are read whole first. 0, or the failure of that reading (nothing handed
// out then: the rows stay ahead).
int jfetch::serveAhead(JdbcStmt* s, int32_t want, DATASET* rows, bool pieces, int32_t* got, bool* ends)
{
    JdbcAhead& a = *s->js_ahead;
    *got = 0;
    *ends = false;
    if (a.held && !pieces && a.rows <= static_cast<uint64_t>(want)) {
        if (int rc = takeHeldIntoBlock(s, a, &a.blocks.back())) return rc;
        a.held = false;
    }
    serveRows(s, a, want, rows, pieces, got);
    if (a.held && a.blocks.empty()) {
        a.held = false;
        s->js_fetchPlan->pieceRow = *got;
        *ends = true;
    }
    if (a.blocks.empty() && a.whole) s->js_flags |= JSF_END;
    return 0;
}

namespace {

// Reads rows ahead until the result ends or the blocks take `limit` bytes;
// deferAbove above 0 also stops at a row with a long value of more bytes,
// which stays in the reader (held). Without it a held row's values are read
// whole first: the result moves on from that row. A cancel of cancelOf
// (the statement itself in its execute, or the one the reading is for) ends
// the reading between two blocks: the JDBC driver's cancel reaches only a
// statement the server is running, not the fetches of a result. Another
// statement's cancel leaves the result where the reading stopped.
int readAhead(JdbcStmt* s, size_t limit, int32_t deferAbove, JdbcStmt* cancelOf, uint32_t rowCap = UINT32_MAX,
              bool spill = false)
{
    if (s->js_heldRows || !s->js_resultSet || (s->js_flags & JSF_END) || !(s->js_flags & JSF_EXECUTED)) return 0;
    if (!s->js_ahead) s->js_ahead = JdbcAheadTake(&s->js_spareAhead);
    JdbcAhead& a = *s->js_ahead;
    if (a.whole) return 0;
    if (a.held) {
        if (deferAbove > 0 && !spill) return 0;
        JdbcAheadBlock* last = &a.blocks.back();
        if (int rc = spill ? spillHeldIntoFile(s, a, last) : takeHeldIntoBlock(s, a, last)) return rc;
        a.held = false;
    }
    // Values the last fetch left for its reader's pieces: set aside, they go
    // to the result's file; else they are not deferred again, the reader
    // keeping them as the result moves on.
    if (s->js_fetchPlan && s->js_fetchPlan->pieceRow) {
        if (!spill || movePiecesIntoFile(s, a) != 0) deferAbove = 0;
    }
    uint32_t left = rowsLeft(s) - static_cast<uint32_t>(std::min<uint64_t>(rowsLeft(s), a.rows));
    // A cap below what the result may still give: reaching it is not the end.
    const bool capped = rowCap < left;
    if (capped) left = rowCap;
    const int32_t per = aheadBlockRows(s);
    int rc = 0;
    if (!s->js_fetchPlan) {
        DATASET layout{};
        rc = DS_InitFromColDesc(s->js_cols, s->js_nCols, 0, &layout);
        if (rc == 0) rc = makePlan(s, &layout, readColumns(s), &s->js_fetchPlan);
        DS_Free(&layout);
    }
    while (rc == 0 && left > 0 && !(s->js_flags & JSF_END) && a.bytes < limit) {
        if (cancelOf && JdbcStmtCancelled(cancelOf)) {
            AgentErrPostMsg(&cancelOf->js_errors, "Operation cancelled", ER_CANCELLED);
            if (cancelOf != s) return ER_CANCELLED;
            rc = ER_CANCELLED;
            break;
        }
        // The JDBC driver's own timeout bounds the execute's round trip
        // alone: the read of the rest at the execute is bounded here.
        if ((rc = JdbcStmtCheckDeadline(s)) != 0) break;
        // (Nothing read of the result yet: its first rows.)
        const int32_t most = a.bytes == 0 && a.rows == 0 ? std::min(per, kFirstAheadRows) : per;
        const int32_t want = left < static_cast<uint32_t>(most) ? static_cast<int32_t>(left) : most;
        JdbcAheadBlock block = JdbcAheadNewBlock(&a);
        int32_t got = 0;
        rc = readPacked(s, *s->js_fetchPlan, want, &block, &got, deferAbove);
        if (got == 0) break;
        left -= static_cast<uint32_t>(got);
        a.rows += static_cast<uint64_t>(got);
        // The block ends with a row whose values stay in the reader: the
        // result stays on it (and the block in memory, where they are
        // read into it).
        if (deferAbove > 0 && s->js_fetchPlan->pieceRow) {
            s->js_fetchPlan->pieceRow = 0;
            // Read whole, its values go to the file and the reading goes on.
            // (A value it could not copy stays in the reader, held.)
            if (!spill || rc || (rc = spillHeldIntoFile(s, a, &block))) a.held = true;
        }
        if (int kept = JdbcAheadKeep(&a, std::move(block), a.held, &s->js_errors)) {
            // The rows of that block are lost: the reading ends there.
            a.rows -= static_cast<uint64_t>(got);
            a.held = false;
            rc = kept;
        }
        if (rc || a.held) break;
    }
    // The end (or the row limit, or a failure) reached: nothing more comes
    // from Java, and the rows read are handed out before the end is told.
    if (rc || (left == 0 && !capped) || (s->js_flags & JSF_END)) a.whole = true;
    s->js_flags &= static_cast<uint16_t>(~JSF_END);
    return rc;
}

}  // namespace

int JdbcReadAhead(JdbcStmt* s, size_t limit)
{
    return readAhead(s, limit, kLongValueInline, s);
}

int JdbcReadAheadRows(JdbcStmt* s, uint32_t rows)
{
    return readAhead(s, kReadAheadBytes, kLongValueInline, s, rows);
}

int JdbcHoldRest(JdbcStmt* s, JdbcStmt* by)
{
    return readAhead(s, SIZE_MAX, kLongValueInline, by, UINT32_MAX, true);
}

bool JdbcAheadHasRows(const JdbcStmt* s)
{
    return s->js_ahead && s->js_ahead->rows > 0;
}

void JdbcAheadFail(JdbcStmt* s, int rc)
{
    if (!s->js_ahead) s->js_ahead = JdbcAheadTake(&s->js_spareAhead);
    s->js_ahead->whole = true;
    s->js_heldFailure = rc;
    AgentErrMove(&s->js_ahead->failure, &s->js_errors);
}

void JdbcAheadFree(JdbcStmt* s)
{
    if (!s->js_ahead) return;
    JdbcAheadPutBack(s->js_ahead, &s->js_spareAhead);
    s->js_ahead = nullptr;
}

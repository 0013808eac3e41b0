// The fetch's entry: the rows of a result handed out from what is held or
// read ahead, else read from Java; and the end of a result's Java side.
#include "drv_jdbc/stmt/j-fetch.h"

#include <algorithm>

#include "agent/agent_catalog.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-deadline.h"
#include "drv_jdbc/stmt/j-fetchparts.h"
#include "drv_jdbc/stmt/j-proc.h"
#include "drv_jdbc/stmt/j-shortres.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/stmt/j-stream.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"
#include "util/utlog.h"

using namespace jfetch;

namespace {

const char kSrc[] = "libsrc/drv_jdbc/stmt/j-fetch";

// Hands out the next rows of a result read ahead into rows from row 0.
int serveHeld(JdbcStmt* s, int32_t want, DATASET* rows, int32_t* got)
{
    DATASET* held = s->js_heldRows;
    *got = 0;
    while (*got < want && s->js_heldNext < held->ds_nrows) {
        if (int rc = DS_CopyRow(rows, held, *got, s->js_heldNext, 1)) return rc;
        ++*got;
        ++s->js_heldNext;
    }
    if (s->js_heldNext >= held->ds_nrows) s->js_flags |= JSF_END;
    return 0;
}

// The rows of the result still to hand out when they all lie in the
// driver's memory (held, or read ahead to its end); 0 when more may come
// from Java.
uint64_t rowsInMemory(const JdbcStmt* s)
{
    if (s->js_heldRows) return static_cast<uint64_t>(std::max(s->js_heldRows->ds_nrows - s->js_heldNext, 0));
    const JdbcAhead* a = s->js_ahead;
    return a && a->whole && !a->held ? a->rows : 0;
}

// The catalog settings that blank the catalog or schema of every row.
void blankCatalogColumns(const JdbcStmt* s, DATASET* rows, int32_t from, int32_t to)
{
    const CatalogFacts* row = CatalogByKind(s->js_catalogKind);
    if (!row || row->jet == CatalogJet::None) return;
    const ConnOptions& o = s->js_conn->jc_options;
    for (int col : {o.co_jetDropCatalog ? 0 : -1, o.co_jetDropSchema ? 1 : -1}) {
        if (col < 0 || col >= rows->ds_ncols) continue;
        for (int32_t r = from; r < to; r++) rows->ds_cols[col].dc_ind[r] = IND_NULL;
    }
}

// The failure that ended a reading ahead, with its messages: it comes once
// the rows read before it are out.
int heldFailure(JdbcStmt* s)
{
    // What the result's transaction or savepoint held is undone.
    if (JdbcStreamEnd(s, false)) AgentErrClear(&s->js_errors);
    const int failed = s->js_heldFailure;
    s->js_heldFailure = 0;
    s->js_flags |= JSF_FAILED;
    if (s->js_ahead) AgentErrMove(&s->js_errors, &s->js_ahead->failure);
    return JdbcStmtFailure(s, failed);
}

// A fetch after the one that failed: rows past a failure may be lost, and a
// result is never given from its middle.
int failedBefore(JdbcStmt* s)
{
    AgentErrPostMsg(&s->js_errors,
                    "The result cannot be read on: reading it failed at an earlier fetch, and the rows after that "
                    "failure are lost",
                    ER_GENERAL);
    return ER_GENERAL;
}

}  // namespace

void JdbcReleasePieces(JdbcStmt* s)
{
    JdbcFetchPlan* plan = s->js_fetchPlan;
    if (!plan) return;
    plan->filePieces.clear();
    if (plan->pieceRow == 0) return;
    plan->pieceRow = 0;
    if (s->js_jniEnv && jInvoke<JM_RowBlockReader_release>(s->js_jniEnv, plan->reader))
        s->js_jniEnv->ExceptionClear();
}

const JdbcFetchPlan::FilePiece* JdbcFilePieceAt(const JdbcStmt* s, uint32_t column, uint32_t row)
{
    if (!s->js_fetchPlan) return nullptr;
    for (const JdbcFetchPlan::FilePiece& p : s->js_fetchPlan->filePieces)
        if (p.column == static_cast<int32_t>(column) && p.row == static_cast<int32_t>(row)) return &p;
    return nullptr;
}

namespace {

// A result whose rows come plainly from its result set: not a procedure
// call's or a catalog's, no failure held for the application, not
// streaming in the driver's transaction.
bool plainResult(const JdbcStmt* s)
{
    return !(s->js_flags & JSF_CALL) && !s->js_fetchHook && !s->js_catalogKind && !s->js_heldFailure &&
           !(s->js_conn && s->js_conn->jc_streaming == s);
}

// Whether a fetch of the result enters no Java: its rows lie in the
// driver's memory and its Java side has ended.
bool servedWithoutJava(const JdbcStmt* s)
{
    return (s->js_flags & JSF_EXECUTED) && plainResult(s) && JdbcJavaResultEnded(s);
}

// DRV_Fetch on the statement's record; `java` tells that the operation runs
// in a statement scope (else nothing it does may enter Java).
int fetchRows(JdbcStmt* s, uint16_t maxRows, DATASET* rows, bool java)
{
    s->js_rowCount = 0;
    if (!(s->js_flags & JSF_EXECUTED)) return ER_SEQUENCE;
    if (s->js_flags & JSF_FAILED) return failedBefore(s);

    if ((s->js_flags & JSF_CALL) && maxRows == 0) {
        DS_Free(rows);
        const int rc = fetchCallProc(s, rows);
        s->js_flags |= JSF_END;
        // Delivered: the statement has no further output values to announce.
        if (rc == 0) s->js_flags &= static_cast<uint16_t>(~JSF_OUT_PARAMS);
        return JdbcStmtFailure(s, rc);
    }
    // Whether the caller takes long values of these rows in pieces (a
    // maximum length cuts values in the cursor library, which needs them
    // whole).
    const bool pieces = (rows->ds_flags & DSF_LONG_PIECES) != 0 && s->js_options.maxLength <= 0;
    // A caller that takes fewer rows than it asked for gets those of one
    // Java call, which ends once their values take kAheadBlockBytes; any
    // other gets every row it asked for (a rowset), however many calls that
    // takes.
    const bool fewer = (rows->ds_flags & (DSF_LONG_PIECES | DSF_FEWER_ROWS)) != 0;
    JdbcReleasePieces(s);
    uint32_t want = std::min<uint32_t>(maxRows, rowsLeft(s));
    // Rows that all lie in the driver's memory take a block of no more cells
    // than they fill: a short result's first fetch clears no room for a
    // whole fetch block.
    if (const uint64_t held = rowsInMemory(s); held > 0 && held < want) want = static_cast<uint32_t>(held);
    if (want == 0 || (s->js_flags & JSF_END)) {
        if (s->js_heldFailure) return heldFailure(s);
        // No more rows for the application: the result's transaction ends.
        DS_Free(rows);
        if (int rc = JdbcStreamEnd(s, true)) return JdbcStmtFailure(s, rc);
        return DS_Init(rows, 0);
    }
    // The block of the previous fetch is refilled where it fits.
    if (int rc = DS_ReuseFromColDesc(s->js_cols, s->js_nCols, static_cast<int32_t>(want), rows)) return rc;
    if (s->redirectCol != -1 && s->redirectCol >= rows->ds_ncols) {
        log_printf(LOG_ERROR, kSrc, __LINE__, "The redirectCol is more than count of Columns");
        return ER_GENERAL;
    }
    const int readCols = readColumns(s);

    int rc = 0;
    if (s->js_heldRows) {
        int32_t got = 0;
        rc = serveHeld(s, static_cast<int32_t>(want), rows, &got);
        s->js_rowCount = got;
    } else {
        // Rows read ahead first, then (when they are not the whole rest)
        // more from Java.
        int32_t ahead = 0;
        bool ends = false;
        if (s->js_ahead) rc = serveAhead(s, static_cast<int32_t>(want), rows, pieces, &ahead, &ends);
        const int32_t more = static_cast<int32_t>(want) - ahead;
        int32_t got = 0;
        const bool done = rc || ends || more == 0 || (s->js_flags & JSF_END);
        const CatalogFacts* row = CatalogByKind(s->js_catalogKind);
        const bool noStatistics = row && row->jet == CatalogJet::Stats && s->js_conn->jc_options.co_jetStatisticsOff;
        if (!done && (!s->js_resultSet || noStatistics)) {
            // No result, or a statistics result that has no rows.
            s->js_flags |= JSF_END;
        } else if (!done) {
            if (!s->js_fetchPlan) rc = makePlan(s, rows, readCols, &s->js_fetchPlan);
            const int32_t deferAbove = pieces ? kLongValueInline : 0;
            while (rc == 0) {
                int32_t n = 0;
                rc = readBlock(s, *s->js_fetchPlan, more - got, rows, ahead + got, &n, deferAbove);
                got += n;
                if (fewer || n == 0 || got >= more || (s->js_flags & JSF_END)) break;
            }
            blankCatalogColumns(s, rows, ahead, ahead + got);
            // The result's own transaction ends with it: read to the end, or
            // failed.
            if (rc || (s->js_flags & JSF_END)) {
                if (int ended = JdbcStreamEnd(s, rc == 0); ended && !rc) rc = ended;
            }
            if (rc) {
                // Nothing more of the result comes from Java: the rows read
                // before the failure come now (unless the application
                // cancelled the fetch), the failure with the next fetch, and
                // no row after it.
                if (ahead + got > 0 && !JdbcStmtCancelled(s)) {
                    // (The timeout's failure says so when it comes.)
                    JdbcAheadFail(s, JdbcStmtTimedOut(s) ? JdbcStmtFailure(s, rc) : rc);
                    rc = 0;
                } else {
                    s->js_flags |= JSF_FAILED;
                }
            }
        }
        s->js_rowCount = ahead + got;
    }
    // No row before the failure that ended the reading ahead: it comes now.
    if (rc == 0 && s->js_rowCount == 0 && s->js_heldFailure) return heldFailure(s);
    rows->ds_nrows = s->js_rowCount;
    s->js_rowsFetched += static_cast<uint32_t>(s->js_rowCount);
    if (rc == 0 && s->js_fetchHook) rc = s->js_fetchHook(s, rows, s->js_rowCount);
    if (!java) return rc;
    if (rc == 0 && !s->js_ahead && (s->js_flags & JSF_END)) JdbcNoteShortFetch(s);
    if (rc == 0) JdbcEndJavaResult(s);
    return JdbcStmtFailure(s, rc);
}

}  // namespace

bool JdbcJavaResultEnded(const JdbcStmt* s)
{
    const JdbcFetchPlan* plan = s->js_fetchPlan;
    return !s->js_resultSet && (!plan || (!plan->onResult && plan->pieceRow == 0)) &&
           !(s->js_conn && s->js_conn->jc_streaming == s);
}

void JdbcEndJavaResult(JdbcStmt* s)
{
    const JdbcAhead* a = s->js_ahead;
    const bool atEnd = a ? a->whole && !a->held : (s->js_flags & JSF_END) != 0;
    if (!atEnd || !plainResult(s)) return;
    JdbcCloseJavaResult(s);
}

void JdbcCloseJavaResult(JdbcStmt* s)
{
    JdbcFetchPlan* plan = s->js_fetchPlan;
    if (!s->js_resultSet || (plan && plan->pieceRow)) return;
    JNIEnv* env = s->js_jniEnv;
    // As at a close, a failure to close is of no consequence to the rows.
    // The reader closes the result set and lets go of its block buffers: a
    // statement kept open holds no block of Java rows.
    if (plan && plan->onResult && plan->reader) {
        jCall<JM_RowBlockReader_end, JOnFail::Clear>(s, plan->reader);
    } else {
        jCall<JM_ResultSet_close, JOnFail::Clear>(s, s->js_resultSet);
    }
    if (plan) plan->onResult = false;
    env->DeleteGlobalRef(s->js_resultSet);
    s->js_resultSet = nullptr;
}

int DRV_Fetch(int32_t stmt, uint16_t maxRows, DATASET* rows)
{
    if (JdbcStmt* s = JdbcStmtLookup(stmt); s && rows && servedWithoutJava(s))
        return fetchRows(s, maxRows, rows, false);
    JStmtScope op(stmt, kStmtFrameLarge);
    if (op.status()) return op.status();
    if (!rows) return ER_BAD_ARGUMENT;
    // A fetch that reads from the JDBC driver waits for the server as an
    // execute does: the query timeout bounds it alike.
    JdbcRunDeadline deadline(op.stmt());
    return fetchRows(op.stmt(), maxRows, rows, true);
}

// The statement-level workers that prepare and run text and move between
// results, close and free statements: SQLPrepare, SQLExecDirect,
// SQLMoreResults, SQLNativeSql, SQLGetCursorName, SQLSetCursorName,
// SQLCloseCursor, SQLFreeStmt and SQLFreeHandle of a statement.
#include "odbc/stmt/stmt_entry.h"

#include <cstdlib>
#include <cstring>

#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/diag.h"
#include "odbc/handles/handles.h"
#include "odbc/handles/trace.h"
#include "odbc/stmt/cursor_services.h"
#include "odbc/stmt/execute.h"
#include "odbc/stmt/stmt.h"
#include "rowset/coldesc.h"
#include "util/sqlverb.h"
#include "util/utstr.h"

namespace {

// For errors found in this layer; those the agent reports go through StmtAgentFail instead.
SQLRETURN fail(Stmt* s, int code)
{
    s->st_error = code;
    return SQL_ERROR;
}

// Whether a statement text of the given length holds a NUL with more text
// after it: run as a C string, the text would end there and the rest be
// dropped unseen (a DELETE would lose its WHERE clause). NULs that only end
// the text (a length that counts the terminator) lose nothing.
bool text_past_nul(const char* text, int32_t len)
{
    // With SQL_NTS the first NUL is the end by definition, so there is nothing after it to lose.
    if (len == SQL_NTS || len <= 0) return false;
    const auto* end = text + len;
    const auto* nul = static_cast<const char*>(memchr(text, '\0', static_cast<size_t>(len)));
    if (!nul) return false;
    // "SELECT 1" with length 9 has only its terminator after the text and passes. "DELETE FROM t",
    // a NUL and then " WHERE id = 1" counted in the length is reported.
    for (const char* p = nul; p < end; ++p)
        if (*p) return true;
    return false;
}

// The text of a prepare or execute-direct, copied; null with the code set.
char* copy_text(Stmt* s, const char* text, int32_t len)
{
    // The null test comes first because text_past_nul reads the text. Of the negative lengths only
    // SQL_NTS is accepted.
    if (!text || (len < 0 && len != SQL_NTS) || text_past_nul(text, len)) {
        s->st_error = ER_BAD_LENGTH;
        return nullptr;
    }
    char* copy = nullptr;
    s_strndup(&copy, text, len);
    if (!copy) s->st_error = ER_NO_MEMORY;
    else if (g_traceMode.load(std::memory_order_relaxed)) TraceODBC("  [%s]", copy);
    return copy;
}

}  // namespace

// Closes what the statement had open, drops its old descriptions, prepares the text and reads back
// what the agent made of it. Bindings are left alone. The statement enters the prepared state only
// near the end, so an error return before that leaves it unprepared.
SQLRETURN StmtPrepare(Stmt* s, const char* text)
{
    StmtClose(s);
    StmtFreeResultCols(s);
    StmtFreeParamDescs(s);
    const AgentOps* ops = s->st_agent->ops;
    SCCTX& c = s->st_cursor;
    // The last prepare had its cursor type or concurrency changed by the agent. The requested
    // values are put back first, so a change made for one text does not carry over to the next. A
    // field is updated only if the agent accepts the value.
    if (c.sc_flags & SCF_RESTORE) {
        int32_t v = c.sc_savedCursorType;
        if (AgentCall(ops->DRV_SetProperty, s->st_hStmt, PROP_CURSOR_TYPE, static_cast<const void*>(&v)) == 0)
            c.sc_cursorType = v;
        v = c.sc_savedConcurrency;
        if (AgentCall(ops->DRV_SetProperty, s->st_hStmt, PROP_CONCURRENCY, static_cast<const void*>(&v)) == 0)
            c.sc_concurrency = v;
        c.sc_flags &= ~SCF_RESTORE;
    }
    StmtEnter(s, StmtEvent::Unprepare);
    SQLRETURN result = SQL_SUCCESS;
    if (int rc = AgentCall(ops->DRV_Prepare, s->st_hStmt, text)) {
        if (rc != ER_DS_WARNING) return StmtAgentFail(s, rc);
        // Prepared, with the agent's messages as warnings.
        StmtCollectErrors(s);
        result = SQL_SUCCESS_WITH_INFO;
    }
    // Saved after the restore and before the checks, so these hold what was asked for. If a keyset
    // cursor comes back as forward-only, sc_cursorType becomes forward-only and sc_savedCursorType
    // stays keyset for the next prepare.
    c.sc_savedCursorType = c.sc_cursorType;
    c.sc_savedConcurrency = c.sc_concurrency;
    auto check = [&](AgentPropId id, int32_t* field) {
        int32_t v = 0;
        uint16_t len = 0;
        // An agent that cannot answer the property leaves the field as it was, without an error.
        if (AgentCall(ops->DRV_GetProperty, s->st_hStmt, id, static_cast<void*>(&v), uint16_t{4}, &len) == 0 &&
            v != *field) {
            *field = v;
            c.sc_flags |= SCF_RESTORE;
            s->st_error = ER_OPTION_CHANGED;
            result = SQL_SUCCESS_WITH_INFO;
        }
    };
    // Forward-only and read-only are the plainest settings, so they are not read back.
    if (c.sc_cursorType != SQL_CURSOR_FORWARD_ONLY) check(PROP_CURSOR_TYPE, &c.sc_cursorType);
    if (c.sc_concurrency != SQL_CONCUR_READ_ONLY) check(PROP_CONCURRENCY, &c.sc_concurrency);

    uint16_t n = 0;
    COLDESC* descs = nullptr;
    // Without its parameters the statement cannot be used: the agent's cursor is closed and the
    // prepare fails, even though the text itself was accepted.
    if (int rc = AgentCall(ops->DRV_DescribeParams, s->st_hStmt, &n, &descs)) {
        ColDescFree(descs, n);
        AgentCall(ops->DRV_CloseCursor, s->st_hStmt);
        return StmtAgentFail(s, rc);
    }
    s->st_nparams = n;
    s->st_paramDescs = descs;
    // Only a first count: marks that depend on bindings are settled when the statement executes.
    StmtCountParams(s, false);
    // Data at execution starts afresh with the new text; prepare_arg refuses to prepare while a
    // collection is under way.
    s->st_daeState = DAE_NONE;
    s->st_daeNext = 0;
    s->st_daeScanRow = 0;
    if (s->st_conn->cn_needbind) s->st_flags &= static_cast<uint16_t>(~STF_SUMMARIES_SENT);
    StmtEnter(s, StmtEvent::Prepare);
    s->st_rowIndex = 0;
    // The verb is taken from the text itself. MoreResultsImpl later uses st_isSelect to decide
    // whether a new result counts as another parameter set.
    const SqlVerb verb = s_sqlverb(text);
    s->st_isSelect = verb == SQLV_SELECT ? 1 : 0;
    s->st_isUpdateDelete = verb == SQLV_UPDATE || verb == SQLV_DELETE ? 1 : 0;
    s->st_rowNumber = 0;
    return result;
}

namespace {
// Copies the call's text and prepares it: the first step of both workers.
SQLRETURN prepare_arg(Stmt* s, const SQLCHAR* sql, int32_t len)
{
    const char* text = reinterpret_cast<const char*>(sql);
    // Preparing now would discard the parameter pieces still being collected.
    if (s->st_daeState != DAE_NONE) return fail(s, ER_SEQUENCE);
    char* copy = copy_text(s, text, len);
    // copy_text has already set the code.
    if (!copy) return SQL_ERROR;
    const SQLRETURN rc = StmtPrepare(s, copy);
    free(copy);
    return rc;
}
}  // namespace

SQLRETURN PrepareImpl(Stmt* s, SQLCHAR* text, SQLINTEGER len) { return prepare_arg(s, text, len); }

namespace {

// A result with columns is open on the statement: a cursor the application
// has to close before the statement runs other text. (A describe that fails
// here says nothing of this call; the execute reports what is wrong.)
bool cursor_open(Stmt* s)
{
    if (!StmtResultOpen(s)) return false;
    int16_t cols = 0;
    // This may describe the result, and so call the agent. A result without columns, such as an
    // update's, does not block new text.
    if (StmtNumResultCols(s, &cols) == 0) return cols > 0;
    FreeMessageList(&s->st_msgs);
    s->st_error = 0;
    return false;
}

}  // namespace

SQLRETURN ExecDirectImpl(Stmt* s, SQLCHAR* text, SQLINTEGER len)
{
    // Tested before the prepare, since StmtPrepare closes whatever is open and the application
    // would lose its cursor unasked.
    if (cursor_open(s)) return fail(s, ER_CURSOR_STATE);
    const SQLRETURN prep = prepare_arg(s, text, len);
    if (prep == SQL_ERROR) return prep;
    // The prepare's warning (a cursor lowered: 01S02) outlives the execute.
    const int prepError = s->st_error;
    const SQLRETURN rc = StmtExecute(s);
    // If the prepare changed the cursor and the execute succeeds plainly, the call returns
    // SQL_SUCCESS_WITH_INFO with ER_OPTION_CHANGED. If the execute has its own warning or error,
    // that one stands.
    if (rc == SQL_SUCCESS && prep == SQL_SUCCESS_WITH_INFO) s->st_error = prepError;
    return rc == SQL_SUCCESS ? prep : rc;
}

// Moves to the next result and describes it. SQL_NO_DATA means there is none, whether no result
// was open, the connection has no further results or the agent reports the end.
SQLRETURN MoreResultsImpl(Stmt* s)
{
    if (!StmtResultOpen(s)) return SQL_NO_DATA;
    if (!s->st_conn->cn_hasMoreRes) {
        s->st_error = 0;
        return SQL_NO_DATA;
    }
    // Rows and columns belong to the result being left. If the columns stayed, StmtDescribeResult
    // below would return them as the new result's.
    StmtFreeRows(s);
    StmtFreeResultCols(s);
    g_cursorServices.setRowPos(&s->st_cursor, 0);
    const AgentOps* ops = s->st_agent->ops;
    int rc = AgentCall(ops->DRV_MoreResults, s->st_hStmt);
    // The agent has reached the output parameters rather than a result. They are read into the
    // bindings, if any are outputs, and the agent is asked to move once more.
    if (rc == ER_OUT_PARAMS) {
        if (s->st_nOutParams + s->st_nInOutParams > 0) {
            const SQLRETURN out = StmtGetOutParams(s);
            // Anything but plain success ends the call here, a warning included.
            if (out != SQL_SUCCESS) return out;
            StmtFreeRows(s);
        }
        rc = AgentCall(ops->DRV_MoreResults, s->st_hStmt);
    }
    if (rc == ER_NO_MORE_RESULTS) {
        s->st_error = 0;
        return SQL_NO_DATA;
    }
    if (rc) return StmtAgentFail(s, rc);
    // For a SELECT run over an array of parameters, each further result counts as one more set
    // processed. With three sets the count can go from 1 to 2 to 3 and no higher.
    if (s->st_paramsProcessed && s->st_isSelect && *s->st_paramsProcessed < s->st_paramsetSize)
        ++*s->st_paramsProcessed;
    s->st_rowIndex = 0;
    s->st_rowNumber = 0;
    return StmtDescribeResult(s) ? SQL_SUCCESS : SQL_ERROR;
}

// Works on a connection, so errors go through HandleFail and not through a statement. Nothing is
// written to the caller's buffer or length unless the agent's translation succeeds.
SQLRETURN NativeSqlImpl(Conn* conn, SQLCHAR* textArg, SQLINTEGER len, SQLCHAR* outArg, SQLINTEGER outMax,
                        SQLINTEGER* outLen)
{
    const char* text = reinterpret_cast<const char*>(textArg);
    char* out = reinterpret_cast<char*>(outArg);
    if (!text || (len < 0 && len != SQL_NTS) || text_past_nul(text, len))
        return HandleFail(conn, HK_DBC, ER_BAD_LENGTH);
    if (outMax < 0) return HandleFail(conn, HK_DBC, ER_BAD_LENGTH);
    if (!ConnIsConnected(conn)) return HandleFail(conn, HK_DBC, ER_NOT_CONNECTED);
    char* copy = nullptr;
    s_strndup(&copy, text, len);
    // The agent translates into a buffer of its own size; the caller's
    // buffer then gets it by the output rule, with the full length.
    const size_t cap = 65535;
    // The agent takes the size as a uint16_t, and 65535 is the largest it can hold.
    char* full = static_cast<char*>(malloc(cap));
    // Either one may have failed; free accepts the null.
    if (!copy || !full) {
        free(copy);
        free(full);
        return HandleFail(conn, HK_DBC, ER_NO_MEMORY);
    }
    uint16_t n = 0;
    const int rc = AgentCall(conn->cn_agent.ops->DRV_NativeSql, conn->cn_hConn, static_cast<const char*>(copy), full,
                             static_cast<uint16_t>(cap), &n);
    free(copy);
    if (rc) {
        free(full);
        ConnCollectErrors(conn, nullptr);
        return HandleFail(conn, HK_DBC, rc);
    }
    // strlen below needs an end inside the buffer even if the agent filled it whole.
    full[cap - 1] = '\0';
    const size_t total = strlen(full);
    // The full length without the terminator, also when the text is cut, so the caller can tell
    // how large a buffer to bring.
    if (outLen) *outLen = static_cast<int32_t>(total);
    bool cut = false;
    if (out) {
        // No room even for a terminator, so nothing is written, and any text at all counts as cut.
        if (outMax == 0) {
            cut = total > 0;
        } else {
            // One byte is kept for the terminator. With outMax 8, a text of 7 is copied whole,
            // while one of 10 gives 7 characters and a warning.
            const size_t take = total < static_cast<size_t>(outMax) ? total : static_cast<size_t>(outMax) - 1;
            memcpy(out, full, take);
            out[take] = '\0';
            cut = take < total;
        }
    }
    free(full);
    if (cut) {
        conn->cn_error = ER_TRUNCATED;
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

SQLRETURN GetCursorNameImpl(Stmt* s, SQLCHAR* bufArg, SQLSMALLINT bufLen, SQLSMALLINT* nameLen)
{
    char* buf = reinterpret_cast<char*>(bufArg);
    if (bufLen < 0) return fail(s, ER_BAD_LENGTH);
    // Asked with a buffer big enough for any name, then cut by the output rule.
    char name[256] = "";
    uint16_t n = 0;
    const int rc = AgentCall(s->st_agent->ops->DRV_GetCursorName, s->st_hStmt, name, uint16_t{sizeof name}, &n);
    // A name too long for the local buffer is still returned, as far as it fits.
    if (rc && rc != ER_TRUNCATED) return StmtAgentFail(s, rc);
    if (nameLen) *nameLen = static_cast<int16_t>(strlen(name));
    // With no buffer the call only reports the length, and that is no truncation.
    if (!buf) return SQL_SUCCESS;
    const size_t full = strlen(name);
    if (bufLen == 0) return full ? (s->st_error = ER_TRUNCATED, SQL_SUCCESS_WITH_INFO) : SQL_SUCCESS;
    // The same rule as in NativeSqlImpl: a six-letter name and a bufLen of 4 give three letters, a
    // terminator and ER_TRUNCATED.
    const size_t copy = full < static_cast<size_t>(bufLen) ? full : static_cast<size_t>(bufLen) - 1;
    memcpy(buf, name, copy);
    buf[copy] = '\0';
    if (copy < full) {
        s->st_error = ER_TRUNCATED;
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

SQLRETURN SetCursorNameImpl(Stmt* s, SQLCHAR* nameArg, SQLSMALLINT len)
{
    const char* name = reinterpret_cast<const char*>(nameArg);
    if (!name || (len < 0 && len != SQL_NTS)) return fail(s, ER_BAD_LENGTH);
    char* copy = nullptr;
    // The agent call passes no length, so it gets a terminated copy of exactly len characters.
    s_strndup(&copy, name, len);
    if (!copy) return fail(s, ER_NO_MEMORY);
    if (g_traceMode.load(std::memory_order_relaxed)) TraceODBC("SetCursorName [%s]\n", copy);
    const int rc = AgentCall(s->st_agent->ops->DRV_SetCursorName, s->st_hStmt, static_cast<const char*>(copy));
    free(copy);
    return rc ? StmtAgentFail(s, rc) : SQL_SUCCESS;
}

SQLRETURN CloseCursorImpl(Stmt* s)
{
    // Closing with no result open is an error here, while SQL_CLOSE in FreeStmtImpl makes no such
    // check.
    if (!(s->st_flags & STF_RESULT_OPEN)) return fail(s, ER_CURSOR_STATE);
    StmtClose(s);
    // StmtClose's result is not used here; st_error tells whether it failed.
    return s->st_error ? SQL_ERROR : SQL_SUCCESS;
}

// SQL_CLOSE, SQL_UNBIND and SQL_RESET_PARAMS leave the statement usable, its prepared text
// included as far as this switch goes.
SQLRETURN FreeStmtImpl(Stmt* s, SQLUSMALLINT option)
{
    switch (option) {
    case SQL_CLOSE: StmtClose(s); break;
    case SQL_DROP:
        StmtClose(s);
        StmtFree(s);
        // Returns at once, because the statement no longer exists and the st_error test below
        // would read freed memory.
        return SQL_SUCCESS;
    case SQL_UNBIND: StmtUnbindAll(s); break;
    case SQL_RESET_PARAMS: StmtResetParams(s); break;
    default: return fail(s, ER_BAD_OPTION);
    }
    return s->st_error ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN FreeHandleStmtImpl(Stmt* s)
{
    // A failure to close cannot be reported, since the statement that would carry the error goes
    // next.
    StmtClose(s);
    StmtFree(s);
    return SQL_SUCCESS;
}

SQLRETURN AllocStmtImpl(Conn* conn, SQLHSTMT* out)
{
    if (!out) return HandleFail(conn, HK_DBC, ER_BAD_ARGUMENT);
    *out = nullptr;
    if (!ConnIsConnected(conn)) return HandleFail(conn, HK_DBC, ER_NOT_CONNECTED);
    // The connection is known to be good by now, and *out is already null if this fails.
    Stmt* s = StmtNew(conn);
    if (!s) return SQL_ERROR;
    *out = reinterpret_cast<SQLHANDLE>(static_cast<uintptr_t>(s->st_handle));
    return SQL_SUCCESS;
}

int ConnCloseStatements(Conn* conn)
{
    // Takes the first statement each time instead of walking the list, since StmtFree destroys the
    // node. The loop relies on StmtFree unlinking the statement from cn_stmts.
    while (Stmt* s = conn->cn_stmts) {
        StmtClose(s);
        StmtFree(s);
    }
    // Explicit descriptors go with the connection that owns them.
    for (;;) {
        // Each pass finds one descriptor under the locks and frees it after both are released. The
        // scan then starts over from the first entry, because the table may have changed in
        // between.
        Desc* found = nullptr;
        {
            PlatLockGuard guard(g_handleLock);
            HndlTableLock(&g_descTable);
            for (uint32_t i = 0; i < g_descTable.capacity && !found; ++i) {
                const HandleEntry& e = g_descTable.entries[i];
                auto* d = e.tag ? static_cast<Desc*>(e.object) : nullptr;
                // An entry is taken only if it is a live descriptor, explicitly allocated and
                // owned by this connection.
                if (d && d->de_magic == DESC_MAGIC && d->de_allocType == 2 && d->de_conn == conn) found = d;
            }
            HndlTableUnlock(&g_descTable);
        }
        if (!found) break;
        DescFree(found);
    }
    return 0;
}

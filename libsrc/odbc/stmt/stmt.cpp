// A statement's life (its allocation with the agent's statement and its
// implicit descriptors, its close and free), its messages and its row block;
// its bindings are in stmt_bind.cpp, its descriptions in stmt_describe.cpp.
#include "odbc/stmt/stmt.h"

#include <cstdlib>
#include <cstring>

#include "agent/agent_err.h"
#include "agent/agentrec.h"
#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/diag.h"
#include "odbc/handles/handles.h"
#include "odbc/handles/trace.h"
#include "odbc/stmt/cursor_services.h"
#include "odbc/stmt/dae_v2.h"
#include "odbc/stmt/getcol.h"
#include "odbc/stmt/stmt_option.h"

namespace {

// Frees the implicit descriptors made so far.
void free_implicit(Stmt* s)
{
    for (Desc** d : {&s->st_implARD, &s->st_implAPD, &s->st_IRD, &s->st_IPD}) {
        if (*d) DescFree(*d);
        *d = nullptr;
    }
    s->st_ARD = s->st_APD = nullptr;
}

}  // namespace

Stmt* StmtNew(Conn* conn)
{
    auto* s = static_cast<Stmt*>(calloc(1, sizeof(Stmt)));
    if (!s) {
        conn->cn_error = ER_NO_MEMORY;
        return nullptr;
    }
    int32_t h = 0;
    if (int rc = AgentCall(conn->cn_agent.ops->DRV_AllocStmt, conn->cn_hConn, &h)) {
        TraceODBC("Unable to allocate statement handle");
        ConnCollectErrors(conn, nullptr);
        conn->cn_error = rc;
        free(s);
        return nullptr;
    }
    s->st_magic = STMT_MAGIC;
    s->st_conn = conn;
    s->st_agent = &conn->cn_agent;
    s->st_hStmt = h;
    StmtEnter(s, StmtEvent::Allocate);
    s->st_number = ++conn->cn_stmtCounter;
    s->st_options = conn->cn_stmtDefaults;
    s->st_paramsetSize = 1;
    if (conn->cn_needbind) s->st_flags = STF_NEEDBIND;

    // Every later failure gives the agent statement back: nothing leaks.
    int err = g_cursorServices.ctxInitFromConn(&s->st_cursor, h, conn->cn_hConn, &conn->cn_agent, s);
    const int16_t kinds[] = {DESC_TYPE_ARD, DESC_TYPE_APD, DESC_TYPE_IRD, DESC_TYPE_IPD};
    for (int i = 0; !err && i < 4; ++i) {
        Desc* desc = DescAlloc(kinds[i], 1, s, conn);
        if (!desc) {
            err = ER_NO_MEMORY;
            break;
        }
        HandleId id = 0;
        if (int e = HndlAlloc(&g_descTable, &id, desc)) {
            DescFree(desc);   // leaves its slot in the statement null again
            err = e;
            break;
        }
        desc->de_handle = id;
    }
    HandleId id = 0;
    if (!err) err = HndlAlloc(&g_stmtTable, &id, s);
    if (err) {
        free_implicit(s);
        g_cursorServices.freeRowStatus(&s->st_cursor);
        AgentCall(conn->cn_agent.ops->DRV_FreeStmt, h);
        free(s);
        conn->cn_error = err;
        return nullptr;
    }
    s->st_handle = id;
    {
        PlatLockGuard guard(g_handleLock);
        s->st_next = conn->cn_stmts;
        conn->cn_stmts = s;
    }
    StmtApplyConnDefaults(s);
    return s;
}

// A bulk operation's kept columns and bookmarks.
static void drop_bulk(Stmt* s)
{
    free(s->st_colList);
    free(s->st_bookmarks);
    s->st_colList = nullptr;
    s->st_bookmarks = nullptr;
    s->st_colListCount = 0;
}

void StmtClose(Stmt* s)
{
    // An exchange of data at execution ends with the statement's cursor; an
    // agent that asked for the data is told, as a cancel tells it.
    AgentDaeAbandon(s);
    drop_bulk(s);
    StmtDropAgentDae(s);
    g_cursorServices.resetPos(&s->st_cursor);
    if (StmtIsPrepared(s)) {
        StmtFreeRowsKeepBuffers(s);
        AgentCall(s->st_agent->ops->DRV_CloseCursor, s->st_hStmt);
        StmtEnter(s, StmtEvent::Close);
    }
    StmtDropColAttrs(s);
}

void StmtFree(Stmt* s)
{
    StmtFreeResultCols(s);
    StmtFreeParamDescs(s);
    // An explicit ARD outlives the statement: its records stay for the
    // statements that share it.
    StmtDropBindings(s);
    StmtResetParams(s);
    GetDataReset(&s->st_getData);
    DS_Free(&s->st_rowBlock);
    free_implicit(s);
    AgentCall(s->st_agent->ops->DRV_FreeStmt, s->st_hStmt);
    g_cursorServices.freeRowStatus(&s->st_cursor);
    StmtDropColAttrs(s);
    drop_bulk(s);
    StmtDropAgentDae(s);
    {
        // Lookups run under the handle lock: none may meet the statement half freed.
        PlatLockGuard guard(g_handleLock);
        Conn* conn = s->st_conn;
        for (Stmt** p = &conn->cn_stmts; *p; p = &(*p)->st_next) {
            if (*p == s) {
                *p = s->st_next;
                break;
            }
        }
        s->st_magic = -1;
        StmtEnter(s, StmtEvent::Free);
        HndlFree(&g_stmtTable, s->st_handle);
    }
    FreeMessageList(&s->st_msgs);
    free(s);
}

void StmtAddMessage(Stmt* s, const char* text, int32_t native) { DiagAppend(&s->st_msgs, text, native); }

char* StmtPopMessage(Stmt* s, int32_t* native) { return DiagPop(&s->st_msgs, native); }

int StmtCollectErrors(Stmt* s)
{
    const AgentOps* ops = s->st_agent->ops;
    int n = 0;
    if (ops && ops->DRV_GetErrors) {
        MSGLIST msgs{};
        if (ops->DRV_GetErrors(s->st_hStmt, &msgs) == 0) {
            for (uint32_t i = 0; msgs.texts && i < msgs.count; ++i) {
                if (!msgs.texts[i]) continue;
                DiagAppend(&s->st_msgs, msgs.texts[i], static_cast<int32_t>(msgs.code));
                ++n;
            }
        }
        MsgListFree(&msgs);
    }
    return n + ConnCollectErrors(s->st_conn, s);
}

int StmtAgentFail(Stmt* s, int code)
{
    s->st_error = code;
    StmtCollectErrors(s);
    return SQL_ERROR;
}

namespace {

// What a row block's buffers may take to stay past its result.
constexpr size_t kKeptBlockBytes = size_t{16} << 10;

// Small, and no cell owns data of its own.
bool buffers_keepable(const DATASET& b)
{
    size_t bytes = 0;
    for (uint16_t i = 0; i < b.ds_ncols; ++i) {
        const DSCOL& c = b.ds_cols[i];
        if (DS_IsLongType(c.dc_type)) return false;
        bytes += (static_cast<size_t>(c.dc_width) + sizeof(*c.dc_ind)) * static_cast<size_t>(b.ds_capacity);
    }
    return bytes <= kKeptBlockBytes;
}

}  // namespace

void StmtEmptyRows(Stmt* s)
{
    DATASET block = s->st_rowBlock;
    s->st_rowBlock = DATASET{};
    StmtFreeRows(s);
    block.ds_nrows = 0;
    s->st_rowBlock = block;
}

void StmtFreeRowsKeepBuffers(Stmt* s)
{
    if (buffers_keepable(s->st_rowBlock)) StmtEmptyRows(s);
    else StmtFreeRows(s);
}

int StmtFreeRows(Stmt* s)
{
    GetDataReset(&s->st_getData);
    s->st_getData.gd_column = 0;
    s->st_getData.gd_row = 0;
    DS_Free(&s->st_rowBlock);
    if (s->st_cursor.sc_rowStatus) g_cursorServices.freeRowStatus(&s->st_cursor);
    s->st_rowIndex = 0;
    return 0;
}

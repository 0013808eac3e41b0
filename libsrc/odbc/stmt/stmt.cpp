#include "odbc/stmt/stmt.h"

#include <cstdlib>
#include <cstring>

#include "agent/agent_err.h"
#include "agent/agent_prop.h"
#include "agent/agentrec.h"
#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/diag.h"
#include "odbc/handles/handles.h"
#include "odbc/handles/trace.h"
#include "odbc/stmt/ctypes.h"
#include "odbc/stmt/cursor_services.h"
#include "odbc/stmt/dae_v2.h"
#include "odbc/stmt/getcol.h"
#include "odbc/stmt/stmt_option.h"
#include "rowset/coldesc.h"
#include "util/uthash.h"

namespace {

constexpr int kMaxParams = 1024;

void free_dae(void*** bufs, int64_t** lens, uint64_t count)
{
    if (*bufs)
        for (uint64_t i = 0; i < count; ++i) free((*bufs)[i]);
    free(*bufs);
    free(*lens);
    *bufs = nullptr;
    *lens = nullptr;
}

void free_col_dae(ColBinding& cb)
{
    free_dae(&cb.cb_daeBufs, &cb.cb_daeLens, cb.cb_daeCount);
    cb.cb_daeCount = 0;
}

void free_param_dae(ParamBinding& pb)
{
    free_dae(&pb.pb_daeBufs, &pb.pb_daeLens, pb.pb_daeCount);
    pb.pb_daeCount = 0;
}

// Frees the implicit descriptors made so far.
void free_implicit(Stmt* s)
{
    for (Desc** d : {&s->st_implARD, &s->st_implAPD, &s->st_IRD, &s->st_IPD}) {
        if (*d) DescFree(*d);
        *d = nullptr;
    }
    s->st_ARD = s->st_APD = nullptr;
}

void drop_col_info(Stmt* s)
{
    s->st_flags &= static_cast<uint16_t>(~STF_ATTRS_LATER);
    if (!s->st_colInfoHash) return;
    hash_walk(s->st_colInfoHash, ColAttrFree, nullptr);
    hash_free(s->st_colInfoHash);
    s->st_colInfoHash = nullptr;
}

// The extended describe's attribute rows into the statement's table of
// them. 0 or ER_NO_MEMORY; the rows are the caller's.
int keep_col_attrs(Stmt* s, int16_t nattrs, COLATTR* attrs)
{
    int32_t count = 0;
    COLATTR* packed = nullptr;
    int rc = ColAttrPack(nattrs, attrs, &count, &packed, CA_COPY_DUP);
    if (rc == 0 && count > 0 && !(s->st_colInfoHash = hash_create(101, 4))) rc = ER_NO_MEMORY;
    for (int32_t i = 0; i < count; ++i) {
        auto* copy = rc == 0 ? static_cast<COLATTR*>(calloc(1, sizeof(COLATTR))) : nullptr;
        const uint32_t key = ColAttrKey(packed[i].ca_attr, packed[i].ca_col);
        if (copy && hash_put(s->st_colInfoHash, &key, reinterpret_cast<uint64_t>(ColAttrCopy(copy, &packed[i], 0)))) continue;
        free(copy);
        ColAttrClear(&packed[i]);
        if (rc == 0) rc = ER_NO_MEMORY;
    }
    free(packed);
    return rc;
}

// The bookmark column: an 8-byte binary value, never null.
COLDESC* bookmark_desc()
{
    static COLDESC d = [] {
        COLDESC c{};
        strcpy(c.cd_name, "BOOKMARK");
        c.cd_sqltype = SQL_BINARY;
        c.cd_type16 = SQL_BINARY;
        c.cd_precision = 8;
        c.cd_dispsize = 16;
        c.cd_buflen = 8;
        c.cd_bindtype = BT_BINARY;
        return c;
    }();
    return &d;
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
    drop_col_info(s);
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
    drop_col_info(s);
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

// ---- bindings ------------------------------------------------------------------

int StmtBindColumn(Stmt* s, const ColBinding* b)
{
    ColBindNode** tail = &s->st_boundCols;
    for (ColBindNode* n = s->st_boundCols; n; n = n->next) {
        if (n->cb.cb_column == b->cb_column) {
            n->cb.cb_cType = b->cb_cType;
            n->cb.cb_scale = b->cb_scale;
            n->cb.cb_data = b->cb_data;
            n->cb.cb_bufLen = b->cb_bufLen;
            n->cb.cb_lenPtr = b->cb_lenPtr;
            n->cb.cb_indPtr = b->cb_indPtr;
            return 0;
        }
        tail = &n->next;
    }
    auto* node = static_cast<ColBindNode*>(calloc(1, sizeof(ColBindNode)));
    if (!node) return ER_NO_MEMORY;
    node->cb = *b;
    *tail = node;
    return 0;
}

void StmtUnbindColumn(Stmt* s, uint16_t column)
{
    for (ColBindNode** p = &s->st_boundCols; *p; p = &(*p)->next) {
        if ((*p)->cb.cb_column != column) continue;
        ColBindNode* n = *p;
        *p = n->next;
        free_col_dae(n->cb);
        free(n);
        return;
    }
}

void StmtUnbindColumnsAbove(Stmt* s, int n)
{
    for (ColBindNode** p = &s->st_boundCols; *p;) {
        ColBindNode* node = *p;
        if (node->cb.cb_column <= n) {
            p = &node->next;
            continue;
        }
        *p = node->next;
        free_col_dae(node->cb);
        free(node);
    }
}

void StmtUnbindParamsAbove(Stmt* s, int n)
{
    for (int i = n < 0 ? 0 : n; i < s->st_paramCap; ++i) {
        ParamBinding& pb = s->st_params[i];
        if (!pb.pb_number) continue;
        free_param_dae(pb);
        pb = ParamBinding{};
        s->st_paramSummaries[i] = ParamSummary{};
        s->st_flags &= static_cast<uint16_t>(~STF_SUMMARIES_SENT);
    }
}

void StmtDropBindings(Stmt* s)
{
    while (ColBindNode* n = s->st_boundCols) {
        s->st_boundCols = n->next;
        free_col_dae(n->cb);
        free(n);
    }
}

void StmtUnbindAll(Stmt* s)
{
    StmtDropBindings(s);
    if (Desc* ard = s->st_ARD; ard && ard->de_count > 0) {
        ard->de_count = 0;
        DescTruncate(ard, 0);
    }
}

ColBinding* StmtFindBoundCol(int column, Stmt* s)
{
    for (ColBindNode* n = s->st_boundCols; n; n = n->next)
        if (n->cb.cb_column == column) return &n->cb;
    return nullptr;
}

int StmtSetParam(Stmt* s, const ParamBinding* b)
{
    const int number = b->pb_number;
    if (number < 1 || number > kMaxParams) return ER_BAD_PARAM_NUMBER;
    if (number > s->st_paramCap) {
        const int cap = number + 9 > kMaxParams ? kMaxParams : number + 9;
        auto* params = static_cast<ParamBinding*>(calloc(static_cast<size_t>(cap), sizeof(ParamBinding)));
        auto* sums = static_cast<ParamSummary*>(calloc(static_cast<size_t>(cap), sizeof(ParamSummary)));
        if (!params || !sums) {
            free(params);
            free(sums);
            return ER_NO_MEMORY;
        }
        if (s->st_paramCap) {
            memcpy(params, s->st_params, s->st_paramCap * sizeof(ParamBinding));
            memcpy(sums, s->st_paramSummaries, s->st_paramCap * sizeof(ParamSummary));
        }
        free(s->st_params);
        free(s->st_paramSummaries);
        s->st_params = params;
        s->st_paramSummaries = sums;
        s->st_paramCap = static_cast<uint16_t>(cap);
    }
    ParamBinding& slot = s->st_params[number - 1];
    ParamBinding nb = *b;
    // The slot's collected pieces go with the old binding, whichever way the
    // connection takes data at execution.
    free_param_dae(slot);
    nb.pb_daeCount = 0;
    nb.pb_daeBufs = nullptr;
    nb.pb_daeLens = nullptr;
    slot = nb;
    ParamSummary sum{nb.pb_sqlType, nb.pb_cType, static_cast<int32_t>(nb.pb_colSize), nb.pb_digits, nb.pb_ioType};
    ParamSummary& old = s->st_paramSummaries[number - 1];
    if (memcmp(&old, &sum, sizeof sum) != 0) {
        old = sum;
        s->st_flags &= static_cast<uint16_t>(~STF_SUMMARIES_SENT);
    }
    return 0;
}

void StmtResetParams(Stmt* s)
{
    for (uint16_t i = 0; i < s->st_paramCap; ++i) free_param_dae(s->st_params[i]);
    free(s->st_params);
    free(s->st_paramSummaries);
    s->st_params = nullptr;
    s->st_paramSummaries = nullptr;
    s->st_paramCap = 0;
    s->st_flags &= static_cast<uint16_t>(~STF_SUMMARIES_SENT);
    // The IPD's and APD's records described the bindings just dropped.
    for (Desc* d : {s->st_implAPD, s->st_IPD}) {
        if (d && d->de_count > 0) {
            d->de_count = 0;
            DescTruncate(d, 0);
        }
    }
}

ParamBinding* StmtGetParam(int n, Stmt* s)
{
    if (n < 1 || n > s->st_paramCap) return nullptr;
    return &s->st_params[n - 1];
}

int StmtAllocParamRows(Stmt* s, bool exchange)
{
    const uint64_t sets = s->st_paramsetSize ? s->st_paramsetSize : 1;
    for (uint16_t i = 0; i < s->st_paramCap; ++i) {
        ParamBinding& pb = s->st_params[i];
        if (pb.pb_daeBufs || pb.pb_daeLens) free_param_dae(pb);
        if (!exchange) continue;
        pb.pb_daeBufs = static_cast<void**>(calloc(sets, sizeof(void*)));
        pb.pb_daeLens = static_cast<int64_t*>(calloc(sets, sizeof(int64_t)));
        if (!pb.pb_daeBufs || !pb.pb_daeLens) {
            free_param_dae(pb);
            return ER_NO_MEMORY;
        }
        pb.pb_daeCount = sets;
    }
    return 0;
}

int StmtSetParamsetSize(Stmt* s, uint64_t size, uint64_t* processed)
{
    if (!s->st_conn->cn_hasParamOp) return size == 1 ? 0 : ER_NOT_SUPPORTED;
    if (size == 0) return ER_BAD_ROW_VALUE;
    s->st_paramsetSize = static_cast<uint32_t>(size);
    s->st_paramsProcessed = processed;
    return 0;
}

// ---- descriptions ------------------------------------------------------------------

COLDESC* StmtDescribeResult(Stmt* s)
{
    if (s->st_colDescs && (s->st_ncols > 0 || (s->st_flags & STF_DESCRIBED))) return s->st_colDescs;
    if (s->st_flags & STF_DESCRIBED) {
        s->st_error = ER_SEQUENCE;
        return nullptr;
    }
    Conn* conn = s->st_conn;
    if (!StmtIsPrepared(s) || !conn || !s->st_agent || !s->st_agent->ops) {
        s->st_error = ER_SEQUENCE;
        return nullptr;
    }
    const AgentOps* ops = s->st_agent->ops;
    uint16_t n = 0;
    COLDESC* descs = nullptr;
    drop_col_info(s);
    const int rc = AgentCall(ops->DRV_DescribeCols, s->st_hStmt, &n, &descs);
    // A fetch needs the descriptions alone; the attributes beyond them are
    // read when first asked for.
    if (rc == 0 && conn->cn_hasColAttrRows && ops->DRV_DescribeColsEx) s->st_flags |= STF_ATTRS_LATER;
    if (rc) {
        ColDescFree(descs, n);
        StmtAgentFail(s, rc);
        return nullptr;
    }
    if (!descs) descs = ColDescAlloc(0);
    if (!descs) {
        s->st_error = ER_NO_MEMORY;
        return nullptr;
    }
    s->st_colDescs = descs;
    s->st_ncols = n;
    s->st_flags |= STF_DESCRIBED;
    const uint16_t perBlock = RowsPerBlock(descs, n);
    const int32_t fetchSize = conn->cn_options.co_fetchBlockSize;
    s->st_rowsPerBlock = perBlock < fetchSize ? perBlock : static_cast<uint16_t>(fetchSize > 65535 ? 65535 : fetchSize);
    return descs;
}

bool StmtLoadColAttrs(Stmt* s)
{
    if (!(s->st_flags & STF_ATTRS_LATER)) return true;
    s->st_flags &= static_cast<uint16_t>(~STF_ATTRS_LATER);
    uint16_t n = 0;
    int16_t nattrs = 0;
    COLDESC* descs = nullptr;
    COLATTR* attrs = nullptr;
    int rc = s->st_agent->ops->DRV_DescribeColsEx(s->st_hStmt, &n, &nattrs, &descs, &attrs);
    // The descriptions are those the describe read.
    ColDescFree(descs, n);
    if (rc == 0 && attrs && nattrs > 0) rc = keep_col_attrs(s, nattrs, attrs);
    if (attrs) {
        for (int i = 0; i < nattrs; ++i) ColAttrClear(&attrs[i]);
        free(attrs);
    }
    if (rc == 0) return true;
    drop_col_info(s);
    StmtAgentFail(s, rc);
    return false;
}

COLDESC* StmtGetColDesc(Stmt* s, int column)
{
    if (column == 0 && s->st_cursor.sc_useBookmarks) return bookmark_desc();
    COLDESC* descs = StmtDescribeResult(s);
    if (!descs) return nullptr;
    if (column < 1 || column > s->st_ncols) {
        s->st_error = ER_BAD_COLUMN_NUMBER;
        return nullptr;
    }
    return &descs[column - 1];
}

COLDESC* StmtGetParamDesc(Stmt* s, int param)
{
    if (param < 1 || param > s->st_nparams) {
        s->st_error = ER_BAD_PARAM_NUMBER;
        return nullptr;
    }
    if (!s->st_paramDescsDone) {
        s->st_paramDescsDone = 1;
        if (s->st_flags & STF_PREPARED) {
            const AgentOps* ops = s->st_agent->ops;
            const int32_t one = 1;
            uint16_t n = 0;
            COLDESC* descs = nullptr;
            if (AgentCall(ops->DRV_SetProperty, s->st_hStmt, PROP_DESCRIBE_PARAMS, static_cast<const void*>(&one)) == 0 &&
                AgentCall(ops->DRV_DescribeParams, s->st_hStmt, &n, &descs) == 0 && descs) {
                ColDescFree(s->st_paramDescs, s->st_nparams);
                s->st_paramDescs = descs;
                s->st_nparams = n;
            } else {
                ColDescFree(descs, n);
            }
        }
        if (param > s->st_nparams) {
            s->st_error = ER_BAD_PARAM_NUMBER;
            return nullptr;
        }
    }
    return s->st_paramDescs ? &s->st_paramDescs[param - 1] : nullptr;
}

void StmtFreeResultCols(Stmt* s)
{
    ColDescFree(s->st_colDescs, s->st_ncols);
    s->st_colDescs = nullptr;
    s->st_ncols = 0;
    s->st_flags &= static_cast<uint16_t>(~STF_DESCRIBED);
}

void StmtFreeParamDescs(Stmt* s)
{
    ColDescFree(s->st_paramDescs, s->st_nparams);
    s->st_paramDescs = nullptr;
    s->st_nparams = 0;
    s->st_paramDescsDone = 0;
}

int StmtGetRowCount(Stmt* s, int64_t* out)
{
    int32_t v = 0;
    uint16_t len = 0;
    const int rc = AgentCall(s->st_agent->ops->DRV_GetProperty, s->st_hStmt, PROP_ROW_COUNT,
                             static_cast<void*>(&v), static_cast<uint16_t>(sizeof v), &len);
    if (rc) return rc;
    if (out) *out = v;
    return 0;
}

int StmtNumResultCols(Stmt* s, int16_t* out)
{
    if (!StmtIsPrepared(s)) return ER_SEQUENCE;
    if (!out) return 0;
    const COLDESC* descs = StmtDescribeResult(s);
    if (!descs) {
        if (s->st_error == 0) *out = 0;
        return s->st_error;
    }
    int16_t n = 0;
    for (uint16_t i = 0; i < s->st_ncols; ++i) {
        const char* name = descs[i].cd_name;
        const bool hidden = name[0] == '*' && (name[1] == 'I' || name[1] == 'O' || name[1] == 'B' || name[1] == 'U');
        if (!hidden) ++n;
    }
    *out = n;
    return 0;
}

int StmtNumParams(Stmt* s, int16_t* out)
{
    if (!StmtHasText(s)) return ER_SEQUENCE;
    if (out) *out = static_cast<int16_t>(s->st_nparams);
    return 0;
}

void StmtCountParams(Stmt* s, bool atExecute)
{
    s->st_nInParams = s->st_nOutParams = s->st_nInOutParams = 0;
    s->st_paramDirByBinding = 0;
    for (uint16_t i = 0; i < s->st_nparams && s->st_paramDescs; ++i) {
        const char* name = s->st_paramDescs[i].cd_name;
        int dir = 1;
        if (name[0] == '*' && name[1] == 'U') {
            s->st_paramDirByBinding = 1;
            // Before execute the bindings may still change: the count stops
            // here and execute makes it again.
            if (!atExecute) break;
            const ParamBinding* pb = StmtGetParam(i + 1, s);
            dir = pb && pb->pb_number ? pb->pb_ioType : 1;
        } else if (name[0] == '*' && name[1] == 'O') {
            dir = 4;
        } else if (name[0] == '*' && name[1] == 'B') {
            // Bound as an input, an input: a call of inputs alone has no
            // outputs to read, and keeps its result.
            const ParamBinding* pb = StmtGetParam(i + 1, s);
            dir = pb && pb->pb_number && pb->pb_ioType == SQL_PARAM_INPUT ? 1 : 2;
        }
        if (dir == 4) ++s->st_nOutParams;
        else if (dir == 2) ++s->st_nInOutParams;
        else ++s->st_nInParams;
    }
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

// A statement's descriptions: its result's columns (described once per
// result, with the attributes of the extended describe kept by column) and
// its parameters', and their counts.
#include "odbc/stmt/stmt.h"

#include <cstdlib>
#include <cstring>

#include "agent/errcodes.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/stmt/ctypes.h"
#include "rowset/coldesc.h"
#include "util/uthash.h"

namespace {

// The extended describe's attribute rows into the statement's table of
// them. 0 or ER_NO_MEMORY; the rows are the caller's.
int keep_col_attrs(Stmt* s, int16_t nattrs, COLATTR* attrs)
{
    int32_t count = 0;
    COLATTR* packed = nullptr;
    int rc = ColAttrPack(nattrs, attrs, &count, &packed, CA_COPY_DUP);
    // No table is made when there are no rows; StmtDropColAttrs takes a null table as nothing to
    // free.
    if (rc == 0 && count > 0 && !(s->st_colInfoHash = hash_create(101, 4))) rc = ER_NO_MEMORY;
    // After a failure the loop still runs to the end, with copy null, so that each remaining
    // packed row is cleared before the array is freed.
    for (int32_t i = 0; i < count; ++i) {
        auto* copy = rc == 0 ? static_cast<COLATTR*>(calloc(1, sizeof(COLATTR))) : nullptr;
        const uint32_t key = ColAttrKey(packed[i].ca_attr, packed[i].ca_col);
        // Once the put succeeds the table holds the copy, and the packed row is left uncleared.
        // Otherwise the copy is freed and the row cleared here.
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
    // One description shared by all statements, built on first use. It is not part of st_colDescs
    // and must not be freed or changed by a caller.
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

// Drops the kept attributes and also cancels a load still pending, which would otherwise be made
// for a result that is gone.
void StmtDropColAttrs(Stmt* s)
{
    s->st_flags &= static_cast<uint16_t>(~STF_ATTRS_LATER);
    if (!s->st_colInfoHash) return;
    hash_walk(s->st_colInfoHash, ColAttrFree, nullptr);
    hash_free(s->st_colInfoHash);
    s->st_colInfoHash = nullptr;
}

// Describes the current result once and returns the kept descriptions after that, until
// StmtFreeResultCols clears them. Null means failure, with the code in st_error or set through
// StmtAgentFail.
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
    // Attributes of the result before this one are keyed by column too, and would be taken for the
    // new result's.
    StmtDropColAttrs(s);
    const int rc = AgentCall(ops->DRV_DescribeCols, s->st_hStmt, &n, &descs);
    // A fetch needs the descriptions alone; the attributes beyond them are
    // read when first asked for.
    if (rc == 0 && conn->cn_hasColAttrRows && ops->DRV_DescribeColsEx) s->st_flags |= STF_ATTRS_LATER;
    if (rc) {
        // The agent may have handed over descriptions even though it failed.
        ColDescFree(descs, n);
        StmtAgentFail(s, rc);
        return nullptr;
    }
    // A result without columns still needs a non-null pointer, since callers read null as an
    // error.
    if (!descs) descs = ColDescAlloc(0);
    if (!descs) {
        s->st_error = ER_NO_MEMORY;
        return nullptr;
    }
    s->st_colDescs = descs;
    s->st_ncols = n;
    s->st_flags |= STF_DESCRIBED;
    // The block is the smaller of what RowsPerBlock allows and the connection's fetch option: 200
    // rows with an option of 50 gives 50, while 20 rows with the same option stays 20.
    const uint16_t perBlock = RowsPerBlock(descs, n);
    const int32_t fetchSize = conn->cn_options.co_fetchBlockSize;
    s->st_rowsPerBlock = perBlock < fetchSize ? perBlock : static_cast<uint16_t>(fetchSize > 65535 ? 65535 : fetchSize);
    return descs;
}

// Reads the extended attributes that StmtDescribeResult put off. With nothing pending it returns
// true at once, whether or not a table exists.
bool StmtLoadColAttrs(Stmt* s)
{
    if (!(s->st_flags & STF_ATTRS_LATER)) return true;
    // Cleared before the call, so the agent is asked at most once for each describe.
    s->st_flags &= static_cast<uint16_t>(~STF_ATTRS_LATER);
    uint16_t n = 0;
    int16_t nattrs = 0;
    COLDESC* descs = nullptr;
    COLATTR* attrs = nullptr;
    int rc = s->st_agent->ops->DRV_DescribeColsEx(s->st_hStmt, &n, &nattrs, &descs, &attrs);
    // The descriptions are those the describe read.
    ColDescFree(descs, n);
    if (rc == 0 && attrs && nattrs > 0) rc = keep_col_attrs(s, nattrs, attrs);
    // keep_col_attrs works on its own packed rows; the agent's are released here on success and
    // failure alike.
    if (attrs) {
        for (int i = 0; i < nattrs; ++i) ColAttrClear(&attrs[i]);
        free(attrs);
    }
    if (rc == 0) return true;
    // A table filled only in part must not be left to answer later lookups.
    StmtDropColAttrs(s);
    StmtAgentFail(s, rc);
    return false;
}

COLDESC* StmtGetColDesc(Stmt* s, int column)
{
    // Column 0 exists only while bookmarks are on. Otherwise it falls through to the range check
    // below and gets ER_BAD_COLUMN_NUMBER.
    if (column == 0 && s->st_cursor.sc_useBookmarks) return bookmark_desc();
    COLDESC* descs = StmtDescribeResult(s);
    if (!descs) return nullptr;
    if (column < 1 || column > s->st_ncols) {
        s->st_error = ER_BAD_COLUMN_NUMBER;
        return nullptr;
    }
    return &descs[column - 1];
}

// Returns the description of parameter param, counted from 1. The first call on a prepared
// statement asks the agent again with PROP_DESCRIBE_PARAMS on; if that fails, the descriptions
// read at prepare stay in use.
COLDESC* StmtGetParamDesc(Stmt* s, int param)
{
    if (param < 1 || param > s->st_nparams) {
        s->st_error = ER_BAD_PARAM_NUMBER;
        return nullptr;
    }
    if (!s->st_paramDescsDone) {
        // Set before the attempt, so a failed one is not repeated for each parameter asked about.
        s->st_paramDescsDone = 1;
        if (s->st_flags & STF_PREPARED) {
            const AgentOps* ops = s->st_agent->ops;
            const int32_t one = 1;
            uint16_t n = 0;
            COLDESC* descs = nullptr;
            if (AgentCall(ops->DRV_SetProperty, s->st_hStmt, PROP_DESCRIBE_PARAMS, static_cast<const void*>(&one)) == 0 &&
                AgentCall(ops->DRV_DescribeParams, s->st_hStmt, &n, &descs) == 0 && descs) {
                // The old list is freed by its own count, so this has to come before st_nparams
                // takes the new one.
                ColDescFree(s->st_paramDescs, s->st_nparams);
                s->st_paramDescs = descs;
                s->st_nparams = n;
            } else {
                ColDescFree(descs, n);
            }
        }
        // The second describe may report fewer parameters than the prepare did, so the check made
        // on entry no longer holds.
        if (param > s->st_nparams) {
            s->st_error = ER_BAD_PARAM_NUMBER;
            return nullptr;
        }
    }
    return s->st_paramDescs ? &s->st_paramDescs[param - 1] : nullptr;
}

// With STF_DESCRIBED cleared, the next StmtDescribeResult asks the agent again. The count is
// needed for the free, so it is zeroed after it.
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
    // The agent gives a 32-bit count, widened for the caller. A failure code is returned without
    // being put in st_error.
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
        // No descriptions and no error code counts as a result of zero columns.
        if (s->st_error == 0) *out = 0;
        return s->st_error;
    }
    int16_t n = 0;
    for (uint16_t i = 0; i < s->st_ncols; ++i) {
        const char* name = descs[i].cd_name;
        // Columns whose names begin with *I, *O, *B or *U are left out of the count but remain in
        // st_colDescs. With names "id", "*I1" and "*X" the count is 2, while st_ncols is 3.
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

// Sorts the parameters into inputs (1), in-outs (2) and outputs (4), the values of the ODBC
// SQL_PARAM_ constants, by the mark that opens each name. Names "*I", "*O" and a "*B" bound as
// in-out give one of each.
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
            // Only the binding tells the direction here; a parameter not bound counts as an input.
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

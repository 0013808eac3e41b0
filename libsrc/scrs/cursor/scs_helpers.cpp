// Cells, digests and the helper statements of the cursor library.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "agent/agent_access.h"
#include "agent/agent_err.h"
#include "agent/agent_ops.h"
#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/sqltypes.h"
#include "scrs/cursor/scs_cursor.h"
#include "util/md5.h"
#include "util/utf8.h"
#include "util/sqllex.h"

namespace {

// The bytes of a value that make it what it is (a prefixed or terminated
// value's text, not the cell's padding); a number or a date is its cell.
void ValueBytes(const DSCOL* col, int32_t row, const uint8_t** p, size_t* n)
{
    const Cell v = CellRead(*col, row);
    switch (v.kind) {
    case CellKind::Text:
    case CellKind::Wide:
    case CellKind::Bytes:
        *p = v.p;
        *n = static_cast<size_t>(v.len);
        return;
    default:
        *p = CellAt(*col, row);
        *n = col->dc_width;
        return;
    }
}

}  // namespace

int ScsCopyCell(DATASET* to, int tcol, int32_t trow, const DATASET* from, int fcol, int32_t frow)
{
    DSCOL* t = &to->ds_cols[tcol];
    const DSCOL* f = &from->ds_cols[fcol];
    uint8_t* dst = CellAt(t, trow);
    const uint8_t* src = CellAt(*f, frow);
    t->dc_ind[trow] = f->dc_ind[frow];
    if (DS_IsLongType(f->dc_type)) {
        // A value gets a block of its own; a cell without one (NULL, or a
        // value still to be read in pieces) keeps its length and no block.
        const LongDataCell ld = CellLong(src);
        if (f->dc_ind[frow] == IND_VALUE && ld.ld_data) return CellWrite(t, trow, CellRead(*f, frow));
        return CellAdoptLong(t, trow, nullptr, LongBytes(f->dc_type, ld.ld_length));
    }
    memcpy(dst, src, t->dc_width < f->dc_width ? t->dc_width : f->dc_width);
    return 0;
}

bool ScsCellsEqual(const DATASET* a, int acol, int32_t arow, const DATASET* b, int bcol, int32_t brow)
{
    const DSCOL* x = &a->ds_cols[acol];
    const DSCOL* y = &b->ds_cols[bcol];
    const bool xn = x->dc_ind[arow] != IND_VALUE;
    const bool yn = y->dc_ind[brow] != IND_VALUE;
    if (xn || yn) return xn == yn;
    if (x->dc_type != y->dc_type) return false;
    const uint8_t *p, *q;
    size_t n, m;
    ValueBytes(x, arow, &p, &n);
    ValueBytes(y, brow, &q, &m);
    const StorageType& st = StorageOf(x->dc_type);
    if (st.layout == CellLayout::Padded && st.family != CellFamily::Binary) {
        // Fixed-width text: trailing blanks and padding do not count.
        while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
        while (m > 0 && (q[m - 1] == ' ' || q[m - 1] == 0)) --m;
    }
    return n == m && (n == 0 || memcmp(p, q, n) == 0);
}

uint64_t ScsRowDigest(const DATASET* ds, int first, int32_t row)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    for (int c = first; c < ds->ds_ncols; ++c) {
        const DSCOL* col = &ds->ds_cols[c];
        const int16_t ind = col->dc_ind[row];
        mix(reinterpret_cast<const uint8_t*>(&ind), sizeof ind);
        if (ind != IND_VALUE) continue;
        const uint8_t* p;
        size_t n;
        ValueBytes(col, row, &p, &n);
        mix(p, n);
    }
    return h | 1;   // 0 stays "never fetched"
}

int ScsHelperRows(int32_t hstmt, int32_t maxRows)
{
    const int rc = ScsLower()->DRV_SetProperty(hstmt, PROP_HELPER_MAX_ROWS, &maxRows);
    // An agent without the setting sets no limit either.
    return rc == ER_NOT_CAPABLE || rc == ER_NOT_SUPPORTED ? 0 : rc;
}

void ScsDropWindowQueries(ScsCursor* c)
{
    for (auto& [form, q] : c->windowQueries)
        if (q.hstmt) ScsLower()->DRV_FreeStmt(q.hstmt);
    c->windowQueries.clear();
    c->hstmtWindow = 0;
}

void ScsHelperBound(int32_t hstmt, int32_t rows)
{
    ScsLower()->DRV_SetProperty(hstmt, PROP_BOUNDED_ROWS, &rows);
}

namespace {

// An ORDER BY item that names a column (qualified or delimited, nothing
// computed).
bool namesColumn(const std::string& e)
{
    if (e.empty()) return false;
    for (char ch : e)
        if (!SqlNameChar(ch) && ch != '.' && ch != '"') return false;
    return true;
}

}  // namespace

bool ScsPlainRead(const ScsCursor* c)
{
    const SCRSQL& m = c->main;
    // A condition, a join, a grouping or another query may compute what
    // fails on some row (a division, a cast).
    constexpr uint16_t computes =
        SQF_WHERE | SQF_GROUPBY | SQF_UNION | SQF_JOIN | SQF_SETFUNC | SQF_OUTERJOIN | SQF_NOT_SELECT | SQF_DERIVED;
    if (m.sq_kind < 0 || (m.sq_flags & computes) || m.tables.size() != 1 || m.items.empty()) return false;
    for (const SCITEM& item : m.items)
        if (!item.star && item.column.empty()) return false;
    for (const SCORDER& o : m.orderBy)
        if (o.ordinal == 0 && !namesColumn(o.expr)) return false;
    return true;
}

ScsSingleRowChange::ScsSingleRowChange(int32_t hstmt) : hstmt_(hstmt)
{
    const int32_t on = 1;
    // An agent that cannot guard the change leaves the count to tell.
    ScsLower()->DRV_SetProperty(hstmt_, PROP_SINGLE_ROW, &on);
}

ScsSingleRowChange::~ScsSingleRowChange()
{
    const int32_t off = 0;
    ScsLower()->DRV_SetProperty(hstmt_, PROP_SINGLE_ROW, &off);
}

int ScsRunHelper(ScsCursor* c, int32_t hstmt, const std::string& text, int32_t dropBefore, int32_t insertAt,
                 const std::vector<ScsParam>& generated, int32_t maxRows)
{
    const AgentOps* lower = ScsLower();
    lower->DRV_CloseCursor(hstmt);
    if (int rc = ScsHelperRows(hstmt, maxRows)) return rc;
    // The statements that run one text again and again keep it prepared.
    std::string* prepared = hstmt == c->hstmtValues ? &c->preparedValues : nullptr;
    for (auto& [form, q] : c->windowQueries)
        if (!prepared && q.hstmt == hstmt) prepared = &q.prepared;
    if (!prepared || *prepared != text) {
        if (prepared) prepared->clear();
        if (int rc = lower->DRV_Prepare(hstmt, text.c_str())) return rc;
        if (prepared) {
            *prepared = text;
            // A hint, set with each text: an agent without it runs the
            // statement as any other.
            const int32_t plain = ScsPlainRead(c) ? 1 : 0;
            lower->DRV_SetProperty(hstmt, PROP_PLAIN_READ, &plain);
        }
    }
    const DATASET* user = (c->flags & SCL_PARAMS_SAVED) ? c->userParams : nullptr;
    const int32_t nUser = user && user->ds_nrows > c->paramRow ? user->ds_ncols : 0;
    // Parameter order: the user's markers before insertAt, the generated
    // ones, then the user's others; the user's markers below dropBefore are
    // no longer in the text.
    std::vector<ScsParam> all;
    const bool first = insertAt <= dropBefore;
    if (first) all = generated;
    for (int32_t i = dropBefore; i < nUser; ++i) {
        if (i == insertAt && !first) all.insert(all.end(), generated.begin(), generated.end());
        ParamSummary d{SQL_VARCHAR, SQL_C_CHAR, 255, 0, SQL_PARAM_INPUT};
        if (static_cast<size_t>(i) < c->userParamDescs.size()) d = c->userParamDescs[static_cast<size_t>(i)];
        all.push_back(ScsParam{user, static_cast<int>(i), c->paramRow, d});
    }
    if (!first && insertAt >= nUser) all.insert(all.end(), generated.begin(), generated.end());
    if (!all.empty())
        if (int rc = ScsSendParams(hstmt, all)) return rc;
    return lower->DRV_Execute(hstmt);
}

namespace {

// One parameter row of the given cells (a NULL cell stays NULL).
int paramRow(const std::vector<ScsParam>& params, DATASET** out)
{
    *out = nullptr;
    auto* ds = static_cast<DATASET*>(calloc(1, sizeof(DATASET)));
    if (!ds || DS_Init(ds, static_cast<int>(params.size())) != 0) {
        free(ds);
        return ER_NO_MEMORY;
    }
    ds->ds_ncols = static_cast<uint16_t>(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        ds->ds_cols[i].dc_type = params[i].ds->ds_cols[params[i].col].dc_type;
        ds->ds_cols[i].dc_width = params[i].ds->ds_cols[params[i].col].dc_width;
    }
    int rc = DS_AllocRows(ds, 1);
    ds->ds_nrows = 1;
    for (size_t i = 0; rc == 0 && i < params.size(); ++i) {
        rc = ScsCopyCell(ds, static_cast<int>(i), 0, params[i].ds, params[i].col, params[i].row);
        // Only a value or NULL goes to the agent.
        if (ds->ds_cols[i].dc_ind[0] != IND_VALUE) ds->ds_cols[i].dc_ind[0] = IND_NULL;
    }
    if (rc) {
        DS_Free(ds);
        free(ds);
        return rc;
    }
    *out = ds;
    return 0;
}

}  // namespace

int ScsSendParams(int32_t hstmt, const std::vector<ScsParam>& params)
{
    const AgentOps* lower = ScsLower();
    DATASET* ds = nullptr;
    if (int rc = paramRow(params, &ds)) return rc;
    if (int rc = lower->DRV_SetParamData(hstmt, ds)) return rc;
    std::vector<ParamSummary> descs;
    for (const ScsParam& p : params) descs.push_back(p.desc);
    return lower->DRV_SetParamDescs(hstmt, static_cast<uint16_t>(descs.size()), descs.data());
}

int ScsRunGenerated(int32_t hstmt, const std::string& text, std::string* prepared,
                    const std::vector<ScsParam>& params, int32_t* rowCount)
{
    const AgentOps* lower = ScsLower();
    if (!prepared || *prepared != text) {
        if (prepared) prepared->clear();
        lower->DRV_CloseCursor(hstmt);
        if (int rc = lower->DRV_Prepare(hstmt, text.c_str())) return rc;
        if (prepared) *prepared = text;
    }
    if (!params.empty())
        if (int rc = ScsSendParams(hstmt, params)) return rc;
    if (int rc = lower->DRV_Execute(hstmt)) return rc;
    if (!rowCount) return 0;
    // The statement ran: a count the agent cannot give is unknown (-1),
    // never a failure of the statement.
    uint16_t len = 0;
    if (lower->DRV_GetProperty(hstmt, PROP_ROW_COUNT, rowCount, sizeof *rowCount, &len) != 0) *rowCount = -1;
    return 0;
}

ParamSummary ScsParamDescOf(int16_t sqlType, int32_t precision, int16_t scale)
{
    const SqlTypeRow* row = SqlTypeRowOf(sqlType);
    const int32_t cType = row ? row->cSend : SQL_C_CHAR;
    return ParamSummary{sqlType, cType, precision, scale, SQL_PARAM_INPUT};
}

ParamSummary ScsKeyParamDesc(const ScsCursor* c, int k)
{
    if (k < c->nKeyDescs)
        return ScsParamDescOf(static_cast<int16_t>(c->keyDescs[k].cd_sqltype), c->keyDescs[k].cd_precision,
                              c->keyDescs[k].cd_scale);
    // Before any key query was described: the catalog's type of the column.
    if (static_cast<size_t>(k) < c->keys.size() && c->keys[static_cast<size_t>(k)].sqlType != 0) {
        const SCCOL& col = c->keys[static_cast<size_t>(k)];
        return ScsParamDescOf(col.sqlType, col.precision, col.scale);
    }
    return ParamSummary{SQL_VARCHAR, SQL_C_CHAR, 255, 0, SQL_PARAM_INPUT};
}

namespace {

// Bytes of rows the JDBC driver holds per round trip, and of cells per agent
// fetch. The rows of a round trip are alive at each young collection of the
// VM: held to what its survivor space takes (about 1 MB with the default
// heap), they die young; larger, every collection promotes them and the old
// generation fills up to full collections.
constexpr uint64_t kRoundTripBytes = 512u << 10;
constexpr uint64_t kBlockBytes = 512u << 10;
constexpr uint64_t kMostRows = 10000;

// Adds a column stored as `type` to a row's bytes; false for a long value,
// which comes a row at a time and may be of any size.
bool addColumn(uint32_t type, uint32_t width, uint64_t* row)
{
    if (DS_IsLongType(type)) return false;
    *row += 2 + width;
    return true;
}

// Asks for the round trips of rows of `row` bytes (0: not known) and returns
// the rows of each agent fetch.
int32_t readWhole(int32_t hstmt, uint64_t row)
{
    if (row == 0) return kDscFetchRows;
    const auto fetchRows = static_cast<int32_t>(std::min(kMostRows, std::max<uint64_t>(1, kRoundTripBytes / row)));
    // A hint only: an agent without it reads as it would have.
    ScsLower()->DRV_SetProperty(hstmt, PROP_FETCH_ROWS, &fetchRows);
    return static_cast<int32_t>(
        std::min<uint64_t>(kMostRows, std::max<uint64_t>(kDscFetchRows, kBlockBytes / row)));
}

}  // namespace

int32_t ScsReadWhole(int32_t hstmt, const COLDESC* cols, uint16_t n)
{
    uint64_t row = 0;
    for (uint16_t i = 0; i < n; ++i) {
        const auto type = static_cast<uint32_t>(cols[i].cd_bindtype);
        if (!addColumn(type, DS_TypeWidth(type, static_cast<uint32_t>(std::max(cols[i].cd_buflen, 0))), &row))
            return kDscFetchRows;
    }
    return readWhole(hstmt, row);
}

void ScsReadKeysWhole(const ScsCursor* c, int32_t hstmt, const COLDESC* more, uint16_t nMore)
{
    uint64_t row = 0;
    for (const SCCOL& k : c->keys) {
        uint32_t type = 0, width = 0;
        ScsStorageOf(k, &type, &width);
        if (!addColumn(type, width, &row)) return;
    }
    for (uint16_t i = 0; i < nMore; ++i) {
        const auto type = static_cast<uint32_t>(more[i].cd_bindtype);
        if (!addColumn(type, DS_TypeWidth(type, static_cast<uint32_t>(std::max(more[i].cd_buflen, 0))), &row))
            return;
    }
    readWhole(hstmt, row);
}

int ScsFetchAll(ScsCursor*, int32_t hstmt, DATASET* rows)
{
    const AgentOps* lower = ScsLower();
    DATASET more{};
    int rc = 0;
    for (;;) {
        DATASET* into = rows->ds_ncols == 0 ? rows : &more;
        into->ds_flags |= DSF_FEWER_ROWS;
        const int32_t before = into->ds_nrows;
        if ((rc = lower->DRV_Fetch(hstmt, 200, into))) break;
        const int32_t got = into->ds_nrows - before;
        if (got == 0) break;
        if (into == &more) {
            if ((rc = DS_AppendRows(rows, &more))) break;
            DS_Free(&more);
        }
    }
    DS_Free(&more);
    if (rc == 0 && rows->ds_ncols == 0) rc = lower->DRV_Fetch(hstmt, 0, rows);
    return rc;
}

std::string ScsCellText(const DATASET* ds, int col, int32_t row)
{
    if (!ds || col >= ds->ds_ncols || row >= ds->ds_nrows) return "";
    const DSCOL* c = &ds->ds_cols[col];
    if (c->dc_ind[row] != IND_VALUE) return "";
    const Cell v = CellRead(*c, row);
    if (!v.p) return "";
    if (v.kind == CellKind::Wide) {
        // Copied to aligned units first: a cell need not be aligned.
        std::vector<char16_t> w(static_cast<size_t>(v.len / 2) + 1, 0);
        memcpy(w.data(), v.p, static_cast<size_t>(v.len / 2) * 2);
        char* s = utf8_dup_wcsn(w.data(), static_cast<int64_t>(v.len / 2));
        std::string out = s ? s : "";
        free(s);
        return out;
    }
    if (v.kind != CellKind::Text) return "";
    std::string s(reinterpret_cast<const char*>(v.p), static_cast<size_t>(v.len));
    // Fixed-width text: its padding is no part of it.
    if (StorageOf(c->dc_type).layout == CellLayout::Padded)
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

int64_t ScsCellInt(const DATASET* ds, int col, int32_t row)
{
    if (!ds || col >= ds->ds_ncols || row >= ds->ds_nrows) return 0;
    const DSCOL* c = &ds->ds_cols[col];
    if (c->dc_ind[row] != IND_VALUE) return 0;
    const Cell v = CellRead(*c, row);
    switch (v.kind) {
    case CellKind::Signed: return v.i;
    case CellKind::Unsigned: return static_cast<int64_t>(v.u);
    case CellKind::Floating: return static_cast<int64_t>(v.d);
    default: return atoll(ScsCellText(ds, col, row).c_str());
    }
}

void ScsDropHelperErrors(ScsCursor* c)
{
    for (int32_t h : {c->hstmtKeys, c->hstmtValues})
        if (h) AgentErrClear(g_agentAccess.errors(h));
}

int ScsHelpers(ScsCursor* c)
{
    const AgentOps* lower = ScsLower();
    if (!c->hstmtKeys && lower->DRV_AllocStmt(c->sc->sc_hdbc, &c->hstmtKeys) != 0) return ER_GENERAL;
    if (!c->hstmtValues) {
        if (lower->DRV_AllocStmt(c->sc->sc_hdbc, &c->hstmtValues) != 0) return ER_GENERAL;
        // Its rows-by-key statement runs again and again with one text.
        const int32_t on = 1;
        lower->DRV_SetProperty(c->hstmtValues, PROP_SAME_RESULT, &on);
    }
    return 0;
}

ScsDigest ScsTablesDigest(const ScsCursor* c, const std::string& more)
{
    // Keyed by the tables the names stand for now: the same names may stand
    // for other tables later (another schema search order).
    MD5_CTX md5;
    MD5Init(&md5);
    auto add = [&](const std::string& s) {
        // Each name with its length, so that ("ab", "c") and ("a", "bc")
        // never share a digest.
        const uint32_t n = static_cast<uint32_t>(s.size());
        MD5Update(&md5, &n, sizeof n);
        MD5Update(&md5, s.data(), n);
    };
    for (size_t i = 0; i < c->main.tables.size(); ++i) {
        const ScsCatalogNames t = ScsTableNames(c, i);
        for (const std::string* s : {&t.qualifier, &t.owner, &t.name}) add(*s);
    }
    if (!more.empty()) add(more);
    ScsDigest d;
    MD5Final(d.bytes, &md5);
    return d;
}

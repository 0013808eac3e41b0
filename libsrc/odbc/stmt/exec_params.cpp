// The parameter rowset of an execute: each input parameter's values of
// every set read from the application's buffers into a column of cells (a
// storage type decided once per column), and its hand-over to the agent.
#include "odbc/stmt/exec_params.h"

#include <cstdlib>
#include <vector>

#include "agent/errcodes.h"
#include "odbc/desc/desc_types.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/stmt/ctypes.h"
#include "odbc/stmt/cursor_services.h"
#include "odbc/stmt/dae_scan.h"
#include "odbc/stmt/input_cell.h"
#include "odbc/stmt/stmt.h"
#include "rowset/conv.h"
#include "rowset/dataset.h"
#include "rowset/sqltypes.h"

using namespace execparam;

namespace {

// A date or time type's parameter cell: its own structure.
uint32_t datetime_bt(int t)
{
    const SqlTypeRow* row = SqlTypeRowOf(t);
    if (!row) return BT_TIMESTAMP;
    return row->param;
}

int64_t default_stride(const ParamBinding& pb)
{
    if (pb.pb_cType == SQL_C_CHAR || pb.pb_cType == SQL_C_BINARY)
        return pb.pb_bufLen > 0 ? pb.pb_bufLen : static_cast<int64_t>(pb.pb_colSize);
    if (pb.pb_cType == SQL_C_WCHAR) return pb.pb_bufLen > 0 ? pb.pb_bufLen : 2 * static_cast<int64_t>(pb.pb_colSize);
    return pb.pb_cSize;
}

// A value of this many bytes or more travels in a cell of its own (long
// data), not in a column as wide as the longest value of every set.
constexpr uint64_t kLongParam = 60000;

// A character value whose length counts its terminator (as some
// applications give every string): the one NUL that ends it is no
// character of the value, whatever its length.
uint64_t without_terminator(int32_t cType, const uint8_t* data, uint64_t len)
{
    if (cType == SQL_C_WCHAR && len >= 2 && len % 2 == 0 && data[len - 2] == 0 && data[len - 1] == 0) return len - 2;
    if (cType == SQL_C_CHAR && len >= 1 && data[len - 1] == 0) return len - 1;
    return len;
}

int value_of(const ParamBinding& pb, const Layout& l, uint64_t set, InputValue* v)
{
    const int64_t lstride = l.rowSize ? l.rowSize : 8;
    const int64_t lenv = pb.pb_lenPtr ? *at<int64_t>(pb.pb_lenPtr, l.off, set, lstride) : pb.pb_cSize;
    const int64_t ind = pb.pb_indPtr ? *at<int64_t>(pb.pb_indPtr, l.off, set, lstride) : 0;
    *v = InputValue{};
    if (ind == SQL_NULL_DATA || lenv == SQL_NULL_DATA) {
        v->null = true;
        return 0;
    }
    if (LenAtExec(lenv) && l.agentDae) {
        v->dae = true;
        return 0;
    }
    if (LenAtExec(lenv)) {
        void* buf = set < pb.pb_daeCount && pb.pb_daeBufs ? pb.pb_daeBufs[set] : nullptr;
        if (!buf) {
            // Nothing was put: an empty value for a length that gave none, else
            // NULL; NULL too when SQLPutData sent it.
            const bool putNull = set < pb.pb_daeCount && pb.pb_daeLens && pb.pb_daeLens[set] == kDaeNull;
            v->null = putNull || !(lenv == SQL_DATA_AT_EXEC || lenv == SQL_LEN_DATA_AT_EXEC_OFFSET);
            v->data = reinterpret_cast<const uint8_t*>("");
            return 0;
        }
        v->data = static_cast<const uint8_t*>(buf);
        v->len = without_terminator(pb.pb_cType, v->data, static_cast<uint64_t>(pb.pb_daeLens[set]));
        v->daeBuf = &pb.pb_daeBufs[set];
        // A fixed-size type takes its own size, whatever the pieces added up to.
        if (!TextCType(pb.pb_cType) && v->len > static_cast<uint64_t>(pb.pb_cSize)) v->len = static_cast<uint64_t>(pb.pb_cSize);
        return 0;
    }
    if (lenv == SQL_DEFAULT_PARAM || lenv == SQL_COLUMN_IGNORE) return ER_NOT_CAPABLE;
    if (lenv < 0 && lenv != SQL_NTS) return ER_BAD_LENGTH;
    if (!pb.pb_data) {
        // A length of 0 needs no byte of a buffer: the empty text or binary
        // value it says. Any other value cannot be read without one.
        if (!TextCType(pb.pb_cType) || lenv != 0) return ER_BAD_ARGUMENT;
        v->data = reinterpret_cast<const uint8_t*>("");
        return 0;
    }
    const int64_t dstride = l.rowSize ? l.rowSize : default_stride(pb);
    v->data = at<const uint8_t>(pb.pb_data, l.off, set, dstride);
    if (!TextCType(pb.pb_cType)) {
        v->len = static_cast<uint64_t>(pb.pb_cSize);
    } else if (lenv == SQL_NTS) {
        v->len = static_cast<uint64_t>(NtsBytes(pb.pb_cType, v->data));
    } else {
        v->len = without_terminator(pb.pb_cType, v->data, static_cast<uint64_t>(lenv));
    }
    return 0;
}

// One input column of the rowset: its storage type, decided once from
// every set, and how its values go in.
struct Column {
    const ParamBinding* pb;
    uint32_t type;
    uint32_t width;
    InputFill fill;
};

int plan_column(const Stmt* s, const ParamBinding& pb, const Layout& l, uint64_t P, Column* col)
{
    col->pb = &pb;
    const int c = pb.pb_cType;
    uint64_t longest = 0;
    bool anyValue = false, allLiteral = true;
    uint32_t literalType = 0;
    // An output parameter's buffer holds no value yet: its cells stay NULL.
    const bool output = pb.pb_ioType == SQL_PARAM_OUTPUT;
    for (uint64_t set = 0; set < P && !output; ++set) {
        if (ignored(s, set)) continue;
        InputValue v;
        if (int e = value_of(pb, l, set, &v)) return e;
        if (v.null || v.dae) continue;
        anyValue = true;
        if (v.len > longest) longest = v.len;
        if ((c == SQL_C_CHAR || c == SQL_C_WCHAR) && TypeIsDatetime(pb.pb_sqlType)) {
            const uint32_t t = c == SQL_C_CHAR
                ? DateTimeLiteralType(reinterpret_cast<const char*>(v.data), v.len, pb.pb_sqlType)
                : WDateTimeLiteralType(reinterpret_cast<const char16_t*>(v.data), v.len, pb.pb_sqlType);
            if (t == 0 || (literalType && t != literalType)) allLiteral = false;
            literalType = t;
        }
    }
    if (longest > 0x7FFFFFF0u) return ER_BAD_LENGTH;
    const auto L = static_cast<uint32_t>(longest);
    if (InputAsText(c)) {
        col->type = BT_CHAR4;
        col->width = DS_TypeWidth(BT_CHAR4, 64);
        col->fill = InputFill::Text;
    } else if (!TextCType(c)) {
        // (A type of no fixed storage type goes as a timestamp.)
        const uint32_t t = FixedCBindType(c);
        col->type = t != BT_NONE ? t : BT_TIMESTAMP;
        col->width = DS_TypeWidth(col->type, 0);
        col->fill = InputFill::Copy;
    } else if (c != SQL_C_BINARY && TypeIsDatetime(pb.pb_sqlType) && (!anyValue || allLiteral)) {
        // Every value is a date/time escape (or none is given): parsed here.
        col->type = anyValue ? literalType : datetime_bt(pb.pb_sqlType);
        col->width = DS_TypeWidth(col->type, 0);
        col->fill = InputFill::Literal;
    } else if (c == SQL_C_CHAR && TypeIsBinary(pb.pb_sqlType)) {
        col->type = longest / 2 >= kLongParam ? BT_LONGBINARY : BT_BINARY4;
        col->width = DS_TypeWidth(col->type, L / 2);
        col->fill = InputFill::Hex;
    } else {
        const bool isLong = longest >= kLongParam;
        if (c == SQL_C_BINARY) col->type = isLong ? BT_LONGBINARY : BT_BINARY4;
        else if (c == SQL_C_WCHAR) col->type = isLong ? BT_LONGWCHAR : BT_WCHAR4;
        else col->type = isLong ? BT_LONGCHAR : BT_CHAR4;
        col->width = DS_TypeWidth(col->type, c == SQL_C_WCHAR ? L / 2 : L);
        col->fill = InputFill::Counted;
    }
    return 0;
}

int fill_cell(const Column& col, const Layout& l, uint64_t set, DSCOL* dc, int32_t row)
{
    InputValue v;
    // An output parameter's buffer holds no value yet: its cells stay NULL.
    if (col.pb->pb_ioType == SQL_PARAM_OUTPUT) v.null = true;
    else if (int e = value_of(*col.pb, l, set, &v)) return e;
    return PutInputCell(dc, row, v, col.fill, col.pb->pb_cType, col.pb->pb_sqlType);
}

// Wide SQL and C types as their narrow forms, for an agent connection that
// takes no UTF-16.
void narrow_summaries(std::vector<ParamSummary>& sums)
{
    for (ParamSummary& p : sums) {
        p.pb_sqlType = TypeNarrow(p.pb_sqlType);
        if (p.pb_cType == SQL_C_WCHAR) p.pb_cType = SQL_C_CHAR;
    }
}

}  // namespace

int ExecCheckBindings(const Stmt* s, bool agentDae)
{
    const uint16_t nparams = s->st_nparams;
    // Every parameter the statement has needs a binding.
    if (nparams > s->st_paramCap) return ER_COUNT_FIELD;
    for (uint16_t i = 0; i < nparams; ++i) {
        const ParamBinding& pb = s->st_params[i];
        if (pb.pb_number != i + 1) return ER_COUNT_FIELD;
        if (pb.pb_data || pb.pb_lenPtr || pb.pb_indPtr) continue;
        // An agent that asks for its data needs no buffer of an output
        // parameter; any other parameter without one cannot be sent.
        if (!agentDae) return ER_COUNT_FIELD;
        if (pb.pb_ioType != SQL_PARAM_OUTPUT) return ER_BAD_ARGUMENT;
    }
    return 0;
}

SQLRETURN ParamRunBuild(Stmt* s, bool agentDae, ParamRun* run)
{
    *run = ParamRun{};
    const uint64_t P = static_cast<uint32_t>(s->st_paramsetSize);
    run->sets = P;
    if (s->st_nInParams + s->st_nInOutParams == 0) return SQL_SUCCESS;
    uint64_t R = 0;
    for (uint64_t set = 0; set < P; ++set)
        if (!ignored(s, set)) ++R;
    if (R == 0) return SQL_NO_DATA;
    const Layout l = layout_of(s, agentDae);
    std::vector<Column> cols;
    for (uint16_t i = 0; i < s->st_nparams; ++i) {
        if (direction(s, i) == SQL_PARAM_OUTPUT) continue;
        Column c{};
        if (int e = plan_column(s, s->st_params[i], l, P, &c)) return s->st_error = e, SQL_ERROR;
        cols.push_back(c);
    }
    auto* ds = static_cast<DATASET*>(calloc(1, sizeof(DATASET)));
    if (!ds || DS_Init(ds, static_cast<int>(cols.size()))) {
        free(ds);
        return s->st_error = ER_NO_MEMORY, SQL_ERROR;
    }
    for (size_t j = 0; j < cols.size(); ++j) {
        ds->ds_cols[j].dc_type = cols[j].type;
        ds->ds_cols[j].dc_width = cols[j].width;
    }
    ds->ds_ncols = static_cast<uint16_t>(cols.size());
    if (DS_AllocRows(ds, static_cast<int32_t>(R))) {
        DS_Delete(ds);
        return s->st_error = ER_NO_MEMORY, SQL_ERROR;
    }
    int32_t k = 0;
    for (uint64_t set = 0; set < P; ++set) {
        if (ignored(s, set)) continue;
        for (size_t j = 0; j < cols.size(); ++j) {
            if (int e = fill_cell(cols[j], l, set, &ds->ds_cols[j], k)) {
                DS_Delete(ds);
                return s->st_error = e, SQL_ERROR;
            }
        }
        ++k;
    }
    ds->ds_nrows = static_cast<int32_t>(R);
    // An agent connection that takes no UTF-16 gets wide values as text
    // of the code page.
    if (s->st_conn->cn_narrowWide) {
        if (int e = DS_WideToAnsi(ds)) {
            DS_Delete(ds);
            return s->st_error = e, SQL_ERROR;
        }
    }
    run->rows = ds;
    run->sent = R;
    return SQL_SUCCESS;
}

std::vector<ParamSummaryNamed> ParamSummariesNamed(const Stmt* s, const ParamSummary* sums, uint16_t n)
{
    std::vector<ParamSummaryNamed> named(n);
    // The IPD's records follow the parameters in step, from record 1.
    const DescRecNode* rec = s->st_IPD && s->st_IPD->de_records ? s->st_IPD->de_records->next : nullptr;
    for (uint16_t i = 0; i < n; ++i) {
        named[i].ps = sums[i];
        named[i].name = nullptr;
        if (!rec) continue;
        // The agent copies what it keeps: the record's own text goes.
        if (rec->rec.dr_unnamed == 0 && rec->rec.dr_name && rec->rec.dr_name[0]) named[i].name = rec->rec.dr_name;
        rec = rec->next;
    }
    return named;
}

int ParamRunSend(Stmt* s, ParamRun* run)
{
    const Conn* conn = s->st_conn;
    const AgentOps* ops = s->st_agent->ops;
    const uint16_t n = s->st_nparams;
    const bool needbind = (s->st_flags & STF_NEEDBIND) != 0;
    run->freshSummaries = needbind && !(s->st_flags & STF_SUMMARIES_SENT);
    std::vector<ParamSummary> sums;
    if (needbind) sums.assign(s->st_paramSummaries, s->st_paramSummaries + n);
    if (conn->cn_narrowWide) narrow_summaries(sums);
    const ParamSummary* all = sums.empty() ? nullptr : sums.data();
    if (!conn->cn_hasExecute2) {
        // An agent without the combined execute takes the values, the
        // parameter types (with every execute) and the execute one by one.
        if (run->rows) {
            if (int rc = AgentCall(ops->DRV_SetParamData, s->st_hStmt, run->rows)) return rc;
        }
        const bool outputs = s->st_nOutParams + s->st_nInOutParams > 0;
        if (all && n && (run->rows || outputs)) {
            if (int rc = AgentCall(ops->DRV_SetParamDescs, s->st_hStmt, n, all)) return rc;
        }
        g_cursorServices.resetPos(&s->st_cursor);
        return AgentCall(ops->DRV_Execute, s->st_hStmt);
    }
    g_cursorServices.resetPos(&s->st_cursor);
    const uint16_t nsum = run->freshSummaries ? n : 0;
    if (conn->cn_cap800) {
        const std::vector<ParamSummaryNamed> named = ParamSummariesNamed(s, all, nsum);
        return AgentCall(ops->DRV_Execute2Named, s->st_hStmt, static_cast<const char*>(nullptr), run->rows, nsum,
                         static_cast<const ParamSummaryNamed*>(nsum ? named.data() : nullptr));
    }
    return AgentCall(ops->DRV_Execute2, s->st_hStmt, static_cast<const char*>(nullptr), run->rows, nsum,
                     static_cast<const ParamSummary*>(nsum ? all : nullptr));
}

void ParamRunRelease(Stmt* s, ParamRun* run)
{
    if (s->st_agent->flags & AGENT_FLAG_CALLERFREESPARAMS) DS_Delete(run->rows);
    run->rows = nullptr;
}


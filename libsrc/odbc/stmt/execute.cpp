// The execute of a prepared statement: its parameter rowset sent, its
// completion (counts, statuses, output parameters) and the data at
// execution the driver collects itself (SQLParamData, SQLPutData).
#include "odbc/stmt/execute.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/envr.h"
#include "odbc/stmt/ctypes.h"
#include "odbc/stmt/dae_scan.h"
#include "odbc/stmt/dae_v2.h"
#include "odbc/stmt/exec_params.h"
#include "odbc/stmt/getcol.h"
#include "odbc/stmt/setpos.h"
#include "odbc/stmt/setpos_rows.h"
#include "odbc/stmt/stmt.h"

using namespace execparam;

namespace {

// Marks the parameter status array after an execute: sets sent before
// `failedAt` succeeded, that one failed, later ones were not run.
void mark_statuses(Stmt* s, uint64_t P, int64_t failedAt)
{
    uint16_t* st = s->st_IPD ? s->st_IPD->de_arrayStatusPtr : nullptr;
    if (!st) return;
    int64_t sent = 0;
    for (uint64_t set = 0; set < P; ++set) {
        if (ignored(s, set)) {
            st[set] = SQL_PARAM_UNUSED;
            continue;
        }
        if (failedAt < 0 || sent < failedAt) st[set] = SQL_PARAM_SUCCESS;
        else if (sent == failedAt) st[set] = SQL_PARAM_ERROR;
        else st[set] = SQL_PARAM_UNUSED;
        ++sent;
    }
}

SQLRETURN complete(Stmt* s, int rc, uint64_t P, uint64_t R)
{
    StmtFreeResultCols(s);
    if (rc && rc != ER_OUT_PARAMS) {
        StmtCollectErrors(s);
        s->st_error = rc;
        int64_t done = 0;
        const bool known = StmtGetRowCount(s, &done) == 0 && done >= 0;
        // The agent counts the sets it completed before the failing one.
        const int64_t failedAt = known && R > 1 ? (done < static_cast<int64_t>(R) ? done : static_cast<int64_t>(R) - 1) : 0;
        if (s->st_paramsProcessed) *s->st_paramsProcessed = static_cast<uint64_t>(failedAt + 1);
        mark_statuses(s, P, failedAt);
        return rc == ER_DS_WARNING ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
    }
    if (s->st_paramsProcessed) *s->st_paramsProcessed = s->st_isSelect && P > 1 && R > 0 ? 1 : R;
    mark_statuses(s, P, -1);
    s->st_rowIndex = 0;
    s->st_rowNumber = 0;
    StmtEnter(s, StmtEvent::OpenResult);
    s->st_error = 0;
    // ODBC 3: an UPDATE or DELETE that changed no row, in any parameter set.
    if (s->st_isUpdateDelete && s->st_conn->cn_env->en_odbcVersion != SQL_OV_ODBC2 && rc == 0) {
        int64_t changed = -1;
        if (StmtGetRowCount(s, &changed) == 0 && changed == 0) return SQL_NO_DATA;
    }
    if (s->st_conn->cn_spOutDeferFetch && rc != ER_OUT_PARAMS) return SQL_SUCCESS;
    if (s->st_nOutParams + s->st_nInOutParams == 0) return SQL_SUCCESS;
    const SQLRETURN out = StmtGetOutParams(s);
    // The block held the call's parameters: none of them is a row of its result.
    StmtFreeRows(s);
    return out;
}

// Finds the next parameter waiting for data from the scan position.
bool next_dae(Stmt* s)
{
    const uint16_t n = s->st_nparams < s->st_paramCap ? s->st_nparams : s->st_paramCap;
    const Layout l = layout_of(s);
    const int64_t stride = l.rowSize ? l.rowSize : 8;
    return DaeScanNext(s, s->st_paramsetSize, [&](uint64_t set, int from) {
        if (ignored(s, set)) return -1;
        for (int i = from; i < n; ++i) {
            const ParamBinding& pb = s->st_params[i];
            if (pb.pb_number == i + 1 && pb.pb_lenPtr && LenAtExec(*at<int64_t>(pb.pb_lenPtr, l.off, set, stride)))
                return i;
        }
        return -1;
    });
}

}  // namespace

SQLRETURN ExecNothingRuns(Stmt* s, uint64_t P)
{
    // Every set is ignored: nothing runs and no result opens.
    if (s->st_paramsProcessed) *s->st_paramsProcessed = 0;
    mark_statuses(s, P, -1);
    StmtFreeResultCols(s);
    return SQL_SUCCESS;
}

SQLRETURN ExecComplete(Stmt* s, int rc, uint64_t P, uint64_t R) { return complete(s, rc, P, R); }

SQLRETURN ExecParams(Stmt* s)
{
    if (!(s->st_flags & STF_PREPARED)) return s->st_error = ER_SEQUENCE, SQL_ERROR;
    if (int e = ExecCheckBindings(s, false)) return s->st_error = e, SQL_ERROR;
    s->st_daeState = DAE_NONE;
    StmtCountParams(s);
    ParamRun run;
    const SQLRETURN built = ParamRunBuild(s, false, &run);
    if (built == SQL_ERROR) return built;
    if (built == SQL_NO_DATA) return ExecNothingRuns(s, run.sets);
    const int rc = ParamRunSend(s, &run);
    ParamRunRelease(s, &run);
    if (run.freshSummaries && (rc == 0 || rc == ER_OUT_PARAMS)) s->st_flags |= STF_SUMMARIES_SENT;
    return complete(s, rc, run.sets, run.sent);
}

SQLRETURN StmtGetOutParams(Stmt* s)
{
    StmtFreeRows(s);
    if (int rc = AgentCall(s->st_agent->ops->DRV_Fetch, s->st_hStmt, uint16_t{0}, &s->st_rowBlock))
        return StmtAgentFail(s, rc);
    const Layout l = layout_of(s);
    const int version = s->st_conn->cn_env->en_odbcVersion;
    uint16_t m = 0;
    SQLRETURN result = SQL_SUCCESS;
    for (uint16_t i = 0; i < s->st_nparams && i < s->st_paramCap; ++i) {
        const int dir = direction(s, i);
        if (dir != SQL_PARAM_OUTPUT && dir != SQL_PARAM_INPUT_OUTPUT) continue;
        ++m;
        const ParamBinding& pb = s->st_params[i];
        // One the database may take either way (a call's marker) that the
        // application bound as an input: its buffer is the application's.
        if (!pb.pb_data || pb.pb_ioType == SQL_PARAM_INPUT) continue;
        s->st_error = ER_OUT_PARAMS;
        ColBinding b{};
        b.cb_column = m;
        b.cb_cType = pb.pb_cType == SQL_C_DEFAULT ? static_cast<int16_t>(DefaultCType(pb.pb_sqlType, version)) : pb.pb_cType;
        b.cb_scale = pb.pb_digits;
        b.cb_sqlType = pb.pb_sqlType;
        b.cb_data = static_cast<uint8_t*>(pb.pb_data) + l.off;
        b.cb_bufLen = TextCType(pb.pb_cType) ? pb.pb_bufLen : pb.pb_cSize;
        b.cb_lenPtr = pb.pb_lenPtr ? at<int64_t>(pb.pb_lenPtr, l.off, 0, 0) : nullptr;
        b.cb_indPtr = pb.pb_indPtr ? at<int64_t>(pb.pb_indPtr, l.off, 0, 0) : nullptr;
        const SQLRETURN rc = GetColumn(s, 0, &b, &s->st_rowBlock);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
        if (rc == SQL_SUCCESS_WITH_INFO) result = rc;
    }
    if (s->st_error == ER_OUT_PARAMS) s->st_error = 0;
    GetDataReset(&s->st_getData);
    return result;
}

SQLRETURN StmtExecute(Stmt* s)
{
    if (s->st_daeState != DAE_NONE) return s->st_error = ER_SEQUENCE, SQL_ERROR;
    if (s->st_conn->cn_hasV2DAE) return ExecParamsV2DAE(s);
    s->st_daeNext = 0;
    s->st_daeScanRow = 0;
    s->st_daeRow = 0;
    // The arrays that collect the pieces are made only for an exchange.
    const bool exchange = next_dae(s);
    if (int e = StmtAllocParamRows(s, exchange)) return s->st_error = e, SQL_ERROR;
    if (!exchange) return ExecParams(s);
    s->st_daeState = DAE_EXEC_PENDING;
    return SQL_NEED_DATA;
}

SQLRETURN ExecuteImpl(Stmt* s)
{
    if (!(s->st_flags & STF_PREPARED)) return s->st_error = ER_SEQUENCE, SQL_ERROR;
    // A result still open is closed first, as a new execution replaces it.
    if (s->st_flags & STF_RESULT_OPEN) {
        StmtFreeRows(s);
        AgentCall(s->st_agent->ops->DRV_CloseCursor, s->st_hStmt);
        StmtEnter(s, StmtEvent::DropResult);
    }
    return StmtExecute(s);
}

SQLRETURN ParamDataImpl(Stmt* s, SQLPOINTER* token)
{
    if (AgentDrivenDae(s)) return ParamDataV2(s, token);
    if (ColumnDaeState(s->st_daeState)) return SetPosParamData(s, token);
    if (s->st_daeState != DAE_EXEC_PENDING && s->st_daeState != DAE_EXEC_READY)
        return s->st_error = ER_SEQUENCE, SQL_ERROR;
    s->st_daeRow = s->st_daeScanRow;
    if (s->st_paramsProcessed) *s->st_paramsProcessed = s->st_daeRow + 1;
    if (s->st_daeState == DAE_EXEC_READY) {
        s->st_daeState = DAE_NONE;
        return ExecParams(s);
    }
    ParamBinding& pb = s->st_params[s->st_daeNext];
    s->st_daeCur = static_cast<uint16_t>(s->st_daeNext);
    ++s->st_daeNext;
    if (s->st_daeRow < pb.pb_daeCount) {
        free(pb.pb_daeBufs[s->st_daeRow]);
        pb.pb_daeBufs[s->st_daeRow] = nullptr;
        pb.pb_daeLens[s->st_daeRow] = 0;
    }
    if (token) *token = pb.pb_data;
    if (!next_dae(s)) s->st_daeState = DAE_EXEC_READY;
    return SQL_NEED_DATA;
}

namespace {

SQLRETURN put_data(Stmt* s, const uint8_t* data, int64_t len)
{
    if (ColumnDaeState(s->st_daeState)) return ColumnPutData(s, data, len);
    if (s->st_daeState != DAE_EXEC_PENDING && s->st_daeState != DAE_EXEC_READY)
        return s->st_error = ER_SEQUENCE, SQL_ERROR;
    ParamBinding& pb = s->st_params[s->st_daeCur];
    if (s->st_daeRow >= pb.pb_daeCount) return s->st_error = ER_SEQUENCE, SQL_ERROR;
    void*& buf = pb.pb_daeBufs[s->st_daeRow];
    int64_t& held = pb.pb_daeLens[s->st_daeRow];
    if (len == SQL_NULL_DATA) {
        free(buf);
        buf = nullptr;
        held = kDaeNull;
        return SQL_SUCCESS;
    }
    if (held == kDaeNull) held = 0;
    // A piece of no bytes needs no buffer.
    if (!data && !(len == 0 && TextCType(pb.pb_cType))) return s->st_error = ER_BAD_ARGUMENT, SQL_ERROR;
    if (len == SQL_DEFAULT_PARAM) return s->st_error = ER_NOT_CAPABLE, SQL_ERROR;
    if (len < 0 && len != SQL_NTS) return s->st_error = ER_BAD_LENGTH, SQL_ERROR;
    if (len == SQL_NTS) len = NtsBytes(pb.pb_cType, data);
    if (!TextCType(pb.pb_cType) && len == 0) len = pb.pb_cSize;
    if (len == 0) {
        if (!buf) buf = malloc(1);
        return buf ? SQL_SUCCESS : (s->st_error = ER_NO_MEMORY, SQL_ERROR);
    }
    // The block grows by half again at least: a long value put in many
    // small pieces is not copied again for each of them.
    void* grown = buf;
    const auto need = static_cast<size_t>(held + len);
    if (!buf || need > malloc_usable_size(buf))
        grown = realloc(buf, std::max(need, static_cast<size_t>(held) + static_cast<size_t>(held) / 2));
    if (!grown) return s->st_error = ER_NO_MEMORY, SQL_ERROR;
    memcpy(static_cast<uint8_t*>(grown) + held, data, static_cast<size_t>(len));
    buf = grown;
    held += len;
    return SQL_SUCCESS;
}

}  // namespace

SQLRETURN PutDataImpl(Stmt* s, SQLPOINTER dataPtr, SQLLEN len)
{
    const auto* data = static_cast<const uint8_t*>(dataPtr);
    if (AgentDrivenDae(s)) return PutDataV2(s, data, len);
    const SQLRETURN rc = put_data(s, data, len);
    // A refused piece ends the exchange, as the Driver Manager counts it: the
    // statement is back where it was before the execute or SetPos, and the
    // pieces already held go with the next exchange or the statement.
    if (rc == SQL_ERROR) s->st_daeState = DAE_NONE;
    return rc;
}

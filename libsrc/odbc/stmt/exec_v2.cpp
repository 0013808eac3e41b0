// SQLExecute for an agent that asks for data at execution itself: the
// parameter rowset goes at once, data-at-execution cells marked, and the
// execute completes when the agent needs no more data.
#include <sqlext.h>

#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/stmt/dae_v2.h"
#include "odbc/stmt/exec_params.h"
#include "odbc/stmt/stmt.h"
#include "rowset/dataset.h"

SQLRETURN ExecParamsV2DAE(Stmt* s)
{
    if (!(s->st_flags & STF_PREPARED)) return s->st_error = ER_SEQUENCE, SQL_ERROR;
    if (s->st_daeState != DAE_NONE) return s->st_error = ER_SEQUENCE, SQL_ERROR;
    if (int e = ExecCheckBindings(s, true)) return s->st_error = e, SQL_ERROR;
    // What an exchange cut short (a cancel from another thread) left.
    StmtDropAgentDae(s);
    StmtCountParams(s);
    // Until the agent has answered for every set, no set's outcome is known.
    const uint64_t P = static_cast<uint32_t>(s->st_paramsetSize);
    if (uint16_t* st = s->st_IPD ? s->st_IPD->de_arrayStatusPtr : nullptr)
        for (uint64_t i = 0; i < P; ++i) st[i] = SQL_PARAM_DIAG_UNAVAILABLE;
    ParamRun run;
    const SQLRETURN built = ParamRunBuild(s, true, &run);
    if (built == SQL_ERROR) return built;
    if (built == SQL_NO_DATA) return ExecNothingRuns(s, run.sets);
    const int rc = ParamRunSend(s, &run);
    if (run.freshSummaries && (rc == 0 || rc == ER_OUT_PARAMS || rc == ER_NEED_DAE))
        s->st_flags |= STF_SUMMARIES_SENT;
    // A rowset the agent leaves to the caller stays until the agent has
    // taken every value it asks for.
    if (s->st_agent->flags & AGENT_FLAG_CALLERFREESPARAMS) s->st_v2Params = run.rows;
    run.rows = nullptr;
    s->st_v2Sets = static_cast<uint32_t>(run.sent);
    s->st_error = rc;
    if (rc == ER_NEED_DAE) return AgentDaeStart(s, DAE_EXEC_PENDING);
    return ExecCompleteV2(s);
}

SQLRETURN ExecCompleteV2(Stmt* s)
{
    DS_Delete(s->st_v2Params);
    s->st_v2Params = nullptr;
    const int rc = AgentDaeEnd(s);
    return ExecComplete(s, rc, static_cast<uint32_t>(s->st_paramsetSize), s->st_v2Sets);
}

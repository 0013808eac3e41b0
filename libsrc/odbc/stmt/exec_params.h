// The steps every execute shares, whichever way its data at execution goes:
// the bindings checked, the parameter rowset built from them, its hand-over
// to the agent by the connection's capabilities, and the completion.
#pragma once
#include <cstdint>
#include <vector>

#include "agent/agent_items.h"
#include "odbc/handles/dispatch.h"

struct DATASET;
struct Stmt;

// One execute's parameter sets as the agent gets them.
struct ParamRun {
    uint64_t sets = 0;            // the paramset size (its low 32 bits)
    uint64_t sent = 0;            // the sets not ignored: the rowset's rows
    DATASET* rows = nullptr;      // null without input parameters
    bool freshSummaries = false;  // the combined execute carried the summaries
};

// 0 when every parameter of the statement is bound so that it can be sent:
// ER_COUNT_FIELD for a parameter without a binding (or, unless agentDae,
// without any buffer), ER_BAD_ARGUMENT for an input parameter without one
// when agentDae.
int ExecCheckBindings(const Stmt* stmt, bool agentDae);
// The rowset of the input and input/output parameters, one row per set the
// operation array does not ignore. With agentDae a data-at-execution value
// becomes an IND_DAE cell for the agent to ask for; otherwise it is taken
// from the pieces collected. SQL_SUCCESS; SQL_NO_DATA when every set is
// ignored (nothing is built); SQL_ERROR with st_error set.
SQLRETURN ParamRunBuild(Stmt* stmt, bool agentDae, ParamRun* run);
// Hands the run to the agent and executes, by the connection's capabilities:
// the combined execute (with named summaries under cn_cap800), or the
// values, the summaries and the execute one by one. The agent's answer.
int ParamRunSend(Stmt* stmt, ParamRun* run);
// Frees the rowset when the agent leaves it to the caller; run->rows is null
// afterwards either way.
void ParamRunRelease(Stmt* stmt, ParamRun* run);
// The summaries with the name of each parameter from the IPD (the records'
// own texts, null for an unnamed parameter); valid while the IPD is unchanged.
std::vector<ParamSummaryNamed> ParamSummariesNamed(const Stmt* stmt, const ParamSummary* summaries, uint16_t n);
// Every set ignored: nothing ran.
SQLRETURN ExecNothingRuns(Stmt* stmt, uint64_t sets);
// After the agent's answer rc to an execute of `sets` sets of which `sent`
// were sent: the counts, statuses and state, and the output parameters.
SQLRETURN ExecComplete(Stmt* stmt, int rc, uint64_t sets, uint64_t sent);

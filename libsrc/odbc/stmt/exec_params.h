// The steps every execute shares, whichever way its data at execution goes:
// the bindings checked, the parameter rowset built from them, its hand-over
// to the agent by the connection's capabilities, and the completion.
#pragma once
#include <cstdint>
#include <vector>

#include <sqlext.h>

#include "agent/agent_items.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/dispatch.h"
#include "odbc/stmt/stmt.h"
#include "rowset/coldesc.h"

struct DATASET;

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

// ---- the application's parameter buffers, as the files of the execute read them ----

namespace execparam {

// Where the values of the parameter sets lie.
struct Layout {
    uint64_t off = 0;       // the APD's bind offset
    int32_t rowSize = 0;    // row-wise binding: bytes per set; 0 column-wise
    bool agentDae = false;  // data-at-execution values are the agent's to ask for
};

inline Layout layout_of(const Stmt* s, bool agentDae = false)
{
    Layout l;
    const Desc* apd = s->st_APD;
    if (apd && apd->de_bindOffsetPtr) l.off = static_cast<uint32_t>(*apd->de_bindOffsetPtr);
    if (apd) l.rowSize = apd->de_bindType;
    l.agentDae = agentDae;
    return l;
}

template <class T>
inline T* at(void* base, uint64_t off, uint64_t index, int64_t stride)
{
    return reinterpret_cast<T*>(static_cast<uint8_t*>(base) + off + index * static_cast<uint64_t>(stride));
}

// Whether the operation array ignores the set.
inline bool ignored(const Stmt* s, uint64_t set)
{
    const uint16_t* ops = s->st_APD ? s->st_APD->de_arrayStatusPtr : nullptr;
    return ops && ops[set] == SQL_PARAM_IGNORE;
}

// Direction of parameter i (0-based) from its description or binding.
inline int direction(const Stmt* s, int i)
{
    const char* name = s->st_paramDescs ? s->st_paramDescs[i].cd_name : "";
    if (name[0] == '*' && name[1] == 'O') return SQL_PARAM_OUTPUT;
    if (name[0] == '*' && name[1] == 'B') return SQL_PARAM_INPUT_OUTPUT;
    if (name[0] == '*' && name[1] == 'U') {
        const ParamBinding& pb = s->st_params[i];
        return pb.pb_ioType == SQL_PARAM_OUTPUT || pb.pb_ioType == SQL_PARAM_INPUT_OUTPUT ? pb.pb_ioType : SQL_PARAM_INPUT;
    }
    return SQL_PARAM_INPUT;
}

// The byte count a data-at-execution buffer holds after SQLPutData sent NULL.
constexpr int64_t kDaeNull = -1;

}  // namespace execparam

// Operations of the agent contract that an agent may build from its own
// smaller ones.
#pragma once

#include <cstdint>

struct DATASET;
struct ParamSummary;

// DRV_Execute2 as its steps: the text prepared when there is one, the
// parameter values and descriptions set when given, then the run.
template <auto PrepareStep, auto ParamDataStep, auto ParamDescsStep, auto ExecuteStep>
int AgentExecute2InSteps(int32_t stmt, const char* sql, DATASET* params, uint16_t ndescs, const ParamSummary* descs)
{
    if (sql) {
        if (int rc = PrepareStep(stmt, sql)) return rc;
    }
    if (params) {
        if (int rc = ParamDataStep(stmt, params)) return rc;
    }
    if (ndescs) {
        if (int rc = ParamDescsStep(stmt, ndescs, descs)) return rc;
    }
    return ExecuteStep(stmt);
}

// Argument records of the operation table's combined slots.
#pragma once
#include <cstdint>

struct DATASET;

// What the agent is told of one parameter binding; compared to decide
// whether the agent needs the parameter types again.
struct ParamSummary {
    int32_t pb_sqlType;
    int32_t pb_cType;
    int32_t pb_colSize;
    int16_t pb_digits;
    int16_t pb_ioType;
};

// A parameter description that carries a name beside it (not read here).
struct ParamSummaryNamed {
    ParamSummary ps;
    void* name;
};

// One statement of a batch: its text (null: the statement's own for the
// first item), its parameter descriptions and values (each may be absent).
struct AgentBatchItem {
    char* text;
    uint16_t count;
    ParamSummary* descs;
    DATASET* values;
};

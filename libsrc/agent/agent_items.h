// Argument records of the operation table's combined slots.
#pragma once
#include <cstdint>

#include "odbc/stmt/stmt.h"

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

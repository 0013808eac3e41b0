// The ODBC scalar functions the driver knows by name, and the per-connection
// lookup from a name to its row.
#pragma once
#include <cstdint>

#include "util/uthash.h"

// Families of scalar functions.
constexpr int32_t SFK_NUMERIC = 1;
constexpr int32_t SFK_STRING = 2;
constexpr int32_t SFK_SYSTEM = 3;
constexpr int32_t SFK_TIMEDATE = 4;

struct ScalarFunctionRow {
    const char* name;    // upper case
    uint32_t odbcBit;    // SQL_FN_NUM_*, SQL_FN_STR_*, SQL_FN_SYS_* or SQL_FN_TD_*
    int32_t kind;        // SFK_*
};

constexpr int kScalarFunctionRows = 65;
extern const ScalarFunctionRow g_scalarFunctionTable[kScalarFunctionRows];

// A table of 65 buckets mapping every name to its row number counted from 1
// (a name that occurs twice keeps its later row); null without memory.
HASHTAB* JdbcScalarFunctionsNew();

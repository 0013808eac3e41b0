// Internal error codes: each names one row of the driver's SQLSTATE table.
#pragma once

enum ErrCode : int {
    ER_NONE = 0,
#define ERROW(code, name, state, text) name = code,
#include "agent/errtable_rows.inc"
#undef ERROW
};

constexpr int ER_TABLE_SIZE = 185;

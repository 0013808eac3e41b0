// Internal error codes: each names one row of the driver's SQLSTATE table.
#pragma once

enum ErrCode : int {
    ER_NONE = 0,
#define ERROW(code, name, state, text) name = code,
#include "agent/errtable_rows.inc"
#undef ERROW
};

// One past the highest code: the length of the tables made from the rows.
constexpr int ER_TABLE_SIZE = [] {
    int highest = 0;
#define ERROW(code, name, state, text) highest = code > highest ? code : highest;
#include "agent/errtable_rows.inc"
#undef ERROW
    return highest + 1;
}();

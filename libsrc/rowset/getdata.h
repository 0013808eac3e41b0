// Piecewise SQLGetData state of a statement: the cell being read and what is
// left of it.
#pragma once
#include <cstdint>

struct GETDATA_STATE {
    uint16_t gd_column;      // column of the cell; 0 = no cell
    uint32_t gd_row;         // row index of the cell plus 1; 0 = no cell (32 bits: blocks may exceed 65535 rows)
    const void* gd_rest;     // start of the part not yet delivered (in the cell, or in the pieces at hand)
    uint32_t gd_bindType;    // storage type of the cell or of the pieces
    uint32_t gd_remaining;   // bytes not yet delivered (of the cell, or of the pieces at hand)
    int32_t gd_total;        // a long value served in pieces: the bytes the agent last reported left; -1 = NULL
    uint32_t gd_prevCType;   // C type of the call that left a rest
    int32_t gd_ownsPiece;    // 1 when gd_piece holds pieces owned by the state
    int64_t gd_convLeft;     // converted length (code page or UTF-16) of the rest; -1 unknown
    uint8_t gd_split;        // the part of the rest's first character delivered (CopyProgress::splitIn)
    // A long value served in pieces: the block of the pieces at hand (gd_rest
    // lies in it), the bytes taken from the agent, and the bytes the agent
    // still holds beyond them (SQL_NO_TOTAL: some, not known how many).
    void* gd_piece;
    int64_t gd_taken;
    int64_t gd_beyond;
};

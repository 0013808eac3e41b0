// Where a scrolling fetch puts the next rowset: ODBC's cursor positioning
// rules of SQLFetchScroll and SQLExtendedFetch, one table per fetch
// orientation, for every cursor type. Cursors that number their rows
// (static, keyset-driven) know where they stand; a dynamic or mixed cursor
// knows only its place against its neighbouring keys and asks with what it
// counted there.
#pragma once
#include <cstdint>

// What a fetch starts from.
struct ScsScrollFrom {
    enum Place : uint8_t { BeforeStart, AfterEnd, OnRowset };
    Place place;
    int64_t start;            // the current rowset's first row (OnRowset)
    int64_t last;             // the result's last row, or kScsLastUnknown
    int64_t rowsetSize;       // the rowset size of this fetch
    int64_t prevRowsetSize;   // that of the previous fetch (NEXT moves by it)
};

constexpr int64_t kScsLastUnknown = -1;

// Where the fetch goes.
struct ScsScrollTo {
    enum Kind : uint8_t {
        BeforeStart,
        AfterEnd,
        Rowset,     // the rowset that starts at `first`; `warned`: it stands for one that began before row 1 (01S06)
        Reach,      // the result's last row is not known: the rowset at `first` when the result reaches that row,
                    // else after the end
        Absolute,   // the rowset an absolute fetch with the same offset gives
        NeedLast,   // the result's last row decides, and it is not known
    };
    Kind kind;
    int64_t first;
    bool warned;
};

// The rule of `orientation` (SQL_FETCH_*) that holds for `offset` (the
// row of SQL_FETCH_ABSOLUTE, the move of SQL_FETCH_RELATIVE, the
// bookmarked row plus the offset of SQL_FETCH_BOOKMARK) from `from`.
// An orientation it does not know goes before the start.
ScsScrollTo scs_TargetRow(uint16_t orientation, int64_t offset, const ScsScrollFrom& from);

// Where a scrolling fetch puts the next rowset: ODBC's cursor positioning
// rules of SQLFetchScroll and SQLExtendedFetch, one table per fetch
// orientation, for every cursor kind. Cursors that number their rows
// (static, keyset-driven) know where they stand; a dynamic or mixed cursor
// knows only its place against its neighbouring keys and asks with what it
// counted there. A mixed cursor's rowsets move inside a window of keys: the
// window rules below say when a rowset still fits in it and which window to
// read when it does not.
#pragma once
#include <cstdint>

#include "agent/scctx.h"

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
        Absolute,   // a dynamic or mixed cursor at an edge: the rowset an absolute fetch with the same offset gives
        NeedLast,   // the result's last row decides, and it is not known
        Move,       // the cursor moves on from its rowset and the fetch below finds where: a dynamic or mixed
                    // cursor's NEXT, PRIOR and RELATIVE; a forward-only cursor's NEXT (`first`: its running count)
        Refused,    // the cursor's kind takes no fetch of this orientation
    };
    Kind kind;
    int64_t first;
    bool warned;
    // The table that decided: a numbered cursor's RELATIVE fetch from an
    // edge is decided by ABSOLUTE's.
    uint16_t orientation;
};

// Whether a cursor of the kind takes a fetch of `orientation` (SQL_FETCH_*):
// a forward-only cursor NEXT only, dynamic and mixed cursors every one but
// ABSOLUTE and BOOKMARK, static and keyset-driven ones all seven.
bool scs_Takes(ScKind kind, uint16_t orientation);

// The rule of `orientation` that holds for `offset` (the row of
// SQL_FETCH_ABSOLUTE, the move of SQL_FETCH_RELATIVE, the bookmarked row
// plus the offset of SQL_FETCH_BOOKMARK) from `from`, for a cursor of the
// kind. A dynamic or mixed cursor's rows have no numbers: its caller gives
// no last row unless it counted one.
ScsScrollTo scs_TargetRow(ScKind kind, uint16_t orientation, int64_t offset, const ScsScrollFrom& from);

// The tables alone, over rows a dynamic or mixed cursor counted itself (the
// keys between its rowset, or the end, and the first row; a window read from
// the first row): where they put the fetch.
ScsScrollTo scs_CountedRow(uint16_t orientation, int64_t offset, const ScsScrollFrom& from);

// A mixed cursor's window of keys, as a fetch finds it.
struct ScsWindowAt {
    enum Read : uint8_t {
        None,        // no window to move in: one must be read
        Moved,       // read from the keys beside the rowset before
        FromFirst,   // read from the first row
        FromLast,    // read back from the last row
    };
    Read read;
    int64_t slot;             // the current rowset's first slot (0-based)
    int64_t keys;             // the keys it holds
    int64_t capacity;         // the keys a window reads (the keyset size)
    int64_t rowsetSize;
    int64_t prevRowsetSize;   // NEXT moves by the rowset fetched before
    bool fresh;               // this fetch read it; `keysBefore` the keys the window it replaced held
    int64_t keysBefore;
};

// What the fetch does with the window.
struct ScsWindowTo {
    enum Kind : uint8_t {
        Slot,          // the rowset starts at `slot` of the window, which is then `read`; `warned`: 01S06;
                       // `whole`: the window holds the whole result
        ReadWindow,    // read the window by `orientation` and `offset` (RELATIVE counts from the current
                       // rowset's first key), which is then `read`, and ask again
        BeforeStart,
        AfterEnd,
        Refused,       // an orientation a window does not move by
    };
    Kind kind;
    int64_t slot;
    bool warned;
    bool whole;
    uint16_t orientation;
    int64_t offset;
    ScsWindowAt::Read read;
};

// The window rule of `orientation` (NEXT, FIRST, LAST, PRIOR, RELATIVE)
// with `offset` from `at`: rowsets move inside the window while they fit.
ScsWindowTo scs_WindowTarget(uint16_t orientation, int64_t offset, const ScsWindowAt& at);

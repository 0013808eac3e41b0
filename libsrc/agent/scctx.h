// Cursor context: the cursor attributes of a statement (and the defaults a
// connection hands to new statements) with the cursor library's state.
#pragma once
#include <cstdint>

struct AgentBinding;
struct ROWSTATUS;

constexpr int32_t SCF_ROWSET_CHANGED = 0x1;
constexpr int32_t SCF_RESTORE = 0x2;
constexpr int32_t SCF_TYPE_SET = 0x40;
constexpr int32_t SCF_KEYSET_SET = 0x100;
// A select list the cursor library rewrote: never set, as no rewrite of a
// forward-only select list is built (see SCS_GetColAttributes).
constexpr int32_t SCF_SELLIST_REWRITTEN = 0x1000;

// What a cursor is, as its type and keyset size make it: a keyset-driven
// cursor with a keyset size other than 0 is mixed. The cursor services
// decide it from a context (SCS_Kind, CursorServices::kind); every other
// place asks them.
enum class ScKind : uint8_t { ForwardOnly, Static, Keyset, Dynamic, Mixed };

// Static and keyset-driven cursors number their rows: they take absolute
// and bookmark fetches, bookmarks and bulk operations.
inline bool ScKindNumbered(ScKind k) { return k == ScKind::Static || k == ScKind::Keyset; }
// Dynamic and mixed cursors move a window of keys through the result: they
// know only their place against the keys beside it.
inline bool ScKindWindowed(ScKind k) { return k == ScKind::Dynamic || k == ScKind::Mixed; }

struct SCCTX {
    int32_t sc_rowsetSize;       // SQL_ROWSET_SIZE
    int32_t sc_keysetSize;       // SQL_KEYSET_SIZE
    int32_t sc_cursorType;       // SQL_CURSOR_TYPE
    int32_t sc_concurrency;      // SQL_CONCURRENCY
    int32_t sc_simulateCursor;   // SQL_SIMULATE_CURSOR
    int32_t sc_useBookmarks;     // SQL_USE_BOOKMARKS
    int32_t sc_retrieveData;     // SQL_RETRIEVE_DATA
    int32_t sc_valuesSource;     // option 1050
    int32_t sc_prevRowsetSize;
    int32_t sc_flags;            // SCF_*
    int16_t sc_prepFlags;
    int32_t sc_savedCursorType;
    int32_t sc_savedConcurrency;
    int32_t sc_addKeyCols;       // option 1052
    int32_t sc_expandWildcards;  // option 1054
    int32_t sc_rowPos;           // current row of the rowset, 1-based; 0, -2, -3 not positioned
    int32_t sc_firstRow;
    int32_t sc_rowCount;         // -1 unknown
    AgentBinding* sc_agent;
    int32_t sc_hdbc;
    int32_t sc_hstmt;
    int32_t sc_forceStatic;
    ROWSTATUS* sc_rowStatus;     // the statement's row-status set
    void* sc_stmt;               // the owning statement, when any
    void* sc_lib;                // the cursor library's private state
    uint16_t* sc_appRowStatus;   // the application's row-status array of the running fetch
    uint32_t sc_fetchDirMask;    // SQL_FETCH_DIRECTION, 0 = not known yet
    int32_t sc_setPosRow;        // row of the running SQLSetPos (0 all rows)
    uint16_t sc_setPosOp;        // its operation
};

// The positioning rules alone: a cursor's kind, where a fetch of each kind
// goes from each place, and where a mixed cursor's rowset goes in its window
// of keys. The end-to-end rules test runs the same rules through unixODBC;
// these tables reach the places it cannot put a cursor in on purpose (a
// window of any fill, a result size not yet known, a rowset size changed).
#include <gtest/gtest.h>

#include <sqlext.h>

#include <string>

#include "agent/scctx.h"
#include "scrs/scs.h"
#include "scrs/scs_position.h"

namespace {

using From = ScsScrollFrom;
using To = ScsScrollTo;
// The last row is not known until the result has been read to its end; the tables use this value
// for that state.
constexpr int64_t kUnknown = kScsLastUnknown;

// Gives kinds as words, so that a failed check names them. The switch has no default, which lets a
// compiler warn when a kind is added without a name; a value outside the enumeration gives "?".
const char* kindName(ScKind k)
{
    switch (k) {
    case ScKind::ForwardOnly: return "forward-only";
    case ScKind::Static: return "static";
    case ScKind::Keyset: return "keyset";
    case ScKind::Dynamic: return "dynamic";
    case ScKind::Mixed: return "mixed";
    }
    return "?";
}

// The keyset size counts only for a keyset-driven cursor, where 0 means plain keyset and 10 makes
// it mixed. A static, dynamic or forward-only cursor ignores it, and an unknown type such as 99 is
// taken as forward-only.
TEST(Position, TheCursorsKindComesFromItsTypeAndKeysetSize)
{
    const struct {
        int32_t type;
        int32_t keysetSize;
        ScKind kind;
    } cases[] = {
        {SQL_CURSOR_FORWARD_ONLY, 0, ScKind::ForwardOnly},
        {SQL_CURSOR_FORWARD_ONLY, 10, ScKind::ForwardOnly},
        {SQL_CURSOR_STATIC, 10, ScKind::Static},
        {SQL_CURSOR_KEYSET_DRIVEN, 0, ScKind::Keyset},
        {SQL_CURSOR_KEYSET_DRIVEN, 10, ScKind::Mixed},
        {SQL_CURSOR_DYNAMIC, 10, ScKind::Dynamic},
        {99, 0, ScKind::ForwardOnly},
    };
    for (const auto& c : cases) {
        SCCTX sc{};
        sc.sc_cursorType = c.type;
        sc.sc_keysetSize = c.keysetSize;
        // One side is made a std::string so that the texts are compared and not two pointers.
        EXPECT_EQ(kindName(SCS_Kind(&sc)), std::string(kindName(c.kind))) << c.type << "/" << c.keysetSize;
    }
}

// One fetch: the cursor's kind, the fetch, where it starts (a rowset's first
// row, or before the start or after the end), the rowset sizes and the
// result's last row as the caller knows it, and where it goes.
struct Case {
    const char* what;
    ScKind kind;
    uint16_t orientation;
    // A row number for ABSOLUTE, counted from the end when negative, a distance for RELATIVE, and
    // a row for BOOKMARK. The other orientations take no offset, and the table gives them 0.
    int64_t offset;
    From::Place place;
    // Rows count from 1. Dynamic and mixed cursors have no row numbers, so their moves from a
    // rowset are given -1 here, and the answer must not depend on it.
    int64_t start;
    // The size of the rowset now asked for. It decides how far PRIOR and LAST reach back, and
    // whether a target before row 1 is still near enough to be moved to row 1.
    int64_t rowset;
    // The size the rowset on hand was fetched with. NEXT steps by this one: from row 1 with 3
    // before and 7 now, it goes to row 4 and not to row 8.
    int64_t prevRowset;
    // For dynamic and mixed cursors at the end, the cases use this as the size of the last rowset
    // read: 3 rows against a rowset of 7 warns, a full 7 does not.
    int64_t last;
    To::Kind to;
    // Compared only for Rowset, Reach and Move; elsewhere the 0 is a filler. For a forward-only
    // Move it is the row to reach, 8 + 7 = 15. For a dynamic or mixed Move it is the offset passed
    // on, such as -4.
    int64_t first;
    // True when PRIOR, RELATIVE or ABSOLUTE would start before row 1 but is moved to it. LAST on a
    // short result also starts at row 1, but without a warning.
    bool warned;
    // RELATIVE from outside a numbered result is worked out as ABSOLUTE, and the answer has to say
    // so. For -3 after the end of 20 rows that gives 20 - 3 + 1 = 18.
    uint16_t decidedBy;   // 0: the fetch's own orientation
};

constexpr auto B = From::BeforeStart, A = From::AfterEnd, O = From::OnRowset;
constexpr auto S = ScKind::Static, K = ScKind::Keyset, D = ScKind::Dynamic, M = ScKind::Mixed,
               F = ScKind::ForwardOnly;
constexpr uint16_t NEXT = SQL_FETCH_NEXT, PRIOR = SQL_FETCH_PRIOR, REL = SQL_FETCH_RELATIVE,
                   ABS = SQL_FETCH_ABSOLUTE, FIRST = SQL_FETCH_FIRST, LAST = SQL_FETCH_LAST,
                   MARK = SQL_FETCH_BOOKMARK;

// With a rowset of 7, PRIOR from row 8 lands exactly on row 1 without a warning, while from row 7
// it would land on row 0 and is moved to row 1 with one. RELATIVE -7 from row 3 still goes to row
// 1, but -8 goes before the start. When the last row is unknown, a target counted from the end
// gives NeedLast, and NEXT from row 14 gives Reach 21, since row 21 may or may not exist.
const Case kCases[] = {
    // What each kind takes.
    {"forward-only: NEXT counts on from the rowset", F, NEXT, 0, O, 8, 7, 7, kUnknown, To::Move, 15, false, 0},
    {"forward-only: NEXT after the end still asks", F, NEXT, 0, A, -3, 7, 7, kUnknown, To::Move, 4, false, 0},
    {"forward-only: PRIOR", F, PRIOR, 0, O, 8, 7, 7, kUnknown, To::Refused, 0, false, 0},
    {"forward-only: FIRST", F, FIRST, 0, B, 0, 1, 1, kUnknown, To::Refused, 0, false, 0},
    {"dynamic: ABSOLUTE", D, ABS, 1, O, 1, 7, 7, kUnknown, To::Refused, 0, false, 0},
    {"mixed: BOOKMARK", M, MARK, 3, O, 1, 7, 7, kUnknown, To::Refused, 0, false, 0},
    {"static: an orientation that is none", S, 9, 0, O, 1, 7, 7, 20, To::Refused, 0, false, 0},
    {"keyset: BOOKMARK", K, MARK, 5, O, 1, 7, 7, 20, To::Rowset, 5, false, 0},

    // Numbered cursors: every table, the last row known or not.
    {"NEXT: the step is the previous rowset's size", S, NEXT, 0, O, 1, 7, 3, 20, To::Rowset, 4, false, 0},
    {"NEXT: past the last row", K, NEXT, 0, O, 14, 7, 7, 20, To::AfterEnd, 0, false, 0},
    {"NEXT: the last row not known yet", S, NEXT, 0, O, 14, 7, 7, kUnknown, To::Reach, 21, false, 0},
    {"PRIOR: from within the first rowset", S, PRIOR, 0, O, 3, 7, 7, 20, To::Rowset, 1, true, 0},
    {"PRIOR: from row 1", K, PRIOR, 0, O, 1, 7, 7, 20, To::BeforeStart, 0, false, 0},
    // The edges of "within the first rowset": a rowset that starts at the
    // rowset size still has fewer rows before it than a rowset holds.
    {"PRIOR: from the rowset starting at the rowset size", S, PRIOR, 0, O, 7, 7, 7, 20, To::Rowset, 1, true, 0},
    {"PRIOR: from the rowset starting one past the rowset size", K, PRIOR, 0, O, 8, 7, 7, 20, To::Rowset, 1, false, 0},
    {"PRIOR: after the end of a short result", S, PRIOR, 0, A, 0, 7, 7, 2, To::Rowset, 1, true, 0},
    {"PRIOR: after the end, the last row not known", S, PRIOR, 0, A, 0, 7, 7, kUnknown, To::NeedLast, 0, false, 0},
    {"RELATIVE: from before the start is absolute", K, REL, 5, B, 0, 7, 7, 20, To::Rowset, 5, false, ABS},
    {"RELATIVE: back from after the end is absolute", S, REL, -3, A, 0, 7, 7, 20, To::Rowset, 18, false, ABS},
    {"RELATIVE: back from the end, its row not known", S, REL, -3, A, 0, 7, 7, kUnknown, To::NeedLast, 0, false,
     ABS},
    {"RELATIVE: back past row 1 by less than a rowset", S, REL, -5, O, 3, 7, 7, 20, To::Rowset, 1, true, 0},
    {"RELATIVE: back past row 1 by a rowset", K, REL, -7, O, 3, 7, 7, 20, To::Rowset, 1, true, 0},
    {"RELATIVE: back past row 1 by more than a rowset", S, REL, -8, O, 3, 7, 7, 20, To::BeforeStart, 0, false, 0},
    {"RELATIVE: 0 after the end", S, REL, 0, A, 0, 7, 7, 20, To::AfterEnd, 0, false, 0},
    {"ABSOLUTE: row 0", S, ABS, 0, O, 5, 7, 7, 20, To::BeforeStart, 0, false, 0},
    {"ABSOLUTE: row 0 before the result is read", K, ABS, 0, B, 0, 7, 7, kUnknown, To::BeforeStart, 0, false, 0},
    {"ABSOLUTE: from the end, within a rowset of row 1", S, ABS, -3, O, 1, 7, 7, 2, To::Rowset, 1, true, 0},
    {"ABSOLUTE: from the end, past row 1", S, ABS, -8, O, 1, 7, 7, 2, To::BeforeStart, 0, false, 0},
    {"ABSOLUTE: from the end, the last row not known", K, ABS, -1, O, 1, 7, 7, kUnknown, To::NeedLast, 0, false, 0},
    {"ABSOLUTE: past the last row", S, ABS, 21, B, 0, 7, 7, 20, To::AfterEnd, 0, false, 0},
    {"LAST: a result shorter than the rowset", S, LAST, 0, O, 1, 7, 7, 2, To::Rowset, 1, false, 0},
    {"BOOKMARK: before row 1", S, MARK, 0, O, 3, 7, 7, 20, To::BeforeStart, 0, false, 0},

    // Dynamic and mixed cursors: no numbers; from a rowset they move.
    {"dynamic: NEXT from a rowset", D, NEXT, 0, O, -1, 7, 7, kUnknown, To::Move, 0, false, 0},
    {"mixed: RELATIVE from a rowset", M, REL, -4, O, -1, 7, 7, kUnknown, To::Move, -4, false, 0},
    {"mixed: PRIOR from a rowset", M, PRIOR, 0, O, -1, 7, 7, kUnknown, To::Move, 0, false, 0},
    {"dynamic: FIRST from a rowset", D, FIRST, 0, O, -1, 7, 7, kUnknown, To::Rowset, 1, false, 0},
    {"mixed: LAST", M, LAST, 0, O, -1, 7, 7, kUnknown, To::NeedLast, 0, false, 0},
    {"dynamic: NEXT from before the start", D, NEXT, 0, B, 0, 7, 7, kUnknown, To::Rowset, 1, false, 0},
    {"mixed: NEXT from after the end", M, NEXT, 0, A, 0, 7, 7, kUnknown, To::AfterEnd, 0, false, 0},
    {"dynamic: RELATIVE from before the start moves from it", D, REL, 5, B, 0, 7, 7, kUnknown, To::Absolute, 0, false,
     0},
    {"mixed: RELATIVE back from after the end moves from it", M, REL, -5, A, 0, 7, 7, kUnknown, To::Absolute, 0, false,
     0},
    {"dynamic: RELATIVE 0 from before the start", D, REL, 0, B, 0, 7, 7, kUnknown, To::BeforeStart, 0, false, 0},
    {"mixed: RELATIVE on from after the end", M, REL, 2, A, 0, 7, 7, kUnknown, To::AfterEnd, 0, false, 0},
    {"dynamic: PRIOR from after the end reads the last rowset", D, PRIOR, 0, A, 0, 7, 7, kUnknown, To::NeedLast, 0,
     false, 0},
    {"mixed: PRIOR from after the end, the last rowset short", M, PRIOR, 0, A, 0, 7, 7, 3, To::Rowset, 1, true, 0},
    {"dynamic: PRIOR from after the end, the last rowset full", D, PRIOR, 0, A, 0, 7, 7, 7, To::Rowset, 1, false, 0},
};

// scs_TargetRow gets everything it needs in its arguments, so each case stands alone and their
// order does not matter.
TEST(Position, EachKindGoesWhereTheRulesSay)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(kindName(c.kind)) + ", " + c.what);
        // From takes the last row before the two rowset sizes, while Case lists it after them. All
        // are 64-bit integers, so a mix-up would still compile.
        const To to = scs_TargetRow(c.kind, c.orientation, c.offset, From{c.place, c.start, c.last, c.rowset, c.prevRowset});
        EXPECT_EQ(to.kind, c.to);
        // Only these three outcomes carry a row or a distance.
        if (to.kind == To::Rowset || to.kind == To::Reach || to.kind == To::Move) {
            EXPECT_EQ(to.first, c.first);
        }
        EXPECT_EQ(to.warned, c.warned);
        if (c.to != To::Refused) {
            // Holds for outcomes without a row too: a NeedLast reached through RELATIVE must still
            // report ABSOLUTE.
            EXPECT_EQ(to.orientation, c.decidedBy ? c.decidedBy : c.orientation);
        }
    }
}

// A mixed cursor's window: how it was read, the rowset's slot, the keys it
// holds and the keyset size; the rowset sizes; whether this fetch read it
// (and the keys the window before held); and what the fetch does.
struct WindowCase {
    const char* what;
    uint16_t orientation;
    // The distance for RELATIVE; NEXT, PRIOR, FIRST and LAST leave it 0.
    int64_t offset;
    // How the window's place was found: from the first row, from the last, or by a move, which
    // tells nothing about how far either end of the result is. None means there is no window to
    // use.
    ScsWindowAt::Read read;
    // Slots count from 0 inside the window, unlike row numbers. A rowset that does not start at
    // slot 0 fits while slot + rowset is at most keys, and fewer keys than capacity means that the
    // read ran out of rows.
    int64_t slot, keys, capacity, rowset, prevRowset;
    // True when this same fetch has just read the window. The distance has then already been
    // covered by the read, so the rowset goes to the start of the window, or to its end for LAST,
    // and is not moved a second time.
    bool fresh;
    // Lets a fresh short window be judged after a move back: 2 keys where there were 10 means rows
    // were lost to the move, while 2 where there were 2 is simply a small result.
    int64_t keysBefore;
    ScsWindowTo::Kind to;
    // An offset counts from the rowset on hand and not from the edge of the window: NEXT from slot
    // 6 by 3 asks for a window 3 rows on.
    int64_t where;   // the slot, or the offset of the window to read
    // Compared only when a window is to be read; the cases that end in a slot hold 0.
    uint16_t readBy;
    // For a slot this is the way the present window was read, unchanged. For a read it is how the
    // new one will count: RELATIVE gives Moved, FIRST gives FromFirst and LAST gives FromLast.
    ScsWindowAt::Read then;
    // whole marks a window that holds the entire result: read from either end and shorter than its
    // capacity, like 5 keys of 10. A short window reached by a move does not count as whole.
    bool warned, whole;
};

constexpr auto None = ScsWindowAt::None, Moved = ScsWindowAt::Moved, FromFirst = ScsWindowAt::FromFirst,
               FromLast = ScsWindowAt::FromLast;
constexpr auto Slot = ScsWindowTo::Slot, Read = ScsWindowTo::ReadWindow, Before = ScsWindowTo::BeforeStart,
               After = ScsWindowTo::AfterEnd;

// With 10 keys and rowsets of 3, NEXT from slot 4 goes to 7, as 7 + 3 just fits, but from slot 6
// it would need 12 keys and reads a new window. PRIOR from slot 2 passes the window's start: a
// moved window must be read again, while one read from the first row gives slot 0 with a warning.
// A fresh window cut short by a move back is read once more by FIRST, and the last case shows that
// this second read is accepted, so the fetch does not go round again.
const WindowCase kWindowCases[] = {
    {"NEXT inside the window", NEXT, 0, Moved, 0, 10, 10, 3, 3, false, 0, Slot, 3, 0, Moved, false, false},
    {"NEXT steps by the previous rowset", NEXT, 0, Moved, 0, 10, 10, 3, 2, false, 0, Slot, 2, 0, Moved, false, false},
    {"NEXT to the window's last rowset", NEXT, 0, Moved, 4, 10, 10, 3, 3, false, 0, Slot, 7, 0, Moved, false, false},
    {"NEXT past the window", NEXT, 0, Moved, 6, 10, 10, 3, 3, false, 0, Read, 3, REL, Moved, false, false},
    {"NEXT without a window", NEXT, 0, None, 0, 0, 10, 3, 2, false, 0, Read, 2, REL, Moved, false, false},
    {"NEXT: the window read", NEXT, 0, Moved, 0, 10, 10, 3, 3, true, 10, Slot, 0, 0, Moved, false, false},
    {"NEXT: the window read is empty", NEXT, 0, Moved, 0, 0, 10, 3, 3, true, 10, After, 0, 0, Moved, false, false},
    {"FIRST in a window read from the first row", FIRST, 0, FromFirst, 6, 10, 10, 3, 3, false, 0, Slot, 0, 0,
     FromFirst, false, false},
    {"FIRST in a window read from the end holding the result", FIRST, 0, FromLast, 2, 5, 10, 3, 3, false, 0, Slot, 0,
     0, FromLast, false, true},
    {"FIRST in a full window read from the end", FIRST, 0, FromLast, 7, 10, 10, 3, 3, false, 0, Read, 0, FIRST,
     FromFirst, false, false},
    {"FIRST in a moved window", FIRST, 0, Moved, 0, 10, 10, 3, 3, false, 0, Read, 0, FIRST, FromFirst, false, false},
    {"FIRST: a short window read holds the result", FIRST, 0, FromFirst, 0, 4, 10, 3, 3, true, 0, Slot, 0, 0,
     FromFirst, false, true},
    {"LAST in a window read from the end", LAST, 0, FromLast, 0, 10, 10, 3, 3, false, 0, Slot, 7, 0, FromLast, false,
     false},
    {"LAST in a window read from the first row", LAST, 0, FromFirst, 0, 10, 10, 3, 3, false, 0, Read, 0, LAST,
     FromLast, false, false},
    {"LAST: a window read shorter than a rowset", LAST, 0, FromLast, 0, 2, 10, 3, 3, true, 0, Slot, 0, 0, FromLast,
     false, true},
    {"PRIOR inside the window", PRIOR, 0, Moved, 6, 10, 10, 3, 3, false, 0, Slot, 3, 0, Moved, false, false},
    {"PRIOR to the window's first rowset", PRIOR, 0, Moved, 3, 10, 10, 3, 3, false, 0, Slot, 0, 0, Moved, false,
     false},
    {"PRIOR before a moved window", PRIOR, 0, Moved, 2, 10, 10, 3, 3, false, 0, Read, -3, REL, Moved, false, false},
    {"PRIOR near the start of a window read from it", PRIOR, 0, FromFirst, 2, 10, 10, 3, 3, false, 0, Slot, 0, 0,
     FromFirst, true, false},
    {"PRIOR from row 1 of a window read from it", PRIOR, 0, FromFirst, 0, 10, 10, 3, 3, false, 0, Read, -3, REL, Moved,
     false, false},
    {"PRIOR: the window read is empty", PRIOR, 0, Moved, 0, 0, 10, 3, 3, true, 10, Before, 0, 0, Moved, false, false},
    {"RELATIVE on inside the window", REL, 3, Moved, 2, 10, 10, 3, 3, false, 0, Slot, 5, 0, Moved, false, false},
    {"RELATIVE back to the window's first slot", REL, -2, Moved, 2, 10, 10, 3, 3, false, 0, Slot, 0, 0, Moved, false,
     false},
    {"RELATIVE back past the window", REL, -3, Moved, 2, 10, 10, 3, 3, false, 0, Read, -3, REL, Moved, false, false},
    {"RELATIVE on past the window", REL, 6, Moved, 2, 10, 10, 3, 3, false, 0, Read, 6, REL, Moved, false, false},
    {"RELATIVE 0 without a window", REL, 0, None, 0, 10, 10, 3, 3, false, 0, Read, 0, REL, Moved, false, false},
    {"RELATIVE: a short window read after a long move back", REL, -5, Moved, 0, 2, 10, 3, 3, true, 10, Read, 0, FIRST,
     FromFirst, false, false},
    {"RELATIVE: a short window read that lost rows to the move", REL, -2, Moved, 0, 2, 10, 3, 3, true, 10, Read, 0,
     FIRST, FromFirst, false, false},
    {"RELATIVE: a short window read as short as the one before", REL, -2, Moved, 0, 2, 10, 3, 3, true, 2, Slot, 0, 0,
     Moved, false, false},
    {"RELATIVE: a short window read moving on", REL, 2, Moved, 0, 2, 10, 3, 3, true, 10, Slot, 0, 0, Moved, false,
     false},
    {"RELATIVE: the first window read after a move back", REL, -5, FromFirst, 0, 2, 10, 3, 3, true, 10, Slot, 0, 0,
     FromFirst, false, true},
};

// Takes the place of the caller: what an earlier read did is described by fresh, keys and
// keysBefore, so no window is really read here.
TEST(Position, AMixedCursorsRowsetMovesInsideItsWindowWhileItFits)
{
    for (const WindowCase& c : kWindowCases) {
        SCOPED_TRACE(c.what);
        const ScsWindowTo to = scs_WindowTarget(
            c.orientation, c.offset,
            ScsWindowAt{c.read, c.slot, c.keys, c.capacity, c.rowset, c.prevRowset, c.fresh, c.keysBefore});
        EXPECT_EQ(to.kind, c.to);
        // Slot, warning and wholeness have a meaning only when the rowset lands in the window at
        // hand.
        if (to.kind == ScsWindowTo::Slot) {
            EXPECT_EQ(to.slot, c.where);
            EXPECT_EQ(to.warned, c.warned);
            EXPECT_EQ(to.whole, c.whole);
        }
        if (to.kind == ScsWindowTo::ReadWindow) {
            EXPECT_EQ(to.orientation, c.readBy);
            EXPECT_EQ(to.offset, c.where);
        }
        // Checked for both outcomes, since later fetches decide by it whether FIRST or LAST can be
        // answered from the window.
        if (to.kind == ScsWindowTo::Slot || to.kind == ScsWindowTo::ReadWindow) {
            EXPECT_EQ(to.read, c.then);
        }
    }
    // ABSOLUTE is refused outright, even with a full window in which the rowset would fit at slot
    // 0, because a moved window does not know its row numbers.
    EXPECT_EQ(scs_WindowTarget(ABS, 1, ScsWindowAt{Moved, 0, 10, 10, 3, 3, false, 0}).kind, ScsWindowTo::Refused);
}

}  // namespace

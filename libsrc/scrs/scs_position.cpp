#include "scrs/scs_position.h"

#include <sqlext.h>

#include <algorithm>
#include <cstddef>

namespace {

using From = ScsScrollFrom;
using To = ScsScrollTo;

// What a rule needs of the result's last row.
enum class Last : uint8_t {
    None,    // nothing
    Reach,   // only whether the result reaches the row the rule names
    Whole,   // the row itself
};

// One row of a table: when it holds (`when` never reads the last row;
// `atLast` adds what the last row must be), and where the fetch goes.
struct Rule {
    bool (*when)(const From& f, int64_t off);
    Last needs;
    bool (*atLast)(const From& f, int64_t off);
    To::Kind then;
    int64_t (*first)(const From& f, int64_t off);
    bool warned;
};

bool before(const From& f) { return f.place == From::BeforeStart; }
bool after(const From& f) { return f.place == From::AfterEnd; }
bool on(const From& f) { return f.place == From::OnRowset; }
int64_t magnitude(int64_t off) { return off < 0 ? -off : off; }

constexpr auto kAlways = [](const From&, int64_t) { return true; };
constexpr auto kRowOne = [](const From&, int64_t) { return int64_t{1}; };
constexpr auto kNoRow = [](const From&, int64_t) { return int64_t{0}; };

// SQL_FETCH_NEXT: the previous fetch's rowset size is the step.
const Rule kNext[] = {
    // Before start
    {[](const From& f, int64_t) { return before(f); }, Last::None, nullptr, To::Rowset, kRowOne, false},
    // CurrRowsetStart + RowsetSize <= LastResultRow
    {[](const From& f, int64_t) { return on(f); }, Last::Reach,
     [](const From& f, int64_t) { return f.start + f.prevRowsetSize <= f.last; }, To::Rowset,
     [](const From& f, int64_t) { return f.start + f.prevRowsetSize; }, false},
    // CurrRowsetStart + RowsetSize > LastResultRow
    {[](const From& f, int64_t) { return on(f); }, Last::Reach,
     [](const From& f, int64_t) { return f.start + f.prevRowsetSize > f.last; }, To::AfterEnd, kNoRow, false},
    // After end
    {[](const From& f, int64_t) { return after(f); }, Last::None, nullptr, To::AfterEnd, kNoRow, false},
};

// SQL_FETCH_PRIOR.
const Rule kPrior[] = {
    // Before start
    {[](const From& f, int64_t) { return before(f); }, Last::None, nullptr, To::BeforeStart, kNoRow, false},
    // CurrRowsetStart = 1
    {[](const From& f, int64_t) { return on(f) && f.start == 1; }, Last::None, nullptr, To::BeforeStart, kNoRow,
     false},
    // 1 < CurrRowsetStart <= RowsetSize
    {[](const From& f, int64_t) { return on(f) && f.start > 1 && f.start <= f.rowsetSize; }, Last::None, nullptr,
     To::Rowset, kRowOne, true},
    // CurrRowsetStart > RowsetSize
    {[](const From& f, int64_t) { return on(f) && f.start > f.rowsetSize; }, Last::None, nullptr, To::Rowset,
     [](const From& f, int64_t) { return f.start - f.rowsetSize; }, false},
    // After end AND LastResultRow < RowsetSize
    {[](const From& f, int64_t) { return after(f); }, Last::Whole,
     [](const From& f, int64_t) { return f.last < f.rowsetSize; }, To::Rowset, kRowOne, true},
    // After end AND LastResultRow >= RowsetSize
    {[](const From& f, int64_t) { return after(f); }, Last::Whole,
     [](const From& f, int64_t) { return f.last >= f.rowsetSize; }, To::Rowset,
     [](const From& f, int64_t) { return f.last - f.rowsetSize + 1; }, false},
};

// SQL_FETCH_RELATIVE.
const Rule kRelative[] = {
    // (Before start AND FetchOffset > 0) OR (After end AND FetchOffset < 0)
    {[](const From& f, int64_t off) { return (before(f) && off > 0) || (after(f) && off < 0); }, Last::None, nullptr,
     To::Absolute, kNoRow, false},
    // Before start AND FetchOffset <= 0
    {[](const From& f, int64_t off) { return before(f) && off <= 0; }, Last::None, nullptr, To::BeforeStart, kNoRow,
     false},
    // CurrRowsetStart = 1 AND FetchOffset < 0
    {[](const From& f, int64_t off) { return on(f) && f.start == 1 && off < 0; }, Last::None, nullptr,
     To::BeforeStart, kNoRow, false},
    // CurrRowsetStart > 1 AND CurrRowsetStart + FetchOffset < 1 AND |FetchOffset| > RowsetSize
    {[](const From& f, int64_t off) { return on(f) && f.start > 1 && f.start + off < 1 && magnitude(off) > f.rowsetSize; },
     Last::None, nullptr, To::BeforeStart, kNoRow, false},
    // CurrRowsetStart > 1 AND CurrRowsetStart + FetchOffset < 1 AND |FetchOffset| <= RowsetSize
    {[](const From& f, int64_t off) { return on(f) && f.start > 1 && f.start + off < 1 && magnitude(off) <= f.rowsetSize; },
     Last::None, nullptr, To::Rowset, kRowOne, true},
    // 1 <= CurrRowsetStart + FetchOffset <= LastResultRow
    {[](const From& f, int64_t off) { return on(f) && f.start + off >= 1; }, Last::Reach,
     [](const From& f, int64_t off) { return f.start + off <= f.last; }, To::Rowset,
     [](const From& f, int64_t off) { return f.start + off; }, false},
    // CurrRowsetStart + FetchOffset > LastResultRow
    {[](const From& f, int64_t off) { return on(f) && f.start + off >= 1; }, Last::Reach,
     [](const From& f, int64_t off) { return f.start + off > f.last; }, To::AfterEnd, kNoRow, false},
    // After end AND FetchOffset >= 0
    {[](const From& f, int64_t off) { return after(f) && off >= 0; }, Last::None, nullptr, To::AfterEnd, kNoRow,
     false},
};

// SQL_FETCH_ABSOLUTE.
const Rule kAbsolute[] = {
    // FetchOffset < 0 AND |FetchOffset| <= LastResultRow
    {[](const From&, int64_t off) { return off < 0; }, Last::Whole,
     [](const From& f, int64_t off) { return -off <= f.last; }, To::Rowset,
     [](const From& f, int64_t off) { return f.last + off + 1; }, false},
    // FetchOffset < 0 AND |FetchOffset| > LastResultRow AND |FetchOffset| > RowsetSize
    {[](const From& f, int64_t off) { return off < 0 && -off > f.rowsetSize; }, Last::Whole,
     [](const From& f, int64_t off) { return -off > f.last; }, To::BeforeStart, kNoRow, false},
    // FetchOffset < 0 AND |FetchOffset| > LastResultRow AND |FetchOffset| <= RowsetSize
    {[](const From& f, int64_t off) { return off < 0 && -off <= f.rowsetSize; }, Last::Whole,
     [](const From& f, int64_t off) { return -off > f.last; }, To::Rowset, kRowOne, true},
    // FetchOffset = 0
    {[](const From&, int64_t off) { return off == 0; }, Last::None, nullptr, To::BeforeStart, kNoRow, false},
    // 1 <= FetchOffset <= LastResultRow
    {[](const From&, int64_t off) { return off >= 1; }, Last::Reach, [](const From& f, int64_t off) { return off <= f.last; },
     To::Rowset, [](const From&, int64_t off) { return off; }, false},
    // FetchOffset > LastResultRow
    {[](const From&, int64_t off) { return off >= 1; }, Last::Reach, [](const From& f, int64_t off) { return off > f.last; },
     To::AfterEnd, kNoRow, false},
};

// SQL_FETCH_FIRST.
const Rule kFirst[] = {
    // Any
    {kAlways, Last::None, nullptr, To::Rowset, kRowOne, false},
};

// SQL_FETCH_LAST.
const Rule kLast[] = {
    // RowsetSize <= LastResultRow
    {kAlways, Last::Whole, [](const From& f, int64_t) { return f.rowsetSize <= f.last; }, To::Rowset,
     [](const From& f, int64_t) { return f.last - f.rowsetSize + 1; }, false},
    // RowsetSize > LastResultRow
    {kAlways, Last::Whole, [](const From& f, int64_t) { return f.rowsetSize > f.last; }, To::Rowset, kRowOne, false},
};

// SQL_FETCH_BOOKMARK: the offset is BookmarkRow + FetchOffset.
const Rule kBookmark[] = {
    // BookmarkRow + FetchOffset < 1
    {[](const From&, int64_t off) { return off < 1; }, Last::None, nullptr, To::BeforeStart, kNoRow, false},
    // 1 <= BookmarkRow + FetchOffset <= LastResultRow
    {[](const From&, int64_t off) { return off >= 1; }, Last::Reach, [](const From& f, int64_t off) { return off <= f.last; },
     To::Rowset, [](const From&, int64_t off) { return off; }, false},
    // BookmarkRow + FetchOffset > LastResultRow
    {[](const From&, int64_t off) { return off >= 1; }, Last::Reach, [](const From& f, int64_t off) { return off > f.last; },
     To::AfterEnd, kNoRow, false},
};

template <std::size_t N>
To apply(const Rule (&table)[N], int64_t off, const From& f)
{
    for (const Rule& r : table) {
        if (!r.when(f, off)) continue;
        if (r.needs != Last::None) {
            // The first rule whose own condition holds names the row; only
            // the last row would tell it from the rule after it.
            if (f.last == kScsLastUnknown)
                return r.needs == Last::Reach ? To{To::Reach, r.first(f, off), false, 0}
                                              : To{To::NeedLast, 0, false, 0};
            if (!r.atLast(f, off)) continue;
        }
        return To{r.then, r.first(f, off), r.warned, 0};
    }
    return To{To::BeforeStart, 0, false, 0};
}

// The table of `orientation`; an orientation it does not know goes before
// the start.
To rules(uint16_t orientation, int64_t off, const From& f)
{
    To to{To::BeforeStart, 0, false, orientation};
    switch (orientation) {
    case SQL_FETCH_NEXT: to = apply(kNext, off, f); break;
    case SQL_FETCH_PRIOR: to = apply(kPrior, off, f); break;
    case SQL_FETCH_RELATIVE: to = apply(kRelative, off, f); break;
    case SQL_FETCH_ABSOLUTE: to = apply(kAbsolute, off, f); break;
    case SQL_FETCH_FIRST: to = apply(kFirst, off, f); break;
    case SQL_FETCH_LAST: to = apply(kLast, off, f); break;
    case SQL_FETCH_BOOKMARK: to = apply(kBookmark, off, f); break;
    default: break;
    }
    to.orientation = orientation;
    return to;
}

}  // namespace

bool scs_Takes(ScKind kind, uint16_t orientation)
{
    switch (orientation) {
    case SQL_FETCH_NEXT: return true;
    case SQL_FETCH_FIRST:
    case SQL_FETCH_LAST:
    case SQL_FETCH_PRIOR:
    case SQL_FETCH_RELATIVE: return kind != ScKind::ForwardOnly;
    case SQL_FETCH_ABSOLUTE:
    case SQL_FETCH_BOOKMARK: return ScKindNumbered(kind);
    default: return false;
    }
}

ScsScrollTo scs_TargetRow(ScKind kind, uint16_t orientation, int64_t offset, const ScsScrollFrom& from)
{
    if (!scs_Takes(kind, orientation)) return To{To::Refused, 0, false, orientation};
    // A forward-only result is read on whatever its place: its rows are
    // counted, not placed.
    if (kind == ScKind::ForwardOnly) return To{To::Move, from.start + from.prevRowsetSize, false, orientation};
    const bool moves =
        orientation == SQL_FETCH_NEXT || orientation == SQL_FETCH_PRIOR || orientation == SQL_FETCH_RELATIVE;
    if (ScKindWindowed(kind) && from.place == From::OnRowset && moves)
        return To{To::Move, offset, false, orientation};
    To to = rules(orientation, offset, from);
    // From an edge a numbered cursor goes where the absolute row is; a
    // windowed one moves from the edge as far (its fetch counts the rows).
    if (to.kind == To::Absolute && ScKindNumbered(kind)) to = rules(SQL_FETCH_ABSOLUTE, offset, from);
    return to;
}

ScsScrollTo scs_CountedRow(uint16_t orientation, int64_t offset, const ScsScrollFrom& from)
{
    return rules(orientation, offset, from);
}

ScsWindowTo scs_WindowTarget(uint16_t orientation, int64_t offset, const ScsWindowAt& at)
{
    using W = ScsWindowAt;
    using WTo = ScsWindowTo;
    const int64_t R = at.rowsetSize, N = at.keys;
    const int64_t F = at.slot + 1;
    auto read = [&](uint16_t o, int64_t x, W::Read then) { return WTo{WTo::ReadWindow, 0, false, false, o, x, then}; };
    // The rowset at slot s of the window. A window read from either end
    // that the keyset size did not fill holds the whole result.
    auto slot = [&](int64_t s, bool warned = false) {
        s = std::max<int64_t>(0, std::min(s, N));
        if (std::min(R, N - s) <= 0) {
            const WTo::Kind beyond = orientation == SQL_FETCH_PRIOR ? WTo::BeforeStart : WTo::AfterEnd;
            return WTo{beyond, 0, false, false, 0, 0, at.read};
        }
        const bool whole = N < at.capacity && (at.read == W::FromFirst || at.read == W::FromLast);
        return WTo{WTo::Slot, s, warned, whole, 0, 0, at.read};
    };
    const bool inWindow = at.read != W::None;
    switch (orientation) {
    case SQL_FETCH_NEXT:
        // The step is the rowset fetched before, whatever the size now.
        if (at.fresh) return slot(0);
        if (inWindow && F + at.prevRowsetSize + R - 1 <= N) return slot(F + at.prevRowsetSize - 1);
        return read(SQL_FETCH_RELATIVE, at.prevRowsetSize, W::Moved);
    case SQL_FETCH_FIRST:
        // A window read back from the end that holds the whole result
        // starts at the first row too.
        if (at.fresh || at.read == W::FromFirst || (at.read == W::FromLast && N < at.capacity)) return slot(0);
        return read(SQL_FETCH_FIRST, 0, W::FromFirst);
    case SQL_FETCH_LAST:
        if (at.fresh || at.read == W::FromLast) return slot(N - R);
        return read(SQL_FETCH_LAST, 0, W::FromLast);
    case SQL_FETCH_PRIOR:
        if (at.fresh) return slot(0);
        if (inWindow && F - 1 - R >= 0) return slot(F - 1 - R);
        if (at.read == W::FromFirst) {
            // A window read from the first row numbers its rows: the rules
            // say where a move back from it goes.
            const To to = rules(SQL_FETCH_PRIOR, 0, From{From::OnRowset, F, kScsLastUnknown, R, R});
            if (to.kind == To::Rowset) return slot(to.first - 1, to.warned);
        }
        // A window from the prior rowset on; near the start, where that
        // rowset would be partial, the window read finds the first rowset.
        return read(SQL_FETCH_RELATIVE, -R, W::Moved);
    case SQL_FETCH_RELATIVE:
        if (at.fresh) {
            // Back past the start: a short window from the first row on,
            // when the move went further back than a rowset or the window
            // lost rows to it.
            if (at.read == W::Moved && N < R && offset < 0 && (-offset > R || at.keysBefore > N))
                return read(SQL_FETCH_FIRST, 0, W::FromFirst);
            return slot(0);
        }
        if (inWindow && F + offset - 1 >= 0 && F + offset - 1 + R <= N) return slot(F + offset - 1);
        return read(SQL_FETCH_RELATIVE, offset, W::Moved);
    default: return WTo{WTo::Refused, 0, false, false, 0, 0, at.read};
    }
}

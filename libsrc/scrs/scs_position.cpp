#include "scrs/scs_position.h"

#include <sqlext.h>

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
                return r.needs == Last::Reach ? To{To::Reach, r.first(f, off), false} : To{To::NeedLast, 0, false};
            if (!r.atLast(f, off)) continue;
        }
        return To{r.then, r.first(f, off), r.warned};
    }
    return To{To::BeforeStart, 0, false};
}

}  // namespace

ScsScrollTo scs_TargetRow(uint16_t orientation, int64_t offset, const ScsScrollFrom& from)
{
    switch (orientation) {
    case SQL_FETCH_NEXT: return apply(kNext, offset, from);
    case SQL_FETCH_PRIOR: return apply(kPrior, offset, from);
    case SQL_FETCH_RELATIVE: return apply(kRelative, offset, from);
    case SQL_FETCH_ABSOLUTE: return apply(kAbsolute, offset, from);
    case SQL_FETCH_FIRST: return apply(kFirst, offset, from);
    case SQL_FETCH_LAST: return apply(kLast, offset, from);
    case SQL_FETCH_BOOKMARK: return apply(kBookmark, offset, from);
    default: return ScsScrollTo{ScsScrollTo::BeforeStart, 0, false};
    }
}

// Randomised model test of the dataset operations: a few thousand operations
// with a fixed seed on a small pool of datasets, each one compared after every
// step with a plain model (rows of cells). Long values travel by copy and by
// move, so the sanitizer build also checks that every block has exactly one
// owner at all times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dsfixture.h"
#include "plat/plat_codepage.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

using namespace dstest;

namespace {

// One cell as the model sees it: the indicator, the raw bytes of a
// fixed-width cell, or for a long cell its length and its block (if any).
struct MCell {
    // Cells start as NULL because check() expects NULL in every row past those in use, and
    // inserted rows and columns start that way too.
    int16_t ind = IND_NULL;
    std::string raw;       // fixed-width columns: exactly the width
    // Counted in characters: for BT_LONGWCHAR that is two bytes each, see long_bytes().
    uint32_t len = 0;      // long columns
    bool hasBlock = false; // long columns
    // May be longer than len says: widening pads it with zeros, and truncating lowers len but
    // keeps the bytes.
    std::string block;     // at least the value's bytes
};

struct MCol {
    uint32_t type, width;
};

// Holds only the rows in use; the spare ones are implied by capacity. nslots is kept apart from
// cols.size() because deleting a column lowers only the latter.
struct Model {
    int nslots = 0;
    int32_t capacity = 0;
    std::vector<MCol> cols;
    std::vector<std::vector<MCell>> rows;
};

bool is_long(uint32_t t)
{
    return DS_IsLongType(t);
}

// Turns the length of a long cell into bytes: 5 gives 10 for BT_LONGWCHAR and 5 for the other
// types.
size_t long_bytes(uint32_t type, uint32_t len)
{
    return type == BT_LONGWCHAR ? 2 * static_cast<size_t>(len) : len;
}

// The state expected after set_null() and in newly inserted rows and columns: NULL, with zero
// bytes over the full width, or for a long cell length 0 and no block.
MCell fresh_cell(const MCol& c)
{
    MCell m;
    if (!is_long(c.type))
        m.raw.assign(c.width, '\0');
    return m;
}

std::vector<MCell> fresh_row(const Model& m)
{
    std::vector<MCell> row;
    for (const MCol& c : m.cols)
        row.push_back(fresh_cell(c));
    return row;
}

// A copy as the copying operations make it: a long value is duplicated only
// for a non-NULL cell that has a block.
MCell dup_cell(const MCell& s)
{
    // A NULL cell can have a block because widening gives one to every long cell that is too
    // short, NULL or not. A copy leaves that block behind, while a move takes it along.
    MCell d = s;
    if (d.hasBlock && d.ind == IND_NULL) {
        d.hasBlock = false;
        d.block.clear();
    }
    return d;
}

// Compares types and widths column by column, in order. Row counts, capacity and nslots play no
// part.
bool same_layout(const Model& a, const Model& b)
{
    if (a.cols.size() != b.cols.size())
        return false;
    for (size_t i = 0; i < a.cols.size(); ++i)
        if (a.cols[i].type != b.cols[i].type || a.cols[i].width != b.cols[i].width)
            return false;
    return true;
}

// Returns an empty string on a match, otherwise a list of the differences. A wrong column or row
// count returns at once, since the loops below index the dataset with the model's counts.
std::string check(const DATASET* ds, const Model& m)
{
    std::ostringstream err;
    if (ds->ds_nslots != m.nslots)
        err << "nslots " << ds->ds_nslots << " != " << m.nslots << "; ";
    if (ds->ds_ncols != m.cols.size())
        return err.str() + "ncols differ";
    if (ds->ds_capacity != m.capacity)
        err << "capacity " << ds->ds_capacity << " != " << m.capacity << "; ";
    if (ds->ds_nrows != static_cast<int32_t>(m.rows.size()))
        return err.str() + "nrows differ";
    for (size_t c = 0; c < m.cols.size(); ++c) {
        const DSCOL& col = ds->ds_cols[c];
        if (col.dc_type != m.cols[c].type || col.dc_width != m.cols[c].width) {
            err << "col " << c << " type/width; ";
            continue;
        }
        if (ds->ds_capacity > 0 && (!col.dc_data || !col.dc_ind))
            err << "col " << c << " has no buffers; ";
        for (size_t r = 0; r < m.rows.size(); ++r) {
            const MCell& mc = m.rows[r][c];
            if (col.dc_ind[r] != mc.ind)
                err << "ind [" << r << "," << c << "]; ";
            // Long cells are compared up to the model's length only, so what lies behind it in the
            // block is free. Fixed-width cells are compared over their full width, so the bytes
            // after a terminator or behind a count must match as well.
            if (is_long(col.dc_type)) {
                LongDataCell ld = get_long(ds, static_cast<int32_t>(r), static_cast<int>(c));
                if (ld.ld_length != mc.len || (ld.ld_data != nullptr) != mc.hasBlock)
                    err << "long [" << r << "," << c << "] len " << ld.ld_length << "/" << mc.len << " block "
                        << (ld.ld_data != nullptr) << "/" << mc.hasBlock << "; ";
                else if (mc.hasBlock &&
                         std::memcmp(ld.ld_data, mc.block.data(), long_bytes(col.dc_type, mc.len)) != 0)
                    err << "long value [" << r << "," << c << "]; ";
            } else if (std::memcmp(col.dc_data + r * col.dc_width, mc.raw.data(), col.dc_width) != 0) {
                err << "cell [" << r << "," << c << "]; ";
            }
        }
        // Rows past those in use are untouched: NULL and empty.
        for (int32_t r = ds->ds_nrows; r < ds->ds_capacity; ++r) {
            if (col.dc_ind[r] != IND_NULL)
                err << "spare ind [" << r << "," << c << "]; ";
            if (is_long(col.dc_type) && get_long(ds, r, static_cast<int>(c)).ld_data)
                err << "spare block [" << r << "," << c << "]; ";
        }
    }
    return err.str();
}

// Each operation works out the expected result on the model, makes the real call and returns the
// expected code. For a call that must be refused the model stays as it was, so the check after the
// step also proves that the refusal changed nothing.
class ModelTest : public ::testing::Test {
protected:
    // Source and target are drawn independently, so about one step in three uses the same dataset
    // for both.
    static constexpr int kPool = 3;
    // Every random choice comes from this one generator. A draw added or removed anywhere shifts
    // all later steps, so a failing step number is only good for unchanged code.
    std::mt19937 rng{20240611};
    // The fixture owns these headers. They are released in two steps, DS_Free() for the contents
    // and std::free() for the header itself.
    DATASET* ds[kPool] = {};
    Model model[kPool];

    // These are cell widths, including a count or terminator: BT_CHAR4 has 4 + 8 bytes, BT_BINARY2
    // has 2 + 6 and BT_CSTRING has 6 + 1.
    const std::vector<MCol> kBase = {{BT_INTEGER, 4},    {BT_CHAR4, 12},  {BT_LONGCHAR, 16},
                                     {BT_CSTRING, 7},    {BT_LONGWCHAR, 16}, {BT_CHAR, 5},
                                     {BT_BINARY2, 8}};
    // Mostly types and widths that the base layout has too, so that op_copy_column() keeps finding
    // matching pairs; BT_DOUBLE is the one type it lacks.
    const std::vector<MCol> kExtra = {{BT_INTEGER, 4}, {BT_LONGCHAR, 16}, {BT_CSTRING, 7}, {BT_DOUBLE, 8}};

    void SetUp() override { plat_cp_select("UTF-8"); }

    void TearDown() override
    {
        for (DATASET*& d : ds) {
            DS_Free(d);
            std::free(d);
        }
        plat_cp_select(nullptr);
    }

    // Gives 0 to n - 1. n must be positive, as 0 would divide by zero; callers that draw a row or
    // column to write to return early when there is none.
    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    // Both ends are included. Calls such as range(-1, n) rely on this to produce an index just
    // outside at either end, which the operation has to refuse.
    int range(int lo, int hi) { return lo + pick(hi - lo + 1); }

    // Lowercase letters only, so no NUL ever cuts a BT_CSTRING value short.
    std::string bytes(size_t n)
    {
        std::string s(n, '\0');
        for (char& ch : s)
            ch = static_cast<char>('a' + pick(26));
        return s;
    }

    // Lays a dataset out from descriptions of the base columns.
    void build(int i)
    {
        COLDESC* cd = ColDescAlloc(static_cast<int>(kBase.size()));
        // Data lengths, not cell widths. The model takes its widths from kBase, so check() also
        // verifies how the layout derives one from the other, such as 8 to 12 for BT_CHAR4 and 6
        // to 7 for BT_CSTRING.
        const uint32_t lens[] = {4, 8, 0, 6, 0, 5, 6};
        for (size_t c = 0; c < kBase.size(); ++c) {
            cd[c].cd_bindtype = static_cast<int32_t>(kBase[c].type);
            cd[c].cd_buflen = static_cast<int32_t>(lens[c]);
        }
        const int32_t cap = range(0, 6);
        ds[i] = static_cast<DATASET*>(std::calloc(1, sizeof(DATASET)));
        // A failed ASSERT leaves only this helper, with the model not yet set; the callers stop
        // the test through HasFailure().
        ASSERT_EQ(DS_InitFromColDesc(cd, static_cast<int>(kBase.size()), cap, ds[i]), ER_NONE);
        ColDescFree(cd, static_cast<int>(kBase.size()));
        model[i] = Model{};
        model[i].nslots = static_cast<int>(kBase.size());
        model[i].capacity = cap;
        model[i].cols = kBase;
    }

    // Writes one cell as a producer would (the agent's fetch, the parameter path).
    void write_cell(int i, int32_t r, int c, bool null)
    {
        // The model row must exist already, while ds_nrows may still be one short: op_fill()
        // raises it only after the cells are written.
        DATASET* d = ds[i];
        const MCol& col = model[i].cols[c];
        MCell& mc = model[i].rows[r][c];
        if (null) {
            set_null(d, r, c);
            mc = fresh_cell(col);
            return;
        }
        // About one value in eight carries IND_DAE, so that operations have to test for NULL and
        // not for IND_VALUE.
        const int16_t ind = pick(8) == 0 ? IND_DAE : IND_VALUE;
        std::string raw;
        switch (col.type) {
        case BT_LONGCHAR:
        case BT_LONGWCHAR: {
            // Length 0 is drawn too, and the model still expects a block for it: an empty value is
            // not the same as a missing block.
            const uint32_t len = static_cast<uint32_t>(pick(20));
            std::string val;
            if (col.type == BT_LONGWCHAR) {
                // Each unit is an ASCII letter followed by a zero byte, low byte first.
                // op_wide_to_ansi() depends on this when it keeps every other byte.
                for (uint32_t u = 0; u < len; ++u)
                    val += std::string{static_cast<char>('A' + pick(26)), '\0'};
            } else {
                val = bytes(len);
            }
            set_long(d, r, c, val, len, ind);
            mc.ind = ind;
            mc.len = len;
            mc.hasBlock = true;
            mc.block = val;
            return;
        }
        case BT_CHAR4: {
            // The count may be 0 up to the room behind its four bytes: for width 12, pick(9) gives
            // 0 to 8.
            const uint32_t n = static_cast<uint32_t>(pick(static_cast<int>(col.width) - 3));
            raw = u32le(n) + bytes(n);
            break;
        }
        case BT_BINARY2: {
            const uint16_t n = static_cast<uint16_t>(pick(static_cast<int>(col.width) - 1));
            raw = u16le(n) + bytes(n);
            break;
        }
        case BT_CSTRING:
            // At most width - 1 letters, so the zero fill below always leaves a terminator.
            raw = bytes(static_cast<size_t>(pick(static_cast<int>(col.width))));
            break;
        case BT_CHAR:
            // Fills the whole cell, but one time in three puts a NUL somewhere inside, so that
            // widening with and without measuring gives different counts.
            raw = bytes(col.width);
            if (pick(3) == 0)
                raw[static_cast<size_t>(pick(static_cast<int>(col.width)))] = '\0';
            break;
        default:
            raw = bytes(col.width);
            break;
        }
        // The rest of the cell is set to zero because check() compares the full width.
        raw.resize(col.width, '\0');
        set_raw(d, r, c, raw, ind);
        mc.ind = ind;
        mc.raw = raw;
    }

    // ---- Operations, each with the model's expectation ----------------------

    void op_fill(int i)
    {
        Model& m = model[i];
        if (static_cast<int32_t>(m.rows.size()) >= m.capacity)
            return;
        const int32_t r = static_cast<int32_t>(m.rows.size());
        m.rows.push_back(fresh_row(m));
        for (size_t c = 0; c < m.cols.size(); ++c)
            write_cell(i, r, static_cast<int>(c), pick(4) == 0);
        // Raised last, as a producer does it: the row counts as used once all its cells are
        // written.
        ds[i]->ds_nrows = r + 1;
    }

    void op_set(int i)
    {
        Model& m = model[i];
        if (m.rows.empty() || m.cols.empty())
            return;
        write_cell(i, pick(static_cast<int>(m.rows.size())), pick(static_cast<int>(m.cols.size())), pick(3) == 0);
    }

    ErrCode op_insert_row(int i)
    {
        // Position n appends. A full dataset refuses the row; unlike DS_AppendRows(), this call
        // does not grow the buffers.
        Model& m = model[i];
        const int32_t n = static_cast<int32_t>(m.rows.size());
        const int32_t a = range(-1, n + 1);
        ErrCode want = ER_NONE;
        if (m.cols.empty() || n >= m.capacity || a < 0 || a > n)
            want = ER_GENERAL;
        else
            m.rows.insert(m.rows.begin() + a, fresh_row(m));
        EXPECT_EQ(DS_InsertRow(ds[i], a), want);
        return want;
    }

    ErrCode op_copy_row(int t, int s)
    {
        Model& to = model[t];
        Model& from = model[s];
        const int32_t tn = static_cast<int32_t>(to.rows.size());
        const int32_t sn = static_cast<int32_t>(from.rows.size());
        int32_t a = range(-1, tn + 2);
        const int32_t b = range(-1, sn);
        const int move = pick(2);
        ErrCode want = ER_NONE;
        // The call gets the row as drawn, since the model moves a back below. With 2 rows and
        // capacity 5, target row 3 is accepted and written as row 2, leaving no gap.
        const int32_t a0 = a;
        if (to.cols.size() != from.cols.size() || sn == 0 || b < 0 || b >= sn || a < 0)
            want = ER_GENERAL;
        else if (a >= tn && (to.capacity <= 0 || a >= to.capacity))
            want = ER_GENERAL;
        else if (!same_layout(to, from))
            want = ER_GENERAL;
        if (want == ER_NONE) {
            const bool append = a >= tn;
            if (append)
                a = tn;
            // Copying a row onto itself must do nothing; a move would otherwise strip the row of
            // its own blocks.
            if (!(t == s && a == b)) {
                if (append)
                    to.rows.push_back(fresh_row(to));
                for (size_t c = 0; c < to.cols.size(); ++c) {
                    // Both references are taken after push_back(), which can reallocate the rows
                    // when source and target are the same dataset.
                    MCell& src = from.rows[b][c];
                    MCell& dst = to.rows[a][c];
                    if (!is_long(to.cols[c].type)) {
                        dst = src;
                    } else if (move) {
                        dst = src;
                        // The source keeps its indicator and length and loses only the block.
                        // Later operations therefore meet non-NULL cells that have a length but no
                        // block.
                        src.hasBlock = false;
                        src.block.clear();
                    } else {
                        dst = dup_cell(src);
                    }
                }
            }
        }
        EXPECT_EQ(DS_CopyRow(ds[t], ds[s], a0, b, move), want);
        return want;
    }

    ErrCode op_append(int t, int s)
    {
        Model& to = model[t];
        Model& from = model[s];
        ErrCode want = ER_NONE;
        // Tested first: an empty source succeeds even if it is the target itself or has another
        // layout.
        if (from.rows.empty())
            want = ER_NONE;
        else if (t == s || !same_layout(to, from))
            want = ER_GENERAL;
        else {
            // The blocks change owner, but the source keeps its rows, with fixed-width values
            // intact and long cells without blocks.
            for (auto& row : from.rows) {
                to.rows.push_back(row);
                for (size_t c = 0; c < row.size(); ++c)
                    if (is_long(from.cols[c].type)) {
                        row[c].hasBlock = false;
                        row[c].block.clear();
                    }
            }
            // Grown by at least doubling, never cut.
            const int32_t n = static_cast<int32_t>(to.rows.size());
            // With capacity 4, growing to 6 rows gives max(6, 8) = 8; with capacity 1 it gives
            // max(6, 2) = 6.
            if (n > to.capacity)
                to.capacity = std::max(n, 2 * to.capacity);
        }
        EXPECT_EQ(DS_AppendRows(ds[t], ds[s]), want);
        return want;
    }

    ErrCode op_reverse(int i)
    {
        // Only the rows in use are reversed. Capacity stays, and the spare rows must remain behind
        // them.
        std::reverse(model[i].rows.begin(), model[i].rows.end());
        EXPECT_EQ(DS_ReverseRows(&ds[i]), ER_NONE);
        return ER_NONE;
    }

    ErrCode op_dup(int t, int s)
    {
        // Built apart from the pool because t and s may be the same dataset.
        Model copy;
        copy.nslots = model[s].nslots;
        copy.cols = model[s].cols;
        // The duplicate of a dataset without rows has capacity 0, whatever room the source had.
        if (!model[s].rows.empty()) {
            copy.capacity = model[s].capacity;
            for (auto& row : model[s].rows) {
                copy.rows.emplace_back();
                for (auto& cell : row)
                    copy.rows.back().push_back(dup_cell(cell));
            }
        }
        DATASET* out = nullptr;
        EXPECT_EQ(DS_Dup(&out, ds[s]), ER_NONE);
        // Freed only after the duplicate exists, since ds[t] may be the source just read.
        DS_Free(ds[t]);
        std::free(ds[t]);
        ds[t] = out;
        model[t] = copy;
        return ER_NONE;
    }

    ErrCode op_init_like(int t, int s)
    {
        const int32_t cap = range(0, 8);
        Model m;
        m.nslots = model[s].nslots;
        m.cols = model[s].cols;
        m.capacity = cap;
        // The pool pointer already refers to a dataset, possibly the source itself. Afterwards the
        // model expects the source's columns, the new capacity and no rows.
        EXPECT_EQ(DS_InitLike(&ds[t], ds[s], cap), ER_NONE);
        model[t] = m;
        return ER_NONE;
    }

    ErrCode op_compare(int x, int y)
    {
        const Model& A = model[x];
        const Model& B = model[y];
        const int32_t a = range(-1, static_cast<int32_t>(A.rows.size()));
        const int32_t b = range(-1, static_cast<int32_t>(B.rows.size()));
        ErrCode want = ER_NONE;
        int expect = 1;
        if (A.rows.empty() || B.rows.empty() || a < 0 || b < 0 || a >= static_cast<int32_t>(A.rows.size()) ||
            b >= static_cast<int32_t>(B.rows.size()) || A.cols.size() != B.cols.size()) {
            want = ER_GENERAL;
        } else {
            // Stops at the first difference, so the order of columns decides the result: if column
            // 0 differs in value and column 1 in type, the call succeeds with "not equal". Only a
            // layout difference reached while all earlier columns are equal is an error.
            for (size_t c = 0; c < A.cols.size() && expect; ++c) {
                if (A.cols[c].type != B.cols[c].type || A.cols[c].width != B.cols[c].width) {
                    want = ER_GENERAL;
                    break;
                }
                const MCell& p = A.rows[a][c];
                const MCell& q = B.rows[b][c];
                // Indicators are not compared: a NULL cell equals a value whose bytes are all
                // zero. For long cells the length decides first, two empty values are equal with
                // or without blocks, and a length without a block equals only another one like it.
                if (!is_long(A.cols[c].type))
                    expect = p.raw == q.raw;
                else if (p.len != q.len)
                    expect = 0;
                else if (p.len == 0)
                    expect = 1;
                else if (!p.hasBlock || !q.hasBlock)
                    expect = p.hasBlock == q.hasBlock;
                else
                    expect = std::memcmp(p.block.data(), q.block.data(), long_bytes(A.cols[c].type, p.len)) == 0;
            }
        }
        // Neither 0 nor 1, so a call that reports success without setting the result is caught.
        int eq = -1;
        EXPECT_EQ(DS_CompareRows(ds[x], a, ds[y], b, &eq), want);
        if (want == ER_NONE) {
            EXPECT_EQ(eq, expect);
        }
        return want;
    }

    // Rewrites a fixed-width column in a new type and width. NULL cells become zeros, and other
    // cells keep all their old bytes, behind a four-byte count if the old type had none. The new
    // width must hold count and old bytes together, or the copy below runs past the end.
    void relayout(Model& m, size_t c, uint32_t type, uint32_t width, int measure)
    {
        const MCol old = m.cols[c];
        for (auto& row : m.rows) {
            MCell& mc = row[c];
            std::string raw(width, '\0');
            if (mc.ind != IND_NULL) {
                std::string head;
                // For the cell "ab", NUL, "cd" the count is 2 when measured and 5 when not. All
                // five bytes are copied behind it either way.
                if (old.type == BT_CHAR)
                    head = u32le(measure ? static_cast<uint32_t>(strnlen(mc.raw.data(), old.width)) : old.width);
                else if (old.type == BT_BINARY)
                    head = u32le(old.width);
                std::string body = head + mc.raw;
                std::copy(body.begin(), body.end(), raw.begin());
            }
            mc.raw = raw;
        }
        m.cols[c] = {type, width};
    }

    ErrCode widen(int i, int col, uint32_t size, int measure)
    {
        Model& m = model[i];
        if (col < 0 || col >= static_cast<int>(m.cols.size())) {
            EXPECT_EQ(DS_WidenColumn(ds[i], col, size, measure), ER_GENERAL);
            return ER_GENERAL;
        }
        // Taken by value, because relayout() replaces the column's entry.
        const MCol mc = m.cols[col];
        switch (mc.type) {
        case BT_CHAR:
            // A padded column does not just get wider, it becomes a counted one, so that the old
            // length is not lost. A size that already fits changes nothing.
            if (mc.width < size)
                relayout(m, col, BT_CHAR4, DS_TypeWidth(BT_CHAR4, size), measure);
            break;
        case BT_CSTRING:
        case BT_CHAR4:
        case BT_BINARY2:
            if (DS_TypeWidth(mc.type, size) > mc.width)
                relayout(m, col, mc.type, DS_TypeWidth(mc.type, size), measure);
            break;
        case BT_LONGCHAR:
        case BT_LONGWCHAR:
            for (auto& row : m.rows) {
                MCell& cell = row[col];
                // The length of the value is what counts, not the size of its block. Three
                // BT_LONGWCHAR characters are 6 bytes, so size 10 gives a zeroed block of 10 with
                // those 6 copied in. Length and indicator stay, and NULL cells or cells that lost
                // their block get an all-zero one.
                const size_t have = long_bytes(mc.type, cell.len);
                if (have >= size)
                    continue;
                std::string block(size, '\0');
                if (cell.ind != IND_NULL && cell.hasBlock)
                    std::copy(cell.block.begin(), cell.block.begin() + have, block.begin());
                cell.block = block;
                cell.hasBlock = true;
            }
            break;
        default:
            break;
        }
        EXPECT_EQ(DS_WidenColumn(ds[i], col, size, measure), ER_NONE);
        return ER_NONE;
    }

    ErrCode op_widen(int i)
    {
        return widen(i, range(-1, static_cast<int>(model[i].cols.size())), static_cast<uint32_t>(range(0, 24)),
                     pick(2));
    }

    ErrCode op_truncate(int i)
    {
        Model& m = model[i];
        const int32_t n = range(0, 14);
        for (size_t c = 0; c < m.cols.size(); ++c) {
            // A BT_CHAR cell has no place for a shorter length, so a column wider than n first
            // becomes BT_CHAR4, even if all its cells are NULL. With n = 2, "abcde" becomes count
            // 5 plus five bytes, and then the count drops to 2.
            const MCol col = m.cols[c];
            if (col.type == BT_CHAR && col.width > static_cast<uint32_t>(n))
                relayout(m, c, BT_CHAR4, DS_TypeWidth(BT_CHAR4, col.width + 1), 0);
            // Read again after the possible change of layout, so that a converted column is cut by
            // its new count.
            const uint32_t type = m.cols[c].type;
            const int64_t w = m.cols[c].width;
            for (auto& row : m.rows) {
                MCell& mc = row[c];
                if (mc.ind == IND_NULL)
                    continue;
                // A cell of width 7 holds at most 6 characters, so n = 6 or more leaves it alone.
                // With n = 2 a NUL goes to index 2 and the bytes after it stay.
                if (type == BT_CSTRING && n < w - 1) {
                    mc.raw[n] = '\0';
                } else if (type == BT_CHAR4) {
                    uint32_t v;
                    // Reads the count in the byte order of the machine although u32le() wrote it,
                    // so the model assumes a little-endian host.
                    std::memcpy(&v, mc.raw.data(), 4);
                    if (v > static_cast<uint32_t>(n))
                        mc.raw.replace(0, 4, u32le(n));
                } else if (type == BT_BINARY2) {
                    uint16_t v;
                    std::memcpy(&v, mc.raw.data(), 2);
                    if (v > n)
                        mc.raw.replace(0, 2, u16le(static_cast<uint16_t>(n)));
                } else if (is_long(type) && mc.len > static_cast<uint32_t>(n)) {
                    // Only the length drops, counted in characters; the block stays as large as it
                    // was.
                    mc.len = n;
                }
            }
        }
        EXPECT_EQ(DS_TruncateCells(ds[i], n), ER_NONE);
        return ER_NONE;
    }

    ErrCode op_wide_to_ansi(int i)
    {
        Model& m = model[i];
        for (size_t c = 0; c < m.cols.size(); ++c) {
            if (m.cols[c].type != BT_LONGWCHAR)
                continue;
            // The type changes for the whole column, including rows that are NULL or have no
            // block. The length can stay because each ASCII unit becomes exactly one byte: "A", 0,
            // "B", 0 with length 2 becomes "AB".
            m.cols[c].type = BT_LONGCHAR;
            for (auto& row : m.rows) {
                MCell& mc = row[c];
                if (mc.ind == IND_NULL || !mc.hasBlock)
                    continue;
                std::string text;
                for (uint32_t u = 0; u < mc.len; ++u)
                    text += mc.block[2 * u];  // ASCII units: the low byte
                mc.block = text;
            }
        }
        EXPECT_EQ(DS_WideToAnsi(ds[i]), ER_NONE);
        return ER_NONE;
    }

    ErrCode op_delete_column(int i)
    {
        Model& m = model[i];
        const int col = range(-1, static_cast<int>(m.cols.size()));
        ErrCode want = ER_NONE;
        if (col < 0 || col >= static_cast<int>(m.cols.size())) {
            want = ER_GENERAL;
        } else {
            // nslots, capacity and the number of rows stay as they are, even when the last column
            // goes.
            m.cols.erase(m.cols.begin() + col);
            for (auto& row : m.rows)
                row.erase(row.begin() + col);
        }
        EXPECT_EQ(DS_DeleteColumn(ds[i], col), want);
        return want;
    }

    ErrCode op_insert_column(int i)
    {
        Model& m = model[i];
        // An index equal to the column count appends; one more is refused.
        const int idx = range(-1, static_cast<int>(m.cols.size()) + 1);
        const MCol col = pick(2) ? kBase[pick(static_cast<int>(kBase.size()))] : kExtra[pick(static_cast<int>(kExtra.size()))];
        ErrCode want = ER_NONE;
        if (idx < 0 || idx > static_cast<int>(m.cols.size())) {
            want = ER_GENERAL;
        } else {
            m.cols.insert(m.cols.begin() + idx, col);
            for (auto& row : m.rows)
                row.insert(row.begin() + idx, fresh_cell(col));
            // Set to the real count, which also drops slots left by earlier deletions: 7 slots
            // with 5 columns become 6, not 8.
            m.nslots = static_cast<int>(m.cols.size());
        }
        EXPECT_EQ(DS_InsertColumn(ds[i], idx, col.type, col.width), want);
        return want;
    }

    ErrCode op_copy_column(int t, int s)
    {
        Model& to = model[t];
        Model& from = model[s];
        const int tc = range(-1, static_cast<int>(to.cols.size()));
        const int sc = range(-1, static_cast<int>(from.cols.size()));
        const int32_t n = static_cast<int32_t>(from.rows.size());
        ErrCode want = ER_NONE;
        // The same column of the same dataset is refused, and a target with rows must have as many
        // as the source. An empty source with matching columns succeeds and changes nothing.
        if ((t == s && tc == sc) || tc < 0 || tc >= static_cast<int>(to.cols.size()) || sc < 0 ||
            sc >= static_cast<int>(from.cols.size()))
            want = ER_GENERAL;
        else if (!to.rows.empty() && static_cast<int32_t>(to.rows.size()) != n)
            want = ER_GENERAL;
        else if (to.cols[tc].type != from.cols[sc].type || to.cols[tc].width != from.cols[sc].width)
            want = ER_GENERAL;
        else if (n > 0) {
            std::vector<MCell> copied;
            for (auto& row : from.rows)
                copied.push_back(dup_cell(row[sc]));
            // Only a target without rows gets here with a different count. It is laid out anew
            // with exactly n rows, even if its capacity was larger, and its other columns are
            // NULL.
            if (static_cast<int32_t>(to.rows.size()) != n) {
                to.capacity = n;
                to.rows.clear();
                for (int32_t r = 0; r < n; ++r)
                    to.rows.push_back(fresh_row(to));
            }
            for (int32_t r = 0; r < n; ++r)
                to.rows[r][tc] = copied[r];
        }
        EXPECT_EQ(DS_CopyColumn(ds[t], ds[s], tc, sc), want);
        return want;
    }

    ErrCode op_prepend(int t, int s)
    {
        Model& to = model[t];
        Model& from = model[s];
        ErrCode want = ER_NONE;
        // The source's columns become part of the target, so the row counts must agree and the
        // source's buffers must reach as far as the target's capacity: check() looks at the spare
        // rows of every column.
        if (t == s || to.nslots == 0 || from.nslots == 0 || to.rows.size() != from.rows.size())
            want = ER_GENERAL;
        else if (!from.cols.empty() && from.capacity < to.capacity)
            want = ER_GENERAL;
        else {
            std::vector<MCol> cols = from.cols;
            cols.insert(cols.end(), to.cols.begin(), to.cols.end());
            for (size_t r = 0; r < to.rows.size(); ++r)
                to.rows[r].insert(to.rows[r].begin(), from.rows[r].begin(), from.rows[r].end());
            to.cols = cols;
            to.nslots = static_cast<int>(cols.size());
            // The source gives its buffers away. It keeps its column layout but has no rows and no
            // capacity left.
            from.rows.clear();
            from.capacity = 0;
        }
        EXPECT_EQ(DS_PrependColumns(ds[t], ds[s]), want);
        return want;
    }
};

TEST_F(ModelTest, RandomOperationsMatchTheModel)
{
    for (int i = 0; i < kPool; ++i) {
        build(i);
        for (int k = 0; k < 4; ++k)
            op_fill(i);
    }
    // build() can only leave itself on a failed ASSERT, so the test has to stop here.
    ASSERT_FALSE(HasFailure());
    int done[20] = {};
    int succeeded = 0;
    for (int step = 0; step < 4000; ++step) {
        const int i = pick(kPool);
        const int j = pick(kPool);
        const int op = pick(20);
        ErrCode rc = ER_NONE;
        switch (op) {
        case 0: case 1: case 2: op_fill(i); break;
        case 3: op_set(i); break;
        case 4: rc = op_insert_row(i); break;
        case 5: case 6: rc = op_copy_row(i, j); break;
        case 7: rc = op_append(i, j); break;
        case 8: rc = op_reverse(i); break;
        case 9: rc = op_dup(i, j); break;
        case 10: rc = op_init_like(i, j); break;
        case 11: rc = op_compare(i, j); break;
        case 12: rc = op_widen(i); break;
        case 13: rc = op_truncate(i); break;
        case 14: rc = op_wide_to_ansi(i); break;
        // Cases 15 and 16 hold each other in check: one deletes down to 3 columns, the other
        // inserts up to 12, so random steps neither use up the columns nor pile them up.
        case 15: rc = model[i].cols.size() > 3 ? op_delete_column(i) : op_insert_column(i); break;
        case 16: rc = model[i].cols.size() < 12 ? op_insert_column(i) : op_delete_column(i); break;
        case 17: rc = op_copy_column(i, j); break;
        case 18: rc = op_prepend(i, j); break;
        default:
            // Start over from the common layout now and then, so that the
            // datasets keep sharing layouts and the row operations succeed.
            DS_Free(ds[i]);
            // build() overwrites the pointer with a new header, so the old one has to be released
            // first.
            std::free(ds[i]);
            build(i);
            break;
        }
        ++done[op];
        // Fills, single-cell writes and rebuilds leave rc at ER_NONE and count as successes too.
        if (rc == ER_NONE)
            ++succeeded;
        // All datasets are compared, not just the two in use, so damage to an uninvolved one shows
        // up at the step that caused it.
        for (int k = 0; k < kPool; ++k) {
            const std::string diff = check(ds[k], model[k]);
            ASSERT_EQ(diff, "") << "step " << step << " op " << op << " dataset " << k;
        }
        // The operations use EXPECT, which carries on. Once a result differs, model and dataset no
        // longer belong together and later steps would mean nothing.
        ASSERT_FALSE(HasFailure()) << "step " << step << " op " << op;
    }
    // Every operation ran, and most of them did real work.
    for (int op = 0; op < 20; ++op)
        EXPECT_GT(done[op], 0) << "op " << op;
    EXPECT_GT(succeeded, 2000);
}

}  // namespace

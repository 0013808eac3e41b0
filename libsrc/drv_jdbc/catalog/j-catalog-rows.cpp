/*
 * Reads a catalog result to its end through DRV_Fetch, chooses rows by number, and leaves copies
 * of the chosen ones on the statement as its held rows. The filters for empty names, for a pattern
 * and for joined routines differ in how they choose, but all finish in JdbcHoldRows, which frees
 * the full set. Whoever leaves before that call must free the set itself. Reading switches the
 * statement's fix-up hook and row limit off for a while, so both have to be back in place before
 * rows are handed out.
 */
#include "drv_jdbc/catalog/j-catalog-rows.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <unordered_map>

#include "agent/errcodes.h"
#include "drv_jdbc/catalog/j-catalog-cols.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "rowset/cell.h"
#include "rowset/dataset.h"
#include "util/utf8.h"

namespace {

constexpr uint16_t kReadBlockRows = 256;

// A name cell that is NULL or holds the empty text.
bool emptyName(const DATASET& ds, int c, int32_t r)
{
    // A column the result does not have counts as not empty, so a filter on it keeps no row.
    if (c < 0 || c >= ds.ds_ncols) return false;
    const DSCOL& col = ds.ds_cols[c];
    if (col.dc_ind[r] == IND_NULL) return true;
    const Cell v = CellRead(col, r);
    return (v.kind == CellKind::Text || v.kind == CellKind::Wide) && v.len == 0;
}

// The length of the UTF-8 sequence that starts with byte b (1 for a byte
// that starts none).
size_t sequenceLength(unsigned char b)
{
    return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

}  // namespace

// Matches byte by byte except where a wildcard takes a whole character. For name "abcbd" and
// pattern "%bd", '%' first takes nothing, then grows to "a", "ab" and "abc" as the tries fail,
// after which "bd" matches to the end.
bool CatalogNameMatches(const std::string& name, const std::string& pattern, const std::string& escape)
{
    // Greedy with one way back: to just after the last '%' met, which then
    // takes one more character of the name.
    size_t n = 0, p = 0;
    size_t starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size()) {
            const size_t at = p + escape.size();
            // The escape is tested before the wildcards, so with escape "!" the pattern "a!_b"
            // matches "a_b" but not "axb". An escape with nothing after it is read as an ordinary
            // character.
            if (!escape.empty() && at < pattern.size() && pattern.compare(p, escape.size(), escape) == 0) {
                if (name[n] == pattern[at]) {
                    p = at + 1;
                    ++n;
                    continue;
                }
            } else if (pattern[p] == '%') {
                starP = ++p;
                starN = n;
                continue;
            } else if (pattern[p] == '_') {
                // The min keeps a sequence cut short at the end of the name from carrying n past
                // its size.
                n += std::min(sequenceLength(static_cast<unsigned char>(name[n])), name.size() - n);
                ++p;
                continue;
            } else if (name[n] == pattern[p]) {
                ++n;
                ++p;
                continue;
            }
        }
        if (starP == std::string::npos) return false;
        p = starP;
        // Moving on by a whole sequence keeps the next try from starting in the middle of a
        // character.
        starN += std::min(sequenceLength(static_cast<unsigned char>(name[starN])), name.size() - starN);
        n = starN;
    }
    while (p < pattern.size() && pattern[p] == '%') ++p;
    // Pattern left over after the name has ended may only be '%': an empty name matches "%" but
    // not "_".
    return p == pattern.size();
}

std::string CatalogCellText(const DSCOL& c, int32_t r)
{
    if (c.dc_ind[r] == IND_NULL) return {};
    const Cell v = CellRead(c, r);
    if (v.kind == CellKind::Wide) {
        // Aligned units first: a cell need not be aligned.
        std::u16string units(static_cast<size_t>(v.len / 2), u'\0');
        if (!units.empty()) memcpy(units.data(), v.p, units.size() * 2);
        // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its
        // two units, so three per unit plus one for a terminator is enough.
        std::string out(units.size() * 3 + 1, '\0');
        const int64_t n = utf8_from_wcsn(units.data(), out.data(), static_cast<int64_t>(units.size()),
                                         static_cast<int64_t>(out.size()), nullptr);
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return out;
    }
    if (v.kind != CellKind::Text || !v.p) return {};
    return std::string(reinterpret_cast<const char*>(v.p), static_cast<size_t>(v.len));
}

int JdbcCatalogReadAll(int32_t handle, JdbcStmt** stmt, DATASET* all)
{
    JdbcStmt* s = *stmt = JdbcStmtLookup(handle);
    if (!s) return ER_BAD_ARGUMENT;
    // Saved here and put back after the loop whether or not it failed; the callers rely on finding
    // the hook again.
    const JdbcFetchHook hook = s->js_fetchHook;
    const uint32_t maxRows = s->js_maxRows;
    s->js_fetchHook = nullptr;
    s->js_maxRows = 0;
    int rc = 0;
    for (;;) {
        DATASET block{};
        rc = DRV_Fetch(handle, kReadBlockRows, &block);
        if (rc || block.ds_nrows == 0) {
            DS_Free(&block);
            break;
        }
        // The first block's buffers pass to all by plain struct copy, so that block must not be
        // freed; later blocks are copied in and then freed. A result without rows leaves all
        // without columns.
        if (all->ds_cols) {
            rc = DS_AppendRows(all, &block);
            DS_Free(&block);
            if (rc) break;
        } else {
            *all = block;   // the first block becomes the whole
        }
    }
    s->js_fetchHook = hook;
    s->js_maxRows = maxRows;
    // The count and the end mark left from this reading are cleared, so that handing out the held
    // rows starts afresh under the restored row limit.
    s->js_rowsFetched = 0;
    s->js_flags &= static_cast<uint16_t>(~JSF_END);
    if (rc) DS_Free(all);
    return rc;
}

int JdbcHoldRows(JdbcStmt* s, DATASET* all, const std::vector<int32_t>& order)
{
    DATASET* held = nullptr;
    int rc = 0;
    // The full set may have no columns to copy the layout from when nothing is kept, so a zeroed
    // set is held instead: still a non-null pointer, with no rows.
    if (order.empty()) {
        held = static_cast<DATASET*>(calloc(1, sizeof(DATASET)));
        if (!held) rc = ER_NO_MEMORY;
    } else {
        rc = DS_InitLike(&held, all, static_cast<int32_t>(order.size()));
    }
    for (size_t i = 0; rc == 0 && i < order.size(); i++) {
        rc = DS_CopyRow(held, all, static_cast<int32_t>(i), order[i], 1);
    }
    // Freed before rc is looked at, so the caller's set is used up on failure too.
    DS_Free(all);
    if (rc) {
        if (held) free(DS_Free(held));
        return rc;
    }
    s->js_heldRows = held;
    s->js_heldNext = 0;
    return 0;
}

// With cols {0, 1}, a row with a NULL catalog and schema "public" is left out, and one with both
// NULL or "" stays. An empty cols would keep every row.
int JdbcHoldEmptyNameRows(int32_t handle, const std::vector<int>& cols)
{
    JdbcStmt* s = nullptr;
    DATASET all{};
    if (int rc = JdbcCatalogReadAll(handle, &s, &all)) return rc;
    std::vector<int32_t> keep;
    for (int32_t r = 0; r < all.ds_nrows; r++) {
        bool empty = true;
        for (int c : cols) empty = empty && emptyName(all, c, r);
        if (empty) keep.push_back(r);
    }
    return JdbcHoldRows(s, &all, keep);
}

int JdbcHoldMatchingRows(int32_t handle, int patternCol, const std::string& pattern, const std::string& escape,
                         const std::vector<int>& emptyCols)
{
    JdbcStmt* s = nullptr;
    DATASET all{};
    if (int rc = JdbcCatalogReadAll(handle, &s, &all)) return rc;
    // The read above has put the hook back. It runs here over the unfiltered rows and is then
    // removed, since a second run at fetch time would repair the kept rows twice.
    if (s->js_fetchHook && all.ds_nrows > 0) {
        if (int rc = s->js_fetchHook(s, &all, all.ds_nrows)) {
            DS_Free(&all);
            return rc;
        }
    }
    s->js_fetchHook = nullptr;
    std::vector<int32_t> keep;
    for (int32_t r = 0; r < all.ds_nrows; r++) {
        bool empty = true;
        for (int c : emptyCols) empty = empty && emptyName(all, c, r);
        // A NULL in the pattern column is never a match, not even for "%".
        if (empty && patternCol < all.ds_ncols && all.ds_cols[patternCol].dc_ind[r] != IND_NULL &&
            CatalogNameMatches(CatalogCellText(all.ds_cols[patternCol], r), pattern, escape))
            keep.push_back(r);
    }
    return JdbcHoldRows(s, &all, keep);
}

namespace {

// Columns of the procedures read with their specific names.
enum RoutineCol { RC_CAT = 0, RC_SCHEM = 1, RC_NAME = 2, RC_COUNTS = 3, RC_TYPE = 7, RC_SPECIFIC = 8 };
constexpr int kFunctionType = 4;   // FUNCTION_TYPE of a functions row as read

void setType(DATASET& ds, int32_t r, int type)
{
    DSCOL* c = &ds.ds_cols[RC_TYPE];
    if (CellWrite(c, r, Cell::Signed(type)) == ER_NONE) c->dc_ind[r] = IND_VALUE;
}

// The functions in the procedures' columns: no parameter counts (three
// whole-number columns before REMARKS), each a function, its catalog named
// as the procedures name theirs: none.
int asProcedures(DATASET* funcs)
{
    // The new columns borrow the whole-number type of the function type column. Three inserts at
    // position 3 move that column from 4 to 7 and the specific name from 5 to 8, where RC_TYPE and
    // RC_SPECIFIC expect them.
    uint32_t type = 0, width = 0;
    if (DS_GetColumnType(funcs, kFunctionType, &type, &width) != ER_NONE) return ER_GENERAL;
    for (int c = 0; c < 3; c++) {
        if (int rc = DS_InsertColumn(funcs, RC_COUNTS, type, width)) return rc;
    }
    for (int32_t r = 0; r < funcs->ds_nrows; r++) {
        funcs->ds_cols[RC_CAT].dc_ind[r] = IND_NULL;
        setType(*funcs, r, SQL_PT_FUNCTION);
    }
    return 0;
}

std::string routineKey(const DATASET& ds, int32_t r)
{
    // The zero byte keeps the two parts apart: "ab" with "c" and "a" with "bc" give different
    // keys. The specific name tells overloads of one name from each other.
    return CatalogCellText(ds.ds_cols[RC_SCHEM], r) + '\0' + CatalogCellText(ds.ds_cols[RC_SPECIFIC], r);
}

// The procedures with the functions after them; a routine both hold (as the
// JDBC driver lists them for an older server) is kept once, as the function
// it is: *dropped tells the rows left out.
int joinRoutines(DATASET* all, DATASET* funcs, std::vector<bool>* dropped)
{
    std::unordered_map<std::string, int32_t> procedures;
    for (int32_t r = 0; r < all->ds_nrows; r++) {
        setType(*all, r, SQL_PT_PROCEDURE);
        procedures.emplace(routineKey(*all, r), r);
    }
    // Runs parallel to the joined rows, procedures first. With three procedures and two functions,
    // the second of which is also a procedure, it ends as false, false, false, false, true.
    dropped->assign(static_cast<size_t>(all->ds_nrows), false);
    if (!funcs->ds_cols) return 0;
    // Has to come before the keys of the functions are built, as routineKey reads the specific
    // name at its place among the procedures' columns.
    if (int rc = asProcedures(funcs)) return rc;
    for (int32_t r = 0; r < funcs->ds_nrows; r++) {
        const auto same = procedures.find(routineKey(*funcs, r));
        // The procedure's row stays and becomes a function; the function's own row is the one
        // marked as dropped.
        if (same != procedures.end()) setType(*all, same->second, SQL_PT_FUNCTION);
        dropped->push_back(same != procedures.end());
    }
    // Without any procedures the functions become the whole, and the swap leaves the caller an
    // empty set to free.
    if (!all->ds_cols) {
        std::swap(*all, *funcs);
        return 0;
    }
    return DS_AppendRows(all, funcs);
}

}  // namespace

int JdbcHoldRoutines(int32_t handle, DATASET* procs, const std::vector<int>& emptyCols)
{
    JdbcStmt* s = nullptr;
    DATASET funcs{};
    // The rows are taken over and procs emptied at once, so every exit below frees them once and
    // the caller's own DS_Free finds nothing left.
    DATASET all = *procs;
    *procs = DATASET{};
    std::vector<bool> dropped;
    int rc = JdbcCatalogReadAll(handle, &s, &funcs);
    if (rc == 0) rc = joinRoutines(&all, &funcs, &dropped);
    DS_Free(&funcs);
    // The specific name served only to pair the routines, so it goes once the join is done.
    if (rc == 0 && all.ds_cols) rc = DS_DeleteColumn(&all, RC_SPECIFIC);
    if (rc) {
        DS_Free(&all);
        return rc;
    }
    // Ordered by catalog, schema and name; a name's overloads as they came.
    struct Kept {
        std::string cat, schem, name;
        int32_t row;
    };
    std::vector<Kept> kept;
    for (int32_t r = 0; r < all.ds_nrows; r++) {
        bool keep = !dropped[static_cast<size_t>(r)];
        for (int c : emptyCols) keep = keep && emptyName(all, c, r);
        if (keep)
            kept.push_back({CatalogCellText(all.ds_cols[RC_CAT], r), CatalogCellText(all.ds_cols[RC_SCHEM], r),
                            CatalogCellText(all.ds_cols[RC_NAME], r), r});
    }
    // Only the names and row numbers are sorted; the rows themselves move when they are copied. A
    // NULL name reads as "" and so comes first.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        return std::tie(a.cat, a.schem, a.name) < std::tie(b.cat, b.schem, b.name);
    });
    std::vector<int32_t> order;
    order.reserve(kept.size());
    for (const Kept& k : kept) order.push_back(k.row);
    // The statement still describes the functions result it was last set up with, so its columns
    // and kind are changed to those of the procedures it will hand out.
    JdbcCatalogColumns(s, CAT_Procedures, 0);
    s->js_catalogKind = kCatalogRows[CAT_Procedures].kind;
    return JdbcHoldRows(s, &all, order);
}

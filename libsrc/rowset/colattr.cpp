// Column-attribute rows: lookup in a statement's table, packing of raw lists.
#include <cstdlib>
#include <cstring>

#include "rowset/coldesc.h"

namespace {

const COLATTR* lookup(HASHTAB* tab, uint32_t key)
{
    // The table stores each row's address as an integer, so an entry of 0 comes back as a null
    // pointer and callers treat it as a miss.
    return reinterpret_cast<const COLATTR*>(static_cast<uintptr_t>(hash_get(tab, &key)));
}

// The packing walk. Returns the rows packed; *failed is set when it stopped
// at a string that could not be duplicated (the rows before it stay in out).
int32_t compact(int32_t n, COLATTR* raw, int32_t cap, COLATTR* out, int mode, bool* failed)
{
    *failed = false;
    if (n <= 0 || !raw || (out && cap <= 0))
        return 0;
    int group = raw[0].ca_attr < 0 ? -static_cast<int>(raw[0].ca_attr) : raw[0].ca_attr;
    // Points into raw, not out, so the comparison also works when the walk only counts.
    const COLATTR* dflt = nullptr;
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        const COLATTR* row = &raw[i];
        // Unavailable rows are skipped before the group check, so they neither start a group nor
        // replace the current default.
        if (row->ca_attr < 0)
            continue;
        if (row->ca_attr != group) {
            group = row->ca_attr;
            dflt = nullptr;
        }
        // Relies on the column-0 row coming first in its group. With attribute 5 holding column 0
        // = 1, column 1 = 1 and column 2 = 7, column 1 is dropped and two rows are packed; a
        // column row seen before any default is kept.
        if (row->ca_col == 0)
            dflt = row;
        else if (dflt && ColAttrEqual(row, dflt))
            continue;
        if (out) {
            if (!ColAttrCopy(&out[count], row, mode)) {
                *failed = true;
                break;
            }
        }
        ++count;
        if (out && count >= cap)
            break;
    }
    return count;
}

}  // namespace

int ColAttrGet(HASHTAB* tab, int attr, int col, int32_t* intOut, char** strOut, double* dblOut)
{
    // Bounds both numbers to what ColAttrKey can hold; a larger column would be cut to 16 bits and
    // find another column's entry.
    if (!tab || attr < 0 || attr > INT16_MAX || col < 0 || col > UINT16_MAX)
        return 0;
    const COLATTR* row = lookup(tab, ColAttrKey(attr, col));
    if (!row)
        row = lookup(tab, ColAttrKey(attr, 0));
    if (!row)
        return 0;
    // Columns above 32767 sit in ca_col as negative numbers: 40000 is stored as -25536, and the
    // unsigned cast turns it back into 40000 before comparing.
    if ((static_cast<uint16_t>(row->ca_col) != col && row->ca_col != 0) || row->ca_attr < 0 ||
        row->ca_attr != attr)
        return 0;
    switch (row->ca_kind) {
    case CA_KIND_INT:
    case CA_KIND_INT2:
        if (!intOut)
            return 0;
        *intOut = row->ca_value.ival;
        return 1;
    case CA_KIND_STRING:
        if (!strOut)
            return 0;
        *strOut = row->ca_value.str;
        return 1;
    case CA_KIND_DOUBLE:
        if (!dblOut)
            return 0;
        std::memcpy(dblOut, &row->ca_value.dval, sizeof(double));
        return 1;
    default:
        return 0;
    }
}

int32_t ColAttrCompact(int32_t n, COLATTR* raw, int32_t cap, COLATTR* out, int mode)
{
    bool failed;
    // The failure flag is dropped here, so the caller sees only the count; rows copied before a
    // stop stay in out and are the caller's to clear.
    return compact(n, raw, out ? cap : INT32_MAX, out, mode, &failed);
}

ErrCode ColAttrPack(int32_t n, COLATTR* raw, int32_t* count, COLATTR** packed, int mode)
{
    if (!count || !packed)
        return ER_GENERAL;
    *count = 0;
    *packed = nullptr;
    if (n <= 0 || !raw)
        return ER_NONE;
    bool failed;
    // The first pass only counts, so the array can be allocated at its exact size; the second pass
    // makes the same choices because raw is unchanged between them.
    const int32_t rows = compact(n, raw, INT32_MAX, nullptr, mode, &failed);
    if (rows == 0)
        return ER_NONE;
    auto* out = static_cast<COLATTR*>(std::calloc(static_cast<size_t>(rows), sizeof(COLATTR)));
    if (!out)
        return ER_NO_MEMORY;
    compact(n, raw, rows, out, mode, &failed);
    // Slots the walk never reached are still zero from calloc, which reads as CA_KIND_STRING with
    // a null string, so clearing all rows is harmless.
    if (failed) {
        // Only duplicated strings belong to the packed rows; free them all.
        for (int32_t i = 0; i < rows; ++i)
            ColAttrClear(&out[i]);
        std::free(out);
        return ER_NO_MEMORY;
    }
    *count = rows;
    *packed = out;
    return ER_NONE;
}

COLATTR* ColAttrCopy(COLATTR* target, const COLATTR* source, int mode)
{
    if (!target || !source)
        return nullptr;
    if (target == source)
        return target;
    *target = *source;
    // The struct assignment has already shared the source's pointer; overwriting it with strdup's
    // result, even a null one, keeps a later ColAttrClear on target from freeing the source's
    // string.
    if (mode == CA_COPY_DUP && source->ca_kind == CA_KIND_STRING && source->ca_value.str) {
        target->ca_value.str = strdup(source->ca_value.str);
        if (!target->ca_value.str)
            return nullptr;
    }
    return target;
}

int ColAttrEqual(const COLATTR* a, const COLATTR* b)
{
    if (!a || !b || a->ca_kind != b->ca_kind)
        return 0;
    switch (a->ca_kind) {
    case CA_KIND_STRING:
        // Equal text at different addresses counts as different, so a string row is dropped in
        // packing only when it shares the default's pointer.
        return a->ca_value.str == b->ca_value.str;
    case CA_KIND_INT:
    case CA_KIND_INT2:
        return a->ca_value.ival == b->ca_value.ival;
    case CA_KIND_DOUBLE:
        return a->ca_value.dval == b->ca_value.dval;  // false for NaN
    default:
        return 0;
    }
}

void ColAttrClear(COLATTR* row)
{
    if (row && row->ca_kind == CA_KIND_STRING) {
        std::free(row->ca_value.str);
        row->ca_value.str = nullptr;
    }
}

int ColAttrFree(uint64_t value, const void*, void*)
{
    auto* row = reinterpret_cast<COLATTR*>(static_cast<uintptr_t>(value));
    if (row) {
        // The string goes first, since its pointer lives inside the row.
        ColAttrClear(row);
        std::free(row);
    }
    return 0;
}

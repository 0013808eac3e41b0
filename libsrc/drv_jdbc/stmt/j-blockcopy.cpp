// The copy of a block of the reader's rows into a dataset's cells, a
// column at a time, or into a block of their own.
#include "drv_jdbc/stmt/j-fetchparts.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "drv_jdbc/stmt/j-cellwrite.h"
#include "drv_jdbc/stmt/j-dectext.h"
#include "rowset/cell.h"

using namespace jfetch;

namespace {

// A value of the result's file of `bytes` bytes and a zeroed terminator of
// `unit` bytes in a new block; null (errors posted) when it cannot be read.
uint8_t* readInFile(const InFileValues& f, const JdbcAheadBlock::Whole& w, size_t unit)
{
    auto* block = static_cast<uint8_t*>(malloc(w.bytes + unit));
    if (!block) {
        AgentErrPostCode(f.errors, ER_NO_MEMORY);
        return nullptr;
    }
    if (JdbcAheadFileRead(f.ahead, w.fileAt, block, w.bytes, f.errors)) {
        free(block);
        return nullptr;
    }
    memset(block + w.bytes, 0, unit);
    return block;
}

// One column of n rows of the block into rows from row first; false when a
// long value's block cannot be allocated (*copied then tells the rows done).
// The kind, and for text and bytes the cell's layout, are decided once per
// column: each has a loop of its own.
bool copyColumn(const JdbcFetchPlan& plan, int c, const BlockArrays& a, int32_t n, DATASET* rows, int32_t first,
                int32_t* copied)
{
    DSCOL* col = &rows->ds_cols[plan.target[c]];
    const StorageType& st = StorageOf(col->dc_type);
    const int kind = plan.kinds[c];
    const uint32_t w = col->dc_width;
    const int slots = intSlots(kind);
    const size_t from = static_cast<size_t>(a.firstRow);
    const jint* ints = a.ints + static_cast<size_t>(plan.intAt[c]) * a.blockRows + from * slots;
    const jlong* longs = a.longs + static_cast<size_t>(plan.longAt[c]) * a.blockRows + from;
    const jbyte* nulls = a.nulls + static_cast<size_t>(c) * a.blockRows + from;
    int16_t* ind = col->dc_ind + first;
    uint8_t* cells = CellAt(col, first);
    for (int32_t r = 0; r < n; r++) ind[r] = nulls[r] ? IND_NULL : IND_VALUE;
    if (kReadKinds[kind].held) {
        // A value left in the reader (or in the result's file, for a reader
        // that takes pieces): an empty long cell, read in pieces.
        const bool filePieces = a.inFile && a.inFile->pieces;
        for (int32_t r = 0; r < n; r++) {
            if (nulls[r]) continue;
            const jint length = ints[static_cast<size_t>(r) * slots + 1];
            if (length == kLeftInReader || (filePieces && length == kInFile)) ind[r] = IND_LONGDATA;
        }
    }
    // Runs put(cell, the row's ints, the row's long) for every row holding a
    // value; put returns false to stop at row r.
    auto rowsWithValues = [&](auto put) {
        for (int32_t r = 0; r < n; r++) {
            if (nulls[r]) continue;
            if (!put(cells + static_cast<size_t>(r) * w, ints + static_cast<size_t>(r) * slots, longs + r)) {
                *copied = r;
                return false;
            }
        }
        return true;
    };
    switch (kind) {
    case RK_BOOLEAN:
    case RK_BYTE:
    case RK_SHORT:
    case RK_INT:
    case RK_FLOAT:
        switch (st.size) {
        case 1: return rowsWithValues(PutInt<1>{});
        case 2: return rowsWithValues(PutInt<2>{});
        default: return rowsWithValues(PutInt<4>{});
        }
    case RK_DOUBLE:
        return rowsWithValues([](uint8_t* cell, const jint*, const jlong* l) {
            memcpy(cell, l, 8);
            return true;
        });
    case RK_LONG_TEXT:
        // Digits as Long.toString writes them, straight into a cell that
        // holds them (else through a buffer, cut to the cell).
        return rowsWithValues([w](uint8_t* cell, const jint*, const jlong* l) {
            char digits[24];
            char* text = w > 21 ? reinterpret_cast<char*>(cell) : digits;
            const uint32_t n = JdbcDecimalText(static_cast<int64_t>(*l), text);
            if (text == digits) {
                putCString(cell, w, reinterpret_cast<const uint8_t*>(digits), static_cast<int32_t>(n));
            } else {
                text[n] = '\0';
            }
            return true;
        });
    case RK_DATE:
        return rowsWithValues([](uint8_t* cell, const jint*, const jlong* l) {
            SQL_DATE_STRUCT d;
            unpackDate(*l, &d.year, &d.month, &d.day);
            memcpy(cell, &d, sizeof d);
            return true;
        });
    case RK_TIME:
        return rowsWithValues([](uint8_t* cell, const jint* v, const jlong*) {
            SQL_TIME_STRUCT t;
            unpackTime(v[0], &t.hour, &t.minute, &t.second);
            memcpy(cell, &t, sizeof t);
            return true;
        });
    case RK_TIME_FRACTION:
        // A timestamp of no date.
        return rowsWithValues([](uint8_t* cell, const jint* v, const jlong* l) {
            SQL_TIMESTAMP_STRUCT ts{};
            unpackTime(*l, &ts.hour, &ts.minute, &ts.second);
            ts.fraction = static_cast<SQLUINTEGER>(v[0]);
            memcpy(cell, &ts, sizeof ts);
            return true;
        });
    case RK_TIMESTAMP:
        return rowsWithValues([](uint8_t* cell, const jint* v, const jlong* l) {
            SQL_TIMESTAMP_STRUCT ts;
            unpackDate(*l, &ts.year, &ts.month, &ts.day);
            unpackTime(*l, &ts.hour, &ts.minute, &ts.second);
            ts.fraction = static_cast<SQLUINTEGER>(v[0]);
            memcpy(cell, &ts, sizeof ts);
            return true;
        });
    default: break;
    }
    // Text, UTF-16 text or bytes: an offset and a length in units, of the
    // byte buffer or (UTF-16) the char buffer, into a cell of its layout.
    const size_t unit = st.unit;
    const uint8_t* units = unit == 2 ? reinterpret_cast<const uint8_t*>(a.chars) : a.bytes;
    switch (st.layout) {
    case CellLayout::Terminated:
        if (unit == 2) {
            return rowsWithValues([w, &a](uint8_t* cell, const jint* v, const jlong*) {
                putWide(cell, w / 2, a.chars + v[0], v[1]);
                return true;
            });
        }
        return rowsWithValues([w, units, &a](uint8_t* cell, const jint* v, const jlong*) {
            // Most values are short: their copy needs no call.
            if (w > 16 && v[1] <= 16 && static_cast<size_t>(v[0]) + 16 <= a.byteCapacity) {
                putShortText(cell, units + v[0], static_cast<uint32_t>(v[1]));
            } else {
                putCString(cell, w, units + v[0], v[1]);
            }
            return true;
        });
    case CellLayout::Padded:
    case CellLayout::Prefixed: {
        // The units after the count (a padded cell has none), less one for
        // a text's 0 unit; the cell is fresh, so what follows the value
        // stays zero.
        const uint8_t prefix = st.prefix;
        const uint64_t counted = prefix == 4 || prefix == 0 ? UINT32_MAX : (uint64_t{1} << (8 * prefix)) - 1;
        uint64_t cellUnits = w > prefix ? (w - prefix) / unit : 0;
        if (st.family != CellFamily::Binary && cellUnits > 0) --cellUnits;
        const auto room = static_cast<uint32_t>(std::min(cellUnits, counted));
        return rowsWithValues([prefix, room, unit, units](uint8_t* cell, const jint* v, const jlong*) {
            const uint32_t k = std::min(static_cast<uint32_t>(v[1]), room);
            if (prefix) CellSetCount(cell, prefix, k);
            memcpy(cell + prefix, units + static_cast<size_t>(v[0]) * unit, static_cast<size_t>(k) * unit);
            return true;
        });
    }
    case CellLayout::Long: {
        const uint32_t type = col->dc_type;
        const CellKind valueKind = CellKindOf(type);
        const int32_t column = plan.target[c] + 1;
        int32_t r = -1;
        return rowsWithValues([&, type, w, unit, units, valueKind](uint8_t* cell, const jint* v, const jlong*) {
            r = static_cast<int32_t>((cell - cells) / w);
            // A value left in the reader: no block. One read whole after
            // the block: the cell takes its block over.
            if (v[1] == kLeftInReader) return CellAdoptLongAt(type, cell, w, nullptr, 0) == ER_NONE;
            if (v[1] == kTakenWhole) {
                JdbcAheadBlock::Whole& whole = a.whole[v[0]];
                if (CellAdoptLongAt(type, cell, w, whole.data, whole.bytes) != ER_NONE) return false;
                whole.data = nullptr;
                return true;
            }
            if (v[1] == kInFile) {
                const JdbcAheadBlock::Whole& whole = a.whole[v[0]];
                if (a.inFile->pieces) {
                    a.inFile->out->push_back({first + r + 1, column, whole.fileAt, whole.bytes});
                    return CellAdoptLongAt(type, cell, w, nullptr, 0) == ER_NONE;
                }
                uint8_t* block = readInFile(*a.inFile, whole, unit);
                if (!block) return false;
                if (CellAdoptLongAt(type, cell, w, block, whole.bytes) == ER_NONE) return true;
                free(block);
                return false;
            }
            const Cell value = Cell::Of(valueKind, units + static_cast<size_t>(v[0]) * unit,
                                        static_cast<uint64_t>(static_cast<uint32_t>(v[1])) * unit);
            return CellWriteAt(type, cell, w, value) == ER_NONE;
        });
    }
    default: return true;
    }
}

}  // namespace

// Copies n rows of the block into rows from row first, a column at a time.
// Returns 0 or ER_NO_MEMORY (a long value's block; *copied then tells the
// rows every column holds).
int jfetch::copyBlock(const JdbcFetchPlan& plan, const BlockArrays& a, int32_t n, DATASET* rows, int32_t first,
                      int32_t* copied)
{
    *copied = n;
    for (size_t c = 0; c < plan.kinds.size(); c++) {
        int32_t done = n;
        if (!copyColumn(plan, static_cast<int>(c), a, n, rows, first, &done)) {
            *copied = done < *copied ? done : *copied;
            return ER_NO_MEMORY;
        }
    }
    return 0;
}

// The n rows of the reader's arrays as a block of their own: each column's
// part of the arrays cut to the rows read, the text and bytes to what the
// values take.
void jfetch::packBlock(const JdbcFetchPlan& plan, const BlockArrays& a, int32_t n, JdbcAheadBlock* b)
{
    const size_t rows = static_cast<size_t>(n);
    const size_t stride = static_cast<size_t>(a.blockRows);
    b->rows = n;
    b->ints.reserve(static_cast<size_t>(plan.intsPerRow) * rows);
    b->longs.reserve(static_cast<size_t>(plan.longsPerRow) * rows);
    b->nulls.reserve(plan.kinds.size() * rows);
    for (size_t c = 0; c < plan.kinds.size(); c++) {
        const size_t slots = static_cast<size_t>(intSlots(plan.kinds[c]));
        const jint* ints = a.ints + static_cast<size_t>(plan.intAt[c]) * stride;
        b->ints.insert(b->ints.end(), ints, ints + slots * rows);
        if (longSlots(plan.kinds[c])) {
            const jlong* longs = a.longs + static_cast<size_t>(plan.longAt[c]) * stride;
            b->longs.insert(b->longs.end(), longs, longs + rows);
        }
        const jbyte* nulls = a.nulls + c * stride;
        b->nulls.insert(b->nulls.end(), nulls, nulls + rows);
    }
    b->bytes.reserve(a.byteCount + kAheadSlack);
    b->bytes.assign(a.bytes, a.bytes + a.byteCount);
    b->bytes.resize(a.byteCount + kAheadSlack);
    b->chars.assign(a.chars, a.chars + a.charCount);
}

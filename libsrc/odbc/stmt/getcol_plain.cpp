// The copy road: which copy a column's cells take into a C type, and the
// rowset bound column-wise whose cells are copies, measured and written in
// one loop per column, the kind decided once per column.
#include "odbc/stmt/getcol_plain.h"

#include <algorithm>
#include <vector>

#include "odbc/stmt/getcol.h"
#include "odbc/stmt/stmt.h"
#include "rowset/rowstatus.h"
#include "rowset/rstrace.h"

namespace getcol {

PlainWay PlainWayOf(const DSCOL& col, int32_t cType)
{
    const StorageType& st = StorageOf(col.dc_type);
    PlainWay w;
    switch (st.layout) {
    case CellLayout::Scalar:
        if (col.dc_width < st.size) break;
        if (st.family == CellFamily::Bit) {
            // Its C type takes 0 and 1 alone: the others convert.
            if (cType == SQL_C_BIT) w = {Plain::Bit, 1};
            break;
        }
        if (st.family == CellFamily::Date && (cType == SQL_C_TYPE_TIMESTAMP || cType == SQL_C_TIMESTAMP)) {
            w = {Plain::DateToStamp, sizeof(SQL_TIMESTAMP_STRUCT)};
            break;
        }
        // A number, date or time into the C type whose buffer is a cell of
        // its storage type.
        if (FixedCBindType(cType) != col.dc_type) break;
        w.size = st.size;
        // (A timestamp's structure starts as a date's does.)
        w.kind = st.family == CellFamily::Date || st.family == CellFamily::Timestamp ? Plain::Date
                 : st.family == CellFamily::Time                                    ? Plain::Time
                                                                                     : Plain::Fixed;
        break;
    case CellLayout::Terminated:
        if (st.family == CellFamily::Char) {
            // (A 64-bit integer column keeps its value as decimal text.)
            if (cType == SQL_C_CHAR) w.kind = Plain::Text;
            if (cType == SQL_C_WCHAR) w.kind = Plain::TextToWide;
            if (cType == SQL_C_SBIGINT) w.kind = Plain::Digits;
        } else {
            if (cType == SQL_C_CHAR) w.kind = Plain::WideToText;
            if (cType == SQL_C_WCHAR) w.kind = Plain::Wide;
        }
        break;
    case CellLayout::Long:
        if (col.dc_width < sizeof(LongDataCell)) break;
        if (st.family == CellFamily::Char && cType == SQL_C_CHAR) w.kind = Plain::LongText;
        if (st.family == CellFamily::Wide && cType == SQL_C_WCHAR) w.kind = Plain::LongWide;
        break;
    default: break;
    }
    return w;
}

}  // namespace getcol

using namespace getcol;

namespace {

// A column of a column-wise rowset, rows [from, end): measured, up to the
// first cell that is not a copy (returned), then written as WritePlain
// writes each cell. One loop per kind, so that the kind is decided once per
// column.
template <Plain K>
int32_t MeasureColumnAs(uint32_t size, const DSCOL& col, const ColBinding& b, int32_t from, int32_t end,
                        PlainCell* m)
{
    if constexpr (K == Plain::None) return from;
    for (int32_t k = from; k < end; ++k)
        if (!MeasureAs<K>(size, col, static_cast<uint32_t>(k), b, &m[k - from])) return k;
    return end;
}

template <Plain K>
void WriteColumnAs(const ColBinding& b, int64_t stride, const DSCOL& col, int32_t from, int32_t end,
                   const PlainCell* m)
{
    if constexpr (K == Plain::None) return;
    auto* base = static_cast<uint8_t*>(b.cb_data);
    for (int32_t k = from; k < end; ++k) {
        const PlainCell& c = m[k - from];
        int64_t* ind = b.cb_indPtr ? b.cb_indPtr + k : nullptr;
        int64_t* len = b.cb_lenPtr ? b.cb_lenPtr + k : nullptr;
        if (c.null) {
            ColBinding r = b;
            r.cb_data = base ? base + k * stride : nullptr;
            r.cb_indPtr = ind;
            r.cb_lenPtr = len;
            *ind = SQL_NULL_DATA;
            ZeroNullTarget(&r, b.cb_cType);
            continue;
        }
        PutValueAs<K>(base + k * stride, CellAt(col, k), c);
        if (ind) *ind = 0;
        if (len) *len = c.len;
    }
}

int32_t MeasureColumn(const PlainWay& way, const DSCOL& col, const ColBinding& b, int32_t from, int32_t end,
                      PlainCell* m)
{
    return VisitPlain(way.kind, [&](auto k) {
        return MeasureColumnAs<decltype(k)::value>(way.size, col, b, from, end, m);
    });
}

void WriteColumn(const PlainWay& way, const ColBinding& b, int64_t stride, const DSCOL& col, int32_t from,
                 int32_t end, const PlainCell* m)
{
    VisitPlain(way.kind, [&](auto k) { WriteColumnAs<decltype(k)::value>(b, stride, col, from, end, m); });
}

}  // namespace

int32_t GetColumnsPlain(Stmt* stmt, const ROWSTATUS* rs, DATASET* rows, int32_t from, int32_t to,
                        const int64_t* strides)
{
    if (g_rsTraceOn || !stmt || !rs || !rows || !rows->ds_cols || stmt->st_cursor.sc_retrieveData == SQL_RD_OFF ||
        !StmtDescribeResult(stmt))
        return from;
    // The rows GetColumn would be called for end with the last one whose
    // status is neither SQL_ROW_NOROW nor SQL_ROW_ERROR; that one is left to
    // it. Before it, the rows in a run of SQL_ROW_SUCCESS from the first.
    const int32_t n = std::min({to, rs->rs_count, rows->ds_nrows});
    int32_t last = from - 1;
    for (int32_t k = from; k < n; ++k) {
        const int16_t st = RowStatusGet(rs, k + 1);
        if (st != SQL_ROW_NOROW && st != SQL_ROW_ERROR) last = k;
    }
    int32_t end = from;
    while (end < last && RowStatusGet(rs, end + 1) == SQL_ROW_SUCCESS) ++end;
    if (end == from) return from;
    // Every bound cell of those rows must be a copy: a cell that is not cuts
    // the run there, so that the rows from it on take the general road in
    // their order (and one that fails stops it as it would).
    struct Column {
        const ColBinding* b;
        const DSCOL* col;
        PlainWay way;
        int64_t stride;
    };
    std::vector<Column> cols;
    size_t nth = 0;
    for (const ColBindNode* node = stmt->st_boundCols; node; node = node->next, ++nth) {
        const ColBinding& b = node->cb;
        if (!b.cb_data && !b.cb_lenPtr && !b.cb_indPtr) continue;
        if (b.cb_column == 0) return from;
        if (b.cb_column > rows->ds_ncols) continue;
        const DSCOL& col = rows->ds_cols[b.cb_column - 1];
        const PlainWay way = PlainWayOf(col, b.cb_cType);
        if (way.kind == Plain::None || !col.dc_data || !col.dc_ind) return from;
        cols.push_back(Column{&b, &col, way, strides[nth]});
    }
    // Column-wise: each buffer steps by its stride, each length by 8 bytes.
    // Measured first, every column, then written.
    const auto span = static_cast<size_t>(end - from);
    std::vector<PlainCell> measured(cols.size() * span);
    for (size_t i = 0; i < cols.size(); ++i)
        end = MeasureColumn(cols[i].way, *cols[i].col, *cols[i].b, from, end, &measured[i * span]);
    for (size_t i = 0; i < cols.size(); ++i)
        WriteColumn(cols[i].way, *cols[i].b, cols[i].stride, *cols[i].col, from, end, &measured[i * span]);
    return end;
}

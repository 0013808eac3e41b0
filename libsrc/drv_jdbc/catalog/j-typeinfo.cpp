#include "drv_jdbc/catalog/j-typeinfo.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "agent/errcodes.h"
#include "drv_jdbc/catalog/j-catalog-fix.h"
#include "drv_jdbc/catalog/j-catalog-rows.h"
#include "drv_jdbc/j-exec.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "rowset/cell.h"
#include "rowset/dataset.h"

namespace {

constexpr int kDataTypeCol = 1;
constexpr int kColumnSizeCol = 2;

int16_t dataType(const DATASET& ds, int32_t r)
{
    const DSCOL& c = ds.ds_cols[kDataTypeCol];
    if (c.dc_type != BT_SMALLINT || c.dc_ind[r] == IND_NULL) return 0;
    return static_cast<int16_t>(CellRead(c, r).i);
}

// A type of an ODBC type that takes a length, whose maximum length the data
// source does not tell: a special-purpose type (a name, an unbounded text)
// rather than the one that takes the length.
bool unsized(const DATASET& ds, int32_t r)
{
    switch (dataType(ds, r)) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_BINARY: case SQL_VARBINARY: case SQL_WCHAR: case SQL_WVARCHAR: break;
    default: return false;
    }
    const DSCOL& c = ds.ds_cols[kColumnSizeCol];
    if (c.dc_type != BT_INTEGER || c.dc_ind[r] == IND_NULL) return true;
    return CellRead(c, r).i <= 0;
}

// ODBC 2 and ODBC 3 numbers of the date and time types ask for the same rows.
int16_t folded(int16_t t)
{
    return t >= 91 && t <= 93 ? static_cast<int16_t>(t - 82) : t;
}

}  // namespace

int JdbcHoldTypeRows(int32_t handle, std::vector<uint8_t>* closenessOut)
{
    JdbcStmt* s = JdbcStmtLookup(handle);
    if (!s) return ER_BAD_ARGUMENT;
    DATASET all{};
    if (int rc = JdbcCatalogReadAll(handle, s, &all)) {
        DS_Free(&all);
        return rc;
    }
    const int32_t n = all.ds_nrows;
    // Per row: the ODBC type, then how closely the data source's type is it.
    struct Key {
        int16_t type;
        uint8_t closeness;
        bool unsized;
    };
    std::vector<Key> keys(static_cast<size_t>(n));
    std::vector<int32_t> order;
    if (n > 0 && all.ds_ncols > kColumnSizeCol) {
        const CatalogTypeHow how = CatalogHowOf(s);
        for (int32_t r = 0; r < n; r++) keys[r].closeness = CatalogTypeCloseness(dataType(all, r), how);
        if (s->js_fetchHook) s->js_fetchHook(s, &all, n);
        for (int32_t r = 0; r < n; r++) {
            keys[r].type = dataType(all, r);
            keys[r].unsized = unsized(all, r);
            // The filter compares the type the application sees.
            if (s->js_typeFilter == 0 || folded(keys[r].type) == s->js_typeFilter) order.push_back(r);
        }
        std::stable_sort(order.begin(), order.end(), [&keys](int32_t a, int32_t b) {
            const Key& x = keys[a];
            const Key& y = keys[b];
            if (x.type != y.type) return x.type < y.type;
            if (x.closeness != y.closeness) return x.closeness < y.closeness;
            return x.unsized < y.unsized;
        });
    }
    if (int rc = JdbcHoldRows(s, &all, order)) return rc;
    // The rows are mapped already.
    s->js_fetchHook = nullptr;
    if (closenessOut) {
        closenessOut->clear();
        for (int32_t r : order) closenessOut->push_back(keys[r].closeness);
    }
    return 0;
}

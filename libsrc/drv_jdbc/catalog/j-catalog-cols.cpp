#include "drv_jdbc/catalog/j-catalog-cols.h"

#include <sqlext.h>

#include <cstring>
#include <iterator>

#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"
#include "util/utalloc.h"

namespace {

// A column shape's description (agent/catalog_rows.inc): its SQL type, size,
// display size, storage and declared length. Wide connections take the wide
// type and storage of the text shapes of 128 and 254 characters.
struct ShapeDesc {
    int16_t type;
    int32_t size;
    int32_t display;
    int32_t bind;
    int32_t buflen;
    bool widens;
};

constexpr ShapeDesc kShapes[] = {
    {SQL_VARCHAR, 128, 128, BT_CSTRING, 129, true},   // T128
    {SQL_VARCHAR, 254, 254, BT_CSTRING, 255, true},   // T254
    {SQL_VARCHAR, 1, 1, BT_CSTRING, 2, false},        // C1
    {SQL_SMALLINT, 5, 6, BT_SMALLINT, 2, false},      // S
    {SQL_SMALLINT, 5, 6, BT_SMALLINT, 2, false},      // SB
    {SQL_INTEGER, 10, 11, BT_INTEGER, 4, false},      // I
};
static_assert(std::size(kShapes) == static_cast<size_t>(CatalogShape::I) + 1, "a description per shape");

// A boolean Java column behind a SMALLINT column: stored as a bit.
bool javaBoolean(JdbcStmt* s, int position, int javaCols)
{
    if (!s->js_rsmd || position > javaCols) return false;
    jint type = 0;
    if (jCall<JM_RSMD_getColumnType>(s, s->js_rsmd, &type, position)) return false;
    return type != 5;
}

}  // namespace

void JdbcCatalogColumns(JdbcStmt* s, CatalogRow row, int javaCols)
{
    const CatalogFacts& f = kCatalogRows[row];
    if (s->js_cols) ColDescFree(s->js_cols, s->js_nCols);
    auto* cols = static_cast<COLDESC*>(s_alloc(static_cast<size_t>(f.ncols), sizeof(COLDESC)));
    const bool wide = s->js_wide != 0;
    for (int i = 0; i < f.ncols; i++) {
        const CatalogColumn& c = f.cols[i];
        COLDESC* cd = &cols[i];
        strncpy(cd->cd_name, c.name, sizeof cd->cd_name - 1);
        cd->cd_flags = c.nullable | (3 << 4);
        const ShapeDesc& d = kShapes[static_cast<int>(c.shape)];
        const bool widened = d.widens && wide;
        cd->cd_type16 = widened ? static_cast<int16_t>(SQL_WVARCHAR) : d.type;
        cd->cd_precision = d.size;
        cd->cd_dispsize = d.display;
        cd->cd_bindtype = widened ? static_cast<int32_t>(BT_WSTRING) : d.bind;
        cd->cd_buflen = d.buflen;
        if (c.shape == CatalogShape::SB && javaBoolean(s, i + 1, javaCols)) {
            cd->cd_bindtype = BT_BIT;
            cd->cd_buflen = 1;
        }
        cd->cd_sqltype = cd->cd_type16;
    }
    s->js_cols = cols;
    s->js_nCols = static_cast<uint16_t>(f.ncols);
    s->js_flags |= JSF_DESCRIBED;
}

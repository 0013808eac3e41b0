// The connection's type-information cache, filled at connect from the
// agent's own type-information result.
#include <cstring>
#include <string>

#include "drv_jdbc/agent_err.h"
#include "drv_jdbc/catalog/j-catalog.h"
#include "drv_jdbc/j-conn.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "rowset/dataset.h"
#include "util/utf8.h"

namespace {

constexpr uint16_t kBlockRows = 100;

// Text of a name cell of either width as the driver's 8-bit text.
std::string cellText(const DSCOL& c, int32_t r)
{
    if (c.dc_ind[r] == IND_NULL) return {};
    const uint8_t* p = c.dc_data + static_cast<size_t>(r) * c.dc_width;
    if (c.dc_type == BT_WSTRING) {
        std::string out(c.dc_width * 2 + 1, '\0');
        const int64_t n = utf8_from_u16(reinterpret_cast<const uint16_t*>(p), out.data(),
                                        static_cast<int64_t>(out.size()));
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        out.resize(strlen(out.c_str()));
        return out;
    }
    if (c.dc_type != BT_CSTRING) return {};
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), c.dc_width));
}

}  // namespace

HASHTAB* JdbcBuildTypeInfoCache(int32_t handle, JdbcConn* conn)
{
    HASHTAB* cache = hash_create(100, sizeof(int16_t));
    if (!cache) return nullptr;
    int32_t stmt = 0;
    if (DRV_AllocStmt(handle, &stmt)) {
        // The cache is a convenience: its absence is no failure of the connect.
        AgentErrClear(&conn->jc_errors);
        return cache;
    }
    // The statement reads names in the connection's own width, so a wide
    // type keeps a row of its own beside the narrow one.
    if (DRV_DDTypeInfo(stmt, 0) == 0) {
        DATASET rows{};
        bool full = false;
        while (!full && DRV_Fetch(stmt, kBlockRows, &rows) == 0 && rows.ds_ncols > 4 && rows.ds_nrows > 0) {
            const DSCOL& type = rows.ds_cols[1];
            for (int32_t r = 0; r < rows.ds_nrows && !full; r++) {
                if (type.dc_ind[r] == IND_NULL) continue;
                int16_t t = 0;
                memcpy(&t, type.dc_data + static_cast<size_t>(r) * type.dc_width, sizeof t);
                full = TypeInfoCacheAdd(cache, t, cellText(rows.ds_cols[0], r).c_str(),
                                        cellText(rows.ds_cols[3], r).c_str(),
                                        cellText(rows.ds_cols[4], r).c_str()) != 0;
            }
            DS_Free(&rows);
        }
        DS_Free(&rows);
    }
    DRV_FreeStmt(stmt);
    return cache;
}

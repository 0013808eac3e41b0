// Whether the values the cursor compares with the database are the
// database's own: a key read back, a boundary of a key window and a value
// of optimistic concurrency find their row only when the cells that hold
// them lose nothing of the value (a time's fraction of a second, a fixed
// width's padding, a type the driver carries as text of another).
#include <sqlext.h>

#include <algorithm>

#include "agent/agent_access.h"
#include "agent/agent_ops.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "scrs/cursor/scs_cursor.h"
#include "util/utlog.h"

namespace {

bool exactly(const SCCOL& col, const SCCOL* stored)
{
    // Keys and window boundaries are written as the column is: one the
    // database compares with its values only once cast serves neither.
    if (col.noOdbcType || !col.comparedAs.empty()) return false;
    uint32_t type = 0, width = 0;
    if (stored) {
        type = stored->bindType;
        width = stored->width;
    } else {
        ScsStorageOf(col, &type, &width);
    }
    return DS_HoldsExactly(type, width, col.sqlType, col.precision, col.scale);
}

// How the driver stores the columns of a select list of the cursor's
// statement, as the database describes them (asked once per connection and
// statement); empty when it cannot say before the statement runs.
int storedAs(ScsCursor* c, const std::string& list, size_t n, std::vector<SCCOL>* out)
{
    out->clear();
    std::string text, probe;
    if (SCR_Rewrite(c->base.c_str(), SCR_EDIT_SELECT_LIST, list, &text) != 0 ||
        SCR_Rewrite(text.c_str(), SCR_EDIT_WHERE, "1 = 0", &probe) != 0)
        return 0;
    const ScsDigest digest = ScsTablesDigest(c, probe);
    if (const std::vector<SCCOL>* hit = ScsCacheGet(c, digest)) {
        *out = *hit;
        return 0;
    }
    if (int rc = ScsHelpers(c)) return rc;
    const AgentOps* lower = ScsLower();
    uint16_t count = 0;
    COLDESC* descs = nullptr;
    // Described at its prepare (run there when it has no markers: it finds
    // no row).
    const int rc = lower->DRV_Prepare(c->hstmtKeys, probe.c_str());
    if (rc == 0 && lower->DRV_DescribeCols(c->hstmtKeys, &count, &descs) == 0 && count == n) {
        for (uint16_t i = 0; i < count; ++i) {
            SCCOL s;
            s.sqlType = static_cast<int16_t>(descs[i].cd_sqltype);
            s.precision = descs[i].cd_precision;
            s.scale = descs[i].cd_scale;
            s.bindType = static_cast<uint32_t>(descs[i].cd_bindtype);
            s.width = DS_TypeWidth(s.bindType, static_cast<uint32_t>(std::max(descs[i].cd_buflen, 0)));
            out->push_back(std::move(s));
        }
        ScsCachePut(c, digest, *out);
    }
    ColDescFree(descs, count);
    lower->DRV_CloseCursor(c->hstmtKeys);
    ScsDropHelperErrors(c);
    return 0;
}

}  // namespace

int ScsExactValues(ScsCursor* c, bool boundaries, bool* exact)
{
    *exact = true;
    // The columns as the cursor's statements read them: the keys, then the
    // ordering positions that are no key.
    std::string list = KS_KeyList(c);
    std::vector<const SCORDERPOS*> others;
    for (const SCORDERPOS& p : c->ordering) {
        if (!boundaries || p.key) continue;
        list += ", " + p.expr;
        others.push_back(&p);
    }
    const size_t K = c->keys.size();
    std::vector<SCCOL> stored;
    if (int rc = storedAs(c, list, K + others.size(), &stored)) return rc;
    auto storedAt = [&](size_t i) { return i < stored.size() ? &stored[i] : nullptr; };
    for (size_t k = 0; k < K; ++k) {
        if (exactly(c->keys[k], storedAt(k))) continue;
        log_debug("KS_GetKeyColDescs: %s is not held exactly: no key", c->keys[k].name.c_str());
        *exact = false;
    }
    for (size_t j = 0; j < others.size(); ++j) {
        const SCORDERPOS& p = *others[j];
        const SCCOL* s = storedAt(K + j);
        // An expression is what the database says it is.
        if (p.cataloged ? exactly(p.catalog, s) : s && exactly(*s, s)) continue;
        log_debug("KS_GetKeyWindow: %s is not held exactly: no boundary", p.expr.c_str());
        *exact = false;
    }
    return 0;
}

bool ScsTypeHeldExactly(const SCCOL& col) { return exactly(col, nullptr); }

void ScsStorageOf(const SCCOL& col, uint32_t* type, uint32_t* width)
{
    int32_t bufLen = 0;
    g_agentAccess.columnStorage(col.sqlType, col.precision, col.scale, type, &bufLen);
    *width = DS_TypeWidth(*type, static_cast<uint32_t>(std::max(bufLen, 0)));
}

bool ScsExactValue(const SCCOL& col, const DSCOL& cells)
{
    return !col.noOdbcType && DS_HoldsExactly(cells.dc_type, cells.dc_width, col.sqlType, col.precision, col.scale);
}

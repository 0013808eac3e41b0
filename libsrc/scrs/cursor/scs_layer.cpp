// The cursor library's layer of the agent operation table: installation,
// the agent-level context of every statement, the connection operations and
// the shared routines of the library.
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "agent/agent_access.h"
#include "agent/agent_catalog.h"
#include "agent/agent_err.h"
#include "agent/agent_ops.h"
#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "rowset/coldesc.h"
#include "rowset/strcopy.h"
#include "scrs/cursor/scs_cursor.h"
#include "scrs/cursor/scs_ops.h"
#include "scrs/cursor/scs_posop.h"
#include "scrs/cursor/scs_rvc.h"
#include "scrs/scs.h"

namespace {

AgentOps g_scsOps;
AgentBinding g_scsLower{0, nullptr};
std::once_flag g_installOnce;

void FreeCursor(ScsCursor* c)
{
    const AgentOps* lower = ScsLower();
    RVC_Close(c);
    ColDescFree(c->resultCols, c->nResultCols);
    DS_Free(&c->optValues);
    DS_Free(&c->bookmarkKeys);
    DS_Free(&c->longData);
    if (c->hstmtKeys) lower->DRV_FreeStmt(c->hstmtKeys);
    if (c->hstmtValues) lower->DRV_FreeStmt(c->hstmtValues);
    ScsDropWindowQueries(c);
    DSC_Close(&c->keyCache);
    DS_Free(&c->keyRows);
    DS_Free(&c->window);
    SS_Free(&c->ss);
    if (c->userParams) {
        DS_Free(c->userParams);
        free(c->userParams);
    }
    ColDescFree(c->keyDescs, c->nKeyDescs);
    delete c;
}

int32_t IntProperty(int32_t conn, AgentPropId id, int32_t fallback)
{
    int32_t v = 0;
    uint16_t len = 0;
    if (ScsLower()->DRV_GetProperty(conn, id, &v, sizeof v, &len) != 0) return fallback;
    return v;
}

// Agent-level set-up of a new statement's cursor state.
int CtxSetup(AgentStmtRef owner, int32_t stmt, int32_t conn)
{
    SCCTX* sc = g_agentAccess.cursor(owner);
    auto* c = new (std::nothrow) ScsCursor;
    if (!c) return ER_NO_MEMORY;
    c->sc = sc;
    c->owner = owner;
    dsc_Init(&c->keyCache);
    if (SS_New(&c->ss) != 0) {
        delete c;
        return ER_NO_MEMORY;
    }
    c->hasParamOp = IntProperty(conn, PROP_HASPARAMOP, 0) != 0;
    c->needBind = IntProperty(conn, PROP_NEEDBIND, 0) != 0;
    c->maxParams = IntProperty(conn, PROP_MAXPARAMS, 255);
    char quote[2] = "";
    int16_t len = 0;
    if (SCS_GetInfo(ScsLowerBinding(), conn, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &len) == 0)
        c->quoteChar = quote[0] == ' ' ? 0 : quote[0];
    // How the database sorts NULLs decides the boundary predicates of the
    // dynamic cursors; asked of the connection, high when it cannot say.
    c->nullCollation = static_cast<int16_t>(IntProperty(conn, 0x22040000u + SQL_NULL_COLLATION, SQL_NC_HIGH));
    c->useRvc = IntProperty(conn, PROP_USE_ROWVERSION, 0) != 0;
    if (sc->sc_lib) FreeCursor(static_cast<ScsCursor*>(sc->sc_lib));
    sc->sc_lib = nullptr;
    const int32_t forceStatic = sc->sc_forceStatic;
    SCS_CtxInit(sc, stmt, conn, ScsLowerBinding(), owner);
    sc->sc_forceStatic = forceStatic;
    sc->sc_lib = c;
    return 0;
}

// ---- replaced slots ----------------------------------------------------------

int scs_AllocStmt(int32_t conn, int32_t* outStmt)
{
    if (int rc = ScsLower()->DRV_AllocStmt(conn, outStmt)) return rc;
    const AgentStmtRef owner = g_agentAccess.stmt(*outStmt);
    if (!owner) return 0;
    if (int rc = CtxSetup(owner, *outStmt, conn)) {
        ScsLower()->DRV_FreeStmt(*outStmt);
        *outStmt = 0;
        return rc;
    }
    if (g_agentAccess.cursor(owner)->sc_forceStatic) {
        const int32_t v = SQL_CURSOR_STATIC;
        return ScsLower()->DRV_SetProperty(*outStmt, PROP_CURSOR_TYPE, &v);
    }
    return 0;
}

int scs_FreeStmt(int32_t stmt)
{
    if (const AgentStmtRef owner = g_agentAccess.stmt(stmt)) {
        SCCTX* sc = g_agentAccess.cursor(owner);
        if (sc->sc_lib) FreeCursor(static_cast<ScsCursor*>(sc->sc_lib));
        sc->sc_lib = nullptr;
    }
    return ScsLower()->DRV_FreeStmt(stmt);
}

// The agent's capabilities as one text: "001.005:" and twelve values, from
// the capability mask when the agent has one, else from the single items.
int CapabilityText(int32_t conn, void* buf, uint16_t buflen, uint16_t* outlen)
{
    const AgentOps* lower = ScsLower();
    auto ask = [&](AgentPropId id, int32_t* v) {
        uint16_t len = 0;
        return lower->DRV_GetProperty(conn, id, v, sizeof *v, &len);
    };
    auto on = [&](AgentPropId id) {
        int32_t v = 0;
        return ask(id, &v) == 0 && v != 0 ? 1 : 0;
    };
    int d[12] = {};
    int32_t mask = 0;
    const int rc = ask(PROP_CAPABILITIES, &mask);
    if (rc == ER_BAD_ARGUMENT) return rc;
    if (rc == 0) {
        const uint32_t bits[] = {0x8, 0x80, 0x4, 0x10, 0x40};
        for (int i = 0; i < 5; ++i) d[i] = (static_cast<uint32_t>(mask) & bits[i]) ? 1 : 0;
        d[9] = (mask & 0x400) ? 1 : 0;
        d[10] = (mask & 0x2000) ? 1 : 0;
        d[11] = (mask & 0x4000) ? 1 : 0;
    } else {
        const AgentPropId items[] = {PROP_HASSCRLCURS, PROP_HASEXECUTE2, PROP_HASPARAMOP, PROP_HASDYNMIXCURS,
                                     PROP_SPOUTDEFERFETCH};
        for (int i = 0; i < 5; ++i) d[i] = on(items[i]);
    }
    d[5] = 1;
    int32_t commit = 0;
    d[6] = ask(0x22040000u + SQL_CURSOR_COMMIT_BEHAVIOR, &commit) == 0 ? commit : 0;
    d[7] = on(PROP_CAP_14);
    d[8] = on(PROP_CAP_15);
    char text[80];
    snprintf(text, sizeof text, "%03d.%03d:%d%d%d%d%d%d%d%d%d%d%d%d", 1, 5, d[0], d[1], d[2], d[3], d[4], d[5], d[6],
             d[7], d[8], d[9], d[10], d[11]);
    // A cut text is still an answer.
    StrCopyTrunc(text, static_cast<char*>(buf), buflen, outlen);
    return 0;
}

int scs_GetProperty(int32_t handle, AgentPropId id, void* buf, uint16_t buflen, uint16_t* outlen)
{
    if (id == PROP_CAPS_TEXT) return CapabilityText(handle, buf, buflen, outlen);
    if ((id & PROP_CLASS_MASK) == PROP_CLASS_STMT && id == PROP_ROW_COUNT) {
        ScsCursor* c = ScsLookup(handle);
        if (c && ScsScrollable(c->sc) && c->main.sq_kind == 74 /* SELECT */) {
            // The rows the last positioned operation changed, else the
            // result's rows as far as they are known.
            const int32_t n = c->rowsAffected >= 0 ? c->rowsAffected : c->sc->sc_rowCount;
            if (buf && buflen >= 4) memcpy(buf, &n, 4);
            if (outlen) *outlen = 4;
            return 0;
        }
    }
    const int rc = ScsLower()->DRV_GetProperty(handle, id, buf, buflen, outlen);
    if (rc != ER_NOT_SUPPORTED || !buf || buflen < 4) return rc;
    // What the scrolling this layer provides answers when the agent below
    // cannot: the fetch directions and how long bookmarks last.
    int32_t v;
    if (id == 0x22040000u + SQL_FETCH_DIRECTION)
        v = SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST | SQL_FD_FETCH_PRIOR | SQL_FD_FETCH_ABSOLUTE |
            SQL_FD_FETCH_RELATIVE | SQL_FD_FETCH_BOOKMARK;
    else if (id == 0x22040000u + SQL_BOOKMARK_PERSISTENCE)
        v = SQL_BP_SCROLL;
    else
        return rc;
    memcpy(buf, &v, 4);
    if (outlen) *outlen = 4;
    return 0;
}

int scs_Connect(int32_t server, const AgentConnectInfo* info, int32_t* outConn)
{
    // Kept before the agent takes the options block's texts over.
    const uint64_t saved = info ? ScsSaveConnectInfo(server, info) : 0;
    const int rc = ScsLower()->DRV_Connect(server, info, outConn);
    if (saved) ScsConnectInfoOpened(saved, rc == 0 && outConn ? *outConn : 0);
    // A new connection under a handle another had knows none of its tables.
    if (rc == 0 && outConn) ScsKeyCacheDrop(*outConn);
    return rc;
}

int scs_Disconnect(int32_t conn)
{
    ScsKeyCacheDrop(conn);
    ScsForgetConnectInfo(conn);
    return ScsLower()->DRV_Disconnect(conn);
}

// Catalog functions give a result that no key identifies: keyset-driven and
// dynamic cursors over it are static and read-only.
void CatalogCursor(int32_t stmt)
{
    ScsCursor* c = ScsLookup(stmt);
    if (!c) return;
    const ScKind kind = SCS_Kind(c->sc);
    if (kind == ScKind::Keyset || ScKindWindowed(kind)) {
        c->sc->sc_cursorType = SQL_CURSOR_STATIC;
        c->sc->sc_concurrency = SQL_CONCUR_READ_ONLY;
    }
    c->flags &= ~(SCL_RESULT_CACHED | SCL_SNAPSHOT_DONE | SCL_BY_KEY);
    c->flags |= SCL_EXECUTED;
    c->main = SCRSQL{};
    SS_Clear(c->ss);
    SCS_ResetPos(c->sc);
}

// A catalog function of the layer below, its result given a cursor as
// CatalogCursor says (the SQL type of SQLGetTypeInfo is a 16-bit value).
template <auto Slot, class Arg>
int scsCatalog(int32_t stmt, Arg in)
{
    CatalogCursor(stmt);
    auto fn = ScsLower()->*Slot;
    if constexpr (std::is_same_v<Arg, int>) in = static_cast<int16_t>(in);
    return fn ? fn(stmt, in) : ER_NOT_SUPPORTED;
}

void Install(const AgentOps* below, const AgentBinding* binding)
{
    g_scsOps = *below;
    g_scsLower = *binding;
    g_scsLower.ops = below;
    AgentOps& o = g_scsOps;
    o.DRV_GetProperty = scs_GetProperty;
    o.DRV_Connect = scs_Connect;
    o.DRV_Disconnect = scs_Disconnect;
    o.DRV_SetPos = scs_SetPos;
    o.DRV_BulkOperations = scs_BulkOperations;
    o.DRV_AllocStmt = scs_AllocStmt;
    o.DRV_FreeStmt = scs_FreeStmt;
#define CATALOG(name, ...) o.DRV_DD##name = scsCatalog<&AgentOps::DRV_DD##name>;
#define CATALOG_PART(...)
#include "agent/catalog_rows.inc"
#undef CATALOG
#undef CATALOG_PART
    ScsInstallStatementOps(&o);
}

}  // namespace

const AgentOps* ScsLower() { return g_scsLower.ops; }
const AgentOps* ScsLayer() { return &g_scsOps; }
AgentBinding* ScsLowerBinding() { return &g_scsLower; }

void SCS_InstallOps(AgentBinding* binding)
{
    if (!binding || !binding->ops) return;
    // The first table handed in is the one the layer always works over.
    std::call_once(g_installOnce, [&] { Install(binding->ops, binding); });
    binding->ops = &g_scsOps;
}

ScsCursor* ScsLookup(int32_t stmt)
{
    const AgentStmtRef owner = g_agentAccess.stmt(stmt);
    return owner ? static_cast<ScsCursor*>(g_agentAccess.cursor(owner)->sc_lib) : nullptr;
}

bool ScsScrollable(const SCCTX* sc) { return SCS_Kind(sc) != ScKind::ForwardOnly; }

bool ScsDynamicLike(const SCCTX* sc) { return ScKindWindowed(SCS_Kind(sc)); }

void ScsCollectErrors(ScsCursor* c)
{
    // Cache files that could not be made or written say where and why.
    AgentErrList* mine = ScsErrors(c);
    for (DSC* d : {&c->keyCache, c->ss ? &c->ss->ss_cache : nullptr}) {
        if (!d || !d->dsc_errno) continue;
        AgentErrPostMsg(mine, dsc_FailureText(d).c_str(), ER_GENERAL);
        d->dsc_errno = 0;
    }
    for (int32_t h : {c->hstmtKeys, c->hstmtValues, c->hstmtWindow})
        if (h) AgentErrMoveAll(mine, g_agentAccess.errors(h));
}

int ScsPost(ScsCursor* c, int code)
{
    AgentErrPostCode(ScsErrors(c), code);
    return code;
}

AgentErrList* ScsErrors(const ScsCursor* c) { return g_agentAccess.errors(c->sc->sc_hstmt); }

AgentStmtFacts ScsFacts(const ScsCursor* c)
{
    AgentStmtFacts f;
    g_agentAccess.facts(c->owner, &f);
    return f;
}

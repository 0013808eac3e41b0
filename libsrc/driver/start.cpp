// The driver's start-up: the layers joined. The lower layers never name the
// higher ones; each higher layer's services are handed down here, into the
// registration tables of the layers below, before the library's process
// attach runs (and, in a test program that links this, before main). The
// order is the library's start: the agent's table, the cursor library's
// layer over it, the distributed-transaction layer on top. Process attach
// then builds the layer stack (AgentBind) from what is registered.
#include "agent/agent_access.h"
#include "agent/agent_ops.h"
#include "drv_jdbc/j-access.h"
#include "drv_jdbc/stmt/j-hooks.h"
#include "odbc/connect/agent_bind.h"
#include "odbc/connect/dtc_services.h"
#include "odbc/handles/trace.h"
#include "odbc/stmt/cursor_services.h"
#include "rowset/rstrace.h"
#include "scrs/cursor/dp_analyse.h"
#include "scrs/scs.h"
#include "xa/xa_glue.h"
#include "xa/xa_thr.h"

namespace {

void register_layers()
{
    // The value conversions trace through the ODBC trace.
    RsTraceSetWriter(&TraceRowsetLine);

    // The JDBC agent's table, at the bottom of every binding, and what the
    // layers over it read of its records.
    AgentRegisterTable(&g_jdbcAgentOps, AGENT_FLAG_THREADSAFE);
    AgentAccessRegister(g_jdbcAgentAccess);

    // The cursor library: its layer of the table, its services to the
    // statement data path, and what the agent asks of it.
    AgentRegisterLayer(&SCS_InstallOps);
    CursorServicesRegister({
        .kind = SCS_Kind,
        .takes = SCS_Takes,
        .ctxInit = SCS_CtxInit,
        .ctxInitFromConn = SCS_CtxInitFromConn,
        .resetPos = SCS_ResetPos,
        .freeRowStatus = SCS_FreeRowStatus,
        .setRowPos = SCS_SetRowPos,
        .getInfo = SCS_GetInfo,
        .scroll = SCS_Scroll,
        .getBookmark = SCS_GetBookmark,
        .rowBookmark = SCS_RowBookmark,
    });
    JdbcCursorHooksRegister({
        .getColAttributes = SCS_GetColAttributes,
        .describeInit = DP_Init,
        .describeAnalyse = DP_Analyse,
        .describeFree = DP_Free,
    });

    // The distributed-transaction layer: its proxies on top (it refuses only
    // a binding without flags, which none is), DTC enlistment and its
    // shut-down, and the XA mode of a connection's worker.
    AgentRegisterLayer([](AgentBinding* binding) { (void)AgentXaWrap(binding); });
    DtcServicesRegister({
        .init = oletx_init,
        .dispenserNew = dtc_dispenser_new,
        .rmConnect = dtc_rm_connect,
        .rmEnlist = dtc_rm_enlist,
        .dispenserRelease = dtc_dispenser_release,
        .unload =
            [] {
                oletx_shutdown();
                xa_trace_close();
            },
    });
    JdbcXaHooksRegister({.setXaMode = XaThrSetXaMode, .getXaMode = XaThrGetXaMode});
}

// Before the default-priority constructors: the library's process attach
// among them.
__attribute__((constructor(101))) void start() { register_layers(); }

}  // namespace

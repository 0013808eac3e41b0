// The JDBC agent's operation table. Linked into each driver library on its
// own rather than into the agent's layer, so that a test build can bind a
// fake agent under the same name.
//
// Slots 36 to 42, 44 to 50, 52, 54 and 65 stay empty: the cursor library
// supplies what the ODBC layer needs of them.
//
// The requests of a connection that the connection timeout bounds are named
// by the wrappers of j-request.h: the connection's properties, the ends of
// a transaction, the catalog calls, the prepare and the describes.
#include "agent/agent_err.h"
#include "agent/agent_ops.h"
#include "drv_jdbc/catalog/j-catalog.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/info/j-optable.h"
#include "drv_jdbc/j-connect.h"
#include "drv_jdbc/j-errors.h"
#include "drv_jdbc/j-prop.h"
#include "drv_jdbc/j-request.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/stmt/j-exec-ops.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/stmt/j-param.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/stmt/j-streampiece.h"
#include "drv_jdbc/vm/agent_srv.h"
#include "drv_jdbc/xa/j-xa.h"

extern const AgentOps g_jdbcAgentOps = {
    .DRV_GetProperty = JdbcPropertyRequest<DRV_GetProperty>::run,
    .DRV_SetProperty = JdbcPropertyRequest<DRV_SetProperty>::run,
    .DRV_GetErrors = DRV_GetErrors,
    .DRV_ServerOpen = jServerOpen,
    .DRV_ServerClose = jServerClose,
    .DRV_Connect = DRV_Connect,
    .DRV_Disconnect = DRV_Disconnect,
    .DRV_AllocStmt = DRV_AllocStmt,
    .DRV_FreeStmt = DRV_FreeStmt,
    .DRV_GetCursorName = DRV_GetCursorName,
    .DRV_SetCursorName = DRV_SetCursorName,
    .DRV_Prepare = JdbcStmtRequest<DRV_Prepare>::run,
    .DRV_SetParamData = DRV_SetParamData,
    .DRV_Execute = DRV_Execute,
    .DRV_Reserved14 = DRV_Reserved14,
    .DRV_DescribeCols = JdbcStmtRequest<DRV_DescribeCols>::run,
    .DRV_DescribeParams = JdbcStmtRequest<DRV_DescribeParams>::run,
    .DRV_NativeSql = DRV_NativeSql,
    .DRV_SetParamDescs = DRV_SetParamDescs,
    .DRV_Fetch = DRV_Fetch,
    .DRV_CloseCursor = DRV_CloseCursor,
    .DRV_Commit = JdbcConnRequest<DRV_Commit>::run,
    .DRV_Rollback = JdbcConnRequest<DRV_Rollback>::run,
    .GetOpTable = GetOpTable,
    .DRV_MoreResults = DRV_MoreResults,
// A plain row's operation made from the row, the others' own (catalog/j-catalog.h).
#define CATALOG(name, odbc, api, kind, args, format, trace, method, javaCols, fix, jet, cursor, own, cols) \
    .DRV_DD##name = JdbcStmtRequest<JdbcCatalogOp<CAT_##name>(DRV_DD##own)>::run,
#define CATALOG_PART(...)
#include "agent/catalog_rows.inc"
#undef CATALOG
#undef CATALOG_PART
    .DRV_ExtendedFetch = nullptr,
    .DRV_SetPos = nullptr,
    .DRV_ParamData = nullptr,
    .DRV_PutData = nullptr,
    .DRV_GetLongData = DRV_GetLongData,
    .DRV_FetchScroll = nullptr,
    .DRV_BulkOperations = nullptr,
    .DRV_Execute2 = DRV_Execute2,
    .DRV_ExecDescribe = nullptr,
    .DRV_AllocPrepare = nullptr,
    .DRV_DescribeByFetch = nullptr,
    .DRV_FetchScrollLong = nullptr,
    .DRV_GetLongDataPiece = nullptr,
    .DRV_ExecBatch = nullptr,
    .DRV_Reserved50 = nullptr,
    .DRV_DescribeColsEx = JdbcStmtRequest<DRV_DescribeColsEx>::run,
    .DRV_ExecDescribeEx = nullptr,
    .DRV_Cancel = DRV_Cancel,
    .DRV_Execute2Named = nullptr,
    .DRV_XaClose = DRV_XaClose,
    .DRV_XaCommit = DRV_XaCommit,
    .DRV_XaComplete = DRV_XaComplete,
    .DRV_XaEnd = DRV_XaEnd,
    .DRV_XaForget = DRV_XaForget,
    .DRV_XaOpen = DRV_XaOpen,
    .DRV_XaPrepare = DRV_XaPrepare,
    .DRV_XaRecover = DRV_XaRecover,
    .DRV_XaRollback = DRV_XaRollback,
    .DRV_XaStart = DRV_XaStart,
    .DRV_SetParamDescsNamed = nullptr,
};

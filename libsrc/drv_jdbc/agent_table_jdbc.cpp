// The JDBC agent's operation table. Linked into each driver library on its
// own rather than into the static core, so that a test build can bind a
// fake agent under the same name.
//
// Slots 36 to 42, 44 to 50, 52, 54 and 65 stay empty: the cursor library
// supplies what the ODBC layer needs of them.
#include "drv_jdbc/agent_err.h"
#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent_srv.h"
#include "drv_jdbc/j-conn.h"
#include "drv_jdbc/j-optable.h"
#include "drv_jdbc/j-prop.h"
#include "drv_jdbc/j-xa.h"

extern const AgentOps g_jdbcAgentOps = {
    .DRV_GetProperty = DRV_GetProperty,
    .DRV_SetProperty = DRV_SetProperty,
    .DRV_GetErrors = DRV_GetErrors,
    .DRV_ServerOpen = jServerOpen,
    .DRV_ServerClose = jServerClose,
    .DRV_Connect = DRV_Connect,
    .DRV_Disconnect = DRV_Disconnect,
    .DRV_AllocStmt = nullptr,
    .DRV_FreeStmt = nullptr,
    .DRV_GetCursorName = nullptr,
    .DRV_SetCursorName = nullptr,
    .DRV_Prepare = nullptr,
    .DRV_SetParamData = nullptr,
    .DRV_Execute = nullptr,
    .DRV_Reserved14 = nullptr,
    .DRV_DescribeCols = nullptr,
    .DRV_DescribeParams = nullptr,
    .DRV_NativeSql = nullptr,
    .DRV_SetParamDescs = nullptr,
    .DRV_Fetch = nullptr,
    .DRV_CloseCursor = nullptr,
    .DRV_Commit = DRV_Commit,
    .DRV_Rollback = DRV_Rollback,
    .GetOpTable = GetOpTable,
    .DRV_MoreResults = nullptr,
    .DRV_DDColumnPrivileges = nullptr,
    .DRV_DDColumns = nullptr,
    .DRV_DDForeignKeys = nullptr,
    .DRV_DDPrimaryKeys = nullptr,
    .DRV_DDProcedureColumns = nullptr,
    .DRV_DDProcedures = nullptr,
    .DRV_DDSpecialColumns = nullptr,
    .DRV_DDStatistics = nullptr,
    .DRV_DDTablePrivileges = nullptr,
    .DRV_DDTables = nullptr,
    .DRV_DDTypeInfo = nullptr,
    .DRV_ExtendedFetch = nullptr,
    .DRV_SetPos = nullptr,
    .DRV_ParamData = nullptr,
    .DRV_PutData = nullptr,
    .DRV_GetLongData = nullptr,
    .DRV_FetchScroll = nullptr,
    .DRV_BulkOperations = nullptr,
    .DRV_Execute2 = nullptr,
    .DRV_ExecDescribe = nullptr,
    .DRV_AllocPrepare = nullptr,
    .DRV_DescribeByFetch = nullptr,
    .DRV_FetchScrollLong = nullptr,
    .DRV_GetLongDataPiece = nullptr,
    .DRV_ExecBatch = nullptr,
    .DRV_Reserved50 = nullptr,
    .DRV_DescribeColsEx = nullptr,
    .DRV_ExecDescribeEx = nullptr,
    .DRV_Cancel = nullptr,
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

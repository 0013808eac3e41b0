// The fake agent's operations, one per slot that the JDBC agent fills and
// one for each slot of an agent with its own cursors and data at execution;
// the fake's table (agent_table_fake.cpp) lists them in slot order.
#pragma once
#include <cstdint>

#include "agent/agent_ops.h"
#include "fake_agent.h"

// Declares the functions behind the fake's operation table, so that the table and the tests can
// name them. Handles pass down a chain: fake_ServerOpen gives the server handle that fake_Connect
// takes, fake_Connect the connection that fake_AllocStmt takes, and that statement goes to the
// prepare, execute, fetch and catalog operations. The signatures must match their slots' types,
// since callers reach them through the table's pointers. Results come back through out-pointers,
// the int returned being the status that a test can script.
FAKE_API int fake_GetProperty(int32_t h, AgentPropId id, void* buf, uint16_t buflen, uint16_t* outlen);
FAKE_API int fake_SetProperty(int32_t h, AgentPropId id, const void* value);
FAKE_API int fake_GetErrors(int32_t h, MSGLIST* out);
FAKE_API int fake_ServerOpen(const AgentServerArgs* args, int32_t* outServer);
FAKE_API int fake_ServerClose(int32_t server);
// A failed connect makes no connection handle, so its error has to be read by giving
// fake_GetErrors the server handle.
FAKE_API int fake_Connect(int32_t server, const AgentConnectInfo* info, int32_t* outConn);
FAKE_API int fake_Disconnect(int32_t conn);
FAKE_API int fake_AllocStmt(int32_t conn, int32_t* outStmt);
FAKE_API int fake_FreeStmt(int32_t stmt);
FAKE_API int fake_GetCursorName(int32_t stmt, char* buf, uint16_t buflen, uint16_t* outlen);
FAKE_API int fake_SetCursorName(int32_t stmt, const char* name);
FAKE_API int fake_Prepare(int32_t stmt, const char* sql);
FAKE_API int fake_SetParamData(int32_t stmt, DATASET* rows);
FAKE_API int fake_Execute(int32_t stmt);
FAKE_API int fake_Reserved14(int32_t stmt, uint16_t a, uint16_t b, void* c);
FAKE_API int fake_DescribeCols(int32_t stmt, uint16_t* count, COLDESC** descs);
FAKE_API int fake_DescribeParams(int32_t stmt, uint16_t* count, COLDESC** descs);
FAKE_API int fake_NativeSql(int32_t conn, const char* sql, char* out, uint16_t outsize, uint16_t* outlen);
FAKE_API int fake_SetParamDescs(int32_t stmt, uint16_t count, const ParamSummary* descs);
FAKE_API int fake_Fetch(int32_t stmt, uint16_t maxRows, DATASET* rows);
FAKE_API int fake_CloseCursor(int32_t stmt);
FAKE_API int fake_Commit(int32_t conn);
FAKE_API int fake_Rollback(int32_t conn);
FAKE_API int fake_GetOpTable(int32_t conn, OpTable* table);
FAKE_API int fake_MoreResults(int32_t stmt);
// The catalog operations that take CatalogArgs share one signature, so one override function fits
// the slot of each; fake_DDTypeInfo needs its own.
FAKE_API int fake_DDColumnPrivileges(int32_t stmt, const CatalogArgs* args);
FAKE_API int fake_DDColumns(int32_t stmt, const CatalogArgs* args);
FAKE_API int fake_DDForeignKeys(int32_t stmt, const CatalogArgs* args);
FAKE_API int fake_DDPrimaryKeys(int32_t stmt, const CatalogArgs* args);
FAKE_API int fake_DDProcedureColumns(int32_t stmt, const CatalogArgs* args);
FAKE_API int fake_DDProcedures(int32_t stmt, const CatalogArgs* args);
FAKE_API int fake_DDSpecialColumns(int32_t stmt, const CatalogArgs* args);
FAKE_API int fake_DDStatistics(int32_t stmt, const CatalogArgs* args);
FAKE_API int fake_DDTablePrivileges(int32_t stmt, const CatalogArgs* args);
FAKE_API int fake_DDTables(int32_t stmt, const CatalogArgs* args);
FAKE_API int fake_DDTypeInfo(int32_t stmt, int sqlType);
// When values holds IND_DAE cells, an update or add answers ER_NEED_DAE first, and the row
// statuses come from the closing fake_ParamData instead.
FAKE_API int fake_SetPos(int32_t stmt, int32_t row, uint16_t operation, uint16_t lock, int16_t** rowStatus,
                         int32_t* count, DATASET* values, int16_t* columns);
// With two rows of two IND_DAE cells each, four calls ask for row one's cells and then row two's,
// and the fifth answers 0. If the first of two parameters is SQL_PARAM_OUTPUT, the rowset's first
// column stands for the second parameter.
FAKE_API int fake_ParamData(int32_t stmt, int32_t* item, int32_t* row, uint16_t** rowStatus, void* unused);
FAKE_API int fake_PutData(int32_t stmt, int32_t type, int16_t indicator, const void* data, int32_t length);
// The rowset's size is no argument: it must be set before as PROP_ROWSET_SIZE. With size 3, row 4
// of a long enough result gives rows 4 to 6.
FAKE_API int fake_FetchScroll(int32_t stmt, ROWSTATUS** rows, int32_t row, int32_t* count, int32_t* resultRows,
                              uint16_t orientation);
FAKE_API int fake_Execute2(int32_t stmt, const char* sql, DATASET* params, uint16_t ndescs,
                           const ParamSummary* descs);
FAKE_API int fake_Execute2Named(int32_t stmt, const char* sql, DATASET* params, uint16_t ndescs,
                                const ParamSummaryNamed* descs);
FAKE_API int fake_DescribeColsEx(int32_t stmt, uint16_t* ncols, int16_t* nattrs, COLDESC** descs,
                                 COLATTR** attrs);
FAKE_API int fake_Cancel(int32_t stmt, uint64_t call);
// The XA operations take the arguments of the X/Open switch routines with the connection handle
// put first.
FAKE_API int fake_XaClose(int32_t conn, const char* xaInfo, int rmid, long flags);
FAKE_API int fake_XaCommit(int32_t conn, const XID* xid, int rmid, long flags);
FAKE_API int fake_XaComplete(int32_t conn, int* handle, int* retval, int rmid, long flags);
FAKE_API int fake_XaEnd(int32_t conn, const XID* xid, int rmid, long flags);
FAKE_API int fake_XaForget(int32_t conn, const XID* xid, int rmid, long flags);
FAKE_API int fake_XaOpen(int32_t conn, int useThread, const char* xaInfo, int rmid, long flags);
FAKE_API int fake_XaPrepare(int32_t conn, const XID* xid, int rmid, long flags);
FAKE_API int fake_XaRecover(int32_t conn, XID* xids, long count, int rmid, long flags);
FAKE_API int fake_XaRollback(int32_t conn, const XID* xid, int rmid, long flags);
FAKE_API int fake_XaStart(int32_t conn, const XID* xid, int rmid, long flags);

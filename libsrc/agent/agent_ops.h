// The agent operation table as a connection holds it. The ODBC layer calls
// every database operation through a binding's table, never the agent by name.
//
// The table has 66 slots in a fixed order that every layer shares: the JDBC
// agent's own table is at the bottom, the cursor library's table over it and
// the XA layer's proxy table on top; each layer copies the table below and
// replaces some slots. An empty slot is a null pointer. Every slot returns an
// ErrCode (0 = success), except the XA slots, which return X/Open XA codes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct AgentConnectInfo;
struct AgentServerArgs;
struct AgentBatchItem;
struct CatalogArgs;
struct COLATTR;
struct COLDESC;
struct DATASET;
struct MSGLIST;
struct ParamSummary;
struct ParamSummaryNamed;
struct ROWSTATUS;
struct XID;
struct OpTable;

// Property id 0xCTGGIIII: handle class, value type, group, item.
using AgentPropId = uint32_t;

struct AgentOps {
    // Agent handles are 32-bit ids; the first argument of every slot but
    // DRV_ServerOpen is one (server, connection or statement, as named).
    int (*DRV_GetProperty)(int32_t handle, AgentPropId id, void* buf, uint16_t buflen, uint16_t* outlen);
    int (*DRV_SetProperty)(int32_t handle, AgentPropId id, const void* value);
    int (*DRV_GetErrors)(int32_t handle, MSGLIST* out);
    int (*DRV_ServerOpen)(const AgentServerArgs* args, int32_t* outServer);
    int (*DRV_ServerClose)(int32_t server);
    int (*DRV_Connect)(int32_t server, const AgentConnectInfo* info, int32_t* outConn);
    int (*DRV_Disconnect)(int32_t conn);
    int (*DRV_AllocStmt)(int32_t conn, int32_t* outStmt);
    int (*DRV_FreeStmt)(int32_t stmt);
    int (*DRV_GetCursorName)(int32_t stmt, char* buf, uint16_t buflen, uint16_t* outlen);
    int (*DRV_SetCursorName)(int32_t stmt, const char* name);
    int (*DRV_Prepare)(int32_t stmt, const char* sql);
    int (*DRV_SetParamData)(int32_t stmt, DATASET* rows);
    int (*DRV_Execute)(int32_t stmt);
    int (*DRV_Reserved14)(int32_t stmt, uint16_t a, uint16_t b, void* c);
    int (*DRV_DescribeCols)(int32_t stmt, uint16_t* count, COLDESC** descs);
    int (*DRV_DescribeParams)(int32_t stmt, uint16_t* count, COLDESC** descs);
    int (*DRV_NativeSql)(int32_t conn, const char* sql, char* out, uint16_t outsize, uint16_t* outlen);
    int (*DRV_SetParamDescs)(int32_t stmt, uint16_t count, const ParamSummary* descs);
    int (*DRV_Fetch)(int32_t stmt, uint16_t maxRows, DATASET* rows);
    int (*DRV_CloseCursor)(int32_t stmt);
    int (*DRV_Commit)(int32_t conn);
    int (*DRV_Rollback)(int32_t conn);
    int (*GetOpTable)(int32_t conn, OpTable* table);
    int (*DRV_MoreResults)(int32_t stmt);
    int (*DRV_DDColumnPrivileges)(int32_t stmt, const CatalogArgs* args);
    int (*DRV_DDColumns)(int32_t stmt, const CatalogArgs* args);
    int (*DRV_DDForeignKeys)(int32_t stmt, const CatalogArgs* args);
    int (*DRV_DDPrimaryKeys)(int32_t stmt, const CatalogArgs* args);
    int (*DRV_DDProcedureColumns)(int32_t stmt, const CatalogArgs* args);
    int (*DRV_DDProcedures)(int32_t stmt, const CatalogArgs* args);
    int (*DRV_DDSpecialColumns)(int32_t stmt, const CatalogArgs* args);
    int (*DRV_DDStatistics)(int32_t stmt, const CatalogArgs* args);
    int (*DRV_DDTablePrivileges)(int32_t stmt, const CatalogArgs* args);
    int (*DRV_DDTables)(int32_t stmt, const CatalogArgs* args);
    int (*DRV_DDTypeInfo)(int32_t stmt, int sqlType);
    // 36 to 42: empty in the JDBC agent's table; the cursor library fills
    // 36, 37, 41 and 42.
    int (*DRV_ExtendedFetch)(int32_t stmt, ROWSTATUS** rows, int32_t row, int32_t* count, int32_t* resultRows);
    int (*DRV_SetPos)(int32_t stmt, int32_t row, uint16_t operation, uint16_t lock, int16_t** rowStatus,
                      int32_t* count, DATASET* values, int16_t* bindInfo);
    // Data at execution the agent asks for itself: which item (parameter
    // index, or place in a positioned operation's column list) and row it
    // wants next, answering ER_NEED_DAE; and one piece of that item, of a
    // storage type (BindType), NULL or not (indicator IND_NULL or IND_VALUE).
    int (*DRV_ParamData)(int32_t stmt, int32_t* item, int32_t* row, uint16_t** rowStatus, void* unused);
    int (*DRV_PutData)(int32_t stmt, int32_t type, int16_t indicator, const void* data, int32_t length);
    int (*DRV_GetLongData)(int32_t stmt, uint32_t column, uint32_t row, uint32_t maxBytes, void** data,
                           int32_t* size, int32_t* type, int32_t* remaining);
    int (*DRV_FetchScroll)(int32_t stmt, ROWSTATUS** rows, int32_t row, int32_t* count, int32_t* resultRows,
                           uint16_t orientation);
    int (*DRV_BulkOperations)(int32_t stmt, uint16_t operation, int32_t* bookmarks, uint16_t count,
                              DATASET* values, uint16_t* columns, uint16_t ncolumns, int16_t** rowStatus,
                              int16_t* statusCount, ROWSTATUS** fetched);
    int (*DRV_Execute2)(int32_t stmt, const char* sql, DATASET* params, uint16_t ndescs, const ParamSummary* descs);
    // 44 to 50, 52, 54 and 65: empty in the JDBC agent's table.
    int (*DRV_ExecDescribe)(int32_t stmt, const char* sql, DATASET* params, uint16_t ndescs,
                            const ParamSummary* descs, int32_t* rowsetSize, uint16_t* ncols, COLDESC** cols,
                            uint16_t* nparams, COLDESC** paramDescs, int32_t* rowCount);
    int (*DRV_AllocPrepare)(int32_t conn, const char* sql, int concurrency, int cursorType, int32_t* outStmt);
    int (*DRV_DescribeByFetch)(int32_t stmt, uint16_t* count, COLDESC** descs, DATASET* layout);
    int (*DRV_FetchScrollLong)(int32_t stmt, ROWSTATUS** rows, int32_t row, int32_t* count, int32_t* resultRows,
                               uint16_t orientation);
    int (*DRV_GetLongDataPiece)(int32_t stmt, uint32_t column, uint32_t row, uint32_t maxBytes, void** data,
                                int32_t* size, int32_t* type, int32_t* remaining);
    int (*DRV_ExecBatch)(int32_t stmt, uint16_t count, AgentBatchItem* items, int16_t* outCount,
                         int32_t** rowCounts);
    int (*DRV_Reserved50)(int32_t handle);
    int (*DRV_DescribeColsEx)(int32_t stmt, uint16_t* ncols, int16_t* nattrs, COLDESC** descs, COLATTR** attrs);
    int (*DRV_ExecDescribeEx)(int32_t stmt, const char* sql, DATASET* params, uint16_t ndescs,
                              const ParamSummary* descs, int32_t* rowsetSize, uint16_t* ncols, COLDESC** cols,
                              uint16_t* nparams, COLDESC** paramDescs, int16_t* nattrs, COLATTR** attrs,
                              int32_t* rowCount);
    // call: the application's call it stops (AgentCallNumber of the thread
    // that runs it); 0 stops none, and only ends an exchange of data at
    // execution.
    int (*DRV_Cancel)(int32_t stmt, uint64_t call);
    int (*DRV_Execute2Named)(int32_t stmt, const char* sql, DATASET* params, uint16_t ndescs,
                             const ParamSummaryNamed* descs);
    // XA slots: X/Open codes; DRV_XaRecover returns a count on success.
    int (*DRV_XaClose)(int32_t conn, const char* xaInfo, int rmid, long flags);
    int (*DRV_XaCommit)(int32_t conn, const XID* xid, int rmid, long flags);
    int (*DRV_XaComplete)(int32_t conn, int* handle, int* retval, int rmid, long flags);
    int (*DRV_XaEnd)(int32_t conn, const XID* xid, int rmid, long flags);
    int (*DRV_XaForget)(int32_t conn, const XID* xid, int rmid, long flags);
    int (*DRV_XaOpen)(int32_t conn, int useThread, const char* xaInfo, int rmid, long flags);
    int (*DRV_XaPrepare)(int32_t conn, const XID* xid, int rmid, long flags);
    int (*DRV_XaRecover)(int32_t conn, XID* xids, long count, int rmid, long flags);
    int (*DRV_XaRollback)(int32_t conn, const XID* xid, int rmid, long flags);
    int (*DRV_XaStart)(int32_t conn, const XID* xid, int rmid, long flags);
    int (*DRV_SetParamDescsNamed)(int32_t stmt, uint16_t count, const ParamSummaryNamed* descs);
};

// Slot numbers, for the layers that copy and replace slots by position.
enum AgentSlot : int {
    SLOT_DRV_GetProperty = 0,
    SLOT_DRV_SetProperty = 1,
    SLOT_DRV_GetErrors = 2,
    SLOT_DRV_ServerOpen = 3,
    SLOT_DRV_ServerClose = 4,
    SLOT_DRV_Connect = 5,
    SLOT_DRV_Disconnect = 6,
    SLOT_DRV_AllocStmt = 7,
    SLOT_DRV_FreeStmt = 8,
    SLOT_DRV_GetCursorName = 9,
    SLOT_DRV_SetCursorName = 10,
    SLOT_DRV_Prepare = 11,
    SLOT_DRV_SetParamData = 12,
    SLOT_DRV_Execute = 13,
    SLOT_DRV_Reserved14 = 14,
    SLOT_DRV_DescribeCols = 15,
    SLOT_DRV_DescribeParams = 16,
    SLOT_DRV_NativeSql = 17,
    SLOT_DRV_SetParamDescs = 18,
    SLOT_DRV_Fetch = 19,
    SLOT_DRV_CloseCursor = 20,
    SLOT_DRV_Commit = 21,
    SLOT_DRV_Rollback = 22,
    SLOT_GetOpTable = 23,
    SLOT_DRV_MoreResults = 24,
    SLOT_DRV_DDColumnPrivileges = 25,
    SLOT_DRV_DDColumns = 26,
    SLOT_DRV_DDForeignKeys = 27,
    SLOT_DRV_DDPrimaryKeys = 28,
    SLOT_DRV_DDProcedureColumns = 29,
    SLOT_DRV_DDProcedures = 30,
    SLOT_DRV_DDSpecialColumns = 31,
    SLOT_DRV_DDStatistics = 32,
    SLOT_DRV_DDTablePrivileges = 33,
    SLOT_DRV_DDTables = 34,
    SLOT_DRV_DDTypeInfo = 35,
    SLOT_DRV_ExtendedFetch = 36,
    SLOT_DRV_SetPos = 37,
    SLOT_DRV_ParamData = 38,
    SLOT_DRV_PutData = 39,
    SLOT_DRV_GetLongData = 40,
    SLOT_DRV_FetchScroll = 41,
    SLOT_DRV_BulkOperations = 42,
    SLOT_DRV_Execute2 = 43,
    SLOT_DRV_ExecDescribe = 44,
    SLOT_DRV_AllocPrepare = 45,
    SLOT_DRV_DescribeByFetch = 46,
    SLOT_DRV_FetchScrollLong = 47,
    SLOT_DRV_GetLongDataPiece = 48,
    SLOT_DRV_ExecBatch = 49,
    SLOT_DRV_Reserved50 = 50,
    SLOT_DRV_DescribeColsEx = 51,
    SLOT_DRV_ExecDescribeEx = 52,
    SLOT_DRV_Cancel = 53,
    SLOT_DRV_Execute2Named = 54,
    SLOT_DRV_XaClose = 55,
    SLOT_DRV_XaCommit = 56,
    SLOT_DRV_XaComplete = 57,
    SLOT_DRV_XaEnd = 58,
    SLOT_DRV_XaForget = 59,
    SLOT_DRV_XaOpen = 60,
    SLOT_DRV_XaPrepare = 61,
    SLOT_DRV_XaRecover = 62,
    SLOT_DRV_XaRollback = 63,
    SLOT_DRV_XaStart = 64,
    SLOT_DRV_SetParamDescsNamed = 65,
    AGENT_OPS_SLOTS = 66
};

// Any slot's pointer seen without its type, for copies and checks by position.
using AgentOpFn = void (*)();

static_assert(sizeof(AgentOps) == AGENT_OPS_SLOTS * sizeof(AgentOpFn), "one pointer per slot, no padding");
#define ZDX_AGENT_SLOT_AT(field) \
    static_assert(offsetof(AgentOps, field) == SLOT_##field * sizeof(AgentOpFn), "slot order of " #field)
ZDX_AGENT_SLOT_AT(DRV_GetProperty); ZDX_AGENT_SLOT_AT(DRV_SetProperty); ZDX_AGENT_SLOT_AT(DRV_GetErrors);
ZDX_AGENT_SLOT_AT(DRV_ServerOpen); ZDX_AGENT_SLOT_AT(DRV_ServerClose); ZDX_AGENT_SLOT_AT(DRV_Connect);
ZDX_AGENT_SLOT_AT(DRV_Disconnect); ZDX_AGENT_SLOT_AT(DRV_AllocStmt); ZDX_AGENT_SLOT_AT(DRV_FreeStmt);
ZDX_AGENT_SLOT_AT(DRV_GetCursorName); ZDX_AGENT_SLOT_AT(DRV_SetCursorName); ZDX_AGENT_SLOT_AT(DRV_Prepare);
ZDX_AGENT_SLOT_AT(DRV_SetParamData); ZDX_AGENT_SLOT_AT(DRV_Execute); ZDX_AGENT_SLOT_AT(DRV_Reserved14);
ZDX_AGENT_SLOT_AT(DRV_DescribeCols); ZDX_AGENT_SLOT_AT(DRV_DescribeParams); ZDX_AGENT_SLOT_AT(DRV_NativeSql);
ZDX_AGENT_SLOT_AT(DRV_SetParamDescs); ZDX_AGENT_SLOT_AT(DRV_Fetch); ZDX_AGENT_SLOT_AT(DRV_CloseCursor);
ZDX_AGENT_SLOT_AT(DRV_Commit); ZDX_AGENT_SLOT_AT(DRV_Rollback); ZDX_AGENT_SLOT_AT(GetOpTable);
ZDX_AGENT_SLOT_AT(DRV_MoreResults); ZDX_AGENT_SLOT_AT(DRV_DDColumnPrivileges); ZDX_AGENT_SLOT_AT(DRV_DDColumns);
ZDX_AGENT_SLOT_AT(DRV_DDForeignKeys); ZDX_AGENT_SLOT_AT(DRV_DDPrimaryKeys);
ZDX_AGENT_SLOT_AT(DRV_DDProcedureColumns); ZDX_AGENT_SLOT_AT(DRV_DDProcedures);
ZDX_AGENT_SLOT_AT(DRV_DDSpecialColumns); ZDX_AGENT_SLOT_AT(DRV_DDStatistics);
ZDX_AGENT_SLOT_AT(DRV_DDTablePrivileges); ZDX_AGENT_SLOT_AT(DRV_DDTables); ZDX_AGENT_SLOT_AT(DRV_DDTypeInfo);
ZDX_AGENT_SLOT_AT(DRV_ExtendedFetch); ZDX_AGENT_SLOT_AT(DRV_SetPos); ZDX_AGENT_SLOT_AT(DRV_ParamData);
ZDX_AGENT_SLOT_AT(DRV_PutData); ZDX_AGENT_SLOT_AT(DRV_GetLongData); ZDX_AGENT_SLOT_AT(DRV_FetchScroll);
ZDX_AGENT_SLOT_AT(DRV_BulkOperations); ZDX_AGENT_SLOT_AT(DRV_Execute2); ZDX_AGENT_SLOT_AT(DRV_ExecDescribe);
ZDX_AGENT_SLOT_AT(DRV_AllocPrepare); ZDX_AGENT_SLOT_AT(DRV_DescribeByFetch);
ZDX_AGENT_SLOT_AT(DRV_FetchScrollLong); ZDX_AGENT_SLOT_AT(DRV_GetLongDataPiece);
ZDX_AGENT_SLOT_AT(DRV_ExecBatch); ZDX_AGENT_SLOT_AT(DRV_Reserved50); ZDX_AGENT_SLOT_AT(DRV_DescribeColsEx);
ZDX_AGENT_SLOT_AT(DRV_ExecDescribeEx); ZDX_AGENT_SLOT_AT(DRV_Cancel); ZDX_AGENT_SLOT_AT(DRV_Execute2Named);
ZDX_AGENT_SLOT_AT(DRV_XaClose); ZDX_AGENT_SLOT_AT(DRV_XaCommit); ZDX_AGENT_SLOT_AT(DRV_XaComplete);
ZDX_AGENT_SLOT_AT(DRV_XaEnd); ZDX_AGENT_SLOT_AT(DRV_XaForget); ZDX_AGENT_SLOT_AT(DRV_XaOpen);
ZDX_AGENT_SLOT_AT(DRV_XaPrepare); ZDX_AGENT_SLOT_AT(DRV_XaRecover); ZDX_AGENT_SLOT_AT(DRV_XaRollback);
ZDX_AGENT_SLOT_AT(DRV_XaStart); ZDX_AGENT_SLOT_AT(DRV_SetParamDescsNamed);
#undef ZDX_AGENT_SLOT_AT

// The slot at a position, untyped (null when the slot is empty or the
// position is outside the table).
inline AgentOpFn AgentOpsSlot(const AgentOps* table, int slot)
{
    AgentOpFn fn = nullptr;
    if (table && slot >= 0 && slot < AGENT_OPS_SLOTS)
        std::memcpy(&fn, reinterpret_cast<const unsigned char*>(table) + slot * sizeof(AgentOpFn), sizeof fn);
    return fn;
}

constexpr int32_t AGENT_FLAG_CALLERFREESPARAMS = 0x1;
constexpr int32_t AGENT_FLAG_THREADSAFE = 0x2;

struct AgentBinding {
    int32_t flags;
    const AgentOps* ops;   // the outermost table; never written through
};

// The JDBC agent's own table. It is linked into each driver library on its
// own (in no layer), so that a test build can link a fake agent's table
// under this name instead; the driver's start-up registers it.
extern const AgentOps g_jdbcAgentOps;

// One C type of the agent's type table: what the agent can convert for it.
struct OpTableEntry {
    int32_t ctype;    // SQL_C_* type
    int32_t limit;    // length limit, 0 = none
    uint32_t flags;   // flag word; the driver-information code tests its bits
};

// Request and answer of the agent's GetOpTable slot: the caller puts the
// type it asks for (1: the type table) into type. The entries belong to the
// agent and are never freed by the caller.
struct OpTable {
    int16_t type;     // 0 = absent
    int32_t count;
    const OpTableEntry* entries;
};

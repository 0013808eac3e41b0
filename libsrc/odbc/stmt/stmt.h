// The statement object behind a statement handle id: its agent statement,
// options, descriptions, bindings, row block and data-at-execution state,
// and the operations the entry workers and the data path share.
#pragma once
#include <cstdint>

#include "agent/agent_attr.h"
#include "agent/agent_items.h"
#include "agent/scctx.h"
#include "odbc/handles/diagmsg.h"
#include "odbc/handles/handle_id.h"
#include "rowset/dataset.h"
#include "rowset/getdata.h"

struct AgentBinding;
struct COLDESC;
struct Conn;
struct Desc;
struct HASHTAB;

constexpr int32_t STMT_MAGIC = 0x3344;

// st_flags
constexpr uint16_t STF_PREPARED = 0x1;
constexpr uint16_t STF_RESULT_OPEN = 0x2;
constexpr uint16_t STF_NEEDBIND = 0x4;
constexpr uint16_t STF_SUMMARIES_SENT = 0x8;
constexpr uint16_t STF_DESCRIBED = 0x10;     // the result's descriptions were asked for
constexpr uint16_t STF_ATTRS_LATER = 0x20;   // the result's further column attributes are read when first wanted

// The statement's state (st_state); with STF_PREPARED and STF_RESULT_OPEN
// it says which calls it takes. StmtEnter moves it.
enum class StmtState : int32_t {
    Freed = 0,
    Allocated = 1,   // no text, or its result closed (STF_PREPARED: the prepared text stays)
    Prepared = 2,    // prepared, or holding a result (STF_RESULT_OPEN)
};

// What moves a statement.
enum class StmtEvent : uint8_t {
    Allocate,        // made on its connection
    Unprepare,       // a new text replaces the prepared one
    Prepare,         // the agent prepared the text
    OpenResult,      // an execute or a catalog function gave a result
    DropResult,      // an execute closes the result it replaces
    Close,           // SQLFreeStmt (SQL_CLOSE) and every close of a result
    Free,
};

// st_daeState
constexpr uint16_t DAE_NONE = 0;
constexpr uint16_t DAE_EXEC_PENDING = 1;
constexpr uint16_t DAE_SETPOS_PENDING = 2;   // SQLSetPos waits for bound-column data
constexpr uint16_t DAE_BULK_PENDING = 3;     // SQLBulkOperations waits for bound-column data
constexpr uint16_t DAE_EXEC_READY = 7;
constexpr uint16_t DAE_SETPOS_READY = 8;     // the next SQLParamData runs the saved SQLSetPos
constexpr uint16_t DAE_BULK_READY = 9;       // the next SQLParamData runs the saved bulk operation

// Effective binding of one column (or output parameter) as GetColumn reads it.
struct ColBinding {
    uint16_t cb_column;      // 0 = bookmark column
    int16_t cb_cType;        // SQL_C_* type, 99 SQL_C_DEFAULT or -99 SQL_ARD_TYPE
    int16_t cb_scale;        // fraction digits (output parameters only)
    int16_t cb_sqlType;      // SQL type (output parameters only)
    void* cb_data;
    int64_t cb_bufLen;
    int64_t* cb_lenPtr;
    int64_t* cb_indPtr;      // may equal cb_lenPtr
    uint32_t cb_daeCount;
    void** cb_daeBufs;
    int64_t* cb_daeLens;
};

struct ColBindNode {
    ColBindNode* next;
    ColBinding cb;
};

// One parameter binding (slot number - 1 of st_params).
struct ParamBinding {
    uint16_t pb_number;      // 0 in a slot never bound
    int16_t pb_cType;        // SQL_C_DEFAULT already resolved
    int64_t pb_cSize;        // fixed size of the C type, -3 for character, wide and binary
    int16_t pb_sqlType;
    uint64_t pb_colSize;
    int16_t pb_digits;
    void* pb_data;           // also the token SQLParamData hands out
    int64_t* pb_lenPtr;
    int64_t* pb_indPtr;
    int64_t pb_bufLen;
    int16_t pb_ioType;       // SQL_PARAM_INPUT 1, INPUT_OUTPUT 2, OUTPUT 4
    uint64_t pb_daeCount;    // data-at-execution buffers, one per parameter set
    void** pb_daeBufs;
    int64_t* pb_daeLens;
};

struct Stmt {
    int32_t st_magic;            // STMT_MAGIC while alive, -1 once freed
    HandleId st_handle;
    int32_t st_error;            // pending ErrCode
    StmtState st_state;
    DiagMsg* st_msgs;
    Stmt* st_next;
    Conn* st_conn;
    int32_t st_number;
    AgentBinding* st_agent;      // the connection's cn_agent
    int32_t st_hStmt;
    StmtOptions st_options;      // its options kept by the ODBC layer (attr_rows.inc)
    uint16_t st_flags;           // STF_*
    int32_t st_isSelect;
    int32_t st_isUpdateDelete;   // an UPDATE or DELETE: no row changed answers SQL_NO_DATA (ODBC 3)
    int32_t st_paramDescsDone;
    uint16_t st_nparams;
    COLDESC* st_paramDescs;
    uint16_t st_nInParams;
    uint16_t st_nOutParams;
    uint16_t st_nInOutParams;
    int32_t st_paramDirByBinding;  // a parameter's direction is the binding's
    uint16_t st_ncols;
    COLDESC* st_colDescs;
    DATASET st_rowBlock;         // the fetched row block
    uint16_t st_rowsPerBlock;
    uint32_t st_rowIndex;        // next row of the block to hand out
    uint64_t st_rowNumber;       // rows handed out by a forward-only cursor
    ColBindNode* st_boundCols;
    ParamBinding* st_params;
    uint16_t st_paramCap;
    ParamSummary* st_paramSummaries;
    uint16_t st_daeState;
    int16_t st_daeNext;
    uint16_t st_daeCur;
    uint32_t st_daeScanRow;
    uint32_t st_daeRow;
    uint64_t st_paramsetSize;
    uint64_t* st_paramsProcessed;
    uint64_t* st_rowsFetchedPtr;
    void* st_bookmarkPtr;
    GETDATA_STATE st_getData;
    SCCTX st_cursor;
    Desc* st_implARD;
    Desc* st_implAPD;
    Desc* st_ARD;
    Desc* st_APD;
    Desc* st_IRD;
    Desc* st_IPD;
    int16_t st_diagRecNo;
    HASHTAB* st_colInfoHash;     // extra column attributes (101 buckets, 4-byte keys)
    int32_t st_metadataId;       // SQL_ATTR_METADATA_ID: catalog names are identifiers
    // A bulk operation waiting for bound-column data: its operation, the
    // columns it writes and the bookmarks it names (owned).
    uint16_t st_bulkOp;
    uint16_t* st_colList;
    uint16_t st_colListCount;
    int32_t* st_bookmarks;
    // Data at execution asked for by the agent itself (cn_hasV2DAE): the item
    // the agent last asked for (parameter index from 0, or the column number
    // of a positioned operation; -1 before its first request); the sets an
    // execute sent; the parameter rowset while the agent waits for data, when
    // the caller frees it.
    int32_t st_v2DaeItem;
    uint32_t st_v2Sets;
    DATASET* st_v2Params;
    // A positioned operation waiting for the agent: its values and column
    // list when the caller frees them, the columns it writes (a copy of our
    // own) and the statuses the agent handed back (owned).
    DATASET* st_setPosValues;
    int16_t* st_setPosList;
    uint16_t* st_setPosCols;
    uint16_t st_setPosColCount;
    int16_t* st_v2RowStatus;
    int32_t st_v2RowCount;
};

// ---- life ------------------------------------------------------------------

// A new statement of an open connection with its agent statement, cursor
// context and implicit descriptors, registered in g_stmtTable; null with
// cn_error set on failure (nothing is left behind).
Stmt* StmtNew(Conn* conn);
// SQL_CLOSE: the open result goes, the statement stays prepared.
void StmtClose(Stmt* stmt);
// Frees the statement and all it owns (after StmtClose); unregisters it
// under the handle lock.
void StmtFree(Stmt* stmt);
void StmtAddMessage(Stmt* stmt, const char* text, int32_t native);

// Moves the statement's state and flags by the event; an event its state
// does not take leaves both.
void StmtEnter(Stmt* stmt, StmtEvent event);
// Prepared, or holding a result.
inline bool StmtIsPrepared(const Stmt* s) { return s->st_state == StmtState::Prepared; }
// Holding a result that is open.
inline bool StmtResultOpen(const Stmt* s) { return StmtIsPrepared(s) && (s->st_flags & STF_RESULT_OPEN); }
// Prepared, or closed after a prepare: its parameters are described.
inline bool StmtHasText(const Stmt* s) { return StmtIsPrepared(s) || (s->st_flags & STF_PREPARED); }
// Allocated: neither prepared nor holding a result.
inline bool StmtIsIdle(const Stmt* s) { return s->st_state == StmtState::Allocated; }

char* StmtPopMessage(Stmt* stmt, int32_t* native);
// Moves the agent's messages of the statement, then of its connection, onto
// st_msgs; non-zero when any came.
int StmtCollectErrors(Stmt* stmt);
// Stores an agent failure: the code in st_error and the agent's messages on
// the statement. Returns SQL_ERROR.
int StmtAgentFail(Stmt* stmt, int code);

// ---- bindings ----------------------------------------------------------------

// Adds or replaces the node of binding->cb_column; 0 or ER_NO_MEMORY.
int StmtBindColumn(Stmt* stmt, const ColBinding* binding);
void StmtUnbindColumn(Stmt* stmt, uint16_t column);
// Unbinds the columns numbered above n (the bookmark column stays).
void StmtUnbindColumnsAbove(Stmt* stmt, int n);
// Drops the parameter bindings numbered above n.
void StmtUnbindParamsAbove(Stmt* stmt, int n);
// SQL_UNBIND: every column binding, and the ARD's records.
void StmtUnbindAll(Stmt* stmt);
// Every column binding of the statement goes, with its data-at-execution
// buffers; the ARD is left as it is (it may be an explicit descriptor that
// other statements share).
void StmtDropBindings(Stmt* stmt);
ColBinding* StmtFindBoundCol(int column, Stmt* stmt);
// Stores a parameter binding; 0, ER_BAD_PARAM_NUMBER or ER_NO_MEMORY.
int StmtSetParam(Stmt* stmt, const ParamBinding* binding);
// SQL_RESET_PARAMS.
void StmtResetParams(Stmt* stmt);
// Parameter binding n (1-based), or null beyond the array.
ParamBinding* StmtGetParam(int n, Stmt* stmt);
// Drops the pieces of the last data-at-execution exchange; with `exchange`,
// fresh arrays for every parameter slot. 0 or ER_NO_MEMORY.
int StmtAllocParamRows(Stmt* stmt, bool exchange);
int StmtSetParamsetSize(Stmt* stmt, uint64_t size, uint64_t* processed);

// ---- descriptions --------------------------------------------------------------

// The result's descriptions, asked of the agent once per result; null with
// st_error set when there are none.
COLDESC* StmtDescribeResult(Stmt* stmt);
// Reads the further column attributes of the described result (the agent's
// extended describe) when StmtDescribeResult left them for later: a fetch
// never needs them, SQLColAttribute and the IRD do. False with st_error set
// when the agent fails.
bool StmtLoadColAttrs(Stmt* stmt);
// Column n's description (0: the bookmark column while bookmarks are on;
// that one is the statement's own, kept until the next describe).
COLDESC* StmtGetColDesc(Stmt* stmt, int column);
COLDESC* StmtGetParamDesc(Stmt* stmt, int param);
void StmtFreeResultCols(Stmt* stmt);
// Forgets the column attributes the extended describe kept, and that they
// were left for later.
void StmtDropColAttrs(Stmt* stmt);
void StmtFreeParamDescs(Stmt* stmt);
int StmtGetRowCount(Stmt* stmt, int64_t* out);
int StmtNumResultCols(Stmt* stmt, int16_t* out);
int StmtNumParams(Stmt* stmt, int16_t* out);
// Counts the parameters by direction from their descriptions. A parameter
// of unknown direction ("*U") takes its binding's at execute; at prepare it
// ends the count.
void StmtCountParams(Stmt* stmt, bool atExecute = true);

// ---- row block -------------------------------------------------------------------

// Empties the row block and resets the GetData state; 0.
int StmtFreeRows(Stmt* stmt);
// StmtFreeRows with the block's buffers kept (none of its rows) for the
// next fetch to refill.
void StmtEmptyRows(Stmt* stmt);
// For a result that closes: StmtEmptyRows while the block is small,
// StmtFreeRows otherwise.
void StmtFreeRowsKeepBuffers(Stmt* stmt);

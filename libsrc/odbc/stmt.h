// The statement object behind a statement handle id. The statement data path
// adds its own fields (row block position, data at execution, positioned
// operations) below the ones the core keeps.
#pragma once
#include <cstdint>

#include "odbc/diagmsg.h"
#include "odbc/handle_id.h"
#include "rowset/getdata.h"
#include "scrs/scctx.h"

struct AgentBinding;
struct COLDESC;
struct Conn;
struct DATASET;
struct Desc;
struct HASHTAB;
struct ParamBinding;

constexpr int32_t STMT_MAGIC = 0x3344;

// st_flags
constexpr uint16_t STF_PREPARED = 0x1;
constexpr uint16_t STF_RESULT_OPEN = 0x2;
constexpr uint16_t STF_NEEDBIND = 0x4;
constexpr uint16_t STF_SUMMARIES_SENT = 0x8;

// What the agent is told of one parameter binding; compared to decide
// whether the agent needs the parameter types again.
struct ParamSummary {
    int32_t pb_sqlType;
    int32_t pb_cType;
    int32_t pb_colSize;
    int16_t pb_digits;
    int16_t pb_ioType;
};

// Effective binding of one column (or output parameter) as GetColumn reads it.
struct ColBinding {
    uint16_t cb_column;      // 0 = bookmark column
    int16_t cb_cType;        // SQL_C_* type, 99 SQL_C_DEFAULT or -99 SQL_ARD_TYPE
    int16_t cb_scale;        // fraction digits (output parameters only)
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

struct StmtOptions {
    int32_t queryTimeout;
    int32_t maxLength;
    int32_t maxRows;
    int32_t bindType;
    int32_t noScan;
    int32_t asyncEnable;
};

struct Stmt {
    int32_t st_magic;            // STMT_MAGIC while alive, -1 once freed
    HandleId st_handle;
    int32_t st_error;            // pending ErrCode
    int32_t st_state;            // 0 freed, 1 allocated, 2 prepared or holding a result
    DiagMsg* st_msgs;
    Stmt* st_next;
    Conn* st_conn;
    int32_t st_number;
    AgentBinding* st_agent;      // the connection's cn_agent
    int32_t st_hStmt;
    StmtOptions st_options;
    uint16_t st_flags;           // STF_*; higher bits belong to the data path
    int32_t st_isSelect;
    int32_t st_paramDescsDone;
    uint16_t st_nparams;
    COLDESC* st_paramDescs;
    uint16_t st_ncols;
    COLDESC* st_colDescs;
    DATASET* st_rowBlock;        // the fetched row block
    uint16_t st_rowsPerBlock;
    uint32_t st_rowIndex;        // current row within the block
    ColBindNode* st_boundCols;
    ParamBinding* st_params;
    uint16_t st_paramCap;
    ParamSummary* st_paramSummaries;
    uint16_t st_daeState;
    uint64_t st_paramsetSize;
    uint64_t* st_paramsProcessed;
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
};

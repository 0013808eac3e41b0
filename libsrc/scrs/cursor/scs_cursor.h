// The cursor library's working state of one agent statement, kept behind
// the agent-level cursor context (JdbcStmt.js_cursor.sc_lib), and the
// routines its parts share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <sqlext.h>

#include "odbc/stmt/stmt.h"
#include "rowset/dataset.h"
#include "scrs/cursor/cache/dsc.h"
#include "scrs/cursor/scr_analyse.h"
#include "scrs/scctx.h"

struct AgentBinding;
struct AgentOps;
struct COLDESC;
struct JdbcStmt;

// A key column as the cursor writes it into SQL.
struct SCCOL {
    std::string name;        // the column name, quoted when the connection quotes identifiers
    std::string ref;         // the reference text used in statements
    int table = 0;           // its table's place in the FROM list
    int16_t sqlType = 0;
    int32_t precision = 0;
    int16_t scale = 0;
};

// One ordering position of a dynamic cursor: an ORDER BY item or a key column.
struct SCORDERPOS {
    std::string expr;        // written into SQL as it stands
    bool desc = false;
    bool key = false;        // a key column: never NULL
    int column = 0;          // column of the key-window rows holding its value
};

// ScsCursor.flags
constexpr uint32_t SCL_EXECUTED = 0x1;       // passed through the layer's prepare or execute
constexpr uint32_t SCL_RESULT_CACHED = 0x2;  // the static result is being read into the snapshot
constexpr uint32_t SCL_REPREPARE = 0x4;      // the user statement must be prepared again
constexpr uint32_t SCL_PARAMS_SAVED = 0x8;   // the user's parameter values are kept
constexpr uint32_t SCL_ANALYSED = 0x10;
constexpr uint32_t SCL_SNAPSHOT_DONE = 0x20; // the snapshot holds the whole result
constexpr uint32_t SCL_BY_KEY = 0x40;        // rows are read by key (keyset, dynamic, mixed)

struct ScsCursor {
    SCCTX* sc = nullptr;
    JdbcStmt* owner = nullptr;
    uint32_t flags = 0;
    // Agent answers read at set-up.
    int32_t needBind = 0;
    int32_t hasParamOp = 0;
    int32_t maxParams = 255;
    char quoteChar = 0;
    int16_t nullCollation = SQL_NC_HIGH;
    // The analysed statement.
    std::string sql;
    SCRSQL main;
    int32_t paramsInSelect = 0;   // markers of the select list
    int32_t paramsBeforeWhere = 0;   // markers of the select list and the FROM list
    std::vector<SCCOL> keys;
    std::vector<SCORDERPOS> ordering;
    int32_t hstmtKeys = 0;
    int32_t hstmtValues = 0;
    std::string preparedValues;   // text last prepared on hstmtValues
    // Keyset: keys in memory or in the cache files, a status and a value
    // digest per key.
    DSC keyCache{};
    DATASET keyRows{};
    int32_t keyWindowStart = 0;
    std::vector<int16_t> keyStatus;
    std::vector<uint64_t> rowDigest;
    COLDESC* keyDescs = nullptr;
    uint16_t nKeyDescs = 0;
    // Dynamic and mixed: the current window's keys, ordering values behind them.
    DATASET window{};
    bool windowAtEnd = false;
    // Static snapshot.
    SS* ss = nullptr;
    // The application's parameters.
    DATASET* userParams = nullptr;
    std::vector<ParamSummary> userParamDescs;
};

// The cursor state of an agent statement, or null (an agent without the
// JDBC agent's records: the layer then only passes calls through).
ScsCursor* ScsLookup(int32_t stmt);
// The table below the layer.
const AgentOps* ScsLower();
AgentBinding* ScsLowerBinding();

bool ScsScrollable(const SCCTX* sc);
bool ScsDynamicLike(const SCCTX* sc);
// Moves the helper statements' messages onto the user's statement.
void ScsCollectErrors(ScsCursor* c);
// Posts a code on the user's statement.
int ScsPost(ScsCursor* c, int code);

// One cell copied from one dataset to another of the same column type
// (long values duplicated).
int ScsCopyCell(DATASET* to, int tcol, int32_t trow, const DATASET* from, int fcol, int32_t frow);
bool ScsCellsEqual(const DATASET* a, int acol, int32_t arow, const DATASET* b, int bcol, int32_t brow);
// Digest of a row's columns from `first` on.
uint64_t ScsRowDigest(const DATASET* ds, int first, int32_t row);

// A parameter of a generated statement: a cell and its description.
struct ScsParam {
    const DATASET* ds;
    int col;
    int32_t row;
    ParamSummary desc;
};
// The user's parameters around the generated ones: the user's markers
// [0, keep) are dropped below `dropBefore`, generated ones go in at
// `insertAt` (a marker index of the user's statement).
int ScsRunHelper(ScsCursor* c, int32_t hstmt, const std::string& text, int32_t dropBefore, int32_t insertAt,
                 const std::vector<ScsParam>& generated);
// Every row of a helper statement's result into rows (appended).
int ScsFetchAll(ScsCursor* c, int32_t hstmt, DATASET* rows);

// Keysets (scs_keyset.cpp).
int KS_GetKeyColDescs(ScsCursor* c);
int KS_GetKeySet(ScsCursor* c);
// Reads the rows of keys[first, first + n) of `keys` into *out (one row per
// key, in key order; a key whose row is gone gives an empty row) with
// statuses. `statusBase` (or null) holds the persistent status per key.
int KS_FetchByKeys(ScsCursor* c, const DATASET* keys, int32_t first, int32_t n, DATASET** out,
                   std::vector<int16_t>* statuses, int32_t absoluteFirst);
std::string KS_KeyList(const ScsCursor* c);
std::string KS_OrderByKeys(const ScsCursor* c);

// Dynamic windows (scs_dynamic.cpp).
int KS_GetKeyWindow(ScsCursor* c, uint16_t orientation, int32_t n, int32_t size);

bool s_stricmp_eq(const std::string& a, const std::string& b);
// A text cell as UTF-8 (empty for NULL).
std::string ScsCellText(const DATASET* ds, int col, int32_t row);
// An integer cell (0 for NULL or a non-numeric type).
int64_t ScsCellInt(const DATASET* ds, int col, int32_t row);
// Allocates the two helper statements when missing.
int ScsHelpers(ScsCursor* c);

// Query analysis at prepare (scs_analyse.cpp).
int scs_p_Analyse(ScsCursor* c, const char* text);
int scs_p_ChangeCursorType(ScsCursor* c);

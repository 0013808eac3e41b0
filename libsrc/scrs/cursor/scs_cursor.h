// The cursor library's working state of one agent statement, kept behind
// the agent-level cursor context the agent statement owns (sc_lib), and the
// routines its parts share.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <sqlext.h>

#include "agent/agent_access.h"
#include "agent/scctx.h"
#include "odbc/stmt/stmt.h"
#include "rowset/dataset.h"
#include "scrs/cursor/cache/dsc.h"
#include "scrs/cursor/scr_analyse.h"
#include "scrs/scs_position.h"

struct AgentBinding;
struct AgentOps;
struct AgentErrList;
struct COLDESC;
struct ScsRowVersions;

// A key column as the cursor writes it into SQL.
// A key query of a dynamic or mixed cursor's window: its text and the
// agent statement it runs on, with the text prepared there ("": none yet).
struct ScsWindowQuery {
    std::string text;
    int32_t hstmt = 0;
    std::string prepared;
};

struct SCCOL {
    std::string name;        // the column name, quoted when the connection quotes identifiers
    std::string ref;         // the reference text used in statements
    int table = 0;           // its table's place in the FROM list
    int16_t sqlType = 0;
    int32_t precision = 0;
    int16_t scale = 0;
    bool notNull = false;    // the catalog says it holds no NULL
    bool noOdbcType = false; // of a type of the database's own without an ODBC type
    bool longType = false;   // of a type that is long data whatever its length (a CLOB)
    // The database's type it is cast to where compared with a value of its
    // SQL type (empty: compared as it is).
    std::string comparedAs;
    // How the driver stores its values (0: not known).
    uint32_t bindType = 0;
    uint32_t width = 0;
};

// One ordering position of a dynamic cursor: an ORDER BY item or a key column.
struct SCORDERPOS {
    std::string expr;        // written into SQL as it stands
    bool desc = false;
    bool key = false;        // a key column: never NULL
    bool notNull = false;    // a column the catalog says holds no NULL
    int column = 0;          // column of the key-window rows holding its value
    // The table column it names as the catalog describes it (not for a key
    // position, whose key column says, nor for an expression).
    bool cataloged = false;
    SCCOL catalog;
};

// A table's names as the catalog stores them.
struct ScsCatalogNames {
    std::string qualifier, owner, name;
};

// ScsCursor.flags
constexpr uint32_t SCL_EXECUTED = 0x1;       // passed through the layer's prepare or execute
constexpr uint32_t SCL_RESULT_CACHED = 0x2;  // the static result is being read into the snapshot
constexpr uint32_t SCL_REPREPARE = 0x4;      // the user statement must be prepared again
constexpr uint32_t SCL_PARAMS_SAVED = 0x8;   // the user's parameter values are kept
constexpr uint32_t SCL_ANALYSED = 0x10;
constexpr uint32_t SCL_SNAPSHOT_DONE = 0x20; // the snapshot holds the whole result
constexpr uint32_t SCL_BY_KEY = 0x40;        // rows are read by key (keyset, dynamic, mixed)
constexpr uint32_t SCL_KEYED_STATIC = 0x80;  // a static cursor whose rows have keys (it may change them)
constexpr uint32_t SCL_POSITIONED = 0x100;   // the statement is an UPDATE or DELETE ... WHERE CURRENT OF

struct ScsCursor {
    SCCTX* sc = nullptr;
    AgentStmtRef owner = nullptr;   // the agent statement (sc->sc_hstmt) owning the context
    uint32_t flags = 0;
    // Agent answers read at set-up.
    int32_t needBind = 0;
    int32_t hasParamOp = 0;
    int32_t maxParams = 255;
    char quoteChar = 0;
    mutable int16_t idCase = -1;   // SQL_IDENTIFIER_CASE (-1: not asked yet; ScsIdentifierCase)
    int16_t nullCollation = SQL_NC_HIGH;
    int16_t maxOrderByCols = -1;   // SQL_MAX_COLUMNS_IN_ORDER_BY (0: no limit; -1: not asked yet)
    int32_t useRvc = 0;   // dynamic cursors keep row versions
    // The analysed statement.
    std::string sql;
    // What the cursor's own statements are made from: the application's
    // statement with an ORDER BY that names columns only.
    std::string base;
    SCRSQL main;
    std::vector<ScsCatalogNames> tableNames;   // main.tables as the catalog has them, once resolved
    int32_t paramsInSelect = 0;   // markers of the select list
    int32_t paramsBeforeWhere = 0;   // markers of the select list and the FROM list
    std::vector<SCCOL> keys;
    std::vector<SCORDERPOS> ordering;
    int32_t hstmtKeys = 0;
    int32_t hstmtValues = 0;
    std::string preparedValues;   // text last prepared on hstmtValues
    int8_t rowValues = -1;        // the database compares row values (-1: not asked yet)
    // The statement that reads rows by key, built once for its select list
    // and key rows per run.
    std::string byKeyList;
    int32_t byKeyWidth = 0;
    std::string byKeyText;
    // Dynamic and mixed cursors: the key queries that move the window, by
    // their form, each on a statement of its own that keeps it prepared for
    // the cursor's life (a scroll that turns back runs the other direction's
    // query, and neither is prepared anew); the statement run last.
    std::map<std::string, ScsWindowQuery> windowQueries;
    int32_t hstmtWindow = 0;
    // Keyset: keys in memory or in the cache files, a status and a value
    // digest per key.
    DSC keyCache{};
    DATASET keyRows{};
    int32_t keyWindowStart = 0;
    std::vector<int16_t> keyStatus;
    std::vector<uint64_t> rowDigest;
    COLDESC* keyDescs = nullptr;
    uint16_t nKeyDescs = 0;
    // Dynamic and mixed: the current window's keys, ordering values behind
    // them; the rowset's first slot in it (a mixed cursor's window holds
    // the keyset size's keys, its rowsets move inside it), how a mixed
    // cursor's window was read and the keyset size it was read with.
    DATASET window{};
    int32_t edge = -1;            // where the last fetch left the cursor: -1 before the start, 1 after the end, 0 on rows
    bool beforeFirst = false;     // the rowset fetched is the first one, in place of one that began before it
    int32_t windowOffset = 0;
    ScsWindowAt::Read mixedWindow = ScsWindowAt::None;
    int32_t mixedKeyset = 0;
    // Static snapshot.
    SS* ss = nullptr;
    bool userFetchRows = false;   // the application's statement reads the snapshot with a fetch size of ours
    bool describeOnly = false;    // the agent only describes the application's statement (PROP_DESCRIBE_ONLY)
    // The application's parameters; the row whose result the cursor reads
    // by key (a SELECT run with several rows gives a result for each).
    DATASET* userParams = nullptr;
    std::vector<ParamSummary> userParamDescs;
    int32_t paramRow = 0;
    // Changing rows through the cursor: the result's column descriptions,
    // the columns whose values optimistic concurrency compares and their
    // values as the rowset's rows had them when fetched (one row per
    // rowset row, an all-NULL row where the row was gone), the statuses of
    // a dynamic cursor's window slots.
    COLDESC* resultCols = nullptr;
    uint16_t nResultCols = 0;
    std::vector<SCCOL> valueCols;
    std::vector<std::string> writeCols;   // per result column: the table column it writes, or empty
    std::map<size_t, std::vector<SCCOL>> tableCols;   // by place in main.tables: its columns, once read
    DATASET optValues{};
    std::vector<int16_t> windowStatus;
    int32_t rowsAffected = -1;
    ScsRowVersions* rvc = nullptr;
    // A rowset fetched by bookmarks: the absolute row of each slot and the
    // keys of those rows (empty while the rowset is a run of rows).
    std::vector<int32_t> bookmarkRows;
    DATASET bookmarkKeys{};
    // A positioned UPDATE or DELETE (WHERE CURRENT OF): the cursor it names
    // and its text up to the WHERE.
    // Long values a rowset fetch moved aside, and the one delivered in pieces.
    DATASET longData{};
    uint16_t pieceCol = 0;
    uint16_t pieceRow = 0;
    uint32_t pieceOffset = 0;
    uint32_t pieceLeft = 0;
    std::string posCursor;
    std::string posTable;   // as the statement wrote it
    std::string posText;
    int32_t posMarkers = 0;   // the statement's own parameter markers
};

// The cursor state of an agent statement, or null (an agent that keeps no
// records the layer may read: the layer then only passes calls through).
ScsCursor* ScsLookup(int32_t stmt);
// The table below the layer, and the layer's own.
const AgentOps* ScsLower();
const AgentOps* ScsLayer();
AgentBinding* ScsLowerBinding();

bool ScsScrollable(const SCCTX* sc);
bool ScsDynamicLike(const SCCTX* sc);
// Moves the helper statements' messages onto the user's statement.
void ScsCollectErrors(ScsCursor* c);
// Drops the helper statements' messages.
void ScsDropHelperErrors(ScsCursor* c);
// Posts a code on the user's statement.
int ScsPost(ScsCursor* c, int code);
// The user's statement's error list.
AgentErrList* ScsErrors(const ScsCursor* c);
// What the agent keeps of the user's statement.
AgentStmtFacts ScsFacts(const ScsCursor* c);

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
// maxRows: the rows its result may give (0: all); every run sets it, so
// that no limit of an earlier use cuts this one's result short.
int ScsRunHelper(ScsCursor* c, int32_t hstmt, const std::string& text, int32_t dropBefore, int32_t insertAt,
                 const std::vector<ScsParam>& generated, int32_t maxRows = 0);
// The rows the next result of a helper statement may give (0: all).
int ScsHelperRows(int32_t hstmt, int32_t maxRows);
// Frees the statements of the window's key queries and forgets them.
void ScsDropWindowQueries(ScsCursor* c);
// Tells the agent that the helper statement's results give at most `rows`
// rows (a hint: an agent without it reads as it would have).
void ScsHelperBound(int32_t hstmt, int32_t rows);
// Whether the cursor's statement reads plain columns of one table, with no
// condition, join or computed item of its own: the cursor's reads of its
// rows by key and of windows of keys then fail on nothing they read.
bool ScsPlainRead(const ScsCursor* c);
// While it lives, an UPDATE or DELETE run on the statement changes one row
// at most: one that would change more changes none and fails.
class ScsSingleRowChange {
public:
    explicit ScsSingleRowChange(int32_t hstmt);
    ~ScsSingleRowChange();
    ScsSingleRowChange(const ScsSingleRowChange&) = delete;
    ScsSingleRowChange& operator=(const ScsSingleRowChange&) = delete;

private:
    int32_t hstmt_;
};
// A result the cursor library reads whole (a snapshot, a keyset) on agent
// statement hstmt, whose columns are so described: the JDBC driver is asked
// for many rows per round trip, as many as the row width allows. Returns the
// rows to ask of each agent fetch.
int32_t ScsReadWhole(int32_t hstmt, const COLDESC* cols, uint16_t n);
// The snapshot holds the whole current result of the user's statement: the
// agent lets it go, keeping the statement's later results.
void ScsResultRead(ScsCursor* c);
// The same request made before the statement runs, from the storage of the
// key columns and of the columns `more` that follow them: a result read
// ahead at its execute (in autocommit mode) comes in such round trips from
// its first, not a fetch block at a time.
void ScsReadKeysWhole(const ScsCursor* c, int32_t hstmt, const COLDESC* more = nullptr, uint16_t nMore = 0);
// Every row of a helper statement's result into rows (appended).
int ScsFetchAll(ScsCursor* c, int32_t hstmt, DATASET* rows);
// One parameter row of the given cells (a NULL cell stays NULL) with their
// descriptions, set on the lower layer's statement.
int ScsSendParams(int32_t hstmt, const std::vector<ScsParam>& params);
// Runs a generated statement with its parameters on a helper statement,
// preparing it only when *prepared does not hold its text already;
// *rowCount (when given) gets the rows it changed, -1 when the agent
// cannot say.
int ScsRunGenerated(int32_t hstmt, const std::string& text, std::string* prepared,
                    const std::vector<ScsParam>& params, int32_t* rowCount);
// The description of a parameter that stands for key column k.
ParamSummary ScsKeyParamDesc(const ScsCursor* c, int k);
// The description of a parameter for a value of a column so described.
ParamSummary ScsParamDescOf(int16_t sqlType, int32_t precision, int16_t scale);

// What the connection keeps of the tables it has read (scs_keyset.cpp):
// column lists under a digest of the tables a statement's names stand for
// and of a text of the caller's. Entries live with the connection.
struct ScsDigest {
    unsigned char bytes[16];
};
ScsDigest ScsTablesDigest(const ScsCursor* c, const std::string& more);
const std::vector<SCCOL>* ScsCacheGet(ScsCursor* c, const ScsDigest& d);
void ScsCachePut(ScsCursor* c, const ScsDigest& d, const std::vector<SCCOL>& cols);
// Whether the cursor holds the values it compares with the database exactly
// as the database holds them (scs_exact.cpp): every key column, and with
// `boundaries` every ordering position of the key windows. A column the
// database cannot say how it is stored is judged by how the driver stores
// its type.
int ScsExactValues(ScsCursor* c, bool boundaries, bool* exact);
// Whether the driver holds every value of a column of the type the catalog
// gives exactly, as it stores that type.
bool ScsTypeHeldExactly(const SCCOL& col);
// How the driver stores a column of the catalog's type: its cell type and
// width.
void ScsStorageOf(const SCCOL& col, uint32_t* type, uint32_t* width);
// Whether a value of optimistic concurrency, held in cells of the column's
// storage, is the database's value of the column.
bool ScsExactValue(const SCCOL& col, const DSCOL& cells);

// Keysets (scs_keyset.cpp).
int KS_GetKeyColDescs(ScsCursor* c);
int KS_GetKeySet(ScsCursor* c);
// A static cursor that may change its rows: the whole result and the key of
// each row, read together by one statement into the snapshot and the
// keyset, so that key n is always the key of snapshot row n.
int KS_GetKeySetWithRows(ScsCursor* c);
// Reads the rows of keys[first, first + n) of `keys` into *out (one row per
// key, in key order; a key whose row is gone gives an empty row) with
// statuses; `list` is the select list of the rows read (the cursor's own
// for its rows). Rows are matched to their keys by the key values. With
// absoluteFirst >= 0 the keyset's statuses and digests of those rows are
// kept up to date.
int KS_FetchByKeys(ScsCursor* c, const DATASET* keys, int32_t first, int32_t n, const std::string& list,
                   DATASET** out, std::vector<int16_t>* statuses, int32_t absoluteFirst);
std::string KS_KeyList(const ScsCursor* c);
// Whether the database compares row values ((a, b) IN ((?, ?), ...),
// (a, b) > (?, ?)); asked once per cursor.
bool ScsRowValues(ScsCursor* c);
std::string KS_OrderByKeys(ScsCursor* c);

// Dynamic windows (scs_dynamic.cpp).
// Moves the window of `size` keys; a RELATIVE move counts from window row
// `anchor`, or, from before the start or after the end (ScsCursor::edge),
// from there. A move that would begin before the first row but within a
// rowset of it reads the first window and sets beforeFirst.
int KS_GetKeyWindow(ScsCursor* c, uint16_t orientation, int32_t n, int32_t size, int32_t anchor = 0);

bool s_stricmp_eq(const std::string& a, const std::string& b);
// Names compare as the database keeps them: without case where it keeps
// none (SQL_IC_MIXED), else exactly.
bool ScsSameIdentifier(const std::string& a, const std::string& b, int identifierCase);
// Whether an ORDER BY item (a column name, qualified or not, quoted or not)
// names key column k, as the database reads names: quoted ones exactly,
// unquoted ones in its case.
bool ScsNamesColumn(ScsCursor* c, const std::string& expr, const SCCOL& k);
// Whether the qualifier parts of a dotted column name (parts as written,
// the column last) name the cursor's table n; an unqualified name does.
bool ScsNamesTable(ScsCursor* c, const std::vector<std::string>& parts, size_t table);
// An identifier of the statement as the catalog stores it: a quoted one
// without its quotes, an unquoted one in the database's case.
std::string ScsCatalogName(const ScsCursor* c, const std::string& name, int identifierCase);
// The database's SQL_IDENTIFIER_CASE, asked once per cursor (names compare
// in any case when it cannot be asked).
int ScsIdentifierCase(const ScsCursor* c);
ScsCatalogNames ScsCatalogNamesOf(const ScsCursor* c, const SCTABLE& t);
// The catalog's names of the cursor's table n (ScsResolveTables), else the
// names as the statement wrote them.
ScsCatalogNames ScsTableNames(const ScsCursor* c, size_t n);
// Which catalog table each table of the FROM list is (scs_tables.cpp): a
// table the catalog does not have, or a name that may stand for more than
// one table, fails the cursor (ER_TABLE_NOT_FOUND, ER_DUP_TABLE_NAME).
int ScsResolveTables(ScsCursor* c);
// The whole result of a catalog call made on a helper statement (callRc:
// the call's own answer), the helper closed after; failures are logged
// under `what`.
int ScsCatalogRows(ScsCursor* c, int32_t hstmt, int callRc, const char* what, DATASET* rows);
// A catalog name as the cursor writes it into SQL: in the connection's
// quote characters (a pseudo column never).
std::string ScsQuoted(const ScsCursor* c, const std::string& name, bool pseudo = false);
// A text cell as UTF-8 (empty for NULL).
std::string ScsCellText(const DATASET* ds, int col, int32_t row);
// An integer cell (0 for NULL or a non-numeric type).
int64_t ScsCellInt(const DATASET* ds, int col, int32_t row);
// Whether a type name of SQLColumns is one of the database's types without
// an ODBC type (read as text or bytes of another type).
bool ScsNoOdbcType(const ScsCursor* c, const std::string& typeName);
// Whether row r of a SQLColumns result promises a value in every row of
// its column (NULLABLE is SQL_NO_NULLS).
bool ScsColumnNoNulls(const DATASET* rows, int32_t r);
// Allocates the two helper statements when missing.
int ScsHelpers(ScsCursor* c);

// Query analysis at prepare (scs_analyse.cpp).
int scs_p_Analyse(ScsCursor* c, const char* text);
int scs_p_ChangeCursorType(ScsCursor* c);

/*
 * Builds, queues and hands out the agent's error records. The posting functions make a heap record
 * from an error code, a message or an SQLSTATE and hang it on the linked list of a handle; the
 * list owns it from then on, and its keep flag decides whether earlier errors stay. DRV_GetErrors
 * finds the handle's list, formats each message that is not empty into a MSGLIST and then empties
 * the list, so an error is reported once. The table of codes serves both directions: code to state
 * and text, and state back to code.
 */
#include "drv_jdbc/agent_err.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drv_jdbc/j-conn.h"
#include "drv_jdbc/j-exec.h"
#include "drv_jdbc/j-serv.h"
#include "plat/plat_lock.h"

// Takes the message first and the state second, the order both snprintf calls in collect pass
// them. The text "No data found" with state IM907 ends as "No data found[SQLSTATE:IM907]" behind
// the fixed prefix.
const char g_agentErrFormat[] = "[Vantor Edition]%s[SQLSTATE:%s]";

// Indexed by error code, so a row's place must equal its middle number: row 19 is code 19. Rows
// with an empty state hold the place of numbers without an error; removing one would shift every
// row after it. Some states stand in two rows (01004 in 19 and 109, S1000 in 15 and 162, 42000 in
// 71 and 165), and the search by state gives the lower one, so the order matters there too.
const AgentErrRow g_agentErrTable[ER_TABLE_SIZE] = {
    {"", 0, ""},
    {"IM001", 1, "Driver does not support this function"},  // ER_NOT_SUPPORTED
    {"IM002", 2, "Data source not found and no default driver specified"},  // ER_DSN_NOT_FOUND
    {"IM003", 3, "Driver specified by data source could not be loaded"},  // ER_DRIVER_LOAD
    {"IM004", 4, "Driver's SQLAllocEnv failed"},  // ER_ALLOC_ENV
    {"IM005", 5, "Driver's SQLAllocConnect failed"},  // ER_ALLOC_CONNECT
    {"IM006", 6, "Driver's SQLSetConnectOption failed"},  // ER_SET_CONNECT_OPTION
    {"IM007", 7, "No data source specified"},  // ER_NO_DSN
    {"IM009", 8, "Unable to load translation DLL"},  // ER_TRANSLATE_DLL
    {"42S01", 9, "Base table or view already exists"},  // ER_TABLE_EXISTS
    {"42S02", 10, "Table or view not found"},  // ER_TABLE_NOT_FOUND
    {"42S11", 11, "Index already exists"},  // ER_INDEX_EXISTS
    {"42S12", 12, "Index not found"},  // ER_INDEX_NOT_FOUND
    {"42S21", 13, "Column already exists"},  // ER_COLUMN_EXISTS
    {"42S22", 14, "Column not found"},  // ER_COLUMN_NOT_FOUND
    {"S1000", 15, "General error"},  // ER_GENERAL
    {"S1001", 16, "Memory allocation failure"},  // ER_NO_MEMORY
    {"S1002", 17, "Invalid column number"},  // ER_BAD_COLUMN_NUMBER
    {"S1003", 18, "Program type out of range"},  // ER_BAD_C_TYPE
    {"01004", 19, "Data was truncated"},  // ER_TRUNCATED
    {"S1008", 20, "Operation cancelled"},  // ER_CANCELLED
    {"S1009", 21, "Invalid argument value"},  // ER_BAD_ARGUMENT
    {"S1010", 22, "Function sequence error"},  // ER_SEQUENCE
    {"S1012", 23, "Invalid transaction operation code"},  // ER_BAD_TRANSACT_OP
    {"S1015", 24, "No cursor name available"},  // ER_NO_CURSOR_NAME
    {"S1090", 25, "Invalid string or buffer length"},  // ER_BAD_LENGTH
    {"S1091", 26, "Descriptor type out of range"},  // ER_BAD_DESC_TYPE
    {"S1092", 27, "Option type out of range"},  // ER_BAD_OPTION
    {"S1093", 28, "Invalid parameter number"},  // ER_BAD_PARAM_NUMBER
    {"S1094", 29, "Invalid scale value"},  // ER_BAD_SCALE
    {"S1095", 30, "Function type out of range"},  // ER_BAD_FUNCTION_TYPE
    {"S1096", 31, "Information type out of range"},  // ER_BAD_INFO_TYPE
    {"S1098", 32, "Scope type out of range"},  // ER_BAD_SCOPE
    {"S1099", 33, "Nullable type out of range"},  // ER_BAD_NULLABLE
    {"S1100", 34, "Uniqueness option type out of range"},  // ER_BAD_UNIQUE
    {"S1101", 35, "Accuracy option type out of range"},  // ER_BAD_ACCURACY
    {"S1102", 36, "Table type out of range"},  // ER_BAD_TABLE_TYPE
    {"S1103", 37, "Direction option out of range"},  // ER_BAD_DIRECTION
    {"S1106", 38, "Fetch type out of range"},  // ER_BAD_FETCH_TYPE
    {"S1107", 39, "Row value out of range"},  // ER_BAD_ROW_VALUE
    {"S1108", 40, "Concurrency option out of range"},  // ER_BAD_CONCURRENCY
    {"S1109", 41, "Invalid cursor position"},  // ER_BAD_CURSOR_POS
    {"S1110", 42, "Invalid driver completion"},  // ER_BAD_COMPLETION
    {"S1C00", 43, "Driver not capable"},  // ER_NOT_CAPABLE
    {"S1DE0", 44, "No data at execution values pending"},  // ER_NO_DAE_PENDING
    {"S1T00", 45, "Timeout expired"},  // ER_TIMEOUT
    {"01006", 46, "Privilege not revoked"},  // ER_PRIV_NOT_REVOKED
    {"01S00", 47, "Invalid connection string attribute"},  // ER_BAD_CONNSTR_ATTR
    {"07001", 48, "Wrong number of parameters"},  // ER_PARAM_COUNT
    {"07006", 49, "Restricted datatype attribute violation"},  // ER_RESTRICTED_TYPE
    {"08001", 50, "Unable to connect to data source"},  // ER_CANT_CONNECT
    {"08002", 51, "Connection in use"},  // ER_CONN_IN_USE
    {"08003", 52, "Connection not open"},  // ER_NOT_CONNECTED
    {"08004", 53, "Connection rejected by data source"},  // ER_CONN_REJECTED
    {"08S01", 54, "Communication link failure"},  // ER_LINK_FAILURE
    {"21S01", 55, "Insert value list does not match column list"},  // ER_INSERT_LIST
    {"21S02", 56, "Degree of derived table does not match column list"},  // ER_DERIVED_DEGREE
    {"22001", 57, "String data right truncation"},  // ER_STRING_TRUNC
    {"22003", 58, "Numeric value out of range"},  // ER_NUM_RANGE
    {"22005", 59, "Error in assignment"},  // ER_ASSIGNMENT
    {"22008", 60, "Date overflow"},  // ER_DATE_OVERFLOW
    {"22012", 61, "Division by zero"},  // ER_DIV_ZERO
    {"22026", 62, "String length mismatch"},  // ER_LENGTH_MISMATCH
    {"23000", 63, "Integrity violation"},  // ER_INTEGRITY
    {"24000", 64, "Invalid cursor state"},  // ER_CURSOR_STATE
    {"25000", 65, "Invalid transaction state"},  // ER_TRANS_STATE
    {"28000", 66, "Invalid authorization specification"},  // ER_AUTH
    {"34000", 67, "Invalid cursor name"},  // ER_BAD_CURSOR_NAME
    {"37000", 68, "Syntax error or access"},  // ER_SYNTAX
    {"3C000", 69, "Duplicate cursor name"},  // ER_DUP_CURSOR_NAME
    {"40001", 70, "Serialization failure"},  // ER_SERIALIZATION
    {"42000", 71, "Access violation"},  // ER_ACCESS
    {"70100", 72, "Operation aborted"},  // ER_ABORTED
    {"IM901", 73, "No more results"},  // ER_NO_MORE_RESULTS
    {"IM902", 74, "Datasource completed operation with warning"},  // ER_DS_WARNING
    {"01S02", 75, "Option Value Changed"},  // ER_OPTION_CHANGED
    {"IM903", 76, "Client Installation Problem Detected. ReInstall."},  // ER_CLIENT_INSTALL
    {"IM904", 77, "Specified Dynamic Interface Library Unavailable"},  // ER_NO_DYN_LIBRARY
    {"", 78, ""},
    {"01S05", 79, "SQLCancel closed the statement"},  // ER_CANCEL_CLOSED
    {"IM906", 80, "Agent has output parameter values"},  // ER_OUT_PARAMS
    {"01S01", 81, "Error in row"},  // ER_ROW_ERROR
    {"IM907", 82, "No data found"},  // ER_NO_DATA
    {"IM908", 83, "Invalid keyset size"},  // ER_BAD_KEYSET_SIZE
    {"IM909", 84, "No key columns found for table referenced by scrollable cursor."},  // ER_NO_KEY_COLUMNS
    {"IM910", 85, "Attempt to fetch before start of result set."},  // ER_BEFORE_START
    {"IM911", 86, "Attempt to fetch beyond end of result set."},  // ER_AFTER_END
    {"IM912", 87, "Result set was created by a join condition."},  // ER_JOIN_RESULT
    {"IM913", 88, "SELECT statement contains a GROUP BY clause."},  // ER_GROUP_BY
    {"IM914", 89, "SELECT statement contains a UNION clause."},  // ER_UNION
    {"IM915", 90, "Result set was not generated by a SELECT statement."},  // ER_NOT_SELECT
    {"01S03", 91, "No rows updated or deleted."},  // ER_NO_ROWS_AFFECTED
    {"01S04", 92, "More than one row updated or deleted."},  // ER_MANY_ROWS_AFFECTED
    {"S1011", 93, "Operation invalid at this time."},  // ER_INVALID_NOW
    {"S1111", 94, "Invalid bookmark value."},  // ER_BAD_BOOKMARK
    {"IM916", 95, "Only SELECT statements are allowed during a read-only connection."},  // ER_READ_ONLY
    {"IM917", 96, "Parameter arrays are not supported with positioned requests."},  // ER_PARAM_ARRAY_POSITIONED
    {"IM918", 97, "Duplicate table name. Require owner qualifier to resolve."},  // ER_DUP_TABLE_NAME
    {"IM921", 98, "Connection is busy with results for another hstmt."},  // ER_CONN_BUSY
    {"IM919", 99, "Ordering on an expression is not supported."},  // ER_ORDER_BY_EXPR
    {"07009", 100, "Invalid descriptor index"},  // ER_BAD_DESC_INDEX
    {"IM920", 101, "Too many updates by other users occurred whilst fetching keyset."},  // ER_KEYSET_CHURN
    {"IM922", 102, "Agent needs DATA_AT_EXEC data."},  // ER_NEED_DAE
    {"IM923", 103, "SELECT statement contains a scalar aggregate."},  // ER_AGGREGATE
    {"01S07", 104, "Fractional truncation"},  // ER_FRACTION_TRUNC
    {"01000", 105, "General warning"},  // ER_WARNING
    {"01001", 106, "Cursor operation conflict"},  // ER_CURSOR_CONFLICT
    {"01002", 107, "Disconnect error"},  // ER_DISCONNECT
    {"01003", 108, "NULL value eliminated in set function"},  // ER_NULL_ELIMINATED
    {"01004", 109, "String data, right truncated"},  // ER_RIGHT_TRUNC
    {"01007", 110, "Privilege not granted"},  // ER_PRIV_NOT_GRANTED
    {"01S06", 111, "Attempt to fetch before the resultset returned the first rowset"},  // ER_FETCH_BEFORE_FIRST
    {"01S08", 112, "Error saving File DSN"},  // ER_SAVE_FILEDSN
    {"01S09", 113, "Invalid keyword"},  // ER_BAD_KEYWORD
    {"07002", 114, "COUNT field incorrect"},  // ER_COUNT_FIELD
    {"07005", 115, "Prepared statement not a cursor-specification"},  // ER_NOT_CURSOR_SPEC
    {"07S01", 116, "Invalid use of default parameter"},  // ER_DEFAULT_PARAM
    {"08007", 117, "Connection failure during transaction"},  // ER_TRANS_CONN_FAILURE
    {"22002", 118, "Indicator variable required but not supplied"},  // ER_NEED_INDICATOR
    {"22007", 119, "Invalid datetime format"},  // ER_DATETIME_FORMAT
    {"22015", 120, "Interval field overflow"},  // ER_INTERVAL_OVERFLOW
    {"22018", 121, "Invalid character value for cast specification"},  // ER_CAST_VALUE
    {"22019", 122, "Invalid escape character"},  // ER_ESCAPE_CHAR
    {"22025", 123, "Invalid escape sequence"},  // ER_ESCAPE_SEQ
    {"25S01", 124, "Transaction state"},  // ER_TRANS_STATE_UNKNOWN
    {"25S02", 125, "Transaction is still active"},  // ER_TRANS_ACTIVE
    {"25S03", 126, "Transaction is rolled back"},  // ER_TRANS_ROLLED_BACK
    {"3D000", 127, "Invalid catalog name"},  // ER_BAD_CATALOG
    {"3F000", 128, "Invalid schema name"},  // ER_BAD_SCHEMA
    {"40003", 129, "Statement completion unknown"},  // ER_COMPLETION_UNKNOWN
    {"S1013", 130, "Memory management error"},  // ER_MEMORY_MGMT
    {"S1014", 131, "Limit on the number of handles exceeded"},  // ER_TOO_MANY_HANDLES
    {"S1016", 132, "Cannot modify an implementation row descriptor"},  // ER_IRD_READONLY
    {"S1017", 133, "Invalid use of an automatically allocated descriptor handle"},  // ER_AUTO_DESC
    {"S1018", 134, "Server declined cancel request"},  // ER_CANCEL_DECLINED
    {"S1019", 135, "Non-character and non-binary data sent in pieces"},  // ER_PIECES
    {"S1020", 136, "Attempt to concatenate a NULL value"},  // ER_CONCAT_NULL
    {"S1021", 137, "Inconsistent descriptor information"},  // ER_DESC_INCONSISTENT
    {"S1024", 138, "Invalid Attribute value"},  // ER_BAD_ATTR_VALUE
    {"S1097", 139, "Column type out of range"},  // ER_BAD_COLUMN_TYPE
    {"S1104", 140, "Invalid precision or scale value"},  // ER_BAD_PRECISION
    {"S1T01", 141, "Connection timeout expired"},  // ER_CONN_TIMEOUT
    {"IM008", 142, "Dialog failed"},  // ER_DIALOG
    {"IM010", 143, "Data source name too long"},  // ER_DSN_TOO_LONG
    {"IM011", 144, "Driver name too long"},  // ER_DRIVER_TOO_LONG
    {"IM012", 145, "DRIVER keyword syntax error"},  // ER_DRIVER_KEYWORD
    {"IM013", 146, "Trace file error"},  // ER_TRACE_FILE
    {"IM014", 147, "Invalid name of File DSN"},  // ER_BAD_FILEDSN
    {"IM015", 148, "Corrupt file data source"},  // ER_CORRUPT_FILEDSN
    {"IM924", 149, "Bulk operations are not supported on this cursor type"},  // ER_NO_BULK
    {"IM925", 150, "Bookmark refers to row outside the current rowset"},  // ER_BOOKMARK_OUTSIDE
    {"IM926", 151, "Check that the table ZDXRVC exists"},  // ER_NO_RVC_TABLE
    {"IM927", 152, "Agent needs a newer broker"},  // ER_OLD_BROKER
    {"IM928", 153, "Outer joins on a scrollable cursor require a static cursor"},  // ER_OUTER_JOIN_CURSOR
    {"", 154, ""},
    {"", 155, ""},
    {"", 156, ""},
    {"", 157, ""},
    {"", 158, ""},
    {"", 159, ""},
    {"IM929", 160, "SQLMoreResults on a scrollable cursor requires a static or forward-only cursor"},  // ER_MORERES_CURSOR
    {"IM930", 161, "SQLMoreResults on a scrollable cursor requires read-only concurrency"},  // ER_MORERES_CONCUR
    {"S1000", 162, "Only DDL and DML command can be executed"},  // ER_DDL_DML_ONLY
    {"S1004", 163, "SQL data type out of range"},  // ER_BAD_SQL_TYPE
    {"IM931", 164, "Invalid character in hex literal"},  // ER_HEX_LITERAL
    {"42000", 165, "Statement(s) could not be prepared"},  // ER_PREPARE_FAILED
    {"IM600", 166, "SSL initialization failure"},  // ER_SSL_INIT
    {"IM601", 167, "The server does not support SSL"},  // ER_SSL_UNSUPPORTED
    {"", 168, ""},
    {"", 169, ""},
    {"IM932", 170, "Enlistment in DTC transaction failed "},  // ER_DTC_ENLIST
    {"IM933", 171, "Thread pool: Worker thread task assignment failure"},  // ER_WORKER_DISPATCH
    {"IM934", 172, "SQL statement can only be prepared on a static or forward-only cursor"},  // ER_PREPARE_CURSOR
    {"", 173, ""},
    {"", 174, ""},
    {"", 175, ""},
    {"", 176, ""},
    {"", 177, ""},
    {"", 178, ""},
    {"", 179, ""},
    {"", 180, ""},
    {"", 181, ""},
    {"", 182, ""},
    {"IM500", 183, "Failover completed."},  // ER_FAILOVER_DONE
    {"IM501", 184, "Failover aborted."},  // ER_FAILOVER_ABORTED
};

// Makes a record that belongs to the caller until it is appended to a list. A null message leaves
// the text empty, and a null sqlstate becomes an empty string. Gives null when memory runs out,
// which AgentErrAppend accepts and ignores.
AgentErr* AgentErrNew(const char* message, int32_t native, const char* sqlstate)
{
    // calloc also sets the link to null and the message to an empty string, so a record is valid
    // before its fields are filled.
    auto* err = static_cast<AgentErr*>(calloc(1, sizeof(AgentErr)));
    if (!err) return nullptr;
    err->native = native;
    // The message goes in as an argument, not as the format, so a percent sign in a database's
    // text is copied as it stands. Text longer than the field is cut and still terminated.
    if (message) snprintf(err->message, sizeof err->message, "%s", message);
    // The record keeps its own copy of the state, since the caller's string may not outlive it;
    // AgentErrFree releases both.
    err->sqlstate = strdup(sqlstate ? sqlstate : "");
    if (!err->sqlstate) {
        free(err);
        return nullptr;
    }
    return err;
}

// Makes the record for one of the driver's own errors, with the table's text and state and the
// native code 0.
AgentErr* AgentErrNewCode(int code)
{
    // Codes outside the table become ER_GENERAL: with 185 rows, -1 and 185 both give row 15,
    // "General error". This must come before the table is indexed.
    if (code < 0 || code >= ER_TABLE_SIZE) code = ER_GENERAL;
    const AgentErrRow& row = g_agentErrTable[code];
    return AgentErrNew(row.text, 0, row.sqlstate);
}

// Frees one record and its state, not the records linked behind it; a whole list goes through
// AgentErrClear.
void AgentErrFree(AgentErr* err)
{
    if (!err) return;
    free(err->sqlstate);
    free(err);
}

// Puts err last and passes its ownership to the list, so errors are reported in the order they
// were posted.
void AgentErrAppend(AgentErrList* list, AgentErr* err)
{
    if (!list || !err) return;
    // Cuts any link the record still carries, so that it ends the list and brings no other records
    // along.
    err->next = nullptr;
    // tail points at the link to be filled, at first the head itself, so an empty list needs no
    // case of its own.
    AgentErr** tail = &list->head;
    while (*tail) tail = &(*tail)->next;
    *tail = err;
}

// Frees every record and leaves an empty list that can be used again; its keep flag is not
// touched.
void AgentErrClear(AgentErrList* list)
{
    if (!list) return;
    AgentErr* e = list->head;
    while (e) {
        // The link is read before the record is freed, as it lies inside that record.
        AgentErr* next = e->next;
        AgentErrFree(e);
        e = next;
    }
    list->head = nullptr;
}

// Replaces dst's errors with those of src by handing over the chain. Nothing is allocated, so it
// cannot fail half way, and the keep flags of both lists stay as they are.
void AgentErrMove(AgentErrList* dst, AgentErrList* src)
{
    // Without the test for the same list, the clear below would free the very errors that are to
    // be moved.
    if (!dst || !src || dst == src) return;
    AgentErrClear(dst);
    dst->head = src->head;
    // Leaves the records with one owner; if src kept its head, clearing both lists would free them
    // twice.
    src->head = nullptr;
}

namespace {

// The common end of the three posting functions, which have checked that list is not null. Without
// keep a new error replaces the earlier ones; with it the errors add up.
void post(AgentErrList* list, AgentErr* err)
{
    if (!list->keep) AgentErrClear(list);
    AgentErrAppend(list, err);
}

}  // namespace

void AgentErrPostCode(AgentErrList* list, int code)
{
    if (!list) return;
    post(list, AgentErrNewCode(code));
}

// Posts a text of the caller's own under the state of a driver code: ER_NOT_CAPABLE gives S1C00
// with message in place of "Driver not capable".
void AgentErrPostMsg(AgentErrList* list, const char* message, int code)
{
    if (!list) return;
    // The same fallback as in AgentErrNewCode, needed here because the table is indexed directly
    // for the state.
    if (code < 0 || code >= ER_TABLE_SIZE) code = ER_GENERAL;
    post(list, AgentErrNew(message, 0, g_agentErrTable[code].sqlstate));
}

// Finds the driver's code for a state that came from outside. The first matching row wins, so
// 01004 gives 19 and not 109; a state that no searched row has gives ER_GENERAL, as does a null or
// empty one.
int AgentErrStateCode(const char* sqlstate)
{
    if (!sqlstate || !*sqlstate) sqlstate = "S1000";
    // The last row is left out of the search.
    for (int i = 0; i < ER_TABLE_SIZE - 1; i++) {
        // Only five characters are compared, the length of an SQLSTATE, so longer text matches by
        // its beginning. A shorter one such as "42" matches no row, because its terminator is
        // compared as well.
        if (strncmp(g_agentErrTable[i].sqlstate, sqlstate, 5) == 0 && g_agentErrTable[i].sqlstate[0])
            return g_agentErrTable[i].code;
    }
    return ER_GENERAL;
}

// Posts an error with the state and native number the caller supplies, and reports the driver's
// code for it through code. The message is changed in place, so it must be writable, and this
// happens even when list is null; in that case nothing is posted and *code stays as it was.
void AgentErrPostSqlState(int* code, const char* sqlstate, char* message, int32_t native,
                          AgentErrList* list)
{
    if (!sqlstate || !*sqlstate) sqlstate = "S1000";
    if (message) {
        for (unsigned char* p = reinterpret_cast<unsigned char*>(message); *p; p++) {
            // Line breaks, tabs and other control characters become spaces, so "a\nb" is posted as
            // "a b". The bytes are read as unsigned: with a signed char, the bytes of UTF-8 text
            // from 128 up would be negative and be blanked too.
            if (*p < 32) *p = ' ';
        }
    }
    if (!list) return;
    post(list, AgentErrNew(message, native, sqlstate));
    // Only the first error sets the code. When a chain of errors is posted with the same code
    // variable, the later ones join the list but do not change the result.
    if (code && *code == 0) *code = AgentErrStateCode(sqlstate);
}

// ---- DRV_GetErrors ------------------------------------------------------------

namespace {

// Turns the list into the texts of out, which then owns them; MsgListFree releases them. What
// out->texts held before is overwritten and not freed, so the caller releases it first. Gives 0 or
// ER_NO_MEMORY.
int collect(AgentErrList* list, MSGLIST* out)
{
    if (!list->head) {
        // Having no errors is a success with count 0; out->code keeps its earlier value here, so
        // count is what tells whether there was an error.
        out->texts = nullptr;
        out->count = 0;
        return 0;
    }
    uint32_t n = 0;
    for (AgentErr* e = list->head; e; e = e->next) n++;
    // One code stands for the whole list, the native number of its first error. The field is
    // unsigned, so a native -1 arrives as 4294967295; errors posted by driver code give 0.
    out->code = static_cast<uint32_t>(list->head->native);
    out->count = n;
    // The entries start as null, which the skipped errors below and the clean-up after a failed
    // malloc both rely on.
    out->texts = static_cast<char**>(calloc(n, sizeof(char*)));
    if (!out->texts) {
        out->count = 0;
        return ER_NO_MEMORY;
    }
    uint32_t i = 0;
    for (AgentErr* e = list->head; e; e = e->next, i++) {
        // An error without text keeps its place with a null entry: of three errors whose second is
        // empty, count is 3 and texts[1] is null. Readers of the texts must allow for that.
        if (!e->message[0]) continue;
        const char* state = e->sqlstate ? e->sqlstate : "";
        // The first call writes nothing and only measures; its result leaves out the terminator,
        // hence the 1 added to the allocation and to the size of the second call.
        int len = snprintf(nullptr, 0, g_agentErrFormat, e->message, state);
        char* text = static_cast<char*>(malloc(static_cast<size_t>(len) + 1));
        if (!text) {
            // The list stays for a later call; drop what was formatted.
            for (uint32_t k = 0; k < i; k++) free(out->texts[k]);
            free(out->texts);
            out->texts = nullptr;
            out->count = 0;
            return ER_NO_MEMORY;
        }
        snprintf(text, static_cast<size_t>(len) + 1, g_agentErrFormat, e->message, state);
        out->texts[i] = text;
    }
    // The errors go only once all texts are built, so a call that ran out of memory can be
    // repeated without losing any.
    AgentErrClear(list);
    return 0;
}

}  // namespace

// One entry point serves all three kinds of handle: the id is looked up among the statements, then
// the connections, then the servers, and the first record found supplies the list. A null out, or
// an id that none of the tables knows, gives ER_BAD_ARGUMENT and leaves out untouched.
int DRV_GetErrors(int32_t handle, MSGLIST* out)
{
    if (!out) return ER_BAD_ARGUMENT;
    HandleId id = static_cast<HandleId>(handle);
    if (auto* st = static_cast<JdbcStmt*>(HndlLookup(&g_agentStmtTable, id)))
        return collect(&st->js_errors, out);
    if (auto* cn = static_cast<JdbcConn*>(HndlLookup(&g_agentConnTable, id)))
        return collect(&cn->jc_errors, out);
    if (auto* je = static_cast<JdbcEnv*>(HndlLookup(&g_agentServerTable, id))) {
        // The server's list is read and emptied under its lock, which must be held across the
        // whole of collect: a record added or freed between the count and the formatting would
        // make the two disagree. The lists of statements and connections are read without a lock
        // here.
        PlatLockGuard guard(je->je_lock);
        return collect(&je->je_errors, out);
    }
    return ER_BAD_ARGUMENT;
}

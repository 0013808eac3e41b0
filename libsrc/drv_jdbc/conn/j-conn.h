// The JDBC agent's connection record: one java.sql.Connection with what the
// other agent operations need beside it.
#pragma once
#include <jni.h>

#include <cstdint>

#include "agent/agent_err.h"
#include "odbc/connect/connkw.h"
#include "util/uthash.h"

struct AgentConnectInfo;
struct JdbcEnv;
struct JdbcRowFacts;
struct JdbcStmt;
struct JdbcTypeFacts;
struct JdbcTypeRows;
struct JdbcTypeTable;
struct JdbcWatchEntry;
struct XID;

// One row of the type-information cache, keyed by the 16-bit SQL type.
struct TypeInfoEntry {
    char typeName[64];       // at most 60 characters
    char literalPrefix[8];   // at most 6
    char literalSuffix[8];   // at most 6
    // The data source's type has no ODBC counterpart and only reads as
    // this one (an OTHER type carried as text).
    bool fallback;
};

// Slots of a connection's table of SELECT texts whose results ran long.
constexpr unsigned kLongTextSlots = 32;
// Slots of its table of forms of SELECT text whose results came short.
constexpr unsigned kShortFormSlots = 32;
// Slots of its table of SELECT text forms and the row their columns' types allow.
constexpr unsigned kRowWidthSlots = 32;

struct JdbcConn {
    AgentErrList jc_errors;
    void* jc_xaWorker;             // the XA layer's worker; null until an XA open
    JdbcEnv* jc_env;
    int32_t jc_handle;
    jobject jc_connection;         // global reference: the Connection in use
    jobject jc_metaData;           // global reference: its DatabaseMetaData
    jobject jc_xaConnection;       // global reference while switched to XA
    jobject jc_xaResource;         // global reference while switched to XA
    jclass jc_xidClass;            // the server's XAXid class (not owned)
    char* jc_xaDataSourceClass;    // owned: class for XA connections
    char* jc_dataSourceClass;      // owned: class of ordinary connections
    jobject jc_loader;             // the server's class loader (not owned)
    char* jc_url;                  // owned or null: property list / URL
    char* jc_user;                 // owned
    char* jc_password;             // owned
    int32_t jc_readOnly;
    int32_t jc_accessMode;
    JNIEnv* jc_jniEnv;             // environment of the current operation's thread
    HASHTAB* jc_scalarFunctions;
    HASHTAB* jc_typeInfo;
    JdbcTypeFacts* jc_typeFacts;   // read with jc_typeInfo
    int32_t jc_describeBeforeExecute;
    int32_t jc_asciiStreams;       // 1 while character streams are tried
    int32_t jc_binaryStreams;      // 1 while binary streams are tried
    int32_t jc_dynCursorsAllowed;
    int32_t jc_odbcVersion;
    int32_t jc_stmtCtxInit;
    // The process-wide options block as it was at connect; its last word
    // (co_dbmsTeradata) is this connection's own flag.
    ConnOptions jc_options;
    int32_t jc_wide;               // 1: text travels to and from Java as UTF-8
    int32_t jc_noJavaTimeParams;   // 1: the driver took no java.time parameter value
    int32_t jc_mase;
    XID* jc_xidCache;              // XIDs of the last recovery scan
    int32_t jc_xidCount;
    int32_t jc_xidNext;
    int32_t jc_xidScanOpen;        // 1 from a start-scan recovery until its end
    int32_t jc_loginTimeout;       // seconds the connect may wait; 0: no limit
    int32_t jc_typeInfoBuilding;   // 1 while JdbcTypeInfo reads the catalog
    int32_t jc_postgres;           // 1: the database is PostgreSQL
    int32_t jc_untypedNull;        // 1: the JDBC driver takes a NULL of java.sql.Types.NULL as of no type
    int32_t jc_describesCalls;     // 1: the JDBC driver describes a call's outputs without running it (j-calltypes.h)
    int32_t jc_streamsInTxn;       // 1: the driver streams a result only inside a transaction
    JdbcStmt* jc_streaming;        // whose result streams in the driver's own transaction (j-stream.h)
    int32_t jc_guarded;            // 1: the JDBC driver's round trips are guarded (j-fetchsize.h)
    int32_t jc_pumped;             // 1: the round trips' guard was given its pump's thread (pg-pump.h)
    jobject jc_autosaveOn;         // global references: the JDBC driver's modes of its savepoint around each
    jobject jc_autosaveOff;        // statement, when it sets one (pg-refused.h); else null
    int32_t jc_autosaveLive;       // 1 while that savepoint is on (pg-refused.h)
    char* jc_failedBy;             // owned or null: the statement that failed the open transaction (pg-refused.h)
    int32_t jc_autoCommit;         // 1: the application works in autocommit mode
    // 1 while the Java connection is out of autocommit mode for a transaction
    // the application opened with SQL text (pg-txnstate.h)
    int32_t jc_textTxn;
    jmethodID jc_txnStateOf;       // the JDBC driver's transaction state, where it tells it (pg-txnstate.h)
    jobject jc_txnIdle;            // global references: its states idle and failed
    jobject jc_txnFailed;
    JdbcRowFacts* jc_rowFacts;     // owned: what the catalog says of keys and functions (stmt/j-rowbound.h)
    uint32_t jc_rowFactsAge;       // counts the times they were forgotten
    JdbcTypeRows* jc_typeRows;     // owned: the application's type-information rows (j-typerows.h)
    const JdbcTypeTable* jc_typeTable;   // the rows written down for its database (catalog/j-typetable.h)
    int32_t jc_typeTableDecided;   // 1 once jc_typeTable is decided
    uint64_t jc_longTexts[kLongTextSlots];   // SELECT texts whose results ran long (j-binresult.h)
    uint64_t jc_shortForms[kShortFormSlots]; // forms of SELECT text whose results came short (j-shortres.h)
    uint32_t jc_shortFormsFixed;   // bit per slot: that form's columns hold no long value (j-shortres.h)
    // SELECT text forms and the heap bytes their columns' types allow a row (j-fetchsize.h)
    uint64_t jc_widthTexts[kRowWidthSlots];
    int64_t jc_rowWidths[kRowWidthSlots];
    // Known broken (JdbcConnLinkState): the link failed under a call, or the
    // driver closed the connection when a cancel had no effect. Read and
    // written atomically: the watch of deadlines (stmt/j-deadline.h) writes
    // it from a thread of its own.
    int32_t jc_dead;
    // SQL_ATTR_CONNECTION_TIMEOUT: the seconds a request of the connection
    // that is not a statement's run may take (0: no bound), and the deadline
    // of the request running now, if bounded (stmt/j-deadline.h).
    uint32_t jc_connTimeout;
    JdbcWatchEntry* jc_request;
};

// What is known of the connection's link, without a round trip.
enum JdbcLinkState : int32_t {
    JDBC_LINK_UP = 0,
    JDBC_LINK_LOST = 1,         // a call failed with the link (08S01)
    JDBC_LINK_CLOSED = 2,       // closed by the driver: a cancel or a query timeout had no effect in time
};
// Marks the connection broken (never back to JDBC_LINK_UP; JDBC_LINK_CLOSED
// stays). Any thread.
void JdbcConnMarkDead(JdbcConn* conn, JdbcLinkState why);
// The state marked, JDBC_LINK_UP when none. Any thread.
JdbcLinkState JdbcConnLinkState(const JdbcConn* conn);

// Closes the Java connection in use and the XA connection, when there is
// one, and deletes every Java reference of the connection (close failures
// are ignored). Uses jc_jniEnv.
void JdbcCloseJavaConnection(JdbcConn* conn);
// Deletes the references to the JDBC driver's modes of its savepoint around
// each statement (jc_autosaveOn, jc_autosaveOff), or to its transaction
// states with what was known of the transaction (pgjdbc/).
void JdbcDropAutosave(JdbcConn* c);
void JdbcDropTxnState(JdbcConn* c);
// The type-information cache of a registered connection, from the agent's
// own type-information result; null without memory. It lives with the
// catalog operations.
HASHTAB* JdbcBuildTypeInfoCache(int32_t handle, JdbcConn* conn);
// The connection's type-information cache, read at the first call; null
// without memory (and while it is being read).
HASHTAB* JdbcTypeInfo(JdbcConn* conn);
// What the type information says beyond jc_typeInfo (read with it at the
// first call); null while it cannot be read.
const JdbcTypeFacts* JdbcTypeFactsOf(JdbcConn* conn);
// Frees the entries of a type-information cache and the table.
void JdbcFreeTypeInfoCache(HASHTAB* cache);

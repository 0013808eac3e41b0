// The connection object behind a connection handle id.
#pragma once
#include <cstdint>

#include "agent/agent_attr.h"
#include "agent/agent_ops.h"
#include "agent/scctx.h"
#include "odbc/connect/connkw.h"
#include "odbc/handles/diagmsg.h"
#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"
#include "odbc/handles/handle_id.h"
#include "plat/plat_lock.h"

struct Envr;
struct Stmt;
struct TypeInfoMemo;

constexpr int32_t CONN_MAGIC = 0x3244;

// cn_flags
constexpr uint16_t CNF_NO_LOGIN = 0x1;
constexpr uint16_t CNF_READONLY = 0x2;
constexpr uint16_t CNF_AUTOCOMMIT = 0x4;
constexpr uint16_t CNF_ASYNC = 0x8;
constexpr uint16_t CNF_MASE = 0x80;
constexpr uint16_t CNF_INCLUDE_VIEWS = 0x100;
constexpr uint16_t CNF_INCLUDE_ALL = 0x200;

// The connection's state (cn_state). ConnEnter moves it.
enum class ConnState : int32_t {
    Freed = 0,
    Allocated = 1,   // not connected
    Connected = 2,
};

// What moves a connection.
enum class ConnEvent : uint8_t {
    Allocate,        // made in its environment
    Connect,         // the agent connection opened
    Disconnect,      // the agent connection closed
    Free,
};

constexpr int kInfoCacheInts = 120;
constexpr int kInfoCacheShorts = 40;
constexpr int kInfoCacheTexts = 40;

// SQLGetInfo answers fetched once from the agent; all bits set / null = not fetched.
struct ConnInfoCache {
    int32_t ints[kInfoCacheInts];
    int16_t shorts[kInfoCacheShorts];
    char* texts[kInfoCacheTexts];
};

// Called as (event, context, 0); the result is ignored.
using FailoverCallback = int (*)(int event, void* context, int reserved);

struct Conn {
    int32_t cn_magic;            // CONN_MAGIC while alive, -1 once freed
    HandleId cn_handle;
    int32_t cn_error;            // pending ErrCode
    ConnState cn_state;
    Conn* cn_next;
    Stmt* cn_stmts;
    DiagMsg* cn_msgs;
    Envr* cn_env;
    char* cn_dsn;
    char* cn_uid;
    char* cn_pwd;
    char* cn_dbpath;
    char* cn_dbopts;
    char* cn_dbhost;
    char* cn_dbport;
    char* cn_svtype;
    char* cn_agentOpts;
    char* cn_agentConnOpts;
    uint16_t cn_flags;           // CNF_*
    char* cn_clientName;
    int32_t cn_loginTimeout;
    uint32_t cn_connTimeout;     // SQL_ATTR_CONNECTION_TIMEOUT, seconds; 0 none
    // The statement options set on the connection (ODBC 2; the ODBC 3
    // attribute SQL_ATTR_ASYNC_ENABLE too), which new statements are given.
    StmtOptions cn_stmtDefaults;
    SCCTX cn_cursorDefaults;
    char* cn_translateDll;
    int32_t cn_translateOption;
    int32_t cn_txnIsolation;
    // The options of its connect, as the agent was given them (connkw.h;
    // their texts are the agent's): co_fetchBlockSize is the rows of its
    // statements' fetch blocks.
    ConnOptions cn_options;
    AgentBinding cn_agent;
    int32_t cn_hServer;
    int32_t cn_hConn;
    int32_t cn_number;
    int32_t cn_stmtCounter;
    OpTable cn_typeTable;
    void* cn_busy;               // handle object whose dispatched call is running
    uint32_t cn_busyThread;      // the thread running it (valid while cn_busy is set)
    unsigned cn_busyFork;        // the fork generation it was marked in (plat_fork.h)
    // That call's number (AgentCallNumber), with kCallCancelled added once
    // SQLCancel reached it; the call takes it back (0) as it ends. Read and
    // written atomically.
    uint64_t cn_busyCall;
    int32_t cn_needbind;
    int32_t cn_hasMoreRes;
    int32_t cn_hasParamOp;
    int32_t cn_spOutDeferFetch;
    int32_t cn_hasScrlCurs;
    int32_t cn_hasDynMixCurs;
    int32_t cn_hasV2DAE;
    int32_t cn_narrowWide;
    int16_t cn_diagRecNo;
    int32_t cn_hasExecute2;
    int32_t cn_agentConvertInfo;
    int32_t cn_hasColAttrRows;
    int32_t cn_cap800;
    int32_t cn_maxLenLocked;
    int32_t cn_canFailover;
    int32_t cn_canEnlistDTC;
    void* cn_dtc;                // DTC resource dispenser of the current enlistment
    int32_t cn_dtcEnlisted;
    PlatMutex* cn_lock2;         // handed to the DTC layer, never taken here
    PlatXLock* cn_lock;          // the dispatcher's connection lock; the DTC layer may release it on its own thread
    ConnInfoCache cn_infoCache;
    TypeInfoMemo* cn_typeInfo;   // type-information answers kept while the connection is open
    FailoverCallback cn_failoverCallback;
    void* cn_failoverContext;
};

// A new connection of the environment (allocated, autocommit, its locks made),
// or null with ER_NO_MEMORY on the environment.
Conn* ConnNew(Envr* env);
// Opening the agent connection of an allocated connection (charKind 'W':
// opened through a wide entry point), in two steps. The first binds the
// agent and opens its server handle (the Java VM's start included); it runs
// under g_connectLock and returns false, with the reason in cn_error and
// cn_msgs, when it fails. The second opens the agent connection with the
// connect's own copy of the options block (whose texts the agent takes
// over): it waits on the network, so it runs outside g_connectLock. Success
// is the connected state; a failure leaves its reason in cn_error and cn_msgs.
bool ConnOpenServer(Conn* conn, int charKind);
void ConnOpenAgent(Conn* conn, int charKind, ConnOptions* options);
// Closes the statements and the agent connection; 0 or an ErrCode (the
// connection then stays as it was). ER_TRANS_STATE while a DTC dispenser
// still holds the connection.
int ConnClose(Conn* conn);
// Releases what the connection holds and unregisters its id, but not its
// record and its cn_lock: whoever frees the record deletes the lock.
void ConnFree(Conn* conn);
// ConnFree, then the lock and the record (for a connection no call runs on).
void ConnDestroy(Conn* conn);
// Frees the texts that connect processing sets (not cn_clientName and not
// the attributes), so that a connection connecting again takes them afresh.
void ConnFreeStrings(Conn* conn);
// Frees the texts of cn_options the agent did not take over.
void ConnDropOptionTexts(Conn* conn);
void ConnAddMessage(Conn* conn, const char* text, int32_t native);
// Moves the connection's state by the event; an event its state does not
// take leaves it.
void ConnEnter(Conn* conn, ConnEvent event);
inline bool ConnIsConnected(const Conn* c) { return c->cn_state == ConnState::Connected; }
char* ConnPopMessage(Conn* conn, int32_t* native);
// Moves the agent's messages of the connection handle into the statement's
// list (when given) or the connection's; returns how many came.
int ConnCollectErrors(Conn* conn, Stmt* stmt);
// The same for the agent's server handle, into the connection's list.
int ConnCollectServerErrors(Conn* conn);
// Asks the agent for the operation table of table->type; type 0 when it
// gives none.
void ConnGetOpTable(Conn* conn, OpTable* table);
// Marks every cached SQLGetInfo answer as not fetched.
void ConnResetInfoCache(Conn* conn);

// Integer properties of the agent connection (through cn_agent on cn_hConn).
int ConnGetPropInt(Conn* conn, AgentPropId id, int32_t* value);
int ConnSetPropInt(Conn* conn, AgentPropId id, int32_t value);

// Disconnect (dispatched, connection).
SQLRETURN DisconnectImpl(Conn* conn);

// Agent properties of server and connection handles: the agent's name, the
// capabilities a connection announces, and the connection options that live
// in the Java connection (autocommit, access mode, isolation, catalog).
#include "drv_jdbc/j-prop.h"

#include <cstring>
#include <string>

#include "agent/agent_attr.h"
#include "agent/agent_handshake.h"
#include "agent/errcodes.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/pgjdbc/pg-refused.h"
#include "drv_jdbc/pgjdbc/pg-txnstate.h"
#include "drv_jdbc/info/j-info.h"
#include "drv_jdbc/info/j-prop-impl.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/stmt/j-stmtprop.h"
#include "drv_jdbc/stmt/j-stream.h"
#include "drv_jdbc/vm/agent_srv.h"
#include "drv_jdbc/vm/j-serv.h"
#include "odbc/entry/drv_ident.h"
#include "rowset/strcopy.h"

namespace {

const char kAgentName[] = "jdbc";
constexpr int32_t kAgentItem1 = 0x2AFFFF;
constexpr int32_t kMaxParams = 255;
// Bind descriptions, more results, parameter arrays, scrollable and dynamic
// cursors, combined execute, autocommit, extra column attributes, maximum
// length locked while a result is open, DTC enlistment.
constexpr int32_t kCapabilities = 0x359F;
constexpr int kCatalogSize = 4096;
constexpr jint kLocalFrame = 64;

int writeAnswer(AgentPropId id, const PropAnswer& a, void* buf, uint16_t buflen, uint16_t* outlen)
{
    switch (PropType(id)) {
    case PROP_TYPE_INT: {
        const int32_t v = a.isText ? 0 : a.number;
        if (buf) {
            if (buflen < sizeof v) return ER_BAD_ARGUMENT;
            memcpy(buf, &v, sizeof v);
        }
        if (outlen) *outlen = sizeof v;
        return 0;
    }
    case PROP_TYPE_STR:
        // A cut is not reported: callers compare the length themselves.
        StrCopyTrunc(a.isText ? a.text.c_str() : "", static_cast<char*>(buf), buflen, outlen);
        return 0;
    default:
        return ER_NOT_SUPPORTED;
    }
}

int serverGet(AgentPropId id, PropAnswer* a)
{
    if (PropKey(id) != PropKey(PROP_AGENT_NAME)) return ER_NOT_SUPPORTED;
    // The ODBC layer's sign that an agent answers behind its binding.
    g_agentHandshake = static_cast<int>(id);
    return a->setText(kAgentName);
}

int currentCatalog(JdbcConn* c, PropAnswer* a)
{
    std::string name(kCatalogSize, '\0');
    if (int rc = jCall<JM_Connection_getCatalog>(c, c->jc_connection, JText{name.data(), kCatalogSize, nullptr, c->jc_wide})) return rc;
    name.resize(strlen(name.c_str()));
    return a->setText(std::move(name));
}

int currentSchema(JdbcConn* c, PropAnswer* a)
{
    std::string name(kCatalogSize, '\0');
    if (int rc = jConnection_getSchema(c, c->jc_connection, name.data(), kCatalogSize)) return rc;
    name.resize(strlen(name.c_str()));
    return a->setText(std::move(name));
}

// ---- the rows (attr_rows.inc) on the agent's connections ----------------------------------------

int getAutocommit(JdbcConn* c, PropAnswer* a)
{
    jboolean on = JNI_FALSE;
    if (int rc = jCall<JM_Connection_getAutoCommit>(c, c->jc_connection, &on)) return rc;
    // The driver's own transaction of a streaming result is no transaction
    // of the application's, nor does one the application's text opened
    // change its mode.
    return a->set(on || JdbcStreaming(c) || JdbcInTextTxn(c) ? 1 : 0);
}

int setAutocommit(JdbcConn* c, const void* value)
{
    int32_t v = 0;
    memcpy(&v, value, sizeof v);
    // Already in autocommit mode: a transaction the application's text
    // opened stays the text's to end.
    if (v != 0 && JdbcInTextTxn(c)) return 0;
    // Autocommit mode commits the open transaction: one the database failed
    // is rolled back instead, and the mode stays as it was.
    if (v != 0) {
        if (int rc = JdbcCommitFailedTransaction(c)) return rc;
        JdbcForgetFailedTransaction(c);
    }
    // (Out of autocommit mode for the text's transaction already: it goes
    // on as the application's.)
    if (v != 0 || !JdbcInTextTxn(c)) {
        if (int rc = jCall<JM_Connection_setAutoCommit>(c, c->jc_connection, v != 0)) return rc;
    }
    c->jc_textTxn = 0;
    c->jc_autoCommit = v != 0;
    JdbcAutosave(c, c->jc_jniEnv, c->jc_connection, true);
    return 0;
}

int getAccessMode(JdbcConn* c, PropAnswer* a) { return a->set(c->jc_accessMode); }

// SQL_ATTR_CONNECTION_DEAD, without a round trip: the link failed under a
// call, the driver closed the connection, or the JDBC driver says it is
// closed (its own state: PostgreSQL's closes itself when its socket fails).
int getDead(JdbcConn* c, PropAnswer* a)
{
    constexpr int32_t kDead = 1, kAlive = 0;   // SQL_CD_TRUE, SQL_CD_FALSE
    if (JdbcConnLinkState(c) != JDBC_LINK_UP) return a->set(kDead);
    jboolean closed = JNI_FALSE;
    if (c->jc_connection && jCall<JM_Connection_isClosed>(c, c->jc_connection, &closed) == 0 && closed) {
        JdbcConnMarkDead(c, JDBC_LINK_LOST);
        return a->set(kDead);
    }
    return a->set(kAlive);
}

// SQL_ATTR_CONNECTION_TIMEOUT: the driver's own bound of the connection's
// requests (stmt/j-deadline.h), never the JDBC driver's.
int setConnTimeout(JdbcConn* c, const void* value)
{
    int32_t v = 0;
    memcpy(&v, value, sizeof v);
    c->jc_connTimeout = static_cast<uint32_t>(v);
    return 0;
}

int getConnTimeout(JdbcConn* c, PropAnswer* a) { return a->set(static_cast<int32_t>(c->jc_connTimeout)); }

// The mode goes to the Java connection too: kept only in the record it
// would change nothing in the database.
int setAccessMode(JdbcConn* c, const void* value)
{
    int32_t v = 0;
    memcpy(&v, value, sizeof v);
    const int on = v != 0;
    if (int rc = jCall<JM_Connection_setReadOnly>(c, c->jc_connection, on)) return rc;
    c->jc_accessMode = on;
    return 0;
}

// The Java connection's setter and getter of a row.
struct ConnAttr {
    int (*javaSet)(JdbcConn*, const void*);
    int (*javaGet)(JdbcConn*, PropAnswer*);
};

template <JMethodId M>
struct JavaSet {
    static int run(JdbcConn* c, const void* value)
    {
        if constexpr (jsig::argKind(kJMethods[M].sig, 0) == 'I') {
            int32_t v = 0;
            memcpy(&v, value, sizeof v);
            return jCall<M>(c, c->jc_connection, static_cast<jint>(v));
        } else {
            return jCall<M>(c, c->jc_connection, static_cast<const char*>(value));
        }
    }
};

template <JMethodId M>
struct JavaGet {
    static int run(JdbcConn* c, PropAnswer* a)
    {
        jint v = 0;
        if (int rc = jCall<M>(c, c->jc_connection, &v)) return rc;
        return a->set(v);
    }
};

#define ATTR_Conn(name, odbc, api, form, item, keep, def, inherit, replay, setter, getter, own) \
    {JavaOpOf<JavaSet, JM_##setter>(), JavaOpOf<JavaGet, JM_##getter>()},
#define ATTR_Stmt(...) {},
constexpr ConnAttr kConnAttrs[ATTR_COUNT] = {
#include "agent/attr_handles.inc"
};

// The rows' own handling on the agent's side (null: plain).
struct ConnOwn {
    int (*set)(JdbcConn*, const void*);
    int (*get)(JdbcConn*, PropAnswer*);
};

constexpr ConnOwn kConnOwnPlain{};
constexpr ConnOwn kConnOwnConnAsync{};
constexpr ConnOwn kConnOwnAccessMode{setAccessMode, getAccessMode};
constexpr ConnOwn kConnOwnAutocommit{setAutocommit, getAutocommit};
constexpr ConnOwn kConnOwnTranslateLib{};
// Read as the agent's own PROP_CURRENT_CATALOG.
constexpr ConnOwn kConnOwnCatalog{};
constexpr ConnOwn kConnOwnReadOnly{};
constexpr ConnOwn kConnOwnQuiet{};
constexpr ConnOwn kConnOwnClientName{};
constexpr ConnOwn kConnOwnDtc{};
constexpr ConnOwn kConnOwnDead{nullptr, getDead};
constexpr ConnOwn kConnOwnFailoverCallback{};
constexpr ConnOwn kConnOwnFailoverContext{};
constexpr ConnOwn kConnOwnAutoIpd{};
constexpr ConnOwn kConnOwnMetadataId{};
constexpr ConnOwn kConnOwnForeign{};
constexpr ConnOwn kConnOwnTxnIsolation{};
constexpr ConnOwn kConnOwnConnTimeout{setConnTimeout, getConnTimeout};

#define ATTR_Conn(name, odbc, api, form, item, keep, def, inherit, replay, setter, getter, own) &kConnOwn##own,
#define ATTR_Stmt(...) nullptr,
constexpr const ConnOwn* kOwn[ATTR_COUNT] = {
#include "agent/attr_handles.inc"
};

int connGet(JdbcConn* c, AgentPropId id, PropAnswer* a)
{
    switch (PropKey(id)) {
    case PropKey(PROP_AGENT_ITEM1): return a->set(kAgentItem1);
    case PropKey(PROP_NEEDBIND):
    case PropKey(PROP_HASMORERES):
    case PropKey(PROP_HASPARAMOP):
    case PropKey(PROP_HASSCRLCURS):
    case PropKey(PROP_LOCKBYUPDATE):
    case PropKey(PROP_HASEXECUTE2):
    case PropKey(PROP_XA_TERMINATE): return a->set(1);
    case PropKey(PROP_SPOUTDEFERFETCH):
    case PropKey(PROP_HASV2DAE):
    case PropKey(PROP_XA_KEEPWORKER): return a->set(0);
    case PropKey(PROP_HASDYNMIXCURS):
        // Dynamic cursors and keyset sizes are refused until the ODBC layer
        // has learnt that the connection has them.
        c->jc_dynCursorsAllowed = 1;
        return a->set(1);
    case PropKey(PROP_CAPABILITIES):
        c->jc_dynCursorsAllowed = 1;
        return a->set(c->jc_options.co_noAutoCommit ? (kCapabilities & ~CAP_AUTOCOMMIT) : kCapabilities);
    case PropKey(PROP_MAXPARAMS): return a->set(kMaxParams);
    case PropKey(PROP_USE_ROWVERSION): return a->set(c->jc_options.co_dynCursSensitivity == DCS_HIGH ? 1 : 0);
    case PropKey(PROP_UNICODE):
        // Only the Unicode build exchanges UTF-16 with its applications.
        if (!drv_is_wide()) return ER_NOT_SUPPORTED;
        return a->set(c->jc_wide ? 1 : 0);
    case PropKey(PROP_CURRENT_CATALOG): return currentCatalog(c, a);
    case PropKey(PROP_CURRENT_SCHEMA): return currentSchema(c, a);
    default: break;
    }
    if ((id & PROP_GROUP_MASK) == PROP_GROUP_INFO) return JdbcInfoGet(c, id, a);
    const AttrFacts* row = AttrById(AttrHandle::Conn, id);
    if (!row) return ER_NOT_SUPPORTED;
    const ConnOwn& own = *kOwn[AttrIndex(*row)];
    if (own.get) return own.get(c, a);
    const ConnAttr& attr = kConnAttrs[AttrIndex(*row)];
    return attr.javaGet ? attr.javaGet(c, a) : ER_NOT_SUPPORTED;
}

// The agent's own items the ODBC layer sets: they change the record alone.
int agentSet(JdbcConn* c, AgentPropId id, const void* value)
{
    if (PropType(id) != PROP_TYPE_INT) return ER_NOT_CAPABLE;
    if (!value) return ER_BAD_ARGUMENT;
    int32_t v = 0;
    memcpy(&v, value, sizeof v);
    (PropKey(id) == PropKey(PROP_ODBC_VERSION) ? c->jc_odbcVersion : c->jc_mase) = v;
    return 0;
}

int connSet(JdbcConn* c, AgentPropId id, const void* value)
{
    if (PropKey(id) == PropKey(PROP_ODBC_VERSION) || PropKey(id) == PropKey(PROP_MASE)) return agentSet(c, id, value);
    const AttrFacts* row = AttrById(AttrHandle::Conn, id);
    if (!row) return ER_NOT_CAPABLE;
    const ConnOwn& own = *kOwn[AttrIndex(*row)];
    const ConnAttr& attr = kConnAttrs[AttrIndex(*row)];
    if (!own.set && !attr.javaSet) return ER_NOT_CAPABLE;
    // A value of the other form would be read as something it is not.
    if (id != row->id) return ER_NOT_CAPABLE;
    if (!value) return ER_BAD_ARGUMENT;
    // A setting of the Java connection cannot change inside the driver's
    // own transaction, nor should it apply to it.
    JdbcStreamYield(c, c->jc_jniEnv);
    return own.set ? own.set(c, value) : attr.javaSet(c, value);
}

// Runs op on the connection behind handle with the calling thread's Java
// environment in the record and a local frame around it.
template <class Op>
int onConnection(int32_t handle, Op op)
{
    auto* c = static_cast<JdbcConn*>(HndlLookup(&g_agentConnTable, static_cast<HandleId>(handle)));
    if (!c) return ER_BAD_ARGUMENT;
    c->jc_jniEnv = jAttachThread(&c->jc_errors);
    if (!c->jc_jniEnv) return ER_GENERAL;
    JFrame frame(c->jc_jniEnv, kLocalFrame);
    if (!frame.ok()) return ER_GENERAL;
    return op(c);
}

bool knownServer(int32_t handle)
{
    return HndlLookup(&g_agentServerTable, static_cast<HandleId>(handle)) != nullptr;
}

// The same on a statement.
template <class Op>
int onStatement(int32_t handle, Op op)
{
    JStmtScope scope(handle, kLocalFrame);
    if (scope.status()) return scope.status();
    return op(scope.stmt());
}

}  // namespace

int DRV_GetProperty(int32_t handle, AgentPropId id, void* buf, uint16_t buflen, uint16_t* outlen)
{
    PropAnswer a;
    int rc = 0;
    switch (id & PROP_CLASS_MASK) {
    case PROP_CLASS_SERVER:
        if (!knownServer(handle)) return ER_BAD_ARGUMENT;
        rc = serverGet(id, &a);
        break;
    case PROP_CLASS_CONN:
        rc = onConnection(handle, [&](JdbcConn* c) { return connGet(c, id, &a); });
        break;
    case PROP_CLASS_STMT:
        rc = onStatement(handle, [&](JdbcStmt* s) { return JdbcStmtPropGet(s, id, &a); });
        break;
    default:
        return ER_NOT_SUPPORTED;
    }
    if (rc) return rc;
    return writeAnswer(id, a, buf, buflen, outlen);
}

int DRV_SetProperty(int32_t handle, AgentPropId id, const void* value)
{
    switch (id & PROP_CLASS_MASK) {
    case PROP_CLASS_SERVER:
        return knownServer(handle) ? ER_NOT_CAPABLE : ER_BAD_ARGUMENT;
    case PROP_CLASS_CONN:
        return onConnection(handle, [&](JdbcConn* c) { return connSet(c, id, value); });
    case PROP_CLASS_STMT:
        return onStatement(handle, [&](JdbcStmt* s) -> int {
            // Every settable statement item takes an integer.
            if (PropType(id) != PROP_TYPE_INT) return ER_NOT_CAPABLE;
            if (!value) return ER_BAD_ARGUMENT;
            return JdbcStmtPropSet(s, id, value);
        });
    default:
        return ER_NOT_SUPPORTED;
    }
}

// The agent's connection slots: the connect, one java.sql.Connection opened
// through the data-source class of the connection (the JDBC keyword, else
// the fixed one), with its metadata, options, caches and error list; the
// disconnect, and the ends of a transaction. They reach the connection's
// statements and the caches of the folders above the connection's.
#include "drv_jdbc/j-connect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/agent_conninfo.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/conn/j-connlogin.h"
#include "drv_jdbc/conn/j-datasource.h"
#include "drv_jdbc/conn/j-initsql.h"
#include "drv_jdbc/pgjdbc/pg-facts.h"
#include "drv_jdbc/pgjdbc/pg-guard.h"
#include "drv_jdbc/pgjdbc/pg-refused.h"
#include "drv_jdbc/pgjdbc/pg-scramkeys.h"
#include "drv_jdbc/pgjdbc/pg-txnstate.h"
#include "drv_jdbc/info/j-scalarfn.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/stmt/j-fetchsize.h"
#include "drv_jdbc/stmt/j-rowbound.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/stmt/j-stream.h"
#include "drv_jdbc/vm/j-serv.h"
#include "rowset/dataset.h"
#include "util/urlmask.h"
#include "util/utlog.h"

namespace {

const char kConnSrc[] = "libsrc/drv_jdbc/j-conn";
const char kNoMemory[] = "Memory allocation failure";

// A JDBC driver that refuses a connect may repeat its URL, and with it the
// user information ("//user:password@host"), whole or in pieces, in its
// messages (those of setting up its data source too): masked before the
// application reads them.
void maskUrlUserInfo(AgentErrList* list, const char* options)
{
    for (AgentErr* e = list->head; e; e = e->next)
        snprintf(e->message, sizeof e->message, "%s", UrlUserInfoMaskedIn(e->message, options ? options : "").c_str());
}

// The first bytes of the agent options of a connection opened through a
// wide entry point.
const char kWideMark[4] = {'W', 0x7F, 0x01, 0x01};
constexpr size_t kMaxClassSpec = 1023;
constexpr int kProductNameSize = 4096;

#define CLOG(level, ...) log_printf(level, kConnSrc, __LINE__, __VA_ARGS__)

JdbcConn* lookupConn(int32_t handle)
{
    return static_cast<JdbcConn*>(HndlLookup(&g_agentConnTable, static_cast<HandleId>(handle)));
}

// A failed connect's errors go to the server handle as its own thread reads
// it: another thread's connect may fail at the same time.
void postOnServer(JdbcEnv*, const char* message, int code)
{
    AgentErrPostMsg(jServerErrors(), message, code);
}

void handOverToServer(JdbcEnv*, AgentErrList* list)
{
    AgentErrMove(jServerErrors(), list);
}

char* dupText(const char* text)
{
    return strdup(text ? text : "");
}

// The class specification with every '.' after the first character turned
// into '/', as the class loader's callers name classes.
char* classSpecCopy(const char* spec)
{
    std::string copy(spec);
    std::string text = StripBraces(copy.data());
    if (text.size() > kMaxClassSpec) text.resize(kMaxClassSpec);
    for (size_t i = 1; i < text.size(); i++) {
        if (text[i] == '.') text[i] = '/';
    }
    return strdup(text.c_str());
}

bool containsTeradata(const char* name)
{
    std::string lower(name);
    for (char& ch : lower) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return lower.find("teradata") != std::string::npos;
}

void discardStatementsOf(const JdbcConn* c, JNIEnv* env)
{
    std::vector<std::pair<HandleId, JdbcStmt*>> left;
    HndlTableLock(&g_agentStmtTable);
    for (uint32_t slot = 0; slot < g_agentStmtTable.capacity; slot++) {
        const HandleEntry& e = g_agentStmtTable.entries[slot];
        auto* s = static_cast<JdbcStmt*>(e.object);
        if (e.tag != 0 && s && s->js_conn == c) left.emplace_back(HndlIdAt(&g_agentStmtTable, slot), s);
    }
    HndlTableUnlock(&g_agentStmtTable);
    for (const auto& [id, s] : left) {
        s->js_jniEnv = env;
        JdbcStmtDiscard(s, id);
    }
}

int endTransaction(int32_t handle, bool commit)
{
    JdbcConn* c = lookupConn(handle);
    if (!c) return ER_BAD_ARGUMENT;
    c->jc_jniEnv = jAttachThread(&c->jc_errors);
    if (!c->jc_jniEnv) return ER_GENERAL;
    JFrame frame(c->jc_jniEnv, 64);
    JdbcStreamForget(c, c->jc_jniEnv, commit);
    // In autocommit mode every statement ended its own transaction: there is
    // none to end, whatever a JDBC driver makes of the request (some refuse
    // it).
    jboolean autoCommit = JNI_FALSE;
    if (int rc = jCall<JM_Connection_getAutoCommit>(c, c->jc_connection, &autoCommit)) return rc;
    // Nor does it end one the application opened with SQL text: that is the
    // text's to end.
    if (autoCommit || JdbcInTextTxn(c)) return 0;
    // A SET LOCAL or temporary table of the transaction ends with it (the
    // statements that made them forgot the texts' forms as they ran; a
    // rollback brings back what it dropped).
    JdbcRowFactsForget(c, !commit);
    if (commit) {
        if (int rc = JdbcCommitFailedTransaction(c)) return rc;
    }
    JdbcForgetFailedTransaction(c);
    return commit ? jCall<JM_Connection_commit>(c, c->jc_connection) : jCall<JM_Connection_rollback>(c, c->jc_connection);
}

}  // namespace

int DRV_Connect(int32_t server, const AgentConnectInfo* info, int32_t* outConn)
{
    if (outConn) *outConn = 0;
    auto* je = static_cast<JdbcEnv*>(HndlLookup(&g_agentServerTable, static_cast<HandleId>(server)));
    if (!je || !info || !outConn) return ER_BAD_ARGUMENT;

    // What the VM's start has to tell goes with the first connect, whether
    // it connects or not: an option the VM dropped may be why it fails.
    struct VmNotes {
        AgentErrList list{};
        AgentErrList* to = jServerErrors();
        ~VmNotes() { AgentErrMoveAll(to, &list); }
    } vmNotes;
    {
        PlatLockGuard g(je->je_lock);
        AgentErrMoveAll(&vmNotes.list, &je->je_vmNotes);
    }

    auto* c = static_cast<JdbcConn*>(calloc(1, sizeof(JdbcConn)));
    if (!c) {
        postOnServer(je, kNoMemory, ER_NO_MEMORY);
        return ER_NO_MEMORY;
    }
    // The record takes the options block's two texts over.
    ConnOptions* options = info->ci_connOptions ? info->ci_connOptions : &g_connOptions;
    c->jc_options = *options;
    options->co_initialSql = nullptr;
    options->co_sqlDbmsName = nullptr;
    c->jc_env = je;
    c->jc_loginTimeout = info->ci_timeout;
    // Only the wide entry points mark their connects, and only the Unicode
    // build exports them: the ANSI build's connections stay narrow.
    if (info->ci_options && strlen(info->ci_options) > 3 &&
        memcmp(info->ci_options, kWideMark, sizeof kWideMark) == 0)
        c->jc_wide = 1;
    c->jc_odbcVersion = 2;
    c->jc_accessMode = c->jc_readOnly = info->ci_readonly;

    c->jc_scalarFunctions = JdbcScalarFunctionsNew();
    if (!c->jc_scalarFunctions) {
        postOnServer(je, kNoMemory, ER_NO_MEMORY);
        JdbcConnFree(c);
        return ER_NO_MEMORY;
    }
    // Frees what the steps before the Java connection made.
    auto dropRecord = [c](int code) {
        hash_free(c->jc_scalarFunctions);
        AgentErrClear(&c->jc_errors);
        JdbcConnFree(c);
        return code;
    };
    JNIEnv* env = c->jc_jniEnv = jAttachThread(jServerErrors());
    if (!env) return dropRecord(ER_GENERAL);
    JFrame frame(env, 64);
    if (!frame.ok()) return dropRecord(ER_GENERAL);
    c->jc_xidClass = je->je_xidClass;
    c->jc_loader = je->je_loader;

    if (info->ci_dbopts) {
        std::string url(info->ci_dbopts);
        c->jc_url = strdup(StripBraces(url.data()));
    }
    c->jc_dataSourceClass = classSpecCopy(jDataSourceSpec(info->ci_dbpath));
    c->jc_user = dupText(info->ci_uid);
    c->jc_password = dupText(info->ci_pwd);
    if ((info->ci_dbopts && !c->jc_url) || !c->jc_dataSourceClass || !c->jc_user || !c->jc_password) {
        postOnServer(je, kNoMemory, ER_NO_MEMORY);
        return dropRecord(ER_NO_MEMORY);
    }

    JLocal<jobject> conn(env);
    JLocal<jobject> md(env);
    // After the Java connection exists, a failure hands the connection's
    // errors to the server (the caller has no connection handle to ask),
    // then closes the Java connection so that it does not stay open with
    // nobody holding it.
    auto abandon = [&](int code) {
        maskUrlUserInfo(&c->jc_errors, c->jc_url);
        handOverToServer(je, &c->jc_errors);
        if (jobject javaConn = c->jc_connection ? c->jc_connection : conn.get()) jCall<JM_Connection_close>(c, javaConn);
        if (c->jc_metaData) env->DeleteGlobalRef(c->jc_metaData);
        if (c->jc_connection) env->DeleteGlobalRef(c->jc_connection);
        c->jc_metaData = c->jc_connection = nullptr;
        return dropRecord(code);
    };

    if (JdbcNamesPgJdbc(c->jc_dataSourceClass, c->jc_url)) JdbcFastScramKeys(env);
    int rc = c->jc_loginTimeout > 0 ? jGetConnectionWithin(c, conn.out(), c->jc_loginTimeout)
                                    : _getConnection(c, conn.out(), c->jc_dataSourceClass, c->jc_url, c->jc_user,
                                                     c->jc_password, &c->jc_xaDataSourceClass);
    if (!rc) rc = jCall<JM_Connection_getMetaData>(c, conn, md.out());
    if (!rc && info->ci_readonly) rc = jCall<JM_Connection_setReadOnly>(c, conn, 1);
    if (!rc && c->jc_options.co_noAutoCommit) rc = jCall<JM_Connection_setAutoCommit>(c, conn, 0);
    if (rc) return abandon(rc);

    c->jc_connection = env->NewGlobalRef(conn);
    c->jc_metaData = md ? env->NewGlobalRef(md) : nullptr;
    if (!c->jc_connection || (md && !c->jc_metaData)) {
        env->ExceptionClear();
        AgentErrPostMsg(&c->jc_errors, kNoMemory, ER_NO_MEMORY);
        return abandon(ER_NO_MEMORY);
    }
    conn.reset();
    md.reset();
    c->jc_stmtCtxInit = 0;
    c->jc_describeBeforeExecute = 1;
    c->jc_asciiStreams = 1;
    c->jc_binaryStreams = 1;

    std::vector<char> product(kProductNameSize);
    if (jDatabaseMetaData_callString(c, c->jc_metaData, "getDatabaseProductName", product.data(),
                                     kProductNameSize) == 0 &&
        containsTeradata(product.data()))
        c->jc_options.co_dbmsTeradata = 1;
    c->jc_postgres = JdbcProductIsPostgres(product.data());
    // Their drivers send such a NULL for the server to type by where it
    // goes; others (jTDS) keep the NULL typed as the application bound it.
    c->jc_untypedNull = JdbcProductIsPostgres(product.data()) || strcmp(product.data(), "H2") == 0;
    // Their drivers describe a call's outputs without running it.
    c->jc_describesCalls = c->jc_untypedNull;
    // PostgreSQL's driver reads a whole result at once in autocommit mode.
    c->jc_streamsInTxn = JdbcStreamsOnlyInTxn(c);
    // (Guarded before anything runs on the connection: the JDBC driver reads
    // some answers only with its next request.)
    JdbcGuardTrips(c, &vmNotes.list);
    if (c->jc_options.co_initialSql && *c->jc_options.co_initialSql)
        RunInitialSql(c, c->jc_connection, c->jc_options.co_initialSql);
    c->jc_autoCommit = c->jc_options.co_noAutoCommit ? 0 : 1;
    JdbcNoteAutosave(c);
    // Its savepoints belong to the application's transactions only.
    JdbcAutosave(c, env, c->jc_connection, true);
    JdbcNoteTxnState(c);

    HandleId id = 0;
    if (int err = HndlAlloc(&g_agentConnTable, &id, c)) {
        AgentErrPostCode(&c->jc_errors, err);
        return abandon(err);
    }
    vmNotes.to = &c->jc_errors;
    *outConn = static_cast<int32_t>(id);
    // The type-information cache is read at its first use: a query of the
    // catalog is the most expensive part of a connect.
    c->jc_typeInfo = nullptr;
    c->jc_handle = static_cast<int32_t>(id);
    return 0;
}
int DRV_Disconnect(int32_t handle)
{
    JdbcConn* c = lookupConn(handle);
    if (!c) return ER_BAD_ARGUMENT;
    JNIEnv* env = c->jc_jniEnv = jAttachThread(&c->jc_errors);
    if (!env) return ER_GENERAL;
    {
        JFrame frame(env, 64);
        PlatLockGuard g(&g_agentMutex);
        discardStatementsOf(c, env);
        JdbcCloseJavaConnection(c);
    }
    jDetachThread();
    c->jc_jniEnv = nullptr;
    HndlFree(&g_agentConnTable, static_cast<HandleId>(handle));
    hash_free(c->jc_scalarFunctions);
    c->jc_scalarFunctions = nullptr;
    AgentErrClear(&c->jc_errors);
    JdbcConnFree(c);
    return 0;
}

int DRV_Commit(int32_t handle)
{
    return endTransaction(handle, true);
}

int DRV_Rollback(int32_t handle)
{
    return endTransaction(handle, false);
}

void JdbcConnFree(JdbcConn* c)
{
    if (!c) return;
    free(c->jc_options.co_initialSql);
    free(c->jc_options.co_sqlDbmsName);
    free(c->jc_failedBy);
    free(c->jc_xaDataSourceClass);
    free(c->jc_url);
    free(c->jc_dataSourceClass);
    free(c->jc_user);
    free(c->jc_password);
    JdbcFreeTypeInfoCache(c->jc_typeInfo);
    JdbcTypeFactsFree(c->jc_typeFacts);
    JdbcRowFactsFree(c);
    free(c->jc_xidCache);
    c->jc_xidCache = nullptr;
    c->jc_xidCount = 0;
    c->jc_xidNext = 0;
    free(c);
}


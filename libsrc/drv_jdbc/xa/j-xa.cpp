#include "drv_jdbc/xa/j-xa.h"

#include <cstdlib>

#include "agent/xid.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/conn/j-datasource.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/stmt/j-hooks.h"
#include "drv_jdbc/stmt/j-rowbound.h"
#include "drv_jdbc/stmt/j-stream.h"
#include "drv_jdbc/vm/j-serv.h"
#include "drv_jdbc/xa/j-xaresource.h"
#include "util/utlog.h"

namespace {

const char kXaSrc[] = "libsrc/drv_jdbc/j-xa";

#define XLOG(...) log_printf(LOG_ERROR, kXaSrc, __LINE__, __VA_ARGS__)

JdbcConn* lookupConn(int32_t handle)
{
    return static_cast<JdbcConn*>(HndlLookup(&g_agentConnTable, static_cast<HandleId>(handle)));
}

// What every slot but the asynchronous completion checks first: a known
// handle, a JNI environment for the calling thread (kept in the record for
// the Java calls), and flags the agent accepts. Null: XAER_INVAL.
JdbcConn* prologue(int32_t handle, long flags)
{
    JdbcConn* c = lookupConn(handle);
    if (!c) return nullptr;
    c->jc_jniEnv = jAttachThread(&c->jc_errors);
    if (!c->jc_jniEnv) return nullptr;
    JdbcStreamYield(c, c->jc_jniEnv);
    // A branch that ends (a type made in it rolled back) or a Java
    // connection of its own: what the connection learnt of the catalog goes.
    JdbcRowFactsForget(c);
    // Bit by bit: a long is 64 bits here, so the asynchronous flag does not
    // make it negative.
    if (XaFlagsInvalid(flags)) return nullptr;
    return c;
}

void freeXidCache(JdbcConn* c)
{
    free(c->jc_xidCache);
    c->jc_xidCache = nullptr;
    c->jc_xidCount = 0;
    c->jc_xidNext = 0;
    c->jc_xidScanOpen = 0;
}

template <class Call>
int transaction(int32_t handle, long flags, Call call)
{
    JdbcConn* c = prologue(handle, flags);
    if (!c) return XAER_INVAL;
    JFrame frame(c->jc_jniEnv, 64);
    if (!frame.ok()) return XAER_RMERR;
    return call(c);
}

// Keeps the new Java objects as the connection's global references; false
// (nothing kept) when the VM cannot make them.
bool keepGlobals(JdbcConn* c, jobject conn, jobject md, jobject xaConn, jobject xaRes)
{
    JNIEnv* env = c->jc_jniEnv;
    jobject g[4] = {};
    jobject local[4] = {conn, md, xaConn, xaRes};
    bool ok = true;
    for (int i = 0; i < 4; i++) {
        if (local[i] && !(g[i] = env->NewGlobalRef(local[i]))) ok = false;
    }
    if (!ok) {
        env->ExceptionClear();
        for (jobject r : g) {
            if (r) env->DeleteGlobalRef(r);
        }
        return false;
    }
    c->jc_connection = g[0];
    c->jc_metaData = g[1];
    c->jc_xaConnection = g[2];
    c->jc_xaResource = g[3];
    return true;
}

}  // namespace

int DRV_XaOpen(int32_t handle, int, const char*, int, long flags)
{
    JdbcConn* c = prologue(handle, flags);
    if (!c || !c->jc_xaDataSourceClass || !*c->jc_xaDataSourceClass || g_jdbcXaHooks.getXaMode(c->jc_xaWorker))
        return XAER_INVAL;
    JNIEnv* env = c->jc_jniEnv;
    JFrame frame(env, 64);
    if (!frame.ok()) return XAER_INVAL;
    JdbcCloseJavaConnection(c);

    jobject conn = nullptr, xaConn = nullptr, xaRes = nullptr;
    if (jDataSource_getXAConnection(c, &conn, c->jc_xaDataSourceClass, c->jc_url, c->jc_user, c->jc_password,
                                    &xaConn, &xaRes)) {
        XLOG("Can't open the XA connection");
        return XAER_INVAL;
    }
    JLocal<jobject> connRef(env, conn), xaConnRef(env, xaConn), xaResRef(env, xaRes), md(env);
    // A new XA connection that cannot be used is closed again rather than
    // left open with nobody holding it.
    if (jCall<JM_Connection_getMetaData>(c, conn, md.out()) || !keepGlobals(c, conn, md, xaConn, xaRes)) {
        jCall<JM_Connection_close>(c, xaConn);
        return XAER_INVAL;
    }
    g_jdbcXaHooks.setXaMode(c->jc_xaWorker, 1);
    freeXidCache(c);
    return XA_OK;
}

int DRV_XaClose(int32_t handle, const char*, int, long flags)
{
    JdbcConn* c = prologue(handle, flags);
    if (!c) return XAER_INVAL;
    if (!g_jdbcXaHooks.getXaMode(c->jc_xaWorker)) return XA_OK;
    JNIEnv* env = c->jc_jniEnv;
    JFrame frame(env, 64);
    if (!frame.ok()) return XAER_INVAL;
    JdbcCloseJavaConnection(c);
    // The resource manager is closed now. The ordinary connection opened
    // again for the ODBC connection is the driver's own affair: a database
    // out of reach leaves the connection without one (its statements then
    // fail), and the close stands all the same.
    g_jdbcXaHooks.setXaMode(c->jc_xaWorker, 0);
    JLocal<jobject> conn(env), md(env);
    if (_getConnection(c, conn.out(), c->jc_dataSourceClass, c->jc_url, c->jc_user, c->jc_password, nullptr)) {
        XLOG("Can't reopen the connection after XA");
        return XA_OK;
    }
    if (jCall<JM_Connection_getMetaData>(c, conn, md.out()) || !keepGlobals(c, conn, md, nullptr, nullptr)) {
        XLOG("Can't reopen the connection after XA");
        jCall<JM_Connection_close>(c, conn);
    }
    return XA_OK;
}

int DRV_XaStart(int32_t handle, const XID* xid, int, long flags)
{
    return transaction(handle, flags, [&](JdbcConn* c) { return jXaResourceCall(c, XaVerb::Start, xid, flags); });
}

int DRV_XaEnd(int32_t handle, const XID* xid, int, long flags)
{
    return transaction(handle, flags, [&](JdbcConn* c) { return jXaResourceCall(c, XaVerb::End, xid, flags); });
}

int DRV_XaPrepare(int32_t handle, const XID* xid, int, long flags)
{
    return transaction(handle, flags, [&](JdbcConn* c) { return jXaResourceCall(c, XaVerb::Prepare, xid, 0); });
}

int DRV_XaCommit(int32_t handle, const XID* xid, int, long flags)
{
    return transaction(handle, flags,
                       [&](JdbcConn* c) { return jXaResourceCall(c, XaVerb::Commit, xid, (flags & TMONEPHASE) != 0); });
}

int DRV_XaRollback(int32_t handle, const XID* xid, int, long flags)
{
    return transaction(handle, flags, [&](JdbcConn* c) { return jXaResourceCall(c, XaVerb::Rollback, xid, 0); });
}

int DRV_XaForget(int32_t handle, const XID* xid, int, long flags)
{
    return transaction(handle, flags, [&](JdbcConn* c) { return jXaResourceCall(c, XaVerb::Forget, xid, 0); });
}

int DRV_XaRecover(int32_t handle, XID* xids, long count, int, long flags)
{
    if (!lookupConn(handle) || count < 0 || (!xids && count > 0)) return XAER_INVAL;
    JdbcConn* c = prologue(handle, flags);
    if (!c) return XAER_INVAL;
    if (flags & TMSTARTRSCAN) {
        freeXidCache(c);
        JFrame frame(c->jc_jniEnv, 64);
        if (!frame.ok()) return XAER_RMERR;
        if (int rc = jXaResourceCall(c, XaVerb::Recover, nullptr, flags); rc != XA_OK) return rc;
        // Open even when the resource reported nothing.
        c->jc_xidScanOpen = 1;
    }
    if (!c->jc_xidScanOpen) return XAER_INVAL;
    long n = 0;
    while (n < count && c->jc_xidNext < c->jc_xidCount) xids[n++] = c->jc_xidCache[c->jc_xidNext++];
    if (flags & TMENDRSCAN) freeXidCache(c);
    return static_cast<int>(n);
}

// Asynchronous XA calls are not served.
int DRV_XaComplete(int32_t, int*, int*, int, long)
{
    return XAER_INVAL;
}

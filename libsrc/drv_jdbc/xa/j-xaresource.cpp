#include "drv_jdbc/xa/j-xaresource.h"

#include <cstdlib>
#include <cstring>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-call.h"
#include "util/utlog.h"

#define XLOG(...) log_printf(LOG_ERROR, kJCommonSrc, __LINE__, __VA_ARGS__)

jobject jNewXAXid(JNIEnv* env, jclass xidClass, const XID* xid)
{
    if (!xid || !env || !xidClass) return nullptr;
    // Lengths are checked before anything is copied out of the record.
    if (!XidLengthsValid(xid)) return nullptr;
    jmethodID ctor = nullptr;
    jclass cached = jCachedClass(JC_XAXid);
    if (cached && env->IsSameObject(cached, xidClass)) ctor = jCachedMethod(JM_XAXid_init);
    if (!ctor) ctor = env->GetMethodID(xidClass, "<init>", "(I[B[B)V");
    if (!ctor) {
        XLOG("Can't find <init> in XAXID class");
        return nullptr;
    }
    jsize glen = static_cast<jsize>(xid->gtrid_length);
    jsize blen = static_cast<jsize>(xid->bqual_length);
    JLocal<jbyteArray> g(env, env->NewByteArray(glen));
    if (!g) return nullptr;
    env->SetByteArrayRegion(g, 0, glen, reinterpret_cast<const jbyte*>(xid->data));
    JLocal<jbyteArray> b(env, env->NewByteArray(blen));
    if (!b) return nullptr;
    env->SetByteArrayRegion(b, 0, blen, reinterpret_cast<const jbyte*>(xid->data + glen));
    if (env->ExceptionCheck()) return nullptr;
    jobject obj = env->NewObject(xidClass, ctor, static_cast<jint>(xid->formatID), g.get(), b.get());
    if (env->ExceptionCheck()) {
        if (obj) env->DeleteLocalRef(obj);
        return nullptr;
    }
    return obj;
}

int jXidToXID(JNIEnv* env, jobject xid, XID* out)
{
    if (!xid || !env || !out) return ER_GENERAL;
    jint format = 0;
    if (jInvoke<JM_Xid_getFormatId>(env, xid, &format)) return ER_GENERAL;
    JLocal<jobject> g(env);
    if (jInvoke<JM_Xid_getGlobalTransactionId>(env, xid, g.out())) return ER_GENERAL;
    JLocal<jobject> b(env);
    if (jInvoke<JM_Xid_getBranchQualifier>(env, xid, b.out())) return ER_GENERAL;
    memset(out, 0, sizeof *out);
    out->formatID = format;
    // A missing part counts as empty.
    jsize glen = g ? env->GetArrayLength(static_cast<jbyteArray>(g.get())) : 0;
    jsize blen = b ? env->GetArrayLength(static_cast<jbyteArray>(b.get())) : 0;
    if (glen > MAXGTRIDSIZE) glen = MAXGTRIDSIZE;
    if (blen > MAXBQUALSIZE) blen = MAXBQUALSIZE;
    out->gtrid_length = glen;
    out->bqual_length = blen;
    if (glen) env->GetByteArrayRegion(static_cast<jbyteArray>(g.get()), 0, glen,
                                      reinterpret_cast<jbyte*>(out->data));
    if (blen) env->GetByteArrayRegion(static_cast<jbyteArray>(b.get()), 0, blen,
                                      reinterpret_cast<jbyte*>(out->data + glen));
    return env->ExceptionCheck() ? ER_GENERAL : 0;
}

namespace {

// Whether an XAException's code is one the X/Open verb reports to a
// transaction manager.
bool reportable(XaVerb verb, jint code)
{
    const bool rolledBack = code >= XA_RBBASE && code <= XA_RBEND;
    const bool heuristic = code >= XA_HEURMIX && code <= XA_HEURHAZ;
    const bool error = code == XAER_ASYNC || code == XAER_RMERR || code == XAER_RMFAIL || code == XAER_NOTA ||
                       code == XAER_INVAL || code == XAER_PROTO;
    switch (verb) {
    case XaVerb::Start: return error || rolledBack || code == XA_RETRY || code == XAER_DUPID || code == XAER_OUTSIDE;
    case XaVerb::End: return error || rolledBack || code == XA_NOMIGRATE;
    case XaVerb::Prepare: return error || rolledBack || code == XA_RDONLY;
    case XaVerb::Commit: return error || rolledBack || heuristic || code == XA_RETRY;
    case XaVerb::Rollback: return error || rolledBack || heuristic;
    case XaVerb::Forget: return error;
    case XaVerb::Recover:
        return code == XAER_RMERR || code == XAER_RMFAIL || code == XAER_INVAL || code == XAER_PROTO;
    }
    return false;
}

// Whether the connection under the resource is gone (the database stopped,
// the link broke): the JDBC driver then counts it closed.
bool connectionLost(JdbcConn* c)
{
    JNIEnv* env = jCtxEnv(c);
    jboolean closed = JNI_FALSE;
    if (!c->jc_connection || jInvoke<JM_Connection_isClosed>(env, c->jc_connection, &closed)) {
        env->ExceptionClear();
        return false;
    }
    return closed != JNI_FALSE;
}

// After a failed call on the resource: the outcome the pending XAException
// names (what the transaction manager must know: a branch still prepared
// behind XAER_RMFAIL is not one rolled back behind XAER_RMERR), else
// XAER_RMERR; a general error over a lost connection is the resource
// manager out of reach, XAER_RMFAIL (JDBC drivers report some verbs so).
// The exception then goes onto the connection's error list.
int xaFailure(JdbcConn* c, XaVerb verb)
{
    JNIEnv* env = jCtxEnv(c);
    int code = XAER_RMERR;
    if (JLocal<jthrowable> ex(env, env->ExceptionOccurred()); ex) {
        // Nothing but the exception calls may run while it is pending.
        env->ExceptionClear();
        if (jIsInstance(env, ex, JC_XAException)) {
            jfieldID field = jCachedField(JF_XAException_errorCode);
            if (!field) {
                JClassRef xaException(env, JC_XAException);
                if (xaException.get()) field = env->GetFieldID(xaException, "errorCode", "I");
            }
            if (field) {
                const jint reported = env->GetIntField(ex, field);
                if (reportable(verb, reported)) code = reported;
            }
        }
        // A field lookup by name that failed left its error pending.
        env->ExceptionClear();
        env->Throw(ex);
    }
    CheckException(env, c->jc_wide, &c->jc_errors);
    if (code == XAER_RMERR && connectionLost(c)) code = XAER_RMFAIL;
    return code;
}

// The shape of the transaction verbs: the Java id, one call on the
// resource, a failure reported with the outcome the resource named and the
// Java detail on the connection's error list.
template <JMethodId M, class... A>
int xaCall(JdbcConn* c, const XID* xid, XaVerb verb, jint* vote, const A&... arg)
{
    JNIEnv* env = jCtxEnv(c);
    if (!XidLengthsValid(xid)) {
        XLOG("Invalid XID lengths");
        return XAER_INVAL;
    }
    JLocal<jobject> jxid(env, jNewXAXid(env, c->jc_xidClass, xid));
    if (CheckException(env, c->jc_wide, &c->jc_errors) || !jxid) {
        XLOG("XID creation failure");
        return XAER_RMERR;
    }
    int rc;
    if constexpr (jcall::kResult<M> == 'V') rc = jCallUntraced<M>(c, c->jc_xaResource, jxid, arg...);
    else rc = jCallUntraced<M>(c, c->jc_xaResource, vote, jxid, arg...);
    return rc ? xaFailure(c, verb) : XA_OK;
}

int recover(JdbcConn* c, long flags)
{
    JNIEnv* env = jCtxEnv(c);
    JLocal<jobject> arr(env);
    if (jCallUntraced<JM_XAResource_recover>(c, c->jc_xaResource, arr.out(), static_cast<jint>(flags)))
        return xaFailure(c, XaVerb::Recover);
    free(c->jc_xidCache);
    c->jc_xidCache = nullptr;
    c->jc_xidCount = 0;
    if (!arr) return XA_OK;
    auto xids = static_cast<jobjectArray>(arr.get());
    jsize n = env->GetArrayLength(xids);
    if (n <= 0) return XA_OK;
    auto* cache = static_cast<XID*>(calloc(static_cast<size_t>(n), sizeof(XID)));
    if (!cache) return XAER_RMERR;
    for (jsize i = 0; i < n; i++) {
        JLocal<jobject> x(env, env->GetObjectArrayElement(xids, i));
        if (env->ExceptionCheck() || jXidToXID(env, x, &cache[i])) {
            CheckException(env, c->jc_wide, &c->jc_errors);
            free(cache);
            return XAER_RMERR;
        }
    }
    c->jc_xidCache = cache;
    c->jc_xidCount = n;
    return XA_OK;
}

}  // namespace

int jXaResourceCall(JdbcConn* c, XaVerb verb, const XID* xid, long arg)
{
    switch (verb) {
    case XaVerb::Commit:
        jTraceRow<JM_XAResource_commit>();
        return xaCall<JM_XAResource_commit>(c, xid, verb, nullptr, arg != 0);
    case XaVerb::End:
        jTraceRow<JM_XAResource_end>();
        if (XaFlagsInvalid(arg)) return XAER_INVAL;
        return xaCall<JM_XAResource_end>(c, xid, verb, nullptr, static_cast<jint>(arg));
    case XaVerb::Start:
        jTraceRow<JM_XAResource_start>();
        if (XaFlagsInvalid(arg)) return XAER_INVAL;
        return xaCall<JM_XAResource_start>(c, xid, verb, nullptr, static_cast<jint>(arg));
    case XaVerb::Forget:
        jTraceRow<JM_XAResource_forget>();
        return xaCall<JM_XAResource_forget>(c, xid, verb, nullptr);
    case XaVerb::Rollback:
        jTraceRow<JM_XAResource_rollback>();
        return xaCall<JM_XAResource_rollback>(c, xid, verb, nullptr);
    case XaVerb::Prepare: {
        jTraceRow<JM_XAResource_prepare>();
        jint vote = XA_OK;
        const int rc = xaCall<JM_XAResource_prepare>(c, xid, verb, &vote);
        return rc ? rc : vote;
    }
    case XaVerb::Recover:
        jTraceRow<JM_XAResource_recover>();
        if (XaFlagsInvalid(arg)) return XAER_INVAL;
        return recover(c, arg);
    }
    return XAER_INVAL;
}

// Agent connections: the Java connection's end, the caches of the record
// and the record as the JNI call layer reads it.
#include "drv_jdbc/conn/j-conn.h"

#include <cstdint>
#include <cstdlib>

#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common.h"

namespace {

int freeEntryWalk(uint64_t value, const void*, void*)
{
    free(reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
    return 0;
}

}  // namespace

HASHTAB* JdbcTypeInfo(JdbcConn* c)
{
    if (c->jc_typeInfo || c->jc_typeInfoBuilding) return c->jc_typeInfo;
    // Its statement reads the catalog while another result may stream:
    // the reading is no reason to give the connection back.
    c->jc_typeInfoBuilding = 1;
    c->jc_typeInfo = JdbcBuildTypeInfoCache(c->jc_handle, c);
    c->jc_typeInfoBuilding = 0;
    return c->jc_typeInfo;
}

const JdbcTypeFacts* JdbcTypeFactsOf(JdbcConn* c)
{
    JdbcTypeInfo(c);
    return c->jc_typeFacts;
}

void JdbcDropAutosave(JdbcConn* c)
{
    JNIEnv* env = c->jc_jniEnv;
    for (jobject* ref : {&c->jc_autosaveOn, &c->jc_autosaveOff}) {
        if (*ref && env) env->DeleteGlobalRef(*ref);
        *ref = nullptr;
    }
}

void JdbcDropTxnState(JdbcConn* c)
{
    JNIEnv* env = c->jc_jniEnv;
    for (jobject* ref : {&c->jc_txnIdle, &c->jc_txnFailed}) {
        if (*ref && env) env->DeleteGlobalRef(*ref);
        *ref = nullptr;
    }
    c->jc_txnStateOf = nullptr;
    c->jc_textTxn = 0;
}

void JdbcCloseJavaConnection(JdbcConn* c)
{
    JNIEnv* env = c->jc_jniEnv;
    if (c->jc_connection) jCall<JM_Connection_close>(c, c->jc_connection);
    if (c->jc_xaConnection) {
        // The same wrapper: it calls close() on whatever object it is given.
        jCall<JM_Connection_close>(c, c->jc_xaConnection);
        env->DeleteGlobalRef(c->jc_xaConnection);
        c->jc_xaConnection = nullptr;
    }
    for (jobject* ref : {&c->jc_xaResource, &c->jc_metaData, &c->jc_connection}) {
        if (*ref) env->DeleteGlobalRef(*ref);
        *ref = nullptr;
    }
    JdbcDropAutosave(c);
    JdbcDropTxnState(c);
}

void JdbcConnMarkDead(JdbcConn* c, JdbcLinkState why)
{
    int32_t was = __atomic_load_n(&c->jc_dead, __ATOMIC_ACQUIRE);
    while (was < why && !__atomic_compare_exchange_n(&c->jc_dead, &was, why, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    }
}

JdbcLinkState JdbcConnLinkState(const JdbcConn* c)
{
    return static_cast<JdbcLinkState>(__atomic_load_n(&c->jc_dead, __ATOMIC_ACQUIRE));
}

void jCtxLinkLost(JdbcConn* c)
{
    if (c) JdbcConnMarkDead(c, JDBC_LINK_LOST);
}

JNIEnv* jCtxEnv(const JdbcConn* c) { return c ? c->jc_jniEnv : nullptr; }
int jCtxWide(const JdbcConn* c) { return c ? c->jc_wide : 0; }
AgentErrList* jCtxErrors(JdbcConn* c) { return c ? &c->jc_errors : nullptr; }

void JdbcFreeTypeInfoCache(HASHTAB* cache)
{
    if (!cache) return;
    hash_walk(cache, freeEntryWalk, nullptr);
    hash_free(cache);
}

// The JNI environments of the threads that reach the agent: a thread is
// attached to the VM when it first needs it and recorded, so that only the
// threads the driver attached are detached again.
#include <string>

#include "drv_jdbc/vm/j-hostguard.h"
#include "drv_jdbc/vm/j-serv.h"
#include "drv_jdbc/vm/j-servparts.h"

namespace jserv {

PlatMutex s_jenvLock;
bool s_mainAttached = false;

}  // namespace jserv

using namespace jserv;

namespace {
const char kConnSrc[] = "libsrc/drv_jdbc/j-conn";
}  // namespace

void jserv::jenvPut(JNIEnv* env, uint64_t value)
{
    PlatLockGuard g(&s_jenvLock);
    if (g_jenvList && env) hash_put(g_jenvList, &env, value);
}

JNIEnv* jserv::currentEnv(jint* rc)
{
    JNIEnv* env = nullptr;
    *rc = g_javaVM ? g_javaVM->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) : JNI_ERR;
    return *rc == JNI_OK ? env : nullptr;
}

JNIEnv* jserv::attachCurrent(AgentErrList* errors, bool daemon)
{
    JavaVMAttachArgs args{kJniVersion, nullptr, nullptr};
    JNIEnv* env = nullptr;
    const jint rc = daemon ? g_javaVM->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args)
                           : g_javaVM->AttachCurrentThread(reinterpret_cast<void**>(&env), &args);
    if (rc >= 0) return env;
    if (errors) {
        const std::string text = std::string("The Java VM did not take the calling thread: ") + jJniErrorText(rc);
        AgentErrPostMsg(errors, text.c_str(), ER_GENERAL);
    }
    return nullptr;
}

namespace {

JNIEnv* attachRecorded(bool daemon, AgentErrList* errors)
{
    if (!g_javaVM) return nullptr;
    if (!jHostGuardReady(errors)) return nullptr;
    jint rc;
    JNIEnv* env = currentEnv(&rc);
    if (env) return env;
    if (rc == JNI_EVERSION) return nullptr;
    env = attachCurrent(errors, daemon);
    if (!env) {
        log_printf(LOG_ERROR, kConnSrc, __LINE__, "Can't attach JVM to current thread");
        return nullptr;
    }
    jenvPut(env, JENV_ATTACHED);
    return env;
}

}  // namespace

uint64_t jEnvListGet(JNIEnv* env)
{
    PlatLockGuard g(&s_jenvLock);
    return (g_jenvList && env) ? hash_get(g_jenvList, &env) : 0;
}

JNIEnv* jAttachThread(AgentErrList* errors)
{
    return attachRecorded(false, errors);
}

JNIEnv* jAttachDaemonThread(AgentErrList* errors)
{
    return attachRecorded(true, errors);
}

JNIEnv* jAttachedEnv()
{
    jint rc;
    return currentEnv(&rc);
}

namespace {

// Detaches the calling thread where the driver attached it; the first
// thread to open only when firstToo.
void detachCurrent(bool firstToo)
{
    PlatLockGuard g(&s_jenvLock);
    if (!g_javaVM) return;
    jint rc;
    JNIEnv* env = currentEnv(&rc);
    if (!env) return;
    const bool main = env == g_mainJEnv;
    if (main ? !(firstToo && s_mainAttached) : (!g_jenvList || !hash_get(g_jenvList, &env))) return;
    if (g_javaVM->DetachCurrentThread() != JNI_OK) {
        SLOG(LOG_ERROR, "Can't detach JVM from current thread");
        return;
    }
    if (g_jenvList) hash_remove(g_jenvList, &env);
    if (main) {
        g_mainJEnv = nullptr;
        s_mainAttached = false;
    }
}

}  // namespace

void jDetachThread() { detachCurrent(false); }

// The first thread to open stays attached while it lives; a thread of the
// driver's that ends leaves, the first one too: the system hands an ended
// thread's stack, with the VM's guard pages on it, to a new one.
void jThreadEnd() { detachCurrent(true); }

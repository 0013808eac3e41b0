// The agent's server handle: its first open creates or joins the process's
// Java VM and sets up the agent's handle tables, class loader and method
// cache; its last close frees them (the VM stays). Beside it the process's
// VM and handle tables themselves.
#include "drv_jdbc/vm/j-serv.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/jni/j-common-cls.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/vm/j-hostguard.h"
#include "drv_jdbc/vm/j-servparts.h"
#include "odbc/connect/libdir.h"

using namespace jserv;

JavaVM* g_javaVM = nullptr;
JNIEnv* g_mainJEnv = nullptr;
int g_serverRefCount = 0;
int32_t g_serverHandle = 0;
HASHTAB* g_jenvList = nullptr;
const char g_jarList[] = "jtds-1.2.8.jar";

HandleTable g_agentServerTable;
HandleTable g_agentConnTable;
HandleTable g_agentStmtTable;
PlatMutex g_agentMutex;

const char* jJniErrorText(int code)
{
    switch (code) {
    case JNI_EDETACHED: return "thread detached from the VM";
    case JNI_EVERSION: return "JNI version error";
    case JNI_ENOMEM: return "not enough memory";
    case JNI_EEXIST: return "VM already created";
    case JNI_EINVAL: return "invalid arguments";
    default: return "unknown error";
    }
}

int jServerOpenCount()
{
    PlatLockGuard g(&g_agentMutex);
    return g_serverRefCount;
}

void NoOp() {}

AgentErrList* jServerErrors()
{
    static thread_local AgentErrList errors;
    return &errors;
}

namespace {

void destroyTables()
{
    HndlTableDestroy(&g_agentStmtTable);
    HndlTableDestroy(&g_agentConnTable);
    HndlTableDestroy(&g_agentServerTable);
}

void freeEnvList()
{
    PlatLockGuard g(&s_jenvLock);
    hash_free(g_jenvList);
    g_jenvList = nullptr;
}

// Deletes the server's global references and the method cache with the
// calling thread's environment.
void releaseGlobals(JNIEnv* env, JdbcEnv* je)
{
    if (je->je_xidClass) env->DeleteGlobalRef(je->je_xidClass);
    if (je->je_loader) env->DeleteGlobalRef(je->je_loader);
    je->je_xidClass = nullptr;
    je->je_loader = nullptr;
    jCacheClear(env);
}

std::string jarPathList()
{
    std::string out;
    const char* p = g_jarList;
    while (*p) {
        const char* end = strchr(p, ':');
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        if (len) {
            if (!out.empty()) out += ';';
            out += g_libraryDir;
            out.append(p, len);
        }
        if (!end) break;
        p = end + 1;
    }
    return out;
}

int firstOpen(int32_t* outServer)
{
    if (HndlTableInit(&g_agentServerTable, AGENT_SERVER_TAG) ||
        HndlTableInit(&g_agentConnTable, AGENT_CONN_TAG) ||
        HndlTableInit(&g_agentStmtTable, AGENT_STMT_TAG)) {
        destroyTables();
        return ER_GENERAL;
    }
    *outServer = 0;
    {
        PlatLockGuard g(&s_jenvLock);
        hash_free(g_jenvList);
        g_jenvList = hash_create(1024, sizeof(JNIEnv*));
    }
    if (!g_jenvList) {
        SLOG(LOG_ERROR, "Can't create environment list");
        destroyTables();
        return ER_NO_MEMORY;
    }
    auto* je = static_cast<JdbcEnv*>(calloc(1, sizeof(JdbcEnv)));
    if (!je) {
        freeEnvList();
        destroyTables();
        return ER_NO_MEMORY;
    }
    JNIEnv* env = nullptr;
    // Everything made so far goes again when a later step fails, so that a
    // new first open starts clean; the VM stays.
    auto fail = [&](int code) {
        if (env) releaseGlobals(env, je);
        free(je);
        freeEnvList();
        destroyTables();
        return code;
    };

    std::vector<std::string> vmNotes;
    JavaVM* vms[2] = {};
    jsize count = 0;
    int rc = JNI_ERR;
    if (loadJvmLibrary()) {
        rc = s_createdVms(vms, 2, &count);
        if (rc == JNI_OK && count > 0) {
            g_javaVM = vms[0];
        } else {
            rc = jCreateJavaVM(&vmNotes);
        }
    }
    if (rc < 0) {
        SLOG(LOG_ERROR, "Can't create Java VM [%d|%s]", rc, jJniErrorText(rc));
        return fail(ER_GENERAL);
    }
    // A VM the process ran before the driver came: its handlers as they are
    // now (a VM of the driver's noted its own at its start).
    jHostGuardRecordVm(s_jvmPath.c_str());
    if (!jHostGuardReady(jServerErrors())) return fail(ER_GENERAL);
    rc = g_javaVM->GetEnv(reinterpret_cast<void**>(&env), kJniVersion);
    if (rc == JNI_EVERSION) {
        env = nullptr;
        SLOG(LOG_ERROR, "Can't attach JVM to current thread");
        return fail(ER_GENERAL);
    }
    if (rc != JNI_OK) {
        // The first thread to open becomes the VM's main thread for the
        // driver, never detached (the one that created the VM left it).
        env = attachCurrent(jServerErrors());
        if (!env) {
            SLOG(LOG_ERROR, "Can't attach JVM to current thread");
            return fail(ER_GENERAL);
        }
    }
    g_mainJEnv = env;
    {
        PlatLockGuard g(&s_jenvLock);
        s_mainAttached = rc != JNI_OK;
    }

    {
        JFrame frame(env, 64);
        if (!frame.ok()) return fail(ER_GENERAL);
        jclass xid = nullptr;
        if (jLoadXAXidClass(env, &xid) || !xid) {
            env->ExceptionClear();
            SLOG(LOG_ERROR, "Can't load XID class");
            return fail(ER_GENERAL);
        }
        je->je_xidClass = static_cast<jclass>(env->NewGlobalRef(xid));
        env->DeleteLocalRef(xid);
        // Without the block reader the fetch has no way to read rows.
        jclass reader = nullptr;
        if (jLoadRowBlockReaderClass(env, &reader) || !reader) {
            env->ExceptionClear();
            SLOG(LOG_ERROR, "Can't load the row block reader class");
            return fail(ER_GENERAL);
        }
        env->DeleteLocalRef(reader);

        std::string paths = jarPathList();
        jobject loader = jNewClassLoader(env, paths.c_str());
        if (!loader) {
            SLOG(LOG_ERROR, "Can't create  ClassLoader");
            return fail(ER_GENERAL);
        }
        je->je_loader = env->NewGlobalRef(loader);
        env->DeleteLocalRef(loader);
        jCacheInit(env);
    }

    je->je_lock = plat_mutex_new();
    if (!je->je_lock) return fail(ER_NO_MEMORY);
    // Held for short steps: a fork takes them (after the driver's handle
    // lock, under which a cancel takes the statements' table), so that a
    // child made by fork finds them free.
    for (HandleTable* t : {&g_agentServerTable, &g_agentConnTable, &g_agentStmtTable}) {
        HndlTableEnableLock(t);
        HndlTableTakenAtFork(t);
    }
    je->je_mainEnv = g_mainJEnv;
    HandleId id = 0;
    if (int err = HndlAlloc(&g_agentServerTable, &id, je)) {
        plat_mutex_free(je->je_lock);
        return fail(err == ER_NO_MEMORY ? ER_NO_MEMORY : ER_GENERAL);
    }
    for (const std::string& note : vmNotes) AgentErrAppend(&je->je_vmNotes, AgentErrNew(note.c_str(), 0, "01000"));
    g_serverHandle = static_cast<int32_t>(id);
    *outServer = g_serverHandle;
    g_serverRefCount = 1;
    return 0;
}

int laterOpen(int32_t* outServer)
{
    *outServer = g_serverHandle;
    if (!jHostGuardReady(jServerErrors())) return ER_GENERAL;
    jint rc;
    JNIEnv* env = currentEnv(&rc);
    if (!env && rc != JNI_EVERSION) {
        env = attachCurrent(jServerErrors());
        if (!env) {
            SLOG(LOG_ERROR, "Can't attach JVM to current thread");
            return ER_GENERAL;
        }
        jenvPut(env, JENV_ATTACHED);
    }
    g_serverRefCount++;
    return 0;
}

}  // namespace

int jServerOpen(const AgentServerArgs*, int32_t* outServer)
{
    int32_t dummy;
    if (!outServer) outServer = &dummy;
    // One lock across the count decision and the whole set-up, so that a
    // first open never runs beside the tear-down of a last close.
    PlatLockGuard g(&g_agentMutex);
    return g_serverRefCount > 0 ? laterOpen(outServer) : firstOpen(outServer);
}

int jServerClose(int32_t server)
{
    PlatLockGuard g(&g_agentMutex);
    HandleId id = static_cast<HandleId>(server);
    auto* je = g_serverRefCount > 0 ? static_cast<JdbcEnv*>(HndlLookup(&g_agentServerTable, id)) : nullptr;
    if (!je) return ER_BAD_ARGUMENT;
    if (--g_serverRefCount > 0) return 0;

    NoOp();
    HndlFree(&g_agentServerTable, id);
    destroyTables();
    plat_mutex_lock(je->je_lock);
    AgentErrClear(jServerErrors());
    jint rc;
    JNIEnv* env = currentEnv(&rc);
    if (env) {
        releaseGlobals(env, je);
        if (jEnvListGet(env) && g_javaVM->DetachCurrentThread() != JNI_OK)
            SLOG(LOG_ERROR, "Can't detach JVM from current thread");
    } else if (rc == JNI_EDETACHED && (env = attachCurrent(nullptr))) {
        // A thread that never reached the VM closes: the references are
        // released all the same, so that none outlives its server.
        releaseGlobals(env, je);
        g_javaVM->DetachCurrentThread();
    }
    freeEnvList();
    AgentErrClear(&je->je_vmNotes);
    plat_mutex_unlock(je->je_lock);
    plat_mutex_free(je->je_lock);
    free(je);
    return 0;
}

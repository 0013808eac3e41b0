#include "drv_jdbc/vm/j-serv.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/jni/j-common-cls.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/vm/j-hostguard.h"
#include "drv_jdbc/vm/j-srsignal.h"
#include "drv_jdbc/vm/j-vmarchuse.h"
#include "drv_jdbc/vm/j-vmcheck.h"
#include "drv_jdbc/vm/j-vmopts.h"
#include "odbc/connect/libdir.h"
#include "plat/plat_codepage.h"
#include "plat/plat_proc.h"
#include "util/utlog.h"
#include "util/utstr.h"

namespace {
const char kServSrc[] = "libsrc/drv_jdbc/j-serv";
const char kConnSrc[] = "libsrc/drv_jdbc/j-conn";
constexpr int kMaxUserOptions = 100;
}  // namespace

#define SLOG(level, ...) log_printf(level, kServSrc, __LINE__, __VA_ARGS__)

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

namespace {

// Guards g_jenvList: every insertion, lookup and removal.
PlatMutex s_jenvLock;
// The driver attached the first thread that opened (g_mainJEnv) itself.
bool s_mainAttached = false;

using CreateVmFn = jint (*)(JavaVM**, void**, void*);
using CreatedVmsFn = jint (*)(JavaVM**, jsize, jsize*);
CreateVmFn s_createVm = nullptr;
CreatedVmsFn s_createdVms = nullptr;
// The VM library in use, for the launcher of the same JDK.
std::string s_jvmPath;

const char kDefaultJavaHome[] = "/usr/lib/jvm/default-java";

// Finds the VM library: the one the process already has, else the one of
// the Java installation that $ZDX_JAVA_HOME names, else $JAVA_HOME's, else
// the system's default. A setting that names a place without a VM is an
// error of its own, naming it: another VM than the one set would serve the
// connect unseen. Never closed: the VM outlives every server handle.
bool loadJvmLibrary()
{
    if (s_createVm && s_createdVms) return true;
    void* created = dlsym(RTLD_DEFAULT, "JNI_GetCreatedJavaVMs");
    void* create = dlsym(RTLD_DEFAULT, "JNI_CreateJavaVM");
    if (created && create) {
        s_createdVms = reinterpret_cast<CreatedVmsFn>(created);
        s_createVm = reinterpret_cast<CreateVmFn>(create);
        Dl_info info{};
        if (dladdr(create, &info) && info.dli_fname) s_jvmPath = info.dli_fname;
        return true;
    }
    const char* setting = nullptr;
    const char* home = kDefaultJavaHome;
    for (const char* var : {"ZDX_JAVA_HOME", "JAVA_HOME"}) {
        const char* value = plat_getenv(var);
        if (value && *value) {
            setting = var;
            home = value;
            break;
        }
    }
    const std::string path = std::string(home) + "/lib/server/libjvm.so";
    std::string why;
    if (void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
        created = dlsym(lib, "JNI_GetCreatedJavaVMs");
        create = dlsym(lib, "JNI_CreateJavaVM");
        if (created && create) {
            s_createdVms = reinterpret_cast<CreatedVmsFn>(created);
            s_createVm = reinterpret_cast<CreateVmFn>(create);
            s_jvmPath = path;
            return true;
        }
        why = path + " exports no JNI invocation interface";
    } else {
        const char* error = dlerror();
        why = error ? error : path + " cannot be loaded";
    }
    SLOG(LOG_ERROR, "Can't load the Java VM: %s", why.c_str());
    const std::string text =
        (setting ? std::string(setting) + " names " + home + ", where no Java VM could be loaded"
                 : "No Java VM could be loaded from the default Java installation " + std::string(home)) +
        " (" + why + "). Set ZDX_JAVA_HOME to a Java installation, a folder with lib/server/libjvm.so";
    AgentErrPostMsg(jServerErrors(), text.c_str(), ER_GENERAL);
    return false;
}

void jenvPut(JNIEnv* env, uint64_t value)
{
    PlatLockGuard g(&s_jenvLock);
    if (g_jenvList && env) hash_put(g_jenvList, &env, value);
}

JNIEnv* currentEnv(jint* rc)
{
    JNIEnv* env = nullptr;
    *rc = g_javaVM ? g_javaVM->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) : JNI_ERR;
    return *rc == JNI_OK ? env : nullptr;
}

// A refusal goes on `errors` with the VM's reason, when given.
JNIEnv* attachCurrent(AgentErrList* errors, bool daemon = false)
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

uint64_t jEnvListGet(JNIEnv* env)
{
    PlatLockGuard g(&s_jenvLock);
    return (g_jenvList && env) ? hash_get(g_jenvList, &env) : 0;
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

// ---- VM creation ----------------------------------------------------------------

int jSplitJvmOptions(char* text, char** options, int max)
{
    if (!text || max <= 0) return 0;
    auto isWs = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto isQuote = [](char c) { return c == '"' || c == '\''; };
    char* r = text;
    while (isWs(*r)) r++;
    s_rtrim(r);
    // A value quoted whole, as some environment files keep it.
    const size_t len = strlen(r);
    if (len >= 2 && isQuote(r[0]) && r[len - 1] == r[0] && !memchr(r + 1, r[0], len - 2)) {
        r[len - 1] = '\0';
        r++;
        while (isWs(*r)) r++;
    }
    // Quotes are taken off as a shell would; what they hold is literal. The
    // text shrinks, so it is rewritten in place behind the reading.
    char* w = r;
    char* start = w;
    int n = 0;
    while (*r && n < max) {
        if (isQuote(*r) && strchr(r + 1, *r)) {
            const char q = *r++;
            while (*r != q) *w++ = *r++;
            r++;
            continue;
        }
        if (!isWs(*r)) {
            *w++ = *r++;
            continue;
        }
        // However many blanks stand before a '-', they end the option: a
        // doubled blank must not glue a heap size onto the class path.
        char* next = r;
        while (isWs(*next)) next++;
        if (*next == '-' || (isQuote(*next) && next[1] == '-')) {
            *w = '\0';
            s_rtrim(start);
            options[n++] = start;
            start = w = w + 1;
            r = next;
            continue;
        }
        while (r < next) *w++ = *r++;
    }
    if (n < max) {
        *w = '\0';
        s_rtrim(start);
        if (*start) options[n++] = start;
    }
    return n;
}

namespace {

// The VM's start runs deep in Java and ends the process when it overflows,
// so it never runs on the caller's stack, of which any amount may be in
// use: a thread of the driver's own creates the VM while the caller waits,
// the way the Java launcher starts its VM off the primordial thread, then
// leaves the VM and ends. Callers attach on their own stacks afterwards,
// each described by the VM as it is.
constexpr size_t kCreatorStack = 4u << 20;

struct CreateJob {
    JavaVMInitArgs* args;
    jint rc;
};

void* createVm(void* p)
{
    auto* job = static_cast<CreateJob*>(p);
    JNIEnv* env = nullptr;
    job->rc = s_createVm(&g_javaVM, reinterpret_cast<void**>(&env), job->args);
    if (job->rc == JNI_OK) {
        // The handlers the VM has just installed.
        jHostGuardRecordVm(s_jvmPath.c_str());
        if (g_javaVM->DetachCurrentThread() != JNI_OK) SLOG(LOG_ERROR, "Can't detach JVM from current thread");
    }
    return nullptr;
}

jint createOnOwnThread(JavaVMInitArgs* args)
{
    CreateJob job{args, JNI_ERR};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return JNI_ENOMEM;
    pthread_t thread;
    int err = pthread_attr_setstacksize(&attr, kCreatorStack);
    if (err == 0) err = pthread_create(&thread, &attr, createVm, &job);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        SLOG(LOG_ERROR, "Can't start a thread to create the Java VM [%d]", err);
        AgentErrPostMsg(jServerErrors(), "Can't start a thread to create the Java VM", ER_GENERAL);
        return JNI_ENOMEM;
    }
    pthread_join(thread, nullptr);
    return job.rc;
}

// The folder of the driver's own library.
std::string libraryFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&jCreateJavaVM), &info) || !info.dli_fname) return {};
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The class path the VM reads, but for the driver's jar, and the jar and
// archive it gets: the last class path set where the VM reads them in turn
// (JAVA_TOOL_OPTIONS before the driver's options, the user's after them).
VmStartArchive archiveFor(const std::vector<std::string>& user, const std::vector<std::string>& userAll)
{
    std::vector<std::string> inOrder = jVmOptionsOfVariable(plat_getenv("JAVA_TOOL_OPTIONS"));
    inOrder.emplace_back("-Djava.class.path=.");
    inOrder.insert(inOrder.end(), user.begin(), user.end());
    const bool last = !jVmClassPath(jVmOptionsOfVariable(plat_getenv("_JAVA_OPTIONS"))).empty();
    const std::string library = libraryFolder();
    if (library.empty()) return VmStartArchive{jVmClassPath(inOrder), {}, {}, {}};
    return jVmStartArchive(library, s_jvmPath, jVmClassPath(inOrder), userAll, last);
}

}  // namespace

int jCreateJavaVM(std::vector<std::string>* notes)
{
    if (!loadJvmLibrary()) return JNI_ERR;
    std::string encoding = std::string("-Dfile.encoding=") + plat_cp_name();

    std::vector<std::string> user;
    if (const char* opts = plat_getenv("ZDX_JVM_OPTS")) {
        std::string copy = opts;
        char* parts[kMaxUserOptions];
        const int n = jSplitJvmOptions(copy.data(), parts, kMaxUserOptions);
        for (int i = 0; i < n; i++) user.emplace_back(parts[i]);
    }
    const std::string form = jVmTakeClassPathForms(&user);
    if (!form.empty()) {
        SLOG(LOG_ERROR, "%s", form.c_str());
        AgentErrPostMsg(jServerErrors(), form.c_str(), ER_GENERAL);
        return JNI_EINVAL;
    }

    // The encoding, -Xrs and the library's defaults come first so that the
    // user's options can override them and the host keeps its signal
    // handlers. A default gives way to an option of the same kind from
    // anywhere the VM reads options: JAVA_TOOL_OPTIONS is read before these,
    // _JAVA_OPTIONS after them.
    std::vector<std::string> userAll = user;
    for (const char* var : {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS"})
        for (std::string& o : jVmOptionsOfVariable(plat_getenv(var))) userAll.push_back(std::move(o));
    rlimit stack{};
    const uint64_t mainStack = getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY
                                   ? UINT64_MAX
                                   : static_cast<uint64_t>(stack.rlim_cur);
    const std::vector<std::string> defaults = jVmDefaultOptions(userAll, mainStack);
    // The class path begins with the driver's own jar where this build's is
    // installed, so that the archive can hold its classes: the user's class
    // path options are taken into the driver's.
    const VmStartArchive archive = archiveFor(user, userAll);
    const std::string classPath = "-Djava.class.path=" + archive.classPath;
    user.erase(std::remove_if(user.begin(), user.end(),
                              [](const std::string& o) { return o.rfind("-Djava.class.path=", 0) == 0; }),
               user.end());
    const std::string mark = std::string("-D") + kDriverVmProperty + "=true";
    std::vector<const char*> own = {encoding.c_str(), "-Xrs", classPath.c_str(), mark.c_str()};
    for (const std::string& d : defaults) own.push_back(d.c_str());
    for (const std::string& d : archive.options) own.push_back(d.c_str());
    if (!archive.options.empty()) SLOG(LOG_INFO, "The Java VM maps the class-data archive %s", archive.archive.c_str());

    // Options of the user's own that could make the VM refuse to start, and
    // whose values the driver cannot vouch for itself, are tried in a child
    // process first: a refusal would end the host here. The trial also
    // finds the options the VM does not know, which it would drop here
    // without a word: the first connect names them.
    std::vector<std::string> inOrder = jVmOptionsOfVariable(plat_getenv("JAVA_TOOL_OPTIONS"));
    inOrder.insert(inOrder.end(), defaults.begin(), defaults.end());
    inOrder.insert(inOrder.end(), user.begin(), user.end());
    for (std::string& o : jVmOptionsOfVariable(plat_getenv("_JAVA_OPTIONS"))) inOrder.push_back(std::move(o));
    if (jVmOptionsNeedTrial(user, inOrder, jVmHostLimits())) {
        std::string refusal;
        std::vector<std::string> unknown;
        const std::vector<std::string> written = user;
        if (!jCheckVmOptions(jLauncherOf(s_jvmPath), own, &user, &refusal, &unknown)) {
            SLOG(LOG_ERROR, "The Java VM refused the options of ZDX_JVM_OPTS: %s", refusal.c_str());
            AgentErrPostMsg(jServerErrors(), ("The Java VM refused the options of ZDX_JVM_OPTS: " + refusal).c_str(),
                            ER_GENERAL);
            return JNI_EINVAL;
        }
        for (const std::string& o : written) {
            if (std::find(unknown.begin(), unknown.end(), o) == unknown.end()) continue;
            SLOG(LOG_WARNING, "The Java VM does not recognise the option %s of ZDX_JVM_OPTS", o.c_str());
            notes->push_back("The Java VM does not recognise the option \"" + o.substr(0, 200) +
                             "\" of ZDX_JVM_OPTS; it was left out");
        }
    }

    std::vector<JavaVMOption> options;
    for (const char* o : own) options.push_back({const_cast<char*>(o), nullptr});
    for (std::string& o : user) options.push_back({o.data(), nullptr});
    JavaVMInitArgs args{};
    args.version = kJniVersion;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    args.ignoreUnrecognized = JNI_TRUE;
    const bool srSet = jSuspendSignalBeforeVm();
    const jint created = createOnOwnThread(&args);
    jSuspendSignalAfterVm(srSet);
    if (created == JNI_OK && !archive.remake.script.empty()) jVmRemakeArchives(archive.remake);
    return created;
}

// ---- threads ----------------------------------------------------------------------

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

// ---- server open and close -----------------------------------------------------------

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

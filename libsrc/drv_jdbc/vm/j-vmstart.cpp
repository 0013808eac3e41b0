// The Java VM the driver creates when the process has none: the options it
// starts with (ZDX_JVM_OPTS split, the driver's own and its defaults, those
// of the user's that could end the host tried first in a child process, the
// class path and class-data archive), and its creation on a thread of its
// own.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/vm/j-hostguard.h"
#include "drv_jdbc/vm/j-serv.h"
#include "drv_jdbc/vm/j-servparts.h"
#include "drv_jdbc/vm/j-srsignal.h"
#include "drv_jdbc/vm/j-vmarchuse.h"
#include "drv_jdbc/vm/j-vmcheck.h"
#include "drv_jdbc/vm/j-vmopts.h"
#include "plat/plat_codepage.h"
#include "plat/plat_proc.h"
#include "util/utstr.h"

using namespace jserv;

namespace {
constexpr int kMaxUserOptions = 100;
}  // namespace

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

// The Java VM's library, found and loaded once: the process's own when it
// has one, else that of the Java installation the environment names. Its
// invocation interface creates or finds the VM (j-vmstart.cpp, j-serv.cpp).
#include <dlfcn.h>

#include <string>

#include "drv_jdbc/vm/j-serv.h"
#include "drv_jdbc/vm/j-servparts.h"
#include "plat/plat_proc.h"

namespace jserv {

CreateVmFn s_createVm = nullptr;
CreatedVmsFn s_createdVms = nullptr;
std::string s_jvmPath;

}  // namespace jserv

using namespace jserv;

namespace {
const char kDefaultJavaHome[] = "/usr/lib/jvm/default-java";
}  // namespace

// Finds the VM library: the one the process already has, else the one of
// the Java installation that $ZDX_JAVA_HOME names, else $JAVA_HOME's, else
// the system's default. A setting that names a place without a VM is an
// error of its own, naming it: another VM than the one set would serve the
// connect unseen. Never closed: the VM outlives every server handle.
bool jserv::loadJvmLibrary()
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

// The class the JDBC keyword names, loaded through the driver's class
// loader and made into an object; a class not found is told with where it
// was looked for and what to set, within what an application is shown.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/conn/j-dsparts.h"
#include "drv_jdbc/vm/j-serv.h"
#include "drv_jdbc/vm/j-vmownjar.h"
#include "odbc/connect/libdir.h"
#include "plat/plat_registry.h"

using namespace jds;

namespace {

// Adds text to the message of the connection's last error (as far as it has room).
void addToLastError(JdbcConn* c, const std::string& text)
{
    AgentErr* last = c->jc_errors.head;
    while (last && last->next) last = last->next;
    if (!last) return;
    const size_t used = strlen(last->message);
    snprintf(last->message + used, sizeof last->message - used, "%s", text.c_str());
}

// A system property of the Java VM as it runs ("" when it cannot be read).
std::string vmProperty(JNIEnv* env, const char* name)
{
    JLocal<jclass> system(env, env->FindClass("java/lang/System"));
    jmethodID get = system ? env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;")
                           : nullptr;
    JLocal<jstring> key(env, get ? env->NewStringUTF(name) : nullptr);
    JLocal<jstring> value(env, key ? static_cast<jstring>(env->CallStaticObjectMethod(system, get, key.get())) : nullptr);
    std::string out;
    if (char* text = value && !env->ExceptionCheck() ? jStringDup(env, value, 1) : nullptr) {
        out = text;
        free(text);
    }
    env->ExceptionClear();
    return out;
}

// What of a message reaches an application through unixODBC, which reads
// 512 bytes of each, the driver's prefix among them.
constexpr size_t kShownMessage = 470;

// Where the driver looks for a JDBC class it could not find, and what to
// set, told after the message `before` within what an application is shown:
// jTDS's classes come from the jar in the Java library folder; every other
// JDBC driver's from the Java VM's class path (shown as it runs, cut to fit).
std::string whereClassesAre(JNIEnv* env, const std::string& name, size_t before)
{
    if (strncmp(name.c_str(), "net.sourceforge.jtds.", 21) == 0 || strncmp(name.c_str(), "net/sourceforge/jtds/", 21) == 0) {
        std::string jars;
        for (const char* p = g_jarList; *p;) {
            const char* end = strchr(p, ':');
            const std::string path = std::string(g_libraryDir) + std::string(p, end ? static_cast<size_t>(end - p) : strlen(p));
            jars += (jars.empty() ? "" : ", ") + path + (access(path.c_str(), R_OK) == 0 ? "" : " (no such file)");
            if (!end) break;
            p = end + 1;
        }
        // Without a folder the jar's bare name says nothing: say why there is none.
        if (!*g_libraryDir) {
            const std::string file = plat_reg_file();
            return ". jTDS's classes come from " + jars + " in the Java library folder, and none is set: " +
                   (access(file.c_str(), R_OK) == 0 ? "the registry file " + file + " names no VELibs"
                                                     : "there is no registry file " + file) +
                   " (ZDX_REGISTRY names another)";
        }
        return ". jTDS's classes come from " + jars +
               ", in the Java library folder that VELibs names in the registry file: put jTDS's jar there under that "
               "name";
    }
    std::string path = jVmUserClassPath(vmProperty(env, "java.class.path"));
    // With jars listed the likelier cause is the name: a class path of the
    // VM's default (the current folder) holds no JDBC driver at all. A VM
    // the application started itself has its class path from the
    // application: the driver's setting never reached it.
    const bool listed = !path.empty() && path != ".";
    const bool hosts = vmProperty(env, kDriverVmProperty).empty();
    const std::string of = hosts ? "class path of the application's own Java VM, which the driver joined "
                                   "(java.class.path="
                                 : "Java VM's class path (";
    const std::string add =
        hosts ? "the class path the application gives its VM (ZDX_JVM_OPTS serves only a VM the driver starts)"
              : std::string("the class path: ZDX_JVM_OPTS=-Djava.class.path=/path/driver.jar") + (listed ? ":..." : "") +
                    ", set before the process's first connect";
    const std::string head = listed ? ". It is in none of the jars and folders of the " + of
                                    : ". It is looked for on the " + of;
    const std::string tail =
        listed ? ") nor, for jTDS, in the Java library folder: is the class's name right? Else add its JDBC driver's "
                 "jar to " + add
               : ") and, for jTDS, in the Java library folder; add the JDBC driver's jar to " + add;
    const size_t fixed = before + head.size() + tail.size();
    const size_t room = kShownMessage > fixed + 3 ? kShownMessage - fixed - 3 : 0;
    if (path.empty()) path = "empty";
    if (path.size() > room + 3) path = path.substr(0, room) + "...";
    return head + path + tail;
}

}  // namespace

jclass jds::loadJdbcClass(JdbcConn* c, const std::string& name)
{
    JNIEnv* env = jCtxEnv(c);
    jclass cls = jLoadClass(c, c->jc_loader, name.c_str());
    const bool notFound = lookAtPending(env, [&](jthrowable thrown) {
        JLocal<jclass> missing(env, env->FindClass("java/lang/ClassNotFoundException"));
        return missing && env->IsInstanceOf(thrown, missing);
    });
    if (!jFail(c) && cls) return cls;
    if (cls) env->DeleteLocalRef(cls);
    const AgentErr* last = c->jc_errors.head;
    while (last && last->next) last = last->next;
    if (notFound && last) addToLastError(c, whereClassesAre(env, name, strlen(last->message)));
    return nullptr;
}

int jds::newJdbcObject(JdbcConn* c, const std::string& name, const char* what, JLocal<jclass>& cls, JLocal<jobject>& obj)
{
    JNIEnv* env = jCtxEnv(c);
    cls.reset(loadJdbcClass(c, name));
    if (!cls) {
        DLOG("Can't find JDBC %s = %s", what, name.c_str());
        return ER_DRIVER_LOAD;
    }
    jmethodID ctor = env->GetMethodID(cls, "<init>", "()V");
    if (!ctor) {
        jFail(c);
        DLOG("Can't find <init> class in %s", what);
        return ER_GENERAL;
    }
    obj.reset(env->NewObject(cls, ctor));
    if (jFail(c) || !obj) {
        DLOG("Can't create %s class", what);
        return ER_GENERAL;
    }
    return 0;
}

std::string jds::className(JNIEnv* env, jclass cls)
{
    jobject name = nullptr;
    if (CallObjectMethod(env, cls, nullptr, "getName", "()Ljava/lang/String;", &name) || !name) {
        env->ExceptionClear();
        return "?";
    }
    JLocal<jobject> ref(env, name);
    char* text = jStringDup(env, static_cast<jstring>(name), 1);
    std::string out = text ? text : "?";
    free(text);
    return out;
}

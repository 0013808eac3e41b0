#include "drv_jdbc/conn/j-datasource.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/conn/j-dsdirect.h"
#include "drv_jdbc/conn/j-dsenum.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-cls.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/vm/j-serv.h"
#include "drv_jdbc/vm/j-vmownjar.h"
#include "odbc/connect/libdir.h"
#include "plat/plat_registry.h"
#include "util/urlmask.h"
#include "util/utlog.h"

#define DLOG(...) log_printf(LOG_ERROR, kJCommonSrc, __LINE__, __VA_ARGS__)

const char g_jdbcDataSourceSpec[] =
    "{net.sourceforge.jtds.jdbcx.JtdsDataSource;net.sourceforge.jtds.jdbcx.JtdsDataSource}";

const char* jDataSourceSpec(const char* jdbcKeyword)
{
    return (jdbcKeyword && *jdbcKeyword) ? jdbcKeyword : g_jdbcDataSourceSpec;
}

namespace {

const char kNoMemory[] = "Memory allocation failure";

// A copy of text after StripBraces (null stays null).
bool stripped(const char* text, std::string& out)
{
    if (!text) return false;
    std::string copy(text);
    out = StripBraces(copy.data());
    return true;
}

// C atoi: leading white space and sign, digits up to the first other
// character, 0 when there are none (kept within the int range).
jint readInt(const char* v)
{
    if (!v) return 0;
    while (*v == ' ' || (*v >= '\t' && *v <= '\r')) v++;
    bool neg = false;
    if (*v == '+' || *v == '-') neg = *v++ == '-';
    int64_t n = 0;
    while (*v >= '0' && *v <= '9' && n <= 0x80000000LL) n = n * 10 + (*v++ - '0');
    if (neg) n = -n;
    if (n > 0x7FFFFFFFLL) n = 0x7FFFFFFFLL;
    if (n < -0x80000000LL) n = -0x80000000LL;
    return static_cast<jint>(n);
}

jboolean readBool(const char* v)
{
    return (v && (*v == '1' || *v == 'T' || *v == 't' || *v == 'Y')) ? JNI_TRUE : JNI_FALSE;
}

// The connection's login timeout on a data-source bean, through its own
// setLoginTimeout (every JDBC data-source kind has it). Before the
// property list, so that a LoginTimeout item there still wins. A bean
// without the setter, or one that refuses, connects without it.
void applyLoginTimeout(JdbcConn* c, jclass cls, jobject ds)
{
    if (c->jc_loginTimeout <= 0) return;
    JNIEnv* env = jCtxEnv(c);
    jmethodID mid = env->GetMethodID(cls, "setLoginTimeout", "(I)V");
    if (!mid) {
        env->ExceptionClear();
        return;
    }
    env->CallVoidMethod(ds, mid, static_cast<jint>(c->jc_loginTimeout));
    env->ExceptionClear();
}

// Settings of PostgreSQL's JDBC driver made unless the user names them
// (in the property list, also inside a URL, or in the URL of a
// java.sql.Driver); a JDBC driver without them gets nothing.
//  - It keeps the server-side prepared statement it made for a text and
//    gives it to every later statement of the connection with that text;
//    the server refuses to run such a statement once the tables under it
//    changed the result's types ("cached plan must not change result
//    type"). So a statement the application prepares or runs anew starts
//    without one (each still becomes one after its own repeated executes):
//    a cache of 0 texts.
//  - Of the values it gets in binary, it writes points, boxes and arrays as
//    text of its own ("(1.0,2.0)", "{\"1\",\"2\"}"), not as the server
//    does ("(1,2)", "{1,2}"), and a time with a time zone in the VM's zone
//    ("02:04:56-05" for "12:34:56+05:30"): those types always come as the
//    server's text.
//  - A statement the server refuses inside a transaction fails the whole
//    transaction there: every later statement is refused and the COMMIT
//    becomes a rollback, which the driver passes on as a success. The
//    driver's savepoint around each statement of a transaction (sent with
//    the statement, no round trip of its own) rolls back the refused
//    statement alone and the transaction goes on, and its release after
//    the statement keeps the server from piling one up per statement.
//    A user who names autosave keeps their own choice of both.
struct DriverDefault {
    const char* name;    // as a java.sql.Driver names it; the bean's setter is "set" and the name capitalised
    const char* value;
    // The bean's setter takes a number, text, or a type of the driver's own:
    // the value then goes through its setProperty(name, text).
    enum Setter { Number, Text, Named } setter;
    const char* withName;   // not made when the user names this setting either (null: none)
};

const DriverDefault kDriverDefaults[] = {
    {"preparedStatementCacheQueries", "0", DriverDefault::Number, nullptr},
    // point, box, the arrays of bytea, int2, int4, text, varchar, int8,
    // float4, float8 and oid, and timetz
    {"binaryTransferDisable", "600,603,1001,1005,1007,1009,1015,1016,1021,1022,1028,1266", DriverDefault::Text,
     nullptr},
    {"autosave", "always", DriverDefault::Named, nullptr},
    {"cleanupSavepoints", "true", DriverDefault::Named, "autosave"},
};

// Whether the user names a setting: an item of the property list, or
// inside the URL (one of the list or a java.sql.Driver's).
bool userNames(const char* name, const PropPair* list, const char* url)
{
    if (url && strcasestr(url, name)) return true;
    for (int i = 0; list && i < kPropListSize && list[i].name; i++) {
        if (strcasecmp(list[i].name, name) == 0 ||
            (strcasecmp(list[i].name, "URL") == 0 && list[i].value && strcasestr(list[i].value, name)))
            return true;
    }
    return false;
}

bool userNames(const DriverDefault& d, const PropPair* list, const char* url)
{
    return userNames(d.name, list, url) || (d.withName && userNames(d.withName, list, url));
}

void applyDriverDefaults(JdbcConn* c, jclass cls, jobject ds, const PropPair* list)
{
    JNIEnv* env = jCtxEnv(c);
    for (const DriverDefault& d : kDriverDefaults) {
        if (userNames(d, list, nullptr)) continue;
        if (d.setter == DriverDefault::Named) {
            // A bean without the setting refuses the name: nothing set.
            JLocal<jstring> name(env, jNewString(env, d.name, 0));
            JLocal<jstring> value(env, jNewString(env, d.value, 0));
            if (name && value)
                CallVoidMethod(env, ds, cls, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)V", name.get(),
                               value.get());
            env->ExceptionClear();
            continue;
        }
        std::string setter = std::string("set") + d.name;
        setter[3] = static_cast<char>(toupper(static_cast<unsigned char>(setter[3])));
        const bool number = d.setter == DriverDefault::Number;
        jmethodID mid = env->GetMethodID(cls, setter.c_str(), number ? "(I)V" : "(Ljava/lang/String;)V");
        if (!mid) {
            env->ExceptionClear();
            continue;
        }
        if (number) {
            env->CallVoidMethod(ds, mid, readInt(d.value));
        } else {
            JLocal<jstring> value(env, jNewString(env, d.value, 0));
            if (value) env->CallVoidMethod(ds, mid, value.get());
        }
        env->ExceptionClear();
    }
}

// The connection properties a java.sql.Driver lists for the URL.
std::vector<std::string> driverPropertyNames(JNIEnv* env, jobject driver, jstring url, jobject props)
{
    std::vector<std::string> names;
    JLocal<jclass> cls(env, env->GetObjectClass(driver));
    jmethodID mid = env->GetMethodID(cls, "getPropertyInfo",
                                     "(Ljava/lang/String;Ljava/util/Properties;)[Ljava/sql/DriverPropertyInfo;");
    if (!mid) {
        env->ExceptionClear();
        return names;
    }
    JLocal<jobjectArray> infos(env, static_cast<jobjectArray>(env->CallObjectMethod(driver, mid, url, props)));
    if (env->ExceptionCheck() || !infos) {
        env->ExceptionClear();
        return names;
    }
    const jsize n = env->GetArrayLength(infos);
    for (jsize i = 0; i < n; i++) {
        JLocal<jobject> info(env, env->GetObjectArrayElement(infos, i));
        if (!info) continue;
        JLocal<jclass> infoClass(env, env->GetObjectClass(info));
        jfieldID fid = env->GetFieldID(infoClass, "name", "Ljava/lang/String;");
        if (!fid) {
            env->ExceptionClear();
            return names;
        }
        JLocal<jstring> name(env, static_cast<jstring>(env->GetObjectField(info, fid)));
        if (!name) continue;
        const char* text = env->GetStringUTFChars(name, nullptr);
        if (!text) {
            env->ExceptionClear();
            continue;
        }
        names.emplace_back(text);
        env->ReleaseStringUTFChars(name, text);
    }
    return names;
}

bool listed(const std::vector<std::string>& names, const char* name)
{
    for (const std::string& n : names)
        if (strcasecmp(n.c_str(), name) == 0) return true;
    return false;
}

// Sets a connection property (a failure leaves it unset).
void setProperty(JNIEnv* env, jobject props, const char* name, const char* value)
{
    JLocal<jstring> key(env, jNewString(env, name, 0));
    JLocal<jstring> text(env, jNewString(env, value, 0));
    JLocal<jobject> previous(env);
    if (!key || !text || jInvoke<JM_Properties_setProperty>(env, props, previous.out(), key.get(), text.get()))
        env->ExceptionClear();
}

// What look(exception) finds in the pending exception, which stays pending
// (no other JNI call may run while one is).
template <class Look>
auto lookAtPending(JNIEnv* env, Look look) -> decltype(look(jthrowable{}))
{
    JLocal<jthrowable> thrown(env, env->ExceptionOccurred());
    if (!thrown) return {};
    env->ExceptionClear();
    auto found = look(thrown.get());
    env->ExceptionClear();
    env->Throw(thrown);
    return found;
}

// The host name an UnknownHostException among the causes of the pending
// exception could not resolve ("" when there is none).
std::string unknownHost(JNIEnv* env, int utf8)
{
    return lookAtPending(env, [&](jthrowable thrown) {
        std::string host;
        JLocal<jclass> unknown(env, env->FindClass("java/net/UnknownHostException"));
        jmethodID getCause = jCachedMethod(JM_Throwable_getCause);
        jmethodID getMessage = jCachedMethod(JM_Throwable_getMessage);
        if (unknown && getCause && getMessage) {
            JLocal<jobject> cause(env, env->NewLocalRef(thrown));
            // A bounded walk: a chain may loop.
            for (int depth = 0; cause && depth < 16 && !env->ExceptionCheck(); depth++) {
                if (env->IsInstanceOf(cause, unknown)) {
                    JLocal<jstring> text(env, static_cast<jstring>(env->CallObjectMethod(cause, getMessage)));
                    if (char* t = text ? jStringDup(env, text, utf8) : nullptr) {
                        host = t;
                        free(t);
                    }
                    break;
                }
                cause.reset(env->CallObjectMethod(cause, getCause));
            }
        }
        // The resolver's reason may follow the name.
        if (const size_t colon = host.find(": "); colon != std::string::npos) host.resize(colon);
        return host;
    });
}

// Adds text to the message of the connection's last error (as far as it has room).
void addToLastError(JdbcConn* c, const std::string& text)
{
    AgentErr* last = c->jc_errors.head;
    while (last && last->next) last = last->next;
    if (!last) return;
    const size_t used = strlen(last->message);
    snprintf(last->message + used, sizeof last->message - used, "%s", text.c_str());
}

// jFail for a failed connect: a host that could not be found is named in
// the message, before its Java causes, when the JDBC driver's own text does
// not name it. The trace gets the message. The user information of a URL
// in the options (which the JDBC driver may repeat, whole or in pieces) is
// masked in every message.
int failConnect(JdbcConn* c, const char* options)
{
    JNIEnv* env = jCtxEnv(c);
    const std::string host = env ? unknownHost(env, jCtxWide(c)) : std::string();
    const int rc = jFail(c);
    AgentErr* last = c->jc_errors.head;
    while (last && last->next) last = last->next;
    if (!host.empty() && last) {
        std::string text = last->message;
        const size_t own = std::min(text.find(kCausedBy), text.size());
        if (text.substr(0, own).find(host) == std::string::npos) {
            text.insert(own, " (unknown host " + host + ")");
            snprintf(last->message, sizeof last->message, "%s", text.c_str());
        }
    }
    for (AgentErr* e = c->jc_errors.head; e; e = e->next)
        snprintf(e->message, sizeof e->message, "%s", UrlUserInfoMaskedIn(e->message, options ? options : "").c_str());
    DLOG("Can't connect to DBMS: %s", last ? last->message : "no message");
    return rc;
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

// The class the JDBC keyword names, through the driver's class loader; null
// with the failure posted, a class not found with where it was looked for.
jclass loadJdbcClass(JdbcConn* c, const std::string& name)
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

// Steps shared by the two data-source connects: the property list, the
// user and password strings and the configured bean.
struct DataSourceParts {
    explicit DataSourceParts(JNIEnv* env) : user(env), password(env), cls(env), ds(env) {}
    JLocal<jstring> user;
    JLocal<jstring> password;
    JLocal<jclass> cls;
    JLocal<jobject> ds;
};

// A Java string of the connection's text into out. 0, or ER_NO_MEMORY with
// the failure posted.
int connText(JdbcConn* c, const char* text, JLocal<jstring>& out)
{
    out.reset(jNewString(jCtxEnv(c), text, c->jc_wide));
    if (jFail(c) || !out) {
        DLOG("%s", kNoMemory);
        return ER_NO_MEMORY;
    }
    return 0;
}

// A new object of the JDBC class of that name, by its constructor of no
// arguments (what names its kind in the log). 0; ER_DRIVER_LOAD for a class
// not found; or ER_GENERAL with the failure posted.
int newJdbcObject(JdbcConn* c, const std::string& name, const char* what, JLocal<jclass>& cls, JLocal<jobject>& obj)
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

// The Java name of a class ("org.h2.jdbcx.JdbcDataSource"), for messages.
std::string className(JNIEnv* env, jclass cls)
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

// The start of a JDBC URL up to its subprotocol ("jdbc:h2:"), for messages
// that must not show the rest (a URL may hold a password); "" when the text
// is no JDBC URL.
std::string urlPrefix(const std::string& url)
{
    if (strncasecmp(url.c_str(), "jdbc:", 5) != 0) return {};
    const size_t end = url.find(':', 5);
    return end == std::string::npos ? url.substr(0, 5) : url.substr(0, end + 1);
}

// A property the bean has no setter for: the property and the class named,
// with what most likely made it. After a JDBC URL, a ';' cut it off that URL.
void postNoProperty(JdbcConn* c, jclass dsClass, const PropPair* list, int i)
{
    const std::string name = list[i].name;
    const std::string prefix = urlPrefix(name);
    if (!prefix.empty()) {
        // The URL itself where a property list belongs: shown no further
        // than its subprotocol.
        JNIEnv* env = jCtxEnv(c);
        const bool urlProperty = env->GetMethodID(dsClass, "setURL", "(Ljava/lang/String;)V") != nullptr;
        env->ExceptionClear();
        std::string text = "The data source class " + className(env, dsClass) +
                           " takes a property list in the URL keyword, not a JDBC URL (" + prefix + "...): ";
        text += urlProperty ? "write URL={URL=" + prefix + "...} to set its URL property"
                            : "it has no URL property; for a JDBC URL, name the JDBC driver's java.sql.Driver class "
                              "in JDBC and write URL={" + prefix + "...}";
        AgentErrPostMsg(&c->jc_errors, text.c_str(), ER_GENERAL);
        return;
    }
    std::string text = "The data source class " + className(jCtxEnv(c), dsClass) + " has no property \"" + name +
                       "\" (no method set" + name + " taking a String, an int, a boolean, an enum or nothing)";
    const char* before = i > 0 ? list[i - 1].value : nullptr;
    if (name.empty())
        text += ": the URL keyword's value has an empty property (two ';' in a row)";
    else if (name.find_first_of("{}; \t") != std::string::npos)
        text += ": a property name holds no braces, ';' or blanks; are the braces of the URL keyword's value "
                "balanced?";
    else if (before && strncasecmp(before, "jdbc:", 5) == 0)
        text += ". Each ';' of the URL keyword's value ends a property, so a value cannot hold ';': for a JDBC URL "
                "with ';', name the JDBC driver's java.sql.Driver class in JDBC and write the URL itself in URL, "
                "as URL={jdbc:...}";
    AgentErrPostMsg(&c->jc_errors, text.c_str(), ER_GENERAL);
}

// A java.sql.Driver answers no connection (and no failure) for a URL it does
// not take: why, and the form that connects. The most common cause is the
// property list a data source class takes, {URL=jdbc:...}, given to a driver
// class, which takes the URL itself.
void postUrlRefused(JdbcConn* c, jobject driver, const std::string& url)
{
    JNIEnv* env = jCtxEnv(c);
    JLocal<jclass> cls(env, env->GetObjectClass(driver));
    std::string text = "The JDBC driver class " + (cls ? className(env, cls) : std::string("?")) +
                       " named by the JDBC keyword ";
    size_t start = url.find_first_not_of(" \t");
    const std::string given = start == std::string::npos ? std::string() : url.substr(start);
    const bool listed = strncasecmp(given.c_str(), "URL=", 4) == 0;
    const std::string inner = urlPrefix(listed ? given.substr(4) : given);
    if (given.empty()) {
        text += "was given no URL: a java.sql.Driver class takes its JDBC URL in the URL keyword, as URL={jdbc:...}";
    } else if (listed || inner.empty()) {
        text += "takes the JDBC URL itself in the URL keyword, not a property list: write URL={" +
                (inner.empty() ? std::string("jdbc:") : inner) + "...}" +
                (listed ? " rather than URL={URL=" + inner + "...}" : std::string()) +
                " (a property list is for a data source class)";
    } else {
        text += "does not accept the URL of the URL keyword, which starts " + inner +
                " (is it the URL of another JDBC driver?)";
    }
    AgentErrPostMsg(&c->jc_errors, text.c_str(), ER_CANT_CONNECT);
}

// Each property of the list through the bean's setter of its name.
int setProperties(JdbcConn* c, jclass dsClass, jobject ds, const PropPair* list)
{
    JNIEnv* env = jCtxEnv(c);
    if (!env || !list) return ER_GENERAL;
    enum SetterKind { SET_STRING, SET_INT, SET_BOOL, SET_NONE };
    static const char* const kSigs[] = {"(Ljava/lang/String;)V", "(I)V", "(Z)V", "()V"};
    for (int i = 0; i < kPropListSize && list[i].name; i++) {
        char method[210];
        snprintf(method, sizeof method, "set%.200s", list[i].name);
        jmethodID mid = nullptr;
        int kind = SET_STRING;
        for (; kind <= SET_NONE; kind++) {
            mid = env->GetMethodID(dsClass, method, kSigs[kind]);
            if (mid) break;
            env->ExceptionClear();
        }
        if (!mid) {
            bool isEnum = false;
            if (int rc = jDataSource_setEnum(c, dsClass, ds, list[i].name, list[i].value, &isEnum)) return rc;
            if (isEnum) continue;
            DLOG("Can't find method[%s] in DataSource", method);
            postNoProperty(c, dsClass, list, i);
            return ER_GENERAL;
        }
        const char* value = list[i].value;
        switch (kind) {
        case SET_STRING: {
            JLocal<jstring> s(env, jNewString(env, value ? value : "", c->jc_wide));
            if (!s) {
                env->ExceptionClear();
                DLOG("%s", kNoMemory);
                return ER_NO_MEMORY;
            }
            env->CallVoidMethod(ds, mid, s.get());
            break;
        }
        case SET_INT:
            env->CallVoidMethod(ds, mid, readInt(value));
            break;
        case SET_BOOL:
            env->CallVoidMethod(ds, mid, readBool(value));
            break;
        default:
            env->CallVoidMethod(ds, mid);
            break;
        }
        if (env->ExceptionCheck()) {
            CheckException(env, c->jc_wide, &c->jc_errors);
            DLOG("Exception in DataSource method[%s]", method);
            return ER_GENERAL;
        }
    }
    return 0;
}

int makeDataSource(JdbcConn* c, const char* dsClass, const char* properties, const char* userText,
                   const char* passwordText, DataSourceParts& parts)
{
    PropPair* list = ParsePropertyList(properties);
    if (!list) {
        DLOG("%s", kNoMemory);
        return ER_NO_MEMORY;
    }
    struct ListGuard {
        PropPair* l;
        ~ListGuard() { FreePropertyList(l); }
    } guard{list};

    if (userText) {
        if (int rc = connText(c, userText, parts.user)) return rc;
    }
    if (passwordText) {
        if (int rc = connText(c, passwordText, parts.password)) return rc;
    }
    std::string name;
    stripped(dsClass ? dsClass : "", name);
    if (int rc = newJdbcObject(c, name, "DataSource", parts.cls, parts.ds)) return rc;
    applyLoginTimeout(c, parts.cls, parts.ds);
    if (int rc = setProperties(c, parts.cls, parts.ds, list)) return rc;
    applyDriverDefaults(c, parts.cls, parts.ds, list);
    return 0;
}

}  // namespace

int jDataSource_getConnection(JdbcConn* c, jobject* connection, const char* dsClass,
                              const char* properties, const char* user, const char* password)
{
    *connection = nullptr;
    JNIEnv* env = jCtxEnv(c);
    if (!env) return ER_GENERAL;
    DataSourceParts parts(env);
    if (int rc = makeDataSource(c, dsClass, properties, user, password, parts)) return rc;
    // By name on the bean's own class: not every data source is a
    // javax.sql.DataSource.
    jobject conn = nullptr;
    const bool direct = jDirectConnect(c, parts.ds, parts.user, parts.password, &conn) == DirectConnect::Called;
    if ((direct && env->ExceptionCheck()) ||
        (!direct && CallObjectMethod(env, parts.ds, nullptr, "getConnection",
                                     "(Ljava/lang/String;Ljava/lang/String;)Ljava/sql/Connection;", &conn,
                                     parts.user.get(), parts.password.get()))) {
        if (conn) env->DeleteLocalRef(conn);
        failConnect(c, properties);
        return ER_CANT_CONNECT;
    }
    if (!conn) return ER_CANT_CONNECT;
    *connection = conn;
    return 0;
}

int jDataSource_getXAConnection(JdbcConn* c, jobject* connection, const char* dsClass,
                                const char* properties, const char* user, const char* password,
                                jobject* xaConnection, jobject* xaResource)
{
    *connection = nullptr;
    *xaConnection = nullptr;
    *xaResource = nullptr;
    JNIEnv* env = jCtxEnv(c);
    if (!env) return ER_GENERAL;
    DataSourceParts parts(env);
    if (int rc = makeDataSource(c, dsClass, properties, user, password, parts)) return rc;
    JLocal<jobject> xa(env);
    const bool direct = jDirectXAConnect(c, parts.ds, parts.user, parts.password, xa.out()) == DirectConnect::Called;
    if ((direct && env->ExceptionCheck()) ||
        (!direct && CallObjectMethod(env, parts.ds, nullptr, "getXAConnection",
                                     "(Ljava/lang/String;Ljava/lang/String;)Ljavax/sql/XAConnection;", xa.out(),
                                     parts.user.get(), parts.password.get()))) {
        failConnect(c, properties);
        return ER_CANT_CONNECT;
    }
    if (!xa) return ER_CANT_CONNECT;
    JLocal<jobject> conn(env), res(env);
    if (jCall<JM_XAConnection_getConnection>(c, xa, conn.out()) || jCall<JM_XAConnection_getXAResource>(c, xa, res.out())) {
        DLOG("Can't get connection ...");
        return ER_CANT_CONNECT;
    }
    if (!conn || !res) return ER_CANT_CONNECT;
    *connection = conn.release();
    *xaConnection = xa.release();
    *xaResource = res.release();
    return 0;
}

namespace {

// A java.sql.Driver of the class and its connect(url, properties).
int driverConnect(JdbcConn* c, jobject* connection, const char* driverClass, const char* url, const char* user,
                  const char* password)
{
    *connection = nullptr;
    JNIEnv* env = jCtxEnv(c);
    if (!env) return ER_GENERAL;
    std::string driverName, urlText;
    stripped(driverClass ? driverClass : "", driverName);
    bool hasUrl = stripped(url, urlText);

    JClassRef propsClass(env, JC_Properties);
    if (!propsClass.get()) {
        DLOG("Can't find java.util.Properties");
        return ER_DRIVER_LOAD;
    }
    jmethodID ctor = jCachedMethod(JM_Properties_init);
    if (!ctor) ctor = env->GetMethodID(propsClass, "<init>", "()V");
    if (!ctor) {
        env->ExceptionClear();
        DLOG("Can't find <init> in Properties class");
        return ER_GENERAL;
    }
    JLocal<jobject> props(env, env->NewObject(propsClass, ctor));
    if (jFail(c) || !props) {
        DLOG("Can't create Properties object");
        return ER_GENERAL;
    }
    const struct {
        const char* key;
        const char* value;
    } items[] = {{"user", user}, {"password", password}};
    for (const auto& item : items) {
        if (!item.value) continue;
        JLocal<jstring> value(env), key(env);
        if (int rc = connText(c, item.value, value)) return rc;
        if (int rc = connText(c, item.key, key)) return rc;
        JLocal<jobject> previous(env);
        if (jInvoke<JM_Properties_setProperty>(env, props, previous.out(), key.get(), value.get())) {
            jFail(c);
            return ER_GENERAL;
        }
    }
    JLocal<jclass> cls(env);
    JLocal<jobject> driver(env);
    if (int rc = newJdbcObject(c, driverName, "Driver", cls, driver)) return rc;
    JLocal<jstring> jurl(env);
    if (int rc = connText(c, hasUrl ? urlText.c_str() : "", jurl)) return rc;
    // The login timeout and the driver's defaults, as connection properties
    // of the drivers that know them by those names (others may refuse names
    // they do not know).
    const std::vector<std::string> names = driverPropertyNames(env, driver, jurl, props);
    if (c->jc_loginTimeout > 0 && listed(names, "loginTimeout"))
        setProperty(env, props, "loginTimeout", std::to_string(c->jc_loginTimeout).c_str());
    for (const DriverDefault& d : kDriverDefaults) {
        if (listed(names, d.name) && !userNames(d, nullptr, urlText.c_str())) setProperty(env, props, d.name, d.value);
    }
    jobject conn = nullptr;
    if (jInvoke<JM_Driver_connect>(env, driver, &conn, jurl.get(), props.get())) {
        if (conn) env->DeleteLocalRef(conn);
        failConnect(c, urlText.c_str());
        return ER_CANT_CONNECT;
    }
    if (!conn) {
        postUrlRefused(c, driver, hasUrl ? urlText : std::string());
        return ER_CANT_CONNECT;
    }
    *connection = conn;
    return 0;
}

}  // namespace

int _getConnection(JdbcConn* c, jobject* connection, const char* spec, const char* url,
                   const char* user, const char* password, char** secondClass)
{
    *connection = nullptr;
    if (secondClass) *secondClass = nullptr;
    JNIEnv* env = jCtxEnv(c);
    if (!env) return ER_GENERAL;
    std::string cls, urlText;
    stripped(spec ? spec : "", cls);
    bool hasUrl = stripped(url, urlText);
    size_t semi = cls.find(';');
    if (semi != std::string::npos) {
        std::string rest = cls.substr(semi + 1);
        cls.resize(semi);
        if (secondClass && !rest.empty()) {
            *secondClass = strdup(rest.c_str());
            if (!*secondClass) return ER_NO_MEMORY;
        }
    }
    const char* urlArg = hasUrl ? urlText.c_str() : nullptr;

    JLocal<jclass> target(env, loadJdbcClass(c, cls));
    if (!target) {
        DLOG("Can't find DBMS Driver = [%s]", cls.c_str());
        return ER_DRIVER_LOAD;
    }
    // Checked in this order: a class that is both a Driver and a data
    // source connects as a Driver.
    const struct {
        JClassId id;
        const char* missing;
        bool driver;
    } kinds[] = {{JC_Driver, "Can't find java.sql.Driver", true},
                 {JC_DataSource, "Can't find javax.sql.DataSource", false},
                 {JC_ConnectionPoolDataSource, "Can't find javax.sql.ConnectionPoolDataSource", false},
                 {JC_XADataSource, "Can't find javax.sql.XADataSource", false}};
    for (const auto& k : kinds) {
        JClassRef kind(env, k.id);
        if (!kind.get()) {
            DLOG("%s", k.missing);
            return ER_DRIVER_LOAD;
        }
        if (!env->IsAssignableFrom(target, kind)) continue;
        return k.driver ? driverConnect(c, connection, cls.c_str(), urlArg, user, password)
                        : jDataSource_getConnection(c, connection, cls.c_str(), urlArg, user, password);
    }
    DLOG("DBMS Driver = [%s] is neither a JDBC Driver nor a DataSource", cls.c_str());
    const std::string text = "The class " + className(env, target) +
                             " named by the JDBC keyword is neither a java.sql.Driver nor a data source (DataSource, "
                             "ConnectionPoolDataSource or XADataSource)";
    AgentErrPostMsg(&c->jc_errors, text.c_str(), ER_DRIVER_LOAD);
    return ER_DRIVER_LOAD;
}

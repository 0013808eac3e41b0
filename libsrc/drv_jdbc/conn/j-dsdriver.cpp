// A connection through a java.sql.Driver: the user and password as
// connection properties, with the login timeout and the driver's defaults
// where the JDBC driver lists them, then its connect(url, properties).
#include <string>
#include <strings.h>
#include <vector>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/conn/j-dsparts.h"
#include "drv_jdbc/jni/j-call.h"

using namespace jds;

namespace {

// The connection properties a java.sql.Driver lists for the URL.
std::vector<std::string> driverPropertyNames(JNIEnv* env, jobject driver, jstring url, jobject props)
{
    // Whatever goes wrong below, the caller gets the names gathered so far, perhaps none, and no
    // exception stays pending. The connect then goes ahead without the timeout and defaults that
    // were not found listed.
    std::vector<std::string> names;
    JLocal<jclass> cls(env, env->GetObjectClass(driver));
    jmethodID mid = env->GetMethodID(cls, "getPropertyInfo",
                                     "(Ljava/lang/String;Ljava/util/Properties;)[Ljava/sql/DriverPropertyInfo;");
    // A failed lookup leaves a Java exception pending, and most JNI calls may not be made until it
    // is cleared.
    if (!mid) {
        env->ExceptionClear();
        return names;
    }
    // The properties passed here already hold the user and password. A driver that throws or
    // returns null counts as listing nothing.
    JLocal<jobjectArray> infos(env, static_cast<jobjectArray>(env->CallObjectMethod(driver, mid, url, props)));
    if (env->ExceptionCheck() || !infos) {
        env->ExceptionClear();
        return names;
    }
    const jsize n = env->GetArrayLength(infos);
    for (jsize i = 0; i < n; i++) {
        // The references of one element are released at the end of its pass, so a long list does
        // not fill the local reference table.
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
        // The text is copied before it is released, as the pointer is not valid afterwards.
        names.emplace_back(text);
        env->ReleaseStringUTFChars(name, text);
    }
    return names;
}

// Case is ignored: a driver that lists LOGINTIMEOUT matches loginTimeout, and the property is then
// set in the spelling asked for, not the driver's.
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
    // Properties.setProperty returns the value it replaced; it is held here only so that its local
    // reference is released.
    JLocal<jobject> previous(env);
    if (!key || !text || jInvoke<JM_Properties_setProperty>(env, props, previous.out(), key.get(), text.get()))
        env->ExceptionClear();
}

}  // namespace

// Returns 0 with *connection a local reference the caller must release, or an error code with
// *connection null.
int jds::driverConnect(JdbcConn* c, jobject* connection, const char* driverClass, const char* url,
                       const char* user, const char* password)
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
        // A null user or password is left out, since Properties takes no null values; an empty
        // string is still set.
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
    // Properties hold strings, so a timeout of 30 goes in as "30". Zero or less sets nothing.
    if (c->jc_loginTimeout > 0 && listed(names, "loginTimeout"))
        setProperty(env, props, "loginTimeout", std::to_string(c->jc_loginTimeout).c_str());
    for (const DriverDefault& d : kDriverDefaults) {
        // There is no property list on this path, so only the URL can show that the user chose a
        // setting; one it names is left to the URL.
        if (listed(names, d.name) && !userNames(d, nullptr, urlText.c_str())) setProperty(env, props, d.name, d.value);
    }
    jobject conn = nullptr;
    if (jInvoke<JM_Driver_connect>(env, driver, &conn, jurl.get(), props.get())) {
        if (conn) env->DeleteLocalRef(conn);
        failConnect(c, urlText.c_str());
        return ER_CANT_CONNECT;
    }
    // By the JDBC contract a driver returns null, without throwing, for a URL of a kind it does
    // not handle. No exception exists to report then, so the error is posted separately.
    if (!conn) {
        postUrlRefused(c, driver, hasUrl ? urlText : std::string());
        return ER_CANT_CONNECT;
    }
    *connection = conn;
    return 0;
}

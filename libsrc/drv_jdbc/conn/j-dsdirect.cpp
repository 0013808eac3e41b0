// A data source's connect made without DriverManager (j-dsdirect.h).
#include "drv_jdbc/conn/j-dsdirect.h"

#include <string>

#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common.h"

namespace {

const char kBaseDataSource[] = "org.postgresql.ds.common.BaseDataSource";
const char kXaDataSource[] = "org.postgresql.xa.PGXADataSource";
const char kUserPassword[] = "(Ljava/lang/String;Ljava/lang/String;)";

// The Java name of a class; "" where it cannot be read.
std::string nameOf(JNIEnv* env, jobject cls)
{
    jobject name = nullptr;
    if (CallObjectMethod(env, cls, nullptr, "getName", "()Ljava/lang/String;", &name) || !name) {
        env->ExceptionClear();
        return {};
    }
    JLocal<jobject> held(env, name);
    char* text = jStringDup(env, static_cast<jstring>(name), 1);
    std::string out = text ? text : "";
    free(text);
    return out;
}

// The class declaring the method the data source runs for name(user,
// password), where that is the class named `declarer`; else null.
jclass declaredBy(JNIEnv* env, jobject ds, const char* name, const char* result, const char* declarer)
{
    JLocal<jclass> cls(env, env->GetObjectClass(ds));
    const std::string sig = std::string(kUserPassword) + result;
    jmethodID mid = cls ? env->GetMethodID(cls, name, sig.c_str()) : nullptr;
    JLocal<jobject> method(env, mid ? env->ToReflectedMethod(cls, mid, JNI_FALSE) : nullptr);
    jobject decl = nullptr;
    if (!method || CallObjectMethod(env, method, nullptr, "getDeclaringClass", "()Ljava/lang/Class;", &decl) || !decl) {
        env->ExceptionClear();
        return nullptr;
    }
    if (nameOf(env, decl) == declarer) return static_cast<jclass>(decl);
    env->DeleteLocalRef(decl);
    return nullptr;
}

// The class of that name as the loader of `beside` finds it; null (nothing
// pending) where it does not.
jclass classBeside(JNIEnv* env, jclass beside, const char* name)
{
    jobject loader = nullptr;
    if (CallObjectMethod(env, beside, nullptr, "getClassLoader", "()Ljava/lang/ClassLoader;", &loader)) {
        env->ExceptionClear();
        return nullptr;
    }
    JLocal<jobject> loaderRef(env, loader);
    JLocal<jclass> classClass(env, env->FindClass("java/lang/Class"));
    jmethodID forName = classClass ? env->GetStaticMethodID(classClass, "forName",
                                                            "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;")
                                   : nullptr;
    JLocal<jstring> text(env, forName ? env->NewStringUTF(name) : nullptr);
    jobject found = text ? env->CallStaticObjectMethod(classClass, forName, text.get(), JNI_TRUE, loader) : nullptr;
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        if (found) env->DeleteLocalRef(found);
        return nullptr;
    }
    return static_cast<jclass>(found);
}

// DriverManager.getConnection(ds.getUrl(), user, password), as the
// data source of the class `declarer` calls it, through the Driver beside
// that class.
DirectConnect connectThrough(JNIEnv* env, jclass declarer, jobject ds, jstring user, jstring password, jobject* out)
{
    JLocal<jclass> driverClass(env, classBeside(env, declarer, "org.postgresql.Driver"));
    jmethodID ctor = driverClass ? env->GetMethodID(driverClass, "<init>", "()V") : nullptr;
    JLocal<jobject> driver(env, ctor ? env->NewObject(driverClass, ctor) : nullptr);
    jobject url = nullptr;
    if (!driver || CallObjectMethod(env, ds, nullptr, "getUrl", "()Ljava/lang/String;", &url) || !url) {
        env->ExceptionClear();
        if (url) env->DeleteLocalRef(url);
        return DirectConnect::NotApplicable;
    }
    JLocal<jobject> urlRef(env, url);
    // DriverManager's properties: the user and the password that are given.
    JLocal<jobject> props(env, jNew<JM_Properties_init>(env));
    bool made = props != nullptr;
    const struct {
        const char* key;
        jstring value;
    } items[] = {{"user", user}, {"password", password}};
    for (const auto& item : items) {
        if (!made || !item.value) continue;
        JLocal<jstring> key(env, env->NewStringUTF(item.key));
        JLocal<jobject> previous(env);
        made = key && jInvoke<JM_Properties_setProperty>(env, props, previous.out(), key.get(), item.value) == 0;
    }
    if (!made) {
        env->ExceptionClear();
        return DirectConnect::NotApplicable;
    }
    jobject conn = nullptr;
    if (jInvoke<JM_Driver_connect>(env, driver, &conn, static_cast<jstring>(url), props.get())) {
        if (conn) env->DeleteLocalRef(conn);
        return DirectConnect::Called;
    }
    // A URL the Driver does not take (it takes every URL its data sources
    // make): DriverManager's own answer, through the data source.
    if (!conn) return DirectConnect::NotApplicable;
    *out = conn;
    return DirectConnect::Called;
}

}  // namespace

DirectConnect jDirectConnect(JdbcConn* c, jobject ds, jstring user, jstring password, jobject* connection)
{
    *connection = nullptr;
    JNIEnv* env = jCtxEnv(c);
    if (!env || !ds) return DirectConnect::NotApplicable;
    JLocal<jclass> declarer(env, declaredBy(env, ds, "getConnection", "Ljava/sql/Connection;", kBaseDataSource));
    if (!declarer) return DirectConnect::NotApplicable;
    return connectThrough(env, declarer, ds, user, password, connection);
}

DirectConnect jDirectXAConnect(JdbcConn* c, jobject ds, jstring user, jstring password, jobject* xaConnection)
{
    *xaConnection = nullptr;
    JNIEnv* env = jCtxEnv(c);
    if (!env || !ds) return DirectConnect::NotApplicable;
    JLocal<jclass> declarer(env, declaredBy(env, ds, "getXAConnection", "Ljavax/sql/XAConnection;", kXaDataSource));
    if (!declarer) return DirectConnect::NotApplicable;
    // It wraps the connection its BaseDataSource's getConnection makes.
    JLocal<jclass> wrapper(env, classBeside(env, declarer, "org.postgresql.xa.PGXAConnection"));
    jmethodID ctor =
        wrapper ? env->GetMethodID(wrapper, "<init>", "(Lorg/postgresql/core/BaseConnection;)V") : nullptr;
    if (!ctor) {
        env->ExceptionClear();
        return DirectConnect::NotApplicable;
    }
    JLocal<jobject> conn(env);
    const DirectConnect made = connectThrough(env, declarer, ds, user, password, conn.out());
    if (made != DirectConnect::Called || !conn) return made;
    jobject xa = env->NewObject(wrapper, ctor, conn.get());
    if (env->ExceptionCheck()) {
        if (xa) env->DeleteLocalRef(xa);
        // The connection goes with the failure; the wrapper's exception is
        // the one reported.
        JLocal<jthrowable> failure(env, env->ExceptionOccurred());
        env->ExceptionClear();
        jInvoke<JM_Connection_close>(env, conn);
        env->ExceptionClear();
        env->Throw(failure);
        return DirectConnect::Called;
    }
    *xaConnection = xa;
    return DirectConnect::Called;
}

// A connection through a data source bean (DataSource, ConnectionPoolDataSource
// or XADataSource): the bean made, its login timeout and the property
// list's items set through its setters, then its getConnection or
// getXAConnection.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/conn/j-datasource.h"
#include "drv_jdbc/conn/j-dsdirect.h"
#include "drv_jdbc/conn/j-dsenum.h"
#include "drv_jdbc/conn/j-dsparts.h"
#include "drv_jdbc/jni/j-call.h"

using namespace jds;

// Reads leading blanks, one sign and then digits up to the first other character: " -12x" gives
// -12. Null or a text without digits gives 0.
jint jds::readInt(const char* v)
{
    if (!v) return 0;
    while (*v == ' ' || (*v >= '\t' && *v <= '\r')) v++;
    bool neg = false;
    if (*v == '+' || *v == '-') neg = *v++ == '-';
    // 64 bits wide, because the loop stops only after the value has passed 0x80000000.
    // "99999999999" stops at 9999999999 and is then cut to 2147483647, with a minus sign to
    // -2147483648.
    int64_t n = 0;
    while (*v >= '0' && *v <= '9' && n <= 0x80000000LL) n = n * 10 + (*v++ - '0');
    if (neg) n = -n;
    if (n > 0x7FFFFFFFLL) n = 0x7FFFFFFFLL;
    if (n < -0x80000000LL) n = -0x80000000LL;
    return static_cast<jint>(n);
}

namespace {

// Only the first character counts: "1", "True" and "Yes" are true, while "0", an empty text and
// null are false.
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
        // The failed lookup leaves a NoSuchMethodError pending, and the JNI calls that follow must
        // not run with it.
        env->ExceptionClear();
        return;
    }
    env->CallVoidMethod(ds, mid, static_cast<jint>(c->jc_loginTimeout));
    env->ExceptionClear();
}

// Steps shared by the two data-source connects: the property list, the
// user and password strings and the configured bean.
struct DataSourceParts {
    // All four start empty. The user and password stay null when the caller gave no text, and the
    // bean's connect method then receives a Java null rather than an empty string.
    explicit DataSourceParts(JNIEnv* env) : user(env), password(env), cls(env), ds(env) {}
    JLocal<jstring> user;
    JLocal<jstring> password;
    JLocal<jclass> cls;
    JLocal<jobject> ds;
};

// Each property of the list through the bean's setter of its name.
int setProperties(JdbcConn* c, jclass dsClass, jobject ds, const PropPair* list)
{
    JNIEnv* env = jCtxEnv(c);
    if (!env || !list) return ER_GENERAL;
    enum SetterKind { SET_STRING, SET_INT, SET_BOOL, SET_NONE };
    // Indexed by SetterKind, so the two lists must keep the same order. It is also the order of
    // preference: a bean with both a String and an int setter of one name gets the String.
    static const char* const kSigs[] = {"(Ljava/lang/String;)V", "(I)V", "(Z)V", "()V"};
    // The list ends at its first entry without a name, or at kPropListSize when it is full.
    for (int i = 0; i < kPropListSize && list[i].name; i++) {
        char method[210];
        // The name is used in the case it was given: "ServerName" looks for setServerName. At most
        // 200 of its characters are taken, so "set", the name and the final null need 204 bytes
        // and fit in the buffer.
        snprintf(method, sizeof method, "set%.200s", list[i].name);
        jmethodID mid = nullptr;
        int kind = SET_STRING;
        for (; kind <= SET_NONE; kind++) {
            mid = env->GetMethodID(dsClass, method, kSigs[kind]);
            if (mid) break;
            // Clears the NoSuchMethodError of this signature before the next one is tried.
            env->ExceptionClear();
        }
        if (!mid) {
            bool isEnum = false;
            // Tried only after all four plain signatures failed. An error from it ends the
            // connect; isEnum left false means the bean has no such property, which fails the
            // connect too instead of skipping the item.
            if (int rc = jDataSource_setEnum(c, dsClass, ds, list[i].name, list[i].value, &isEnum)) return rc;
            if (isEnum) continue;
            DLOG("Can't find method[%s] in DataSource", method);
            postNoProperty(c, dsClass, list, i);
            return ER_GENERAL;
        }
        const char* value = list[i].value;
        switch (kind) {
        case SET_STRING: {
            // A property without a value is set to the empty string, not to a Java null.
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
            // A setter without parameters is just called; the item's value is ignored.
            env->CallVoidMethod(ds, mid);
            break;
        }
        // A setter that throws stops the list at once. Its exception goes to jc_errors, and the
        // half-configured bean is not used, as makeDataSource passes the error on.
        if (env->ExceptionCheck()) {
            CheckException(env, c->jc_wide, &c->jc_errors);
            DLOG("Exception in DataSource method[%s]", method);
            return ER_GENERAL;
        }
    }
    return 0;
}

// Leaves in parts a bean ready to connect, or returns the first error. The references already made
// stay with parts, which the caller owns.
int makeDataSource(JdbcConn* c, const char* dsClass, const char* properties, const char* userText,
                   const char* passwordText, DataSourceParts& parts)
{
    PropPair* list = ParsePropertyList(properties);
    if (!list) {
        DLOG("%s", kNoMemory);
        return ER_NO_MEMORY;
    }
    // Frees the list on every return below, the early ones included.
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
    // Comes after the properties and is given their list, so it can see what the connection set
    // itself.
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
    // When the direct way made the call, a failure shows only as a pending Java exception.
    // Otherwise the method is called by name and CallObjectMethod's result tells of the failure.
    // The two must not be mixed, hence the two-part test.
    const bool direct = jDirectConnect(c, parts.ds, parts.user, parts.password, &conn) == DirectConnect::Called;
    if ((direct && env->ExceptionCheck()) ||
        (!direct && CallObjectMethod(env, parts.ds, nullptr, "getConnection",
                                     "(Ljava/lang/String;Ljava/lang/String;)Ljava/sql/Connection;", &conn,
                                     parts.user.get(), parts.password.get()))) {
        if (conn) env->DeleteLocalRef(conn);
        failConnect(c, properties);
        return ER_CANT_CONNECT;
    }
    // A bean may return null without throwing; that is a failed connect too, though with no
    // exception to report.
    if (!conn) return ER_CANT_CONNECT;
    *connection = conn;
    return 0;
}

// Hands over all three references or none: the outputs are nulled first and filled only after
// every step succeeded.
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
    // Held by JLocal so that an early return drops them. On success release() passes them on to
    // the caller as local references.
    JLocal<jobject> conn(env), res(env);
    // The XAResource is asked for only once the connection was obtained.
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

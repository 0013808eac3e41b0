// The settings the driver makes on PostgreSQL's JDBC driver's data source
// bean (kDriverDefaults, j-dsparts.h), unless the user names them.
#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/conn/j-dsparts.h"
#include "drv_jdbc/jni/j-call.h"

namespace jds {

namespace {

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

}  // namespace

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

}  // namespace jds

// A data source property whose setter takes an enum (PostgreSQL's
// setAutosave(AutoSave) ...): the value names one of its constants, in any
// case (and its words run together), as the JDBC drivers' URL forms take them.
#include "drv_jdbc/conn/j-dsenum.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "agent/agent_err.h"
#include "agent/errcodes.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-common.h"

namespace {

std::string javaText(JNIEnv* env, jobject str)
{
    if (!str) return {};
    char* text = jStringDup(env, static_cast<jstring>(str), 1);
    std::string out = text ? text : "";
    free(text);
    return out;
}

// A constant's name as a value names it: in any case, and without the
// underscores between its words (EXTENDED_FOR_PREPARED as
// extendedForPrepared, as the URL forms write them).
bool sameName(const std::string& constant, const std::string& value)
{
    std::string a, b;
    for (char ch : constant)
        if (ch != '_') a += static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    for (char ch : value)
        if (ch != '_') b += static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    return !b.empty() && a == b;
}

// Each element of a Java array with the text its no-argument String method
// gives, until visit says it is done; an element that gives none is passed
// over. True when visit was done.
template <typename Visit>
bool eachNamed(JNIEnv* env, jobjectArray all, const char* nameMethod, Visit visit)
{
    const jsize n = env->GetArrayLength(all);
    for (jsize i = 0; i < n; i++) {
        JLocal<jobject> e(env, env->GetObjectArrayElement(all, i));
        JLocal<jobject> name(env);
        if (!e || CallObjectMethod(env, e, nullptr, nameMethod, "()Ljava/lang/String;", name.out())) {
            env->ExceptionClear();
            continue;
        }
        if (visit(e, javaText(env, name))) return true;
    }
    return false;
}

// The data source's property set to an enum constant through its setter.
int setTo(JdbcConn* c, JNIEnv* env, jobject ds, jobject setter, jobject constant)
{
    jmethodID mid = env->FromReflectedMethod(setter);
    if (!mid) {
        jFail(c);
        return ER_GENERAL;
    }
    env->CallVoidMethod(ds, mid, constant);
    if (env->ExceptionCheck()) {
        CheckException(env, c->jc_wide, &c->jc_errors);
        return ER_GENERAL;
    }
    return 0;
}

// The enum class of the one parameter of a public method of that name, and
// the method; false when the class has none.
bool enumSetter(JNIEnv* env, jclass dsClass, const std::string& method, JLocal<jobject>& setter,
                JLocal<jclass>& type)
{
    JLocal<jobject> methods(env);
    if (CallObjectMethod(env, dsClass, nullptr, "getMethods", "()[Ljava/lang/reflect/Method;", methods.out()) ||
        !methods) {
        env->ExceptionClear();
        return false;
    }
    return eachNamed(env, static_cast<jobjectArray>(methods.get()), "getName", [&](JLocal<jobject>& m,
                                                                                   const std::string& name) {
        if (name != method) return false;
        JLocal<jobject> params(env);
        if (CallObjectMethod(env, m, nullptr, "getParameterTypes", "()[Ljava/lang/Class;", params.out()) ||
            !params || env->GetArrayLength(static_cast<jobjectArray>(params.get())) != 1) {
            env->ExceptionClear();
            return false;
        }
        JLocal<jobject> p(env, env->GetObjectArrayElement(static_cast<jobjectArray>(params.get()), 0));
        jboolean isEnum = JNI_FALSE;
        if (!p || CallBooleanMethod(env, p, nullptr, "isEnum", "()Z", &isEnum) || !isEnum) {
            env->ExceptionClear();
            return false;
        }
        setter.reset(m.release());
        type.reset(static_cast<jclass>(p.release()));
        return true;
    });
}

}  // namespace

int jDataSource_setEnum(JdbcConn* c, jclass dsClass, jobject ds, const char* property, const char* value,
                        bool* found)
{
    *found = false;
    JNIEnv* env = jCtxEnv(c);
    if (!env) return ER_GENERAL;
    JLocal<jobject> setter(env);
    JLocal<jclass> type(env);
    if (!enumSetter(env, dsClass, std::string("set") + property, setter, type)) return 0;
    *found = true;
    JLocal<jobject> constants(env);
    if (CallObjectMethod(env, type, nullptr, "getEnumConstants", "()[Ljava/lang/Object;", constants.out()) ||
        !constants) {
        jFail(c);
        return ER_GENERAL;
    }
    const std::string wanted = value ? value : "";
    std::string names;
    int rc = 0;
    const bool named = eachNamed(env, static_cast<jobjectArray>(constants.get()), "name",
                                 [&](JLocal<jobject>& k, const std::string& text) {
        if (!sameName(text, wanted)) {
            names += (names.empty() ? "" : ", ") + text;
            return false;
        }
        rc = setTo(c, env, ds, setter, k);
        return true;
    });
    if (named) return rc;
    const std::string message = std::string("The data source property \"") + property + "\" takes one of " + names +
                                " (in any case), not \"" + wanted + "\"";
    AgentErrPostMsg(&c->jc_errors, message.c_str(), ER_GENERAL);
    return ER_GENERAL;
}

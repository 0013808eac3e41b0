/*
 * Looks up the Java classes, method ids and field ids the driver uses once and keeps them in
 * static arrays for the wrappers. The list macros expand into name tables, and each table has a
 * cache array of the same size, so one id indexes both. Filling goes through the classes first
 * because the other look-ups need them. An entry that can't be found stays null and is counted,
 * and the filling goes on.
 */
#include "drv_jdbc/jni/j-common-cache.h"

#include "util/utlog.h"

namespace {

const char* const kClassNames[JC_COUNT] = {
#define ZDX_JC_NAME(id, name) name,
    ZDX_JCLASSES(ZDX_JC_NAME)
#undef ZDX_JC_NAME
};

const JMethodDef kMethods[JM_COUNT] = {
#define ZDX_JM_DEF(id, cls, name, sig) {JC_##cls, name, sig},
    ZDX_JMETHODS(ZDX_JM_DEF)
#undef ZDX_JM_DEF
};

const JMethodDef kStatics[JS_COUNT] = {
#define ZDX_JS_DEF(id, cls, name, sig) {JC_##cls, name, sig},
    ZDX_JSTATICS(ZDX_JS_DEF)
#undef ZDX_JS_DEF
};

const JMethodDef kFields[JF_COUNT] = {
#define ZDX_JF_DEF(id, cls, name, sig) {JC_##cls, name, sig},
    ZDX_JFIELDS(ZDX_JF_DEF)
#undef ZDX_JF_DEF
};

// Written at the first server open and cleared at the last close, both under
// the agent mutex; read by the wrappers in between.
jclass s_classes[JC_COUNT];
// Ids hold only while their class stays loaded, which the global references in s_classes ensure.
jmethodID s_methods[JM_COUNT];
jmethodID s_statics[JS_COUNT];
jfieldID s_fields[JF_COUNT];

}  // namespace

const char* jClassName(JClassId id)
{
    return kClassNames[id];
}

const JMethodDef& jMethodDef(JMethodId id)
{
    return kMethods[id];
}

jclass jCachedClass(JClassId id)
{
    return s_classes[id];
}

jmethodID jCachedMethod(JMethodId id)
{
    return s_methods[id];
}

jmethodID jCachedStatic(JStaticId id)
{
    return s_statics[id];
}

jfieldID jCachedField(JFieldId id)
{
    return s_fields[id];
}

int jCacheInit(JNIEnv* env)
{
    // A missing class counts once for itself and once for each row that names it: with three
    // methods and one static method it adds 5.
    int missing = 0;
    for (int i = 0; i < JC_COUNT; i++) {
        // A class kept from an earlier call is not looked up again, which would leave its old
        // global reference without an owner.
        if (s_classes[i]) continue;
        jclass local = env->FindClass(kClassNames[i]);
        if (!local || env->ExceptionCheck()) {
            // A failed look-up leaves an exception pending, and it has to go before the next JNI
            // look-up.
            env->ExceptionClear();
            log_printf(LOG_DEBUG, "libsrc/drv_jdbc/j-common", __LINE__, "class %s not cached",
                       kClassNames[i]);
            missing++;
            continue;
        }
        // The local reference ends with the native call; only a global one can serve later calls
        // and other threads.
        s_classes[i] = static_cast<jclass>(env->NewGlobalRef(local));
        env->DeleteLocalRef(local);
    }
    for (int i = 0; i < JM_COUNT; i++) {
        jclass cls = s_classes[kMethods[i].cls];
        if (!cls) {
            missing++;
            continue;
        }
        s_methods[i] = env->GetMethodID(cls, kMethods[i].name, kMethods[i].sig);
        if (!s_methods[i] || env->ExceptionCheck()) {
            env->ExceptionClear();
            s_methods[i] = nullptr;
            log_printf(LOG_DEBUG, "libsrc/drv_jdbc/j-common", __LINE__, "method %s.%s%s not cached",
                       kClassNames[kMethods[i].cls], kMethods[i].name, kMethods[i].sig);
            missing++;
        }
    }
    for (int i = 0; i < JS_COUNT; i++) {
        jclass cls = s_classes[kStatics[i].cls];
        // Without the class there is no JNI call, but the null still lands in the branch below and
        // is counted.
        s_statics[i] = cls ? env->GetStaticMethodID(cls, kStatics[i].name, kStatics[i].sig) : nullptr;
        if (!s_statics[i] || env->ExceptionCheck()) {
            env->ExceptionClear();
            s_statics[i] = nullptr;
            missing++;
        }
    }
    for (int i = 0; i < JF_COUNT; i++) {
        jclass cls = s_classes[kFields[i].cls];
        s_fields[i] = cls ? env->GetFieldID(cls, kFields[i].name, kFields[i].sig) : nullptr;
        if (!s_fields[i] || env->ExceptionCheck()) {
            env->ExceptionClear();
            s_fields[i] = nullptr;
            missing++;
        }
    }
    return missing;
}

void jCacheClear(JNIEnv* env)
{
    // The ids go along with the classes, as they mean nothing once a class may be unloaded.
    // Without an environment the class slots are emptied but their references not deleted.
    for (auto& m : s_methods) m = nullptr;
    for (auto& m : s_statics) m = nullptr;
    for (auto& f : s_fields) f = nullptr;
    for (auto& c : s_classes) {
        if (c && env) env->DeleteGlobalRef(c);
        c = nullptr;
    }
}

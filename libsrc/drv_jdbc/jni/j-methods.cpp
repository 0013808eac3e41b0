/*
 * Turns the rows of the class, method and field tables into JNI handles, held in three arrays
 * indexed by the row enums. jCacheInit fills the classes first because the method and field passes
 * take their class from s_classes; the getters then only index the arrays, until jCacheClear
 * empties them. A null entry means unresolved, so a failed lookup raises the returned count and
 * does not stop the pass.
 */
#include "drv_jdbc/jni/j-methods.h"

#include "drv_jdbc/jni/j-common.h"
#include "util/utlog.h"

namespace {

// Written at the first server open and cleared at the last close, both under
// the agent mutex; read by the calls in between.
jclass s_classes[JC_COUNT];
jmethodID s_methods[JM_COUNT];
jfieldID s_fields[JF_COUNT];

}  // namespace

jclass jCachedClass(JClassId id)
{
    return s_classes[id];
}

jmethodID jCachedMethod(JMethodId id)
{
    return s_methods[id];
}

jfieldID jCachedField(JFieldId id)
{
    return s_fields[id];
}

int jCacheInit(JNIEnv* env)
{
    int missing = 0;
    for (int i = 0; i < JC_COUNT; i++) {
        // A class still held from an earlier call is kept, so a repeated init does not create a
        // second global reference over the first.
        if (s_classes[i] || !kJClassNames[i]) continue;
        jclass local = env->FindClass(kJClassNames[i]);
        if (!local || env->ExceptionCheck()) {
            env->ExceptionClear();
            log_printf(LOG_DEBUG, kJCommonSrc, __LINE__, "class %s not cached", kJClassNames[i]);
            missing++;
            continue;
        }
        // A local reference ends with the native call; the global one keeps the class loaded, and
        // its method and field ids stay valid only as long as it is.
        s_classes[i] = static_cast<jclass>(env->NewGlobalRef(local));
        env->DeleteLocalRef(local);
    }
    for (int i = 0; i < JM_COUNT; i++) {
        const JMethodDef& d = kJMethods[i];
        if (d.cls == JC_Own) continue;
        jclass cls = s_classes[d.cls];
        // An unresolved class also counts through its members: one that FindClass misses, with
        // three methods and one field, adds 1 + 3 + 1 = 5.
        if (!cls) {
            missing++;
            continue;
        }
        const bool isStatic = d.kind == JMethodKind::Static;
        s_methods[i] = isStatic ? env->GetStaticMethodID(cls, d.name, d.sig) : env->GetMethodID(cls, d.name, d.sig);
        if (!s_methods[i] || env->ExceptionCheck()) {
            env->ExceptionClear();
            s_methods[i] = nullptr;
            if (!isStatic)
                log_printf(LOG_DEBUG, kJCommonSrc, __LINE__, "method %s.%s%s not cached",
                           kJClassNames[d.cls], d.name, d.sig);
            missing++;
        }
    }
    for (int i = 0; i < JF_COUNT; i++) {
        const JFieldDef& d = kJFields[i];
        jclass cls = s_classes[d.cls];
        s_fields[i] = cls ? env->GetFieldID(cls, d.name, d.sig) : nullptr;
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
    for (auto& m : s_methods) m = nullptr;
    for (auto& f : s_fields) f = nullptr;
    for (auto& c : s_classes) {
        if (c && env) env->DeleteGlobalRef(c);
        c = nullptr;
    }
}

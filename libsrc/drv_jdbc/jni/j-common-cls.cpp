/*
 * Defines Java support classes from byte arrays, builds a class loader over a list of file paths,
 * and splits a property string into names and values. A class is first asked of the VM by name and
 * defined from its bytes only when that fails, so one the VM already finds is reused. The row
 * block reader comes last, after the nineteen helper classes defined for it. The class functions
 * return 0 or an error code and hand out a local reference; the loader and list functions return
 * null on failure.
 */
#include "drv_jdbc/jni/j-common-cls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common.h"
#include "util/utlog.h"
#include "util/utsplit.h"
#include "zdx_java_classes.h"

// A macro and not a function, so that __LINE__ gives the line of the log call.
#define CLOG(level, ...) log_printf(level, kJCommonSrc, __LINE__, __VA_ARGS__)

namespace {

// These names must equal the ones stored in the matching class bytes, since DefineClass rejects
// bytes that carry another name.
const char kXidName[] = "zandorix/support/XAXid";
const char kLoaderName[] = "zandorix/support/ZDXClassLoader";
const char kRowBlockReaderName[] = "zandorix/support/RowBlockReader";
const char kBlockBuffersName[] = "zandorix/support/BlockBuffers";
const char kTemporalCellsName[] = "zandorix/support/TemporalCells";
const char kHeapShortageName[] = "zandorix/support/HeapShortage";
const char kTemporalParamsName[] = "zandorix/support/TemporalParams";
const char kSavepointChangesName[] = "zandorix/support/SavepointChanges";
const char kLongValueName[] = "zandorix/support/LongValue";
const char kNativeInputName[] = "zandorix/support/NativeInput";
const char kMoneyTextName[] = "zandorix/support/MoneyText";
const char kReadKindName[] = "zandorix/support/ReadKind";
const char kResultColumnsName[] = "zandorix/support/ResultColumns";
const char kTripStashName[] = "zandorix/support/TripStash";
const char kTripPumpName[] = "zandorix/support/TripPump";
const char kTripSocketName[] = "zandorix/support/TripSocket";
const char kTripGuardOutputName[] = "zandorix/support/TripGuardOutput";
const char kTripAnswersName[] = "zandorix/support/TripAnswers";
const char kTripKeptName[] = "zandorix/support/TripKept";
const char kTripRestName[] = "zandorix/support/TripRest";
const char kTripGuardName[] = "zandorix/support/TripGuard";
const char kTripGuardsName[] = "zandorix/support/TripGuards";

// The platform class loader on Java 9 and later, where javax.transaction.xa
// lives in a module that classes of the bootstrap loader cannot see; null
// (the bootstrap loader) on older VMs.
jobject platformLoader(JNIEnv* env)
{
    jclass cl = env->FindClass("java/lang/ClassLoader");
    if (!cl) {
        env->ExceptionClear();
        return nullptr;
    }
    jobject loader = nullptr;
    // On a VM without this method the lookup returns null and leaves NoSuchMethodError pending,
    // which the check below clears.
    jmethodID get = env->GetStaticMethodID(cl, "getPlatformClassLoader", "()Ljava/lang/ClassLoader;");
    if (get) loader = env->CallStaticObjectMethod(cl, get);
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        loader = nullptr;
    }
    env->DeleteLocalRef(cl);
    return loader;
}

// The class of that name if the VM knows it, else defined from the bytes.
jclass findOrDefine(JNIEnv* env, const char* name, jobject loader, const unsigned char* bytes,
                    size_t length)
{
    jclass cls = env->FindClass(name);
    if (cls && !env->ExceptionCheck()) return cls;
    // A failed FindClass leaves an exception pending, and DefineClass must not be called until it
    // is cleared.
    env->ExceptionClear();
    if (cls) env->DeleteLocalRef(cls);
    return env->DefineClass(name, loader, reinterpret_cast<const jbyte*>(bytes),
                            static_cast<jsize>(length));
}

}  // namespace

namespace {

// A support class that uses classes of the platform's modules: the class of
// that name if the VM knows it, else defined with the platform loader.
int loadPlatformClass(JNIEnv* env, const char* name, const unsigned char* bytes, size_t length,
                      jclass* out)
{
    *out = nullptr;
    if (!env) return ER_GENERAL;
    jclass cls = env->FindClass(name);
    if (cls && !env->ExceptionCheck()) {
        *out = cls;
        return 0;
    }
    env->ExceptionClear();
    if (cls) env->DeleteLocalRef(cls);
    jobject loader = platformLoader(env);
    cls = env->DefineClass(name, loader, reinterpret_cast<const jbyte*>(bytes), static_cast<jsize>(length));
    if (loader) env->DeleteLocalRef(loader);
    // The exception from DefineClass stays pending here, so the caller has to deal with it before
    // making most other JNI calls.
    if (!cls || env->ExceptionCheck()) {
        if (cls) env->DeleteLocalRef(cls);
        return ER_GENERAL;
    }
    *out = cls;
    return 0;
}

}  // namespace

// On success the caller owns the local reference in out; on failure out is null. The pointer
// itself must not be null.
int jLoadXAXidClass(JNIEnv* env, jclass* out)
{
    return loadPlatformClass(env, kXidName, kXAXidBytes, kXAXidLength, out);
}

int jLoadRowBlockReaderClass(JNIEnv* env, jclass* out)
{
    // The classes it uses first, its superclasses before it: the loader
    // that defines them finds them when the reader's references are
    // resolved; and the describer of results and the setters and changes the
    // statements call beside it, and the guard of the round trips the
    // reader's rows come in.
    struct Used {
        const char* name;
        const unsigned char* bytes;
        size_t length;
    };
    // A superclass is looked up while its subclass is being defined, so a new helper must stand
    // after the one it extends.
    for (const Used& u : {Used{kLongValueName, kLongValueBytes, kLongValueLength},
                          Used{kNativeInputName, kNativeInputBytes, kNativeInputLength},
                          Used{kMoneyTextName, kMoneyTextBytes, kMoneyTextLength},
                          Used{kReadKindName, kReadKindBytes, kReadKindLength},
                          Used{kHeapShortageName, kHeapShortageBytes, kHeapShortageLength},
                          Used{kBlockBuffersName, kBlockBuffersBytes, kBlockBuffersLength},
                          Used{kTemporalCellsName, kTemporalCellsBytes, kTemporalCellsLength},
                          Used{kTemporalParamsName, kTemporalParamsBytes, kTemporalParamsLength},
                          Used{kSavepointChangesName, kSavepointChangesBytes, kSavepointChangesLength},
                          Used{kResultColumnsName, kResultColumnsBytes, kResultColumnsLength},
                          Used{kTripStashName, kTripStashBytes, kTripStashLength},
                          Used{kTripPumpName, kTripPumpBytes, kTripPumpLength},
                          Used{kTripSocketName, kTripSocketBytes, kTripSocketLength},
                          Used{kTripGuardOutputName, kTripGuardOutputBytes, kTripGuardOutputLength},
                          Used{kTripAnswersName, kTripAnswersBytes, kTripAnswersLength},
                          Used{kTripKeptName, kTripKeptBytes, kTripKeptLength},
                          Used{kTripRestName, kTripRestBytes, kTripRestLength},
                          Used{kTripGuardName, kTripGuardBytes, kTripGuardLength},
                          Used{kTripGuardsName, kTripGuardsBytes, kTripGuardsLength}}) {
        jclass cls = nullptr;
        if (int rc = loadPlatformClass(env, u.name, u.bytes, u.length, &cls)) return rc;
        // Drops the reference in each round, as JNI guarantees room for only 16 local references
        // and the list has 19 classes. The class itself stays loaded with its loader.
        env->DeleteLocalRef(cls);
    }
    return loadPlatformClass(env, kRowBlockReaderName, kRowBlockReaderBytes, kRowBlockReaderLength, out);
}

// Paths are separated by semicolons on every platform. The caller owns the local reference
// returned, and failure paths clear their exception, so null is the only sign of an error or an
// empty list.
jobject jNewClassLoader(JNIEnv* env, const char* pathList)
{
    if (!env) return nullptr;
    JLocal<jclass> loaderClass(env, findOrDefine(env, kLoaderName, nullptr, kZDXClassLoaderBytes,
                                                 kZDXClassLoaderLength));
    if (!loaderClass || env->ExceptionCheck()) {
        CLOG(LOG_ERROR, "Can't create ZDXClassLoader");
        env->ExceptionClear();
        return nullptr;
    }
    const std::vector<std::string> items = s_split(pathList ? pathList : "", ';');
    if (items.empty()) return nullptr;

    JClassRef urlClass(env, JC_URL);
    if (!urlClass.get()) {
        CLOG(LOG_ERROR, "Can't find java.net.URL");
        env->ExceptionClear();
        return nullptr;
    }
    JLocal<jobjectArray> urls(env, env->NewObjectArray(static_cast<jsize>(items.size()), urlClass, nullptr));
    if (!urls || env->ExceptionCheck()) {
        CLOG(LOG_ERROR, "Can't create Array of java.net.URL");
        env->ExceptionClear();
        return nullptr;
    }
    for (size_t i = 0; i < items.size(); i++) {
        // The precision caps the path at 1016 bytes; with "file:" and the terminating zero that
        // makes 1022, which fits.
        char spec[1030];
        snprintf(spec, sizeof spec, "file:%.1016s", items[i].c_str());
        JLocal<jstring> s(env, jNewString(env, spec, 0));
        if (!s || env->ExceptionCheck()) {
            env->ExceptionClear();
            return nullptr;
        }
        JLocal<jobject> url(env, jNew<JM_URL_init>(env, s.get()));
        if (!url || env->ExceptionCheck()) {
            env->ExceptionClear();
            return nullptr;
        }
        env->SetObjectArrayElement(urls, static_cast<jsize>(i), url);
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            return nullptr;
        }
    }
    // The loader class has no row in the method list, so its constructor is looked up here. If
    // that fails, the pending exception is cleared below.
    jmethodID ctor = env->GetMethodID(loaderClass, "<init>", "([Ljava/net/URL;)V");
    jobject loader = ctor ? env->NewObject(loaderClass, ctor, urls.get()) : nullptr;
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        if (loader) env->DeleteLocalRef(loader);
        return nullptr;
    }
    return loader;
}

// Splits at semicolons outside braces and keeps the braces: "user=a;opts={x;y};flag" gives user
// with "a", opts with "{x;y}" and flag with a null value. Items beyond kPropListSize are dropped.
// A full list has no empty slot at its end, so readers must also stop at kPropListSize. Release
// the result with FreePropertyList.
PropPair* ParsePropertyList(const char* text)
{
    // Zeroed memory marks the unused slots with null names and lets a half-filled list be freed.
    auto* list = static_cast<PropPair*>(calloc(kPropListSize, sizeof(PropPair)));
    if (!list) return nullptr;
    char* copy = strdup(text ? text : "");
    if (!copy) {
        free(list);
        return nullptr;
    }
    char* items[kPropListSize];
    int n = 0;
    int depth = 0;
    char* start = copy;
    for (char* p = copy; *p && n < kPropListSize; p++) {
        if (*p == '{') {
            depth++;
        } else if (*p == '}') {
            depth--;
        } else if (*p == ';' && depth == 0) {
            *p = '\0';
            items[n++] = start;
            start = p + 1;
        }
    }
    // Takes the last item, which has no semicolon after it; a trailing semicolon therefore adds no
    // empty entry.
    if (n < kPropListSize && *start) items[n++] = start;

    bool ok = true;
    for (int i = 0; i < n && ok; i++) {
        // Only the first equals sign splits, so "url=a=b" has the value "a=b". "x=" gets an empty
        // value, "x" a null one.
        char* eq = strchr(items[i], '=');
        if (eq) *eq = '\0';
        list[i].name = strdup(items[i]);
        list[i].value = eq ? strdup(eq + 1) : nullptr;
        ok = list[i].name && (!eq || list[i].value);
    }
    free(copy);
    if (!ok) {
        FreePropertyList(list);
        return nullptr;
    }
    return list;
}

void FreePropertyList(PropPair* list)
{
    if (!list) return;
    // Visits each slot instead of stopping at the first null name, since a failed strdup can leave
    // a value behind a null name.
    for (int i = 0; i < kPropListSize; i++) {
        free(list[i].name);
        free(list[i].value);
    }
    free(list);
}

// The Java side of the benchmarks' peers: the VM the driver started in this
// process, and static methods of a benchmark class called in it.
#pragma once
#include <jni.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zdx_bench {

struct Java {
    JNIEnv* env = nullptr;
    jclass peers = nullptr;
    bool ok() const { return peers != nullptr; }
    // A method answering a long[] of nanoseconds: the seconds of each.
    std::vector<double> calls(const char* name, const char* sig, ...)
    {
        jmethodID m = env->GetStaticMethodID(peers, name, sig);
        va_list args;
        va_start(args, sig);
        auto array = static_cast<jlongArray>(env->CallStaticObjectMethodV(peers, m, args));
        va_end(args);
        if (env->ExceptionCheck() || !array) {
            env->ExceptionDescribe();
            exit(1);
        }
        std::vector<jlong> ns(static_cast<size_t>(env->GetArrayLength(array)));
        env->GetLongArrayRegion(array, 0, static_cast<jsize>(ns.size()), ns.data());
        env->DeleteLocalRef(array);
        std::vector<double> out;
        for (jlong n : ns) out.push_back(static_cast<double>(n) / 1e9);
        return out;
    }
    jstring str(const std::string& s) { return env->NewStringUTF(s.c_str()); }
    void gc()
    {
        jclass sys = env->FindClass("java/lang/System");
        env->CallStaticVoidMethod(sys, env->GetStaticMethodID(sys, "gc", "()V"));
        env->DeleteLocalRef(sys);
    }
};

}  // namespace zdx_bench

// The Java VM the driver started in this process, found through the libjvm
// it loaded (null when it has started none), for tests and benchmarks that
// look at the VM or call Java beside the driver.
#pragma once
#include <dlfcn.h>
#include <jni.h>
#include <link.h>

#include <cstring>
#include <string>

namespace zdx_test {

inline JavaVM* loaded_vm()
{
    std::string path;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && strstr(info->dlpi_name, "/libjvm.so")) {
                *static_cast<std::string*>(out) = info->dlpi_name;
                return 1;
            }
            return 0;
        },
        &path);
    void* lib = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    using GetVms = jint (*)(JavaVM**, jsize, jsize*);
    auto get = lib ? reinterpret_cast<GetVms>(dlsym(lib, "JNI_GetCreatedJavaVMs")) : nullptr;
    JavaVM* vm = nullptr;
    jsize n = 0;
    if (!get || get(&vm, 1, &n) != JNI_OK || n < 1) return nullptr;
    return vm;
}

}  // namespace zdx_test

// unixODBC's installer keeps each value it has read (per section and name,
// whatever odbc.ini it came from) until something is written through it.
// Tests that write odbc.ini themselves drop that memory before reading.
#pragma once
#include <dlfcn.h>

namespace zdx_test {

inline bool FlushInstallerCache()
{
    using WriteFn = int (*)(const char*, const char*, const char*, const char*);
    void* lib = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    auto write = reinterpret_cast<WriteFn>(dlsym(lib, "SQLWritePrivateProfileString"));
    // Removing a section that does not exist rewrites odbc.ini unchanged.
    bool ok = write && write("zdx_test_cache_flush", nullptr, nullptr, "odbc.ini") != 0;
    dlclose(lib);
    return ok;
}

}  // namespace zdx_test

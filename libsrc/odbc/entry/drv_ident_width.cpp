// Compiled once per width, with ZDX_WIDE set to 1 or 0.
#include "odbc/entry/drv_ident.h"

#include <dlfcn.h>

#include <string>

#if ZDX_WIDE
const char* drv_description() { return "Zandorix SQLServer Driver (Vantor Edition)(Unicode)"; }
int drv_is_wide() { return 1; }
#define ZDX_LIBRARY_FILE "libqorvadrvu.so"
#else
const char* drv_description() { return "Zandorix SQLServer Driver (Vantor Edition)"; }
int drv_is_wide() { return 0; }
#define ZDX_LIBRARY_FILE "libqorvadrv.so"
#endif

const char* drv_file_name()
{
    static const std::string name = [] {
        Dl_info info;
        std::string path;
        if (dladdr(reinterpret_cast<void*>(&drv_file_name), &info) && info.dli_fname) path = info.dli_fname;
        path.erase(0, path.rfind('/') + 1);
        // Linked into a program rather than loaded as the library.
        if (path.find(".so") == std::string::npos) path = ZDX_LIBRARY_FILE;
        return path;
    }();
    return name.c_str();
}

// The process-wide DTC support: the support library (opened at run time,
// named by ZDX_DTC_LIB), the list of live dispensers and the library name
// DTC is told to load for recovery.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "odbc/connect/instbind.h"
#include "plat/plat_proc.h"
#include "xa/dtc/dtc_dispenser.h"
#include "xa/dtc/dtc_trace.h"
#include "xa/switch/xa_switch.h"
#include "xa/xa_glue.h"

namespace {

std::mutex g_setupLock;
bool g_setupDone;
DtcGetManagerFn g_getManager;

// The list of live dispensers and the library name, guarded by one lock.
// Made at first use and never destroyed: the unload's shut-down may run
// after the library's static objects are gone.
struct DtcList {
    std::mutex lock;
    std::vector<COdbcResourceDispenser*> dispensers;
    std::string driverLibrary;
};

DtcList& dtc_list()
{
    static DtcList* const list = new DtcList;
    return *list;
}

// The support library stays loaded once opened: DTC objects it made may
// outlive a shut-down.
DtcGetManagerFn open_support_library()
{
    const char* path = plat_getenv("ZDX_DTC_LIB");
    if (!path || !*path) return nullptr;
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    auto fn = reinterpret_cast<DtcGetManagerFn>(dlsym(lib, kDtcGetManagerExport));
    if (!fn) dlclose(lib);
    return fn;
}

// unixODBC names a data source's driver by its odbcinst.ini section as often
// as by its path: a name without a folder is looked up there. Case is kept:
// file names are case-sensitive here.
std::string library_path(const std::string& driver)
{
    if (driver.find('/') != std::string::npos) return driver;
    char path[512] = "";
    if (SQLGetPrivateProfileString(driver.c_str(), "Driver", "", path, sizeof path, "odbcinst.ini") > 0 && *path)
        return path;
    return driver;
}

}  // namespace

int16_t oletx_init()
{
    std::lock_guard<std::mutex> guard(g_setupLock);
    if (g_setupDone) return 0;
    if (!g_getManager) g_getManager = open_support_library();
    if (!g_getManager) return -1;
    oletx_trace_open();
    xa_switch_init();
    g_setupDone = true;
    return 0;
}

void oletx_shutdown()
{
    {
        std::lock_guard<std::mutex> guard(g_setupLock);
        if (!g_setupDone) return;
        g_setupDone = false;
    }
    std::vector<COdbcResourceDispenser*> all;
    {
        DtcList& l = dtc_list();
        std::lock_guard<std::mutex> guard(l.lock);
        all.swap(l.dispensers);
    }
    for (COdbcResourceDispenser* d : all) delete d;
    oletx_trace_close();
}

HRESULT dtc_get_manager(IUnknown** out)
{
    *out = nullptr;
    DtcGetManagerFn fn;
    {
        std::lock_guard<std::mutex> guard(g_setupLock);
        fn = g_getManager;
    }
    if (!fn) return E_FAIL;
    const HRESULT hr = fn(nullptr, nullptr, IID_IUnknown, 0, 0, nullptr, reinterpret_cast<void**>(out));
    if (!FAILED(hr) && !*out) return E_FAIL;
    return hr;
}

void dtc_list_add(COdbcResourceDispenser* d)
{
    DtcList& l = dtc_list();
    std::lock_guard<std::mutex> guard(l.lock);
    l.dispensers.push_back(d);
}

void dtc_list_remove(COdbcResourceDispenser* d)
{
    DtcList& l = dtc_list();
    std::lock_guard<std::mutex> guard(l.lock);
    l.dispensers.erase(std::remove(l.dispensers.begin(), l.dispensers.end(), d), l.dispensers.end());
}

std::string dtc_driver_library(const char* dsn)
{
    DtcList& l = dtc_list();
    std::lock_guard<std::mutex> guard(l.lock);
    if (l.driverLibrary.empty()) {
        char driver[160] = "";
        SQLGetPrivateProfileString(dsn, "Driver", "", driver, sizeof driver, "odbc.ini");
        if (*driver) l.driverLibrary = library_path(driver);
    }
    return l.driverLibrary;
}

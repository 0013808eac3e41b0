// Process attach and detach of the shared library. This file is referenced
// by nothing, so a program that links the core statically (the unit tests)
// does not pull it in and starts the library itself with LibMain.
#include <dlfcn.h>

#include "odbc/entry/libinit.h"

namespace {

__attribute__((constructor)) void process_attach()
{
    Dl_info info;
    void* base = dladdr(reinterpret_cast<void*>(&process_attach), &info) ? info.dli_fbase : nullptr;
    // A constructor cannot fail the load: a failed attach leaves the library
    // uninitialised, and every dispatched call then returns SQL_ERROR.
    if (!DllAttach(base)) DllDetach();
}

__attribute__((destructor)) void process_detach() { DllDetach(); }

}  // namespace

// The set-up every process that loads the real driver through unixODBC
// makes before its first ODBC call: the Java library folder with the jar
// under the name the driver loads, the registry file that names it
// (ZDX_REGISTRY), the VM's class path with H2, the PostgreSQL driver and the tests' own
// Java classes, and
// private unixODBC ini files. The folder goes with the process.
#pragma once
#include <string>

#include "harness/odbc_ini.h"

namespace zdx_test {

struct DriverProcess {
    std::string dir;   // the folder: lib/, registry.ini, room for the test's files
    OdbcIni* ini = nullptr;
};

// Made on the first call (in a new folder named from prefix); later calls
// return the same.
DriverProcess& driver_process(const char* prefix);

}  // namespace zdx_test

#include "harness/driver_process.h"

#include <cstdlib>

#include "test_paths.h"

namespace zdx_test {

DriverProcess& driver_process(const char* prefix)
{
    static DriverProcess* p = [prefix] {
        auto* d = new DriverProcess;
        d->dir = make_driver_folder(prefix);
        // The folders go with the process (the VM has read the jar by then).
        static struct Cleanup {
            DriverProcess* d;
            ~Cleanup()
            {
                delete d->ini;
                remove_tree(d->dir);
            }
        } cleanup{d};
        setenv("ZDX_JVM_OPTS", "-Djava.class.path=" ZDX_H2_JAR ":" ZDX_PGJDBC_JAR ":" ZDX_E2E_CLASSES, 1);
        d->ini = new OdbcIni;
        return d;
    }();
    return *p;
}

}  // namespace zdx_test

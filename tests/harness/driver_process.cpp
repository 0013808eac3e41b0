#include "harness/driver_process.h"

#include <cstdlib>
#include <filesystem>

#include "test_paths.h"

namespace zdx_test {

DriverProcess& driver_process(const char* prefix)
{
    static DriverProcess* p = [prefix] {
        auto* d = new DriverProcess;
        d->dir = make_temp_dir(prefix);
        // The folders go with the process (the VM has read the jar by then).
        static struct Cleanup {
            DriverProcess* d;
            ~Cleanup()
            {
                delete d->ini;
                remove_tree(d->dir);
            }
        } cleanup{d};
        std::filesystem::create_directory(d->dir + "/lib");
        std::filesystem::create_symlink(ZDX_JTDS_JAR, d->dir + "/lib/jtds-1.2.8.jar");
        write_text_file(d->dir + "/registry.ini",
                        "[HKEY_LOCAL_MACHINE\\Software\\Zandorix Software\\6.0]\nVELibs=" + d->dir + "/lib/\n");
        setenv("ZDX_REGISTRY", (d->dir + "/registry.ini").c_str(), 1);
        setenv("ZDX_JVM_OPTS", "-Djava.class.path=" ZDX_H2_JAR ":" ZDX_PGJDBC_JAR, 1);
        d->ini = new OdbcIni;
        return d;
    }();
    return *p;
}

}  // namespace zdx_test

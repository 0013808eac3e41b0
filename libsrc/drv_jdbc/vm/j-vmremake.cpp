#include "drv_jdbc/vm/j-vmremake.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "util/utlog.h"

extern char** environ;

bool jVmRemakeArchives(const VmRemake& r)
{
    // The shell puts the maker in the background and ends at once: the
    // maker is no child of the host's, and holds none of its files. It
    // starts once the host's first second has passed, so as not to take
    // the CPU that the host's start needs (a dump of the JDK's classes
    // takes seconds of it).
    std::vector<std::string> args = {"/bin/sh", "-c",
                                     "(sleep 5; exec nice -n 10 sh \"$0\" \"$@\") </dev/null >/dev/null 2>&1 &",
                                     r.script,  r.launcher, r.folder, r.classList, r.ownJar};
    args.insert(args.end(), r.jars.begin(), r.jars.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        log_printf(LOG_WARNING, "libsrc/drv_jdbc/j-vmremake", __LINE__,
                   "Can't start %s to make the class-data archives anew [%d]", r.script.c_str(), rc);
        return false;
    }
    // A host that reaps every child itself leaves nothing to wait for.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    log_printf(LOG_INFO, "libsrc/drv_jdbc/j-vmremake", __LINE__,
               "The class-data archives are made anew for this Java VM into %s", r.folder.c_str());
    return true;
}

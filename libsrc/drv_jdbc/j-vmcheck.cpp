/*
 * Tries Java VM options in a child process: finds the java launcher belonging to a libjvm.so, runs
 * it with the options and -version, and collects what it prints through a pipe. Only a trial that
 * ended by itself without exit status 0 gives false and a message. A trial that can't be made,
 * doesn't finish in time or can't be waited for counts as acceptance.
 */
#include "drv_jdbc/j-vmcheck.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "util/utlog.h"

extern char** environ;

namespace {

const char kCheckSrc[] = "libsrc/drv_jdbc/j-vmcheck";
constexpr int kTrialSeconds = 60;
constexpr size_t kOutputMax = 16384;

// Options the launcher hands to the VM as the invocation interface would
// take them. Anything else (a main class, -jar, -cp) the launcher would act
// on itself, so the trial is not made.
bool vm_option(const char* o)
{
    // Compared as prefixes, so -Xmx512m passes by -X and -ea:pkg by -ea, while -cp and -jar match
    // nothing.
    static const char* const kPrefixes[] = {"-D", "-X", "-agentlib:", "-agentpath:", "-javaagent:", "-verbose",
                                            "-ea", "-da", "-esa", "-dsa", "-enableassertions",
                                            "-disableassertions", "-enablesystemassertions",
                                            "-disablesystemassertions"};
    for (const char* p : kPrefixes)
        if (strncmp(o, p, strlen(p)) == 0) return true;
    return false;
}

// The child's environment: the host's, without the options only the
// launcher reads (the driver's VM never sees them).
std::vector<char*> child_environment()
{
    std::vector<char*> env;
    // The 17 characters include the equals sign, so a variable whose name merely begins the same
    // way is kept. The pointers are borrowed from environ, not copied.
    for (char** e = environ; e && *e; ++e)
        if (strncmp(*e, "JDK_JAVA_OPTIONS=", 17) != 0) env.push_back(*e);
    env.push_back(nullptr);
    return env;
}

// What the VM said, one line after the other; the launcher's own closing
// lines add nothing.
std::string vm_words(const std::string& out)
{
    std::string words;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line.rfind("Error: Could not create the Java Virtual Machine", 0) == 0 ||
            line.rfind("Error: A fatal exception has occurred", 0) == 0)
            continue;
        if (!words.empty()) words += ' ';
        words += line;
    }
    return words;
}

}  // namespace

std::string jLauncherOf(const std::string& libjvmPath)
{
    // <home>/lib/server/libjvm.so, or <home>/jre/lib/<arch>/server/libjvm.so.
    std::string dir = libjvmPath;
    // The first two cuts only remove the file name and the server directory.
    // /opt/jdk/lib/server/libjvm.so becomes /opt/jdk at the third cut, where bin/java is tried;
    // the jre layout needs the fourth, as the third still ends in jre/lib.
    for (int up = 0; up < 4; ++up) {
        const size_t slash = dir.rfind('/');
        if (slash == std::string::npos || slash == 0) break;
        dir.resize(slash);
        if (up < 2) continue;
        const std::string java = dir + "/bin/java";
        if (access(java.c_str(), X_OK) == 0) return java;
    }
    return {};
}

bool jCheckVmOptions(const std::string& launcher, const std::vector<const char*>& options, std::string* message)
{
    message->clear();
    if (launcher.empty()) return true;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(launcher.c_str()));
    // The driver's VM ignores the options it does not know; so does this one.
    argv.push_back(const_cast<char*>("-XX:+IgnoreUnrecognizedVMOptions"));
    for (const char* o : options) {
        // One option outside the list calls off the whole trial, since a run without it would
        // judge a different set.
        if (!vm_option(o)) return true;
        argv.push_back(const_cast<char*>(o));
    }
    argv.push_back(const_cast<char*>("-version"));
    argv.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the launched program; the copies made
    // by adddup2 as 1 and 2 stay open there.
    if (pipe2(fds, O_CLOEXEC) != 0) return true;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> env = child_environment();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or the read loop would never see the end of the
    // output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        log_printf(LOG_WARNING, kCheckSrc, __LINE__, "Can't start %s to try the Java VM options", launcher.c_str());
        return true;
    }

    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTrialSeconds);
    bool finished = false;
    for (;;) {
        // Recomputed on each round, so output arriving in pieces or an interrupted poll can't
        // extend the total of 60 seconds.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buf[1024];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // End of output, normally because the child has exited; a read error ends the loop the
        // same way.
        if (n <= 0) {
            finished = true;
            break;
        }
        // Output past the limit is still read but dropped, so that the child doesn't block on a
        // full pipe. The last piece may carry the text past the limit by up to 1023 bytes.
        if (out.size() < kOutputMax) out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    // Must come before waitpid, which would otherwise wait as long as the child runs.
    if (!finished) kill(pid, SIGKILL);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // A host that reaps every child itself leaves nothing to judge by.
    if (waited != pid) return true;
    if (!finished) {
        log_printf(LOG_WARNING, kCheckSrc, __LINE__, "The trial of the Java VM options did not finish");
        return true;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *message = vm_words(out);
    // A child that failed without a usable line still gives the caller a text, so false always
    // comes with a message.
    if (message->empty()) *message = "the Java VM did not start";
    return false;
}

#include "drv_jdbc/vm/j-vmcheck.h"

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
// on itself.
bool vm_option(const char* o)
{
    static const char* const kPrefixes[] = {"-D", "-X", "-agentlib:", "-agentpath:", "-javaagent:", "-verbose",
                                            "-ea", "-da", "-esa", "-dsa", "-enableassertions",
                                            "-disableassertions", "-enablesystemassertions",
                                            "-disablesystemassertions"};
    for (const char* p : kPrefixes)
        if (strncmp(o, p, strlen(p)) == 0) return true;
    return false;
}

// The child's environment: the host's, without the options only the
// launcher reads (the driver's VM never sees them), and with `toolOptions`
// after the host's own in the variable the VM reads itself.
struct ChildEnvironment {
    std::string toolVariable;
    std::vector<char*> env;
    explicit ChildEnvironment(const std::string& toolOptions)
    {
        std::string host;
        for (char** e = environ; e && *e; ++e) {
            if (strncmp(*e, "JDK_JAVA_OPTIONS=", 17) == 0) continue;
            if (strncmp(*e, "JAVA_TOOL_OPTIONS=", 18) == 0) {
                host = *e + 18;
                continue;
            }
            env.push_back(*e);
        }
        toolVariable = "JAVA_TOOL_OPTIONS=" + host + (host.empty() || toolOptions.empty() ? "" : " ") + toolOptions;
        if (toolVariable.size() > 18) env.push_back(toolVariable.data());
        env.push_back(nullptr);
    }
};

// What the VM said, one line after the other; the launcher's own closing
// lines and the VM's note of the variable it read add nothing.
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
            line.rfind("Error: A fatal exception has occurred", 0) == 0 || line.rfind("Picked up ", 0) == 0)
            continue;
        if (!words.empty()) words += ' ';
        words += line;
    }
    return words;
}

// The rest of the line after `head` in out, when out has it.
bool line_after(const std::string& out, const char* head, std::string* rest)
{
    const size_t at = out.find(head);
    if (at == std::string::npos) return false;
    const size_t from = at + strlen(head);
    size_t end = out.find('\n', from);
    if (end == std::string::npos) end = out.size();
    *rest = out.substr(from, end - from);
    while (!rest->empty() && rest->back() == '\r') rest->pop_back();
    return true;
}

// The user's option that the VM reported it does not recognise, or end().
std::vector<std::string>::iterator unrecognised(const std::string& out, std::vector<std::string>* user)
{
    std::string text;
    if (line_after(out, "Unrecognized option: ", &text)) {
        for (auto it = user->begin(); it != user->end(); ++it)
            if (*it == text) return it;
    }
    // -XX: flags are reported by name, the '+' or '-' left off.
    if (line_after(out, "Unrecognized VM option '", &text) && !text.empty() && text.back() == '\'') {
        text.pop_back();
        for (auto it = user->begin(); it != user->end(); ++it) {
            if (it->compare(0, 4, "-XX:") != 0) continue;
            const size_t name = it->size() > 4 && ((*it)[4] == '+' || (*it)[4] == '-') ? 5 : 4;
            if (it->compare(name, std::string::npos, text) == 0) return it;
        }
    }
    return user->end();
}

// An option as one item of the variable the VM reads, quoted; "" when it
// holds both kinds of quote.
std::string tool_item(const std::string& o)
{
    if (o.find('"') == std::string::npos) return '"' + o + '"';
    if (o.find('\'') == std::string::npos) return '\'' + o + '\'';
    return {};
}

struct Trial {
    bool verdict = false;   // false: none could be had
    bool started = false;
    std::string out;
};

Trial run_launcher(const std::string& launcher, const std::vector<const char*>& options,
                   const std::string& toolOptions)
{
    Trial t;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(launcher.c_str()));
    for (const char* o : options) argv.push_back(const_cast<char*>(o));
    argv.push_back(const_cast<char*>("-version"));
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return t;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    ChildEnvironment env(toolOptions);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv.data(), env.env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        log_printf(LOG_WARNING, kCheckSrc, __LINE__, "Can't start %s to try the Java VM options", launcher.c_str());
        return t;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTrialSeconds);
    bool finished = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buf[1024];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            finished = true;
            break;
        }
        if (t.out.size() < kOutputMax) t.out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (!finished) kill(pid, SIGKILL);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // A host that reaps every child itself leaves nothing to judge by.
    if (waited != pid) return t;
    if (!finished) {
        log_printf(LOG_WARNING, kCheckSrc, __LINE__, "The trial of the Java VM options did not finish");
        return t;
    }
    t.verdict = true;
    t.started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return t;
}

}  // namespace

std::string jLauncherOf(const std::string& libjvmPath)
{
    // <home>/lib/server/libjvm.so, or <home>/jre/lib/<arch>/server/libjvm.so.
    std::string dir = libjvmPath;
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

bool jCheckVmOptions(const std::string& launcher, const std::vector<const char*>& driverOptions,
                     std::vector<std::string>* userOptions, std::string* message,
                     std::vector<std::string>* unrecognized)
{
    message->clear();
    if (launcher.empty()) return true;
    for (const char* o : driverOptions)
        if (!vm_option(o)) return true;
    // Each round leaves out one option the VM did not recognise, so that the
    // next one (or the verdict) shows.
    for (bool ignoreUnknown = false;;) {
        std::vector<const char*> options;
        if (ignoreUnknown) options.push_back("-XX:+IgnoreUnrecognizedVMOptions");
        options.insert(options.end(), driverOptions.begin(), driverOptions.end());
        // What the launcher would act on itself reaches the VM through the
        // variable it reads, as the driver's VM would get it.
        std::string toolOptions;
        for (const std::string& o : *userOptions) {
            if (vm_option(o.c_str())) {
                options.push_back(o.c_str());
                continue;
            }
            const std::string item = tool_item(o);
            if (item.empty()) return true;
            toolOptions += (toolOptions.empty() ? "" : " ") + item;
        }
        const Trial t = run_launcher(launcher, options, toolOptions);
        if (!t.verdict || t.started) return true;
        if (!ignoreUnknown) {
            const auto it = unrecognised(t.out, userOptions);
            if (it != userOptions->end()) {
                unrecognized->push_back(*it);
                userOptions->erase(it);
                continue;
            }
            // Another's option (the host's variables), which the driver's
            // VM would ignore too.
            if (t.out.find("Unrecognized ") != std::string::npos) {
                ignoreUnknown = true;
                continue;
            }
        }
        *message = vm_words(t.out);
        if (message->empty()) *message = "the Java VM did not start";
        return false;
    }
}

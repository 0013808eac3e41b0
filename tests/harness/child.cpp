/*
 * Runs test code in child processes and reports their output and how they ended. One path forks
 * and calls a function in the copied process; the other forks and executes the same binary again,
 * passing a scenario's name in an environment variable that run_requested_scenario looks up in the
 * new image. run_fresh joins both by doing its exec inside run_in_child, while start_fresh hands
 * the running child to the caller, who must finish with kill_child to reap it and close its pipe.
 */
#include "harness/child.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "harness/wait.h"

namespace zdx_test {

namespace {
// Reads both pipes in turn as they fill: reading one to its end first could leave the child
// blocked on the other, full one.
void drain(int outFd, int errFd, std::string* out, std::string* err)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char buf[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the ended pipe no longer wakes the loop.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? out : err)->append(buf, static_cast<size_t>(n));
            }
        }
    }
}
}  // namespace

ChildResult run_in_child(const std::function<void()>& fn, const std::string& input)
{
    ChildResult r;
    int po[2], pe[2], pi[2];
    if (pipe(po) || pipe(pe) || pipe(pi)) return r;
    // Text still buffered here would be copied by fork and written a second time by the child.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pi[0], 0);
        dup2(po[1], 1);
        dup2(pe[1], 2);
        close(pi[1]); close(po[0]); close(pe[0]);
        fn();
        fflush(nullptr);
        // _exit keeps the parent's exit handlers and static destructors from running in the copy,
        // which is why the streams are flushed by hand.
        _exit(0);
    }
    // While the parent held these write ends, drain would never see the end of the output.
    close(pi[0]); close(po[1]); close(pe[1]);
    if (!input.empty()) {
        ssize_t ignored = write(pi[1], input.data(), input.size());
        (void)ignored;
    }
    close(pi[1]);
    // Draining comes before waitpid, since a child blocked on a full pipe cannot exit.
    drain(po[0], pe[0], &r.out, &r.err);
    int st = 0;
    waitpid(pid, &st, 0);
    r.exited = WIFEXITED(st);
    // exit(3) gives exited true and status 3; death by SIGKILL gives exited false and status 9.
    r.status = r.exited ? WEXITSTATUS(st) : (WIFSIGNALED(st) ? WTERMSIG(st) : -1);
    return r;
}

namespace {
constexpr const char* kScenarioVar = "ZDX_FRESH_SCENARIO";
}

bool run_requested_scenario(const FreshScenario* list, size_t count)
{
    const char* want = getenv(kScenarioVar);
    if (!want) return false;
    for (size_t i = 0; i < count; ++i) {
        if (strcmp(want, list[i].name) == 0) {
            list[i].run();
            fflush(nullptr);
            // exit, unlike _exit, runs the exit handlers, so a scenario can test them.
            exit(0);
        }
    }
    return false;
}

ChildResult run_fresh(const char* scenario, const FreshOptions& options)
{
    // The environment is changed in the child only, so the caller's stays as it was.
    return run_in_child([&] {
        if (options.allocatorMayReturnNull) {
            std::string asan = "allocator_may_return_null=1";
            // The caller's options go first because a later setting wins: "detect_leaks=0" becomes
            // "detect_leaks=0:allocator_may_return_null=1".
            if (const char* o = getenv("ASAN_OPTIONS"); o && *o) asan = std::string(o) + ":" + asan;
            setenv("ASAN_OPTIONS", asan.c_str(), 1);
        }
        setenv(kScenarioVar, scenario, 1);
        for (const std::string& e : options.env) {
            // Splits at the first '=', so "A=b=c" sets A to "b=c"; an entry without one is
            // skipped.
            const size_t eq = e.find('=');
            if (eq != std::string::npos) setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(options.argv0.c_str()));
        for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        // Reached only when execv fails; 127 is the shell's status for a command it cannot find.
        _exit(127);
    });
}

// On failure both fields stay -1, which wait_for_line and kill_child accept.
FreshChild start_fresh(const char* scenario)
{
    FreshChild c;
    int po[2];
    if (pipe(po)) return c;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(po[1], 1);
        close(po[0]);
        close(po[1]);
        setenv(kScenarioVar, scenario, 1);
        char argv0[] = "test";
        char* argv[] = {argv0, nullptr};
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    close(po[1]);
    if (pid < 0) {
        close(po[0]);
        return c;
    }
    c.pid = pid;
    c.out = po[0];
    return c;
}

bool wait_for_line(FreshChild& child, const std::string& line, std::string* seen)
{
    std::string current;
    char ch;
    // Reading single bytes leaves all that follows the matched line in the pipe for the next call.
    // A last line without a newline never matches.
    while (child.out >= 0 && read(child.out, &ch, 1) == 1) {
        if (seen) seen->push_back(ch);
        if (ch != '\n') {
            current.push_back(ch);
            continue;
        }
        if (current == line) return true;
        current.clear();
    }
    return false;
}

void kill_child(FreshChild& child)
{
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        int st = 0;
        waitpid(child.pid, &st, 0);
        // Resetting pid and out makes a second call harmless.
        child.pid = -1;
    }
    if (child.out >= 0) close(child.out);
    child.out = -1;
}

std::string command_output(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string without_sanitizer_notes(const std::string& err)
{
    std::string out;
    size_t pos = 0;
    while (pos < err.size()) {
        size_t end = err.find('\n', pos);
        end = end == std::string::npos ? err.size() : end + 1;
        // Drops lines that begin with "==": "a\n==12==x\nb" becomes "a\nb".
        if (err.compare(pos, 2, "==") != 0) out.append(err, pos, end - pos);
        pos = end;
    }
    return out;
}

void print_child_end(int pid)
{
    int status = 0;
    // The successful poll also reaps the child and fills status, so only the hung branch waits
    // again.
    if (!wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        printf("child hung\n");
    } else {
        printf("child exited %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
}

void start_watchdog()
{
    std::thread([] {
        std::this_thread::sleep_for(kPatience * 2);
        printf("hung\n");
        fflush(stdout);
        // _exit skips exit handlers, which might hang as well.
        _exit(9);
    }).detach();
}

}  // namespace zdx_test

#include "harness/child.h"

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zdx_test {

namespace {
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
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pi[0], 0);
        dup2(po[1], 1);
        dup2(pe[1], 2);
        close(pi[1]); close(po[0]); close(pe[0]);
        fn();
        fflush(nullptr);
        _exit(0);
    }
    close(pi[0]); close(po[1]); close(pe[1]);
    if (!input.empty()) {
        ssize_t ignored = write(pi[1], input.data(), input.size());
        (void)ignored;
    }
    close(pi[1]);
    drain(po[0], pe[0], &r.out, &r.err);
    int st = 0;
    waitpid(pid, &st, 0);
    r.exited = WIFEXITED(st);
    r.status = r.exited ? WEXITSTATUS(st) : (WIFSIGNALED(st) ? WTERMSIG(st) : -1);
    return r;
}

}  // namespace zdx_test

// Peers of the benchmarks run as processes of their own: a program started
// with its standard output collected, the moment a given line came, and
// figures read back from "name=value" lines.
#pragma once
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace zdx_bench {

// Runs a program and collects its standard output; exits on a failure. When
// `line` is given, *lineAt gets the seconds from the start until that line
// arrived (-1 when it never did).
inline std::string runProgram(const std::vector<std::string>& args, const char* line = nullptr,
                              double* lineAt = nullptr)
{
    int fds[2];
    if (pipe(fds) != 0) exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const auto t0 = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        fprintf(stderr, "cannot start %s\n", argv[0]);
        exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (lineAt) *lineAt = -1;
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<size_t>(n));
        if (line && lineAt && *lineAt < 0 && out.find(std::string(line) + "\n") != std::string::npos)
            *lineAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s %s failed:\n%s\n", args[0].c_str(), args.size() > 1 ? args[1].c_str() : "",
                out.c_str());
        exit(1);
    }
    return out;
}

// The least of the "key" lines after the first `warm` of them (1e9: none).
inline double best(const std::string& out, int warm, const std::string& key = "seconds=")
{
    std::istringstream in(out);
    std::string l;
    double b = 1e9;
    int k = 0;
    while (std::getline(in, l))
        if (l.rfind(key, 0) == 0 && k++ >= warm) b = std::min(b, atof(l.c_str() + key.size()));
    return b;
}

// This program's own path, to start it again as a peer; "" when unknown.
inline std::string selfExe()
{
    char exe[4096];
    const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return len > 0 ? std::string(exe, static_cast<size_t>(len)) : std::string();
}

}  // namespace zdx_bench

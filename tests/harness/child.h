// Runs a function in a forked child and collects how the child ended, for
// paths that end the process (out of memory, exit hooks).
#pragma once
#include <functional>
#include <string>

namespace zdx_test {

struct ChildResult {
    bool exited = false;    // ended through exit(); false: killed by a signal
    int status = -1;        // exit status, or the signal number
    std::string out;        // what it wrote to standard output
    std::string err;        // what it wrote to standard error
};

// The function runs in the child; returning from it exits with status 0.
ChildResult run_in_child(const std::function<void()>& fn, const std::string& input = "");

}  // namespace zdx_test

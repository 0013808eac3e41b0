// Runs a function in a forked child and collects how the child ended, for
// paths that end the process (out of memory, exit hooks).
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace zdx_test {

struct ChildResult {
    bool exited = false;    // ended through exit(); false: killed by a signal
    int status = -1;        // exit status, or the signal number
    std::string out;        // what it wrote to standard output
    std::string err;        // what it wrote to standard error
};

// The function runs in the child; returning from it exits with status 0.
ChildResult run_in_child(const std::function<void()>& fn, const std::string& input = "");

// Scenarios that need a fresh process image (no log sink ever created, a
// chosen argv[0], allocator options read at start-up). A test file lists its
// scenarios and registers them from a namespace-scope initializer:
//
//   const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);
//
// When the test binary was started again by run_fresh naming one of them, it
// runs before main and the process exits with status 0.
struct FreshScenario {
    const char* name;
    void (*run)();
};

bool run_requested_scenario(const FreshScenario* list, size_t count);
template <size_t N>
bool run_requested_scenario(const FreshScenario (&list)[N])
{
    return run_requested_scenario(list, N);
}

struct FreshOptions {
    std::string argv0 = "test";             // argv[0] of the new image
    std::vector<std::string> args;          // further arguments
    bool allocatorMayReturnNull = false;    // let a sanitizer's allocator fail
    std::vector<std::string> env;           // NAME=value set in the new image
};

// Starts this test binary again (/proc/self/exe) running the named scenario.
ChildResult run_fresh(const char* scenario, const FreshOptions& options = {});

// A fresh image of this test binary running a scenario while the caller
// reads its standard output, for a child that must die at a chosen point.
struct FreshChild {
    int pid = -1;
    int out = -1;   // read end of its standard output
};
FreshChild start_fresh(const char* scenario);
// Reads the child's output until a line equal to `line` (true) or its end
// (false); what was read is appended to *seen when given.
bool wait_for_line(FreshChild& child, const std::string& line, std::string* seen = nullptr);
// Ends it with SIGKILL and reaps it.
void kill_child(FreshChild& child);

// What a shell command writes to its standard output (redirect its standard
// error with 2>&1 to have that too).
std::string command_output(const std::string& command);

// Waits for a child made by fork (for kPatience; then kills it) and prints
// how it ended: "child exited <status>" (128 + the signal if one ended it)
// or "child hung".
void print_child_end(int pid);

// Ends this process printing "hung" should it outlive twice kPatience: a
// scenario that hangs (a fault) then reads so instead of waiting for ever.
void start_watchdog();

// Standard error without the sanitizer runtime's own lines.
std::string without_sanitizer_notes(const std::string& err);

}  // namespace zdx_test

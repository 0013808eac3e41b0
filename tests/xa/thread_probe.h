// Whether a thread of this process is still there, by its kernel id.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "harness/wait.h"

inline bool thread_exists(uint32_t tid)
{
    struct stat st;
    return stat(("/proc/self/task/" + std::to_string(tid)).c_str(), &st) == 0;
}

// A joined thread's task entry can outlive the join by a moment (the kernel
// releases it after waking the joiner), so an ended thread is one whose entry
// goes.
inline bool thread_ended(uint32_t tid)
{
    return zdx_test::wait_until([tid] { return !thread_exists(tid); });
}

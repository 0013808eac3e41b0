// Whether a thread of this process is still there, by its kernel id.
#pragma once
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

inline bool thread_exists(uint32_t tid)
{
    struct stat st;
    return stat(("/proc/self/task/" + std::to_string(tid)).c_str(), &st) == 0;
}

// A joined thread's task entry can outlive the join by a moment (the kernel
// releases it after waking the joiner), so an ended thread is one whose entry
// goes within a short while.
inline bool thread_ended(uint32_t tid)
{
    for (int i = 0; i < 200; ++i) {
        if (!thread_exists(tid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

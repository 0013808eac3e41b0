#include "plat/plat_stack.h"

#include <pthread.h>

#include <cstdint>

PlatStackPlace plat_stack_place()
{
    // The bounds once per thread: for the main thread they are read from
    // the process's memory map.
    static thread_local const char* low = nullptr;
    static thread_local const char* high = nullptr;
    static thread_local bool known = false;
    if (!known) {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
                low = static_cast<const char*>(addr);
                high = low + size;
            }
            pthread_attr_destroy(&attr);
        }
        known = true;
    }
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    if (!low) return {true, SIZE_MAX};
    // A thread's own stack cannot grow past the bounds: a frame outside them
    // is on another stack.
    if (here < low || here >= high) return {false, 0};
    return {true, static_cast<size_t>(here - low)};
}

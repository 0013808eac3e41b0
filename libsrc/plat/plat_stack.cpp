#include "plat/plat_stack.h"

#include <pthread.h>

#include <cstdint>

#include "plat/plat_thread_own.h"

namespace {

// The bounds of the calling thread's own stack, read once per thread (for
// the main thread from the process's memory map).
struct Bounds {
    const char* low = nullptr;
    const char* high = nullptr;
    bool known = false;
};

}  // namespace

PlatStackPlace plat_stack_place()
{
    Bounds& b = plat_thread_own<Bounds>();
    if (!b.known) {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
                b.low = static_cast<const char*>(addr);
                b.high = b.low + size;
            }
            pthread_attr_destroy(&attr);
        }
        b.known = true;
    }
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    if (!b.low) return {true, SIZE_MAX};
    // A thread's own stack cannot grow past the bounds: a frame outside them
    // is on another stack.
    if (here < b.low || here >= b.high) return {false, 0};
    return {true, static_cast<size_t>(here - b.low)};
}

// What the thread checker must be told of locks the driver handles itself.
#pragma once

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

// A lock made anew in a child made by fork, where its holder (the forking
// thread, under the parent's id) can no longer release it: the checker
// would go on taking it for held, and report every later use.
inline void plat_tsan_forget_lock(void* lock)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_mutex_pre_unlock(lock, __tsan_mutex_recursive_unlock);
    __tsan_mutex_post_unlock(lock, 0);
#else
    (void)lock;
#endif
}

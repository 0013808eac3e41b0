// Code run on a stack the test maps itself and switches to with
// swapcontext, as a Lisp runtime runs its main thread's code or a coroutine
// library its coroutines: the stack the system gave the thread is not in
// use meanwhile. One at a time on each thread.
#pragma once
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstddef>
#include <functional>

namespace zdx_test {

// Runs fn on a fresh stack of `size` bytes (a guard page below it); false
// when no stack could be mapped (fn not run).
inline bool on_own_stack(const std::function<void()>& fn, size_t size = size_t{8} << 20)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) return false;
    mprotect(map, page, PROT_NONE);
    static thread_local ucontext_t caller, own;
    static thread_local const std::function<void()>* job;
    job = &fn;
    getcontext(&own);
    own.uc_stack.ss_sp = static_cast<char*>(map) + page;
    own.uc_stack.ss_size = size;
    own.uc_link = &caller;
    makecontext(&own, [] { (*job)(); }, 0);
    swapcontext(&caller, &own);
    munmap(map, size + page);
    return true;
}

}  // namespace zdx_test

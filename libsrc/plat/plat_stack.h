// Where the calling code runs: on the stack the system gave its thread, or
// on one the application mapped itself and switched to (a coroutine of
// swapcontext or Boost.Context, a runtime's own such as the control stack
// SBCL runs its main thread's Lisp code on).
#pragma once
#include <cstddef>

struct PlatStackPlace {
    bool ownStack;   // the thread's own stack
    size_t room;     // bytes free below the caller's frame there (SIZE_MAX when its bounds cannot be read)
};

PlatStackPlace plat_stack_place();

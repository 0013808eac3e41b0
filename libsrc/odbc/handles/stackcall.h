// Calls made on a stack the application mapped itself and switched to (a
// coroutine of swapcontext or Boost.Context, Ruby's fibers, the control
// stack SBCL runs its main thread's Lisp code on). The Java VM runs only on
// the stack the system gave a thread, so such a call runs on a thread of
// the driver's own that serves the calling thread, while the calling thread
// waits for it. The serving thread is started at the calling thread's first
// such call and ends with it; a host that never calls from such a stack
// gets none. A signal handler's call made while the thread waits (a
// timer's SQLCancel) is served by a thread of its own, and a child made by
// fork leaves the parent's serving threads alone, at its exit too.
#pragma once

// A signal handler that calls the driver while its thread waits for a call
// it made makes a call inside that call: each such level has a serving
// thread of its own, since the one below is busy with the call the thread
// waits for. Deeper nesting than this runs on the calling thread, where the
// agent refuses it.
constexpr int kStackCallLevels = 4;

// Whether the calling code runs on a stack other than its thread's own.
bool StackCallNeeded();

// The level at which a call the calling thread makes now is served: the
// number of its calls that wait for their serving threads (kStackCallLevels
// or more: none serves it).
int StackCallLevel();

// Runs fn(arg) on the calling thread's serving thread and waits until it
// has returned. False, with fn not run, when no thread could be started
// (the reason is logged) or handlers' calls nest too deep.
bool StackCallRun(void (*fn)(void*), void* arg);

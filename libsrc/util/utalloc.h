// The support library's allocators, which never return null: when memory
// runs out they log the failure and end the process with status 1. Also the
// process exit, error-number texts and a chaining copy.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Zero-filled block of count x size bytes (1 byte when either is 0). Free with free().
void* s_alloc(size_t count, size_t size);
// realloc; a new size of 0 keeps a 1-byte block instead of freeing it.
void* s_realloc(void* block, size_t size);
// Heap copy of text (a null text copies ""). Free with free().
char* s_strdup(const char* text);

// s_console_pause, then ends the process through plat_exit.
__attribute__((noreturn)) void s_exit(unsigned status);
// What s_exit does before the exit: nothing here, never a prompt or a read
// on the host's terminal. Returns 1.
int s_console_pause(void);

// Text of an error number, independent of the locale; never null. Unknown
// numbers give "Unknown error %u" in a per-thread buffer that the thread's
// next such call overwrites.
const char* s_strerror(int errnum);
// strcpy returning the address of the NUL written, for chained copies.
char* s_stpcpy(char* dst, const char* src);

#ifdef __cplusplus
}
#endif

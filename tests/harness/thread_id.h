// The system's id of the calling thread, as the code under test reads it
// (gettid), made that of a thread that has ended. The system hands an ended
// thread's id to a new thread once its ids wrap around: after pid_max
// threads and processes (32,768 by default), which takes tens of seconds of
// thread starts, minutes under ThreadSanitizer. A test shows what a reused
// id does at once this way. Linking this file makes gettid this process's
// own: every other thread reads its real id.
#pragma once
#include <cstdint>

namespace zdx_test {

// The calling thread's real id.
uint32_t real_thread_id();
// From now on the calling thread reads `tid` as its id.
void take_thread_id(uint32_t tid);

}  // namespace zdx_test

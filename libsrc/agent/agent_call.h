// The application's calls, counted on each thread as the dispatcher starts
// them. What an agent checks of the process around it (the host's signal
// handlers, say) holds for a whole call on its thread: it may check once per
// call instead of before each of the call's operations. A cancel names the
// call it stops by the same number, so that it outlives no call.
#pragma once
#include <cstdint>

// Counts a call of the application starting on the calling thread.
void AgentCallBegin();

// The number of the calling thread's current call, which no call of another
// thread has (the thread's id is part of it); 0 on a thread that made none
// (the driver's own threads).
uint64_t AgentCallNumber();

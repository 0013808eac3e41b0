// The application's calls, numbered as the dispatcher starts them. What an
// agent checks of the process around it (the host's signal handlers, say)
// holds for a whole call on its thread: it may check once per call instead
// of before each of the call's operations. A cancel names the call it stops
// by the same number, so that it outlives no call.
#pragma once
#include <cstdint>

// Numbers a call of the application starting on the calling thread, and
// gives the number it runs as (AgentCallNumber from now on).
uint64_t AgentCallBegin();

// The number of the calling thread's current call; no other call of the
// process ever has it, whatever threads end and whichever ids the system
// hands to new ones. 0 on a thread that made none and serves none (the
// driver's own threads, between the calls they serve).
// Numbers stay below 2^63.
uint64_t AgentCallNumber();

// Runs the calling thread as the application's call `number` for the
// object's life, and then as before: a thread that serves a call made on
// another thread (an XA connection's worker) so answers AgentCallNumber
// with the call it serves, and a cancel of that call reaches what it runs
// for it, and nothing it runs for a later call.
class AgentCallServed {
public:
    explicit AgentCallServed(uint64_t number);
    ~AgentCallServed();
    AgentCallServed(const AgentCallServed&) = delete;
    AgentCallServed& operator=(const AgentCallServed&) = delete;

private:
    uint64_t outer_;
};

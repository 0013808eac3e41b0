#include "agent/agent_call.h"

namespace {

thread_local uint64_t t_call = 0;

}  // namespace

void AgentCallBegin()
{
    ++t_call;
}

uint64_t AgentCallNumber()
{
    return t_call;
}

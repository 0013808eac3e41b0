// Calls through a connection's agent table. A slot the agent leaves empty
// is not called: it answers ER_NOT_SUPPORTED, as an operation the agent does
// not know.
#pragma once

#include "agent/errcodes.h"

template <class Fn, class... A>
inline int AgentCall(Fn fn, A... args)
{
    return fn ? fn(args...) : ER_NOT_SUPPORTED;
}

// Agent slot 2: the error list of a statement, connection or server handle.
#pragma once
#include <cstdint>

#include "agent/agent_err.h"

int DRV_GetErrors(int32_t handle, MSGLIST* out);

// Agent slots 0 and 1: the properties of server and connection handles
// (agent name, capabilities, connection options). An id's class names the
// kind of handle; its value type decides the form of the value.
#pragma once
#include <cstdint>

#include "agent/agent_prop.h"

// Works the property out and writes it: an integer as 4 bytes into buf
// (when given; then buflen must be at least 4) with *outlen 4, text cut to
// buflen - 1 bytes and terminated, *outlen the length written. Returns 0,
// ER_NOT_SUPPORTED (an id the agent does not answer), ER_BAD_ARGUMENT (an
// unknown handle, or an integer buffer too small), ER_GENERAL (no Java
// environment) or the code of a failing Java call, its message on the
// connection's error list; nothing is written unless the result is 0.
int DRV_GetProperty(int32_t handle, AgentPropId id, void* buf, uint16_t buflen, uint16_t* outlen);

// value points to a 32-bit integer for integer ids, to NUL-terminated text
// for text ids. Returns 0, ER_NOT_CAPABLE (an id the agent does not take, or
// a value of the other form than the item takes), ER_NOT_SUPPORTED (an id of
// no handle class), ER_BAD_ARGUMENT (an unknown handle or no value),
// ER_GENERAL or the code of a failing Java call.
int DRV_SetProperty(int32_t handle, AgentPropId id, const void* value);

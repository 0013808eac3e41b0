// Kept apart from library start-up so that the agent can be linked (and
// tested) without the width-dependent start-up code.
#include "agent/agent_handshake.h"

int g_agentHandshake;

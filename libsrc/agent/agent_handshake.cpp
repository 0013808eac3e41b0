// Kept apart from library start-up so that the agent can be linked (and
// tested) without the width-dependent start-up code.
#include "odbc/libinit.h"

int g_agentHandshake;

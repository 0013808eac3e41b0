// The sign that an agent answers behind the binding: set to 1 when the
// library loads, and to the property id when the agent is asked its name.
// The agent refuses statements while it is 0.
#pragma once

extern int g_agentHandshake;

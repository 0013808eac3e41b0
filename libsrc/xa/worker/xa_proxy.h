// The XA layer of the operation table: a copy of the table below it in which
// the statement and XA slots are proxies that run the call on the agent
// connection's XA worker thread when the connection has one (and, for the
// statement slots, while it works on its XA connection).
#pragma once
#include <cstdint>

struct AgentBinding;
struct AgentOps;

// Copies the binding below the layer into the layer (the first call builds
// the proxy table; later calls with the same table below reuse it) and
// points the binding at the proxy table. ER_NOT_CAPABLE, binding unchanged,
// for a binding without flags or for a table below other than the one the
// layer was built over.
int XaWrapAgent(AgentBinding* binding);

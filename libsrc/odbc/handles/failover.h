// Failover notification: after a failed dispatched call on a connection with
// a failover callback, the agent's report of a completed or aborted failover
// is passed to the application.
#pragma once

#include "odbc/handles/dispatch.h"

struct Conn;
struct DiagMsg;

constexpr int FAILOVER_EVENT_DONE = 16;
constexpr int FAILOVER_EVENT_ABORTED = 17;

// ER_FAILOVER_DONE, ER_FAILOVER_ABORTED or 0: the first message that reports one.
int FailoverScanMessages(const DiagMsg* list);
// The result to give the application for a call of the given handle kind
// that returned result on the connection.
SQLRETURN FailoverNotify(Conn* conn, int32_t kind, SQLRETURN result);

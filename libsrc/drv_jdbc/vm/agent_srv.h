// The agent's server handle and handle tables. The server handle stands for
// the Java VM inside the process: the first open creates or joins the VM, the
// last close frees the agent's process-wide state (the VM itself stays).
#pragma once
#include <cstdint>

#include "agent/agent_conninfo.h"
#include "agent/agent_err.h"
#include "odbc/handles/hndltab.h"
#include "plat/plat_lock.h"


// Tags of the agent's tables; the low 16 bits lead every id.
constexpr int32_t AGENT_SERVER_TAG = 0xDBCAAAA;
constexpr int32_t AGENT_CONN_TAG = 0xDBCBBBB;
constexpr int32_t AGENT_STMT_TAG = 0xDBCCCCC;

extern HandleTable g_agentServerTable;
extern HandleTable g_agentConnTable;
extern HandleTable g_agentStmtTable;

// Held across the server's set-up and tear-down, a failed connect's error
// hand-over and a disconnect's clean-up. Exists for the life of the process.
extern PlatMutex g_agentMutex;

// Agent slot 3 (DRV_ServerOpen): 0, ER_GENERAL or ER_NO_MEMORY.
int jServerOpen(const AgentServerArgs* args, int32_t* outServer);
// Agent slot 4 (DRV_ServerClose): 0 or ER_BAD_ARGUMENT.
int jServerClose(int32_t server);
// Number of open server handles (the tests follow the count).
int jServerOpenCount();
// Hook run at the last server close and by the XA layer at unload.
void NoOp();

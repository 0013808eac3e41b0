// Process-wide handle tables and the dispatcher's global locks, created at
// library start-up and released at unload.
#pragma once
#include <atomic>

#include "odbc/handles/hndltab.h"
#include "plat/plat_fork.h"
#include "plat/plat_lock.h"

extern HandleTable g_envTable;
extern HandleTable g_dbcTable;
extern HandleTable g_stmtTable;
extern HandleTable g_descTable;

// Non-zero while the tables and locks are usable.
extern std::atomic<int> g_handlesReady;
// Serialises handle lookups, stamp checks and busy-marker decisions; held
// only for such short steps, so a fork takes it (and the four tables'
// locks) first, and a child made by fork finds it free.
extern PlatMutex* g_handleLock;
// Serialises connect processing (a login dialog, the Java VM's start).
extern PlatLongLock* g_connectLock;
// Taken around implementations until the agent declares itself thread-safe.
extern PlatLongLock* g_agentLock;
extern std::atomic<int> g_agentThreadSafe;
extern int g_agentLockModeSet;

// Creates the locks and tables; 0 or -1.
int HandlesInit();
// Frees the environments that are left and releases locks and tables;
// returns 0. In a child of fork it frees only the environments the child
// made: the others, with their connections, are the parent's.
int HandlesShutdown();
// Whether this process is a child made by fork of the one that started the
// handles: what it inherited (environments, their sessions, the trace) is
// the parent's.
bool HandlesInheritedByFork();

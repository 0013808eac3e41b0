#include "odbc/handles/handles.h"

#include <new>

#include "odbc/handles/envr.h"
#include "plat/plat_proc.h"

HandleTable g_envTable;
HandleTable g_dbcTable;
HandleTable g_stmtTable;
HandleTable g_descTable;

std::atomic<int> g_handlesReady{0};
PlatMutex* g_handleLock;
PlatLongLock* g_connectLock;
PlatLongLock* g_agentLock;
std::atomic<int> g_agentThreadSafe{0};
int g_agentLockModeSet;

namespace {

struct TableSpec {
    HandleTable* table;
    int32_t tag;
};

const TableSpec kTables[] = {
    {&g_envTable, 0x0DBC0001},
    {&g_dbcTable, 0x0DBC0002},
    {&g_stmtTable, 0x0DBC0003},
    {&g_descTable, 0x0DBC0004},
};

// The process that started the handles.
uint32_t g_handlesPid;

template <class Lock>
bool make_lock(Lock** lock)
{
    if (!*lock) *lock = new (std::nothrow) Lock;
    return *lock != nullptr;
}

}  // namespace

int HandlesInit()
{
    if (g_handlesReady.load(std::memory_order_acquire)) return 0;
    if (!make_lock(&g_handleLock) || !make_lock(&g_connectLock) || !make_lock(&g_agentLock)) return -1;
    // Tables an earlier unload had to leave alive (a call was still running
    // on them) are taken over as they are.
    for (const TableSpec& t : kTables) {
        if (t.table->entries) continue;
        if (HndlTableInit(t.table, t.tag) != 0) return -1;
    }
    // Held for short steps only: a fork takes the handle lock, then the
    // tables' (the order the code nests them in), so that the child finds
    // them free.
    plat_fork_takes(g_handleLock);
    for (const TableSpec& t : kTables) {
        if (HndlTableEnableLock(t.table) != 0) return -1;
        HndlTableTakenAtFork(t.table);
    }
    g_handlesPid = plat_process_id();
    g_handlesReady.store(1, std::memory_order_release);
    return 0;
}

bool HandlesInheritedByFork() { return plat_process_id() != g_handlesPid; }

int HandlesShutdown()
{
    if (!g_handlesReady.load(std::memory_order_acquire)) return 0;
    bool leftBusy = false;
    {
        PlatLockGuard guard(g_handleLock);
        const uint32_t self = plat_process_id();
        Envr** at = &g_envList.first;
        while (Envr* env = *at) {
            // A child of fork exits: the environments it inherited are the
            // parent's, and their connections the parent's sessions.
            if (env->en_pid != self) {
                at = &env->en_next;
                continue;
            }
            // A call still running, or a DTC dispenser still holding a
            // connection, keeps the environment.
            if (EnvrHasBusyConn(env) || EnvrClose(env) != 0) {
                leftBusy = true;
                break;
            }
            EnvrFree(env);
        }
        g_handlesReady.store(0, std::memory_order_release);
        // A call still running uses the tables to its end: they stay then.
        // The three locks always stay (a later start-up takes them over): a
        // call may be waiting for the handle lock, and one that has just
        // freed its connection may still be on its way out of the others.
        if (!leftBusy) {
            HndlTableDestroy(&g_stmtTable);
            HndlTableDestroy(&g_dbcTable);
            HndlTableDestroy(&g_envTable);
            HndlTableDestroy(&g_descTable);
        }
    }
    return 0;
}

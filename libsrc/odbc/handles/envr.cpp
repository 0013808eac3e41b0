/*
 * Creates, opens, closes and frees environment records, which hang on one process-wide list and
 * each head a chain of connections. Opening moves a record from state 1 to 2 and closing moves it
 * back. EnvrClose has to come before EnvrFree, which does not touch the connections.
 */
#include "odbc/handles/envr.h"

#include <cstdlib>

#include "agent/errcodes.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/diag.h"
#include "odbc/handles/handles.h"
#include "plat/plat_proc.h"

EnvList g_envList;

Envr* EnvrNew()
{
    // calloc leaves the handle id, the connection chain and the message list at zero; nothing
    // below sets them.
    auto* env = static_cast<Envr*>(calloc(1, sizeof(Envr)));
    if (!env) return nullptr;
    env->en_magic = ENVR_MAGIC;
    env->en_next = g_envList.first;
    g_envList.first = env;
    env->en_error = 0;
    env->en_state = 1;
    env->en_number = ++g_envList.counter;
    env->en_pooling = 0;
    env->en_cpMatch = 0;
    env->en_odbcVersion = 2;
    env->en_outputNts = 1;
    env->en_pid = plat_process_id();
    return env;
}

void EnvrOpen(Envr* env)
{
    if (env->en_state == 1) env->en_state = 2;
}

int EnvrCloseConn(Conn* conn)
{
    ConnClose(conn);
    // A DTC dispenser still works with the connection's locks and handles:
    // the connection, and so its environment, stay.
    return conn->cn_dtc ? ER_TRANS_STATE : 0;
}

int EnvrClose(Envr* env)
{
    if (env->en_state != 2) return 0;
    // Takes the head anew each round, so ConnDestroy has to unlink the connection. An early return
    // leaves the state at 2, so a later close resumes at the connection that stopped this one.
    while (Conn* conn = env->en_conns) {
        if (int err = EnvrCloseConn(conn)) return err;
        ConnDestroy(conn);
    }
    env->en_state = 1;
    return 0;
}

std::vector<Conn*> EnvrMarkBusy(Envr* env, bool connectedOnly)
{
    std::vector<Conn*> marked;
    for (Conn* c = env->en_conns; c; c = c->cn_next) {
        if (connectedOnly && !ConnIsConnected(c)) continue;
        ConnMarkBusy(c, env);
        marked.push_back(c);
    }
    return marked;
}

void EnvrClearBusy(const std::vector<Conn*>& conns)
{
    for (Conn* c : conns) ConnClearBusy(c);
}

void EnvrFree(Envr* env)
{
    // Walks the links rather than the records, so the head is unlinked like any other entry.
    for (Envr** p = &g_envList.first; *p; p = &(*p)->en_next) {
        if (*p == env) {
            *p = env->en_next;
            break;
        }
    }
    FreeMessageList(&env->en_msgs);
    env->en_magic = -1;
    env->en_state = 0;
    HndlFree(&g_envTable, env->en_handle);
    free(env);
}

int EnvrHasBusyConn(const Envr* env)
{
    for (const Conn* c = env->en_conns; c; c = c->cn_next)
        if (__atomic_load_n(&c->cn_busy, __ATOMIC_ACQUIRE)) return 1;
    return 0;
}

char* EnvrPopMessage(Envr* env, int32_t* native) { return DiagPop(&env->en_msgs, native); }

void EnvrAddMessage(Envr* env, const char* text, int32_t native) { DiagAppend(&env->en_msgs, text, native); }

// The environment object behind an environment handle id.
#pragma once
#include <cstdint>
#include <vector>

#include "odbc/handles/diagmsg.h"
#include "odbc/handles/handle_id.h"

struct Conn;

constexpr int32_t ENVR_MAGIC = 0x3144;

struct Envr {
    int32_t en_magic;        // ENVR_MAGIC while alive, -1 once freed
    HandleId en_handle;
    int32_t en_error;        // pending ErrCode
    int32_t en_state;        // 0 freed, 1 allocated, 2 open
    Envr* en_next;           // next in g_envList
    Conn* en_conns;          // first connection (through cn_next)
    DiagMsg* en_msgs;
    int32_t en_number;
    int32_t en_connCounter;
    int16_t en_diagRecNo;
    int32_t en_pooling;      // SQL_ATTR_CONNECTION_POOLING, 0..2
    int32_t en_cpMatch;      // SQL_ATTR_CP_MATCH, 0 or 1
    int32_t en_odbcVersion;  // 2 or 3
    int32_t en_outputNts;    // SQL_ATTR_OUTPUT_NTS, 1 or 0
    uint32_t en_pid;         // the process that made it (a child of fork inherits it)
};

// The process's environments, newest first, and the counter that numbers them.
struct EnvList {
    Envr* first;
    int32_t counter;
};
extern EnvList g_envList;

// A new open-able environment (state 1, ODBC version 2) at the head of
// g_envList, or null when memory runs out.
Envr* EnvrNew();
// State 1 becomes 2 (open); other states stay.
void EnvrOpen(Envr* env);
// An open environment closes and frees its connections and goes back to
// state 1. ER_TRANS_STATE when it stops at a connection that a DTC dispenser
// still holds (that connection and the ones after it stay); else 0.
int EnvrClose(Envr* env);
// Unlinks, drains the messages, releases the handle id and frees the record.
void EnvrFree(Envr* env);
// 1 when a dispatched call is running on any of its connections.
int EnvrHasBusyConn(const Envr* env);
// Under the handle lock, with no connection of the environment busy: marks
// its connections (the connected ones only, when asked) as running a call
// of the environment and returns them in list order.
std::vector<Conn*> EnvrMarkBusy(Envr* env, bool connectedOnly);
// Under the handle lock: the marks of EnvrMarkBusy go again.
void EnvrClearBusy(const std::vector<Conn*>& conns);
// Closes one connection of an environment being freed: 0, or the ErrCode
// that keeps it (and the environment) alive.
int EnvrCloseConn(Conn* conn);
char* EnvrPopMessage(Envr* env, int32_t* native);
void EnvrAddMessage(Envr* env, const char* text, int32_t native);

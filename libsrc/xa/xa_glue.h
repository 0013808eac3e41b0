// What the ODBC layer and the agent call of the distributed-transaction
// layer: its layer of the operation table, DTC enlistment and its shut-down.
#pragma once
#include <cstdint>

struct AgentBinding;

// Puts the XA proxy table over the binding's table. ER_NOT_CAPABLE (and no
// change) for a binding without flags, else 0.
int AgentXaWrap(AgentBinding* binding);

// One-time DTC set-up: 0 when ready, -1 when it failed.
int16_t oletx_init();
// Releases every DTC resource and the DTC trace at unload.
void oletx_shutdown();
// Writes the end of the XA trace and closes it at unload, when the switch was set up.
void xa_trace_close();

// DTC enlistment of one connection: a dispenser with one reference, or null.
void* dtc_dispenser_new(void* transaction, int32_t hServer, int32_t hConn, AgentBinding* binding, void* lock2,
                        void* lock, const char* connectText);
int dtc_rm_connect(void* dispenser);   // 0 or -1
int dtc_rm_enlist(void* dispenser);    // 0 or -1
// Gives up the connection's reference when it is the last one (0: the
// dispenser is gone). While DTC still holds it the reference stays with the
// connection and the answer is the count DTC holds; -1 for none.
int dtc_dispenser_release(void* dispenser);

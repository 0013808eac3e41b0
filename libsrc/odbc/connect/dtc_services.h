// What the connection attributes and the library's unload call of the
// distributed-transaction layer: DTC enlistment through five plain functions,
// and its shut-down. That layer sits above this one and fills the table at
// start-up (libsrc/driver).
#pragma once
#include <cstdint>

struct AgentBinding;

struct DtcServices {
    // One-time DTC set-up: 0 when ready, -1 when it failed.
    int16_t (*init)();
    // A dispenser with one reference for one connection's enlistment, or null.
    void* (*dispenserNew)(void* transaction, int32_t hServer, int32_t hConn, AgentBinding* binding, void* lock2,
                          void* lock, const char* connectText);
    int (*rmConnect)(void* dispenser);   // 0 or -1
    int (*rmEnlist)(void* dispenser);    // 0 or -1
    // Gives up the connection's reference when it is the last one (0: the
    // dispenser is gone); while DTC still holds it, the count DTC holds; -1
    // for none.
    int (*dispenserRelease)(void* dispenser);
    // At unload: every DTC resource and the DTC trace released, then the XA
    // trace ended and closed.
    void (*unload)();
};

// Read-only once registered.
extern DtcServices g_dtcServices;

void DtcServicesRegister(const DtcServices& services);

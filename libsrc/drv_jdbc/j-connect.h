// The agent's connection slots (j-connect.cpp).
#pragma once
#include <cstdint>

struct AgentConnectInfo;
struct JdbcConn;

// Agent slot 5: 0, ER_BAD_ARGUMENT, ER_GENERAL, ER_NO_MEMORY or the code of
// the failing connect step (its messages then on the server handle).
int DRV_Connect(int32_t server, const AgentConnectInfo* info, int32_t* outConn);
// Agent slot 6: frees the connection's leftover statements, closes its Java
// objects and the record. 0, ER_BAD_ARGUMENT or ER_GENERAL.
int DRV_Disconnect(int32_t conn);
// Agent slots 21 and 22: 0, ER_BAD_ARGUMENT, ER_GENERAL or the Java error's code.
int DRV_Commit(int32_t conn);
int DRV_Rollback(int32_t conn);

// Frees the record and the texts, caches and XIDs it owns; neither deletes
// Java references nor frees jc_scalarFunctions. Null: nothing.
void JdbcConnFree(JdbcConn* conn);

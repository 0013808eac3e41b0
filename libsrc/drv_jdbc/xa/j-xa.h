// The agent's XA slots: an agent connection switched to an XAConnection of
// its XA data-source class and the XAResource operations on it. Every slot
// returns an X/Open XA code (DRV_XaRecover a count on success).
#pragma once
#include <cstdint>

struct XID;

int DRV_XaOpen(int32_t conn, int useThread, const char* xaInfo, int rmid, long flags);
int DRV_XaClose(int32_t conn, const char* xaInfo, int rmid, long flags);
int DRV_XaStart(int32_t conn, const XID* xid, int rmid, long flags);
int DRV_XaEnd(int32_t conn, const XID* xid, int rmid, long flags);
int DRV_XaPrepare(int32_t conn, const XID* xid, int rmid, long flags);
int DRV_XaCommit(int32_t conn, const XID* xid, int rmid, long flags);
int DRV_XaRollback(int32_t conn, const XID* xid, int rmid, long flags);
int DRV_XaForget(int32_t conn, const XID* xid, int rmid, long flags);
int DRV_XaRecover(int32_t conn, XID* xids, long count, int rmid, long flags);
int DRV_XaComplete(int32_t conn, int* handle, int* retval, int rmid, long flags);

// The XA forwarders: each calls one XA slot through a connection's binding
// (the XA layer's proxies) and returns its XA code. The lock is the
// connection's second lock, handed on but never taken.
#pragma once
#include <cstdint>

struct AgentBinding;
struct XID;

int xa_agent_open(AgentBinding* agent, int32_t hConn, void* lock, int useThread, const char* info, int rmid,
                  long flags);
int xa_agent_close(AgentBinding* agent, int32_t hConn, void* lock, const char* info, int rmid, long flags);
int xa_agent_start(AgentBinding* agent, int32_t hConn, void* lock, const XID* xid, int rmid, long flags);
int xa_agent_end(AgentBinding* agent, int32_t hConn, void* lock, const XID* xid, int rmid, long flags);
int xa_agent_rollback(AgentBinding* agent, int32_t hConn, void* lock, const XID* xid, int rmid, long flags);
int xa_agent_prepare(AgentBinding* agent, int32_t hConn, void* lock, const XID* xid, int rmid, long flags);
int xa_agent_commit(AgentBinding* agent, int32_t hConn, void* lock, const XID* xid, int rmid, long flags);
int xa_agent_forget(AgentBinding* agent, int32_t hConn, void* lock, const XID* xid, int rmid, long flags);
int xa_agent_recover(AgentBinding* agent, int32_t hConn, void* lock, XID* xids, long count, int rmid, long flags);
// The agent's answer goes into *retval (left alone when retval is null).
int xa_agent_complete(AgentBinding* agent, int32_t hConn, void* lock, int* handle, int* retval, int rmid,
                      long flags);

// Release and copy functions of small records that cross the agent interface.
// The records themselves belong to the agent's headers.
#pragma once

struct AgentConnectInfo;
struct MSGLIST;
struct XID;

// Frees the list's texts and its text array, then sets count to 0 and texts
// to null; the record and its code stay. Returns list (null: nothing).
MSGLIST* MsgListFree(MSGLIST* list);
// Frees the ten text fields of a connect record and nulls them. Nothing in
// the driver calls it: every connect record points at texts its builder
// keeps and frees itself.
AgentConnectInfo* AgentConnectInfoFree(AgentConnectInfo* ci);
// Copies formatID, both lengths and the identifier bytes they cover; bytes a
// length outside 0..64 would reach past the data are not copied. Returns 1.
// Nothing in the driver calls it: the XA layers hand XIDs on by address.
int XidCopy(XID* target, const XID* source);

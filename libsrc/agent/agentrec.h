// Release and copy functions of small records that cross the agent interface.
// The records themselves belong to the agent's headers.
#pragma once

struct AgentConnectInfo;
struct MSGLIST;
struct XID;

// Frees the list's texts and its text array, then sets count to 0 and texts
// to null; the record and its code stay. Returns list (null: nothing).
MSGLIST* MsgListFree(MSGLIST* list);
// Frees the ten text fields of a connect record and nulls them.
AgentConnectInfo* AgentConnectInfoFree(AgentConnectInfo* ci);
// Copies formatID, both lengths and the identifier bytes they cover; bytes a
// length outside 0..64 would reach past the data are not copied. Returns 1.
int XidCopy(XID* target, const XID* source);

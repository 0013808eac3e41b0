// The connection's XAResource and the conversions between the X/Open XID
// record and Java Xid objects.
#pragma once
#include <jni.h>

#include "agent/xid.h"

struct JdbcConn;

// The X/Open verbs, each one call on the resource.
enum class XaVerb { Start, End, Prepare, Commit, Rollback, Forget, Recover };

// One verb on the connection's XAResource (jc_xaResource), an X/Open code
// back: start and end pass arg as their flags, commit passes arg != 0 as
// one-phase, prepare answers its vote; recover (xid unused) passes arg as its
// flags and keeps the resource's XIDs in the connection's cache. A failure
// is the outcome the XAException names where the verb may report it (a
// branch still prepared behind XAER_RMFAIL is not one rolled back behind
// XAER_RMERR), else XAER_RMERR, or XAER_RMFAIL over a lost connection; its
// Java detail goes onto the connection's error list.
int jXaResourceCall(JdbcConn* c, XaVerb verb, const XID* xid, long arg);

// A zandorix/support/XAXid of the record, null when its lengths are not
// valid or the object cannot be made.
jobject jNewXAXid(JNIEnv* env, jclass xidClass, const XID* xid);
// A Java Xid as the record (a missing part counts as empty; parts cut to
// their X/Open sizes). 0, or ER_GENERAL with an exception pending.
int jXidToXID(JNIEnv* env, jobject xid, XID* out);

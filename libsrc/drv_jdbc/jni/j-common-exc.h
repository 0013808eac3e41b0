// A pending Java exception turned into an entry on an agent error list.
#pragma once
#include <jni.h>

#include "agent/agent_err.h"

// Posts a pending exception on list and returns its ErrCode; 0 when nothing
// is pending. Warnings are dropped. The message is the exception's own,
// then each of its causes not already in it, after kCausedBy.
int CheckException(JNIEnv* env, int utf8, AgentErrList* list);
extern const char kCausedBy[];   // " Caused by: "

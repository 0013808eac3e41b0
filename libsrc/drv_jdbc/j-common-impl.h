// Helpers shared by the wrapper files (not part of the bridge's interface).
#pragma once
#include <jni.h>

#include "drv_jdbc/j-common.h"
#include "drv_jdbc/j-exec.h"

// A Java string of length bytes of text for a parameter value. 0; or
// ER_NO_MEMORY (nothing posted); or ER_GENERAL with a pending exception posted.
int jValueString(JdbcStmt* s, const char* text, int length, int utf8, JLocal<jstring>& out);

// new <class>(args) through the cache. A missing class or constructor is
// logged and posted (S1000) with the given texts; a failed construction
// posts the Java exception. 0 or ER_GENERAL.
int jNewChecked(JdbcStmt* s, JMethodId ctor, const char* noClass, const char* noCtor,
                const jvalue* args, JLocal<jobject>& out);

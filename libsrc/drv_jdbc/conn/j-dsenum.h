// Data source properties whose setter takes an enum.
#pragma once
#include <jni.h>

struct JdbcConn;

// Sets the property through a public setter of ds ("set" + property) whose
// one parameter is an enum, to the constant whose name is the value in any
// case, its words run together or not. *found: such a setter exists. 0 (also when none exists), or
// ER_GENERAL with the failure posted (a value that names no constant: the
// message lists the constants).
int jDataSource_setEnum(JdbcConn* c, jclass dsClass, jobject ds, const char* property, const char* value,
                        bool* found);

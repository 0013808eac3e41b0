// The initial SQL file: statements a connection runs right after connecting.
#pragma once
#include <jni.h>

struct JdbcConn;

// Runs the statements of the file (".sql" appended to a name without an
// extension) on the Java connection. 0 when the whole file was read and its
// last statement was complete, else -1. Every failure is only logged; a
// failed statement leaves its Java error on the connection's list.
int RunInitialSql(JdbcConn* conn, jobject connection, const char* fileName);

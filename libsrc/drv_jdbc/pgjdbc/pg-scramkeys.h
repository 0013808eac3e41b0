// The key derivation of PostgreSQL's JDBC driver's SCRAM login (PBKDF2 with
// HMAC-SHA-256), computed by the driver's native code instead of a VM that has
// just started.
#pragma once
#include <jni.h>

// Whether a data source's class or a URL names PostgreSQL's JDBC driver.
bool JdbcNamesPgJdbc(const char* dataSourceClass, const char* url);

// Once per process, puts the driver's provider of that derivation
// (zandorix.support.ScramKeys) first among the VM's providers. Only in a VM
// the driver started, with its classes from its jar; elsewhere the JDK's
// provider derives the key, as before.
void JdbcInstallScramKeys(JNIEnv* env);
// At a connect through PostgreSQL's JDBC driver: JdbcInstallScramKeys on a
// thread of the driver's (on the calling thread where none can be started),
// once per process; returns at once.
void JdbcFastScramKeys(JNIEnv* env);

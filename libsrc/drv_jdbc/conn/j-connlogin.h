// Opening the Java connection of a connect within its login timeout.
//
// A JDBC driver's own login timeout bounds only what that driver thinks of:
// against a server that accepts and never answers one gives up a little
// after it, another not at all. So the driver keeps the deadline itself: the
// Java connect runs on a connector thread of the driver's own while the
// caller waits for it until the deadline at most. A connect given up on
// goes on until it ends (the JDBC driver is told a later timeout of its
// own, to end it), holding the server open meanwhile, and the connection
// it may still make is closed. A few such connects may wait for one data
// source at a time; while they do, further connects to it fail at once.
#pragma once
#include <jni.h>

struct JdbcConn;

// _getConnection with the record's class, URL, user and password, within
// `seconds` (above 0). Its results as _getConnection's: the connection as a
// local reference of the record's environment, jc_xaDataSourceClass and the
// errors on jc_errors. At the deadline: ER_TIMEOUT, with a message that
// says so on jc_errors.
int jGetConnectionWithin(JdbcConn* c, jobject* connection, int seconds);

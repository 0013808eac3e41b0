// A data source's connect made as the data source makes it, without
// java.sql.DriverManager.
//
// PostgreSQL's data sources (its BaseDataSource) connect by asking
// DriverManager for a connection to the URL they make of their properties.
// DriverManager first loads and starts every JDBC driver on the class path
// (H2's, in a process that connects to PostgreSQL) and then asks each
// registered driver in turn. The data source's own Driver, asked for that
// URL with the user and password as DriverManager hands them on, makes the
// same connection with nothing else loaded. Only where the data source's
// class keeps BaseDataSource's getConnection(user, password) (or, for an XA
// connection, PGXADataSource's getXAConnection(user, password), which wraps
// such a connection): a class that overrides them connects through its own.
// The data source's fine-level log line of the connection made is not
// written.
#pragma once
#include <jni.h>

struct JdbcConn;

enum class DirectConnect {
    NotApplicable,   // nothing was tried: the data source's own call connects
    Called,          // the connection, or a Java exception pending, as the data source's call would have left
};

// In place of ds.getConnection(user, password) (user and password may be
// null): *connection, a local reference.
DirectConnect jDirectConnect(JdbcConn* c, jobject ds, jstring user, jstring password, jobject* connection);
// In place of ds.getXAConnection(user, password): *xaConnection, a local
// reference.
DirectConnect jDirectXAConnect(JdbcConn* c, jobject ds, jstring user, jstring password, jobject* xaConnection);

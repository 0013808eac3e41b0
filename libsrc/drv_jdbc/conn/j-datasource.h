// Opening a JDBC connection through a java.sql.Driver or a data source
// (DataSource, ConnectionPoolDataSource or XADataSource) loaded by the
// driver's class loader.
#pragma once
#include <jni.h>

struct JdbcConn;

// The data source the driver uses unless the connection names its own.
extern const char g_jdbcDataSourceSpec[];
// The class specification to connect with: the JDBC keyword's value
// ("{class;xaclass}" or "class") when it is not empty, else the fixed one.
const char* jDataSourceSpec(const char* jdbcKeyword);

// Connects through the first class of spec (in braces or not), as a Driver
// or as a data source, whichever it is. secondClass, when given, receives a
// copy of the text after the first ';' of the class text (null when empty);
// the caller frees it.
int _getConnection(JdbcConn* conn, jobject* connection, const char* spec, const char* url, const char* user,
                   const char* password, char** secondClass);
// A data source of the class with the property list set, and its
// getConnection(user, password).
int jDataSource_getConnection(JdbcConn* conn, jobject* connection, const char* dsClass, const char* properties,
                              const char* user, const char* password);
// The same through an XADataSource's getXAConnection: its connection and
// XAResource beside it.
int jDataSource_getXAConnection(JdbcConn* conn, jobject* connection, const char* dsClass, const char* properties,
                                const char* user, const char* password, jobject* xaConnection,
                                jobject* xaResource);

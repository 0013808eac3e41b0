// One C function per Java method the agent calls. Every wrapper takes its
// context record first (a JdbcConn or a JdbcStmt: the JNI environment, the
// UTF-8 flag and the error list of the call), then the Java object, the
// method's arguments and the outputs; it returns an ErrCode with a Java
// failure already posted on the context's error list. Column and parameter
// indexes are 1-based. Objects come back as local references.
#pragma once
#include <jni.h>
#include <sqltypes.h>

#include <cstdint>

#include "agent/xid.h"
#include "drv_jdbc/jni/j-common-cls.h"

struct JdbcConn;
struct JdbcStmt;
struct LongDataCell;

// ---- connecting through a driver or data source ----------------------------------

// The data source the driver uses unless the connection names its own.
extern const char g_jdbcDataSourceSpec[];
// The class specification to connect with: the JDBC keyword's value
// ("{class;xaclass}" or "class") when it is not empty, else the fixed one.
const char* jDataSourceSpec(const char* jdbcKeyword);

// secondClass, when given, receives a copy of the text after the first ';'
// of the class text (null when empty); the caller frees it.
int _getConnection(JdbcConn* conn, jobject* connection, const char* spec, const char* url,
                   const char* user, const char* password, char** secondClass);
int jDriverManager_getConnection(JdbcConn* conn, jobject* connection, const char* driverClass,
                                 const char* url, const char* user, const char* password);
int jDataSource_getConnection(JdbcConn* conn, jobject* connection, const char* dsClass,
                              const char* properties, const char* user, const char* password);
int jDataSource_setProperties(JdbcConn* conn, jclass dsClass, jobject ds, const PropPair* list);
int jDataSource_getXAConnection(JdbcConn* conn, jobject* connection, const char* dsClass,
                                const char* properties, const char* user, const char* password,
                                jobject* xaConnection, jobject* xaResource);

// ---- XA resource (results are XA codes) --------------------------------------------

jobject jNewXAXid(JNIEnv* env, jclass xidClass, const XID* xid);
int jXidToXID(JNIEnv* env, jobject xid, XID* out);
int jXAResource_commit(JdbcConn* conn, const XID* xid, int onePhase);
int jXAResource_end(JdbcConn* conn, const XID* xid, long flags);
int jXAResource_start(JdbcConn* conn, const XID* xid, long flags);
int jXAResource_forget(JdbcConn* conn, const XID* xid);
int jXAResource_rollback(JdbcConn* conn, const XID* xid);
int jXAResource_prepare(JdbcConn* conn, const XID* xid);
int jXAResource_recover(JdbcConn* conn, long flags);

// ---- java.sql.Connection and java.sql.Statement ---------------------------------------------------------------------
// The other calls of both: jCall (j-call.h) with their rows.

// The current catalog as buffer text with jc_wide (driver information and
// connection properties).
int jConnection_getCatalog(JdbcConn* c, jobject conn, char* buf, int size);
// Connection.getSchema; ER_NOT_CAPABLE, with nothing posted, for a driver
// that cannot tell (before JDBC 4.1, or refusing it).
int jConnection_getSchema(JdbcConn* c, jobject conn, char* buf, int size);
// The serial value of the last insert, through a class of the statement's
// driver loaded by name: ER_GENERAL, nothing posted, when the driver has none;
// ER_SYNTAX after a failed call.
int jStatement_getSerial(JdbcStmt* s, jobject stmt, jint* out);

// ---- java.sql.PreparedStatement -------------------------------------------------------

int jPreparedStatement_clearParameters(JdbcStmt* s, jobject ps);
int jPreparedStatement_addBatch(JdbcStmt* s, jobject ps);
// Runs the statement's batch as one execution (see RowBlockReader.executeBatch):
// *rows is the rows changed, -1 when not counted, -2 when nothing changed
// because the batch failed (its messages are dropped). 0 or a Java failure's
// code (the batch's outcome is then unknown).
int jPreparedStatement_executeBatch(JdbcStmt* s, jobject conn, jobject ps, int64_t* rows);
// Runs an UPDATE or DELETE that may change one row at most (see
// RowBlockReader.executeSingleRow): *rows is the rows changed, above one the
// rows changed and changed back, -2 when it did not run for want of a
// savepoint. 0 or a Java failure's code (nothing of the statement kept).
int jPreparedStatement_executeSingleRow(JdbcStmt* s, jobject conn, jobject ps, int64_t* rows);
int jPreparedStatement_execute(JdbcStmt* s, jobject ps, jboolean* out);
int jPreparedStatement_getMetaData(JdbcStmt* s, jobject ps, jobject* out);
int jPreparedStatement_getResultSet(JdbcStmt* s, jobject ps, jobject* out);
int jPreparedStatement_setNull(JdbcStmt* s, jobject ps, int index, int sqlType);
// Text values: length bytes (not NUL-terminated); utf8 chooses how Java reads them.
int jPreparedStatement_setBigDecimal(JdbcStmt* s, jobject ps, int index, const char* text,
                                     int length, int utf8);
int jPreparedStatement_setString(JdbcStmt* s, jobject ps, int index, const char* text, int length,
                                 int utf8);
int jPreparedStatement_setCharacterStream(JdbcStmt* s, jobject ps, int index, const char* text,
                                          int length, int utf8);
// Text of ASCII characters as a value of no type (setObject with
// java.sql.Types.OTHER), which PostgreSQL types from where it goes.
int jPreparedStatement_setUntypedText(JdbcStmt* s, jobject ps, int index, const char* text);
int jPreparedStatement_setBytes(JdbcStmt* s, jobject ps, int index, const void* bytes, int length);
int jPreparedStatement_setBinaryStream(JdbcStmt* s, jobject ps, int index, const void* bytes,
                                       int length);
// Long values as streams the JDBC driver reads straight from their memory,
// which must stay until the statement has run: text of the character set
// (null: the VM's default; "UTF-16LE" for wide text), or bytes. A driver
// that refuses the stream gets the value as setString or setBytes, as the
// wrappers above do.
int jPreparedStatement_setCharacterStreamAt(JdbcStmt* s, jobject ps, int index, const void* data, size_t bytes,
                                            const char* charset);
int jPreparedStatement_setBinaryStreamAt(JdbcStmt* s, jobject ps, int index, const void* data, size_t bytes);
int jPreparedStatement_setBoolean(JdbcStmt* s, jobject ps, int index, int value);
int jPreparedStatement_setByte(JdbcStmt* s, jobject ps, int index, int value);
int jPreparedStatement_setShort(JdbcStmt* s, jobject ps, int index, int value);
int jPreparedStatement_setInt(JdbcStmt* s, jobject ps, int index, int value);
int jPreparedStatement_setLong(JdbcStmt* s, jobject ps, int index, int64_t value);
int jPreparedStatement_setFloat(JdbcStmt* s, jobject ps, int index, float value);
int jPreparedStatement_setDouble(JdbcStmt* s, jobject ps, int index, double value);
int jPreparedStatement_setDate(JdbcStmt* s, jobject ps, int index, const SQL_TIMESTAMP_STRUCT* ts);
int jPreparedStatement_setTime(JdbcStmt* s, jobject ps, int index, const SQL_TIMESTAMP_STRUCT* ts);
int jPreparedStatement_setTimestamp(JdbcStmt* s, jobject ps, int index,
                                    const SQL_TIMESTAMP_STRUCT* ts);

// ---- java.sql.CallableStatement --------------------------------------------------------

int jCallableStatement_registerOutParameter(JdbcStmt* s, jobject cs, int index, int sqlType);
int jCallableStatement_getBoolean(JdbcStmt* s, jobject cs, int index, jboolean* out);
int jCallableStatement_getByte(JdbcStmt* s, jobject cs, int index, jbyte* out);
int jCallableStatement_getShort(JdbcStmt* s, jobject cs, int index, jshort* out);
int jCallableStatement_getInt(JdbcStmt* s, jobject cs, int index, jint* out);
int jCallableStatement_getLong(JdbcStmt* s, jobject cs, int index, jlong* out);
int jCallableStatement_getFloat(JdbcStmt* s, jobject cs, int index, jfloat* out);
int jCallableStatement_getDouble(JdbcStmt* s, jobject cs, int index, jdouble* out);
int jCallableStatement_getString(JdbcStmt* s, jobject cs, int index, char* buf, int* length, int size);
int jCallableStatement_getStringLong(JdbcStmt* s, jobject cs, int index, LongDataCell* cell);
int jCallableStatement_getStringW(JdbcStmt* s, jobject cs, int index, char16_t* buf, int* length,
                                  int size);
int jCallableStatement_getStringLongW(JdbcStmt* s, jobject cs, int index, LongDataCell* cell);
int jCallableStatement_getBytes(JdbcStmt* s, jobject cs, int index, void* buf, int* length, int size);
int jCallableStatement_getBytesLong(JdbcStmt* s, jobject cs, int index, LongDataCell* cell);
// A decimal's plain text (no exponent) into a long text cell; a Java null
// gives the length 0.
int jCallableStatement_getDecimalLong(JdbcStmt* s, jobject cs, int index, LongDataCell* cell);
int jCallableStatement_getDate(JdbcStmt* s, jobject cs, int index, SQLSMALLINT* year,
                               SQLUSMALLINT* month, SQLUSMALLINT* day);
int jCallableStatement_getTime(JdbcStmt* s, jobject cs, int index, SQLUSMALLINT* hour,
                               SQLUSMALLINT* minute, SQLUSMALLINT* second);
int jCallableStatement_getTimestamp(JdbcStmt* s, jobject cs, int index, SQLSMALLINT* year,
                                    SQLUSMALLINT* month, SQLUSMALLINT* day, SQLUSMALLINT* hour,
                                    SQLUSMALLINT* minute, SQLUSMALLINT* second,
                                    SQLUINTEGER* fraction);
int jCallableStatement_wasNull(JdbcStmt* s, jobject cs, jboolean* out);

// ---- java.sql.ResultSet -----------------------------------------------------------------
// The agent reads getCursorName (DRV_GetCursorName), getMetaData (describe
// and catalog results) and close (statement reset, next result). The fetch
// moves whole blocks of rows through RowBlockReader (stmt/j-fetch.cpp), so no
// driver path reads single values with next, the getters and wasNull: the
// connect benchmark times them per call, and the wrapper tests use them.

int jResultSet_getCursorName(JdbcStmt* s, jobject rs, char* buf, int size, uint16_t* length);
int jResultSet_getBoolean(JdbcStmt* s, jobject rs, int index, jboolean* out);
int jResultSet_getByte(JdbcStmt* s, jobject rs, int index, jbyte* out);
int jResultSet_getShort(JdbcStmt* s, jobject rs, int index, jshort* out);
int jResultSet_getInt(JdbcStmt* s, jobject rs, int index, jint* out);
int jResultSet_getFloat(JdbcStmt* s, jobject rs, int index, jfloat* out);
int jResultSet_getDouble(JdbcStmt* s, jobject rs, int index, jdouble* out);
int jResultSet_getString(JdbcStmt* s, jobject rs, int index, char* buf, int* length, int size);
// Decimal values as plain text (no exponent), anything else as getString.
int jResultSet_getString_5(JdbcStmt* s, jobject rs, int index, char* buf, int* length, int size);
int jResultSet_getStringLong(JdbcStmt* s, jobject rs, int index, LongDataCell* cell);
int jResultSet_getStringW(JdbcStmt* s, jobject rs, int index, char16_t* buf, int* length, int size);
int jResultSet_getStringLongW(JdbcStmt* s, jobject rs, int index, LongDataCell* cell);
int jResultSet_getBytes(JdbcStmt* s, jobject rs, int index, void* buf, int* length, int size);
int jResultSet_getBytesLong(JdbcStmt* s, jobject rs, int index, LongDataCell* cell);
int jResultSet_getDate(JdbcStmt* s, jobject rs, int index, SQLSMALLINT* year, SQLUSMALLINT* month,
                       SQLUSMALLINT* day);
int jResultSet_getTime(JdbcStmt* s, jobject rs, int index, SQLUSMALLINT* hour, SQLUSMALLINT* minute,
                       SQLUSMALLINT* second);
int jResultSet_getTimestamp(JdbcStmt* s, jobject rs, int index, SQLSMALLINT* year,
                            SQLUSMALLINT* month, SQLUSMALLINT* day, SQLUSMALLINT* hour,
                            SQLUSMALLINT* minute, SQLUSMALLINT* second, SQLUINTEGER* fraction);
int jResultSet_wasNull(JdbcStmt* s, jobject rs, jboolean* out);
int jResultSet_getMetaData(JdbcStmt* s, jobject rs, jobject* out);
int jResultSet_close(JdbcStmt* s, jobject rs);
int jResultSet_next(JdbcStmt* s, jobject rs, jboolean* out);

// ---- java.sql.ResultSetMetaData ------------------------------------------------------------

int jResultSetMetaData_getColumnCount(JdbcStmt* s, jobject md, jint* out);
int jResultSetMetaData_getColumnDisplaySize(JdbcStmt* s, jobject md, int column, jint* out);
int jResultSetMetaData_getColumnType(JdbcStmt* s, jobject md, int column, jint* out);
int jResultSetMetaData_getPrecision(JdbcStmt* s, jobject md, int column, jint* out);
int jResultSetMetaData_getScale(JdbcStmt* s, jobject md, int column, jint* out);
int jResultSetMetaData_isNullable(JdbcStmt* s, jobject md, int column, jint* out);
int jResultSetMetaData_isCaseSensitive(JdbcStmt* s, jobject md, int column, jboolean* out);
int jResultSetMetaData_isAutoIncrement(JdbcStmt* s, jobject md, int column, jboolean* out);
// New text (malloc) the caller frees; never null when the result is 0.
int jResultSetMetaData_getColumnLabel(JdbcStmt* s, jobject md, int column, char** out);
int jResultSetMetaData_getColumnName(JdbcStmt* s, jobject md, int column, char** out);
int jResultSetMetaData_getColumnTypeName(JdbcStmt* s, jobject md, int column, char** out);
int jResultSetMetaData_isReadOnly(JdbcStmt* s, jobject md, int column, jboolean* out);
int jResultSetMetaData_isWritable(JdbcStmt* s, jobject md, int column, jboolean* out);
// The describe (stmt/j-desc.cpp) and the catalog results read the metadata;
// getColumnName and getColumnLabelBuf have no caller there (the wrapper
// tests use them).
// strncpy-style copy into 40 bytes: NUL-padded, unterminated at 40 bytes or more.
int jResultSetMetaData_getColumnLabelBuf(JdbcStmt* s, jobject md, int column, char* buf40);

// ---- java.sql.DatabaseMetaData ------------------------------------------------------------------

int jDatabaseMetaData_callString(JdbcConn* c, jobject md, const char* method, char* buf, int size);
int jDatabaseMetaData_callBoolean(JdbcConn* c, jobject md, const char* method, jboolean* out);
int jDatabaseMetaData_callInt(JdbcConn* c, jobject md, const char* method, jint* out);
int jDatabaseMetaData_supportsConvert(JdbcConn* c, jobject md, jboolean* out, int fromType,
                                      int toType);
int jDatabaseMetaData_supportsTransactionIsolationLevel(JdbcConn* c, jobject md, jboolean* out,
                                                        int level);
// types is changed in place (split at commas).
int jDatabaseMetaData_getTables(JdbcStmt* s, jobject md, const char* catalog, const char* schema,
                                const char* table, char* types, jobject* out);
int jDatabaseMetaData_getCatalogs(JdbcStmt* s, jobject md, jobject* out);
int jDatabaseMetaData_getSchemas(JdbcStmt* s, jobject md, jobject* out);
int jDatabaseMetaData_getTableTypes(JdbcStmt* s, jobject md, jobject* out);
int jDatabaseMetaData_getColumns(JdbcStmt* s, jobject md, const char* catalog, const char* schema,
                                 const char* table, const char* column, jobject* out);
int jDatabaseMetaData_getProcedureColumns(JdbcStmt* s, jobject md, const char* catalog,
                                          const char* schema, const char* procedure,
                                          const char* column, jobject* out);
int jDatabaseMetaData_getProcedures(JdbcStmt* s, jobject md, const char* catalog,
                                    const char* schema, const char* procedure, jobject* out);
int jDatabaseMetaData_getTablePrivileges(JdbcStmt* s, jobject md, const char* catalog,
                                         const char* schema, const char* table, jobject* out);
int jDatabaseMetaData_getColumnPrivileges(JdbcStmt* s, jobject md, const char* catalog,
                                          const char* schema, const char* table,
                                          const char* column, jobject* out);
int jDatabaseMetaData_getIndexInfo(JdbcStmt* s, jobject md, const char* catalog, const char* schema,
                                   const char* table, int unique, int approximate, jobject* out);
int jDatabaseMetaData_getPrimaryKeys(JdbcStmt* s, jobject md, const char* catalog,
                                     const char* schema, const char* table, jobject* out);
int jDatabaseMetaData_getVersionColumns(JdbcStmt* s, jobject md, const char* catalog,
                                        const char* schema, const char* table, jobject* out);
int jDatabaseMetaData_getBestRowIdentifier(JdbcStmt* s, jobject md, const char* catalog,
                                           const char* schema, const char* table, int scope,
                                           int nullable, jobject* out);
int jDatabaseMetaData_getTypeInfo(JdbcStmt* s, jobject md, jobject* out);
int jDatabaseMetaData_getCrossReference(JdbcStmt* s, jobject md, const char* parentCatalog,
                                        const char* parentSchema, const char* parentTable,
                                        const char* foreignCatalog, const char* foreignSchema,
                                        const char* foreignTable, jobject* out);
int jDatabaseMetaData_getImportedKeys(JdbcStmt* s, jobject md, const char* catalog,
                                      const char* schema, const char* table, jobject* out);
int jDatabaseMetaData_getExportedKeys(JdbcStmt* s, jobject md, const char* catalog,
                                      const char* schema, const char* table, jobject* out);
// String[] of the comma-separated table types (quotes dropped); no array
// for the empty text. text is changed in place.
int jNewStringArray(JdbcStmt* s, char* text, jobjectArray* out);

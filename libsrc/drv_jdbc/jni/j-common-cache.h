// Classes and method ids resolved once per VM: global class references and
// the ids of the methods the wrappers call, built at the first server open
// and dropped at the last server close. Interface and superclass ids apply
// to every object of an implementing class, so the wrappers need no lookup
// per call; an entry that could not be resolved is looked up by name on the
// object's class at each call instead.
#pragma once
#include <jni.h>

// Each row pairs an id with a JNI class name in slash form. The list is expanded by passing a
// macro as X, so a class is added by adding one row; each row but the last must end in a backslash
// or the list stops there. The zandorix/support rows name no class of the Java platform.
// j-common-cls.cpp defines those from bytes, NativeInput and ResultColumns as a side effect of
// loading RowBlockReader, so resolving them before that load can succeed only if the VM already
// knows them.
#define ZDX_JCLASSES(X)                                         \
    X(String, "java/lang/String")                               \
    X(Throwable, "java/lang/Throwable")                         \
    X(SQLException, "java/sql/SQLException")                    \
    X(SQLWarning, "java/sql/SQLWarning")                        \
    X(SQLFeatureNotSupportedException, "java/sql/SQLFeatureNotSupportedException") \
    X(SQLNonTransientConnectionException, "java/sql/SQLNonTransientConnectionException") \
    X(AbstractMethodError, "java/lang/AbstractMethodError")     \
    X(NullPointerException, "java/lang/NullPointerException")   \
    X(BigDecimal, "java/math/BigDecimal")                       \
    X(SqlDate, "java/sql/Date")                                 \
    X(SqlTime, "java/sql/Time")                                 \
    X(SqlTimestamp, "java/sql/Timestamp")                       \
    X(UtilDate, "java/util/Date")                               \
    X(ByteArrayInputStream, "java/io/ByteArrayInputStream")     \
    X(StringReader, "java/io/StringReader")                     \
    X(Properties, "java/util/Properties")                       \
    X(URL, "java/net/URL")                                      \
    X(ClassLoader, "java/lang/ClassLoader")                     \
    X(Driver, "java/sql/Driver")                                \
    X(DataSource, "javax/sql/DataSource")                       \
    X(ConnectionPoolDataSource, "javax/sql/ConnectionPoolDataSource") \
    X(XADataSource, "javax/sql/XADataSource")                   \
    X(XAConnection, "javax/sql/XAConnection")                   \
    X(XAResource, "javax/transaction/xa/XAResource")            \
    X(XAException, "javax/transaction/xa/XAException")          \
    X(Xid, "javax/transaction/xa/Xid")                          \
    X(XAXid, "zandorix/support/XAXid")                          \
    X(Connection, "java/sql/Connection")                        \
    X(Statement, "java/sql/Statement")                          \
    X(PreparedStatement, "java/sql/PreparedStatement")          \
    X(CallableStatement, "java/sql/CallableStatement")          \
    X(ResultSet, "java/sql/ResultSet")                          \
    X(ResultSetMetaData, "java/sql/ResultSetMetaData")          \
    X(DatabaseMetaData, "java/sql/DatabaseMetaData")              \
    X(RowBlockReader, "zandorix/support/RowBlockReader")        \
    X(NativeInput, "zandorix/support/NativeInput")              \
    X(ResultColumns, "zandorix/support/ResultColumns")

// JNI writes an object type as L, the slash-separated name and a closing semicolon, and that
// semicolon belongs to the descriptor even at the end of a signature. The compiler joins adjacent
// string literals, so "(" ZDX_S ")V" becomes (Ljava/lang/String;)V, a method that takes one String
// and returns nothing. Names in the class list are bare, without the L and the semicolon, so this
// form does not fit there.
#define ZDX_S "Ljava/lang/String;"
// Three Strings in, a ResultSet out. Metadata calls whose arguments are just three strings share
// it, getPrimaryKeys and getImportedKeys among them. A JNI lookup matches the whole descriptor,
// return type included, so a method with further arguments needs its own text: getIndexInfo adds
// ZZ for two booleans and cannot use this macro.
#define ZDX_S3 "(" ZDX_S ZDX_S ZDX_S ")Ljava/sql/ResultSet;"
// The same shape with a fourth String, as getColumns needs. getTables has four arguments too, but
// its last one is a String array, written "[" ZDX_S, so its row spells the signature out. Using
// this macro there would still compile, and the method would then not be found at run time.
#define ZDX_S4 "(" ZDX_S ZDX_S ZDX_S ZDX_S ")Ljava/sql/ResultSet;"
// Has no parentheses, so it can stand as an argument or as part of a return type.
// XAResource_commit builds (Ljavax/transaction/xa/Xid;Z)V from it, and XAResource_recover puts a
// bracket in front to get (I)[Ljavax/transaction/xa/Xid;, which takes an int and returns an array
// of Xid.
#define ZDX_XID "Ljavax/transaction/xa/Xid;"

// id, class, name, signature
#define ZDX_JMETHODS(X)                                                              \
    X(String_initChars, String, "<init>", "([C)V")                                   \
    X(String_initLatin1, String, "<init>", "([BI)V")                                 \
    X(Throwable_getMessage, Throwable, "getMessage", "()" ZDX_S)                     \
    X(Throwable_toString, Throwable, "toString", "()" ZDX_S)                         \
    X(Throwable_getCause, Throwable, "getCause", "()Ljava/lang/Throwable;")          \
    X(SQLException_getSQLState, SQLException, "getSQLState", "()" ZDX_S)             \
    X(SQLException_getErrorCode, SQLException, "getErrorCode", "()I")                \
    X(BigDecimal_init, BigDecimal, "<init>", "(" ZDX_S ")V")                         \
    X(BigDecimal_toPlainString, BigDecimal, "toPlainString", "()" ZDX_S)             \
    X(SqlDate_init, SqlDate, "<init>", "(III)V")                                     \
    X(SqlTime_init, SqlTime, "<init>", "(III)V")                                     \
    X(SqlTimestamp_init, SqlTimestamp, "<init>", "(IIIIIII)V")                       \
    X(SqlTimestamp_getNanos, SqlTimestamp, "getNanos", "()I")                        \
    X(UtilDate_getYear, UtilDate, "getYear", "()I")                                  \
    X(UtilDate_getMonth, UtilDate, "getMonth", "()I")                                \
    X(UtilDate_getDate, UtilDate, "getDate", "()I")                                  \
    X(UtilDate_getHours, UtilDate, "getHours", "()I")                                \
    X(UtilDate_getMinutes, UtilDate, "getMinutes", "()I")                            \
    X(UtilDate_getSeconds, UtilDate, "getSeconds", "()I")                            \
    X(ByteArrayInputStream_init, ByteArrayInputStream, "<init>", "([B)V")            \
    X(StringReader_init, StringReader, "<init>", "(" ZDX_S ")V")                     \
    X(Properties_init, Properties, "<init>", "()V")                                  \
    X(Properties_setProperty, Properties, "setProperty",                             \
      "(" ZDX_S ZDX_S ")Ljava/lang/Object;")                                         \
    X(URL_init, URL, "<init>", "(" ZDX_S ")V")                                       \
    X(ClassLoader_loadClass, ClassLoader, "loadClass", "(" ZDX_S ")Ljava/lang/Class;") \
    X(Driver_connect, Driver, "connect",                                             \
      "(" ZDX_S "Ljava/util/Properties;)Ljava/sql/Connection;")                      \
    X(XAConnection_getConnection, XAConnection, "getConnection", "()Ljava/sql/Connection;") \
    X(XAConnection_getXAResource, XAConnection, "getXAResource",                     \
      "()Ljavax/transaction/xa/XAResource;")                                         \
    X(XAResource_commit, XAResource, "commit", "(" ZDX_XID "Z)V")                    \
    X(XAResource_end, XAResource, "end", "(" ZDX_XID "I)V")                          \
    X(XAResource_start, XAResource, "start", "(" ZDX_XID "I)V")                      \
    X(XAResource_forget, XAResource, "forget", "(" ZDX_XID ")V")                     \
    X(XAResource_rollback, XAResource, "rollback", "(" ZDX_XID ")V")                 \
    X(XAResource_prepare, XAResource, "prepare", "(" ZDX_XID ")I")                   \
    X(XAResource_recover, XAResource, "recover", "(I)[" ZDX_XID)                     \
    X(Xid_getFormatId, Xid, "getFormatId", "()I")                                    \
    X(Xid_getGlobalTransactionId, Xid, "getGlobalTransactionId", "()[B")             \
    X(Xid_getBranchQualifier, Xid, "getBranchQualifier", "()[B")                     \
    X(XAXid_init, XAXid, "<init>", "(I[B[B)V")                                       \
    X(Connection_getMetaData, Connection, "getMetaData", "()Ljava/sql/DatabaseMetaData;") \
    X(Connection_getAutoCommit, Connection, "getAutoCommit", "()Z")                  \
    X(Connection_isClosed, Connection, "isClosed", "()Z")                            \
    X(Connection_getTransactionIsolation, Connection, "getTransactionIsolation", "()I") \
    X(Connection_getCatalog, Connection, "getCatalog", "()" ZDX_S)                   \
    X(Connection_getSchema, Connection, "getSchema", "()" ZDX_S)                     \
    X(Connection_createStatement, Connection, "createStatement", "()Ljava/sql/Statement;") \
    X(Connection_prepareStatement, Connection, "prepareStatement",                    \
      "(" ZDX_S ")Ljava/sql/PreparedStatement;")                                     \
    X(Connection_prepareCall, Connection, "prepareCall",                             \
      "(" ZDX_S ")Ljava/sql/CallableStatement;")                                     \
    X(Connection_commit, Connection, "commit", "()V")                                \
    X(Connection_rollback, Connection, "rollback", "()V")                            \
    X(Connection_setAutoCommit, Connection, "setAutoCommit", "(Z)V")                 \
    X(Connection_setReadOnly, Connection, "setReadOnly", "(Z)V")                     \
    X(Connection_setCatalog, Connection, "setCatalog", "(" ZDX_S ")V")               \
    X(Connection_setTransactionIsolation, Connection, "setTransactionIsolation", "(I)V") \
    X(Connection_nativeSQL, Connection, "nativeSQL", "(" ZDX_S ")" ZDX_S)            \
    X(Statement_execute, Statement, "execute", "(" ZDX_S ")Z")                       \
    X(Statement_close, Statement, "close", "()V")                                    \
    X(Statement_getMoreResults, Statement, "getMoreResults", "()Z")                  \
    X(Statement_getUpdateCount, Statement, "getUpdateCount", "()I")                  \
    X(Statement_setCursorName, Statement, "setCursorName", "(" ZDX_S ")V")           \
    X(Statement_getQueryTimeout, Statement, "getQueryTimeout", "()I")                \
    X(Statement_setQueryTimeout, Statement, "setQueryTimeout", "(I)V")               \
    X(Statement_setMaxRows, Statement, "setMaxRows", "(I)V")                         \
    X(ResultSet_setFetchSize, ResultSet, "setFetchSize", "(I)V")                     \
    X(Statement_getResultSet, Statement, "getResultSet", "()Ljava/sql/ResultSet;")   \
    X(Statement_cancel, Statement, "cancel", "()V")                                  \
    X(Statement_setFetchSize, Statement, "setFetchSize", "(I)V")                     \
    X(Statement_clearBatch, Statement, "clearBatch", "()V")                          \
    X(PreparedStatement_addBatch, PreparedStatement, "addBatch", "()V")              \
    X(PreparedStatement_clearParameters, PreparedStatement, "clearParameters", "()V") \
    X(PreparedStatement_execute, PreparedStatement, "execute", "()Z")                \
    X(PreparedStatement_getMetaData, PreparedStatement, "getMetaData",               \
      "()Ljava/sql/ResultSetMetaData;")                                              \
    X(PreparedStatement_setNull, PreparedStatement, "setNull", "(II)V")              \
    X(PreparedStatement_setBigDecimal, PreparedStatement, "setBigDecimal",           \
      "(ILjava/math/BigDecimal;)V")                                                  \
    X(PreparedStatement_setString, PreparedStatement, "setString", "(I" ZDX_S ")V")  \
    X(PreparedStatement_setObjectTyped, PreparedStatement, "setObject",             \
      "(ILjava/lang/Object;I)V")                                                     \
    X(PreparedStatement_setCharacterStream, PreparedStatement, "setCharacterStream", \
      "(ILjava/io/Reader;I)V")                                                       \
    X(PreparedStatement_setBytes, PreparedStatement, "setBytes", "(I[B)V")           \
    X(PreparedStatement_setBinaryStream, PreparedStatement, "setBinaryStream",       \
      "(ILjava/io/InputStream;I)V")                                                  \
    X(PreparedStatement_setBoolean, PreparedStatement, "setBoolean", "(IZ)V")        \
    X(PreparedStatement_setByte, PreparedStatement, "setByte", "(IB)V")              \
    X(PreparedStatement_setShort, PreparedStatement, "setShort", "(IS)V")            \
    X(PreparedStatement_setInt, PreparedStatement, "setInt", "(II)V")                \
    X(PreparedStatement_setLong, PreparedStatement, "setLong", "(IJ)V")              \
    X(PreparedStatement_setFloat, PreparedStatement, "setFloat", "(IF)V")            \
    X(PreparedStatement_setDouble, PreparedStatement, "setDouble", "(ID)V")          \
    X(PreparedStatement_setDate, PreparedStatement, "setDate", "(ILjava/sql/Date;)V") \
    X(PreparedStatement_setTime, PreparedStatement, "setTime", "(ILjava/sql/Time;)V") \
    X(PreparedStatement_setTimestamp, PreparedStatement, "setTimestamp",             \
      "(ILjava/sql/Timestamp;)V")                                                    \
    X(CallableStatement_registerOutParameter, CallableStatement, "registerOutParameter", "(II)V") \
    X(CallableStatement_getBoolean, CallableStatement, "getBoolean", "(I)Z")         \
    X(CallableStatement_getByte, CallableStatement, "getByte", "(I)B")               \
    X(CallableStatement_getShort, CallableStatement, "getShort", "(I)S")             \
    X(CallableStatement_getInt, CallableStatement, "getInt", "(I)I")                 \
    X(CallableStatement_getLong, CallableStatement, "getLong", "(I)J")               \
    X(CallableStatement_getFloat, CallableStatement, "getFloat", "(I)F")             \
    X(CallableStatement_getDouble, CallableStatement, "getDouble", "(I)D")           \
    X(CallableStatement_getString, CallableStatement, "getString", "(I)" ZDX_S)      \
    X(CallableStatement_getBytes, CallableStatement, "getBytes", "(I)[B")            \
    X(CallableStatement_getBigDecimal, CallableStatement, "getBigDecimal",           \
      "(I)Ljava/math/BigDecimal;")                                                   \
    X(CallableStatement_getDate, CallableStatement, "getDate", "(I)Ljava/sql/Date;") \
    X(CallableStatement_getTime, CallableStatement, "getTime", "(I)Ljava/sql/Time;") \
    X(CallableStatement_getTimestamp, CallableStatement, "getTimestamp",             \
      "(I)Ljava/sql/Timestamp;")                                                     \
    X(CallableStatement_wasNull, CallableStatement, "wasNull", "()Z")                \
    X(ResultSet_getCursorName, ResultSet, "getCursorName", "()" ZDX_S)               \
    X(ResultSet_getBoolean, ResultSet, "getBoolean", "(I)Z")                         \
    X(ResultSet_getByte, ResultSet, "getByte", "(I)B")                               \
    X(ResultSet_getShort, ResultSet, "getShort", "(I)S")                             \
    X(ResultSet_getInt, ResultSet, "getInt", "(I)I")                                 \
    X(ResultSet_getFloat, ResultSet, "getFloat", "(I)F")                             \
    X(ResultSet_getDouble, ResultSet, "getDouble", "(I)D")                           \
    X(ResultSet_getString, ResultSet, "getString", "(I)" ZDX_S)                      \
    X(ResultSet_getObject, ResultSet, "getObject", "(I)Ljava/lang/Object;")          \
    X(ResultSet_getBytes, ResultSet, "getBytes", "(I)[B")                            \
    X(ResultSet_getDate, ResultSet, "getDate", "(I)Ljava/sql/Date;")                 \
    X(ResultSet_getTime, ResultSet, "getTime", "(I)Ljava/sql/Time;")                 \
    X(ResultSet_getTimestamp, ResultSet, "getTimestamp", "(I)Ljava/sql/Timestamp;")  \
    X(ResultSet_wasNull, ResultSet, "wasNull", "()Z")                                \
    X(ResultSet_getMetaData, ResultSet, "getMetaData", "()Ljava/sql/ResultSetMetaData;") \
    X(ResultSet_close, ResultSet, "close", "()V")                                    \
    X(ResultSet_next, ResultSet, "next", "()Z")                                      \
    X(RSMD_getColumnCount, ResultSetMetaData, "getColumnCount", "()I")               \
    X(RSMD_getColumnDisplaySize, ResultSetMetaData, "getColumnDisplaySize", "(I)I")  \
    X(RSMD_getColumnType, ResultSetMetaData, "getColumnType", "(I)I")                \
    X(RSMD_getPrecision, ResultSetMetaData, "getPrecision", "(I)I")                  \
    X(RSMD_getScale, ResultSetMetaData, "getScale", "(I)I")                          \
    X(RSMD_isNullable, ResultSetMetaData, "isNullable", "(I)I")                      \
    X(RSMD_isCaseSensitive, ResultSetMetaData, "isCaseSensitive", "(I)Z")            \
    X(RSMD_isAutoIncrement, ResultSetMetaData, "isAutoIncrement", "(I)Z")            \
    X(RSMD_getColumnLabel, ResultSetMetaData, "getColumnLabel", "(I)" ZDX_S)         \
    X(RSMD_getColumnName, ResultSetMetaData, "getColumnName", "(I)" ZDX_S)           \
    X(RSMD_getColumnTypeName, ResultSetMetaData, "getColumnTypeName", "(I)" ZDX_S)   \
    X(RSMD_isReadOnly, ResultSetMetaData, "isReadOnly", "(I)Z")                      \
    X(RSMD_isWritable, ResultSetMetaData, "isWritable", "(I)Z")                      \
    X(DBMD_supportsConvert, DatabaseMetaData, "supportsConvert", "(II)Z")            \
    X(DBMD_supportsTransactionIsolationLevel, DatabaseMetaData,                      \
      "supportsTransactionIsolationLevel", "(I)Z")                                   \
    X(DBMD_getTables, DatabaseMetaData, "getTables",                                 \
      "(" ZDX_S ZDX_S ZDX_S "[" ZDX_S ")Ljava/sql/ResultSet;")                       \
    X(DBMD_getCatalogs, DatabaseMetaData, "getCatalogs", "()Ljava/sql/ResultSet;")   \
    X(DBMD_getSchemas, DatabaseMetaData, "getSchemas", "()Ljava/sql/ResultSet;")     \
    X(DBMD_getTableTypes, DatabaseMetaData, "getTableTypes", "()Ljava/sql/ResultSet;") \
    X(DBMD_getColumns, DatabaseMetaData, "getColumns", ZDX_S4)                       \
    X(DBMD_getProcedureColumns, DatabaseMetaData, "getProcedureColumns", ZDX_S4)     \
    X(DBMD_getProcedures, DatabaseMetaData, "getProcedures", ZDX_S3)                 \
    X(DBMD_getTablePrivileges, DatabaseMetaData, "getTablePrivileges", ZDX_S3)       \
    X(DBMD_getColumnPrivileges, DatabaseMetaData, "getColumnPrivileges", ZDX_S4)     \
    X(DBMD_getIndexInfo, DatabaseMetaData, "getIndexInfo",                           \
      "(" ZDX_S ZDX_S ZDX_S "ZZ)Ljava/sql/ResultSet;")                               \
    X(DBMD_getPrimaryKeys, DatabaseMetaData, "getPrimaryKeys", ZDX_S3)               \
    X(DBMD_getVersionColumns, DatabaseMetaData, "getVersionColumns", ZDX_S3)         \
    X(DBMD_getBestRowIdentifier, DatabaseMetaData, "getBestRowIdentifier",           \
      "(" ZDX_S ZDX_S ZDX_S "IZ)Ljava/sql/ResultSet;")                               \
    X(DBMD_getTypeInfo, DatabaseMetaData, "getTypeInfo", "()Ljava/sql/ResultSet;")   \
    X(DBMD_getCrossReference, DatabaseMetaData, "getCrossReference",                 \
      "(" ZDX_S ZDX_S ZDX_S ZDX_S ZDX_S ZDX_S ")Ljava/sql/ResultSet;")               \
    X(DBMD_getImportedKeys, DatabaseMetaData, "getImportedKeys", ZDX_S3)             \
    X(DBMD_getExportedKeys, DatabaseMetaData, "getExportedKeys", ZDX_S3)             \
    X(RowBlockReader_init, RowBlockReader, "<init>", "(Ljava/sql/ResultSet;[ILjava/lang/String;II)V") \
    X(RowBlockReader_read, RowBlockReader, "read", "(III)I")                         \
    X(RowBlockReader_left, RowBlockReader, "left", "(IJ)J")                          \
    X(RowBlockReader_piece, RowBlockReader, "piece", "(ILjava/nio/ByteBuffer;)I")     \
    X(RowBlockReader_release, RowBlockReader, "release", "()V")                      \
    X(RowBlockReader_reset, RowBlockReader, "reset", "(Ljava/sql/ResultSet;II)V")     \
    X(NativeInput_init, NativeInput, "<init>", "(Ljava/nio/ByteBuffer;)V")

// Static methods: id, class, name, signature.
#define ZDX_JSTATICS(X)                                                              \
    X(RowBlockReader_setTemporal, RowBlockReader, "setTemporal",                     \
      "(Ljava/sql/PreparedStatement;IIIIIIIIIZ)I")                                   \
    X(RowBlockReader_executeBatch, RowBlockReader, "executeBatch",                   \
      "(Ljava/sql/Connection;Ljava/sql/PreparedStatement;)J")                        \
    X(RowBlockReader_executeSingleRow, RowBlockReader, "executeSingleRow",           \
      "(Ljava/sql/Connection;Ljava/sql/PreparedStatement;)J")                        \
    X(RowBlockReader_heapShortage, RowBlockReader, "heapShortage",                   \
      "(Ljava/lang/Throwable;JJ)Ljava/lang/Throwable;")                              \
    X(NativeInput_reader, NativeInput, "reader", "(Ljava/nio/ByteBuffer;" ZDX_S ")Ljava/io/Reader;") \
    X(NativeInput_units, NativeInput, "units", "(Ljava/nio/ByteBuffer;" ZDX_S ")I")   \
    X(ResultColumns_describe, ResultColumns, "describe",                             \
      "(Ljava/sql/ResultSetMetaData;I)[B")

// Fields read directly: id, class, name, signature.
#define ZDX_JFIELDS(X)                                                   \
    X(RowBlockReader_ints, RowBlockReader, "ints", "[I")                 \
    X(RowBlockReader_longs, RowBlockReader, "longs", "[J")               \
    X(RowBlockReader_nulls, RowBlockReader, "nulls", "[B")               \
    X(RowBlockReader_bytes, RowBlockReader, "bytes", "[B")               \
    X(RowBlockReader_chars, RowBlockReader, "chars", "[C")               \
    X(RowBlockReader_byteCount, RowBlockReader, "byteCount", "I")        \
    X(RowBlockReader_charCount, RowBlockReader, "charCount", "I")        \
    X(RowBlockReader_atEnd, RowBlockReader, "atEnd", "Z")                \
    X(RowBlockReader_failure, RowBlockReader, "failure", "Ljava/lang/Throwable;") \
    X(RowBlockReader_deferred, RowBlockReader, "deferred", "Z")          \
    X(RowBlockReader_widest, RowBlockReader, "widest", "J")              \
    X(XAException_errorCode, XAException, "errorCode", "I")

// Values start at 0 and have no gaps, so an id can index an array of JC_COUNT elements. JC_COUNT
// must stay last, because it gets its value from the rows before it, and it is not itself a class
// id. The enum converts to int without a cast but int does not convert back, so a loop over the
// ids has to cast its counter.
enum JClassId : int {
// Pastes the id behind JC_ and ignores the class name, so X(URL, "java/net/URL") turns into the
// enumerator JC_URL. The comma at the end separates it from the next row. An id used in two rows
// gives the same enumerator twice and stops the build.
#define ZDX_JC_ENUM(id, name) JC_##id,
    // Row order fixes the values: JC_String is 0, JC_Throwable is 1, JC_ResultColumns is 36 and
    // JC_COUNT is 37. A row inserted in the middle moves the ones behind it, so code must use the
    // enumerators and not stored numbers, and sources built against the old list must be rebuilt.
    ZDX_JCLASSES(ZDX_JC_ENUM)
#undef ZDX_JC_ENUM
    JC_COUNT
};

// Ids for constructors and instance methods; static methods have their own enum because JNI looks
// them up and calls them through different functions. The enumerators are compile-time constants,
// so they can be template arguments, as in jNew<JM_URL_init> in j-common-cls.cpp. The compiler
// checks only the id: a misspelt method name or signature in a row builds without complaint and
// shows up only when the entry fails to resolve in the VM.
enum JMethodId : int {
// Takes four parameters because the rows have four, though only the id is used. A signature made
// of several literals, such as "(" ZDX_S ")V", still counts as one argument, since no comma stands
// between its pieces. A comma put there by mistake would give the row a fifth argument and break
// the build.
#define ZDX_JM_ENUM(id, cls, name, sig) JM_##id,
    // The first values are JM_String_initChars 0 and JM_String_initLatin1 1. Both rows name the
    // method "<init>", which is why the id and not the Java name must be unique. The id need not
    // repeat the class either: the row RSMD_getScale belongs to ResultSetMetaData and becomes
    // JM_RSMD_getScale. The last row, NativeInput_init, has the value JM_COUNT - 1.
    ZDX_JMETHODS(ZDX_JM_ENUM)
#undef ZDX_JM_ENUM
    JM_COUNT
};

// A separate type from JMethodId, so passing a static id where an instance method is expected does
// not compile. That matters because JNI gives both kinds the same jmethodID type, and an id from
// GetStaticMethodID must go to the CallStatic functions together with a class, not to a call on an
// object. The rows belong to the support classes RowBlockReader, NativeInput and ResultColumns.
enum JStaticId : int {
// The JS_ prefix is needed because these enums are unscoped: their enumerators share one
// namespace, and without different prefixes the COUNT entries would collide.
#define ZDX_JS_ENUM(id, cls, name, sig) JS_##id,
    // Gives JS_RowBlockReader_setTemporal the value 0 and JS_ResultColumns_describe the value 6,
    // with JS_COUNT at 7. These numbers overlap those of the other enums, so an id means something
    // only together with its type.
    ZDX_JSTATICS(ZDX_JS_ENUM)
#undef ZDX_JS_ENUM
    JS_COUNT
};

enum JFieldId : int {
// Same pattern as for the methods: four parameters to match the rows, of which the id alone
// reaches the enum.
#define ZDX_JF_ENUM(id, cls, name, sig) JF_##id,
    // Runs from JF_RowBlockReader_ints at 0 to JF_RowBlockReader_widest at 10, then
    // JF_XAException_errorCode at 11, the one field here that belongs to a class of the Java
    // platform. JF_COUNT is 12.
    ZDX_JFIELDS(ZDX_JF_ENUM)
#undef ZDX_JF_ENUM
    JF_COUNT
};

// The run-time form of a method row, holding what is needed to look the method up by name. The row
// XAResource_commit corresponds to JC_XAResource, "commit" and "(Ljavax/transaction/xa/Xid;Z)V".
// The struct owns nothing: a copy shares the two strings, and nobody frees them through it.
struct JMethodDef {
    // Has the type JClassId, so the class of a method row must also have a row in ZDX_JCLASSES.
    // For an interface method this is the interface, not the class of the driver's object.
    JClassId cls;
    // The Java name, which does not identify a method by itself. PreparedStatement_setObjectTyped
    // has the name "setObject" and is told from its overloads by the signature. Constructors use
    // the special name "<init>" and are run through NewObject, not through a call on an existing
    // object.
    const char* name;
    // Argument types in parentheses, then the return type, with no separators between them.
    // "(ILjava/io/Reader;I)V" reads as int, Reader, int, returning void. The C++ arguments of a
    // call must match this in number, order and width, as JNI's variadic calls do not check them:
    // a J needs a 64-bit jlong, and a plain int in its place is undefined behaviour.
    const char* sig;
};

// Pass an id below JC_COUNT. The names in the class list have slashes, as FindClass and
// DefineClass take them, while Java's ClassLoader.loadClass, which has its own row among the
// methods, expects dots: java/sql/Driver has to become java.sql.Driver before it goes there.
const char* jClassName(JClassId id);
// Returns a reference, so there is no null answer for an unknown id: the argument must be a real
// method id, and JM_COUNT is not one. It takes instance methods and constructors only; a JStaticId
// or JFieldId does not convert to its parameter type.
const JMethodDef& jMethodDef(JMethodId id);
// The cached global class reference, or null.
jclass jCachedClass(JClassId id);
// The cached id, or null.
jmethodID jCachedMethod(JMethodId id);
// The cached static method id, or null.
jmethodID jCachedStatic(JStaticId id);
// The cached field id, or null.
jfieldID jCachedField(JFieldId id);
// Resolves every class and method; entries that fail stay null (their
// exceptions are cleared). Returns the number of entries left unresolved.
int jCacheInit(JNIEnv* env);
// Deletes the global references and forgets every id.
void jCacheClear(JNIEnv* env);

// The Statement and PreparedStatement calls that change what the
// connection does next (the JNI call layer's conventions: jni/j-common-wrap.h).
#pragma once
#include <jni.h>
#include <sqltypes.h>

#include <cstddef>

struct JdbcStmt;

// The serial value of the last insert, through a class of the statement's
// driver loaded by name: ER_GENERAL, nothing posted, when the driver has none;
// ER_SYNTAX after a failed call.
int jStatement_getSerial(JdbcStmt* s, jobject stmt, jint* out);

// Long values as streams the JDBC driver reads: a Java string's characters
// (length bytes of text, utf8 choosing how Java reads them) or a byte
// array's bytes; the *At forms straight from memory, which must stay until
// the statement has run: text of the character set (null: the VM's
// default; "UTF-16LE" for wide text), or bytes. A driver that refuses a
// stream gets the value as setString or setBytes, and so does every later
// value of its connection.
int jPreparedStatement_setCharacterStream(JdbcStmt* s, jobject ps, int index, const char* text, int length, int utf8);
int jPreparedStatement_setBinaryStream(JdbcStmt* s, jobject ps, int index, const void* bytes, int length);
int jPreparedStatement_setCharacterStreamAt(JdbcStmt* s, jobject ps, int index, const void* data, size_t bytes,
                                            const char* charset);
int jPreparedStatement_setBinaryStreamAt(JdbcStmt* s, jobject ps, int index, const void* data, size_t bytes);

// A date, time or timestamp parameter: as java.time values (their calendar
// is the one the fetch reads with) until the connection's driver once
// refuses them, then through setDate, setTime or setTimestamp.
enum class JTemporal { Date, Time, Timestamp };
int jPreparedStatement_setTemporal(JdbcStmt* s, jobject ps, int index, JTemporal kind, const SQL_TIMESTAMP_STRUCT* ts);

// The Statement and PreparedStatement calls that change what the connection
// does next: values as streams while the JDBC driver takes them, dates and
// times as java.time values until it refuses them, and the serial value
// through a class of the connection's driver.
#include "drv_jdbc/stmt/j-stmtcalls.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/stmt/j-exec.h"

namespace {

// The pending Java failure's code, else `otherwise`.
int failedOr(JdbcStmt* s, int otherwise)
{
    const int rc = jFail(s);
    return rc ? rc : otherwise;
}

// A value as the stream made by `stream` while the connection's JDBC driver
// takes streams (*takes); from its first refusal on, for the whole
// connection, as `plain` makes it. stream(env, obj, units) makes the stream
// and its length, or leaves obj null with a Java failure pending; it returns
// 0, or a code to end with.
template <JMethodId Setter, class Stream, class Plain>
int streamElse(JdbcStmt* s, jobject ps, int index, int JdbcConn::*takes, Stream stream, Plain plain)
{
    JNIEnv* env = jCtxEnv(s);
    JdbcConn* conn = s->js_conn;
    if (conn && conn->*takes && ps) {
        JLocal<jobject> obj(env);
        jint units = 0;
        if (int rc = stream(env, obj, units)) return rc;
        if (!obj) return jFail(s);
        if (jCallUntraced<Setter>(s, ps, index, obj, units) == 0) return 0;
        // The driver refuses streams: values go whole from now on.
        env->ExceptionClear();
        conn->*takes = 0;
    }
    return plain();
}

// A direct buffer over memory of the statement's parameters.
jobject nativeBuffer(JNIEnv* env, const void* data, size_t bytes)
{
    static const char kEmpty = 0;
    return env->NewDirectByteBuffer(const_cast<void*>(data ? data : &kEmpty), static_cast<jlong>(data ? bytes : 0));
}

}  // namespace

int jPreparedStatement_setCharacterStream(JdbcStmt* s, jobject ps, int index, const char* text, int length, int utf8)
{
    jTraceRow<JM_PreparedStatement_setCharacterStream>(index);
    JNIEnv* env = jCtxEnv(s);
    JLocal<jstring> str(env);
    if (int rc = jValueString(s, text, length, utf8, str)) return rc;
    // A character stream carries every character of the value; a stream of
    // bytes would pass through a byte encoding first.
    return streamElse<JM_PreparedStatement_setCharacterStream>(
        s, ps, index, &JdbcConn::jc_asciiStreams,
        [&](JNIEnv* e, JLocal<jobject>& reader, jint& units) {
            reader.reset(jNew<JM_StringReader_init>(e, str));
            if (reader) units = e->GetStringLength(str);
            return 0;
        },
        [&] { return jCallUntraced<JM_PreparedStatement_setString>(s, ps, index, str); });
}

int jPreparedStatement_setBinaryStream(JdbcStmt* s, jobject ps, int index, const void* bytes, int length)
{
    jTraceRow<JM_PreparedStatement_setBinaryStream>(index);
    JLocal<jobject> arr(jCtxEnv(s));
    if (int rc = jByteArrayArg(s, JByteArray{bytes, length}, arr.out())) return rc;
    return streamElse<JM_PreparedStatement_setBinaryStream>(
        s, ps, index, &JdbcConn::jc_binaryStreams,
        [&](JNIEnv* e, JLocal<jobject>& stream, jint& units) {
            stream.reset(jNew<JM_ByteArrayInputStream_init>(e, arr));
            if (stream) units = e->GetArrayLength(static_cast<jbyteArray>(arr.get()));
            return 0;
        },
        [&] { return jCallUntraced<JM_PreparedStatement_setBytes>(s, ps, index, arr); });
}

int jPreparedStatement_setCharacterStreamAt(JdbcStmt* s, jobject ps, int index, const void* data, size_t bytes,
                                            const char* charset)
{
    jTraceRow<JM_PreparedStatement_setCharacterStream>(index);
    JNIEnv* env = jCtxEnv(s);
    if (!env) return jFail(s);
    if (bytes > INT32_MAX) return ER_BAD_LENGTH;
    const bool wide = charset != nullptr;
    return streamElse<JM_PreparedStatement_setCharacterStream>(
        s, ps, index, &JdbcConn::jc_asciiStreams,
        [&](JNIEnv* e, JLocal<jobject>& reader, jint& units) {
            JLocal<jobject> buffer(e, nativeBuffer(e, data, bytes));
            JLocal<jstring> name(e, wide ? e->NewStringUTF(charset) : nullptr);
            if (!buffer || (wide && !name) || !jHasStatic<JM_NativeInput_units>() ||
                !jHasStatic<JM_NativeInput_reader>())
                return failedOr(s, ER_GENERAL);
            if (int rc = jCallStatic<JM_NativeInput_units>(s, &units, buffer, name)) return rc;
            return jCallStatic<JM_NativeInput_reader>(s, reader.out(), buffer, name);
        },
        [&] {
            JLocal<jstring> str(env);
            if (wide) {
                static const jchar kNone = 0;
                str.reset(env->NewString(data ? static_cast<const jchar*>(data) : &kNone,
                                         static_cast<jsize>(bytes / 2)));
                if (!str) return failedOr(s, ER_NO_MEMORY);
            } else if (int rc = jValueString(s, static_cast<const char*>(data), static_cast<int>(bytes), 0, str)) {
                return rc;
            }
            return jCallUntraced<JM_PreparedStatement_setString>(s, ps, index, str);
        });
}

int jPreparedStatement_setBinaryStreamAt(JdbcStmt* s, jobject ps, int index, const void* data, size_t bytes)
{
    jTraceRow<JM_PreparedStatement_setBinaryStream>(index);
    JNIEnv* env = jCtxEnv(s);
    if (!env) return jFail(s);
    if (bytes > INT32_MAX) return ER_BAD_LENGTH;
    return streamElse<JM_PreparedStatement_setBinaryStream>(
        s, ps, index, &JdbcConn::jc_binaryStreams,
        [&](JNIEnv* e, JLocal<jobject>& stream, jint& units) {
            JLocal<jobject> buffer(e, nativeBuffer(e, data, bytes));
            stream.reset(buffer ? jNew<JM_NativeInput_init>(e, buffer) : nullptr);
            units = static_cast<jint>(bytes);
            return stream ? 0 : failedOr(s, ER_GENERAL);
        },
        [&] {
            return jCall<JM_PreparedStatement_setBytes>(s, ps, index, JByteArray{data, static_cast<int>(bytes)});
        });
}

namespace {

// Sets a date (kind 0), time (1) or timestamp (2) through the embedded
// class of temporal parameters: as java.time, whose calendar is the one values are read
// with, until the connection's driver once refused it. -1 when the class is
// not there (the java.sql setters are used).
int setJavaTime(JdbcStmt* s, jobject ps, int index, JTemporal kind, const SQL_TIMESTAMP_STRUCT* ts)
{
    if (!jCtxEnv(s) || !jHasStatic<JM_TemporalParams_setTemporal>() || !ps) return -1;
    JdbcConn* c = s->js_conn;
    jint took = 0;
    if (int rc = jCallStatic<JM_TemporalParams_setTemporal>(
            s, &took, ps, index, static_cast<int>(kind), static_cast<int16_t>(ts->year),
            static_cast<uint16_t>(ts->month), static_cast<uint16_t>(ts->day), static_cast<uint16_t>(ts->hour),
            static_cast<uint16_t>(ts->minute), static_cast<uint16_t>(ts->second), static_cast<jint>(ts->fraction),
            c && !c->jc_noJavaTimeParams))
        return rc;
    if (!took && c) c->jc_noJavaTimeParams = 1;
    return 0;
}

// The java.sql value (fields read as the VM's local wall-clock time) and
// its setter.
template <JMethodId Ctor, JMethodId Setter>
int setSqlTime(JdbcStmt* s, jobject ps, int index, const char* noClass, const char* noCtor, const jvalue* fields)
{
    JLocal<jobject> value(jCtxEnv(s));
    if (int rc = jNewChecked(s, Ctor, noClass, noCtor, fields, value)) return rc;
    return jCallUntraced<Setter>(s, ps, index, value);
}

}  // namespace

int jPreparedStatement_setTemporal(JdbcStmt* s, jobject ps, int index, JTemporal kind, const SQL_TIMESTAMP_STRUCT* ts)
{
    switch (kind) {
    case JTemporal::Date: jTraceRow<JM_PreparedStatement_setDate>(index); break;
    case JTemporal::Time: jTraceRow<JM_PreparedStatement_setTime>(index); break;
    default: jTraceRow<JM_PreparedStatement_setTimestamp>(index); break;
    }
    if (int rc = setJavaTime(s, ps, index, kind, ts); rc >= 0) return rc;
    jvalue a[7];
    const jint year = static_cast<int16_t>(ts->year) - 1900;
    const jint month = static_cast<jint>(static_cast<uint16_t>(ts->month)) - 1;
    switch (kind) {
    case JTemporal::Date:
        a[0].i = year;
        a[1].i = month;
        a[2].i = static_cast<uint16_t>(ts->day);
        return setSqlTime<JM_SqlDate_init, JM_PreparedStatement_setDate>(
            s, ps, index, "Can't find Date class", "Can't find <init> class in Date class", a);
    case JTemporal::Time:
        a[0].i = static_cast<uint16_t>(ts->hour);
        a[1].i = static_cast<uint16_t>(ts->minute);
        a[2].i = static_cast<uint16_t>(ts->second);
        return setSqlTime<JM_SqlTime_init, JM_PreparedStatement_setTime>(
            s, ps, index, "Can't find Time class", "Can't find <init> class in Time class", a);
    default:
        a[0].i = year;
        a[1].i = month;
        a[2].i = static_cast<uint16_t>(ts->day);
        a[3].i = static_cast<uint16_t>(ts->hour);
        a[4].i = static_cast<uint16_t>(ts->minute);
        a[5].i = static_cast<uint16_t>(ts->second);
        a[6].i = static_cast<jint>(ts->fraction);
        return setSqlTime<JM_SqlTimestamp_init, JM_PreparedStatement_setTimestamp>(
            s, ps, index, "Can't find Timestamp class", "Can't find <init> class in Timestamp class", a);
    }
}

int jStatement_getSerial(JdbcStmt* s, jobject stmt, jint* out)
{
    JTRACE("Statement.getSerial()");
    JNIEnv* env = jCtxEnv(s);
    JdbcConn* conn = s->js_conn;
    if (!env || !conn) return ER_GENERAL;
    // The class is loaded in this thread's environment, whatever thread the
    // connection last ran on.
    JNIEnv* saved = conn->jc_jniEnv;
    conn->jc_jniEnv = env;
    JLocal<jclass> cls(env, jLoadClass(conn, conn->jc_loader, "com/informix/jdbc/IfmxStatement"));
    conn->jc_jniEnv = saved;
    if (!cls) {
        env->ExceptionClear();
        return ER_GENERAL;
    }
    if (CallIntMethod(env, stmt, cls, "getSerial", "()I", out)) {
        jFail(s);
        return ER_SYNTAX;
    }
    return 0;
}

// Wrappers of java.sql.PreparedStatement and java.sql.CallableStatement.
#include <cstdlib>
#include <cstring>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-common-conv.h"
#include "drv_jdbc/jni/j-common-impl.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "rowset/dataset.h"
#include "util/utlog.h"

// Makes the Java string of a parameter from length bytes of text. A length of zero or below gives
// the empty string, so a caller with NUL-ended text has to measure it first, as
// jPreparedStatement_setUntypedText does. Lack of memory comes back as ER_NO_MEMORY with nothing
// posted here; any other failure goes through jFail.
int jValueString(JdbcStmt* s, const char* text, int length, int utf8, JLocal<jstring>& out)
{
    JNIEnv* env = jCtxEnv(s);
    bool noMemory = false;
    out.reset(jNewStringN(env, text ? text : "", length > 0 ? static_cast<size_t>(length) : 0,
                          utf8, &noMemory));
    if (noMemory) return ER_NO_MEMORY;
    if (!out) {
        jFail(s);
        return ER_GENERAL;
    }
    return 0;
}

// Constructs a Java object for a setter; the class and the constructor's signature come from the
// JMethodDef of ctor. When either cannot be found, the caller's own text is posted, so each value
// type reports itself by name, while an exception thrown by the constructor is posted as the Java
// error it is. args must match def.sig, since JNI checks neither their number nor their types.
int jNewChecked(JdbcStmt* s, JMethodId ctor, const char* noClass, const char* noCtor,
                const jvalue* args, JLocal<jobject>& out)
{
    JNIEnv* env = jCtxEnv(s);
    if (!env) return jFail(s);
    const JMethodDef& def = jMethodDef(ctor);
    JClassRef cls(env, def.cls);
    if (!cls.get()) {
        log_printf(LOG_ERROR, kJCommonSrc, __LINE__, "%s", noClass);
        AgentErrPostMsg(&s->js_errors, noClass, ER_GENERAL);
        return ER_GENERAL;
    }
    // Without a cached id the constructor is looked up under JNI's name for it. The exception of a
    // failed lookup is cleared because noCtor is posted in its place.
    jmethodID mid = jCachedMethod(ctor);
    if (!mid) mid = env->GetMethodID(cls, "<init>", def.sig);
    if (!mid) {
        env->ExceptionClear();
        log_printf(LOG_ERROR, kJCommonSrc, __LINE__, "%s", noCtor);
        AgentErrPostMsg(&s->js_errors, noCtor, ER_GENERAL);
        return ER_GENERAL;
    }
    out.reset(env->NewObjectA(cls, mid, args));
    if (env->ExceptionCheck()) {
        out.reset();
        jFail(s);
        return ER_GENERAL;
    }
    return out ? 0 : ER_GENERAL;
}

namespace {

// One void call with its arguments as an array; 0, or 15 with the exception
// pending (not posted).
int rawCall(JNIEnv* env, jobject ps, JMethodId m, const jvalue* args)
{
    const JMethodDef& def = jMethodDef(m);
    if (g_jcallTrace)
        log_printf(LOG_DEBUG, kJCommonSrc, __LINE__, "  CallVoidMethod name=[%s] sig=[%s]", def.name,
                   def.sig);
    if (!env) return jThrowNullPointer(nullptr, "env", def.name);
    // A null statement is raised as a Java exception instead of a posted message, so setterCall
    // reports it in the same way as a failure of the driver.
    if (!ps) return jThrowNullPointer(env, "obj", def.name);
    jmethodID mid = jCachedMethod(m);
    if (!mid) {
        // The lookup uses the object's own class, whatever class the driver returned. When it
        // fails, its exception stays pending for the caller to post or clear.
        JLocal<jclass> cls(env, env->GetObjectClass(ps));
        mid = cls ? env->GetMethodID(cls, def.name, def.sig) : nullptr;
        if (!mid) return ER_GENERAL;
    }
    env->CallVoidMethodA(ps, mid, args);
    return env->ExceptionCheck() ? ER_GENERAL : 0;
}

// The posting form of rawCall. The stream setters use rawCall itself, because they answer a
// refusal with another setter and must not leave an entry on the error list.
int setterCall(JdbcStmt* s, jobject ps, JMethodId m, const jvalue* args)
{
    return rawCall(jCtxEnv(s), ps, m, args) ? jFail(s) : 0;
}

// The caller fills the jvalue member that the setter's signature expects. The union is copied
// whole, so one helper serves every plain value type.
int setScalar(JdbcStmt* s, jobject ps, JMethodId m, int index, jvalue value)
{
    jvalue args[2];
    args[0].i = index;
    args[1] = value;
    return setterCall(s, ps, m, args);
}

// A static method of RowBlockReader that runs the statement on its
// connection and answers the rows it changed.
int readerRowCount(JdbcStmt* s, JMethodId method, jobject conn, jobject ps, int64_t* rows)
{
    JNIEnv* env = jCtxEnv(s);
    jclass cls = jCachedClass(JC_RowBlockReader);
    jmethodID mid = jCachedMethod(method);
    if (!env || !cls || !mid || !conn || !ps) return ER_GENERAL;
    jvalue a[2];
    a[0].l = conn;
    a[1].l = ps;
    const jlong n = env->CallStaticLongMethodA(cls, mid, a);
    // The result of a JNI call that threw has no meaning, so *rows is written only after this
    // check and keeps its old value on failure.
    if (env->ExceptionCheck()) return jFail(s);
    *rows = n;
    return 0;
}

}  // namespace

// ---- java.sql.PreparedStatement ------------------------------------------------------

int jPreparedStatement_clearParameters(JdbcStmt* s, jobject ps)
{
    JTRACE("PreparedStatement.clearParameters");
    JNIEnv* env = jCtxEnv(s);
    // A failure is dropped and the method still returns 0. Clearing the exception matters all the
    // same, as most JNI calls are not allowed while one is pending.
    if (jInvokeVoid(env, ps, JM_PreparedStatement_clearParameters) && env) env->ExceptionClear();
    return 0;
}

// Stores the parameter values set so far as one row of the batch; the rows run when
// jPreparedStatement_executeBatch is called.
int jPreparedStatement_addBatch(JdbcStmt* s, jobject ps)
{
    JTRACE("PreparedStatement.addBatch");
    return jInvokeVoid(jCtxEnv(s), ps, JM_PreparedStatement_addBatch) ? jFail(s) : 0;
}

// The embedded reader class runs the batch and answers with one long, so the native side does not
// have to walk the int array that JDBC's own executeBatch returns.
int jPreparedStatement_executeBatch(JdbcStmt* s, jobject conn, jobject ps, int64_t* rows)
{
    JTRACE("PreparedStatement.executeBatch");
    return readerRowCount(s, JM_RowBlockReader_executeBatch, conn, ps, rows);
}

int jPreparedStatement_executeSingleRow(JdbcStmt* s, jobject conn, jobject ps, int64_t* rows)
{
    JTRACE("PreparedStatement.executeUpdate");
    return readerRowCount(s, JM_RowBlockReader_executeSingleRow, conn, ps, rows);
}

// *out is true when the first result is a result set, which jPreparedStatement_getResultSet then
// fetches; false stands for an update count or no result.
int jPreparedStatement_execute(JdbcStmt* s, jobject ps, jboolean* out)
{
    JTRACE("PreparedStatement.execute");
    return jInvokeBoolean(jCtxEnv(s), ps, JM_PreparedStatement_execute, out) ? jFail(s) : 0;
}

int jPreparedStatement_getMetaData(JdbcStmt* s, jobject ps, jobject* out)
{
    JTRACE("PreparedStatement.getMetaData");
    JNIEnv* env = jCtxEnv(s);
    // The failure is returned but not posted, so a driver that cannot describe a statement leaves
    // no entry on the error list and the caller decides what it means.
    if (int rc = jInvokeObject(env, ps, JM_PreparedStatement_getMetaData, out)) {
        if (env) env->ExceptionClear();
        return rc;
    }
    return 0;
}

int jPreparedStatement_getResultSet(JdbcStmt* s, jobject ps, jobject* out)
{
    JTRACE("PreparedStatement.getResultSet");
    return jInvokeObject(jCtxEnv(s), ps, JM_Statement_getResultSet, out) ? jFail(s) : 0;
}

int jPreparedStatement_setNull(JdbcStmt* s, jobject ps, int index, int sqlType)
{
    JTRACE("PreparedStatement.setNull(%d,)", index);
    jvalue v;
    v.i = sqlType;
    return setScalar(s, ps, JM_PreparedStatement_setNull, index, v);
}

int jPreparedStatement_setString(JdbcStmt* s, jobject ps, int index, const char* text, int length,
                                 int utf8)
{
    JTRACE("PreparedStatement.setString(%d,)", index);
    JLocal<jstring> str(jCtxEnv(s));
    if (int rc = jValueString(s, text, length, utf8, str)) return rc;
    jvalue args[2];
    args[0].i = index;
    args[1].l = str.get();
    return setterCall(s, ps, JM_PreparedStatement_setString, args);
}

int jPreparedStatement_setUntypedText(JdbcStmt* s, jobject ps, int index, const char* text)
{
    JTRACE("PreparedStatement.setObject(%d,)", index);
    JLocal<jstring> str(jCtxEnv(s));
    // The text must not be null, as strlen measures it, and is read in the driver's code page. The
    // type OTHER passed below marks the value as specific to the database instead of declaring it
    // a character string.
    if (int rc = jValueString(s, text, static_cast<int>(strlen(text)), 0, str)) return rc;
    jvalue args[3];
    args[0].i = index;
    args[1].l = str.get();
    args[2].i = 1111;   // java.sql.Types.OTHER
    return setterCall(s, ps, JM_PreparedStatement_setObjectTyped, args);
}

int jPreparedStatement_setBigDecimal(JdbcStmt* s, jobject ps, int index, const char* text,
                                     int length, int utf8)
{
    JTRACE("PreparedStatement.setBigDecimal(%d,)", index);
    JLocal<jstring> str(jCtxEnv(s));
    if (int rc = jValueString(s, text, length, utf8, str)) return rc;
    jvalue ctorArgs[1];
    ctorArgs[0].l = str.get();
    JLocal<jobject> value(jCtxEnv(s));
    // BigDecimal parses the text itself, so no digit passes through a double and "12.50" keeps its
    // scale of 2. Text that is not a number makes the constructor throw, and jNewChecked posts
    // that.
    if (int rc = jNewChecked(s, JM_BigDecimal_init, "Can't find BigDecimal class",
                             "Can't find <init> class in BigDecimal class", ctorArgs, value))
        return rc;
    jvalue args[2];
    args[0].i = index;
    args[1].l = value.get();
    return setterCall(s, ps, JM_PreparedStatement_setBigDecimal, args);
}

int jPreparedStatement_setCharacterStream(JdbcStmt* s, jobject ps, int index, const char* text,
                                          int length, int utf8)
{
    JTRACE("PreparedStatement.setCharacterStream(%d,)", index);
    JNIEnv* env = jCtxEnv(s);
    JLocal<jstring> str(env);
    if (int rc = jValueString(s, text, length, utf8, str)) return rc;
    JdbcConn* conn = s->js_conn;
    jvalue args[3];
    args[0].i = index;
    // The flag lives on the connection, so a refusal met by one statement moves the later ones of
    // that connection to strings as well. A null ps skips the stream and is reported by setterCall
    // below, without costing the connection its streams.
    if (conn && conn->jc_asciiStreams && ps) {
        // A character stream carries every character of the value; a stream
        // of bytes would pass through a byte encoding first.
        JLocal<jobject> reader(env, jNewCached(env, JM_StringReader_init, str.get()));
        if (!reader) return jFail(s);
        args[1].l = reader.get();
        // JDBC wants the length in UTF-16 units, not bytes: an e with an acute accent is 2 bytes
        // in UTF-8 but 1 unit.
        args[2].i = env->GetStringLength(str);
        if (rawCall(env, ps, JM_PreparedStatement_setCharacterStream, args) == 0) return 0;
        // The driver refuses streams: values go as strings from now on.
        env->ExceptionClear();
        conn->jc_asciiStreams = 0;
    }
    args[1].l = str.get();
    return setterCall(s, ps, JM_PreparedStatement_setString, args);
}

namespace {

// A Java byte array of the value. ER_NO_MEMORY when none can be made.
int byteArray(JdbcStmt* s, const void* bytes, int length, JLocal<jbyteArray>& out, int* copyRc)
{
    // Two results are kept apart: the return value tells whether an array could be made, *copyRc
    // whether the bytes got into it. Callers have to test both before they use out.
    JNIEnv* env = jCtxEnv(s);
    if (!env) return jFail(s);
    jsize n = length > 0 ? length : 0;
    out.reset(env->NewByteArray(n));
    if (!out) {
        env->ExceptionClear();
        return ER_NO_MEMORY;
    }
    // A zero length skips the copy, which lets bytes be null for an empty value.
    if (n) env->SetByteArrayRegion(out, 0, n, static_cast<const jbyte*>(bytes));
    *copyRc = jFail(s);
    return 0;
}

}  // namespace

int jPreparedStatement_setBytes(JdbcStmt* s, jobject ps, int index, const void* bytes, int length)
{
    JTRACE("PreparedStatement.setBytes(%d,)", index);
    JLocal<jbyteArray> arr(jCtxEnv(s));
    int copyRc = 0;
    if (int rc = byteArray(s, bytes, length, arr, &copyRc)) return rc;
    if (copyRc) return ER_GENERAL;
    jvalue args[2];
    args[0].i = index;
    args[1].l = arr.get();
    return setterCall(s, ps, JM_PreparedStatement_setBytes, args);
}

int jPreparedStatement_setBinaryStream(JdbcStmt* s, jobject ps, int index, const void* bytes,
                                       int length)
{
    JTRACE("PreparedStatement.setBinaryStream(%d,)", index);
    JNIEnv* env = jCtxEnv(s);
    JLocal<jbyteArray> arr(env);
    int copyRc = 0;
    if (int rc = byteArray(s, bytes, length, arr, &copyRc)) return rc;
    if (copyRc) return copyRc;
    JdbcConn* conn = s->js_conn;
    jvalue args[3];
    args[0].i = index;
    // Binary streams have their own flag, as a driver may accept one kind of stream and refuse the
    // other.
    if (conn && conn->jc_binaryStreams && ps) {
        JLocal<jobject> stream(env, jNewCached(env, JM_ByteArrayInputStream_init, arr.get()));
        if (!stream) return jFail(s);
        args[1].l = stream.get();
        args[2].i = env->GetArrayLength(arr);
        if (rawCall(env, ps, JM_PreparedStatement_setBinaryStream, args) == 0) return 0;
        env->ExceptionClear();
        conn->jc_binaryStreams = 0;
    }
    args[1].l = arr.get();
    return setterCall(s, ps, JM_PreparedStatement_setBytes, args);
}

namespace {

// A direct buffer over memory of the statement's parameters.
jobject nativeBuffer(JNIEnv* env, const void* data, size_t bytes)
{
    // Null data is replaced by a static byte with a capacity of 0, so an empty value still gets a
    // buffer object. The buffer is a view and copies nothing: the native memory has to stay in
    // place for as long as Java may read from the stream built on it, which can be as late as the
    // execute.
    static const char kEmpty = 0;
    return env->NewDirectByteBuffer(const_cast<void*>(data ? data : &kEmpty), static_cast<jlong>(data ? bytes : 0));
}

// The pending Java failure's code, else `otherwise`.
int failedOr(JdbcStmt* s, int otherwise)
{
    // jFail gives 0 when no exception is pending, and passing that on would report success for a
    // value that was never set.
    const int rc = jFail(s);
    return rc ? rc : otherwise;
}

}  // namespace

// Binds text from native memory, building a Java string only when streams are not in use. A null
// charset means bytes in the driver's code page. With a charset the string fallback reads the data
// as UTF-16 units, so the two have to agree.
int jPreparedStatement_setCharacterStreamAt(JdbcStmt* s, jobject ps, int index, const void* data, size_t bytes,
                                            const char* charset)
{
    JTRACE("PreparedStatement.setCharacterStream(%d,)", index);
    JNIEnv* env = jCtxEnv(s);
    if (!env) return jFail(s);
    // JDBC takes this length as an int and the fallback casts to int and jsize, so a larger count
    // is refused before a cast could wrap it.
    if (bytes > INT32_MAX) return ER_BAD_LENGTH;
    const bool wide = charset != nullptr;
    JdbcConn* conn = s->js_conn;
    if (conn && conn->jc_asciiStreams && ps) {
        JLocal<jobject> buffer(env, nativeBuffer(env, data, bytes));
        JLocal<jstring> name(env, wide ? env->NewStringUTF(charset) : nullptr);
        jclass cls = jCachedClass(JC_NativeInput);
        jmethodID units = jCachedMethod(JM_NativeInput_units);
        jmethodID reader = jCachedMethod(JM_NativeInput_reader);
        // A null name is right for code-page text; it counts as a failure only when a charset was
        // given and its string could not be made.
        if (!buffer || (wide && !name) || !cls || !units || !reader) return failedOr(s, ER_GENERAL);
        jvalue a[2];
        a[0].l = buffer.get();
        a[1].l = name.get();
        // The count becomes the stream's length, which JDBC defines in characters, so the byte
        // count cannot stand in for it.
        const jint count = env->CallStaticIntMethodA(cls, units, a);
        if (env->ExceptionCheck()) return jFail(s);
        JLocal<jobject> stream(env, env->CallStaticObjectMethodA(cls, reader, a));
        if (!stream) return jFail(s);
        jvalue args[3];
        args[0].i = index;
        args[1].l = stream.get();
        args[2].i = count;
        if (rawCall(env, ps, JM_PreparedStatement_setCharacterStream, args) == 0) return 0;
        // The driver refuses streams: values go as strings from now on.
        env->ExceptionClear();
        conn->jc_asciiStreams = 0;
    }
    JLocal<jstring> str(env);
    if (wide) {
        static const jchar kNone = 0;
        // NewString counts UTF-16 units, so 10 bytes become 5. They must be in the machine's byte
        // order, as no conversion takes place.
        str.reset(env->NewString(data ? static_cast<const jchar*>(data) : &kNone, static_cast<jsize>(bytes / 2)));
        if (!str) return failedOr(s, ER_NO_MEMORY);
    } else if (int rc = jValueString(s, static_cast<const char*>(data), static_cast<int>(bytes), 0, str)) {
        return rc;
    }
    jvalue args[2];
    args[0].i = index;
    args[1].l = str.get();
    return setterCall(s, ps, JM_PreparedStatement_setString, args);
}

int jPreparedStatement_setBinaryStreamAt(JdbcStmt* s, jobject ps, int index, const void* data, size_t bytes)
{
    JTRACE("PreparedStatement.setBinaryStream(%d,)", index);
    JNIEnv* env = jCtxEnv(s);
    if (!env) return jFail(s);
    if (bytes > INT32_MAX) return ER_BAD_LENGTH;
    JdbcConn* conn = s->js_conn;
    if (conn && conn->jc_binaryStreams && ps) {
        JLocal<jobject> buffer(env, nativeBuffer(env, data, bytes));
        JLocal<jobject> stream(env, buffer ? jNewCached(env, JM_NativeInput_init, buffer.get()) : nullptr);
        if (!stream) return failedOr(s, ER_GENERAL);
        jvalue args[3];
        args[0].i = index;
        args[1].l = stream.get();
        args[2].i = static_cast<jint>(bytes);
        if (rawCall(env, ps, JM_PreparedStatement_setBinaryStream, args) == 0) return 0;
        env->ExceptionClear();
        conn->jc_binaryStreams = 0;
    }
    // This way copies the value into a Java array, which the stream over native memory avoids. The
    // cast fits because bytes was checked against INT32_MAX above.
    return jPreparedStatement_setBytes(s, ps, index, data, static_cast<int>(bytes));
}

int jPreparedStatement_setBoolean(JdbcStmt* s, jobject ps, int index, int value)
{
    JTRACE("PreparedStatement.setBoolean(%d,)", index);
    jvalue v;
    v.z = static_cast<jboolean>(value & 0xFF);
    return setScalar(s, ps, JM_PreparedStatement_setBoolean, index, v);
}

int jPreparedStatement_setByte(JdbcStmt* s, jobject ps, int index, int value)
{
    JTRACE("PreparedStatement.setByte(%d,)", index);
    jvalue v;
    // Java's byte is signed, so 200 goes over as -56.
    v.b = static_cast<jbyte>(static_cast<int8_t>(value & 0xFF));
    return setScalar(s, ps, JM_PreparedStatement_setByte, index, v);
}

int jPreparedStatement_setShort(JdbcStmt* s, jobject ps, int index, int value)
{
    JTRACE("PreparedStatement.setShort(%d,)", index);
    jvalue v;
    // Only the low 16 bits are kept and read as signed: 40000 goes over as -25536.
    v.s = static_cast<jshort>(static_cast<int16_t>(value & 0xFFFF));
    return setScalar(s, ps, JM_PreparedStatement_setShort, index, v);
}

int jPreparedStatement_setInt(JdbcStmt* s, jobject ps, int index, int value)
{
    JTRACE("PreparedStatement.setInt(%d,)", index);
    jvalue v;
    v.i = value;
    return setScalar(s, ps, JM_PreparedStatement_setInt, index, v);
}

int jPreparedStatement_setLong(JdbcStmt* s, jobject ps, int index, int64_t value)
{
    JTRACE("PreparedStatement.setLong(%d,)", index);
    jvalue v;
    v.j = value;
    return setScalar(s, ps, JM_PreparedStatement_setLong, index, v);
}

int jPreparedStatement_setFloat(JdbcStmt* s, jobject ps, int index, float value)
{
    JTRACE("PreparedStatement.setFloat(%d,)", index);
    jvalue v;
    v.f = value;
    return setScalar(s, ps, JM_PreparedStatement_setFloat, index, v);
}

int jPreparedStatement_setDouble(JdbcStmt* s, jobject ps, int index, double value)
{
    JTRACE("PreparedStatement.setDouble(%d,)", index);
    jvalue v;
    v.d = value;
    return setScalar(s, ps, JM_PreparedStatement_setDouble, index, v);
}

namespace {

// Builds the java.sql date object (fields read as the VM's local wall-clock
// time) and calls the setter with it.
int setDateValue(JdbcStmt* s, jobject ps, int index, JMethodId ctor, JMethodId setter,
                 const char* noClass, const char* noCtor, const jvalue* ctorArgs)
{
    // ctorArgs must already have the form the java.sql constructor expects, such as a year less
    // 1900; nothing is adjusted here.
    JLocal<jobject> value(jCtxEnv(s));
    if (int rc = jNewChecked(s, ctor, noClass, noCtor, ctorArgs, value)) return rc;
    jvalue args[2];
    args[0].i = index;
    args[1].l = value.get();
    return setterCall(s, ps, setter, args);
}

}  // namespace

namespace {

// Sets a date (kind 0), time (1) or timestamp (2) through the embedded
// reader class: as java.time, whose calendar is the one values are read
// with, until the connection's driver once refused it. -1 when the class is
// not there (the java.sql setters below are used).
int setTemporal(JdbcStmt* s, jobject ps, int index, int kind, const SQL_TIMESTAMP_STRUCT* ts)
{
    JNIEnv* env = jCtxEnv(s);
    jclass cls = jCachedClass(JC_RowBlockReader);
    jmethodID mid = jCachedMethod(JM_RowBlockReader_setTemporal);
    // -1 is no error but the sign to use the java.sql setters, which is why the callers test for
    // rc >= 0. A null ps goes that way too, and rawCall reports it there.
    if (!env || !cls || !mid || !ps) return -1;
    JdbcConn* c = s->js_conn;
    jvalue a[11];
    a[0].l = ps;
    a[1].i = index;
    a[2].i = kind;
    // Year and month go over as they stand, 2024 and 3 for March 2024, unlike the shifted values
    // that the java.sql constructors take.
    a[3].i = static_cast<int16_t>(ts->year);
    a[4].i = static_cast<uint16_t>(ts->month);
    a[5].i = static_cast<uint16_t>(ts->day);
    a[6].i = static_cast<uint16_t>(ts->hour);
    a[7].i = static_cast<uint16_t>(ts->minute);
    a[8].i = static_cast<uint16_t>(ts->second);
    a[9].i = static_cast<jint>(ts->fraction);
    // java.time is asked for only when there is a connection on which a refusal can be remembered.
    a[10].z = c && !c->jc_noJavaTimeParams ? JNI_TRUE : JNI_FALSE;
    const jint took = env->CallStaticIntMethodA(cls, mid, a);
    if (env->ExceptionCheck()) return jFail(s);
    // An answer of 0 still returns success; it only stops later calls on this connection from
    // asking for java.time again.
    if (!took && c) c->jc_noJavaTimeParams = 1;
    return 0;
}

}  // namespace

int jPreparedStatement_setDate(JdbcStmt* s, jobject ps, int index, const SQL_TIMESTAMP_STRUCT* ts)
{
    JTRACE("PreparedStatement.setDate(%d,)", index);
    if (int rc = setTemporal(s, ps, index, 0, ts); rc >= 0) return rc;
    jvalue a[3];
    // The constructor counts years from 1900 and months from 0, so 2024-03-15 becomes 124, 2 and
    // 15.
    a[0].i = static_cast<int16_t>(ts->year) - 1900;
    a[1].i = static_cast<jint>(static_cast<uint16_t>(ts->month)) - 1;
    a[2].i = static_cast<uint16_t>(ts->day);
    return setDateValue(s, ps, index, JM_SqlDate_init, JM_PreparedStatement_setDate,
                        "Can't find Date class", "Can't find <init> class in Date class", a);
}

int jPreparedStatement_setTime(JdbcStmt* s, jobject ps, int index, const SQL_TIMESTAMP_STRUCT* ts)
{
    JTRACE("PreparedStatement.setTime(%d,)", index);
    if (int rc = setTemporal(s, ps, index, 1, ts); rc >= 0) return rc;
    // Only the clock fields are used on this path; the date and the fraction in ts are left out.
    jvalue a[3];
    a[0].i = static_cast<uint16_t>(ts->hour);
    a[1].i = static_cast<uint16_t>(ts->minute);
    a[2].i = static_cast<uint16_t>(ts->second);
    return setDateValue(s, ps, index, JM_SqlTime_init, JM_PreparedStatement_setTime,
                        "Can't find Time class", "Can't find <init> class in Time class", a);
}

int jPreparedStatement_setTimestamp(JdbcStmt* s, jobject ps, int index,
                                    const SQL_TIMESTAMP_STRUCT* ts)
{
    JTRACE("PreparedStatement.setTimestamp(%d,)", index);
    if (int rc = setTemporal(s, ps, index, 2, ts); rc >= 0) return rc;
    jvalue a[7];
    a[0].i = static_cast<int16_t>(ts->year) - 1900;
    a[1].i = static_cast<jint>(static_cast<uint16_t>(ts->month)) - 1;
    a[2].i = static_cast<uint16_t>(ts->day);
    a[3].i = static_cast<uint16_t>(ts->hour);
    a[4].i = static_cast<uint16_t>(ts->minute);
    a[5].i = static_cast<uint16_t>(ts->second);
    // ODBC gives the fraction in billionths of a second, the unit of Timestamp's nanos, so
    // 500000000 passes unchanged as half a second.
    a[6].i = static_cast<jint>(ts->fraction);
    return setDateValue(s, ps, index, JM_SqlTimestamp_init, JM_PreparedStatement_setTimestamp,
                        "Can't find Timestamp class", "Can't find <init> class in Timestamp class",
                        a);
}

// ---- java.sql.CallableStatement --------------------------------------------------------

int jCallableStatement_registerOutParameter(JdbcStmt* s, jobject cs, int index, int sqlType)
{
    JTRACE("CallableStatement.registerOutParameter()");
    jvalue v;
    v.i = sqlType;
    // JDBC wants each output registered before the call is executed, with sqlType a java.sql.Types
    // code and index counted from 1.
    return setScalar(s, cs, JM_CallableStatement_registerOutParameter, index, v);
}

// Defines the getter of one primitive type. Name picks the JDBC method and its id, Type the
// jInvoke form and jtype the output, and the three have to agree with the method's real return
// type. JDBC answers 0 or false for an SQL NULL, so the value alone does not show it and
// jCallableStatement_wasNull has to be asked.
#define ZDX_CS_SCALAR(Name, Type, jtype)                                                    \
    int jCallableStatement_get##Name(JdbcStmt* s, jobject cs, int index, jtype* out)         \
    {                                                                                        \
        JTRACE("CallableStatement.get" #Name);                                               \
        return jInvoke##Type(jCtxEnv(s), cs, JM_CallableStatement_get##Name, out,            \
                             static_cast<jint>(index))                                       \
                   ? jFail(s)                                                                \
                   : 0;                                                                      \
    }
ZDX_CS_SCALAR(Boolean, Boolean, jboolean)
ZDX_CS_SCALAR(Byte, Byte, jbyte)
ZDX_CS_SCALAR(Short, Short, jshort)
ZDX_CS_SCALAR(Int, Int, jint)
ZDX_CS_SCALAR(Long, Long, jlong)
ZDX_CS_SCALAR(Float, Float, jfloat)
ZDX_CS_SCALAR(Double, Double, jdouble)
#undef ZDX_CS_SCALAR

namespace {

// Calls an object getter of (I) into out; the CheckException code on failure.
int objectAt(JdbcStmt* s, jobject obj, JMethodId m, int index, JLocal<jobject>& out)
{
    return jInvokeObject(jCtxEnv(s), obj, m, out.out(), static_cast<jint>(index)) ? jFail(s) : 0;
}

}  // namespace

int jCallableStatement_getString(JdbcStmt* s, jobject cs, int index, char* buf, int* length, int size)
{
    JTRACE("CallableStatement.getString");
    JLocal<jobject> str(jCtxEnv(s));
    if (int rc = objectAt(s, cs, JM_CallableStatement_getString, index, str)) return rc;
    // The 0 asks for the driver's code page. *length gets the bytes left after the cut to size -
    // 1; jCallableStatement_getStringLong is the form that takes a value whole.
    return jTextToBuffer(jCtxEnv(s), static_cast<jstring>(str.get()), 0, buf, size, length);
}

int jCallableStatement_getStringLong(JdbcStmt* s, jobject cs, int index, LongDataCell* cell)
{
    JTRACE("CallableStatement.getStringLong");
    return jLongCellAt(s, cs, JM_CallableStatement_getString, index, BT_LONGCHAR, cell);
}

int jCallableStatement_getStringW(JdbcStmt* s, jobject cs, int index, char16_t* buf, int* length,
                                  int size)
{
    JTRACE("CallableStatement.getString");
    JLocal<jobject> str(jCtxEnv(s));
    if (int rc = objectAt(s, cs, JM_CallableStatement_getString, index, str)) return rc;
    return jTextToUtf16(jCtxEnv(s), static_cast<jstring>(str.get()), buf, size, length);
}

int jCallableStatement_getStringLongW(JdbcStmt* s, jobject cs, int index, LongDataCell* cell)
{
    JTRACE("CallableStatement.getStringLong");
    return jLongCellAt(s, cs, JM_CallableStatement_getString, index, BT_LONGWCHAR, cell);
}

int jCallableStatement_getBytes(JdbcStmt* s, jobject cs, int index, void* buf, int* length, int size)
{
    JTRACE("CallableStatement.getBytes");
    JLocal<jobject> arr(jCtxEnv(s));
    if (int rc = objectAt(s, cs, JM_CallableStatement_getBytes, index, arr)) return rc;
    if (jBytesToBuffer(jCtxEnv(s), static_cast<jbyteArray>(arr.get()), buf, size, length))
        return jFail(s);
    return 0;
}

int jCallableStatement_getBytesLong(JdbcStmt* s, jobject cs, int index, LongDataCell* cell)
{
    JTRACE("CallableStatement.getBytesLong");
    return jLongCellAt(s, cs, JM_CallableStatement_getBytes, index, BT_LONGBINARY, cell);
}

int jCallableStatement_getDecimalLong(JdbcStmt* s, jobject cs, int index, LongDataCell* cell)
{
    JTRACE("CallableStatement.getBigDecimal");
    JNIEnv* env = jCtxEnv(s);
    JLocal<jobject> value(env);
    if (int rc = objectAt(s, cs, JM_CallableStatement_getBigDecimal, index, value)) return rc;
    JLocal<jobject> text(env);
    // toPlainString writes no exponent, so 1E+3 arrives as 1000. For an SQL NULL the call is
    // skipped, text stays null and the cell gets length 0.
    if (value && jInvokeObject(env, value, JM_BigDecimal_toPlainString, text.out())) return jFail(s);
    const int rc = jValueToLongCell(env, text, BT_LONGCHAR, cell, &s->js_errors);
    // When the cell's block cannot be had, jValueToLongCell has already posted its own message and
    // no exception is pending, so jFail is kept for a Java failure that still waits to be posted.
    if (rc && env->ExceptionCheck()) return jFail(s);
    return rc;
}

int jCallableStatement_getDate(JdbcStmt* s, jobject cs, int index, SQLSMALLINT* year,
                               SQLUSMALLINT* month, SQLUSMALLINT* day)
{
    JTRACE("CallableStatement.getDate");
    JLocal<jobject> d(jCtxEnv(s));
    if (int rc = objectAt(s, cs, JM_CallableStatement_getDate, index, d)) return rc;
    // The time outputs have to be null: java.sql.Date throws from getHours, getMinutes and
    // getSeconds, and it has no getNanos.
    if (jDateFields(jCtxEnv(s), d, year, month, day, nullptr, nullptr, nullptr, nullptr))
        return jFail(s);
    return 0;
}

int jCallableStatement_getTime(JdbcStmt* s, jobject cs, int index, SQLUSMALLINT* hour,
                               SQLUSMALLINT* minute, SQLUSMALLINT* second)
{
    JTRACE("CallableStatement.getTime");
    JLocal<jobject> d(jCtxEnv(s));
    if (int rc = objectAt(s, cs, JM_CallableStatement_getTime, index, d)) return rc;
    // In the same way java.sql.Time throws from getYear, getMonth and getDate, so the date outputs
    // have to be null.
    if (jDateFields(jCtxEnv(s), d, nullptr, nullptr, nullptr, hour, minute, second, nullptr))
        return jFail(s);
    return 0;
}

int jCallableStatement_getTimestamp(JdbcStmt* s, jobject cs, int index, SQLSMALLINT* year,
                                    SQLUSMALLINT* month, SQLUSMALLINT* day, SQLUSMALLINT* hour,
                                    SQLUSMALLINT* minute, SQLUSMALLINT* second,
                                    SQLUINTEGER* fraction)
{
    JTRACE("CallableStatement.getTimestamp");
    JLocal<jobject> d(jCtxEnv(s));
    if (int rc = objectAt(s, cs, JM_CallableStatement_getTimestamp, index, d)) return rc;
    // An SQL NULL arrives as a null object, which sets every field to 0 and returns 0.
    if (jDateFields(jCtxEnv(s), d, year, month, day, hour, minute, second, fraction))
        return jFail(s);
    return 0;
}

// Answers for the value read last from cs, so it belongs straight after the getter in question;
// another get in between changes the answer.
int jCallableStatement_wasNull(JdbcStmt* s, jobject cs, jboolean* out)
{
    JTRACE("CallableStatement.wasNull");
    return jInvokeBoolean(jCtxEnv(s), cs, JM_CallableStatement_wasNull, out) ? jFail(s) : 0;
}

// The JNI call layer: calling Java methods, making objects and strings
// (j-common-str.h), loading classes through the driver's class loader, and
// turning a pending Java exception into an entry on an agent error list
// (j-common-exc.h).
//
// Functions return an ErrCode: 0, or ER_GENERAL when a Java call failed with
// the exception left pending for the caller's CheckException. Objects come
// back as local references.
#pragma once
#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "agent/agent_err.h"
#include "drv_jdbc/jni/j-common-exc.h"
#include "drv_jdbc/jni/j-common-str.h"
#include "drv_jdbc/jni/j-methods.h"

struct JdbcConn;
struct JdbcStmt;

// Non-zero: the call layer and the wrappers write DEBUG trace lines.
extern int g_jcallTrace;

// Source path that the layer's log lines carry.
extern const char kJCommonSrc[];

// Calling functions: the method is looked up by name and signature on cls,
// or on the object's own class when cls is null.
int CallObjectMethod(JNIEnv* env, jobject obj, jclass cls, const char* name, const char* sig,
                     jobject* result, ...);
int CallBooleanMethod(JNIEnv* env, jobject obj, jclass cls, const char* name, const char* sig,
                      jboolean* result, ...);
int CallIntMethod(JNIEnv* env, jobject obj, jclass cls, const char* name, const char* sig,
                  jint* result, ...);
int CallVoidMethod(JNIEnv* env, jobject obj, jclass cls, const char* name, const char* sig, ...);

// new <className>(...) with the constructor of the signature; null on
// failure (an exception may be pending). The rows' constructors: jNew
// (j-call.h).
jobject jNewObject(JNIEnv* env, const char* className, const char* sig, ...);

// Logs "NullPointerException in ..." and throws it when env is set. Returns 15.
int jThrowNullPointer(JNIEnv* env, const char* part, const char* method);

// Loads a class (JNI name, slashes) through loader, or with FindClass when
// loader is null. Null on failure, with the exception pending.
jclass jLoadClass(JdbcConn* conn, jobject loader, const char* name);

// The text inside one pair of braces ("  {abc}  " gives "abc"), trimmed at
// the end in place; text without a leading brace is returned unchanged.
char* StripBraces(char* text);

// ---- RAII helpers ---------------------------------------------------------

// A JNI local frame popped on every way out of the scope.
class JFrame {
public:
    JFrame(JNIEnv* env, jint capacity) : env_(env)
    {
        ok_ = env_ && env_->PushLocalFrame(capacity) == 0;
        if (!ok_ && env_ && env_->ExceptionCheck()) env_->ExceptionClear();
    }
    ~JFrame()
    {
        if (ok_) env_->PopLocalFrame(nullptr);
    }
    JFrame(const JFrame&) = delete;
    JFrame& operator=(const JFrame&) = delete;
    bool ok() const { return ok_; }

private:
    JNIEnv* env_;
    bool ok_;
};

// One local reference deleted when the scope ends (unless released).
template <class T>
class JLocal {
public:
    JLocal(JNIEnv* env, T ref = nullptr) : env_(env), ref_(ref) {}
    ~JLocal() { reset(); }
    JLocal(const JLocal&) = delete;
    JLocal& operator=(const JLocal&) = delete;
    T get() const { return ref_; }
    T* out() { reset(); return &ref_; }
    operator T() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }
    void reset(T ref = nullptr)
    {
        if (ref_ && env_) env_->DeleteLocalRef(ref_);
        ref_ = ref;
    }
    T release()
    {
        T r = ref_;
        ref_ = nullptr;
        return r;
    }

private:
    JNIEnv* env_;
    T ref_;
};

// A class reference that is either the cached global one (not deleted) or a
// local one found by name (deleted with the scope).
class JClassRef {
public:
    JClassRef(JNIEnv* env, JClassId id);
    ~JClassRef()
    {
        if (local_ && cls_) env_->DeleteLocalRef(cls_);
    }
    JClassRef(const JClassRef&) = delete;
    JClassRef& operator=(const JClassRef&) = delete;
    jclass get() const { return cls_; }
    operator jclass() const { return cls_; }

private:
    JNIEnv* env_;
    jclass cls_ = nullptr;
    bool local_ = false;
};

// Whether obj is an instance of the class; false when the class cannot be
// found.
bool jIsInstance(JNIEnv* env, jobject obj, JClassId id);

// Context accessors shared by the wrappers; the records define them beside
// themselves (conn/j-conn.cpp, stmt/j-exec.cpp), the call layer knows them
// by these alone.
JNIEnv* jCtxEnv(const JdbcConn* c);
JNIEnv* jCtxEnv(const JdbcStmt* s);
int jCtxWide(const JdbcConn* c);
int jCtxWide(const JdbcStmt* s);
AgentErrList* jCtxErrors(JdbcConn* c);
AgentErrList* jCtxErrors(JdbcStmt* s);

// A failure of the context's call said the link to the database broke: its
// connection is known broken from now on.
void jCtxLinkLost(JdbcConn* c);
void jCtxLinkLost(JdbcStmt* s);

// CheckException on the context's environment, UTF-8 flag and error list.
template <class Ctx>
inline int jFail(Ctx* ctx)
{
    const int rc = CheckException(jCtxEnv(ctx), jCtxWide(ctx), jCtxErrors(ctx));
    if (rc == ER_LINK_FAILURE) jCtxLinkLost(ctx);
    return rc;
}

// Writes a wrapper's trace label when the trace switch is on.
void jTraceLabel(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
#define JTRACE(...)                               \
    do {                                          \
        if (g_jcallTrace) jTraceLabel(__VA_ARGS__); \
    } while (0)

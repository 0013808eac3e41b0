/*
 * Starts the one Java VM of a test binary and gives tests the means to work against it.
 * JvmEnvironment::SetUp makes the library folder, sets the VM options and opens a server once,
 * which creates the VM. After that, open_server yields handles, TestConn and TestStmt build
 * records over the server named by g_serverHandle, and Recorder and call_static reach the Java
 * test classes through the calling thread's JNIEnv. The Java objects handed back are local
 * references, so they belong to the current thread and local frame.
 */
#include "jvm_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "drv_jdbc/jni/j-common.h"
#include "odbc/connect/libdir.h"
#include "test_paths.h"

namespace zdx_jt {

namespace {
std::string s_libDir;
}

const std::string& library_dir()
{
    return s_libDir;
}

void make_library_dir()
{
    char tmpl[] = "/tmp/zdx_jlib.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    s_libDir = std::string(tmpl) + "/";
    std::filesystem::create_symlink(ZDX_JTDS_JAR, s_libDir + "jtds-1.2.8.jar");
    // The path ends in '/', so a file name can be appended to it directly.
    snprintf(g_libraryDir, sizeof g_libraryDir, "%s", s_libDir.c_str());
    // The folder goes with the process; the VM has read the jar by then.
    static struct Cleanup {
        // Being constructed after s_libDir, this object is destroyed before it, so the string is
        // still readable here. remove_all deletes the symbolic link and not the jar it points to,
        // and the error_code overload reports a failure without throwing from a destructor.
        ~Cleanup()
        {
            std::error_code ec;
            if (!s_libDir.empty()) std::filesystem::remove_all(s_libDir, ec);
        }
    } cleanup;
}

void JvmEnvironment::SetUp()
{
    make_library_dir();
    std::string opts = "-Djava.class.path=" ZDX_H2_JAR ":" ZDX_PGJDBC_JAR ":" ZDX_TEST_CLASSES;
    if (!extra_.empty()) opts += " " + extra_;
    // Has to be set before the first jServerOpen, since options cannot be added to a VM that
    // already runs. With extra_ "-Xmx64m" the value is the class path option, a space, then
    // "-Xmx64m".
    setenv("ZDX_JVM_OPTS", opts.c_str(), 1);
    int32_t h = 0;
    ASSERT_EQ(jServerOpen(nullptr, &h), 0) << "the Java VM could not be created";
    ASSERT_EQ(jServerClose(h), 0);
}

int32_t open_server()
{
    int32_t h = 0;
    EXPECT_EQ(jServerOpen(nullptr, &h), 0);
    return h;
}

JdbcEnv* server_record(int32_t handle)
{
    return static_cast<JdbcEnv*>(HndlLookup(&g_agentServerTable, static_cast<HandleId>(handle)));
}

JNIEnv* env()
{
    return jAttachThread(nullptr);
}

TestConn::TestConn()
{
    // Without a server record the loader and XID class stay null; with one they are borrowed from
    // it, which is why the destructor leaves them alone.
    JdbcEnv* je = server_record(g_serverHandle);
    c.jc_env = je;
    c.jc_jniEnv = env();
    c.jc_loader = je ? je->je_loader : nullptr;
    c.jc_xidClass = je ? je->je_xidClass : nullptr;
    c.jc_asciiStreams = 1;
    c.jc_binaryStreams = 1;
}

TestConn::~TestConn()
{
    JNIEnv* e = c.jc_jniEnv;
    // A test that fills one of these fields must store a global reference, as DeleteGlobalRef is
    // applied to whatever is not null.
    for (jobject* ref : {&c.jc_connection, &c.jc_metaData, &c.jc_xaConnection, &c.jc_xaResource}) {
        if (*ref) e->DeleteGlobalRef(*ref);
    }
    AgentErrClear(&c.jc_errors);
    free(c.jc_xidCache);
}

TestStmt::TestStmt(TestConn& conn)
{
    s.js_conn = &conn.c;
    s.js_jniEnv = conn.c.jc_jniEnv;
    s.js_wide = conn.c.jc_wide;
    // Points into the TestConn, which therefore has to outlive this statement.
    s.js_connRef = &conn.c.jc_connection;
}

TestStmt::~TestStmt()
{
    JNIEnv* e = s.js_jniEnv;
    for (jobject* ref : {&s.js_jstmt, &s.js_rsmd, &s.js_resultSet}) {
        if (*ref) e->DeleteGlobalRef(*ref);
    }
    AgentErrClear(&s.js_errors);
}

std::vector<Err> errors(const AgentErrList* list)
{
    std::vector<Err> out;
    for (const AgentErr* e = list->head; e; e = e->next)
        out.push_back({e->sqlstate ? e->sqlstate : "", e->native, e->message});
    return out;
}

std::string str(jobject s)
{
    // Keeps a Java null distinguishable from an empty string in comparisons.
    if (!s) return "<null>";
    JNIEnv* e = env();
    const char* c = e->GetStringUTFChars(static_cast<jstring>(s), nullptr);
    std::string out = c ? c : "";
    if (c) e->ReleaseStringUTFChars(static_cast<jstring>(s), c);
    return out;
}

jstring jstr(const char* text)
{
    return env()->NewStringUTF(text);
}

jobject call_static(const char* cls, const char* name, const char* sig, ...)
{
    JNIEnv* e = env();
    jclass c = e->FindClass(cls);
    if (!c) {
        // Prints the pending exception and also clears it; further JNI calls such as FindClass
        // must not run while one is pending.
        e->ExceptionDescribe();
        ADD_FAILURE() << "no class " << cls;
        return nullptr;
    }
    jmethodID m = e->GetStaticMethodID(c, name, sig);
    if (!m) {
        e->ExceptionDescribe();
        ADD_FAILURE() << "no method " << name << sig;
        return nullptr;
    }
    va_list ap;
    va_start(ap, sig);
    // The variadic arguments are read as sig describes them, so their C types must match it:
    // throwable() passes a jint for "(I)".
    jobject r = e->CallStaticObjectMethodV(c, m, ap);
    va_end(ap);
    if (e->ExceptionCheck()) {
        e->ExceptionDescribe();
        ADD_FAILURE() << "exception in " << name;
    }
    e->DeleteLocalRef(c);
    return r;
}

Recorder::Recorder(const char* iface)
{
    JNIEnv* e = env();
    jclass c = e->FindClass("zandorix/test/Recorder");
    rec = e->NewObject(c, e->GetMethodID(c, "<init>", "()V"));
    e->DeleteLocalRef(c);
    proxy = call_static("zandorix/test/Recorder", "proxy",
                        "(Ljava/lang/String;Lzandorix/test/Recorder;)Ljava/lang/Object;", jstr(iface), rec);
}

void Recorder::answer(const char* method, jobject value)
{
    JNIEnv* e = env();
    jclass c = e->GetObjectClass(rec);
    e->CallVoidMethod(rec, e->GetMethodID(c, "answer", "(Ljava/lang/String;Ljava/lang/Object;)V"), jstr(method),
                      value);
    e->DeleteLocalRef(c);
}

void Recorder::answer_int(const char* method, int value)
{
    JNIEnv* e = env();
    jclass ic = e->FindClass("java/lang/Integer");
    // answer() takes an object, so the int is boxed through Integer.valueOf.
    jobject boxed = e->CallStaticObjectMethod(ic, e->GetStaticMethodID(ic, "valueOf", "(I)Ljava/lang/Integer;"),
                                              value);
    answer(method, boxed);
}

void Recorder::fail(const char* method, jobject throwable)
{
    JNIEnv* e = env();
    jclass c = e->GetObjectClass(rec);
    e->CallVoidMethod(rec, e->GetMethodID(c, "fail", "(Ljava/lang/String;Ljava/lang/Throwable;)V"), jstr(method),
                      throwable);
    e->DeleteLocalRef(c);
}

std::string Recorder::log()
{
    JNIEnv* e = env();
    jclass c = e->GetObjectClass(rec);
    jobject s = e->CallObjectMethod(rec, e->GetMethodID(c, "log", "()Ljava/lang/String;"));
    e->DeleteLocalRef(c);
    return str(s);
}

void Recorder::clear()
{
    JNIEnv* e = env();
    jclass c = e->GetObjectClass(rec);
    e->CallVoidMethod(rec, e->GetMethodID(c, "clear", "()V"));
    e->DeleteLocalRef(c);
}

jobject throwable(int kind)
{
    return call_static("zandorix/test/Thrower", "make", "(I)Ljava/lang/Throwable;", static_cast<jint>(kind));
}

int closed_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back. The socket
    // never listens and is closed before the number is returned.
    a.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    close(fd);
    return port;
}

}  // namespace zdx_jt
